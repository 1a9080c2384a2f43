/*
 * Shows one track's lyric events as text in an edit control and writes typed changes back to that
 * track. Text moves in a circle: RefreshFromTrack fills the edit and the word table from the
 * track, typing starts a timer, and CommitEdit applies the text and refreshes again. The edit's
 * modify flag separates typed text from text that came from the track, so whatever switches tracks
 * or saves has to commit first. Now-time hints select the sounding word through the word table.
 * The same edit text feeds hyphenation and printing, and the frame classes carry the shown track
 * along when the view moves to another kind of frame.
 */
#include "app/views/lyrics/LyricsView.h"

#include <algorithm>

#include "app/AppText.h"
#include "app/AppRegKey.h"
#include "app/FenwirthApp.h"
#include "app/IdleUpdate.h"
#include "app/PickTracksDlg.h"
#include "app/ScreenColorTable.h"
#include "app/TransportCommands.h"
#include "app/UserFolders.h"
#include "app/documents/FenwirthDoc.h"
#include "app/views/ViewPlacementRecord.h"
#include "app/views/lyrics/HyphenatorBinding.h"
#include "model/Seq.h"
#include "model/Track.h"
#include "platform/gdi/Gdi.h"
#include "platform/mfc/Dc.h"
#include "platform/mfc/File.h"
#include "platform/mfc/WinApp.h"
#include "platform/user/CommDlg.h"
#include "platform/user/Dialog.h"
#include "platform/user/Input.h"
#include "ui/framework/BaseApp.h"
#include "ui/framework/dialogs/OurToolTipCtrl.h"
#include "ui/framework/views/BaseDocument.h"
#include "ui/framework/views/LayoutFormat.h"
#include "ui/framework/views/ViewDefaults.h"
#include "ui/framework/views/ViewHosting.h"

namespace {

constexpr UINT kFontButton = 1, kHyphenateButton = 4, kEditId = 0, kUpdateTimer = 1;
constexpr UINT kFontText = 26302, kHyphenateText = 26303, kFallbackFace = 26306, kDefaultFace = 26306,
               kViewName = 26301, kWarning = 17146, kLyricsPrintHeading = 26307;
// Hint values that OnUpdate tells apart. The object pointer sent with the track hints carries a
// track id, not an object.
constexpr LONG kHintTrackName = 5, kHintTrackClips = 15, kHintClipGone = 17, kHintTracksGone = 20;
// Control positions are built from this cell: the font button, for example, spans x 8 to 104 and y
// 4 to 28.
constexpr int kCharX = 8, kCharY = 16;  // the layout character cell
// The track commands (menu 615's picker too: the same track menu serves the other track views);
// the two fonts.
constexpr UINT kCmdPickTrack = 33330, kCmdPickTracks = 33217, kCmdPreviousTrack = 33314, kCmdNextTrack = 33315,
               kCmdFont1 = 33333, kCmdFont2 = 33331;
// Goes through WM_COMMAND with a zero notify code and a zero lParam, which is how OnCommand tells
// it from a control's notification.
constexpr UINT kCmdLyricsTakeFocus = 0x7F63;  // posted to itself by a view that a move made
constexpr int kLyricsBarColor = 102;
constexpr UINT kLyricsBarImages[5] = {815, 1299, 1302, 1298, 1300};  // normal, disabled, hot, checked, pressed
// Upper bound for the index StepTrack computes before it compares it with the track count.
constexpr LONG kMaxTrackIndex = 2048;
// {1B9BD423-A8E0-4AE5-810F-AC6F22D8E9E3}
constexpr GUID kLyricsType = {0x1B9BD423, 0xA8E0, 0x4AE5, {0x81, 0x0F, 0xAC, 0x6F, 0x22, 0xD8, 0xE9, 0xE3}};
// {8BB28003-0C82-11D4-9CCD-0050DAC9CAC1}
constexpr GUID kLyricsDockPosition = {0x8BB28003, 0x0C82, 0x11D4, {0x9C, 0xCD, 0x00, 0x50, 0xDA, 0xC9, 0xCA, 0xC1}};

// The track of a view being moved to a frame of another kind: the view made there shows it too.
LONG g_movingTrack = -1;
// Scope guard around a move. The constructor reads the track from the view in the old frame,
// OnCreate of the new view picks it up, and the destructor sets -1 so that views opened later
// choose their track normally. A copy would clear the id when it died, possibly before the move
// was over, hence no copying.
struct MovingTrack {
    explicit MovingTrack(CWnd* frame) {
        auto* view = frame ? dynamic_cast<CLyricsView*>(frame->GetDlgItem(AFX_IDW_PANE_FIRST)) : nullptr;
        g_movingTrack = view ? view->GetShownTrackId() : -1;
    }
    ~MovingTrack() { g_movingTrack = -1; }
    MovingTrack(const MovingTrack&) = delete;
    MovingTrack& operator=(const MovingTrack&) = delete;
};

// Shared by every lyrics view: where a frame was last undocked, and docked.
WINDOWPLACEMENT g_undocked{44, 0, 0, {}, {}, {}}, g_docked{44, 0, 0, {}, {}, {}};

CString HyphenSetting() {
    CString value;
    if (CBaseApp* app = GetBaseApp()) app->GetIniString(value, u"HyphenDir", u"");
    return value;
}

std::string InstallationFolder() {
    const CString folder = ProgramFolder16();
    return std::string(folder.GetString(), folder.GetString() + folder.GetLength());
}

// The edit's text by value, empty for an empty edit. The buffer has one character more for the
// terminator, and the result is sized by the count actually copied, because the length Windows
// reports beforehand may be larger than the text.
std::u16string EditText(CWnd& edit) {
    const int n = edit.GetWindowTextLength();
    std::u16string text(size_t(std::max(n, 0)), u'\0');
    if (n > 0) {
        std::vector<WCHAR> buffer(size_t(n) + 1);
        const int got = edit.GetWindowText(buffer.data(), n + 1);
        text.assign(buffer.data(), size_t(std::max(got, 0)));
    }
    return text;
}

}  // namespace

IMPLEMENT_DYNAMIC(CLyricsViewEdit, CEdit)

LRESULT CLyricsViewEdit::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    // The base class paints first and the box goes on top; drawn earlier, it would be covered by
    // the text painting.
    const LRESULT result = CEdit::WindowProc(message, wParam, lParam);
    if (message == WM_PAINT) DrawPlayingLineBox();
    return result;
}

// Measures the height with the font the edit uses now, so it follows a font change. Without a
// device context the last measured value is returned. The result of a measurement is at least 1,
// because callers divide by it.
int CLyricsViewEdit::LineHeight() {
    HDC dc = ::GetDC(m_hWnd);
    if (!dc) return m_lineHeight;
    HGDIOBJ old = SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessage(WM_GETFONT)));
    SIZE size{};
    GetTextExtentPoint32W(dc, u"Xy", 2, &size);
    SelectObject(dc, old);
    ::ReleaseDC(m_hWnd, dc);
    m_lineHeight = std::max<int>(1, size.cy);
    return m_lineHeight;
}

// Scrolls so that the line of the selection start sits in the middle of the page. With 15 lines to
// a page and that line at 20, the offset is 7 and the first visible line becomes 13; if 10 was
// first, the edit scrolls by 3.
void CLyricsViewEdit::KeepCaretLineCentred() {
    if (!m_hWnd) return;
    int start = 0, end = 0;
    GetSel(start, end);
    const int caretLine = int(SendMessage(EM_LINEFROMCHAR, WPARAM(start)));
    const int first = int(SendMessage(EM_GETFIRSTVISIBLELINE));
    RECT client{};
    GetClientRect(&client);
    m_linesPerPage = std::max(1, (client.bottom - client.top - 2 + 1) / LineHeight());
    int offset = m_linesPerPage / 2;
    if (caretLine < offset) offset = caretLine;
    const int wantedFirst = caretLine - offset;
    if (wantedFirst != first) SendMessage(EM_LINESCROLL, 0, LPARAM(wantedFirst - first));
    // The repaint also moves the playing box, since WindowProc draws it after each WM_PAINT.
    Invalidate(TRUE);
}

// Outlines the edit and the line holding the selection start, but only during playback. m_lineBox
// is emptied first, so it holds a rectangle only if a line box was really drawn in this pass.
void CLyricsViewEdit::DrawPlayingLineBox() {
    m_lineBox = RECT{};
    if (!m_playing || !m_hWnd) return;
    HDC dc = ::GetDC(m_hWnd);
    if (!dc) return;
    const int lineHeight = LineHeight();
    RECT client{};
    GetClientRect(&client);
    RECT frame{client.left + 1, client.top + 1, client.right - 1, client.bottom - 1};
    // Rectangle fills with the current brush; the null brush leaves the text under both outlines
    // visible.
    HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(NULL_BRUSH));
    HPEN framePen = CreatePen(PS_INSIDEFRAME, 1, ProgramScreenColor(0));
    HGDIOBJ oldPen = SelectObject(dc, framePen);
    Rectangle(dc, frame.left, frame.top, frame.right, frame.bottom);
    int start = 0, end = 0;
    GetSel(start, end);
    const int caretLine = int(SendMessage(EM_LINEFROMCHAR, WPARAM(start)));
    const int first = int(SendMessage(EM_GETFIRSTVISIBLELINE));
    // The line may be scrolled out of view. The upper limit is inclusive so that a line only
    // partly visible at the bottom still gets its box, which is then cut at the frame's lower
    // edge.
    if (caretLine >= first && caretLine <= first + (frame.bottom - frame.top) / lineHeight) {
        const int top = (caretLine - first) * lineHeight;
        RECT box{client.left, top, client.right, std::min<LONG>(top + lineHeight + 2, frame.bottom)};
        HPEN boxPen = CreatePen(PS_SOLID, 1, ProgramScreenColor(3));
        SelectObject(dc, boxPen);
        Rectangle(dc, box.left, box.top, box.right, box.bottom);
        // A pen must not be deleted while it is selected, so the frame pen goes back in before the
        // box pen is deleted. The same reason puts the old pen and brush back before framePen is
        // deleted.
        SelectObject(dc, framePen);
        DeleteObject(boxPen);
        m_lineBox = box;
    }
    SelectObject(dc, oldPen);
    SelectObject(dc, oldBrush);
    DeleteObject(framePen);
    ::ReleaseDC(m_hWnd, dc);
}

// Lets the framework create the view from its runtime class, which the factory's GetViewClass
// hands out.
IMPLEMENT_DYNCREATE(CLyricsView, CView)

BEGIN_MESSAGE_MAP(CLyricsView, CView)
    ON_WM_CREATE()
    ON_WM_DESTROY()
    ON_WM_SIZE()
    ON_WM_ERASEBKGND()
    ON_WM_TIMER()
    ON_WM_SETFOCUS()
    ON_COMMAND(kCmdPickTrack, &CLyricsView::PickTrack)
    ON_COMMAND(kCmdPickTracks, &CLyricsView::PickTrack)
    ON_COMMAND(kCmdPreviousTrack, &CLyricsView::OnPreviousTrack)
    ON_COMMAND(kCmdNextTrack, &CLyricsView::OnNextTrack)
    ON_COMMAND(kCmdFont1, &CLyricsView::OnFont1)
    ON_COMMAND(kCmdFont2, &CLyricsView::OnFont2)
    ON_UPDATE_COMMAND_UI(kCmdFont1, &CLyricsView::OnUpdateFont1)
    ON_UPDATE_COMMAND_UI(kCmdFont2, &CLyricsView::OnUpdateFont2)
    ON_COMMAND(ID_FILE_PRINT_PREVIEW, &CLyricsView::OnFilePrintPreview)
    ON_UPDATE_COMMAND_UI(ID_FILE_PRINT_PREVIEW, &CLyricsView::OnUpdatePrintPreview)
    ON_UPDATE_COMMAND_UI(ID_FILE_PRINT, &CLyricsView::OnUpdatePrint)
END_MESSAGE_MAP()

namespace {
// A font record at a device's resolution.
HFONT MakeLyricsFont(const LyricsFont& f, int dpi, int weight) {
    // The caller owns the returned font and has to delete it; null means it could not be made. A
    // negative height asks for character height: 12 points give -16 at 96 dpi and -100 at 600 dpi.
    // At most 31 face characters are copied, so the zeroed last one stays as the terminator.
    LOGFONTW lf{};
    lf.lfHeight = -MulDiv(f.size, dpi, 72);
    lf.lfWeight = weight;
    lf.lfItalic = f.italic ? 1 : 0;
    lf.lfCharSet = DEFAULT_CHARSET;
    const int n = std::min(f.face.GetLength(), 31);
    for (int i = 0; i < n; ++i) lf.lfFaceName[i] = f.face[i];
    return CreateFontIndirectW(&lf);
}
}  // namespace

CLyricsView::CLyricsView() : CAppView(32876) { ReadFontSettings(); }

// OnEndPrinting already clears m_printFont, so it is deleted here only if a print run did not get
// that far.
CLyricsView::~CLyricsView() {
    if (m_displayFont) DeleteObject(m_displayFont);
    if (m_printFont) DeleteObject(m_printFont);
}

// Preview needs text to show and a stopped transport; the window test comes first because the edit
// may not exist yet.
void CLyricsView::OnUpdatePrintPreview(CCmdUI* ui) {
    ui->Enable(!IsTransportPlaying() && m_edit.m_hWnd && m_edit.GetWindowTextLength() > 0);
}

// Prepares all that OnPrint needs: the printer font, the line height and the lines split into
// pages. Nothing is laid out again per page, so the number of pages is known before the first one
// is drawn.
void CLyricsView::OnBeginPrinting(CDC* dc, CPrintInfo* info) {
    HDC printer = dc->GetSafeHdc();
    const int dpi = GetDeviceCaps(printer, LOGPIXELSY);
    // A copy, so that the fallback below changes only this print run and not the font shown on
    // screen.
    LyricsFont f = m_fonts[m_slot == 1 ? 0 : 1];
    // The second try, with the fallback face at 8 points, is made only under the Japanese UI;
    // otherwise a font that cannot be made ends the printing. The weight is normal whatever the
    // screen font's weight is.
    for (int attempt = 0; attempt < (IsJapanese() ? 2 : 1) && !m_printFont; ++attempt) {
        if (attempt) {
            f.face = LoadAppText(kFallbackFace);
            f.size = 8;
        }
        m_printFont = MakeLyricsFont(f, dpi, FW_NORMAL);
    }
    if (!m_printFont) {
        info->m_bContinuePrinting = FALSE;
        return;
    }
    // The whole text laid out at once: pages of lines below the heading.
    HGDIOBJ old = SelectObject(printer, m_printFont);
    TEXTMETRICW tm{};
    GetTextMetricsW(printer, &tm);
    m_printLineHeight = std::max<int>(1, tm.tmHeight);
    // Half an inch on each side, 300 device units at 600 dpi. OnPrint derives the same margin, and
    // the two have to agree.
    const int margin = dpi / 2;
    const RECT page = info->m_rectDraw;
    // Widths are valid only while the print font is selected into the printer context, so
    // PrintLines has to run before the old font is put back.
    auto measure = [printer](const std::u16string& s) {
        SIZE size{};
        GetTextExtentPoint32W(printer, s.c_str(), int(s.size()), &size);
        return int(size.cx);
    };
    const std::vector<std::u16string> lines =
        lyrics::PrintLines(lyrics::PrintedLyrics(EditText(m_edit)), page.right - page.left - 2 * margin, measure);
    SelectObject(printer, old);
    // The heading takes one and a half line heights, the same distance OnPrint leaves before its
    // first text line. Change both together, or the last lines run into the bottom margin.
    const int room = page.bottom - page.top - 2 * margin - m_printLineHeight * 3 / 2;
    // At least one line per page: this is the step of the loop below, which would never end with
    // 0. With 45 lines per page, 100 lines give pages of 45, 45 and 10.
    const size_t perPage = size_t(std::max(1, room / m_printLineHeight));
    m_printPages.clear();
    for (size_t i = 0; i < lines.size(); i += perPage)
        m_printPages.emplace_back(lines.begin() + std::ptrdiff_t(i), lines.begin() + std::ptrdiff_t(std::min(lines.size(), i + perPage)));
    // Text without lines still yields one page, which carries the heading alone.
    if (m_printPages.empty()) m_printPages.emplace_back();
    info->SetMaxPage(UINT(m_printPages.size()));  // the last page, now known
}

void CLyricsView::OnPrint(CDC* dc, CPrintInfo* info) {
    // Pages count from 1 and the vector from 0. A page number of 0 wraps to a huge index and is
    // turned away by the test below, like one past the end.
    const size_t index = info->m_nCurPage - 1;
    if (index >= m_printPages.size()) return;
    HDC printer = dc->GetSafeHdc();
    const int margin = GetDeviceCaps(printer, LOGPIXELSY) / 2;
    HGDIOBJ old = SelectObject(printer, m_printFont);
    SetBkMode(printer, TRANSPARENT);
    SetTextColor(printer, RGB(0, 0, 0));
    CString heading;
    heading.Format(kLyricsPrintHeading, m_pDocument ? m_pDocument->GetTitle().GetString() : u"");
    SIZE size{};
    GetTextExtentPoint32W(printer, heading.GetString(), heading.GetLength(), &size);
    const RECT& page = info->m_rectDraw;
    // Centred over the page: a heading 1000 units wide on a page of 4800 starts 1900 units from
    // the left edge.
    TextOutW(printer, page.left + (page.right - page.left - size.cx) / 2, page.top + margin, heading.GetString(),
             heading.GetLength());
    int y = page.top + margin + m_printLineHeight * 3 / 2;
    for (const std::u16string& line : m_printPages[index]) {
        // An empty line draws nothing but still moves y down, which keeps the blank lines between
        // verses.
        if (!line.empty()) TextOutW(printer, page.left + margin, y, line.c_str(), int(line.size()));
        y += m_printLineHeight;
    }
    SelectObject(printer, old);
}

void CLyricsView::OnEndPrinting(CDC*, CPrintInfo*) {
    if (m_printFont) DeleteObject(m_printFont);
    // The null matters for the next run: OnBeginPrinting makes a font only while m_printFont is
    // null.
    m_printFont = nullptr;
    m_printPages.clear();
}

// Loads the commit delay and both font slots, with a default for each value. Stored numbers are
// limited before use, so a damaged setting cannot produce an unusable font or timer.
void CLyricsView::ReadFontSettings() {
    CAppRegKey key(u"Lyrics view", FALSE);
    // One second by default, held between 10 milliseconds and one minute.
    m_delay = std::clamp<DWORD>(key.ReadDWord(u"UpdateDelayMS", 1000), 10, 60000);
    const CString face = LoadAppText(kDefaultFace);
    const WCHAR* names[2][4] = {{u"Font1Name", u"Font1Size", u"Font1Weight", u"Font1Italic"},
                                {u"Font2Name", u"Font2Size", u"Font2Weight", u"Font2Italic"}};
    for (int i = 0; i < 2; ++i) {
        LyricsFont& f = m_fonts[i];
        key.ReadString(names[i][0], face.GetString(), &f.face);
        if (f.face.GetLength() > 31) f.face = f.face.Left(31);
        // Defaults are 12 points for the first slot and 24 for the second. The clamp works on the
        // unsigned value before the cast, so 0xFFFFFFFF becomes 400 and not -1.
        f.size = int(std::clamp<DWORD>(key.ReadDWord(names[i][1], i == 0 ? 12 : 24), 1, 400));
        f.weight = int(std::min<DWORD>(key.ReadDWord(names[i][2], 400), 1000));
        f.italic = key.ReadDWord(names[i][3], 0) != 0;
    }
}

CBaseAppViewFactory* CLyricsView::GetFactory() { return &LyricsViewFactory(); }

CFenwirthDoc* CLyricsView::GetProjectDocument() const { return dynamic_cast<CFenwirthDoc*>(m_pDocument); }

// Looks the track up by its id on each call and keeps no pointer, so a reordered project still
// gives the right track and a deleted one gives null. Callers have to handle null.
CTrack* CLyricsView::GetShownTrack() const {
    CFenwirthDoc* doc = GetProjectDocument();
    CSeq* seq = doc ? doc->GetSeq() : nullptr;
    const LONG index = seq && m_trackId >= 0 ? seq->TrackIdToIndex(m_trackId) : -1;
    CTrack* track = nullptr;
    // The call has to succeed before track is read; on failure the result is null.
    return index >= 0 && SUCCEEDED(seq->GetTrack(index, &track)) ? track : nullptr;
}

// Without an application or transport object this counts as not playing, so editing stays
// possible.
BOOL CLyricsView::IsTransportPlaying() const {
    auto* app = dynamic_cast<CFenwirthApp*>(AfxGetApp());
    CTransportCommands* transport = app ? app->TransportCommands() : nullptr;
    return transport && transport->IsPlaying() ? TRUE : FALSE;
}

BOOL CLyricsView::IsJapanese() const {
    CBaseApp* app = GetBaseApp();
    return app && app->IsJapaneseUI();
}

// Joins the document title, the view's name and the track's name with dashes; the last part is
// left out when there is no track or its name is empty.
void CLyricsView::GetViewTitle(CString& title) {
    CString t = DocumentFrameTitle(m_pDocument) + u" - " + LoadAppText(kViewName);
    CTrack* track = GetShownTrack();
    if (track && track->GetName() && track->GetName()[0]) t += CString(u" - ") + track->GetName();
    title = t;
}

// Picks the track, registers the view, creates the controls and loads the text, in that order.
// Returning -1 makes the window creation fail, which is also the outcome for a project without
// tracks.
int CLyricsView::OnCreate(LPCREATESTRUCT lpcs) {
    if (CView::OnCreate(lpcs) == -1) return -1;
    // The first selected track, else the current one, else the first of the project.
    CFenwirthDoc* doc = GetProjectDocument();
    CSeq* seq = doc ? doc->GetSeq() : nullptr;
    if (!seq || seq->GetTrackCount(FALSE) == 0) return -1;
    std::vector<LONG> wanted;
    if (CTrkEvtSelection* sel = doc->GetSelection()) wanted = sel->GetSelectedTracks();
    if (wanted.empty() && doc->GetCurrentTrack() >= 0) wanted.push_back(doc->GetCurrentTrack());
    m_trackId = !wanted.empty() && seq->TrackIdToIndex(wanted.front()) >= 0 ? wanted.front() : seq->TrackIndexToId(0);
    // A track carried over from a moved view wins over the selection, provided this project still
    // has it.
    if (g_movingTrack >= 0 && seq->TrackIdToIndex(g_movingTrack) >= 0) {
        m_trackId = g_movingTrack;
        // Once the move is over (the old frame gone), typing goes on in the text here.
        PostMessage(WM_COMMAND, MAKEWPARAM(kCmdLyricsTakeFocus, 0), 0);
    }
    if (auto* frame = dynamic_cast<CBaseAppFrame*>(GetParent())) SetHostFrame(frame);
    RegisterViewInstance(this, dynamic_cast<CBaseDocument*>(m_pDocument));

    // Loaded only to learn whether hyphenation is available and freed at once. Hyphenate loads it
    // again when it is needed.
    HyphenatorBinding probe;
    const BOOL hyphenation = LoadHyphenator(HyphenSetting().GetString(), InstallationFolder(), FALSE, &probe);
    FreeHyphenator(&probe);
    // The shared font belongs to the tooltip class and the fallback is a stock object, so the view
    // deletes neither.
    HFONT shared = COurToolTipCtrl::GetSharedFont();
    if (!shared) shared = reinterpret_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
    const int X = kCharX, Y = kCharY;
    if (!m_font.Create(LoadAppText(kFontText).GetString(), WS_CHILD | WS_VISIBLE | WS_GROUP | BS_PUSHBUTTON,
                       RECT{X, Y / 4, 13 * X, 3 * Y / 2 + Y / 4}, this, kFontButton))
        return -1;
    m_font.SetFont(CFont::FromHandle(shared));
    // Without a working hyphenator the button is never created, which is why PreTranslateMessage
    // asks HasHyphenateButton before it posts a click.
    if (hyphenation) {
        if (!m_hyphenate.Create(LoadAppText(kHyphenateText).GetString(), WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON,
                                RECT{15 * X, Y / 4, 29 * X, 3 * Y / 2 + Y / 4}, this, kHyphenateButton))
            return -1;
        m_hyphenate.SetFont(CFont::FromHandle(shared));
    }
    // ES_NOHIDESEL keeps the sounding word highlighted while another window has the focus.
    // ES_WANTRETURN lets Enter start a new line. With no horizontal scroll style, long lines wrap,
    // so line numbers depend on the font and the width.
    if (!m_edit.Create(WS_CHILD | WS_VISIBLE | WS_VSCROLL | WS_BORDER | ES_MULTILINE | ES_NOHIDESEL | ES_AUTOVSCROLL |
                           ES_WANTRETURN,
                       RECT{X, 2 * Y + Y / 4, 40 * X, 20 * Y}, this, kEditId))
        return -1;
    m_edit.SetLimitText(lyrics::kTextChars);
    m_edit.SetFont(CFont::FromHandle(shared));
    // The word table is still empty here, so this sets the font and puts the caret at the start;
    // the text follows with the refresh.
    SetFontSlot(1);
    RefreshFromTrack();
    return 0;
}

void CLyricsView::OnDestroy() {
    KillTimer(kUpdateTimer);
    UnregisterViewInstance(this, dynamic_cast<CBaseDocument*>(m_pDocument),
                           AfxGetApp() ? AfxGetApp()->GetAppRegistryKey() : nullptr);
    CView::OnDestroy();
}

void CLyricsView::OnSize(UINT nType, int cx, int cy) {
    CView::OnSize(nType, cx, cy);
    // WM_SIZE can arrive before OnCreate has made the edit, and a minimized size would squash it.
    if (nType == SIZE_MINIMIZED || !m_edit.m_hWnd) return;
    // A client area of 640 by 432 gives an edit of 624 by 384 at (8, 36). The lower limit of 1
    // covers windows smaller than the margins.
    m_edit.MoveWindow(kCharX, 2 * kCharY + kCharY / 4, std::max(1, cx - 2 * kCharX), std::max(1, cy - 3 * kCharY));
}

BOOL CLyricsView::OnEraseBkgnd(CDC* pDC) {
    RECT r{};
    GetClientRect(&r);
    pDC->FillSolidRect(&r, ProgramScreenColor(94));
    // TRUE tells Windows the background is done, so it is not erased a second time.
    return TRUE;
}

void CLyricsView::OnInitialUpdate() {
    CView::OnInitialUpdate();
    if (IsZoomed()) return;
    if (CWnd* frame = GetParentFrame())
        frame->SetWindowPos(nullptr, 0, 0, 80 * kCharX, 27 * kCharY, SWP_NOZORDER | SWP_NOMOVE | SWP_NOACTIVATE);
}

// The view hands the keyboard to its edit, so that typing goes into the text.
void CLyricsView::OnSetFocus(CWnd*) {
    if (m_edit.m_hWnd) m_edit.SetFocus();
}

// During playback the timer is left running, so a pending edit is tried again on each tick and
// goes in once playback has stopped. Otherwise the timer is killed first and fires once per pause
// in typing.
void CLyricsView::OnTimer(UINT_PTR id) {
    if (id != kUpdateTimer || IsTransportPlaying()) return;
    KillTimer(kUpdateTimer);
    CommitEdit();
}

// Commits pending typing at once instead of waiting for the timer. The track commands call it too
// before they change m_trackId, since CommitEdit writes to whichever track is shown at that
// moment.
void CLyricsView::OnBeforeDocumentSave() {
    // What was typed is saved with the project, not only after the pause.
    if (m_edit.m_hWnd && m_edit.GetModify() && !IsTransportPlaying()) {
        KillTimer(kUpdateTimer);
        CommitEdit();
    }
}

BOOL CLyricsView::OnCommand(WPARAM wParam, LPARAM lParam) {
    const UINT id = LOWORD(wParam), code = HIWORD(wParam);
    if (id == kEditId && code == EN_CHANGE && lParam) {
        if (!m_edit.GetModify()) return TRUE;  // the text put in from the track
        // Typing is not accepted during playback: the track's text is put back over it.
        if (IsTransportPlaying()) {
            RefreshFromTrack();
        } else if (!SetTimer(kUpdateTimer, m_delay, nullptr)) {
            CommitEdit();
        }
        return TRUE;
    }
    if (id == kCmdLyricsTakeFocus && code == 0 && !lParam) {
        if (m_edit.m_hWnd) m_edit.SetFocus();
        return TRUE;
    }
    if (id == kFontButton && code == BN_CLICKED) {
        ChooseLyricsFont();
        // A click took the keyboard to the button; it goes back so that typing continues in the
        // text.
        m_edit.SetFocus();
        return TRUE;
    }
    if (id == kHyphenateButton && code == BN_CLICKED) {
        if (!IsTransportPlaying()) Hyphenate();
        m_edit.SetFocus();
        return TRUE;
    }
    return CView::OnCommand(wParam, lParam);
}

// Handles keys meant for the edit before they are dispatched. Returning TRUE swallows the key
// press, so no character message follows from it and no accelerator sees it.
BOOL CLyricsView::PreTranslateMessage(MSG* msg) {
    if (msg->message == WM_KEYDOWN && m_edit.m_hWnd && msg->hwnd == m_edit.m_hWnd) {
        const bool ctrl = (GetKeyState(VK_CONTROL) & 0x8000) != 0, shift = (GetKeyState(VK_SHIFT) & 0x8000) != 0;
        // Ctrl+S saves what was typed, not what the track held before the pause ran out.
        if (ctrl && !shift && msg->wParam == 'S') {
            // The commit has to come before the save command. The command is only posted, so it
            // runs after this handler has finished with the edit up to date.
            OnBeforeDocumentSave();
            if (CWnd* main = AfxGetMainWnd()) main->PostMessage(WM_COMMAND, MAKEWPARAM(57603, 0), 0);
            return TRUE;
        }
        if (ctrl && msg->wParam == 'F') {
            // Posts what a real click on the button would send, so key and mouse share the branch
            // in OnCommand.
            PostMessage(WM_COMMAND, MAKEWPARAM(kFontButton, BN_CLICKED), LPARAM(m_font.m_hWnd));
            return TRUE;
        }
        if (ctrl && msg->wParam == 'H') {
            // Without the button the key does nothing here (it is no backspace either).
            if (HasHyphenateButton())
                PostMessage(WM_COMMAND, MAKEWPARAM(kHyphenateButton, BN_CLICKED), LPARAM(m_hyphenate.m_hWnd));
            return TRUE;
        }
        // Tab puts in a single blank, replacing a selection if there is one; swallowing the key
        // keeps a tab character out of the lyrics.
        if (msg->wParam == VK_TAB && !ctrl) {
            m_edit.ReplaceSel(u" ", TRUE);
            return TRUE;
        }
        if (msg->wParam == 0xBF && !ctrl && !shift) {
            m_edit.ReplaceSel(u"/", TRUE);
            return TRUE;
        }
    }
    return CView::PreTranslateMessage(msg);
}

// Rebuilds the edit and the word table from the track while keeping selection and scroll position.
// With no track or no edit there is nothing to do and the result is TRUE; FALSE means the text
// could not be built, and then the old text and table both stay.
BOOL CLyricsView::RefreshFromTrack() {
    CTrack* track = GetShownTrack();
    if (!track || !m_edit.m_hWnd) return TRUE;
    std::u16string text;
    std::vector<lyrics::WordTime> words;
    if (!lyrics::BuildTextFromTrack(track, IsJapanese(), &text, &words)) {
        if (CBaseApp* app = GetBaseApp()) app->WarningBoxById(kWarning, 0);
        return FALSE;
    }
    m_words = std::move(words);
    // The highlighted index referred to the old table, so it is dropped and the next now-time
    // update selects afresh.
    m_highlighted = -1;
    // Selection and scroll position have to be read before SetWindowText, which resets them.
    int start = 0, end = 0;
    m_edit.GetSel(start, end);
    const int first = int(m_edit.SendMessage(EM_GETFIRSTVISIBLELINE));
    m_edit.SetWindowText(text.c_str());
    // Marks the text as the track's own; OnCommand, OnUpdate and OnBeforeDocumentSave all rely on
    // this flag to recognise unsaved typing.
    m_edit.SetModify(FALSE);
    const int now = int(m_edit.SendMessage(EM_GETFIRSTVISIBLELINE));
    if (now != first) m_edit.SendMessage(EM_LINESCROLL, 0, LPARAM(first - now));
    const int length = int(text.size());
    // The rebuilt text may be shorter than what was typed, so both ends are limited to its length.
    start = std::min(start, length);
    end = std::min(end, length);
    // A position between CR and LF moves back in front of the pair. In "la", CR, LF, "lo",
    // position 3 has CR before it and LF after it and becomes 2.
    if (start > 0 && text[size_t(start) - 1] == u'\r' && size_t(start) < text.size() && text[size_t(start)] == u'\n') --start;
    if (end > 0 && text[size_t(end) - 1] == u'\r' && size_t(end) < text.size() && text[size_t(end)] == u'\n') --end;
    // The last argument suppresses scrolling to the caret, which would undo the scroll position
    // just restored.
    m_edit.SetSel(start, end, TRUE);
    m_edit.Invalidate(TRUE);
    return TRUE;
}

// Writes the edit to the track as one undo step, then reads the track back, so the user sees the
// lyrics as the events now hold them. During playback nothing is written and the refresh replaces
// the typed text.
void CLyricsView::CommitEdit() {
    CFenwirthDoc* doc = GetProjectDocument();
    if (!doc || !m_edit.m_hWnd) return;
    if (!IsTransportPlaying()) {
        // A local copy is needed: applying it notifies the views, which may refill this very edit
        // before the call returns.
        std::u16string text = EditText(m_edit);
        // The edit accepts 8192 characters but a rebuilt text holds at most 8191, so a completely
        // full edit loses its last one here.
        if (text.size() > size_t(lyrics::kTextChars - 1)) text.resize(size_t(lyrics::kTextChars - 1));
        // On failure the project is unchanged; the user is warned, and the refresh below shows the
        // track's lyrics again.
        if (!lyrics::ApplyTextToTrack(doc->GetSelection(), m_trackId, text, IsJapanese()))
            if (CBaseApp* app = GetBaseApp()) app->WarningBoxById(kWarning, 0);
        m_edit.SetModify(FALSE);
    }
    RefreshFromTrack();
}

namespace {
// Tells whether the selection still covers exactly this word, which it no longer does once the
// user has clicked elsewhere.
bool SelectionIs(CEdit& edit, const lyrics::WordTime& word) {
    int start = 0, end = 0;
    edit.GetSel(start, end);
    return start == word.start && end == word.end;
}
}  // namespace

// Follows the now time. With words at 0, 480 and 960, time 700 selects the second, index 1. The
// edit learns the playing state first, because its next paint decides by that whether to draw the
// line box.
void CLyricsView::SelectWordAtTime(LONG ticks) {
    const int word = lyrics::WordAtTime(m_words, ticks);
    m_edit.SetPlaying(IsTransportPlaying());
    // No words at all: the caret goes to the start of the text.
    if (word < 0) {
        m_edit.SetSel(0, 0);
    } else if (word != m_highlighted || !SelectionIs(m_edit, m_words[size_t(word)])) {
        // Also when the user moved the selection off the word since it was highlighted.
        m_edit.SetSel(m_words[size_t(word)].start, m_words[size_t(word)].end);
        m_highlighted = word;
    }
    // Done even if the word stayed the same, since the font or the window height may have changed;
    // it also triggers the repaint that updates the box.
    m_edit.KeepCaretLineCentred();
}

// Hyphenates the selection, or the whole text when nothing is selected, and commits the result.
void CLyricsView::Hyphenate() {
    if (IsTransportPlaying() || !m_edit.m_hWnd) return;
    // Pending typing is committed first. That rebuilds the text, so the text and selection read
    // below already belong to the rebuilt version.
    if (m_edit.GetModify()) {
        KillTimer(kUpdateTimer);
        CommitEdit();
    }
    HyphenatorBinding binding;
    if (!LoadHyphenator(HyphenSetting().GetString(), InstallationFolder(), TRUE, &binding)) return;
    const std::u16string text = EditText(m_edit);
    int start = 0, end = 0;
    m_edit.GetSel(start, end);
    if (start == end) {
        start = 0;
        end = int(text.size());
        // ReplaceSel below works on the edit's selection, so the whole text has to be really
        // selected and not just assumed.
        m_edit.SetSel(start, end);
    }
    std::u16string result;
    const BOOL done = HyphenateText(binding.hyphenate, text.substr(size_t(start), size_t(end - start)),
                                    size_t(lyrics::kTextChars), &result);
    // Freed before the result is looked at, so success and failure both release it; result is a
    // separate string and stays usable.
    FreeHyphenator(&binding);
    if (!done) return;
    m_edit.ReplaceSel(result.c_str(), FALSE);
    // The replacement can start the timer through its change notification. The commit follows
    // immediately, so that timer is stopped first.
    KillTimer(kUpdateTimer);
    CommitEdit();
}

// Callers have to commit pending text beforehand: the refresh overwrites the edit, and m_trackId
// already names the new track.
void CLyricsView::ShowTrack(LONG id) {
    m_trackId = id;
    RefreshFromTrack();
    if (m_edit.m_hWnd) m_edit.SetFocus();
    if (auto* frame = dynamic_cast<CFrameWnd*>(GetParentFrame())) frame->OnUpdateFrameTitle(TRUE);
}

void CLyricsView::PickTrack() {
    CFenwirthDoc* doc = GetProjectDocument();
    CSeq* seq = doc ? doc->GetSeq() : nullptr;
    if (!seq) return;
    // What was typed goes onto the track it was typed for.
    OnBeforeDocumentSave();
    const LONG count = seq->GetTrackCount(FALSE), shown = seq->TrackIdToIndex(m_trackId);
    // Goes into the dialog as the shown row and comes back as the chosen one.
    LONG row = shown;
    CPickTrackDlg dialog(doc, count, &row, this);
    // Cancelling or picking the track already shown changes nothing. With 5 tracks, rows 0 to 4
    // are tracks and row 5 is still accepted.
    if (dialog.DoModal() != IDOK || row < 0 || row > count || row == shown) return;
    // The row after the tracks stands for a new one.
    if (row == count) ShowNewTrack(doc, seq);
    else ShowTrack(seq->TrackIndexToId(row));
}

// Moves by delta from the shown track. Stepping past the last track makes a new one: with 3
// tracks, index 2 plus 1 gives 3, which is not below the count. Stepping back from index 0 stays
// there.
void CLyricsView::StepTrack(int delta) {
    CFenwirthDoc* doc = GetProjectDocument();
    CSeq* seq = doc ? doc->GetSeq() : nullptr;
    if (!seq) return;
    OnBeforeDocumentSave();
    // A track that is gone has no index, so the step is counted from the first track.
    const LONG shown = std::max<LONG>(0, seq->TrackIdToIndex(m_trackId));
    const LONG index = std::clamp<LONG>(shown + delta, 0, kMaxTrackIndex), count = seq->GetTrackCount(FALSE);
    if (index < count) {
        ShowTrack(seq->TrackIndexToId(index));
        return;
    }
    ShowNewTrack(doc, seq);
}

void CLyricsView::ShowNewTrack(CFenwirthDoc* doc, CSeq* seq) {
    // After the last track, made as the program makes any track, so that it undoes.
    const LONG count = seq->GetTrackCount(FALSE);
    // The count is tested as well as the result code, so the old count used as an index below is
    // sure to name an existing track.
    if (FAILED(doc->InsertNewTrack(count, FALSE)) || seq->GetTrackCount(FALSE) <= count) {
        if (CBaseApp* app = GetBaseApp()) app->WarningBoxById(kWarning, 0);
        return;
    }
    ShowTrack(seq->TrackIndexToId(count));
}

void CLyricsView::OnUpdateFont1(CCmdUI* ui) { ui->SetCheck(m_slot == 1 ? 1 : 0); }

void CLyricsView::OnUpdateFont2(CCmdUI* ui) { ui->SetRadio(m_slot == 2); }

void CLyricsView::CreateDisplayFont() {
    if (m_displayFont) DeleteObject(m_displayFont);
    m_displayFont = nullptr;
    HDC display = CreateDCW(u"DISPLAY", nullptr, nullptr, nullptr);
    // Without a display context 96 dpi is assumed, where 12 points make 16 pixels.
    const int dpi = display ? GetDeviceCaps(display, LOGPIXELSY) : 96;
    if (display) DeleteDC(display);
    // A reference, unlike in printing: a fallback replaces the slot's settings in memory, and
    // later uses start from it. The stored settings are not touched here.
    LyricsFont& f = m_fonts[m_slot == 1 ? 0 : 1];
    // One fallback face, then no more tries: a face that cannot be made never loops.
    for (int attempt = 0; attempt < 2 && !m_displayFont; ++attempt) {
        m_displayFont = MakeLyricsFont(f, dpi, f.weight);
        if (!m_displayFont) {
            f.face = LoadAppText(kFallbackFace);
            f.size = 8;
            f.weight = 0;
            f.italic = FALSE;
        }
    }
    if (m_edit.m_hWnd && m_displayFont) m_edit.SendMessage(WM_SETFONT, WPARAM(m_displayFont), TRUE);
}

// Any value other than 1 selects the second slot. The font has to be set before the word is looked
// for, because centring depends on line height and on where the lines wrap.
void CLyricsView::SetFontSlot(int slot) {
    m_slot = slot == 1 ? 1 : 2;
    CreateDisplayFont();
    if (!m_edit.m_hWnd) return;
    m_edit.SendMessage(WM_HSCROLL, SB_LEFT);
    // The lines moved with the font: find the word at the now time again.
    CFenwirthDoc* doc = GetProjectDocument();
    CSeq* seq = doc ? doc->GetSeq() : nullptr;
    if (seq) {
        LONG now = 0;
        seq->GetNowTicks(&now);
        SelectWordAtTime(now);
    }
    m_edit.SetFocus();
}

// Lets the user change the font of the current slot only, then stores it and applies it at once.
// Cancelling leaves settings and display as they were.
void CLyricsView::ChooseLyricsFont() {
    LyricsFont& f = m_fonts[m_slot == 1 ? 0 : 1];
    LOGFONTW lf{};
    HDC dc = ::GetDC(m_hWnd);
    // The same point-to-pixel conversion as in MakeLyricsFont, so the dialog opens with the size
    // in use.
    lf.lfHeight = -MulDiv(f.size, dc ? GetDeviceCaps(dc, LOGPIXELSY) : 96, 72);
    if (dc) ::ReleaseDC(m_hWnd, dc);
    lf.lfWeight = f.weight;
    lf.lfItalic = f.italic ? 1 : 0;
    const int n = std::min(f.face.GetLength(), 31);
    for (int i = 0; i < n; ++i) lf.lfFaceName[i] = f.face[i];
    CHOOSEFONTW cf{};
    cf.lStructSize = sizeof cf;
    cf.hwndOwner = m_hWnd;
    cf.lpLogFont = &lf;
    cf.Flags = CF_SCREENFONTS | CF_INITTOLOGFONTSTRUCT | CF_NOVECTORFONTS | CF_FORCEFONTEXIST;
    cf.nFontType = SCREEN_FONTTYPE;
    if (!ChooseFontW(&cf)) return;
    f.face = lf.lfFaceName;
    // The dialog reports tenths of a point: 120 becomes 12, and 125 also becomes 12, as the
    // fraction is dropped.
    f.size = std::max(1, cf.iPointSize / 10);
    f.weight = int(lf.lfWeight);
    f.italic = lf.lfItalic ? TRUE : FALSE;
    CAppRegKey key(u"Lyrics view", TRUE);
    const bool one = m_slot == 1;
    key.WriteString(one ? u"Font1Name" : u"Font2Name", f.face.GetString());
    key.WriteDWord(one ? u"Font1Size" : u"Font2Size", DWORD(f.size));
    key.WriteDWord(one ? u"Font1Weight" : u"Font2Weight", DWORD(f.weight));
    key.WriteDWord(one ? u"Font1Italic" : u"Font2Italic", f.italic ? 1 : 0);
    CreateDisplayFont();
}

// Turns document notifications into the least work needed: select a word, retitle the frame,
// rebuild the text or close.
void CLyricsView::OnUpdate(CView* sender, LPARAM hint, CObject* object) {
    if (sender == this) return;
    // The pointer carries a number. For the track hints it is a track id, with -1 standing for
    // every track.
    const LONG value = static_cast<LONG>(reinterpret_cast<intptr_t>(object));
    switch (hint) {
    case kHintNowTime:
        if (IsTransportPlaying() || m_edit.m_hWnd) SelectWordAtTime(NowTicksOfHint(object));
        return;
    case kHintTrackName:
        if (value == -1 || value == m_trackId)
            if (auto* frame = dynamic_cast<CFrameWnd*>(GetParentFrame())) frame->OnUpdateFrameTitle(TRUE);
        return;
    case kHintTrackClips:
        // Rebuilds without looking at the modify flag, which is still set when this view's own
        // commit sends the hint.
        if (value == -1 || value == m_trackId) RefreshFromTrack();
        return;
    case kHintClipGone:
        return;
    case kHintTracksGone:
        if (!GetShownTrack()) {
            // Posted, not sent, so the frame closes after the current round of updates and not in
            // the middle of it.
            if (CWnd* parent = GetParent()) parent->PostMessage(WM_CLOSE);
        } else if (auto* frame = dynamic_cast<CFrameWnd*>(GetParentFrame())) {
            frame->OnUpdateFrameTitle(TRUE);
        }
        return;
    // These hints leave the text alone. A value not listed in this switch reaches the default
    // branch and rebuilds it.
    case 2: case 9: case 10: case 11: case 12: case 24: case 25: case 29: case 30: case 35: case 37: case 38: case 39:
    case 41:
        return;
    default:
        // Only what the user has not typed yet is kept from a rebuild.
        if (!m_edit.m_hWnd || !m_edit.GetModify()) RefreshFromTrack();
    }
}

// Stores placements, font slot and track. The track is written as its position in the project, not
// as its id, and LoadState turns it back into an id; a track that is gone is stored as position 0.
BOOL CLyricsView::SaveState(CFile* file, int) {
    const BOOL docked = RememberDockPlacement(this, GetHostFrame(), &g_undocked, &g_docked);
    LyricsRecord record;
    record.undocked = g_undocked;
    record.docked = g_docked;
    record.dockedFlag = docked;
    // Slot 1 is written as 2 and slot 2 as 3; LoadState reverses this and takes any value but 2 as
    // slot 2.
    record.fontCode = m_slot == 1 ? 2 : 3;
    CFenwirthDoc* doc = GetProjectDocument();
    CSeq* seq = doc ? doc->GetSeq() : nullptr;
    const LONG index = seq && m_trackId >= 0 ? seq->TrackIdToIndex(m_trackId) : -1;
    record.trackIndex = index >= 0 ? DWORD(index) : 0;
    return WriteLyricsRecord(file, record);
}

BOOL CLyricsView::LoadState(CFile* file, const GUID* blockType, DWORD size, int mode) {
    LyricsRecord record;
    // The block type chooses the reader: this view's own type has the current layout, all others
    // go to the reader for old records.
    const BOOL current = blockType && *blockType == kLyricsType;
    if (!(current ? ReadLyricsRecord(file, size, &record) : ReadOldLyricsRecord(file, size, &record))) return FALSE;
    if (mode == 0) {
        // A track the project no longer has gives way to its first.
        CFenwirthDoc* doc = GetProjectDocument();
        CSeq* seq = doc ? doc->GetSeq() : nullptr;
        const LONG count = seq ? seq->GetTrackCount(FALSE) : 0;
        if (count > 0) {
            // Compared unsigned, so even a huge stored value fails the test. Position 7 in a
            // project of 4 tracks gives position 0.
            const LONG index = record.trackIndex < DWORD(count) ? LONG(record.trackIndex) : 0;
            m_trackId = seq->TrackIndexToId(index);
        }
    }
    ViewPlacements placements;
    placements.undocked = record.undocked;
    placements.docked = record.docked;
    // Only a current record can say that the view was docked; an old one is taken as undocked.
    placements.wasDocked = current && record.dockedFlag;
    ApplyViewPlacements(this, placements, mode);
    g_undocked = record.undocked;
    g_docked = record.docked;
    SetFontSlot(record.fontCode == 2 ? 1 : 2);
    // The text is loaded after m_trackId is settled, and the title follows because it contains the
    // track's name.
    if (mode == 0 && RefreshFromTrack())
        if (auto* parent = dynamic_cast<CFrameWnd*>(GetParentFrame())) parent->OnUpdateFrameTitle(TRUE);
    return TRUE;
}

void CLyricsViewFactory::GetViewType(GUID* out) { *out = kLyricsType; }

// A null host means the preferred one. Only the floating host gets the floating frame; every other
// host gets the MDI frame.
CRuntimeClass* CLyricsViewFactory::GetFrameClass(const GUID* host) {
    const GUID& h = host ? *host : GetPreferredHost();
    return h == layout::kFloatingHost ? RUNTIME_CLASS(CLyricsViewFloatingFrame) : RUNTIME_CLASS(CLyricsViewMDIFrame);
}

CRuntimeClass* CLyricsViewFactory::GetViewClass() { return RUNTIME_CLASS(CLyricsView); }

void CLyricsViewFactory::GetDefaultHost(GUID* out) { *out = kLyricsDockPosition; }

UINT CLyricsViewFactory::GetNameStringId() { return kViewName; }

BOOL CLyricsViewFactory::SupportsStateBlock(const GUID* type, DWORD size) {
    // Besides its own type, which needs at least 8 bytes, it accepts what the base class accepts;
    // LoadState reads those blocks with the old reader.
    return (*type == kLyricsType && size >= 8) || CAppViewFactory::SupportsStateBlock(type, size);
}

CLyricsViewFactory& LyricsViewFactory() {
    // One factory for the whole program, made on the first call, so the address others get stays
    // the same.
    static CLyricsViewFactory factory;
    return factory;
}

// Builds the toolbar and loads the keys for either kind of frame. A FALSE here makes the frame's
// OnCreateClient fail as well.
BOOL CLyricsViewBars::Create(CFrameWnd* frame) {
    if (!frame || !m_toolbar.CreateViewBar(frame, kToolbar, u"Lyrics Tools", {kPickTrack})) return FALSE;
    m_toolbar.SetBackgroundColor(ProgramScreenColor(kLyricsBarColor));
    m_toolbar.LoadSharedBackground();  // the arrow's ground in the bar's colour
    if (!m_toolbar.SetImageBitmaps(kLyricsBarImages[0], kLyricsBarImages[1], kLyricsBarImages[2], kLyricsBarImages[3], kLyricsBarImages[4]))
        return FALSE;
    if (!LoadKeys()) return FALSE;
    // The layout is redone once the bar exists, so that the view gives up the room the bar takes.
    frame->RecalcLayout();
    return TRUE;
}

IMPLEMENT_DYNCREATE(CLyricsViewMDIFrame, CChildFrame)

CLyricsViewMDIFrame::CLyricsViewMDIFrame() : CChildFrame(TRUE, TRUE) {
    // Both frame classes use the same position id.
    SetDockPosition(&kLyricsDockPosition);
    CBaseAppFrame::SetTitle(LoadAppText(kViewName));
}

BOOL CLyricsViewMDIFrame::OnCreateClient(LPCREATESTRUCT lpcs, CCreateContext* context) {
    // The client is created first; the bars are tried only if that worked.
    return CChildFrame::OnCreateClient(lpcs, context) && m_bars.Create(this);
}

BOOL CLyricsViewMDIFrame::PreTranslateMessage(MSG* msg) {
    // The bars see a key first, and the base class gets it only if they did not use it.
    return m_bars.TranslateKeys(this, msg) || CChildFrame::PreTranslateMessage(msg);
}

BOOL CLyricsViewMDIFrame::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) {
    return m_bars.OnDropDown(this, lParam, result) || CChildFrame::OnNotify(wParam, lParam, result);
}

void CLyricsViewMDIFrame::RehostView(const RECT* at, BOOL dock) {
    // Has to exist before the move starts, while the old view is still in this frame, and lives to
    // the end of the function, after the new view has read the id.
    const MovingTrack carried(this);
    MoveViewToHost(&LyricsViewFactory(), at, &layout::kFloatingHost, dock,
                   AfxGetApp() ? AfxGetApp()->GetAppRegistryKey() : nullptr);
}

IMPLEMENT_DYNCREATE(CLyricsViewFloatingFrame, CFloatingFrame)

CLyricsViewFloatingFrame::CLyricsViewFloatingFrame() : CFloatingFrame(TRUE) {
    SetDockPosition(&kLyricsDockPosition);
    CBaseAppFrame::SetTitle(LoadAppText(kViewName));
}

BOOL CLyricsViewFloatingFrame::OnCreateClient(LPCREATESTRUCT lpcs, CCreateContext* context) {
    return CFloatingFrame::OnCreateClient(lpcs, context) && m_bars.Create(this);
}

BOOL CLyricsViewFloatingFrame::PreTranslateMessage(MSG* msg) {
    return m_bars.TranslateKeys(this, msg) || CFloatingFrame::PreTranslateMessage(msg);
}

BOOL CLyricsViewFloatingFrame::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) {
    return m_bars.OnDropDown(this, lParam, result) || CFloatingFrame::OnNotify(wParam, lParam, result);
}

BOOL CLyricsViewFloatingFrame::RehostView(const RECT* rect, const GUID* host) {
    const MovingTrack carried(this);
    // The move finishes before the guard above is destroyed, so the view created during it still
    // finds the track id.
    return CFloatingFrame::RehostView(rect, host);
}
