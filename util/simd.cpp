// The instruction set of the vector kernels on this processor (util/simd_inl.hpp): every kernel
// source is compiled for the same sets, so Highway's choice here is the choice of every kernel.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "util/simd.cpp"
#include <hwy/foreach_target.h> // IWYU pragma: keep

#include <hwy/highway.h>

#include <gorx/util.hpp>

#include <cstdint>

HWY_BEFORE_NAMESPACE();
namespace gorx::simd::HWY_NAMESPACE {

std::int64_t compiled_target() {
    return HWY_TARGET;
}

} // namespace gorx::simd::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace gorx::simd {
HWY_EXPORT(compiled_target);
} // namespace gorx::simd

const char* gorx::simd_target() noexcept {
    return hwy::TargetName(HWY_DYNAMIC_DISPATCH(gorx::simd::compiled_target)());
}
#endif // HWY_ONCE
