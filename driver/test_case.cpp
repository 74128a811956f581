// One test case: its items read and checked first, then the reconstruction layer's transforms,
// weights and iteration, from the first item read to the last line written.
#include "driver/test_case.hpp"

#include "driver/format.hpp"
#include "driver/memory_budget.hpp"
#include "driver/node_block.hpp"

#include <gorx/reconstruction.hpp>
#include <gorx/threads.hpp>

#include <algorithm>
#include <bit>
#include <cmath>
#include <complex>
#include <limits>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

namespace gorx::driver {

namespace {

static_assert(std::uint64_t{256} * max_bandwidth * max_bandwidth <=
                  std::uint64_t{std::numeric_limits<std::int64_t>::max()} &&
              std::uint64_t{256} * (max_bandwidth + 1) * (max_bandwidth + 1) >
                  std::uint64_t{std::numeric_limits<std::int64_t>::max()});
static_assert(2 * max_cutoff + 2 <= std::numeric_limits<std::int32_t>::max());
static_assert(2 * max_node_count <= std::numeric_limits<std::int32_t>::max());

constexpr std::int64_t int_min = std::numeric_limits<int>::min();
constexpr std::int64_t int_max = std::numeric_limits<int>::max();

void put_d(text_sink& sink, std::int64_t v) {
    std::string line;
    append_d(line, v);
    line += '\n';
    sink.put(line);
}

void put_e(text_sink& sink, const char* prefix, double v, const char* suffix = "") {
    std::string line = prefix;
    append_e(line, v);
    line += suffix;
    line += '\n';
    sink.put(line);
}

std::int64_t read_flag(script_reader& in, const char* key) {
    return in.read_key_integer(key, int_min, int_max, "an integer from -2147483648 to 2147483647");
}

std::int64_t read_count(script_reader& in, const char* key, long* line = nullptr) {
    return in.read_key_integer(key, 0, max_node_count,
                               "a node count from 0 to " + std::to_string(max_node_count), line);
}

// The algorithm switches of a test case; what is not read takes its default.
struct switches {
    int vexil = 0;
    int gorx = 0;
    int cutoff = 3;
    int fpt = 0;
    double threshold = 1000.0;
    long cutoff_line = 0; // 0 when the cut-off was not read
};

switches read_switches(script_reader& in, text_sink& err) {
    switches s;
    s.vexil = static_cast<int>(read_flag(in, "vexil="));
    put_d(err, s.vexil);
    if (s.vexil == 0) return s;
    s.gorx = static_cast<int>(read_flag(in, "gorx="));
    put_d(err, s.gorx);
    s.cutoff = 1;
    if (s.gorx != 0) {
        s.cutoff = static_cast<int>(in.read_key_integer(
            "cutoff=", 0, max_cutoff, "a window cut-off from 0 to " + std::to_string(max_cutoff),
            &s.cutoff_line));
        put_d(err, s.cutoff);
    }
    s.fpt = static_cast<int>(read_flag(in, "fpt="));
    put_d(err, s.fpt);
    if (s.fpt != 0) {
        s.threshold = in.read_key_double("threshold=", "a number other than nan");
        std::string line;
        append_f(line, s.threshold);
        line += '\n';
        err.put(line);
    }
    return s;
}

int read_bandwidth(script_reader& in, const switches& s, text_sink& err) {
    long line = 0;
    const std::int64_t N =
        in.read_key_integer("bandwidth=", 0, max_bandwidth,
                            "a bandwidth from 0 to " + std::to_string(max_bandwidth), &line);
    // The fast node transform gathers from a window of 2m+2 points of a grid of 4N points per
    // dimension: the window must fit into one period of the grid.
    // The window and its Fourier coefficients grow like e^{m b} (b up to 1.5 pi); the 2-d gather
    // multiplies two window values and the deconvolution two reciprocal coefficients, so for
    // 2 m b beyond about 700 they overflow or flush to zero, and the results go wrong without a
    // sign (from m = 73 on, at N = 40 and 80). The limit keeps 2 m b <= 603, with headroom for
    // the sums over many nodes; accuracy stops improving near m = 16 anyway.
    if (s.cutoff_line != 0 && N > largest_direct_bandwidth && s.cutoff > max_fast_cutoff) {
        in.fail(s.cutoff_line,
                "a window cut-off from 0 to " + std::to_string(max_fast_cutoff) +
                    " for the fast node transform of \"bandwidth=" + std::to_string(N) +
                    "\" (line " + std::to_string(line) +
                    "): beyond it the window's values overflow double precision",
                "\"cutoff=" + std::to_string(s.cutoff) + "\"");
    }
    if (s.cutoff_line != 0 && N > largest_direct_bandwidth && 2 * s.cutoff + 2 > 4 * N) {
        in.fail(s.cutoff_line,
                "a window cut-off from 0 to " + std::to_string(2 * N - 1) +
                    " for \"bandwidth=" + std::to_string(N) + "\" (line " + std::to_string(line) +
                    "), whose grid of 4N = " + std::to_string(4 * N) +
                    " points must hold the window of 2m+2 points",
                "\"cutoff=" + std::to_string(s.cutoff) + "\"");
    }
    put_d(err, N);
    return static_cast<int>(N);
}

// Prints the weight block's warning, if it has one, then (unless quiet) the sample weights and
// their sum.
// On more than one thread, blocks of lines are formatted in parallel and put in order.
void print_weights(const gorx::weights_result& w, text_sink& err, bool quiet, int threads) {
    if (!w.warning.empty()) err.put("warning: " + w.warning + "\n");
    if (quiet) return;
    double sum = 0.0;
    for (const double weight : w.weights) sum += weight;
    const auto count = static_cast<std::int64_t>(w.weights.size());
    constexpr std::int64_t block = 16384;
    if (threads > 1 && count > block) {
        std::vector<std::string> lines(static_cast<std::size_t>((count + block - 1) / block));
        gorx::parallel_for(threads, static_cast<std::int64_t>(lines.size()),
                           [&](std::int64_t b, int) {
                               const std::int64_t last = std::min(count, (b + 1) * block);
                               for (std::int64_t j = b * block; j < last; ++j) {
                                   append_e(lines[b], w.weights[j]);
                                   lines[b] += '\n';
                               }
                           });
        for (const std::string& text : lines) err.put(text);
    } else {
        for (const double weight : w.weights) {
            char* p = write_e(err.room(max_e_length(6) + 1), weight);
            *p++ = '\n';
            err.commit(p);
        }
    }
    put_e(err, "sum = ", sum);
}

// The solver steps from the zero estimate, each preceded by its residual line.
//
// A step whose denominators vanish (converged exactly, or no samples) leaves the estimate as it
// is. Should a step still turn a finite residual norm non-finite, it is undone and no further
// step is taken: the remaining lines repeat the last norm, the estimate is the last finite one.
void solve(gorx::iteration& it, text_sink& err) {
    err.flush();
    bool stepping = true;
    for (int step = 0; step < solver_steps; ++step) {
        const double norm = it.residual_norm();
        put_e(err, "Residual ||r||=", norm, ",");
        err.flush();
        if (!stepping) continue;
        it.step();
        if (std::isfinite(norm) && !std::isfinite(it.residual_norm())) {
            it.undo();
            stepping = false;
        }
    }
}

void put_coefficients(text_sink& sink, int number, const gorx::coefficients& a) {
    std::string line;
    for (int k = 0; k <= a.bandwidth(); ++k)
        for (int n = -k; n <= k; ++n) {
            line.clear();
            append_d(line, number);
            line += ' ';
            append_d(line, k);
            line += ' ';
            append_d(line, n);
            line += ' ';
            append_e(line, a(k, n).real(), 16);
            line += ' ';
            append_e(line, a(k, n).imag(), 16);
            line += '\n';
            sink.put(line);
        }
}

// Gives the storage of a vector back.
template <class T> void release(std::vector<T>& v) {
    std::vector<T>().swap(v);
}

} // namespace

void run_test_case(script_reader& in, text_sink& out, text_sink& err, const case_options& options,
                   int number) {
    const switches s = read_switches(in, err);
    const int N = read_bandwidth(in, s, err);

    const std::int64_t M = read_count(in, "nodes=");
    put_d(err, M);
    const bool oversampled = M >= (std::int64_t{N} + 1) * (std::int64_t{N} + 1);
    if (!oversampled) {
        // The smallest power of two 2^e >= N (1 for N <= 1).
        const int npt_exp = N <= 1 ? 0 : std::bit_width(static_cast<unsigned>(N - 1));
        const int npt = 1 << npt_exp;
        err.put("npt = " + std::to_string(npt) + ", npt_exp = " + std::to_string(npt_exp) + "\n");
        err.put("Optimal interpolation!\n");
    }

    // The nodes grow as they are read: a count that the input does not back allocates nothing.
    const int threads = options.threads == 0 ? gorx::hardware_threads() : options.threads;
    text_sink* const echo = options.quiet ? nullptr : &err;
    std::vector<gorx::node> samples;
    std::vector<std::complex<double>> values;
    read_sample_nodes(in, M, threads, echo, samples, values);

    const std::int64_t M_eval = read_count(in, "nodes_eval=");
    put_d(err, M_eval);
    std::vector<gorx::node> evaluation_nodes;
    read_evaluation_nodes(in, M_eval, threads, echo, evaluation_nodes);

    // The whole test case is read and checked. Here, before any allocation of the
    // reconstruction, its size (N, M, M_eval, the path) is known.
    // A case that cannot fit ends here (status 1), before the tables and plans are made.
    require_memory({s.vexil != 0 && N > largest_direct_bandwidth, s.cutoff, N, M, M_eval,
                    s.threshold, threads});

    // vexil=0 runs the direct sums at every bandwidth; otherwise the dispatch does for N <= 4,
    // and the fast pipeline, with its stages as the switches say, above.
    gorx::transform_options transform;
    transform.method = s.vexil != 0 ? gorx::transform_method::fast : gorx::transform_method::direct;
    transform.cutoff = s.cutoff;
    transform.threshold = s.threshold;
    transform.direct_node_step = s.gorx == 0;
    transform.direct_poly_step = s.fpt == 0;
    transform.threads = options.threads;
    err.flush();
    // On more than one thread the triangulation of the weights, a serial chain, runs beside the
    // transforms' threaded setup (the weights' loops before and after it use the team while the
    // setup does not). The weights and what is printed are the same either way.
    std::optional<gorx::voronoi_weights_task> weights_task;
    if (oversampled && options.threads != 1) weights_task.emplace(samples, options.threads);
    gorx::sphere_transform sample(N, samples, transform);
    gorx::sphere_transform evaluation(N, evaluation_nodes, transform);
    release(evaluation_nodes); // the transforms hold their own copies

    gorx::weights_result weights;
    if (oversampled) {
        weights =
            weights_task ? weights_task->get() : gorx::voronoi_weights(samples, options.threads);
        print_weights(weights, err, options.quiet,
                      options.threads == 0 ? gorx::hardware_threads() : options.threads);
    }
    const bool library_fit = options.fit && options.fit->any();
    if (!library_fit) release(samples);
    const std::int64_t side = 2 * std::int64_t{N} + 2;
    err.put("N_total = " + std::to_string(side * side) + "\n");
    err.put("M_total = " + std::to_string(M) + "\n");

    // Data of extreme magnitude is scaled by a power of two for the iteration and the
    // evaluation, so that its norms neither overflow nor underflow.
    const double scale = gorx::sample_scale(values);
    gorx::coefficients estimate;
    if (library_fit) {
        // The fit options: the library's fit, its stopping rules and report.
        fitted_case fitted;
        try {
            fitted = fit_test_case(*options.fit, samples, values, weights.weights, N, transform);
        } catch (const gorx::error& e) {
            throw bad_input("error: test case " + std::to_string(number) + ": " + e.what());
        }
        release(samples);
        release(values);
        release(weights.weights);
        err.put(fitted.report);
        if (options.coefficients)
            put_coefficients(*options.coefficients, number, fitted.coefficients);
        estimate = std::move(fitted.coefficients);
        if (scale != 1.0)
            for (auto& v : estimate.data()) v *= scale;
    } else {
        gorx::iteration it(sample, values, weights.weights,
                           gorx::damping_by_degree(N, oversampled ? 2.5 : 2.0), oversampled, scale);
        release(values); // the iteration holds its own copies
        release(weights.weights);
        solve(it, err);
        if (options.coefficients) {
            // The iteration runs on scaled data; unscaled, coefficients of samples near the
            // largest double (a(0, 0) = sqrt(4 pi) f for a constant f) may not be doubles.
            const gorx::coefficients a = it.estimate();
            for (const std::complex<double> c : a.data())
                if (!std::isfinite(c.real()) || !std::isfinite(c.imag()))
                    throw bad_input("error: test case " + std::to_string(number) +
                                    ": the coefficients are too large for a double (the samples' "
                                    "magnitude is near the largest finite one)");
            put_coefficients(*options.coefficients, number, a);
        }
        estimate = it.scaled_estimate();
    }
    const bool real_output = library_fit && options.fit->real;
    std::vector<std::complex<double>> f(evaluation.node_count());
    err.flush();
    evaluation.forward(estimate, f);
    // Every number is checked before the first is written: a value beyond the double range
    // (|f| of re = im = 1.7e308) is an error, not "inf", and the case writes nothing then.
    for (std::size_t j = 0; j < f.size(); ++j) {
        const std::complex<double> v = scale != 1.0 ? f[j] / scale : f[j];
        const bool finite = options.complex_output
                                ? std::isfinite(v.real()) && std::isfinite(v.imag())
                            : real_output ? std::isfinite(v.real())
                                          : std::isfinite(std::hypot(v.real(), v.imag()));
        if (!finite)
            throw bad_input("error: test case " + std::to_string(number) + ": " +
                            (options.complex_output || real_output ? "f" : "|f|") +
                            " at evaluation node " + std::to_string(j + 1) +
                            " is too large for a double");
    }
    for (std::complex<double> v : f) {
        if (scale != 1.0) v /= scale;
        char* p = out.room(2 * max_e_length(6) + 2);
        if (options.complex_output) {
            p = write_e(p, v.real());
            *p++ = ' ';
            p = write_e(p, v.imag());
        } else if (real_output) {
            p = write_e(p, v.real());
        } else {
            p = write_e(p, std::hypot(v.real(), v.imag()));
        }
        *p++ = '\n';
        out.commit(p);
    }
    out.flush();
    if (options.coefficients) options.coefficients->flush();
    err.flush();
}

} // namespace gorx::driver
