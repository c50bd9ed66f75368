#include "winpath/windows_path.h"

#include <gtest/gtest.h>

#include <string>

namespace winpath {
namespace {

// Lossy on purpose of display: each unit from 0x80 up becomes one '?', so the result fits trace
// and failure messages but not path comparison.
std::string narrow(const std::wstring& w) {
    std::string s;
    for (wchar_t c : w) s += c < 0x80 ? static_cast<char>(c) : '?';
    return s;
}

// Builds a Context from the current folder and, optionally, the folder remembered for drive D.
// Other drives yield an empty string, which stands for a drive without a folder of its own.
Context at(std::wstring folder, std::wstring d_folder = L"") {
    // The lambda captures d_folder by value because it outlives this call. It matches upper-case D
    // alone.
    return {std::move(folder), [d_folder](wchar_t drive) { return drive == L'D' ? d_folder : std::wstring(); }};
}

TEST(WindowsPath, FullAndLongFormsOfEveryKind) {
    struct Case {
        const wchar_t* what;
        std::wstring path;
        // Rows that pass {} have paths that carry their own root, so no current folder is needed.
        Context context;
        std::wstring full, long_form;
    };
    const Case cases[] = {
        {L"drive", L"C:\\TAVO\\TAVOData.mdb", at(L"E:\\x"), L"C:\\TAVO\\TAVOData.mdb",
         L"\\\\?\\C:\\TAVO\\TAVOData.mdb"},
        {L"slashes, runs, dots",
         L"C:/TAVO//old/./../TAVOData.mdb",
         {},
         L"C:\\TAVO\\TAVOData.mdb",
         L"\\\\?\\C:\\TAVO\\TAVOData.mdb"},
        {L"trailing blank",
         L"C:\\TAVO\\TAVOData.mdb ",
         {},
         L"C:\\TAVO\\TAVOData.mdb",
         L"\\\\?\\C:\\TAVO\\TAVOData.mdb"},
        {L"trailing dots and blanks",
         L"C:\\TAVO\\TAVOData.mdb. .",
         {},
         L"C:\\TAVO\\TAVOData.mdb",
         L"\\\\?\\C:\\TAVO\\TAVOData.mdb"},
        {L"a folder's one trailing dot", L"C:\\TAVO.\\x", {}, L"C:\\TAVO\\x", L"\\\\?\\C:\\TAVO\\x"},
        {L"a folder's two trailing dots stay", L"C:\\TAVO..\\x", {}, L"C:\\TAVO..\\x", L"\\\\?\\C:\\TAVO..\\x"},
        {L"'..' never above the drive", L"C:\\..\\..\\x", {}, L"C:\\x", L"\\\\?\\C:\\x"},
        {L"a folder", L"C:\\TAVO\\", {}, L"C:\\TAVO\\", L"\\\\?\\C:\\TAVO\\"},
        {L"share", L"\\\\labserver\\tavo\\TAVOData.mdb", at(L"C:\\x"), L"\\\\labserver\\tavo\\TAVOData.mdb",
         L"\\\\?\\UNC\\labserver\\tavo\\TAVOData.mdb"},
        {L"share with slashes",
         L"//labserver/tavo/TAVOData.mdb ",
         {},
         L"\\\\labserver\\tavo\\TAVOData.mdb",
         L"\\\\?\\UNC\\labserver\\tavo\\TAVOData.mdb"},
        {L"'..' never above the share",
         L"\\\\labserver\\tavo\\..\\..\\x",
         {},
         L"\\\\labserver\\tavo\\x",
         L"\\\\?\\UNC\\labserver\\tavo\\x"},
        {L"verbatim, untouched", L"\\\\?\\C:\\TAVO\\x. ", at(L"E:\\"), L"\\\\?\\C:\\TAVO\\x. ",
         L"\\\\?\\C:\\TAVO\\x. "},
        {L"verbatim share",
         L"\\\\?\\UNC\\labserver\\tavo\\x",
         {},
         L"\\\\?\\UNC\\labserver\\tavo\\x",
         L"\\\\?\\UNC\\labserver\\tavo\\x"},
        {L"device", L"\\\\.\\C:\\x\\..\\..\\y", {}, L"\\\\.\\C:\\y", L"\\\\?\\C:\\y"},
        {L"verbatim with slashes is a device path", L"//?/C:/x/../y", {}, L"\\\\?\\C:\\y", L"\\\\?\\C:\\y"},
        {L"relative", L"data\\TAVOData.mdb", at(L"C:\\Users\\lab"), L"C:\\Users\\lab\\data\\TAVOData.mdb",
         L"\\\\?\\C:\\Users\\lab\\data\\TAVOData.mdb"},
        {L"relative on a share", L"..\\TAVOData.mdb", at(L"\\\\srv\\share\\dir"), L"\\\\srv\\share\\TAVOData.mdb",
         L"\\\\?\\UNC\\srv\\share\\TAVOData.mdb"},
        {L"relative to a verbatim folder", L"x", at(L"\\\\?\\C:\\long"), L"C:\\long\\x", L"\\\\?\\C:\\long\\x"},
        {L"rooted", L"\\TAVO\\x", at(L"D:\\work"), L"D:\\TAVO\\x", L"\\\\?\\D:\\TAVO\\x"},
        {L"rooted on a share", L"\\TAVO\\x", at(L"\\\\srv\\share\\dir"), L"\\\\srv\\share\\TAVO\\x",
         L"\\\\?\\UNC\\srv\\share\\TAVO\\x"},
        {L"drive-relative, the current drive", L"c:x", at(L"C:\\a"), L"C:\\a\\x", L"\\\\?\\C:\\a\\x"},
        {L"drive-relative, another drive's folder", L"D:x", at(L"C:\\a", L"D:\\data"), L"D:\\data\\x",
         L"\\\\?\\D:\\data\\x"},
        {L"drive-relative, a drive without one", L"D:x", at(L"C:\\a"), L"D:\\x", L"\\\\?\\D:\\x"},
        {L"not ASCII",
         L"C:\\Donn\u00e9es \u03a9mega\\TAVOData.mdb",
         {},
         L"C:\\Donn\u00e9es \u03a9mega\\TAVOData.mdb",
         L"\\\\?\\C:\\Donn\u00e9es \u03a9mega\\TAVOData.mdb"},
        {L"empty", L"", at(L"C:\\a"), L"", L""},
    };
    for (const Case& c : cases) {
        // EXPECT failures don't stop the loop, so the label tells which row each one belongs to.
        SCOPED_TRACE(narrow(c.what));
        EXPECT_EQ(full_path(c.path, c.context), c.full);
        EXPECT_EQ(long_path(c.path, c.context), c.long_form);
    }
}

TEST(WindowsPath, OnlyRootedFormsAreAbsolute) {
    for (const wchar_t* p : {L"C:\\", L"c:/x", L"\\\\srv\\share", L"\\\\?\\C:\\x", L"\\\\.\\pipe\\x"})
        EXPECT_TRUE(is_absolute(p)) << narrow(p);
    // C: and C:x still depend on a drive's folder, and \x on the current drive or share.
    for (const wchar_t* p : {L"", L"C:", L"C:x", L"\\x", L"/x", L"x", L".\\x"})
        EXPECT_FALSE(is_absolute(p)) << narrow(p);
}

}  // namespace
}  // namespace winpath
