// Loading the client library with the Windows loader. The codes are the
// system's own (GetLastError), the texts its messages for them.
#include "platform/ModuleLoader.h"

#include <windows.h>
// windows.h names an old call FreeModule; the seam's own comes first here.
#undef FreeModule

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <vector>

#include "ModuleError.h"
#include "platform/Files.h"
#include "platform/win32/Text.h"

namespace platform {

// Exported so callers can tell a missing symbol, which ModuleSymbol records under this code on
// every failure, from other remembered errors.
const int ProcNotFoundCode = ERROR_PROC_NOT_FOUND;

namespace {

// The system's text for the last error, its "%1" (the file, in the texts
// that name one: "%1 is not a valid Win32 application") filled in and any
// other insert dropped.
void RememberLastError(const std::string& fileName) {
    // The code is read before any other call can replace it. The loop treats '%' plus one or two
    // digits as an insert: with fileName "a.dll", "%1 is not a valid Win32 application" becomes
    // "a.dll is not a valid Win32 application", and "%2" is removed.
    const int code = static_cast<int>(GetLastError());
    std::string text = SystemErrorText(code);
    for (size_t at = text.find('%'); at != std::string::npos; at = text.find('%', at)) {
        size_t end = at + 1;
        while (end < text.size() && end < at + 3 && text[end] >= '0' && text[end] <= '9') {
            ++end;
        }
        if (end == at + 1) {
            ++at;
            continue;
        }
        const std::string insert = text.compare(at, end - at, "%1") == 0 ? fileName : "";
        text.replace(at, end - at, insert);
        // Skipping past the inserted text keeps a '%' inside the file name from being read as
        // another insert.
        at += insert.size();
    }
    RememberModuleError(code, text);
}

// Any backslash, slash or drive colon means the name carries its own folder, so no search order
// applies.
bool HasFolder(const std::string& fileName) {
    return fileName.find_first_of("\\/:") != std::string::npos;
}

std::string WithBackslash(std::string folder) {
    if (!folder.empty() && folder.back() != '\\') {
        folder += '\\';
    }
    return folder;
}

// The call returns 0 on failure and MAX_PATH or more when the buffer is too small, and both give
// an empty string. A folder that is found always ends in a backslash.
template <typename Call> std::string FolderOf(Call call) {
    wchar_t buffer[MAX_PATH] = {};
    const UINT length = call(buffer, MAX_PATH);
    return length > 0 && length < MAX_PATH ? WithBackslash(win32::Narrow(buffer)) : std::string();
}

} // namespace

ModuleHandle LoadModule(const std::string& fileName) {
    // An empty name never reaches the loader. Setting the code first makes it the error that gets
    // recorded.
    if (fileName.empty()) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        RememberLastError(fileName);
        return nullptr;
    }
    // No "cannot find the library" box from the system: the caller reports.
    const UINT previous = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    HMODULE module = LoadLibraryW(win32::Widen(fileName).c_str());
    // The failure is recorded before the old error mode is restored.
    if (module == nullptr) {
        RememberLastError(fileName);
    }
    SetErrorMode(previous);
    return reinterpret_cast<ModuleHandle>(module);
}

void* ModuleSymbol(ModuleHandle module, const char* name) {
    FARPROC address = nullptr;
    if (module != nullptr && name != nullptr) {
        address = GetProcAddress(static_cast<HMODULE>(module), name);
    }
    // A null module or name also counts as a missing symbol. The recorded code is never the
    // system's last error.
    if (address == nullptr) {
        RememberModuleError(ProcNotFoundCode, SystemErrorText(ProcNotFoundCode));
        return nullptr;
    }
    return reinterpret_cast<void*>(address);
}

bool FreeModule(ModuleHandle module) {
    if (module == nullptr) {
        return false;
    }
    if (FreeLibrary(static_cast<HMODULE>(module)) == 0) {
        // No file name is known here, so any "%1" in the text is dropped.
        RememberLastError({});
        return false;
    }
    return true;
}

std::string SystemErrorText(int code) {
    return win32::ErrorText(static_cast<unsigned long>(code));
}

std::vector<std::string> ModuleSearchFolders(const std::string& fileName) {
    // A name with a folder is looked for only there: "C:\lib\a.dll" gives "C:\lib\", and "C:a.dll"
    // gives "C:".
    if (HasFolder(fileName)) {
        return {fileName.substr(0, fileName.find_last_of("\\/:") + 1)};
    }
    // A 32-bit program on 64-bit Windows finds the system folder's files in
    // SysWOW64.
    std::string system;
    if (ProgramBits == 32) {
        system = FolderOf(
            [](wchar_t* buffer, UINT size) { return GetSystemWow64DirectoryW(buffer, size); });
    }
    if (system.empty()) {
        system =
            FolderOf([](wchar_t* buffer, UINT size) { return GetSystemDirectoryW(buffer, size); });
    }
    const std::string windows =
        FolderOf([](wchar_t* buffer, UINT size) { return GetWindowsDirectoryW(buffer, size); });
    std::vector<std::string> folders;
    // The order is the program's folder, the system folder, the Windows folder, then the current
    // folder. Empty entries are left out, and so are repeats compared without regard to case.
    for (const std::string& folder :
         {ExecutableFolder(), system, windows, WithBackslash(CurrentFolder())}) {
        const bool known =
            std::any_of(folders.begin(), folders.end(), [&](const std::string& seen) {
                return lstrcmpiW(win32::Widen(seen).c_str(), win32::Widen(folder).c_str()) == 0;
            });
        if (!folder.empty() && !known) {
            folders.push_back(folder);
        }
    }
    return folders;
}

// True only for a bare name, the case in which FindModuleFile falls back to SearchPathW.
bool ModuleSearchUsesPath(const std::string& fileName) {
    return !HasFolder(fileName);
}

std::string FindModuleFile(const std::string& fileName) {
    if (fileName.empty()) {
        return {};
    }
    if (HasFolder(fileName)) {
        return FileExists(fileName) ? fileName : std::string();
    }
    for (const std::string& folder : ModuleSearchFolders(fileName)) {
        if (FileExists(folder + fileName)) {
            return folder + fileName;
        }
    }
    // SearchPathW with no path given uses the system's own search order. A length of 0, or of
    // MAX_PATH or more, yields an empty string.
    wchar_t found[MAX_PATH] = {};
    const DWORD length =
        SearchPathW(nullptr, win32::Widen(fileName).c_str(), nullptr, MAX_PATH, found, nullptr);
    return length > 0 && length < MAX_PATH ? win32::Narrow(found) : std::string();
}

int ModuleFileBits(const std::string& path) {
    std::ifstream file(std::filesystem::path(win32::Widen(path)), std::ios::binary);
    // The DOS header points at the PE header, which names the machine the
    // code is for.
    IMAGE_DOS_HEADER dos{};
    DWORD signature = 0;
    IMAGE_FILE_HEADER header{};
    // e_lfanew is the file offset of the NT signature, which the file header follows directly. A
    // short read, a failed seek or a wrong signature gives 0.
    if (!file.read(reinterpret_cast<char*>(&dos), sizeof dos) ||
        dos.e_magic != IMAGE_DOS_SIGNATURE || !file.seekg(dos.e_lfanew) ||
        !file.read(reinterpret_cast<char*>(&signature), sizeof signature) ||
        signature != IMAGE_NT_SIGNATURE ||
        !file.read(reinterpret_cast<char*>(&header), sizeof header)) {
        return 0;
    }
    switch (header.Machine) {
    case IMAGE_FILE_MACHINE_I386:
        return 32;
    case IMAGE_FILE_MACHINE_AMD64:
    case 0xAA64: // ARM64
        return 64;
    default:
        return 0;
    }
}

} // namespace platform
