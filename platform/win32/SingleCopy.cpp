// One running copy per folder on Windows: a named mutex in the global
// namespace, which the system closes however the process ends.
#include "platform/SingleCopy.h"

#include <windows.h>

#include <cstdio>
#include <vector>

#include "platform/win32/Text.h"

namespace platform {

using win32::Widen;

namespace {

// The folder as one spelling: backslashes, no trailing separator, lower case.
std::wstring FolderKey(const std::string& folder) {
    std::wstring key = Widen(folder);
    for (wchar_t& c : key) {
        if (c == L'/') {
            c = L'\\';
        }
    }
    while (key.size() > 1 && key.back() == L'\\') {
        key.pop_back();
    }
    if (!key.empty()) {
        CharLowerBuffW(key.data(), static_cast<DWORD>(key.size()));
    }
    return key;
}

// FNV-1a over the key's UTF-16 units: names the folder in a kernel
// object's name, which may not hold backslashes.
std::wstring KeyHash(const std::wstring& key) {
    unsigned long long hash = 14695981039346656037ULL;
    for (const wchar_t c : key) {
        hash ^= static_cast<unsigned long long>(c);
        hash *= 1099511628211ULL;
    }
    wchar_t text[17] = {};
    std::swprintf(text, 17, L"%016llx", hash);
    return text;
}

// The folder of a process's program file, as FolderKey spells it; empty
// when the process cannot be asked.
std::wstring ProgramFolderOf(DWORD processId) {
    const HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId);
    if (process == nullptr) {
        return {};
    }
    std::vector<wchar_t> path(32768);
    DWORD size = static_cast<DWORD>(path.size());
    const bool known = QueryFullProcessImageNameW(process, 0, path.data(), &size) != 0;
    CloseHandle(process);
    if (!known) {
        return {};
    }
    std::wstring folder(path.data(), size);
    const size_t slash = folder.find_last_of(L"\\/");
    folder.resize(slash == std::wstring::npos ? 0 : slash);
    return FolderKey(win32::Narrow(folder));
}

struct TSearch {
    std::wstring Folder;
    std::wstring WindowClass;
    HWND Found = nullptr;
};

BOOL CALLBACK LookAtWindow(HWND window, LPARAM data) {
    auto& search = *reinterpret_cast<TSearch*>(data);
    wchar_t className[256] = {};
    if (GetClassNameW(window, className, 256) == 0 || search.WindowClass != className ||
        GetWindow(window, GW_OWNER) != nullptr) {
        return TRUE;
    }
    DWORD processId = 0;
    GetWindowThreadProcessId(window, &processId);
    if (processId == GetCurrentProcessId() || ProgramFolderOf(processId) != search.Folder) {
        return TRUE;
    }
    search.Found = window;
    return FALSE;
}

} // namespace

TFolderClaim::TFolderClaim(const std::string& folder, const std::string& name) {
    const std::wstring objectName = L"Global\\" + Widen(name) + L"-" + KeyHash(FolderKey(folder));
    SetLastError(0);
    const HANDLE mutex = CreateMutexW(nullptr, FALSE, objectName.c_str());
    const DWORD error = GetLastError();
    if (mutex != nullptr && error != ERROR_ALREADY_EXISTS) {
        FState = TState::Ours;
        FHandle = reinterpret_cast<std::intptr_t>(mutex);
        return;
    }
    if (mutex != nullptr) {
        CloseHandle(mutex);
    }
    // Another user's copy made it: it exists, and it is not ours to open.
    if (error == ERROR_ALREADY_EXISTS || error == ERROR_ACCESS_DENIED) {
        FState = TState::Another;
        return;
    }
    FReason = win32::ErrorText(error);
}

TFolderClaim::~TFolderClaim() {
    if (FHandle != -1) {
        CloseHandle(reinterpret_cast<HANDLE>(FHandle));
    }
}

bool BringOtherCopyForward(const std::string& folder, const std::string& windowClass) {
    TSearch search;
    search.Folder = FolderKey(folder);
    search.WindowClass = Widen(windowClass);
    EnumWindows(LookAtWindow, reinterpret_cast<LPARAM>(&search));
    if (search.Found == nullptr) {
        return false;
    }
    if (IsIconic(search.Found)) {
        ShowWindow(search.Found, SW_RESTORE);
    }
    // A question the other copy shows comes first: it is what waits.
    HWND front = GetLastActivePopup(search.Found);
    return SetForegroundWindow(front != nullptr ? front : search.Found) != 0;
}

} // namespace platform
