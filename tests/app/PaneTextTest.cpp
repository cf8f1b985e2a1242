// The output box's text: hundreds of thousands of lines held for their bytes
// and little more, appended without touching what is held; the caret, the
// selection and what a user's typing does to the lines.
#include "app/PaneText.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using app::TPaneText;
using app::TTextPos;

std::string NoRepair(std::string_view) {
    ADD_FAILURE() << "a valid line went through the repair";
    return {};
}

TEST(PaneTextTest, HundredsOfThousandsOfLinesCostTheirBytesAndLittleMore) {
    TPaneText text;
    const auto line = [](size_t i) {
        return "gbak:    writing index RDB$" + std::to_string(i) + std::string(i % 40, ' ');
    };
    size_t bytes = 0;
    const char* firstBytes = nullptr;
    std::vector<std::string> batch;
    for (size_t i = 0; i < 300000; ++i) {
        batch.push_back(line(i));
        bytes += batch.back().size();
        if (batch.size() == 500) {
            text.Append(batch, &NoRepair);
            batch.clear();
            firstBytes = firstBytes != nullptr ? firstBytes : text.Line(0).data();
            // The box follows its output.
            ASSERT_EQ(text.Caret(), text.End());
            ASSERT_FALSE(text.HasSelection());
        }
    }
    ASSERT_EQ(text.LineCount(), 300000u);
    // What is held stays where it is: appending never moves or copies it.
    EXPECT_EQ(text.Line(0).data(), firstBytes);
    for (const size_t i : {0u, 1u, 65535u, 123457u, 299999u}) {
        EXPECT_EQ(text.Line(i), line(i)) << i;
    }
    // The lines' bytes, where each ends (2 bytes), and the spare end of each
    // block of 64 KiB (a line keeps to one block).
    const size_t blocks = bytes / (64 * 1024) + 1;
    EXPECT_LE(text.HeldBytes(), bytes + 2 * 300000 + blocks * 80 + 64 * 1024);
    EXPECT_EQ(text.Lines().size(), 300000u);

    text.Clear();
    EXPECT_EQ(text.LineCount(), 0u);
    EXPECT_EQ(text.HeldBytes(), 0u);
    EXPECT_EQ(text.Text("\n"), "");
}

TEST(PaneTextTest, LinesOfEveryLengthAndBytesThatAreNotUtf8) {
    TPaneText text;
    const std::string block(100 * 1024, 'x');        // longer than a block
    const std::string huge(17 * 1024 * 1024, 'y');   // a block of its own
    const std::string broken = "\xC0\xAF gbak \xFF"; // overlong '/', a stray byte
    std::vector<std::string> repaired;
    text.Append({"", "짧은 줄", block, "after", huge, broken, "end"}, [&](std::string_view bytes) {
        repaired.emplace_back(bytes);
        return std::string("(repaired)");
    });
    EXPECT_EQ(repaired, std::vector<std::string>{broken});
    EXPECT_EQ(text.Lines(),
              (std::vector<std::string>{"", "짧은 줄", block, "after", huge, "(repaired)", "end"}));
    for (const std::string& valid :
         {std::string("가"), std::string("\xF0\x9F\x98\x80"), std::string("plain")}) {
        EXPECT_TRUE(TPaneText::IsValidUtf8(valid)) << valid;
    }
    for (const std::string& invalid :
         {std::string("\xE0\x80\x80"), std::string("\xED\xA0\x80"), std::string("\xE3\x81"),
          std::string("\xF4\x90\x80\x80"), std::string("\x80")}) {
        EXPECT_FALSE(TPaneText::IsValidUtf8(invalid));
    }
}

TEST(PaneTextTest, CharactersWordsAndUtf16Columns) {
    TPaneText text;
    // "가" is 3 bytes, the emoji 4 bytes and two UTF-16 units.
    text.Append({"a가\xF0\x9F\x98\x80"
                 "b",
                 "gbak:  writing  T_1"},
                &NoRepair);
    EXPECT_EQ(text.NextChar({0, 1}), (TTextPos{0, 4}));
    EXPECT_EQ(text.PreviousChar({0, 8}), (TTextPos{0, 4}));
    EXPECT_EQ(text.NextChar({0, 9}), (TTextPos{1, 0})); // over the line end
    EXPECT_EQ(text.PreviousChar({1, 0}), (TTextPos{0, 9}));
    EXPECT_EQ(text.NextChar(text.End()), text.End());
    // A column inside a character is taken as its start.
    text.MoveCaret({0, 2}, false);
    EXPECT_EQ(text.Caret(), (TTextPos{0, 1}));

    const std::string_view first = text.Line(0);
    EXPECT_EQ(TPaneText::Utf16Index(first, 4), 2u);
    EXPECT_EQ(TPaneText::Utf16Index(first, 8), 4u);
    EXPECT_EQ(TPaneText::ColumnOfUtf16(first, 4), 8u);
    EXPECT_EQ(TPaneText::ColumnOfUtf16(first, 3), 4u); // inside the pair
    EXPECT_EQ(TPaneText::ColumnOfUtf16(first, 99), first.size());

    // "gbak:  writing  T_1": words, the ":" alone, runs of blanks.
    EXPECT_EQ(text.WordAt({1, 2}), (std::pair<size_t, size_t>{0, 4}));
    EXPECT_EQ(text.WordAt({1, 4}), (std::pair<size_t, size_t>{4, 5}));
    EXPECT_EQ(text.WordAt({1, 5}), (std::pair<size_t, size_t>{5, 7}));
    EXPECT_EQ(text.WordAt({1, 19}), (std::pair<size_t, size_t>{16, 19}));
    EXPECT_EQ(text.WordStep({1, 0}, true), (TTextPos{1, 4}));
    EXPECT_EQ(text.WordStep({1, 5}, true), (TTextPos{1, 7}));
    EXPECT_EQ(text.WordStep({1, 7}, true), (TTextPos{1, 16}));
    EXPECT_EQ(text.WordStep({1, 16}, false), (TTextPos{1, 7}));
    EXPECT_EQ(text.WordStep({1, 0}, false), (TTextPos{0, 9}));
}

TEST(PaneTextTest, SelectionGivesExactlyTheSelectedText) {
    TPaneText text;
    text.Append({"====== 백업 시작 ======", "gbak:readied database", "", "끝"}, &NoRepair);
    text.Select({0, 7}, {1, 4}); // from "백업" to "gbak"
    EXPECT_EQ(text.SelectedText("\r\n"), "백업 시작 ======\r\ngbak");
    text.Select({3, 3}, {1, 4}); // backwards, over an empty line
    EXPECT_EQ(text.SelectedText("\n"), ":readied database\n\n끝");
    EXPECT_EQ(text.SelectionStart(), (TTextPos{1, 4}));
    text.Select({0, 2}, {0, 2});
    EXPECT_EQ(text.SelectedText("\n"), "");
    text.SelectAll();
    EXPECT_EQ(text.SelectedText("\n"), text.Text("\n"));
    // Out of range positions are clamped.
    text.Select({9, 9}, {2, 40});
    EXPECT_EQ(text.Anchor(), text.End());
    EXPECT_EQ(text.Caret(), (TTextPos{2, 0}));
    // Appending follows the end and drops the selection.
    text.Append({"more"}, &NoRepair);
    EXPECT_EQ(text.Caret(), (TTextPos{4, 4}));
    EXPECT_FALSE(text.HasSelection());
}

struct TEditCase {
    const char* Name;
    std::vector<std::string> Before;
    TTextPos Anchor;
    TTextPos Caret;
    char Action; // t: type Typed, b: backspace, d: delete
    std::string Typed;
    std::vector<std::string> After;
    TTextPos CaretAfter;
};

TEST(PaneTextTest, EditsAsAUserTypes) {
    // clang-format off
    const std::vector<TEditCase> cases = {
        {"typing into an empty box makes its first line",
         {}, {}, {}, 't', "typed", {"typed"}, {0, 5}},
        {"typing in a line",
         {"gbak: 1 record"}, {0, 6}, {0, 6}, 't', "가", {"gbak: 가1 record"}, {0, 9}},
        {"Enter splits a line",
         {"ab"}, {0, 1}, {0, 1}, 't', "\n", {"a", "b"}, {1, 0}},
        {"a pasted text breaks lines at \\r\\n and \\n",
         {"xy"}, {0, 1}, {0, 1}, 't', "1\r\n2\n3", {"x1", "2", "3y"}, {2, 1}},
        {"typing replaces a selection over lines",
         {"one", "two", "three"}, {0, 1}, {2, 2}, 't', "-", {"o-ree"}, {0, 2}},
        {"backspace takes a whole Hangul character",
         {"한글"}, {0, 6}, {0, 6}, 'b', "", {"한"}, {0, 3}},
        {"backspace at a line's start joins it to the one before",
         {"a", "b"}, {1, 0}, {1, 0}, 'b', "", {"ab"}, {0, 1}},
        {"backspace at the start does nothing",
         {"a"}, {0, 0}, {0, 0}, 'b', "", {"a"}, {0, 0}},
        {"delete at a line's end joins the next",
         {"a", "b"}, {0, 1}, {0, 1}, 'd', "", {"ab"}, {0, 1}},
        {"delete removes a selection",
         {"abc", "def"}, {1, 1}, {0, 1}, 'd', "", {"aef"}, {0, 1}},
        {"deleting everything leaves one empty line",
         {"abc", "def"}, {0, 0}, {1, 3}, 'd', "", {""}, {0, 0}},
    };
    // clang-format on
    for (const TEditCase& c : cases) {
        TPaneText text;
        text.Append(c.Before, &NoRepair);
        text.Select(c.Anchor, c.Caret);
        const uint64_t edits = text.Edits();
        switch (c.Action) {
        case 't':
            text.ReplaceSelection(c.Typed);
            break;
        case 'b':
            text.DeleteBackward();
            break;
        default:
            text.DeleteForward();
            break;
        }
        EXPECT_EQ(text.Lines(), c.After) << c.Name;
        EXPECT_EQ(text.Caret(), c.CaretAfter) << c.Name;
        EXPECT_FALSE(text.HasSelection()) << c.Name;
        if (c.After != c.Before) {
            EXPECT_GT(text.Edits(), edits) << c.Name;
        }
    }
}

TEST(PaneTextTest, ManyEditsDoNotGrowTheStoreWithoutBound) {
    const std::string line = "gbak:    writing data for table T_123";
    TPaneText text;
    text.Append(std::vector<std::string>(50000, line), &NoRepair);
    const size_t held = text.HeldBytes();
    // A user types 200 characters into a line in the middle, Enter twice,
    // and erases it all again: each keystroke writes the lines from the
    // edited one's block on anew.
    text.MoveCaret({25000, 5}, false);
    for (int i = 0; i < 200; ++i) {
        text.ReplaceSelection(i % 100 == 0 ? "\n" : "x");
    }
    EXPECT_EQ(text.LineCount(), 50002u);
    EXPECT_EQ(text.Line(25001), std::string(99, 'x'));
    EXPECT_EQ(text.Line(25002).size(), 99u + line.size() - 5);
    for (int i = 0; i < 200; ++i) {
        text.DeleteBackward();
    }
    EXPECT_EQ(text.Line(25000), line);
    EXPECT_EQ(text.Line(49999), line);
    EXPECT_EQ(text.LineCount(), 50000u);
    EXPECT_LE(text.HeldBytes(), held + 64 * 1024);
}

} // namespace
