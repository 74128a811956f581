// Line output to a C stream, gathered into large writes.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace gorx::driver {

/// Collects whole lines and hands them to the stream in blocks. Everything put so far reaches
/// the stream at flush(), at destruction, and whenever the block grows past its capacity. The
/// driver flushes before every call into the library, so that a silent exit on allocation
/// failure or an assertion loses no line already produced.
class text_sink {
  public:
    explicit text_sink(std::FILE* stream) : stream_(stream) {}
    text_sink(const text_sink&) = delete;
    text_sink& operator=(const text_sink&) = delete;
    ~text_sink() { flush(); }

    /// Appends the text, which ends with its own "\n".
    void put(std::string_view text) {
        block_ += text;
        if (block_.size() >= capacity) flush();
    }
    void flush() {
        if (!block_.empty()) std::fwrite(block_.data(), 1, block_.size(), stream_);
        block_.clear();
        std::fflush(stream_);
    }

  private:
    static constexpr std::size_t capacity = 1 << 16;
    std::FILE* stream_;
    std::string block_;
};

} // namespace gorx::driver
