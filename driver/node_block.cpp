// The node blocks of a test case, read one item at a time or, on several threads, many nodes at
// a time. On several threads, a view of the input read ahead is cut into pieces at item
// boundaries; the threads count the items of each piece, which numbers every item (node = item /
// items, part = item % items), then parse and check their pieces' items, and last format the
// echo of blocks of nodes. Nothing is consumed unless every item of the nodes taken is good:
// the first bad one is left to the one-item-at-a-time reader, whose message (with the item's
// line) is thus the same whichever piece it falls in.
#include "driver/node_block.hpp"

#include "driver/format.hpp"

#include <gorx/reconstruction.hpp>
#include <gorx/threads.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numbers>
#include <string>
#include <string_view>

namespace gorx::driver {

namespace {

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The view read ahead at a time and its pieces: a few million bytes hold some 1e5 nodes.
constexpr std::size_t view_bytes = std::size_t{1} << 23;
constexpr std::size_t piece_bytes = std::size_t{1} << 16;
constexpr std::int64_t echo_block = 8192; // nodes per piece of the echo

bool acceptable(int part, double v) {
    if (part == 0) return v >= 0.0 && v <= std::numbers::pi; // false for nan
    return std::isfinite(v);
}

struct piece {
    std::size_t begin = 0, end = 0;
    std::int64_t first_item = 0; // number of the piece's first item
    std::int64_t bad_item = -1;  // its first item that is not good
    std::size_t last_end = 0;    // end of the last item taken, when it lies in this piece
    long line_breaks = 0;
};

} // namespace

std::int64_t read_node_items(script_reader& in, int items, std::int64_t wanted, int threads,
                             std::vector<double>& numbers, text_sink* echo,
                             std::int64_t& bad_node) {
    bad_node = -1;
    const std::string_view text = in.peek_items(view_bytes);
    const std::size_t size = text.size();
    if (size == 0 || wanted <= 0) return 0;

    // Pieces of about piece_bytes, each boundary moved on to the end of an item it would cut.
    std::vector<piece> pieces;
    for (std::size_t begin = 0; begin < size;) {
        std::size_t end = std::min(size, begin + piece_bytes);
        while (end < size && !is_space(text[end]) && !is_space(text[end - 1])) ++end;
        pieces.push_back({begin, end});
        begin = end;
    }
    const auto count = static_cast<std::int64_t>(pieces.size());
    auto item_starts = [&](std::size_t i) {
        return !is_space(text[i]) && (i == 0 || is_space(text[i - 1]));
    };
    std::vector<std::int64_t> counts(pieces.size());
    parallel_for(threads, count, [&](std::int64_t p, int) {
        std::int64_t c = 0;
        for (std::size_t i = pieces[p].begin; i < pieces[p].end; ++i) c += item_starts(i);
        counts[p] = c;
    });
    std::int64_t total = 0;
    for (std::int64_t p = 0; p < count; ++p) {
        pieces[p].first_item = total;
        total += counts[p];
    }
    const std::int64_t nodes = std::min(wanted, total / items);
    if (nodes == 0) return 0;
    const std::int64_t taken = nodes * items;

    const std::size_t base = numbers.size();
    numbers.resize(base + static_cast<std::size_t>(taken));
    double* const out = numbers.data() + base;
    parallel_for(threads, count, [&](std::int64_t p, int) {
        piece& own = pieces[p];
        std::int64_t item = own.first_item;
        for (std::size_t i = own.begin; i < own.end && item < taken;) {
            if (is_space(text[i])) {
                ++i;
                continue;
            }
            const std::size_t start = i;
            while (i < own.end && !is_space(text[i])) ++i;
            const std::string_view token = text.substr(start, i - start);
            double v = 0.0;
            if (token.size() > script_reader::max_token_length || !parse_double(token, v) ||
                !acceptable(static_cast<int>(item % items), v)) {
                own.bad_item = item;
                return;
            }
            out[item] = v;
            if (++item == taken) own.last_end = i;
        }
    });
    for (const piece& p : pieces)
        if (p.bad_item >= 0) {
            numbers.resize(base);
            bad_node = p.bad_item / items;
            return 0;
        }

    std::size_t consumed = 0;
    for (const piece& p : pieces) consumed = std::max(consumed, p.last_end);
    parallel_for(threads, count, [&](std::int64_t p, int) {
        pieces[p].line_breaks = in.line_breaks_in(text, std::min(pieces[p].begin, consumed),
                                                  std::min(pieces[p].end, consumed));
    });
    long line_breaks = 0;
    for (const piece& p : pieces) line_breaks += p.line_breaks;

    if (echo) {
        const std::int64_t blocks = (nodes + echo_block - 1) / echo_block;
        std::vector<std::string> lines(static_cast<std::size_t>(blocks));
        parallel_for(threads, blocks, [&](std::int64_t b, int) {
            std::string& s = lines[b];
            const std::int64_t last = std::min(nodes, (b + 1) * echo_block);
            for (std::int64_t j = b * echo_block; j < last; ++j) {
                const double* node = out + j * items;
                append_e(s, scaled_colatitude(node[0]));
                s += ' ';
                append_e(s, scaled_longitude(node[1]));
                for (int k = 2; k < items; ++k) {
                    s += ' ';
                    append_e(s, node[k]);
                }
                s += '\n';
            }
        });
        for (const std::string& s : lines) echo->put(s);
    }
    // Only now, with every item good: the view ends with the reader's call, and the lines are
    // counted.
    in.skip_items(consumed, line_breaks);
    return nodes;
}

namespace {

// What the items of a node line must be: theta in [0, pi], the others finite.
constexpr double largest = std::numeric_limits<double>::max();
constexpr std::array<number_range, 4> node_ranges{
    {{0.0, std::numbers::pi}, {-largest, largest}, {-largest, largest}, {-largest, largest}}};

// "sample node 3 of 8": which node an item belongs to, for a message.
std::string node_text(const char* kind, std::int64_t j, std::int64_t count) {
    return std::string(kind) + " node " + std::to_string(j + 1) + " of " + std::to_string(count);
}

// Reads theta and phi (radians) of node j.
gorx::node read_node(script_reader& in, std::int64_t j, std::int64_t count, const char* kind) {
    const auto colatitude = [](double v) {
        return v >= 0.0 && v <= std::numbers::pi;
    }; // false for nan
    const auto finite = [](double v) { return std::isfinite(v); };
    const double theta = in.read_double(colatitude, [&] {
        return "a colatitude theta from 0 to pi (radians) for " + node_text(kind, j, count);
    });
    const double phi = in.read_double(finite, [&] {
        return "a finite longitude phi (radians) for " + node_text(kind, j, count);
    });
    return {theta, phi};
}

// Writes the echo of a node, its scaled coordinates theta/(2 pi) and the reduced phi/(2 pi),
// then the `more` numbers given, as one "%le" line.
template <std::size_t more>
void put_echo(text_sink& echo, const gorx::node& x, const std::array<double, more>& numbers) {
    static_assert((2 + more) * (max_e_length(6) + 1) <= text_sink::max_room);
    char* p = echo.room((2 + more) * (max_e_length(6) + 1));
    p = write_e(p, scaled_colatitude(x.theta));
    *p++ = ' ';
    p = write_e(p, scaled_longitude(x.phi));
    for (const double v : numbers) {
        *p++ = ' ';
        p = write_e(p, v);
    }
    *p++ = '\n';
    echo.commit(p);
}

double read_sample_part(script_reader& in, std::int64_t j, std::int64_t count, const char* part) {
    // nan, inf and values beyond the double range (1e400 reads as inf) are no sample values.
    return in.read_double([](double v) { return std::isfinite(v); },
                          [&] {
                              return std::string("a finite number for the ") + part +
                                     " of sample " + std::to_string(j + 1) + " of " +
                                     std::to_string(count);
                          });
}

// A node block read many nodes at a time on more than one thread (read_node_items); node by
// node on one, for short blocks, and up to and including a node whose items are not all good,
// which the one-item reader then reports.
struct parallel_nodes {
    int threads;
    int items;
    text_sink* echo;
    std::int64_t serial_end = 0; // nodes before this one are read one at a time
    std::vector<double> numbers; // the items of the nodes read last

    static constexpr std::int64_t shortest = 4096; // fewer nodes left are read one at a time

    parallel_nodes(int threads_, int items_, text_sink* echo_)
        : threads(threads_), items(items_), echo(echo_) {}

    // Reads nodes j, j+1, ... of `count` when it can; returns how many (0: read node j alone).
    std::int64_t read(script_reader& in, std::int64_t j, std::int64_t count) {
        if (threads <= 1 || j < serial_end || count - j < shortest) return 0;
        numbers.clear();
        std::int64_t bad = -1;
        const std::int64_t n = read_node_items(in, items, count - j, threads, numbers, echo, bad);
        if (n == 0) serial_end = bad >= 0 ? j + bad + 1 : j + 1;
        return n;
    }
};

} // namespace

void read_sample_nodes(script_reader& in, std::int64_t count, int threads, text_sink* echo,
                       std::vector<gorx::node>& nodes, std::vector<std::complex<double>>& values) {
    parallel_nodes block{threads, 4, echo};
    for (std::int64_t j = 0; j < count; ++j) {
        if (const std::int64_t n = block.read(in, j, count)) {
            const double* x = block.numbers.data();
            for (std::int64_t i = 0; i < n; ++i, x += 4) {
                nodes.push_back({x[0], x[1]});
                values.emplace_back(x[2], x[3]);
            }
            j += n - 1;
            continue;
        }
        double v[4];
        if (!in.read_numbers(v, node_ranges.data(), 4)) {
            const gorx::node x = read_node(in, j, count, "sample");
            v[0] = x.theta, v[1] = x.phi;
            v[2] = read_sample_part(in, j, count, "real part");
            v[3] = read_sample_part(in, j, count, "imaginary part");
        }
        nodes.push_back({v[0], v[1]});
        values.emplace_back(v[2], v[3]);
        if (echo) put_echo(*echo, nodes.back(), std::array{v[2], v[3]});
    }
}

void read_evaluation_nodes(script_reader& in, std::int64_t count, int threads, text_sink* echo,
                           std::vector<gorx::node>& nodes) {
    parallel_nodes block{threads, 2, echo};
    for (std::int64_t j = 0; j < count; ++j) {
        if (const std::int64_t n = block.read(in, j, count)) {
            const double* x = block.numbers.data();
            for (std::int64_t i = 0; i < n; ++i, x += 2) nodes.push_back({x[0], x[1]});
            j += n - 1;
            continue;
        }
        double v[2];
        if (in.read_numbers(v, node_ranges.data(), 2))
            nodes.push_back({v[0], v[1]});
        else
            nodes.push_back(read_node(in, j, count, "evaluation"));
        if (echo) put_echo(*echo, nodes.back(), std::array<double, 0>{});
    }
}

} // namespace gorx::driver
