// The reply parsers on their own: every accepted reply lies inside the
// buffer, everything else is unexpected output.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ServiceTestUtil.h"

using namespace fib;
using svctest::Bytes;

namespace {

// One table row: the reply bytes, the size handed to the parser, and the expected status and text.
// A bufferSize below the reply's length narrows the parse window without dropping bytes, and a
// larger one pads the reply with zeros.
struct LineCase {
    const char* title;
    std::string reply;
    size_t bufferSize; // 0: the reply's own size
    TReplyStatus status;
    std::string text;
};

class LineReplyTest : public ::testing::TestWithParam<LineCase> {};

TEST_P(LineReplyTest, Parses) {
    const LineCase& c = GetParam();
    std::string buffer = c.reply;
    // Zero stands for the reply's own length, so most rows need no size; "server line" passes
    // 32000 instead, as a full query buffer would.
    const size_t size = c.bufferSize == 0 ? buffer.size() : c.bufferSize;
    // Growing to the larger of the two keeps every reply byte when the window is smaller and
    // zero-fills past them when it is larger, so all size bytes exist in the string.
    buffer.resize(std::max(size, buffer.size()), '\0');
    const TLineReply r = ParseLineReply(buffer.data(), size);
    EXPECT_EQ(static_cast<int>(r.Status), static_cast<int>(c.status)) << c.title;
    if (r.Status == TReplyStatus::Ok) {
        // Asserted rather than expected, so an offset past the window stops the test before substr
        // runs.
        ASSERT_LE(r.TextOffset + r.TextLength, size);
        EXPECT_EQ(buffer.substr(r.TextOffset, r.TextLength), c.text) << c.title;
    }
}

// A server-style line with its trailing blank; it is shorter than 256 bytes, so the high length
// byte in its row is 0.
const std::string Gbak = "gbak:readied database /var/tmp/x.fdb for backup ";

// Each line reply is the item byte, a two-byte length low byte first, the text, then the end
// marker 1. "marker on the last byte" is 3+5+1 = 9 bytes, so size 9 parses and size 8 cuts the
// marker off; "high length byte" encodes 0x00,0x01 = 256; a zero byte ends the text early, so
// "ab\0de" yields "ab" and a leading zero yields nothing; a marker other than 1, another item, or
// fewer than three bytes are unexpected.
INSTANTIATE_TEST_SUITE_P(
    Replies, LineReplyTest,
    ::testing::Values(
        LineCase{"end of output", Bytes({0x3E, 0, 0, 1}), 0, TReplyStatus::EndOfOutput, ""},
        LineCase{"five letters", Bytes({0x3E, 5, 0}) + "abcde" + Bytes({1}), 0, TReplyStatus::Ok,
                 "abcde"},
        LineCase{"server line", Bytes({0x3E, static_cast<int>(Gbak.size()), 0}) + Gbak + Bytes({1}),
                 32000, TReplyStatus::Ok, Gbak},
        LineCase{"truncated", Bytes({0x3E, 5, 0}) + "abcde" + Bytes({2}), 0,
                 TReplyStatus::Unexpected, ""},
        LineCase{"wrong item", Bytes({0x43, 0, 0, 1}), 0, TReplyStatus::Unexpected, ""},
        LineCase{"length past the buffer", Bytes({0x3E, 0xFF, 0xFF, 1}), 16,
                 TReplyStatus::Unexpected, ""},
        LineCase{"marker just past the buffer", Bytes({0x3E, 5, 0}) + "abcde" + Bytes({1}), 8,
                 TReplyStatus::Unexpected, ""},
        LineCase{"marker on the last byte", Bytes({0x3E, 5, 0}) + "abcde" + Bytes({1}), 9,
                 TReplyStatus::Ok, "abcde"},
        LineCase{"zero byte inside the line",
                 Bytes({0x3E, 5, 0}) + std::string("ab\0de", 5) + Bytes({1}), 0, TReplyStatus::Ok,
                 "ab"},
        LineCase{"zero byte first", Bytes({0x3E, 2, 0, 0, 'x', 1}), 0, TReplyStatus::Ok, ""},
        LineCase{"high length byte", Bytes({0x3E, 0x00, 0x01}) + std::string(256, 'q') + Bytes({1}),
                 0, TReplyStatus::Ok, std::string(256, 'q')},
        LineCase{"too short for a length", Bytes({0x3E, 0}), 0, TReplyStatus::Unexpected, ""},
        LineCase{"empty", "", 0, TReplyStatus::Unexpected, ""}));

// A null buffer with a nonzero size must come back as unexpected output from both parsers.
TEST(LineReply, NullBuffer) {
    EXPECT_EQ(ParseLineReply(nullptr, 100).Status, TReplyStatus::Unexpected);
    EXPECT_EQ(ParseRunningReply(nullptr, 100).Status, TReplyStatus::Unexpected);
}

// Like LineCase without a size: the bulk parser always gets exactly the reply's bytes.
struct OutputCase {
    const char* title;
    std::string reply;
    TReplyStatus status;
    std::string text;
};

class OutputReplyTest : public ::testing::TestWithParam<OutputCase> {};

TEST_P(OutputReplyTest, Parses) {
    const OutputCase& c = GetParam();
    const TOutputReply r = ParseOutputReply(c.reply.data(), c.reply.size());
    EXPECT_EQ(static_cast<int>(r.Status), static_cast<int>(c.status)) << c.title;
    // End of output is checked here too, so it must also carry an in-range, here empty, text.
    if (r.Status != TReplyStatus::Unexpected) {
        ASSERT_LE(r.TextOffset + r.TextLength, c.reply.size());
        EXPECT_EQ(c.reply.substr(r.TextOffset, r.TextLength), c.text) << c.title;
    }
}

// A bulk reply is item 0x3F, a two-byte length, the raw text with its newlines kept, any marks,
// then 1. Marks 2, 0x40 and 0x04 leave the status Ok; mark 3 or a missing final 1 is unexpected.
// Empty text with no marks means the end of output, while empty text followed by a mark is an Ok
// reply with nothing in it.
INSTANTIATE_TEST_SUITE_P(
    Replies, OutputReplyTest,
    ::testing::Values(
        OutputCase{"buffer full", Bytes({0x3F, 3, 0}) + "a\nb" + Bytes({2, 1}), TReplyStatus::Ok,
                   "a\nb"},
        OutputCase{"wait ended", Bytes({0x3F, 0, 0, 0x40, 1}), TReplyStatus::Ok, ""},
        OutputCase{"not ready", Bytes({0x3F, 0, 0, 0x04, 1}), TReplyStatus::Ok, ""},
        OutputCase{"last output", Bytes({0x3F, 2, 0}) + "z\n" + Bytes({1}), TReplyStatus::Ok,
                   "z\n"},
        OutputCase{"end of output", Bytes({0x3F, 0, 0, 1}), TReplyStatus::EndOfOutput, ""},
        OutputCase{"marks without end", Bytes({0x3F, 0, 0, 2, 0x40}), TReplyStatus::Unexpected, ""},
        OutputCase{"foreign mark", Bytes({0x3F, 0, 0, 3, 1}), TReplyStatus::Unexpected, ""},
        OutputCase{"length past the reply", Bytes({0x3F, 9, 0}) + "ab" + Bytes({1}),
                   TReplyStatus::Unexpected, ""},
        OutputCase{"line reply", Bytes({0x3E, 0, 0, 1}), TReplyStatus::Unexpected, ""},
        OutputCase{"empty", "", TReplyStatus::Unexpected, ""}));

// SplitOutputLines appends finished lines and returns how many it added, keeping an unfinished
// tail in carry for the next call. Each newline becomes a trailing blank, so "thr" carried plus
// "ee\n\n" gives "three " and " "; a zero byte ends the line and drops the rest up to the newline.
TEST(OutputLines, SplitLikeTheLineQueryAndBoundTheCarry) {
    struct Case {
        std::string carry;
        std::string output;
        size_t longest;
        std::vector<std::string> lines;
        std::string carryAfter;
    };
    // With longest 4, "ab" plus "cdefg\nh" yields "abcd" at the limit with no blank, then "efg ";
    // with longest 0 each character comes out alone; empty output adds nothing and leaves the
    // carry as it was.
    const Case cases[] = {
        {"", "one\ntwo\nthr", 100, {"one ", "two "}, "thr"},
        {"thr", "ee\n\n", 100, {"three ", " "}, ""},
        {"", std::string("a\0b\nc", 5), 100, {"a"}, "c"},
        {"ab", "cdefg\nh", 4, {"abcd", "efg "}, "h"},
        {"", "xyz", 0, {"x", "y", "z"}, ""},
        {"keep", "", 10, {}, "keep"},
    };
    for (const Case& c : cases) {
        std::string carry = c.carry;
        std::vector<std::string> lines;
        EXPECT_EQ(SplitOutputLines(carry, c.output, c.longest, lines), c.lines.size()) << c.output;
        EXPECT_EQ(lines, c.lines) << c.output;
        EXPECT_EQ(carry, c.carryAfter) << c.output;
    }
}

struct RunningCase {
    std::string reply;
    TReplyStatus status;
    bool running;
};

class RunningReplyTest : public ::testing::TestWithParam<RunningCase> {};

TEST_P(RunningReplyTest, Parses) {
    const RunningCase& c = GetParam();
    const TRunningReply r = ParseRunningReply(c.reply.data(), c.reply.size());
    EXPECT_EQ(static_cast<int>(r.Status), static_cast<int>(c.status)) << svctest::Hex(c.reply);
    EXPECT_EQ(r.Running, c.running) << svctest::Hex(c.reply);
}

// The running reply is item 0x43 and a four-byte integer, low byte first, and the final 1 may be
// absent. Only the value 1 reads as running: 2, and the five-byte reply whose integer bytes are
// 1,0,0,1, both read as false. Another item or fewer than four integer bytes is unexpected, and
// Running is then false.
INSTANTIATE_TEST_SUITE_P(
    Replies, RunningReplyTest,
    ::testing::Values(RunningCase{Bytes({0x43, 1, 0, 0, 0, 1}), TReplyStatus::Ok, true},
                      RunningCase{Bytes({0x43, 0, 0, 0, 0, 1}), TReplyStatus::Ok, false},
                      RunningCase{Bytes({0x43, 2, 0, 0, 0}), TReplyStatus::Ok, false},
                      RunningCase{Bytes({0x43, 1, 0, 0, 1}), TReplyStatus::Ok, false},
                      RunningCase{Bytes({0x3E, 1, 0, 0, 0}), TReplyStatus::Unexpected, false},
                      RunningCase{Bytes({0x02, 1, 0, 0, 0}), TReplyStatus::Unexpected, false},
                      RunningCase{Bytes({0x43, 1, 0, 0}), TReplyStatus::Unexpected, false}));

// The server's version: the reply's text, and the numbers after the
// platform prefix's "V" (or "T"), as the servers here and older ones state
// them.
struct VersionCase {
    std::string reply;
    bool ok;
    std::string text;
    // The dotted numbers after the prefix letter; any not stated stay 0.
    int major, minor, release, build;
};

class VersionReplyTest : public ::testing::TestWithParam<VersionCase> {};

// A failed reply parse ends the row early, so failing rows check nothing but the return value.
TEST_P(VersionReplyTest, Parses) {
    const VersionCase& c = GetParam();
    std::string text;
    ASSERT_EQ(ParseServerVersionReply(c.reply.data(), c.reply.size(), text), c.ok)
        << svctest::Hex(c.reply);
    if (!c.ok) {
        return;
    }
    EXPECT_EQ(text, c.text);
    const TServerVersion v = ParseServerVersion(text);
    EXPECT_EQ(v.Text, c.text);
    EXPECT_EQ((std::vector<int>{v.Major, v.Minor, v.Release, v.Build}),
              (std::vector<int>{c.major, c.minor, c.release, c.build}))
        << c.text;
}

// Builds item 0x37 with a one-byte length, so the text must stay under 256 bytes; end lets a row
// put another marker in place of 1.
std::string VersionReply(const std::string& text, int end = 1) {
    return Bytes({0x37, static_cast<int>(text.size()), 0}) + text + Bytes({end});
}

// "LI-V5" gives only the major number; "Firebird" and "LI-X9.9", with no "V" or "T" after a
// prefix, give all zeros but keep their text. A marker of 2, a length of 40 over seven text bytes,
// or a line reply all fail.
INSTANTIATE_TEST_SUITE_P(
    Replies, VersionReplyTest,
    ::testing::Values(VersionCase{VersionReply("LI-V3.0.11.33637 Firebird 3.0"), true,
                                  "LI-V3.0.11.33637 Firebird 3.0", 3, 0, 11, 33637},
                      VersionCase{VersionReply("LI-V4.0.5.3140 Firebird 4.0"), true,
                                  "LI-V4.0.5.3140 Firebird 4.0", 4, 0, 5, 3140},
                      VersionCase{VersionReply("WI-V2.5.9.27139 Firebird 2.5"), true,
                                  "WI-V2.5.9.27139 Firebird 2.5", 2, 5, 9, 27139},
                      VersionCase{VersionReply("WI-T6.0.0.123 Firebird 6.0 Initial"), true,
                                  "WI-T6.0.0.123 Firebird 6.0 Initial", 6, 0, 0, 123},
                      VersionCase{VersionReply("Firebird"), true, "Firebird", 0, 0, 0, 0},
                      VersionCase{VersionReply("LI-X9.9"), true, "LI-X9.9", 0, 0, 0, 0},
                      VersionCase{VersionReply("LI-V5"), true, "LI-V5", 5, 0, 0, 0},
                      VersionCase{VersionReply("LI-V3.0", 2), false, "", 0, 0, 0, 0},
                      VersionCase{Bytes({0x37, 40, 0}) + "LI-V3.0" + Bytes({1}), false, "", 0, 0, 0,
                                  0},
                      VersionCase{Bytes({0x3E, 1, 0, 'x', 1}), false, "", 0, 0, 0, 0}));

} // namespace
