// A project with a folder in its track window, driven through the program as a user drives it
// (scripts/xvfb-test): a click on the folder's icon closes the folder, its members' strips go out
// of sight and the rows below move up; layout undo and redo leave the folder as it is; the closed
// folder is saved with the layout and comes back closed; a second click opens it again.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "app/documents/FenwirthDoc.h"
#include "model/FolderTrack.h"
#include "model/Seq.h"
#include "model/Track.h"
#include "platform/win/NativePath.h"
#include "tests/app_audio/ProgramProjectTest.h"
#include "tests/support/RequireTool.h"
#include "tests/support/RunTool.h"
#include "tests/support/TempDir.h"
#include "tests/support/TrackWindowDump.h"
#include "tests/support/UiSession.h"

namespace {

using talvotest::UiSession;
using talvotest::UiWindow;

// The minimum strip height; the folder icon 11 x 11 at 2 from the band's left, its top 13 above
// the 18-pixel band's bottom.
constexpr int kMinStrip = 18, kButton = 16;
constexpr int kIconLeft = 2, kIconTop = 18 - 13, kIconSize = 11;
constexpr LONG kFolderId = 200;

std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<uint8_t> GuidBytes(const std::string& guid) {
    const std::string hex =
        talvotest::ToolOutput("python3 -c \"import uuid; print(uuid.UUID('" + guid + "').bytes_le.hex())\"");
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i + 1 < hex.size() && bytes.size() < 16; i += 2)
        bytes.push_back(uint8_t(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

class TrackFoldersX11 : public doctest::ProgramProjectTest {
protected:
    // A native project of four tracks, the middle two in the folder "Drums"; the rows it shows
    // are Piano, Drums, Kick, Snare, Bass. Empty, with the step in *why, when it could not be
    // written.
    std::string WriteFolderProject(const std::string& path, std::vector<LONG>* order, std::string* why);
};

std::string TrackFoldersX11::WriteFolderProject(const std::string& path, std::vector<LONG>* order, std::string* why) {
    std::unique_ptr<CFenwirthMFCDoc> doc = NewDoc();
    *why = "no empty project";
    if (!doc->InitEmptyProject()) return {};
    CSeq* seq = doc->GetSeq();
    engine->SetEngineSeq(seq);
    const char16_t* names[] = {u"Piano", u"Kick", u"Snare", u"Bass"};
    for (LONG id = 1; id <= 4; ++id) {
        CTrack* t = CTrack::Create(seq, id, 0, TRUE);
        *why = "no track " + std::to_string(id);
        if (!t) return {};
        t->SetName(names[id - 1]);
    }
    *why = "no folder";
    LONG folderId = kFolderId;
    CFolderTrack* folder = nullptr;
    if (seq->GetFolders()->AddFolder(&folderId, &folder) != S_OK || folder->SetName(u"Drums") != S_OK ||
        folder->AddTrack(2) != S_OK || folder->AddTrack(3) != S_OK || seq->GetFolders()->Refresh() != S_OK)
        return {};
    seq->GetFolders()->GetOrder(order);
    *why = "the save failed";
    const BOOL saved = doc->OnSaveDocument(TalvoWidePath(path).c_str());
    if (!saved) return {};
    return path;
}

struct Window {
    UiSession& ui;
    UiWindow pane;
    std::vector<std::string> names{"Piano", "Drums", "Kick", "Snare", "Bass"};

    std::vector<UiWindow> Strips() { return talvotest::ShownStrips(ui, names); }
    UiWindow Strip(const std::string& name) {
        for (const UiWindow& w : Strips())
            if (w.name == name) return w;
        return UiWindow{};
    }
    std::string Names() {
        std::string out;
        for (const UiWindow& w : Strips()) out += w.name + " ";
        return out;
    }
    std::string Dump() { return talvotest::DumpStrips(Strips(), pane); }
    bool ClickIcon() {
        const UiWindow drums = Strip("Drums");
        return drums && ui.Click(drums.x + kIconLeft + kIconSize / 2, drums.y + kIconTop + kIconSize / 2);
    }
    bool ClickMaximize(const UiWindow& s) { return ui.Click(s.x + s.width - 2 - kButton / 2, s.y + 3 + 6); }
    bool SaveAs(const std::string& path) {
        return ui.AnswerFileDialog("fa", "Save As", path);
    }
    // The icon's centre column shows a bar down it only while the folder is closed: the same ink
    // as the icon's frame.
    bool IconShowsClosed() {
        const UiWindow drums = Strip("Drums");
        const talvotest::UiScreenshot shot = ui.Screenshot();
        const int x = drums.x + kIconLeft, y = drums.y + kIconTop;
        return shot.At(x + kIconSize / 2, y + 2) == shot.At(x, y + kIconSize / 2);
    }
};

TEST_F(TrackFoldersX11, AClickOnTheFoldersIconHidesItsMembersAndTheClosedFolderComesBackWithTheProject) {
    std::string why;
    if (!std::getenv("TALVO_X11_TEST")) GTEST_SKIP() << "needs an X server (run through scripts/xvfb-test)";
    TALVO_REQUIRE_TOOL(UiSession::Available(&why), why);
    TALVO_REQUIRE_COMMAND("python3");
    talvotest::TempDir home;
    std::vector<LONG> order;
    const std::string project = WriteFolderProject(home.file("folders.tvp"), &order, &why);
    ASSERT_FALSE(project.empty()) << why;
    ASSERT_EQ(order, (std::vector<LONG>{1, kFolderId, 2, 3, 4})) << "the folder's row stands above its members";
    const std::vector<uint8_t> paneTag = GuidBytes("8D0E44C1-3BBC-11D4-9CD2-0050DAC9CAC1");
    const std::vector<uint8_t> stripTag = GuidBytes("04A44C6D-DF97-4055-BA73-90DD53F77A3C");
    const std::vector<uint8_t> folderTag = GuidBytes("22f4a1b0-55db-4458-b17b-4b70e32ec1c1");
    ASSERT_EQ(folderTag.size(), 16u);
    const std::string closed = home.file("closed.tvp"), again = home.file("again.tvp"), opened = home.file("opened.tvp");
    std::string dumpClosed;
    {
        UiSession ui(TALVO_APP_PROGRAM, home.path(), {project});
        ASSERT_TRUE(ui.Start()) << ui.Error();
        ASSERT_TRUE(ui.WaitWindow("folders.tvp - Track")) << ui.Error();
        Window w{ui, ui.WaitWindow("Tracks")};
        ASSERT_TRUE(w.pane && ui.WaitIdle()) << ui.Error();

        // Every row shown in the order, one under the other.
        ASSERT_EQ(w.Names(), "Piano Drums Kick Snare Bass ") << w.Dump();
        int top = w.pane.y;
        for (const UiWindow& s : w.Strips()) {
            EXPECT_EQ(s.y, top) << s.name;
            EXPECT_EQ(s.height, kMinStrip) << s.name;
            top += s.height;
        }
        EXPECT_FALSE(w.IconShowsClosed());

        // A layout change first, so the undo list has something the folder must outlive.
        ASSERT_TRUE(w.ClickMaximize(w.Strip("Bass"))) << ui.Error();
        ASSERT_TRUE(w.ClickMaximize(w.Strip("Bass"))) << ui.Error();
        const int bassNormal = w.Strip("Bass").height;
        EXPECT_GT(bassNormal, kMinStrip) << w.Dump();

        // Closed: the members go, Bass moves up under the folder.
        ASSERT_TRUE(w.ClickIcon()) << ui.Error();
        ASSERT_EQ(w.Names(), "Piano Drums Bass ") << w.Dump();
        EXPECT_EQ(w.Strip("Drums").y, w.pane.y + kMinStrip);
        EXPECT_EQ(w.Strip("Bass").y, w.pane.y + 2 * kMinStrip);
        EXPECT_TRUE(w.IconShowsClosed());

        // Layout undo takes back the sizes, not the folder; redo brings the sizes back.
        ASSERT_TRUE(ui.Key("ctrl+shift+z")) << ui.Error();
        ASSERT_TRUE(ui.Key("ctrl+shift+z")) << ui.Error();
        EXPECT_EQ(w.Strip("Bass").height, kMinStrip) << w.Dump();
        EXPECT_EQ(w.Names(), "Piano Drums Bass ") << w.Dump();
        ASSERT_TRUE(ui.Key("ctrl+shift+y")) << ui.Error();
        ASSERT_TRUE(ui.Key("ctrl+shift+y")) << ui.Error();
        EXPECT_EQ(w.Strip("Bass").height, bassNormal) << w.Dump();
        EXPECT_EQ(w.Names(), "Piano Drums Bass ") << w.Dump();

        // Saved: five rows, the members' flags the folder's bit, the folder's own block closed.
        dumpClosed = w.Dump();
        ASSERT_TRUE(w.SaveAs(closed)) << ui.Error();
        const std::vector<uint8_t> saved = ReadFile(closed);
        EXPECT_EQ(talvotest::CountOccurrences(saved, stripTag), 5);
        EXPECT_EQ(talvotest::CountOccurrences(saved, folderTag), 1);
        const talvotest::TrackPaneBlock block = talvotest::ReadTrackPaneBlock(saved, paneTag);
        ASSERT_TRUE(block.found);
        EXPECT_EQ(block.trackIds, (std::vector<uint32_t>{1, 2, 3, 4}));
        EXPECT_EQ(block.rowFlags, (std::vector<uint16_t>{0, 0, 2, 2, 0}));
        ASSERT_EQ(block.folders.size(), 1u);
        EXPECT_EQ(block.folders[0].id, uint32_t(kFolderId));
        EXPECT_EQ(block.folders[0].tag, folderTag);
        // The block says its length, so a later version's fields can be passed over.
        EXPECT_EQ(block.folders[0].version, 1u);
        EXPECT_EQ(block.folders[0].length, 8u);
        EXPECT_EQ(block.folders[0].open, 0u);
        EXPECT_EQ(block.folders[0].strip.length, 65u);
        EXPECT_EQ(block.folders[0].strip.shown, 1u);
        EXPECT_EQ(ui.Quit(), 0) << ui.Error();
    }
    {
        // Reopened: the folder is closed, the strips where they were; saved again, the window's
        // block is the same byte for byte.
        UiSession ui(TALVO_APP_PROGRAM, home.path(), {closed});
        ASSERT_TRUE(ui.Start()) << ui.Error();
        ASSERT_TRUE(ui.WaitWindow("closed.tvp - Track")) << ui.Error();
        Window w{ui, ui.WaitWindow("Tracks")};
        ASSERT_TRUE(w.pane && ui.WaitIdle()) << ui.Error();
        EXPECT_EQ(w.Dump(), dumpClosed);
        EXPECT_TRUE(w.IconShowsClosed());
        ASSERT_TRUE(w.SaveAs(again)) << ui.Error();
        EXPECT_EQ(talvotest::ReadTrackPaneBlock(ReadFile(again), paneTag).bytes,
                  talvotest::ReadTrackPaneBlock(ReadFile(closed), paneTag).bytes);

        // Opened again: the members come back between the folder and Bass.
        ASSERT_TRUE(w.ClickIcon()) << ui.Error();
        ASSERT_EQ(w.Names(), "Piano Drums Kick Snare Bass ") << w.Dump();
        EXPECT_EQ(w.Strip("Kick").y, w.pane.y + 2 * kMinStrip);
        EXPECT_EQ(w.Strip("Snare").y, w.pane.y + 3 * kMinStrip);
        EXPECT_EQ(w.Strip("Bass").y, w.pane.y + 4 * kMinStrip);
        EXPECT_FALSE(w.IconShowsClosed());
        ASSERT_TRUE(w.SaveAs(opened)) << ui.Error();
        const talvotest::TrackPaneBlock block = talvotest::ReadTrackPaneBlock(ReadFile(opened), paneTag);
        EXPECT_EQ(block.rowFlags, (std::vector<uint16_t>{0, 0, 0, 0, 0}));
        ASSERT_EQ(block.folders.size(), 1u);
        EXPECT_EQ(block.folders[0].open, 1u);
        EXPECT_EQ(ui.Quit(), 0) << ui.Error();
    }
}

}  // namespace
