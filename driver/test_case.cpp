// One test case: module state, the two spherical plans and the solver, from the first item read
// to the last line written.
#include "driver/test_case.hpp"

#include "driver/damping.hpp"
#include "driver/format.hpp"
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

std::string count_text(std::int64_t j, std::int64_t count) {
    return std::to_string(j + 1) + " of " + std::to_string(count);
}

// Reads theta and phi (radians) of node j, stores them scaled as x[2j+1] and x[2j] and appends
// their echo to `line`.
void read_node(script_reader& in, double* x, std::int64_t j, std::int64_t count, const char* kind,
               std::string& line) {
    const double theta =
        in.read_double([](double v) { return v >= 0.0 && v <= pi; }, // false for nan
                       [&] {
                           return std::string("a colatitude theta from 0 to pi (radians) for ") +
                                  kind + " node " + count_text(j, count);
                       });
    const double phi = in.read_double([](double v) { return std::isfinite(v); },
                                      [&] {
                                          return std::string("a finite longitude phi (radians) "
                                                             "for ") +
                                                 kind + " node " + count_text(j, count);
                                      });
    x[2 * j + 1] = theta * inverse_two_pi;
    x[2 * j] = scaled_longitude(phi);
    append_e(line, x[2 * j + 1]);
    line += ' ';
    append_e(line, x[2 * j]);
}

double read_sample_part(script_reader& in, std::int64_t j, std::int64_t count, const char* part) {
    return in.read_double([](double) { return true; },
                          [&] {
                              return std::string("a number for the ") + part + " of sample " +
                                     count_text(j, count);
                          });
}

void put_d(text_sink& sink, std::int64_t v) {
    std::string line;
    append_d(line, v);
    line += '\n';
    sink.put(line);
}

void put_e(text_sink& sink, double v) {
    std::string line;
    append_e(line, v);
    line += '\n';
    sink.put(line);
}

std::int64_t read_flag(script_reader& in, const char* key) {
    return in.read_key_integer(key, int_min, int_max, "an integer from -2147483648 to 2147483647");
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
    // Algorithm switches; what is not read takes its default.
    const int vexil = static_cast<int>(read_flag(in, "vexil="));
    put_d(err, vexil);
    int gorx = 0;
    int cutoff = 3;
    int fpt = 0;
    double threshold = 1000.0;
    long cutoff_line = 0;
    if (vexil != 0) {
        gorx = static_cast<int>(read_flag(in, "gorx="));
        put_d(err, gorx);
        cutoff = 1;
        if (gorx != 0) {
            cutoff = static_cast<int>(in.read_key_integer(
                "cutoff=", 0, max_cutoff,
                "a window cut-off from 0 to " + std::to_string(max_cutoff), &cutoff_line));
            put_d(err, cutoff);
        }
        fpt = static_cast<int>(read_flag(in, "fpt="));
        put_d(err, fpt);
        if (fpt != 0) {
            threshold = in.read_key_double("threshold=", "a number");
            std::string line;
            append_f(line, threshold);
            line += '\n';
            err.put(line);
        }
    }

    long bandwidth_line = 0;
    const int N = static_cast<int>(in.read_key_integer(
        "bandwidth=", 0, max_bandwidth, "a bandwidth from 0 to " + std::to_string(max_bandwidth),
        &bandwidth_line));
    // The fast node transform gathers from a window of 2m+2 points of a grid of 4N points per
    // dimension: the window must fit into one period of the grid.
    if (cutoff_line != 0 && N > largest_direct_bandwidth &&
        2 * std::int64_t{cutoff} + 2 > 4 * std::int64_t{N}) {
        in.fail(cutoff_line,
                "a window cut-off from 0 to " + std::to_string(2 * std::int64_t{N} - 1) +
                    " for \"bandwidth=" + std::to_string(N) + "\" (line " +
                    std::to_string(bandwidth_line) +
                    "), whose grid of 4N = " + std::to_string(4 * std::int64_t{N}) +
                    " points must hold the window of 2m+2 points",
                "\"cutoff=" + std::to_string(cutoff) + "\"");
    }
    put_d(err, N);

    case_resources res;
    err.flush();
    vexil_precompute(N, threshold, vexil != 0 ? 0 : VEXIL_NO_FAST, 0);
    res.precomputed = true;

    const std::int64_t M = in.read_key_integer(
        "nodes=", 0, max_node_count, "a node count from 0 to " + std::to_string(max_node_count));
    put_d(err, M);
    const std::int64_t coefficients = (std::int64_t{N} + 1) * (std::int64_t{N} + 1);
    const bool oversampled = M >= coefficients;
    if (!oversampled) {
        int npt = 0;
        int npt_exp = 0;
        gorx_next_power_of_2_exp_int(N, &npt, &npt_exp);
        err.put("npt = " + std::to_string(npt) + ", npt_exp = " + std::to_string(npt_exp) + "\n");
        err.put("Optimal interpolation!\n");
    }

    const std::uint32_t flags = plan_flags | (gorx == 0 ? VEXIL_DIRECT_NODE_STEP : 0u) |
                                (fpt == 0 ? VEXIL_DIRECT_POLY_STEP : 0u);
    const auto use_direct = [&](vexil_sphere_plan& plan) {
        if (vexil != 0) return;
        plan.matvec_forward = direct_forward;
        plan.matvec_adjoint = direct_adjoint;
    };
    err.flush();
    vexil_init_guru(&res.sample, N, static_cast<int>(M), flags, node_flags, cutoff);
    res.sample_ready = true;
    use_direct(res.sample);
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

    const std::int64_t M_eval =
        in.read_key_integer("nodes_eval=", 0, max_node_count,
                            "a node count from 0 to " + std::to_string(max_node_count));
    put_d(err, M_eval);
    err.flush();
    vexil_init_guru(&res.evaluation, N, static_cast<int>(M_eval), flags, node_flags, cutoff);
    res.evaluation_ready = true;
    use_direct(res.evaluation);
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
    if (oversampled) {
        const std::string warning =
            voronoi_weights(static_cast<int>(M), res.sample.x, res.solver.sample_weights);
        if (!warning.empty()) err.put("warning: " + warning + "\n");
        double sum = 0.0;
        for (std::int64_t j = 0; j < res.sample.M_total; ++j) {
            put_e(err, res.solver.sample_weights[j]);
            sum += res.solver.sample_weights[j];
        }
        line = "sum = ";
        append_e(line, sum);
        line += '\n';
        err.put(line);
    }
    err.put("N_total = " + std::to_string(res.sample.N_total) + "\n");
    err.put("M_total = " + std::to_string(res.sample.M_total) + "\n");

    for (std::int64_t i = 0; i < res.sample.N_total; ++i) res.solver.estimate[i] = 0.0;
    res.previous_estimate = gorx_alloc<gorx_complex>(res.sample.N_total);
    err.flush();
    solver_before_loop_complex(&res.solver);
    // Once the iteration has converged, its norms reach exactly zero (or underflow to it), and
    // the quotients of the next step, 0/0, would turn the estimate into NaN. A step whose
    // residual norm comes out non-finite from a finite one is therefore undone, and no further
    // step is taken: the remaining lines repeat the last norm, the estimate is the last finite
    // one. Input that makes the first norm non-finite runs all steps unchanged.
    double residual_norm2 = res.solver.residual_norm2;
    bool stepping = true;
    for (int step = 0; step < solver_steps; ++step) {
        line = "Residual ||r||=";
        append_e(line, std::sqrt(residual_norm2));
        line += ",\n";
        err.put(line);
        err.flush();
        if (!stepping) continue;
        const bool finite_before = std::isfinite(residual_norm2);
        gorx_cp_complex(res.previous_estimate, res.solver.estimate, res.sample.N_total);
        solver_loop_one_step_complex(&res.solver);
        if (finite_before && !std::isfinite(res.solver.residual_norm2)) {
            std::swap(res.previous_estimate, res.solver.estimate);
            stepping = false;
            continue;
        }
        residual_norm2 = res.solver.residual_norm2;
    }

    // Evaluate the solution in place: lend it to the evaluation plan and take it back.
    std::swap(res.evaluation.f_hat, res.solver.estimate);
    if (vexil != 0)
        vexil_trafo(&res.evaluation);
    else
        vexil_trafo_direct(&res.evaluation);
    std::swap(res.evaluation.f_hat, res.solver.estimate);
    for (std::int64_t j = 0; j < M_eval; ++j) {
        const gorx_complex v = res.evaluation.f[j];
        put_e(out, std::hypot(v.real(), v.imag()));
    }
    out.flush();
    err.flush();
}

} // namespace gorx::driver
