#include "app/documents/MixDlgHlpr.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "app/AppText.h"
#include "app/PresetAuditionPropertySheet.h"
#include "platform/mfc/WinApp.h"
#include "platform/user/Controls.h"
#include "platform/user/Input.h"
#include "platform/user/Message.h"
#include "platform/user/MessageBox.h"
#include "platform/user/Window.h"
#include "platform/user/WindowMessages.h"
#include "platform/win/Text.h"

namespace {

constexpr UINT kCategoryNames[4] = {17671, 17580, 17581, 17582};
constexpr UINT kNoSource = 17190, kRateList = 18158, kUnnamedTrack = 17237, kBadRate = 34468;
constexpr UINT kMono = 18072, kStereo = 18073, kSplit = 18074, kAsSource = 18103;
// The check boxes and the mix options they show.
constexpr struct {
    int id, option;
} kChecks[] = {{1905, 0}, {1904, 1}, {2223, 2}, {2028, 3}, {2224, 5}, {1903, 6}, {1908, 7}, {1910, 8}, {2225, 13}};

LRESULT Send(HWND h, UINT message, WPARAM w = 0, LPARAM l = 0) { return h ? ::SendMessageW(h, message, w, l) : 0; }

void AddItem(HWND combo, const CString& text, LPARAM data) {
    const LRESULT at = Send(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.GetString()));
    if (at >= 0) Send(combo, CB_SETITEMDATA, WPARAM(at), data);
}

// The item whose data is the value; -1 when none is.
int FindData(HWND combo, LPARAM value) {
    const LRESULT count = Send(combo, CB_GETCOUNT);
    for (LRESULT i = 0; i < count; ++i)
        if (Send(combo, CB_GETITEMDATA, WPARAM(i)) == value) return int(i);
    return -1;
}

LPARAM SelectedData(HWND combo, LPARAM otherwise) {
    const LRESULT at = Send(combo, CB_GETCURSEL);
    return at < 0 ? otherwise : Send(combo, CB_GETITEMDATA, WPARAM(at));
}

}  // namespace

CMixDlgHlpr::CMixDlgHlpr(BounceSettings* settings, MixDlgKind kind, Lister lister, LONG maxBitDepth,
                         std::vector<DWORD> categories)
    : m_settings(settings), m_kind(kind), m_lister(std::move(lister)), m_maxBits(maxBitDepth),
      m_categories(std::move(categories)), m_fileType(settings ? settings->m_eFileType : 1),
      m_copy(settings ? *settings : BounceSettings()), m_persist(&m_copy) {}

CMixDlgHlpr::~CMixDlgHlpr() {
    if (m_presets) CPresetMgr::Release(m_presets, this);
}

HWND CMixDlgHlpr::Item(int id) const { return m_dialog ? ::GetDlgItem(m_dialog, id) : nullptr; }

BOOL CMixDlgHlpr::Init(HWND dialog) {
    m_dialog = dialog;
    if (!m_settings || !dialog) return FALSE;
    // A kind the dialog does not offer falls to the first it does (the entire mix last).
    if (std::find(m_categories.begin(), m_categories.end(), m_settings->m_eSourceKind) == m_categories.end())
        m_settings->m_eSourceKind = m_categories.empty() ? 3 : m_categories.back();
    FillSources();
    // Buses or mains where there are none: the other of the two, when offered.
    if (Send(Item(kSourceList), LB_GETCOUNT) == 0 &&
        (m_settings->m_eSourceKind == 1 || m_settings->m_eSourceKind == 2)) {
        const DWORD other = m_settings->m_eSourceKind == 1 ? 2 : 1;
        if (std::find(m_categories.begin(), m_categories.end(), other) != m_categories.end()) {
            m_settings->m_eSourceKind = other;
            FillSources();
        }
    }
    // Mains one by one not offered: the entire mix, which plays them all.
    if (Send(Item(kSourceList), LB_GETCOUNT) == 0 && m_settings->m_eSourceKind != 3 && m_settings->m_eSourceKind != 0 &&
        std::find(m_categories.begin(), m_categories.end(), DWORD(3)) != m_categories.end()) {
        m_settings->m_eSourceKind = 3;
        FillSources();
    }
    FillCategories();
    if (Send(Item(kSourceList), LB_GETCOUNT) == 0) {
        AfxMessageBox(kNoSource, MB_ICONEXCLAMATION);
        return FALSE;
    }
    FillChannels();
    FillRates();
    FillBits();
    ShowChecks();
    m_presets = CPresetMgr::Acquire(CBounceSettingsPersist::kPresetClass, this, this,
                                    CPresetAuditionPropertySheet::AppPresetHost());
    if (m_presets) {
        m_presets->InitCurrentPresetEntry();
        m_presets->LoadPresetNames();
        FillPresetCombo(Item(kPresets), m_presets);
        CString current;
        if (m_presets->GetCurrentName(&current)) ::SetWindowTextW(Item(kPresets), current.GetString());
        m_presets->SetCurrentPresetIndex(0);
    }
    return TRUE;
}

void CMixDlgHlpr::FillCategories() {
    const HWND combo = Item(kCategory);
    if (!combo) return;
    Send(combo, CB_RESETCONTENT);
    for (const DWORD c : m_categories)
        if (c < 4) AddItem(combo, LoadAppText(kCategoryNames[c]), LPARAM(c));
    Send(combo, CB_SETCURSEL, WPARAM(FindData(combo, LPARAM(m_settings->m_eSourceKind))));
}

void CMixDlgHlpr::FillSources() {
    const HWND list = Item(kSourceList);
    if (!list) return;
    Send(list, LB_RESETCONTENT);
    const std::vector<MixSource> sources = m_lister ? m_lister(m_settings->m_eSourceKind) : std::vector<MixSource>();
    for (const MixSource& s : sources) {
        const LRESULT at = Send(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s.name.GetString()));
        if (at >= 0) Send(list, LB_SETITEMDATA, WPARAM(at), LPARAM(s.id) << 1 | (s.surround ? 1 : 0));
    }
    // Every source is chosen; the entire mix takes all of them whatever the list says.
    Send(list, LB_SELITEMRANGE, TRUE, MAKELPARAM(0, 255));
    ::EnableWindow(list, m_settings->m_eSourceKind != 3);
    EnsureSelection();
}

void CMixDlgHlpr::EnsureSelection() {
    const HWND list = Item(kSourceList);
    if (list && Send(list, LB_GETCOUNT) > 0 && Send(list, LB_GETSELCOUNT) <= 0) Send(list, LB_SETSEL, TRUE, 0);
}

bool CMixDlgHlpr::SurroundSelected() const {
    const HWND list = Item(kSourceList);
    const LRESULT count = Send(list, LB_GETCOUNT);
    for (LRESULT i = 0; i < count; ++i)
        if (Send(list, LB_GETSEL, WPARAM(i)) > 0 && (Send(list, LB_GETITEMDATA, WPARAM(i)) & 1)) return true;
    return false;
}

void CMixDlgHlpr::FillChannels() {
    const HWND combo = Item(kChannels);
    if (!combo) return;
    // What is chosen now stays chosen while it is still offered.
    const LPARAM before = SelectedData(combo, -1);
    Send(combo, CB_RESETCONTENT);
    bool asSource = false;
    if (m_kind == MixDlgKind::kBounce) {
        AddItem(combo, LoadAppText(kSplit), 2);
        AddItem(combo, LoadAppText(kMono), 0);
        AddItem(combo, LoadAppText(kStereo), 1);
    } else {
        AddItem(combo, LoadAppText(kMono), 0);
        AddItem(combo, LoadAppText(kStereo), 1);
        if (m_kind == MixDlgKind::kExport) {
            AddItem(combo, LoadAppText(kSplit), 2);
            asSource = SurroundSelected() && (m_fileType == 1 || m_fileType == 4 || m_fileType == 6);
        } else {
            asSource = m_allowMultichannel && SurroundSelected();
        }
        if (asSource) AddItem(combo, LoadAppText(kAsSource), 3);
    }
    LPARAM want = before >= 0 ? before : LPARAM(m_settings->m_eChannelFormat);
    // "As the source" not offered is stereo; the bounce shows a stored one as no choice.
    if (want == 3 && !asSource && !(m_kind == MixDlgKind::kBounce && before < 0)) want = 1;
    Send(combo, CB_SETCURSEL, WPARAM(FindData(combo, want)));
}

void CMixDlgHlpr::FillRates() {
    const HWND combo = Item(kRate);
    if (!combo) return;
    Send(combo, CB_RESETCONTENT);
    const CString list = LoadAppText(kRateList).Left(1024);
    if (!list.IsEmpty()) {
        const WCHAR separator = list[0];
        int from = 1;
        while (from <= list.GetLength()) {
            int to = list.Find(separator, from);
            if (to < 0) to = list.GetLength();
            const CString token = list.Mid(from, to - from);
            const long rate = ::wcstol(token.GetString(), nullptr, 10);
            if (rate >= 1) AddItem(combo, token, LPARAM(rate));
            from = to + 1;
        }
    }
    const int at = FindData(combo, LPARAM(m_settings->m_nSampleRate));
    Send(combo, CB_SETCURSEL, WPARAM(at));
    if (at < 0) {
        CString text;
        text.Format(u"%d", int(m_settings->m_nSampleRate));
        ::SetWindowTextW(combo, text.GetString());
    }
}

void CMixDlgHlpr::FillBits() {
    const HWND combo = Item(kBits);
    if (!combo) return;
    Send(combo, CB_RESETCONTENT);
    for (const LONG bits : {16, 24, 32, 64}) {
        if (bits > 16 && bits > m_maxBits) break;
        CString text;
        text.Format(u"%d", int(bits));
        AddItem(combo, text, bits);
    }
    const LONG b = m_settings->m_nBitDepth;
    const int at = b == 24 ? 1 : b == 32 ? 2 : b == 64 ? (m_maxBits >= 64 ? 3 : 2) : 0;
    Send(combo, CB_SETCURSEL, WPARAM(std::min<LRESULT>(at, Send(combo, CB_GETCOUNT) - 1)));
}

void CMixDlgHlpr::ShowChecks() {
    for (const auto& c : kChecks)
        if (const HWND box = Item(c.id))
            Send(box, BM_SETCHECK, m_settings->m_abMixOptions[c.option] ? BST_CHECKED : BST_UNCHECKED);
}

LONG CMixDlgHlpr::TypedRate() const {
    const HWND combo = Item(kRate);
    WCHAR text[64] = {};
    ::GetWindowTextW(combo, text, 64);
    long v = 0;
    bool any = false;
    for (const WCHAR* p = text; *p; ++p) {
        if (*p == u' ') continue;
        if (*p < u'0' || *p > u'9' || v > 10000000) return -1;
        v = v * 10 + (*p - u'0');
        any = true;
    }
    return any ? LONG(v) : -1;
}

BOOL CMixDlgHlpr::Store(bool requireSource, bool quiet) {
    if (!m_settings || !m_dialog) return FALSE;
    if (const HWND rate = Item(kRate)) {
        const LONG typed = TypedRate();
        if ((typed < 100 || typed > 500000) && quiet) {
            // The rate as it was.
        } else if (typed < 100 || typed > 500000) {
            AfxMessageBox(kBadRate, MB_ICONEXCLAMATION);
            ::SetFocus(rate);
            return FALSE;
        }
        m_settings->m_nSampleRate = typed;
    }
    if (const HWND bits = Item(kBits)) m_settings->m_nBitDepth = LONG(SelectedData(bits, 16));
    if (const HWND channels = Item(kChannels)) {
        const LPARAM format = SelectedData(channels, -1);
        if (format >= 0) m_settings->m_eChannelFormat = DWORD(format);
        else if (m_settings->m_eChannelFormat == 3 && m_kind == MixDlgKind::kBounce) m_settings->m_eChannelFormat = 1;
    }
    for (const auto& c : kChecks)
        if (const HWND box = Item(c.id)) m_settings->m_abMixOptions[c.option] = Send(box, BM_GETCHECK) == BST_CHECKED;
    if (const HWND list = Item(kSourceList); list && m_settings->m_eSourceKind != 3) {
        std::set<LONG> chosen;
        const LRESULT count = Send(list, LB_GETCOUNT);
        for (LRESULT i = 0; i < count; ++i)
            if (Send(list, LB_GETSEL, WPARAM(i)) > 0) chosen.insert(LONG(Send(list, LB_GETITEMDATA, WPARAM(i)) >> 1));
        if (requireSource && chosen.empty() && !quiet) {
            AfxMessageBox(kNoSource, MB_ICONEXCLAMATION);
            ::SetFocus(list);
            return FALSE;
        }
        m_settings->m_setSources = std::move(chosen);
    }
    return TRUE;
}

void CMixDlgHlpr::SetFileType(DWORD type) {
    m_fileType = type;
    FillChannels();
}

BOOL CMixDlgHlpr::OnCommand(WPARAM wParam, LPARAM) {
    const int id = LOWORD(wParam), code = HIWORD(wParam);
    if (id == kCategory && code == CBN_SELCHANGE) {
        m_settings->m_eSourceKind = DWORD(SelectedData(Item(kCategory), LPARAM(m_settings->m_eSourceKind)));
        FillSources();
        FillChannels();
        return TRUE;
    }
    if (id == kSourceList && (code == LBN_SELCHANGE || code == LBN_KILLFOCUS)) {
        EnsureSelection();
        FillChannels();
        return TRUE;
    }
    if (id == kChannels && (code == CBN_SELCHANGE || code == CBN_KILLFOCUS)) {
        EnsureSelection();
        return FALSE;
    }
    if (id == kPresets && code == CBN_SELCHANGE) {
        ApplySelectedPreset();
        return TRUE;
    }
    if (id == kSavePreset && code == BN_CLICKED) {
        SavePresetNamed();
        return TRUE;
    }
    if (id == kDeletePreset && code == BN_CLICKED) {
        DeletePresetNamed();
        return TRUE;
    }
    return FALSE;
}

BOOL CMixDlgHlpr::OnDrawItem(const tagDRAWITEMSTRUCT* item) {
    if (!item || (item->CtlID != UINT(kSavePreset) && item->CtlID != UINT(kDeletePreset))) return FALSE;
    DrawPresetButton(item, item->CtlID == UINT(kSavePreset));
    return TRUE;
}

void CMixDlgHlpr::ApplySelectedPreset() {
    if (!m_presets) return;
    const LRESULT index = Send(Item(kPresets), CB_GETCURSEL);
    if (index < 0 || m_presets->ApplyPreset(int(index), this) != S_OK) return;
    // What the controls hold now, then the preset's fields over it.
    BounceSettings edited = *m_settings;
    {
        BounceSettings* kept = m_settings;
        m_settings = &edited;
        Store(false, true);
        m_settings = kept;
    }
    edited.m_setSources = m_settings->m_setSources;
    const bool sameFileKind = m_settings->m_eTarget == 1 && m_copy.m_eTarget == 1;
    if (sameFileKind && m_kind != MixDlgKind::kBounce) {
        // A preset made with the project's own rate or depth leaves the dialog's.
        if (m_copy.m_nSampleRate >= 100) edited.m_nSampleRate = m_copy.m_nSampleRate;
        if (m_copy.m_nBitDepth > 0) edited.m_nBitDepth = m_copy.m_nBitDepth;
        if (m_kind == MixDlgKind::kExport) {
            edited.m_eFileType = m_copy.m_eFileType;
            edited.m_clsidEncoder = m_copy.m_clsidEncoder;
        }
    }
    edited.m_eChannelFormat = m_kind == MixDlgKind::kBounce && m_copy.m_eChannelFormat == 3 ? 1 : m_copy.m_eChannelFormat;
    if (m_kind != MixDlgKind::kOptions) edited.m_eSourceKind = m_copy.m_eSourceKind;
    for (const auto& c : kChecks) edited.m_abMixOptions[c.option] = m_copy.m_abMixOptions[c.option];
    *m_settings = edited;
    if (std::find(m_categories.begin(), m_categories.end(), m_settings->m_eSourceKind) == m_categories.end())
        m_settings->m_eSourceKind = m_categories.empty() ? 3 : m_categories.back();
    if (m_kind == MixDlgKind::kExport) {
        m_fileType = m_settings->m_eFileType;
        if (onFileTypeApplied) onFileTypeApplied();
    }
    FillCategories();
    FillSources();
    const HWND channels = Item(kChannels);
    Send(channels, CB_SETCURSEL, WPARAM(-1));
    FillChannels();
    FillRates();
    FillBits();
    ShowChecks();
}

void CMixDlgHlpr::SavePresetNamed() {
    if (!m_presets || !Store(false, false)) return;
    m_copy = *m_settings;
    m_presets->SavePreset(PresetComboText(Item(kPresets)), TRUE, this);
}

void CMixDlgHlpr::DeletePresetNamed() {
    if (m_presets) m_presets->DeletePreset(PresetComboText(Item(kPresets)));
}

void CMixDlgHlpr::OnPresetLoaded() {
    if (m_presets) Send(Item(kPresets), CB_SETCURSEL, WPARAM(m_presets->GetCurrentPresetIndex()));
}

void CMixDlgHlpr::OnPresetListChanged() {
    FillPresetCombo(Item(kPresets), m_presets);
    OnPresetLoaded();
}

void CMixDlgHlpr::OnPresetNameChanged() {
    CString name;
    if (m_presets && m_presets->GetCurrentName(&name)) ::SetWindowTextW(Item(kPresets), name.GetString());
}

HRESULT CMixDlgHlpr::SavePresetState(std::vector<BYTE>* bytes) {
    return CPersistPresetTarget(m_persist.GetPersistStreamFace()).SavePresetState(bytes);
}

HRESULT CMixDlgHlpr::LoadPresetState(const BYTE* bytes, DWORD size) {
    // A preset that does not read leaves the copy as it was.
    BounceSettings loaded = m_copy;
    CBounceSettingsPersist persist(&loaded);
    const HRESULT hr = CPersistPresetTarget(persist.GetPersistStreamFace()).LoadPresetState(bytes, size);
    if (hr == S_OK) m_copy = loaded;
    return hr;
}
