/*
 * Holds the program's screen colours in one shared table, keeps them in the registry and lets the
 * user edit them on a property page. Each entry is a DWORD that is either a plain RGB value or a
 * reference to a Windows system colour, resolved when it is read so that it follows the system's
 * present colours. The page writes every edit straight into the shared table and has the frame and
 * the project documents told, so the dialog's caller keeps a snapshot to restore on cancel. The
 * registry is written only after OK, and only with the save switch on.
 */
#include "app/ScreenColorTable.h"

#include <cstring>
#include <vector>

#include "app/AppRegKey.h"
#include "app/ColorSetBlob.h"
#include "app/MainFrame.h"
#include "app/PresetAuditionPropertySheet.h"
#include "app/ScreenColorDefaults.h"
#include "app/documents/FenwirthDoc.h"
#include "foundation/props/PropBool.h"
#include "foundation/props/PropInt.h"
#include "platform/gdi/Gdi.h"
#include "platform/user/CommDlg.h"
#include "platform/user/Controls.h"
#include "platform/user/Dialog.h"
#include "platform/user/Input.h"
#include "platform/user/Window.h"
#include "platform/user/WindowMessages.h"
#include "ui/framework/dialogs/GenPropertyPage.h"
#include "ui/framework/dialogs/GenPropertySheet.h"

namespace {

// Load takes a stored number below 22 as an index into this table. The last six entries are system
// colour references: index 18 gives 0x30000000, code 3.
const DWORD kPalette[22] = {0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080, 0x008080, 0x808080,
                            0xC0C0C0, 0xFF0000, 0x00FF00, 0xFFFF00, 0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF,
                            0x10000000, 0x20000000, 0x30000000, 0x40000000, 0x50000000, 0x60000000};

// The same resource string is the list's text and the registry value's name, so changing the
// string also changes where the colour is stored.
CString EntryName(int index) {
    CString name;
    name.LoadString(kScreenColorDefaults[index].nameId);
    return name;
}

// The save switch of the colours page: on at start, not stored.
BOOL g_saveColors = TRUE;

}  // namespace

// The top four bits are the code, and it counts only when the other 28 bits are zero: 0x30000000
// has code 3 and gives COLOR_BTNFACE, while 0x00FF0000 has code 0 and comes back as it is. Codes 7
// to 15 fall back to the button face.
COLORREF ResolveScreenColor(DWORD word) {
    static const int system[7] = {0, COLOR_WINDOW, COLOR_WINDOWTEXT, COLOR_BTNFACE, COLOR_BTNTEXT, COLOR_BTNHIGHLIGHT, COLOR_BTNSHADOW};
    const DWORD code = word >> 28;
    if (code != 0 && (word & 0x0FFFFFFF) == 0) return code <= 6 ? GetSysColor(system[code]) : GetSysColor(COLOR_BTNFACE);
    return word;
}

CScreenColorTable::CScreenColorTable() { ResetDefaults(); }

void CScreenColorTable::ResetDefaults() {
    for (int i = 0; i < kScreenColorCount; ++i) m_words[i] = kScreenColorDefaults[i].colour;
}

COLORREF CScreenColorTable::GetScreenColor(int index) {
    if (index < 0 || index >= kScreenColorCount) return GetSysColor(COLOR_BTNFACE);
    return ResolveScreenColor(m_words[index]);
}

DWORD CScreenColorTable::GetWord(int index) const { return index >= 0 && index < kScreenColorCount ? m_words[index] : 0; }

void CScreenColorTable::SetWord(int index, DWORD word) {
    if (index >= 0 && index < kScreenColorCount) m_words[index] = word;
}

void CScreenColorTable::Load() {
    {
        CAppRegKey assignments(u"Color Assignments", FALSE);
        for (int i = 0; i < kScreenColorCount; ++i) {
            // The default lies outside the palette, so an entry without a stored assignment keeps
            // the colour it had.
            const DWORD at = assignments.ReadDWord(EntryName(i), 0xFFFFFFFFu);
            if (at < 22) m_words[i] = kPalette[at];
        }
    }
    // Read second, so a full colour word stored here wins over a palette assignment; without one,
    // the word just set serves as the default.
    CAppRegKey colors(u"Colors", FALSE);
    for (int i = 0; i < kScreenColorCount; ++i)
        if (kScreenColorDefaults[i].nameId) m_words[i] = colors.ReadDWord(EntryName(i), m_words[i]);
}

void CScreenColorTable::Save() const {
    CAppRegKey colors(u"Colors", TRUE);
    for (int i = 0; i < kScreenColorCount; ++i)
        if (kScreenColorDefaults[i].nameId) colors.WriteDWord(EntryName(i), m_words[i]);
}

CScreenColorTable& ProgramScreenColors() {
    static CScreenColorTable table;
    return table;
}

COLORREF ProgramScreenColor(int index) { return ProgramScreenColors().GetScreenColor(index); }

void LoadCustomColors(void* buffer, DWORD size) {
    if (!buffer) return;
    // Zeroed first, so the caller gets all black when the stored value is missing or its size
    // differs. The read goes to a separate buffer, which keeps a partial result out of the
    // caller's.
    std::memset(buffer, 0, size);
    CAppRegKey colors(u"Colors", FALSE);
    std::vector<BYTE> read(size);
    if (colors.ReadBinary(u"Custom Colors", read.data(), size) == size && size) std::memcpy(buffer, read.data(), size);
}

void SaveCustomColors(const void* buffer, DWORD size) {
    CAppRegKey colors(u"Colors", TRUE);
    colors.WriteBinary(u"Custom Colors", buffer, size);
}

BOOL PickColour(HWND owner, COLORREF* colour, DWORD flags) {
    if (!colour) return FALSE;
    COLORREF custom[16] = {};
    LoadCustomColors(custom, sizeof custom);
    CHOOSECOLORW cc{};
    cc.lStructSize = sizeof cc;
    cc.hwndOwner = owner;
    cc.rgbResult = *colour;
    cc.lpCustColors = custom;
    cc.Flags = CC_RGBINIT | CC_FULLOPEN | flags;
    const BOOL chosen = ChooseColorW(&cc);
    // The custom colours are stored even when the dialog was cancelled; only the chosen colour
    // depends on OK.
    SaveCustomColors(custom, sizeof custom);
    // With the top byte cleared, the result can't be mistaken for a system colour reference.
    if (chosen) *colour = cc.rgbResult & 0x00FFFFFF;
    return chosen;
}

namespace {

constexpr int kList = 1575, kSwatch = 1189, kEdit = 1190, kFirstSource = 1576, kCustomSource = 1582, kDefaults = 1443, kSave = 1267;

// The colours page, also the stream object through which whole colour sets are saved and loaded.
// Its edits act on the shared table, not on a copy of its own.
class CScreenColorsDlg : public CGenPropertyPage {
public:
    explicit CScreenColorsDlg(CMainFrame* frame) : CGenPropertyPage(992), m_frame(frame) {
        save.SetValue(g_saveColors);
        AddProperty(kSave, &save);
    }
    CPropBool save;

    BOOL OnInitDialog() override {
        CGenPropertyPage::OnInitDialog();
        HWND list = ::GetDlgItem(m_hWnd, kList);
        for (int row = 0; row < kScreenColorRowCount && list; ++row) {
            const int entry = kScreenColorRows[row];
            // The entry number travels as item data because the row where the list puts a string
            // need not be the loop's row.
            const LRESULT at = ::SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(EntryName(entry).GetString()));
            ::SendMessageW(list, LB_SETITEMDATA, at, entry);
        }
        if (list) ::SendMessageW(list, LB_SETCURSEL, 0, 0);
        m_current = ProgramScreenColors().GetWord(0);
        Show();
        return TRUE;
    }

    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override {
        const int id = LOWORD(wParam), code = HIWORD(wParam);
        if (id == kList && code == LBN_SELCHANGE) {
            m_current = ProgramScreenColors().GetWord(Selected());
            Show();
            return TRUE;
        }
        if ((id == kList && code == LBN_DBLCLK) || (id == kEdit && code == BN_CLICKED)) {
            EditColour();
            return TRUE;
        }
        if (code == BN_CLICKED && id >= kFirstSource && id < kCustomSource) {
            // The six system buttons follow the order of the codes: button 1578 gives 1578 - 1576
            // + 1 = 3, so the word 0x30000000.
            Apply(DWORD(id - kFirstSource + 1) << 28);
            return TRUE;
        }
        if (code == BN_CLICKED && id == kCustomSource) {
            // The system buttons don't change m_current, so after trying one, Custom returns to
            // the word taken at selection or from the picker. A reference there is frozen into the
            // RGB value it has now.
            Apply(ResolveScreenColor(m_current));
            return TRUE;
        }
        if (code == BN_CLICKED && id == kDefaults) {
            ProgramScreenColors().ResetDefaults();
            Show();
            if (HWND list = ::GetDlgItem(m_hWnd, kList)) ::SetFocus(list);
            Changed();
            return TRUE;
        }
        return CGenPropertyPage::OnCommand(wParam, lParam);
    }

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_CTLCOLORSTATIC && ::GetDlgCtrlID(reinterpret_cast<HWND>(lParam)) == kSwatch) {
            // Windows paints with the returned brush after this call and doesn't free it, so it
            // lives in a member until the next request or the destructor.
            if (m_brush) DeleteObject(m_brush);
            m_brush = CreateSolidBrush(ProgramScreenColors().GetScreenColor(Selected()));
            return reinterpret_cast<LRESULT>(m_brush);
        }
        return CGenPropertyPage::WindowProc(message, wParam, lParam);
    }
    ~CScreenColorsDlg() override {
        if (m_brush) DeleteObject(m_brush);
    }

    // A colour set is the whole table: loading one shows in the views at once, as an edit does.
    STDMETHOD(IsDirty)() override { return S_OK; }
    STDMETHOD(GetSizeMax)(ULARGE_INTEGER* size) override {
        if (!size) return E_POINTER;
        size->QuadPart = kColorSetBytes;
        return S_OK;
    }
    STDMETHOD(Save)(IStream* stream, BOOL) override {
        DWORD words[kColorSetEntries];
        for (int i = 0; i < kColorSetEntries; ++i) words[i] = ProgramScreenColors().GetWord(i);
        return SaveColorSet(stream, words);
    }
    STDMETHOD(Load)(IStream* stream) override {
        DWORD words[kColorSetEntries];
        // Starting from the present table means that any word LoadColorSet leaves alone keeps its
        // colour. The table is written only after success, so a failed load changes nothing.
        for (int i = 0; i < kColorSetEntries; ++i) words[i] = ProgramScreenColors().GetWord(i);
        const HRESULT hr = LoadColorSet(stream, words);
        if (FAILED(hr)) return hr;
        for (int i = 0; i < kColorSetEntries; ++i) ProgramScreenColors().SetWord(i, words[i]);
        // The controls are refreshed only once the page has a window; the table and the views are
        // updated either way.
        if (m_hWnd) {
            Show();
            if (HWND list = ::GetDlgItem(m_hWnd, kList)) ::InvalidateRect(list, nullptr, TRUE);
        }
        Changed();
        return S_OK;
    }

private:
    int Selected() const {
        HWND list = ::GetDlgItem(m_hWnd, kList);
        const LRESULT at = list ? ::SendMessageW(list, LB_GETCURSEL, 0, 0) : -1;
        // With no selection or no list, entry 0 stands in, so callers get an index without
        // checking.
        return at < 0 ? 0 : int(::SendMessageW(list, LB_GETITEMDATA, at, 0));
    }
    void Show() {
        const DWORD word = ProgramScreenColors().GetWord(Selected());
        const DWORD code = word >> 28;
        // The reverse of the button's mapping: 0x30000000 checks 1576 + 3 - 1 = 1578, and anything
        // that isn't a pure reference with code 1 to 6 checks Custom.
        const int radio = code >= 1 && code <= 6 && (word & 0x0FFFFFFF) == 0 ? kFirstSource + int(code) - 1 : kCustomSource;
        ::CheckRadioButton(m_hWnd, kFirstSource, kCustomSource, radio);
        if (HWND swatch = ::GetDlgItem(m_hWnd, kSwatch)) ::InvalidateRect(swatch, nullptr, TRUE);
    }
    void Apply(DWORD word) {
        ProgramScreenColors().SetWord(Selected(), word);
        Show();
        Changed();
    }
    // The views and bars take the new colours at once.
    void Changed() {
        if (m_frame) m_frame->ApplyScreenColors();
        NotifyAllProjectDocs(26, 0);
    }
    void EditColour() {
        CWnd* owner = GetParent();
        COLORREF colour = ProgramScreenColors().GetScreenColor(Selected());
        if (!PickColour(owner ? owner->m_hWnd : m_hWnd, &colour)) return;
        // Set before Apply so that Custom later returns to the picked colour.
        m_current = colour;
        Apply(colour);
    }

    CMainFrame* m_frame;
    DWORD m_current = 0xFFFFFF;
    HBRUSH m_brush = nullptr;
};

}  // namespace

void RunColorsCommand(CMainFrame* frame) {
    CScreenColorTable& table = ProgramScreenColors();
    DWORD snapshot[kScreenColorCount];
    // Raw words are kept, not resolved colours, so a cancel brings system references back as
    // references.
    for (int i = 0; i < kScreenColorCount; ++i) snapshot[i] = table.GetWord(i);
    CString caption;
    caption.LoadString(17604);
    CScreenColorsDlg page(frame);
    // The colour sets: presets of the whole table, chosen and saved in the row above the page.
    static const GUID kColorSets = {0x6b0298e5, 0xc4b7, 0x4aaf, {0x90, 0xef, 0xb2, 0x14, 0xd1, 0x8f, 0x76, 0x54}};
    CPresetAuditionPropertySheet sheet(caption.GetString(), &kColorSets, frame);
    sheet.AddPage(&page);
    if (sheet.DoModal() != IDOK) {
        // Edits are already showing by now, so the restored table has to be announced again.
        for (int i = 0; i < kScreenColorCount; ++i) table.SetWord(i, snapshot[i]);
        if (frame) frame->ApplyScreenColors();
        NotifyAllProjectDocs(26, 0);
        return;
    }
    // The switch is remembered only on OK. With it off, the new colours stay in the table for this
    // run but the registry keeps its old ones.
    g_saveColors = page.save.GetValue();
    if (g_saveColors) table.Save();
}
