// gorx-reconstruct: reads test cases from standard input and reconstructs each.
#include "driver/fpu.hpp"
#include "driver/program.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <iostream>
#include <new>

namespace {

// A standard descriptor closed at start (gorx-reconstruct >&-) is taken by /dev/null opened the
// other way round, so that its reads or writes fail with EBADF as on a closed descriptor, and no
// file the program opens later (the coefficients, the wisdom's temporary) gets its number and
// receives what was meant for the stream.
void hold_closed_standard_descriptors() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
        const int held = ::open("/dev/null", fd == 0 ? O_WRONLY : O_RDONLY);
        if (held >= 0 && held != fd) {
            ::dup2(held, fd);
            ::close(held);
        }
    }
}

} // namespace

int main(int argc, char** argv) {
    hold_closed_standard_descriptors();
    gorx::driver::use_gradual_underflow();
    int status = gorx::driver::exit_done;
    try {
        // The script is read through the stream buffer of standard input alone.
        std::ios::sync_with_stdio(false);
        status = gorx::driver::run_program(argc, argv, *std::cin.rdbuf(), stdout, stderr);
    } catch (const std::bad_alloc&) {
        return gorx::driver::exit_out_of_memory; // gorx_malloc throws std::bad_alloc: silent
    } catch (const std::exception& e) {
        std::fprintf(stderr, "error: unexpected failure: %s\n", e.what());
        return gorx::driver::exit_internal;
    }
    // Closing standard output reports a failure that no flush saw.
    errno = 0;
    if (std::fclose(stdout) != 0 && status == gorx::driver::exit_done) {
        std::fprintf(stderr, "error: cannot write standard output: %s\n",
                     std::strerror(errno != 0 ? errno : EIO));
        return gorx::driver::exit_write_failure;
    }
    return status;
}
