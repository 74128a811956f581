// The program's fit options: a test case fitted by the library's gorx::fit, with its defaults
// and stopping rules, instead of the protocol's 29 damped steps.
#pragma once

#include "driver/text_sink.hpp"

#include <gorx/reconstruction.hpp>

#include <complex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace gorx::driver {

/// --real, --damping none|S, --tolerance T, --max-steps K, --regularization LAMBDA|gcv. Any of
/// them given makes the test cases run through gorx::fit.
struct fit_settings {
    bool real = false;               ///< fit the samples' real parts as a real field
    std::optional<double> damping;   ///< exponent s of (k+1)^-s; 0 for "none"
    std::optional<double> tolerance; ///< of the stopping rule
    std::optional<int> max_steps;    ///< at most this many steps
    std::optional<double> lambda;    ///< a fixed Tikhonov lambda
    bool gcv = false;                ///< lambda by generalised cross-validation

    bool any() const { return real || damping || tolerance || max_steps || lambda || gcv; }
};

/// Parses the value of one fit option into `settings`; returns an error message (empty when
/// the value is good). `option` is one of the five names above (without a value for --real).
std::string parse_fit_option(std::string_view option, std::string_view value,
                             fit_settings& settings);

/// True for the options that take a value.
bool is_fit_option_with_value(std::string_view option);

/// What a fitted test case hands back to the program: the coefficients, and the lines to write.
struct fitted_case {
    gorx::coefficients coefficients;
    std::string report; ///< residual and summary lines for standard error
};

/// Fits the samples with the settings (the weights as the program computed them: empty when
/// interpolating), on transforms of the given options. Throws gorx::error when the fit fails.
fitted_case fit_test_case(const fit_settings& settings, std::span<const gorx::node> samples,
                          std::span<const std::complex<double>> values,
                          const std::vector<double>& weights, int bandwidth,
                          const gorx::transform_options& transform);

} // namespace gorx::driver
