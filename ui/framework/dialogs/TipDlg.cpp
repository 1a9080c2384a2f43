/*
 * Shows tips from a text file one at a time and goes on in the next session where the last one
 * stopped. The reader detects the encoding, delivers single characters and can step back to a
 * saved offset; on top of that NextTip cuts out the text between a ">" and a "<" at a line's end,
 * wrapping to the start at the end of the file. The dialog loads the stored offset, resets it when
 * the file's time stamp has changed, and saves the new one when it is destroyed. That offset is a
 * byte position, so it has meaning only for the same file contents.
 */
#include "ui/framework/dialogs/TipDlg.h"

#include <sys/stat.h>

#include <ctime>

#include "platform/gdi/Gdi.h"
#include "platform/mfc/DataExchange.h"
#include "platform/mfc/Dc.h"
#include "platform/mfc/MessageMap.h"
#include "platform/mfc/WinApp.h"
#include "platform/user/MessageBox.h"
#include "platform/win/Module.h"
#include "platform/win/NativePath.h"

namespace {
constexpr LPCWSTR kTipSection = u"Tip";
constexpr LPCWSTR kTipFileName = u"TipOfTheDay.txt";

bool TipIsSpace(WCHAR c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == u'\v' || c == u'\f'; }

void TipTrimRight(CString& s) {
    int n = s.GetLength();
    while (n > 0 && TipIsSpace(s[n - 1])) --n;
    if (n != s.GetLength()) s = s.Left(n);
}

void TipShowError() {
    CString text;
    text.LoadString(kTipReadFailString);
    AfxMessageBox(text, MB_ICONEXCLAMATION);
}
}  // namespace

// ---- CTipFileReader ----

CTipFileReader::~CTipFileReader() { Close(); }

BOOL CTipFileReader::Open(const CString& path) {
    Close();
    const std::string native = TalvoNativePath(path.GetString());
    m_file = TalvoOpenRegularStream(native);
    if (!m_file) return FALSE;
    unsigned char head[256];
    const size_t got = std::fread(head, 1, sizeof head, m_file);
    m_wide = FALSE;
    m_bigEndian = FALSE;
    // The byte order mark is looked for anywhere in the first 256 bytes. FF FE means wide
    // characters with the low byte first, FE FF with the high byte first; without either, ReadChar
    // works on bytes.
    for (size_t i = 0; i + 1 < got; ++i) {
        if (head[i] == 0xFF && head[i + 1] == 0xFE) { m_wide = TRUE; break; }
        if (head[i] == 0xFE && head[i + 1] == 0xFF) { m_wide = TRUE; m_bigEndian = TRUE; break; }
    }
    // Reading starts again at byte 0. A mark there is then read as an ordinary character and
    // skipped, as NextTip ignores what stands outside a tip.
    if (std::fseek(m_file, 0, SEEK_SET) != 0) {
        Close();
        return FALSE;
    }
    return TRUE;
}

void CTipFileReader::Close() {
    if (m_file) std::fclose(m_file);
    m_file = nullptr;
}

BOOL CTipFileReader::Seek(long offset) {
    if (!m_file || offset < 0) return FALSE;
    // A stored position in the middle of a wide character would read every later tip askew.
    if (m_wide) offset &= ~1L;
    return std::fseek(m_file, offset, SEEK_SET) == 0;
}

long CTipFileReader::Tell() const { return m_file ? std::ftell(m_file) : 0; }

// Undoes a look-ahead; the offset must come from a position taken before the character was read.
// The seek also clears the end-of-file state, so looking past the last character can be undone
// too.
void CTipFileReader::UnreadTo(long offset) { std::fseek(m_file, offset, SEEK_SET); }

// Returns one 16-bit character, or -1 at the end of the file. Wide example: the bytes 3E 00 with
// the low byte first give 0x003E, ">".
int CTipFileReader::ReadChar() {
    if (m_wide) {
        const int a = std::fgetc(m_file);
        if (a == EOF) return -1;
        const int b = std::fgetc(m_file);
        if (b == EOF) return -1;  // a lone last byte is no character
        return m_bigEndian ? (a << 8 | b) : (b << 8 | a);
    }
    const int c = std::fgetc(m_file);
    if (c == EOF) return -1;
    if (c < 0x80) return c;
    // UTF-8 up to the basic plane; anything else is taken byte by byte as Latin-1.
    const long after = std::ftell(m_file);
    int need = 0;
    int value = 0;
    // E2 82 AC: the lead byte leaves 2 and asks for two more, 2 << 6 | 0x02 is 0x82, and 0x82 << 6
    // | 0x2C is 0x20AC.
    if ((c & 0xE0) == 0xC0) { need = 1; value = c & 0x1F; }
    else if ((c & 0xF0) == 0xE0) { need = 2; value = c & 0x0F; }
    else return c;
    for (int i = 0; i < need; ++i) {
        const int d = std::fgetc(m_file);
        // A broken sequence falls back to its first byte: E9 followed by 20 returns 0xE9, and the
        // 20 is read again as the next character.
        if (d == EOF || (d & 0xC0) != 0x80) {
            UnreadTo(after);
            return c;
        }
        value = value << 6 | (d & 0x3F);
    }
    return value;
}

// Returns the next tip that is not blank and leaves the file just behind it, or at the start if
// the tip ran to the end of the file. The text is empty for the other results.
CTipFileReader::Result CTipFileReader::NextTip(CString& text) {
    text.Empty();
    if (!m_file) return kNoTips;
    int wraps = 0;
    for (;;) {
        // Outside a tip: look for ">".
        int c = ReadChar();
        if (c < 0) {
            if (std::fseek(m_file, 0, SEEK_SET) != 0) return kReadFailed;
            // The first wrap lets a search from a stored offset reach the tips before it. The
            // second ends the search, without which a file with no tips would loop forever.
            if (++wraps >= 2) return kNoTips;
            continue;
        }
        if (c != u'>') continue;

        CString tip;
        bool atEnd = false;
        // With justOne, a single line break is skipped, CR LF counting as one; otherwise the whole
        // run of breaks is. The first other character is put back.
        auto skipBreaks = [&](bool justOne) {
            for (;;) {
                const long at = Tell();
                const int d = ReadChar();
                if (d == u'\r' || d == u'\n') {
                    if (justOne) {
                        if (d == u'\r') {
                            const long lf = Tell();
                            if (ReadChar() != u'\n') UnreadTo(lf);
                        }
                        return;
                    }
                    continue;
                }
                UnreadTo(at);
                return;
            }
        };
        skipBreaks(true);
        for (;;) {
            c = ReadChar();
            if (c < 0) {
                atEnd = true;
                break;
            }
            if (c == u'>') continue;
            // "<" closes the tip only directly before LF or CR LF. Anywhere else it is dropped and
            // the next character is read as usual, so "a<b" becomes "ab".
            if (c == u'<') {
                const long at = Tell();
                const int d = ReadChar();
                if (d == u'\n') break;
                if (d == u'\r') {
                    const long lf = Tell();
                    if (ReadChar() == u'\n') break;
                    UnreadTo(lf);
                    continue;  // the CR is dropped like any inside a tip
                }
                if (d < 0) {
                    atEnd = true;
                    break;
                }
                UnreadTo(at);
                continue;
            }
            // "\n" gives a line break and "\p" a blank line as well; breaks in the file right
            // after them are skipped, or they would add spaces. Before other characters the
            // backslash stays, so "C:\dir" comes through unchanged.
            if (c == u'\\') {
                const long at = Tell();
                const int d = ReadChar();
                if (d == u'n' || d == u'p') {
                    tip += d == u'n' ? u"\r\n" : u"\r\n\r\n";
                    skipBreaks(false);
                    continue;
                }
                tip += u'\\';
                if (d < 0) {
                    atEnd = true;
                    break;
                }
                UnreadTo(at);
                continue;
            }
            // Lines wrapped in the file are joined: LF becomes a space and CR vanishes, so "one",
            // CR LF, "two" reads "one two".
            if (c == u'\n') tip += u' ';
            else if (c != u'\r') tip += WCHAR(c);
        }
        // The last tip may lack its "<". Its text still counts, and the rewind makes the next call
        // begin at the first tip.
        if (atEnd) {
            if (std::fseek(m_file, 0, SEEK_SET) != 0) return kReadFailed;
            ++wraps;
        } else {
            TipTrimRight(tip);
        }
        // A tip with nothing in it would show an empty dialog: keep looking.
        CString probe = tip;
        TipTrimRight(probe);
        if (!probe.IsEmpty()) {
            text = tip;
            return kTip;
        }
        if (wraps >= 2) return kNoTips;
    }
}

// The file's modification time as text, compared only for equality with the stored one; empty if
// it cannot be read. ctime_r ends its text with a line feed, which is trimmed.
CString TipFileTimeStamp(const CString& path) {
    struct stat st {};
    if (::stat(TalvoNativePath(path.GetString()).c_str(), &st) != 0) return CString();
    char buf[64] = {};
    time_t t = st.st_mtime;
    if (!ctime_r(&t, buf)) return CString();
    CString s(buf);
    TipTrimRight(s);
    return s;
}

// ---- CTipDlg ----

BEGIN_MESSAGE_MAP(CTipDlg, CDialog)
    ON_COMMAND(kTipNextButton, &CTipDlg::OnNextTip)
    ON_WM_CTLCOLOR()
    ON_WM_PAINT()
END_MESSAGE_MAP()

CTipDlg::CTipDlg(CWnd* parent, const CString& folder) : CDialog(kTipDialogTemplate, parent) {
    CWinApp* app = AfxGetApp();
    long position = 0;
    if (app) {
        m_startUp = app->GetProfileInt(kTipSection, u"StartUp", 1) != 0;
        position = long(app->GetProfileInt(kTipSection, u"FilePos", 0));
        // Seek refuses negative offsets, so a bad stored value starts from the beginning and
        // raises no error.
        if (position < 0) position = 0;
    }
    CString dir = folder;
    if (dir.IsEmpty()) {
        WCHAR exe[1024] = {};
        GetModuleFileNameW(nullptr, exe, 1024);
        dir = exe;
        int cut = dir.GetLength();
        while (cut > 0 && dir[cut - 1] != u'\\' && dir[cut - 1] != u'/') --cut;
        // "C:\App\a.exe" becomes "C:\App\". The kept separator means none is added below; a folder
        // passed in without one gets it there.
        dir = dir.Left(cut);
    }
    if (!dir.IsEmpty() && dir[dir.GetLength() - 1] != u'\\' && dir[dir.GetLength() - 1] != u'/') dir += u"\\";
    const CString path = dir + kTipFileName;
    // On failure the reader stays closed, which later disables the Next button and leaves the
    // stored offset untouched.
    if (!m_reader.Open(path)) {
        m_tipText.LoadString(kTipNoTipsString);
        return;
    }
    const CString stamp = TipFileTimeStamp(path);
    // An offset into the old contents could land anywhere in a changed file, so reading restarts
    // at 0 and the new stamp is stored.
    if (app && app->GetProfileString(kTipSection, u"TimeStamp", u"") != stamp) {
        position = 0;
        app->WriteProfileString(kTipSection, u"TimeStamp", stamp);
    }
    if (!m_reader.Seek(position)) {
        TipShowError();
        return;
    }
    // Read before the window exists; the data exchange puts the text into the control at
    // initialization.
    GetNextTip(m_tipText);
}

// Saving here covers every way of closing the dialog, so a tip once shown is not the first one
// next time even after Cancel.
CTipDlg::~CTipDlg() {
    if (!m_reader.IsOpen()) return;
    if (CWinApp* app = AfxGetApp()) app->WriteProfileInt(kTipSection, u"FilePos", int(m_reader.Tell()));
    m_reader.Close();
}

void CTipDlg::GetNextTip(CString& text) {
    switch (m_reader.NextTip(text)) {
    case CTipFileReader::kTip:
        break;
    case CTipFileReader::kNoTips:
        text.LoadString(kTipNoTipsString);
        break;
    case CTipFileReader::kReadFailed:
        text.Empty();
        TipShowError();
        break;
    }
}

void CTipDlg::DoDataExchange(CDataExchange* pDX) {
    CDialog::DoDataExchange(pDX);
    DDX_Check(pDX, kTipStartUpCheck, m_startUp);
    DDX_Text(pDX, kTipTextItem, m_tipText);
}

BOOL CTipDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    if (!m_reader.IsOpen()) {
        if (CWnd* next = GetDlgItem(kTipNextButton)) next->EnableWindow(FALSE);
    }
    if (CWnd* ok = GetDlgItem(IDOK)) ok->SetFocus();
    return FALSE;  // the focus is set
}

void CTipDlg::OnOK() {
    // The base class call copies the check box into m_startUp, so it must come before the write.
    // Cancel leaves the stored choice as it was.
    CDialog::OnOK();
    if (CWinApp* app = AfxGetApp()) app->WriteProfileInt(kTipSection, u"StartUp", m_startUp ? 1 : 0);
}

void CTipDlg::OnNextTip() {
    // UpdateData(FALSE) below writes the check box as well as the text; reading first keeps a
    // change the user has just made.
    UpdateData(TRUE);
    GetNextTip(m_tipText);
    UpdateData(FALSE);
}

HBRUSH CTipDlg::OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor) {
    // White matches the panel that OnPaint fills behind the text.
    if (pWnd && pWnd->GetDlgCtrlID() == kTipTextItem) return reinterpret_cast<HBRUSH>(::GetStockObject(WHITE_BRUSH));
    return CDialog::OnCtlColor(pDC, pWnd, nCtlColor);
}

void CTipDlg::OnPaint() {
    // Constructed before the early return, because it marks the window as painted; otherwise
    // WM_PAINT would keep coming.
    CPaintDC dc(this);
    CWnd* area = GetDlgItem(kTipArea);
    CWnd* bulb = GetDlgItem(kTipBulb);
    if (!area || !bulb) return;
    RECT areaRect, bulbRect;
    area->GetWindowRect(&areaRect);
    ScreenToClient(&areaRect);
    bulb->GetWindowRect(&bulbRect);
    ScreenToClient(&bulbRect);
    dc.FillSolidRect(&areaRect, RGB(255, 255, 255));
    // The heading starts 2 pixels right of the bulb and takes its height: a bulb ending at 40 puts
    // the text at 42.
    RECT heading{bulbRect.right + 2, bulbRect.top, areaRect.right, bulbRect.bottom};
    CString text;
    text.LoadString(kTipHeadingString);
    dc.SetTextColor(RGB(0, 0, 0));
    dc.SetBkColor(RGB(255, 255, 255));
    dc.DrawText(text, &heading, DT_VCENTER | DT_SINGLELINE);
}
