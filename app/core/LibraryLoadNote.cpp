/*
 * Builds the text shown when the client library fails to load, and installs that function as the
 * loader's note callback. LibraryLoadNote tests causes in order: a missing entry point, a file not
 * found in the search folders (and in PATH when the search uses it), a bit width that differs from
 * this program's, and otherwise a file that exists but would not load.
 */
#include "app/LibraryLoadNote.h"

#include "platform/ModuleLoader.h"

namespace app {

namespace {

std::string Joined(const std::vector<std::string>& folders) {
    std::string text;
    for (const std::string& folder : folders) {
        // The separator is added only after the first folder: {"a","b"} gives "a, b", and an empty
        // list gives an empty string.
        text += (text.empty() ? "" : ", ") + folder;
    }
    return text;
}

std::string Bits(int bits) {
    return std::to_string(bits) + "비트";
}

} // namespace

std::string LibraryLoadNote(const fib::TLibraryLoadFailure& failure) {
    const std::string& name = failure.LibraryName;
    if (!failure.EntryName.empty()) {
        return name + "에 " + failure.EntryName +
               " 함수가 없습니다. Firebird 클라이언트 라이브러리가 아니거나 너무 오래된 판입니다.";
    }
    const std::string file = platform::FindModuleFile(name);
    if (file.empty()) {
        return name + " 파일을 찾지 못했습니다. 찾아본 폴더: " +
               Joined(platform::ModuleSearchFolders(name)) +
               (platform::ModuleSearchUsesPath(name) ? " 및 PATH의 폴더" : "") + ".";
    }
    const int bits = platform::ModuleFileBits(file);
    // A width of 0 means it is unknown, so no mismatch is claimed. On Windows a 32-bit file in a
    // 64-bit program points the user to Program32.
    if (bits != 0 && bits != platform::ProgramBits) {
        std::string advice;
#if defined(_WIN32)
        advice = " 같은 폴더의 " + Bits(bits) + " 프로그램 " +
                 (bits == 32 ? Program32 : Program64) + "을(를) 쓰세요.";
#endif
        return file + "은(는) " + Bits(bits) + " 라이브러리라서 " + Bits(platform::ProgramBits) +
               " 프로그램이 쓸 수 없습니다." + advice;
    }
    return file + " 파일은 있지만 불러오지 못했습니다. 그 파일이 쓰는 다른 DLL이 없거나 파일이 "
                  "손상되었을 수 있습니다.";
}

void InstallLibraryLoadNote() {
    fib::SetLibraryLoadNote(&LibraryLoadNote);
}

} // namespace app
