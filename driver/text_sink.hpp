// Line output to a C stream, gathered into large writes, every write checked.
#pragma once

#include <cassert>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

namespace gorx::driver {

/// Raised when output cannot be written; what() is the complete "error: cannot write ..." line.
class write_failure : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

/// Collects whole lines and hands them to the stream in blocks. Everything put so far reaches
/// the stream at flush(), at destruction, and whenever the block grows past its capacity. The
/// driver flushes before every call into the library, so that a silent exit on allocation
/// failure or an assertion loses no line already produced.
///
/// A write or flush that fails (a full disk, a closed descriptor, a broken pipe) throws
/// write_failure naming the stream and the reason; from then on the sink drops what it is given,
/// so that the exit paths can flush it again without a second report.
class text_sink {
  public:
    /// Most bytes that room() hands out at a time.
    static constexpr std::size_t max_room = 1024;

    /// `name` is the stream as a message names it: "standard output", "\"coefficients.txt\"".
    explicit text_sink(std::FILE* stream, std::string name = "the output")
        : stream_(stream), name_(std::move(name)),
          block_(std::make_unique<char[]>(capacity + max_room)) {}
    text_sink(const text_sink&) = delete;
    text_sink& operator=(const text_sink&) = delete;
    ~text_sink() { flush_quietly(); }

    /// Appends the text, which ends with its own "\n".
    void put(std::string_view text) {
        if (failed_) return;
        if (size_ + text.size() > capacity + max_room) {
            write_block();
            if (text.size() >= capacity) { // too long for the block: written as it is
                write(text.data(), text.size());
                return;
            }
        }
        std::memcpy(block_.get() + size_, text.data(), text.size());
        size_ += text.size();
        if (size_ >= capacity) flush();
    }
    /// Room for up to `bytes` (at most max_room) at the end of the block, for text written in
    /// place: commit() then takes what was written, up to `end`, which ends a line.
    char* room([[maybe_unused]] std::size_t bytes) {
        assert(bytes <= max_room);
        return block_.get() + size_;
    }
    void commit(const char* end) {
        size_ = static_cast<std::size_t>(end - block_.get());
        if (size_ >= capacity) flush();
    }
    void flush() {
        if (failed_) return;
        write_block();
        errno = 0;
        if (std::fflush(stream_) != 0) fail();
    }
    /// flush() for the exit paths: what fails is left unreported.
    void flush_quietly() noexcept {
        try {
            flush();
        } catch (const write_failure&) {
        }
    }
    /// Whether a write has failed.
    bool failed() const { return failed_; }

  private:
    // The block is written out whenever it reaches the capacity, so that max_room bytes are
    // always free at its end.
    static constexpr std::size_t capacity = 1 << 16;

    void write_block() {
        const std::size_t size = size_;
        size_ = 0;
        if (size > 0) write(block_.get(), size);
    }
    void write(const char* data, std::size_t size) {
        if (failed_) return;
        errno = 0;
        if (std::fwrite(data, 1, size, stream_) != size) fail();
    }
    [[noreturn]] void fail() {
        const int error = errno;
        failed_ = true;
        size_ = 0;
        throw write_failure("error: cannot write " + name_ + ": " +
                            (error != 0 ? std::strerror(error) : "the write failed"));
    }

    std::FILE* stream_;
    std::string name_;
    std::unique_ptr<char[]> block_;
    std::size_t size_ = 0;
    bool failed_ = false;
};

} // namespace gorx::driver
