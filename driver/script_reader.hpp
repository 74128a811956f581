// Reading the test-case script: whitespace-separated items with their input line numbers, and
// one clear error for every item that is not what the script needs at that point.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <streambuf>
#include <string>
#include <string_view>

namespace gorx::driver {

/// Raised for input the program cannot use; what() is the complete "error: ..." line.
class bad_input : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

/// An item of the script: a maximal run of non-white-space characters.
struct script_token {
    std::string_view text; ///< valid until the reader's next call
    long line = 0;         ///< input line (from 1) of its first character
    bool end = false;      ///< no item left: the input has ended
    bool overlong = false; ///< longer than max_token_length; text holds its beginning
};

/// Integer parsing as "%d" reads a whole item: optional sign and decimal digits. Values beyond
/// the 64-bit range saturate, so that any range check below them still rejects them.
bool parse_integer(std::string_view text, std::int64_t& value);
/// Floating-point parsing as "%le" reads a whole item (decimal, hexadecimal, inf, nan).
bool parse_double(std::string_view text, double& value);

/// A closed interval that a number item must fall in (nan never does).
struct number_range {
    double low = 0.0;
    double high = 0.0;
};

class script_reader {
  public:
    static constexpr std::size_t max_token_length = 4096;

    explicit script_reader(std::streambuf& input)
        : input_(input), buffer_(std::make_unique<char[]>(buffer_size)) {}

    /// The test case that the following items belong to (0 before the first one).
    void set_test_case(int number) { test_case_ = number; }

    /// The next item; at the end of the input an item with `end` set and the last line's number.
    /// The reference stays valid until the following call.
    const script_token& next();

    /// Reads "key=" followed by an integer in [low, high] (the integer may also follow as an
    /// item of its own, as with "%d"). `what` names the value with its range for the message.
    std::int64_t read_key_integer(std::string_view key, std::int64_t low, std::int64_t high,
                                  std::string_view what, long* line = nullptr);
    /// Reads "key=" followed by a number other than nan (which no setting means).
    double read_key_double(std::string_view key, std::string_view what);
    /// Reads one number item that `accept` takes; otherwise fails with describe() as what was
    /// expected (built only then).
    template <class Accept, class Describe> double read_double(Accept accept, Describe describe) {
        const script_token& token = next();
        double value = 0;
        if (token.end || token.overlong || !parse_double(token.text, value) || !accept(value))
            fail(token.line, describe(), quote(token));
        return value;
    }

    /// Reads the next `count` items into `values` when each of them lies wholly in the input
    /// read ahead, is a number that parse_double takes and falls in its range: then consumes
    /// them as next() would and returns true. Otherwise consumes nothing and returns false, and
    /// the caller reads the items one at a time (read_double), which also reports the item that
    /// is not good. Lines of numbers are read this way without a token for each.
    bool read_numbers(double* values, const number_range* ranges, int count);

    /// The unread input as one run of text, for reading many items at once: up to `bytes` bytes
    /// (more when more is read ahead already), read ahead as far as the input holds data without
    /// waiting for it (it waits only when nothing is read ahead, as next() does), and cut after
    /// its last white space unless the input is seen to end there, so that the view holds whole
    /// items only. The view stays valid until the next call of the reader.
    std::string_view peek_items(std::size_t bytes);
    /// Consumes the first `length` bytes of the view of peek_items, which end with the last
    /// character of an item, as next() would have: `line_breaks` is the number of line breaks in
    /// them (line_breaks_in).
    void skip_items(std::size_t length, long line_breaks);
    /// The line breaks ("\n", "\r\n", a lone "\r") of text[first ... last), the text being a
    /// view of peek_items, whose first character follows what was consumed before.
    long line_breaks_in(std::string_view text, std::size_t first, std::size_t last) const;

    /// Throws bad_input: "error: test case T, line L: expected EXPECTED, found FOUND".
    [[noreturn]] void fail(long line, std::string_view expected, std::string_view found) const;

    /// An item as it appears in a message: quoted, non-printable bytes escaped, long ones cut;
    /// "the end of the input" for the end.
    static std::string quote(const script_token& token);

  private:
    // The key item and the number item after it (the same item unless the key stands alone).
    struct keyed_item {
        long line = 0;
        std::string number;
        bool overlong = false;
        std::string shown; // what the message shows as found
    };
    keyed_item read_key(std::string_view key, std::string_view what);
    /// Refills the buffer from the input; false at its end.
    bool fill();

    static constexpr std::size_t buffer_size = std::size_t{1} << 16;
    std::streambuf& input_;
    // The input read ahead: buffer_[pos_ ... end_) is not yet consumed; capacity_ bytes, more
    // than buffer_size only while peek_items asks for long views.
    std::unique_ptr<char[]> buffer_;
    std::size_t capacity_ = buffer_size;
    std::size_t pos_ = 0;
    std::size_t end_ = 0;
    script_token token_;
    std::string spilled_; // the text of an item read across refills of the buffer
    long line_ = 1;
    bool last_was_newline_ = false;
    bool after_carriage_return_ = false;
    int test_case_ = 0;
};

} // namespace gorx::driver
