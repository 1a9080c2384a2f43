// The synth rack view: every soft synth of the project's rack as one strip, one strip a row two
// lines high, in rack order. A click picks the current synth (its MIDI track becomes the current
// track) and works the strip's mute, solo and connect buttons; the view's keys step through the
// strips and work the current one. It follows the rack through the rack's advise interface. Rack
// edits made here are no undo steps: they only mark the project modified.
#pragma once

#include <map>
#include <string>
#include <cstring>
#include <memory>

#include "app/FloatingFrame.h"
#include "app/PresetMgr.h"
#include "app/views/synthrack/SynthRackLayout.h"
#include "midiplugins/synth/SynthRackFaces.h"
#include "platform/com/Guid.h"
#include "platform/mfc/String.h"
#include "platform/mfc/Menu.h"
#include "platform/mfc/View.h"
#include "ui/framework/bars/FlatBar.h"
#include "ui/framework/dialogs/OurToolTipCtrl.h"
#include "ui/framework/views/AppView.h"
#include "ui/framework/views/AppViewFactory.h"
#include "ui/framework/views/ChildFrame.h"

class CFenwirthDoc;
class CSeq;
class CSynthRack;
class CSynthRackView;

struct SynthIdLess {
    bool operator()(const GUID& a, const GUID& b) const { return std::memcmp(&a, &b, sizeof a) < 0; }
};

// One synth's row: no window, drawn into the view's DC and given the view's mouse events.
class CSynthRackStrip final : public IAdviseNewPreset {
public:
    enum Hit { kNone = 0, kHandle = 1, kMute = 2, kSolo = 3, kConnect = 4, kName = 5, kPreset = 6, kContainer = 7 };

    CSynthRackStrip(CSynthRackView* view, const GUID& synthId, int rackIndex, int displayNumber);
    ~CSynthRackStrip();
    CSynthRackStrip(const CSynthRackStrip&) = delete;
    CSynthRackStrip& operator=(const CSynthRackStrip&) = delete;

    // The synth's preset store, when it can give and take its state: E_FAIL when it cannot be had.
    HRESULT BindPresetManager();
    BOOL HasPresets() const { return m_presets != nullptr; }
    // The current preset's name, or the text of a synth without presets.
    CString PresetText() const;
    void ShowPresetMenu();
    void StepPreset(int delta);
    void OnPresetLoaded() override;
    void OnPresetListChanged() override;
    void OnPresetNameChanged() override;

    // Everything a strip's pixels depend on: the same look drawn at the same place needs no
    // drawing again.
    struct Look {
        RECT rect{};
        int display = -1;
        BOOL current = FALSE, muted = FALSE, soloed = FALSE, connected = FALSE, inRack = FALSE;
        DWORD freeze = 0;
        std::u16string name;
        CString preset;
        bool operator==(const Look& o) const {
            return std::memcmp(&rect, &o.rect, sizeof rect) == 0 && display == o.display && current == o.current &&
                   muted == o.muted && soloed == o.soloed && connected == o.connected && inRack == o.inRack &&
                   freeze == o.freeze && name == o.name && preset == o.preset;
        }
    };
    Look LookNow(BOOL current);

    void Layout(const RECT& r);
    void Draw(HDC dc, const Look& look);
    void Invalidate();
    int HitTest(POINT p) const;
    int OnLButtonDown(POINT p);
    int OnLButtonDblClk(POINT p);
    int OnLButtonUp(POINT p);

    void ToggleMute();
    void ToggleSolo();
    void ToggleConnect();
    BOOL IsMuted();
    BOOL IsSoloed();
    BOOL IsConnected();
    BOOL IsInRackContainer();
    DWORD FreezeState();

    // The tips of the strip's widgets: mute, solo, connect, name, preset, container, freeze.
    static constexpr int kTools = 7;
    UINT GetToolId(int i) const { return m_tools[i]; }
    RECT GetToolRect(int i) const;
    BOOL OwnsTool(UINT id) const;
    CString GetToolTipText(UINT id);
    BOOL m_toolsAdded = FALSE;

    void MarkMuteStale() { m_muteStale = TRUE; }
    void MarkSoloStale() { m_soloStale = TRUE; }
    const GUID& GetSynthId() const { return m_id; }
    int GetRackIndex() const { return m_rackIndex; }
    void SetRackIndex(int i) { m_rackIndex = i; }
    int GetDisplayNumber() const { return m_display; }
    void SetDisplayNumber(int n) { m_display = n; }
    const RECT& GetRect() const { return m_rect; }
    const SynthStripRects& GetWidgets() const { return m_widgets; }

private:
    CSynthRack* Rack() const;
    CSeq* Project() const;
    void Toggle(bool solo);

    CSynthRackView* m_view;
    GUID m_id;
    int m_rackIndex;
    int m_display;
    BOOL m_muted = FALSE, m_muteStale = TRUE;
    BOOL m_soloed = FALSE, m_soloStale = TRUE;
    RECT m_rect{};
    SynthStripRects m_widgets{};
    UINT m_tools[kTools] = {};
    POINT m_pressedAt{-1, -1};
    BOOL m_pressed = FALSE;
    CPresetMgr* m_presets = nullptr;
    IPersistStream* m_persist = nullptr;
    std::unique_ptr<CPersistPresetTarget> m_target;
};

class CSynthRackView : public CView, public CAppView, public ISoftSynthAdvise {
    DECLARE_DYNCREATE(CSynthRackView)
public:
    CSynthRackView();
    ~CSynthRackView() override;

    void OnInitialUpdate() override;
    void OnUpdate(CView* sender, LPARAM hint, CObject* object) override;
    void OnDraw(CDC* pDC) override;
    BOOL PreTranslateMessage(MSG* msg) override;
    BOOL PreCreateWindow(CREATESTRUCT& cs) override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    // Every strip's widgets as tools of the tip, where they now are on the screen.
    void PlaceTools();

    CBaseAppViewFactory* GetFactory() override;
    int GetViewCommandId() override { return 33216; }
    void GetViewTitle(CString& title) override;
    BOOL LoadState(CFile* file, const GUID* blockType, DWORD size, int mode) override;
    BOOL SaveState(CFile* file, int mode) override;

    // ISoftSynthAdvise
    HRESULT OnSynthInserted(const GUID* classId, IUnknown* plugIn, CDxFilterCapsule* node, int index, LPCWSTR name,
                            const GUID* instanceId, const GUID* kind, DWORD kindParam, BOOL rackFlag) override;
    HRESULT OnSynthRemoved(const GUID* instanceId, int index, int firstOutputId, int lastOutputId) override;
    HRESULT OnSynthChanged(const GUID*, IUnknown*, CDxFilterCapsule*, int, LPCWSTR, const GUID*, BOOL) override {
        return S_OK;
    }
    HRESULT OnSynthMuteChanged(const GUID* instanceId) override;
    HRESULT OnSynthSoloChanged(const GUID* instanceId) override;
    HRESULT QueryDisconnect(const GUID*) override { return S_OK; }
    HRESULT QueryOutputsChange(const GUID*, int, int, int, int) override { return S_OK; }
    HRESULT OnSynthConnectChanged(const GUID* instanceId, BOOL connected) override;

    CFenwirthDoc* GetProjectDocument() const;
    CSynthRack* GetRack() const;
    CSynthRackStrip* GetCurrentStrip();
    CSynthRackStrip* GetStripAtRow(int row);
    CSynthRackStrip* GetStripAtY(int y);
    void SetCurrentSynth(const GUID& id);
    const GUID& GetCurrentSynth() const { return m_current; }
    int CountStrips(BOOL all) const;
    void SelectNextStrip();
    void SelectPreviousStrip();
    void SelectSynthTrack(const GUID& id);
    void Relayout(BOOL measure);
    int RowHeight() const;
    HFONT NameFont() const;
    HFONT NumberFont() const;
    const SynthStripMeasures& Measures() const { return m_measures; }

    int OnCreate(LPCREATESTRUCT lpcs);
    void OnDestroy();
    void OnSize(UINT nType, int cx, int cy);
    BOOL OnEraseBkgnd(CDC* pDC);
    void OnLButtonDown(UINT flags, CPoint point);
    void OnLButtonDblClk(UINT flags, CPoint point);
    void OnLButtonUp(UINT flags, CPoint point);
    void OnVScroll(UINT code, UINT position, CScrollBar* bar);
    BOOL OnMouseWheel(UINT flags, short delta, CPoint point);
    // The rack is taller than the view: how far down it is scrolled, in pixels.
    int GetScrollY() const { return m_scrollY; }
    void ScrollTo(int y);
    void UpdateScrollSizes();
    // The strip scrolled into sight when it is not.
    void EnsureVisible(CSynthRackStrip* strip);
    void OnNextStrip();
    void OnPreviousStrip();
    void OnToggleMute();
    void OnToggleSolo();
    void OnToggleConnect();
    void OnPresetStep(UINT id);
    void OnUpdateAlways(CCmdUI* cmdUI);

    // The rack's bar: a synth put in from its menu, the current one taken out, its property
    // page, the insert options and the freeze menu.
    void OnInsertMenu();
    void OnUpdateInsertMenu(CCmdUI* cmdUI);
    void OnDeleteSynth();
    void OnUpdateDeleteSynth(CCmdUI* cmdUI);
    void OnSynthProperties();
    void OnUpdateSynthProperties(CCmdUI* cmdUI);
    void OnInsertOptions();
    void OnFreezeMenu();
    void OnUpdateFreezeMenu(CCmdUI* cmdUI);
    // The rack's synth list as the bar's Insert button drops it.
    void BuildInsertMenu();
    void DeleteCurrentSynth();

protected:
    DECLARE_MESSAGE_MAP()

private:
    BOOL AddStrip(const GUID& id, int rackIndex, int displayNumber);
    BOOL CreateBar();
    // Edits of the rack wait while the transport plays or records.
    BOOL MayEditRack() const;
    // The chosen item of a menu dropped below the bar's button of that command (0: none).
    UINT DropMenu(UINT buttonId, CMenu* menu);
    void BuildStrips();
    void DeleteStrips();

    GUID m_current{};
    std::map<GUID, std::unique_ptr<CSynthRackStrip>, SynthIdLess> m_strips;
    SynthStripMeasures m_measures{};
    CSynthRack* m_advised = nullptr;
    HACCEL m_accel = nullptr;
    CFlatBar m_toolbar;
    COurToolTipCtrl m_tips;
    CMenu m_insertMenu;
    BOOL m_initialised = FALSE;
    int m_scrollY = 0;
    void FreeBackBuffer();
    HDC m_backDC = nullptr;
    HBITMAP m_backBitmap = nullptr;
    HGDIOBJ m_backOld = nullptr;
    SIZE m_backSize{};
    // What the kept back buffer shows of each strip, and at which scroll position.
    std::map<const CSynthRackStrip*, CSynthRackStrip::Look> m_drawn;
    int m_drawnScroll = -1;
};

class CSynthRackViewFactory : public CAppViewFactory {
public:
    static int GetViewKey() { return 33216; }
    void GetViewType(GUID* out) override;
    CRuntimeClass* GetFrameClass(const GUID* host) override;
    CRuntimeClass* GetViewClass() override;
    UINT GetFloatingResourceId() override { return 899; }
    void GetDefaultHost(GUID* out) override;
    UINT GetResourceId() override { return 899; }
    UINT GetNameStringId() override { return 18208; }
    UINT GetAltResourceId() override { return 564; }
};

CSynthRackViewFactory& SynthRackViewFactory();

class CSynthRackViewMDIFrame : public CChildFrame {
    DECLARE_DYNCREATE(CSynthRackViewMDIFrame)
public:
    CSynthRackViewMDIFrame();
    void RehostView(const RECT* at, BOOL dock) override;
};

class CSynthRackViewFloatingFrame : public CFloatingFrame {
    DECLARE_DYNCREATE(CSynthRackViewFloatingFrame)
public:
    CSynthRackViewFloatingFrame();
};
