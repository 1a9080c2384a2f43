/*
 * Keeps one process-wide set of soft synth options, moves it to and from the profile store through
 * a table of member pointers, and edits it in a dialog. The dialog copies the options into bound
 * properties when it is constructed. Only OK copies them back and stores them, so closing it any
 * other way leaves the options as they were.
 */
#include "app/InsertSoftSynthOptionsDlg.h"

#include "platform/mfc/DataExchange.h"
#include "platform/mfc/Dialog.h"
#include "platform/mfc/WinApp.h"
#include "platform/user/Controls.h"

namespace {

const char16_t kOptionsKey[] = u"InsertDXiSynthOptions";

// Ties a stored value name to the option it fills and to the default for a missing value. Loading
// and saving walk the same rows, so an option without a row is neither read nor written.
struct OptionValue {
    const char16_t* name;
    BOOL SoftSynthOptions::*member;
    BOOL fallback;
};
// In the store's order.
constexpr OptionValue kValues[] = {
    {u"CreatePerOutputAudioTracks", &SoftSynthOptions::perOutputAudioTracks, FALSE},
    {u"CreateMidiSourceTrack", &SoftSynthOptions::midiSourceTrack, TRUE},
    {u"CreateMasterOutAudioTrack", &SoftSynthOptions::masterOutAudioTrack, TRUE},
    {u"AskEveryTime", &SoftSynthOptions::askEveryTime, TRUE},
    {u"ShowRackOnSynthInsert", &SoftSynthOptions::showRack, FALSE},
    {u"ShowPropsOnSynthInsert", &SoftSynthOptions::showProperties, FALSE},
};

SoftSynthOptions g_options;
bool g_loaded = false;

}  // namespace

void LoadSaveSynthOptions(BOOL save) {
    CWinApp* app = AfxGetApp();
    if (!app) return;
    for (const OptionValue& v : kValues) {
        if (save) app->WriteProfileInt(kOptionsKey, v.name, g_options.*v.member ? 1 : 0);
        else g_options.*v.member = app->GetProfileInt(kOptionsKey, v.name, v.fallback ? 1 : 0) ? TRUE : FALSE;
    }
}

SoftSynthOptions& CurrentSynthOptions() {
    if (!g_loaded) {
        // Without an application object the load returns at once; the struct's own defaults then
        // stay, and later calls do not try again.
        g_loaded = true;
        LoadSaveSynthOptions(FALSE);
    }
    return g_options;
}

CInsertSoftSynthOptionsDlg::CInsertSoftSynthOptionsDlg(CWnd* parent) : CGenDialog(kTemplate, parent) {
    const SoftSynthOptions& o = CurrentSynthOptions();
    m_perOutput = CPropBool(o.perOutputAudioTracks);
    m_midiSource = CPropBool(o.midiSourceTrack);
    m_masterOut = CPropBool(o.masterOutAudioTrack);
    m_ask = CPropBool(o.askEveryTime);
    m_showRack = CPropBool(o.showRack);
    m_showProps = CPropBool(o.showProperties);
    BindProperty(kPerOutputAudioTracks, &m_perOutput);
    BindProperty(kMidiSourceTrack, &m_midiSource);
    BindProperty(kMasterOutAudioTrack, &m_masterOut);
    BindProperty(kAskEveryTime, &m_ask);
    BindProperty(kShowRack, &m_showRack);
    BindProperty(kShowProperties, &m_showProps);
}

BOOL CInsertSoftSynthOptionsDlg::OnInitDialog() {
    CGenDialog::OnInitDialog();
    return TRUE;
}

BOOL CInsertSoftSynthOptionsDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
    const BOOL handled = CGenDialog::OnCommand(wParam, lParam);
    const UINT id = LOWORD(wParam);
    // One audio track for the first output, or one for each: checking one clears the other.
    if (HIWORD(wParam) == BN_CLICKED && (id == kMasterOutAudioTrack || id == kPerOutputAudioTracks)) {
        // The other box is changed through its property, so the screen is read first and rewritten
        // afterwards. Clearing a box meets neither condition, which lets both be off.
        UpdateData(TRUE);
        if (id == kMasterOutAudioTrack && m_masterOut.GetValue()) m_perOutput.SetValue(FALSE);
        if (id == kPerOutputAudioTracks && m_perOutput.GetValue()) m_masterOut.SetValue(FALSE);
        UpdateData(FALSE);
    }
    return handled;
}

void CInsertSoftSynthOptionsDlg::OnOK() {
    // When the transfer fails, the dialog stays open and the options are unchanged.
    if (!UpdateData(TRUE)) return;
    SoftSynthOptions& o = CurrentSynthOptions();
    o.perOutputAudioTracks = m_perOutput.GetValue();
    o.midiSourceTrack = m_midiSource.GetValue();
    o.masterOutAudioTrack = m_masterOut.GetValue();
    o.askEveryTime = m_ask.GetValue();
    o.showRack = m_showRack.GetValue();
    o.showProperties = m_showProps.GetValue();
    LoadSaveSynthOptions(TRUE);
    CGenDialog::OnOK();
}
