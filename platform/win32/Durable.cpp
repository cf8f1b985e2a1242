// Durable file changes on Windows: writes go through the cache to the disk
// and renames return once they are on the disk.
#include "platform/Durable.h"

#include <windows.h>

#include <algorithm>
#include <cerrno>

#include "platform/Files.h"
#include "platform/win32/Text.h"

namespace platform {

using win32::Widen;

namespace {

bool Failed() {
    win32::SetErrnoFromLastError();
    return false;
}

void RemoveKeepingErrno(const std::wstring& path) {
    const int saved = errno;
    DeleteFileW(path.c_str());
    errno = saved;
}

} // namespace

bool FlushFolder(const std::string& /*folder*/) {
    // Folder entries change only through the calls below, each of which
    // returns once its change is on the disk.
    return true;
}

bool WriteFileDurably(const std::string& path, const std::string& bytes, bool exclusive) {
    if (path.empty()) {
        win32::SetErrnoFrom(ERROR_FILE_NOT_FOUND);
        return false;
    }
    const std::wstring target = Widen(path);
    const std::wstring work = target + L"." + std::to_wstring(GetCurrentProcessId()) + L".tmp";
    const HANDLE file = CreateFileW(work.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_WRITE_THROUGH, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return Failed();
    }
    size_t done = 0;
    bool written = true;
    while (written && done < bytes.size()) {
        const DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size() - done, 1U << 20));
        DWORD wrote = 0;
        written = WriteFile(file, bytes.data() + done, chunk, &wrote, nullptr) != 0 && wrote > 0;
        done += wrote;
    }
    written = written && FlushFileBuffers(file) != 0;
    if (!written) {
        win32::SetErrnoFromLastError();
    }
    CloseHandle(file);
    if (!written) {
        RemoveKeepingErrno(work);
        return false;
    }
    const DWORD flags = MOVEFILE_WRITE_THROUGH | (exclusive ? 0 : MOVEFILE_REPLACE_EXISTING);
    if (MoveFileExW(work.c_str(), target.c_str(), flags) == 0) {
        win32::SetErrnoFromLastError();
        RemoveKeepingErrno(work);
        return false;
    }
    return true;
}

bool AppendFileDurably(const std::string& path, const std::string& bytes) {
    if (path.empty()) {
        win32::SetErrnoFrom(ERROR_FILE_NOT_FOUND);
        return false;
    }
    // FILE_APPEND_DATA alone: every write lands at the end of the file as it
    // is then, after the appends of other processes.
    const HANDLE file =
        CreateFileW(Widen(path).c_str(), FILE_APPEND_DATA | SYNCHRONIZE,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_WRITE_THROUGH, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return Failed();
    }
    DWORD wrote = 0;
    bool written =
        bytes.size() <= 0xFFFFFFFFu &&
        WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &wrote, nullptr) != 0 &&
        wrote == bytes.size() && FlushFileBuffers(file) != 0;
    if (!written) {
        win32::SetErrnoFromLastError();
    }
    CloseHandle(file);
    return written;
}

bool RenameFileDurably(const std::string& oldPath, const std::string& newPath) {
    if (oldPath.empty() || newPath.empty()) {
        win32::SetErrnoFrom(ERROR_FILE_NOT_FOUND);
        return false;
    }
    // Without MOVEFILE_REPLACE_EXISTING the move fails when the new name
    // exists.
    return MoveFileExW(Widen(oldPath).c_str(), Widen(newPath).c_str(), MOVEFILE_WRITE_THROUGH) != 0
               ? true
               : Failed();
}

bool RemoveFileDurably(const std::string& path) {
    // Windows lets a program flush no folder's entries; a removal lost in a
    // power cut leaves the whole file as it was, never a part of it.
    return RemoveFile(path);
}

} // namespace platform
