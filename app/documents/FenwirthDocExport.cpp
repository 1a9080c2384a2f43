// File > Export Audio: the dialog of the export's file, kind, format and source, the offline
// render of the project's mix, or of each track alone into a file of its own, into an export
// renderer (wave, Broadcast Wave, MP3), and the external encoders that take the rendered wave
// file. Nothing of the project changes: the render plays a copy of it read back from its own
// save, in which what the mix options leave out is switched off, and only the engine's play
// position moves, to be put back.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "app/AppText.h"
#include "app/AudioEngineOpen.h"
#include "app/FenwirthApp.h"
#include "app/UserFolders.h"
#include "app/EditGuards.h"
#include "app/ProgramIdentity.h"
#include "app/documents/AudioEngineErrors.h"
#include "app/documents/BounceCommands.h"
#include "app/documents/ExportAutomation.h"
#include "app/documents/ExportSynths.h"
#include "app/ProjectEngineObjects.h"
#include "app/documents/FenwirthDoc.h"
#include "app/documents/MixDlgHlpr.h"
#include "app/documents/Mp3ExportOptionsDlg.h"
#include "app/documents/RenderCopy.h"
#include "app/documents/TrackFreeze.h"
#include "audio/clips/ClipComposition.h"
#include "audio/engine/AudConfig.h"
#include "audio/engine/AudDocument.h"
#include "audio/engine/EngineError.h"
#include "audio/engine/ErrorUI.h"
#include "audio/engine/EngineRoot.h"
#include "audio/engine/Interfaces.h"
#include "audio/engine/Silence.h"
#include "audio/engine/OfflineRender.h"
#include "audio/engine/RenderEngine.h"
#include "audio/files/BroadcastWave.h"
#include "audio/graph/project/ProjectGraph.h"
#include "audio/graph/bus/AudioBus.h"
#include "audio/graph/topology/TopologyManager.h"
#include "audio/files/export/BaseAudioFileRenderer.h"
#include "audio/files/export/ExportRendererFactory.h"
#include "audio/files/export/Interfaces.h"
#include "audio/files/export/Mp3FileRenderer.h"
#include "commands/selection/TrkEvtSelection.h"
#include "model/Seq.h"
#include "model/Stream.h"
#include "model/Strip.h"
#include "model/Track.h"
#include "model/XTime.h"
#include "platform/dshow/ErrorText.h"
#include "platform/dshow/MemoryMediaSample.h"
#include "platform/mfc/CmdTarget.h"
#include "platform/mfc/DataExchange.h"
#include "platform/mfc/Dialog.h"
#include "platform/mfc/WinApp.h"
#include "platform/user/Controls.h"
#include "platform/user/Input.h"
#include "platform/user/Message.h"
#include "platform/user/MessageBox.h"
#include "platform/user/WindowMessages.h"
#include "platform/mfc/FrameWnd.h"
#include "platform/win/File.h"

namespace {

constexpr UINT kExportDialog = 259;
constexpr int kExpFileName = 1152, kExpType = 1136;
// File kinds of the type list.
constexpr UINT kExpTypeNames = 34461;  // .. 34464: wave, Broadcast Wave, Windows Media, MP3
constexpr UINT kExpOneName = 34483, kExpNoFolder = 34484;
constexpr UINT kExpNoName = 34465, kExpEncoderTimeout = 34466, kExpNoAudio = 34467, kExpBadMp3 = 16954,
               kExpUnnamedTrack = 17237;
constexpr UINT kExpRenderFailed = 17377, kExpNoFileName = 17106, kExpEncoderFailed = 16252,
               kExpEncoderNotStarted = 17916, kExpReplace = 17051, kExpNoWmaCodec = 17713, kExpDiskWrite = 16884;
// A hung encoder is stopped after this long.
constexpr DWORD kExpEncoderTimeoutMs = 10 * 60 * 1000;

// The export's file and kinds (the encoders registered come after the four kinds of their own);
// the rest is the mixdown's shared controls.
class CExportAudioDlg final : public CDialog {
public:
    CExportAudioDlg(BounceSettings* settings, CMixDlgHlpr::Lister lister, LONG maxBits)
        : CDialog(kExportDialog, nullptr), m_settings(settings),
          m_mix(settings, MixDlgKind::kExport, std::move(lister), maxBits, {0, 1, 3}) {
        m_mix.onFileTypeApplied = [this] { SelectFileType(); };
    }

protected:
    BOOL OnInitDialog() override {
        CDialog::OnInitDialog();
        const HWND h = GetSafeHwnd();
        for (UINT i = 0; i < 4; ++i) {
            CString name;
            name.LoadString(kExpTypeNames + i);
            SendDlgItemMessageW(h, kExpType, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.GetString()));
        }
        for (LONG i = 0; i < GetExtEncoderCount(); ++i) {
            GUID id = GUID_NULL;
            ExtEncoderInfo info;
            if (EnumExtEncoder(i, &id, &info) != S_OK) continue;
            m_encoders.push_back(id);
            SendDlgItemMessageW(h, kExpType, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(info.name.GetString()));
        }
        SelectFileType();
        SetDlgItemTextW(h, kExpFileName, m_settings->m_strFileName.GetString());
        // A bare name typed later goes where the last export went.
        m_startFolder = FolderOfName(m_settings->m_strFileName);
        if (m_startFolder.IsEmpty())
            if (CFenwirthApp* app = GetFenwirthApp()) m_startFolder = app->GetUserPathCurrent(kWavFileFolder);
        if (!m_mix.Init(h)) {
            EndDialog(IDCANCEL);
            return FALSE;
        }
        // The name field first, all of it selected: what is typed replaces the last path.
        ::SetFocus(::GetDlgItem(h, kExpFileName));
        SendDlgItemMessageW(h, kExpFileName, EM_SETSEL, 0, -1);
        return FALSE;
    }
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override {
        if (LOWORD(wParam) == kExpType && HIWORD(wParam) == CBN_SELCHANGE) {
            m_mix.SetFileType(ChosenFileType());
            return TRUE;
        }
        if (m_mix.OnCommand(wParam, lParam)) return TRUE;
        return CDialog::OnCommand(wParam, lParam);
    }
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_DRAWITEM && m_mix.OnDrawItem(reinterpret_cast<const DRAWITEMSTRUCT*>(lParam))) return TRUE;
        return CDialog::WindowProc(message, wParam, lParam);
    }
    void OnOK() override {
        const HWND h = GetSafeHwnd();
        WCHAR text[1024] = {};
        GetDlgItemTextW(h, kExpFileName, text, 1024);
        CString name = text;
        name.Trim();
        if (name.IsEmpty()) {
            AfxMessageBox(kExpNoName, MB_ICONEXCLAMATION);
            return;
        }
        CString folder = FolderOfName(name);
        if (folder.IsEmpty() && !m_startFolder.IsEmpty()) {
            folder = m_startFolder;
            name = folder + (folder.Right(1) == u"/" ? u"" : u"/") + name;
        }
        // The export writes into a folder the user has, never one it makes up from a typed name.
        CString check = folder;
        if (!folder.IsEmpty() && !IsExistingFolder(check)) {
            CString message;
            message.Format(LoadAppText(kExpNoFolder).GetString(), folder.GetString());
            AfxMessageBox(message.GetString(), MB_ICONEXCLAMATION);
            ::SetFocus(::GetDlgItem(h, kExpFileName));
            SendDlgItemMessageW(h, kExpFileName, EM_SETSEL, 0, -1);
            return;
        }
        if (!m_mix.Store(m_settings->m_eSourceKind != 3)) return;
        const DWORD type = ChosenFileType();
        // MP3 is written at its own rates, 16 bits at most.
        static const LONG kMp3Rates[] = {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000};
        if (type == 5 && (std::find(std::begin(kMp3Rates), std::end(kMp3Rates), m_settings->m_nSampleRate) ==
                              std::end(kMp3Rates) ||
                          m_settings->m_nBitDepth > 16)) {
            AfxMessageBox(kExpBadMp3, MB_ICONEXCLAMATION);
            return;
        }
        const LRESULT at = SendDlgItemMessageW(h, kExpType, CB_GETCURSEL, 0, 0);
        if (type == 6) m_settings->m_clsidEncoder = m_encoders[size_t(at - 4)];
        m_settings->m_eFileType = type;
        m_settings->m_strFileName = name;
        CDialog::OnOK();
    }

private:
    // The file type of the type list's choice.
    DWORD ChosenFileType() const {
        const LRESULT type = SendDlgItemMessageW(GetSafeHwnd(), kExpType, CB_GETCURSEL, 0, 0);
        static const DWORD kTypes[4] = {1, 2, 4, 5};
        if (type >= 4 && size_t(type - 4) < m_encoders.size()) return 6;
        return kTypes[std::clamp<LRESULT>(type, 0, 3)];
    }
    void SelectFileType() {
        int type = 0;
        switch (m_settings->m_eFileType) {
        case 2: type = 1; break;
        case 4: type = 2; break;
        case 5: type = 3; break;
        case 6:
            for (size_t i = 0; i < m_encoders.size(); ++i)
                if (m_encoders[i] == m_settings->m_clsidEncoder) type = int(4 + i);
            break;
        default: break;
        }
        SendDlgItemMessageW(GetSafeHwnd(), kExpType, CB_SETCURSEL, WPARAM(type), 0);
        m_mix.SetFileType(ChosenFileType());
    }
    // The folder part of a file name; empty for a bare name.
    static CString FolderOfName(const CString& name) {
        const int slash = std::max(name.ReverseFind(u'/'), name.ReverseFind(u'\\'));
        return slash < 0 ? CString() : slash == 0 ? name.Left(1) : name.Left(slash);
    }
    BounceSettings* m_settings;
    CMixDlgHlpr m_mix;
    std::vector<GUID> m_encoders;
    CString m_startFolder;
};

// What the file dialog asked last, for the rest of the program's run.
BounceSettings& LastFileExportSettings() {
    static BounceSettings settings = BounceToFileDefaults();
    return settings;
}

// The main mix of the render into the renderer, as many channels as it takes (one: the mean of
// the mix's two).
class CExportMixCapture final : public IOfflineCapture {
public:
    CExportMixCapture(IAudioRenderer& renderer, LONG channels, bool doubles)
        : m_renderer(renderer), m_channels(channels), m_doubles(doubles) {}
    HRESULT Capture(const BYTE* data, LONG frames, LONG channels, LONG sampleBytes) override {
        if (frames <= 0) return S_OK;
        const size_t width = m_doubles ? 8 : 4;
        m_buffer.assign(size_t(frames) * size_t(m_channels) * width, 0);
        for (LONG f = 0; data && f < frames; ++f)
            for (LONG c = 0; c < m_channels; ++c) {
                auto in = [&](LONG k) {
                    const LONG i = f * channels + std::min<LONG>(k, channels - 1);
                    return sampleBytes == 8 ? reinterpret_cast<const double*>(data)[i]
                                            : double(reinterpret_cast<const float*>(data)[i]);
                };
                const double v = m_channels == 1 && channels > 1 ? (in(0) + in(1)) / 2 : in(c);
                BYTE* at = m_buffer.data() + (size_t(f) * size_t(m_channels) + size_t(c)) * width;
                if (m_doubles) {
                    std::memcpy(at, &v, 8);
                } else {
                    const float x = float(v);
                    std::memcpy(at, &x, 4);
                }
            }
        m_sample.data = m_buffer.data();
        m_sample.length = LONG(m_buffer.size());
        const HRESULT hr = m_renderer.ProcessInput(0, &m_sample);
        if (FAILED(hr)) m_failed = hr;
        return hr;
    }
    HRESULT Failed() const { return m_failed; }

private:
    IAudioRenderer& m_renderer;
    LONG m_channels;
    bool m_doubles;
    std::vector<BYTE> m_buffer;
    CMemoryMediaSample m_sample;  // interleaved mix samples as the renderers take them
    HRESULT m_failed = S_OK;
};

CString ExportFileTitle(const CString& path) {
    const int slash = std::max(path.ReverseFind(u'/'), path.ReverseFind(u'\\'));
    CString title = path.Mid(slash + 1);
    const int dot = title.ReverseFind(u'.');
    return dot > 0 ? title.Left(dot) : title;
}

// A message of the string table with the text in place of its "%s".
CString ExportMessage(UINT id, const CString& text) {
    CString pattern, out;
    pattern.LoadString(id);
    out.Format(pattern.GetString(), text.GetString());
    return out;
}

// The engine's file bit depth (16 while it has none).
LONG ExportFileBitDepth(const CAppAudioEngine* audio) {
    LONG bits = 0;
    if (IAudConfig* config = AudConfigOf(audio)) {
        if (FAILED(config->GetFileBitDepth(&bits))) bits = 0;
        config->Release();
    }
    return bits > 0 ? bits : 16;
}

// The render's failure on a second line: the caller's cause when it has one (the plug-in that
// kept the render's copy from being made), a full disk or unwritable folder by name, else what
// the document's files reported (a file that could not be made, by its name), else the media
// graph's text for the code (its number when it has none). Both errors are spent.
void ExportRenderFailed(HRESULT hr, CAudDocument* engine, const CString& cause = CString()) {
    CString text, reason;
    text.LoadString(kExpRenderFailed);
    WCHAR buffer[80] = {};
    CString pending;
    const BOOL reported = TakeAudioDocumentErrorText(engine, &pending);
    if (!cause.IsEmpty()) reason = cause;
    else if (hr == AUDERR_FILE_106) reason.LoadString(kExpDiskWrite);
    else if (reported) reason = pending;
    else if (AMGetErrorTextW(hr, buffer, 80)) reason = buffer;
    else reason.Format(u"0x%08X", unsigned(hr));
    text += u"\n";
    text += reason;
    AfxMessageBox(text.GetString(), MB_ICONEXCLAMATION);
    SetLastEngineErrorWord(S_OK);
}

// The selection takes part of the track: its track set holds it, or one of its clips is selected.
bool SelectionHoldsTrack(const CTrkEvtSelection& selection, CTrack* track) {
    if (selection.IsTrackInSelection(track->GetId())) return true;
    for (LONG c = 0; c < track->GetClipCount(); ++c)
        if (CStream* clip = track->GetClipAt(c); clip && selection.IsStreamSelected(clip)) return true;
    return false;
}

// The sources of a bounce of tracks of their own (kind 0, the only kind built here: the tracks'
// ids): with nothing selected in time every audio track that sounds (not muted, not silenced by
// another's solo, not archived), else the audio tracks the selection holds.
HRESULT CollectTrackSources(CSeq* project, const CTrkEvtSelection* selection, DWORD kind, std::set<LONG>* sources) {
    if (!project || !sources) return E_INVALIDARG;
    if (kind != 0) return E_NOTIMPL;
    sources->clear();
    // A range that holds no track takes every track, as the render of the mix does.
    const bool inTime = selection && selection->GetThru() > selection->GetFrom() && selection->HasSelectedTracks();
    for (LONG i = 0; i < project->GetTrackCount(FALSE); ++i) {
        CTrack* track = nullptr;
        if (FAILED(project->GetTrack(i, &track)) || !track || track->IsSystemTrack() || !track->IsAudioTrack()) continue;
        CStrip& strip = track->GetStrip();
        const bool takes = inTime ? SelectionHoldsTrack(*selection, track)
                                  : !strip.IsArchived() && !(strip.GetMuteBits() & CStrip::kMuteExplicit) &&
                                        !strip.IsMutedBySolo();
        if (takes) sources->insert(track->GetId());
    }
    return S_OK;
}

bool ExportFileExists(const CString& path) { return GetFileAttributesW(path.GetString()) != INVALID_FILE_ATTRIBUTES; }

// The rendered wave file handed to the encoder; the wave kept or removed as its entry says. On a
// failure the wave file stays, under the target's name with ".wav", so the mix is not lost.
void ExportThroughEncoder(const CString& written, const CString& target, const GUID& encoder, const EncoderTexts& texts) {
    ExtEncoderInfo info;
    const HRESULT read = ReadExtEncoder(encoder, &info);
    std::vector<std::string> argv;
    EncoderRun run = EncoderRun::kNotStarted;
    if (read == S_OK && info.inProcess == 0 && BuildEncoderArguments(info, written, target, texts, &argv)) {
        CFrameWnd* frame = dynamic_cast<CFrameWnd*>(AfxGetMainWnd());
        const HWND focus = GetFocus();
        if (frame) frame->BeginModalState();
        // The export is not done while the encoder runs, though its pump takes the timers.
        const talvo::user::CommandPump pumping;
        run = RunEncoderProgram(
            argv,
            [] {
                MSG msg;
                while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
                    if (msg.message == WM_KEYDOWN && msg.wParam == VK_ESCAPE) return false;
                    TranslateMessage(&msg);
                    DispatchMessageW(&msg);
                }
                return true;
            },
            kExpEncoderTimeoutMs, nullptr);
        if (frame) frame->EndModalState();
        if (focus && IsWindow(focus)) SetFocus(focus);
        if (run == EncoderRun::kNotStarted) {
            AfxMessageBox(ExportMessage(kExpEncoderNotStarted, info.name).GetString(), MB_ICONEXCLAMATION);
        }
    }
    const CString keptName = ReplaceFileExtension(target, u".wav");
    if (run == EncoderRun::kDone) {
        bool keep = info.keepWaveFile != 0;
        if (keep && ExportFileExists(keptName)) {
            keep = AfxMessageBox(ExportMessage(kExpReplace, keptName).GetString(), MB_YESNO | MB_ICONQUESTION) == IDYES;
        }
        if (keep && MoveFileExW(written.GetString(), keptName.GetString(), MOVEFILE_REPLACE_EXISTING)) return;
        DeleteFileW(written.GetString());
        return;
    }
    // Kept beside the target unless a file of that name is there already.
    CString kept = keptName;
    if (ExportFileExists(kept)) kept = written;
    else if (!MoveFileExW(written.GetString(), kept.GetString(), 0)) kept = written;
    AfxMessageBox(ExportMessage(run == EncoderRun::kTimedOut ? kExpEncoderTimeout : kExpEncoderFailed, kept).GetString(),
                  MB_ICONEXCLAMATION);
}

// The MP3 writer's option object of a renderer; null for another kind. The caller releases it.
ILameMP3RendererProps* Mp3Props(IGraphFileRenderer& renderer) {
    IUnknown* props = nullptr;
    ILameMP3RendererProps* mp3 = nullptr;
    if (SUCCEEDED(renderer.GetProperties(&props)) && props) {
        if (FAILED(props->QueryInterface(IID_ILameMP3RendererProps, reinterpret_cast<void**>(&mp3)))) mp3 = nullptr;
        props->Release();
    }
    return mp3;
}

// A Broadcast Wave file's record: the project's title as its description, the range's start as
// its time reference.
template <class Renderer>
HRESULT GiveBroadcastWave(Renderer& renderer, const CString& title, const CString& reference,
                          const CBroadcastWaveIdentity& identity, DWORD start, const WAVEFORMATEXTENSIBLE& format) {
    CBroadcastWave record;
    record.SetDescription(title.GetString());
    record.SetOriginator(identity, reference.GetString(), DWORD(std::rand()));
    record.SetTimeReference(start, 0);
    record.SetOriginationTime();
    record.SetCodingHistory(identity, &format.Format);
    IUnknown* props = nullptr;
    IWavFileRendererProps* wav = nullptr;
    HRESULT hr = renderer.GetProperties(&props);
    if (SUCCEEDED(hr) && props) {
        hr = props->QueryInterface(IID_IWavFileRendererProps, reinterpret_cast<void**>(&wav));
        props->Release();
    }
    if (SUCCEEDED(hr) && wav) {
        hr = wav->SetBroadcastWave(&record);
        wav->Release();
    }
    return hr;
}

// The MP3 options asked over a writer of the export's format, so that the bit rates offered are
// the file's rate's; the program keeps what OK stored. FALSE when the user cancels.
bool AskMp3Options(const BounceSettings& settings) {
    CExportRendererFactory factory{ExportRendererServices()};
    IGraphFileRenderer* made = nullptr;
    if (FAILED(factory.CreateFileRenderer(3, &made)) || !made) return false;
    std::unique_ptr<IGraphFileRenderer> renderer(made);
    WAVEFORMATEXTENSIBLE format;
    ComputeBounceOutputFormat(settings, 2, 0x3, &format);
    LONG input = -1;
    HRESULT hr = renderer->SetSampleRate(format.Format.nSamplesPerSec);
    if (SUCCEEDED(hr)) hr = renderer->AddInputStream(&input);
    if (SUCCEEDED(hr)) hr = renderer->SetInputStreamChannels(0, format.Format.nChannels == 1 ? 1 : 2);
    if (SUCCEEDED(hr)) hr = renderer->SetOutputFormat(&format.Format, settings.m_eChannelFormat == 2, FALSE);
    ILameMP3RendererProps* props = SUCCEEDED(hr) ? Mp3Props(*renderer) : nullptr;
    if (!props) return false;
    props->SetOptions(&ProgramMp3Options());
    bool ok = false;
    {
        CMP3ExportOptionsDlg dialog(props);
        ok = dialog.DoModal() == IDOK;
        if (ok) ProgramMp3Options() = dialog.Options();
    }
    props->Release();
    return ok;
}

// The range rendered offline from a render copy, its soft synths and envelopes sounding as in
// playback; the render paces itself to real time unless `fast`.
HRESULT RenderCopyOffline(CRenderEngine* render, CSeq* project, CPlaybackPump* live, LONGLONG start, LONGLONG end,
                          BOOL fast, IOfflineCapture* capture) {
    CExportSynths synths(project, live, start);
    CExportAutomation automation(project);
    OfflineRenderRequest request;
    request.frames = LONG(end - start);
    request.pump = &synths;
    request.fast = fast;
    request.capture = capture;
    request.automation = &automation;
    HRESULT hr = render->SetPosition(LONG(start));
    if (SUCCEEDED(hr)) hr = render->RenderOffline(&request);
    return hr;
}

}  // namespace

void CFenwirthMFCDoc::OnUpdateFileExportAudio(CCmdUI* ui) { ui->Enable(m_seq && !m_auditioning ? TRUE : FALSE); }

void CFenwirthMFCDoc::OnFileExportAudio() {
    if (!m_seq || m_auditioning) return;
    CAudDocument* engine = m_seq->GetAudioDocument() ? m_engineDocument(m_seq->GetAudioDocument()) : nullptr;
    if (!engine) {
        AfxMessageBox(kExpNoAudio, MB_ICONEXCLAMATION);
        return;
    }
    BounceSettings settings = LastFileExportSettings();
    settings.m_bForceExtensible = FALSE;
    settings.m_setSources.clear();
    if (settings.m_nSampleRate < 1) settings.m_nSampleRate = LONG(engine->GetSampleRate());
    if (settings.m_nBitDepth < 1) settings.m_nBitDepth = ExportFileBitDepth(m_audio);
    CRenderEngineRef render(CProjectEngineObjects::RenderGateOfProject(m_seq));
    const LONG maxBits = render && MixSampleBytes(render->MixWidth()) == 8 ? 64 : 32;
    CExportAudioDlg dialog(&settings, [this](DWORD category) { return MixSources(category); }, maxBits);
    if (dialog.DoModal() != IDOK) return;
    LastFileExportSettings() = settings;
    if ((settings.m_eSourceKind == 0 || settings.m_eSourceKind == 1) && settings.m_setSources.empty()) {
        AfxMessageBox(kExpNoAudio, MB_ICONEXCLAMATION);
        return;
    }
    if (settings.m_eFileType == 5 && !AskMp3Options(settings)) return;
    ExportAudio(settings);
}

std::vector<MixSource> CFenwirthMFCDoc::MixSources(DWORD category) {
    std::vector<MixSource> out;
    if (!m_seq) return out;
    if (category == 0) {
        std::set<LONG> ids;
        if (FAILED(CollectTrackSources(m_seq, m_selection.get(), 0, &ids))) return out;
        // In the project's order, as the track view shows them.
        for (LONG i = 0; i < m_seq->GetTrackCount(FALSE); ++i) {
            CTrack* track = nullptr;
            if (FAILED(m_seq->GetTrack(i, &track)) || !track || !ids.count(track->GetId())) continue;
            MixSource source;
            source.id = track->GetId();
            source.name = track->GetName(TRUE);
            if (source.name.IsEmpty()) source.name.Format(LoadAppText(kExpUnnamedTrack).GetString(), int(i + 1));
            out.push_back(std::move(source));
        }
        return out;
    }
    CProjectGraph* graph = GetProjectGraph();
    if (!graph || category > 3) return out;
    CTopologyManager& topology = graph->Manager();
    for (const LONG id : topology.Graph().lists[category == 1 ? 0 : 2]) {
        CAudioBus* bus = topology.BusObject(id);
        if (!bus) continue;
        MixSource source;
        source.id = id;
        if (FAILED(topology.GetBusName(id, &source.name))) source.name.Empty();
        source.surround = bus->IsSurround() == S_OK;
        out.push_back(std::move(source));
    }
    return out;
}

HRESULT CFenwirthMFCDoc::MakeRenderCopy(std::unique_ptr<CRenderCopy>* out) {
    if (!out) return E_POINTER;
    out->reset();
    if (!m_seq) return E_UNEXPECTED;
    // The project resolved its files when it was opened: a question now would come in the middle
    // of a render the user started for something else.
    struct SkipMissing {
        CClipComposition* clips;
        explicit SkipMissing(CClipComposition* c) : clips(c) {
            if (clips) clips->Documents().SetSkipMissingFiles(TRUE);
        }
        ~SkipMissing() {
            if (clips) clips->Documents().SetSkipMissingFiles(FALSE);
        }
    } skip(m_clips.get());
    return CRenderCopy::Make(SideProjectServices(), m_seq, GetPathName().IsEmpty() ? nullptr : GetPathName().GetString(), out);
}

BOOL CFenwirthMFCDoc::ExportAudio(BounceSettings& settings, std::vector<CString>* writtenFiles, LONGLONG* rangeStart,
                                  const LONGLONG* fixedRange) {
    if (!m_seq) return FALSE;
    CAudDocument* engine = m_seq->GetAudioDocument() ? m_engineDocument(m_seq->GetAudioDocument()) : nullptr;
    // The engine the project's engine document was made over.
    CRenderEngineRef render(CProjectEngineObjects::RenderGateOfProject(m_seq));
    if (!engine || !render) {
        AfxMessageBox(kExpNoAudio, MB_ICONEXCLAMATION);
        return FALSE;
    }
    if (settings.m_eFileType == 4) {
        // No Windows Media codec exists here: the codec list is empty.
        AfxMessageBox(kExpNoWmaCodec, MB_ICONEXCLAMATION);
        return FALSE;
    }
    CTransportStopForEdit stopped(m_seq);
    const LONG rate = LONG(engine->GetSampleRate());
    if (settings.m_nSampleRate < 1) settings.m_nSampleRate = rate;
    if (settings.m_nBitDepth < 1) settings.m_nBitDepth = ExportFileBitDepth(m_audio);

    // The range: the selection's, or the whole project to its last clip's end.
    ITimeConvert* conv = m_seq->GetTimeServer();
    LONGLONG start = 0, end = 0;
    if (fixedRange) {
        start = CXTime(conv, fixedRange[0]).GetSamples();
        end = CXTime(conv, fixedRange[1]).GetSamples();
    } else if (m_selection && m_selection->GetThru() > m_selection->GetFrom()) {
        start = CXTime(conv, m_selection->GetFrom()).GetSamples();
        end = CXTime(conv, m_selection->GetThru()).GetSamples();
    } else {
        for (LONG i = 0; i < m_seq->GetTrackCount(FALSE); ++i) {
            CTrack* track = nullptr;
            if (FAILED(m_seq->GetTrack(i, &track)) || !track) continue;
            CXTime trackEnd;
            if (track->GetEnd(&trackEnd, TRUE)) end = std::max<LONGLONG>(end, trackEnd.GetSamples(nullptr, rate));
        }
    }
    // A render of a time selection that holds tracks (in its track set, or by their clips)
    // plays those tracks only, and of a track that holds selected clips those clips only: the
    // other clips (by track and clip index) are muted in the copy.
    std::vector<LONG> leftOut;
    std::vector<std::pair<LONG, LONG>> unselectedClips;
    // Of a MIDI clip the selection holds some events of, those events play, cut to the range.
    std::vector<RenderClipTrim> trims;
    const bool selectionRange =
        !fixedRange && m_selection && m_selection->GetThru() > m_selection->GetFrom() && m_selection->HasSelectedTracks();
    if (selectionRange) trims = SelectionClipTrims(m_seq, *m_selection, m_selection->GetFrom(), m_selection->GetThru());
    if (selectionRange)
        for (LONG i = 0; i < m_seq->GetTrackCount(FALSE); ++i) {
            CTrack* track = nullptr;
            if (FAILED(m_seq->GetTrack(i, &track)) || !track || track->IsSystemTrack()) continue;
            if (!SelectionHoldsTrack(*m_selection, track)) {
                leftOut.push_back(i);
                continue;
            }
            if (m_selection->IsTrackInSelection(track->GetId())) continue;
            for (LONG c = 0; c < track->GetClipCount(); ++c)
                if (CStream* clip = track->GetClipAt(c); clip && !m_selection->IsStreamSelected(clip))
                    unselectedClips.emplace_back(i, c);
        }
    // A freeze or a bounce keeps the clips it leaves out silent in the copy.
    CRenderMutedClips::AddPlaces(m_seq, &unselectedClips);
    start = std::clamp<LONGLONG>(start, 0, 0x7FFFFFFF);
    end = std::clamp<LONGLONG>(end, start, 0x7FFFFFFF);
    if (end <= start) {
        AfxMessageBox(kExpNoAudio, MB_ICONEXCLAMATION);
        return FALSE;
    }
    if (rangeStart) *rangeStart = start;

    // One render for the mix, or one per track of its own with every other audio track left out.
    struct ExportPass {
        CString name;
        std::vector<LONG> leftOut;
        LONG track = -1;  // the track or bus heard alone as it leaves it; -1: the mix
    };
    std::vector<ExportPass> passes;
    if ((settings.m_eTarget == 1 || settings.m_eTarget == 2) && settings.m_eSourceKind == 0) {
        for (const LONG id : settings.m_setSources) {
            CTrack* source = nullptr;
            if (FAILED(m_seq->GetTrackById(id, &source)) || !source || !source->IsAudioTrack()) continue;
            ExportPass pass;
            pass.name = source->GetName(TRUE);
            pass.track = id;
            for (LONG i = 0; i < m_seq->GetTrackCount(FALSE); ++i) {
                CTrack* track = nullptr;
                // MIDI tracks stay: those that drive a synth are heard through its audio track.
                if (SUCCEEDED(m_seq->GetTrack(i, &track)) && track && !track->IsSystemTrack() && track != source &&
                    track->IsAudioTrack())
                    pass.leftOut.push_back(i);
            }
            passes.push_back(std::move(pass));
        }
    } else if ((settings.m_eTarget == 1 || settings.m_eTarget == 2) && settings.m_eSourceKind == 1) {
        // Each bus heard alone as it leaves the bus, its sources playing as in the mix.
        CProjectGraph* live = GetProjectGraph();
        for (const LONG id : settings.m_setSources) {
            if (!live || !live->Manager().BusObject(id)) continue;
            ExportPass pass;
            if (FAILED(live->Manager().GetBusName(id, &pass.name))) pass.name.Empty();
            pass.leftOut = leftOut;
            pass.track = id;
            passes.push_back(std::move(pass));
        }
    } else {
        passes.push_back({u"Main", leftOut});
    }
    const bool split = settings.m_eChannelFormat == 2;
    {
        WAVEFORMATEXTENSIBLE probe;
        ComputeBounceOutputFormat(settings, 2, 0x3, &probe);
        const LONG files = split ? probe.Format.nChannels : 1;
        if (passes.empty()) {
            AfxMessageBox(kExpNoAudio, MB_ICONEXCLAMATION);
            return FALSE;
        }
        // Several files under one name would each replace the one before.
        if (LONG(passes.size()) * files > 1 && settings.m_strFileName.Find(u'*') < 0) {
            AfxMessageBox(kExpOneName, MB_ICONEXCLAMATION);
            return FALSE;
        }
    }
    // Buses: one render writes them all, each through the tee the bounce graph puts behind it.
    if ((settings.m_eTarget == 1 || settings.m_eTarget == 2) && settings.m_eSourceKind == 1) {
        const LONG kind = settings.m_eFileType == 5 ? 3 : 2;
        WAVEFORMATEXTENSIBLE format;
        ComputeBounceOutputFormat(settings, 2, 0x3, &format);
        const LONG inputChannels = format.Format.nChannels == 1 ? 1 : 2;
        const LONG files = split ? format.Format.nChannels : 1;
        std::set<LONG> sources;
        std::map<LONG, CString> names;
        for (const ExportPass& pass : passes) {
            sources.insert(pass.track);
            names[pass.track] = pass.name;
        }
        const LONG savedPosition = render->GetPosition();
        CProjectGraph* live = dynamic_cast<CProjectGraph*>(engine->GetGraph());
        CTopologyManager::StreamSwitches switches;
        if (live && FAILED(live->Manager().SaveStreamSwitches(&switches))) live = nullptr;
        std::unique_ptr<CRenderCopy> copy;
        HRESULT hr = MakeRenderCopy(&copy);
        const CString copyFault = FAILED(hr) ? TakePlugInSaveFaultText(m_seq) : CString();
        if (SUCCEEDED(hr) && !copy) hr = E_FAIL;
        std::vector<IAudioRenderer*> renderers;
        // The files' names in the order of the passes (the numbers run over them all).
        LONG counter = 0;
        const CBroadcastWaveIdentity identity = ProgramBroadcastWaveIdentity();
        const auto prepare = [&](LONG source, IAudioRenderer* renderer) {
            HRESULT r = renderer->SetSampleRate(DWORD(rate));
            if (SUCCEEDED(r)) r = renderer->SetInputStreamChannels(0, DWORD(inputChannels));
            if (SUCCEEDED(r)) r = renderer->SetOutputFormat(&format.Format, split ? TRUE : FALSE, settings.m_bForceExtensible);
            if (SUCCEEDED(r) && kind == 3) {
                auto* graphRenderer = dynamic_cast<IGraphFileRenderer*>(renderer);
                ILameMP3RendererProps* mp3 = graphRenderer ? Mp3Props(*graphRenderer) : nullptr;
                r = mp3 ? mp3->SetOptions(&ProgramMp3Options()) : E_NOINTERFACE;
                if (mp3) mp3->Release();
            }
            for (LONG i = 0; i < files && SUCCEEDED(r); ++i) {
                CString name = settings.m_strFileName;
                ExpandBounceFileName(name, settings, names[source].GetString(), passes.size(), counter + i);
                if (settings.m_eFileType == 6) name += u".TMP.WAV";
                r = renderer->SetFileName(i, name.GetString());
            }
            counter += files;
            if (SUCCEEDED(r) && settings.m_eFileType == 2) {
                const CString title = GetPathName().IsEmpty() ? m_seq->m_info[0] : ExportFileTitle(GetPathName());
                r = GiveBroadcastWave(*renderer, title, m_seq->m_info[3], identity, DWORD(start), format);
            }
            // The graph hands the renderer whole buffers: it takes the range's frames only.
            if (auto* base = dynamic_cast<CBaseAudioFileRenderer*>(renderer)) base->LimitInputFrames(end - start);
            if (SUCCEEDED(r)) r = renderer->Pause();
            if (SUCCEEDED(r)) r = renderer->Run();
            return r;
        };
        if (SUCCEEDED(hr)) {
            copy->Neutralise(settings);
            copy->ArchiveTracks(leftOut);
            copy->MuteClips(unselectedClips);
            copy->TrimClips(trims);
            hr = copy->ConnectBounceGraph(sources, kind, prepare, &renderers);
        }
        if (SUCCEEDED(hr)) {
            // What reaches the devices is not written: the renderers write the files.
            struct Discard final : IOfflineCapture {
                HRESULT Capture(const BYTE*, LONG, LONG, LONG) override { return S_OK; }
            } discard;
            hr = RenderCopyOffline(render.get(), copy->Project(), ProgramPlaybackPump(m_services.engineObjects), start, end,
                                   settings.m_abMixOptions[13] ? TRUE : FALSE, &discard);
        }
        // Each file finished (the render's stop may have done it), or all of them thrown away.
        std::vector<CString> written;
        HRESULT stopped = S_OK;
        for (IAudioRenderer* renderer : renderers) {
            auto* base = dynamic_cast<CBaseAudioFileRenderer*>(renderer);
            if (hr == S_OK && SUCCEEDED(stopped)) {
                stopped = renderer->Stop();
                if (SUCCEEDED(stopped) && base && (base->GetFlags() & kExportErrorMask)) stopped = kExportWriteError;
            }
            if (hr != S_OK || FAILED(stopped)) {
                if (base) base->Reset(TRUE);
                continue;
            }
            for (LONG i = 0; i < files; ++i) {
                CString name;
                if (SUCCEEDED(renderer->GetFileName(i, &name)) && !name.IsEmpty()) written.push_back(name);
            }
        }
        copy.reset();
        render->SetPosition(savedPosition);
        if (live) (void)live->Manager().RestoreStreamSwitches(switches);
        if (hr != S_OK || FAILED(stopped)) {
            if (FAILED(hr) || FAILED(stopped)) ExportRenderFailed(FAILED(hr) ? hr : stopped, engine, copyFault);
            return FALSE;
        }
        for (const CString& file : written) {
            if (writtenFiles) writtenFiles->push_back(file);
            if (settings.m_eFileType == 6) {
                CString target = file.Left(std::max(file.GetLength() - 8, 0));
                EncoderTexts texts;
                texts.title = m_seq->m_info[0];
                texts.author = m_seq->m_info[3];
                texts.copyright = m_seq->m_info[4];
                texts.description = m_seq->m_info[1];
                ExportThroughEncoder(file, target, settings.m_clsidEncoder, texts);
            }
        }
        return TRUE;
    }

    LONG counter = 0;
    for (const ExportPass& pass : passes) {
        // The renderer and its format: the mix is stereo.
        const LONG kind = settings.m_eFileType == 5 ? 3 : 2;
        ExportRendererServices services;
        const CAudConfig& config = engine->AudSettings();
        services.files.settings = WaveFileSettingsFrom(config);
        // The files report to the project's audio document.
        services.files.errorUI = engine->GetErrorSink();
        const CBroadcastWaveIdentity identity = ProgramBroadcastWaveIdentity();
        services.files.identity = identity;
        services.mix64 = MixSampleBytes(render->MixWidth()) == 8;
        services.files.settings.mix64 = services.mix64;
        services.ditherAlgorithm = config.m_ditherAlgorithm;
        CExportRendererFactory factory(services);
        IGraphFileRenderer* made = nullptr;
        if (FAILED(factory.CreateFileRenderer(kind, &made)) || !made) {
            ExportRenderFailed(E_FAIL, engine);
            return FALSE;
        }
        std::unique_ptr<IGraphFileRenderer> renderer(made);
        WAVEFORMATEXTENSIBLE format;
        ComputeBounceOutputFormat(settings, 2, 0x3, &format);
        const LONG inputChannels = format.Format.nChannels == 1 ? 1 : 2;
        const LONG files = split ? format.Format.nChannels : 1;
        LONG input = -1;
        HRESULT hr = renderer->SetSampleRate(DWORD(rate));
        if (SUCCEEDED(hr)) hr = renderer->AddInputStream(&input);
        if (SUCCEEDED(hr)) hr = renderer->SetInputStreamChannels(0, DWORD(inputChannels));
        if (SUCCEEDED(hr)) hr = renderer->SetOutputFormat(&format.Format, split ? TRUE : FALSE, settings.m_bForceExtensible);
        // The MP3 files take the program's MP3 options.
        if (SUCCEEDED(hr) && kind == 3) {
            ILameMP3RendererProps* mp3 = Mp3Props(*renderer);
            hr = mp3 ? mp3->SetOptions(&ProgramMp3Options()) : E_NOINTERFACE;
            if (mp3) mp3->Release();
        }

        // The names: "*" expanded per file, an encoder's wave under a temporary name.
        std::vector<CString> names;
        for (LONG i = 0; i < files && SUCCEEDED(hr); ++i) {
            CString name = settings.m_strFileName;
            ExpandBounceFileName(name, settings, pass.name.GetString(), passes.size(), counter + i);
            if (settings.m_eFileType == 6) name += u".TMP.WAV";
            names.push_back(name);
            hr = renderer->SetFileName(i, name.GetString());
        }
        // Broadcast Wave: the project's title as its description, the range's start as its time.
        if (SUCCEEDED(hr) && settings.m_eFileType == 2) {
            const CString title = GetPathName().IsEmpty() ? m_seq->m_info[0] : ExportFileTitle(GetPathName());
            hr = GiveBroadcastWave(*renderer, title, m_seq->m_info[3], identity, DWORD(start), format);
        }
        if (SUCCEEDED(hr)) hr = renderer->Pause();
        if (SUCCEEDED(hr)) hr = renderer->Run();
        if (FAILED(hr)) {
            if (auto* base = dynamic_cast<CBaseAudioFileRenderer*>(renderer.get())) base->Reset(TRUE);
            ExportRenderFailed(hr, engine);
            return FALSE;
        }

        // The render from the range's start; the engine's position goes back afterwards. The run
        // switches the graph's streams on as it plays; the live graph's go back as they were, so that
        // the render changes nothing a save holds.
        const LONG savedPosition = render->GetPosition();
        CProjectGraph* graph = dynamic_cast<CProjectGraph*>(engine->GetGraph());
        CTopologyManager::StreamSwitches switches;
        if (graph && FAILED(graph->Manager().SaveStreamSwitches(&switches))) graph = nullptr;
        // The render plays a copy, in which what the mix options leave out is switched off; the live
        // project is the engine's again when the copy closes. Without a copy nothing is rendered.
        std::unique_ptr<CRenderCopy> copy;
        hr = MakeRenderCopy(&copy);
        // A copy whose save a plug-in stopped says which.
        const CString copyFault = FAILED(hr) ? TakePlugInSaveFaultText(m_seq) : CString();
        if (SUCCEEDED(hr) && !copy) hr = E_FAIL;
        if (SUCCEEDED(hr)) {
            copy->Neutralise(settings);
            copy->ArchiveTracks(pass.leftOut);
            copy->MuteClips(unselectedClips);
            copy->TrimClips(trims);
            // The mix is every main the tracks reach (a freeze's too: its track may play on any
            // of them); the render captures one of them.
            if (pass.track >= 0) hr = copy->TapTrackOutput(pass.track);
            else hr = copy->GatherMains();
        }
        if (SUCCEEDED(hr)) {
            CExportMixCapture capture(*renderer, inputChannels, services.mix64 != FALSE);
            // The fast-bounce switch lets the render run faster than real time.
            hr = RenderCopyOffline(render.get(), copy->Project(), ProgramPlaybackPump(m_services.engineObjects), start, end,
                                   settings.m_abMixOptions[13] ? TRUE : FALSE, &capture);
            if (hr == S_OK && FAILED(capture.Failed())) hr = capture.Failed();
        }
        // The synths and envelopes have left the copy; it closes before the live project plays on.
        copy.reset();
        render->SetPosition(savedPosition);
        if (graph) (void)graph->Manager().RestoreStreamSwitches(switches);
        const HRESULT stoppedHr = hr == S_OK ? renderer->Stop() : S_OK;
        if (hr != S_OK || FAILED(stoppedHr)) {
            if (auto* base = dynamic_cast<CBaseAudioFileRenderer*>(renderer.get())) base->Reset(TRUE);
            // A cancel says nothing more.
            if (FAILED(hr) || FAILED(stoppedHr)) ExportRenderFailed(FAILED(hr) ? hr : stoppedHr, engine, copyFault);
            return FALSE;
        }

        // Each file finished as its kind asks.
        for (LONG i = 0; i < files; ++i) {
            CString written;
            if (FAILED(renderer->GetFileName(i, &written))) {
                AfxMessageBox(kExpNoFileName, MB_ICONEXCLAMATION);
                return FALSE;
            }
            if (written.IsEmpty()) continue;
            if (writtenFiles) writtenFiles->push_back(written);
            if (settings.m_eFileType == 6) {
                // The target: the written name without ".TMP.WAV".
                CString target = written.Left(std::max(written.GetLength() - 8, 0));
                EncoderTexts texts;
                texts.title = m_seq->m_info[0];
                texts.author = m_seq->m_info[3];
                texts.copyright = m_seq->m_info[4];
                texts.description = m_seq->m_info[1];
                ExportThroughEncoder(written, target, settings.m_clsidEncoder, texts);
            }
        }
        counter += files;
    }
    return TRUE;
}
