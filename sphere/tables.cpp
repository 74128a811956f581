// The tables of the spherical transforms: the recurrence rows of the normalised associated
// Legendre functions for n_max (a power of two) and the fast path's polynomial-transform set.
#include <gorx/sphere.hpp>
#include <gorx/threads.hpp>
#include <gorx/util.hpp>

#include <algorithm>
#include <atomic>

namespace gorx::sphere {
namespace {

std::atomic<std::uint64_t> tables_built{0};

double* table_array(std::int64_t size) {
    return gorx_alloc<double>(size);
}

} // namespace

void tables::free_array::operator()(double* p) const noexcept {
    gorx_free(p);
}

void tables::finalize_set::operator()(fpt_transform_set* set) const noexcept {
    fpt_finalize(set);
}

tables::tables(std::int32_t bandwidth, double threshold, std::uint32_t flags,
               std::uint32_t fpt_flags, std::int32_t threads)
    : flags_(flags), threshold_(threshold) {
    gorx_next_power_of_2_exp_int(bandwidth, &n_max_, &t_max_);
    const std::int64_t row = std::int64_t{n_max_} + 2;
    if (!(flags & VEXIL_NO_TABLES)) {
        // Rows m = 0 ... n_max of n_max + 2 slots each.
        const std::int64_t size = (std::int64_t{n_max_} + 1) * row;
        alpha_.reset(table_array(size));
        beta_.reset(table_array(size));
        gamma_.reset(table_array(size));
        alpha_al_all(alpha_.get(), n_max_);
        beta_al_all(beta_.get(), n_max_);
        gamma_al_all(gamma_.get(), n_max_);
    }
    ++tables_built;
    if (!has_fast_path()) return;

    // One transform per order m, of first degree m. The low orders, of the longest degree ranges,
    // cost the most; the loops hand them out first.
    if (alpha_) {
        // The set borrows the rows of the whole tables, which live as long as it does.
        poly_set_.reset(
            fpt_init(n_max_ + 1, t_max_, fpt_flags | FPT_BORROW_RECURRENCE | FPT_SYMMETRIC_BLOCKS));
        if (!poly_set_) return;
        parallel_for(threads, n_max_ + 1, [&](std::int64_t i, int) {
            const auto m = static_cast<std::int32_t>(i);
            fpt_precompute(poly_set_.get(), m, alpha_.get() + m * row, beta_.get() + m * row,
                           gamma_.get() + m * row, m, threshold);
        });
    } else {
        // Without whole tables the set copies each order's rows from temporaries, three rows
        // per thread.
        const std::int32_t slots = std::max(threads, 1);
        const std::unique_ptr<double, free_array> rows(table_array(3 * row * slots));
        poly_set_.reset(fpt_init(n_max_ + 1, t_max_, fpt_flags | FPT_SYMMETRIC_BLOCKS));
        if (!poly_set_) return;
        parallel_for(threads, n_max_ + 1, [&](std::int64_t i, int slot) {
            const auto m = static_cast<std::int32_t>(i);
            double* alpha = rows.get() + 3 * row * slot;
            double* beta = alpha + row;
            double* gamma = beta + row;
            alpha_al_row(alpha, n_max_, m);
            beta_al_row(beta, n_max_, m);
            gamma_al_row(gamma, n_max_, m);
            fpt_precompute(poly_set_.get(), m, alpha, beta, gamma, m, threshold);
        });
    }
}

// poly_set_, declared last, goes first: it borrows the whole tables.
tables::~tables() = default;

bool tables::has_fast_path() const noexcept {
    return !(flags_ & VEXIL_NO_FAST) && n_max_ > direct_bandwidth_limit;
}

std::uint64_t tables::built_count() noexcept {
    return tables_built.load();
}

} // namespace gorx::sphere
