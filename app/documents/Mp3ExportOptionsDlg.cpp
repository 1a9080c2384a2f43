/*
 * Shows an MP3 option record in a dialog and puts the edited record back. The constructor takes a
 * copy of the option object's record, OnInitDialog fills the controls from that copy, and OnOK
 * reads the controls into it and hands it to SetOptions, so leaving by Cancel changes nothing in
 * the object. In between, OnCommand and WindowProc keep the enabled states and the quality number
 * in step with the controls.
 */
#include "app/documents/Mp3ExportOptionsDlg.h"

#include <algorithm>
#include <vector>

#include "app/AppText.h"
#include "platform/user/CommCtrl.h"
#include "platform/user/Controls.h"
#include "platform/user/Message.h"
#include "platform/user/Window.h"
#include "platform/user/WindowMessages.h"

namespace {

constexpr UINT kTemplate = 995, kVersionText = 17712;
constexpr int kVersion = 2256, kBitRate = 1098, kMode = 1928, kVbr = 2258, kLowPass = 1101, kHighPass = 1102,
              kQuality = 1103, kQualityText = 2257, kWriteTag = 2264, kGenre = 2265;
// The tag's text fields in the record's order: title, artist, album, year, comment, track.
constexpr int kTagFields[6] = {2259, 2260, 2262, 2261, 2263, 1021};
// The channel modes: text and value; the fourth is joint stereo with mid/side forced.
constexpr struct {
    UINT text;
    LONG value;
} kModes[4] = {{17683, 0}, {17696, 1}, {17682, 3}, {17711, 4}};

// Index i runs from 0 to 5 and must follow kTagFields: 3 is the year here and control 2261 there.
// The pointer goes into the record itself, so OnInitDialog reads through it and OnOK writes
// through it.
CString* TagText(MP3_RENDER_OPTIONS& o, int i) {
    CString* texts[6] = {&o.title, &o.artist, &o.album, &o.year, &o.comment, &o.track};
    return texts[i];
}

// Gives an empty string when the control is missing. The buffer is zeroed and one unit longer than
// the text, so 5 characters get 6 units and stay terminated.
CString ItemText(HWND h, int id) {
    const HWND item = ::GetDlgItem(h, id);
    const int length = item ? ::GetWindowTextLengthW(item) : 0;
    std::vector<WCHAR> text(size_t(std::max(length, 0)) + 1, 0);
    if (item) ::GetWindowTextW(item, text.data(), int(text.size()));
    return CString(text.data());
}

}  // namespace

MP3_RENDER_OPTIONS& ProgramMp3Options() {
    // Built at the first call and shared by the callers, so what one changes through the reference
    // the next one sees.
    static MP3_RENDER_OPTIONS options;
    return options;
}

// The sample rate is matched exactly: 44100 gets the MPEG-1 list up to 320, 22050 the lower one up
// to 160, and 96000 an empty one, which leaves the dialog's bit rate box without entries.
std::vector<LONG> Mp3BitRatesForSampleRate(DWORD rate) {
    switch (rate) {
    case 44100:
    case 48000:
    case 32000: return {32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
    case 22050:
    case 24000:
    case 16000:
    case 11025:
    case 12000:
    case 8000: return {8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160};
    default: return {};
    }
}

CMP3ExportOptionsDlg::CMP3ExportOptionsDlg(ILameMP3RendererProps* props, CWnd* parent)
    : CDialog(kTemplate, parent), m_props(props) {
    // A null props is accepted: nothing is referenced or read, OnInitDialog stops before filling
    // the controls and OnOK skips SetOptions. The reference taken here is given back in the
    // destructor.
    if (m_props) {
        m_props->AddRef();
        m_props->GetOptions(&m_options);
    }
}

CMP3ExportOptionsDlg::~CMP3ExportOptionsDlg() {
    if (m_props) m_props->Release();
}

BOOL CMP3ExportOptionsDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    if (!m_props) return FALSE;
    const HWND h = GetSafeHwnd();
    int major = 0, minor = 0;
    Mp3EncoderVersion(&major, &minor);
    CString version;
    version.Format(LoadAppText(kVersionText).GetString(), major, minor);
    SetDlgItemTextW(h, kVersion, version.GetString());
    SendDlgItemMessageW(h, kQuality, TBM_SETRANGE, TRUE, MAKELPARAM(0, 5));
    // The slider covers 0 to 5, so a stored 9 shows as 5, and 5 is what OnOK then stores.
    SendDlgItemMessageW(h, kQuality, TBM_SETPOS, TRUE, LPARAM(std::clamp<LONG>(m_options.quality, 0, 5)));
    ::CheckDlgButton(h, kLowPass, m_options.lowPass ? BST_CHECKED : BST_UNCHECKED);
    ::CheckDlgButton(h, kHighPass, m_options.highPass ? BST_CHECKED : BST_UNCHECKED);
    ::CheckDlgButton(h, kVbr, m_options.vbrMode ? BST_CHECKED : BST_UNCHECKED);
    ::CheckDlgButton(h, kWriteTag, m_options.writeTag ? BST_CHECKED : BST_UNCHECKED);
    for (int i = 0; i < 6; ++i) SetDlgItemTextW(h, kTagFields[i], TagText(m_options, i)->GetString());

    // The list has one value for two fields: channelMode 1 with autoMidSide set becomes 4, and
    // OnOK splits 4 back into 1 and 1. Without this the entry of value 1 would be selected.
    const LONG mode = m_options.channelMode == 1 && m_options.autoMidSide ? 4 : m_options.channelMode;
    for (const auto& m : kModes) {
        const LRESULT at = SendDlgItemMessageW(h, kMode, CB_ADDSTRING, 0,
                                               reinterpret_cast<LPARAM>(LoadAppText(m.text).GetString()));
        SendDlgItemMessageW(h, kMode, CB_SETITEMDATA, WPARAM(at), LPARAM(m.value));
        if (m.value == mode) SendDlgItemMessageW(h, kMode, CB_SETCURSEL, WPARAM(at), 0);
    }

    DWORD genres = 0;
    if (FAILED(m_props->GetGenreCount(&genres))) return FALSE;
    for (DWORD i = 0; i < genres; ++i) {
        CString name;
        DWORD number = 0;
        if (FAILED(m_props->GetGenre(i, &name, &number))) continue;
        // The item data and the selection go by the position the box returns, which differs from i
        // once a genre has been skipped.
        const LRESULT at = SendDlgItemMessageW(h, kGenre, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.GetString()));
        SendDlgItemMessageW(h, kGenre, CB_SETITEMDATA, WPARAM(at), LPARAM(number));
        if (name == m_options.genre) SendDlgItemMessageW(h, kGenre, CB_SETCURSEL, WPARAM(at), 0);
    }

    DWORD rate = 0;
    if (FAILED(m_props->GetSampleRate(&rate))) return FALSE;
    // A stored bit rate that this sample rate does not allow falls back to the first entry: 320
    // kept from a 44100 Hz export shows as 8 at 22050 Hz.
    int chosen = 0;
    const std::vector<LONG> rates = Mp3BitRatesForSampleRate(rate);
    for (size_t i = 0; i < rates.size(); ++i) {
        CString text;
        text.Format(u"%d", int(rates[i]));
        SendDlgItemMessageW(h, kBitRate, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.GetString()));
        SendDlgItemMessageW(h, kBitRate, CB_SETITEMDATA, WPARAM(i), LPARAM(rates[i]));
        if (rates[i] == m_options.bitrate) chosen = int(i);
    }
    if (!rates.empty()) SendDlgItemMessageW(h, kBitRate, CB_SETCURSEL, WPARAM(chosen), 0);
    ::EnableWindow(::GetDlgItem(h, kBitRate), m_options.vbrMode ? FALSE : TRUE);
    ShowQuality();
    EnableTagFields();
    return TRUE;
}

void CMP3ExportOptionsDlg::ShowQuality() {
    CString text;
    text.Format(u"%d", int(SendDlgItemMessageW(GetSafeHwnd(), kQuality, TBM_GETPOS, 0, 0)));
    SetDlgItemTextW(GetSafeHwnd(), kQualityText, text.GetString());
}

void CMP3ExportOptionsDlg::EnableTagFields() {
    const HWND h = GetSafeHwnd();
    // Read from the check box and not from m_options, so OnInitDialog has to set the box before it
    // calls this.
    const BOOL on = ::IsDlgButtonChecked(h, kWriteTag) == BST_CHECKED;
    for (const int id : kTagFields) ::EnableWindow(::GetDlgItem(h, id), on);
    ::EnableWindow(::GetDlgItem(h, kGenre), on);
}

BOOL CMP3ExportOptionsDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
    const HWND h = GetSafeHwnd();
    if (HIWORD(wParam) == BN_CLICKED && LOWORD(wParam) == kWriteTag) {
        EnableTagFields();
        return TRUE;
    }
    if (HIWORD(wParam) == BN_CLICKED && LOWORD(wParam) == kVbr) {
        // The bit rate stays chosen while variable bit rate leaves it unused.
        ::EnableWindow(::GetDlgItem(h, kBitRate), ::IsDlgButtonChecked(h, kVbr) == BST_CHECKED ? FALSE : TRUE);
        return TRUE;
    }
    return CDialog::OnCommand(wParam, lParam);
}

LRESULT CMP3ExportOptionsDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    // The base class handles the scroll first; ShowQuality then asks the slider itself for its
    // position.
    const LRESULT result = CDialog::WindowProc(message, wParam, lParam);
    if (message == WM_HSCROLL) ShowQuality();
    return result;
}

void CMP3ExportOptionsDlg::OnOK() {
    const HWND h = GetSafeHwnd();
    m_options.lowPass = ::IsDlgButtonChecked(h, kLowPass) == BST_CHECKED;
    m_options.highPass = ::IsDlgButtonChecked(h, kHighPass) == BST_CHECKED;
    m_options.vbrMode = ::IsDlgButtonChecked(h, kVbr) == BST_CHECKED ? 2 : 0;
    m_options.writeTag = ::IsDlgButtonChecked(h, kWriteTag) == BST_CHECKED;
    m_options.quality = LONG(SendDlgItemMessageW(h, kQuality, TBM_GETPOS, 0, 0));
    const LRESULT bitrate = SendDlgItemMessageW(h, kBitRate, CB_GETCURSEL, 0, 0);
    // No selection gives CB_ERR (-1), as with the empty list of an unlisted sample rate, and the
    // bit rate in the record then stays.
    if (bitrate >= 0) m_options.bitrate = LONG(SendDlgItemMessageW(h, kBitRate, CB_GETITEMDATA, WPARAM(bitrate), 0));
    const LRESULT mode = SendDlgItemMessageW(h, kMode, CB_GETCURSEL, 0, 0);
    if (mode >= 0) {
        const LONG value = LONG(SendDlgItemMessageW(h, kMode, CB_GETITEMDATA, WPARAM(mode), 0));
        m_options.channelMode = value == 4 ? 1 : value;
        m_options.autoMidSide = value == 4 ? 1 : 0;
    }
    for (int i = 0; i < 6; ++i) *TagText(m_options, i) = ItemText(h, kTagFields[i]);
    // The genre is kept as its text, which OnInitDialog compares with the names to select it
    // again; the number in the item data is not read here.
    m_options.genre = ItemText(h, kGenre);
    if (m_props) m_props->SetOptions(&m_options);
    CDialog::OnOK();
}
