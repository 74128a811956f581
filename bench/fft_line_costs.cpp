// Measures the time of one grid line of FFTW's estimated one-dimensional plans for every even
// length 16 ... 4400 whose prime factors are 2, 3, 5 and 7, the way the node transform's FFT passes
// run them (nonequispaced/threaded_fft.cpp): rows in blocks of 8 (the forward out of place with
// its input preserved, the backward in place), columns in blocks of 16 copied from the grid into
// contiguous scratch, transformed there and copied back, and the paired rows of the colatitude
// symmetry, one row at a time copied into a line of scratch, transformed in place and copied
// back. Prints one table entry per length, {n, row, column, paired row}: nanoseconds of a forward
// plus a backward line, the best of a few runs, as nonequispaced/fft_line_costs.cpp holds them.
// Run it pinned to one idle core.
#include <fftw3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace {

bool friendly(long n) {
    for (const long p : {2L, 3L, 5L, 7L})
        while (n % p == 0) n /= p;
    return n == 1;
}

double seconds_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

struct buffer {
    fftw_complex* data;
    explicit buffer(long points)
        : data(static_cast<fftw_complex*>(fftw_malloc(sizeof(fftw_complex) * points))) {
        std::memset(data, 0, sizeof(fftw_complex) * points);
    }
    ~buffer() { fftw_free(data); }
    buffer(const buffer&) = delete;
    buffer& operator=(const buffer&) = delete;
};

} // namespace

int main(int argc, char** argv) {
    const long lo = argc > 1 ? std::atol(argv[1]) : 16, hi = argc > 2 ? std::atol(argv[2]) : 4400;
    const int runs = argc > 3 ? std::atoi(argv[3]) : 5;
    constexpr int rows_per_block = 8, columns_per_block = 16;
    for (long n = lo + lo % 2; n <= hi; n += 2) {
        if (!friendly(n)) continue;
        int len = static_cast<int>(n);
        // Rows: up to 1024 of them (several times the last-level cache from n = 1000 on).
        const long rows =
            std::max<long>(rows_per_block, std::min(n, 1024L) / rows_per_block * rows_per_block);
        buffer in(rows * n), out(rows * n), grid(n * n), scratch(n * columns_per_block);
        for (long i = 0; i < rows * n; ++i) in.data[i][0] = 1.0 / static_cast<double>(1 + i % 7);
        fftw_plan forward_rows =
            fftw_plan_many_dft(1, &len, rows_per_block, in.data, nullptr, 1, len, out.data, nullptr,
                               1, len, FFTW_FORWARD, FFTW_ESTIMATE | FFTW_PRESERVE_INPUT);
        fftw_plan backward_rows =
            fftw_plan_many_dft(1, &len, rows_per_block, out.data, nullptr, 1, len, out.data,
                               nullptr, 1, len, FFTW_BACKWARD, FFTW_ESTIMATE | FFTW_DESTROY_INPUT);
        fftw_plan column_plans[2];
        for (int direction = 0; direction < 2; ++direction)
            column_plans[direction] = fftw_plan_many_dft(
                1, &len, columns_per_block, scratch.data, nullptr, columns_per_block, 1,
                scratch.data, nullptr, columns_per_block, 1,
                direction == 0 ? FFTW_FORWARD : FFTW_BACKWARD, FFTW_ESTIMATE | FFTW_DESTROY_INPUT);
        fftw_plan pair_plans[2];
        for (int direction = 0; direction < 2; ++direction)
            pair_plans[direction] = fftw_plan_many_dft(
                1, &len, 1, scratch.data, nullptr, 1, 1, scratch.data, nullptr, 1, 1,
                direction == 0 ? FFTW_FORWARD : FFTW_BACKWARD, FFTW_ESTIMATE | FFTW_DESTROY_INPUT);
        const long blocks = std::max<long>(1, std::min(n / columns_per_block, 64L));
        double row_time = 1e30, column_time = 1e30, pair_time = 1e30;
        for (int run = 0; run < runs; ++run) {
            auto t0 = std::chrono::steady_clock::now();
            for (long r = 0; r < rows; r += rows_per_block)
                fftw_execute_dft(forward_rows, in.data + r * n, out.data + r * n);
            for (long r = 0; r < rows; r += rows_per_block)
                fftw_execute_dft(backward_rows, out.data + r * n, out.data + r * n);
            row_time = std::min(row_time, seconds_since(t0) / static_cast<double>(rows));
            t0 = std::chrono::steady_clock::now();
            for (int direction = 0; direction < 2; ++direction)
                for (long b = 0; b < blocks; ++b) {
                    const long first = b * columns_per_block;
                    for (long r = 0; r < n; ++r)
                        std::memcpy(scratch.data + r * columns_per_block, grid.data + r * n + first,
                                    sizeof(fftw_complex) * columns_per_block);
                    fftw_execute_dft(column_plans[direction], scratch.data, scratch.data);
                    for (long r = 0; r < n; ++r)
                        std::memcpy(grid.data + r * n + first, scratch.data + r * columns_per_block,
                                    sizeof(fftw_complex) * columns_per_block);
                }
            column_time = std::min(
                column_time, seconds_since(t0) / static_cast<double>(blocks * columns_per_block));
            t0 = std::chrono::steady_clock::now();
            for (int direction = 0; direction < 2; ++direction)
                for (long r = 0; r < rows; ++r) {
                    std::memcpy(scratch.data, in.data + r * n, sizeof(fftw_complex) * n);
                    fftw_execute_dft(pair_plans[direction], scratch.data, scratch.data);
                    std::memcpy(out.data + r * n, scratch.data, sizeof(fftw_complex) * n);
                }
            pair_time = std::min(pair_time, seconds_since(t0) / static_cast<double>(rows));
        }
        std::printf("    {%ld, %.0f, %.0f, %.0f},\n", n, 1e9 * row_time, 1e9 * column_time,
                    1e9 * pair_time);
        std::fflush(stdout);
        fftw_destroy_plan(forward_rows);
        fftw_destroy_plan(backward_rows);
        fftw_destroy_plan(column_plans[0]);
        fftw_destroy_plan(column_plans[1]);
        fftw_destroy_plan(pair_plans[0]);
        fftw_destroy_plan(pair_plans[1]);
    }
}
