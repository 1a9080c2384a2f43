/*
 * Edits which channels a MIDI input filter lets through, as a grid of inputs by 16 channels, and
 * keeps such filters as named presets. A click changes the filter at once, so the sheet copies it
 * to m_backup when constructed and puts the copy back on Cancel, on closing, or when the question
 * asked at OK is answered with No. The page redraws its boxes from the filter and reports edits to
 * the sheet's SetModified. The preset manager is acquired in OnInitDialog and released at
 * WM_DESTROY or, at the latest, in the destructor.
 */
#include "app/MidiInputFilterPropertySheet.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "app/AppRegKey.h"
#include "app/AppText.h"
#include "app/PresetAuditionPropertySheet.h"
#include "app/documents/FenwirthDoc.h"
#include "midiplugins/synth/PresetManagerHost.h"
#include "model/Strip.h"
#include "model/engine/ProjectServices.h"
#include "platform/mfc/DataExchange.h"
#include "platform/mm/Midi.h"
#include "platform/user/Controls.h"
#include "platform/user/Dialog.h"
#include "platform/user/MessageBox.h"
#include "platform/user/Window.h"
#include "platform/user/WindowMessages.h"
#include "platform/win/Resource.h"
#include "ui/framework/dialogs/OurToolTipCtrl.h"

namespace {

enum : UINT { kFilterSheetTitle = 18445, kFilterSaveQuestion = 18447, kFilterUntitled = 18448 };
constexpr WCHAR kPresetModifiedMark[] = u" [*]";

// The combo box's text doubles as the preset's name, so the mark has to come off before the name
// is used: "Live [*]" gives "Live", and a text without the mark comes back unchanged.
CString WithoutModifiedMark(const CString& text) {
    const CString mark(kPresetModifiedMark);
    if (text.GetLength() >= mark.GetLength() && text.Right(mark.GetLength()) == mark)
        return text.Left(text.GetLength() - mark.GetLength());
    return text;
}

}  // namespace

// {6A02509D-9C70-4A08-89DB-9BE1426196A3}
const GUID CMidiInputFilterPropertySheet::kPresetClass = {
    0x6A02509D, 0x9C70, 0x4A08, {0x89, 0xDB, 0x9B, 0xE1, 0x42, 0x61, 0x96, 0xA3}};

CPresetManagerHost* CMidiInputFilterPropertySheet::PresetHost() { return CPresetAuditionPropertySheet::AppPresetHost(); }

// ---- The page ----

CMidiInputPresetsPropPage::CMidiInputPresetsPropPage(CMidiInputFilterPropertySheet* owner, CMidiInputFilter* filter,
                                                     std::vector<LONG> inputs)
    : CGenPropertyPage(kTemplate), m_filter(filter), m_inputs(std::move(inputs)), m_owner(owner) {}

// Answers -1 for a row with no input behind it; OnChannelClicked and OnToggleRow do nothing then.
LONG CMidiInputPresetsPropPage::PortAt(int index) const {
    return index >= 0 && index < InputCount() ? m_inputs[static_cast<size_t>(index)] : -1;
}

// Needs a filter: the page's methods test m_filter before they call this.
BOOL CMidiInputPresetsPropPage::IsChannelEnabled(LONG port, int channel) {
    return m_filter->IsChannelEnabled(port, channel, m_inputs.data(), InputCount());
}

BOOL CMidiInputPresetsPropPage::OnInitDialog() {
    CGenPropertyPage::OnInitDialog();
    const int ports = InputCount();
    HWND bar = ::GetDlgItem(m_hWnd, kScrollBar);
    // When every input has a row there is nothing to scroll, so the bar goes, and with it the rows
    // left over: with two inputs, the rows from index 2 on.
    if (ports <= kRows) {
        if (bar) {
            ::EnableWindow(bar, FALSE);
            ::ShowWindow(bar, SW_HIDE);
        }
        for (int row = std::max(ports, 0); row < kRows; ++row) {
            std::vector<int> ids = {kLabels[row], kFirstRowButton + row};
            // Box ids run row by row, 16 to a row: row 1, channel 3 is kFirstBox + 19.
            for (int c = 0; c < 16; ++c) ids.push_back(kFirstBox + 16 * row + c);
            for (int id : ids)
                if (HWND w = ::GetDlgItem(m_hWnd, id)) {
                    ::EnableWindow(w, FALSE);
                    ::ShowWindow(w, SW_HIDE);
                }
        }
    } else if (bar) {
        ::SetScrollRange(bar, SB_CTL, 0, ports - kRows, FALSE);
        ::SetScrollPos(bar, SB_CTL, m_first, TRUE);
    }
    return TRUE;
}

// Exchanges only the rows in view, from input m_first on. Inputs scrolled out of view lose nothing
// by this, as each click has already written its change to the filter.
void CMidiInputPresetsPropPage::DoDataExchange(CDataExchange* pDX) {
    CGenPropertyPage::DoDataExchange(pDX);
    if (!m_filter || !m_hWnd) return;
    const int ports = InputCount();
    for (int row = 0; row < kRows && m_first + row < ports; ++row) {
        const LONG port = PortAt(m_first + row);
        if (!pDX->m_bSaveAndValidate) {
            // Named by its device id, as the device's own object names itself.
            MIDIINCAPSW caps = {};
            // A device that does not answer, such as one unplugged since the list was made, gets
            // an empty label.
            if (midiInGetDevCapsW(static_cast<UINT_PTR>(port), &caps, sizeof(caps)) != MMSYSERR_NOERROR)
                caps.szPname[0] = 0;
            // Ends the name even if it fills the whole array.
            caps.szPname[MAXPNAMELEN - 1] = 0;
            ::SetDlgItemTextW(m_hWnd, kLabels[row], caps.szPname);
            for (int c = 0; c < 16; ++c)
                ::CheckDlgButton(m_hWnd, kFirstBox + 16 * row + c,
                                 IsChannelEnabled(port, c) ? BST_CHECKED : BST_UNCHECKED);
        } else if (!m_noSave) {
            // Bit c stands for channel c: boxes 0 and 9 checked give 0x0201.
            DWORD mask = 0;
            for (int c = 0; c < 16; ++c)
                if (::IsDlgButtonChecked(m_hWnd, kFirstBox + 16 * row + c) == BST_CHECKED) mask |= 1u << c;
            m_filter->SetChannelMask(port, mask);
        }
    }
}

BOOL CMidiInputPresetsPropPage::OnCommand(WPARAM wParam, LPARAM lParam) {
    const int id = LOWORD(wParam);
    if (HIWORD(wParam) == BN_CLICKED) {
        if (id >= kFirstBox && id < kFirstBox + 16 * kRows) {
            OnChannelClicked(id);
            return TRUE;
        }
        if (id >= kFirstRowButton && id < kFirstRowButton + kRows) {
            OnToggleRow(id - kFirstRowButton);
            return TRUE;
        }
        if (id >= kFirstColumn && id < kFirstColumn + 16) {
            OnToggleColumn(id - kFirstColumn);
            return TRUE;
        }
        if (id == kAllButton) {
            OnToggleAll();
            return TRUE;
        }
    }
    return CGenPropertyPage::OnCommand(wParam, lParam);
}

LRESULT CMidiInputPresetsPropPage::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    // The message's lParam is the control's window for a scroll bar control and null for a
    // window's own bar; only the grid's bar is handled here.
    if (message == WM_VSCROLL && lParam && reinterpret_cast<HWND>(lParam) == ::GetDlgItem(m_hWnd, kScrollBar)) {
        OnVScroll(LOWORD(wParam), static_cast<short>(HIWORD(wParam)));
        return 0;
    }
    return CGenPropertyPage::WindowProc(message, wParam, lParam);
}

void CMidiInputPresetsPropPage::MarkModified() {
    if (m_owner) m_owner->SetModified(TRUE);
}

void CMidiInputPresetsPropPage::OnChannelClicked(int id) {
    // The reverse of the id layout: kFirstBox + 19 gives row 1, channel 3. The row counts from the
    // top of the view, so m_first is added to find the input.
    const int row = (id - kFirstBox) / 16, channel = (id - kFirstBox) % 16;
    const LONG port = PortAt(m_first + row);
    if (port < 0 || !m_filter) return;
    if (IsChannelEnabled(port, channel))
        m_filter->DisableChannel(port, channel);
    else
        m_filter->EnableChannel(port, channel);
    MarkModified();
}

void CMidiInputPresetsPropPage::OnToggleRow(int row) {
    const LONG port = PortAt(m_first + row);
    if (port < 0 || !m_filter) return;
    // 0xFFFF is all 16 channels. A partly filled row is filled first and only a full one is
    // cleared: 0x00FF becomes 0xFFFF, and the next click makes it 0.
    m_filter->SetChannelMask(port, m_filter->GetChannelMask(port) < 0xFFFF ? 0xFFFF : 0);
    // FALSE draws the boxes from the filter; TRUE would write the old boxes back over the new
    // mask.
    UpdateData(FALSE);
    MarkModified();
}

void CMidiInputPresetsPropPage::OnToggleColumn(int channel) {
    if (!m_filter) return;
    const int ports = InputCount();
    // The channel is switched off only if it is on for every input, those scrolled out of view
    // included; one input without it is enough to switch it on for all.
    bool everywhere = true;
    for (int i = ports - 1; i >= 0 && everywhere; --i)
        everywhere = IsChannelEnabled(PortAt(i), channel) != FALSE;
    for (int i = 0; i < ports; ++i) {
        if (everywhere)
            m_filter->DisableChannel(PortAt(i), channel);
        else
            m_filter->EnableChannel(PortAt(i), channel);
    }
    UpdateData(FALSE);
    MarkModified();
}

void CMidiInputPresetsPropPage::OnToggleAll() {
    if (!m_filter) return;
    const int ports = InputCount();
    // The same rule for the whole grid: it is cleared only when every input has all 16 channels,
    // and filled otherwise.
    bool full = true;
    for (int i = 0; i < ports && full; ++i) full = m_filter->GetChannelMask(PortAt(i)) == 0xFFFF;
    for (int i = 0; i < ports; ++i) m_filter->SetChannelMask(PortAt(i), full ? 0 : 0xFFFF);
    UpdateData(FALSE);
    MarkModified();
}

void CMidiInputPresetsPropPage::OnVScroll(int code, int position) {
    // The highest input index the top row may show: kRows + 2 inputs give 2, and 0 means that all
    // fit.
    const int last = std::max(InputCount() - kRows, 0);
    int first = m_first;
    switch (code) {
    case SB_LINEUP: first -= 1; break;
    case SB_LINEDOWN: first += 1; break;
    case SB_PAGEUP: first -= 3; break;
    case SB_PAGEDOWN: first += 3; break;
    case SB_THUMBPOSITION:
    case SB_THUMBTRACK: first = position; break;
    case SB_TOP: first = 0; break;
    case SB_BOTTOM: first = last; break;
    // Other codes, such as SB_ENDSCROLL, leave the position alone and end at the comparison below.
    default: break;
    }
    // Clamped before the comparison, so a step past either end changes nothing and redraws
    // nothing.
    first = std::clamp(first, 0, last);
    if (first == m_first) return;
    // Must be set before UpdateData, which uses it to choose the inputs for the rows.
    m_first = first;
    if (HWND bar = ::GetDlgItem(m_hWnd, kScrollBar)) ::SetScrollPos(bar, SB_CTL, m_first, TRUE);
    UpdateData(FALSE);
}

// ---- The sheet ----

CMidiInputFilterPropertySheet::CMidiInputFilterPropertySheet(CFenwirthDoc* doc, CMidiInputFilter* target, CWnd* parent)
    : CGenPropertySheet(LoadAppText(kFilterSheetTitle).GetString(), parent),
      m_document(doc),
      m_target(target),
      m_presetTarget(target) {
    // Taken before the page exists, so that no edit can get into the copy.
    if (m_target) m_backup = *m_target;
    std::vector<LONG> inputs;
    ProjectServicesOf(doc ? doc->GetSeq() : nullptr).stripLink->GetMidiInDeviceIds(&inputs);
    // The sheet owns the page and deletes it in its destructor.
    m_page = new CMidiInputPresetsPropPage(this, m_target, std::move(inputs));
    AddPage(m_page);
}

CMidiInputFilterPropertySheet::~CMidiInputFilterPropertySheet() {
    ReleasePresets();
    // The base forgets its pages as it goes: this one must have left it before.
    RemovePage(m_page);
    delete m_page;
}

// Runs at WM_DESTROY and again in the destructor; the pointer set to null makes the second call do
// nothing.
void CMidiInputFilterPropertySheet::ReleasePresets() {
    if (!m_presets) return;
    CPresetMgr::Release(m_presets, this);
    m_presets = nullptr;
}

CString CMidiInputFilterPropertySheet::ComboText() const { return PresetComboText(m_combo); }

void CMidiInputFilterPropertySheet::SetComboText(const CString& text) {
    if (m_combo) ::SetWindowTextW(m_combo, text.GetString());
}

void CMidiInputFilterPropertySheet::BuildPresetRow() {
    const SheetPresetRow row = BuildSheetPresetRow(this, kPresetCombo, kSaveButton, kDeleteButton, &m_tips);
    m_combo = row.combo, m_save = row.save, m_delete = row.remove;
}

BOOL CMidiInputFilterPropertySheet::OnInitDialog() {
    const BOOL result = CGenPropertySheet::OnInitDialog();
    // The row is built on the sheet's window, so the base goes first; the preset code below needs
    // the combo box that this makes.
    BuildPresetRow();
    if (dynamic_cast<CGenPropertyPage*>(GetActivePage()) && m_target) {
        m_presets = CPresetMgr::Acquire(kPresetClass, this, &m_presetTarget, PresetHost());
        if (m_presets) {
            m_presets->InitCurrentPresetEntry();
            m_presets->LoadPresetNames();
            // OnSavePreset and OnPresetSelected store the preset's name as the filter's text, from
            // which it is shown again here.
            if (!m_target->GetText().IsEmpty()) SetComboText(m_target->GetText());
            FillPresetCombo();
            m_presets->SetCurrentPresetIndex(0);
        }
    }
    return result;
}

// Without the leading colons the member would hide the free function of the same name.
void CMidiInputFilterPropertySheet::FillPresetCombo() { ::FillPresetCombo(m_combo, m_presets); }

void CMidiInputFilterPropertySheet::SetModified(BOOL modified) {
    // Brought to exactly TRUE or FALSE, so that the comparison with the stored flag holds for any
    // nonzero value.
    modified = modified ? TRUE : FALSE;
    // Without this return each further click would add another mark to the name.
    if (modified == m_modified) return;
    m_modified = modified;
    // Clearing the flag leaves the text alone: OnSavePreset and OnPresetSelected write the bare
    // name themselves.
    if (modified) SetComboText(ComboText() + kPresetModifiedMark);
}

void CMidiInputFilterPropertySheet::OnSavePreset() {
    auto* page = dynamic_cast<CGenPropertyPage*>(GetActivePage());
    if (!m_presets || !page || !m_target) return;
    // Brings the boxes in view into the filter before it is stored, and gives up if the page
    // refuses.
    if (!page->UpdateData(TRUE)) return;
    const CString name = WithoutModifiedMark(ComboText());
    SetComboText(name);
    if (m_presets->SavePreset(name, TRUE) != S_OK) return;
    m_target->SetText(name);
    SetModified(FALSE);
}

void CMidiInputFilterPropertySheet::OnDeletePreset() {
    if (!m_presets || !m_target) return;
    m_presets->DeletePreset(WithoutModifiedMark(ComboText()));
    m_target->SetText(CString());
    SetModified(FALSE);
}

void CMidiInputFilterPropertySheet::OnPresetSelected() {
    if (!m_presets || !m_combo || !m_target) return;
    const LRESULT index = ::SendMessageW(m_combo, CB_GETCURSEL, 0, 0);
    // CB_GETCURSEL answers CB_ERR (-1) when nothing is selected.
    if (index < 0) return;
    CString name;
    // The combo box's index is used as the manager's, so the list must keep the manager's order.
    if (!m_presets->GetPresetName(int(index), &name)) return;
    // The name goes to the filter and the combo box only once the preset has been applied; a
    // failure leaves both as they were.
    if (m_presets->ApplyPreset(int(index)) != S_OK) return;
    m_target->SetText(name);
    SetComboText(name);
    SetModified(FALSE);
}

void CMidiInputFilterPropertySheet::OnPresetLoaded() {
    // The page has no window before it is first shown or after it is destroyed, and then there are
    // no boxes to redraw.
    if (m_page && m_page->m_hWnd) m_page->UpdateData(FALSE);
}

void CMidiInputFilterPropertySheet::OnPresetListChanged() {
    FillPresetCombo();
    OnPresetLoaded();
}

BOOL CMidiInputFilterPropertySheet::OnCommand(WPARAM wParam, LPARAM lParam) {
    const int id = LOWORD(wParam), code = HIWORD(wParam);
    if (id == kSaveButton && code == BN_CLICKED) {
        OnSavePreset();
        return TRUE;
    }
    if (id == kDeleteButton && code == BN_CLICKED) {
        OnDeletePreset();
        return TRUE;
    }
    // All of the combo box's notifications end here, though only a new selection has an effect.
    if (id == kPresetCombo) {
        if (code == CBN_SELCHANGE) OnPresetSelected();
        return TRUE;
    }
    // OK with unsaved changes asks whether to store them as a preset: Yes saves and keeps the
    // edits, No puts the backup back. Either way the sheet then goes on to the base's handling of
    // OK.
    if (id == IDOK && m_combo && m_presets && m_modified && m_target) {
        CString name = WithoutModifiedMark(ComboText());
        // A preset needs a name, so an empty one is replaced before the question quotes it.
        if (name.IsEmpty()) {
            name = LoadAppText(kFilterUntitled);
            SetComboText(name);
        }
        CString question;
        question.Format(LoadAppText(kFilterSaveQuestion).GetString(), name.GetString());
        if (::MessageBoxW(m_hWnd, question.GetString(), LoadAppText(kFilterSheetTitle).GetString(), MB_YESNO | MB_ICONQUESTION) ==
            IDYES) {
            // The grid goes into the filter before it is stored.
            if (m_page && m_page->m_hWnd) m_page->UpdateData(TRUE);
            if (m_presets->SavePreset(name, FALSE) == S_OK) m_target->SetText(name);
        } else {
            // On OK the base has the page save its boxes, which still show the dropped edits;
            // without this flag they would overwrite the restored filter.
            if (m_page) m_page->SetNoSave(TRUE);
            *m_target = m_backup;
        }
        return CGenPropertySheet::OnCommand(wParam, lParam);
    }
    // The clicks have already changed the filter itself, so Cancel has to undo them.
    if (id == IDCANCEL && m_target) *m_target = m_backup;
    return CGenPropertySheet::OnCommand(wParam, lParam);
}

LRESULT CMidiInputFilterPropertySheet::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    // For this message wParam is the id of the control to draw; the other owner-drawn controls go
    // to the base.
    if (message == WM_DRAWITEM && (wParam == WPARAM(kSaveButton) || wParam == WPARAM(kDeleteButton)) && lParam) {
        DrawPresetButton(reinterpret_cast<const DRAWITEMSTRUCT*>(lParam), wParam == WPARAM(kSaveButton));
        return TRUE;
    }
    // Closed from its frame: as Cancel.
    if (message == WM_CLOSE && m_target) *m_target = m_backup;
    if (message == WM_DESTROY) {
        const LRESULT result = CGenPropertySheet::WindowProc(message, wParam, lParam);
        // The manager is let go with the window, as the sheet object may live on after it.
        ReleasePresets();
        return result;
    }
    return CGenPropertySheet::WindowProc(message, wParam, lParam);
}
