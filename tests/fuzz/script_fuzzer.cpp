// libFuzzer target: the script reader and the test-case loop of gorx-reconstruct on arbitrary
// bytes. Every input must end in a finished run (status 0), one "error: ..." line (status 2) or
// the silent out-of-memory status 1; anything else (a crash, a sanitizer report, a hang) is a
// fault. Outputs go to /dev/null.
#include "driver/fpu.hpp"
#include "driver/program.hpp"
#include "driver/script_reader.hpp"

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <string_view>

namespace {

// Work per input stays small: a script whose integers (counts, bandwidth, cut-off) go beyond
// this is skipped, so that every run takes milliseconds. The reader's range checks for larger
// values are covered by the regression tables.
constexpr std::int64_t largest_integer = 40;

bool within_bounds(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
        std::size_t end = i;
        while (end < text.size() && !std::isspace(static_cast<unsigned char>(text[end]))) ++end;
        std::string_view item = text.substr(i, end - i);
        const std::size_t equals = item.find('=');
        if (equals != std::string_view::npos) item.remove_prefix(equals + 1);
        std::int64_t value = 0;
        if (gorx::driver::parse_integer(item, value) &&
            (value > largest_integer || value < -largest_integer))
            return false;
        i = end;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static std::FILE* sink = [] {
        gorx::driver::use_gradual_underflow();
        return std::fopen("/dev/null", "w");
    }();
    const std::string text(reinterpret_cast<const char*>(data), size);
    if (!within_bounds(text)) return -1; // not added to the corpus
    std::stringbuf input(text);
    const int status = gorx::driver::run_script(input, sink, sink);
    if (status < 0 || status > 2) std::abort(); // 3: /dev/null takes everything; 4: a bug
    return 0;
}
