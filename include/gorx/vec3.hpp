// A vector of three-dimensional space (a point of the unit sphere, a normal, a difference), with
// the few operations the sphere's geometry needs.
#pragma once

namespace gorx {

struct vec3 {
    double x, y, z;
};

constexpr vec3 operator-(const vec3& a, const vec3& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
constexpr vec3 operator*(double s, const vec3& a) {
    return {s * a.x, s * a.y, s * a.z};
}
/// a . b, summed in the order x, y, z.
constexpr double dot(const vec3& a, const vec3& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
constexpr vec3 cross(const vec3& a, const vec3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
/// The triple product (a x b) . c: the volume spanned, positive when c lies on the side of the
/// plane through a and b towards which a x b points.
constexpr double triple(const vec3& a, const vec3& b, const vec3& c) {
    return dot(c, cross(a, b));
}

} // namespace gorx
