/*
 * Fills the patch box for one bank and keeps the chosen patch across refills and the loss of the
 * window.
 */
#include "ui/instruments/PatchCombo.h"

#include "midiplugins/instruments/Instrument.h"
#include "midiplugins/instruments/NameList.h"
#include "model/Seq.h"
#include "platform/user/Window.h"

void CPatchCombo::Fill(LONG port, LONG channel, LONG bank) {
    IInstrument* instrument = m_project ? m_project->GetInstrument(port, channel) : nullptr;
    CNameList* names = instrument ? instrument->GetPatchNames(static_cast<SHORT>(bank)) : GetDefaultPatchNames();
    // The patch chosen so far stays chosen in the new bank's list.
    GetSel();
    ResetContent();
    for (LONG patch = 0; patch < 128; ++patch) {
        CString text = names ? names->GetName(patch) : CString();
        // An unnamed patch shows its number, "5" for patch 5, so each row index equals the patch
        // number.
        if (text.IsEmpty()) text.Format(u"%ld", static_cast<long>(patch));
        AddString(text.GetString());
    }
    // Gives back the reference obtained above.
    if (names) names->Release();
    SetSel(m_index);
    Invalidate();
}

void CPatchCombo::SetSel(int index) {
    m_index = index;
    if (::IsWindow(m_hWnd)) SetCurSel(index);
}

int CPatchCombo::GetSel() {
    if (::IsWindow(m_hWnd)) {
        const int sel = GetCurSel();
        // With nothing selected GetCurSel is negative, and the remembered index stands.
        if (sel >= 0) m_index = sel;
    }
    return m_index;
}
