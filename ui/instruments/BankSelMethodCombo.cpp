/*
 * Offers four bank-select methods and reads the choice back. Each entry's item data is its method
 * number, so selection does not depend on the order of the rows. m_method is the answer when the
 * window is gone or no row is selected.
 */
#include "ui/instruments/BankSelMethodCombo.h"

#include "midiplugins/instruments/Instrument.h"
#include "model/Seq.h"
#include "platform/user/Window.h"

namespace {
// Normal, controller 0 only, controller 32 only, patch number: the string of each method.
constexpr UINT kMethodText[4] = {16571, 16573, 16572, 16574};
}  // namespace

void CBankSelMethodCombo::FillMethods(LONG port, LONG channel) {
    m_port = port;
    m_channel = channel;
    IInstrument* instrument = m_project ? m_project->GetInstrument(port, channel) : nullptr;
    // Without an instrument this is -1, which equals no method, so no entry gets the mark.
    const LONG preferred = instrument ? instrument->GetBankSelMethod() : -1;
    ResetContent();
    for (LONG method = 0; method < 4; ++method) {
        CString text;
        if (!text.LoadString(kMethodText[method])) text.Format(u"%ld", static_cast<long>(method));
        if (method == preferred) text += u" *";
        const int index = AddString(text.GetString());
        SetItemData(index, static_cast<DWORD_PTR>(method));
    }
    // ResetContent dropped the selection; this brings the remembered method back.
    SetMethod(m_method);
}

// The first match wins. The cast to LONG lets a stored -1 compare equal to -1 where item data is
// wider than 32 bits.
int SelectByItemData(CComboBox* box, LONG value) {
    for (int i = 0; i < box->GetCount(); ++i)
        if (static_cast<LONG>(box->GetItemData(i)) == value) {
            box->SetCurSel(i);
            return i;
        }
    box->SetCurSel(-1);
    return -1;
}

void CBankSelMethodCombo::SetMethod(LONG method) {
    m_method = method;
    if (::IsWindow(m_hWnd)) SelectByItemData(this, method);
}

LONG CBankSelMethodCombo::GetMethod() {
    if (!::IsWindow(m_hWnd)) return m_method;
    const int sel = GetCurSel();
    return sel >= 0 ? static_cast<LONG>(GetItemData(sel)) : m_method;
}
