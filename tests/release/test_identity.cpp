// What Windows itself reads from quorvane.exe: the version resource that Explorer's Properties
// show, and the application manifest that the process starts with.
#include "files.hpp"
#include "runner.hpp"
#include "text.hpp"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace e2e;
using namespace support;

namespace {

const std::wstring program = built_program(L"quorvane.exe");

std::vector<char> version_block() {
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(program.c_str(), &ignored);
    std::vector<char> block(size);
    if (size == 0 || !GetFileVersionInfoW(program.c_str(), 0, size, block.data())) {
        block.clear();
    }
    return block;
}

std::wstring version_string(std::vector<char>& block, const std::wstring& name) {
    void* value = nullptr;
    UINT length = 0;
    const std::wstring query = L"\\StringFileInfo\\040904B0\\" + name;
    if (!VerQueryValueW(block.data(), query.c_str(), &value, &length) || length == 0) {
        return L"(none)";
    }
    return std::wstring(static_cast<const wchar_t*>(value), length - 1);
}

// The version as the banner prints it, such as "0.03".
std::string banner_version() {
    const std::string output = run_quorvane({L"--help"}).output;
    const std::string lead = "Quorvane Version ";
    const std::size_t end = output.find("\r\n");
    if (output.compare(0, lead.size(), lead) != 0 || end == std::string::npos) {
        return "(no banner in: " + output + ")";
    }
    return output.substr(lead.size(), end - lead.size());
}

TEST(Identity, TheVersionResourceNamesTheProductWithTheBannersVersion) {
    std::vector<char> block = version_block();
    ASSERT_FALSE(block.empty()) << "no version resource";

    const std::string version = banner_version();
    EXPECT_EQ(utf8(version_string(block, L"FileVersion")), version);
    EXPECT_EQ(utf8(version_string(block, L"ProductVersion")), version);
    EXPECT_EQ(version_string(block, L"ProductName"), L"Quorvane");
    EXPECT_EQ(version_string(block, L"OriginalFilename"), L"quorvane.exe");
    EXPECT_EQ(version_string(block, L"FileDescription").rfind(L"Quorvane", 0), 0u);

    void* value = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueW(block.data(), L"\\", &value, &length));
    ASSERT_EQ(length, sizeof(VS_FIXEDFILEINFO));
    const VS_FIXEDFILEINFO& fixed = *static_cast<const VS_FIXEDFILEINFO*>(value);
    EXPECT_EQ(fixed.dwSignature, 0xFEEF04BDu);
    // "0.03" is major 0, minor 3, as the numbers that Explorer shows beside the text.
    const std::size_t dot = version.find('.');
    ASSERT_NE(dot, std::string::npos) << version;
    const DWORD major = static_cast<DWORD>(std::stoul(version.substr(0, dot)));
    const DWORD minor = static_cast<DWORD>(std::stoul(version.substr(dot + 1)));
    EXPECT_EQ(fixed.dwFileVersionMS, MAKELONG(minor, major));
    EXPECT_EQ(fixed.dwFileVersionLS, 0u);
    EXPECT_EQ(fixed.dwProductVersionMS, fixed.dwFileVersionMS);
    EXPECT_EQ(fixed.dwProductVersionLS, fixed.dwFileVersionLS);
    EXPECT_EQ(fixed.dwFileFlags & fixed.dwFileFlagsMask, 0u) << "flagged as debug or pre-release";
    EXPECT_EQ(fixed.dwFileOS, static_cast<DWORD>(VOS_NT_WINDOWS32));
    EXPECT_EQ(fixed.dwFileType, static_cast<DWORD>(VFT_APP));

    ASSERT_TRUE(VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation", &value, &length));
    ASSERT_EQ(length, 4u);
    const WORD* translation = static_cast<const WORD*>(value);
    EXPECT_EQ(translation[0], 0x0409);
    EXPECT_EQ(translation[1], 1200);
}

// Explorer's Properties show the copyright and the company as LICENSE names them.
TEST(Identity, TheVersionResourceCarriesTheLicencesCopyright) {
    std::vector<char> block = version_block();
    ASSERT_FALSE(block.empty()) << "no version resource";
    EXPECT_EQ(version_string(block, L"LegalCopyright"),
              L"Copyright (c) 2026 the Quorvane developers");
    EXPECT_EQ(version_string(block, L"CompanyName"), L"the Quorvane developers");
}

struct manifest_resource {
    ULONG_PTR id; // 0 for a resource named by a string
    std::string text;
};

// What the enumeration below finds; its callback could be handed a pointer only through an
// integer.
std::vector<manifest_resource> found_manifests;

BOOL CALLBACK note_manifest(HMODULE module, LPCWSTR type, LPWSTR name,
                            [[maybe_unused]] LONG_PTR context) {
    HRSRC resource = FindResourceW(module, name, type);
    HGLOBAL loaded = resource ? LoadResource(module, resource) : nullptr;
    const char* text = loaded ? static_cast<const char*>(LockResource(loaded)) : nullptr;
    const auto id = reinterpret_cast<ULONG_PTR>(name);
    found_manifests.push_back(
        {id >> 16 == 0 ? id : 0, text ? std::string(text, SizeofResource(module, resource)) : ""});
    return TRUE;
}

// Every manifest resource of the program.
std::vector<manifest_resource> manifests() {
    found_manifests.clear();
    HMODULE module = LoadLibraryExW(program.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    if (module != nullptr) {
        EnumResourceNamesW(module, RT_MANIFEST, note_manifest, 0);
        FreeLibrary(module);
    }
    return found_manifests;
}

TEST(Identity, TheManifestRunsAsTheUserOnWindows7To11WithLongPaths) {
    const auto found = manifests();
    // One manifest, the one a process starts with: no second one from the toolchain.
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].id, ULONG_PTR{1});
    const std::string& manifest = found[0].text;

    const char* const wanted[] = {
        R"(<requestedExecutionLevel level="asInvoker" uiAccess="false"/>)",
        R"(<supportedOS Id="{35138b9a-5d96-4fbd-8e2d-a2440225f93a}"/>)", // Windows 7
        R"(<supportedOS Id="{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}"/>)", // Windows 8
        R"(<supportedOS Id="{1f676c76-80e1-4239-95bb-83d0f6d0da78}"/>)", // Windows 8.1
        R"(<supportedOS Id="{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"/>)", // Windows 10 and 11
        R"(<longPathAware xmlns="http://schemas.microsoft.com/SMI/2016/WindowsSettings">true</longPathAware>)",
    };
    for (const char* text : wanted) {
        EXPECT_NE(manifest.find(text), std::string::npos) << text << "\nin:\n" << manifest;
    }
    // The user's ANSI code page stays in force: redirected output keeps its bytes.
    EXPECT_EQ(manifest.find("activeCodePage"), std::string::npos) << manifest;

    // The system accepts it as the program's activation context.
    ACTCTXW context{};
    context.cbSize = sizeof context;
    context.dwFlags = ACTCTX_FLAG_RESOURCE_NAME_VALID;
    context.lpSource = program.c_str();
    context.lpResourceName = MAKEINTRESOURCEW(1);
    HANDLE handle = CreateActCtxW(&context);
    ASSERT_NE(handle, INVALID_HANDLE_VALUE) << "rejected, error " << GetLastError();

    // RunLevelInformationInActivationContext, which MinGW's headers spell otherwise.
    const ULONG run_level_information = 5;
    ACTIVATION_CONTEXT_RUN_LEVEL_INFORMATION level{};
    EXPECT_TRUE(
        QueryActCtxW(0, handle, nullptr, run_level_information, &level, sizeof level, nullptr));
    EXPECT_EQ(level.RunLevel, ACTCTX_RUN_LEVEL_AS_INVOKER);
    ReleaseActCtx(handle);
}

} // namespace
