// The properties dialog of one track. The output, channel, bank-select method, bank, patch, key
// and velocity offsets are set on the track while the dialog is open, so that the user hears
// them; Cancel puts back what the track had. OK applies everything as one undo step.
#pragma once

#include <memory>

#include "app/documents/TrackPropsState.h"
#include "ui/framework/GenDialog.h"

class CFenwirthDoc;
class CTrack;
class COurToolTipCtrl;

constexpr UINT kTrackPropsDialog = 298;

class CTrackPropsDlg : public CGenDialog {
public:
    CTrackPropsDlg(CFenwirthDoc* doc, CTrack* track, CWnd* parent = nullptr);
    ~CTrackPropsDlg() override;

    BOOL OnInitDialog() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    void OnOK() override;
    void OnCancel() override;
    // The two colour swatches are statics painted in the colours OK would give the track.
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    // The values the dialog closed with (after OK): the state to give the track.
    const TrackPropsState& GetResult() const { return m_result; }
    const TrackPropsState& GetOpening() const { return m_opening; }

    // The leading decimal number of a bank or patch text, at most the limit; -1 for a text that
    // does not begin with a digit.
    static LONG NumberFromText(const CString& text, LONG limit);

private:
    void FillBanks();
    void FillPatches(LONG select);
    LONG BankFromEdit();
    LONG PatchFromEdit();
    CString ItemText(int id, int index);
    LONG ReadEditNumber(int id, LONG fallback);
    void ShowInput();
    // The strips show what the dialog set on the track while it is open.
    void FollowEcho();
    void PreviewOnStrips(LONG hint);
    void RunInputMenu();
    // The patch browser over the instrument of the track's output and channel; its choice shown
    // in the bank and patch fields and kept by the track while the dialog is open.
    void RunPatchBrowser();
    // The instrument assignment of the track's output and channel; the bank and patch lists
    // follow what it assigns.
    void RunInstrumentAssignment();
    // The colour picker for the first or second colour, starting at the colour in force; the
    // picker's 16 custom colours are kept under "Colors" whether one was chosen or not.
    BOOL ChooseTrackColour(BOOL second);
    COLORREF EffectiveColour(BOOL second) const;
    // The first or second colour of the preset (0..9, an index taken modulo 10).
    COLORREF PresetColour(LONG index, BOOL second) const;
    // The preset's colour while the preset box is checked (the preset chosen in the list), else
    // the effective one.
    COLORREF SwatchColour(BOOL second) const;
    void RefreshSwatches();

    CFenwirthDoc* m_document;
    CTrack* m_track;
    TrackPropsState m_opening;
    TrackPropsState m_result;
    BOOL m_filling = FALSE;
    BOOL m_coloursChanged = FALSE;
    DWORD m_colour[2] = {0xFFFFFFFF, 0xFFFFFFFF};
    LONG m_audioInput = -1;
    std::shared_ptr<IStripInputFilter> m_filter;
    HBRUSH m_swatchBrush[2] = {nullptr, nullptr};
    // The browser button's tip.
    std::unique_ptr<COurToolTipCtrl> m_tips;
};

// The dialog for the track, and its values applied on OK: the undo step of what changed, for the
// history; null on Cancel or when nothing changed.
std::unique_ptr<CUndoAction> RunTrackPropertiesDialog(CFenwirthDoc* doc, CTrack* track, CWnd* parent);
