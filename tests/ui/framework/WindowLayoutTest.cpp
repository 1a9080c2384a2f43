// Window layouts written and read with test views in test MDI, floating and docked frames.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/mfc/MemFile.h"
#include "ui/framework/views/AppView.h"
#include "ui/framework/views/AppViewFactory.h"
#include "ui/framework/views/BaseAppFrame.h"
#include "ui/framework/views/LayoutFormat.h"
#include "ui/framework/views/WindowLayout.h"
#include "tests/support/RunTool.h"

namespace {

// An MDI frame without a window: the placement comes from the stored m_placement, and closing or
// activating does nothing.
class LayoutTestMdiFrame : public CBaseAppMDIFrame {
public:
    void GetWindowPlacement(WINDOWPLACEMENT* out) override { *out = m_placement; }
    void CloseFrame() override {}
    void ActivateFrame() override {}
};

// Stands in for the dock sites and monitors of a running program. The site list starts empty, so a
// test that expects a frame to dock must first add the GUID.
struct LayoutTestPlaces : IDockingFramePlaces {
    std::vector<GUID> sites;
    std::vector<RECT> areas{RECT{0, 0, 1280, 1024}};
    BOOL IsRegisteredDockSite(const GUID& site) override {
        for (const GUID& g : sites)
            if (g == site) return TRUE;
        return FALSE;
    }
    RECT GetDefaultFloatingRect() override { return RECT{10, 10, 410, 210}; }
    std::vector<RECT> GetWorkAreas() override { return areas; }
};

// A floating or docked frame without a window. The overrides keep in m_placement what a real
// window would report, so SaveState and GetWindowPlacement have something to work with.
class LayoutTestFloatingFrame : public CBaseAppDockingFrame {
public:
    // Made as a floating window, as a floating frame is before a layout docks it.
    explicit LayoutTestFloatingFrame(IDockingFramePlaces* places) : m_places(places) { m_floating = TRUE; }
    void GetWindowPlacement(WINDOWPLACEMENT* out) override { *out = m_placement; }
    void CloseFrame() override {}
    void ActivateFrame() override {}
    // The layout host calls the form without arguments; it passes the test's places on to the base
    // class, which takes them as a parameter.
    void RestorePosition() override { CBaseAppDockingFrame::RestorePosition(m_places); }
    void Float(const RECT* at) override {
        CBaseAppDockingFrame::Float(at);
        // There is no window whose move would update the placement, so the rectangle is copied by
        // hand. A null rectangle leaves the old placement.
        if (at) m_placement.rcNormalPosition = *at;
    }
    // Gives access to the protected dock record. This overload would hide the base class's Dock,
    // which MakeThree calls with a site, so the using declaration below brings that one back.
    CDockRecord& Dock() { return m_dock; }
    using CBaseAppDockingFrame::Dock;

private:
    IDockingFramePlaces* m_places;
};

// The first fields differ in their low 15 bits too, because LayoutTestHost::Make derives the view
// key from them: 0x11111111 gives key 0x1111, 0x44444444 gives 0x4444.
constexpr GUID kGuidA = {0x11111111, 0x2222, 0x3333, {1, 2, 3, 4, 5, 6, 7, 8}};
constexpr GUID kGuidB = {0x44444444, 0x5555, 0x6666, {9, 10, 11, 12, 13, 14, 15, 16}};
constexpr GUID kGuidC = {0x77777777, 0x8888, 0x9999, {17, 18, 19, 20, 21, 22, 23, 24}};
// The fixture registers no factory for this type, so a block that carries it counts as unknown.
constexpr GUID kGuidUnknown = {0xDEADBEEF, 0x1, 0x2, {3, 3, 3, 3, 3, 3, 3, 3}};

// A factory that only answers questions. It names no runtime classes, since LayoutTestHost builds
// the views and frames itself.
class LayoutTestFactory : public CBaseAppViewFactory {
public:
    LayoutTestFactory(const GUID& type, bool everyHostKind, bool single)
        : m_type(type), m_every(everyHostKind), m_single(single) {}
    void GetViewType(GUID* out) override { *out = m_type; }
    CRuntimeClass* GetFrameClass(const GUID*) override { return nullptr; }
    CRuntimeClass* GetViewClass() override { return nullptr; }
    void GetDefaultHost(GUID* out) override { *out = layout::kMdiHost; }
    BOOL IsSingleInstance() override { return m_single; }
    // With m_every set, each host kind is accepted; otherwise the base class decides. The test
    // with project layouts off depends on this difference.
    BOOL SupportsHostKind(int kind) override { return m_every || CBaseAppViewFactory::SupportsHostKind(kind); }

private:
    GUID m_type;
    bool m_every, m_single;
};

// A view whose whole state is a byte vector. Tests fill it before writing, compare it after
// reading, and use the flags to make either direction fail.
class LayoutTestView : public CAppView {
public:
    LayoutTestView(int key, CBaseAppViewFactory* factory) : CAppView(key), m_factory(factory) {}
    CBaseAppViewFactory* GetFactory() override { return m_factory; }
    int GetViewCommandId() override { return GetViewKey(); }
    void GetViewTitle(CString& title) override { title = u"test view"; }
    BOOL SaveState(CFile* file, int mode) override {
        // The mode is noted before the failure check, so it can be read even after a refused save.
        lastSaveMode = mode;
        if (failSave) return FALSE;
        // An empty state succeeds without writing a byte, which is how a test gets a view that the
        // layout writer leaves out.
        return state.empty() || file->Write(state.data(), UINT(state.size()));
    }
    BOOL LoadState(CFile* file, const GUID*, DWORD size, int mode) override {
        lastLoadMode = mode;
        // Refuses before reading anything, so the file stays at the start of the state and the
        // reader must find the next record without the view's help.
        if (failLoad) return FALSE;
        state.resize(size);
        // The block's size sets the length of the state, and a short read counts as failure.
        return file->Read(state.data(), size) == size;
    }
    std::vector<BYTE> state;
    bool failSave = false, failLoad = false;
    int lastSaveMode = -1, lastLoadMode = -1;

private:
    CBaseAppViewFactory* m_factory;
};

// Views with their frames, made as the layout reader asks.
class LayoutTestHost : public ILayoutRestoreHost {
public:
    BOOL projectLayouts = TRUE;
    LONG trackCount = 3;
    // A start value that no test writes as an index, so -100 afterwards means SetCurrentTrackIndex
    // was not called.
    LONG currentIndex = -100;
    bool refuseCreate = false;
    // Works once: Make hands it to the next view it creates and clears it.
    bool failNextLoad = false;
    LayoutTestPlaces places;
    // The host owns every view and frame it makes until it is destroyed. The lists shown and
    // discarded hold plain pointers into views, so a discarded view can still be examined.
    std::vector<std::unique_ptr<LayoutTestView>> views;
    std::vector<std::unique_ptr<CBaseAppFrame>> frames;
    std::vector<LayoutTestView*> shown, discarded;
    GUID dockSite{};  // where the dock bars remember the floating frames were docked

    BOOL ProjectLayoutsLoaded() override { return projectLayouts; }
    LONG GetTrackCount() override { return trackCount; }
    void SetCurrentTrackIndex(LONG index) override { currentIndex = index; }
    CBaseAppView* CreateView(CBaseAppViewFactory* factory, const GUID* host) override {
        if (refuseCreate) return nullptr;
        // A null host, or a GUID other than kFloatingHost, gives an MDI frame.
        return Make(factory, host && *host == layout::kFloatingHost);
    }
    void DiscardView(CBaseAppView* view) override { discarded.push_back(static_cast<LayoutTestView*>(view)); }
    void ShowRestoredView(CBaseAppView* view) override {
        // The position is restored only here, once the frame has its record, so tests can ask
        // IsFloating of the views in shown.
        view->GetHostFrame()->RestorePosition();
        shown.push_back(static_cast<LayoutTestView*>(view));
    }

    // Builds a view with its frame and links the two. Tests call it directly to set up views for
    // writing; CreateView calls it while a layout is read.
    LayoutTestView* Make(CBaseAppViewFactory* factory, bool floating) {
        GUID type;
        factory->GetViewType(&type);
        // The mask keeps the key in 15 bits, so it is a positive int whatever the GUID's first
        // field holds.
        views.push_back(std::make_unique<LayoutTestView>(int(type.Data1 & 0x7FFF), factory));
        if (floating) {
            frames.push_back(std::make_unique<LayoutTestFloatingFrame>(&places));
            // The docking record holds a floating flag, a placement and a lock but no dock site,
            // so the site has to be given to the frame separately.
            frames.back()->SetDockPosition(&dockSite);
        } else
            frames.push_back(std::make_unique<LayoutTestMdiFrame>());
        views.back()->SetHostFrame(frames.back().get());
        views.back()->failLoad = failNextLoad;
        failNextLoad = false;
        return views.back().get();
    }
};

// Three factories registered under their command ids, plus helpers that write and read a layout in
// memory. The registry is declared after the factories whose addresses it is given, so it is
// destroyed before them.
struct LayoutFixture : ::testing::Test {
    LayoutTestFactory a{kGuidA, false, true};
    LayoutTestFactory b{kGuidB, false, false};
    LayoutTestFactory c{kGuidC, true, true};  // restored in every host kind
    CViewRegistry registry;
    LayoutFixture() {
        registry.Register(32826, &a);
        registry.Register(32803, &b);
        registry.Register(33428, &c);
    }

    static WINDOWPLACEMENT Placement(LONG l, LONG t, LONG r, LONG bt) {
        WINDOWPLACEMENT wp{};
        // 44 is the size of a WINDOWPLACEMENT: three 4-byte fields, two points of 8 bytes and a
        // rectangle of 16.
        wp.length = 44;
        wp.showCmd = 1;
        wp.ptMinPosition = {-1, -1};
        wp.ptMaxPosition = {-1, -1};
        wp.rcNormalPosition = {l, t, r, bt};
        return wp;
    }

    // An MDI view (locked), a floating one and a docked one, each with a few state bytes.
    void MakeThree(LayoutTestHost& host) {
        LayoutTestView* mdi = host.Make(&a, false);
        // The three states have different lengths, 3, 5 and 1 bytes, so a mixed-up block or a
        // wrong size shows in the comparisons.
        mdi->state = {1, 2, 3};
        mdi->GetHostFrame()->SetLocked(1);
        LayoutTestView* fl = host.Make(&b, true);
        fl->state = {4, 5, 6, 7, 8};
        auto* flFrame = static_cast<LayoutTestFloatingFrame*>(fl->GetHostFrame());
        WINDOWPLACEMENT wp = Placement(100, 120, 500, 420);
        flFrame->SetWindowPlacement(&wp);
        // The floating rectangle equals the normal position set just before, so the record written
        // holds 100,120,500,420 whichever of the two it is taken from.
        flFrame->Float(&wp.rcNormalPosition);
        LayoutTestView* docked = host.Make(&c, true);
        docked->state = {9};
        auto* dkFrame = static_cast<LayoutTestFloatingFrame*>(docked->GetHostFrame());
        WINDOWPLACEMENT wp2 = Placement(30, 40, 230, 140);
        dkFrame->SetWindowPlacement(&wp2);
        // The site has the same GUID as the view's type. The round-trip test registers and
        // remembers it in the second host, so that the frame can dock there.
        dkFrame->Dock(&kGuidC, 0);
    }

    // Writes the host's views in the order they were made, which is the order the tests expect in
    // shown. The defaults are track index 1 and mode 0.
    std::vector<BYTE> Write(LayoutTestHost& host, LONG current = 1, int mode = 0) {
        std::vector<CBaseAppView*> list;
        for (auto& v : host.views) list.push_back(v.get());
        std::vector<BYTE> bytes;
        EXPECT_TRUE(WriteLayoutBytes(current, list, mode, &bytes));
        return bytes;
    }

    // The bytes are taken by value because CMemFile works directly on the buffer it is given: the
    // copy lives through the read and the caller's vector is not touched.
    BOOL Read(std::vector<BYTE> bytes, LayoutTestHost& host, int mode, CLayoutReadReport* report) {
        CMemFile file(bytes.data(), UINT(bytes.size()));
        return ReadWindowLayout(&file, mode, registry, &host, report);
    }
};

// Writes the bytes to a temporary file, runs the Python reader on it and returns what it prints.
// If no file can be made, status is left alone, so callers set it to -1 first and their check for
// 0 then fails.
std::string LayoutPython(const std::vector<BYTE>& bytes, int* status) {
    char path[] = "/tmp/talvo-layout-XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) return {};
    // The stream takes over the descriptor. fclose flushes and closes it, which must happen before
    // the reader opens the path.
    FILE* f = fdopen(fd, "wb");
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
    const std::string command = std::string("/usr/bin/python3 ") + TALVO_TEST_DATA +
                                "/../ui/framework/layout_reader.py " + path;
    const talvotest::ToolRun run = talvotest::RunTool(command);
    *status = run.status;
    remove(path);
    return run.out;
}

bool LayoutHavePython() { return talvotest::CheckPasses("/usr/bin/python3 -c 'import uuid'"); }

TEST_F(LayoutFixture, ARoundTripKeepsHostsPlacementsLocksAndStateAndAnOutsideReaderAgrees) {
    TALVO_REQUIRE_TOOL(LayoutHavePython(), "python3 is not installed");
    LayoutTestHost first;
    MakeThree(first);
    const std::vector<BYTE> bytes = Write(first);

    {
        int status = -1;
        const std::string printed = LayoutPython(bytes, &status);
        EXPECT_EQ(status, 0);
        // The exact text pins the format down from outside: a mistake made alike by the C++ writer
        // and reader would survive a round trip but not this comparison.
        EXPECT_EQ(printed,
                  "header\n"
                  "current-track 1\n"
                  "instance mdi\n"
                  "view {11111111-2222-3333-0102-030405060708} 3\n"
                  "frame mdi version=1 lock=1\n"
                  "instance floating\n"
                  "view {44444444-5555-6666-090A-0B0C0D0E0F10} 5\n"
                  "frame docking version=2 floating=1 placement=44,0,1,-1,-1,-1,-1,100,120,500,420 lock=0\n"
                  "instance floating\n"
                  "view {77777777-8888-9999-1112-131415161718} 1\n"
                  "frame docking version=2 floating=0 placement=44,0,1,-1,-1,-1,-1,30,40,230,140 lock=0\n"
                  "terminator\n");
    }

    LayoutTestHost second;
    // Docking needs both settings: the site must be registered, and the frame must remember it.
    // They are set before the read because Make passes dockSite on as it creates each frame.
    second.places.sites = {kGuidC};
    second.dockSite = kGuidC;
    CLayoutReadReport report;
    ASSERT_TRUE(Read(bytes, second, 0, &report));
    EXPECT_EQ(report.restored, 3);
    EXPECT_EQ(second.currentIndex, 1);
    ASSERT_EQ(second.shown.size(), 3u);
    EXPECT_EQ(second.shown[0]->state, (std::vector<BYTE>{1, 2, 3}));
    EXPECT_EQ(second.shown[0]->GetHostFrame()->GetLockState(), 1);
    EXPECT_EQ(second.shown[0]->GetHostFrame()->GetHostGuid(), layout::kMdiHost);
    EXPECT_EQ(second.shown[1]->state, (std::vector<BYTE>{4, 5, 6, 7, 8}));
    WINDOWPLACEMENT wp;
    second.shown[1]->GetHostFrame()->GetWindowPlacement(&wp);
    EXPECT_TRUE(second.shown[1]->GetHostFrame()->IsFloating());
    EXPECT_EQ(wp.rcNormalPosition.left, 100);
    EXPECT_EQ(wp.rcNormalPosition.bottom, 420);
    // Make starts these frames as floating, so FALSE here means the record and the remembered site
    // really docked it.
    EXPECT_FALSE(second.shown[2]->GetHostFrame()->IsFloating());  // back in its dock site
    // Written again, the restored views give the same bytes up to the docked frame (whose live
    // placement is the dock bar's business).
    const std::vector<BYTE> again = Write(second);
    // The sum is 264 bytes: 16 for the header GUID and 24 for the track record, then 40 + 23 + 24
    // for the MDI view's instance, block and frame, and 40 + 25 + 72 for the floating view's. A
    // block is 20 bytes of tag and size plus the state, so 3 state bytes make 23.
    const size_t upToDocked = 16 + 24 + 40 + 23 + 24 + 40 + 25 + 72;
    // Only the content of the docked part may differ. Its length must not, since a docking record
    // has a fixed size.
    ASSERT_EQ(again.size(), bytes.size());
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.begin() + upToDocked, again.begin()));
}

TEST_F(LayoutFixture, HeaderAndTerminatorAloneOpenNothing) {
    LayoutTestHost empty;
    const std::vector<BYTE> bytes = Write(empty, -1);
    LayoutTestHost host;
    // A null report is accepted, here and in other tests that only need the return value.
    EXPECT_TRUE(Read(bytes, host, 1, nullptr));
    EXPECT_TRUE(host.views.empty());
    EXPECT_EQ(host.currentIndex, -100);  // modes other than 0 only consume the index
}

// Splices a block of an unknown type, with a docking frame record after it, between two views.
TEST_F(LayoutFixture, SkippedBlocksTakeTheirFrameRecordAlongAndLaterViewsAreRestored) {
    LayoutTestHost first;
    MakeThree(first);
    std::vector<BYTE> bytes = Write(first);
    // Rewrite the first view's type to one no factory takes: its MDI record must be skipped too.
    const size_t firstBlockTag = 16 + 24 + 40;
    // The file is attached to the vector's own memory, so writing the GUID changes bytes in place
    // and keeps the length.
    CMemFile patch(bytes.data(), UINT(bytes.size()));
    patch.Seek(LONGLONG(firstBlockTag), CFile::begin);
    layout::WriteGuid(&patch, kGuidUnknown);

    LayoutTestHost host;
    CLayoutReadReport report;
    EXPECT_TRUE(Read(bytes, host, 1, &report));
    EXPECT_EQ(report.unknownBlocks, 1);
    // Both later views come back only if the reader also steps over the 24-byte MDI frame record
    // after the unknown block; otherwise it would look for the next record at the wrong place.
    EXPECT_EQ(report.restored, 2);
    ASSERT_EQ(host.shown.size(), 2u);
    EXPECT_EQ(host.shown[0]->state, (std::vector<BYTE>{4, 5, 6, 7, 8}));
    EXPECT_EQ(host.shown[1]->state, (std::vector<BYTE>{9}));
}

TEST_F(LayoutFixture, WithProjectLayoutsOffOnlyEveryHostTypesComeBackButFilesRestoreAll) {
    LayoutTestHost first;
    MakeThree(first);
    first.Make(&a, false)->state = {42};  // one more after the refused ones
    first.views.back()->GetHostFrame()->SetLocked(0);
    const std::vector<BYTE> bytes = Write(first);

    LayoutTestHost off;
    off.projectLayouts = FALSE;
    CLayoutReadReport report;
    EXPECT_TRUE(Read(bytes, off, 0, &report));
    // The stream holds types a, b, c and a again. In mode 0 with project layouts off, only c,
    // which accepts every host kind, is restored, and the other three are counted as refused.
    EXPECT_EQ(report.refusedHosts, 3);
    ASSERT_EQ(off.shown.size(), 1u);
    EXPECT_EQ(off.shown[0]->state, (std::vector<BYTE>{9}));

    LayoutTestHost file;
    file.projectLayouts = FALSE;
    // Mode 1 is the mode of a layout file, where the same setting does not hold views back: all
    // four return.
    EXPECT_TRUE(Read(bytes, file, 1, nullptr));
    EXPECT_EQ(file.shown.size(), 4u);
    EXPECT_EQ(file.shown[3]->state, (std::vector<BYTE>{42}));
}

TEST_F(LayoutFixture, TruncationAtEveryOffsetIsReportedAndKeepsTheViewsBeforeIt) {
    LayoutTestHost first;
    MakeThree(first);
    const std::vector<BYTE> bytes = Write(first);
    int lastRestored = 0;
    // Each proper prefix is tried, from no bytes at all to everything but the last one, and each
    // must be reported as damaged.
    for (size_t cut = 0; cut < bytes.size(); ++cut) {
        std::vector<BYTE> part(bytes.begin(), bytes.begin() + cut);
        LayoutTestHost host;
        CLayoutReadReport report;
        EXPECT_FALSE(Read(part, host, 1, &report)) << cut;
        EXPECT_TRUE(report.damaged) << cut;
        EXPECT_GE(report.restored, lastRestored) << cut;  // never fewer views with more bytes
        lastRestored = report.restored;
    }
    // The last cut, one byte short, ends inside the 20-byte terminator, behind the third view's
    // complete frame record.
    EXPECT_EQ(lastRestored, 3);  // cut only in the terminator: every view is back
}

TEST_F(LayoutFixture, ASizePastTheEndStopsTheReader) {
    LayoutTestHost first;
    MakeThree(first);
    // Each offset is the size field that follows a record's 16-byte GUID: 32 for the track record,
    // 56 for the first instance and 96 for the first view block.
    for (size_t sizeField : {size_t(16 + 16), size_t(16 + 24 + 16), size_t(16 + 24 + 40 + 16)}) {
        std::vector<BYTE> bytes = Write(first);
        CMemFile patch(bytes.data(), UINT(bytes.size()));
        patch.Seek(LONGLONG(sizeField), CFile::begin);
        // A size far beyond the data that is still positive as a signed 32-bit number. Added to
        // the file position it passes 0x7FFFFFFF, so it also probes the bounds check for overflow.
        layout::WriteU32(&patch, 0x7FFFFFF0);
        LayoutTestHost host;
        CLayoutReadReport report;
        EXPECT_FALSE(Read(bytes, host, 0, &report)) << sizeField;
        EXPECT_TRUE(report.damaged) << sizeField;
        // The size must be checked before a view is made: even with the damage in the view block
        // itself, no view exists afterwards.
        EXPECT_TRUE(host.views.empty()) << sizeField;
    }
}

TEST_F(LayoutFixture, CurrentTrackIndexOutOfRangeSelectsTheFirstTrack) {
    struct Case {
        LONG written, tracks, expected;
    } cases[] = {{1, 3, 1}, {-1, 3, 0}, {0x7FFFFFFF, 3, 0}, {3, 3, 0}, {-1, 0, -100}, {2, 0, -100}};
    for (const Case& k : cases) {
        LayoutTestHost none;
        const std::vector<BYTE> bytes = Write(none, k.written);
        LayoutTestHost host;
        host.trackCount = k.tracks;
        EXPECT_TRUE(Read(bytes, host, 0, nullptr));
        EXPECT_EQ(host.currentIndex, k.expected) << k.written << " of " << k.tracks;
    }
}

// The older forms: no instance record, the host at the start of the view block, and the old frame.
TEST_F(LayoutFixture, OldStreamsWithTheHostInTheBlockAndOldFrameRecordsAreRead) {
    // The stream is put together by hand, since the writer produces the newer records only. It
    // also has no track record between the header and the first block.
    CMemFile file(1024);
    layout::WriteGuid(&file, layout::kHeader);
    // In this form the size counts the 16-byte host GUID as well, so 18 means two bytes of state.
    layout::WriteHeader(&file, {kGuidB, 16 + 2});
    layout::WriteGuid(&file, layout::kFloatingHost);
    const BYTE state[2] = {7, 7};
    file.Write(state, 2);
    layout::WriteGuid(&file, layout::kOldFrame);
    // The contents are arbitrary filler: the old record's 72 bytes are passed over, and a wrong
    // count would put the next header out of step.
    const std::vector<BYTE> skipped(72, 0xEE);
    file.Write(skipped.data(), 72);
    // A one-byte block has no room for a host GUID, and its view comes back in an MDI frame.
    layout::WriteHeader(&file, {kGuidA, 1});
    file.Write(state, 1);
    layout::WriteGuid(&file, layout::kOldFrame);
    file.Write(skipped.data(), 72);
    layout::WriteHeader(&file, {layout::kTerminator, 0});
    file.SeekToBegin();

    LayoutTestHost host;
    CLayoutReadReport report;
    EXPECT_TRUE(ReadWindowLayout(&file, 1, registry, &host, &report));
    ASSERT_EQ(host.shown.size(), 2u);
    EXPECT_EQ(host.shown[0]->GetHostFrame()->GetHostGuid(), layout::kFloatingHost);
    EXPECT_EQ(host.shown[0]->state, (std::vector<BYTE>{7, 7}));
    EXPECT_EQ(host.shown[1]->GetHostFrame()->GetHostGuid(), layout::kMdiHost);
    EXPECT_EQ(host.shown[1]->state, (std::vector<BYTE>{7}));
}

TEST_F(LayoutFixture, AViewThatRefusesItsStateIsDiscardedAndTheNextOneStillComes) {
    LayoutTestHost first;
    MakeThree(first);
    const std::vector<BYTE> bytes = Write(first);
    LayoutTestHost host;
    host.failNextLoad = true;
    CLayoutReadReport report;
    // One refused state makes the whole read return FALSE, although the two other views are
    // restored and shown.
    EXPECT_FALSE(Read(bytes, host, 1, &report));
    EXPECT_EQ(report.failedViews, 1);
    EXPECT_EQ(host.discarded.size(), 1u);
    EXPECT_EQ(host.shown.size(), 2u);

    LayoutTestHost refusing;
    refusing.refuseCreate = true;
    // A host that makes no view at all leads to FALSE as well.
    EXPECT_FALSE(Read(bytes, refusing, 1, &report));
}

TEST_F(LayoutFixture, AFailedWriteKeepsTheOldBytesAndAnEmptyViewLeavesNoTrace) {
    LayoutTestHost host;
    MakeThree(host);
    std::vector<BYTE> old = {1, 2, 3};
    // The second of three views fails, so the first has already been saved by then. The output
    // vector must still hold its old contents.
    host.views[1]->failSave = true;
    std::vector<CBaseAppView*> list;
    for (auto& v : host.views) list.push_back(v.get());
    EXPECT_FALSE(WriteLayoutBytes(0, list, 0, &old));
    EXPECT_EQ(old, (std::vector<BYTE>{1, 2, 3}));

    host.views[1]->failSave = false;
    host.views[1]->state.clear();
    host.views[2]->state.clear();  // the last view writes nothing: the stream still ends at its terminator
    const std::vector<BYTE> bytes = Write(host);
    // 147 bytes: header, track record, the MDI view's instance, its block of 20 + 3, its 24-byte
    // frame and the 20-byte terminator. The two empty views leave neither an instance nor a frame
    // record.
    EXPECT_EQ(bytes.size(), size_t(16 + 24 + 40 + 20 + 3 + 24 + 20));
    LayoutTestHost back;
    CLayoutReadReport report;
    EXPECT_TRUE(Read(bytes, back, 0, &report));
    EXPECT_EQ(report.restored, 1);
}

TEST_F(LayoutFixture, AnMdiFrameConsumesADockingRecordWhole) {
    LayoutTestPlaces places;
    LayoutTestFloatingFrame floating(&places);
    floating.SetLocked(1);
    CMemFile file(1024);
    ASSERT_TRUE(floating.SaveState(&file));
    // 16 bytes of GUID, then 4 each for version and floating flag, 44 for the placement and 4 for
    // the lock.
    EXPECT_EQ(file.GetLength(), 72u);
    file.SeekToBegin();
    LayoutTestMdiFrame mdi;
    EXPECT_TRUE(mdi.LoadState(&file));
    // The MDI frame has to read past the whole foreign record, or the next record in a layout
    // would be looked for in the middle of this one.
    EXPECT_EQ(file.GetPosition(), 72u);
    EXPECT_EQ(mdi.GetLockState(), 0);  // what the throw-away frame read is dropped

    // A record cut short changes nothing and leaves the position at its start.
    CMemFile shortFile(1024);
    floating.SaveState(&shortFile);
    // 60 bytes end inside the placement, which covers bytes 24 to 67, so the lock at the end is
    // missing as well.
    shortFile.SetLength(60);
    shortFile.SeekToBegin();
    LayoutTestFloatingFrame other(&places);
    EXPECT_FALSE(other.LoadState(&shortFile));
    EXPECT_EQ(shortFile.GetPosition(), 0u);
    // The record was saved with lock 1, so 0 shows that nothing from the incomplete record was
    // taken over.
    EXPECT_EQ(other.GetLockState(), 0);
}

TEST(LayoutPlacement, DefaultFloatingRectanglesCascadeInNineStepsAndOffScreenOnesComeBack) {
    const RECT client{100, 50, 900, 650};
    int counter = 0;
    for (int i = 0; i < 10; ++i) {
        const RECT r = DefaultFloatingRect(&counter, &client, 20);
        // Each call moves the rectangle 30 pixels right and down. The ninth is offset by 240, and
        // the tenth starts again at the client corner.
        const int step = (i % 9) * 30;
        EXPECT_EQ(r.left, 100 + step) << i;
        EXPECT_EQ(r.top, 50 + step) << i;
        // The size is three quarters of the client area: 800 x 600 gives 600 x 450.
        EXPECT_EQ(r.right, 600 + 100 + step) << i;
        EXPECT_EQ(r.bottom, 450 + 50 + step) << i;
    }
    // Without a client rectangle there is no cascade, and the counter keeps its value.
    int none = 5;
    const RECT plain = DefaultFloatingRect(&none, nullptr, 20);
    EXPECT_EQ(plain.right, 400);
    EXPECT_EQ(none, 5);

    const std::vector<RECT> areas{RECT{0, 0, 1920, 1080}, RECT{1920, 0, 3200, 1024}};
    struct Case {
        RECT in, out;
    } cases[] = {
        {{2000, 100, 2400, 300}, {2000, 100, 2400, 300}},  // on the second monitor: kept
        {{-5000, -5000, -4600, -4800}, {0, 0, 400, 200}},  // off every monitor
        {{4000, 0, 9000, 3000}, {0, 0, 1920, 1080}},       // too large as well
    };
    for (const Case& k : cases) {
        // A rectangle off every area keeps its size if it can: 400 x 200 moves to the corner of
        // the first area, while 5000 x 3000 is cut down to 1920 x 1080.
        const RECT r = BringOnScreen(k.in, areas);
        EXPECT_EQ(r.left, k.out.left);
        EXPECT_EQ(r.top, k.out.top);
        EXPECT_EQ(r.right, k.out.right);
        EXPECT_EQ(r.bottom, k.out.bottom);
    }
}

TEST(LayoutNames, BlanksAreTrimmedAndReservedCharactersRejected) {
    struct Case {
        const char16_t* name;
        bool valid;
        const char16_t* trimmed;
    } cases[] = {{u"  Mixing  ", true, u"Mixing"}, {u"   ", false, u""}, {u"a/b", false, u"a/b"},
                 {u"a\\b", false, u"a\\b"}, {u"a:b", false, u"a:b"}, {u"a*", false, u"a*"},
                 {u"?", false, u"?"}, {u"\"q\"", false, u"\"q\""}, {u"<x>", false, u"<x>"},
                 {u"p|q", false, u"p|q"}, {u"Tracking 2", true, u"Tracking 2"}};
    for (const Case& k : cases) {
        CString name(k.name);
        // The check trims the string it is given, so the text compared below is the result of this
        // call. Blanks inside a name, as in "Tracking 2", stay.
        EXPECT_EQ(IsValidLayoutName(name) != FALSE, k.valid);
        EXPECT_TRUE(name == CString(k.trimmed));
    }
}

}  // namespace

namespace {

TEST_F(LayoutFixture, ALayoutFileRoundTripsAndAFailedWriteKeepsTheOldFile) {
    TALVO_REQUIRE_TOOL(LayoutHavePython(), "python3 is not installed");
    const char* home = std::getenv("TALVO_HOME");
    ASSERT_NE(home, nullptr);
    const std::string path = std::string(home) + "/Mixing.lay";
    // Widening byte by byte gives the right UTF-16 text for an ASCII path, which TALVO_HOME is
    // taken to be.
    const std::u16string wide(path.begin(), path.end());
    LayoutTestHost first;
    MakeThree(first);
    std::vector<CBaseAppView*> list;
    for (auto& v : first.views) list.push_back(v.get());
    ASSERT_TRUE(WriteLayoutFile(wide.c_str(), 1, list, 1));
    EXPECT_EQ(first.views[0]->lastSaveMode, 1);

    FILE* f = fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    std::vector<BYTE> onDisk(4096);
    // The buffer is larger than the layout, which is a few hundred bytes, and is then cut to the
    // count actually read.
    onDisk.resize(fread(onDisk.data(), 1, onDisk.size(), f));
    fclose(f);
    {
        int status = -1;
        const std::string printed = LayoutPython(onDisk, &status);
        EXPECT_EQ(status, 0);
        EXPECT_NE(printed.find("instance floating\n"), std::string::npos);
        // "terminator" and its newline are 11 characters, so this checks that the terminator is
        // the last record.
        EXPECT_EQ(printed.substr(printed.size() - 11), "terminator\n");
    }

    // The last view fails, when two views have already been saved, so a writer that wrote straight
    // into the file would have damaged it by now.
    first.views[2]->failSave = true;
    EXPECT_FALSE(WriteLayoutFile(wide.c_str(), 1, list, 1));
    f = fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    std::vector<BYTE> after(4096);
    after.resize(fread(after.data(), 1, after.size(), f));
    fclose(f);
    EXPECT_EQ(after, onDisk);

    LayoutTestHost back;
    CLayoutReadReport report;
    EXPECT_TRUE(ReadLayoutFile(wide.c_str(), registry, &back, &report));
    EXPECT_EQ(report.restored, 3);
    // ReadLayoutFile takes no mode from its caller; the views are loaded with mode 1.
    EXPECT_EQ(back.shown[0]->lastLoadMode, 1);
    // A file that cannot be opened gives FALSE, not an empty layout.
    EXPECT_FALSE(ReadLayoutFile(u"/nonexistent/x.lay", registry, &back, &report));
}

}  // namespace
