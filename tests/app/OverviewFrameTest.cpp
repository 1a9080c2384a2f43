// The overview window's saved block, byte by byte as the layouts keep it: written as 116 bytes,
// read back from its own block (a longer record cut to 108 bytes, the stream left at the block's
// end), from the older 56-byte block, and refused when damaged; and the window in the program's
// frames: its commands, and its moves between an MDI child and a floating frame keeping its size
// and choices.
#include <gtest/gtest.h>

#include <vector>

#include "app/views/OverviewFrame.h"
#include "app/views/clips/MiniClipsView.h"
#include "platform/mfc/CmdTarget.h"
#include "platform/mfc/MemFile.h"
#include "tests/app/ViewFramesFixture.h"
#include "ui/framework/views/LayoutFormat.h"
#include "ui/framework/views/ViewHosting.h"

namespace {

// Saves an overview frame's state into memory, changes single words in those bytes and loads them
// into other frames, checking the result, the stream position and what the next save writes. The
// byte helpers serve both tests: the first runs on frame objects with no view inside, so the scale
// and mode words are 0, while the second builds the window in a project and drives it by routed
// commands. There a move replaces the frame object, so the view is looked up again through the
// factory afterwards.
const GUID kOverviewType = {0xC5669847, 0xBF9E, 0x49C0, {0xBF, 0x4A, 0xB7, 0x39, 0xB6, 0x3E, 0x16, 0x49}};
// Passing this type to LoadState selects the 56-byte layout, which has no length header in front
// of its placement.
const GUID kOlderType = {0x616A93F5, 0xB674, 0x44E3, {0x81, 0x0A, 0x3E, 0x35, 0x07, 0x5E, 0x75, 0x9E}};

// Reads four bytes, lowest first, so 6C 00 00 00 gives 108. Each byte is widened to DWORD before
// the shift, as a byte of 0x80 or more shifted by 24 would not fit a signed int. The caller must
// keep at + 3 inside the vector.
DWORD Word(const std::vector<BYTE>& b, size_t at) {
    return DWORD(b[at]) | DWORD(b[at + 1]) << 8 | DWORD(b[at + 2]) << 16 | DWORD(b[at + 3]) << 24;
}

// The inverse of Word: 130 is stored as 82 00 00 00. It overwrites in place and never grows the
// vector.
void PutWord(std::vector<BYTE>& b, size_t at, DWORD v) {
    for (int i = 0; i < 4; ++i) b[at + size_t(i)] = BYTE(v >> (8 * i));
}

// The file position is at the end after the save, so it must go back to the start before the read.
std::vector<BYTE> Saved(COverviewViewFrame& frame) {
    CMemFile file;
    EXPECT_TRUE(frame.SaveState(&file, 0));
    const ULONGLONG n = file.GetLength();
    std::vector<BYTE> bytes(static_cast<size_t>(n));
    file.SeekToBegin();
    file.Read(bytes.data(), UINT(n));
    return bytes;
}

// The size is passed apart from the bytes, so a case can declare more than the stream holds. The
// position is reported after a refused load too.
BOOL Load(COverviewViewFrame& frame, const GUID& type, const std::vector<BYTE>& bytes, DWORD size, ULONGLONG* left) {
    CMemFile file;
    if (!bytes.empty()) file.Write(bytes.data(), UINT(bytes.size()));
    file.SeekToBegin();
    const BOOL ok = frame.LoadState(&file, &type, size, 0);
    *left = file.GetPosition();
    return ok;
}

TEST(OverviewFrame, TheBlockHoldsItsRecordAndReadsBackThroughEveryKind) {
    COverviewMDIFrame frame;
    EXPECT_EQ(frame.GetViewCommandId(), 33278);
    EXPECT_EQ(frame.GetFactory(), &OverviewViewFactory());
    std::vector<BYTE> block = Saved(frame);
    ASSERT_EQ(block.size(), 116u);
    // The first two words are the header, whose second word counts the bytes after it: 8 + 108 =
    // 116. The record starts at 8 with its own two words, and the undocked placement at 16 opens
    // with its length, 44.
    const DWORD head[] = {0, 108, 0, 108, 44};
    for (size_t i = 0; i < 5; ++i) EXPECT_EQ(Word(block, 4 * i), head[i]) << i;
    EXPECT_EQ(Word(block, 8 + 52), 0u) << "not docked";
    EXPECT_EQ(Word(block, 8 + 56), 44u) << "the docked placement's length";
    EXPECT_EQ(Word(block, 108), 0u) << "no view: no scale";
    EXPECT_EQ(Word(block, 112), 0u) << "no view: no mode";

    // The undocked placement read becomes the one the next save writes.
    PutWord(block, 16 + 28, 10);
    // A WINDOWPLACEMENT keeps its normal rectangle at bytes 28 to 43, so these four words make it
    // left 10, top 20, right 310, bottom 120.
    PutWord(block, 16 + 32, 20);
    PutWord(block, 16 + 36, 310);
    PutWord(block, 16 + 40, 120);
    std::vector<BYTE> longer = block;
    // Only the header's length grows; the record's own length at 12 stays 108. The 22 added bytes
    // are 0xEE filler that the load has to step over to end at 138.
    PutWord(longer, 4, 130);
    longer.resize(8 + 130, 0xEE);
    std::vector<BYTE> older(56, 0);
    // The 44 placement bytes move from 16 in the newer block to 4 in the older one, ending at 48,
    // where the scale and then the mode follow.
    std::copy(block.begin() + 16, block.begin() + 60, older.begin() + 4);
    PutWord(older, 48, 3);
    PutWord(older, 52, 2);
    struct Case {
        const char* what;
        GUID type;
        std::vector<BYTE> bytes;
        DWORD size;
        BOOL result;
        ULONGLONG left;  // where the stream is left
    };
    const std::vector<Case> cases = {
        {"its own block", kOverviewType, block, 116, TRUE, 116},
        {"a longer record, its first 108 bytes kept", kOverviewType, longer, 138, TRUE, 138},
        {"the older block", kOlderType, older, 56, TRUE, 56},
        {"an older block cut short", kOlderType, std::vector<BYTE>(older.begin(), older.begin() + 30), 56, FALSE, 30},
        {"a record longer than the block", kOverviewType, std::vector<BYTE>{0, 0, 0, 0, 200, 0, 0, 0}, 8, FALSE, 8},
        {"no header", kOverviewType, std::vector<BYTE>{0, 0, 0}, 3, FALSE, 3},
    };
    for (const Case& c : cases) {
        // A new frame for each case, so a placement read by one case cannot make the next one
        // pass.
        COverviewMDIFrame reader;
        ULONGLONG left = 0;
        EXPECT_EQ(Load(reader, c.type, c.bytes, c.size, &left), c.result) << c.what;
        EXPECT_EQ(left, c.left) << c.what;
        if (!c.result) continue;
        // Saving again shows what the load kept: whichever layout was read, the placement comes
        // out at 16 of the newer block.
        const std::vector<BYTE> again = Saved(reader);
        EXPECT_EQ(Word(again, 16 + 28), 10u) << c.what;
        EXPECT_EQ(Word(again, 16 + 40), 120u) << c.what;
    }
    // A record of no bytes (the fuzzer's 8-byte block): nothing is copied from the empty body.
    {
        COverviewMDIFrame empty;
        ULONGLONG left = 0;
        // The result is left unchecked; what counts is that the header is consumed and the frame
        // can still write a whole block.
        Load(empty, kOverviewType, std::vector<BYTE>{0x77, 0x17, 0x05, 0, 0, 0, 0, 0}, 8, &left);
        EXPECT_EQ(left, 8u);
        EXPECT_EQ(Saved(empty).size(), 116u);
    }
    COverviewViewFactory& f = OverviewViewFactory();
    EXPECT_TRUE(f.SupportsStateBlock(&kOverviewType, 1));
    EXPECT_TRUE(f.SupportsStateBlock(&kOlderType, 9999)) << "the size is not looked at";
    EXPECT_FALSE(f.SupportsStateBlock(&layout::kMdiHost, 116)) << "another kind";
    EXPECT_EQ(f.GetFrameClass(&layout::kFloatingHost), RUNTIME_CLASS(COverviewFloatingFrame));
    EXPECT_EQ(f.GetFrameClass(&layout::kMdiHost), RUNTIME_CLASS(COverviewMDIFrame));
    EXPECT_EQ(f.GetViewClass(), RUNTIME_CLASS(CMiniClipsView));
    EXPECT_TRUE(f.IsSingleInstance());
}

}  // namespace

namespace {

using viewframes::ViewFrames;

// Gives null for a null view or one of another class, so callers assert on the result first.
COverviewViewFrame* OverviewOf(CBaseAppView* view) { return dynamic_cast<COverviewViewFrame*>(view); }

BOOL RunCommand(COverviewViewFrame* frame, UINT id) { return frame->RouteCommand(id, CN_COMMAND, nullptr); }

// Records what an update handler sets instead of touching a menu. The starting values differ from
// the expected ones: -1 shows that SetCheck was not called, and a command counts as grey only
// after Enable(FALSE).
struct Probe : CCmdUI {
    BOOL enabled = TRUE;
    int checked = -1;
    void Enable(BOOL on) override { enabled = on; }
    void SetCheck(int check) override { checked = check; }
};

Probe Update(COverviewViewFrame* frame, UINT id) {
    Probe p;
    p.m_nID = id;
    EXPECT_TRUE(frame->RouteCommand(id, CN_UPDATE_COMMAND_UI, &p)) << id;
    return p;
}

// In the program's frames: the scale and row commands change the view and mark the current one;
// the track commands are grey without a track window; an older block sets the view's choices; a
// move to a floating frame and back keeps the window's size and the choices.
TEST_F(ViewFrames, OverviewCommandsAndMovesKeepItsSizeAndChoices) {
    viewframes::ViewFramesDoc* doc = NewDoc();
    ASSERT_NE(doc, nullptr);
    COverviewViewFactory& f = OverviewViewFactory();
    // The preferred host belongs to the shared factory and outlasts this window, so it is kept
    // here and put back at the end.
    const GUID saved = f.GetPreferredHost();
    f.SetPreferredHost(layout::kMdiHost);
    COverviewViewFrame* overview = OverviewOf(CreateFactoryView(&f, doc, nullptr));
    Pump();
    ASSERT_NE(overview, nullptr);
    ASSERT_NE(overview->GetOverview(), nullptr) << "the pane is the overview";
    EXPECT_NE(dynamic_cast<COverviewMDIFrame*>(overview), nullptr);
    EXPECT_EQ(CreateFactoryView(&f, doc, nullptr), static_cast<CBaseAppView*>(overview)) << "one per project";

    ASSERT_TRUE(RunCommand(overview, 33944));
    EXPECT_EQ(overview->GetOverview()->GetZoomPreset(), 2);
    ASSERT_TRUE(RunCommand(overview, 33992));
    EXPECT_EQ(overview->GetOverview()->GetRowHeightMode(), 2);
    // The command's distance from the first in its group is the index: 33944 - 33942 = 2. The
    // others must be set to 0 explicitly, as an untouched probe holds -1.
    for (UINT id = 33942; id <= 33947; ++id) EXPECT_EQ(Update(overview, id).checked, id == 33944 ? 1 : 0) << id;
    for (UINT id = 33990; id <= 33992; ++id) EXPECT_EQ(Update(overview, id).checked, id == 33992 ? 1 : 0) << id;
    for (UINT id : {33746u, 33748u, 33749u, 33693u, 33520u, 33667u, 33488u})
        EXPECT_FALSE(Update(overview, id).enabled) << id << " without a track window";
    EXPECT_FALSE(overview->RouteCommand(57600, CN_COMMAND, nullptr)) << "not the overview's command";
    std::vector<BYTE> block = Saved(*overview);
    // The block stores each choice as its index plus one, so index 2 is written as 3 and 0 stays
    // free for a frame without a view.
    EXPECT_EQ(Word(block, 108), 3u);
    EXPECT_EQ(Word(block, 112), 3u);

    // The older block's scale 5 and mode 1 (indexes 4 and 0).
    std::vector<BYTE> older(56, 0);
    PutWord(older, 48, 5);
    PutWord(older, 52, 1);
    ULONGLONG left = 0;
    ASSERT_TRUE(Load(*overview, kOlderType, older, 56, &left));
    EXPECT_EQ(overview->GetOverview()->GetZoomPreset(), 4);
    EXPECT_EQ(overview->GetOverview()->GetRowHeightMode(), 0);

    auto* mdi = dynamic_cast<COverviewMDIFrame*>(overview);
    ASSERT_NE(mdi, nullptr);
    mdi->SetWindowPos(nullptr, 20, 30, 420, 160, SWP_NOZORDER);
    Pump();
    RECT before{};
    mdi->GetWindowRect(&before);
    mdi->RehostView(&before, FALSE);
    Pump();
    // The floating frame is another object of another class, so from here the test uses the
    // instance the factory now holds for the project, not mdi or overview.
    CBaseAppView* moved = nullptr;
    ASSERT_TRUE(f.LookupInstance(doc, &moved));
    auto* floating = dynamic_cast<COverviewFloatingFrame*>(moved);
    ASSERT_NE(floating, nullptr) << "moved into a floating frame";
    RECT r{};
    floating->GetWindowRect(&r);
    // Only width and height are compared, so the position may change in the move.
    EXPECT_EQ(r.right - r.left, before.right - before.left);
    EXPECT_EQ(r.bottom - r.top, before.bottom - before.top);
    ASSERT_NE(floating->GetOverview(), nullptr);
    EXPECT_EQ(floating->GetOverview()->GetZoomPreset(), 4) << "the choices go along";
    EXPECT_EQ(floating->GetOverview()->GetRowHeightMode(), 0);

    floating->Dock(&kMdiHostSiteId, 0);
    Pump();
    ASSERT_TRUE(f.LookupInstance(doc, &moved));
    auto* back = dynamic_cast<COverviewMDIFrame*>(moved);
    ASSERT_NE(back, nullptr) << "back in an MDI child";
    back->GetWindowRect(&r);
    EXPECT_EQ(r.right - r.left, before.right - before.left) << "the MDI child keeps the size";
    EXPECT_EQ(r.bottom - r.top, before.bottom - before.top);
    EXPECT_EQ(back->GetOverview()->GetZoomPreset(), 4);
    CString title;
    back->GetViewTitle(title);
    EXPECT_NE(title.Find(u" - Overview"), -1);
    back->DestroyWindow();
    Pump();
    // Destroying the window also ends the factory's entry for the project.
    EXPECT_FALSE(f.LookupInstance(doc, &moved));
    f.SetPreferredHost(saved);
}

}  // namespace
