// Numeric utilities: the allocator with its hooks, integer power-of-two helpers, floating-point
// properties, the assertion reporter, cardinal B-splines and a product of doubles.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <version>
#if defined(__cpp_lib_source_location)
#include <source_location>
#endif

/// Optional replacements for the allocator and the fatal-exit routine; null by default. A
/// malloc hook returns a block or throws (std::bad_alloc); it never returns null.
extern void* (*gorx_malloc_hook)(std::size_t bytes);
extern void (*gorx_free_hook)(void* p);
extern void (*gorx_die_hook)(const char* message);

/// Aligned storage from FFTW's allocator; never null (a block even for 0 bytes). On exhaustion it
/// throws std::bad_alloc (the program turns that into its silent exit status 1, Python into
/// MemoryError).
void* gorx_malloc(std::size_t bytes);
/// Releases storage of `gorx_malloc`; null is ignored.
void gorx_free(void* p);
/// Calls the die hook (if any) with the message, then exits with status 1.
[[noreturn]] void gorx_die(const char* message);

/// Typed convenience over `gorx_malloc`: room for `count` objects of type T (not initialised).
/// A count whose byte size does not fit a size_t throws std::bad_alloc, like exhaustion.
template <class T> T* gorx_alloc(std::int64_t count) {
    const auto n = static_cast<std::size_t>(count > 0 ? count : 0);
    if (n > std::numeric_limits<std::size_t>::max() / sizeof(T)) throw std::bad_alloc();
    return static_cast<T*>(gorx_malloc(sizeof(T) * n));
}

namespace gorx {

/// `count` objects of type T in storage of `gorx_malloc`, released with the array (move-only):
/// the owner behind the raw pointers of the plan records. T is trivially destructible (the
/// records and numbers of the library); the elements are value-initialised, or left as they are
/// with `for_overwrite`.
template <class T> class aligned_array {
    static_assert(std::is_trivially_destructible_v<T>);

  public:
    aligned_array() = default;
    explicit aligned_array(std::int64_t count) : aligned_array(count, nullptr) {
        std::uninitialized_value_construct_n(data_, size_);
    }
    /// Storage for count objects whose values the caller writes before reading.
    static aligned_array for_overwrite(std::int64_t count) { return aligned_array(count, nullptr); }

    aligned_array(aligned_array&& other) noexcept
        : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}
    aligned_array& operator=(aligned_array&& other) noexcept {
        if (this != &other) {
            gorx_free(data_);
            data_ = std::exchange(other.data_, nullptr);
            size_ = std::exchange(other.size_, 0);
        }
        return *this;
    }
    aligned_array(const aligned_array&) = delete;
    aligned_array& operator=(const aligned_array&) = delete;
    ~aligned_array() { gorx_free(data_); }

    T* data() const noexcept { return data_; }
    std::int64_t size() const noexcept { return size_; }
    T& operator[](std::int64_t i) const noexcept { return data_[i]; }
    T* begin() const noexcept { return data_; }
    T* end() const noexcept { return data_ + size_; }

  private:
    aligned_array(std::int64_t count, std::nullptr_t)
        : data_(gorx_alloc<T>(count)), size_(count > 0 ? count : 0) {}

    T* data_ = nullptr;
    std::int64_t size_ = 0;
};

} // namespace gorx

/// 2^a for 0 <= a <= 31.
std::int32_t gorx_exp2i(std::int32_t a);
/// floor(log2 m); -1 for m <= 0.
std::int64_t gorx_log2i(std::int64_t m);
/// Smallest power of two >= n; 0 -> 1 and 1 -> 2.
std::int64_t gorx_next_power_of_2(std::int64_t n);
/// Smallest power of two >= n and its exponent; 0 and 1 give (1, 0).
void gorx_next_power_of_2_exp(std::int64_t n, std::int64_t* power, std::int64_t* exponent);
void gorx_next_power_of_2_exp_int(int n, int* power, int* exponent);

/// Floating-point properties of double, by kind 0 ... 9 (epsilon, safe minimum, base, precision,
/// mantissa digits, rounding mode, minimum exponent, smallest normal, maximum exponent, largest
/// value). Any other kind fails an assertion and aborts.
double gorx_float_property(int kind);

/// Flushes standard output, prints "gorx: FILE:LINE: assertion failed: EXPR" to standard error
/// and aborts.
[[noreturn]] void gorx_assertion_failed(const char* expression, int line, const char* file);

/// gorx_assertion_failed with the file and line of the call: where the check failed.
#if defined(__cpp_lib_source_location)
[[noreturn]] inline void
gorx_assertion_failed_here(const char* expression,
                           std::source_location where = std::source_location::current()) {
    gorx_assertion_failed(expression, static_cast<int>(where.line()), where.file_name());
}
#else
// Compilers whose standard library lacks std::source_location (clang 14 with libstdc++ 12) still
// give the caller's file and line through the builtins std::source_location is made of.
[[noreturn]] inline void gorx_assertion_failed_here(const char* expression,
                                                    const char* file = __builtin_FILE(),
                                                    int line = __builtin_LINE()) {
    gorx_assertion_failed(expression, line, file);
}
#endif

/// Cardinal B-spline of order k (knots 0, 1, ..., k) at x.
double gorx_bsplines(std::int64_t k, double x);

/// Product x[0] * ... * x[n-1]; 1 for n <= 0.
double gorx_prod_real(const double* x, std::int64_t n);

namespace gorx {

/// The instruction set the vector kernels run on this processor, chosen at run time among those
/// the library was built for: "AVX3" (AVX-512), "AVX2", "SSE4" or "EMU128" (portable) on x86-64.
const char* simd_target() noexcept;

} // namespace gorx
