// Work files: their names say which file, computer and process they are
// for, and only the work files of this computer's ended runs that nothing
// holds open any more are cleared away at the next start.
#include "app/WorkFiles.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cctype>
#include <memory>

#include "platform/Host.h"
#include "testsupport/ChildProcess.h"
#include "testsupport/Files.h"

namespace {

// Checks that two work paths for one final file differ, that ParseWorkName gets back the final
// path, this process's id and a non-empty computer, and that WithFinalName puts the final path in
// a message.
TEST(WorkFiles, NamesSayWhatTheyAreFor) {
    const std::string final = "/b/SLV_Backup_240619_2217.fbk";
    const std::string a = app::WorkInProgressPath(final);
    const std::string b = app::WorkInProgressPath(final);
    EXPECT_NE(a, b);
    for (const std::string& work : {a, b}) {
        // Its extension is neither .fbk nor .fdb, nor starts with either.
        EXPECT_EQ(work.substr(work.rfind('.')), ".part") << work;
        app::TWorkName name;
        ASSERT_TRUE(app::ParseWorkName(work, name)) << work;
        EXPECT_EQ(name.Final, final);
        EXPECT_EQ(name.Process, static_cast<std::uint32_t>(::getpid()));
        EXPECT_FALSE(name.Computer.empty());
    }
    struct TCase {
        const char* Path;
        bool IsWork;
        const char* Final;
        const char* Computer;
        std::uint32_t Process;
    };
    // Names take the form final.computer-process-n.part. 4294967295 is the largest 32-bit value
    // and parses, while 4294967296 does not fit and is rejected. A missing computer, process, last
    // number or final path makes the name not a work name.
    const TCase cases[] = {
        {"/d/SOLVANE복원.fdb.pc_1-42-0.part", true, "/d/SOLVANE복원.fdb", "pc_1", 42},
        {"x.fbk.host-4294967295-17.part", true, "x.fbk", "host", 4294967295U},
        {"x.fbk.host-4294967296-1.part", false, "", "", 0}, // no such process id
        {"x.fbk.42-0.part", false, "", "", 0},              // the old names: no computer
        {"x.fbk.host--0.part", false, "", "", 0},
        {"x.fbk.host-1-.part", false, "", "", 0},
        {"x.fbk", false, "", "", 0},
        {".host-1-0.part", false, "", "", 0},
    };
    for (const TCase& c : cases) {
        app::TWorkName name;
        ASSERT_EQ(app::ParseWorkName(c.Path, name), c.IsWork) << c.Path;
        if (c.IsWork) {
            EXPECT_EQ(name.Final, c.Final);
            EXPECT_EQ(name.Computer, c.Computer);
            EXPECT_EQ(name.Process, c.Process);
        }
    }
    // Every occurrence of the work path is replaced, quoted or not.
    EXPECT_EQ(app::WithFinalName("I/O error for \"" + a + "\"; " + a, a, final),
              "I/O error for \"" + final + "\"; " + final);
}

TEST(WorkFiles, OnlyThisComputersEndedRunsAreClearedAway) {
    // The check on what holds a file open needs root, so other users skip this test.
    if (::geteuid() != 0) {
        GTEST_SKIP() << "only root sees every process's open files";
    }
    const slvtest::TempDir folder;
    // A process that has ended: a child, reaped.
    std::uint32_t ended = 0;
    {
        // The child is waited for inside this block, so by the time its id is used that process
        // has ended.
        slvtest::Child child({"/bin/true"});
        ASSERT_EQ(child.WaitEnded(), 0);
        ended = static_cast<std::uint32_t>(child.Pid());
    }
    std::string computer = platform::ThisComputerName();
    // Builds the computer part as the expected names carry it, with each character that is not a
    // letter or digit turned into '_'.
    for (char& c : computer) {
        if (!std::isalnum(static_cast<unsigned char>(c))) {
            c = '_';
        }
    }
    // The parent process is still running, so its id marks a run that has not ended.
    const std::string running = std::to_string(::getppid());
    const std::string gone = std::to_string(ended);
    // left is the only file expected to go. held has the same ended process but stays open, live
    // belongs to a running process, foreign to another computer, and users is not a work name.
    const std::string left = "A.fbk." + computer + "-" + gone + "-0.part";
    const std::string held = "B.fbk." + computer + "-" + gone + "-1.part";
    const std::string live = "C.fbk." + computer + "-" + running + "-0.part";
    const std::string foreign = "D.fbk.another_pc-" + gone + "-0.part";
    const std::string users = "E.fbk";
    for (const std::string& name : {left, held, live, foreign, users}) {
        slvtest::WriteFile(folder / name, "bytes");
    }
    // Something still holds one open.
    auto holder = std::make_unique<slvtest::Child>(std::vector<std::string>{
        "/bin/sh", "-c", "exec 3<\"$0\"; echo open; exec sleep 60", folder / held});
    // Waits until the shell has opened the file, so the clearing sees it held.
    ASSERT_TRUE(holder->WaitForOutput("open", std::chrono::seconds(10)));

    // Only this computer's ended runs are reported: left, removed with its final path, and held,
    // kept with a reason.
    const auto found = app::ClearLeftOverWork(folder.Path(), true);
    ASSERT_EQ(found.size(), 2u);
    for (const auto& work : found) {
        if (work.Path == folder / left) {
            EXPECT_TRUE(work.Removed);
            EXPECT_EQ(work.Final, folder / "A.fbk");
        } else {
            EXPECT_EQ(work.Path, folder / held);
            EXPECT_FALSE(work.Removed);
            EXPECT_FALSE(work.Why.empty());
        }
    }
    EXPECT_EQ(folder.Names(), (std::set<std::string>{held, live, foreign, users}));

    // Writers elsewhere (a server on another computer) cannot be seen: kept.
    holder.reset();
    // With false, held is reported again but kept, although nothing holds it open any more.
    const auto unsure = app::ClearLeftOverWork(folder.Path(), false);
    ASSERT_EQ(unsure.size(), 1u);
    EXPECT_FALSE(unsure[0].Removed);
    EXPECT_EQ(folder.Names(), (std::set<std::string>{held, live, foreign, users}));
}

} // namespace
