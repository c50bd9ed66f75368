// The Windows seam on names Windows' plain calls refuse: a folder past
// MAX_PATH (wine cannot start a program from one, so the end-to-end runs
// cannot show it) and the folders of the file virtualisation.

#include <windows.h>
#undef SearchPath

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "find_program.h"
#include "wide.h"
#include "win32_platform.h"

namespace tavo::win32 {
namespace {

namespace fs = std::filesystem;

class LongFolder : public ::testing::Test {
protected:
    void SetUp() override {
        wchar_t temp[MAX_PATH + 1];
        const DWORD n = GetTempPathW(MAX_PATH + 1, temp);
        root_ = fs::path(std::wstring(temp, n)) / (L"tavo-long-" + std::to_wstring(GetCurrentProcessId()));
        // Wine reuses process ids: a folder a killed run left must not be in the way.
        std::error_code ec;
        fs::remove_all(root_, ec);
        folder_ = root_;
        while (folder_.native().size() < 300) folder_ /= L"a folder name of some length \u00e9\u03a9";
        fs::create_directories(folder_);
        HANDLE f = CreateFileW((L"\\\\?\\" + (folder_ / L"TAVO-long.exe").native()).c_str(), GENERIC_WRITE, 0, nullptr,
                               CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(f, INVALID_HANDLE_VALUE);
        CloseHandle(f);
        wchar_t path[32767];
        const DWORD len = GetEnvironmentVariableW(L"PATH", path, 32767);
        saved_path_.assign(path, len);
    }
    void TearDown() override {
        SetEnvironmentVariableW(L"PATH", saved_path_.c_str());
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    std::string Folder() const { return Utf8(folder_.native()); }

    fs::path root_, folder_;
    std::wstring saved_path_;
};

TEST_F(LongFolder, FilesAndProgramsInItAreSeen) {
    Win32Platform platform;
    const std::string tavo = Folder() + "\\TAVO-long.exe";
    EXPECT_TRUE(platform.FileExists(tavo));
    EXPECT_TRUE(platform.IsProgram(tavo));
    EXPECT_FALSE(platform.IsProgram(Folder()));
    EXPECT_TRUE(platform.FolderIsWritable(Folder()));
    // Found along PATH, past a quoted entry (not beside this program, as TAVO.exe is).
    SetEnvironmentVariableW(L"PATH", (L"\"C:\\no such folder\";" + folder_.native()).c_str());
    EXPECT_EQ(FindProgram(platform, "TAVO-long.exe"), tavo);
}

TEST(VirtualisedFolders, AreProgramFilesAndWindowsWithTheAccountsStore) {
    Win32Platform platform;
    wchar_t local[MAX_PATH], windows[MAX_PATH];
    ASSERT_GT(GetEnvironmentVariableW(L"LOCALAPPDATA", local, MAX_PATH), 0u);
    ASSERT_GT(GetEnvironmentVariableW(L"SystemRoot", windows, MAX_PATH), 0u);
    EXPECT_EQ(platform.VirtualStoreFolder(), Utf8(local) + "\\VirtualStore");
    const auto folders = platform.VirtualisedFolders();
    EXPECT_NE(std::find(folders.begin(), folders.end(), Utf8(windows)), folders.end());
    bool programFiles = false;
    for (const std::string& f : folders) programFiles |= f.find("Program Files") != std::string::npos;
    EXPECT_TRUE(programFiles);
}

// What Explorer's Details tab shows of the shipped exe.
TEST(VersionResource, NamesTheMakerAndTheProgram) {
    const std::wstring exe = Wide(TAVO_PATCH_EXE);
    DWORD ignored = 0;
    std::vector<char> info(GetFileVersionInfoSizeW(exe.c_str(), &ignored));
    ASSERT_FALSE(info.empty());
    ASSERT_TRUE(GetFileVersionInfoW(exe.c_str(), 0, static_cast<DWORD>(info.size()), info.data()));
    auto value = [&](const wchar_t* name) {
        void* text = nullptr;
        UINT len = 0;
        const std::wstring key = std::wstring(L"\\StringFileInfo\\040904b0\\") + name;
        if (!VerQueryValueW(info.data(), key.c_str(), &text, &len) || len == 0) return std::string();
        return Utf8(std::wstring(static_cast<const wchar_t*>(text), len - 1));
    };
    EXPECT_EQ(value(L"CompanyName"), "Holvane");
    EXPECT_EQ(value(L"LegalCopyright").find("Holvane"), std::string("Copyright (C) ").size());
    EXPECT_EQ(value(L"FileVersion"), "1.00.0075");
    EXPECT_EQ(value(L"InternalName"), "TAVOQKPatch");
    EXPECT_EQ(value(L"ProductName"), "TAVO Patch");
}

}  // namespace
}  // namespace tavo::win32
