// The media browser's folder tree and file list over a folder tree made for each test: what each
// level shows, tunnelling (names outside ASCII too), the list's filter, the summary of a selected
// file (checked against soxi and midicsv), the batching of selection changes and the double click.
#include "ui/framework/shell/ShellBrowser.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/mfc/FrameWnd.h"
#include "platform/mfc/StatusBar.h"
#include "platform/user/Input.h"
#include "platform/user/Display.h"
#include "tests/support/MessageBoxScript.h"
#include "platform/win/Text.h"
#include "tests/platform/mfc/FrameworkFixture.h"
#include "tests/support/PngPixels.h"
#include "tests/support/RunTool.h"
#include "tests/support/TempDir.h"
#include "tests/ui/framework/MediaTestSupport.h"
#include "tests/ui/framework/UiTestSupport.h"

namespace {

using uitest::Touch;

constexpr UINT kTreeId = 101, kListId = 102;

// Stands in for the view that owns the list. Each call adds one entry, so the size of chosen tells
// how many times the list reported and its last entry what it reported.
struct RecordingOwner final : IShellListOwner {
    std::vector<std::vector<std::u16string>> chosen;
    std::vector<std::string> inserted;
    void OnChosenFilesChanged(const std::vector<std::u16string>& files) override { chosen.push_back(files); }
    // Kind, path and the invert flag go into one string, so a single comparison covers all three.
    void InsertAudioFile(const std::u16string& path, BOOL invert) override {
        inserted.push_back("audio " + Utf16ToUtf8(path) + (invert ? " inverted" : ""));
    }
    void InsertMidiFile(const std::u16string& path) override { inserted.push_back("midi " + Utf16ToUtf8(path)); }
    CWnd* GetViewWindow() override { return nullptr; }
};

// MFC frames are created with new and delete themselves when their window is destroyed. The
// records therefore live in the fixture and the frame holds pointers to them. Both must be set
// before Create, as they are used without a null check.
class RecordingFrame : public CFrameWnd {
public:
    std::vector<UINT>* commands = nullptr;
    int* titleUpdates = nullptr;
    // Counts the call without passing it to CFrameWnd, so the caption stays as created.
    void OnUpdateFrameTitle(BOOL) override { ++*titleUpdates; }
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        // A zero lParam marks a command that does not come from a control; notifications from
        // child controls carry their window handle there and are not recorded.
        if (message == WM_COMMAND && !lParam) commands->push_back(LOWORD(wParam));
        return CFrameWnd::WindowProc(message, wParam, lParam);
    }
};

void MakeFolder(const std::string& path) { ASSERT_EQ(0, mkdir(path.c_str(), 0700)) << path; }

class ShellBrowserTest : public talvotest::FrameworkTest {
public:
    void SetUp() override {
        FrameworkTest::SetUp();
        // Parents stand before their children because mkdir makes one level at a time. The
        // literals are split after \x9C since the b of "bungen" is itself a hex digit and would be
        // read as part of the escape.
        for (const char* f : {"home", "home/a", "home/a/x", "home/b", "home/\xC3\x9C" "bungen",
                              "home/\xC3\x9C" "bungen/\xE6\x97\xA5\xE6\x9C\xAC", "docs", "root", "root/etc"})
            MakeFolder(dir.file(f));
        // The text files show what the tree and the filter leave out, and the upper-case WAV shows
        // that the extension's case does not matter.
        Touch(dir.file("home/t.txt"));
        Touch(dir.file("home/a/notes.txt"));
        Touch(dir.file("home/a/loop.WAV"));
        places.home = Wide(dir.file("home"));
        places.documents = Wide(dir.file("docs"));
        places.root = Wide(dir.file("root"));
        // Kept so that a test can show that browsing leaves the process's working directory alone.
        getcwd(cwd, sizeof cwd);
    }
    // Kept apart from SetUp so that a test can add files and folders, or change the places, before
    // the tree reads them. A test that needs no windows does not call it.
    void Build(const ShellPlaces& p) {
        folders = std::make_unique<CShellFolders>(p);
        tree = std::make_unique<COurShellTree>(*folders);
        list = std::make_unique<COurShellList>(media);
        frame = new RecordingFrame;
        // These come before Create, which already sends messages through WindowProc.
        frame->commands = &commands;
        frame->titleUpdates = &titleUpdates;
        ASSERT_TRUE(frame->Create(nullptr, u"Browser", WS_OVERLAPPEDWINDOW, RECT{0, 0, 700, 500}));
        ASSERT_TRUE(status.Create(frame));
        static const UINT indicators[] = {ID_SEPARATOR};
        status.SetIndicators(indicators, 1);
        ASSERT_TRUE(tree->Create(WS_CHILD | WS_VISIBLE, RECT{0, 0, 200, 400}, frame, kTreeId));
        ASSERT_TRUE(list->Create(WS_CHILD | WS_VISIBLE, RECT{200, 0, 690, 400}, frame, kListId));
        // Tree and list need each other: a selection in the tree fills the list, and opening a
        // folder in the list moves the tree. All links are in place before Refresh builds the
        // tree.
        tree->AssociateList(list.get());
        list->AssociateTree(tree.get());
        tree->SetOwnerFrame(frame);
        list->SetStatusBar(&status);
        list->SetOwnerView(&owner);
        tree->Refresh(TRUE);
    }
    // The frame goes first, taking its child windows along while the tree and list objects still
    // exist. It is null in tests that did not call Build.
    void TearDown() override {
        MessageBoxClearScript();
        if (frame && ::IsWindow(frame->GetSafeHwnd())) frame->DestroyWindow();
        list.reset();
        tree.reset();
        FrameworkTest::TearDown();
    }
    static std::u16string Wide(const std::string& s) { return Utf8ToUtf16(s); }

    // Reads the names below parent, or the top level when parent is null, in the order the tree
    // shows them. A "+" is added when the item has an expand button, so "home+" has subfolders and
    // "docs" has none.
    std::vector<std::string> Names(HTREEITEM parent) const {
        std::vector<std::string> names;
        HTREEITEM item = reinterpret_cast<HTREEITEM>(
            tree->SendMessage(TVM_GETNEXTITEM, parent ? TVGN_CHILD : TVGN_ROOT, reinterpret_cast<LPARAM>(parent)));
        for (; item; item = reinterpret_cast<HTREEITEM>(tree->SendMessage(TVM_GETNEXTITEM, TVGN_NEXT, reinterpret_cast<LPARAM>(item)))) {
            char16_t text[260] = {};
            TVITEMW tv{};
            tv.mask = TVIF_TEXT | TVIF_CHILDREN;
            tv.hItem = item;
            tv.pszText = text;
            tv.cchTextMax = 260;
            tree->SendMessage(TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&tv));
            names.push_back(Utf16ToUtf8(text) + (tv.cChildren ? "+" : ""));
        }
        return names;
    }
    std::vector<std::string> Rows() const {
        std::vector<std::string> rows;
        for (int i = 0; i < list->GetItemCount(); ++i) rows.push_back(Utf16ToUtf8(std::u16string(list->GetItemText(i, 0))));
        return rows;
    }
    // Gives -1 for a name that is not listed. List-view state calls take -1 as all rows, so a name
    // passed on to Select must be present.
    int Row(const char* name) const {
        for (int i = 0; i < list->GetItemCount(); ++i)
            if (Utf16ToUtf8(std::u16string(list->GetItemText(i, 0))) == name) return i;
        return -1;
    }
    void Select(std::initializer_list<int> rows) {
        // Row -1 addresses all rows, so the earlier selection is cleared before the new rows are
        // added.
        list->SetItemState(-1, 0, LVIS_SELECTED);
        for (int r : rows) list->SetItemState(r, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
        talvotest::pumpMessages();
    }
    // Delivers the selection timer's message by hand instead of waiting for its interval, so the
    // pending change is dealt with at once.
    void Settle() {
        list->SendMessage(WM_TIMER, COurShellList::kSelectionTimer);
        talvotest::pumpMessages();
    }
    std::string Pane() const { return Utf16ToUtf8(std::u16string(status.GetPaneText(0))); }

    uitest::ResourceLibrary resources;
    talvotest::TempDir dir;
    ShellPlaces places;
    char cwd[4096] = {};
    uitest::WaveExtensions media;
    RecordingOwner owner;
    std::vector<UINT> commands;
    int titleUpdates = 0;
    // Tree and list are built on folders and media, which are declared first and so are destroyed
    // after them.
    std::unique_ptr<CShellFolders> folders;
    std::unique_ptr<COurShellTree> tree;
    std::unique_ptr<COurShellList> list;
    CStatusBar status;
    RecordingFrame* frame = nullptr;
};

TEST_F(ShellBrowserTest, TreeShowsThePlacesAndFoldersOnly) {
    Build(places);
    // The places keep their order of home, documents, root. Only docs has no subfolder and so no
    // button.
    EXPECT_EQ((std::vector<std::string>{"home+", "docs", "root+"}), Names(nullptr));
    HTREEITEM home = reinterpret_cast<HTREEITEM>(tree->SendMessage(TVM_GETNEXTITEM, TVGN_ROOT, 0));
    tree->Expand(home);
    // Subfolders with an expand button before they were read, no files, names sorted.
    EXPECT_EQ((std::vector<std::string>{"a+", "b", "\xC3\x9C" "bungen+"}), Names(home));
    HTREEITEM a = tree->FindChild(home, u"a");
    tree->Expand(a);
    EXPECT_EQ((std::vector<std::string>{"x"}), Names(a));
    // The rebuild's own selections are inert.
    EXPECT_TRUE(commands.empty());
    // Refresh selects no folder for the list, which stays empty until something is chosen.
    EXPECT_EQ(0, list->GetItemCount());
}

TEST_F(ShellBrowserTest, PlacesWithoutAPathOrRepeatedAreLeftOut) {
    struct Case {
        const char* name;
        bool documents;  // documents given
        bool sameAsHome;
        std::vector<std::string> want;
    } cases[] = {
        {"all three", true, false, {"home+", "docs", "root+"}},
        {"no documents folder", false, false, {"home+", "root+"}},
        {"documents is the home", true, true, {"home+", "root+"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ShellPlaces p = places;
        if (!c.documents) p.documents.clear();
        // The added slash makes the two strings differ, so the repeat has to be found by folder
        // and not by plain text comparison.
        if (c.sameAsHome) p.documents = p.home + u"/";
        CShellFolders f(p);
        std::vector<std::string> names;
        for (const ShellItem& item : f.GetDesktop()) names.push_back(Utf16ToUtf8(item.name) + (item.hasSubfolders ? "+" : ""));
        EXPECT_EQ(c.want, names);
    }
}

TEST_F(ShellBrowserTest, TheUsersPlacesComeFromTheEnvironment) {
    const char* oldHome = std::getenv("HOME");
    const char* oldDocs = std::getenv("XDG_DOCUMENTS_DIR");
    // Copies are needed because later setenv calls may invalidate what getenv returned. The old
    // pointers are used afterwards just to tell whether the variable was set.
    const std::string keepHome = oldHome ? oldHome : "", keepDocs = oldDocs ? oldDocs : "";
    struct Case {
        const char* name;
        bool documentsFolder;  // home/Documents exists
        const char* xdg;       // XDG_DOCUMENTS_DIR, null: unset
        std::string want;
    } cases[] = {
        {"no documents anywhere", false, nullptr, ""},
        {"the home's Documents folder", true, nullptr, dir.file("home/Documents")},
        {"the XDG folder first", true, "/srv/papers", "/srv/papers"},
    };
    setenv("HOME", dir.file("home").c_str(), 1);
    // The order of the cases matters. The Documents folder made in the second is still there in
    // the third, which thus shows the XDG folder winning over an existing one.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.documentsFolder) mkdir(dir.file("home/Documents").c_str(), 0700);
        if (c.xdg) setenv("XDG_DOCUMENTS_DIR", c.xdg, 1);
        else unsetenv("XDG_DOCUMENTS_DIR");
        const ShellPlaces p = GetUserShellPlaces();
        // EXPECT and not ASSERT, so that a failure still reaches the lines that put the
        // environment back.
        EXPECT_EQ(Wide(dir.file("home")), p.home);
        EXPECT_EQ(Wide(c.want), p.documents);
        EXPECT_EQ(u"/", p.root);
    }
    // A variable that was not set is removed again, since an empty value is not the same as none.
    if (oldHome) setenv("HOME", keepHome.c_str(), 1);
    else unsetenv("HOME");
    if (oldDocs) setenv("XDG_DOCUMENTS_DIR", keepDocs.c_str(), 1);
    else unsetenv("XDG_DOCUMENTS_DIR");
}

TEST_F(ShellBrowserTest, ItemsShowTheSystemFolderIconsOpenWhenSelected) {
    Build(places);
    // Selects a, which also opens home, so that b is on view beside it as an unselected folder.
    tree->TunnelTree(Wide(dir.file("home/a")));
    HTREEITEM home = reinterpret_cast<HTREEITEM>(tree->SendMessage(TVM_GETNEXTITEM, TVGN_ROOT, 0));
    HTREEITEM a = tree->FindChild(home, u"a"), b = tree->FindChild(home, u"b");
    ASSERT_TRUE(a && b);
    // Build creates the frame hidden, and the picture below needs it drawn.
    frame->ShowWindow(SW_SHOW);
    frame->UpdateWindow();
    const std::string png = dir.file("tree.png");
    ASSERT_TRUE(DisplayWritePng(tree->GetSafeHwnd(), png));
    const talvotest::PngPixels shot = talvotest::ReadPng(png);
    ASSERT_TRUE(shot.ok());
    // The colours of the system's folder pictures: body, and the lid of the open one.
    const COLORREF body = RGB(0xE0, 0xB0, 0x40), lid = RGB(0xF8, 0xD8, 0x70);
    // Counts pixels of one colour in the strip of 24 pixels left of the item's name, where its
    // icon is. A failed rectangle query gives -1, which no check below accepts.
    auto count = [&](HTREEITEM item, COLORREF colour) {
        // TVM_GETITEMRECT takes the item's handle in the first bytes of the rectangle it then
        // fills. TRUE asks for the name's rectangle, not the whole row's.
        RECT text{};
        *reinterpret_cast<HTREEITEM*>(&text) = item;
        if (!tree->SendMessage(TVM_GETITEMRECT, TRUE, reinterpret_cast<LPARAM>(&text))) return -1;
        int n = 0;
        for (int y = text.top; y < text.bottom && y < shot.height; ++y)
            for (int x = std::max(0, int(text.left) - 24); x < text.left; ++x) n += shot.colorref(x, y) == colour;
        return n;
    };
    EXPECT_GT(count(b, body), 40) << "a closed folder left of the name";
    EXPECT_EQ(count(b, lid), 0);
    EXPECT_GT(count(a, lid), 20) << "the selected folder is open";
}

TEST_F(ShellBrowserTest, TunnellingSelectsTheFolderAndFillsTheList) {
    Build(places);
    const std::string deep = dir.file("home/\xC3\x9C" "bungen/\xE6\x97\xA5\xE6\x9C\xAC");
    tree->TunnelTree(Wide(deep));
    // The path is asked for twice, from the selected item and from the tree's own record, as the
    // two must agree.
    EXPECT_EQ(Wide(deep), tree->GetItemPath(tree->GetSelectedItem()));
    EXPECT_EQ(Wide(deep), tree->GetSelectedFolder());
    // The browser's folder, not the process's.
    char now[4096] = {};
    getcwd(now, sizeof now);
    EXPECT_STREQ(cwd, now);
    ASSERT_FALSE(commands.empty());
    // Changing the folder tells the frame to stop the preview, and that must be the last command
    // it gets.
    EXPECT_EQ(COurShellTree::kStopPreviewCommand, commands.back());
    EXPECT_GT(titleUpdates, 0);

    tree->TunnelTree(Wide(dir.file("home/a")));
    // notes.txt is missing because the filter is on from the start. Tunnelling alone filled the
    // list, with no call to FillListView here.
    EXPECT_EQ((std::vector<std::string>{"loop.WAV", "x"}), Rows());
    tree->GoUp();
    EXPECT_EQ(Wide(dir.file("home")), tree->GetSelectedFolder());
    EXPECT_EQ((std::vector<std::string>{"a", "b", "\xC3\x9C" "bungen"}), Rows());
}

TEST_F(ShellBrowserTest, AMissingFolderIsReportedAndTheSelectionKept) {
    Build(places);
    tree->TunnelTree(Wide(dir.file("home/a")));
    // The log is emptied first so that the count of one below belongs to this call. The answer
    // must be waiting before TunnelTree, as the box would otherwise have nobody to close it.
    MessageBoxClearLog();
    MessageBoxScriptAnswer(IDOK);
    const std::string missing = dir.file("home/gone");
    tree->TunnelTree(Wide(missing));
    const std::vector<MessageBoxRecord> boxes = MessageBoxLog();
    ASSERT_EQ(1u, boxes.size());
    EXPECT_EQ(Wide(missing), boxes[0].text);
    EXPECT_EQ(u"Folder not found", boxes[0].caption);
    // The type also holds button flags, so the icon bits are masked out before comparing.
    EXPECT_EQ(UINT(MB_ICONHAND), boxes[0].type & MB_ICONMASK);
    EXPECT_EQ(Wide(dir.file("home/a")), tree->GetSelectedFolder());
}

TEST_F(ShellBrowserTest, TheFilterListsFoldersAndMediaFiles) {
    Touch(dir.file("home/a/song.mid"));
    Touch(dir.file("home/a/.wav"));  // hidden, of no type
    Build(places);
    list->FillListView(Wide(dir.file("home/a")));
    // Filling puts names in ascending order with folders in among the files: x comes last here.
    // The file named just ".wav" is left out, its name not counting as an extension.
    EXPECT_EQ((std::vector<std::string>{"loop.WAV", "song.mid", "x"}), Rows());
    // The flag is read when the list is filled, so the folder has to be listed again for it to
    // show.
    list->m_filter = FALSE;
    list->FillListView(Wide(dir.file("home/a")));
    EXPECT_EQ((std::vector<std::string>{".wav", "loop.WAV", "notes.txt", "song.mid", "x"}), Rows());
    // Folders go first when sorting by name either way.
    ASSERT_TRUE(list->SortList(0, FALSE));
    // Names run backwards from song.mid to .wav, yet x stays in front because it is a folder.
    EXPECT_EQ((std::vector<std::string>{"x", "song.mid", "notes.txt", "loop.WAV", ".wav"}), Rows());
    // By type: the hidden file's is empty.
    ASSERT_TRUE(list->SortList(2, TRUE));
    // Ascending by type: nothing, then mid, txt and wav, with the folder still ahead of them.
    EXPECT_EQ((std::vector<std::string>{"x", ".wav", "song.mid", "notes.txt", "loop.WAV"}), Rows());
    // A folder that cannot be read leaves the list empty.
    EXPECT_FALSE(list->FillListView(Wide(dir.file("home/gone"))));
    EXPECT_EQ(0, list->GetItemCount());
}

TEST_F(ShellBrowserTest, TheListReadsFoldersThroughTheNamespace) {
    MakeFolder(dir.file("docs/sub"));
    Touch(dir.file("docs/take.wav"));
    // This folder exists on disk but lies beside home, docs and root, not below one of them.
    MakeFolder(dir.file("elsewhere"));
    Touch(dir.file("elsewhere/lost.wav"));
    Build(places);
    // The documents folder by its class path lists what is on disk, with paths on disk.
    EXPECT_TRUE(list->FillListView(TALVO_MYDOCUMENTS_CLSID_PATH));
    EXPECT_EQ((std::vector<std::string>{"sub", "take.wav"}), Rows());
    std::u16string path;
    // Starts as TRUE so that the check for a file shows the call really wrote it.
    BOOL folder = TRUE;
    ASSERT_TRUE(list->GetItemPath(Row("take.wav"), path, &folder));
    EXPECT_EQ(Wide(dir.file("docs/take.wav")), path);
    EXPECT_FALSE(folder);
    ASSERT_TRUE(list->GetItemPath(Row("sub"), path, &folder));
    EXPECT_TRUE(folder);
    // A folder under no place of the desktop is not in the namespace.
    EXPECT_FALSE(list->FillListView(Wide(dir.file("elsewhere"))));
    // The rows of the documents folder must be gone, not left over from the fill that worked.
    EXPECT_EQ(0, list->GetItemCount());
}

TEST_F(ShellBrowserTest, ASelectedWaveFileIsSummedUpAsSoxiReadsIt) {
    TALVO_REQUIRE_COMMAND("sox");
    TALVO_REQUIRE_COMMAND("soxi");
    const std::string wave = dir.file("home/b/x.wav");
    // Gives 2.5 s at 48000 Hz, which is 120000 frames, in 24 bits and one channel. The summary
    // should end in "48000 Hz, 24-bit, Mono, 120000 frames, 2.50 s".
    ASSERT_TRUE(talvotest::RunTool("sox -n -r 48000 -c 1 -b 24 '" + wave + "' synth 2.5 sine 440").Ok());
    Build(places);
    list->FillListView(Wide(dir.file("home/b")));
    Select({Row("x.wav")});
    Settle();
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.2f", std::stod(talvotest::ToolFirstLine("soxi -D '" + wave + "'")));
    const std::string channels = talvotest::ToolFirstLine("soxi -c '" + wave + "'") == "1" ? "Mono" : "Stereo";
    const std::string want = talvotest::ToolFirstLine("soxi -r '" + wave + "'") + " Hz, " +
                             talvotest::ToolFirstLine("soxi -b '" + wave + "'") + "-bit, " + channels + ", " +
                             talvotest::ToolFirstLine("soxi -s '" + wave + "'") + " frames, " + seconds + " s";
    const std::string pane = Pane();
    // Must stop the test here, since the subtraction below would wrap round if the pane were
    // shorter than the expected text.
    ASSERT_GE(pane.size(), want.size()) << pane;
    // Compares the end of the pane, leaving room for text in front of the summary.
    EXPECT_EQ(want, pane.substr(pane.size() - want.size()));
    EXPECT_EQ(1u, owner.chosen.size());
    EXPECT_EQ((std::vector<std::u16string>{Wide(wave)}), owner.chosen.back());
}

TEST_F(ShellBrowserTest, ASelectedMidiFileIsSummedUpAsMidicsvReadsIt) {
    TALVO_REQUIRE_COMMAND("csvmidi");
    TALVO_REQUIRE_COMMAND("midicsv");
    const std::string csv = dir.file("song.csv"), mid = dir.file("home/b/song.mid");
    // Three tracks, the last without notes but still counted. A tempo of 600000 microseconds per
    // quarter note is 60000000 / 600000 = 100 BPM.
    std::ofstream(csv) << "0, 0, Header, 1, 3, 480\n"
                          "1, 0, Start_track\n1, 0, Tempo, 600000\n1, 0, End_track\n"
                          "2, 0, Start_track\n2, 0, Note_on_c, 0, 60, 90\n2, 480, Note_off_c, 0, 60, 0\n2, 480, End_track\n"
                          "3, 0, Start_track\n3, 0, End_track\n"
                          "0, 0, End_of_file\n";
    ASSERT_TRUE(talvotest::RunTool("csvmidi '" + csv + "' '" + mid + "'").Ok());
    std::string format, tracks, tempo;
    // The expected values are read back from the finished MIDI file and not taken from the text
    // above, so both readers judge the same bytes.
    for (const std::string& line : talvotest::ToolLines("midicsv '" + mid + "'")) {
        int a, b, f, n, d;
        long t;
        // sscanf returns the number of fields it converted. Another kind of line stops at the word
        // Header after two, so 5 means a header line.
        if (std::sscanf(line.c_str(), "%d, %d, Header, %d, %d, %d", &a, &b, &f, &n, &d) == 5) {
            format = std::to_string(f);
            tracks = std::to_string(n);
        }
        // The first tempo counts and later ones are ignored. The division drops any fraction.
        if (std::sscanf(line.c_str(), "%d, %d, Tempo, %ld", &a, &b, &t) == 3 && tempo.empty())
            tempo = std::to_string(60000000 / t);
    }
    ASSERT_FALSE(tempo.empty());
    Build(places);
    list->FillListView(Wide(dir.file("home/b")));
    Select({Row("song.mid")});
    Settle();
    EXPECT_EQ("MIDI file, format " + format + ", " + tracks + " tracks, " + tempo + " BPM", Pane());
}

TEST_F(ShellBrowserTest, SelectionChangesAreBatchedAndTwoFilesShowNoSummary) {
    for (const char* f : {"home/b/1.wav", "home/b/2.wav", "home/b/3.txt"}) Touch(dir.file(f));
    Build(places);
    list->m_filter = FALSE;
    list->FillListView(Wide(dir.file("home/b")));
    status.SetPaneText(0, u"old");
    // Ten changes going round rows 0, 1 and 2. Each is pumped, but the owner hears nothing until
    // the timer message arrives, and then once for all of them.
    for (int i = 0; i < 10; ++i) Select({i % 3});
    EXPECT_TRUE(owner.chosen.empty());
    Settle();
    EXPECT_EQ(1u, owner.chosen.size());
    // All three rows are selected, yet the text file is not passed to the owner: the chosen files
    // are the two waves.
    Select({Row("1.wav"), Row("2.wav"), Row("3.txt")});
    Settle();
    EXPECT_EQ("", Pane());
    ASSERT_EQ(2u, owner.chosen.size());
    EXPECT_EQ((std::vector<std::u16string>{Wide(dir.file("home/b/1.wav")), Wide(dir.file("home/b/2.wav"))}), owner.chosen.back());
    std::vector<std::u16string> files;
    // The two paths are equally long, so the result is their characters plus one more for each
    // file: two paths of 30 give 62.
    EXPECT_EQ(int(Wide(dir.file("home/b/1.wav")).size() * 2 + 2), list->CollectChosenFiles(files));
}

TEST_F(ShellBrowserTest, OpeningAnItemOpensAFolderOrInsertsAFile) {
    Touch(dir.file("home/a/song.mid"));
    Build(places);
    tree->TunnelTree(Wide(dir.file("home/a")));
    struct Case {
        const char* name;
        const char* row;
        bool shift;
        std::vector<std::string> want;
    } cases[] = {
        {"wave", "loop.WAV", false, {"audio " + dir.file("home/a/loop.WAV")}},
        {"wave with Shift", "loop.WAV", true, {"audio " + dir.file("home/a/loop.WAV") + " inverted"}},
        {"midi", "song.mid", false, {"midi " + dir.file("home/a/song.mid")}},
    };
    // Puts the keyboard focus on the list before the Shift key is pressed on the display.
    list->SetFocus();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        owner.inserted.clear();
        Select({Row(c.row)});
        // Shift has to be down while OpenItem runs, as the call itself takes no such argument. It
        // is released before the next case so that the MIDI file opens without it.
        if (c.shift) DisplayKeyDown(VK_SHIFT);
        talvotest::pumpMessages();
        list->OpenItem(Row(c.row));
        if (c.shift) DisplayKeyUp(VK_SHIFT);
        talvotest::pumpMessages();
        EXPECT_EQ(c.want, owner.inserted);
    }
    // A folder of the list is opened in the tree, which lists it.
    Select({Row("x")});
    list->OpenItem(Row("x"));
    // Opening the row moved the tree, and the tree then filled the list again. x has nothing in
    // it, hence no rows.
    EXPECT_EQ(Wide(dir.file("home/a/x")), tree->GetSelectedFolder());
    EXPECT_EQ(0, list->GetItemCount());
}

}  // namespace
