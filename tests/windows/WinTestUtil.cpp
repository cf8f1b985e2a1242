/*
 * Implements the declared test helpers with Win32 calls. Paths, folders and files go through the
 * wide-character API after Widen, and back through Narrow. TChild holds only the process handle of
 * what it starts: the thread handle is closed at once, and the destructor kills before it closes.
 * The input helpers build a batch of INPUT records and hand it to SendInput in one call, throwing
 * when the system takes fewer than were given.
 */
#include "WinTestUtil.h"

#include <algorithm>
#include <filesystem>
#include <stdexcept>

#include "platform/win32/Text.h"

namespace wintest {

using platform::win32::Narrow;
using platform::win32::Widen;

// Only a path that starts with '/' is mapped; "/tmp/a" becomes "Z:\tmp\a". An empty or relative
// path comes back as is.
std::string WinPath(const std::string& unixPath) {
    if (unixPath.empty() || unixPath[0] != '/') {
        return unixPath;
    }
    std::string path = "Z:" + unixPath;
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
}

std::string MakeScratchFolder(const std::string& prefix) {
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    // Each name is temp folder, prefix, process id and tick count plus attempt, e.g.
    // "...\Temp\db-1234-5000". A clash retries with the next number, and any other failure, or a
    // clash past attempt 100, throws.
    for (unsigned attempt = 0;; ++attempt) {
        const std::wstring folder = std::wstring(temp) + Widen(prefix) + L"-" +
                                    std::to_wstring(GetCurrentProcessId()) + L"-" +
                                    std::to_wstring(GetTickCount64() + attempt);
        if (CreateDirectoryW(folder.c_str(), nullptr)) {
            return Narrow(folder);
        }
        if (GetLastError() != ERROR_ALREADY_EXISTS || attempt > 100) {
            throw std::runtime_error("cannot make a scratch folder");
        }
    }
}

void RemoveTree(const std::string& folder) {
    // The error_code overload keeps a missing or partly locked tree from throwing; what cannot be
    // removed stays.
    std::error_code ignored;
    std::filesystem::remove_all(std::filesystem::path(Widen(folder)), ignored);
}

std::string ReadBytes(const std::string& path) {
    std::string bytes;
    const HANDLE file = CreateFileW(Widen(path).c_str(), GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    // A file that cannot be opened reads as empty, the same as an empty file.
    if (file == INVALID_HANDLE_VALUE) {
        return bytes;
    }
    char buffer[65536];
    DWORD read = 0;
    // Reads 64 KiB at a time until ReadFile fails or reports zero bytes, which is end of file.
    while (ReadFile(file, buffer, sizeof buffer, &read, nullptr) && read > 0) {
        bytes.append(buffer, read);
    }
    CloseHandle(file);
    return bytes;
}

void WriteBytes(const std::string& path, const std::string& bytes) {
    // CREATE_ALWAYS truncates an existing file, and share mode 0 keeps others from opening it
    // while it is written.
    const HANDLE file = CreateFileW(Widen(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        throw std::runtime_error("cannot write " + path);
    }
    DWORD written = 0;
    WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(file);
}

bool CopyFileTo(const std::string& from, const std::string& to) {
    // FALSE lets the copy overwrite an existing target.
    return CopyFileW(Widen(from).c_str(), Widen(to).c_str(), FALSE) != 0;
}

std::string ToCodePage(const std::string& utf8, unsigned codePage) {
    const std::wstring wide = Widen(utf8);
    const int size = static_cast<int>(wide.size());
    // The first call, with no buffer, gives the byte count, and the second fills it. The explicit
    // length means no terminating null is counted. Empty input gives an empty string.
    const int needed =
        WideCharToMultiByte(codePage, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
    std::string bytes(static_cast<size_t>(needed), '\0');
    WideCharToMultiByte(codePage, 0, wide.data(), size, bytes.data(), needed, nullptr, nullptr);
    return bytes;
}

std::string FromCodePage(const std::string& bytes, unsigned codePage) {
    const int size = static_cast<int>(bytes.size());
    // Same two passes as ToCodePage, in the other direction.
    const int needed = MultiByteToWideChar(codePage, 0, bytes.data(), size, nullptr, 0);
    std::wstring wide(static_cast<size_t>(needed), L'\0');
    MultiByteToWideChar(codePage, 0, bytes.data(), size, wide.data(), needed);
    return Narrow(wide);
}

namespace {

std::wstring Quoted(const std::string& argument) {
    std::wstring text = Widen(argument);
    // Returned bare when it is non-empty and has no space, tab or quote. Otherwise it is wrapped
    // in quotes with a backslash before each inner quote: a"b becomes "a\"b", and an empty
    // argument becomes "".
    if (!text.empty() && text.find_first_of(L" \t\"") == std::wstring::npos) {
        return text;
    }
    std::wstring quoted = L"\"";
    for (const wchar_t c : text) {
        if (c == L'"') {
            quoted += L'\\';
        }
        quoted += c;
    }
    return quoted + L"\"";
}

} // namespace

TChild::TChild(const std::string& program, const std::vector<std::string>& arguments,
               const std::string& outputFile) {
    std::wstring commandLine = Quoted(program);
    for (const std::string& argument : arguments) {
        commandLine += L" " + Quoted(argument);
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    HANDLE output = INVALID_HANDLE_VALUE;
    if (!outputFile.empty()) {
        // The handle must be inheritable, and handles are inherited only when it was opened, so
        // the child writes to the same file.
        SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
        output = CreateFileW(Widen(outputFile).c_str(), GENERIC_WRITE,
                             FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, CREATE_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
        startup.hStdOutput = output;
        startup.hStdError = output;
    }
    PROCESS_INFORMATION info{};
    if (CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr,
                       output != INVALID_HANDLE_VALUE, 0, nullptr, nullptr, &startup, &info)) {
        // On failure FProcess stays null, so Started is false and the other methods do nothing.
        CloseHandle(info.hThread);
        FProcess = info.hProcess;
        FId = info.dwProcessId;
    }
    // The child holds its own inherited copy, so the parent's is closed whether or not the start
    // succeeded.
    if (output != INVALID_HANDLE_VALUE) {
        CloseHandle(output);
    }
}

TChild::~TChild() {
    // Kill needs the handle, so it runs before the handle is closed.
    Kill();
    if (FProcess != nullptr) {
        CloseHandle(FProcess);
    }
}

bool TChild::Running() const {
    // A zero timeout only polls. A finished or never-started child counts as not running.
    return FProcess != nullptr && WaitForSingleObject(FProcess, 0) == WAIT_TIMEOUT;
}

int TChild::Wait(unsigned milliseconds) {
    // Not started, timed out and a failed wait all give -1.
    if (FProcess == nullptr || WaitForSingleObject(FProcess, milliseconds) != WAIT_OBJECT_0) {
        return -1;
    }
    DWORD code = 0;
    GetExitCodeProcess(FProcess, &code);
    return static_cast<int>(code);
}

void TChild::Kill() {
    if (Running()) {
        // Exit code 1; then waits up to 5 s for the process to be gone.
        TerminateProcess(FProcess, 1);
        WaitForSingleObject(FProcess, 5000);
    }
}

// --- real input ---------------------------------------------------------------------

namespace {

INPUT KeyInput(WORD key, bool up) {
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = key;
    // The scan code is filled in from the virtual key, for receivers that read scan codes.
    input.ki.wScan = static_cast<WORD>(MapVirtualKeyW(key, MAPVK_VK_TO_VSC));
    input.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
    return input;
}

void Send(std::vector<INPUT> inputs) {
    const UINT sent = SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
    if (sent != inputs.size()) {
        throw std::runtime_error("SendInput took " + std::to_string(sent) + " of " +
                                 std::to_string(inputs.size()) + " inputs");
    }
}

} // namespace

bool UseOwnDesktop() {
    // The name carries the process id, so test processes running side by side make different
    // desktops.
    const std::wstring name = L"slv-test-" + std::to_wstring(GetCurrentProcessId());
    const HDESK desktop = CreateDesktopW(name.c_str(), nullptr, nullptr, 0, GENERIC_ALL, nullptr);
    return desktop != nullptr && SetThreadDesktop(desktop) != 0;
}

void PressKey(WORD key, bool alt) {
    std::vector<INPUT> inputs;
    // Order is Alt down, key down, key up, Alt up, all sent as one batch.
    if (alt) {
        inputs.push_back(KeyInput(VK_MENU, false));
    }
    inputs.push_back(KeyInput(key, false));
    inputs.push_back(KeyInput(key, true));
    if (alt) {
        inputs.push_back(KeyInput(VK_MENU, true));
    }
    Send(inputs);
}

void ClickMiddleOf(HWND window) {
    RECT r{};
    GetWindowRect(window, &r);
    // Dividing by size minus one maps the last pixel to 65535; on a 1024-wide screen, x 512 gives
    // 512*65535/1023 = 32799. The max avoids dividing by zero.
    const int width = std::max(GetSystemMetrics(SM_CXSCREEN) - 1, 1);
    const int height = std::max(GetSystemMetrics(SM_CYSCREEN) - 1, 1);
    INPUT input{};
    input.type = INPUT_MOUSE;
    // Absolute positions are given on a 0..65535 scale of the screen.
    input.mi.dx = static_cast<LONG>((r.left + r.right) / 2 * 65535LL / width);
    input.mi.dy = static_cast<LONG>((r.top + r.bottom) / 2 * 65535LL / height);
    input.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
    // Move, press and release all carry the same absolute point, so the click lands where the
    // pointer was put.
    INPUT down = input;
    down.mi.dwFlags |= MOUSEEVENTF_LEFTDOWN;
    INPUT up = input;
    up.mi.dwFlags |= MOUSEEVENTF_LEFTUP;
    Send({input, down, up});
}

} // namespace wintest
