// The inspector: a console pane of one strip, that of the project's current track unless the
// user locks it or points it at a track, a bus or the mains from the picker under the strip's
// name. Its lock, target, width and meter records travel in the track window's state.
#pragma once

#include <vector>

#include "app/views/console/MixerBaseView.h"
#include "app/views/console/MixerInspectorState.h"

class CMixerViewInspectorFrame;
class CTopologyManager;

class CMixerInspectorView : public CMixerBaseView {
    DECLARE_DYNCREATE(CMixerInspectorView)
public:
    static constexpr UINT kCmdLock = 0x8448;
    static constexpr UINT kNoTracksText = 0x44C5, kNoBusesText = 0x44C6, kNoMainsText = 0x418E;
    static constexpr LONG kNoTarget = -1;

    CMixerInspectorView();
    ~CMixerInspectorView() override;
    LPCWSTR GetPaneName() const override { return u"inspectorpane"; }

    // The one strip of the target made anew; S_FALSE when nothing was to be made.
    HRESULT BuildStrips() override;
    void RebuildLayout() override;
    void UpdateScrollSizes() override;
    // Records of class 1 are the pane's, 2 the bus strips', 3 the mains'; others are ignored.
    HRESULT SetMeterRecord(const MixerMeterRecord& record) override;
    HRESULT GetMeterRecord(MixerMeterRecord* record) const override;

    int GetPaneWidth() const;
    int GetTargetWidthMode() const { return m_nWidthMode; }
    LONG GetTarget() const { return m_nTarget; }
    // The column of the mains' strip shown while the target is the mains.
    int GetOutputIndex() const { return m_nOutputIndex; }
    BOOL IsLocked() const { return m_bLocked; }
    void SetLocked(BOOL locked) { m_bLocked = locked ? TRUE : FALSE; }
    // Shown unless locked.
    HRESULT SetTarget(LONG key);
    // The current track; without tracks the first bus; without buses the mains.
    HRESULT PickDefaultTarget();
    // On being shown: unless locked, the last track (or strip) made current while it was hidden;
    // a default for a target that names nothing; its strip made anew.
    void Reappear();
    // The picker's choice: the lock item toggles the lock, a track, bus or one main is shown
    // (and the lock let go); a key that names nothing is ignored.
    void OnPickerCommand(UINT id);
    void OnPickerKey(LONG key);
    // The picker's items in menu, the shown target and the lock checked. Items are numbered
    // from 1 in their order (keys start at 0, which a menu reads as no choice).
    HRESULT FillPicker(CMenu* menu);

    // ---- Saved state ----
    BOOL SaveState(CFile* file, BOOL asTemplate) override;
    using CMixerBaseView::LoadState;
    // Mode 0 takes the saved target, 2 keeps the current one, others skip the block. A damaged
    // block is refused whole: FALSE, the file past it, the inspector as it was.
    BOOL LoadState(CFile* file, int mode);
    MixerInspectorState GetState(BOOL asTemplate) const;
    HRESULT ApplyState(const MixerInspectorState& state, int mode);

    // ---- CView ----
    void OnInitialUpdate() override;
    void OnUpdate(CView* sender, LPARAM hint, CObject* extra) override;
    BOOL PreCreateWindow(CREATESTRUCT& cs) override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

protected:
    CTopologyManager* Topology() const;
    BOOL IsOutput(LONG key) const;
    BOOL IsBus(LONG key) const;
    // A track, a bus or the mains of the project.
    BOOL NamesNode(LONG key) const;
    CMixerBaseStrip* CreateTrackStrip(LONG key);
    CMixerBaseStrip* CreateBusStrip(LONG key);
    CMixerBaseStrip* CreateOutputStrip(LONG key);
    void ShowPicker(POINT at);
    // The console's meter options over the inspector's own records, at the cursor.
    void ShowMeterMenu();
    UINT PickerItem(LONG key);
    std::vector<LONG> m_pickerKeys;

    int m_nWidthMode = 1;
    std::vector<MixerStripItem> m_midiControls;
    // The layout width and skin set the track window was last asked to lay the inspector out at.
    int m_hostLaidWidth = -1, m_hostLaidWide = -1;
    LONG m_nTarget = kNoTarget;
    LONG m_nPendingTarget = kNoTarget;  // made current while hidden, taken when shown
    int m_nOutputIndex = 0;         // the main's column, found by its key when it is picked
    int m_nBuiltOutputIndex = -1;   // the column the shown mains' strip was made with
    BOOL m_bLocked = FALSE;
    MixerMeterRecord m_busMeterRecord = MixerInspectorState::ClassRecord(2);
    MixerMeterRecord m_outMeterRecord = MixerInspectorState::ClassRecord(3);
};
