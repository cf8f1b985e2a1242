// The names, texts and checks the commands work out, without a server.
#include "app/Commands.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace std::string_literals;

// The stamp keeps only the last two digits of the year and drops seconds and milliseconds, so
// 2024-06-19 22:17:59.999 gives "240619_2217" and the year 2100 gives "00".
TEST(CommandNames, TimeStampIsYearMonthDayHourMinuteWithLeadingZeros) {
    EXPECT_EQ(app::BackupTimeStamp({2024, 6, 19, 22, 17, 59, 999}), "240619_2217");
    EXPECT_EQ(app::BackupTimeStamp({2009, 1, 2, 3, 4, 5, 0}), "090102_0304");
    EXPECT_EQ(app::BackupTimeStamp({2100, 12, 31, 0, 0, 0, 0}), "001231_0000");
    // The file name is the same stamp placed between a fixed prefix and the ".fbk" extension.
    EXPECT_EQ(app::BackupFileName({2024, 6, 19, 22, 17, 0, 0}), "SLV_Backup_240619_2217.fbk");
}

// Trailing slashes are stripped before exactly one is added. A bare root stays "/", and an empty
// folder leaves the name on its own.
TEST(CommandNames, JoinPutsExactlyOneSeparatorBetween) {
    EXPECT_EQ(app::JoinFolder("/data/backup/", "a.fbk"), "/data/backup/a.fbk");
    EXPECT_EQ(app::JoinFolder("/data/backup", "a.fbk"), "/data/backup/a.fbk");
    EXPECT_EQ(app::JoinFolder("/data/backup//", "a.fbk"), "/data/backup/a.fbk");
    EXPECT_EQ(app::JoinFolder("/", "a.fbk"), "/a.fbk");
    EXPECT_EQ(app::JoinFolder("백업", "a.fbk"), "백업/a.fbk");
    EXPECT_EQ(app::JoinFolder("", "a.fbk"), "a.fbk");
}

// The last four characters of the file name are dropped, whatever they are, before the Korean
// suffix and a lower-case ".fdb" are added. "abc" has fewer than four, so the whole name goes.
TEST(CommandNames, RestoreTargetSitsBesideTheDatabase) {
    EXPECT_EQ(app::RestoreTargetPath("/db/SOLVANE.FDB"), "/db/SOLVANE복원.fdb");
    EXPECT_EQ(app::RestoreTargetPath("/db/abc"), "/db/복원.fdb");
    EXPECT_EQ(app::RestoreTargetPath("/db/abcd"), "/db/복원.fdb");
    EXPECT_EQ(app::RestoreTargetPath("/db/솔바네.fdb"), "/db/솔바네복원.fdb");
    EXPECT_EQ(app::RestoreTargetPath("x.fdb"), "x복원.fdb");
    // The file-name part is cut, never the folder part.
    EXPECT_EQ(app::RestoreTargetPath("/db.old/ab"), "/db.old/복원.fdb");
}

// This is the same cut as for the restore target, with "~" in place of the Korean suffix.
TEST(CommandNames, AsideNameReplacesTheLastFourCharacters) {
    EXPECT_EQ(app::AsideDatabasePath("/db/SOLVANE.FDB"), "/db/SOLVANE~.fdb");
    EXPECT_EQ(app::AsideDatabasePath("/db/솔바네.fdb"), "/db/솔바네~.fdb");
    EXPECT_EQ(app::AsideDatabasePath("abc"), "~.fdb");
    // The folder part is never cut into.
    EXPECT_EQ(app::AsideDatabasePath("/db.old/ab"), "/db.old/~.fdb");
}

// Names without a four-character extension are cut by characters, never
// inside a UTF-8 sequence; each broken byte counts as one character.
TEST(CommandNames, CutsCountCharactersNotBytes) {
    struct TCase {
        std::string Database, Restore, Aside;
    };
    const TCase cases[] = {
        {"/data/가나", "/data/복원.fdb", "/data/~.fdb"},
        {"/data/가나다라마", "/data/가복원.fdb", "/data/가~.fdb"},
        {"/data/솔바네DB1", "/data/솔바복원.fdb", "/data/솔바~.fdb"},
        {"/data/x\xFF\xFE"
         "yz.",
         "/data/x\xFF"
         "복원.fdb",
         "/data/x\xFF~.fdb"},
        {"/data/\xEA\xB0"
         "abcd",
         "/data/\xEA\xB0"
         "복원.fdb",
         "/data/\xEA\xB0~.fdb"},
    };
    // Streaming the database path names the failing case in the report.
    for (const TCase& c : cases) {
        EXPECT_EQ(app::RestoreTargetPath(c.Database), c.Restore) << c.Database;
        EXPECT_EQ(app::AsideDatabasePath(c.Database), c.Aside) << c.Database;
    }
    // The emoji is four bytes but one character, so dropping two leaves it and dropping three
    // leaves nothing. An empty string stays empty even when more characters are asked for.
    EXPECT_EQ(app::DropLastChars("😀ab", 2), "😀");
    EXPECT_EQ(app::DropLastChars("😀ab", 3), "");
    EXPECT_EQ(app::DropLastChars("", 4), "");
}

// The "/port" part is left out, and the square brackets around an IPv6 address go with it.
TEST(CommandNames, ServerHostLeavesOutThePort) {
    EXPECT_EQ(app::ServerHost("127.0.0.1"), "127.0.0.1");
    EXPECT_EQ(app::ServerHost("127.0.0.1/3050"), "127.0.0.1");
    EXPECT_EQ(app::ServerHost("[::1]/3050"), "::1");
    EXPECT_EQ(app::ServerHost("srv"), "srv");
}

// A trailing blank after the closing line is still accepted, but progress lines and the empty
// string are not.
TEST(CommandNames, RestoreIsCompleteOnlyWithItsClosingLine) {
    EXPECT_TRUE(app::IsRestoreClosingLine("gbak:finishing, closing, and going home"));
    EXPECT_TRUE(app::IsRestoreClosingLine("gbak:finishing, closing, and going home "));
    EXPECT_FALSE(app::IsRestoreClosingLine("gbak:   40000 records restored"));
    EXPECT_FALSE(app::IsRestoreClosingLine(""));
}

} // namespace
