#include "app/documents/AudioFileImport.h"

#include <algorithm>
#include <iterator>
#include <memory>
#include <new>
#include <string>

#include "app/AppOptions.h"
#include "app/AudioEngineOpen.h"
#include "app/documents/BusCommands.h"
#include "app/documents/TrackCommands.h"
#include "audio/clips/AudClip.h"
#include "audio/graph/project/ProjectGraph.h"
#include "audio/graph/topology/TopologyManager.h"
#include "audio/streams/tracks/EngineTrack.h"
#include "audio/engine/EngineError.h"
#include "audio/engine/Interfaces.h"
#include "audio/engine/ErrorUI.h"
#include "commands/EditDocument.h"
#include "commands/WaitCursor.h"
#include "commands/undo/RecordStep.h"
#include "commands/undo/UndoComposite.h"
#include "foundation/PathUtil.h"
#include "foundation/TimeConvert.h"
#include "foundation/ResString.h"
#include "model/AudEvent.h"
#include "model/FolderTrack.h"
#include "ui/framework/views/BaseDocument.h"
#include "model/Seq.h"
#include "model/SeqAudBridge.h"
#include "model/SeqAudioLink.h"
#include "model/SeqEngineObjects.h"
#include "model/Stream.h"
#include "model/TempoMap.h"
#include "model/Track.h"
#include "model/XTime.h"
#include "model/engine/AudEventServices.h"
#include "model/engine/TopologyManager.h"
#include "platform/mfc/Wnd.h"
#include "platform/user/CommDlg.h"
#include "platform/mfc/FileDialog.h"
#include "platform/mfc/WinApp.h"
#include "platform/user/Window.h"
#include "platform/user/WindowMessages.h"
#include "platform/win/Resource.h"
#include "audio/engine/Interfaces.h"
#include "audio/files/WaveFormat.h"
#include "app/FenwirthApp.h"
#include "app/HardwareSwitch.h"
#include "app/MainFrame.h"
#include "app/documents/FenwirthDoc.h"
#include "app/ProjectEngineObjects.h"
#include "audio/engine/AudDocument.h"
#include "platform/dshow/MediaFileSource.h"
#include "platform/mm/Mci.h"
#include "platform/user/Input.h"
#include "platform/win/Text.h"

namespace {

constexpr double kNewTrackVolume = 101.0 / 127.0;

// The engine's text for its last error about the file (the word is cleared).
CString EngineErrorText(LPCWSTR path) {
    HRESULT word = S_OK;
    GetLastEngineError(nullptr, &word);
    if (SUCCEEDED(word)) word = E_FAIL;
    IErrorUI* errors = nullptr;
    std::u16string text;
    if (SUCCEEDED(CreateErrorUI(&errors, nullptr)) && errors) {
        ReportFileError(errors, word, path);
        errors->GetErrorText(&text);
        errors->Release();
    }
    if (text.empty()) {
        CString fallback;
        fallback.Format(u"%s: error 0x%08X", path, static_cast<unsigned>(word));
        return fallback;
    }
    return CString(text.c_str());
}

// The clip's Broadcast Wave time reference as a timeline sample: less the project's SMPTE offset
// when the option says so (0 when the offset is not before it); -1 without one.
LONGLONG TimeStampOf(CSeq* project, const CAudEvent* clip, BOOL subtractOffset) {
    const auto* audio = dynamic_cast<const CAudClip*>(clip);
    LONGLONG ts = audio ? audio->GetFileTimeReference() : -1;
    if (ts < 0 || !subtractOffset) return ts;
    const CTempoMap* tempo = project->GetTempoMap();
    const double rate = tempo ? tempo->GetSmpteFrameRate() : 0.0;
    if (!tempo || rate <= 0.0) return ts;
    const double seconds = double(tempo->GetSmpteOffset()) / rate;
    const LONGLONG offset = LONGLONG(seconds * double(project->GetTimeServer()->GetSampleRate()) + 0.5);
    return offset < ts ? ts - offset : 0;
}

// The new clip's fade curves and, when asked, its crossfades with the clips of the track it
// overlaps: their copies take the crossfade, so they change with the step.
BOOL FadeOnTrack(CRecordStep* step, CTrack* live, CTrack* copy, CStream* made, const AudioImportFades& fades) {
    if (FAILED(made->SetFadeCurves(fades.fadeInCurve, fades.fadeOutCurve))) return FALSE;
    if (!fades.autoCrossfade) return TRUE;
    const LONGLONG s0 = made->GetAbsStart().GetSamples(), e0 = made->GetAbsEnd().GetSamples();
    for (LONG k = 0; k < live->GetClipCount(); ++k) {
        CStream* other = live->GetClipAt(k);
        if (!other || other->GetAudioEventCount() <= 0) continue;
        const LONGLONG s1 = other->GetAbsStart().GetSamples(), e1 = other->GetAbsEnd().GetSamples();
        if (s1 < e0 && e1 > s0 && !step->GetClipCopy(other)) return FALSE;
    }
    made->AutoCrossfade(fades.crossInCurve, fades.crossOutCurve, nullptr, nullptr, copy, 0, nullptr, nullptr, nullptr);
    return TRUE;
}

// The import's progress report through the project's engine document (none without one).
class CImportProgress {
public:
    CImportProgress(CSeq* project, LONG count) : m_count(count) {
        CAudDocument* engine = CProjectEngineObjects::EngineDocument(project->GetAudioDocument());
        EngineMessageInitFromResource(m_message, engine ? engine->GetProgressSink() : nullptr, kImportPlacingText, 0);
        EngineMessageAsk(m_message, 0, 1);
    }
    ~CImportProgress() { EngineMessageShow(m_message); }
    CImportProgress(const CImportProgress&) = delete;
    CImportProgress& operator=(const CImportProgress&) = delete;
    // One more clip placed: the bar moves forwards, whatever order the clips go in.
    void Advance() { EngineMessageAsk(m_message, ++m_done, m_count); }

private:
    static constexpr UINT kImportPlacingText = 27007;
    EngineMessage m_message;
    LONG m_count;
    LONG m_done = 0;
};

void DeleteClips(std::vector<CAudEvent*>* clips) {
    for (CAudEvent* clip : *clips) delete clip;
    clips->clear();
}

// The folder that holds the new tracks: a new one named after the file (a file of more than two
// channels), or the folder of the track the import started from, which the new tracks join. The
// tracks come and go with the step before it; this one files them and takes them out again.
class CImportFolderStep final : public CUndoAction {
public:
    // A new folder named name.
    CImportFolderStep(CSeq* project, IEditDocument* document, const CString& name, std::vector<LONG> members)
        : m_project(project), m_document(document), m_name(name), m_members(std::move(members)) {}
    // The members join the folder that exists.
    CImportFolderStep(CSeq* project, IEditDocument* document, LONG folder, std::vector<LONG> members)
        : m_project(project), m_document(document), m_members(std::move(members)), m_id(folder), m_joins(true) {}

    BOOL Do() {
        if (m_state != kNew || !Insert()) return FALSE;
        m_state = kDone;
        return TRUE;
    }
    BOOL Undo() override {
        CFolderTrackColl* folders = m_project->GetFolders();
        if (m_state != kDone || !folders) return FALSE;
        if (m_joins) {
            CFolderTrack* folder = nullptr;
            if (FAILED(folders->GetFolderById(m_id, &folder)) || !folder) return FALSE;
            for (LONG member : m_members) folder->RemoveTrack(member);
        } else if (FAILED(folders->RemoveFolder(m_id))) {
            return FALSE;
        }
        folders->Validate();
        Tell();
        m_state = kUndone;
        return TRUE;
    }
    BOOL Redo() override {
        if (m_state != kUndone || !Insert()) return FALSE;
        m_state = kDone;
        return TRUE;
    }

private:
    BOOL Insert() {
        CFolderTrackColl* folders = m_project->GetFolders();
        if (!folders || m_members.empty()) return FALSE;
        if (m_joins) {
            CFolderTrack* folder = nullptr;
            if (FAILED(folders->GetFolderById(m_id, &folder)) || !folder) return FALSE;
            BOOL ok = TRUE;
            std::vector<LONG> added;
            for (LONG member : m_members) {
                ok = SUCCEEDED(folder->AddTrack(member));
                if (!ok) break;
                added.push_back(member);
            }
            if (!ok)
                for (LONG member : added) folder->RemoveTrack(member);
            folders->Validate();
            if (ok) Tell();
            return ok;
        }
        // The first time a new id, after an undo the same one.
        LONG id = m_id;
        CFolderTrack* folder = nullptr;
        if (FAILED(folders->AddFolder(&id, &folder)) || !folder) return FALSE;
        m_id = id;
        BOOL ok = SUCCEEDED(folder->SetName(m_name));
        for (LONG member : m_members)
            if (ok) ok = SUCCEEDED(folder->AddTrack(member));
        LONG at = -1;
        BOOL isFolder = FALSE;
        if (ok) ok = SUCCEEDED(folders->GetFolderIndex(m_members.front(), &at, &isFolder)) && at >= 0;
        if (ok) ok = SUCCEEDED(folders->MoveFolder(m_id, at));
        if (!ok) {
            folders->RemoveFolder(m_id);
            folders->Validate();
            return FALSE;
        }
        Tell();
        return TRUE;
    }
    void Tell() {
        if (m_document) m_document->OnEditHint(kEditHintTracksAdded, -1);
    }

    CSeq* m_project;
    IEditDocument* m_document;
    CString m_name;
    std::vector<LONG> m_members;  // in display order
    LONG m_id = CFolderTrackColl::kNewId;
    bool m_joins = false;
};

// The folder of the track the import starts from (the document's current track, when the index
// is past the last track), or -1 when it is in none. Folders hold tracks only: new tracks go
// into it.
LONG ParentFolderOf(CSeq* project, IEditDocument* document, LONG index) {
    CFolderTrackColl* folders = project->GetFolders();
    if (!folders) return -1;
    LONG key = -1;
    CTrack* track = nullptr;
    if (index < project->GetTrackCount(FALSE) && SUCCEEDED(project->GetTrack(index, &track)) && track)
        key = track->GetId();
    else if (auto* base = dynamic_cast<CBaseDocument*>(document))
        key = base->GetCurrentTrack();
    LONG folder = -1;
    return key >= 0 && project->HasTrackId(key) && folders->FindFolderOfTrack(key, &folder) == S_OK ? folder : -1;
}

// The graph's node and stream id counters (saved with the project) before new tracks come in, to
// give back when the import takes them out again.
struct ImportGraphCounters {
    CTopologyManager* graph = nullptr;
    LONG nextNode = 0;
    BusStreamCounters streams;
};

ImportGraphCounters CaptureImportGraphCounters(CSeq* project) {
    ImportGraphCounters counters;
    CAudDocument* engine = CProjectEngineObjects::EngineDocument(project->GetAudioDocument());
    auto* graph = engine && !engine->IsEngineGone() ? dynamic_cast<CProjectGraph*>(engine->GetGraph()) : nullptr;
    if (!graph) return counters;
    counters.graph = &graph->Manager();
    counters.nextNode = counters.graph->NextNodeId();
    counters.streams = CaptureStreamCounters(counters.graph);
    return counters;
}

void RestoreImportGraphCounters(const ImportGraphCounters& counters) {
    if (!counters.graph) return;
    counters.graph->SetNextNodeId(counters.nextNode);
    RestoreStreamCounters(counters.graph, counters.streams);
}

// Every new track has its part in the engine, and that part plays the track's clips: the engine
// makes both as the track comes in and cannot say there that it could not (short of memory).
bool EngineHoldsNewTracks(CSeq* project, const std::vector<LONG>& ids) {
    auto* objects = dynamic_cast<CProjectEngineObjects*>(project->GetServices().engineObjects);
    CSeqAudBridge* bridge = project->GetAudioBridge();
    for (LONG id : ids) {
        CTrack* track = nullptr;
        if (FAILED(project->GetTrackById(id, &track)) || !track) return false;
        CAudDocument* engine = objects ? objects->EngineDocumentForTrack(project, track) : nullptr;
        if (!engine) continue;
        auto* record = bridge && engine->FindTrack(id) ? dynamic_cast<aud::CAudTrack*>(bridge->GetAudTrack(id)) : nullptr;
        if (!record) return false;
        LONG audio = 0;
        for (LONG c = 0; c < track->GetClipCount(); ++c)
            if (CStream* clip = track->GetClipAt(c)) audio += clip->GetAudioEventCount();
        if (record->Clips().GetCount() < audio) return false;
    }
    return true;
}

}  // namespace


namespace {

enum : int { kFormatLine = 1259, kSampleLine = 1260, kLengthLine = 1187, kBwfLine = 2183, kBitDepthBox = 2366,
             kMultichannelBox = 1258, kCopyBox = 2126, kPreviewPlayButton = 443, kHelpButton = 57670, kFileList = 1120 };
enum : UINT { kBitDepthItems = 18511, kMonoText = 16800, kStereoText = 16801, kChannelsText = 17801, kFloatText = 17802,
              kBroadcastWaveText = 18420, kBroadcastWaveLine = 18421, kPlayText = 16799, kStopText = 16841,
              kPlayFailed = 16601 };
enum : DWORD { kImportHelpTopic = 131323 };

// The Broadcast Wave record's text fields (ANSI, not always terminated) and its time reference.
CString BextText(const std::vector<BYTE>& bext, size_t at, size_t length) {
    std::string text;
    for (size_t i = at; i < std::min(at + length, bext.size()) && bext[i]; ++i) text += char(bext[i]);
    return CString(AnsiToUtf16(text).c_str());
}

// The time reference (samples) as the active project's SMPTE text, or "??:??:??:??" without one.
CString SmpteOfSamples(ULONGLONG samples) {
    CSeq* project = nullptr;
    if (auto* frame = dynamic_cast<CMainFrame*>(AfxGetMainWnd()))
        if (CFenwirthDoc* doc = frame->GetActiveProjectDoc()) project = doc->GetSeq();
    const CTempoMap* tempo = project ? project->GetTempoMap() : nullptr;
    const DWORD rate = project && project->GetTimeServer() ? project->GetTimeServer()->GetSampleRate() : 0;
    if (!tempo || rate == 0 || tempo->GetSmpteFrameRate() <= 0.0) return CString(u"??:??:??:??");
    const double frames = double(samples) / double(rate) * tempo->GetSmpteFrameRate();
    LONG h = 0, m = 0, sec = 0, f = 0;
    tempo->FramesToSmpte(LONG(std::min(frames, double(0x7FFFFFFF))), &h, &m, &sec, &f);
    CString text;
    text.Format(u"%02d:%02d:%02d:%02d", int(h), int(m), int(sec), int(f));
    return text;
}
// The depths of the list's items (the list is shared with the options pages).
constexpr LONG kDepths[] = {0, 16, 24};

// The platform's open dialog with the import's options below its own controls; the options start
// from the engine's settings and the caller's, and, on OK, are what the import takes.
class CAudioImportDlg final : public CFileDialog {
public:
    CAudioImportDlg(IAudConfig* settings, const std::vector<WCHAR>& filter, CWnd* parent, const AudioImportOptions& options)
        : CFileDialog(TRUE, nullptr, nullptr,
                      OFN_EXPLORER | OFN_ENABLESIZING | OFN_ENABLETEMPLATE | OFN_FILEMUSTEXIST | OFN_HIDEREADONLY, nullptr,
                      parent),
          m_filterText(filter),
          m_options(options) {
        m_ofn.lpstrFilter = m_filterText.data();
        m_ofn.nFilterIndex = 1;
        m_ofn.lpstrTitle = LoadResString(kImportAudioTitle);
        m_ofn.lpstrDefExt = LoadResString(kImportAudioExtension);
        m_ofn.hInstance = AfxGetResourceHandle();
        m_ofn.lpTemplateName = MAKEINTRESOURCEW(kImportAudioTemplate);
        if (settings) {
            if (FAILED(settings->GetImportBitDepth(&m_bits))) m_bits = 0;
            LONG copy = 1;
            if (SUCCEEDED(settings->GetCopyOnImport(&copy))) m_copy = copy ? TRUE : FALSE;
        }
    }
    LONG m_bits = 0;
    BOOL m_copy = TRUE;
    // What the options' box shows; the caller's own options take it on OK.
    const AudioImportOptions& Chosen() const { return m_options; }

protected:
    // The panel is filled once the dialog is up (the hook's own WM_INITDIALOG never reaches the
    // object).
    void OnInitDone() override {
        CFileDialog::OnInitDone();
        HWND panel = GetSafeHwnd();
        // The items follow their separator, the text's first character.
        const std::u16string items = LoadResString(kBitDepthItems);
        HWND box = ::GetDlgItem(panel, kBitDepthBox);
        if (!items.empty()) {
            const char16_t separator = items[0];
            size_t at = 1;
            while (at <= items.size()) {
                size_t end = items.find(separator, at);
                if (end == std::u16string::npos) end = items.size();
                const std::u16string item = items.substr(at, end - at);
                ::SendMessageW(box, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item.c_str()));
                at = end + 1;
            }
        }
        LONG item = 0;
        for (LONG i = 0; i < LONG(std::size(kDepths)); ++i)
            if (kDepths[i] == m_bits) item = i;
        ::SendMessageW(box, CB_SETCURSEL, WPARAM(item), 0);
        for (int id : {kFormatLine, kSampleLine, kLengthLine}) {
            WCHAR text[65] = {};
            ::GetDlgItemTextW(panel, id, text, 65);
            m_formats[id == kFormatLine ? 0 : id == kSampleLine ? 1 : 2] = text;
        }
        ::ShowWindow(::GetDlgItem(panel, kBwfLine), SW_HIDE);
        ::SetDlgItemTextW(panel, kSampleLine, u"");
        ::SetDlgItemTextW(panel, kLengthLine, u"");
        ::CheckDlgButton(panel, kMultichannelBox, m_options.multichannel ? BST_CHECKED : BST_UNCHECKED);
        ::CheckDlgButton(panel, kCopyBox, m_copy ? BST_CHECKED : BST_UNCHECKED);
        Layout();
    }
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override {
        const int id = LOWORD(wParam);
        HWND panel = GetSafeHwnd();
        if (id == kPreviewPlayButton && HIWORD(wParam) == BN_CLICKED) {
            TogglePlay();
            return TRUE;
        }
        if (id == kHelpButton && HIWORD(wParam) == BN_CLICKED) {
            if (CFenwirthApp* app = GetFenwirthApp()) app->WinHelpInternal(kImportHelpTopic, 1);
            return TRUE;
        }
        if (id == kMultichannelBox && HIWORD(wParam) == BN_CLICKED) {
            m_options.multichannel = ::IsDlgButtonChecked(panel, kMultichannelBox) == BST_CHECKED;
            return TRUE;
        }
        if (id == kCopyBox && HIWORD(wParam) == BN_CLICKED) {
            m_copy = ::IsDlgButtonChecked(panel, kCopyBox) == BST_CHECKED;
            return TRUE;
        }
        if (id == kBitDepthBox) {
            const LRESULT item = ::SendMessageW(::GetDlgItem(panel, kBitDepthBox), CB_GETCURSEL, 0, 0);
            m_bits = item >= 0 && item < LRESULT(std::size(kDepths)) ? kDepths[item] : 0;
            return TRUE;
        }
        return CFileDialog::OnCommand(wParam, lParam);
    }
    void OnFileNameChange() override { Inspect(); }
    void OnTypeChange() override { Inspect(); }

private:
    // The chosen file's format, sample format and length, and whether it splits.
    void Inspect() {
        HWND panel = GetSafeHwnd();
        CString path = AskDialog(CDM_GETFILEPATH);
        // Of several quoted names the first is described.
        const int several = path.Find(u"\" \"");
        if (several >= 0) {
            path = path.Left(several);
            const int quote = path.Find(u'"');
            if (quote >= 0) path.Delete(quote, 1);
        }
        WaveFileInfo info;
        if (path.IsEmpty() || FAILED(ParseWaveFile(path.GetString(), 0, &info))) {
            // Not a wave file: what the media libraries tell of its audio.
            MediaAudioDescription media;
            if (path.IsEmpty() || FAILED(DescribeMediaAudio(path.GetString(), &media))) {
                ::SetDlgItemTextW(panel, kFormatLine, m_formats[0].GetString());
                ::SetDlgItemTextW(panel, kSampleLine, u"");
                ::SetDlgItemTextW(panel, kLengthLine, u"");
                ::ShowWindow(::GetDlgItem(panel, kBwfLine), SW_HIDE);
                return;
            }
            ::SetDlgItemTextW(panel, kFormatLine,
                              media.codecName.empty() ? m_formats[0].GetString() : media.codecName.c_str());
            ::ShowWindow(::GetDlgItem(panel, kBwfLine), SW_HIDE);
            const unsigned long frames = static_cast<unsigned long>(double(media.sampleRate) * media.seconds);
            const unsigned long hundredths = static_cast<unsigned long>(media.seconds * 100.0);
            Describe(media.sampleRate, media.bitsPerSample, media.channels, frames, hundredths, several >= 0);
            return;
        }
        const WAVEFORMATEX& f = info.format.Format;
        WORD tag = f.wFormatTag;
        if (tag == WAVE_FORMAT_EXTENSIBLE)
            tag = info.format.SubFormat == KSDATAFORMAT_SUBTYPE_IEEE_FLOAT ? 3 : info.format.SubFormat == KSDATAFORMAT_SUBTYPE_PCM ? 1 : 0;
        CString name = tag == 1 ? CString(u"PCM") : tag == 3 ? CString(LoadResString(kFloatText)) : m_formats[0];
        if (info.hasBext) {
            CString both;
            both.Format(u"%s (%s)", name.GetString(), LoadResString(kBroadcastWaveText));
            name = both;
        }
        ::SetDlgItemTextW(panel, kFormatLine, name.GetString());
        // Line 2183: the Broadcast Wave record's fields.
        HWND bwf = ::GetDlgItem(panel, kBwfLine);
        if (info.hasBext && !info.bext.empty()) {
            const std::vector<BYTE>& b = info.bext;
            const auto word = [&](size_t at) {
                DWORD v = 0;
                for (size_t i = 0; i < 4 && at + i < b.size(); ++i) v |= DWORD(b[at + i]) << (8 * i);
                return v;
            };
            const DWORD low = word(338), high = word(342);
            CString line;
            line.Format(LoadResString(kBroadcastWaveLine), BextText(b, 0, 256).GetString(),
                        SmpteOfSamples((ULONGLONG(high) << 32) | low).GetString(), static_cast<unsigned long>(low),
                        static_cast<unsigned long>(high), BextText(b, 256, 32).GetString(), BextText(b, 288, 32).GetString(),
                        BextText(b, 320, 10).GetString(), BextText(b, 330, 8).GetString());
            ::SetWindowTextW(bwf, line.GetString());
            ::ShowWindow(bwf, SW_SHOW);
        } else {
            ::ShowWindow(bwf, SW_HIDE);
        }
        const unsigned long frames = info.dataSize / std::max<DWORD>(1, DWORD(f.nChannels) * f.wBitsPerSample / 8);
        const unsigned long hundredths =
            static_cast<unsigned long>(ULONGLONG(frames) * 100 / std::max<DWORD>(1, f.nSamplesPerSec));
        Describe(f.nSamplesPerSec, f.wBitsPerSample, f.nChannels, frames, hundredths, several >= 0);
    }

    // The sample-format and length lines, and the split that follows the channel count: more than
    // two channels split; a single file of two or fewer does not (several keep the user's choice).
    void Describe(DWORD rate, WORD bits, WORD count, unsigned long frames, unsigned long hundredths, bool several) {
        HWND panel = GetSafeHwnd();
        CString channels;
        if (count == 1) channels = LoadResString(kMonoText);
        else if (count == 2) channels = LoadResString(kStereoText);
        else channels.Format(LoadResString(kChannelsText), int(count));
        CString line;
        line.Format(m_formats[1].GetString(), static_cast<unsigned long>(rate), unsigned(bits), channels.GetString());
        ::SetDlgItemTextW(panel, kSampleLine, line.GetString());
        line.Format(m_formats[2].GetString(), frames, hundredths / 100, hundredths % 100);
        ::SetDlgItemTextW(panel, kLengthLine, line.GetString());
        if (count > 2 || !several) {
            m_options.multichannel = count > 2 ? TRUE : FALSE;
            ::CheckDlgButton(panel, kMultichannelBox, count > 2 ? BST_CHECKED : BST_UNCHECKED);
        }
    }

    // The preview: the chosen wave file through the MCI wave device, the button its stop while it
    // plays; the device's notice (end or stop) closes it.
    void TogglePlay() {
        HWND panel = GetSafeHwnd();
        const CString path = AskDialog(CDM_GETFILEPATH);
        HWND list = ::GetDlgItem(::GetParent(panel), kFileList);
        if (list) ::SetFocus(list);
        if (m_playing) {
            mciSendStringW(u"stop wave notify", nullptr, 0, panel);
            m_playing = FALSE;
            return;
        }
        m_playing = TRUE;
        ::SetDlgItemTextW(panel, kPreviewPlayButton, LoadResString(kStopText));
        // There are no short names here: the path is quoted in the command's other form.
        CString open;
        open.Format(u"open \"%s\" type waveaudio alias wave", path.GetString());
        if (mciSendStringW(open.GetString(), nullptr, 0, nullptr) != 0) {
            StopPlaying();
        } else if (mciSendStringW(u"play wave notify", nullptr, 0, panel) != 0) {
            if (CFenwirthApp* app = GetFenwirthApp()) app->WarningBoxById(kPlayFailed, 0);
            StopPlaying();
        }
        if (list) ::SetFocus(list);
    }
    void StopPlaying() {
        mciSendStringW(u"close wave", nullptr, 0, nullptr);
        m_playing = FALSE;
        if (HWND panel = GetSafeHwnd()) ::SetDlgItemTextW(panel, kPreviewPlayButton, LoadResString(kPlayText));
    }

public:
    // Closing the dialog while the preview plays closes the device.
    void EndPreview() {
        if (m_playing) StopPlaying();
    }

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == MM_MCINOTIFY) {
            StopPlaying();
            return 0;
        }
        const LRESULT result = CFileDialog::WindowProc(message, wParam, lParam);
        if (message == WM_SIZE) Layout();
        return result;
    }

private:
    // Lines up the panel with the common dialog above it: the buttons under OK, the information
    // lines and the combo box with the file-name box, the labels with its label. Only horizontal
    // positions change (and the widths of the information lines).
    void Layout() {
        HWND panel = GetSafeHwnd(), common = panel ? ::GetParent(panel) : nullptr;
        if (!common) return;
        const auto rectIn = [&](HWND item) {
            RECT r{};
            ::GetWindowRect(item, &r);
            ::MapWindowPoints(nullptr, panel, reinterpret_cast<POINT*>(&r), 2);
            return r;
        };
        HWND ok = ::GetDlgItem(common, IDOK), box = ::GetDlgItem(common, edt1), label = ::GetDlgItem(common, stc3);
        if (!ok || !box || !label) return;
        const RECT okRect = rectIn(ok), boxRect = rectIn(box), labelRect = rectIn(label);
        const auto moveTo = [&](HWND item, LONG x, LONG width) {
            if (!item) return LONG(0);
            const RECT r = rectIn(item);
            ::MoveWindow(item, x, r.top, width > 0 ? width : r.right - r.left, r.bottom - r.top, TRUE);
            return x - r.left;
        };
        for (int id : {kPreviewPlayButton, kHelpButton}) moveTo(::GetDlgItem(panel, id), okRect.left, 0);
        for (int id : {kFormatLine, kSampleLine, kLengthLine})
            moveTo(::GetDlgItem(panel, id), boxRect.left, boxRect.right - boxRect.left);
        for (HWND child = ::GetWindow(panel, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT))
            if (::GetDlgCtrlID(child) == 0xFFFF) moveTo(child, labelRect.left, 0);
        moveTo(::GetDlgItem(panel, kBwfLine), labelRect.left, 0);
        moveTo(::GetDlgItem(panel, kBitDepthBox), boxRect.left, 0);
        const LONG moved = moveTo(::GetDlgItem(panel, kCopyBox), labelRect.left, 0);
        if (HWND split = ::GetDlgItem(panel, kMultichannelBox)) {
            const RECT r = rectIn(split);
            moveTo(split, r.left + moved, 0);
        }
    }

    BOOL m_playing = FALSE;
    std::vector<WCHAR> m_filterText;
    AudioImportOptions m_options;
    CString m_formats[3];
};

}  // namespace

BOOL ShowAudioImportDialog(IAudConfig* settings, CString* path, LONG* bits, BOOL* copy, AudioImportOptions* options) {
    if (!path) return FALSE;
    // The filter's parts are separated by '^' in the string table.
    std::u16string text = LoadResString(kImportAudioFilter);
    std::vector<WCHAR> filter(text.begin(), text.end());
    for (WCHAR& c : filter)
        if (c == u'^') c = 0;
    filter.push_back(0);
    filter.push_back(0);
    CAudioImportDlg dialog(settings, filter, AfxGetMainWnd(), options ? *options : AudioImportOptions{});
    const INT_PTR answer = dialog.DoModal();
    dialog.EndPreview();
    if (answer != IDOK) return FALSE;
    *path = dialog.GetPathName();
    if (options) *options = dialog.Chosen();
    if (bits) *bits = dialog.m_bits;
    if (copy) *copy = dialog.m_copy;
    return TRUE;
}

BOOL LoadAudioFileClips(CSeq* project, std::vector<CAudEvent*>* clips, LONG bits, CString* path, BOOL keepWhole,
                        CString* error, AudioImportOptions* options) {
    if (error) error->Empty();
    if (!project || !clips || !path) return FALSE;
    AudioImportOptions fallback;
    AudioImportOptions& chosen = options ? *options : fallback;
    // The dialog's depth and copy choice are not taken here, so it starts from no engine settings.
    if (path->IsEmpty() && !ShowAudioImportDialog(nullptr, path, nullptr, nullptr, &chosen)) return FALSE;
    IAudEventServices* events = AudEventServicesOf(project);
    const BOOL split = chosen.multichannel && !keepWhole;
    std::unique_ptr<CAudEvent> first(events->CreateAudEvent());
    std::unique_ptr<CAudEvent> second(split ? events->CreateAudEvent() : nullptr);
    if (bits != 0 && (bits < 16 || bits > 64)) bits = 0;
    BOOL ok = first && (!split || second);
    if (ok) {
        CWaitCursorScope wait;
        ok = split ? events->ImportAudioFileSplit(first.get(), second.get(), project->GetAudioDocument(),
                                                   path->GetString(), bits)
                   : events->ImportAudioFile(first.get(), project->GetAudioDocument(), path->GetString(), bits);
    } else {
        EngineFail(E_OUTOFMEMORY);
    }
    if (ok) {
        clips->push_back(first.release());
        if (second) clips->push_back(second.release());
        return TRUE;
    }
    HRESULT word = S_OK;
    GetLastEngineError(nullptr, &word);
    if (word == E_ABORT) return FALSE;
    // What the wave reader cannot take the media libraries decode: compressed files, and files
    // of more channels than a split pair, one clip for each channel.
    first.reset();
    second.reset();
    events->ClearLastError();
    std::vector<CAudEvent*> decoded;
    {
        CWaitCursorScope wait;
        ok = events->ImportDecodedAudioFile(project->GetAudioDocument(), path->GetString(), bits, split, &decoded);
    }
    if (!ok) {
        DeleteClips(&decoded);
        GetLastEngineError(nullptr, &word);
        // A cancel ends quietly.
        if (word != E_ABORT && error) *error = EngineErrorText(path->GetString());
        return FALSE;
    }
    clips->insert(clips->end(), decoded.begin(), decoded.end());
    return TRUE;
}

// The engine reads a project's wave files only for the project it plays. One the hardware has
// not switched to yet (a new project, for its first seconds or while a dialog was open) takes it
// now, as an opened one does at once; while the engine plays another project the import waits
// for the user to stop it.
static BOOL TakeEngineForImport(CSeq* project, IEditDocument* document, CString* error) {
    IProjectEngineObjects* engine = project->GetServices().engineObjects;
    if (!engine || engine->GetEngineSeq() == project) return TRUE;
    if (engine->IsSequencerBusy()) {
        if (error) *error = u"Audio cannot be imported into this project while another project plays: stop it first.";
        return FALSE;
    }
    CFenwirthApp* app = GetFenwirthApp();
    auto* doc = dynamic_cast<CFenwirthDoc*>(document);
    if (app && app->HardwareSwitch() && doc) app->HardwareSwitch()->SetActiveEngineDocument(doc);
    if (engine->GetEngineSeq() != project) engine->SetEngineSeq(project);
    return TRUE;
}

BOOL ImportAudioFile(CUndoComposite* composite, CSeq* project, IEditDocument* document, LONG* trackIndex, CXTime* time,
                     BOOL useTimeStamp, LONG bits, LPCWSTR path, BOOL keepWhole, CString* error, CString* warning,
                     const AudioImportFades* fades, AudioImportOptions* options) {
    if (error) error->Empty();
    if (warning) warning->Empty();
    if (!composite || !trackIndex || !project || !time) return FALSE;
    const LONG count = project->GetTrackCount(FALSE);
    if (*trackIndex > count) *trackIndex = count;
    if (*trackIndex < 0) *trackIndex = 0;
    if (!TakeEngineForImport(project, document, error)) return FALSE;
    CString file = path ? path : u"";
    std::vector<CAudEvent*> clips;
    if (!LoadAudioFileClips(project, &clips, bits, &file, keepWhole, error, options) || clips.empty()) {
        DeleteClips(&clips);
        return FALSE;
    }
    const CString name = GetFileTitlePart(file);
    const LONG n = static_cast<LONG>(clips.size());
    const LONG parent = ParentFolderOf(project, document, *trackIndex);
    CImportProgress progress(project, n);
    std::unique_ptr<CRecordStep> step = CRecordStep::Create(project, document);
    ITopologyManager* topology = project->GetTopologyManager();
    BOOL ok = step != nullptr;
    LONG index = *trackIndex;
    std::vector<LONG> newTracks;  // in display order
    std::vector<LONG> filledTracks;  // existing tracks given a clip
    // Last clip first: of a split pair the right channel's track comes first.
    for (LONG i = n - 1; ok && i >= 0; --i) {
        CAudEvent* clip = clips[static_cast<size_t>(i)];
        if (clip->GetLength() <= 0) continue;
        const LONGLONG stamp = useTimeStamp ? TimeStampOf(project, clip, options && options->subtractSmpteOffset) : -1;
        if (stamp >= 0 && stamp + clip->GetLength() < 0x7FFFFFFF) {
            // In the domain of the caller's time: musical stays musical.
            CXTime at;
            at.InitSeconds(project->GetTimeServer(), 0.0);
            at.SetSamples(stamp);
            at.ConvertLike(*time);
            *time = at;
        } else if (stamp >= 0 && warning) {
            warning->Format(u"The time stamp of %s lies beyond the timeline; the file is placed at the now time.",
                            file.GetString());
        }
        // The project changes with the step's Do: the new tracks made so far stand before the
        // track that is at the index once they are in.
        const LONG live = index - LONG(newTracks.size());
        CTrack* at = nullptr;
        if (live < project->GetTrackCount(FALSE) && SUCCEEDED(project->GetTrack(live, &at)) && at &&
            (!at->IsAudioTrack() || at->IsSystemTrack()))
            at = nullptr;
        CStream* made = nullptr;
        if (n <= 2 && at) {
            CTrack* copy = step->GetTrackCopy(at->GetId());
            made = copy ? CreateWholeAudioClip(copy, clip, *time) : nullptr;
            ok = made && step->AddClip(made);
            if (ok && fades) ok = FadeOnTrack(step.get(), at, copy, made, *fades);
            if (ok) filledTracks.push_back(at->GetId());
        } else {
            LONG id = -1;
            CTrack* track = topology && SUCCEEDED(topology->AllocateTrackId(&id, TRUE))
                                ? step->CreateTrack(id, index, -1)
                                : nullptr;
            made = track ? CreateWholeAudioClip(track, clip, *time) : nullptr;
            ok = made != nullptr;
            if (ok) newTracks.push_back(id);
            if (ok) {
                track->GetStrip().SetVolume(kNewTrackVolume);
                track->GetStrip().SetPan(n == 2 ? (i == 0 ? 0.0 : 1.0) : 0.5);
                track->SetName(name.GetString());
            }
        }
        if (ok) made->SetName(name.GetString());
        if (ok) progress.Advance();
        ++index;
    }
    DeleteClips(&clips);
    ImportGraphCounters counters;
    try {
        if (ok && !newTracks.empty()) counters = CaptureImportGraphCounters(project);
    } catch (const std::bad_alloc&) {
        EngineFail(E_OUTOFMEMORY);
        ok = FALSE;
    }
    if (!ok || !step->Do()) {
        if (error) *error = EngineErrorText(file.GetString());
        return FALSE;
    }
    // The engine makes a new track's part as the track comes in and cannot say so there: a
    // track it refused fails the import whole, the graph's counters as they were.
    if (!newTracks.empty() && !EngineHoldsNewTracks(project, newTracks)) {
        if (error) *error = EngineErrorText(file.GetString());
        step->Undo();
        RestoreImportGraphCounters(counters);
        return FALSE;
    }
    if (!composite->Add(std::move(step))) return FALSE;
    if (!newTracks.empty() && (parent >= 0 || n > 2)) {
        auto folder = parent >= 0 ? std::make_unique<CImportFolderStep>(project, document, parent, newTracks)
                                  : std::make_unique<CImportFolderStep>(project, document, name, newTracks);
        if (!folder->Do() || !composite->Add(std::move(folder))) {
            if (error) error->Format(u"%s: the folder for its tracks cannot be made.", file.GetString());
            return FALSE;
        }
    }
    *trackIndex = index;
    if (document)
        for (LONG id : filledTracks) document->OnEditHint(kEditHintRevealTrack, id);
    // A project that had no play state yet follows its audio from now on; never while it plays.
    // The claim is a step of the import: undone, the project saves as before it.
    AddAudioPlayStateClaim(project, composite);
    if (document) document->OnEditModified();
    return TRUE;
}

CImportCopySetting::CImportCopySetting(const CAppAudioEngine* engine, BOOL choice) : m_config(AudConfigOf(engine)) {
    if (!m_config || FAILED(m_config->GetCopyOnImport(&m_was))) return;
    if ((m_was != 0) != (choice != FALSE)) m_changed = SUCCEEDED(m_config->SetCopyOnImport(choice ? 1 : 0));
}

CImportCopySetting::~CImportCopySetting() {
    if (m_changed) m_config->SetCopyOnImport(m_was);
    if (m_config) m_config->Release();
}
