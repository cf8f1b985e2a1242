// What Windows reads from the built SolvaneDBMaint.exe of this width before
// it runs a line of it: the manifest, taken in as the system's loader takes
// it (an activation context), the version resource and the icon.
#include <gtest/gtest.h>

#include <windows.h>

#include <objbase.h>

#include <cstring>
#include <string>
#include <vector>

#include "WinTestUtil.h"
#include "platform/win32/Text.h"

namespace {

using platform::win32::Narrow;
using platform::win32::Widen;

const std::wstring Program = Widen(wintest::WinPath(SOLVANE_EXE));

// The activation context Windows makes from the program's manifest.
class ManifestContext {
public:
    ManifestContext() {
        ACTCTXW request{};
        request.cbSize = sizeof request;
        request.dwFlags = ACTCTX_FLAG_RESOURCE_NAME_VALID;
        request.lpSource = Program.c_str();
        request.lpResourceName = CREATEPROCESS_MANIFEST_RESOURCE_ID;
        FContext = CreateActCtxW(&request);
    }
    ~ManifestContext() {
        if (FContext != INVALID_HANDLE_VALUE) {
            ReleaseActCtx(FContext);
        }
    }
    ManifestContext(const ManifestContext&) = delete;
    ManifestContext& operator=(const ManifestContext&) = delete;

    bool Made() const { return FContext != INVALID_HANDLE_VALUE; }
    HANDLE Handle() const { return FContext; }

    // A setting of <windowsSettings> in the namespace of `schema`.
    std::string Setting(const wchar_t* schema, const wchar_t* name) const {
        wchar_t value[64] = {};
        SIZE_T written = 0;
        if (!QueryActCtxSettingsW(0, FContext, schema, name, value, 64, &written)) {
            return "(none)";
        }
        return Narrow(value);
    }

private:
    HANDLE FContext = INVALID_HANDLE_VALUE;
};

TEST(ProgramResourcesTest, TheManifestAsWindowsReadsIt) {
    ManifestContext context;
    ASSERT_TRUE(context.Made()) << "no manifest, or one Windows refuses (error " << GetLastError()
                                << ")";

    // Windows 7 to 11.
    std::vector<BYTE> buffer(4096);
    SIZE_T size = 0;
    ASSERT_TRUE(QueryActCtxW(0, context.Handle(), nullptr,
                             CompatibilityInformationInActivationContext, buffer.data(),
                             buffer.size(), &size));
    // The elements as Windows 10 and later (and Wine) give them: with the
    // version tested, which MinGW's older declaration lacks.
    struct TElement {
        GUID Id;
        ACTCTX_COMPATIBILITY_ELEMENT_TYPE Type;
        ULONGLONG MaxVersionTested;
    };
    DWORD count = 0;
    std::memcpy(&count, buffer.data(), sizeof count);
    ASSERT_LE(8 + count * sizeof(TElement), size);
    std::vector<std::string> systems;
    for (DWORD i = 0; i < count; ++i) {
        TElement element{};
        std::memcpy(&element, buffer.data() + 8 + i * sizeof(TElement), sizeof element);
        if (element.Type == ACTCTX_COMPATIBILITY_ELEMENT_TYPE_OS) {
            wchar_t text[40] = {};
            StringFromGUID2(element.Id, text, 40);
            systems.push_back(Narrow(text));
        }
    }
    EXPECT_EQ(systems, (std::vector<std::string>{"{35138B9A-5D96-4FBD-8E2D-A2440225F93A}",
                                                 "{4A2F28E3-53B9-4441-BA9C-D69D4A4A6E38}",
                                                 "{1F676C76-80E1-4239-95BB-83D0F6D0DA78}",
                                                 "{8E0F7A12-BFB3-4FE8-B9A5-48FD50A15A9A}"}));

    // Started with the user's own rights, never elevated.
    ACTIVATION_CONTEXT_RUN_LEVEL_INFORMATION runLevel{};
    ASSERT_TRUE(QueryActCtxW(0, context.Handle(), nullptr, RunlevelInformationInActivationContext,
                             &runLevel, sizeof runLevel, &size));
    EXPECT_EQ(runLevel.RunLevel, ACTCTX_RUN_LEVEL_AS_INVOKER);
    EXPECT_FALSE(runLevel.UiAccess);

    // It scales itself to the system's scale, and takes long paths.
    EXPECT_EQ(
        context.Setting(L"http://schemas.microsoft.com/SMI/2005/WindowsSettings", L"dpiAware"),
        "true");
    EXPECT_EQ(
        context.Setting(L"http://schemas.microsoft.com/SMI/2016/WindowsSettings", L"longPathAware"),
        "true");

    // Its controls are the themed ones of Common Controls 6: the loader
    // found that assembly for it.
    // (Each answer is a structure followed by the texts it points to.)
    ASSERT_TRUE(QueryActCtxW(0, context.Handle(), nullptr, ActivationContextDetailedInformation,
                             buffer.data(), buffer.size(), &size));
    const DWORD assemblyCount =
        reinterpret_cast<const ACTIVATION_CONTEXT_DETAILED_INFORMATION*>(buffer.data())
            ->ulAssemblyCount;
    std::vector<std::string> assemblies;
    for (DWORD index = 1; index <= assemblyCount; ++index) {
        std::vector<BYTE> assembly(4096);
        if (QueryActCtxW(0, context.Handle(), &index,
                         AssemblyDetailedInformationInActivationContext, assembly.data(),
                         assembly.size(), &size)) {
            const auto* info =
                reinterpret_cast<const ACTIVATION_CONTEXT_ASSEMBLY_DETAILED_INFORMATION*>(
                    assembly.data());
            assemblies.push_back(Narrow(info->lpAssemblyEncodedAssemblyIdentity));
        }
    }
    ASSERT_EQ(assemblies.size(), 2u);
    EXPECT_EQ(assemblies[0].rfind("Solvane.SolvaneDBMaint,", 0), 0u) << assemblies[0];
    EXPECT_EQ(assemblies[1].rfind("Microsoft.Windows.Common-Controls,", 0), 0u) << assemblies[1];
    EXPECT_NE(assemblies[1].find("version=\"6.0."), std::string::npos) << assemblies[1];
}

// A text of the version resource's Korean string table.
std::string VersionText(const std::vector<BYTE>& info, const std::string& name) {
    void* value = nullptr;
    UINT length = 0;
    const std::wstring path = L"\\StringFileInfo\\041204B0\\" + Widen(name);
    if (!VerQueryValueW(info.data(), path.c_str(), &value, &length) || length == 0) {
        return "(none)";
    }
    return Narrow(static_cast<const wchar_t*>(value));
}

TEST(ProgramResourcesTest, TheVersionInKoreanAndTheIcon) {
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(Program.c_str(), &ignored);
    ASSERT_GT(size, 0u) << "no version resource";
    std::vector<BYTE> info(size);
    ASSERT_TRUE(GetFileVersionInfoW(Program.c_str(), 0, size, info.data()));

    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
    EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
    EXPECT_EQ(fixed->dwFileVersionMS, static_cast<DWORD>(MAKELONG(VERSION_MINOR, VERSION_MAJOR)));
    EXPECT_EQ(fixed->dwFileVersionLS, static_cast<DWORD>(MAKELONG(0, VERSION_PATCH)));
    EXPECT_EQ(fixed->dwProductVersionMS, fixed->dwFileVersionMS);
    EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));

    // One table, Korean (0x0412) in Unicode (1200).
    WORD* translation = nullptr;
    ASSERT_TRUE(VerQueryValueW(info.data(), L"\\VarFileInfo\\Translation",
                               reinterpret_cast<void**>(&translation), &length));
    ASSERT_EQ(length, 4u);
    EXPECT_EQ(translation[0], 0x0412);
    EXPECT_EQ(translation[1], 1200);

    const std::string width = sizeof(void*) == 8 ? "(64비트)" : "(32비트)";
    EXPECT_EQ(VersionText(info, "FileDescription"),
              "솔바네 DB 관리 (백업, 복원, 서버로 만들기) " + width);
    EXPECT_EQ(VersionText(info, "ProductName"), "Solvane Database Maintenance");
    EXPECT_EQ(VersionText(info, "ProductVersion"), VERSION_TEXT);
    EXPECT_EQ(VersionText(info, "FileVersion"), VERSION_TEXT ".0");
    // The name the installer gives it.
    EXPECT_EQ(VersionText(info, "OriginalFilename"),
              sizeof(void*) == 8 ? "SolvaneDBMaint64.exe" : "SolvaneDBMaint.exe");

    // The icon, in the sizes Explorer and the title bar take.
    const HMODULE module = LoadLibraryExW(
        Program.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_NE(module, nullptr);
    for (const int side : {16, 32, 48, 256}) {
        const HANDLE icon = LoadImageW(module, MAKEINTRESOURCEW(1), IMAGE_ICON, side, side, 0);
        EXPECT_NE(icon, nullptr) << side;
        if (icon != nullptr) {
            ICONINFO iconInfo{};
            ASSERT_TRUE(GetIconInfo(static_cast<HICON>(icon), &iconInfo));
            BITMAP bitmap{};
            GetObjectW(iconInfo.hbmColor, sizeof bitmap, &bitmap);
            EXPECT_EQ(bitmap.bmWidth, side);
            DeleteObject(iconInfo.hbmColor);
            DeleteObject(iconInfo.hbmMask);
            DestroyIcon(static_cast<HICON>(icon));
        }
    }
    FreeLibrary(module);
}

} // namespace
