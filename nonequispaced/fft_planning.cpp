// FFT planning with wisdom made once per grid size and process, bounded in time, and the wisdom
// file.
//
// The node plans are requested with FFTW_ESTIMATE, and FFTW's estimated plans for large 2-d grids
// are several times slower than measured ones. An ESTIMATE request for a problem that already has
// wisdom of higher rigour uses that wisdom, so before the requested plan is made, a FFTW_MEASURE
// plan of the same problem is made and dropped, unless FFTW already has wisdom for it (from an
// earlier plan of this process or from the wisdom file). Measuring is repaid after a few dozen
// transforms of 512^2 points and more (a solver run of 29 steps makes 30 of each direction), so
// grids of at least 2^18 points are measured; smaller ones keep the estimated plan. With a wisdom
// file measuring is paid once per machine instead of once per process, and every size is
// measured.
//
// Planning must stay cheap against the transforms whatever the lengths. Two things bound it:
// - FFTW_NO_BUFFERING (an impatience flag that leaves out the buffered algorithms, whose trials
//   take most of the planning of large power-of-two grids) is given only when every length is a
//   power of two. For other lengths the restriction can leave FFTW's planner a search that grows
//   without bound: many-line plans of length 3620 = 2^2 5 181, 4004 = 2^2 7 11 13 or 4116 =
//   2^2 3 7^3 took many times a whole fit even as estimates (and some overflowed the stack),
//   while the same plans with buffering allowed are measured quickly and run faster.
// - Every measured plan runs under FFTW's time limit (fftw_set_timelimit), after which the
//   planner keeps the best plan found so far; the limit is cleared after the plan.
//
// The 2-d node transforms of 128^2 points and more, and all of them on several threads, run their
// FFT as passes of 1-d FFTs instead (threaded_fft.hpp), and the 2-d plans of those transforms are
// made as requested. On one thread the 1-d plans are measured at every size (pass_planner_flags).
//
// The wisdom file is read only when it is a regular file of at most max_wisdom_bytes, and only
// FFTW wisdom is accepted: anything else (a device, a directory, a script, a torn file) is
// refused and never written over. Saving writes the whole wisdom to a new file beside it and
// renames that into place, so that readers, a second process saving at the same time and a crash
// half-way see either the old file or the new one, never a mixture.
#include "nonequispaced/fft_planning.hpp"

#include <gorx/nonequispaced.hpp>
#include <gorx/threads.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

namespace {

/// Grids with at least this many points get a measured plan without a wisdom file.
constexpr std::int64_t measured_grid_points = std::int64_t{1} << 18;
/// Time limits of one measured plan (seconds): a few lines, and a whole grid.
constexpr double line_plan_seconds = 1.0;
constexpr double grid_plan_seconds = 4.0;
/// Largest wisdom file read: FFTW's wisdom for every plan of many runs is a few hundred kB.
constexpr std::int64_t max_wisdom_bytes = std::int64_t{16} << 20;

struct wisdom_file_state {
    std::string path;  ///< "" when no file is named
    std::string saved; ///< the wisdom as last read or written, to skip saves that add nothing
    int save_error = 0;
};

wisdom_file_state& wisdom_file() {
    static wisdom_file_state state;
    return state;
}

bool cheap_request(unsigned flags) {
    constexpr unsigned rigorous = FFTW_PATIENT | FFTW_EXHAUSTIVE | FFTW_WISDOM_ONLY;
    return (flags & FFTW_ESTIMATE) && !(flags & rigorous);
}

/// A plain FFTW_MEASURE request (patient and exhaustive ones are left as they are asked).
bool measured_request(unsigned flags) {
    return !(flags & (FFTW_ESTIMATE | FFTW_WISDOM_ONLY | FFTW_PATIENT | FFTW_EXHAUSTIVE));
}

bool power_of_two(int n) {
    return n > 0 && (n & (n - 1)) == 0;
}

/// FFTW's planner time limit while it lives, for a measured request; cleared at the end.
class planning_time_limit {
  public:
    planning_time_limit(unsigned flags, double seconds) : set_(measured_request(flags)) {
        if (set_) fftw_set_timelimit(seconds);
    }
    planning_time_limit(const planning_time_limit&) = delete;
    planning_time_limit& operator=(const planning_time_limit&) = delete;
    ~planning_time_limit() {
        if (set_) fftw_set_timelimit(FFTW_NO_TIMELIMIT);
    }

  private:
    bool set_;
};

/// FFTW's exported wisdom as a string ("" when it cannot export).
std::string exported_wisdom() {
    char* text = fftw_export_wisdom_to_string();
    if (!text) return {};
    std::string wisdom(text);
    fftw_free(text);
    return wisdom;
}

struct file_descriptor {
    int fd = -1;
    explicit file_descriptor(int descriptor) : fd(descriptor) {}
    file_descriptor(const file_descriptor&) = delete;
    file_descriptor& operator=(const file_descriptor&) = delete;
    ~file_descriptor() {
        if (fd >= 0) ::close(fd);
    }
};

/// Whether `text` begins as FFTW writes wisdom: "(fftw-3.x.y fftw_wisdom #x... #x... #x... #x...".
bool signed_wisdom(const std::string& text) {
    const std::string line = text.substr(0, text.find('\n'));
    return line.rfind("(fftw-3.", 0) == 0 && line.find(" fftw_wisdom #x") != std::string::npos;
}

/// Reads the wisdom file: 1 imported, 0 no file, an empty one or wisdom FFTW cannot use, -1 with
/// errno set otherwise (EINVAL: not FFTW wisdom; EFBIG: longer than the bound; ENODEV: not a
/// regular file).
int import_wisdom_file(const std::string& path, std::string& text) {
    // O_NONBLOCK: a FIFO or a device is refused below instead of waiting for data.
    const file_descriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (file.fd < 0) return errno == ENOENT ? 0 : -1;
    struct stat info {};
    if (::fstat(file.fd, &info) != 0) return -1;
    if (!S_ISREG(info.st_mode)) {
        errno = S_ISDIR(info.st_mode) ? EISDIR : ENODEV;
        return -1;
    }
    if (info.st_size > max_wisdom_bytes) {
        errno = EFBIG;
        return -1;
    }
    text.assign(static_cast<std::size_t>(info.st_size), '\0');
    std::size_t got = 0;
    while (got < text.size()) {
        const ssize_t n = ::read(file.fd, text.data() + got, text.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -1;
        if (n == 0) break; // shrank meanwhile: what was read is checked below
        got += static_cast<std::size_t>(n);
    }
    text.resize(got);
    if (text.empty()) return 0;
    if (!fftw_import_wisdom_from_string(text.c_str())) {
        // FFTW also refuses wisdom signed by another configuration: another FFTW build, or a
        // process whose planner existed before its threaded solvers were registered (the
        // signature follows the order of registration). Such a file is wisdom all the same,
        // only of no use here: it is replaced at the first save, like a missing one.
        if (signed_wisdom(text)) return 0;
        errno = EINVAL;
        return -1;
    }
    return 1;
}

/// Writes `text` to a new file beside `path` and renames it over `path`; 0, or an errno value.
int replace_file(const std::string& path, const std::string& text) {
    static std::atomic<unsigned> serial{0};
    const std::string temporary =
        path + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(serial.fetch_add(1));
    int error = 0;
    {
        // 0666 less the umask, as a file made by fopen would have.
        const file_descriptor file(
            ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
        if (file.fd < 0) return errno;
        std::size_t put = 0;
        while (put < text.size() && error == 0) {
            const ssize_t n = ::write(file.fd, text.data() + put, text.size() - put);
            if (n < 0 && errno != EINTR) error = errno;
            if (n > 0) put += static_cast<std::size_t>(n);
        }
        if (error == 0 && ::fsync(file.fd) != 0 && errno != EINVAL) error = errno;
    }
    if (error == 0 && std::rename(temporary.c_str(), path.c_str()) != 0) error = errno;
    if (error != 0) ::unlink(temporary.c_str());
    return error;
}

} // namespace

namespace gorx::nonequispaced {

fftw_plan plan_dft(int rank, const int* lengths, fftw_complex* in, fftw_complex* out, int sign,
                   unsigned flags) {
    std::int64_t points = 1;
    bool powers_of_two = true;
    for (int t = 0; t < rank; ++t) {
        points *= lengths[t];
        powers_of_two = powers_of_two && power_of_two(lengths[t]);
    }
    const bool have_file = !wisdom_file().path.empty();
    if (cheap_request(flags) && (have_file || points >= measured_grid_points)) {
        if (powers_of_two) flags |= FFTW_NO_BUFFERING;
        const unsigned measured = (flags & ~FFTW_ESTIMATE) | FFTW_MEASURE;
        fftw_plan known = fftw_plan_dft(rank, lengths, in, out, sign, measured | FFTW_WISDOM_ONLY);
        if (!known) {
            const planning_time_limit limit(measured, grid_plan_seconds);
            known = fftw_plan_dft(rank, lengths, in, out, sign, measured);
        }
        if (known) fftw_destroy_plan(known);
        save_wisdom();
    }
    return fftw_plan_dft(rank, lengths, in, out, sign, flags);
}

fftw_plan plan_lines(int length, int count, fftw_complex* in, int in_stride, int in_distance,
                     fftw_complex* out, int out_stride, int out_distance, int sign,
                     unsigned flags) {
    if (measured_request(flags) && power_of_two(length)) flags |= FFTW_NO_BUFFERING;
    const planning_time_limit limit(flags, line_plan_seconds);
    return fftw_plan_many_dft(1, &length, count, in, nullptr, in_stride, in_distance, out, nullptr,
                              out_stride, out_distance, sign, flags);
}

unsigned pass_planner_flags(unsigned flags, bool measure) {
    if (measure && cheap_request(flags)) flags = (flags & ~FFTW_ESTIMATE) | FFTW_MEASURE;
    return (flags & ~FFTW_PRESERVE_INPUT) | FFTW_DESTROY_INPUT;
}

void save_wisdom() {
    wisdom_file_state& file = wisdom_file();
    if (file.path.empty()) return;
    std::string wisdom = exported_wisdom();
    if (wisdom.empty() || wisdom == file.saved) return;
    if (const int error = replace_file(file.path, wisdom); error != 0) {
        file.save_error = error;
        return;
    }
    file.saved = std::move(wisdom);
}

} // namespace gorx::nonequispaced

int gorx_fft_wisdom_file(const char* path) {
    const gorx::fftw_planner_lock planning; // the file's state and FFTW's wisdom
    wisdom_file_state& file = wisdom_file();
    const int save_error = file.save_error;
    file = wisdom_file_state{};
    if (!path || !*path) {
        if (save_error == 0) return 0;
        errno = save_error;
        return -1;
    }
    // FFTW signs wisdom with the solvers registered, and rejects wisdom of another signature; a
    // threaded plan registers the threaded solvers. Registering them before any wisdom is read
    // or written gives every process one signature, so one file serves every thread count
    // (with one thread FFTW plans as before: those solvers need more than one).
    gorx::prepare_fftw_threads();
    std::string text;
    const int status = import_wisdom_file(path, text);
    if (status < 0) return -1; // refused: the name is not kept, nothing is saved there
    file.path = path;
    file.saved = exported_wisdom();
    return status;
}
