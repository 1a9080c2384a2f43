// The namespace tree over folders the test makes: a desktop with a home, a documents folder and a
// root of its own. Enumeration limits and flags, the documents folder's class paths, lookups by
// path (non-ASCII names too) and by id list, path components, and the path translation with the
// absent network.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <thread>

#include "platform/user/ShellExecute.h"
#include "platform/win/Text.h"
#include "tests/support/TempDir.h"
#include "ui/framework/shell/ShellTreeNode.h"

namespace shelltreetest {

using talvotest::TempDir;

std::u16string W(const std::string& s) { return Utf8ToUtf16(s); }
std::string N(LPCWSTR s) { return Utf16ToUtf8(s ? s : u""); }

void Touch(const std::string& path) { std::ofstream(path) << "x"; }

int CountBelow(ITreeNode* node) {
    int n = 0;
    for (int i = 0; i < node->GetChildCount(); ++i) n += 1 + CountBelow(node->GetChild(i));
    return n;
}

struct Desktop : ::testing::Test {
    TempDir dir;
    std::string home = dir.file("home"), docs = dir.file("home/Documents"), root = dir.file("root");
    void SetUp() override {
        for (const std::string& d : {home, docs, docs + "/songs/live", root + "/a/b", root + "/empty", root + "/full",
                                     root + "/Проба/日本"})
            std::filesystem::create_directories(d);
        Touch(root + "/full/take.wav");
        Touch(root + "/a/one.txt");
        Touch(root + "/a/.hidden");
        ShellSetDesktopPlaces({W(home), W(docs), W(root)});
    }
    void TearDown() override {
        CShellServices::FreeInstance();
        ShellSetDesktopPlaces(ShellPlacesFromEnvironment());
    }
    ITreeNode* Place(CShellTreeNode& desktop, const std::string& path) {
        for (int i = 0; i < desktop.GetChildCount(); ++i)
            if (N(desktop.GetChild(i)->GetFileSystemPath()) == path) return desktop.GetChild(i);
        return nullptr;
    }
};

TEST_F(Desktop, PlacesComeInOrderAndTheDocumentsFolderKeepsItsClassPath) {
    CShellTreeNode desktop;
    ASSERT_TRUE(desktop.IsValid()) << N(desktop.GetErrorText().c_str());
    desktop.SetDepth(3);
    ASSERT_EQ(desktop.EnumerateAll(nullptr), S_OK);
    ASSERT_EQ(desktop.GetChildCount(), 3);
    EXPECT_EQ(N(desktop.GetChild(0)->GetPath()), home);
    EXPECT_EQ(N(desktop.GetChild(1)->GetPath()), "::{450d8fba-ad25-11d0-98a8-0800361b1103}");
    EXPECT_EQ(N(desktop.GetChild(1)->GetFileSystemPath()), docs);
    EXPECT_EQ(N(desktop.GetChild(1)->GetDisplayPath()), "Documents");
    EXPECT_EQ(N(desktop.GetChild(2)->GetPath()), root);
    // Two levels below the documents folder: the class path and the two names.
    ITreeNode* songs = desktop.GetChild(1)->GetChild(0);
    ASSERT_TRUE(songs && songs->GetChildCount() == 1);
    ITreeNode* live = songs->GetChild(0);
    EXPECT_EQ(N(live->GetPath()), "::{450d8fba-ad25-11d0-98a8-0800361b1103}\\songs\\live");
    EXPECT_EQ(N(live->GetDisplayPath()), "Documents\\songs\\live");
    EXPECT_EQ(N(live->GetFileSystemPath()), docs + "/songs/live");
    EXPECT_EQ(static_cast<CShellTreeNode*>(live)->GetLevel(), 3);
    // There is no network: nothing is in it, and its empty name prefixes no path.
    EXPECT_FALSE(live->IsInNetwork());
    EXPECT_FALSE(desktop.IsNetworkRoot());
    auto services = CShellServices::Instance();
    ASSERT_TRUE(services);
    EXPECT_EQ(services->GetSpecialFolderName(CSIDL_NETWORK), u"");
    EXPECT_EQ(N(services->ToDisplayPath(W(root + "/a")).c_str()), root + "/a");
    EXPECT_EQ(N(services->ToParsingPath(u"Documents\\songs").c_str()), "::{450d8fba-ad25-11d0-98a8-0800361b1103}\\songs");
}

TEST_F(Desktop, FlagsFollowTheFilesAndTheLimitCountsNodes) {
    CShellTreeNode desktop;
    ASSERT_TRUE(desktop.IsValid());
    std::unique_ptr<CShellTreeNode> node = CShellTreeNode::CreateForPath(&desktop, W(root).c_str());
    ASSERT_TRUE(node);
    EXPECT_EQ(desktop.GetChildCount(), 0) << "a node for a path is not the root's child";
    node->SetFlags(TN_INCLUDEFILES);
    node->SetDepth(3);
    ASSERT_EQ(node->EnumerateAll(nullptr), S_OK);
    std::map<std::string, ITreeNode*> byName;
    for (int i = 0; i < node->GetChildCount(); ++i) byName[N(node->GetChild(i)->GetDisplayName())] = node->GetChild(i);
    ASSERT_EQ(byName.size(), 4u);
    EXPECT_FALSE(byName["empty"]->HasChildren()) << "an empty folder opens no further";
    EXPECT_TRUE(byName["full"]->HasChildren()) << "a folder with a file has children without subfolders";
    EXPECT_TRUE(byName["full"]->IsFolder());
    ITreeNode* take = byName["full"]->GetChild(0);
    ASSERT_TRUE(take);
    EXPECT_EQ(N(take->GetDisplayName()), "take.wav");
    EXPECT_FALSE(take->IsFolder());
    EXPECT_TRUE(take->IsFileSystem());
    EXPECT_EQ(take->GetFlags() & TN_INCLUDEFILES, TN_INCLUDEFILES);
    // Hidden files are listed: a.hidden, one.txt and b below a.
    EXPECT_EQ(byName["a"]->GetChildCount(), 3);
    EXPECT_EQ(take->GetIconInfo().iIcon, TALVO_SHELL_ICON_FILE);
    EXPECT_EQ(byName["full"]->GetOpenIconInfo().iIcon, TALVO_SHELL_ICON_OPEN_FOLDER);

    // The limit is checked after counting: at most n + 1 nodes below the start.
    for (int limit : {0, 1, 2, 4}) {
        node->SetDepth(3);
        node->Enumerate(limit, nullptr);
        EXPECT_LE(CountBelow(node.get()), limit + 1) << limit;
        EXPECT_GE(CountBelow(node.get()), 1) << limit;
    }
    // A subscriber's failure ends the enumeration and is returned.
    struct Stop : ITreeEnumSubscriber {
        int seen = 0;
        HRESULT OnItem(LPCWSTR) override { return ++seen == 2 ? E_ABORT : S_OK; }
    } stop;
    node->SetDepth(3);
    EXPECT_EQ(node->EnumerateAll(&stop), E_ABORT);
    EXPECT_EQ(stop.seen, 2);
    // A depth of 0 enumerates nothing and keeps the children it has.
    node->SetDepth(0);
    const int had = node->GetChildCount();
    EXPECT_EQ(node->EnumerateAll(nullptr), 1);
    EXPECT_EQ(node->GetChildCount(), had);
    // Out-of-range children are null and removing them changes nothing.
    EXPECT_EQ(node->GetChild(had), nullptr);
    EXPECT_EQ(node->GetChild(-1), nullptr);
    node->RemoveChild(had);
    EXPECT_EQ(node->GetChildCount(), had);
    node->RemoveChild(0);
    EXPECT_EQ(node->GetChildCount(), had - 1);
}

TEST_F(Desktop, LookupsByPathAndIdListReachNonAsciiFolders) {
    CShellTreeNode desktop;
    ASSERT_TRUE(desktop.IsValid());
    const std::string deep = root + "/Проба/日本";
    // The desktop is enumerated one level on demand, then each place as the path goes down.
    ITreeNode* found = desktop.FindByPath(W(deep).c_str(), 1);
    ASSERT_TRUE(found);
    EXPECT_EQ(N(found->GetFileSystemPath()), deep);
    EXPECT_EQ(N(found->GetDisplayName()), "日本");
    EXPECT_EQ(desktop.FindByPath(W(root + "/nothing").c_str(), 1), nullptr);

    CShellTreeNode again;
    auto services = CShellServices::Instance();
    LPITEMIDLIST ids = services->PathToIdList(W(deep).c_str(), nullptr);
    ASSERT_TRUE(ids);
    EXPECT_EQ(IdListCount(ids), 3) << "the root place, then two names";
    ITreeNode* byIds = again.FindByIdList(ids);
    ASSERT_TRUE(byIds);
    EXPECT_TRUE(byIds->IsSameIdList(ids));
    EXPECT_EQ(N(byIds->GetPath()), deep);
    // Step by step through the folder's own comparison.
    LPCITEMIDLIST walk = ids;
    ITreeNode* first = again.FindChildByIdList(&walk);
    ASSERT_TRUE(first);
    EXPECT_EQ(N(first->GetPath()), root);
    EXPECT_EQ(walk, IdListItem(ids, 1));
    EXPECT_EQ(first->Compare(again.GetChild(0)), 1) << "root sorts after home";
    services->FreeIdList(ids);
    EXPECT_TRUE(services->IsFolderPath(W(deep).c_str()));
    EXPECT_FALSE(services->IsFolderPath(W(root + "/a/one.txt").c_str()));
}

TEST(ShellPaths, ComponentsAndPrefixes) {
    struct Case {
        const char16_t* path;
        int n;
        const char16_t* prefix;
        bool exists;
    } cases[] = {
        {u"/srv/x", 1, u"/", true},
        {u"/srv/x", 2, u"/srv/", true},
        {u"/srv//x/", 3, u"/srv//x/", true},
        {u"/srv/x", 4, u"/srv/x", false},
        {u"C:\\a\\b", 1, u"C:\\", true},
        {u"\\\\server\\share\\f", 1, u"\\\\server\\", true},
        {u"\\\\server\\share\\f", 2, u"\\\\server\\share\\", true},
        {u"\\\\server\\\\share", 1, u"\\\\server\\\\share", true},
        {u"anything", 0, u"", true},
    };
    for (const Case& c : cases) {
        std::u16string prefix;
        BOOL unc = FALSE;
        EXPECT_EQ(GetPathPrefix(c.path, prefix, unc, c.n) != FALSE, c.exists) << N(c.path) << " " << c.n;
        if (c.exists) {
            EXPECT_EQ(N(prefix.c_str()), N(c.prefix)) << N(c.path) << " " << c.n;
        }
    }
    EXPECT_EQ(CountPathComponents(u"/srv/x"), 3);
    EXPECT_EQ(CountPathComponents(u"\\\\server\\share"), 2);
    EXPECT_EQ(CountPathComponents(u""), 0);
}

}  // namespace shelltreetest

namespace shelltreetest {

// Opening a node hands its path on disk to the desktop's opener; a folder the tree has bound
// is not opened.
TEST_F(Desktop, OpeningAFileNodeHandsItsPathOnDiskToTheOpener) {
    const std::string opener = dir.file("opener"), out = dir.file("opened");
    std::ofstream(opener) << "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" << out << ".part' && mv '" << out << ".part' '" << out
                          << "'\n";
    ASSERT_EQ(0, chmod(opener.c_str(), 0700));
    ShellSetDesktopOpener(opener);
    Touch(docs + "/songs/set list.txt");
    CShellTreeNode desktop;
    desktop.SetFlags(TN_INCLUDEFILES);
    desktop.SetDepth(3);
    ASSERT_EQ(desktop.EnumerateAll(nullptr), S_OK);
    ITreeNode* songs = Place(desktop, docs)->GetChild(0);
    ASSERT_TRUE(songs);
    ITreeNode* list = nullptr;
    for (int i = 0; i < songs->GetChildCount(); ++i)
        if (N(songs->GetChild(i)->GetDisplayName()) == "set list.txt") list = songs->GetChild(i);
    ASSERT_TRUE(list);
    EXPECT_FALSE(songs->Open());  // enumerated, so its folder is bound
    EXPECT_TRUE(list->Open());
    std::string given;
    for (int i = 0; i < 500 && given.empty(); ++i) {
        std::ifstream in(out);
        if (in) std::getline(in, given);
        else std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(docs + "/songs/set list.txt", given);
    ShellSetDesktopOpener("xdg-open");
}

}  // namespace shelltreetest
