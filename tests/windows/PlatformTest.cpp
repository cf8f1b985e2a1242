// The Windows implementations of the platform layer, under Wine with the
// Korean locale (ANSI code page 949): private-profile files as the suite's
// ANSI programs read them, files and folders, finding and ending programs,
// module loading, and the trace channel between two processes.
#include <gtest/gtest.h>

#include <windows.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "WinTestUtil.h"
#include "app/FileList.h"
#include "app/LibraryLoadNote.h"
#include "app/ProcessOps.h"
#include "app/RKSysUtils.h"
#include "app/Settings.h"
#include "app/Shell.h"
#include "client/FIBSQLMonitor.h"
#include "client/IB_Intf.h"
#include "client/fib.h"
#include "platform/Files.h"
#include "platform/Host.h"
#include "platform/ModuleLoader.h"
#include "platform/PrivateProfile.h"
#include "platform/Processes.h"
#include "platform/win32/Text.h"
#include "rtl/Rtl.h"
#include "services/IB_Services.h"

namespace {

using wintest::ReadBytes;
using wintest::ToCodePage;
using wintest::WriteBytes;

// Test fixture that gives each test a fresh scratch folder. Tests that need a clean folder, the
// tool-folder override or the current directory derive from it.
class Scratch : public ::testing::Test {
protected:
    // Each test starts with its own empty folder. No file is shared between tests.
    void SetUp() override { Folder = wintest::MakeScratchFolder("slv-platform"); }
    // Teardown runs in a fixed order. First it clears the tool-folder override that some tests
    // set. Then it moves the current directory to C:\, because some tests make the scratch folder
    // current. Only then does it remove the tree.
    void TearDown() override {
        app::SetToolFolderOverride("");
        SetCurrentDirectoryW(L"C:\\");
        wintest::RemoveTree(Folder);
    }
    // Builds a path inside the scratch folder by joining with a backslash. For example,
    // In("a.fdb") gives Folder followed by \a.fdb. Every scratch path in these tests is built this
    // way.
    std::string In(const std::string& name) const { return Folder + "\\" + name; }
    // Set in SetUp and removed in TearDown. The file-list and current-folder checks compare
    // against it directly.
    std::string Folder;
};

// Searches raw bytes, so it works the same on CP949 file contents and on UTF-8 strings.
bool Contains(const std::string& haystack, const std::string& needle) {
    return haystack.find(needle) != std::string::npos;
}

// --- Environment.ini ---------------------------------------------------------

using ProfileTest = Scratch;

// Values with Korean paths go through the private-profile layer. Section and key names match
// without regard to case. A missing key yields the caller's default.
TEST_F(ProfileTest, KoreanValuesRoundTripAndTheFileStaysInTheAnsiCodePage) {
    // The expected file bytes below depend on code page 949. On any other code page the test stops
    // here.
    ASSERT_EQ(GetACP(), 949u) << "the tests run as on a Korean Windows";
    const std::string file = In("Environment.ini");
    const std::string database = "D:\\자료\\솔바네.fdb";
    ASSERT_TRUE(platform::WriteProfileString("SYSTEM", "DBPathDB", database, file));
    ASSERT_TRUE(platform::WriteProfileString("SYSSETUP", "DBBackPOS", "D:\\백업\\", file));

    // The lower-case "system" and "dbpathdb" still find the value written under "SYSTEM" and
    // "DBPathDB".
    EXPECT_EQ(platform::ReadProfileString("system", "dbpathdb", "", 255, file), database);
    EXPECT_EQ(platform::ReadProfileString("SYSSETUP", "DBBackPOS", "", 255, file), "D:\\백업\\");
    // No "Missing" key exists, so the default "dflt" comes back unchanged.
    EXPECT_EQ(platform::ReadProfileString("SYSTEM", "Missing", "dflt", 255, file), "dflt");

    // What the suite's ANSI programs read: CP949 bytes, CRLF lines.
    const std::string bytes = ReadBytes(file);
    // The file must hold the CP949 encoding of the path, followed by CRLF. UTF-8 text was
    // converted on the way in.
    EXPECT_TRUE(Contains(bytes, "DBPathDB=" + ToCodePage(database, 949) + "\r\n")) << bytes;
    // The UTF-8 spelling of the Korean name must not appear anywhere in the file.
    EXPECT_FALSE(Contains(bytes, "솔바네")) << "UTF-8 bytes in the file";
}

// A file as another ANSI program writes it is read and rewritten without loss. It has a comment
// line, spaces around a value, CP949 paths and a "Null" value.
TEST_F(ProfileTest, AFileOfTheSuitesAnsiProgramsIsReadAndKeptAsItIs) {
    // ReadIniValue and WriteIniValue take a bare file name. The override makes that name resolve
    // inside the scratch folder. TearDown clears the override again.
    app::SetToolFolderOverride(Folder + "\\");
    const std::string original =
        "; written by SLVServer\r\n[SYSTEM]\r\nDBSvrIP =  192.168.0.7  \r\n"
        "DBPathDB=" +
        ToCodePage("E:\\데이터\\SOLVANE.FDB", 949) +
        "\r\nSvrIP=Null\r\n[SYSSETUP]\r\nDBBackPOS=" + ToCodePage("E:\\백업\\", 949) + "\r\n";
    WriteBytes(In("Environment.ini"), original);

    EXPECT_EQ(app::ReadIniValue("Environment.ini", "SYSTEM", "DBSvrIP"), "192.168.0.7");
    EXPECT_EQ(app::ReadIniValue("Environment.ini", "SYSTEM", "DBPathDB"),
              "E:\\데이터\\SOLVANE.FDB");
    // A stored value of "Null" reads back as an empty string.
    EXPECT_EQ(app::ReadIniValue("Environment.ini", "SYSTEM", "SvrIP"), "");
    EXPECT_EQ(app::ReadIniValue("Environment.ini", "SYSSETUP", "DBBackPOS"), "E:\\백업\\");

    // Rewriting one key keeps the comment line. It also keeps the other CP949 value byte for byte.
    ASSERT_TRUE(app::WriteIniValue("Environment.ini", "SYSTEM", "DBSvrIP", "127.0.0.1"));
    const std::string bytes = ReadBytes(In("Environment.ini"));
    EXPECT_TRUE(Contains(bytes, "; written by SLVServer\r\n")) << bytes;
    EXPECT_TRUE(Contains(bytes, "DBSvrIP=127.0.0.1\r\n")) << bytes;
    EXPECT_TRUE(Contains(bytes, ToCodePage("E:\\데이터\\SOLVANE.FDB", 949))) << bytes;

    // What the file cannot hold is refused, and the file stays as it was.
    EXPECT_FALSE(app::WriteIniValue("Environment.ini", "SYSTEM", "DBPathDB", "a\r\nb=c"));
    EXPECT_EQ(ReadBytes(In("Environment.ini")), bytes);

    // At most 254 bytes of a value come back.
    ASSERT_TRUE(app::WriteIniValue("Environment.ini", "SYSTEM", "Long", std::string(300, 'x')));
    EXPECT_EQ(app::ReadIniValue("Environment.ini", "SYSTEM", "Long"), std::string(254, 'x'));
}

// --- files and the backup list -----------------------------------------------

using FilesTest = Scratch;

// Six files are created. "y.fbk" is then hidden, and "x.fbk" is made as a folder. Both must be
// left out of the list, along with "notes.txt".
TEST_F(FilesTest, TheListShowsPlainFilesOnlyAndTheFolderBecomesCurrent) {
    for (const char* name : {"b.FBK", "a.fdb", "C.fbk", "y.fbk", "한글.fbk", "notes.txt"}) {
        WriteBytes(In(name), "x");
    }
    SetFileAttributesW(platform::win32::Widen(In("y.fbk")).c_str(), FILE_ATTRIBUTE_HIDDEN);
    CreateDirectoryW(platform::win32::Widen(In("x.fbk")).c_str(), nullptr);

    app::TFileListLogic list;
    // The folder is given plain, with a trailing backslash, and with "\.\". Each spelling must
    // give the same list, and each must report the folder without the extra parts.
    for (const std::string& folder : {Folder, Folder + "\\", Folder + "\\.\\"}) {
        list.ApplyFilePath(folder);
        // The list order is case-insensitive: "a.fdb", then "b.FBK", then "C.fbk". The Korean name
        // comes last. Both .fdb and .fbk count, in any letter case.
        EXPECT_EQ(list.Items(), (std::vector<std::string>{"a.fdb", "b.FBK", "C.fbk", "한글.fbk"}))
            << folder;
        EXPECT_EQ(list.Directory(), Folder);
        // Applying a path also makes that folder the process's current directory.
        EXPECT_EQ(platform::CurrentFolder(), Folder);
    }
    // A folder that does not exist throws rtl::Exception. The list keeps its previous directory.
    EXPECT_THROW(list.ApplyFilePath(In("없는 폴더")), rtl::Exception);
    EXPECT_EQ(list.Directory(), Folder);

    // The file list's bare names are found in the current folder.
    EXPECT_TRUE(platform::FileExists("한글.fbk"));
    EXPECT_FALSE(platform::FileExists("x.fbk"));
}

TEST_F(FilesTest, RenameNeverReplacesAndDeletionClearsTheReadOnlyAttribute) {
    WriteBytes(In("SOLVANE.FDB"), "database");
    WriteBytes(In("SOLVANE~.fdb"), "older aside copy");
    // The target differs only in letter case from an existing file. The name is still taken, so
    // the rename fails and the existing file's contents are untouched.
    EXPECT_FALSE(platform::RenameFile(In("SOLVANE.FDB"), In("solvane~.FDB")));
    EXPECT_EQ(ReadBytes(In("SOLVANE~.fdb")), "older aside copy");
    ASSERT_TRUE(platform::RenameFile(In("SOLVANE.FDB"), In("솔바네.fdb")));
    EXPECT_EQ(ReadBytes(In("솔바네.fdb")), "database");

    // The file is made read-only first. DeleteFileIfExists clears that attribute and deletes the
    // file, returning true. A second call on the now-missing file returns false. A folder with a
    // file-like name is neither deleted nor reported as deleted.
    SetFileAttributesW(platform::win32::Widen(In("솔바네.fdb")).c_str(), FILE_ATTRIBUTE_READONLY);
    EXPECT_TRUE(platform::IsReadOnlyFile(In("솔바네.fdb")));
    EXPECT_TRUE(app::RKSys->FileUtils->DeleteFileIfExists(In("솔바네.fdb")));
    EXPECT_FALSE(platform::FileExists(In("솔바네.fdb")));
    EXPECT_FALSE(app::RKSys->FileUtils->DeleteFileIfExists(In("솔바네.fdb")));
    CreateDirectoryW(platform::win32::Widen(In("folder.fdb")).c_str(), nullptr);
    EXPECT_FALSE(app::RKSys->FileUtils->DeleteFileIfExists(In("folder.fdb")));
    EXPECT_TRUE(platform::DirectoryExists(In("folder.fdb")));
}

TEST_F(FilesTest, AProbeTellsWhatStandsThereAndNeverTakesTheUnknownForMissing) {
    using platform::TPathKind;
    WriteBytes(In("원본.fdb"), "database");
    CreateDirectoryW(platform::win32::Widen(In("폴더")).c_str(), nullptr);
    // Wine 8 answers a request for a link with success but makes none.
    const bool linked = CreateSymbolicLinkW(platform::win32::Widen(In("link.fdb")).c_str(),
                                            platform::win32::Widen(In("원본.fdb")).c_str(), 0) &&
                        GetFileAttributesW(platform::win32::Widen(In("link.fdb")).c_str()) !=
                            INVALID_FILE_ATTRIBUTES;
    // One row per path with the kind ProbePath must report. Missing rows also carry ENOENT, and
    // Missing and Unknown rows carry a reason text.
    const struct {
        std::string Path;
        TPathKind Kind;
    } rows[] = {
        {In("원본.fdb"), TPathKind::File},
        {In("폴더"), TPathKind::Folder},
        {In("폴더") + "\\", TPathKind::Folder},
        {In("없는.fdb"), TPathKind::Missing},
        {In("없는 폴더\\x.fdb"), TPathKind::Missing},
        {"", TPathKind::Missing},
        // Characters no file name may hold: the system refuses to say.
        {In("a<b>.fdb"), TPathKind::Unknown},
    };
    // A path below a folder that does not exist is Missing, not Unknown. The same holds for the
    // empty path.
    for (const auto& row : rows) {
        const platform::TPathProbe probe = platform::ProbePath(row.Path);
        EXPECT_EQ(probe.Kind, row.Kind) << row.Path;
        if (row.Kind == TPathKind::Missing) {
            EXPECT_EQ(probe.Error, ENOENT) << row.Path;
        }
        if (row.Kind == TPathKind::Missing || row.Kind == TPathKind::Unknown) {
            EXPECT_FALSE(probe.Reason.empty()) << row.Path;
        }
    }
    // A link is never followed.
    if (linked) {
        // The link points at a file, but it must be reported as Other, not as File.
        EXPECT_EQ(platform::ProbePath(In("link.fdb")).Kind, TPathKind::Other);
    }

    // FolderOf drops the last name. A drive root keeps its backslash ("D:\"). Forward slashes stay
    // as given. A UNC path keeps \\server\share. A root-relative name gives "\". A bare name gives
    // ".". A drive-relative name gives just "D:".
    const struct {
        const char* Path;
        const char* Folder;
    } folders[] = {
        {"D:\\자료\\SOLVANE.FDB", "D:\\자료"},
        {"D:\\SOLVANE.FDB", "D:\\"},
        {"D:/자료/SOLVANE.FDB", "D:/자료"},
        {"\\\\server\\share\\a.fdb", "\\\\server\\share"},
        {"\\a.fdb", "\\"},
        {"a.fdb", "."},
        {"D:a.fdb", "D:"},
    };
    for (const auto& row : folders) {
        EXPECT_EQ(platform::FolderOf(row.Path), row.Folder) << row.Path;
    }
}

// ReplaceFileByRename lets the work file take an existing file's name. Afterwards the work name is
// gone.
TEST_F(FilesTest, AReplacingRenameTakesTheNameInOneStepButNeverAFolder) {
    WriteBytes(In("backup.fbk.7-0.part"), "new backup");
    WriteBytes(In("backup.fbk"), "old backup");
    ASSERT_TRUE(platform::ReplaceFileByRename(In("backup.fbk.7-0.part"), In("backup.fbk")));
    EXPECT_EQ(ReadBytes(In("backup.fbk")), "new backup");
    EXPECT_FALSE(platform::FileExists(In("backup.fbk.7-0.part")));

    WriteBytes(In("work.part"), "restored");
    CreateDirectoryW(platform::win32::Widen(In("target.fdb")).c_str(), nullptr);
    // The target is a folder, so the call fails with errno EISDIR. The work file keeps its
    // contents.
    EXPECT_FALSE(platform::ReplaceFileByRename(In("work.part"), In("target.fdb")));
    EXPECT_EQ(errno, EISDIR);
    EXPECT_EQ(ReadBytes(In("work.part")), "restored");

    // The plain rename refuses an existing name with EEXIST and the
    // system's own text for it; a missing file is ENOENT.
    WriteBytes(In("aside~.fdb"), "aside");
    // The plain rename reports EEXIST. Its text must equal the system's text for
    // ERROR_ALREADY_EXISTS, so the errno is mapped back to that system code for the message.
    EXPECT_FALSE(platform::RenameFile(In("work.part"), In("aside~.fdb")));
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(platform::ErrorText(errno), platform::win32::ErrorText(ERROR_ALREADY_EXISTS));
    // Removing a missing file fails with ENOENT. ENOSPC also has a non-empty text.
    EXPECT_FALSE(platform::RemoveFile(In("없는.fdb")));
    EXPECT_EQ(errno, ENOENT);
    EXPECT_FALSE(platform::ErrorText(ENOSPC).empty());
}

// ProcessesHoldingFile sees a file open in this process, shared for reading and writing. The list
// it returns holds a single 0 rather than this process's id.
TEST_F(FilesTest, AFileHeldOpenIsSeenAndAHardLinkIsTheSameFile) {
    WriteBytes(In("솔바네.fdb"), "database");
    WriteBytes(In("other.fdb"), "database");
    EXPECT_TRUE(platform::ProcessesHoldingFile(In("솔바네.fdb")).empty());
    // Held as a server holds its database: shared for reading and writing.
    const HANDLE held =
        CreateFileW(platform::win32::Widen(In("솔바네.fdb")).c_str(), GENERIC_READ | GENERIC_WRITE,
                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    EXPECT_EQ(platform::ProcessesHoldingFile(In("솔바네.fdb")), std::vector<std::uint32_t>{0});
    CloseHandle(held);
    // Once the handle is closed, the list is empty again. A missing file also gives an empty list
    // rather than a failure.
    EXPECT_TRUE(platform::ProcessesHoldingFile(In("솔바네.fdb")).empty());
    EXPECT_TRUE(platform::ProcessesHoldingFile(In("없는.fdb")).empty());

    // A hard link and its target count as the same file. A separate file with equal contents does
    // not. Two missing paths are never the same, even when they are the same string.
    ASSERT_TRUE(CreateHardLinkW(platform::win32::Widen(In("link.fdb")).c_str(),
                                platform::win32::Widen(In("솔바네.fdb")).c_str(), nullptr));
    EXPECT_TRUE(platform::SameFile(In("link.fdb"), In("솔바네.fdb")));
    EXPECT_FALSE(platform::SameFile(In("other.fdb"), In("솔바네.fdb")));
    EXPECT_FALSE(platform::SameFile(In("없는.fdb"), In("없는.fdb")));
}

// A backup or a database larger than 2 GiB (a sparse file here): the tool
// handles such files by name only, never by a size or an offset, so the
// 32-bit program lists, probes, moves aside, renames and removes one as any
// other.
TEST_F(FilesTest, AFileLargerThanTwoGibibytesIsHandledAsAnyOther) {
    // Setting the end at (3LL << 30) + 1 gives 3221225473 bytes. That is more than 2147483647, so
    // the size does not fit a signed 32-bit value.
    const std::string big = In("SLV_Backup_240619_2217.fbk");
    const HANDLE file = CreateFileW(platform::win32::Widen(big).c_str(), GENERIC_WRITE, 0, nullptr,
                                    CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    LARGE_INTEGER size{};
    size.QuadPart = (3LL << 30) + 1;
    ASSERT_TRUE(SetFilePointerEx(file, size, nullptr, FILE_BEGIN) && SetEndOfFile(file));
    CloseHandle(file);
    WIN32_FILE_ATTRIBUTE_DATA data{};
    ASSERT_TRUE(
        GetFileAttributesExW(platform::win32::Widen(big).c_str(), GetFileExInfoStandard, &data));
    // The size has to be joined from two halves. Here the high half is 0 and the low half holds
    // 3221225473, which matches the requested size.
    ASSERT_EQ((static_cast<long long>(data.nFileSizeHigh) << 32) | data.nFileSizeLow,
              size.QuadPart);

    app::TFileListLogic list;
    list.ApplyFilePath(Folder);
    EXPECT_EQ(list.Items(), std::vector<std::string>{"SLV_Backup_240619_2217.fbk"});
    EXPECT_TRUE(platform::FileExists(big));
    EXPECT_EQ(platform::ProbePath(big).Kind, platform::TPathKind::File);
    EXPECT_TRUE(platform::SameFile(big, big));
    EXPECT_TRUE(platform::ProcessesHoldingFile(big).empty());
    // Set aside as make-server does, a work name made final, then removed.
    EXPECT_TRUE(platform::RenameFile(big, In("SOLVANE~.fdb")));
    EXPECT_TRUE(platform::ReplaceFileByRename(In("SOLVANE~.fdb"), big));
    EXPECT_TRUE(platform::RemoveFile(big));
    EXPECT_FALSE(platform::FileExists(big));
}

// CanChangeFolder accepts the folder with or without a trailing backslash, and reports why when it
// refuses.
TEST_F(FilesTest, WhereTheToolMayChangeFilesAndWriteItsSettings) {
    std::string reason;
    EXPECT_TRUE(platform::CanChangeFolder(Folder, reason)) << reason;
    EXPECT_TRUE(platform::CanChangeFolder(Folder + "\\", reason)) << reason;
    // The trial leaves nothing behind.
    std::vector<std::string> names;
    ASSERT_TRUE(platform::ListPlainFiles(Folder, names));
    WIN32_FIND_DATAW entry{};
    // Any trial file the check made would match "*.tmp". None may be left in the folder.
    const HANDLE find = FindFirstFileW(platform::win32::Widen(In("*.tmp")).c_str(), &entry);
    EXPECT_EQ(find, INVALID_HANDLE_VALUE);
    if (find != INVALID_HANDLE_VALUE) {
        FindClose(find);
    }
    // A folder that does not exist is refused, with a reason.
    EXPECT_FALSE(platform::CanChangeFolder(In("없는 폴더"), reason));
    EXPECT_FALSE(reason.empty());

    const std::string ini = In("Environment.ini");
    // Asking about a profile file that does not exist yet answers yes. It must not create the
    // file.
    EXPECT_TRUE(platform::CanWriteProfile(ini, reason)) << reason;
    EXPECT_FALSE(platform::FileExists(ini)) << "asking made the file";
    WriteBytes(ini, "[SYSTEM]\r\n");
    EXPECT_TRUE(platform::CanWriteProfile(ini, reason)) << reason;
    SetFileAttributesW(platform::win32::Widen(ini).c_str(), FILE_ATTRIBUTE_READONLY);
    // A read-only profile is refused with exactly the reason "read-only file".
    EXPECT_FALSE(platform::CanWriteProfile(ini, reason));
    EXPECT_EQ(reason, "read-only file");
    SetFileAttributesW(platform::win32::Widen(ini).c_str(), FILE_ATTRIBUTE_NORMAL);
    // A folder path cannot be written as a profile. Neither can a file inside a missing folder,
    // and that refusal carries a reason.
    EXPECT_FALSE(platform::CanWriteProfile(Folder, reason));
    EXPECT_FALSE(platform::CanWriteProfile(In("없는 폴더\\Environment.ini"), reason));
    EXPECT_FALSE(reason.empty());
}

// --- this computer -----------------------------------------------------------------

TEST(HostTest, TheLoopbackTheComputersNamesAndItsAddressesNameThisComputer) {
    // The buffer holds 256 wide characters. GetComputerNameExW reads the buffer size from "size"
    // and writes the name length back into it.
    wchar_t own[256] = {};
    DWORD size = 256;
    ASSERT_TRUE(GetComputerNameExW(ComputerNameDnsHostname, own, &size));
    const std::string name = platform::win32::Narrow(own);
    // The loopback name matches in any case, and any 127.x.x.x address counts as local. So do ::1
    // and this computer's own name in any case. Addresses and a name reserved so they belong to no
    // computer are not local, and neither is the empty string.
    const struct {
        std::string Host;
        bool Local;
    } rows[] = {
        {"localhost", true},
        {"LocalHost", true},
        {"127.0.0.1", true},
        {"127.8.9.10", true},
        {"::1", true},
        {name, true},
        {rtl::UpperCaseAscii(name), true},
        {"192.0.2.1", false},
        {"2001:db8::1", false},
        {"db.example.invalid", false},
        {"", false},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(platform::NamesThisComputer(row.Host), row.Local) << row.Host;
    }
}

// --- processes ------------------------------------------------------------------

using ProcessTest = Scratch;

TEST_F(ProcessTest, TwoInstancesOfAStandInAreFoundAndBothEnded) {
    const std::string program = In("Solvane.exe");
    ASSERT_TRUE(wintest::CopyFileTo(wintest::WinPath(STANDIN_DIR "/Solvane.exe"), program));
    wintest::TChild first(program, {});
    wintest::TChild second(program, {});
    ASSERT_TRUE(first.Started() && second.Started());
    // The search uses a different letter case from the file name. The wait of up to 10000 ms
    // passes only if process names match without regard to case.
    ASSERT_TRUE(wintest::WaitUntil([] { return app::IsProgramRunning("solvane.EXE"); }, 10000));

    std::vector<platform::ProcessEntry> entries;
    ASSERT_TRUE(platform::ListProcesses(entries));
    int found = 0;
    // Each of the two children must be listed with the executable name exactly as it is on disk.
    for (const auto& entry : entries) {
        if (entry.ProcessId == first.Id() || entry.ProcessId == second.Id()) {
            EXPECT_EQ(entry.ExeFile, "Solvane.exe");
            ++found;
        }
    }
    EXPECT_EQ(found, 2);

    // Only the file-name part counts when looking; in full when ending.
    EXPECT_TRUE(app::IsProgramRunning("C:\\Other\\Solvane.exe"));
    EXPECT_FALSE(app::TerminateProgram("C:\\Other\\Solvane.exe"));
    EXPECT_TRUE(first.Running() && second.Running());

    // Both may be ended, and they run until they are.
    EXPECT_TRUE(app::ProgramsBeyondReach("Solvane.exe").empty());
    EXPECT_EQ(platform::CanEndProcess(first.Id()), platform::TEndRight::Allowed);
    EXPECT_TRUE(platform::ProcessRunning(first.Id()));
    EXPECT_FALSE(app::WaitUntilProgramEnded("Solvane.exe", 100, 20));

    // TerminateProgram ends every instance. Each child then reports exit code 0.
    EXPECT_TRUE(app::TerminateProgram("Solvane.exe"));
    EXPECT_EQ(first.Wait(10000), 0);
    EXPECT_EQ(second.Wait(10000), 0);
    EXPECT_FALSE(app::IsProgramRunning("Solvane.exe"));
    EXPECT_TRUE(app::WaitUntilProgramEnded("Solvane.exe", 5000));
    // Ended, though this test still holds a handle to it.
    EXPECT_FALSE(platform::ProcessRunning(first.Id()));

    // The shell's "open" starts it again.
    ASSERT_TRUE(app::ShellOpen(program));
    EXPECT_TRUE(wintest::WaitUntil([] { return app::IsProgramRunning("Solvane.exe"); }, 10000));
    EXPECT_TRUE(app::TerminateProgram("Solvane.exe"));
    EXPECT_FALSE(app::ShellOpen(In("NoSuchProgram.exe")));

    // ExecutableFile names this test program. ExecutableFolder ends with a backslash, ready for a
    // file name to be appended.
    EXPECT_EQ(rtl::ExtractFileName(platform::ExecutableFile()), "windows_platform_tests.exe");
    EXPECT_EQ(platform::ExecutableFolder().back(), '\\');
}

TEST_F(ProcessTest, TheAccountOfAProcessAndWhatItMayWrite) {
    platform::TProcessUser user;
    // The current process has an account with a name. An id that names no process gives false.
    ASSERT_TRUE(platform::ProcessUser(GetCurrentProcessId(), user));
    EXPECT_FALSE(user.Name.empty());
    EXPECT_FALSE(platform::ProcessUser(0xFFFFFFF0u, user));

    // An administrator (Wine's user is one) may write anywhere; another
    // account's rights are left to the server; a folder that is not there
    // cannot be judged.
    platform::TProcessUser administrator;
    // "administrator" keeps its default fields and is judged an administrator here. "other"
    // differs only by Uid 1001.
    platform::TProcessUser other;
    other.Uid = 1001;
    std::string reason;
    EXPECT_EQ(platform::UserMayWriteFolder(administrator, Folder, reason),
              platform::TAccess::Allowed);
    // Another account's right to write is Unknown, with a reason, not Denied.
    EXPECT_EQ(platform::UserMayWriteFolder(other, Folder, reason), platform::TAccess::Unknown);
    EXPECT_FALSE(reason.empty());
    // Even for an administrator, a missing folder cannot be judged and comes back Unknown.
    EXPECT_EQ(platform::UserMayWriteFolder(administrator, In("없는 폴더"), reason),
              platform::TAccess::Unknown);

    // No id names a process that has gone.
    EXPECT_EQ(platform::CanEndProcess(0xFFFFFFF0u), platform::TEndRight::Gone);
    EXPECT_FALSE(platform::ProcessRunning(0xFFFFFFF0u));
    EXPECT_EQ(platform::CanEndProcess(0), platform::TEndRight::Denied);
}

// --- module loading ---------------------------------------------------------------

// A client library that cannot be loaded: the system's code and text (its
// "%1" filled in with the file), and under it the tool's own line that says
// what is wrong: the file and the folders searched, the missing entry point,
// or the width of the library and which of the tool's programs to use.
TEST(ModuleLoaderTest, ALoadFailureSaysWhatIsWrongAndWhatToDo) {
    // The note has to be installed before any load attempt, so that each failure message gains the
    // tool's extra line.
    app::InstallLibraryLoadNote();
    const std::string otherWidth = wintest::WinPath(OTHER_WIDTH_MODULE);
    // The expected width message depends on whether this test program itself is 64-bit.
    const bool wide = platform::ProgramBits == 64;
    struct TCase {
        std::string Library;
        int Code;
        std::vector<std::string> Named; // in the tool's line
    };
    // There is one case per failure kind. A file that is not found names the executable's folder
    // and PATH. kernel32.dll loads but lacks BLOB_get. The module of the other width gives
    // ERROR_BAD_EXE_FORMAT and names the program of the right width.
    const std::vector<TCase> cases = {
        {"slv-no-such-client.dll",
         ERROR_MOD_NOT_FOUND,
         {"slv-no-such-client.dll 파일을 찾지 못했습니다. 찾아본 폴더: " +
              platform::ExecutableFolder(),
          " 및 PATH의 폴더."}},
        {"kernel32.dll", ERROR_PROC_NOT_FOUND, {"kernel32.dll에 BLOB_get 함수가 없습니다."}},
        {otherWidth,
         ERROR_BAD_EXE_FORMAT,
         {otherWidth + "은(는) " +
              (wide ? "32비트 라이브러리라서 64비트" : "64비트 라이브러리라서 32비트") +
              " 프로그램이 쓸 수 없습니다.",
          wide ? "32비트 프로그램 SolvaneDBMaint.exe을(를) 쓰세요."
               : "64비트 프로그램 SolvaneDBMaint64.exe을(를) 쓰세요."}},
    };
    for (const TCase& test : cases) {
        SCOPED_TRACE(test.Library);
        try {
            fib::AcquireClientLibrary(test.Library);
            ADD_FAILURE() << "no error";
        } catch (const rtl::EOSError& error) {
            EXPECT_EQ(error.ErrorCode(), test.Code);
            // The expected head is the system's text with its first "%1" replaced by the library.
            // For ERROR_MOD_NOT_FOUND, for example, the head begins "System Error.  Code: 126."
            // followed by CRLF.
            std::string systemText = platform::SystemErrorText(test.Code);
            if (const size_t insert = systemText.find("%1"); insert != std::string::npos) {
                systemText.replace(insert, 2, test.Library);
            }
            const std::string head =
                "System Error.  Code: " + std::to_string(test.Code) + ".\r\n" + systemText + "\r\n";
            const std::string& message = error.Message();
            // rfind with a start position of 0 matches only at the very beginning, so this checks
            // that the message starts with the head.
            ASSERT_EQ(message.rfind(head, 0), 0u) << message;
            // What follows the head is the tool's note. It must be one line, every named fragment
            // must appear in it, and no "%1" may remain anywhere in the message.
            const std::string note = message.substr(head.size());
            EXPECT_EQ(note.find('\n'), std::string::npos) << "one line: " << note;
            EXPECT_EQ(message.find("%1"), std::string::npos) << message;
            for (const std::string& named : test.Named) {
                EXPECT_NE(note.find(named), std::string::npos) << note;
            }
        }
    }
    // None of the failed loads left a library registered.
    EXPECT_TRUE(fib::RegisteredClientLibraries().empty());
    EXPECT_EQ(fib::DefaultLibraryName, "gds32.dll");
}

// --- texts at the client library's edge -------------------------------------------

// The backup component with its start block opened up.
class TBackupBlock : public fib::TpFIBBackupService {
public:
    using TpFIBBackupService::BuildStartItems;
    using TpFIBBackupService::StartItems;
};

TEST(ClientEdgeTest, FileNamesGoInTheAnsiCodePageAndComeBackAsUtf8) {
    // The start block is built from the database name and the backup file name. Both must appear
    // there as CP949 bytes, never as UTF-8.
    TBackupBlock backup;
    backup.SetDatabaseName("D:\\자료\\솔바네.fdb");
    backup.BackupFile().Add("D:\\백업\\SLV_Backup_240619_2217.fbk");
    backup.BuildStartItems();
    const std::string block = backup.StartItems();
    EXPECT_TRUE(Contains(block, ToCodePage("D:\\자료\\솔바네.fdb", 949)));
    EXPECT_TRUE(Contains(block, ToCodePage("D:\\백업\\SLV_Backup_240619_2217.fbk", 949)));
    EXPECT_FALSE(Contains(block, "솔바네"));

    // A name the code page cannot hold is refused, not sent changed.
    backup.SetDatabaseName("D:\\자료\\\xF0\x9F\x98\x80.fdb");
    try {
        backup.BuildStartItems();
        FAIL() << "no error";
    } catch (const fib::EFIBClientError& error) {
        EXPECT_TRUE(Contains(error.what(), "code page cannot hold")) << error.what();
    }

    // What the library hands back: its code page's text, or UTF-8 as it is.
    const std::string line = "gbak:opened file D:\\백업\\SLV_Backup_240619_2217.fbk";
    // FromSystemText turns CP949 text back into UTF-8. Text that is already UTF-8 passes through
    // unchanged.
    EXPECT_EQ(platform::win32::FromSystemText(ToCodePage(line, 949)), line);
    EXPECT_EQ(platform::win32::FromSystemText(line), line);
}

// --- the trace channel -------------------------------------------------------------

TEST(TraceChannelTest, AMonitorInAnotherProcessHearsTheServiceEvents) {
    // A prefix of this run's own, so that no other process's channel is met.
    const std::string prefix = "slvtest." + std::to_string(GetCurrentProcessId()) + ".";
    // For example, process id 4242 gives "slvtest.4242.". Both the monitor and this process's hook
    // see that prefix.
    ASSERT_EQ(_putenv_s("SLV_TRACE_PREFIX", prefix.c_str()), 0);
    // This test has no fixture, so it makes its own scratch folder and removes it at the end.
    const std::string folder = wintest::MakeScratchFolder("slv-trace");
    const std::string output = folder + "\\fbtracemon.txt";
    {
        // The monitor writes what it hears to the output file. It stops after two events or after
        // 60 seconds.
        wintest::TChild monitor(wintest::WinPath(FBTRACEMON_PATH),
                                {"--prefix", prefix, "--count", "2", "--timeout", "60"}, output);
        ASSERT_TRUE(monitor.Started());
        // The events are sent only once the channel counts a listening monitor. The wait allows up
        // to 20000 ms for that.
        fib::TTraceChannel channel(prefix);
        ASSERT_TRUE(wintest::WaitUntil([&] { return channel.MonitorCount() > 0; }, 20000))
            << ReadBytes(output);

        // The component's name, "probe", begins each line the monitor writes for its events.
        rtl::TComponent probe(nullptr);
        probe.SetName("probe");
        fib::TFIBSQLMonitorHook* hook = fib::MonitorHook();
        ASSERT_NE(hook, nullptr);
        // Attach and detach are the two events the monitor waits for. Having heard both, it ends
        // with exit code 0.
        hook->TraceServiceAttach(&probe);
        hook->TraceServiceDetach(&probe);
        EXPECT_EQ(monitor.Wait(60000), 0) << ReadBytes(output);
    }
    const std::string heard = ReadBytes(output);
    // The monitor's output names this test program, then the attach and the detach of "probe".
    EXPECT_TRUE(Contains(heard, "[Application: windows_platform_tests.exe]")) << heard;
    EXPECT_TRUE(Contains(heard, "probe: [Attach]")) << heard;
    EXPECT_TRUE(Contains(heard, "probe: [Detach]")) << heard;
    wintest::RemoveTree(folder);
}

} // namespace
