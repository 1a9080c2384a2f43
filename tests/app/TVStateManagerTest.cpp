// The strip-state manager of a track window over a real project: row positions with scrolled and
// hidden rows, heights raised to the minimum, size locks, lookups by y, the layout undo and redo
// lists and their depth, and the inline editor's value and pixel mapping both ways.
#include <gtest/gtest.h>

#include <cmath>

#include "app/views/strips/TVStateManager.h"
#include "app/views/strips/TVStripBase.h"
#include "commands/selection/TrkEvtSelection.h"
#include "platform/user/CommCtrl.h"
#include "model/FolderTrack.h"
#include "model/Seq.h"
#include "tests/app/ThreeTrackProject.h"

namespace {

struct ManagedProject : ThreeTrackProject {
    void SetUp() {
        Make();
        ASSERT_NE(CTrack::Create(doc->GetSeq(), 4, 0, TRUE), nullptr);
        doc->GetSeq()->GetFolders()->Refresh();
        manager.SetDocument(doc.get());
        ASSERT_EQ(manager.SyncStripStates(0), S_OK);
    }
    int Id(int index) {
        int id = -1;
        EXPECT_EQ(manager.GetStripIdAt(0, index, &id), S_OK);
        return id;
    }
    StripState At(int index) {
        StripState s;
        EXPECT_EQ(manager.GetStripStateAt(0, index, &s), S_OK);
        return s;
    }
    CTVStateManager manager;
};

TEST(TVStateManager, RowsScrolledAboveTheTopTakeMinusTheirHeightAndHiddenRowsShareTheNextY) {
    ManagedProject p;
    p.SetUp();
    ASSERT_EQ(p.manager.GetStripCount(0), 4);
    const int heights[4] = {30, 40, 50, 60};
    for (int i = 0; i < 4; ++i) ASSERT_EQ(p.manager.SetStripSize(0, i, heights[i], 3, FALSE), S_OK);
    ASSERT_EQ(p.manager.SetStripVisible(p.Id(1), FALSE), S_OK);
    EXPECT_EQ(p.manager.GetVisibleStripCount(0), 3);
    EXPECT_EQ(p.At(0).y, 0);
    EXPECT_EQ(p.At(1).y, 30);
    EXPECT_EQ(p.At(2).y, 30);
    EXPECT_EQ(p.At(3).y, 80);
    // Two visible rows scrolled away: the hidden one between them too.
    p.manager.SetTopIndex(0, 2);
    EXPECT_EQ(p.At(0).y, -30);
    EXPECT_EQ(p.At(1).y, -40);
    EXPECT_EQ(p.At(2).y, -50);
    EXPECT_EQ(p.At(3).y, 0);
}

TEST(TVStateManager, HeightsStopAtTheMinimumAndALockedRowKeepsItsSizeForBulkChanges) {
    ManagedProject p;
    p.SetUp();
    EXPECT_EQ(p.manager.SetStripSize(0, 0, 5, 3, FALSE), S_OK);
    EXPECT_EQ(p.At(0).height, 18);
    EXPECT_EQ(p.At(0).sizeMode, 1u);
    EXPECT_EQ(p.manager.SetStripSize(0, 0, 5, 0, FALSE), S_OK);
    EXPECT_EQ(p.At(0).sizeMode, 0u) << "a maximized row stays maximized";
    p.manager.ToggleSizeLock(p.Id(1));
    EXPECT_EQ(p.manager.SetStripSize(0, 1, 77, 3, TRUE), S_FALSE);
    EXPECT_NE(p.At(1).height, 77);
    EXPECT_EQ(p.manager.SetStripSize(0, 1, 77, 3, FALSE), S_OK);
    EXPECT_EQ(p.At(1).height, 77);
    EXPECT_EQ(p.manager.SetStripSize(0, 9, 40, 3, FALSE), E_INVALIDARG);
    EXPECT_EQ(p.manager.SetStripSize(3, 0, 40, 3, FALSE), E_INVALIDARG);
}

TEST(TVStateManager, FindStripAtYFindsTheRowAndCountsOnBelowTheLastOne) {
    ManagedProject p;
    p.SetUp();
    for (int i = 0; i < 4; ++i) ASSERT_EQ(p.manager.SetStripSize(0, i, 20 + 10 * i, 3, FALSE), S_OK);
    // Rows at 0, 20, 50, 90; the last ends at 140.
    const struct {
        int y, index;
    } cases[] = {{0, 0}, {19, 0}, {20, 1}, {49, 1}, {50, 2}, {89, 2}, {90, 3}, {139, 3}};
    for (const auto& c : cases) {
        int id = -2, index = -2;
        StripState s;
        EXPECT_EQ(p.manager.FindStripAtY(0, c.y, &s, &id, &index), S_OK) << c.y;
        EXPECT_EQ(index, c.index) << c.y;
        EXPECT_EQ(id, p.Id(c.index)) << c.y;
    }
    // Below: virtual rows of max(minimum, default) = 18 pixels.
    int id = 0, index = 0;
    EXPECT_EQ(p.manager.FindStripAtY(0, 150, nullptr, &id, &index), S_OK);
    EXPECT_EQ(id, -1);
    EXPECT_EQ(index, 4);
    EXPECT_EQ(p.manager.FindStripAtY(0, 160, nullptr, &id, &index), S_OK);
    EXPECT_EQ(index, 5);
    EXPECT_EQ(p.manager.FindStripAtY(0, 20000, nullptr, &id, &index), S_FALSE);
}

TEST(TVStateManager, LayoutUndoKeepsThirtyTwoStepsAndGivesBackEachLayoutExactly) {
    ManagedProject p;
    p.SetUp();
    EXPECT_EQ(p.manager.UndoLayout(), S_FALSE);
    // 40 changes, each one step: the first eight fall off the list.
    for (int i = 0; i < 40; ++i) {
        ASSERT_EQ(p.manager.PushLayoutUndo(), S_OK);
        ASSERT_EQ(p.manager.SetStripSize(0, i % 4, 20 + i, 3, FALSE), S_OK);
    }
    EXPECT_EQ(p.manager.GetLayoutUndoCount(), CTVStateManager::kUndoDepth);
    const StripState last = p.At(3);
    for (size_t i = 0; i < CTVStateManager::kUndoDepth; ++i) ASSERT_EQ(p.manager.UndoLayout(), S_OK) << i;
    EXPECT_EQ(p.manager.UndoLayout(), S_FALSE);
    // What is left is the layout after the eighth change.
    EXPECT_EQ(p.At(0).height, 20 + 4);
    EXPECT_EQ(p.At(3).height, 20 + 7);
    for (size_t i = 0; i < CTVStateManager::kUndoDepth; ++i) ASSERT_EQ(p.manager.RedoLayout(), S_OK) << i;
    EXPECT_EQ(p.manager.RedoLayout(), S_FALSE);
    EXPECT_EQ(p.At(3).height, last.height);
    // A new step empties the redo list; a pending change joins nothing else.
    ASSERT_EQ(p.manager.UndoLayout(), S_OK);
    ASSERT_EQ(p.manager.PushLayoutUndo(), S_OK);
    EXPECT_FALSE(p.manager.HasLayoutRedo());
    ASSERT_EQ(p.manager.BeginPendingLayoutUndo(), S_OK);
    EXPECT_EQ(p.manager.PushLayoutUndo(), S_FALSE);
    EXPECT_EQ(p.manager.BeginPendingLayoutUndo(), S_FALSE);
    ASSERT_EQ(p.manager.SetStripSize(0, 0, 99, 3, FALSE), S_OK);
    ASSERT_EQ(p.manager.CancelPendingLayoutUndo(), S_OK);
    EXPECT_NE(p.At(0).height, 99) << "a cancelled change goes back";
}

TEST(TVStateManager, ARowAddedLaterIsInEveryStoredLayout) {
    ManagedProject p;
    p.SetUp();
    ASSERT_EQ(p.manager.PushLayoutUndo(), S_OK);
    ASSERT_NE(CTrack::Create(p.doc->GetSeq(), 5, 0, TRUE), nullptr);
    p.doc->GetSeq()->GetFolders()->Refresh();
    ASSERT_EQ(p.manager.SyncStripStates(0), S_OK);
    ASSERT_EQ(p.manager.GetStripCount(0), 5);
    ASSERT_EQ(p.manager.UndoLayout(), S_OK);
    StripState s;
    EXPECT_EQ(p.manager.GetStripState(5, &s), S_OK) << "undoing lost the new row";
}

// A closed folder's members are out of sight in the layout and in every layout the undo and redo
// lists keep, so neither brings them back; a folder the user hides hides its members too.
TEST(TVStateManager, AClosedFoldersMembersStayHiddenThroughLayoutUndoAndRedo) {
    ManagedProject p;
    p.SetUp();
    CFolderTrackColl* folders = p.doc->GetSeq()->GetFolders();
    LONG folderId = 200;
    CFolderTrack* folder = nullptr;
    ASSERT_EQ(folders->AddFolder(&folderId, &folder), S_OK);
    ASSERT_EQ(folder->AddTrack(2), S_OK);
    ASSERT_EQ(folder->AddTrack(3), S_OK);
    ASSERT_EQ(folders->Refresh(), S_OK);
    ASSERT_EQ(p.manager.SyncStripStates(0), S_OK);
    ASSERT_EQ(p.manager.GetStripCount(0), 5);
    // Rows: 1, the folder, 2, 3, 4; two layouts on the undo list, one on the redo list.
    ASSERT_EQ(p.Id(1), 200);
    for (int i = 0; i < 5; ++i) ASSERT_EQ(p.manager.SetStripSize(0, i, 20, 3, FALSE), S_OK);
    ASSERT_EQ(p.manager.PushLayoutUndo(), S_OK);
    ASSERT_EQ(p.manager.SetStripSize(0, 4, 30, 3, FALSE), S_OK);
    ASSERT_EQ(p.manager.PushLayoutUndo(), S_OK);
    ASSERT_EQ(p.manager.SetStripSize(0, 4, 40, 3, FALSE), S_OK);
    ASSERT_EQ(p.manager.UndoLayout(), S_OK);

    // A member in the project's selection leaves it as the folder closes; the others stay.
    CTrkEvtSelection* selection = p.doc->GetSelection();
    ASSERT_NE(selection, nullptr);
    ASSERT_TRUE(selection->SelectTrack(2, TRUE));
    ASSERT_TRUE(selection->SelectTrack(4, TRUE));
    ASSERT_EQ(p.manager.SetFolderOpen(200, FALSE), S_OK);
    EXPECT_FALSE(selection->IsTrackInSelection(2));
    EXPECT_TRUE(selection->IsTrackInSelection(4));
    EXPECT_EQ(p.At(2).flags, 2);
    EXPECT_EQ(p.At(3).flags, 2);
    EXPECT_EQ(p.At(1).flags, 0) << "the folder's own row stays";
    EXPECT_EQ(p.manager.GetVisibleStripCount(0), 3);
    EXPECT_EQ(p.At(4).y, 40) << "the last row moves up under the folder";
    ASSERT_EQ(p.manager.UndoLayout(), S_OK);
    EXPECT_EQ(p.At(4).height, 20);
    EXPECT_EQ(p.At(2).flags, 2);
    EXPECT_EQ(p.At(3).flags, 2);
    ASSERT_EQ(p.manager.RedoLayout(), S_OK);
    ASSERT_EQ(p.manager.RedoLayout(), S_OK);
    EXPECT_EQ(p.At(4).height, 40);
    EXPECT_EQ(p.At(2).flags, 2);
    // Opened again, in every layout too.
    ASSERT_EQ(p.manager.SetFolderOpen(200, TRUE), S_OK);
    ASSERT_EQ(p.manager.UndoLayout(), S_OK);
    EXPECT_EQ(p.At(2).flags, 0);
    EXPECT_EQ(p.At(3).flags, 0);
    EXPECT_EQ(p.manager.GetVisibleStripCount(0), 5);
    EXPECT_EQ(p.manager.SetFolderOpen(999, FALSE), E_INVALIDARG) << "no such folder";

    // The user hides the folder: it and its members go; they come back with the folder's member
    // operation and the folder's own row.
    ASSERT_EQ(p.manager.SetStripVisible(200, FALSE), S_OK);
    EXPECT_EQ(p.manager.GetVisibleStripCount(0), 2);
    EXPECT_EQ(p.At(2).flags, 1);
    ASSERT_EQ(p.manager.SetFolderMembersVisible(200, TRUE), S_OK);
    ASSERT_EQ(p.manager.SetStripVisible(200, TRUE), S_OK);
    EXPECT_EQ(p.manager.GetVisibleStripCount(0), 5);
}

// ValueToPixel and PixelToValue are each other's inverse: a value drawn at a pixel reads back as
// that value.
TEST(TVStateManager, TheInlineEditorsValueAndPixelMappingIsExactBothWays) {
    struct Case {
        int range, height;
        double zoom, scroll;
    } cases[] = {{128, 66, 1.0, 0.0}, {128, 300, 1.0, 0.0}, {128, 66, 4.0, 0.5}, {20002, 66, 1.0, 0.0},
                 {20000, 130, 2.0, 0.25}, {16, 40, 1.0, 0.0}};
    for (const Case& c : cases) {
        StripState s;
        s.height = c.height;
        s.zoom = c.zoom;
        s.scroll = c.scroll;
        const int values = c.range == 20002 ? 16384 : c.range == 20000 ? 128 : c.range;
        const int offset = CTVStateManager::GetRangeOffset(s, c.range);
        for (int v = offset; v < values; ++v) {
            const int p = CTVStateManager::ValueToPixel(s, v, c.range, c.height);
            if (p >= c.height) break;
            const int back = CTVStateManager::PixelToValue(s, p, c.range);
            // Several values can share a pixel; the pixel's first value maps to the same pixel.
            EXPECT_EQ(CTVStateManager::ValueToPixel(s, back, c.range, c.height), p) << c.range << " v " << v;
            EXPECT_LE(back, v) << c.range << " v " << v;
        }
    }
    StripState s;
    s.height = 66;
    EXPECT_EQ(CTVStateManager::ValueToPixel(s, 64, 128, 66), 33);
    EXPECT_EQ(CTVStateManager::PixelToValue(s, 33, 128), 64);
    EXPECT_EQ(CTVStateManager::ValueToPixel(s, 8192, 20002, 66), 33);
    EXPECT_EQ(CTVStateManager::PixelToValue(s, 33, 20002), 8192);
}

TEST(TVStateManager, ZoomAndScrollStayInsideTheRange) {
    StripState s;
    CTVStateManager::SetZoom(s, 4.0, 0.9);
    EXPECT_NEAR(s.scroll, 0.751, 1e-12);
    s = StripState{};
    CTVStateManager::SetScroll(s, 2.0);
    EXPECT_NEAR(s.scroll, 0.001, 1e-12);
    for (double bad : {0.0, -3.0, std::nan("")}) {
        s = StripState{};
        CTVStateManager::SetZoom(s, bad, 0.5);
        EXPECT_EQ(s.zoom, 1.0) << bad;
        EXPECT_TRUE(std::isfinite(s.scroll));
    }
}

// A strip's tool tip fills the request's 80-character buffer with at most 79 and the end.
TEST(TVStripBase, ToolTipsAreCutAt79CharactersInsideTheRequestsBuffer) {
    for (int length : {0, 5, 79, 80, 200}) {
        NMTTDISPINFOW info{};
        for (WCHAR& c : info.szText) c = u'#';
        CString text;
        for (int i = 0; i < length; ++i) text += WCHAR(u'a' + i % 26);
        CopyControlTipText(&info, text);
        const int kept = std::min(length, 79);
        EXPECT_EQ(info.lpszText, info.szText);
        EXPECT_EQ(CString(info.szText), text.Left(kept)) << length;
        EXPECT_EQ(info.szText[kept], 0) << length;
    }
}

}  // namespace
