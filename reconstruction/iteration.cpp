// The damped conjugate-gradient iteration of a fit on the sample nodes' transform: the solver
// record of the plan-style routines, owned and released here.
#include "reconstruction/damping.hpp"
#include "reconstruction/nodes.hpp"
#include "reconstruction/transform_state.hpp"

#include <gorx/solver.hpp>
#include <gorx/util.hpp>

#include <cmath>
#include <string>
#include <utility>

namespace gorx {
namespace {

constexpr const char* where = "gorx::iteration";

} // namespace

// Holds the solver's arrays and one level of undo. The transform is held by reference and must
// outlive the iteration. Samples go in multiplied by `scale`, so the estimate and the residual
// norm inside the solver carry that factor until an accessor divides it out.
struct iteration::impl {
    sphere_transform::impl& transform;
    solver_state_complex solver{};
    gorx_complex* previous_estimate = nullptr; // the estimate before the last step
    double previous_norm2 = 0.0;
    bool can_undo = false;
    bool ended = false; // undone: the solver's other vectors belong to the undone step
    double scale = 1.0;

    impl(sphere_transform::impl& t, std::uint32_t flags) : transform(t) {
        solver_init_advanced_complex(&solver, &t.op(), flags);
        // As long as the solver's estimate, because undo() exchanges the two pointers. Each buffer
        // is then released through whichever pointer holds it at the end.
        previous_estimate = gorx_alloc<gorx_complex>(t.plan.N_total);
    }
    ~impl() {
        gorx_free(previous_estimate);
        solver_finalize_complex(&solver);
    }
    impl(const impl&) = delete;
    impl& operator=(const impl&) = delete;
};

iteration::iteration(sphere_transform& transform, std::span<const std::complex<double>> values,
                     std::span<const double> weights, std::span<const double> damping,
                     bool least_squares, double scale) {
    // All arguments are checked before the solver record is allocated, so a rejected call has
    // nothing to release.
    if (!transform.impl_) reconstruction::fail(where, "a moved-from transform");
    sphere_transform::impl& t = *transform.impl_;
    const std::size_t M = static_cast<std::size_t>(t.M);
    if (values.size() != M)
        reconstruction::fail(where, std::to_string(values.size()) + " values for " +
                                        std::to_string(M) + " nodes");
    if (!weights.empty() && weights.size() != M)
        reconstruction::fail(where, std::to_string(weights.size()) + " weights for " +
                                        std::to_string(M) + " nodes");
    if (damping.size() != static_cast<std::size_t>(t.N) + 1)
        reconstruction::fail(where, std::to_string(damping.size()) +
                                        " damping factors for the degrees 0 ... " +
                                        std::to_string(t.N));
    // Written as a negation so that NaN is rejected as well.
    if (!(scale > 0.0) || !std::isfinite(scale))
        reconstruction::fail(where, "the scale must be a finite number > 0");
    std::uint32_t flags = (least_squares ? ITER_CGNR : ITER_CGNE) | ITER_DAMPED;
    // Empty weights leave the solver unweighted, and its weight array is then not touched below.
    if (!weights.empty()) flags |= ITER_WEIGHTED;
    impl_ = std::make_unique<impl>(t, flags);
    solver_state_complex& s = impl_->solver;
    impl_->scale = scale;
    for (std::size_t j = 0; j < M; ++j) s.samples[j] = scale == 1.0 ? values[j] : scale * values[j];
    if (!weights.empty()) std::copy(weights.begin(), weights.end(), s.sample_weights);
    reconstruction::fill_damping(s.damping, damping);
    // Starting from zero keeps the problem linear in the samples, which is why dividing by the
    // scale later recovers the caller's units.
    for (std::int64_t i = 0; i < t.plan.N_total; ++i) s.estimate[i] = 0.0;
    const solver_threads_scope threads(t.threads);
    // Must come after samples, weights, damping and estimate are filled, since the solver derives
    // its starting residual from them.
    solver_before_loop_complex(&s);
}

iteration::~iteration() = default;

// The solver keeps the squared norm, so the root is taken before the scale is divided out: 64 at
// scale 4 gives 8 / 4 = 2.
double iteration::residual_norm() const noexcept {
    return std::sqrt(impl_->solver.residual_norm2) / impl_->scale;
}

// Does nothing once a step has been undone. The estimate and its norm are saved before the solver
// overwrites them, and each step replaces the previous save, so only the latest one can be taken
// back.
void iteration::step() {
    if (impl_->ended) return;
    solver_state_complex& s = impl_->solver;
    const solver_threads_scope threads(impl_->transform.threads);
    gorx_cp_complex(impl_->previous_estimate, s.estimate, impl_->transform.plan.N_total);
    impl_->previous_norm2 = s.residual_norm2;
    impl_->can_undo = true;
    solver_loop_one_step_complex(&s);
}

// Without a step to take back this returns and leaves the iteration usable. Otherwise estimate and
// residual norm go back together, so the accessors stay consistent, and further steps are blocked.
void iteration::undo() {
    if (!impl_->can_undo) return;
    solver_state_complex& s = impl_->solver;
    std::swap(impl_->previous_estimate, s.estimate);
    s.residual_norm2 = impl_->previous_norm2;
    impl_->can_undo = false;
    impl_->ended = true;
}

// Converts the plan's N_total values to the coefficient container, still multiplied by the scale.
gorx::coefficients iteration::scaled_estimate() const {
    const sphere_transform::impl& t = impl_->transform;
    return coefficients::from_plan_layout(
        t.N, {impl_->solver.estimate, static_cast<std::size_t>(t.plan.N_total)});
}

gorx::coefficients iteration::estimate() const {
    coefficients a = scaled_estimate();
    // A scale of 1 skips the pass over the coefficients.
    if (impl_->scale != 1.0)
        for (auto& v : a.data()) v /= impl_->scale;
    return a;
}

} // namespace gorx
