// A test case through gorx::fit: the options, the fit and its report lines.
#include "driver/fit_case.hpp"

#include "driver/format.hpp"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace gorx::driver {

namespace {

// A whole finite number, or nothing.
std::optional<double> parse_number(std::string_view text) {
    // strtod needs a terminated string, which a string_view does not promise, hence the copy.
    const std::string s(text);
    // Without this test an empty text would pass as 0, because strtod then leaves end on the
    // terminator.
    if (s.empty()) return std::nullopt;
    char* end = nullptr;
    errno = 0;
    const double v = std::strtod(s.c_str(), &end);
    // Trailing characters fail the first test, as in "1.5x", where end stops at the x. strtod also
    // accepts "inf" and "nan", so these need the isfinite test.
    if (*end != '\0' || errno == ERANGE || !std::isfinite(v)) return std::nullopt;
    return v;
}

// "WHAT, not "VALUE"", built by appending (GCC 12 warns falsely about operator+ chains here).
std::string wants(const char* what, std::string_view value) {
    std::string message = what;
    message += ", not \"";
    message.append(value);
    message += '"';
    return message;
}

} // namespace

bool is_fit_option_with_value(std::string_view option) {
    return option == "--damping" || option == "--tolerance" || option == "--max-steps" ||
           option == "--regularization";
}

// A name outside the chain below returns an empty message and changes nothing, so an option added
// to is_fit_option_with_value needs a branch here too. A rejected value leaves the settings as
// they were.
std::string parse_fit_option(std::string_view option, std::string_view value,
                             fit_settings& settings) {
    if (option == "--damping") {
        if (value == "none") {
            // Stored as 0 instead of left unset, so that any() counts the option as given;
            // (k+1)^-0 is 1 at every step.
            settings.damping = 0.0;
            return {};
        }
        const auto s = parse_number(value);
        if (!s) return wants("--damping needs none or an exponent S", value);
        settings.damping = *s;
    } else if (option == "--tolerance") {
        const auto t = parse_number(value);
        if (!t || *t < 0.0) return wants("--tolerance needs a number >= 0", value);
        settings.tolerance = *t;
    } else if (option == "--max-steps") {
        const std::string s(value);
        char* end = nullptr;
        errno = 0;
        const long k = std::strtol(s.c_str(), &end, 10);
        // Where long has 64 bits, 3000000000 parses without ERANGE, so the int limit is tested
        // separately before the cast. "12.5" fails because end stops at the point.
        if (s.empty() || *end != '\0' || errno == ERANGE || k < 0 ||
            k > std::numeric_limits<int>::max())
            return wants("--max-steps needs a count from 0 to 2147483647", value);
        settings.max_steps = static_cast<int>(k);
    } else if (option == "--regularization") {
        if (value == "gcv") {
            // A fixed lambda and gcv displace each other, so the last --regularization given wins.
            settings.gcv = true;
            settings.lambda.reset();
            return {};
        }
        const auto l = parse_number(value);
        if (!l || *l < 0.0) return wants("--regularization needs gcv or a lambda >= 0", value);
        settings.lambda = *l;
        settings.gcv = false;
    }
    return {};
}

fitted_case fit_test_case(const fit_settings& settings, std::span<const gorx::node> samples,
                          std::span<const std::complex<double>> values,
                          const std::vector<double>& weights, int bandwidth,
                          const gorx::transform_options& transform) {
    gorx::fit_options o;
    o.bandwidth = bandwidth;
    o.transform = transform;
    if (weights.empty()) {
        o.weights = gorx::weighting::none;
    } else {
        o.weights = gorx::weighting::user;
        o.user_weights = weights;
    }
    // These three are handed on as optionals, so an option that was not given arrives unset.
    o.damping_exponent = settings.damping;
    o.tolerance = settings.tolerance;
    o.max_steps = settings.max_steps;
    if (settings.gcv) {
        o.regularization = gorx::regularization::gcv;
    } else if (settings.lambda) {
        // The condition tests presence, not value: a lambda of 0 still selects fixed. With neither
        // setting, o.regularization keeps its default.
        o.regularization = gorx::regularization::fixed;
        o.lambda = *settings.lambda;
    }
    gorx::fit_result r;
    if (settings.real) {
        // The imaginary parts are dropped, and the span of doubles selects the other overload of
        // gorx::fit.
        std::vector<double> real(values.size());
        for (std::size_t j = 0; j < real.size(); ++j) real[j] = values[j].real();
        r = gorx::fit(samples, std::span<const double>(real), o);
    } else {
        r = gorx::fit(samples, values, o);
    }
    fitted_case out;
    for (const double residual : r.residuals) {
        out.report += "Residual ||r||=";
        append_e(out.report, residual);
        out.report += ",\n";
    }
    out.report += "stop: " + std::string(gorx::to_string(r.stop)) + " after " +
                  std::to_string(r.steps) + " steps, relative residual ";
    // back() needs at least one relative residual in the result.
    append_e(out.report, r.relative_residuals.back());
    out.report += ", tolerance ";
    append_e(out.report, r.tolerance);
    out.report += "\n";
    // A lambda of 0 gets no line in the report.
    if (r.lambda > 0.0) {
        out.report += "lambda = ";
        append_e(out.report, r.lambda);
        out.report += "\n";
    }
    if (!r.message.empty()) out.report += "note: " + r.message + "\n";
    out.coefficients = std::move(r.coefficients);
    return out;
}

} // namespace gorx::driver
