// A preload library for the allocation-failure test: counts the program's allocations from the
// start of main (those of the C++ runtime's start-up come before the program exists) and
// fails exactly one of them, the one numbered GORX_FAIL_AT (from 1; 0 or unset fails none).
// Allocations inside FFTW's planner are neither counted nor failed: the planner cannot recover
// from a failed allocation, which is why the program checks its memory before planning. At
// exit the count goes to the file GORX_COUNT_FILE, when it is set.
//
// Written without the C++ library, which allocates: glibc's own entry points do the work.
#include <dlfcn.h>
#include <fcntl.h>
#include <fftw3.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>

extern "C" {
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void* __libc_memalign(std::size_t, std::size_t);
}

namespace {

long counted = 0;
long fail_at = -1; // -1: not read yet
int planning = 0;
bool in_main = false;

// True when this allocation is the one to fail.
bool fails() {
    if (!in_main || planning > 0) return false;
    if (fail_at < 0) {
        const char* text = std::getenv("GORX_FAIL_AT");
        fail_at = text ? std::strtol(text, nullptr, 10) : 0;
    }
    return ++counted == fail_at;
}

__attribute__((destructor)) void report_count() {
    const char* path = std::getenv("GORX_COUNT_FILE");
    if (!path) return;
    const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0) return;
    char text[32];
    const int length = std::snprintf(text, sizeof text, "%ld\n", counted);
    if (length > 0) (void)!write(fd, text, static_cast<std::size_t>(length));
    close(fd);
}

template <class Function> Function next(const char* name) {
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

// A planner call of FFTW's, its allocations left alone.
template <class Planner, class... Arguments>
fftw_plan while_planning(Planner real, Arguments... arguments) {
    ++planning;
    fftw_plan plan = real(arguments...);
    --planning;
    return plan;
}

using main_function = int (*)(int, char**, char**);
main_function program_main = nullptr;

int counting_main(int argc, char** argv, char** env) {
    in_main = true;
    return program_main(argc, argv, env);
}

} // namespace

extern "C" {

// The C library starts the program through this function; it gets the program's main
// wrapped in one that switches the counting on.
int __libc_start_main(main_function main, int argc, char** argv, void (*init)(), void (*fini)(),
                      void (*rtld_fini)(), void* stack_end) {
    using start_function =
        int (*)(main_function, int, char**, void (*)(), void (*)(), void (*)(), void*);
    const auto real = next<start_function>("__libc_start_main");
    program_main = main;
    return real(counting_main, argc, argv, init, fini, rtld_fini, stack_end);
}

void* malloc(std::size_t size) {
    if (fails()) {
        errno = ENOMEM;
        return nullptr;
    }
    return __libc_malloc(size);
}

void* calloc(std::size_t count, std::size_t size) {
    if (fails()) {
        errno = ENOMEM;
        return nullptr;
    }
    return __libc_calloc(count, size);
}

void* realloc(void* p, std::size_t size) {
    if (fails()) {
        errno = ENOMEM;
        return nullptr;
    }
    return __libc_realloc(p, size);
}

int posix_memalign(void** p, std::size_t alignment, std::size_t size) {
    if (fails()) return ENOMEM;
    *p = __libc_memalign(alignment, size);
    return *p ? 0 : ENOMEM;
}

void* aligned_alloc(std::size_t alignment, std::size_t size) {
    if (fails()) {
        errno = ENOMEM;
        return nullptr;
    }
    return __libc_memalign(alignment, size);
}

void* memalign(std::size_t alignment, std::size_t size) {
    return aligned_alloc(alignment, size);
}

fftw_plan fftw_plan_dft(int rank, const int* n, fftw_complex* in, fftw_complex* out, int sign,
                        unsigned flags) {
    static const auto real = next<decltype(&fftw_plan_dft)>("fftw_plan_dft");
    return while_planning(real, rank, n, in, out, sign, flags);
}

fftw_plan fftw_plan_dft_1d(int n, fftw_complex* in, fftw_complex* out, int sign, unsigned flags) {
    static const auto real = next<decltype(&fftw_plan_dft_1d)>("fftw_plan_dft_1d");
    return while_planning(real, n, in, out, sign, flags);
}

fftw_plan fftw_plan_many_dft(int rank, const int* n, int howmany, fftw_complex* in,
                             const int* inembed, int istride, int idist, fftw_complex* out,
                             const int* onembed, int ostride, int odist, int sign, unsigned flags) {
    static const auto real = next<decltype(&fftw_plan_many_dft)>("fftw_plan_many_dft");
    return while_planning(real, rank, n, howmany, in, inembed, istride, idist, out, onembed,
                          ostride, odist, sign, flags);
}

fftw_plan fftw_plan_guru_dft(int rank, const fftw_iodim* dims, int howmany_rank,
                             const fftw_iodim* howmany_dims, fftw_complex* in, fftw_complex* out,
                             int sign, unsigned flags) {
    static const auto real = next<decltype(&fftw_plan_guru_dft)>("fftw_plan_guru_dft");
    return while_planning(real, rank, dims, howmany_rank, howmany_dims, in, out, sign, flags);
}

fftw_plan fftw_plan_many_r2r(int rank, const int* n, int howmany, double* in, const int* inembed,
                             int istride, int idist, double* out, const int* onembed, int ostride,
                             int odist, const fftw_r2r_kind* kind, unsigned flags) {
    static const auto real = next<decltype(&fftw_plan_many_r2r)>("fftw_plan_many_r2r");
    return while_planning(real, rank, n, howmany, in, inembed, istride, idist, out, onembed,
                          ostride, odist, kind, flags);
}

} // extern "C"
