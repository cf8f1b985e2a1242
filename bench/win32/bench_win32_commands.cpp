// The Win32 window's backup and restore commands, clicked on the real
// window, with its output box against the same window whose box drops the
// lines (no box to keep, lay out or paint them): what the box costs the
// window's process per output line. Runs under Wine, the client library
// being the 64-bit bridge gds32.dll beside it (bench/win32/run.sh sets it
// up and prepares the database with bench_commands).
//
//   bench_win32_commands --dir FOLDER [--runs N]
//   bench_win32_commands --dir FOLDER --pictures
//
// FOLDER holds db\SOLVANE.FDB and backup\source.fbk (a folder that
// bench_commands --keep made); the window's settings go into
// FOLDER\win32tool\. --pictures runs one backup and holds the window still
// twice, once 50 output lines are shown and once the backup is done: each
// time it makes FOLDER\win32tool\<during|done>.ready and waits (the window
// painting) until the picture taker removes it.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/MainForm.h"
#include "app/RKSysUtils.h"
#include "app/Settings.h"
#include "bench/ForwardingWidgets.h"
#include "platform/win32/Text.h"
#include "win32gui/Win32Views.h"

namespace {

using platform::win32::Narrow;
using platform::win32::Widen;

double ProcessorSeconds() {
    FILETIME created{};
    FILETIME ended{};
    FILETIME kernel{};
    FILETIME user{};
    GetProcessTimes(GetCurrentProcess(), &created, &ended, &kernel, &user);
    const auto ticks = [](const FILETIME& t) {
        ULARGE_INTEGER value{};
        value.LowPart = t.dwLowDateTime;
        value.HighPart = t.dwHighDateTime;
        return static_cast<double>(value.QuadPart);
    };
    return (ticks(kernel) + ticks(user)) / 1e7;
}

double WallSeconds() {
    LARGE_INTEGER frequency{};
    LARGE_INTEGER now{};
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&now);
    return static_cast<double>(now.QuadPart) / static_cast<double>(frequency.QuadPart);
}

double Median(std::vector<double> v) {
    if (v.empty()) {
        return 0;
    }
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Makes the mark and handles the window's messages until someone removes
// it (at most a minute).
void HoldStill(win32gui::TWin32Host& host, const std::string& mark) {
    CloseHandle(CreateFileW(Widen(mark).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr));
    for (int i = 0; i < 1200 && GetFileAttributesW(Widen(mark).c_str()) != INVALID_FILE_ATTRIBUTES;
         ++i) {
        host.ProcessMessages();
        Sleep(50);
    }
}

// The output box, or in its place a box that drops its lines.
class TMemo : public bench::TCountingMemo {
public:
    TMemo(std::unique_ptr<app::IMemo> inner, const bool& boxShown)
        : TCountingMemo(std::move(inner)), FBoxShown(boxShown) {}
    void Repaint() override {
        if (FBoxShown) {
            FInner->Repaint();
        }
        if (OnRepaint) {
            OnRepaint(Count());
        }
    }
    // Called after each repaint with the number of lines.
    std::function<void(size_t)> OnRepaint;

protected:
    void Pass(const std::vector<std::string>& lines) override {
        if (FBoxShown) {
            FInner->AppendBatch(lines);
        }
    }

private:
    const bool& FBoxShown;
};

class TFactory : public bench::TForwardingFactory, public app::IClock {
public:
    TFactory(win32gui::TWin32Host& host, const bool& boxShown)
        : TForwardingFactory(host), FBoxShown(boxShown) {}

    std::unique_ptr<app::IMemo> CreateMemo(app::IWidget* p, const app::TControlDef& d) override {
        auto memo = std::make_unique<TMemo>(FInner.CreateMemo(p, d), FBoxShown);
        FMemos[d.Name] = memo.get();
        return memo;
    }
    // Each backup gets a minute of its own, so every run writes a new file.
    app::TDateTime Now() const override {
        app::TDateTime now{2024, 6, 19, 0, 0, 0, 0};
        now.Hour = (FMinutes / 60) % 24;
        now.Minute = FMinutes % 60;
        ++FMinutes;
        return now;
    }
    TMemo& Memo(const std::string& name) { return *FMemos.at(name); }

private:
    const bool& FBoxShown;
    std::map<std::string, TMemo*> FMemos;
    mutable int FMinutes = 0;
};

void RemoveBackups(const std::string& folder) {
    WIN32_FIND_DATAW found{};
    const HANDLE search = FindFirstFileW(Widen(folder + "SLV_Backup_*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
        return;
    }
    do {
        DeleteFileW(Widen(folder + Narrow(found.cFileName)).c_str());
    } while (FindNextFileW(search, &found));
    FindClose(search);
}

bool Contains(const std::vector<std::string>& lines, const std::string& text) {
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& l) { return l.find(text) != std::string::npos; });
}

} // namespace

int main(int argc, char** argv) {
    std::string dir;
    int runs = 3;
    bool pictures = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--dir" && i + 1 < argc) {
            dir = argv[++i];
        } else if (a == "--runs" && i + 1 < argc) {
            runs = std::max(1, std::atoi(argv[++i]));
        } else if (a == "--pictures") {
            pictures = true;
        } else {
            std::fprintf(stderr, "usage: %s --dir FOLDER [--runs N | --pictures]\n", argv[0]);
            return 2;
        }
    }
    if (dir.empty()) {
        std::fprintf(stderr, "usage: %s --dir FOLDER [--runs N | --pictures]\n", argv[0]);
        return 2;
    }
    if (dir.back() != '\\') {
        dir += '\\';
    }
    const std::string db = dir + "db\\SOLVANE.FDB";
    const std::string backupFolder = dir + "backup\\";
    const std::string tool = dir + "win32tool\\";
    CreateDirectoryW(Widen(tool).c_str(), nullptr);
    app::SetToolFolderOverride(tool);
    app::WriteIniValue("Environment.ini", "SYSTEM", "DBSvrIP", "127.0.0.1");
    app::WriteIniValue("Environment.ini", "SYSTEM", "DBPathDB", db);
    app::WriteIniValue("Environment.ini", "SYSSETUP", "DBBackPOS", backupFolder);
    std::vector<std::string> boxes;
    app::SetMessageBoxPresenter([&](const std::string& text, const std::string&, int flags) {
        if (flags != app::MB_OK_INFORMATION) {
            boxes.push_back(text);
        }
        return IDOK;
    });

    bool boxShown = true;
    win32gui::TWin32Host host;
    TFactory factory(host, boxShown);
    app::TFormHost formHost = host.Host();
    formHost.Widgets = &factory;
    formHost.Clock = &factory;
    rtl::TComponent owner(nullptr);
    auto* form = new app::TmainForm(&owner, formHost);
    form->Show();
    host.ProcessMessages();

    form->fbBackup->Update();
    const auto& items = form->fbBackup->Items();
    const auto at = std::find(items.begin(), items.end(), "source.fbk");
    if (at == items.end()) {
        std::fprintf(stderr, "no source.fbk in %s\n", backupFolder.c_str());
        return 1;
    }
    form->fbBackup->UserSelected(static_cast<int>(at - items.begin()));

    // Processor seconds per output line and seconds, by command and box.
    std::map<std::string, std::vector<double>> perLine;
    std::map<std::string, std::vector<double>> seconds;
    std::map<std::string, size_t> lineCounts;
    const auto run = [&](const char* command, bool shown, bool measured) {
        boxShown = shown;
        const bool backup = std::string(command) == "backup";
        app::IButton& button = backup ? *form->btnBackupDB : *form->btnRestoreDB;
        TMemo& memo = factory.Memo(backup ? "Memo1" : "Memo2");
        const double cpu = ProcessorSeconds();
        const double start = WallSeconds();
        button.Click();
        const double wall = WallSeconds() - start;
        const double used = ProcessorSeconds() - cpu;
        const size_t lines = memo.Count();
        const char* done = backup ? "====== 백업 완료 ======" : "====== 복원 완료 ======";
        if (!boxes.empty() || !Contains(memo.Tail(), done)) {
            std::fprintf(stderr, "the window's %s failed: %s\n", command,
                         boxes.empty() ? "no end line" : boxes.front().c_str());
            std::exit(1);
        }
        if (backup) {
            RemoveBackups(backupFolder);
        }
        if (measured) {
            const std::string key = std::string(command) + (shown ? ", box" : ", no box");
            perLine[key].push_back(used / static_cast<double>(lines));
            seconds[key].push_back(wall);
            lineCounts[command] = lines;
        }
    };
    if (pictures) {
        TMemo& memo = factory.Memo("Memo1");
        bool held = false;
        memo.OnRepaint = [&](size_t lines) {
            if (lines >= 50 && !held) {
                held = true;
                HoldStill(host, tool + "during.ready");
            }
        };
        run("backup", true, false);
        HoldStill(host, tool + "done.ready");
        memo.OnRepaint = nullptr;
        delete form;
        app::SetMessageBoxPresenter(nullptr);
        return 0;
    }
    // One round untimed: the client library is loaded, the window painted.
    run("backup", true, false);
    run("restore", true, false);
    for (int i = 0; i < runs; ++i) {
        std::printf("run %d of %d\n", i + 1, runs);
        std::fflush(stdout);
        // Each run starts with the other contender.
        for (const bool shown : {i % 2 == 0, i % 2 != 0}) {
            run("backup", shown, true);
        }
        for (const bool shown : {i % 2 == 0, i % 2 != 0}) {
            run("restore", shown, true);
        }
    }
    std::printf("\n%d runs, medians (the window's process; Wine's server not counted):\n", runs);
    for (const char* command : {"backup", "restore"}) {
        const std::string c = command;
        const double box = Median(perLine[c + ", box"]) * 1e6;
        const double none = Median(perLine[c + ", no box"]) * 1e6;
        std::printf("%-8s %zu lines: with the box %.3f us/line (%.3f s), without %.3f us/line "
                    "(%.3f s); the box %.3f us/line\n",
                    command, lineCounts[c], box, Median(seconds[c + ", box"]), none,
                    Median(seconds[c + ", no box"]), box - none);
    }
    std::fflush(stdout);
    delete form;
    app::SetMessageBoxPresenter(nullptr);
    return 0;
}
