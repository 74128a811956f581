// Records of a polynomial-transform set, shared by the set's life cycle, the precomputation and
// the transforms.
#pragma once

#include "fpt/cosine_transform.hpp"
#include "fpt/node_sums.hpp"
#include "fpt/pruned_transform.hpp"

#include <gorx/fpt.hpp>
#include <gorx/util.hpp>

#include <fftw3.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <type_traits>
#include <utility>
#include <vector>

namespace gorx::fpt {

/// How a block keeps its four functions M11 ... M22 (values at the G nodes of its grid; the
/// lookup is `entries` in fpt/block_entries_inl.hpp).
enum class block_layout : std::uint8_t {
    full,         ///< all four at all G nodes
    mirrored,     ///< all four at the first G/2 nodes; M11, M22 even and M12, M21 odd in x
    even_derived, ///< m11 (even), m12 (odd) at the first G/2 nodes; M2j = (1 + x) M1j
    odd_derived,  ///< m21 (odd), m22 (even) at the first G/2 nodes; M1j = M2j / (1 + x)
};

} // namespace gorx::fpt

/// One block of a cascade level. Ordinary block of first degree s and half length n:
///   P_{s+n} = M21 P_{s+1} + g M11 P_s,  P_{s+n+1} = M22 P_{s+1} + g M12 P_s,  g = gamma[s+2];
/// stabilised block of first degree D = s + n, carried straight down to P_0 and P_1:
///   P_D = M21 P_1 + g M11 P_0,  P_{D+1} = M22 P_1 + g M12 P_0,  g = gamma[2].
struct fpt_block {
    bool is_stable = false; ///< true: ordinary block; false: stabilised
    gorx::fpt::block_layout layout =
        gorx::fpt::block_layout::full; ///< (beside the flag: 56-byte records)
    std::int32_t stab_length = 0;      ///< stabilised: grid length Ts (power of two)
    std::int32_t stab_exponent = 0;    ///< stabilised: log2 Ts
    double* m11 = nullptr; ///< values at the grid nodes, in block_values; null where not stored
    double* m12 = nullptr;
    double* m21 = nullptr;
    double* m22 = nullptr;
    double gamma_factor = 0.0; ///< g above
};

struct fpt_transform_record {
    fpt_block** blocks = nullptr; ///< entry tau (1 <= tau <= t-1): the blocks of level tau
    /// Storage of the block vectors: entry tau (1 <= tau <= t-1) those of the ordinary blocks of
    /// level tau, entry 0 those of every stabilised block (one allocation each).
    double** block_values = nullptr;
    std::int32_t first_degree = 0; ///< k_start
    double* level_alpha = nullptr; ///< entry i-2: alpha[2^i], i = 2 ... t
    double* level_beta = nullptr;  ///< entry i-2: beta[2^i]
    double* level_gamma = nullptr; ///< entry i-2: gamma[2^i]
    double alpha_1 = 0.0;
    double beta_1 = 0.0;
    double gamma_0 = 0.0;
    double* alpha = nullptr; ///< recurrence for the direct forms (N+1 entries)
    double* beta = nullptr;
    double* gamma = nullptr;
    bool precomputed = false; ///< fpt_precompute has run for this transform
};

namespace gorx::fpt {

/// Releases a set, or a slot's handle, with everything it owns.
struct set_deleter {
    void operator()(fpt_transform_set* set) const noexcept;
};
using owned_set = std::unique_ptr<fpt_transform_set, set_deleter>;

/// An empty set record (no fields set, owning nothing yet).
owned_set make_set();

/// Everything a set (or a slot's handle) owns behind its raw fields: blocks of gorx_malloc, FFTW
/// plans, pruned plans and the slots' handles, all released together when the set goes (the
/// plans and handles first). So a set half made when an allocation throws is released whole,
/// and no field is released by hand. Several threads may add to it at once (the precomputation
/// of the transforms runs on threads).
class storage {
  public:
    storage() = default;
    storage(const storage&) = delete;
    storage& operator=(const storage&) = delete;
    ~storage();

    /// count objects of T, value-initialised, kept with the set.
    template <class T> T* array(std::int64_t count) {
        T* p = adopt(gorx_alloc<T>(count));
        std::uninitialized_value_construct_n(p, count > 0 ? count : 0);
        return p;
    }
    /// count objects of T that the caller writes before reading them.
    template <class T> T* array_for_overwrite(std::int64_t count) {
        return adopt(gorx_alloc<T>(count));
    }
    /// A block of gorx_malloc (or null), kept with the set.
    template <class T> T* adopt(T* block) {
        static_assert(std::is_trivially_destructible_v<T>);
        std::unique_ptr<void, block_deleter> owner(block);
        const std::lock_guard lock(mutex_);
        blocks_.push_back(std::move(owner)); // if this throws, owner releases the block
        return block;
    }
    /// count null plans; every plan written into the table is destroyed with the set.
    fftw_plan* plan_table(std::int64_t count);
    /// count empty records; each is released (release_pruned_plan) with the set.
    pruned_plan* pruned_table(std::int64_t count);
    /// Keeps a slot's handle, released with the set.
    fpt_transform_set* adopt_handle(owned_set handle);

  private:
    struct block_deleter {
        void operator()(void* p) const noexcept { gorx_free(p); }
    };
    template <class T> struct table {
        T* entries;
        std::int64_t count;
    };
    /// A value-initialised table, listed before the caller writes into it: the destructor sees
    /// every plan written there.
    template <class T> T* listed(std::vector<table<T>>& list, std::int64_t count) {
        T* entries = array<T>(count);
        const std::lock_guard lock(mutex_);
        list.reserve(list.size() + 1);
        list.push_back({entries, count});
        return entries;
    }
    std::mutex mutex_; ///< held while a list grows
    std::vector<std::unique_ptr<void, block_deleter>> blocks_;
    std::vector<table<fftw_plan>> plan_tables_;
    std::vector<table<pruned_plan>> pruned_tables_;
    std::vector<owned_set> handles_;
};

/// The fields of a set: what the transforms read, views of the storage that
/// fpt_transform_set::owned holds. A slot's handle copies them and replaces the buffers a call
/// writes (fpt/thread_slots.cpp).
struct set_fields {
    std::uint32_t flags = 0;
    std::int32_t transform_count = 0;
    std::int32_t N = 0; ///< degree bound 2^t
    std::int32_t t = 0;
    fpt_transform_record* transforms = nullptr;
    double** node_tables = nullptr;         ///< table j: cos(pi (k + 1/2) / L_j), L_j = 2^(j+2)
    gorx_complex* direct_buffer = nullptr;  ///< N+1: coefficients of the direct forms
    gorx_complex* cascade_buffer = nullptr; ///< 2N: the cascade, two slots per degree
    gorx_complex* aux_buffer = nullptr;     ///< 2N: stabilised contributions, direct values
    gorx_complex* block_u = nullptr;        ///< N: first operand of a block
    gorx_complex* block_v = nullptr;        ///< N: second operand of a block
    /// 2N each: per stabilisation grid Ts (at offset Ts - 4), the node values of the stabilised
    /// blocks' parts multiplying P_0 (first) and P_1 (second), and of the top-level block's on
    /// the grid Nk, summed before one analysis per grid; in the transposed form the synthesised
    /// final pair A', B' those blocks all read.
    gorx_complex* stab_first = nullptr;
    gorx_complex* stab_second = nullptr;
    /// 2N: per grid (same offsets), the sum of the stabilised blocks of derived layouts (forward)
    /// or the one product factor those blocks share (transposed); fpt/cascade.hpp.
    gorx_complex* stab_derived = nullptr;
    /// Plan j: the synthesis / analysis of length L_j (fpt/cosine_transform.hpp), made on
    /// cascade_buffer and cosine_scratch; run through synthesis and analysis.
    fftw_plan* synthesis_plans = nullptr;
    fftw_plan* analysis_plans = nullptr;
    gorx_complex** twiddle_tables = nullptr; ///< table j: the factors of plans j (or null)
    gorx_complex* cosine_scratch = nullptr;  ///< 2N: the second array of every cosine transform
    /// Entry e (t + 1) + h: the pruned transforms of grid length 2^e with n = 2^h coefficients
    /// (fpt/pruned_transform.hpp), made for 4n <= 2^e <= N, n >= 2, on pruned_scratch (4N).
    pruned_plan* pruned_plans = nullptr;
    gorx_complex* pruned_scratch = nullptr;
    /// Entry e (t + 1) + h: the table of node_sum_table for grid length 2^e and n = 2^h
    /// coefficients (fpt/node_sums.hpp), made for 4 <= n <= node_sum_limit, 2n <= 2^e <= N;
    /// read-only, shared by the slots.
    double** node_sum_tables = nullptr;
    double* direct_nodes = nullptr; ///< N+1: nodes of the node-values direct forms
    /// Entry k_end + 1 (up to N + 1): the cosine transform of length k_end + 1 between
    /// Chebyshev coefficients and node values of the fast forms with FPT_NODE_VALUES (forward:
    /// REDFT01 in place on cascade_buffer; transposed: REDFT10 from cascade_buffer to
    /// aux_buffer), planned at the first call of that length and kept until fpt_finalize.
    fftw_plan* values_plans = nullptr;
    fftw_plan* transposed_values_plans = nullptr;
    /// fpt_reserve_slots: slot_count - 1 handles for slots 1, 2, ... (fpt/thread_slots.cpp);
    /// a handle has owner = its set and scratch of its own, and belongs to the set's storage.
    fpt_transform_set** slots = nullptr;
    std::int32_t slot_count = 1;
    const fpt_transform_set* owner = nullptr;
};

} // namespace gorx::fpt

struct fpt_transform_set : gorx::fpt::set_fields {
    gorx::fpt::storage owned; ///< what the fields point to
};

namespace gorx::fpt {

/// The node-values plan of length k_end + 1 of the forward (REDFT01) or transposed (REDFT10)
/// fast form, made on first use by FFTW's estimate (so that the rounding is the same at every
/// run); null when FFTW cannot make it.
fftw_plan values_plan(fpt_transform_set& set, bool transposed, std::int32_t k_end);

/// True when transform m of the set may be called with last degree k_end.
inline bool callable(const fpt_transform_set* set, std::int32_t m, std::int32_t k_end) {
    if (set == nullptr || m < 0 || m >= set->transform_count) return false;
    const fpt_transform_record& r = set->transforms[m];
    return r.precomputed && k_end <= set->N && k_end >= r.first_degree;
}

/// In place on data[0, L_j), one of the set's own buffers (of the alignment of cascade_buffer):
/// the synthesis (REDFT01) or the analysis (REDFT10) of length L_j = 2^(j+2).
inline void synthesis(const fpt_transform_set& set, std::int32_t j, gorx_complex* data) {
    cosine_synthesis(set.synthesis_plans[j], set.twiddle_tables[j], 4 << j, data,
                     set.cosine_scratch);
}
/// The pruned transforms of grid length 2^e for n coefficients (a power of two), or null where
/// the full transform of length 2^e serves (2^e < 4n).
inline const pruned_plan* pruned_for(const fpt_transform_set& set, std::int32_t e, std::int32_t n) {
    std::int32_t h = 0;
    while ((std::int32_t{1} << h) < n) ++h;
    if (set.pruned_plans == nullptr || h < 1 || e > set.t || (std::int32_t{4} << h) > (1 << e))
        return nullptr;
    return &set.pruned_plans[e * (set.t + 1) + h];
}

/// The node-sum table of grid length 2^e for n coefficients, or null where the blocks take the
/// transforms instead.
inline const double* node_sums_for(const fpt_transform_set& set, std::int32_t e, std::int32_t n) {
    std::int32_t h = 0;
    while ((std::int32_t{1} << h) < n) ++h;
    if (set.node_sum_tables == nullptr || e > set.t || h > set.t) return nullptr;
    return set.node_sum_tables[e * (set.t + 1) + h];
}

inline void analysis(const fpt_transform_set& set, std::int32_t j, gorx_complex* data) {
    cosine_analysis(set.analysis_plans[j], set.twiddle_tables[j], 4 << j, data, set.cosine_scratch);
}
/// data[0, L_j) <- the synthesis of source[0, count) (count = L_j / 2 or L_j) padded with zeros,
/// entry 0 times first_scale (cosine_synthesis_from).
inline void synthesis_from(const fpt_transform_set& set, std::int32_t j, const gorx_complex* source,
                           std::int32_t count, double first_scale, gorx_complex* data) {
    cosine_synthesis_from(set.synthesis_plans[j], set.twiddle_tables[j], 4 << j, source, count,
                          first_scale, data, set.cosine_scratch);
}
/// target[0, count) += (add) or = the first count coefficients of the analysis of data[0, L_j),
/// entry 0 times first_scale (cosine_analysis_to; data is overwritten).
inline void analysis_to(const fpt_transform_set& set, std::int32_t j, gorx_complex* data,
                        gorx_complex* target, std::int32_t count, bool add, double first_scale) {
    cosine_analysis_to(set.analysis_plans[j], set.twiddle_tables[j], 4 << j, data,
                       set.cosine_scratch, target, count, add, first_scale);
}

} // namespace gorx::fpt
