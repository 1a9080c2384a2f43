/*
 * Fills an editable combo box with an instrument's banks and translates between bank numbers and
 * the box's text. FillBanks rebuilds the entries and then shows m_bank again through SetBank,
 * which finds an entry by the bank number in its item data. KeepBank has to run while the window
 * exists, because afterwards GetBank can answer only from m_bank.
 */
#include "ui/instruments/BankCombo.h"

#include <cwctype>

#include "midiplugins/instruments/Instrument.h"
#include "midiplugins/instruments/NameList.h"
#include "model/Seq.h"
#include "platform/user/Window.h"
#include "ui/instruments/BankSelMethodCombo.h"
#include "platform/com/Unknown.h"

void CBankCombo::FillBanks(LONG port, LONG channel) {
    ResetContent();
    // The value -1 is also what m_bank starts with, so a fresh box shows this entry.
    SetItemData(AddString(u"---"), static_cast<DWORD_PTR>(-1));
    IInstrument* instrument = m_project ? m_project->GetInstrument(port, channel) : nullptr;
    LONG* banks = nullptr;
    LONG count = 0;
    if (instrument && instrument->GetBanks(&banks, &count) && banks) {
        for (LONG i = 0; i < count; ++i) {
            // The "---" entry already carries this value.
            if (static_cast<DWORD>(banks[i]) == 0xFFFFFFFFu) continue;
            CNameList* names = instrument->GetPatchNames(static_cast<SHORT>(banks[i]));
            CString text;
            text.Format(u"%u-%s", static_cast<unsigned>(banks[i]), names ? names->GetListName() : u"");
            // The list is handed out counted; its name has been copied into the text by now, so
            // the count can go.
            if (names) names->Release();
            SetItemData(AddString(text.GetString()), static_cast<DWORD_PTR>(banks[i]));
        }
    }
    CoTaskMemFree(banks);
    Invalidate();
    SetBank(m_bank);
}

void CBankCombo::SetBank(LONG bank) {
    m_bank = bank;
    if (!::IsWindow(m_hWnd)) return;
    const int index = SelectByItemData(this, bank);
    CString text;
    if (index >= 0) GetLBText(index, text);
    else text.Format(u"%u", static_cast<unsigned>(bank));
    SetWindowText(text.GetString());
}

LONG CBankCombo::GetBank() {
    if (!::IsWindow(m_hWnd)) return m_bank;
    // The field's text: a chosen entry's, or a number typed or shown for a bank the list lacks,
    // which so comes back unchanged.
    CString text;
    GetWindowText(text);
    if (text.IsEmpty() || !std::iswdigit(static_cast<wint_t>(text[0]))) return -1;
    long value = 0;
    // Stopping once the value passes 16383 keeps it from overflowing: "12-Strings" gives 12, while
    // "999999" stops at 99999 and is cut to 16383.
    for (int i = 0; i < text.GetLength() && std::iswdigit(static_cast<wint_t>(text[i])) && value <= 16383; ++i)
        value = value * 10 + (text[i] - u'0');
    return value > 16383 ? 16383 : static_cast<LONG>(value);
}
