// The Win32 window over the window logic: the controls that the layout
// makes, their places, captions and states, and the user's actions reaching
// the logic through the window procedure. Runs under Wine without a display.
#include <gtest/gtest.h>

#include <windows.h>

#include <commctrl.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "WinTestUtil.h"
#include "app/Guide.h"
#include "app/MainForm.h"
#include "app/RKSysUtils.h"
#include "app/Settings.h"
#include "platform/win32/Text.h"
#include "testsupport/OutputFeed.h"
#include "win32gui/OutputBox.h"
#include "win32gui/Win32Views.h"

namespace {

using platform::win32::Narrow;
using platform::win32::Widen;

struct TShownBox {
    std::string Text;
    std::string Caption;
    int Flags = 0;
};

std::string TextOf(HWND window) {
    wchar_t text[1024] = {};
    GetWindowTextW(window, text, 1024);
    return Narrow(text);
}

RECT ClientRectOf(HWND control) {
    RECT r{};
    GetWindowRect(control, &r);
    MapWindowPoints(HWND_DESKTOP, GetParent(control), reinterpret_cast<POINT*>(&r), 2);
    return r;
}

BOOL CALLBACK AddText(HWND child, LPARAM data) {
    *reinterpret_cast<std::string*>(data) += "|" + TextOf(child);
    return TRUE;
}

// Every text shown in a window and its children, one string.
std::string TextsIn(HWND window) {
    std::string texts = TextOf(window);
    EnumChildWindows(window, AddText, reinterpret_cast<LPARAM>(&texts));
    return texts;
}

// Watches, from a thread of its own, for a dialog that `owner` opens (a
// chooser), notes its texts and closes it with Cancel, as a user would.
class TDialogWatch {
public:
    explicit TDialogWatch(HWND owner)
        : FOwner(owner), FThread(GetWindowThreadProcessId(owner, nullptr)),
          FWatcher([this] { Watch(); }) {}
    ~TDialogWatch() {
        FStop = true;
        FWatcher.join();
    }
    TDialogWatch(const TDialogWatch&) = delete;
    TDialogWatch& operator=(const TDialogWatch&) = delete;

    bool Seen() const { return FSeen; }
    // The texts of the dialog, once seen.
    std::string Texts() const { return FSeen ? FTexts : std::string(); }

private:
    static BOOL CALLBACK Found(HWND window, LPARAM data) {
        auto* self = reinterpret_cast<TDialogWatch*>(data);
        wchar_t className[16] = {};
        GetClassNameW(window, className, 16);
        if (lstrcmpW(className, L"#32770") != 0 || !IsWindowVisible(window) ||
            GetWindow(window, GW_OWNER) != self->FOwner) {
            return TRUE;
        }
        // Let the dialog fill itself in first.
        Sleep(300);
        self->FTexts = TextsIn(window);
        self->FSeen = true;
        PostMessageW(window, WM_COMMAND, IDCANCEL, 0);
        return FALSE;
    }
    void Watch() {
        // The dialog opens on the desktop of the thread that shows it.
        SetThreadDesktop(GetThreadDesktop(FThread));
        while (!FStop && !FSeen) {
            EnumThreadWindows(FThread, Found, reinterpret_cast<LPARAM>(this));
            Sleep(50);
        }
    }

    HWND FOwner;
    DWORD FThread;
    std::string FTexts;
    std::atomic<bool> FSeen{false};
    std::atomic<bool> FStop{false};
    std::thread FWatcher;
};

class Win32WindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Keys and clicks of the tests that give real input reach no other
        // test's window, nor other tests' windows these.
        static const bool ownDesktop = wintest::UseOwnDesktop();
        (void)ownDesktop;
        Root = wintest::MakeScratchFolder("slv-window");
        Tool = Root + "\\tool\\";
        Backup = Root + "\\백업\\";
        CreateDirectoryW(Widen(Tool).c_str(), nullptr);
        CreateDirectoryW(Widen(Backup).c_str(), nullptr);
        for (const char* name : {"SLV_Backup_240619_2217.fbk", "SLV_Backup_240612_1805.fbk",
                                 "SOLVANE복원.fdb", "readme.txt"}) {
            wintest::WriteBytes(Backup + name, "x");
        }
        wintest::WriteBytes(Tool + "Environment.ini",
                            wintest::ToCodePage("[SYSTEM]\r\nDBPathDB=D:\\자료\\SOLVANE.FDB\r\n"
                                                "[SYSSETUP]\r\nDBBackPOS=" +
                                                    Backup + "\r\n",
                                                949));
        app::SetToolFolderOverride(Tool);
        app::SetMessageBoxPresenter(
            [this](const std::string& text, const std::string& caption, int flags) {
                Boxes.push_back({text, caption, flags});
                return IDOK;
            });
        Application = new rtl::TComponent(nullptr);
        Form = new app::TmainForm(Application, Host.Host());
        Window = Host.Window();
    }
    void TearDown() override {
        delete Application;
        app::SetMessageBoxPresenter(nullptr);
        app::SetToolFolderOverride("");
        SetCurrentDirectoryW(L"C:\\");
        wintest::RemoveTree(Root);
    }

    HWND Control(app::IWidget* widget) { return win32gui::TWin32Host::WindowOf(widget); }

    // What a click or a change of the selection sends the window.
    void Notify(HWND control, WORD code) {
        SendMessageW(Window, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(control), code),
                     reinterpret_cast<LPARAM>(control));
    }

    // The "..." button inside an edit box.
    HWND EllipsisOf(app::IWidget* edit) {
        const RECT box = ClientRectOf(Control(edit));
        for (HWND child = GetWindow(Window, GW_CHILD); child != nullptr;
             child = GetWindow(child, GW_HWNDNEXT)) {
            const RECT r = ClientRectOf(child);
            if (child != Control(edit) && TextOf(child) == "..." && r.left >= box.left &&
                r.right <= box.right && r.top >= box.top && r.bottom <= box.bottom) {
                return child;
            }
        }
        return nullptr;
    }

    // Counts the requests to stop (Esc, the close query) that reach the
    // window's logic, in Escapes and Queries.
    void CountStopRequests() {
        const auto escape = Form->Form().OnEscape;
        const auto query = Form->Form().OnCloseQuery;
        Form->Form().OnEscape = [this, escape] {
            ++Escapes;
            escape();
        };
        Form->Form().OnCloseQuery = [this, query] {
            ++Queries;
            return query();
        };
    }

    // The window shown and in front, so that real input reaches it.
    void ShowInFront() {
        Form->Show();
        SetForegroundWindow(Window);
        ASSERT_TRUE(wintest::WaitUntil(
            [&] {
                Host.ProcessMessages();
                return GetForegroundWindow() == Window;
            },
            5000));
    }

    // Handles the window's messages until `condition` holds (at most
    // `milliseconds`).
    template <typename Condition>
    bool PumpUntil(Condition condition, unsigned milliseconds = 10000) {
        return wintest::WaitUntil(
            [&] {
                Host.ProcessMessages();
                return condition();
            },
            milliseconds);
    }

    std::vector<std::string> ListItems(HWND list) {
        std::vector<std::string> items;
        const auto count = SendMessageW(list, LB_GETCOUNT, 0, 0);
        for (LRESULT i = 0; i < count; ++i) {
            wchar_t text[MAX_PATH] = {};
            SendMessageW(list, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
            items.push_back(Narrow(text));
        }
        return items;
    }

    std::string Root, Tool, Backup;
    win32gui::TWin32Host Host;
    rtl::TComponent* Application = nullptr;
    app::TmainForm* Form = nullptr;
    HWND Window = nullptr;
    std::vector<TShownBox> Boxes;
    int Escapes = 0;
    int Queries = 0;
};

TEST_F(Win32WindowTest, TheControlsStandWhereTheLayoutPutsThemWithTheirKoreanTexts) {
    ASSERT_NE(Window, nullptr);
    EXPECT_EQ(TextOf(Window), "Solvane Database Maintenance");
    RECT client{};
    GetClientRect(Window, &client);
    EXPECT_EQ(client.right, 572);
    EXPECT_EQ(client.bottom, 427);
    const auto style = GetWindowLongPtrW(Window, GWL_STYLE);
    EXPECT_TRUE((style & WS_MINIMIZEBOX) != 0 && (style & WS_SYSMENU) != 0);
    EXPECT_TRUE((style & WS_MAXIMIZEBOX) == 0 && (style & WS_THICKFRAME) == 0);

    struct TPlace {
        app::IWidget* Widget;
        RECT Rect; // in the window's client area
        const char* Text;
        bool Visible;
    };
    const app::TmainForm& f = *Form;
    const std::vector<TPlace> places = {
        {f.gbMCDGSUP.get(), {9, 4, 564, 174}, "처리방법", true},
        {f.Label133.get(), {26, 25, 172, 42}, "DB파일", true},
        {f.txtDBFN.get(), {79, 23, 456, 44}, "D:\\자료\\SOLVANE.FDB", true},
        {f.txtBackupPath.get(), {79, 48, 456, 69}, nullptr, true},
        {f.btnBackupDB.get(), {473, 22, 547, 90}, "DB백업", true},
        {f.Memo1.get(), {27, 75, 455, 140}, "", true},
        {f.PBar.get(), {26, 146, 456, 163}, nullptr, false},
        {f.cxGroupBox1.get(), {9, 180, 564, 419}, "백업위치의 파일들", true},
        {f.Label5.get(),
         {26, 234, 458, 270},
         "[서버로만들기]를 클릭하면 선택한 파일을 복원하여 \r\nDB 파일로 사용하고 이 PC를 "
         "서버로 만듭니다",
         true},
        {f.lbBackupFN.get(), {27, 265, 459, 282}, "", true},
        {f.fbBackup.get(), {27, 284, 456, 411}, nullptr, true},
        {f.btnRestoreDB.get(), {473, 198, 547, 266}, "DB복원", true},
        {f.btnChangeServer.get(), {473, 266, 547, 334}, "서버로\r\n만들기", true},
        {f.Memo2.get(), {27, 285, 455, 386}, "", false},
        {f.PBar2.get(), {26, 390, 456, 407}, nullptr, false},
    };
    for (const TPlace& place : places) {
        SCOPED_TRACE(place.Widget->Name());
        const HWND control = Control(place.Widget);
        ASSERT_NE(control, nullptr);
        const RECT r = ClientRectOf(control);
        EXPECT_EQ(r.left, place.Rect.left);
        EXPECT_EQ(r.top, place.Rect.top);
        EXPECT_EQ(r.right, place.Rect.right);
        EXPECT_EQ(r.bottom, place.Rect.bottom);
        if (place.Text != nullptr) {
            EXPECT_EQ(TextOf(control), place.Text);
        }
        EXPECT_EQ((GetWindowLongPtrW(control, GWL_STYLE) & WS_VISIBLE) != 0, place.Visible);
    }

    // The list shows the backup folder's files, sorted, and the folder box
    // the folder.
    EXPECT_EQ(ListItems(Control(f.fbBackup.get())),
              (std::vector<std::string>{"SLV_Backup_240612_1805.fbk", "SLV_Backup_240619_2217.fbk",
                                        "SOLVANE복원.fdb"}));
    EXPECT_EQ(TextOf(Control(f.txtBackupPath.get())), Backup);
    const std::string face = win32gui::WindowFontFace();
    EXPECT_TRUE(face == "맑은 고딕" || face == "Malgun Gothic" || face == "Gulim" ||
                face == "굴림" || face == "NanumGothic" || face == "나눔고딕")
        << face;
    EXPECT_TRUE(Boxes.empty());
}

TEST_F(Win32WindowTest, TheUsersActionsReachTheWindowLogic) {
    app::TmainForm& f = *Form;
    // A choice in the list names the backup file.
    const HWND list = Control(f.fbBackup.get());
    SendMessageW(list, LB_SETCURSEL, 2, 0);
    Notify(list, LBN_SELCHANGE);
    EXPECT_EQ(f.lbBackupFN->Caption(), "SOLVANE복원.fdb");
    EXPECT_EQ(TextOf(Control(f.lbBackupFN.get())), "SOLVANE복원.fdb");

    // The folder button asks with the box's folder and takes the answer
    // with a final backslash.
    const std::string other = Root + "\\다른 폴더";
    CreateDirectoryW(Widen(other).c_str(), nullptr);
    wintest::WriteBytes(other + "\\new.fbk", "x");
    std::vector<app::TFolderBrowseRequest> asked;
    Host.OnBrowseForFolder = [&](const app::TFolderBrowseRequest& request, std::string& folder) {
        asked.push_back(request);
        folder = other;
        return true;
    };
    const HWND ellipsis = EllipsisOf(f.txtBackupPath.get());
    ASSERT_NE(ellipsis, nullptr);
    Notify(ellipsis, BN_CLICKED);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].Title, "폴더를 선택해 주세요");
    EXPECT_EQ(asked[0].InitialFolder, Backup);
    EXPECT_EQ(TextOf(Control(f.txtBackupPath.get())), other + "\\");
    EXPECT_EQ(ListItems(list), (std::vector<std::string>{"new.fbk"}));
    EXPECT_EQ(f.lbBackupFN->Caption(), "SOLVANE복원.fdb");

    // The database button offers *.fdb files in the database's folder.
    std::vector<app::TOpenDialogRequest> opened;
    Host.OnOpenDialog = [&](const app::TOpenDialogRequest& request, std::string& file) {
        opened.push_back(request);
        file = "E:\\새 자료\\SOLVANE";
        return true;
    };
    Notify(EllipsisOf(f.txtDBFN.get()), BN_CLICKED);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].InitialDir, "D:\\자료\\");
    ASSERT_EQ(opened[0].Filters.size(), 1u);
    EXPECT_EQ(opened[0].Filters[0].Description, "DB파일(*.fdb)");
    EXPECT_EQ(TextOf(Control(f.txtDBFN.get())), "E:\\새 자료\\SOLVANE.fdb");

    // The commands' own messages, and a disabled button takes no click.
    SetWindowTextW(Control(f.txtBackupPath.get()), L"   ");
    Notify(Control(f.btnBackupDB.get()), BN_CLICKED);
    ASSERT_EQ(Boxes.size(), 1u);
    EXPECT_EQ(Boxes[0].Text, "백업할 폴더를 먼저 정하세요");
    EXPECT_EQ(Boxes[0].Caption, "에러");
    EXPECT_EQ(Boxes[0].Flags, MB_OK | MB_ICONERROR);
    f.btnBackupDB->SetEnabled(false);
    EXPECT_FALSE(IsWindowEnabled(Control(f.btnBackupDB.get())));
    Notify(Control(f.btnBackupDB.get()), BN_CLICKED);
    EXPECT_EQ(Boxes.size(), 1u);

    // The text box and the bar show what the logic gives them.
    f.Memo1->Append("가\r\n나");
    f.Memo1->Append("");
    EXPECT_EQ(TextOf(Control(f.Memo1.get())), "가\r\n나\r\n");
    EXPECT_EQ(f.Memo1->Lines(), (std::vector<std::string>{"가", "나", ""}));
    f.PBar->SetPosition(3000);
    EXPECT_EQ(SendMessageW(Control(f.PBar.get()), PBM_GETPOS, 0, 0), 2500);
    // A step too small to show leaves the control (and its painting) alone.
    f.PBar->SetPosition(0);
    f.PBar->StepBy(1);
    EXPECT_EQ(SendMessageW(Control(f.PBar.get()), PBM_GETPOS, 0, 0), 0);
}

TEST_F(Win32WindowTest, AHugeOutputIsMeasuredOnlyWhereItIsSeenAndCopiedAsSelected) {
    app::TmainForm& f = *Form;
    f.Show();
    const HWND memo = Control(f.Memo1.get());
    win32gui::TOutputBox* box = win32gui::TOutputBox::Of(memo);
    ASSERT_NE(box, nullptr);
    using slvtest::OutputLine;
    // 300,000 lines in batches of 1,000, each batch shown as a command
    // shows it.
    const long long measuredBefore = box->LayoutCount();
    const slvtest::TFedOutput fed = slvtest::FeedOutput(*f.Memo1, *f.PBar, 300, 1000);
    ASSERT_TRUE(fed.EachShown);
    const size_t bytes = fed.Bytes;
    // Each repaint measured the lines that came into sight, a page at most.
    EXPECT_LE(box->LayoutCount() - measuredBefore, 300 * 10);
    EXPECT_LE(box->Text().HeldBytes(), bytes + 2 * 300000 + 64 * 1024 * 2);
    // The end is followed: the scroll bar stands at the last page.
    SCROLLINFO info{};
    info.cbSize = sizeof info;
    info.fMask = SIF_ALL;
    GetScrollInfo(memo, SB_VERT, &info);
    EXPECT_EQ(info.nMax, 299999);
    EXPECT_EQ(static_cast<size_t>(info.nPos), box->TopLine());
    EXPECT_EQ(info.nPos + static_cast<int>(info.nPage), 300000);
    EXPECT_EQ(GetWindowTextLengthW(memo), static_cast<int>(bytes + 2 * 299999));

    // Back to the top; a click at the start of the first line and a Shift
    // click at the start of the third select two lines; the clipboard
    // message copies them with their line breaks.
    const long long measured = box->LayoutCount();
    SendMessageW(memo, WM_VSCROLL, SB_TOP, 0);
    UpdateWindow(memo);
    EXPECT_EQ(box->TopLine(), 0u);
    EXPECT_LE(box->LayoutCount() - measured, 10);
    TEXTMETRICW metrics{};
    const HDC dc = GetDC(memo);
    SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(memo, WM_GETFONT, 0, 0)));
    GetTextMetricsW(dc, &metrics);
    ReleaseDC(memo, dc);
    SendMessageW(memo, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(0, 2));
    SendMessageW(memo, WM_LBUTTONUP, 0, MAKELPARAM(0, 2));
    const int third = 2 * metrics.tmHeight + 2;
    SendMessageW(memo, WM_LBUTTONDOWN, MK_LBUTTON | MK_SHIFT, MAKELPARAM(0, third));
    SendMessageW(memo, WM_LBUTTONUP, MK_SHIFT, MAKELPARAM(0, third));
    SendMessageW(memo, WM_COPY, 0, 0);
    std::string copied;
    ASSERT_TRUE(OpenClipboard(Window));
    if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
        copied = Narrow(static_cast<const wchar_t*>(GlobalLock(data)));
        GlobalUnlock(data);
    }
    CloseClipboard();
    EXPECT_EQ(copied, OutputLine(0) + "\r\n" + OutputLine(1) + "\r\n");
    const std::vector<std::string> lines = f.Memo1->Lines();
    ASSERT_EQ(lines.size(), 300000u);
    EXPECT_EQ(lines[123456], OutputLine(123456));
}

TEST_F(Win32WindowTest, WhileACommandRunsTheWindowTakesNoInputAndACloseWaitsForIt) {
    app::TmainForm& f = *Form;
    f.Show();
    const HWND list = Control(f.fbBackup.get());
    const HWND folderButton = EllipsisOf(f.txtBackupPath.get());
    SendMessageW(list, LB_SETCURSEL, 0, 0);

    // Keys for the window are dropped as they come and when the waiting
    // input is discarded; other messages go on.
    Host.SetInputBlocked(true);
    PostMessageW(list, WM_KEYDOWN, VK_DOWN, 0);
    Host.ProcessMessages();
    PostMessageW(list, WM_KEYDOWN, VK_DOWN, 0);
    PostMessageW(list, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 30));
    PostMessageW(list, LB_SETCURSEL, 2, 0);
    Host.DiscardPendingInput();
    EXPECT_EQ(SendMessageW(list, LB_GETCURSEL, 0, 0), 2);
    EXPECT_EQ(f.lbBackupFN->Caption(), "");
    Host.SetInputBlocked(false);
    PostMessageW(list, WM_KEYDOWN, VK_UP, 0);
    Host.ProcessMessages();
    EXPECT_EQ(f.lbBackupFN->Caption(), "SLV_Backup_240619_2217.fbk");

    // A command's scope disables the controls and blocks the input; the
    // session may not end under it.
    int asked = 0;
    Host.OnBrowseForFolder = [&](const app::TFolderBrowseRequest&, std::string& folder) {
        ++asked;
        folder = Root;
        return true;
    };
    {
        app::TmainForm::TCommandScope scope(f);
        EXPECT_TRUE(Host.InputBlocked());
        for (HWND control :
             {Control(f.btnBackupDB.get()), Control(f.btnRestoreDB.get()),
              Control(f.btnChangeServer.get()), folderButton, EllipsisOf(f.txtDBFN.get()), list}) {
            EXPECT_FALSE(IsWindowEnabled(control)) << TextOf(control);
        }
        Notify(folderButton, BN_CLICKED);
        EXPECT_EQ(asked, 0);
    }
    EXPECT_FALSE(Host.InputBlocked());
    EXPECT_TRUE(IsWindowEnabled(list) && IsWindowEnabled(folderButton));
    EXPECT_EQ(SendMessageW(Window, WM_QUERYENDSESSION, 0, 0), TRUE);
    Notify(folderButton, BN_CLICKED);
    EXPECT_EQ(asked, 1);

    // A close request while a handler runs is kept; the window closes once
    // the handler has ended, and the message loop is told to end.
    Host.OnCloseRequest = [&f] { return f.RequestClose(); };
    app::TmainForm::RunEvent([&] {
        SendMessageW(Window, WM_CLOSE, 0, 0);
        Host.ProcessMessages();
        EXPECT_TRUE(IsWindowVisible(Window));
        EXPECT_TRUE(f.CloseRequested());
    });
    EXPECT_TRUE(wintest::WaitUntil(
        [&] {
            Host.ProcessMessages();
            return !IsWindowVisible(Window);
        },
        5000));
    MSG quit{};
    EXPECT_TRUE(PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
}

// During a command the user's close and Esc go to the logic and leave the
// window open; the end of the session stops the command, answers the box it
// shows, and closes the window once the command has ended.
TEST_F(Win32WindowTest, DuringACommandTheUsersStopGoesToTheLogicAndTheSessionsEndStopsIt) {
    app::TmainForm& f = *Form;
    f.Show();
    CountStopRequests();
    Host.OnCloseRequest = [&f] { return f.RequestClose(); };
    const HWND list = Control(f.fbBackup.get());
    app::TmainForm::RunEvent([&] {
        app::TmainForm::TCommandScope scope(f);
        PostMessageW(list, WM_KEYDOWN, VK_ESCAPE, 0);
        PostMessageW(list, WM_SYSKEYDOWN, VK_F4, LPARAM{1} << 29); // Alt+F4
        Host.ProcessMessages();
        SendMessageW(Window, WM_SYSCOMMAND, SC_CLOSE, 0); // the close box
        EXPECT_EQ(Escapes, 1);
        EXPECT_EQ(Queries, 2);
        EXPECT_TRUE(IsWindowVisible(Window));
        EXPECT_FALSE(f.CloseRequested());

        EXPECT_EQ(SendMessageW(Window, WM_QUERYENDSESSION, 0, 0), FALSE);
        EXPECT_TRUE(f.CloseRequested());
        // The question the stopping command may show meets the next retry.
        EXPECT_EQ(MessageBoxW(Window, L"백업을 중단할까요?", L"중단확인", MB_YESNO), IDNO);
        EXPECT_TRUE(IsWindowVisible(Window));
    });
    EXPECT_TRUE(wintest::WaitUntil(
        [&] {
            Host.ProcessMessages();
            return !IsWindowVisible(Window);
        },
        5000));
}

// Without a command the close box closes the window.
TEST_F(Win32WindowTest, TheCloseBoxClosesAnIdleWindow) {
    Form->Show();
    Host.OnCloseRequest = [this] { return Form->RequestClose(); };
    SendMessageW(Window, WM_SYSCOMMAND, SC_CLOSE, 0);
    EXPECT_FALSE(IsWindowVisible(Window));
    MSG quit{};
    EXPECT_TRUE(PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
}

// Keys typed during a command while the button that started it had the focus:
// disabling it left no control with the focus, so Windows hands the keys to
// the window as system keys. Esc still asks to stop, a plain F4 is no Alt+F4,
// and the focus is back on the button when the command has ended.
TEST_F(Win32WindowTest, RealKeysReachTheStopWhenTheFocusedButtonWasDisabled) {
    app::TmainForm& f = *Form;
    ShowInFront();
    CountStopRequests();
    const HWND button = Control(f.btnBackupDB.get());
    SetFocus(button);
    app::TmainForm::RunEvent([&] {
        app::TmainForm::TCommandScope scope(f);
        EXPECT_EQ(GetFocus(), nullptr);
        wintest::PressKey(VK_F4);
        wintest::PressKey(VK_ESCAPE);
        EXPECT_TRUE(PumpUntil([&] { return Escapes == 1; }));
        EXPECT_EQ(Queries, 0) << "F4 without Alt asked to close";
        wintest::PressKey(VK_F4, /*alt=*/true);
        EXPECT_TRUE(PumpUntil([&] { return Queries == 1; }));
        EXPECT_EQ(Escapes, 1);
        EXPECT_TRUE(IsWindowVisible(Window));
    });
    EXPECT_EQ(GetFocus(), button);
}

// The "..." button inside each text box, clicked with the mouse or reached
// with Tab and pressed with the space bar, opens its chooser (the system's
// own dialog, which the test closes again).
TEST_F(Win32WindowTest, TheEllipsisButtonsOpenTheirChoosersByClickAndByKeyboard) {
    app::TmainForm& f = *Form;
    ShowInFront();
    struct TCase {
        app::IButtonEdit* Edit;
        bool ByKeyboard;
        const char* ChooserText; // a text the chooser shows
    };
    for (const TCase& test : {TCase{f.txtBackupPath.get(), false, "폴더를 선택해 주세요"},
                              TCase{f.txtDBFN.get(), false, "DB파일(*.fdb)"},
                              TCase{f.txtDBFN.get(), true, "DB파일(*.fdb)"},
                              TCase{f.txtBackupPath.get(), true, "폴더를 선택해 주세요"}}) {
        SCOPED_TRACE(test.Edit->Name() + (test.ByKeyboard ? " by keyboard" : " by click"));
        const HWND edit = Control(test.Edit);
        const HWND ellipsis = EllipsisOf(test.Edit);
        ASSERT_NE(ellipsis, nullptr);
        TDialogWatch chooser(Window);
        if (test.ByKeyboard) {
            SetFocus(edit);
            wintest::PressKey(VK_TAB);
            ASSERT_TRUE(PumpUntil([&] { return GetFocus() != edit; }));
            EXPECT_EQ(GetFocus(), ellipsis) << TextOf(GetFocus());
            wintest::PressKey(VK_SPACE);
        } else {
            wintest::ClickMiddleOf(ellipsis);
        }
        // The first file dialog of a process looks at every drive, which
        // under Wine and a busy machine may take a while.
        EXPECT_TRUE(PumpUntil([&] { return chooser.Seen(); }, 60000));
        EXPECT_NE(chooser.Texts().find(test.ChooserText), std::string::npos) << chooser.Texts();
        EXPECT_NE(GetFocus(), edit) << "the click went into the text box";
        EXPECT_TRUE(IsWindowVisible(ellipsis));
    }
}

// Each label shows the whole of its text: it is tall and wide enough for
// the window's font, and no control above it covers any of its lines (the
// chosen backup file's name under the red two-line label included).
TEST_F(Win32WindowTest, EveryLabelShowsAllOfItsText) {
    app::TmainForm& f = *Form;
    f.Show();
    const HWND list = Control(f.fbBackup.get());
    SendMessageW(list, LB_SETCURSEL, 1, 0);
    Notify(list, LBN_SELCHANGE);
    ASSERT_EQ(f.lbBackupFN->Caption(), "SLV_Backup_240619_2217.fbk");

    HDC dc = GetDC(Window);
    const HGDIOBJ previous = SelectObject(dc, win32gui::WindowFont());
    TEXTMETRICW metrics{};
    GetTextMetricsW(dc, &metrics);
    for (app::ILabel* label :
         {f.Label133.get(), f.Label1.get(), f.Label4.get(), f.Label5.get(), f.lbBackupFN.get()}) {
        SCOPED_TRACE(label->Name());
        const HWND control = Control(label);
        const RECT box = ClientRectOf(control);
        const std::vector<std::string> lines = app::IMemo::SplitLines(label->Caption());
        LONG width = 0;
        for (const std::string& line : lines) {
            const std::wstring wide = Widen(line);
            SIZE size{};
            GetTextExtentPoint32W(dc, wide.c_str(), static_cast<int>(wide.size()), &size);
            width = std::max(width, size.cx);
        }
        const RECT text{box.left, box.top, box.left + width,
                        box.top + metrics.tmHeight * static_cast<LONG>(lines.size())};
        EXPECT_LE(text.right, box.right);
        EXPECT_LE(text.bottom, box.bottom);
        for (HWND above = GetWindow(control, GW_HWNDPREV); above != nullptr;
             above = GetWindow(above, GW_HWNDPREV)) {
            const RECT other = ClientRectOf(above);
            RECT common{};
            EXPECT_FALSE(IsWindowVisible(above) && IntersectRect(&common, &text, &other))
                << "covered by \"" << TextOf(above) << "\" at " << other.left << "," << other.top
                << "-" << other.right << "," << other.bottom;
        }
    }
    SelectObject(dc, previous);
    ReleaseDC(Window, dc);
}

// The system menu's last item is "도움말"; it and F1 open the guide beside
// the program. Here there is none, and the box says where it should be.
TEST_F(Win32WindowTest, TheSystemMenusHelpAndF1OpenTheGuide) {
    ShowInFront();
    const HMENU menu = GetSystemMenu(Window, FALSE);
    wchar_t item[64] = {};
    GetMenuStringW(menu, static_cast<UINT>(GetMenuItemCount(menu) - 1), item, 64, MF_BYPOSITION);
    EXPECT_EQ(Narrow(item), "도움말");

    // Alt+Space opens the menu on its first item; Up goes round to the last.
    wintest::PressKey(VK_SPACE, /*alt=*/true);
    wintest::PressKey(VK_UP);
    wintest::PressKey(VK_RETURN);
    EXPECT_TRUE(PumpUntil([&] { return Boxes.size() == 1; }));
    SetFocus(Control(Form->txtDBFN.get()));
    wintest::PressKey(VK_F1);
    EXPECT_TRUE(PumpUntil([&] { return Boxes.size() == 2; }));
    for (const TShownBox& box : Boxes) {
        EXPECT_EQ(box.Text, Tool + app::GuideFileName +
                                " 파일이 없습니다. 설치 프로그램으로 다시 설치하면 도움말도 함께 "
                                "놓입니다");
        EXPECT_EQ(box.Caption, "에러");
        EXPECT_EQ(box.Flags, MB_OK | MB_ICONERROR);
    }
}

// --- the window at the system's scale ------------------------------------------

struct TTextRoom {
    int LineHeight = 0;
    int Widest = 0;
    int Lines = 0;
};

// The height of a line of the control's font and the width of its widest
// caption line, as drawn.
TTextRoom TextRoomOf(HWND control) {
    TTextRoom room;
    HDC dc = GetDC(control);
    const HGDIOBJ previous =
        SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0)));
    TEXTMETRICW metrics{};
    GetTextMetricsW(dc, &metrics);
    room.LineHeight = metrics.tmHeight;
    const std::wstring text = Widen(TextOf(control));
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find(L"\r\n", start);
        if (end == std::wstring::npos) {
            end = text.size();
        }
        SIZE size{};
        GetTextExtentPoint32W(dc, text.c_str() + start, static_cast<int>(end - start), &size);
        room.Widest = std::max(room.Widest, static_cast<int>(size.cx));
        ++room.Lines;
        start = end + 2;
    }
    SelectObject(dc, previous);
    ReleaseDC(control, dc);
    return room;
}

struct TShownControl {
    std::string Class;
    LONG_PTR Style = 0;
    RECT Rect{};
    std::string Text;
};

std::vector<TShownControl> ShownControls(HWND window) {
    std::vector<TShownControl> shown;
    for (HWND child = GetWindow(window, GW_CHILD); child != nullptr;
         child = GetWindow(child, GW_HWNDNEXT)) {
        wchar_t className[32] = {};
        GetClassNameW(child, className, 32);
        shown.push_back({Narrow(className), GetWindowLongPtrW(child, GWL_STYLE),
                         ClientRectOf(child), TextOf(child)});
    }
    return shown;
}

// On a screen set to 100 % to 200 %, the window grows with the scale, every
// control in step, and no text is cut: each caption line fits its control's
// width and all its lines its height, the boxes and the list take a whole
// line of the (larger) font.
TEST(Win32ScalingTest, From100To200PercentTheLayoutGrowsInStepAndNoTextIsCut) {
    const std::string root = wintest::MakeScratchFolder("slv-scaling");
    wintest::WriteBytes(root + "\\SLV_Backup_240619_2217.fbk", "x");
    wintest::WriteBytes(root + "\\Environment.ini",
                        wintest::ToCodePage("[SYSTEM]\r\nDBPathDB=D:\\자료\\SOLVANE.FDB\r\n"
                                            "[SYSSETUP]\r\nDBBackPOS=" +
                                                root + "\\\r\n",
                                            949));
    app::SetToolFolderOverride(root + "\\");
    std::vector<std::string> boxes;
    app::SetMessageBoxPresenter([&](const std::string& text, const std::string&, int) {
        boxes.push_back(text);
        return IDOK;
    });
    std::vector<TShownControl> at96;
    for (const int dpi : {96, 120, 144, 168, 192}) {
        SCOPED_TRACE("dpi " + std::to_string(dpi));
        const auto scaled = [dpi](LONG value) { return MulDiv(value, dpi, 96); };
        win32gui::TWin32Host host(dpi);
        rtl::TComponent application(nullptr);
        auto* form = new app::TmainForm(&application, host.Host());
        form->fbBackup->UserSelected(0);
        form->Show();
        const HWND window = host.Window();
        RECT client{};
        GetClientRect(window, &client);
        EXPECT_EQ(client.right, scaled(572));
        EXPECT_EQ(client.bottom, scaled(427));

        const std::vector<TShownControl> shown = ShownControls(window);
        if (dpi == 96) {
            at96 = shown;
        }
        ASSERT_EQ(shown.size(), at96.size());
        size_t index = 0;
        for (HWND child = GetWindow(window, GW_CHILD); child != nullptr;
             child = GetWindow(child, GW_HWNDNEXT), ++index) {
            const TShownControl& c = shown[index];
            SCOPED_TRACE(c.Class + " \"" + c.Text + "\"");
            // In step: each edge where the layout puts it, times the scale
            // (a label may be wider, for its text).
            const RECT& base = at96[index].Rect;
            EXPECT_EQ(c.Rect.left, scaled(base.left));
            EXPECT_EQ(c.Rect.top, scaled(base.top));
            EXPECT_EQ(c.Rect.bottom, scaled(base.bottom));
            if (c.Class == "Static") {
                EXPECT_GE(c.Rect.right, scaled(base.right));
            } else {
                EXPECT_EQ(c.Rect.right, scaled(base.right));
            }
            EXPECT_LE(c.Rect.right, client.right);
            EXPECT_LE(c.Rect.bottom, client.bottom);

            const TTextRoom room = TextRoomOf(child);
            EXPECT_GE(room.LineHeight, scaled(12)) << "the font grows with the scale";
            const int width = c.Rect.right - c.Rect.left;
            const int height = c.Rect.bottom - c.Rect.top;
            const LONG_PTR kind = c.Style & 0x0F;
            if (c.Class == "Static") {
                EXPECT_LE(room.Widest, width);
                EXPECT_LE(room.Lines * room.LineHeight, height);
            } else if (c.Class == "Button" && kind == BS_GROUPBOX) {
                EXPECT_LE(room.Widest + scaled(16), width);
            } else if (c.Class == "Button") {
                // Owner-drawn commands leave room for a picture and the edge.
                const int picture = kind == BS_OWNERDRAW ? scaled(18) : 0;
                EXPECT_LE(room.Widest + picture, width - 4);
                EXPECT_LE(room.Lines * room.LineHeight, height - 2);
            } else if (c.Class == "Edit") {
                RECT inside{};
                GetClientRect(child, &inside);
                EXPECT_GE(inside.bottom, room.LineHeight);
            } else if (c.Class == "ListBox") {
                EXPECT_GE(SendMessageW(child, LB_GETITEMHEIGHT, 0, 0), room.LineHeight);
            }
        }
    } // the window goes with its owner, then its host
    EXPECT_TRUE(boxes.empty());
    app::SetMessageBoxPresenter(nullptr);
    app::SetToolFolderOverride("");
    SetCurrentDirectoryW(L"C:\\");
    wintest::RemoveTree(root);
}

} // namespace
