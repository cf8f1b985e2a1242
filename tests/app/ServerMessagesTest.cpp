// What the window says where Firebird versions meet and for the failures
// users meet most: one Korean line above the server's own text. Against the
// real server of the run (Firebird 3.0, or 4.0 in the fb4 runs), with the
// files of both versions that the fixture "firebird4" lays out.
#include "testsupport/CommandTest.h"

#include "app/ServerMessages.h"
#include "services/IB_Services.h"

namespace cmdtest {
namespace {

// The series of the server the tests talk to, asked with the machine's
// fbsvcmgr, so that this process has not loaded the client library yet.
int ServerMajor() {
    std::string output;
    if (slvtest::RunFbsvcmgr({"info_server_version"}, &output) != 0) {
        return 0;
    }
    const size_t at = output.find("Server version: ");
    return at == std::string::npos
               ? 0
               : fib::ParseServerVersion(output.substr(at + 16, output.find('\n', at) - at - 16))
                     .Major;
}

// The files where versions meet: "fb3.fdb", "fb3.fbk", "fb4.fdb", "fb4.fbk".
std::string Sample(const std::string& name) {
    return slvtest::TestDataRoot() + "/server-versions/" + name;
}

// The shown error: its first line and the rest (the server's own text).
struct TShownError {
    std::string Hint;
    std::string Rest;
};
TShownError Split(const std::string& text) {
    const size_t br = text.find('\n');
    return br == std::string::npos ? TShownError{"", text}
                                   : TShownError{text.substr(0, br), text.substr(br + 1)};
}

class ServerMessagesTest : public CommandsTest {
protected:
    void SetUp() override {
        CommandsTest::SetUp();
        BackupFolder += "/";
    }

    app::TmainForm& Prepare(const std::string& server, const std::string& database) {
        Database = database;
        WriteIni(server, Database, BackupFolder);
        return CreateForm();
    }

    // The one box of a failed command: the standard error display, whose
    // first line is `hint` and whose rest holds `serverText`.
    void ExpectExplained(const std::string& hint, const std::string& serverText) {
        ASSERT_EQ(Boxes.size(), 1u);
        EXPECT_EQ(Boxes[0].Caption, app::ApplicationTitle);
        const TShownError shown = Split(Boxes[0].Text);
        EXPECT_EQ(shown.Hint, hint) << Boxes[0].Text;
        EXPECT_NE(shown.Rest.find(serverText), std::string::npos) << Boxes[0].Text;
    }
};

// The failures users meet most, through the backup command: the server's
// text stays, below one line that says what it means.
TEST_F(ServerMessagesTest, NoServerAndNoDatabaseFile) {
    SLV_REQUIRE_SERVER();
    const std::string live = FreshDatabase(DataFolder + "/SOLVANE.FDB");
    const std::string missing = DataFolder + "/없는.fdb";
    struct TCase {
        std::string Server;
        std::string Database;
        std::string Hint;
        std::string ServerText;
    };
    const TCase cases[] = {
        {"127.0.0.1/3099", live,
         "DB서버 127.0.0.1에 연결할 수 없습니다. 그 컴퓨터가 켜져 있고 Firebird 서버가 실행 "
         "중인지, Environment.ini의 DBSvrIP(주소와 포트, 기본 3050)와 방화벽을 확인하세요.",
         "Unable to complete network request to host \"127.0.0.1\""},
        {"127.0.0.1", missing,
         "DB서버가 DB파일(" + missing +
             ")을 열지 못했습니다: 서버 컴퓨터의 그 경로에 파일이 없거나 서버의 사용자에게 권한이 "
             "없습니다. 경로는 서버 컴퓨터에서 본 경로여야 합니다.",
         "I/O error during \"open\" operation for file \"" + missing + "\""},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Server + " " + c.Database);
        Boxes.clear();
        app::TmainForm& form = Prepare(c.Server, c.Database);
        form.btnBackupDB->Click();
        ASSERT_NO_FATAL_FAILURE(ExpectExplained(c.Hint, c.ServerText));
        EXPECT_FALSE(AnyLineContains(form.Memo1->Lines(), "====== 백업 완료 ======"));
        CloseForm();
    }
}

// A wrong password, on the service component the commands use.
TEST_F(ServerMessagesTest, WrongPassword) {
    SLV_REQUIRE_SERVER();
    fib::TpFIBBackupService service;
    service.SetLoginPrompt(false);
    service.SetServerName(slvtest::ServerHost());
    service.Params().Add(app::ServiceUserLine);
    service.Params().Add("password=not-the-suites");
    try {
        service.Attach();
        FAIL() << "the server took a wrong password";
    } catch (const fib::EFIBInterBaseError& error) {
        const TShownError shown = Split(app::ExplainedErrorText(error));
        EXPECT_EQ(shown.Hint, "DB서버가 SYSDBA의 비밀번호를 받아들이지 않았습니다. 그 서버의 "
                              "SYSDBA 비밀번호가 솔바네가 쓰는 비밀번호인지 확인하세요.");
        EXPECT_EQ(shown.Rest, error.what());
    }
}

// A backup and a database of the other version. A newer Firebird's backup
// cannot be restored by 3.0 (and nothing is left of the try); 4.0 restores
// 3.0's. Neither server opens the other's database file.
TEST_F(ServerMessagesTest, BackupAndDatabaseOfTheOtherVersion) {
    SLV_REQUIRE_SERVER();
    const int major = ServerMajor();
    ASSERT_TRUE(major == 3 || major == 4) << "a Firebird 3.0 or 4.0 server";
    ASSERT_TRUE(fs::exists(Sample("fb4.fbk"))) << "the fixture firebird4 lays the files out";
    const std::string other = major == 3 ? "fb4" : "fb3";

    // The other version's backup, restored beside the database.
    CopyForServer(Sample(other + ".fbk"), BackupFolder + "x.fbk");
    app::TmainForm& form = Prepare("127.0.0.1", DataFolder + "/SOLVANE.FDB");
    Choose("x.fbk");
    form.btnRestoreDB->Click();
    const std::string target = DataFolder + "/SOLVANE복원.fdb";
    if (major == 3) {
        ASSERT_NO_FATAL_FAILURE(ExpectExplained(
            "이 백업파일은 더 새 Firebird(백업 형식 11: Firebird 4.0 이상)로 만든 것이라 이 "
            "DB서버(백업 형식 10: Firebird 3.0까지)가 복원할 수 없습니다. 백업을 만든 것과 같거나 "
            "더 새 Firebird 서버에서 복원하세요.",
            "Expected backup version 1..10"));
        EXPECT_FALSE(fs::exists(target));
        EXPECT_TRUE(WorkFilesIn(DataFolder).empty());
    } else {
        ASSERT_NO_FATAL_FAILURE(ExpectSuccessBox("복원완료", target));
        std::string output;
        EXPECT_EQ(slvtest::RunIsql(target, "SELECT 'by=' || NAME FROM MADE_BY;\n", &output), 0);
        EXPECT_NE(output.find("by=Firebird 3"), std::string::npos) << output;
    }
    CloseForm();

    // The other version's database, backed up.
    Boxes.clear();
    const std::string database = DataFolder + "/other.fdb";
    CopyForServer(Sample(other + ".fdb"), database);
    app::TmainForm& backupForm = Prepare("127.0.0.1", database);
    backupForm.btnBackupDB->Click();
    const std::string found = major == 3 ? "13.0" : "12.0";
    const std::string supported = major == 3 ? "12.2" : "13.0";
    ASSERT_NO_FATAL_FAILURE(ExpectExplained(
        major == 3
            ? "이 DB파일(" + database +
                  ")은 이 DB서버가 읽는 형식(ODS 12.2, Firebird 3.0)보다 새 Firebird의 형식(ODS "
                  "13.0, Firebird 4.0)이라 이 서버로는 열 수 없습니다. 그 형식을 읽는 Firebird "
                  "서버에서 쓰세요."
            : "이 DB파일(" + database +
                  ")은 이 DB서버가 읽는 형식(ODS 13.0, Firebird 4.0)보다 예전 Firebird의 형식(ODS "
                  "12.0, Firebird 3.0)이라 이 서버로는 열 수 없습니다. 예전 서버에서 백업한 뒤 그 "
                  "백업을 이 서버에서 복원하세요.",
        "found " + found + ", support " + supported));
    EXPECT_FALSE(fs::exists(BackupFolder + "SLV_Backup_240619_2217.fbk"));
    EXPECT_TRUE(WorkFilesIn(BackupFolder).empty());
}

// This PC's client set up otherwise than the server: the client library
// reads its settings from $FIREBIRD/firebird.conf when it loads, so each
// case runs in a process of its own (as ctest runs every case).
struct TClientCase {
    const char* Setting;
    // The line on a 3.0 and on a 4.0 server; empty: the backup works there.
    const char* On3;
    const char* On4;
};

const char* const WireCryptHint =
    "이 PC의 Firebird 클라이언트와 DB서버의 연결 암호화 설정(firebird.conf의 WireCrypt)이 맞지 "
    "않습니다: 한쪽은 Required, 다른 쪽은 Disabled입니다. 두 쪽의 WireCrypt를 Enabled로 "
    "맞추세요.";
const char* const NoCommonCipherHint =
    "DB서버는 암호화된 연결만 받는데(WireCrypt = Required) 이 PC의 Firebird 클라이언트가 서버와 "
    "같은 암호화 방식(WireCryptPlugin)을 쓰지 못해 암호화하지 못했습니다(예: ChaCha만 쓰는 "
    "Firebird 4.0 서버와 3.0 클라이언트). 서버의 WireCryptPlugin에 Arc4를 더하거나 WireCrypt를 "
    "Enabled로 하세요.";
const char* const LoginHint =
    "DB서버와 이 PC의 Firebird 클라이언트(gds32.dll)가 로그인 방식을 맞추지 못했습니다. Firebird "
    "4.0 이상의 서버는 기본으로 Srp256만 받습니다: 서버 firebird.conf의 AuthServer에 Srp를 "
    "더하거나 클라이언트의 AuthClient에 Srp256을 넣으세요.";

class ClientSettingsTest : public ServerMessagesTest,
                           public ::testing::WithParamInterface<TClientCase> {
protected:
    // A root folder for the client library: the installed one's files, with
    // a firebird.conf of one setting.
    void UseClientSetting(const std::string& setting) {
        ASSERT_EQ(ReadFile("/proc/self/maps").find("libfbclient"), std::string::npos)
            << "the client library is loaded already; run this case alone";
        // The installed root of this architecture's client: another one's
        // (libfbclient2:i386) holds firebird.msg without plugins.
        std::string installed;
        for (const auto& lib : fs::directory_iterator("/usr/lib")) {
            const fs::path candidate = lib.path() / "firebird" / "3.0";
            if (fs::exists(candidate / "firebird.msg") && fs::is_directory(candidate / "plugins")) {
                installed = candidate.string();
            }
        }
        ASSERT_FALSE(installed.empty()) << "no installed client root";
        const std::string root = OpenFolder(Root + "/client-root");
        for (const auto& entry : fs::directory_iterator(installed)) {
            if (entry.path().filename() != "firebird.conf") {
                fs::create_symlink(entry.path(), root + "/" + entry.path().filename().string());
            }
        }
        WriteFile(root + "/firebird.conf", setting + "\n");
        ::setenv("FIREBIRD", root.c_str(), 1);
    }
    void TearDown() override {
        ::unsetenv("FIREBIRD");
        ServerMessagesTest::TearDown();
    }
};

TEST_P(ClientSettingsTest, BackupSaysWhichSettingDoesNotMatch) {
    SLV_REQUIRE_SERVER();
    const int major = ServerMajor();
    ASSERT_TRUE(major == 3 || major == 4);
    const std::string database = FreshDatabase(DataFolder + "/SOLVANE.FDB");
    ASSERT_NO_FATAL_FAILURE(UseClientSetting(GetParam().Setting));
    app::TmainForm& form = Prepare("127.0.0.1", database);

    form.btnBackupDB->Click();

    const std::string hint = major == 3 ? GetParam().On3 : GetParam().On4;
    if (hint.empty()) {
        EXPECT_TRUE(Boxes.empty()) << Boxes[0].Text;
        EXPECT_EQ(form.fbBackup->Items(), std::vector<std::string>{"SLV_Backup_240619_2217.fbk"});
        return;
    }
    ASSERT_EQ(Boxes.size(), 1u);
    EXPECT_EQ(Split(Boxes[0].Text).Hint, hint) << Boxes[0].Text;
    EXPECT_NE(Boxes[0].Text.find("mainForm.pFIBBackupService1:"), std::string::npos);
    EXPECT_TRUE(form.fbBackup->Items().empty());
}

INSTANTIATE_TEST_SUITE_P(Settings, ClientSettingsTest,
                         ::testing::Values(TClientCase{"WireCrypt = Disabled", WireCryptHint,
                                                       WireCryptHint},
                                           // No cipher the server knows: as a 3.0 client meets a
                                           // 4.0 server that offers ChaCha only.
                                           TClientCase{"WireCryptPlugin = ChaCha",
                                                       NoCommonCipherHint, NoCommonCipherHint},
                                           TClientCase{"AuthClient = Srp", "", LoginHint}));

} // namespace
} // namespace cmdtest
