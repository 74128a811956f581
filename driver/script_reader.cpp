// The script reader: items, line numbers and the messages for bad input.
#include "driver/script_reader.hpp"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace gorx::driver {

namespace {

// White space as the C library's formatted input skips it.
bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

constexpr std::size_t max_shown_length = 60;

// A line ends with "\n", "\r\n" or a lone "\r": c ends one unless it is the "\n" of a "\r\n".
constexpr bool ends_line(char c, bool after_carriage_return) {
    return c == '\r' || (c == '\n' && !after_carriage_return);
}

// The first white space in text[i ... end), or end. Eight bytes at a time: the lowest byte
// flagged by (w - 0x21...) & ~w & 0x80... is the first byte below 0x21 (the borrows of the
// subtraction can flag only bytes above a byte that is below 0x21); such a control character
// is white space or else part of the item.
std::size_t item_end(const char* text, std::size_t i, std::size_t end) {
    constexpr std::uint64_t ones = 0x0101010101010101;
    for (; i + 8 <= end; i += 8) {
        std::uint64_t word = 0;
        std::memcpy(&word, text + i, 8);
        if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
        const std::uint64_t low = (word - 0x21 * ones) & ~word & (0x80 * ones);
        if (low == 0) continue;
        const std::size_t at = i + static_cast<std::size_t>(std::countr_zero(low)) / 8;
        if (is_space(text[at])) return at;
        i = at + 1;
        break; // a rare control character inside the item: the rest byte by byte
    }
    while (i < end && !is_space(text[i])) ++i;
    return i;
}

} // namespace

bool parse_integer(std::string_view text, std::int64_t& value) {
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    if (i == text.size()) return false;
    // Accumulate the magnitude, saturating at 2^63 so that overlong digit strings stay huge.
    constexpr std::uint64_t limit = std::uint64_t{1} << 63;
    std::uint64_t magnitude = 0;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c < '0' || c > '9') return false;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        magnitude = magnitude > (limit - digit) / 10 ? limit : magnitude * 10 + digit;
    }
    if (negative)
        value = magnitude == limit ? std::numeric_limits<std::int64_t>::min()
                                   : -static_cast<std::int64_t>(magnitude);
    else
        value = magnitude >= limit ? std::numeric_limits<std::int64_t>::max()
                                   : static_cast<std::int64_t>(magnitude);
    return true;
}

bool parse_double(std::string_view text, double& value) {
    // std::from_chars reads the decimal forms, inf and nan exactly as strtod does (correctly
    // rounded), only faster: a number it reads whole is the one. It takes no '+' and no "0x"
    // (of which it reads only the "0"), and leaves out-of-range values to the caller, so those
    // cases go through strtod, which gives +-inf or the rounded tiny value as "%le" does.
    const char* const last = text.data() + text.size();
    if (const auto [end, error] = std::from_chars(text.data(), last, value);
        error == std::errc{} && end == last && !text.empty())
        return true;
    std::string_view body = text;
    if (!body.empty() && body[0] == '+') {
        body.remove_prefix(1);
        if (!body.empty() && body[0] == '-') return false;
    }
    const std::string_view unsigned_body = body.substr(!body.empty() && body[0] == '-' ? 1 : 0);
    const bool hexadecimal = unsigned_body.size() > 1 && unsigned_body[0] == '0' &&
                             (unsigned_body[1] == 'x' || unsigned_body[1] == 'X');
    if (!body.empty() && !hexadecimal) {
        const auto [end, error] = std::from_chars(body.data(), body.data() + body.size(), value);
        if (error != std::errc::result_out_of_range)
            return error == std::errc{} && end == body.data() + body.size();
    }
    if (text.empty()) return false;
    const std::string copy(text); // strtod needs a terminated string
    char* end = nullptr;
    value = std::strtod(copy.c_str(), &end);
    return end == copy.c_str() + copy.size();
}

bool script_reader::fill() {
    // sgetc waits for input only when none is buffered; then everything the stream buffer
    // holds is taken, so that a script arriving piece by piece is read as far as it has come.
    if (input_.sgetc() == std::streambuf::traits_type::eof()) return false;
    const std::streamsize held = input_.in_avail();
    const std::streamsize wanted =
        held < 1 ? 1 : std::min<std::streamsize>(held, static_cast<std::streamsize>(buffer_size));
    end_ = static_cast<std::size_t>(input_.sgetn(buffer_.get(), wanted));
    pos_ = 0;
    return end_ > 0;
}

std::string_view script_reader::peek_items(std::size_t bytes) {
    auto unread = [this] { return end_ - pos_; };
    bool ended = false;
    if (unread() < bytes) {
        // Move the unread part to the front of a buffer that holds the view.
        if (capacity_ < bytes) {
            auto larger = std::make_unique<char[]>(bytes);
            std::copy(buffer_.get() + pos_, buffer_.get() + end_, larger.get());
            buffer_ = std::move(larger);
            capacity_ = bytes;
        } else {
            std::copy(buffer_.get() + pos_, buffer_.get() + end_, buffer_.get());
        }
        end_ = unread();
        pos_ = 0;
        // Take what the input holds; wait for more only when nothing is read ahead.
        while (end_ < bytes) {
            const std::streamsize held = input_.in_avail();
            if (held < 0) ended = true;
            if (held < 0 || (held == 0 && end_ > 0)) break;
            if (held == 0 && input_.sgetc() == std::streambuf::traits_type::eof()) {
                ended = true;
                break;
            }
            const std::streamsize wanted =
                std::min<std::streamsize>(std::max<std::streamsize>(input_.in_avail(), 1),
                                          static_cast<std::streamsize>(bytes - end_));
            const auto got = static_cast<std::size_t>(input_.sgetn(buffer_.get() + end_, wanted));
            if (got == 0) break;
            end_ += got;
        }
    }
    std::size_t length = unread();
    // Unless the input has ended, the last item may go on in what is not read yet.
    if (!ended)
        while (length > 0 && !is_space(buffer_[pos_ + length - 1])) --length;
    return {buffer_.get() + pos_, length};
}

long script_reader::line_breaks_in(std::string_view text, std::size_t first,
                                   std::size_t last) const {
    long count = 0;
    for (std::size_t i = first; i < last; ++i) {
        const char c = text[i];
        const bool after_return = i > 0 ? text[i - 1] == '\r' : after_carriage_return_;
        count += ends_line(c, after_return);
    }
    return count;
}

void script_reader::skip_items(std::size_t length, long line_breaks) {
    if (length == 0) return;
    pos_ += length;
    line_ += line_breaks;
    after_carriage_return_ = false;
    last_was_newline_ = false;
}

const script_token& script_reader::next() {
    for (;;) {
        if (pos_ == end_ && !fill()) break;
        const char c = buffer_[pos_];
        if (!is_space(c)) break;
        const bool line_break = ends_line(c, after_carriage_return_);
        if (line_break) ++line_;
        after_carriage_return_ = c == '\r';
        if (line_break || c != '\n') last_was_newline_ = line_break;
        ++pos_;
    }
    after_carriage_return_ = false;
    script_token& token = token_;
    token.overlong = false;
    token.end = pos_ == end_;
    if (token.end) {
        // A final line break ends the last line rather than opening a new one.
        token.line = last_was_newline_ && line_ > 1 ? line_ - 1 : line_;
        token.text = {};
        return token;
    }
    token.line = line_;
    last_was_newline_ = false;
    const std::size_t start = pos_;
    pos_ = item_end(buffer_.get(), pos_, end_);
    if (pos_ < end_ || input_.sgetc() == std::streambuf::traits_type::eof()) {
        // The whole item is in the buffer: the token is a view of it.
        const std::size_t length = pos_ - start;
        token.overlong = length > max_token_length;
        token.text = {buffer_.get() + start, std::min(length, max_token_length)};
        return token;
    }
    // The item goes on beyond the buffer: it is gathered a run of the buffer at a time.
    spilled_.assign(buffer_.get() + start, std::min(pos_ - start, max_token_length));
    token.overlong = pos_ - start > max_token_length;
    while (fill()) {
        const std::size_t run = pos_;
        pos_ = item_end(buffer_.get(), pos_, end_);
        const std::size_t room = max_token_length - spilled_.size();
        const std::size_t length = pos_ - run;
        spilled_.append(buffer_.get() + run, std::min(length, room));
        if (length > room) token.overlong = true;
        if (pos_ < end_) break;
    }
    token.text = spilled_;
    return token;
}

bool script_reader::read_numbers(double* values, const number_range* ranges, int count) {
    // The reader's state is advanced in copies, which are kept only if every item is good.
    const char* const text = buffer_.get();
    std::size_t pos = pos_;
    long line = line_;
    bool after_carriage_return = after_carriage_return_;
    for (int i = 0; i < count; ++i) {
        // White space as next() skips it, within what is read ahead.
        for (;; ++pos) {
            if (pos == end_) return false;
            const char c = text[pos];
            if (!is_space(c)) break;
            line += ends_line(c, after_carriage_return);
            after_carriage_return = c == '\r';
        }
        after_carriage_return = false;
        const std::size_t start = pos;
        pos = item_end(text, pos, end_);
        // An item at the end of what is read ahead may go on in the input.
        if (pos == end_ || pos - start > max_token_length) return false;
        double& v = values[i];
        if (!parse_double({text + start, pos - start}, v) || !(v >= ranges[i].low) ||
            !(v <= ranges[i].high))
            return false;
    }
    pos_ = pos;
    line_ = line;
    after_carriage_return_ = false;
    last_was_newline_ = false;
    return true;
}

std::string script_reader::quote(const script_token& token) {
    if (token.end) return "the end of the input";
    static constexpr char hex[] = "0123456789abcdef";
    std::string shown = "\"";
    std::size_t count = 0;
    for (const char ch : token.text) {
        if (count++ == max_shown_length) break;
        const auto byte = static_cast<unsigned char>(ch);
        if (byte < 0x20 || byte >= 0x7f || ch == '"' || ch == '\\') {
            shown += "\\x";
            shown += hex[byte >> 4];
            shown += hex[byte & 15];
        } else {
            shown += ch;
        }
    }
    if (token.overlong || token.text.size() > max_shown_length) shown += "...";
    shown += '"';
    return shown;
}

void script_reader::fail(long line, std::string_view expected, std::string_view found) const {
    std::string message = "error: ";
    if (test_case_ > 0) message += "test case " + std::to_string(test_case_) + ", ";
    message += "line " + std::to_string(line) + ": expected ";
    message += expected;
    message += ", found ";
    message += found;
    throw bad_input(message);
}

script_reader::keyed_item script_reader::read_key(std::string_view key, std::string_view what) {
    keyed_item item;
    const script_token& token = next();
    const std::string_view text = token.text;
    if (token.end || text.substr(0, key.size()) != key) {
        std::string expected = "\"";
        expected += key;
        expected += "\" followed by ";
        expected += what;
        fail(token.line, expected, quote(token));
    }
    item.line = token.line;
    item.shown = quote(token);
    if (text.size() > key.size()) {
        item.number = text.substr(key.size());
        item.overlong = token.overlong;
        return item;
    }
    // "key=" alone: the number follows as the next item, as the formatted input allows.
    const script_token& number = next();
    if (number.end) {
        std::string expected(what);
        expected += " after \"";
        expected += key;
        expected += '"';
        fail(number.line, expected, quote(number));
    }
    item.line = number.line;
    item.overlong = number.overlong;
    item.number = number.text;
    item.shown.pop_back();
    item.shown += ' ' + quote(number).substr(1);
    return item;
}

std::int64_t script_reader::read_key_integer(std::string_view key, std::int64_t low,
                                             std::int64_t high, std::string_view what, long* line) {
    const keyed_item item = read_key(key, what);
    std::int64_t value = 0;
    if (item.overlong || !parse_integer(item.number, value) || value < low || value > high) {
        std::string expected(what);
        expected += " after \"";
        expected += key;
        expected += '"';
        fail(item.line, expected, item.shown);
    }
    if (line) *line = item.line;
    return value;
}

double script_reader::read_key_double(std::string_view key, std::string_view what) {
    const keyed_item item = read_key(key, what);
    double value = 0;
    if (item.overlong || !parse_double(item.number, value) || std::isnan(value)) {
        std::string expected(what);
        expected += " after \"";
        expected += key;
        expected += '"';
        fail(item.line, expected, item.shown);
    }
    return value;
}

} // namespace gorx::driver
