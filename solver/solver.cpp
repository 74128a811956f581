// Landweber, steepest descent, CGNR and CGNE on the normal equations of a matrix-vector plan,
// with sample weights W = diag(w) and coefficient damping W^ = diag(w^):
//   CGNR:  v = A W^ p,  alpha = |z|^2_W^ / |v|^2_W,  x += alpha W^ p,  r -= alpha v,
//          z = A^H W r,  beta = |z|^2_W^ / |z_prev|^2_W^,  p = beta p + z;
//   CGNE:  alpha = |r|^2_W / |p|^2_W^,  x += alpha W^ p,  r -= alpha A W^ p,
//          beta = |r|^2_W / |r_prev|^2_W,  p = beta p + A^H W r.
// The solver is written once over the scalar type; the public functions instantiate it.
#include "solver/vector_kernels.hpp"

#include <gorx/solver.hpp>
#include <gorx/util.hpp>

#include <utility>

namespace {

using namespace gorx::solver;

template <class Scalar> struct iteration {
    solver_state<Scalar>* s;

    std::int64_t coefficients() const { return s->op->N_total; }
    std::int64_t samples() const { return s->op->M_total; }
    bool weighted() const { return s->flags & ITER_WEIGHTED; }
    bool damped() const { return s->flags & ITER_DAMPED; }

    // |r|^2_W and |u|^2_W^.
    double sample_norm2(const Scalar* r) const {
        return weighted() ? dot_w(r, s->sample_weights, samples()) : dot(r, samples());
    }
    double coefficient_norm2(const Scalar* u) const {
        return damped() ? dot_w(u, s->damping, coefficients()) : dot(u, coefficients());
    }

    // The plan's own arrays receive W r (input of an adjoint) or W^ u (input of a forward).
    void load_weighted_samples(const Scalar* r) const {
        if (weighted())
            cp_w(s->op->f, s->sample_weights, r, samples());
        else
            cp(s->op->f, r, samples());
    }
    void load_damped_coefficients(const Scalar* u) const {
        if (damped())
            cp_w(s->op->f_hat, s->damping, u, coefficients());
        else
            cp(s->op->f_hat, u, coefficients());
    }

    // x += a W^ u.
    void add_damped(Scalar* x, double a, const Scalar* u) const {
        if (damped())
            upd_xpawy(x, a, s->damping, u, coefficients());
        else
            upd_xpay(x, a, u, coefficients());
    }

    // Lend, apply, take back: the product lands in the solver's array and the plan gets its own
    // array back.
    void forward_into(Scalar* result) const {
        std::swap(s->op->f, result);
        s->op->matvec_forward(s->op);
        std::swap(s->op->f, result);
    }
    void adjoint_into(Scalar* result) const {
        std::swap(s->op->f_hat, result);
        s->op->matvec_adjoint(s->op);
        std::swap(s->op->f_hat, result);
    }

    // r = y - A x.
    void recompute_residual() const {
        cp(s->op->f_hat, s->estimate, coefficients());
        forward_into(s->residual);
        upd_axpy(s->residual, -1.0, s->samples, samples());
    }

    // z = A^H W r.
    void recompute_gradient() const {
        load_weighted_samples(s->residual);
        adjoint_into(s->gradient);
    }

    void init(basic_matvec_plan<Scalar>* op, std::uint32_t flags) const {
        s->op = op;
        s->flags = flags;
        s->samples = gorx_alloc<Scalar>(samples());
        s->residual = gorx_alloc<Scalar>(samples());
        s->estimate = gorx_alloc<Scalar>(coefficients());
        s->direction = gorx_alloc<Scalar>(coefficients());
        // Only CGNR keeps the gradient apart from the direction; steepest descent and CGNR need
        // the image v. Decided once for the whole word, so that every combination of method bits
        // owns each array exactly once.
        s->gradient = flags & ITER_CGNR ? gorx_alloc<Scalar>(coefficients()) : s->direction;
        s->image = flags & (ITER_STEEPEST | ITER_CGNR) ? gorx_alloc<Scalar>(samples()) : nullptr;
        if (flags & ITER_WEIGHTED) s->sample_weights = gorx_alloc<double>(samples());
        if (flags & ITER_DAMPED) s->damping = gorx_alloc<double>(coefficients());
    }

    void before_loop() const {
        const bool norms = (s->flags & (ITER_LANDWEBER | ITER_TRACK_NORMS)) != ITER_LANDWEBER;
        recompute_residual();
        if (norms) s->residual_norm2 = sample_norm2(s->residual);
        recompute_gradient();
        if (norms) s->gradient_norm2 = coefficient_norm2(s->gradient);
        if (s->flags & ITER_CGNE) s->direction_norm2 = s->gradient_norm2;
        if (s->flags & ITER_CGNR) cp(s->direction, s->gradient, coefficients());
    }

    void landweber_step() const {
        add_damped(s->estimate, s->step_length, s->gradient);
        recompute_residual();
        if (s->flags & ITER_TRACK_NORMS) s->residual_norm2 = sample_norm2(s->residual);
        recompute_gradient();
        if (s->flags & ITER_TRACK_NORMS) s->gradient_norm2 = coefficient_norm2(s->gradient);
    }

    // Shared by steepest descent (u = z) and CGNR (u = p): v = A W^ u, the exact line search
    // along W^ u, then the new residual and gradient. With v = 0 (converged exactly, or no
    // samples) there is no step to take: the iterate stays as it is, and false is returned.
    bool line_search_step(const Scalar* u) const {
        load_damped_coefficients(u);
        forward_into(s->image);
        s->image_norm2 = sample_norm2(s->image);
        if (s->image_norm2 == 0.0) return false;
        s->step_length = s->gradient_norm2 / s->image_norm2;
        add_damped(s->estimate, s->step_length, u);
        upd_xpay(s->residual, -s->step_length, s->image, samples());
        s->residual_norm2 = sample_norm2(s->residual);
        recompute_gradient();
        return true;
    }

    void steepest_step() const {
        if (!line_search_step(s->gradient)) return;
        s->gradient_norm2 = coefficient_norm2(s->gradient);
    }

    void cgnr_step() const {
        if (!line_search_step(s->direction)) return;
        s->gradient_norm2_prev = s->gradient_norm2;
        s->gradient_norm2 = coefficient_norm2(s->gradient);
        s->direction_ratio = s->gradient_norm2 / s->gradient_norm2_prev;
        upd_axpy(s->direction, s->direction_ratio, s->gradient, coefficients());
    }

    // The products stay in the plan's own arrays: A W^ p in f, A^H W r in f_hat. With p = 0
    // (converged exactly, or no samples) the iterate stays as it is.
    void cgne_step() const {
        if (s->direction_norm2 == 0.0) return;
        s->step_length = s->residual_norm2 / s->direction_norm2;
        add_damped(s->estimate, s->step_length, s->direction);
        load_damped_coefficients(s->direction);
        s->op->matvec_forward(s->op);
        upd_xpay(s->residual, -s->step_length, s->op->f, samples());
        s->residual_norm2_prev = s->residual_norm2;
        s->residual_norm2 = sample_norm2(s->residual);
        s->direction_ratio = s->residual_norm2 / s->residual_norm2_prev;
        load_weighted_samples(s->residual);
        s->op->matvec_adjoint(s->op);
        upd_axpy(s->direction, s->direction_ratio, s->op->f_hat, coefficients());
        s->direction_norm2 = coefficient_norm2(s->direction);
    }

    void one_step() const {
        if (s->flags & ITER_LANDWEBER) landweber_step();
        if (s->flags & ITER_STEEPEST) steepest_step();
        if (s->flags & ITER_CGNR) cgnr_step();
        if (s->flags & ITER_CGNE) cgne_step();
    }

    void finalize() const {
        if (s->flags & ITER_WEIGHTED) gorx_free(s->sample_weights);
        if (s->flags & ITER_DAMPED) gorx_free(s->damping);
        gorx_free(s->image); // steepest descent and CGNR; null otherwise
        if (s->flags & ITER_CGNR) gorx_free(s->gradient);
        gorx_free(s->direction);
        gorx_free(s->estimate);
        gorx_free(s->residual);
        gorx_free(s->samples);
    }
};

template <class Scalar> iteration<Scalar> on(solver_state<Scalar>* s) {
    return {s};
}

} // namespace

void solver_init_advanced_complex(solver_state_complex* solver, matvec_plan* op,
                                  std::uint32_t flags) {
    on(solver).init(op, flags);
}
void solver_init_complex(solver_state_complex* solver, matvec_plan* op) {
    on(solver).init(op, ITER_CGNR);
}
void solver_before_loop_complex(solver_state_complex* solver) {
    on(solver).before_loop();
}
void solver_loop_one_step_complex(solver_state_complex* solver) {
    on(solver).one_step();
}
void solver_finalize_complex(solver_state_complex* solver) {
    on(solver).finalize();
}

void solver_init_advanced_double(solver_state_double* solver, matvec_plan_double* op,
                                 std::uint32_t flags) {
    on(solver).init(op, flags);
}
void solver_init_double(solver_state_double* solver, matvec_plan_double* op) {
    on(solver).init(op, ITER_CGNR);
}
void solver_before_loop_double(solver_state_double* solver) {
    on(solver).before_loop();
}
void solver_loop_one_step_double(solver_state_double* solver) {
    on(solver).one_step();
}
void solver_finalize_double(solver_state_double* solver) {
    on(solver).finalize();
}
