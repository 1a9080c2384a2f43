// The marker dialog: one marker's name, its lock to time code, its time and its pitch.
#pragma once

#include "model/MarkerMap.h"
#include "model/PropXTime.h"
#include "platform/mfc/Dialog.h"

class CFenwirthDoc;
class CSeq;

constexpr UINT kMarkerDialog = 258;
// The document's command: the marker dialog at the now time.
constexpr UINT kCmdInsertMarkerAtNow = 32895;
constexpr int kMarkerName = 1044, kMarkerLock = 1277, kMarkerTime = 1019, kMarkerPitch = 2016;

class CMarkerDlg : public CDialog, private ITimePropertyHostProvider {
public:
    CMarkerDlg(CMarkerMap* markers, const MarkerEntry& entry, CSeq* project, CWnd* parent = nullptr);

    BOOL OnInitDialog() override;
    void OnOK() override;
    const MarkerEntry& GetEntry() const { return m_entry; }

protected:
    DECLARE_MESSAGE_MAP()

private:
    ITimePropertyHost* GetTimePropertyHost() override;
    // The time field follows the lock box: time code while locked, else measure:beat:tick.
    void OnLockClicked();
    BOOL ReadTime();

    CMarkerMap* m_markers;
    CSeq* m_project;
    MarkerEntry m_entry;
    CPropXTime m_time;
};

// Edits the record in the dialog; TRUE on OK with the record changed, FALSE (unchanged) on cancel.
BOOL EditMarker(CMarkerMap* markers, MarkerEntry* entry, CSeq* project, CWnd* parent);

// A new marker at time t of the document's project, from base (or a fresh record): named by the
// marker list while the transport plays, else by the user in the dialog; added as a step of the
// document's undo history. TRUE when the marker was added.
BOOL InsertMarkerAt(CFenwirthDoc* doc, LONGLONG t, const MarkerEntry* base, BOOL playing, CWnd* parent);
