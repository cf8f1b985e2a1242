// The three commands on the real Qt window (offscreen) against the real
// server: clicks on the push buttons, the choice in the list widget.
#include "CommandsGuiTestUtil.h"

#include "app/Commands.h"
#include "gui/QtViews.h"

#include <QApplication>
#include <QListWidget>
#include "gui/OutputView.h"
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

namespace cmdtest {
namespace {

TEST_F(CommandsGuiTest, BackupByClick) {
    SLV_REQUIRE_SERVER();
    FreshDatabase(Database);
    app::TmainForm& form = Open();

    Click(form.btnBackupDB.get());

    // The streamed Boxes[0].Text is evaluated only when the assertion fails, that is, when at
    // least one box was shown, so indexing it is fine.
    ASSERT_TRUE(Boxes.empty()) << Boxes[0].Text;
    const auto items = form.fbBackup->Items();
    ASSERT_EQ(items.size(), 1u);
    // rfind with position 0 is a starts-with test: it returns 0 only when the name begins with the
    // prefix.
    EXPECT_EQ(items[0].rfind("SLV_Backup_", 0), 0u);
    const std::string file = BackupFolder + "/" + items[0];
    EXPECT_GT(fs::file_size(file), 0u);

    // The backup output must open with the start banner and end with the completion block, which
    // names the source database and the full backup path followed by the trailing "\n\n " padding.
    const QString shown = Widget<gui::TOutputView>(form.Memo1.get())->PlainText();
    const QString expectedEnd =
        QString::fromStdString("\n\n====== 백업 완료 ======\n백업 원본파일: " + Database +
                               "\n \n백업파일: " + file + "\n\n ");
    EXPECT_TRUE(shown.startsWith(QStringLiteral("====== 백업 시작 ======\n")));
    EXPECT_TRUE(shown.endsWith(expectedEnd)) << shown.right(300).toStdString();
    // After the command, the progress bar is hidden, the button is usable again and no busy cursor
    // is left behind.
    EXPECT_TRUE(Widget<QProgressBar>(form.PBar.get())->isHidden());
    EXPECT_TRUE(Widget<QPushButton>(form.btnBackupDB.get())->isEnabled());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(CommandsGuiTest, RestoreByClickAfterChoosingInTheList) {
    SLV_REQUIRE_SERVER();
    PlaceBackup(BackupFolder, "SLV_Backup_240619_2217.fbk");
    app::TmainForm& form = Open();
    ChooseInList(form, "SLV_Backup_240619_2217.fbk");

    Click(form.btnRestoreDB.get());

    // The restored copy goes into the data folder under the database name with "복원" appended, next
    // to the live file.
    const std::string target = DataFolder + "/SOLVANE복원.fdb";
    ASSERT_NO_FATAL_FAILURE(ExpectSuccessBox("복원완료", target));
    EXPECT_EQ(slvtest::DatabaseFingerprint(target), Demo().Fingerprint);
    const auto lines = form.Memo2->Lines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2], "====== 복원 완료 ======");
    EXPECT_EQ(lines.back(), "복원된 파일이름: " + target);
    // The list and Memo2 share nearly the same rectangle, so after a restore the list must be back
    // in view and the memo hidden again.
    EXPECT_FALSE(Widget<QListWidget>(form.fbBackup.get())->isHidden());
    EXPECT_TRUE(Widget<gui::TOutputView>(form.Memo2.get())->isHidden());
    EXPECT_TRUE(Widget<QProgressBar>(form.PBar2.get())->isHidden());
    EXPECT_TRUE(Widget<QPushButton>(form.btnRestoreDB.get())->isEnabled());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(CommandsGuiTest, MakeServerByClick) {
    SLV_REQUIRE_SERVER();
    PlaceBackup(BackupFolder, "SLV_Backup_240619_2217.fbk");
    // The live database is marked so that its fingerprint differs from the demo backup's;
    // otherwise the two fingerprint checks below could not tell the files apart.
    ASSERT_NO_FATAL_FAILURE(MakeMarkedDatabase(Database));
    const std::string live = slvtest::DatabaseFingerprint(Database);
    app::TmainForm& form = Open();
    ChooseInList(form, "SLV_Backup_240619_2217.fbk");

    Click(form.btnChangeServer.get());

    ASSERT_NO_FATAL_FAILURE(ExpectSuccessBox("변경완료", Database));
    // The previous live file survives as SOLVANE~.fdb, and the database path now holds the
    // restored demo data.
    EXPECT_EQ(slvtest::DatabaseFingerprint(DataFolder + "/SOLVANE~.fdb"), live);
    EXPECT_EQ(slvtest::DatabaseFingerprint(Database), Demo().Fingerprint);
    // Making this PC the server writes the loopback address and the database path into
    // Environment.ini.
    EXPECT_EQ(app::ReadIniValue("Environment.ini", "SYSTEM", "SvrIP"), "127.0.0.1");
    EXPECT_EQ(app::ReadIniValue("Environment.ini", "SYSTEM", "DBPathDB"), Database);
    EXPECT_TRUE(Widget<QPushButton>(form.btnChangeServer.get())->isEnabled());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

} // namespace
} // namespace cmdtest
