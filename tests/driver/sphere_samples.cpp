/*
 * Builds test functions on the sphere and writes them out as scripts for the program. Spiral nodes
 * serve as places or centres, a bump_sum gives the value at each sample node, and test_case_text
 * joins switches, samples and evaluation nodes in the order the program reads them. numbers_of
 * goes the other way and turns an output line back into doubles.
 */
#include "driver/sphere_samples.hpp"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <sstream>

namespace gorx_test {

namespace {

constexpr double pi = std::numbers::pi;

double cos_angle(const sphere_node& a, const sphere_node& b) {
    return std::cos(a.theta) * std::cos(b.theta) +
           std::sin(a.theta) * std::sin(b.theta) * std::cos(a.phi - b.phi);
}

void append_number(std::string& text, double v) {
    char buffer[40];
    // 17 significant digits bring every finite double back exactly.
    std::snprintf(buffer, sizeof buffer, "%.17g", v);
    text += buffer;
}

} // namespace

std::vector<sphere_node> spiral_nodes(int count, double turn) {
    const double golden_angle = pi * (3.0 - std::sqrt(5.0));
    std::vector<sphere_node> nodes;
    for (int j = 0; j < count; ++j) {
        // Midpoints of equal steps in z, so the poles are left out: count 2 gives 0.5 and -0.5.
        const double z = 1.0 - (2.0 * j + 1.0) / count;
        nodes.push_back({std::acos(z), std::remainder(golden_angle * j + turn, 2.0 * pi)});
    }
    return nodes;
}

// Reads d[0] to d[N] and one weight for each centre, so both must be long enough.
std::complex<double> bump_sum::operator()(const sphere_node& at) const {
    std::complex<double> sum = 0.0;
    for (std::size_t j = 0; j < centres.size(); ++j) {
        // P_k by the three-term recurrence (k+1) P_{k+1} = (2k+1) t P_k - k P_{k-1}.
        const double t = cos_angle(at, centres[j]);
        double p_prev = 0.0, p = 1.0, kernel = 0.0;
        for (int k = 0; k <= N; ++k) {
            kernel += d[k] * (2 * k + 1) / (4 * pi) * p;
            // At k = 0 the second term vanishes and this gives P_1 = t.
            const double p_next = ((2 * k + 1) * t * p - k * p_prev) / (k + 1);
            p_prev = p;
            p = p_next;
        }
        sum += weights[j] * kernel;
    }
    return sum;
}

std::vector<double> program_damping(int N, bool oversampled) {
    std::vector<double> d;
    // Without oversampling, N = 2 gives 1, 1/4 and 1/9.
    for (int k = 0; k <= N; ++k) d.push_back(std::pow(k + 1.0, oversampled ? -2.5 : -2.0));
    return d;
}

std::string test_case_text(const std::string& switches, int N, const bump_sum& f,
                           const std::vector<sphere_node>& samples,
                           const std::vector<sphere_node>& evaluation) {
    std::string text = switches + "bandwidth=" + std::to_string(N) + "\n";
    text += "nodes=" + std::to_string(samples.size()) + "\n";
    for (const sphere_node& s : samples) {
        const std::complex<double> v = f(s);
        for (double number : {s.theta, s.phi, v.real(), v.imag()}) {
            append_number(text, number);
            text += ' ';
        }
        // Turns the blank after the fourth number into the line break.
        text.back() = '\n';
    }
    text += "nodes_eval=" + std::to_string(evaluation.size()) + "\n";
    for (const sphere_node& e : evaluation) {
        append_number(text, e.theta);
        text += ' ';
        append_number(text, e.phi);
        text += '\n';
    }
    return text;
}

std::vector<double> numbers_of(const std::string& line) {
    std::istringstream in(line);
    std::vector<double> numbers;
    std::string item;
    while (in >> item) numbers.push_back(std::strtod(item.c_str(), nullptr));
    return numbers;
}

} // namespace gorx_test
