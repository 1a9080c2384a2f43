// The big time view's saved block, byte by byte as the layout files keep it: written with its
// 100-byte record, read back from its own block (a longer record cut to 100 bytes, the stream left
// at the block's end), from the older one-placement block, and refused when short; and the view in
// the program's frames.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/AppRegKey.h"
#include "app/ViewHostServices.h"
#include "app/WindowLayouts.h"
#include "app/views/BigTimeView.h"
#include "platform/mfc/MemFile.h"
#include "tests/app/ViewFramesFixture.h"
#include "ui/framework/views/ViewHosting.h"
#include "ui/framework/views/LayoutFormat.h"
#include "ui/framework/views/AppViewFactory.h"

namespace {

const GUID kBigTimeType = {0xE01D618F, 0xAF2F, 0x4BDE, {0xA1, 0x61, 0x06, 0xE6, 0x97, 0x56, 0xE1, 0x4E}};
const GUID kOldBlockType = {0x1464678B, 0xF781, 0x11CF, {0xB2, 0xA5, 0x00, 0xAA, 0x00, 0x61, 0xEA, 0x5D}};

DWORD Word(const std::vector<BYTE>& b, size_t at) {
    return DWORD(b[at]) | DWORD(b[at + 1]) << 8 | DWORD(b[at + 2]) << 16 | DWORD(b[at + 3]) << 24;
}

void PutWord(std::vector<BYTE>& b, size_t at, DWORD v) {
    for (int i = 0; i < 4; ++i) b[at + size_t(i)] = BYTE(v >> (8 * i));
}

std::vector<BYTE> Saved(CBigTimeView& view) {
    CMemFile file;
    EXPECT_TRUE(view.SaveState(&file, 0));
    const ULONGLONG n = file.GetLength();
    std::vector<BYTE> bytes(static_cast<size_t>(n));
    file.SeekToBegin();
    file.Read(bytes.data(), UINT(n));
    return bytes;
}

// The compact form's format comes from the resources: only a text of two integer conversions
// is used as one.
TEST(BigTimeView, OnlyAFormatOfTwoIntegersFormatsTheCompactTime) {
    const struct {
        const char16_t* format;
        BOOL ok;
    } cases[] = {
        {u"%d:%d", TRUE},     {u"%3d:%02d", TRUE}, {u"M%-4u B%i %%", TRUE}, {u"%d", FALSE},
        {u"%d:%d:%d", FALSE}, {u"%s:%d", FALSE},   {u"%d:%*d", FALSE},      {u"%d:%ld", FALSE},
        {u"%d:%", FALSE},     {u"", FALSE},
    };
    for (const auto& c : cases) EXPECT_EQ(IsMeasureBeatFormat(c.format), c.ok) << std::u16string(c.format).size();
    EXPECT_FALSE(IsMeasureBeatFormat(nullptr));
}

TEST(BigTimeView, TheSavedBlockHoldsItsRecordAndReadsBackThroughEveryKind) {
    CBigTimeView view;
    EXPECT_EQ(view.GetViewCommandId(), 32886);
    EXPECT_EQ(view.GetFactory(), &BigTimeViewFactory());
    std::vector<BYTE> block = Saved(view);
    ASSERT_EQ(block.size(), 108u);
    EXPECT_EQ(Word(block, 0), 0u);    // leading word
    EXPECT_EQ(Word(block, 4), 100u);  // n
    EXPECT_EQ(Word(block, 8), 0u);    // the record's first word
    EXPECT_EQ(Word(block, 12), 100u);
    EXPECT_EQ(Word(block, 16), 44u);  // the undocked placement's length
    EXPECT_EQ(Word(block, 60), 0u);   // not docked
    EXPECT_EQ(Word(block, 64), 44u);

    // An undocked placement read from a block becomes the one the next save writes.
    PutWord(block, 16 + 28, 10);   // rcNormalPosition.left
    PutWord(block, 16 + 32, 20);   // top
    PutWord(block, 16 + 36, 310);  // right
    PutWord(block, 16 + 40, 120);  // bottom
    struct Case {
        const char* what;
        GUID type;
        std::vector<BYTE> bytes;
        BOOL result;
        ULONGLONG position;  // where the stream is left
    };
    std::vector<BYTE> longer = block;
    PutWord(longer, 4, 120);
    longer.resize(8 + 120, 0xEE);
    std::vector<BYTE> old(block.begin() + 16, block.begin() + 60);
    const std::vector<Case> cases = {
        {"its own block", kBigTimeType, block, TRUE, 108},
        {"a longer record, cut to 100 bytes", kBigTimeType, longer, TRUE, 128},
        {"the older block of one placement", kOldBlockType, old, TRUE, 44},
        {"an older block of the wrong size", kOldBlockType, std::vector<BYTE>(40), FALSE, 0},
        {"a record longer than the block", kBigTimeType, std::vector<BYTE>{0, 0, 0, 0, 200, 0, 0, 0}, FALSE, 8},
        {"a block of another kind", GUID{1, 2, 3, {4}}, std::vector<BYTE>(16), TRUE, 0},
    };
    for (const Case& c : cases) {
        CBigTimeView reader;
        CMemFile file;
        file.Write(c.bytes.data(), UINT(c.bytes.size()));
        file.SeekToBegin();
        EXPECT_EQ(reader.LoadState(&file, &c.type, DWORD(c.bytes.size()), 0), c.result) << c.what;
        EXPECT_EQ(file.GetPosition(), c.position) << c.what;
        if (!c.result || c.type == GUID{1, 2, 3, {4}}) continue;
        const std::vector<BYTE> again = Saved(reader);
        EXPECT_EQ(Word(again, 16 + 28), 10u) << c.what;
        EXPECT_EQ(Word(again, 16 + 40), 120u) << c.what;
    }
    // The factory takes both block kinds and gives the floating frame for the floating host.
    CBigTimeViewFactory& f = BigTimeViewFactory();
    EXPECT_TRUE(f.SupportsStateBlock(&kBigTimeType, 108));
    EXPECT_TRUE(f.SupportsStateBlock(&kOldBlockType, 44));
    EXPECT_FALSE(f.SupportsStateBlock(&cases.back().type, 16));
    EXPECT_EQ(f.GetFrameClass(&layout::kFloatingHost), RUNTIME_CLASS(CBigTimeViewFloatingFrame));
    EXPECT_EQ(f.GetFrameClass(&layout::kMdiHost), RUNTIME_CLASS(CBigTimeViewMDIFrame));
}

}  // namespace

namespace {

using viewframes::ViewFrames;

// Through the program's frames: the factory's preferred host decides the frame, the frame is sized
// to fit the widest time, its title is the view's, and a second open of the project's big time
// view brings the first one back.
TEST_F(ViewFrames, BigTimeOpensInTheHostItsFactoryPrefersSizedToFitTheWidestTime) {
    viewframes::ViewFramesDoc* doc = NewDoc();
    ASSERT_NE(doc, nullptr);
    CBigTimeViewFactory& f = BigTimeViewFactory();
    const GUID saved = f.GetPreferredHost();
    struct Case {
        const GUID host;
        CRuntimeClass* frame;
    } cases[] = {{layout::kFloatingHost, RUNTIME_CLASS(CBigTimeViewFloatingFrame)},
                 {GUID{}, RUNTIME_CLASS(CBigTimeViewMDIFrame)}};
    for (const Case& c : cases) {
        f.SetPreferredHost(c.host);
        auto* view = dynamic_cast<CBigTimeView*>(CreateFactoryView(&f, doc, nullptr));
        Pump();
        ASSERT_NE(view, nullptr);
        CWnd* frame = view->GetParent();
        ASSERT_NE(frame, nullptr);
        EXPECT_TRUE(frame->IsKindOf(c.frame));
        EXPECT_EQ(view->GetHostFrame(), dynamic_cast<CBaseAppFrame*>(frame));
        // No "Big Time" key: red digits at 30 points.
        EXPECT_EQ(view->GetFontColor(), RGB(255, 0, 0));
        EXPECT_EQ(view->GetFontSize(), 30);
        RECT r;
        frame->GetWindowRect(&r);
        EXPECT_EQ(r.right - r.left, view->GetIdealSize().cx);
        EXPECT_EQ(r.bottom - r.top, view->GetIdealSize().cy);
        CString title;
        view->GetViewTitle(title);
        EXPECT_NE(title.Find(u"Big Time"), -1);
        // One per project: asked again, the open one answers.
        EXPECT_EQ(CreateFactoryView(&f, doc, nullptr), static_cast<CBaseAppView*>(view));
        // A click switches the form.
        EXPECT_FALSE(view->IsSmpteForm());
        view->ToggleTimeFormat();
        EXPECT_TRUE(view->IsSmpteForm());
        frame->DestroyWindow();
        Pump();
        CBaseAppView* left = nullptr;
        EXPECT_FALSE(f.LookupInstance(doc, &left));
    }
    f.SetPreferredHost(saved);
}

// What the "Big Time" key holds is taken only as the font dialog could have given it: a size
// outside 18 to 96 points gives the 30 of no key, a face name of 127 characters or more is cut
// to 127 (the font is made from its first 31), and the colour is read as a number.
TEST_F(ViewFrames, BigTimeTakesItsStoredFontOnlyWithinWhatTheDialogGives) {
    viewframes::ViewFramesDoc* doc = NewDoc();
    ASSERT_NE(doc, nullptr);
    CBigTimeViewFactory& f = BigTimeViewFactory();
    const GUID saved = f.GetPreferredHost();
    f.SetPreferredHost(GUID{});
    const CString longName(std::u16string(200, u'F').c_str());
    const struct {
        DWORD size;
        int expectedSize;
        const char16_t* colour;
        COLORREF expectedColour;
    } cases[] = {
        {200, 30, u"65280", RGB(0, 255, 0)}, {17, 30, u"255", RGB(255, 0, 0)}, {18, 18, u"16711680", RGB(0, 0, 255)},
        {96, 96, u"0", RGB(0, 0, 0)},        {0xFFFFFFFF, 30, u"255", RGB(255, 0, 0)},
    };
    for (const auto& c : cases) {
        {
            CAppRegKey key(u"Big Time", TRUE);
            key.WriteDWord(u"FontSize", c.size);
            key.WriteString(u"FontColor", c.colour);
            key.WriteString(u"FontName", longName.GetString());
        }
        auto* view = dynamic_cast<CBigTimeView*>(CreateFactoryView(&f, doc, nullptr));
        Pump();
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(view->GetFontSize(), c.expectedSize) << c.size;
        EXPECT_EQ(view->GetFontColor(), c.expectedColour) << c.size;
        EXPECT_EQ(view->GetFaceName().GetLength(), 127) << c.size;
        view->GetParentFrame()->DestroyWindow();
        Pump();
    }
    CAppRegKey(nullptr, FALSE).DeleteSubTree(u"Big Time");
    f.SetPreferredHost(saved);
}

// A placement read from a layout lands where the user can reach the frame: one the screen and
// the MDI client can show stays as it was; one far outside keeps its size at the client's origin.
TEST_F(ViewFrames, BigTimeTakesASavedPlacementOnlyWhereItCanBeSeen) {
    viewframes::ViewFramesDoc* doc = NewDoc();
    ASSERT_NE(doc, nullptr);
    CBigTimeViewFactory& f = BigTimeViewFactory();
    const GUID saved = f.GetPreferredHost();
    f.SetPreferredHost(GUID{});
    auto* view = dynamic_cast<CBigTimeView*>(CreateFactoryView(&f, doc, nullptr));
    Pump();
    ASSERT_NE(view, nullptr);
    struct Case {
        RECT saved, expected;
    } cases[] = {
        {{30, 40, 330, 140}, {30, 40, 330, 140}},
        {{9000, 7000, 9300, 7100}, {0, 0, 300, 100}},
        {{-5000, -4000, -4700, -3900}, {0, 0, 300, 100}},
    };
    for (const Case& c : cases) {
        std::vector<BYTE> block = Saved(*view);
        PutWord(block, 16 + 28, DWORD(c.saved.left));
        PutWord(block, 16 + 32, DWORD(c.saved.top));
        PutWord(block, 16 + 36, DWORD(c.saved.right));
        PutWord(block, 16 + 40, DWORD(c.saved.bottom));
        PutWord(block, 16 + 8, SW_SHOWNORMAL);
        CMemFile file;
        file.Write(block.data(), UINT(block.size()));
        file.SeekToBegin();
        ASSERT_TRUE(view->LoadState(&file, &kBigTimeType, DWORD(block.size()), 0));
        Pump();
        WINDOWPLACEMENT now{};
        now.length = sizeof now;
        ASSERT_TRUE(view->GetParentFrame()->GetWindowPlacement(&now));
        EXPECT_EQ(now.rcNormalPosition.left, c.expected.left) << c.saved.left;
        EXPECT_EQ(now.rcNormalPosition.top, c.expected.top) << c.saved.left;
        EXPECT_EQ(now.rcNormalPosition.right, c.expected.right) << c.saved.left;
        EXPECT_EQ(now.rcNormalPosition.bottom, c.expected.bottom) << c.saved.left;
    }
    view->GetParentFrame()->DestroyWindow();
    Pump();
    f.SetPreferredHost(saved);
}

// A project that asks for its notes at open gets the notes view once: not when it does not ask,
// not a second one while one is open, and nothing at all (no blank frame) in a program without
// that view. A single-instance factory stands in for the file-information view's.
TEST_F(ViewFrames, NotesAtOpenOpenTheNotesViewOnceAndOnlyWhereThereIsOne) {
    viewframes::ViewFramesDoc* doc = NewDoc();
    ASSERT_NE(doc, nullptr);
    CBigTimeViewFactory& f = BigTimeViewFactory();
    const GUID saved = f.GetPreferredHost();
    f.SetPreferredHost(GUID{});
    CViewRegistry with, without;
    ASSERT_TRUE(with.Register(kFileInfoViewKey, &f));
    CAppViewOpeningHost host(main);
    CBaseAppView* open = nullptr;
    EXPECT_FALSE(ShowNotesAtOpen(doc, FALSE, with, &host, AppKey()));
    EXPECT_FALSE(f.LookupInstance(doc, &open)) << "opened although the project did not ask";
    EXPECT_FALSE(ShowNotesAtOpen(doc, TRUE, without, &host, AppKey()));
    EXPECT_FALSE(f.LookupInstance(doc, &open));
    const size_t frames = ViewsOf(doc).size();
    EXPECT_TRUE(ShowNotesAtOpen(doc, TRUE, with, &host, AppKey()));
    Pump();
    ASSERT_TRUE(f.LookupInstance(doc, &open));
    EXPECT_FALSE(ShowNotesAtOpen(doc, TRUE, with, &host, AppKey())) << "a second one while one is open";
    CBaseAppView* again = nullptr;
    ASSERT_TRUE(f.LookupInstance(doc, &again));
    EXPECT_EQ(again, open);
    EXPECT_EQ(ViewsOf(doc).size(), frames);
    AppViewWnd(open)->GetParentFrame()->DestroyWindow();
    Pump();
    f.SetPreferredHost(saved);
}

}  // namespace
