/*
 * Guards device context state, keeps an off-screen bitmap for reuse, asks a yes/no/all question,
 * crunches phrases, parses typed amounts and shares one font. These groups do not call each other.
 * Both amount parsers run the same two helpers, sign first and then digits, and differ in what
 * they accept afterwards. The font and the crunch count are plain globals changed without locking.
 */
#include "ui/framework/skins/DrawUtil.h"

#include <climits>

#include "platform/gdi/Gdi.h"
#include "platform/user/MessageBox.h"

// ---- CAutoDCRestorer ----

CAutoDCRestorer::CAutoDCRestorer(CDC* dc, UINT mask) : m_dc(dc), m_mask(dc && dc->GetSafeHdc() ? mask : 0) {
    // A null or unattached DC has already turned the mask into 0, so neither the constructor nor
    // the destructor touches it.
    if (!m_mask) return;
    HDC h = m_dc->GetSafeHdc();
    if (m_mask & kDCRestoreBkColor) m_bkColor = ::GetBkColor(h);
    if (m_mask & kDCRestoreTextColor) m_textColor = ::GetTextColor(h);
    if (m_mask & kDCRestoreBkMode) m_bkMode = ::GetBkMode(h);
    // These handles are borrowed: the guard selects them back and never deletes them. Whatever the
    // guarded scope selects stays selected until the destructor runs, so it must live longer than
    // the guard.
    if (m_mask & kDCRestorePen) m_pen = ::GetCurrentObject(h, OBJ_PEN);
    if (m_mask & kDCRestoreBrush) m_brush = ::GetCurrentObject(h, OBJ_BRUSH);
    if (m_mask & kDCRestoreBitmap) m_bitmap = ::GetCurrentObject(h, OBJ_BITMAP);
    if (m_mask & kDCRestoreFont) m_font = ::GetCurrentObject(h, OBJ_FONT);
    if (m_mask & kDCRestoreRop2) m_rop2 = ::GetROP2(h);
    if (m_mask & kDCRestoreStretchMode) m_stretchMode = ::GetStretchBltMode(h);
    if (m_mask & kDCRestoreMapMode) m_mapMode = ::GetMapMode(h);
}

CAutoDCRestorer::~CAutoDCRestorer() {
    if (!m_mask) return;
    HDC h = m_dc->GetSafeHdc();
    if (!h) return;
    if (m_mask & kDCRestoreBkColor) ::SetBkColor(h, m_bkColor);
    if (m_mask & kDCRestoreTextColor) ::SetTextColor(h, m_textColor);
    if (m_mask & kDCRestoreBkMode) ::SetBkMode(h, m_bkMode);
    if (m_mask & kDCRestoreRop2) ::SetROP2(h, m_rop2);
    if (m_mask & kDCRestoreStretchMode) ::SetStretchBltMode(h, m_stretchMode);
    if (m_mask & kDCRestoreMapMode) ::SetMapMode(h, m_mapMode);
    if ((m_mask & kDCRestorePen) && m_pen) ::SelectObject(h, m_pen);
    if ((m_mask & kDCRestoreBrush) && m_brush) ::SelectObject(h, m_brush);
    if ((m_mask & kDCRestoreBitmap) && m_bitmap) ::SelectObject(h, m_bitmap);
    if ((m_mask & kDCRestoreFont) && m_font) ::SelectObject(h, m_font);
}

// ---- COffscreenDC ----

COffscreenDC::~COffscreenDC() {
    ReleaseBitmap();
    if (GetSafeHdc()) DeleteDC();
}

BOOL COffscreenDC::Prepare(CDC* reference, int width, int height) {
    if (width <= 0 || height <= 0) return FALSE;
    if (!GetSafeHdc() && !CreateCompatibleDC(reference)) return FALSE;
    // A bitmap that fits is reused with its old pixels, so the caller must paint over them. Both
    // sides have to fit: with 200x100 held, 150x80 reuses it, while 100x120 gets a new bitmap of
    // exactly 100x120.
    if (m_bitmap.GetSafeHandle() && m_width >= width && m_height >= height) return TRUE;
    ReleaseBitmap();
    // A monochrome memory DC would give a one-bit bitmap: take the reference's format.
    CDC* like = reference ? reference : this;
    if (!m_bitmap.CreateCompatibleBitmap(like, width, height)) return FALSE;
    m_previous = SelectObject(&m_bitmap);
    m_width = width;
    m_height = height;
    return TRUE;
}

void COffscreenDC::ReleaseBitmap() {
    if (!m_bitmap.GetSafeHandle()) return;
    // GDI does not delete a bitmap that is still selected, so the DC's earlier one goes back in
    // first.
    if (GetSafeHdc() && m_previous) SelectObject(m_previous);
    m_previous = nullptr;
    m_bitmap.DeleteObject();
    m_width = -1;
    m_height = -1;
}

// ---- Yes / No / all dialog ----

CYesNoAllDlg::CYesNoAllDlg(const CString& message, const CString& caption, CWnd* parent)
    : CDialog(kYesNoAllTemplate, parent), m_message(message), m_caption(caption) {}

BOOL CYesNoAllDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    SetWindowText(m_caption);
    SetDlgItemText(kYesNoAllMessageItem, m_message);
    return TRUE;
}

BOOL CYesNoAllDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
    const int id = LOWORD(wParam);
    if (HIWORD(wParam) == BN_CLICKED && (id == IDYES || id == IDNO || id == kIdYesToAll || id == kIdNoToAll)) {
        EndDialog(id);
        return TRUE;
    }
    return CDialog::OnCommand(wParam, lParam);
}

int DoYesNoAllDialog(const CString& message, const CString& caption) {
    CYesNoAllDlg dlg(message, caption);
    const INT_PTR r = dlg.DoModal();
    // -1 means the dialog could not be shown; callers see a cancel, not an answer.
    return r == -1 ? IDCANCEL : int(r);
}

// ---- CCrunchString ----

namespace {
int g_crunchLive = 0;

WCHAR CrunchUpper(WCHAR c) { return (c >= u'a' && c <= u'z') ? WCHAR(c - u'a' + u'A') : c; }
WCHAR CrunchLower(WCHAR c) { return (c >= u'A' && c <= u'Z') ? WCHAR(c - u'A' + u'a') : c; }
}  // namespace

// The first space of a run is dropped and raises the next letter; further spaces of the run are
// kept. So "midi out" gives "MidiOut", but "a", two spaces and "b" give "A B". Only ASCII letters
// change case.
CCrunchString::CCrunchString(const CString& text) : m_source(text) {
    ++g_crunchLive;
    bool afterSpace = false;
    bool first = true;
    const int n = text.GetLength();
    for (int i = 0; i < n; ++i) {
        const WCHAR c = text[i];
        const bool prevSpace = i > 0 && text[i - 1] == u' ';
        if (c == u' ' && !prevSpace) {
            afterSpace = true;
            continue;
        }
        // Capitals inside words stay; letters after a dropped space and the first one rise.
        const bool upper = (c >= u'A' && c <= u'Z') || first || afterSpace;
        m_crunched += upper ? CrunchUpper(c) : CrunchLower(c);
        first = false;
        afterSpace = c == u' ';
    }
}

CCrunchString::~CCrunchString() { --g_crunchLive; }

int CCrunchString::LiveCount() { return g_crunchLive; }

// ---- Amount parsers ----

namespace {
// Reads the leading decimal digits of text (removing them); saturates at INT_MAX.
bool AmountTakeDigits(CString& text, long long& value) {
    int i = 0;
    value = 0;
    const int n = text.GetLength();
    while (i < n && text[i] >= u'0' && text[i] <= u'9') {
        // Digits past the limit are still consumed, so the rest parses as usual: "99999999999%"
        // gives 2147483647 and leaves "%". Clamping at each step keeps the product within long
        // long.
        if (value < INT_MAX) value = value * 10 + (text[i] - u'0');
        if (value > INT_MAX) value = INT_MAX;
        ++i;
    }
    if (i == 0) return false;
    text = text.Mid(i);
    return true;
}

// 0 none, '+' or '-'; the sign is removed and the rest trimmed.
WCHAR AmountTakeSign(CString& text) {
    if (text.IsEmpty()) return 0;
    const WCHAR c = text[0];
    if (c != u'+' && c != u'-') return 0;
    text = text.Mid(1);
    text.Trim();
    return c;
}
}  // namespace

// value is written once digits are read, so it can change even when the result is kSignedInvalid
// or kSignedOutOfRange. "5" is absolute, "+5" and "-5" are relative, and "200" is out of range
// with value 200.
int ParseSignedAmount(const CString& input, int& value) {
    CString text = input;
    text.Trim();
    if (text.IsEmpty()) return kSignedInvalid;
    const WCHAR sign = AmountTakeSign(text);
    if (text.IsEmpty()) return kSignedInvalid;
    long long v = 0;
    if (!AmountTakeDigits(text, v)) return kSignedInvalid;
    if (sign == u'-') v = -v;
    value = int(v);
    text.Trim();
    if (text.IsEmpty()) {
        if (v < -127 || v > 127) return kSignedOutOfRange;
        return sign ? kSignedRelative : kSignedAbsolute;
    }
    // Percentages skip the range test above, so "200%" yields 200. A plus sign is accepted here, a
    // minus is not.
    if (text[0] == u'%' && sign != u'-') {
        text = text.Mid(1);
        return text.IsEmpty() ? kSignedPercent : kSignedInvalid;
    }
    return kSignedInvalid;
}

// Unlike ParseSignedAmount, this has no range limit besides the saturation, refuses a space before
// '%' and takes no sign on a percentage. That sign test comes after the write: "+50%" sets value
// to 50 and returns kAmountInvalid.
int ParseAmountOrPercent(const CString& input, int& value) {
    CString text = input;
    text.Trim();
    text.MakeUpper();
    if (text.IsEmpty()) return kAmountInvalid;
    const WCHAR sign = AmountTakeSign(text);
    if (text.IsEmpty()) return kAmountInvalid;
    long long v = 0;
    if (!AmountTakeDigits(text, v)) return kAmountInvalid;
    int kind;
    if (text.IsEmpty()) kind = kAmountRelative;
    else if (text[0] == u'%') kind = kAmountPercent;
    else return kAmountInvalid;
    if (sign == u'-') v = -v;
    value = int(v);
    if (kind == kAmountPercent) return sign ? kAmountInvalid : kAmountPercent;
    return sign ? kAmountRelative : kAmountAbsolute;
}

// ---- Strip font ----

namespace {
CFont* g_stripFont = nullptr;
int g_stripFontUsers = 0;
constexpr UINT kStripFontFaceString = 16203;
}  // namespace

CFont* AcquireStripFont(LPCWSTR faceName) {
    // Only the step up from zero users creates the font, so later callers' faceName is ignored.
    // After a failed creation they get null as well, until the count has returned to zero.
    if (g_stripFontUsers++ == 0) {
        CString face;
        if (faceName) face = faceName;
        else face.LoadString(kStripFontFaceString);
        g_stripFont = new CFont;
        if (!g_stripFont->CreateFont(-12, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                                     CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, face)) {
            delete g_stripFont;
            g_stripFont = nullptr;
        }
    }
    return g_stripFont;
}

void ReleaseStripFont() {
    if (g_stripFontUsers <= 0) return;
    if (--g_stripFontUsers == 0) {
        delete g_stripFont;
        g_stripFont = nullptr;
    }
}

CFont* GetStripFont() { return g_stripFontUsers > 0 ? g_stripFont : nullptr; }
