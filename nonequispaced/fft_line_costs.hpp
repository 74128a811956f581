// The measured time of one grid line of the node transform's FFT passes (threaded_fft.hpp) by
// length, on one thread with FFTW's estimated plans: the table of fft_line_costs.cpp, made by
// bench/fft_line_costs.cpp.
#pragma once

#include <cstdint>

namespace gorx::nonequispaced {

/// Nanoseconds of a forward and a backward line of n points: a row of the row pass, a column of
/// the column pass with its copies in and out of the scratch, and a pair of rows of the colatitude
/// symmetry (COLATITUDE_SYMMETRY: one row-long FFT in a line of scratch for two rows).
struct fft_line_cost {
    double row = 0.0, column = 0.0, paired_row = 0.0;
};

/// The table's entry for a tabulated length (the even products of 2, 3, 5 and 7 from 16 to 4400);
/// other lengths take that of the next tabulated length, and lengths beyond the table the last
/// entry's, both scaled by n log2 n.
fft_line_cost line_cost(std::int64_t n);

} // namespace gorx::nonequispaced
