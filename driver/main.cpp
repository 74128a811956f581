// gorx-reconstruct: reads test cases from standard input and reconstructs each.
#include "driver/fpu.hpp"
#include "driver/program.hpp"

#include <cstdio>
#include <iostream>
#include <new>

int main(int argc, char** argv) {
    gorx::driver::enable_flush_to_zero();
    try {
        // The script is read through the stream buffer of standard input alone.
        std::ios::sync_with_stdio(false);
        return gorx::driver::run_program(argc, argv, *std::cin.rdbuf(), stdout, stderr);
    } catch (const std::bad_alloc&) {
        return 1; // out of memory (gorx_malloc throws std::bad_alloc): silent, status 1
    }
}
