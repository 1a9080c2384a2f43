// The shell namespace over folders the test makes: the desktop's places (empty, missing and
// repeated ones left out), parsing from the closest place, enumeration with and without files and
// hidden names, attributes, names, comparison, icons, and refused id lists.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/user/ShellNamespace.h"
#include "platform/win/Errors.h"
#include "platform/win/Text.h"
#include "tests/support/TempDir.h"

namespace shellnstest {

std::u16string W(const std::string& s) { return Utf8ToUtf16(s); }

std::string Name(IShellFolder* folder, LPCITEMIDLIST ids, DWORD flags) {
    STRRET r{};
    if (FAILED(folder->GetDisplayNameOf(ids, flags, &r))) return "<failed>";
    WCHAR text[MAX_PATH] = {};
    StrRetToBufW(&r, ids, text, MAX_PATH);
    return Utf16ToUtf8(text);
}

std::vector<std::string> Names(IShellFolder* folder, DWORD flags) {
    std::vector<std::string> names;
    IEnumIDList* list = nullptr;
    if (FAILED(folder->EnumObjects(nullptr, flags, &list))) return {"<failed>"};
    LPITEMIDLIST ids = nullptr;
    ULONG got = 0;
    while (list->Next(1, &ids, &got) == S_OK && got == 1) {
        names.push_back(Name(folder, ids, SHGDN_INFOLDER));
        CoTaskMemFree(ids);
    }
    list->Release();
    return names;
}

struct ShellNamespace : ::testing::Test {
    talvotest::TempDir dir;
    std::string home = dir.file("home"), docs = dir.file("home/Documents"), root = dir.file("root");
    IShellFolder* desktop = nullptr;
    void SetUp() override {
        for (const std::string& d : {docs + "/set", root + "/b", root + "/A", root + "/.cache", home + "/Übung"})
            std::filesystem::create_directories(d);
        std::ofstream(root + "/c.wav") << "x";
        std::ofstream(root + "/.rc") << "x";
        ShellSetDesktopPlaces({W(home), W(docs), W(root)});
        ASSERT_EQ(SHGetDesktopFolder(&desktop), S_OK);
    }
    void TearDown() override {
        if (desktop) desktop->Release();
        ShellSetDesktopPlaces(ShellPlacesFromEnvironment());
    }
    LPITEMIDLIST Parse(const std::string& path, ULONG* attributes = nullptr) {
        std::u16string text = W(path);
        LPITEMIDLIST ids = nullptr;
        return SUCCEEDED(desktop->ParseDisplayName(nullptr, nullptr, &text[0], nullptr, &ids, attributes)) ? ids : nullptr;
    }
};

TEST_F(ShellNamespace, DesktopPlacesLeaveOutEmptyMissingAndRepeatedOnes) {
    struct Case {
        const char* name;
        ShellDesktopPlaces places;
        std::vector<std::string> want;
    } cases[] = {
        {"all three", {W(home), W(docs), W(root)}, {"home", "Documents", "root"}},
        {"no documents", {W(home), u"", W(root)}, {"home", "root"}},
        {"documents repeats the home", {W(home), W(home + "/"), W(root)}, {"home", "root"}},
        {"a missing folder", {W(dir.file("gone")), W(docs), W(root)}, {"Documents", "root"}},
        {"a relative path", {u"home", W(docs), W(root)}, {"Documents", "root"}},
    };
    for (const Case& c : cases) {
        ShellSetDesktopPlaces(c.places);
        EXPECT_EQ(Names(desktop, SHCONTF_FOLDERS), c.want) << c.name;
    }
}

TEST_F(ShellNamespace, ParsingEnumerationAndAttributes) {
    // A path under the documents folder parses from it, not from the home that also holds it.
    LPITEMIDLIST set = Parse(docs + "/set");
    ASSERT_TRUE(set);
    EXPECT_EQ(ShellPathOfIdList(set), W(docs + "/set"));
    WCHAR onDisk[MAX_PATH] = {};
    EXPECT_TRUE(SHGetPathFromIDListW(set, onDisk));
    EXPECT_EQ(Utf16ToUtf8(onDisk), docs + "/set");
    LPITEMIDLIST byClass = Parse("::{450d8fba-ad25-11d0-98a8-0800361b1103}\\set");
    ASSERT_TRUE(byClass);
    EXPECT_EQ(ILGetSize(byClass), ILGetSize(set));
    EXPECT_EQ(desktop->CompareIDs(0, set, byClass), S_OK);
    CoTaskMemFree(byClass);

    // The documents place parses back to its class path; its own name is its folder's.
    LPITEMIDLIST docsIds = nullptr;
    ASSERT_EQ(SHGetSpecialFolderLocation(nullptr, CSIDL_PERSONAL, &docsIds), S_OK);
    EXPECT_EQ(Name(desktop, docsIds, SHGDN_FORPARSING), "::{450d8fba-ad25-11d0-98a8-0800361b1103}");
    EXPECT_EQ(Name(desktop, docsIds, SHGDN_INFOLDER), "Documents");
    WCHAR path[MAX_PATH] = {};
    EXPECT_TRUE(SHGetSpecialFolderPathW(nullptr, path, CSIDL_PERSONAL, FALSE));
    EXPECT_EQ(Utf16ToUtf8(path), docs);
    LPITEMIDLIST network = reinterpret_cast<LPITEMIDLIST>(1);
    EXPECT_EQ(SHGetSpecialFolderLocation(nullptr, CSIDL_NETWORK, &network), E_FAIL);
    EXPECT_EQ(network, nullptr);

    // Into the root place: folders and files by name ignoring case, hidden ones only when asked.
    LPITEMIDLIST rootIds = Parse(root);
    ASSERT_TRUE(rootIds);
    IShellFolder* folder = nullptr;
    ASSERT_EQ(desktop->BindToObject(rootIds, nullptr, IID_IShellFolder, reinterpret_cast<void**>(&folder)), S_OK);
    EXPECT_EQ(Names(folder, SHCONTF_FOLDERS), (std::vector<std::string>{"A", "b"}));
    EXPECT_EQ(Names(folder, SHCONTF_FOLDERS | SHCONTF_NONFOLDERS), (std::vector<std::string>{"A", "b", "c.wav"}));
    EXPECT_EQ(Names(folder, SHCONTF_FOLDERS | SHCONTF_NONFOLDERS | SHCONTF_INCLUDEHIDDEN),
              (std::vector<std::string>{".cache", ".rc", "A", "b", "c.wav"}));
    std::u16string relative = u"c.wav";
    LPITEMIDLIST wav = nullptr;
    ASSERT_EQ(folder->ParseDisplayName(nullptr, nullptr, &relative[0], nullptr, &wav, nullptr), S_OK);
    EXPECT_EQ(Name(folder, wav, SHGDN_FORPARSING), root + "/c.wav");
    LPCITEMIDLIST one = wav;
    SFGAOF asked = SFGAO_FOLDER | SFGAO_FILESYSTEM | SFGAO_STREAM | SFGAO_HASSUBFOLDER;
    ASSERT_EQ(folder->GetAttributesOf(1, &one, &asked), S_OK);
    EXPECT_EQ(asked, SFGAO_FILESYSTEM | SFGAO_STREAM);
    IShellFolder* notAFolder = nullptr;
    EXPECT_EQ(folder->BindToObject(wav, nullptr, IID_IShellFolder, reinterpret_cast<void**>(&notAFolder)),
              HRESULT_FROM_WIN32(ERROR_DIRECTORY));
    SHFILEINFOW info{};
    EXPECT_NE(SHGetFileInfoW(reinterpret_cast<LPCWSTR>(rootIds), 0, &info, sizeof info,
                             SHGFI_PIDL | SHGFI_SYSICONINDEX | SHGFI_SMALLICON | SHGFI_OPENICON),
              DWORD_PTR(0));
    EXPECT_EQ(info.iIcon, TALVO_SHELL_ICON_OPEN_FOLDER);
    CoTaskMemFree(wav);

    // A folder with a subfolder has one; one without has neither that nor the ancestor bit.
    ULONG rootBits = SFGAO_FOLDER | SFGAO_HASSUBFOLDER | SFGAO_FILESYSANCESTOR;
    CoTaskMemFree(Parse(root, &rootBits));
    EXPECT_EQ(rootBits, SFGAO_FOLDER | SFGAO_HASSUBFOLDER | SFGAO_FILESYSANCESTOR);
    ULONG leafBits = SFGAO_FOLDER | SFGAO_HASSUBFOLDER | SFGAO_FILESYSANCESTOR;
    CoTaskMemFree(Parse(root + "/b", &leafBits));
    EXPECT_EQ(leafBits, SFGAO_FOLDER);

    // Comparison: by name ignoring case, the sign in the low word.
    std::u16string a = u"A", b = u"b";
    LPITEMIDLIST ia = nullptr, ib = nullptr;
    ASSERT_EQ(folder->ParseDisplayName(nullptr, nullptr, &a[0], nullptr, &ia, nullptr), S_OK);
    ASSERT_EQ(folder->ParseDisplayName(nullptr, nullptr, &b[0], nullptr, &ib, nullptr), S_OK);
    EXPECT_EQ(short(folder->CompareIDs(0, ia, ib) & 0xFFFF), -1);
    EXPECT_EQ(short(folder->CompareIDs(0, ib, ia) & 0xFFFF), 1);
    CoTaskMemFree(ia);
    CoTaskMemFree(ib);
    folder->Release();
    CoTaskMemFree(rootIds);
    CoTaskMemFree(set);
    CoTaskMemFree(docsIds);
}

TEST_F(ShellNamespace, WhatIsNotThereOrNotOursIsRefused) {
    EXPECT_EQ(Parse(root + "/nothing"), nullptr);
    EXPECT_EQ(Parse(root + "/b/../A"), nullptr) << "no climbing out through a parsed name";
    EXPECT_EQ(Parse("relative/path"), nullptr);
    EXPECT_EQ(Parse(dir.file("elsewhere")), nullptr) << "outside every place";
    // A non-ASCII name parses and reads back.
    LPITEMIDLIST u = Parse(home + "/Übung");
    ASSERT_TRUE(u);
    EXPECT_EQ(ShellPathOfIdList(u), W(home + "/Übung"));
    CoTaskMemFree(u);

    // Lists of another layout, an entry naming "..", and a place that is no place any more.
    auto list = [](std::vector<BYTE> bytes) {
        bytes.push_back(0);
        bytes.push_back(0);
        return bytes;
    };
    const std::vector<BYTE> foreign = list({6, 0, 'X', 'Y', 'Z', 'W'});
    const std::vector<BYTE> dots = list({12, 0, 'T', 'L', 'V', 'N', 'E', 0, '.', 0, '.', 0});
    std::vector<BYTE> oldPlace = {0, 0, 'T', 'L', 'V', 'N', 'P', 0};
    for (char c : std::string("/srv")) {
        oldPlace.push_back(BYTE(c));
        oldPlace.push_back(0);
    }
    oldPlace[0] = BYTE(oldPlace.size());
    oldPlace = list(oldPlace);
    for (const std::vector<BYTE>* bytes : std::vector<const std::vector<BYTE>*>{&foreign, &dots, &oldPlace}) {
        auto ids = reinterpret_cast<LPCITEMIDLIST>(bytes->data());
        EXPECT_EQ(ShellPathOfIdList(ids), u"");
        IShellFolder* f = nullptr;
        EXPECT_EQ(desktop->BindToObject(ids, nullptr, IID_IShellFolder, reinterpret_cast<void**>(&f)), E_INVALIDARG);
        STRRET r{};
        EXPECT_EQ(desktop->GetDisplayNameOf(ids, SHGDN_FORPARSING, &r), E_INVALIDARG);
        SHFILEINFOW info{};
        EXPECT_EQ(SHGetFileInfoW(reinterpret_cast<LPCWSTR>(ids), 0, &info, sizeof info, SHGFI_PIDL | SHGFI_SYSICONINDEX),
                  DWORD_PTR(0));
    }
}

}  // namespace shellnstest
