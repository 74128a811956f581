// The assertion reporter: the library's only path to abnormal termination.
#include <gorx/util.hpp>

#include <cstdio>
#include <cstdlib>

void gorx_assertion_failed(const char* expression, int line, const char* file) {
    std::fflush(stdout);
    std::fprintf(stderr, "gorx: %s:%d: assertion failed: %s\n", file, line, expression);
    std::abort();
}
