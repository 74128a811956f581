// Line output to a C stream, gathered into large writes.
#pragma once

#include <cassert>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string_view>

namespace gorx::driver {

/// Collects whole lines and hands them to the stream in blocks. Everything put so far reaches
/// the stream at flush(), at destruction, and whenever the block grows past its capacity. The
/// driver flushes before every call into the library, so that a silent exit on allocation
/// failure or an assertion loses no line already produced.
class text_sink {
  public:
    /// Most bytes that room() hands out at a time.
    static constexpr std::size_t max_room = 1024;

    explicit text_sink(std::FILE* stream)
        : stream_(stream), block_(std::make_unique<char[]>(capacity + max_room)) {}
    text_sink(const text_sink&) = delete;
    text_sink& operator=(const text_sink&) = delete;
    ~text_sink() { flush(); }

    /// Appends the text, which ends with its own "\n".
    void put(std::string_view text) {
        if (size_ + text.size() > capacity + max_room) {
            write_block();
            if (text.size() >= capacity) { // too long for the block: written as it is
                std::fwrite(text.data(), 1, text.size(), stream_);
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
        write_block();
        std::fflush(stream_);
    }

  private:
    // The block is written out whenever it reaches the capacity, so that max_room bytes are
    // always free at its end.
    static constexpr std::size_t capacity = 1 << 16;

    void write_block() {
        if (size_ > 0) std::fwrite(block_.get(), 1, size_, stream_);
        size_ = 0;
    }

    std::FILE* stream_;
    std::unique_ptr<char[]> block_;
    std::size_t size_ = 0;
};

} // namespace gorx::driver
