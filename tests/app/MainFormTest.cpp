// The maintenance window's logic on the headless widgets: start-up reading,
// the path choosers, the file list's click and the standard error display.
#include "app/MainForm.h"
#include "app/OutputPane.h"
#include "app/RKSysUtils.h"
#include "app/Settings.h"
#include "testsupport/Files.h"
#include "testsupport/HeadlessWidgets.h"
#include "testsupport/WindowTest.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace {

using slvtest::ReadFile;
using slvtest::WriteFile;

// Tests write files and the settings first and create the window afterwards, because the form
// reads them only while it is being made. Host records the dialogs the form asks for, and Boxes
// holds each message box it showed, read through Caption, Text and Flags.
class MainFormTest : public slvtest::TWindowTest<app::THeadlessHost> {
protected:
    MainFormTest() : TWindowTest("/tmp/slv-mainform-XXXXXX") {}

    // Creating the window runs the start-up reading, so every file a test expects in the list must
    // exist before this call.
    app::TmainForm& CreateForm() { return OpenWindow(); }

    // Environment.ini sits in the tool folder. Several tests compare its bytes before and after to
    // show that the form never writes it.
    fs::path Ini() const { return FTool / "Environment.ini"; }
    void WriteIni(const std::string& content) { WriteFile(Ini(), content); }

    // Makes the folder under FRoot, parents included, and returns its path so it can be written
    // into the settings.
    fs::path MakeFolder(const std::string& name) {
        const fs::path folder = FRoot / name;
        fs::create_directories(folder);
        return folder;
    }

    // A dynamic_cast on a reference throws std::bad_cast if the named widget is not a label.
    app::THeadlessLabel& Label(const std::string& name) {
        return dynamic_cast<app::THeadlessLabel&>(*Host.Find(name));
    }
};

// --- start-up -------------------------------------------------------------

TEST_F(MainFormTest, WithoutSettingsFileShowsTheToolFolder) {
    WriteFile(FTool / "a.fdb", "");
    WriteFile(FTool / "b.fbk", "");
    WriteFile(FTool / "notes.txt", "");
    app::TmainForm& form = CreateForm();

    // With no settings file, the database box is empty, the backup box falls back to the tool
    // folder with a trailing slash, and the server defaults to 127.0.0.1.
    EXPECT_EQ(form.txtDBFN->Text(), "");
    EXPECT_EQ(form.txtBackupPath->Text(), app::ToolFolder());
    EXPECT_EQ(form.txtBackupPath->Text(), FTool.string() + "/");
    EXPECT_EQ(form.DBSvrIP(), "127.0.0.1");
    // BackupPath stays empty: the fallback shows in the box only, not in the stored path.
    EXPECT_EQ(form.BackupPath(), "");
    // Only .fdb and .fbk names are listed, so notes.txt is left out.
    EXPECT_EQ(form.fbBackup->Items(), (std::vector<std::string>{"a.fdb", "b.fbk"}));
    EXPECT_EQ(form.lbBackupFN->Caption(), "");
    EXPECT_TRUE(Boxes.empty());
    EXPECT_FALSE(fs::exists(Ini())) << "start-up never writes the settings";
    // Start-up also makes the listed folder the process's current folder.
    EXPECT_EQ(fs::current_path(), FTool);
}

TEST_F(MainFormTest, ReadsTheThreeSettings) {
    const fs::path backup = MakeFolder("backup");
    WriteFile(backup / "SLV_Backup_240619_2217.fbk", "");
    WriteIni("[SYSTEM]\nDBSvrIP=10.1.2.3\nDBPathDB=  /data/SOLVANE.FDB  \n[SYSSETUP]\nDBBackPOS=" +
             backup.string() + "/\n");
    const std::string before = ReadFile(Ini());
    app::TmainForm& form = CreateForm();

    // DBSvrIP and DBPathDB come from [SYSTEM] and DBBackPOS from [SYSSETUP]. The blanks around the
    // database path are trimmed.
    EXPECT_EQ(form.DBSvrIP(), "10.1.2.3");
    EXPECT_EQ(form.txtDBFN->Text(), "/data/SOLVANE.FDB");
    EXPECT_EQ(form.BackupPath(), backup.string() + "/");
    EXPECT_EQ(form.txtBackupPath->Text(), backup.string() + "/");
    EXPECT_EQ(form.fbBackup->Items(), (std::vector<std::string>{"SLV_Backup_240619_2217.fbk"}));
    EXPECT_EQ(form.lbBackupFN->Caption(), "");
    EXPECT_TRUE(Boxes.empty());
    // The settings file is only read: its bytes still match what was written.
    EXPECT_EQ(ReadFile(Ini()), before);
}

TEST_F(MainFormTest, NullValuesCountAsEmpty) {
    WriteFile(FTool / "x.fbk", "");
    WriteIni("[SYSTEM]\nDBSvrIP=Null\nDBPathDB=Null\n[SYSSETUP]\nDBBackPOS=Null\n");
    app::TmainForm& form = CreateForm();

    // The word Null in any of the three values acts like a missing value, so each default applies.
    EXPECT_EQ(form.DBSvrIP(), "127.0.0.1");
    EXPECT_EQ(form.txtDBFN->Text(), "");
    EXPECT_EQ(form.BackupPath(), "");
    EXPECT_EQ(form.txtBackupPath->Text(), FTool.string() + "/");
    EXPECT_EQ(form.fbBackup->Items(), (std::vector<std::string>{"x.fbk"}));
    EXPECT_TRUE(Boxes.empty());
}

TEST_F(MainFormTest, EmptyServerValueAndLowerCaseNull) {
    WriteIni("[SYSTEM]\nDBSvrIP=\n");
    // An empty server value also falls back to 127.0.0.1.
    EXPECT_EQ(CreateForm().DBSvrIP(), "127.0.0.1");
    // Tearing down and setting up again by hand lets the second window be made from a new settings
    // file within the same test.
    TearDown();
    SetUp();
    WriteIni("[SYSTEM]\nDBSvrIP=null\n");
    // Only "Null" with that exact case counts as empty; "null" is kept as the server name.
    EXPECT_EQ(CreateForm().DBSvrIP(), "null");
}

TEST_F(MainFormTest, MissingBackupFolderShowsOneErrorAndTheWindowStillOpens) {
    const fs::path start = MakeFolder("start");
    WriteFile(start / "here.fdb", "");
    // The current folder is set first, because the list shows the folder that is current when the
    // backup folder cannot be opened.
    fs::current_path(start);
    const std::string missing = (FRoot / "gone").string() + "/";
    WriteIni("[SYSTEM]\nDBSvrIP=10.0.0.9\nDBPathDB=/data/S.FDB\n[SYSSETUP]\nDBBackPOS=" + missing +
             "\n");
    app::TmainForm& form = CreateForm();

    // Exactly one box appears: the failure stops the start-up steps, and nothing later adds a
    // second message.
    ASSERT_EQ(Boxes.size(), 1u);
    EXPECT_EQ(Boxes[0].Caption, "Solvane Database Maintenance");
    // These are the same caption and flags the other error boxes in this file carry.
    EXPECT_EQ(Boxes[0].Flags, 16);
    EXPECT_FALSE(Boxes[0].Text.empty());
    EXPECT_NE(Boxes[0].Text.find("gone"), std::string::npos) << Boxes[0].Text;
    // In Korean, with what to do, and the system's own words after it.
    EXPECT_EQ(Boxes[0].Text.rfind("백업위치 폴더 " + missing + " 을(를) 열 수 없습니다.", 0), 0u)
        << Boxes[0].Text;
    EXPECT_NE(Boxes[0].Text.find("does not exist"), std::string::npos) << Boxes[0].Text;
    // The steps before the failing one took effect, the later ones not.
    EXPECT_EQ(form.DBSvrIP(), "10.0.0.9");
    EXPECT_EQ(form.txtDBFN->Text(), "/data/S.FDB");
    // The empty backup box and the file label's design-time caption show that the steps after the
    // failing one did not run.
    EXPECT_EQ(form.txtBackupPath->Text(), "");
    EXPECT_EQ(form.lbBackupFN->Caption(), "복원할 파일이름");
    // The list shows the folder that was current when the window was made.
    EXPECT_EQ(form.fbBackup->Items(), (std::vector<std::string>{"here.fdb"}));
}

// Names sort as a, b, C regardless of case. The hidden .y.fbk and the folder named x.fbk are
// skipped even though their names match.
TEST_F(MainFormTest, ListingIsSortedIgnoringCaseWithoutFoldersOrHiddenFiles) {
    const fs::path folder = MakeFolder("list");
    WriteFile(folder / "b.FBK", "");
    WriteFile(folder / "a.fdb", "");
    WriteFile(folder / "C.fbk", "");
    WriteFile(folder / ".y.fbk", "");
    fs::create_directories(folder / "x.fbk");
    // A DBBackPOS without a trailing slash is still listed.
    WriteIni("[SYSSETUP]\nDBBackPOS=" + folder.string() + "\n");
    app::TmainForm& form = CreateForm();

    EXPECT_EQ(form.fbBackup->Items(), (std::vector<std::string>{"a.fdb", "b.FBK", "C.fbk"}));
    EXPECT_TRUE(Boxes.empty());
}

TEST_F(MainFormTest, OwnsTheBackupServiceComponent) {
    app::TmainForm& form = CreateForm();
    fib::TpFIBBackupService* service = form.pFIBBackupService1;
    // ASSERT stops the test here because the checks below dereference the pointer.
    ASSERT_NE(service, nullptr);
    EXPECT_EQ(service->Name(), "pFIBBackupService1");
    // The service is owned by the form, and the form in turn by an owner with an empty name.
    EXPECT_EQ(service->Owner(), &form);
    EXPECT_EQ(form.Name(), "mainForm");
    ASSERT_NE(form.Owner(), nullptr);
    EXPECT_EQ(form.Owner()->Name(), "");
    // The service starts with TCP, a blocking factor of 0, no options, and inactive.
    EXPECT_EQ(service->Protocol(), fib::TProtocol::TCP);
    EXPECT_EQ(service->BlockingFactor(), 0);
    EXPECT_TRUE(service->Options().Empty());
    EXPECT_FALSE(service->Active());
    EXPECT_EQ(form.OpenDialog1.DefaultExt, ".fdb");
}

TEST_F(MainFormTest, InitialStatesAndTabOrder) {
    app::TmainForm& form = CreateForm();
    // Memo2 takes nearly the same bounds as fbBackup in the layout below (18,105 against 18,104).
    // It starts hidden while the list shows.
    EXPECT_FALSE(form.PBar->Visible());
    EXPECT_FALSE(form.PBar2->Visible());
    EXPECT_FALSE(form.Memo2->Visible());
    EXPECT_TRUE(form.Memo1->Visible());
    EXPECT_TRUE(form.fbBackup->Visible());
    EXPECT_TRUE(form.btnBackupDB->Enabled());
    EXPECT_TRUE(form.btnRestoreDB->Enabled());
    EXPECT_TRUE(form.btnChangeServer->Enabled());
    EXPECT_EQ(form.Form().Caption(), "Solvane Database Maintenance");

    const auto& view = dynamic_cast<app::THeadlessForm&>(form.Form());
    std::vector<std::string> names;
    // These nine names are the whole tab order; no label, group box or progress bar appears in it.
    for (app::IWidget* w : view.TabOrder()) {
        names.push_back(w->Name());
    }
    EXPECT_EQ(names, (std::vector<std::string>{"txtDBFN", "txtBackupPath", "btnBackupDB",
                                               "chkVerifyBackup", "Memo1", "fbBackup",
                                               "btnRestoreDB", "btnChangeServer", "Memo2"}));
}

// The layout handed to the front end: parent, bounds and caption of each
// control.
struct TLayoutRow {
    const char* Name;
    const char* Parent; // "" = the window
    int Left, Top, Width, Height;
    // The caption is compared exactly, including the \r\n line breaks inside it.
    const char* Caption;
};

TEST_F(MainFormTest, LayoutHandedToTheFrontEnd) {
    const TLayoutRow rows[] = {
        {"gbMCDGSUP", "", 9, 4, 555, 170, "처리방법"},
        {"Label133", "gbMCDGSUP", 17, 21, 146, 17, "DB파일"},
        {"Label1", "gbMCDGSUP", 17, 46, 146, 17, "백업위치 "},
        {"txtDBFN", "gbMCDGSUP", 70, 19, 377, 21, ""},
        {"txtBackupPath", "gbMCDGSUP", 70, 44, 377, 21, ""},
        {"btnBackupDB", "gbMCDGSUP", 464, 18, 74, 68, "DB백업"},
        {"chkVerifyBackup", "gbMCDGSUP", 464, 92, 88, 17, "백업 검증"},
        {"Memo1", "gbMCDGSUP", 18, 71, 428, 65, ""},
        {"PBar", "gbMCDGSUP", 17, 142, 430, 17, ""},
        {"lbBackupStatus", "gbMCDGSUP", 18, 143, 428, 17, ""},
        {"cxGroupBox1", "", 9, 180, 555, 239, "백업위치의 파일들"},
        {"Label4", "cxGroupBox1", 17, 21, 332, 28,
         "[DB복원]을 클릭하면 선택한 백업파일로 \r\n기존 DB파일 위치에 복원파일을 만듭니다. "
         "(DB파일 "
         "이름 + '복원'.fdb)"},
        {"Label5", "cxGroupBox1", 17, 54, 432, 36,
         "[서버로만들기]를 클릭하면 선택한 파일을 복원하여 \r\nDB 파일로 사용하고 이 PC를 서버로 "
         "만듭니다"},
        {"lbBackupFN", "cxGroupBox1", 18, 85, 432, 17, "복원할 파일이름"},
        {"fbBackup", "cxGroupBox1", 18, 104, 429, 127, ""},
        {"btnRestoreDB", "cxGroupBox1", 464, 18, 74, 68, "DB복원"},
        {"btnChangeServer", "cxGroupBox1", 464, 86, 74, 68, "서버로\r\n만들기"},
        {"Memo2", "cxGroupBox1", 18, 105, 428, 101, ""},
        {"PBar2", "cxGroupBox1", 17, 210, 430, 17, ""},
    };
    // The window is created here only so that every control definition reaches Host.
    CreateForm();
    for (const TLayoutRow& row : rows) {
        // SCOPED_TRACE adds the row's name to every failure raised inside this iteration.
        SCOPED_TRACE(row.Name);
        const app::TControlDef* def = Host.DefOf(row.Name);
        // ASSERT ends the test here, since def is dereferenced next.
        ASSERT_NE(def, nullptr);
        EXPECT_EQ(def->Bounds.Left, row.Left);
        EXPECT_EQ(def->Bounds.Top, row.Top);
        EXPECT_EQ(def->Bounds.Width, row.Width);
        EXPECT_EQ(def->Bounds.Height, row.Height);
        EXPECT_EQ(def->Caption, row.Caption);
        app::IWidget* parent = Host.ParentOf(row.Name);
        // A control placed straight on the window has no parent widget, which the table writes as
        // an empty string.
        EXPECT_EQ(parent == nullptr ? std::string() : parent->Name(), row.Parent);
    }
    // The window itself is looked up under its form name, mainForm.
    const app::TControlDef* window = Host.DefOf("mainForm");
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->Bounds.Left, 524);
    EXPECT_EQ(window->Bounds.Top, 166);
    EXPECT_EQ(window->Bounds.Width, 572);
    EXPECT_EQ(window->Bounds.Height, 427);
    EXPECT_TRUE(Host.DefOf("Label5")->HasFontColor);
    EXPECT_EQ(Host.DefOf("Label5")->FontColor, app::clRed);
    EXPECT_TRUE(Host.DefOf("btnChangeServer")->HasFontColor);
    EXPECT_TRUE(Host.DefOf("btnChangeServer")->WordWrap);
    EXPECT_FALSE(Host.DefOf("Label4")->HasFontColor);
    EXPECT_EQ(Host.DefOf("fbBackup")->ItemHeight, 14);
    // 2500 is the same maximum that IProgressBar::Max and the clamping test below rely on.
    EXPECT_EQ(Host.DefOf("PBar")->Max, 2500);
    EXPECT_EQ(Host.DefOf("PBar2")->Min, 0);
    EXPECT_EQ(Host.DefOf("btnBackupDB")->Picture, app::TButtonPicture::Backup);
    EXPECT_EQ(Host.DefOf("btnRestoreDB")->Picture, app::TButtonPicture::Restore);
}

// --- folder chooser -----------------------------------------------------------

TEST_F(MainFormTest, FolderChooserCancelChangesNothing) {
    WriteFile(FTool / "a.fbk", "");
    app::TmainForm& form = CreateForm();
    form.lbBackupFN->SetCaption("a.fbk");
    // The list's shown count is read now, so that after the click it proves the list was not
    // filled again.
    const auto shown = dynamic_cast<app::THeadlessFileList&>(*form.fbBackup).ItemsShownCount();

    // No OnBrowseForFolder answer is set, so the host's chooser comes back cancelled.
    form.txtBackupPath->ClickButton(0);

    ASSERT_EQ(Host.FolderRequests.size(), 1u);
    EXPECT_EQ(Host.FolderRequests[0].Title, "폴더를 선택해 주세요");
    // The chooser starts at the box's text and is owned by the window.
    EXPECT_EQ(Host.FolderRequests[0].InitialFolder, FTool.string() + "/");
    EXPECT_EQ(Host.FolderRequests[0].Owner, &form.Form());
    EXPECT_EQ(form.txtBackupPath->Text(), FTool.string() + "/");
    // Cancel leaves the box, the label, the list and the message boxes as they were.
    EXPECT_EQ(form.lbBackupFN->Caption(), "a.fbk");
    EXPECT_EQ(dynamic_cast<app::THeadlessFileList&>(*form.fbBackup).ItemsShownCount(), shown);
    EXPECT_TRUE(Boxes.empty());
}

TEST_F(MainFormTest, ChosenFolderGetsATrailingSlashAndIsListed) {
    const fs::path backup = MakeFolder("backup");
    WriteFile(backup / "n.fbk", "");
    WriteIni("[SYSTEM]\nDBSvrIP=1.2.3.4\n");
    const std::string before = ReadFile(Ini());
    app::TmainForm& form = CreateForm();
    form.lbBackupFN->SetCaption("earlier.fbk");
    // The fake chooser writes the chosen folder into its out parameter and returns true for OK.
    Host.OnBrowseForFolder = [&](const app::TFolderBrowseRequest&, std::string& folder) {
        folder = backup.string(); // no trailing slash
        return true;
    };

    form.txtBackupPath->ClickButton(0);

    // The form adds the missing slash, lists the new folder and makes it the current one.
    EXPECT_EQ(form.txtBackupPath->Text(), backup.string() + "/");
    EXPECT_EQ(form.fbBackup->Items(), (std::vector<std::string>{"n.fbk"}));
    EXPECT_EQ(fs::current_path(), backup);
    // The label keeps the earlier choice; choosing a folder does not clear it.
    EXPECT_EQ(form.lbBackupFN->Caption(), "earlier.fbk");
    EXPECT_EQ(form.BackupPath(), "") << "FBackupPath only changes at a backup";
    EXPECT_EQ(ReadFile(Ini()), before);
    EXPECT_TRUE(Boxes.empty());
}

TEST_F(MainFormTest, RootFolderIsReturnedUnchanged) {
    app::TmainForm& form = CreateForm();
    Host.OnBrowseForFolder = [](const app::TFolderBrowseRequest&, std::string& folder) {
        folder = "/";
        return true;
    };
    std::string folder = "stale";
    // SelectFolder overwrites the string passed in. "/" already ends in a slash, so it comes back
    // unchanged.
    EXPECT_TRUE(form.SelectFolder(folder, &form.Form(), "t", ""));
    EXPECT_EQ(folder, "/");
}

TEST_F(MainFormTest, SelectFolderCancelReturnsFalseAndEmptyFolder) {
    app::TmainForm& form = CreateForm();
    std::string folder = "stale";
    // On cancel, SelectFolder returns false and clears the stale value instead of leaving it.
    EXPECT_FALSE(form.SelectFolder(folder, &form.Form(), "t", "/tmp"));
    EXPECT_EQ(folder, "");
    ASSERT_EQ(Host.FolderRequests.size(), 1u);
    EXPECT_EQ(Host.FolderRequests[0].Title, "t");
    // The title and start folder pass into the request unchanged.
    EXPECT_EQ(Host.FolderRequests[0].InitialFolder, "/tmp");
}

TEST_F(MainFormTest, EmptyBackupFolderBoxOpensWithoutPreselection) {
    app::TmainForm& form = CreateForm();
    form.txtBackupPath->SetText("");
    // An empty box gives an empty start folder, not the tool folder.
    form.txtBackupPath->ClickButton(0);
    ASSERT_EQ(Host.FolderRequests.size(), 1u);
    EXPECT_EQ(Host.FolderRequests[0].InitialFolder, "");
}

TEST_F(MainFormTest, ChosenFolderThatVanishedEndsAtTheErrorDisplay) {
    app::TmainForm& form = CreateForm();
    const std::string gone = (FRoot / "vanished").string();
    Host.OnBrowseForFolder = [&](const app::TFolderBrowseRequest&, std::string& folder) {
        folder = gone;
        return true;
    };
    // The box takes the new folder, with its slash, before the listing fails, so the error box
    // appears while the box already holds the vanished path.
    form.txtBackupPath->ClickButton(0);
    ASSERT_EQ(Boxes.size(), 1u);
    EXPECT_EQ(Boxes[0].Flags, 16);
    EXPECT_EQ(form.txtBackupPath->Text(), gone + "/");
}

// --- database file chooser ------------------------------------------------------

TEST_F(MainFormTest, FileDialogSettings) {
    app::TmainForm& form = CreateForm();
    form.txtDBFN->SetText("/data/db/SOLVANE.FDB");
    // With no OnOpenDialog answer, the host's dialog comes back cancelled.
    form.txtDBFN->ClickButton(0);

    ASSERT_EQ(Host.OpenRequests.size(), 1u);
    const app::TOpenDialogRequest& r = Host.OpenRequests[0];
    // The start folder is the folder part of the box's text, keeping its trailing slash.
    EXPECT_EQ(r.InitialDir, "/data/db/");
    ASSERT_EQ(r.Filters.size(), 1u);
    EXPECT_EQ(r.Filters[0].Description, "DB파일(*.fdb)");
    EXPECT_EQ(r.Filters[0].Pattern, "*.fdb");
    EXPECT_EQ(r.DefaultExt, ".fdb");
    // FileMustExist is off, so the name of a database that does not exist yet can be typed.
    EXPECT_FALSE(r.FileMustExist);
    EXPECT_TRUE(r.HideReadOnly);
    EXPECT_EQ(r.Owner, &form.Form());
    // The single filter entry in the request is parsed from this description|pattern string.
    EXPECT_EQ(form.OpenDialog1.Filter, "DB파일(*.fdb)|*.fdb|");
    // Cancelled: the box keeps its text.
    EXPECT_EQ(form.txtDBFN->Text(), "/data/db/SOLVANE.FDB");
}

TEST_F(MainFormTest, FileDialogWithoutFolderInTheBox) {
    app::TmainForm& form = CreateForm();
    form.txtDBFN->SetText("SOLVANE.FDB");
    form.txtDBFN->ClickButton(0);
    form.txtDBFN->SetText("");
    form.txtDBFN->ClickButton(0);
    // A bare file name and an empty box both give no start folder.
    ASSERT_EQ(Host.OpenRequests.size(), 2u);
    EXPECT_EQ(Host.OpenRequests[0].InitialDir, "");
    EXPECT_EQ(Host.OpenRequests[1].InitialDir, "");
}

TEST_F(MainFormTest, TypedNameWithoutExtensionIsTakenWithDotFdb) {
    const fs::path db = MakeFolder("db");
    WriteIni("[SYSTEM]\nDBPathDB=" + (db / "OLD.FDB").string() + "\n");
    const std::string before = ReadFile(Ini());
    app::TmainForm& form = CreateForm();
    Host.OnOpenDialog = [&](const app::TOpenDialogRequest&, std::string& name) {
        // The out parameter carries the typed name, and no file of that name exists.
        name = (db / "newdb").string(); // does not exist
        return true;
    };
    form.txtDBFN->ClickButton(0);
    // The extension is added to the text only: no file is made, and the settings stay unwritten.
    EXPECT_EQ(form.txtDBFN->Text(), (db / "newdb.fdb").string());
    EXPECT_FALSE(fs::exists(db / "newdb.fdb"));
    EXPECT_EQ(ReadFile(Ini()), before);
    EXPECT_TRUE(Boxes.empty());
}

TEST_F(MainFormTest, ChosenFileWithExtensionIsTakenAsItIs) {
    app::TmainForm& form = CreateForm();
    Host.OnOpenDialog = [](const app::TOpenDialogRequest&, std::string& name) {
        name = "/srv/fire.bird/SOLVANE.FDB";
        return true;
    };
    form.txtDBFN->ClickButton(0);
    EXPECT_EQ(form.txtDBFN->Text(), "/srv/fire.bird/SOLVANE.FDB");

    // A dot in a folder name is no extension of the file.
    Host.OnOpenDialog = [](const app::TOpenDialogRequest&, std::string& name) {
        // Only the last path part is checked for a dot, so "fire.bird" does not count and .fdb is
        // added.
        name = "/srv/fire.bird/data";
        return true;
    };
    form.txtDBFN->ClickButton(0);
    EXPECT_EQ(form.txtDBFN->Text(), "/srv/fire.bird/data.fdb");
}

TEST(OpenDialogFilter, ParsesDescriptionPatternPairs) {
    // The pieces between bars pair up as a description followed by a pattern; the trailing bar
    // adds no empty pair.
    auto f = app::TOpenDialog::ParseFilter("DB파일(*.fdb)|*.fdb|");
    ASSERT_EQ(f.size(), 1u);
    EXPECT_EQ(f[0].Description, "DB파일(*.fdb)");
    EXPECT_EQ(f[0].Pattern, "*.fdb");
    // Without a trailing bar the last pattern is still taken, which gives two pairs.
    f = app::TOpenDialog::ParseFilter("A|*.a|B|*.b");
    ASSERT_EQ(f.size(), 2u);
    EXPECT_EQ(f[1].Description, "B");
    EXPECT_EQ(f[1].Pattern, "*.b");
    // An empty filter yields no entries.
    EXPECT_TRUE(app::TOpenDialog::ParseFilter("").empty());
}

// --- file list ------------------------------------------------------------------

TEST_F(MainFormTest, ClickInAnEmptyListLeavesTheLabel) {
    app::TmainForm& form = CreateForm();
    ASSERT_EQ(form.fbBackup->Count(), 0);
    form.lbBackupFN->SetCaption("kept.fbk");
    // Index -1, and an index past the end of the empty list, both mean nothing is selected, so the
    // label keeps its text.
    form.fbBackup->UserSelected(-1);
    EXPECT_EQ(form.lbBackupFN->Caption(), "kept.fbk");
    form.fbBackup->UserSelected(0); // no such entry: nothing selected
    EXPECT_EQ(form.lbBackupFN->Caption(), "kept.fbk");
}

TEST_F(MainFormTest, SelectingAnEntryTakesItsName) {
    WriteFile(FTool / "a.fdb", "");
    WriteFile(FTool / "b.fbk", "");
    app::TmainForm& form = CreateForm();
    // The list is sorted, so index 1 is b.fbk, and a selection made by the user fires the click at
    // once.
    form.fbBackup->UserSelected(1);
    EXPECT_EQ(form.lbBackupFN->Caption(), "b.fbk");
    form.fbBackup->UserSelected(0);
    EXPECT_EQ(form.lbBackupFN->Caption(), "a.fdb");
    // Selection from the program raises no event.
    form.fbBackup->SetItemIndex(1);
    EXPECT_EQ(form.lbBackupFN->Caption(), "a.fdb");
    // Calling the handler directly reads the index that the program set earlier.
    form.fbBackupClick(form.fbBackup.get());
    EXPECT_EQ(form.lbBackupFN->Caption(), "b.fbk");
}

// --- standard error display -----------------------------------------------------------

struct TFullStopRow {
    const char* Message;
    const char* Shown;
};

TEST(StandardErrorDisplay, FullStopRule) {
    // A full stop is added only when the last byte sorts after ".". So "?", "/", "0", "]" and a
    // Korean last letter get one, while "-", ",", "!", ")", a blank, a newline, "." itself and the
    // empty string do not.
    const TFullStopRow rows[] = {
        {"", ""},
        {"Connection refused", "Connection refused."},
        {"Done.", "Done."},
        {"Really?", "Really?."}, // "?" sorts after "."
        {"Stop!", "Stop!"},      // "!" sorts before "."
        {"a-", "a-"},
        {"a,", "a,"},
        {"path/", "path/."},
        {"code 0", "code 0."},
        {"trailing blank ", "trailing blank "},
        {"line\n", "line\n"},
        {"파일이 사용 중입니다", "파일이 사용 중입니다."},
        {"(x)", "(x)"},
        {"[x]", "[x]."},
    };
    for (const TFullStopRow& row : rows) {
        EXPECT_EQ(app::ErrorDisplayText(row.Message), row.Shown) << '"' << row.Message << '"';
    }
}

TEST_F(MainFormTest, CloseRequestWaitsForARunningHandler) {
    CreateForm();
    auto& form = dynamic_cast<app::THeadlessForm&>(Form->Form());
    bool closedInside = true;
    bool keptInside = false;
    // RunEvent marks a handler as running while it runs. A close asked for inside returns false
    // and is only recorded.
    app::TmainForm::RunEvent([&] {
        EXPECT_TRUE(app::TmainForm::EventRunning());
        closedInside = Form->RequestClose();
        keptInside = Form->CloseRequested();
    });
    EXPECT_FALSE(closedInside);
    EXPECT_TRUE(keptInside);
    // Ending the handler does not close the window by itself: CloseCount stays 0 until a request
    // made outside a handler succeeds.
    EXPECT_EQ(form.CloseCount(), 0);
    EXPECT_FALSE(app::TmainForm::EventRunning());
    EXPECT_TRUE(Form->RequestClose());
    EXPECT_EQ(form.CloseCount(), 1);
    EXPECT_FALSE(form.Visible());
}

TEST_F(MainFormTest, UnhandledErrorOfAnEventGoesToTheErrorDisplay) {
    // RunEvent catches the library's exception, standard exceptions and any other thrown value, so
    // nothing escapes to its caller.
    app::TmainForm::RunEvent([] { throw rtl::Exception("Cannot attach"); });
    app::TmainForm::RunEvent([] { throw std::runtime_error("boom."); });
    app::TmainForm::RunEvent([] { throw 42; });
    ASSERT_EQ(Boxes.size(), 3u);
    // Messages pass through the full-stop rule: "Cannot attach" gains a stop, while "boom." keeps
    // its own.
    EXPECT_EQ(Boxes[0].Text, "Cannot attach.");
    EXPECT_EQ(Boxes[0].Caption, "Solvane Database Maintenance");
    EXPECT_EQ(Boxes[0].Flags, 16);
    EXPECT_EQ(Boxes[1].Text, "boom.");
    EXPECT_EQ(Boxes[2].Caption, "Solvane Database Maintenance");
    // A thrown int carries no message of its own, yet the box still gets a non-empty text.
    EXPECT_FALSE(Boxes[2].Text.empty());
}

// --- widget interfaces -----------------------------------------------------------------

TEST(WidgetInterfaces, MemoAppendSplitsLines) {
    app::THeadlessMemo memo(nullptr, app::TControlDef{});
    memo.Append("one");
    memo.Append("two\r\nthree");
    memo.Append("four\n");
    memo.Append("");
    // The result is six lines. "two\r\nthree" splits in two, the newline after "four" opens an
    // empty line, and the empty append adds another.
    EXPECT_EQ(memo.Lines(), (std::vector<std::string>{"one", "two", "three", "four", "", ""}));
    memo.Clear();
    EXPECT_TRUE(memo.Lines().empty());
}

TEST(WidgetInterfaces, MemoAppendsABatchAsAppendWouldLineByLine) {
    const std::vector<std::string> batch = {"gbak:one ", "", "two\r\nthree", "four\n"};
    app::THeadlessMemo byLine(nullptr, app::TControlDef{});
    app::THeadlessMemo inBulk(nullptr, app::TControlDef{});
    for (const std::string& text : batch) {
        byLine.Append(text);
    }
    // AppendBatch must split and add lines exactly as one Append per element would.
    inBulk.AppendBatch(batch);
    inBulk.AppendBatch({"gbak:five ", ""});
    byLine.Append("gbak:five ");
    byLine.Append("");
    EXPECT_EQ(inBulk.Lines(), byLine.Lines());
    inBulk.AppendBatch({});
    // An empty batch adds nothing, which leaves 8 lines: six from the first batch and two from the
    // second.
    EXPECT_EQ(inBulk.Lines().size(), 8u);
}

TEST(WidgetInterfaces, OutputPaneRepaintsAtMostOncePerIntervalAndAtTheEnd) {
    using namespace std::chrono_literals;
    app::THeadlessMemo memo(nullptr, app::TControlDef{});
    app::THeadlessProgressBar bar(nullptr, app::TControlDef{});
    // The throttle reads this clock, which the test moves by hand, so time passes only when now is
    // advanced.
    auto now = std::chrono::steady_clock::time_point{};
    app::TOutputPane pane(memo, bar, app::TRepaintThrottle(25ms, [&now] { return now; }));
    // One second of output: a batch of 60 lines every 2 ms, and pauses
    // (empty batches) that repaint only what waits to be painted. Lines
    // reach the memo only with a repaint.
    int repaints = 0;
    size_t shown = 0;
    for (int i = 0; i < 500; ++i) {
        // Add returns true when it repainted. A repaint puts every waiting line into the memo, so
        // after a repaint at step i the memo holds 60*(i+1) lines.
        if (pane.Add(std::vector<std::string>(60, "line "))) {
            ++repaints;
            shown = 60u * static_cast<size_t>(i + 1);
        }
        // Every 50th step, the memo must hold only what the last repaint put there.
        if (i % 50 == 0) {
            EXPECT_EQ(memo.Lines().size(), shown) << i;
        }
        now += 2ms;
    }
    // 1000 ms at no more than one repaint per 25 ms allows about 40; the range leaves room for
    // where the 2 ms steps fall.
    EXPECT_LE(repaints, 40);
    EXPECT_GE(repaints, 35);
    // The memo and the bar repaint together.
    EXPECT_EQ(memo.RepaintCount(), repaints);
    EXPECT_EQ(bar.RepaintCount(), repaints);
    now += 1s;
    EXPECT_TRUE(pane.Add({})); // the last batch waited: painted now
    EXPECT_FALSE(pane.Add({}));
    now += 1s;
    EXPECT_FALSE(pane.Add({})); // nothing new, nothing painted
    pane.Add({"last ", ""});
    pane.Flush(); // the end is painted at once
    // The repaint after the pause and the one at the end make two more.
    EXPECT_EQ(memo.RepaintCount(), repaints + 2);
    pane.Flush();
    EXPECT_EQ(memo.RepaintCount(), repaints + 2);
    // That is 30000 lines from the loop, then "last " and the empty line after it.
    EXPECT_EQ(memo.Lines().size(), 30002u);
    EXPECT_EQ(memo.Lines()[30000], "last ");
    // Flush also sets the bar to its maximum.
    EXPECT_EQ(bar.Position(), app::IProgressBar::Max);
}

TEST(WidgetInterfaces, ProgressBarClampsToItsRange) {
    app::THeadlessProgressBar bar(nullptr, app::TControlDef{});
    EXPECT_EQ(bar.Position(), 0);
    // Positions clamp to 0..2500: stepping past the top stays at 2500, and -3 and 100000 land on
    // the two ends.
    bar.SetPosition(2499);
    bar.StepBy(1);
    EXPECT_EQ(bar.Position(), 2500);
    bar.StepBy(1);
    EXPECT_EQ(bar.Position(), 2500);
    bar.SetPosition(-3);
    EXPECT_EQ(bar.Position(), 0);
    bar.SetPosition(100000);
    EXPECT_EQ(bar.Position(), 2500);
}

TEST(WidgetInterfaces, DisabledButtonTakesNoClicks) {
    app::THeadlessButton button(nullptr, app::TControlDef{});
    int clicks = 0;
    button.OnClick = [&] { ++clicks; };
    // The first click counts; after SetEnabled(false), Click does nothing.
    button.Click();
    button.SetEnabled(false);
    button.Click();
    EXPECT_EQ(clicks, 1);
}

TEST(WidgetInterfaces, HeadlessHostRecordsTheScreenSeams) {
    app::THeadlessHost host;
    host.SetCursor(app::TCursor::HourGlass);
    host.SetCursor(app::TCursor::Default);
    host.ProcessMessages();
    host.Sleep(300);
    // While UseFixedNow is set, Now returns FixedNow. Once it is cleared, Now gives a year no
    // earlier than 2024.
    host.UseFixedNow = true;
    host.FixedNow.Year = 2024;
    // The host keeps each cursor change in order, counts ProcessMessages calls and records each
    // Sleep's milliseconds.
    EXPECT_EQ(host.CursorHistory,
              (std::vector<app::TCursor>{app::TCursor::HourGlass, app::TCursor::Default}));
    EXPECT_EQ(host.Cursor(), app::TCursor::Default);
    EXPECT_EQ(host.ProcessMessagesCount, 1);
    EXPECT_EQ(host.Sleeps, (std::vector<int>{300}));
    EXPECT_EQ(host.Now().Year, 2024);
    host.UseFixedNow = false;
    EXPECT_GE(host.Now().Year, 2024);
}

} // namespace
