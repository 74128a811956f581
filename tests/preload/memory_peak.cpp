// A preload library for the memory-budget test: records the process's virtual size when the
// program's memory budget first reads /proc/self/statm (the check before a test case allocates
// anything large) and, at exit, writes "check_kB peak_kB" (VmSize then, VmPeak at exit) to the
// file GORX_PEAK_FILE. Their difference is the address space the case took beyond the check.
//
// Written without the C++ library: glibc's own entry points do the work.
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

using fopen_function = std::FILE* (*)(const char*, const char*);

long long check_kb = -1;

fopen_function real_fopen() {
    static auto function = reinterpret_cast<fopen_function>(dlsym(RTLD_NEXT, "fopen"));
    return function;
}

// "Key:  value kB" of /proc/self/status, -1 when it cannot be read.
long long status_kb(const char* key) {
    const int fd = ::open("/proc/self/status", O_RDONLY);
    if (fd < 0) return -1;
    char text[8192];
    const ssize_t got = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (got <= 0) return -1;
    text[got] = '\0';
    const char* at = std::strstr(text, key);
    return at ? std::atoll(at + std::strlen(key)) : -1;
}

__attribute__((destructor)) void report() {
    const char* path = std::getenv("GORX_PEAK_FILE");
    if (!path) return;
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return;
    char line[64];
    const int length =
        std::snprintf(line, sizeof line, "%lld %lld\n", check_kb, status_kb("VmPeak:"));
    if (length > 0) [[maybe_unused]]
        const ssize_t put = ::write(fd, line, length);
    ::close(fd);
}

} // namespace

extern "C" std::FILE* fopen(const char* path, const char* mode) {
    if (check_kb < 0 && std::strcmp(path, "/proc/self/statm") == 0) check_kb = status_kb("VmSize:");
    return real_fopen()(path, mode);
}
