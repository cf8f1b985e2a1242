/*
 * Loads shared libraries with dlopen, looks up their symbols and unloads them, recording each
 * failure through RememberModuleError as an errno-style code with a text. dlopen reports only
 * text, so the code is recovered by matching that text against the system texts of a few errno
 * values. Separately, it lists the folders where a bare library name would be looked for and finds
 * the library file there by checking files alone, without asking the dynamic loader. It also tells
 * from the ELF header whether a file is 32- or 64-bit.
 */
#include "platform/ModuleLoader.h"

#include <dlfcn.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <vector>

#include "ModuleError.h"
#include "platform/Files.h"

namespace platform {

// Every failed symbol lookup is reported with this code.
const int ProcNotFoundCode = ENOSYS;

namespace {

// dlopen reports only text; find the errno whose standard text it carries.
int CodeFromLoaderText(const std::string& text) {
    // Codes are tried in this order and the first whose text appears in the loader's message wins.
    // A message that matches none is taken as ENOEXEC.
    static const int candidates[] = {ENOENT, EACCES, ENOTDIR, EISDIR, ENOMEM, ELOOP, ENAMETOOLONG};
    for (int code : candidates) {
        if (text.find(SystemErrorText(code)) != std::string::npos) {
            return code;
        }
    }
    return ENOEXEC;
}

} // namespace

ModuleHandle LoadModule(const std::string& fileName) {
    if (fileName.empty()) {
        // dlopen would hand back the main program: never a client library.
        RememberModuleError(ENOENT, SystemErrorText(ENOENT));
        return nullptr;
    }
    // Clears any earlier loader error, so that dlerror afterwards speaks of this call.
    dlerror();
    // RTLD_NOW resolves every symbol at load time, so a library with unresolved references fails
    // here rather than at its first call. RTLD_LOCAL keeps its symbols from serving libraries
    // loaded later.
    void* handle = dlopen(fileName.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* reason = dlerror();
        const std::string text = reason != nullptr ? reason : SystemErrorText(ENOENT);
        RememberModuleError(CodeFromLoaderText(text), text);
    }
    return handle;
}

void* ModuleSymbol(ModuleHandle module, const char* name) {
    void* address = nullptr;
    if (module != nullptr && name != nullptr) {
        dlerror();
        address = dlsym(module, name);
    }
    // A null result is reported as a missing symbol, whether the module, the name or the lookup
    // caused it.
    if (address == nullptr) {
        RememberModuleError(ProcNotFoundCode, SystemErrorText(ProcNotFoundCode));
    }
    return address;
}

bool FreeModule(ModuleHandle module) {
    if (module == nullptr) {
        return false;
    }
    if (dlclose(module) != 0) {
        const char* reason = dlerror();
        // A failed dlclose is recorded with EINVAL and the loader's own text when there is one.
        RememberModuleError(EINVAL, reason != nullptr ? reason : SystemErrorText(EINVAL));
        return false;
    }
    return true;
}

std::string SystemErrorText(int code) {
    char buffer[256] = {};
    // GNU strerror_r returns the text, which may or may not be the buffer.
    const char* text = strerror_r(code, buffer, sizeof buffer);
    return text != nullptr ? std::string(text) : std::string();
}

std::vector<std::string> ModuleSearchFolders(const std::string& fileName) {
    // A name containing a slash is looked for only in its own folder, e.g. "lib/x.so" gives
    // "lib/".
    if (fileName.find('/') != std::string::npos) {
        return {fileName.substr(0, fileName.rfind('/') + 1)};
    }
    std::vector<std::string> folders;
    if (const char* list = std::getenv("LD_LIBRARY_PATH")) {
        const std::string text = list;
        size_t from = 0;
        // Splits on ':', skips empty parts and gives each folder a trailing slash: "/a::/b/" gives
        // "/a/" and "/b/". The condition from <= size lets the last part be taken; end + 1 past
        // the size ends the loop.
        while (from <= text.size()) {
            const size_t end = std::min(text.find(':', from), text.size());
            if (end > from) {
                std::string folder = text.substr(from, end - from);
                folders.push_back(folder.back() == '/' ? folder : folder + "/");
            }
            from = end + 1;
        }
    }
    // The usual folders of the system's own list.
#if defined(__x86_64__)
    const char* multiarch = "x86_64-linux-gnu";
#elif defined(__i386__)
    const char* multiarch = "i386-linux-gnu";
#elif defined(__aarch64__)
    const char* multiarch = "aarch64-linux-gnu";
#else
    const char* multiarch = nullptr;
#endif
    // The system folders follow those from the environment. The multiarch pair is added only for
    // the three architectures named.
    folders.emplace_back("/usr/local/lib/");
    if (multiarch != nullptr) {
        folders.push_back("/lib/" + std::string(multiarch) + "/");
        folders.push_back("/usr/lib/" + std::string(multiarch) + "/");
    }
    folders.emplace_back("/lib/");
    folders.emplace_back("/usr/lib/");
    return folders;
}

// The search never looks at PATH, whatever the name.
bool ModuleSearchUsesPath(const std::string& /*fileName*/) {
    return false;
}

std::string FindModuleFile(const std::string& fileName) {
    if (fileName.empty()) {
        return {};
    }
    // A name with a slash is checked as given, with no search.
    if (fileName.find('/') != std::string::npos) {
        return FileExists(fileName) ? fileName : std::string();
    }
    for (const std::string& folder : ModuleSearchFolders(fileName)) {
        if (FileExists(folder + fileName)) {
            return folder + fileName;
        }
    }
    return {};
}

int ModuleFileBits(const std::string& path) {
    // The ELF identification: the magic number, then the class.
    char ident[5] = {};
    std::ifstream file(path, std::ios::binary);
    // Reads the first five bytes: the magic number, then the class byte, where 1 means 32-bit and
    // 2 means 64-bit. A short file, a non-ELF file or any other class gives 0.
    if (!file.read(ident, sizeof ident) || std::memcmp(ident, "\177ELF", 4) != 0) {
        return 0;
    }
    return ident[4] == 1 ? 32 : ident[4] == 2 ? 64 : 0;
}

} // namespace platform
