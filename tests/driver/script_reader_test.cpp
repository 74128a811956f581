// Lines of numbers taken whole by the script reader: the same numbers and line numbers as item
// by item, and nothing consumed when an item is not good.
#include "driver/script_reader.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

namespace {

using gorx::driver::number_range;
using gorx::driver::script_reader;

TEST(ScriptReader, LinesOfNumbersReadWholeOrNotAtAll) {
    constexpr double largest = std::numeric_limits<double>::max();
    const number_range ranges[4] = {
        {0.0, std::numbers::pi}, {-largest, largest}, {-largest, largest}, {-largest, largest}};
    struct row {
        const char* text; // after a first item "key"
        bool taken;
        std::vector<double> values;
        const char* next; // the item next() then reads ("" for the end)
        long line;        // and its line
    };
    const row rows[] = {
        {"\n1 2 3 4\n5", true, {1, 2, 3, 4}, "5", 3},
        {"\r\n0.5\t-1e3 \v2\r\n\r3\r\nx", true, {0.5, -1e3, 2, 3}, "x", 5},
        {" 3.5 2 3 4\n", false, {}, "3.5", 1},  // theta beyond pi
        {"\n1 2 x 4\n", false, {}, "1", 2},     // not a number
        {"\n1 2 inf 4\n", false, {}, "1", 2},   // not finite
        {"\n1 2 1e999 4\n", false, {}, "1", 2}, // beyond the double range
        {"\n1 2 3 4", false, {}, "1", 2},       // the last item may go on in the input
        {"\n1 2 3\n", false, {}, "1", 2},       // the end of the input instead of an item
    };
    for (const row& r : rows) {
        std::stringbuf input(std::string("key") + r.text);
        script_reader in(input);
        in.next();
        double values[4] = {};
        EXPECT_EQ(in.read_numbers(values, ranges, 4), r.taken) << r.text;
        for (std::size_t i = 0; i < r.values.size(); ++i) EXPECT_EQ(values[i], r.values[i]);
        const auto& token = in.next();
        EXPECT_EQ(token.text, r.next) << r.text;
        EXPECT_EQ(token.line, r.line) << r.text;
    }
}

} // namespace
