// FFT planning with wisdom made once per grid size and process.
//
// The node plans are requested with FFTW_ESTIMATE, and FFTW's estimated plans for large 2-d grids
// are several times slower than measured ones (on an AMD EPYC, single thread: 512^2 13.8 ms
// against 3.2 ms, 1024^2 59 ms against 18 ms, 2048^2 383 ms against 83 ms). An ESTIMATE request
// for a problem that already has wisdom of higher rigour uses that wisdom, so before the requested
// plan is made, a FFTW_MEASURE plan of the same problem is made and dropped, unless FFTW already
// has wisdom for it (from an earlier plan of this process or from the wisdom file).
//
// When it pays off: measuring costs 0.1 s (128^2), 0.15 s (256^2), 0.24 s (512^2), 0.7 s (1024^2)
// and 2.7 s (2048^2) per direction and saves 0.01, 2.4, 10.6, 41 and 300 ms per transform: it is
// repaid after about 60 transforms of 256^2 but after 17-23 of 512^2 and 1024^2 and 9 of 2048^2,
// where a solver run of 29 steps makes 30 of each direction. So grids of at least 2^18 points
// (512^2) are measured; smaller ones keep the estimated plan, which is within a few milliseconds.
// With a wisdom file (gorx_fft_wisdom_file) measuring is paid once per machine instead of once per
// process, and every size is measured.
//
// Measured plans leave out the buffered algorithms (FFTW_NO_BUFFERING, an impatience flag), whose
// trials at these sizes take most of the planning: 2048^2 is measured in 1.7-2.2 s for the first
// direction and 0.8 s for the second (which reuses the wisdom of the sub-problems) instead of
// 4.7-5.6 s and 3.6-4.3 s, 1024^2 in 0.5 + 0.25 s instead of 1.3 + 1.3 s, and the plans run as
// fast (2048^2: 86-91 ms against 94-99 ms; 1024^2 and 512^2 within the noise of the machine). The
// requested plan then carries that flag too, since FFTW uses wisdom only for a request at least
// as restricted as the planning that made it.
//
// The 2-d node transforms of 128^2 points and more, and all of them on several threads, run their
// FFT as passes of 1-d FFTs instead (threaded_fft.hpp), faster than the measured 2-d plan, and
// the 2-d plans of those transforms are made as requested. On one thread the 1-d plans are
// measured at every size (pass_planner_flags), which takes 0.25 s at 2048^2 where the measured
// 2-d plan took 2.6 s.
#include "nonequispaced/fft_planning.hpp"

#include <gorx/nonequispaced.hpp>

#include <cstdint>
#include <string>

namespace {

/// Grids with at least this many points get a measured plan without a wisdom file.
constexpr std::int64_t measured_grid_points = std::int64_t{1} << 18;

std::string& wisdom_file() {
    static std::string path;
    return path;
}

bool cheap_request(unsigned flags) {
    constexpr unsigned rigorous = FFTW_PATIENT | FFTW_EXHAUSTIVE | FFTW_WISDOM_ONLY;
    return (flags & FFTW_ESTIMATE) && !(flags & rigorous);
}

} // namespace

namespace gorx::nonequispaced {

fftw_plan plan_dft(int rank, const int* lengths, fftw_complex* in, fftw_complex* out, int sign,
                   unsigned flags) {
    std::int64_t points = 1;
    for (int t = 0; t < rank; ++t) points *= lengths[t];
    const bool have_file = !wisdom_file().empty();
    if (cheap_request(flags) && (have_file || points >= measured_grid_points)) {
        flags |= FFTW_NO_BUFFERING;
        const unsigned measured = (flags & ~FFTW_ESTIMATE) | FFTW_MEASURE;
        fftw_plan known = fftw_plan_dft(rank, lengths, in, out, sign, measured | FFTW_WISDOM_ONLY);
        if (!known) {
            known = fftw_plan_dft(rank, lengths, in, out, sign, measured);
            if (have_file) fftw_export_wisdom_to_filename(wisdom_file().c_str());
        }
        if (known) fftw_destroy_plan(known);
    }
    return fftw_plan_dft(rank, lengths, in, out, sign, flags);
}

unsigned pass_planner_flags(unsigned flags, bool measure) {
    if (measure && cheap_request(flags))
        flags = (flags & ~FFTW_ESTIMATE) | FFTW_MEASURE | FFTW_NO_BUFFERING;
    return (flags & ~FFTW_PRESERVE_INPUT) | FFTW_DESTROY_INPUT;
}

void save_wisdom() {
    if (!wisdom_file().empty()) fftw_export_wisdom_to_filename(wisdom_file().c_str());
}

} // namespace gorx::nonequispaced

int gorx_fft_wisdom_file(const char* path) {
    wisdom_file() = path ? path : "";
    if (wisdom_file().empty()) return 0;
    return fftw_import_wisdom_from_filename(path);
}
