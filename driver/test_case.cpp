// One test case: module state, the two spherical plans and the solver, from the first item read
// to the last line written.
#include "driver/test_case.hpp"

#include "driver/damping.hpp"
#include "driver/format.hpp"
#include "driver/memory_budget.hpp"
#include "driver/weights.hpp"

#include <gorx/solver.hpp>
#include <gorx/sphere.hpp>
#include <gorx/util.hpp>

#include <cmath>
#include <limits>
#include <string>
#include <utility>

namespace gorx::driver {

namespace {

static_assert(std::uint64_t{256} * max_bandwidth * max_bandwidth <=
                  std::uint64_t{std::numeric_limits<std::int64_t>::max()} &&
              std::uint64_t{256} * (max_bandwidth + 1) * (max_bandwidth + 1) >
                  std::uint64_t{std::numeric_limits<std::int64_t>::max()});
static_assert(2 * max_cutoff + 2 <= std::numeric_limits<std::int32_t>::max());
static_assert(2 * max_node_count <= std::numeric_limits<std::int32_t>::max());

constexpr double inverse_two_pi = 0.15915494309189535;
constexpr double pi = 3.141592653589793;
constexpr std::int64_t int_min = std::numeric_limits<int>::min();
constexpr std::int64_t int_max = std::numeric_limits<int>::max();

constexpr std::uint32_t plan_flags =
    VEXIL_ORTHONORMAL | VEXIL_OWN_X | VEXIL_OWN_F_HAT | VEXIL_OWN_F | VEXIL_CLEAR_UNUSED;
constexpr std::uint32_t node_flags =
    PRE_DECONV | PRE_TENSOR_PSI | SEPARATE_FFT_OUTPUT | MAKE_FFT_PLANS;
static_assert(plan_flags == 0x10069 && node_flags == 0x611);

// What a test case has set up, released in the order solver, sample plan, evaluation plan,
// module state, at the end of the test case or when bad input ends it early.
struct case_resources {
    vexil_sphere_plan sample;
    vexil_sphere_plan evaluation;
    solver_state_complex solver;
    bool precomputed = false;
    bool sample_ready = false;
    bool evaluation_ready = false;
    bool solver_ready = false;
    gorx_complex* previous_estimate = nullptr; // the estimate before the current solver step

    case_resources() = default;
    case_resources(const case_resources&) = delete;
    case_resources& operator=(const case_resources&) = delete;
    ~case_resources() {
        if (solver_ready) solver_finalize_complex(&solver);
        if (sample_ready) vexil_finalize(&sample);
        if (evaluation_ready) vexil_finalize(&evaluation);
        if (precomputed) vexil_forget();
        gorx_free(previous_estimate);
    }
};

// The products of a test case with vexil=0: that precomputation prepares no fast path, so
// vexil_trafo and vexil_adjoint would do nothing; the direct transforms use the tables it builds.
void direct_forward(matvec_plan* plan) {
    vexil_trafo_direct(static_cast<vexil_sphere_plan*>(plan));
}
void direct_adjoint(matvec_plan* plan) {
    vexil_adjoint_direct(static_cast<vexil_sphere_plan*>(plan));
}

// "sample node 3 of 8": which node an item belongs to, for a message.
std::string node_text(const char* kind, std::int64_t j, std::int64_t count) {
    return std::string(kind) + " node " + std::to_string(j + 1) + " of " + std::to_string(count);
}

// Reads theta and phi (radians) of node j, stores them scaled as x[2j+1] and x[2j] and appends
// their echo to `line`.
void read_node(script_reader& in, double* x, std::int64_t j, std::int64_t count, const char* kind,
               std::string& line) {
    const auto colatitude = [](double v) { return v >= 0.0 && v <= pi; }; // false for nan
    const auto finite = [](double v) { return std::isfinite(v); };
    const double theta = in.read_double(colatitude, [&] {
        return "a colatitude theta from 0 to pi (radians) for " + node_text(kind, j, count);
    });
    const double phi = in.read_double(finite, [&] {
        return "a finite longitude phi (radians) for " + node_text(kind, j, count);
    });
    x[2 * j + 1] = theta * inverse_two_pi;
    x[2 * j] = scaled_longitude(phi);
    append_e(line, x[2 * j + 1]);
    line += ' ';
    append_e(line, x[2 * j]);
}

double read_sample_part(script_reader& in, std::int64_t j, std::int64_t count, const char* part) {
    // nan, inf and values beyond the double range (1e400 reads as inf) are no sample values.
    return in.read_double([](double v) { return std::isfinite(v); },
                          [&] {
                              return std::string("a finite number for the ") + part +
                                     " of sample " + std::to_string(j + 1) + " of " +
                                     std::to_string(count);
                          });
}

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
        s.threshold = in.read_key_double("threshold=", "a number");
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

// Prints the sample weights, preceded by the weight block's warning if it has one, and their
// sum.
void print_weights(const case_resources& res, text_sink& err, const std::string& warning) {
    if (!warning.empty()) err.put("warning: " + warning + "\n");
    double sum = 0.0;
    for (std::int64_t j = 0; j < res.sample.M_total; ++j) {
        put_e(err, "", res.solver.sample_weights[j]);
        sum += res.solver.sample_weights[j];
    }
    put_e(err, "sum = ", sum);
}

// The solver steps from the zero estimate, each preceded by its residual line.
//
// Once the iteration has converged, its norms reach exactly zero (or underflow to it), and the
// quotients of the next step, 0/0, would turn the estimate into NaN. A step whose residual norm
// comes out non-finite from a finite one is therefore undone, and no further step is taken: the
// remaining lines repeat the last norm, the estimate is the last finite one. Input that makes
// the first norm non-finite runs all steps unchanged.
void solve(case_resources& res, text_sink& err) {
    const std::int64_t n = res.sample.N_total;
    for (std::int64_t i = 0; i < n; ++i) res.solver.estimate[i] = 0.0;
    res.previous_estimate = gorx_alloc<gorx_complex>(n);
    err.flush();
    solver_before_loop_complex(&res.solver);
    double residual_norm2 = res.solver.residual_norm2;
    bool stepping = true;
    for (int step = 0; step < solver_steps; ++step) {
        put_e(err, "Residual ||r||=", std::sqrt(residual_norm2), ",");
        err.flush();
        if (!stepping) continue;
        const bool finite_before = std::isfinite(residual_norm2);
        gorx_cp_complex(res.previous_estimate, res.solver.estimate, n);
        solver_loop_one_step_complex(&res.solver);
        if (finite_before && !std::isfinite(res.solver.residual_norm2)) {
            std::swap(res.previous_estimate, res.solver.estimate);
            stepping = false;
            continue;
        }
        residual_norm2 = res.solver.residual_norm2;
    }
}

} // namespace

// x = phi / (2 pi) reduced modulo 1 into [-1/2, 1/2). fmod is exact and so are the corrections
// by 1 (Sterbenz), so every x in [-1/2, 3/2) gets the same value as by subtracting 1 once.
double scaled_longitude(double phi) {
    double x = phi * inverse_two_pi;
    if (x >= -0.5 && x < 0.5) return x;
    x = std::fmod(x, 1.0);
    if (x >= 0.5) x -= 1.0;
    if (x < -0.5) x += 1.0;
    return x;
}

void run_test_case(script_reader& in, text_sink& out, text_sink& err) {
    const switches s = read_switches(in, err);
    const int N = read_bandwidth(in, s, err);
    require_memory({s.vexil != 0 && N > largest_direct_bandwidth, s.cutoff, N});

    case_resources res;
    err.flush();
    vexil_precompute(N, s.threshold, s.vexil != 0 ? 0 : VEXIL_NO_FAST, 0);
    res.precomputed = true;

    const std::int64_t M = read_count(in, "nodes=");
    put_d(err, M);
    const bool oversampled = M >= (std::int64_t{N} + 1) * (std::int64_t{N} + 1);
    if (!oversampled) {
        int npt = 0;
        int npt_exp = 0;
        gorx_next_power_of_2_exp_int(N, &npt, &npt_exp);
        err.put("npt = " + std::to_string(npt) + ", npt_exp = " + std::to_string(npt_exp) + "\n");
        err.put("Optimal interpolation!\n");
    }

    const std::uint32_t flags = plan_flags | (s.gorx == 0 ? VEXIL_DIRECT_NODE_STEP : 0u) |
                                (s.fpt == 0 ? VEXIL_DIRECT_POLY_STEP : 0u);
    const auto init_plan = [&](vexil_sphere_plan& plan, std::int64_t count, bool& ready) {
        err.flush();
        vexil_init_guru(&plan, N, static_cast<int>(count), flags, node_flags, s.cutoff);
        ready = true;
        if (s.vexil != 0) return;
        plan.matvec_forward = direct_forward;
        plan.matvec_adjoint = direct_adjoint;
    };
    init_plan(res.sample, M, res.sample_ready);
    solver_init_advanced_complex(&res.solver, &res.sample,
                                 oversampled ? ITER_CGNR | ITER_WEIGHTED | ITER_DAMPED
                                             : ITER_CGNE | ITER_DAMPED);
    res.solver_ready = true;

    std::string line;
    for (std::int64_t j = 0; j < M; ++j) {
        line.clear();
        read_node(in, res.sample.x, j, M, "sample", line);
        const double re = read_sample_part(in, j, M, "real part");
        const double im = read_sample_part(in, j, M, "imaginary part");
        res.solver.samples[j] = gorx_complex(re, im);
        line += ' ';
        append_e(line, re);
        line += ' ';
        append_e(line, im);
        line += '\n';
        err.put(line);
    }

    const std::int64_t M_eval = read_count(in, "nodes_eval=");
    put_d(err, M_eval);
    init_plan(res.evaluation, M_eval, res.evaluation_ready);
    for (std::int64_t j = 0; j < M_eval; ++j) {
        line.clear();
        read_node(in, res.evaluation.x, j, M_eval, "evaluation", line);
        line += '\n';
        err.put(line);
    }

    err.flush();
    vexil_precompute_x(&res.sample);
    vexil_precompute_x(&res.evaluation);

    fill_damping(res.solver.damping, N, oversampled);
    if (oversampled)
        print_weights(
            res, err,
            voronoi_weights(static_cast<int>(M), res.sample.x, res.solver.sample_weights));
    err.put("N_total = " + std::to_string(res.sample.N_total) + "\n");
    err.put("M_total = " + std::to_string(res.sample.M_total) + "\n");

    solve(res, err);

    // Evaluate the solution in place: lend it to the evaluation plan and take it back.
    std::swap(res.evaluation.f_hat, res.solver.estimate);
    if (s.vexil != 0)
        vexil_trafo(&res.evaluation);
    else
        vexil_trafo_direct(&res.evaluation);
    std::swap(res.evaluation.f_hat, res.solver.estimate);
    for (std::int64_t j = 0; j < M_eval; ++j) {
        const gorx_complex v = res.evaluation.f[j];
        put_e(out, "", std::hypot(v.real(), v.imag()));
    }
    out.flush();
    err.flush();
}

} // namespace gorx::driver
