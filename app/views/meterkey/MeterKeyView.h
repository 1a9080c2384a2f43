// The meter/key view: every meter and key change of the project a line (measure, time signature
// and key), with insert at the now time's measure, delete (never the first line) and edit of one
// line through the meter/key dialog; each edit is one undo step on a copy of the meter map.
// Selecting lines selects the time they govern. One per project, in an MDI child or a floating
// frame.
#pragma once

#include <vector>

#include "app/FloatingFrame.h"
#include "model/MeterMap.h"
#include "app/views/markers/SmallListView.h"
#include "platform/mfc/Controls.h"
#include "platform/mfc/Dialog.h"
#include "ui/framework/views/ChildFrame.h"

class CFenwirthDoc;
class CMeterKeyView;

constexpr UINT kMeterKeyDialog = 431;
constexpr int kMeterMeasure = 1278, kMeterBeats = 1279, kMeterBeatValue = 1280, kMeterKey = 1281,
              kMeterMeasureLabel = 1698;

// One entry of the meter map: on OK the entry takes the measure, the beats, the beat value and
// the key; the flags tell whether the meter (measure, beats or beat value) and the key (measure or
// key) changed.
class CMeterKeyDlg : public CDialog {
public:
    CMeterKeyDlg(MeterEntry* entry, BOOL measureEditable, BOOL* meterChanged, BOOL* keyChanged, CWnd* parent = nullptr);
    BOOL OnInitDialog() override;
    void OnOK() override;

private:
    // The field's number within its range, or FALSE with the field given the focus.
    BOOL ReadField(int id, LONG low, LONG high, LONG* out);

    MeterEntry* m_entry;
    BOOL m_measureEditable;
    BOOL* m_meterChanged;
    BOOL* m_keyChanged;
};

// "%5u\t%2d/%2d\t%s": the measure, the beats, the beat note and the key's name (32 characters at
// most).
CString FormatMeterLine(const MeterEntry& entry);

class CMeterKeyListBox : public CListBox {
public:
    static constexpr UINT kControlId = CSmallListView::kListId;
    BOOL PreCreateWindow(CREATESTRUCT& cs) override;
    void DrawItem(LPDRAWITEMSTRUCT draw) override;
    void MeasureItem(LPMEASUREITEMSTRUCT measure) override;
};

class CMeterKeyView : public CSmallListView {
    DECLARE_DYNCREATE(CMeterKeyView)
public:
    static constexpr UINT kCmdDelete = 33158, kCmdProperties = 33159, kCmdInsert = 33160;

    CMeterKeyView();
    ~CMeterKeyView() override;

    CBaseAppViewFactory* GetFactory() override;
    int GetViewCommandId() override { return 32883; }
    void RefreshContents() override { FillList(); }

    void OnInitialUpdate() override;
    void OnUpdate(CView* sender, LPARAM hint, CObject* object) override;
    void OnDraw(CDC*) override {}

    CMeterMap* GetMeters() const;
    void FillList();
    void InsertEntry();
    void DeleteSelected() override;
    void EditSelected() override;
    std::vector<LONG> SelectedLines() const;

    int OnCreate(LPCREATESTRUCT lpcs);
    void OnSize(UINT type, int cx, int cy);
    void OnInsert() { InsertEntry(); }
    void OnDelete() { DeleteSelected(); }
    void OnProperties() { EditSelected(); }
    void OnUpdateDelete(CCmdUI* ui);
    void OnUpdateProperties(CCmdUI* ui);

protected:
    DECLARE_MESSAGE_MAP()

private:
    void OnListSelectionChange() override;
    CPlacementCache& Placements() override;
    // The warning that the edit was not made.
    void WarnFailed();

    CMeterKeyListBox m_list;
};

// The meter/key dialog at the now time's measure without a view; FALSE when nothing was changed.
BOOL InsertMeterKeyAtNow(CFenwirthDoc* doc, CWnd* parent);

class CMeterKeyViewFactory : public CSmallListViewFactory {
public:
    static int GetViewKey() { return 32883; }
    void GetViewType(GUID* out) override;
    CRuntimeClass* GetFrameClass(const GUID* host) override;
    CRuntimeClass* GetViewClass() override;
    void GetDefaultHost(GUID* out) override;
    UINT GetFloatingResourceId() override { return 421; }
    UINT GetResourceId() override { return 421; }
    UINT GetNameStringId() override { return 18187; }
    UINT GetAltResourceId() override { return 507; }
};

CMeterKeyViewFactory& MeterKeyViewFactory();

class CMeterKeyViewMDIFrame : public CChildFrame {
    DECLARE_DYNCREATE(CMeterKeyViewMDIFrame)
public:
    CMeterKeyViewMDIFrame();
    void RehostView(const RECT* at, BOOL dock) override;
};

class CMeterKeyViewFloatingFrame : public CFloatingFrame {
    DECLARE_DYNCREATE(CMeterKeyViewFloatingFrame)
public:
    CMeterKeyViewFloatingFrame();
};
