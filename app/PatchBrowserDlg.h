// The patch browser: every named patch of an instrument across its banks in one list, narrowed by
// a search text. Opened for a track, each selected row is sent to the track at once so that it
// is heard; Cancel gives the track its bank and patch back.
#pragma once

#include <vector>

#include "platform/mfc/CommonControls.h"
#include "platform/mfc/String.h"
#include "ui/framework/GenDialog.h"

struct IInstrument;
class CTrack;

struct PatchBrowserRow {
    LONG bank = -1;  // -1: the default list, listed under no bank
    LONG patch = 0;
    CString name;
    CString bankText;
};

// The rows the browser lists: each bank's patch-name list once (a list shared by several banks
// under the lowest of them), the patches 0..127 it names; with a search text only the names that
// hold it, letter case aside. An instrument without banks lists the default names under no bank.
// Sorted by name, letter case aside.
std::vector<PatchBrowserRow> ListInstrumentPatches(IInstrument* instrument, const CString& search);

class CPatchBrowserDlg : public CGenDialog {
public:
    static constexpr UINT kTemplate = 545;
    static constexpr int kPatchList = 1743, kSearchBox = 1744;
    static constexpr UINT_PTR kSearchTimer = 1;
    static constexpr UINT kSearchDelay = 1000;

    // The instrument and the track stay the caller's; the track may be null.
    CPatchBrowserDlg(IInstrument* instrument, CTrack* track, CWnd* parent);

    BOOL OnInitDialog() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    void OnCancel() override;

    LONG GetChosenBank() const { return m_chosenBank; }
    LONG GetChosenPatch() const { return m_chosenPatch; }
    const std::vector<PatchBrowserRow>& GetRows() const { return m_rows; }

private:
    void FillList();
    void OnRowSelected(int row);
    void EnableOk(BOOL on);

    CListCtrl m_list;
    IInstrument* m_instrument;
    CTrack* m_track;
    LONG m_openingBank = -1, m_openingPatch = -1;
    LONG m_chosenBank = -1, m_chosenPatch = 0;
    std::vector<PatchBrowserRow> m_rows;
};
