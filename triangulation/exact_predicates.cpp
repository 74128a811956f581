// The orientation and circumcircle predicates, exact where double rounding cannot decide them.
#include "triangulation/exact_predicates.hpp"

#include <cmath>

namespace gorx::triangulation {
namespace {

constexpr double eps = 0x1p-52;
constexpr double double_bound = double_error_bound;
// The double-double sums err by a few eps^2 times the same sum.
constexpr double extended_bound = 64 * eps * eps;

// A sum of products of three doubles in double-double arithmetic: each product split exactly
// into a double and its error by fma (the error of the second split's low part is of order
// eps^2 of the product), the parts added with the error of each addition kept.
class Sum {
  public:
    void add(double x, double y, double z) {
        const double h = x * y, l = std::fma(x, y, -h);
        const double hz = h * z, lz = std::fma(h, z, -hz);
        const double s = hi_ + hz, b = s - hi_;
        lo_ += (hi_ - (s - b)) + (hz - b);
        hi_ = s;
        lo_ += lz + l * z;
        magnitude_ += std::abs(hz);
    }
    // sign * u . (v x w), by its six products.
    void add_triple(double sign, const Vec3& u, const Vec3& v, const Vec3& w) {
        add(sign * u.x, v.y, w.z);
        add(-sign * u.x, v.z, w.y);
        add(sign * u.y, v.z, w.x);
        add(-sign * u.y, v.x, w.z);
        add(sign * u.z, v.x, w.y);
        add(-sign * u.z, v.y, w.x);
    }
    // The sum rounded to double, or 0 when even its sign is uncertain.
    double value() const {
        const double v = hi_ + lo_;
        return std::abs(v) <= extended_bound * magnitude_ ? 0.0 : v;
    }

  private:
    double hi_ = 0.0, lo_ = 0.0, magnitude_ = 0.0;
};

} // namespace

double orientation_in_doubt(const Vec3& a, const Vec3& b, const Vec3& p, double d) {
    const double terms = std::abs(p.y) * (std::abs(a.z * b.x) + std::abs(b.z * a.x)) +
                         std::abs(p.x) * (std::abs(a.y * b.z) + std::abs(b.y * a.z)) +
                         std::abs(p.z) * (std::abs(b.y * a.x) + std::abs(a.y * b.x));
    if (std::abs(d) > double_bound * terms) return d;
    Sum sum;
    sum.add_triple(1.0, p, a, b); // p . (a x b)
    return sum.value();
}

bool exact_swptst(const Nodes& nodes, int o1, int o2, int e1, int e2) {
    // det[e1 - e2; o2 - e2; o1 - e2] = d3 . (d2 x d1), as swptst evaluates it.
    const Vec3 v2 = nodes[e2];
    const Vec3 d1 = nodes[o1] - v2, d2 = nodes[o2] - v2, d3 = nodes[e1] - v2;
    const double det = (d3.x * (d2.y * d1.z - d1.y * d2.z) - d3.y * (d2.x * d1.z - d1.x * d2.z)) +
                       d3.z * (d2.x * d1.y - d1.x * d2.y);
    const double terms = std::abs(d3.x) * (std::abs(d2.y * d1.z) + std::abs(d1.y * d2.z)) +
                         std::abs(d3.y) * (std::abs(d2.x * d1.z) + std::abs(d1.x * d2.z)) +
                         std::abs(d3.z) * (std::abs(d2.x * d1.y) + std::abs(d1.x * d2.y));
    if (std::abs(det) > double_bound * terms) return det > 0.0;
    // Without the rounded differences: with A = e1, B = o2, C = o1, D = e2 the determinant is
    // trilinear and alternating, so det(A - D, B - D, C - D) = [A, B, C] - [D, B, C] -
    // [A, D, C] - [A, B, D], [u, v, w] = u . (v x w).
    const Vec3 a = nodes[e1], b = nodes[o2], c = nodes[o1];
    Sum sum;
    sum.add_triple(1.0, a, b, c);
    sum.add_triple(-1.0, v2, b, c);
    sum.add_triple(-1.0, a, v2, c);
    sum.add_triple(-1.0, a, b, v2);
    return sum.value() > 0.0;
}

} // namespace gorx::triangulation
