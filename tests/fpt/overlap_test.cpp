// Arguments that share memory: x a suffix of the y range (the spherical module's rows), and the
// transposed forms in place. Each gives exactly what separate arrays give.
#include "tests/fpt/fixture.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace fpt_test;

using forward_form = void (*)(fpt_transform_set*, std::int32_t, const gorx_complex*, gorx_complex*,
                              std::int32_t, std::uint32_t);
using transposed_form = void (*)(fpt_transform_set*, std::int32_t, gorx_complex*,
                                 const gorx_complex*, std::int32_t, std::uint32_t);

// The table of forms needs a const y, so this wrapper drops the const for fpt_transposed_direct.
// RowLayoutAndInPlaceMatchSeparateArrays checks that y keeps its values when the arrays are
// separate.
void transposed_direct(fpt_transform_set* s, std::int32_t m, gorx_complex* x, const gorx_complex* y,
                       std::int32_t k_end, std::uint32_t flags) {
    fpt_transposed_direct(s, m, x, const_cast<gorx_complex*>(y), k_end, flags);
}

// Each row pairs a forward with its transposed function, so a form added here runs through both
// tests below.
const struct {
    const char* name;
    forward_form forward;
    transposed_form transposed;
} forms[] = {{"fast", fpt_trafo, fpt_transposed}, {"direct", fpt_trafo_direct, transposed_direct}};

// Results are compared with exact equality, not a tolerance: sharing memory may not change even
// the last bit.
TEST(SharedArguments, RowLayoutAndInPlaceMatchSeparateArrays) {
    const int orders[] = {0, 1, 5, 33, 63, 64};
    // N is 64, and order m starts at degree m, so x holds the k_end - m + 1 coefficients of
    // degrees m ... k_end.
    const legendre_set set(6, FPT_BORROW_RECURRENCE | FPT_SYMMETRIC_BLOCKS, 1000.0,
                           [](int m) { return m; }, {orders, orders + 6});
    for (const auto& form : forms) {
        for (int m : orders) {
            for (int k_end : {64, 45, m + 3, m}) {
                // Drops combinations outside the degree range: for m = 63, 45 lies below the first
                // degree and m + 3 = 66 above N, which leaves 64 and 63. k_end = m is the case of
                // a single coefficient.
                if (k_end < m || k_end > 64) continue;
                for (const std::uint32_t mode : {0u, FPT_NODE_VALUES}) {
                    SCOPED_TRACE(std::string(form.name) + ", m " + std::to_string(m) + ", k_end " +
                                 std::to_string(k_end) + (mode ? ", node values" : ""));
                    const int count = k_end - m + 1;
                    const auto row0 = random_vector(k_end + 1, 77 + m + k_end);

                    // Forward: x = &row[m], y = &row[0].
                    const std::vector<gorx_complex> x(row0.begin() + m, row0.end());
                    std::vector<gorx_complex> y(k_end + 1), row = row0;
                    form.forward(set.get(), m, x.data(), y.data(), k_end, mode);
                    // The k_end + 1 outputs cover the whole row, including the input at row[m] and
                    // above, so x must be consumed before it is overwritten. For m = 0 the two
                    // ranges coincide.
                    form.forward(set.get(), m, row.data() + m, row.data(), k_end, mode);
                    EXPECT_EQ(row, y);

                    // Transposed: x = &row[m] or x = &row[0], y = &row[0].
                    std::vector<gorx_complex> xt(count), yt = row0;
                    form.transposed(set.get(), m, xt.data(), yt.data(), k_end, mode);
                    EXPECT_EQ(yt, row0); // the transposed forms leave y as it was
                    for (const int offset : {m, 0}) {
                        // The previous call has overwritten part of the row, which is y as well as
                        // x, so each offset starts from fresh data.
                        row = row0;
                        form.transposed(set.get(), m, row.data() + offset, row.data(), k_end, mode);
                        EXPECT_EQ(std::vector<gorx_complex>(row.begin() + offset,
                                                            row.begin() + offset + count),
                                  xt)
                            << "x at row + " << offset;
                    }
                }
            }
        }
    }
}

// The outputs start as ones, so an entry left unwritten or added to instead of assigned would
// show.
TEST(SharedArguments, ZeroInputGivesZero) {
    const legendre_set set(5, FPT_SYMMETRIC_BLOCKS, 1000.0, [](int m) { return m; }, {0, 7});
    for (int m : {0, 7})
        for (const auto& form : forms)
            for (const std::uint32_t mode : {0u, FPT_NODE_VALUES}) {
                std::vector<gorx_complex> zero(33), out(33, {1.0, 1.0});
                form.forward(set.get(), m, zero.data(), out.data(), 32, mode);
                EXPECT_EQ(out, zero);
                out.assign(33, {1.0, 1.0});
                form.transposed(set.get(), m, out.data(), zero.data(), 32, mode);
                // The transposed form yields one value per degree m ... 32, that is 33 - m of them
                // (26 for m = 7); the entries after them are not examined.
                EXPECT_EQ(std::vector<gorx_complex>(out.begin(), out.begin() + 33 - m),
                          std::vector<gorx_complex>(33 - m));
            }
}

} // namespace
