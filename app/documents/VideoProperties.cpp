/*
 * Runs a two-page sheet over the engine document's video files and applies the edited times when
 * it closes with OK. The settings page works on copies: it keeps the times as they were and the
 * times as edited, and the file list itself changes only when ShowVideoProperties passes both to
 * ApplyTimes. A change then needs Rebuild, which takes the view off, rebuilds the player's graph
 * and cues it at the sequence's present position. If that fails, the earlier times are put back
 * and the graph is built once more, and the document is neither marked as modified nor its views
 * updated.
 */
#include "app/documents/VideoProperties.h"

#include <string>
#include <vector>

#include "app/AudioEngineOpen.h"
#include "app/FenwirthApp.h"
#include "app/ProgramVideo.h"
#include "app/ProjectEngineObjects.h"
#include "app/documents/FenwirthDoc.h"
#include "app/documents/VideoFileImport.h"
#include "app/views/VideoView.h"
#include "audio/engine/AudDocument.h"
#include "audio/engine/VideoFileList.h"
#include "foundation/ResString.h"
#include "model/Seq.h"
#include "model/TempoMap.h"
#include "platform/mfc/PropertySheet.h"
#include "platform/mfc/String.h"
#include "platform/mfc/WinApp.h"
#include "platform/user/Controls.h"
#include "platform/user/MessageBox.h"
#include "platform/user/Window.h"
#include "platform/user/WindowMessages.h"
#include "video/VideoPlayer.h"

namespace {

enum : UINT { kSettingsTemplate = 145, kInfoTemplate = 576 };
enum : int { kFileCombo = 2172, kStartField = 1792, kTrimInField = 1793, kTrimOutField = 1794, kLengthText = 1795,
             kFramesText = 1796, kPathText = 1798, kRateText = 1803, kSizeText = 1804 };

void Warn(UINT id) {
    const CString text = LoadResString(id);
    if (CFenwirthApp* app = GetFenwirthApp()) app->WarningBox(text.GetString(), 0);
    else AfxMessageBox(text, MB_ICONEXCLAMATION);
}

// "/video/take.avi" gives "take.avi"; a path without a slash is given whole.
CString FileName(const std::u16string& path) {
    const size_t slash = path.find_last_of(u'/');
    return CString(slash == std::u16string::npos ? path.c_str() : path.c_str() + slash + 1);
}

// Takes an optional leading minus and then digits only, so "-12" gives -12, while "", "-" and "1
// 2" clear *ok. The number returned means something only when *ok is set.
LONG FieldNumber(HWND page, int id, BOOL* ok) {
    WCHAR text[32] = {};
    ::GetDlgItemTextW(page, id, text, 32);
    std::u16string s(text);
    size_t at = 0;
    const bool negative = !s.empty() && s[0] == u'-';
    if (negative) at = 1;
    long long value = 0;
    *ok = at < s.size();
    for (; at < s.size() && *ok; ++at) {
        if (s[at] < u'0' || s[at] > u'9') *ok = FALSE;
        else value = value * 10 + (s[at] - u'0');
        // Checked after each digit, and the loop stops at the first excess, so value cannot grow
        // past what a long long holds or what the cast to LONG can keep.
        if (value > 0x7FFFFFFF) *ok = FALSE;
    }
    return negative ? LONG(-value) : LONG(value);
}

void SetNumber(HWND page, int id, LONG value) {
    CString text;
    text.Format(u"%ld", long(value));
    ::SetDlgItemTextW(page, id, text.GetString());
}

// Each file's start (as ticks of the project) and trims (as frames of the file).
class CVideoSettingsPropPage final : public CPropertyPage {
public:
    // Takes the snapshot that the page edits. m_ticks runs parallel to m_edited and holds each
    // start as the field shows it, so Store can tell a typed start from an untouched one. The list
    // must hold at least one file, since an index out of range falls back to 0 and Show then uses
    // it; ShowVideoProperties checks this before it makes the page.
    CVideoSettingsPropPage(const CVideoFileList& files, CTempoMap* tempo, LONG current)
        : CPropertyPage(kSettingsTemplate), m_files(files), m_tempo(tempo), m_current(current) {
        m_initial = files.GetTimes();
        m_edited = m_initial;
        for (const VideoFileTimes& t : m_initial) {
            LONG ticks = 0;
            if (m_tempo) m_tempo->RefTimeToTicks(&ticks, t.start);
            m_ticks.push_back(ticks);
        }
        if (m_current < 0 || m_current >= LONG(m_edited.size())) m_current = 0;
    }
    const std::vector<VideoFileTimes>& Initial() const { return m_initial; }
    const std::vector<VideoFileTimes>& Edited() const { return m_edited; }

    BOOL OnInitDialog() override {
        CPropertyPage::OnInitDialog();
        HWND combo = ::GetDlgItem(GetSafeHwnd(), kFileCombo);
        // The combo index is used as the index into m_edited, so the combo has to keep the order
        // in which the names are added.
        for (const VideoFileTimes& t : m_edited)
            ::SendMessageW(combo, CB_ADDSTRING, 0, LPARAM(FileName(t.entry->path).GetString()));
        ::SendMessageW(combo, CB_SETCURSEL, WPARAM(m_current), 0);
        Show();
        return TRUE;
    }
    // The framework calls this when the user turns to the other page or presses OK, so the last
    // file shown is stored here; FALSE keeps the page in front.
    BOOL OnKillActive() override {
        if (!Store()) {
            Warn(kVideoTrimRefused);
            return FALSE;
        }
        return CPropertyPage::OnKillActive();
    }
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override {
        if (LOWORD(wParam) == kFileCombo && HIWORD(wParam) == CBN_SELCHANGE) {
            HWND combo = ::GetDlgItem(GetSafeHwnd(), kFileCombo);
            const LONG chosen = LONG(::SendMessageW(combo, CB_GETCURSEL, 0, 0));
            // The combo already shows the new choice at this point, but m_current still names the
            // file whose values are in the fields, so Store writes to the right record. It has to
            // run before m_current changes.
            if (!Store()) {
                // The shown file keeps the page until its values are mended.
                ::SendMessageW(combo, CB_SETCURSEL, WPARAM(m_current), 0);
                Warn(kVideoTrimRefused);
                return TRUE;
            }
            if (chosen >= 0 && chosen < LONG(m_edited.size())) m_current = chosen;
            Show();
            return TRUE;
        }
        return CPropertyPage::OnCommand(wParam, lParam);
    }

private:
    void Show() {
        HWND page = GetSafeHwnd();
        const VideoFileTimes& t = m_edited[size_t(m_current)];
        SetNumber(page, kStartField, m_ticks[size_t(m_current)]);
        SetNumber(page, kTrimInField, VideoTimeToFrames(t.trimIn, *t.entry));
        SetNumber(page, kTrimOutField, VideoTimeToFrames(t.trimOut, *t.entry));
    }
    // The shown file's fields into its record; FALSE (nothing taken) unless trim in < trim out
    // within the file and the start a tick count.
    BOOL Store() {
        HWND page = GetSafeHwnd();
        // Without a window there are no fields to read, so the record stands as it is.
        if (!page) return TRUE;
        VideoFileTimes& t = m_edited[size_t(m_current)];
        BOOL okStart = FALSE, okIn = FALSE, okOut = FALSE;
        const LONG ticks = FieldNumber(page, kStartField, &okStart);
        const LONG in = FieldNumber(page, kTrimInField, &okIn);
        const LONG out = FieldNumber(page, kTrimOutField, &okOut);
        const LONG full = t.entry->frameCount;
        // All three fields are checked before the first is stored, so a refusal leaves no
        // half-changed record. For a file of 100 frames, 0 to 100 passes, while 50 to 50 and 0 to
        // 101 are refused.
        if (!okStart || !okIn || !okOut || ticks < 0 || in < 0 || in >= out || out > full) return FALSE;
        // An unchanged field keeps the exact time it stood for.
        if (ticks != m_ticks[size_t(m_current)]) {
            t.start = m_tempo ? m_tempo->TicksToRefTime(ticks) : t.start;
            m_ticks[size_t(m_current)] = ticks;
        }
        // The comparison is made in frames, because that is what Show put in the field; a trim
        // lying between two frames is not moved just by being shown and stored again.
        if (in != VideoTimeToFrames(t.trimIn, *t.entry)) t.trimIn = VideoFramesToTime(in, *t.entry);
        if (out != VideoTimeToFrames(t.trimOut, *t.entry)) t.trimOut = VideoFramesToTime(out, *t.entry);
        return TRUE;
    }

    const CVideoFileList& m_files;
    CTempoMap* m_tempo;
    LONG m_current;
    // m_initial stays as it was taken: it tells ApplyTimes what the edits started from and serves
    // as the source when the times are put back.
    std::vector<VideoFileTimes> m_initial, m_edited;
    std::vector<LONG> m_ticks;
};

// What the files and the picture are; read only.
class CVideoInfoPropPage final : public CPropertyPage {
public:
    CVideoInfoPropPage(const CVideoFileList& files, LONG current) : CPropertyPage(kInfoTemplate), m_files(files), m_current(current) {}

    // The totals cover the whole list and are set once here; only the path follows the combo,
    // through ShowFile.
    BOOL OnInitDialog() override {
        CPropertyPage::OnInitDialog();
        HWND page = GetSafeHwnd();
        HWND combo = ::GetDlgItem(page, kFileCombo);
        for (LONG i = 0; i < m_files.GetCount(); ++i)
            ::SendMessageW(combo, CB_ADDSTRING, 0, LPARAM(FileName(m_files.GetAt(i)->path).GetString()));
        if (m_current < 0 || m_current >= m_files.GetCount()) m_current = 0;
        ::SendMessageW(combo, CB_SETCURSEL, WPARAM(m_current), 0);
        const int64_t length = m_files.SumFileLengths(FALSE);
        CString text;
        // The length counts units of 100 ns, and the hundredths are cut, not rounded: 123456789
        // gives 12 and 3456789 / 100000 = 34, shown as "12.34 s".
        text.Format(u"%lld.%02lld s", (long long)(length / 10000000), (long long)(length % 10000000 / 100000));
        ::SetDlgItemTextW(page, kLengthText, text.GetString());
        SetNumber(page, kFramesText, m_files.SumFrameCounts(FALSE));
        text.Format(u"%.3f", m_files.GetMeanFrameRate());
        ::SetDlgItemTextW(page, kRateText, text.GetString());
        LONG width = 0, height = 0;
        m_files.GetMaxPictureSize(&width, &height);
        text.Format(u"%ldx%ld", long(width), long(height));
        ::SetDlgItemTextW(page, kSizeText, text.GetString());
        ShowFile();
        return TRUE;
    }
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override {
        if (LOWORD(wParam) == kFileCombo && HIWORD(wParam) == CBN_SELCHANGE) {
            const LONG chosen = LONG(::SendMessageW(::GetDlgItem(GetSafeHwnd(), kFileCombo), CB_GETCURSEL, 0, 0));
            if (chosen >= 0 && chosen < m_files.GetCount()) m_current = chosen;
            ShowFile();
            return TRUE;
        }
        return CPropertyPage::OnCommand(wParam, lParam);
    }

private:
    void ShowFile() { ::SetDlgItemTextW(GetSafeHwnd(), kPathText, CString(m_files.GetAt(m_current)->path.c_str()).GetString()); }

    const CVideoFileList& m_files;
    LONG m_current;
};

// The graph again over the changed list, the view detached around it; S_OK or the failure.
HRESULT Rebuild(CFenwirthDoc* document, CAudDocument* engine) {
    CVideoView* view = nullptr;
    if (!CVideoView::FindForDocument(document, &view)) view = nullptr;
    if (view) {
        const HRESULT hr = view->DetachVideo();
        if (FAILED(hr)) return hr;
    }
    CVideoPlayer* player = PlayerOf(document);
    const HRESULT hr = player ? player->Rebuild(engine) : E_NOINTERFACE;
    if (view && engine->GetVideoFiles().GetCount() > 0) view->AttachVideo(engine);
    if (FAILED(hr) || !player) return hr;
    CSeq* seq = document->GetSeq();
    LONG ticks = 0;
    seq->GetNowTicks(&ticks);
    CTempoMap* tempo = seq->GetTempoMap();
    // The player is cued by sample and the sequence counts in ticks, so the position goes through
    // the tempo map; without one the cue is at sample 0.
    const LONG samples = tempo ? tempo->TicksToSamples(ticks, engine->GetSampleRate()) : 0;
    player->Stop(engine);
    (void)player->CueAt(engine, samples);
    return S_OK;
}

}  // namespace

// The guards make sure of what the pages rely on: a tempo map, at least one file and a current
// index that is not negative. Both pages refer to the engine's own list, which has to live until
// the sheet closes.
BOOL ShowVideoProperties(CFenwirthDoc* document, int* page) {
    CAudDocument* engine = EngineDocumentOf(document);
    CSeq* seq = document ? document->GetSeq() : nullptr;
    if (!engine || !seq || !seq->GetTempoMap()) return FALSE;
    CVideoFileList& files = engine->GetVideoFiles();
    if (files.GetCount() < 1 || files.GetCurrentIndex() < 0) return FALSE;

    CVideoSettingsPropPage settings(files, seq->GetTempoMap(), files.GetCurrentIndex());
    CVideoInfoPropPage info(files, files.GetCurrentIndex());
    // A remembered page outside 0 and 1, or a null pointer, opens the first page.
    CPropertySheet sheet(kVideoPropertiesTitle, AfxGetMainWnd(), UINT(page && *page >= 0 && *page < 2 ? *page : 0));
    sheet.AddPage(&settings);
    sheet.AddPage(&info);
    const INT_PTR result = sheet.DoModal();
    // Taken before the result is looked at, so the page is remembered after Cancel too.
    if (page) *page = sheet.GetActiveIndex();
    if (result != IDOK) return FALSE;

    BOOL changed = FALSE;
    if (FAILED(files.ApplyTimes(settings.Initial(), settings.Edited(), &changed)) || !changed) return FALSE;
    if (FAILED(Rebuild(document, engine))) {
        // The graph cannot show the new times: every file goes back as it was.
        const std::vector<VideoFileTimes> now = files.GetTimes();
        // Starts from the present times and replaces those whose entry is found in the snapshot.
        // Matching by entry and not by position keeps each file's times with that file.
        std::vector<VideoFileTimes> back = now;
        for (VideoFileTimes& b : back)
            for (const VideoFileTimes& was : settings.Initial())
                if (was.entry == b.entry) b = was;
        (void)files.ApplyTimes(now, back, nullptr);
        (void)Rebuild(document, engine);
        return FALSE;
    }
    document->SetModifiedFlag(TRUE);
    document->UpdateAllViews(nullptr, kVideoChangedHint, nullptr);
    return TRUE;
}
