// Feeds arbitrary bytes to the window-layout reader as a project's layout (mode 0, with project
// layouts on or off) or a layout file (mode 1). Views and frames are plain objects that keep what
// they are given. Any outcome but a crash, a sanitizer report or a hang is fine.
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/mfc/MemFile.h"
#include "ui/framework/views/AppView.h"
#include "ui/framework/views/AppViewFactory.h"
#include "ui/framework/views/BaseAppFrame.h"
#include "ui/framework/views/LayoutFormat.h"
#include "ui/framework/views/WindowLayout.h"

namespace {

struct FuzzPlaces final : IDockingFramePlaces {
    // Matches the Data1 of the third factory's type below, so a layout can name a site that is
    // accepted as well as ones that are refused.
    BOOL IsRegisteredDockSite(const GUID& site) override { return site.Data1 == 0x77777777; }
    RECT GetDefaultFloatingRect() override { return RECT{0, 0, 400, 200}; }
    std::vector<RECT> GetWorkAreas() override { return {RECT{0, 0, 1920, 1080}}; }
};

struct FuzzMdiFrame final : CBaseAppMDIFrame {
    void GetWindowPlacement(WINDOWPLACEMENT* out) override { *out = m_placement; }
    void CloseFrame() override {}
    void ActivateFrame() override {}
};

struct FuzzFloatingFrame final : CBaseAppDockingFrame {
    FuzzPlaces places;
    void GetWindowPlacement(WINDOWPLACEMENT* out) override { *out = m_placement; }
    void CloseFrame() override {}
    void ActivateFrame() override {}
    // ShowRestoredView calls the form without arguments through the base frame; this override
    // hands on the fixed places, so a floating position is worked out without a real desktop.
    void RestorePosition() override { CBaseAppDockingFrame::RestorePosition(&places); }
};

struct FuzzFactory final : CBaseAppViewFactory {
    FuzzFactory(const GUID& type, bool every) : type(type), every(every) {}
    void GetViewType(GUID* out) override { *out = type; }
    CRuntimeClass* GetFrameClass(const GUID*) override { return nullptr; }
    CRuntimeClass* GetViewClass() override { return nullptr; }
    void GetDefaultHost(GUID* out) override { *out = layout::kMdiHost; }
    // With every set, any host kind passes; otherwise the base class decides.
    BOOL SupportsHostKind(int kind) override { return every || CBaseAppViewFactory::SupportsHostKind(kind); }
    GUID type;
    bool every;
};

struct FuzzView final : CAppView {
    FuzzView(CBaseAppViewFactory* factory) : CAppView(1), factory(factory) {}
    CBaseAppViewFactory* GetFactory() override { return factory; }
    int GetViewCommandId() override { return 1; }
    void GetViewTitle(CString& title) override { title = u"fuzz"; }
    BOOL LoadState(CFile* file, const GUID*, DWORD size, int) override {
        // Reads at most a little, sometimes more than its block, as a careless view might.
        BYTE buffer[64];
        // Never above 64, so the read fits the buffer: a size of 70 asks for 64 bytes, while 100
        // asks for 3 and leaves the rest of the block unread.
        const UINT want = size % 97 < 64 ? size % 97 : 64;
        // A short read still reports success when size is a multiple of 5, so the reader meets
        // views that claim to have loaded without getting their bytes.
        return file->Read(buffer, want) == want || size % 5 == 0;
    }
    CBaseAppViewFactory* factory;
};

struct FuzzHost final : ILayoutRestoreHost {
    BOOL projectLayouts = TRUE;
    std::vector<std::unique_ptr<FuzzView>> views;
    std::vector<std::unique_ptr<CBaseAppFrame>> frames;
    BOOL ProjectLayoutsLoaded() override { return projectLayouts; }
    LONG GetTrackCount() override { return 4; }
    void SetCurrentTrackIndex(LONG index) override {
        // Valid indexes are 0 to 3, in step with GetTrackCount; the reader must have checked the
        // index before it calls.
        if (index < 0 || index >= 4) __builtin_trap();
    }
    CBaseAppView* CreateView(CBaseAppViewFactory* factory, const GUID* host) override {
        // Bounds what one input can allocate: the check comes before the push, so the 1001st view
        // is still made and the next request gets null.
        if (views.size() > 1000) return nullptr;
        views.push_back(std::make_unique<FuzzView>(factory));
        // A null host gets an MDI frame, as does any host other than the floating one.
        if (host && *host == layout::kFloatingHost)
            frames.push_back(std::make_unique<FuzzFloatingFrame>());
        else
            frames.push_back(std::make_unique<FuzzMdiFrame>());
        // The view gets a plain pointer; both objects stay owned by this host, at fixed addresses
        // even when the vectors grow.
        views.back()->SetHostFrame(frames.back().get());
        return views.back().get();
    }
    // A discarded view stays in the list until the host goes, so it still counts towards the
    // limit.
    void DiscardView(CBaseAppView*) override {}
    void ShowRestoredView(CBaseAppView* view) override { view->GetHostFrame()->RestorePosition(); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static FuzzFactory a({0x11111111, 0x2222, 0x3333, {1, 2, 3, 4, 5, 6, 7, 8}}, false);
    static FuzzFactory b({0x44444444, 0x5555, 0x6666, {9, 10, 11, 12, 13, 14, 15, 16}}, false);
    static FuzzFactory c({0x77777777, 0x8888, 0x9999, {17, 18, 19, 20, 21, 22, 23, 24}}, true);
    // The registry is given the factories' addresses, so they are static too.
    static CViewRegistry registry = [] {
        CViewRegistry r;
        r.Register(32826, &a);
        r.Register(32803, &b);
        r.Register(33428, &c);
        return r;
    }();
    // The stream starts with its header; the setup comes from the length so seeds stay plain.
    std::vector<BYTE> bytes(data, data + size);
    CMemFile file(bytes.data(), UINT(bytes.size()));
    FuzzHost host;
    // Sizes 6 to 9 cover every pairing with the mode below: 6 is off with mode 0, 7 on with 1, 8
    // on with 0, 9 off with 1.
    host.projectLayouts = size % 3 != 0;
    CLayoutReadReport report;
    ReadWindowLayout(&file, int(size % 2), registry, &host, &report);
    return 0;
}
