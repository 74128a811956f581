// The program's reading and echoing of node blocks through the driver's own code, on one thread
// unless the case says otherwise: 1e6 sample lines "theta phi re im" and 1e6 evaluation lines
// "theta phi" in "%.17g" (as written by a program that keeps every bit), read from memory with
// their "%le" echo to /dev/null or without it (--quiet); and 1e6 "%le" lines alone, as the
// weights' echo and the program's output write them.
#include "driver/format.hpp"
#include "driver/node_block.hpp"
#include "driver/script_reader.hpp"
#include "driver/text_sink.hpp"

#include <benchmark/benchmark.h>

#include <charconv>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <numbers>
#include <random>
#include <streambuf>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr std::int64_t line_count = 1000000;

// A stream buffer over text in memory (no copy).
struct memory_input : std::streambuf {
    explicit memory_input(const std::string& text) {
        char* begin = const_cast<char*>(text.data());
        setg(begin, begin, begin + text.size());
    }
};

// `items` numbers per line (theta, phi, then two sample values) for random nodes.
const std::string& node_lines(int items) {
    static std::string text[5];
    std::string& s = text[items];
    if (!s.empty()) return s;
    std::mt19937_64 rng(12);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    char number[32];
    for (std::int64_t j = 0; j < line_count; ++j) {
        const double values[4] = {std::acos(1.0 - 2.0 * unit(rng)),
                                  std::numbers::pi * (2.0 * unit(rng) - 1.0), 2.0 * unit(rng) - 1.0,
                                  2.0 * unit(rng) - 1.0};
        for (int k = 0; k < items; ++k) {
            std::snprintf(number, sizeof number, "%.17g", values[k]);
            s += number;
            s += k + 1 < items ? ' ' : '\n';
        }
    }
    return s;
}

std::FILE* null_stream() {
    static std::FILE* stream = std::fopen("/dev/null", "w");
    return stream;
}

void per_line(benchmark::State& state, std::int64_t bytes) {
    state.counters["ns_per_line"] = benchmark::Counter(
        static_cast<double>(line_count) * 1e-9,
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.SetBytesProcessed(state.iterations() * bytes);
}

// Arguments: echo (0: --quiet), threads.
void BM_read_samples(benchmark::State& state) {
    const std::string& text = node_lines(4);
    const bool echo = state.range(0) != 0;
    const int threads = static_cast<int>(state.range(1));
    for (auto _ : state) {
        memory_input input(text);
        gorx::driver::script_reader in(input);
        gorx::driver::text_sink err(null_stream());
        std::vector<gorx::node> nodes;
        std::vector<std::complex<double>> values;
        gorx::driver::read_sample_nodes(in, line_count, threads, echo ? &err : nullptr, nodes,
                                        values);
        benchmark::DoNotOptimize(nodes.data());
        benchmark::DoNotOptimize(values.data());
    }
    per_line(state, static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_read_samples)
    ->ArgNames({"echo", "threads"})
    ->Args({1, 1})
    ->Args({0, 1})
    ->Args({1, 4})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

void BM_read_evaluation_nodes(benchmark::State& state) {
    const std::string& text = node_lines(2);
    const bool echo = state.range(0) != 0;
    for (auto _ : state) {
        memory_input input(text);
        gorx::driver::script_reader in(input);
        gorx::driver::text_sink err(null_stream());
        std::vector<gorx::node> nodes;
        gorx::driver::read_evaluation_nodes(in, line_count, 1, echo ? &err : nullptr, nodes);
        benchmark::DoNotOptimize(nodes.data());
    }
    per_line(state, static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_read_evaluation_nodes)->ArgName("echo")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// The numbers of the sample lines one by one, as the reader takes them (parse_double) and as
// std::from_chars alone reads them (the C++ library's conversion, for comparison).
void BM_parse_numbers(benchmark::State& state) {
    const std::string& text = node_lines(4);
    std::vector<std::string_view> tokens;
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t end = text.find_first_of(" \n", i);
        tokens.emplace_back(text.data() + i, end - i);
        i = end + 1;
    }
    const bool library = state.range(0) != 0;
    for (auto _ : state) {
        double sum = 0.0;
        for (const std::string_view token : tokens) {
            double v = 0.0;
            if (library)
                std::from_chars(token.data(), token.data() + token.size(), v);
            else
                gorx::driver::parse_double(token, v);
            sum += v;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.counters["ns_per_number"] = benchmark::Counter(
        static_cast<double>(tokens.size()) * 1e-9,
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_parse_numbers)->ArgName("from_chars")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// 1e6 lines of one "%le" number each, written in place as the weights' echo (values near
// 4 pi / M) and the program's output write them.
void BM_write_e_lines(benchmark::State& state) {
    std::mt19937_64 rng(3);
    std::uniform_real_distribution<double> unit(0.5, 1.5);
    std::vector<double> values(line_count);
    for (double& v : values) v = unit(rng) * 4.0 * std::numbers::pi / line_count;
    for (auto _ : state) {
        gorx::driver::text_sink out(null_stream());
        for (const double v : values) {
            char* p = gorx::driver::write_e(out.room(gorx::driver::max_e_length(6) + 1), v);
            *p++ = '\n';
            out.commit(p);
        }
    }
    per_line(state, 14 * line_count);
}
BENCHMARK(BM_write_e_lines)->Unit(benchmark::kMillisecond);

} // namespace
