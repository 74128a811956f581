// The script as the program reads it: key order, defaults, echo, and every kind of bad input.
#include "driver/run_program.hpp"
#include "driver/script_reader.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

using gorx::driver::parse_double;
using gorx::driver::parse_integer;
using gorx::driver::testing::program_run;
using gorx::driver::testing::run_reconstruct;

// Bandwidth 1 with three sample nodes (interpolation) and two evaluation nodes, after the given
// algorithm switches; lines are numbered from the switches' first line onwards.
std::string small_case(const std::string& switches) {
    return switches + "bandwidth=1\n"
                      "nodes=3\n"
                      "0.5 0.1 1 0\n"
                      "1.0 2.0 0.5 0.5\n"
                      "2.0 -1.0 0 1\n"
                      "nodes_eval=2\n"
                      "0.5 0.1\n"
                      "2.5 3.0\n";
}

// A run with fewer lines than asked for is returned as it is, so a comparison with a full expected
// list fails cleanly instead of reading past the end.
std::vector<std::string> first_lines(const program_run& run, std::size_t count) {
    auto lines = run.err_lines();
    if (lines.size() > count) lines.resize(count);
    return lines;
}

// The expected echo is compared only as a prefix of standard error, because the lines for the
// nodes follow it and have their own test below.
TEST(Script, KeyOrderAndEchoFollowTheAlgorithmSwitches) {
    struct row {
        const char* switches;
        // The first entry is the echo of "testcases=1", which the loop puts in front of the
        // switches, and the last two come from small_case.
        std::vector<std::string> echo; // count, switches read, bandwidth, node count
    };
    // A switch counts as on when it is not zero, not just when it is 1: the row with vexil=-2,
    // gorx=7 and fpt=-1 still has its cutoff and threshold read. The echo shows the number as
    // given, -2 and not 1, and a threshold with six decimals, so 1e3 comes back as 1000.000000.
    const row rows[] = {
        {"vexil=0\n", {"1", "0", "1", "3"}},
        {"vexil=1\ngorx=0\nfpt=0\n", {"1", "1", "0", "0", "1", "3"}},
        {"vexil=1\ngorx=1\ncutoff=6\nfpt=0\n", {"1", "1", "1", "6", "0", "1", "3"}},
        {"vexil=1\ngorx=0\nfpt=1\nthreshold=1e3\n", {"1", "1", "0", "1", "1000.000000", "1", "3"}},
        {"vexil=-2\ngorx=7\ncutoff=2\nfpt=-1\nthreshold=12.5\n",
         {"1", "-2", "7", "2", "-1", "12.500000", "1", "3"}},
        // A key may stand alone with its number as the next item; line breaks do not matter.
        {"vexil= 1 gorx=\n0 fpt=0\n", {"1", "1", "0", "0", "1", "3"}},
    };
    for (const row& r : rows) {
        const program_run run = run_reconstruct("testcases=1\n" + small_case(r.switches));
        EXPECT_EQ(run.status, 0) << r.switches << run.err;
        EXPECT_EQ(first_lines(run, r.echo.size()), r.echo) << r.switches;
        // One result line is expected for each of the two evaluation nodes of small_case,
        // whichever switches are set.
        EXPECT_EQ(run.out_lines().size(), 2u) << r.switches;
    }
}

// A key that the switches make superfluous is an error, not something to skip. The reader reports
// it at the place where it wanted the next key, so the message names that next key as expected and
// the superfluous one as found.
TEST(Script, KeysThatAreNotReadMustBeAbsent) {
    // vexil=0 reads no gorx, cutoff, fpt or threshold; gorx=0 no cutoff; fpt=0 no threshold.
    struct row {
        const char* switches;
        const char* message;
    };
    const row rows[] = {
        {"vexil=0\ngorx=0\n",
         "error: test case 1, line 3: expected \"bandwidth=\" followed by a bandwidth from 0 to "
         "189812531, found \"gorx=0\""},
        {"vexil=1\ngorx=0\ncutoff=6\nfpt=0\n",
         "error: test case 1, line 4: expected \"fpt=\" followed by an integer from -2147483648 to "
         "2147483647, found \"cutoff=6\""},
        {"vexil=1\ngorx=1\ncutoff=6\nfpt=0\nthreshold=1000\n",
         "error: test case 1, line 6: expected \"bandwidth=\" followed by a bandwidth from 0 to "
         "189812531, found \"threshold=1000\""},
    };
    for (const row& r : rows) {
        const program_run run = run_reconstruct("testcases=1\n" + small_case(r.switches));
        EXPECT_EQ(run.status, 2) << r.switches;
        // Calling back() on an empty vector is undefined, so a run without any error text has to
        // stop the test here.
        ASSERT_FALSE(run.err_lines().empty());
        EXPECT_EQ(run.err_lines().back(), r.message);
        EXPECT_EQ(run.out, "");
    }
}

// Zero and negative counts are valid input: the status is 0, the count is echoed as written, and
// no key is asked for after it, although the script ends there.
TEST(Script, CountBelowOneEndsAfterItsEcho) {
    for (const char* count : {"0", "-5"}) {
        const program_run run = run_reconstruct(std::string("testcases=") + count + "\n");
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.err, std::string(count) + "\n");
        EXPECT_EQ(run.out, "");
    }
}

// The echo is checked through one sample node, which also carries its two value parts, and four
// evaluation nodes, which have angles only.
TEST(Script, NodesAreEchoedScaledAndWrapped) {
    // theta/(2 pi) then phi/(2 pi), which is less 1 from 1/2 on: pi -> -1/2, 3 pi/2 -> -1/4,
    // -pi stays -1/2; far longitudes are reduced modulo 1 (7 pi -> -1/2, -3 pi/2 -> 1/4).
    const program_run run = run_reconstruct("testcases=1\nvexil=0\nbandwidth=0\nnodes=1\n"
                                            "3.141592653589793 3.141592653589793 -1.5 2e-3\n"
                                            "nodes_eval=4\n"
                                            "0 4.71238898038469\n"
                                            "1 -3.141592653589793\n"
                                            "2 21.991148575128552\n"
                                            "3 -4.71238898038469\n");
    ASSERT_EQ(run.status, 0) << run.err;
    const auto lines = run.err_lines();
    // The checks below index up to lines[9]. Entries 0 to 3 are the test-case count, vexil,
    // bandwidth and sample count, entry 4 is the sample node, entry 5 the evaluation count, and 6
    // to 9 are the evaluation nodes.
    ASSERT_GE(lines.size(), 10u);
    // Exponents are expected with three digits, as in e-001, which is wider than the two that
    // printf usually gives. The values are the angles divided by 2 pi, while the sample's real and
    // imaginary parts are not scaled.
    EXPECT_EQ(lines[4], "5.000000e-001 -5.000000e-001 -1.500000e+000 2.000000e-003");
    EXPECT_EQ(lines[5], "4");
    EXPECT_EQ(lines[6], "0.000000e+000 -2.500000e-001");
    EXPECT_EQ(lines[7], "1.591549e-001 -5.000000e-001");
    // The longitude 21.99 is 3.5 turns. Taking off whole turns leaves 1/2, which lies just outside
    // the half-open range from -1/2 to 1/2 and so becomes -1/2. The colatitude 2 gives 2/(2 pi) =
    // 0.3183099 and is not wrapped.
    EXPECT_EQ(lines[8], "3.183099e-001 -5.000000e-001");
    EXPECT_EQ(lines[9], "4.774648e-001 2.500000e-001");
}

// Each row: a script, the line it must end with on standard error.
struct bad_case {
    const char* name;
    std::string script;
    // The whole last line without its line break; it is compared in full, so any change of wording
    // in the program has to be repeated here.
    std::string message;
};

// The wording depends on what went wrong. If the key itself is absent or misspelled, the message
// reads "expected KEY followed by RANGE"; if the key is there but its number is bad or missing, it
// reads "expected RANGE after KEY". Node items have no key, so their messages name the node or
// sample, counted from 1, and the total.
std::vector<bad_case> bad_cases() {
    const std::string head = "testcases=1\n";
    const std::string int_range = "an integer from -2147483648 to 2147483647";
    return {
        {"misspelled count key", "testcase=1\n",
         "error: test case 1, line 1: expected \"testcases=\" followed by a test-case count from "
         "-2147483648 "
         "to 2147483647, found \"testcase=1\""},
        {"empty input", "",
         "error: test case 1, line 1: expected \"testcases=\" followed by a test-case count from "
         "-2147483648 "
         "to 2147483647, found the end of the input"},
        {"count beyond int", "testcases=2147483648\n",
         "error: test case 1, line 1: expected a test-case count from -2147483648 to 2147483647 "
         "after "
         "\"testcases=\", found \"testcases=2147483648\""},
        {"missing key", head + "vexil=1\nfpt=0\n",
         "error: test case 1, line 3: expected \"gorx=\" followed by " + int_range +
             ", found \"fpt=0\""},
        {"switch not a number", head + "vexil=yes\n",
         "error: test case 1, line 2: expected " + int_range +
             " after \"vexil=\", found \"vexil=yes\""},
        {"switch beyond int", head + "vexil=99999999999999999999999\n",
         "error: test case 1, line 2: expected " + int_range +
             " after \"vexil=\", found \"vexil=99999999999999999999999\""},
        {"number glued to text", head + "vexil=0\nbandwidth=2x\n",
         "error: test case 1, line 3: expected a bandwidth from 0 to 189812531 after "
         "\"bandwidth=\", found \"bandwidth=2x\""},
        {"threshold not a number", head + "vexil=1\ngorx=0\nfpt=1\nthreshold=high\n",
         "error: test case 1, line 5: expected a number other than nan after \"threshold=\", "
         "found \"threshold=high\""},
        {"threshold nan", head + "vexil=1\ngorx=0\nfpt=1\nthreshold= -nan\n",
         "error: test case 1, line 5: expected a number other than nan after \"threshold=\", "
         "found \"threshold= -nan\""},
        {"negative bandwidth", head + "vexil=0\nbandwidth=-1\n",
         "error: test case 1, line 3: expected a bandwidth from 0 to 189812531 after "
         "\"bandwidth=\", found \"bandwidth=-1\""},
        {"bandwidth beyond its limit", head + "vexil=0\nbandwidth=189812532\n",
         "error: test case 1, line 3: expected a bandwidth from 0 to 189812531 after "
         "\"bandwidth=\", found \"bandwidth=189812532\""},
        {"negative cutoff", head + "vexil=1\ngorx=1\ncutoff=-3\n",
         "error: test case 1, line 4: expected a window cut-off from 0 to 1073741822 after "
         "\"cutoff=\", found \"cutoff=-3\""},
        {"cutoff wider than the fast grid",
         head + "vexil=1\ngorx=1\ncutoff=10\nfpt=0\nbandwidth=5\n",
         "error: test case 1, line 4: expected a window cut-off from 0 to 9 for \"bandwidth=5\" "
         "(line 6), whose grid of 4N = 20 points must hold the window of 2m+2 points, found "
         "\"cutoff=10\""},
        {"negative node count", head + "vexil=0\nbandwidth=1\nnodes=-1\n",
         "error: test case 1, line 4: expected a node count from 0 to 1073741823 after "
         "\"nodes=\", found \"nodes=-1\""},
        {"node count beyond its limit", head + "vexil=0\nbandwidth=1\nnodes=1073741824\n",
         "error: test case 1, line 4: expected a node count from 0 to 1073741823 after "
         "\"nodes=\", found \"nodes=1073741824\""},
        {"negative evaluation count", head + "vexil=0\nbandwidth=0\nnodes=0\nnodes_eval=-2\n",
         "error: test case 1, line 5: expected a node count from 0 to 1073741823 after "
         "\"nodes_eval=\", found \"nodes_eval=-2\""},
        {"colatitude above pi", head + "vexil=0\nbandwidth=1\nnodes=2\n0.5 0 1 0\n3.2 0 1 0\n",
         "error: test case 1, line 6: expected a colatitude theta from 0 to pi (radians) for "
         "sample node 2 of 2, found \"3.2\""},
        {"negative colatitude", head + "vexil=0\nbandwidth=1\nnodes=2\n-0.1 0 1 0\n",
         "error: test case 1, line 5: expected a colatitude theta from 0 to pi (radians) for "
         "sample node 1 of 2, found \"-0.1\""},
        {"colatitude nan", head + "vexil=0\nbandwidth=1\nnodes=1\nnan 0 1 0\n",
         "error: test case 1, line 5: expected a colatitude theta from 0 to pi (radians) for "
         "sample node 1 of 1, found \"nan\""},
        {"longitude infinite", head + "vexil=0\nbandwidth=1\nnodes=1\n1 -inf 1 0\n",
         "error: test case 1, line 5: expected a finite longitude phi (radians) for sample node 1 "
         "of 1, found \"-inf\""},
        {"longitude overflowing to inf", head + "vexil=0\nbandwidth=1\nnodes=1\n1 1e999 1 0\n",
         "error: test case 1, line 5: expected a finite longitude phi (radians) for sample node 1 "
         "of 1, found \"1e999\""},
        {"sample value not a number", head + "vexil=0\nbandwidth=1\nnodes=1\n1 0 1,5 0\n",
         "error: test case 1, line 5: expected a finite number for the real part of sample 1 of "
         "1, found \"1,5\""},
        {"sample value nan", head + "vexil=0\nbandwidth=1\nnodes=1\n1 0 nan 0\n",
         "error: test case 1, line 5: expected a finite number for the real part of sample 1 of "
         "1, found \"nan\""},
        {"sample value infinite", head + "vexil=0\nbandwidth=1\nnodes=1\n1 0 1 -inf\n",
         "error: test case 1, line 5: expected a finite number for the imaginary part of sample 1 "
         "of 1, found \"-inf\""},
        {"sample value beyond double", head + "vexil=0\nbandwidth=1\nnodes=1\n1 0 1e400 0\n",
         "error: test case 1, line 5: expected a finite number for the real part of sample 1 of "
         "1, found \"1e400\""},
        {"cutoff beyond the fast window's range",
         head + "vexil=1\ngorx=1\ncutoff=65\nfpt=0\nbandwidth=40\n",
         "error: test case 1, line 4: expected a window cut-off from 0 to 64 for the fast node "
         "transform of \"bandwidth=40\" (line 6): beyond it the window's values overflow double "
         "precision, found \"cutoff=65\""},
        {"line endings of lone carriage returns", head + "vexil=0\rbandwidth=1\rnodes=x\r",
         "error: test case 1, line 4: expected a node count from 0 to 1073741823 after "
         "\"nodes=\", found \"nodes=x\""},
        {"evaluation colatitude", head + "vexil=0\nbandwidth=0\nnodes=0\nnodes_eval=2\n1 1\n4 1\n",
         "error: test case 1, line 7: expected a colatitude theta from 0 to pi (radians) for "
         "evaluation node 2 of 2, found \"4\""},
        {"end inside the sample nodes", head + "vexil=0\nbandwidth=1\nnodes=2\n0.5 0 1 0\n1 2\n",
         "error: test case 1, line 6: expected a finite number for the real part of sample 2 of "
         "2, found the end of the input"},
        {"end after a key standing alone", head + "vexil=0\nbandwidth=",
         "error: test case 1, line 3: expected a bandwidth from 0 to 189812531 after "
         "\"bandwidth=\", found the end of the input"},
        {"end before the evaluation count", head + "vexil=0\nbandwidth=0\nnodes=0\n\n\n",
         "error: test case 1, line 6: expected \"nodes_eval=\" followed by a node count from 0 to "
         "1073741823, found the end of the input"},
        {"control bytes are shown escaped", head + "vexil=\x1b[2J\n",
         "error: test case 1, line 2: expected " + int_range +
             " after \"vexil=\", found \"vexil=\\x1b[2J\""},
        {"long items are shortened", head + "vexil=0\nbandwidth=" + std::string(5000, '7') + "\n",
         "error: test case 1, line 3: expected a bandwidth from 0 to 189812531 after "
         "\"bandwidth=\", found \"bandwidth=" +
             std::string(50, '7') + "...\""},
        {"second test case", "testcases=2\n" + small_case("vexil=0\n") + "vexil=0\r\nnodes=1\n",
         "error: test case 2, line 12: expected \"bandwidth=\" followed by a bandwidth from 0 to "
         "189812531, found \"nodes=1\""},
    };
}

// The echo of what was read before the bad item may precede the error, so only the last line is
// compared with the message.
TEST(Script, BadInputEndsWithOneErrorLineAndStatusTwo) {
    for (const bad_case& c : bad_cases()) {
        const program_run run = run_reconstruct(c.script);
        EXPECT_EQ(run.status, 2) << c.name;
        const auto lines = run.err_lines();
        ASSERT_FALSE(lines.empty()) << c.name;
        EXPECT_EQ(lines.back(), c.message) << c.name;
        EXPECT_EQ(run.err.back(), '\n') << c.name;
        std::size_t errors = 0;
        // With a start position of 0, rfind can match only at the beginning of the line, so this
        // adds 1 for a line that starts with "error: " and 0 for others.
        for (const auto& line : lines) errors += line.rfind("error: ", 0) == 0;
        EXPECT_EQ(errors, 1u) << c.name;
    }
}

TEST(Script, TestCasesBeforeTheBadOneKeepTheirOutput) {
    const std::string good = small_case("vexil=0\n");
    // The good test case run by itself gives the reference for both streams.
    const program_run alone = run_reconstruct("testcases=1\n" + good);
    ASSERT_EQ(alone.status, 0) << alone.err;
    const program_run run =
        run_reconstruct("testcases=2\n" + good + "vexil=0\nbandwidth=1\nnodes=x\n");
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, alone.out);
    // Standard error: the first test case's lines (after the count), the second one's echo, then
    // the error.
    const std::string first = alone.err.substr(alone.err.find('\n') + 1);
    EXPECT_EQ(run.err, "2\n" + first + "0\n1\n" +
                           "error: test case 2, line 13: expected a node count from 0 to "
                           "1073741823 after \"nodes=\", found \"nodes=x\"\n");
}

TEST(Script, RequestTooLargeForMemoryEndsSilentlyWithStatusOne) {
    // The largest bandwidth passes the reader, but its recurrence tables, about 2^59 bytes,
    // cannot be allocated: the program stops after the echo of the whole test case, without a
    // word of its own.
    const program_run run = run_reconstruct(
        "testcases=1\nvexil=0\nbandwidth=189812531\nnodes=1\n1 1 1 1\nnodes_eval=0\n");
    // Status 1 sets a failure while running apart from status 2, which stands for bad input or
    // arguments.
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    std::string own; // without the notes a sanitizer runtime adds ("==pid==WARNING: ...")
    for (const std::string& line : run.err_lines())
        if (line.rfind("==", 0) != 0) own += line + "\n";
    // The size 268435456 is 2^28, the first power of two above the bandwidth. The final "0" is the
    // echo of nodes_eval, which shows that the whole test case was read before the program
    // stopped.
    EXPECT_EQ(own, "1\n0\n189812531\n1\nnpt = 268435456, npt_exp = 28\nOptimal interpolation!\n"
                   "1.591549e-001 1.591549e-001 1.000000e+000 1.000000e+000\n0\n");
}

TEST(Script, CutoffIsFreeForDirectPathBandwidths) {
    // The window rule holds for the fast path only; N <= 4 never uses the node transform.
    const program_run run =
        run_reconstruct("testcases=1\n" + small_case("vexil=1\ngorx=1\ncutoff=100\nfpt=0\n"));
    EXPECT_EQ(run.status, 0) << run.err;
}

// The whole text must be a decimal number, so a trailing space, a fraction or a hex prefix makes
// the parse fail. A number too large for 64 bits is not a failure: it is clamped to the nearest
// limit, which still lies outside the range of int.
TEST(ScriptItems, IntegersAsTheFormattedInputReadsThem) {
    struct row {
        const char* text;
        bool ok;
        std::int64_t value;
    };
    constexpr auto max = std::numeric_limits<std::int64_t>::max();
    constexpr auto min = std::numeric_limits<std::int64_t>::min();
    const row rows[] = {
        {"0", true, 0},
        {"+17", true, 17},
        {"-0042", true, -42},
        {"", false, 0},
        {"-", false, 0},
        {"1.0", false, 0},
        {"0x10", false, 0},
        {"12 ", false, 0},
        {"9223372036854775807", true, max},
        {"9223372036854775808", true, max},
        {"-9223372036854775808", true, min},
        {"-99999999999999999999999", true, min},
    };
    for (const row& r : rows) {
        std::int64_t value = 0;
        EXPECT_EQ(parse_integer(r.text, value), r.ok) << '"' << r.text << '"';
        // After a failed parse the content of value is not checked, so callers should not rely on
        // it.
        if (r.ok) {
            EXPECT_EQ(value, r.value) << r.text;
        }
    }
}

// Overflow gives infinity and "nan" is accepted, both with a true result, so rejecting values that
// are not finite is left to the caller. Hexadecimal input works in either case: 0x1p-2 is 1 * 2^-2
// = 0.25, and -0X1.8P1 is -1.5 * 2 = -3.
TEST(ScriptItems, DoublesAsTheFormattedInputReadsThem) {
    double v = 0;
    EXPECT_TRUE(parse_double("-2.5e-3", v));
    EXPECT_EQ(v, -2.5e-3);
    EXPECT_TRUE(parse_double("0x1p-2", v));
    EXPECT_EQ(v, 0.25);
    EXPECT_TRUE(parse_double("+7", v));
    EXPECT_EQ(v, 7.0);
    EXPECT_TRUE(parse_double("inf", v));
    EXPECT_TRUE(std::isinf(v));
    EXPECT_TRUE(parse_double("1e999", v));
    EXPECT_TRUE(std::isinf(v));
    EXPECT_TRUE(parse_double("NaN", v));
    EXPECT_TRUE(std::isnan(v));
    EXPECT_TRUE(parse_double("-0X1.8P1", v));
    EXPECT_EQ(v, -3.0);
    EXPECT_TRUE(parse_double("4.9406564584124654e-324", v)); // the smallest denormal
    EXPECT_EQ(v, std::numeric_limits<double>::denorm_min());
    EXPECT_TRUE(parse_double("-1e-999", v)); // below every denormal: -0
    EXPECT_EQ(v, 0.0);
    // -0.0 compares equal to 0.0, so the check above cannot see a lost sign.
    EXPECT_TRUE(std::signbit(v));
    // Several of these start with a valid number, such as "1e", "0x" and "0.5.5", where strtod
    // would stop early and return the part before. Here leftover characters make the parse fail.
    for (const char* bad : {"", "1,5", "e5", "1e", "--1", "+-1", "0.5.5", "0x", "+", "1e+"})
        EXPECT_FALSE(parse_double(bad, v)) << '"' << bad << '"';
}

TEST(ScriptItems, DoublesAgreeWithStrtod) {
    // Every kind of double, written with 17 and with 6 significant digits, reads back as the
    // C library reads it.
    std::mt19937_64 bits(7);
    char text[64];
    for (int i = 0; i < 100000; ++i) {
        // Random bit patterns spread evenly over the exponents, not over the values. One pattern
        // in 2048 has the highest exponent and one in 2048 the lowest, so 100000 rounds bring
        // about 50 NaNs and about 50 denormals.
        const double v = std::bit_cast<double>(bits());
        for (const char* format : {"%.17g", "%.6e", "%a"}) {
            std::snprintf(text, sizeof text, format, v);
            double parsed = 0;
            ASSERT_TRUE(parse_double(text, parsed)) << text;
            // The reference is strtod on the same text, not v, because six digits after the point
            // do not bring back the original number.
            const double expected = std::strtod(text, nullptr);
            // A NaN is unequal to itself and its sign and payload may differ between parsers, so
            // only its kind is compared. Other values are compared bit by bit, which also tells -0
            // from 0.
            if (std::isnan(expected))
                ASSERT_TRUE(std::isnan(parsed)) << text;
            else
                ASSERT_EQ(std::bit_cast<std::uint64_t>(parsed),
                          std::bit_cast<std::uint64_t>(expected))
                    << text;
        }
    }
}

TEST(CommandLine, HelpVersionAndUnknownArguments) {
    const program_run help = run_reconstruct("", {"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("Usage: gorx-reconstruct", 0), 0u);
    for (const char* key : {"testcases=", "vexil=", "gorx=", "cutoff=", "fpt=", "threshold=",
                            "bandwidth=", "nodes=", "nodes_eval="})
        EXPECT_NE(help.out.find(key), std::string::npos) << key;
    EXPECT_EQ(help.err, "");

    const program_run version = run_reconstruct("", {"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, std::string("gorx-reconstruct ") + GORX_VERSION + "\n");

    struct row {
        std::vector<std::string> args;
        const char* first_line;
    };
    // A lone "-" is not accepted as a name for standard input, and --help followed by something
    // else is an error instead of printing the help.
    const row rows[] = {
        {{"--frobnicate"}, "error: unknown argument \"--frobnicate\""},
        {{"-"}, "error: unknown argument \"-\""},
        {{"--help", "extra"}, "error: unexpected argument \"extra\" after --help"},
    };
    for (const row& r : rows) {
        // The script must not be read.
        const program_run run = run_reconstruct("testcases=0\n", r.args);
        // Had the script been read, its count of 0 would have been echoed and the status would be
        // 0. Status 2 with the error as the first line rules that out.
        EXPECT_EQ(run.status, 2) << r.first_line;
        EXPECT_EQ(run.out, "");
        ASSERT_FALSE(run.err_lines().empty());
        // The first line is checked here, not the last, because the usage text follows the error.
        EXPECT_EQ(run.err_lines().front(), r.first_line);
        EXPECT_NE(run.err.find("Usage: gorx-reconstruct"), std::string::npos);
    }
}

} // namespace
