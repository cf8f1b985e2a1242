// The make-server record: it reads back exactly as written, whatever its
// values hold, and a damaged or foreign record is refused, never half read.
#include "app/MakeServerJournal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "platform/Files.h"
#include "testsupport/Files.h"

namespace {

// Builds a record whose values sit at the edges: Process at the largest 32-bit unsigned value, so
// any narrowing shows up on read-back, plus Korean bytes in the paths and CR LF in SettingsBefore.
app::TMakeServerRecord SampleRecord() {
    app::TMakeServerRecord record;
    record.Step = app::TMakeServerStep::Restoring;
    record.Process = 4294967295U;
    record.Computer = "pc-1";
    record.Started = "2026-12-13 07:15:40";
    record.ToolFolder = "/suite/";
    record.Database = "/data/솔바네 DB/SOLVANE.FDB";
    record.Aside = "/data/솔바네 DB/SOLVANE~.fdb";
    record.Original = "2049:131077";
    record.Backup = "/backup/SLV_Backup_240619_2217.fbk";
    record.Server = "127.0.0.1";
    record.Stopped = {"Solvane.exe", "SLVServer.exe"};
    record.Settings = {{"SYSTEM", "SvrIP", "127.0.0.1"}, {"SYSSETUP", "DBBackPOS", "/backup/"}};
    record.SettingsExisted = true;
    record.SettingsBefore = "[SYSTEM]\r\nDBSvrIP=srv\r\n\x00\xff=";
    // The appended NUL byte makes the value end in a byte that a read based on C strings would cut
    // off.
    record.SettingsBefore.push_back('\0');
    return record;
}

TEST(MakeServerJournal, EveryRecordReadsBackAsWritten) {
    std::vector<app::TMakeServerRecord> records;
    records.push_back(SampleRecord());
    // Values with every byte that the format escapes, at every step.
    app::TMakeServerRecord odd = SampleRecord();
    odd.Database = "/a\\b\nc\rd\te\x01\x7f=f";
    odd.Settings = {{"S\tX", "K=\\", "v\n"}};
    odd.Stopped.clear();
    odd.Original.clear();
    odd.SettingsExisted = false;
    odd.SettingsBefore.clear();
    // Each listed step is formatted and parsed once; Restoring is already covered by the sample
    // record.
    for (const auto step :
         {app::TMakeServerStep::StoppingPrograms, app::TMakeServerStep::MovingAside,
          app::TMakeServerStep::Restored, app::TMakeServerStep::StartingPrograms,
          app::TMakeServerStep::PutBack, app::TMakeServerStep::Finished}) {
        odd.Step = step;
        records.push_back(odd);
    }
    for (const auto& record : records) {
        const std::string text = app::FormatMakeServerRecord(record);
        app::TMakeServerRecord read;
        std::string why;
        // ASSERT, not EXPECT, so a failed parse never goes on to compare a half-filled record.
        ASSERT_TRUE(app::ParseMakeServerRecord(text, read, why)) << why << "\n" << text;
        // The line count checked next is 14 plus one per Stopped and Settings entry: the sample
        // record gives 14+2+2 = 18 and the odd record 14+0+1 = 15.
        EXPECT_EQ(read, record) << text;
        // One line per value: no value breaks the layout.
        EXPECT_EQ(std::count(text.begin(), text.end(), '\n'),
                  14 + static_cast<long>(record.Stopped.size() + record.Settings.size()))
            << text;
    }
}

TEST(MakeServerJournal, DamagedOrForeignRecordsAreRefused) {
    const std::string good = app::FormatMakeServerRecord(SampleRecord());
    // Replaces only the first occurrence of `from` in the good text.
    const auto replaced = [&good](const std::string& from, const std::string& to) {
        std::string text = good;
        text.replace(text.find(from), from.size(), to);
        return text;
    };
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", "empty"},
        {good.substr(0, good.size() / 2), "cut in half"},
        {good.substr(0, good.size() - 1), "last line break missing"},
        {replaced("step=restoring", "step=restorinG"), "one byte changed"},
        {replaced("SolvaneDBMaint make-server record 1", "SolvaneDBMaint make-server record 2"),
         "another format"},
        {good + "step=finished\n", "a line after the check"},
        {"[SYSTEM]\nDBSvrIP=127.0.0.1\n", "not a record at all"},
    };
    // Each case must fail and also fill `why`, so a refusal never comes without a reason.
    for (const auto& [text, what] : cases) {
        app::TMakeServerRecord read;
        std::string why;
        EXPECT_FALSE(app::ParseMakeServerRecord(text, read, why)) << what;
        EXPECT_FALSE(why.empty()) << what;
    }
}

TEST(MakeServerJournal, OneRunAtATimeAndGoneAtItsEnd) {
    const slvtest::TempDir folder;
    const std::string path = folder / app::MakeServerJournalFile;
    app::TMakeServerJournal first(path);
    app::TMakeServerJournal second(path);
    std::string why;
    ASSERT_TRUE(first.Begin(SampleRecord(), why)) << why;
    // Both journals share one path, so the second Begin finds the first run's file and must
    // refuse.
    EXPECT_FALSE(second.Begin(SampleRecord(), why)) << "a second run finds the first one's record";
    EXPECT_FALSE(why.empty());

    std::vector<app::TMakeServerStep> seen;
    // The observer is global, and this lambda holds `seen` by reference, so it is cleared again
    // right after Advance; otherwise a later call would write into a vector that no longer exists.
    app::SetJournalObserver([&seen](app::TMakeServerStep step) { seen.push_back(step); });
    first.Advance(app::TMakeServerStep::Restored);
    app::SetJournalObserver(nullptr);
    EXPECT_EQ(seen, std::vector<app::TMakeServerStep>{app::TMakeServerStep::Restored});

    app::TMakeServerRecord read;
    ASSERT_EQ(app::ReadMakeServerJournal(path, read, why), app::TJournalRead::Valid) << why;
    EXPECT_EQ(read.Step, app::TMakeServerStep::Restored);

    EXPECT_TRUE(first.End(why)) << why;
    // Once End has run, the missing file reads as None, which is distinct from Unreadable.
    EXPECT_EQ(app::ReadMakeServerJournal(path, read, why), app::TJournalRead::None);
    // Nothing but the folder is left: no work file of the writes.
    EXPECT_TRUE(folder.Names().empty());

    // A file with the right header and a step but nothing after it must read as Unreadable, not
    // None, so a cut record is never mistaken for having no record.
    slvtest::WriteFile(path, "SolvaneDBMaint make-server record 1\nstep=restoring\n");
    EXPECT_EQ(app::ReadMakeServerJournal(path, read, why), app::TJournalRead::Unreadable);
}

} // namespace
