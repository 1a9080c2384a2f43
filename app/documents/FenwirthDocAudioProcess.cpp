// The project document's audio commands of the Process menu: Reverse at once, Fade and Crossfade
// after the choice of a curve, Remove DC Offset after its options, and Pitch Detect.
#include <algorithm>
#include <memory>
#include <new>

#include "app/AudioEngineOpen.h"
#include "app/EditGuards.h"
#include "audio/clips/AudClip.h"
#include "audio/engine/EngineError.h"
#include "audio/streams/tracks/EngineTrack.h"
#include "commands/edit/ClipboardHolder.h"
#include "commands/UndoHistory.h"
#include "model/Event.h"
#include "model/Stream.h"
#include "app/documents/AudioEngineErrors.h"
#include "app/documents/AudioProcessCommands.h"
#include "app/documents/EditRules.h"
#include "app/documents/FenwirthDoc.h"
#include "app/views/clips/EnvelopeCtl.h"
#include "app/PresetAuditionPropertySheet.h"
#include "app/documents/AudioProcessPages.h"
#include "app/documents/RemoveSilenceDlg.h"
#include "app/views/clips/FadeEnvelopeDlg.h"
#include "commands/midi/MidiEventCommands.h"
#include "audio/clips/ClipComposition.h"
#include "audio/engine/AudConfig.h"
#include "audio/files/refs/FileRef.h"
#include "audio/engine/AudDocument.h"
#include "model/Seq.h"
#include "model/Track.h"
#include "audio/engine/EngineRoot.h"
#include "audio/engine/Interfaces.h"
#include "audio/engine/TimeStretch.h"
#include "foundation/props/PitchStr.h"
#include "foundation/props/PropInt.h"
#include "foundation/props/PropPitch.h"
#include "ui/framework/dialogs/GenPropertyPage.h"
#include "platform/mfc/CmdTarget.h"
#include "platform/mfc/DataExchange.h"
#include "platform/mfc/Dialog.h"
#include "platform/mfc/WinApp.h"
#include "platform/user/MessageBox.h"
#include "platform/user/Controls.h"
#include "platform/user/WindowMessages.h"
#include "app/documents/AudioPlugInCommand.h"
#include "app/FenwirthApp.h"
#include "app/TransportCommands.h"
#include "app/views/clips/ClipsView.h"
#include "app/views/plugins/PlugInDlg.h"
#include "app/views/strips/PlugInMenus.h"
#include "platform/com/ClassRegistry.h"
#include "platform/dshow/Filter.h"

namespace {

constexpr UINT kNoOverlap = 17258;
// Pitch Detect's options, a page of the processing sheet: pitches as note names, the rest as
// numbers, the shortest note as a note value of the list or a typed number of ticks.
class CDetectPitchDlg final : public CGenPropertyPage {
public:
    static const GUID kPresetClass;
    static constexpr int kResolutionCombo = 1327;

    explicit CDetectPitchDlg(PitchDetectOptions* options)
        : CGenPropertyPage(275),
          m_options(options),
          m_low(options->lowestKey),
          m_high(options->highestKey),
          m_clarity(options->clarity, 0, 100),
          m_resolution(options->minNoteTicks, 0, 32767),
          m_bendRange(options->bendRange, 1, 24),
          m_bendInterval(options->bendInterval, 1, 100),
          m_track(options->destTrack, 1, 2048) {
        AddProperty(1325, &m_low);
        AddProperty(1326, &m_high);
        AddProperty(1211, &m_clarity);
        AddProperty(-1, &m_resolution);
        AddProperty(1328, &m_bendRange);
        AddProperty(1329, &m_bendInterval);
        AddProperty(1021, &m_track);
    }

    BOOL OnInitDialog() override {
        const BOOL result = CGenPropertyPage::OnInitDialog();
        if (HWND combo = ::GetDlgItem(m_hWnd, kResolutionCombo)) {
            for (const NoteValue& row : kNoteValues) {
                CString name;
                name.LoadString(row.name);
                ::SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.GetString()));
            }
        }
        LoadResolution();
        return result;
    }

    void DoDataExchange(CDataExchange* pDX) override {
        CGenPropertyPage::DoDataExchange(pDX);
        if (!pDX->m_bSaveAndValidate) {
            LoadResolution();
            return;
        }
        SaveResolution();
        m_options->lowestKey = m_low.GetNote();
        m_options->highestKey = m_high.GetNote();
        m_options->clarity = m_clarity.GetValue();
        m_options->minNoteTicks = m_resolution.GetValue();
        m_options->bendRange = m_bendRange.GetValue();
        m_options->bendInterval = m_bendInterval.GetValue();
        m_options->destTrack = m_track.GetValue();
    }

    // The typed text as a resolution in ticks: a note value's name, else a number (at least 1).
    static LONG ResolutionOfText(const CString& text) {
        for (const NoteValue& row : kNoteValues) {
            CString name;
            name.LoadString(row.name);
            if (name == text) return kWhole / row.divisor;
        }
        // Leading digits, as a decimal number; the record's limit caps a longer one.
        long value = 0;
        for (LPCWSTR c = text.GetString(); *c >= u'0' && *c <= u'9'; ++c) value = std::min<long>(value * 10 + (*c - u'0'), 32767);
        return value < 2 ? 1 : LONG(value);
    }

private:
    struct NoteValue {
        int divisor;
        UINT name;
    };
    static constexpr LONG kWhole = 3840;  // four quarter notes of 960 ticks
    static constexpr NoteValue kNoteValues[11] = {{1, 16521},  {2, 16522},  {3, 16530},  {4, 16523},
                                                  {6, 16531},  {8, 16524},  {12, 16525}, {16, 16526},
                                                  {24, 16527}, {32, 16528}, {48, 16529}};

    void LoadResolution() {
        HWND combo = m_hWnd ? ::GetDlgItem(m_hWnd, kResolutionCombo) : nullptr;
        if (!combo) return;
        const LONG ticks = m_resolution.GetValue();
        for (int i = 0; i < 11; ++i) {
            if (kWhole / kNoteValues[i].divisor == ticks) {
                ::SendMessageW(combo, CB_SETCURSEL, WPARAM(i), 0);
                return;
            }
        }
        ::SendMessageW(combo, CB_SETCURSEL, WPARAM(-1), 0);
        CString number;
        number.Format(u"%d", int(ticks));
        ::SetWindowTextW(combo, number.GetString());
    }

    void SaveResolution() {
        HWND combo = m_hWnd ? ::GetDlgItem(m_hWnd, kResolutionCombo) : nullptr;
        if (!combo) return;
        WCHAR text[64] = {};
        ::GetWindowTextW(combo, text, 64);
        m_resolution.SetValue(ResolutionOfText(CString(text)));
    }

    PitchDetectOptions* m_options;
    CPropPitch m_low, m_high;
    CPropInt m_clarity, m_resolution, m_bendRange, m_bendInterval, m_track;
};

const GUID CDetectPitchDlg::kPresetClass = {
    0xCA857980, 0x791A, 0x11D0, {0x95, 0x3F, 0x00, 0xAA, 0x00, 0xA7, 0x64, 0x49}};

// The last choices, for the rest of the program's run.
int g_fadeShape = 2, g_crossfadeShape = 3;
RemoveDcOptions g_dcOptions;

// The page in the processing sheet, with the presets of its kind: TRUE on OK.
BOOL RunOptionsSheet(CGenPropertyPage* page, const GUID& presets) {
    CPresetAuditionPropertySheet sheet(nullptr, &presets);
    sheet.AddPage(page);
    const BOOL ok = sheet.DoModal() == IDOK;
    sheet.RemovePage(page);
    return ok;
}

}  // namespace

PitchDetectOptions& CFenwirthMFCDoc::PitchOptions() {
    static PitchDetectOptions options;
    static bool placed = false;
    // The first time: the first track that holds no clip, else one past the last.
    if (!placed && m_seq) {
        placed = true;
        const LONG count = m_seq->GetTrackCount(FALSE);
        LONG first = count;
        for (LONG i = 0; i < count; ++i) {
            CTrack* track = nullptr;
            if (SUCCEEDED(m_seq->GetTrackById(m_seq->TrackIndexToId(i), &track)) && track && track->GetClipCount() == 0) {
                first = i;
                break;
            }
        }
        options.destTrack = std::clamp<LONG>(first + 1, 1, 2048);
    }
    return options;
}

std::shared_ptr<AudioProcessRun> CFenwirthMFCDoc::MakeAudioProcessRun() {
    CAudDocument* engine = m_seq && m_clips && m_audio && m_audio->FileRefs() && m_seq->GetAudioDocument()
                               ? m_engineDocument(m_seq->GetAudioDocument())
                               : nullptr;
    IFileRefDocument* files = engine ? m_clips->Documents().GetFileRefDocument(engine) : nullptr;
    if (!files) return nullptr;
    auto run = std::make_shared<AudioProcessRun>();
    run->names = std::make_unique<CAudFxDocumentNames>(*engine, engine->AudSettings().m_dataDir);
    run->run.fileSys = &m_audio->FileRefs()->FileSys();
    run->run.files = m_audio->FileRefs();
    run->run.document = files;
    run->run.names = run->names.get();
    run->sampleRate = LONG(engine->GetSampleRate());
    if (IAudConfig* config = m_audio->AudConfig()) {
        if (FAILED(config->GetImportBitDepth(&run->importBitDepth))) run->importBitDepth = 0;
        config->Release();
    }
    run->engine = engine;
    return run;
}

BOOL CFenwirthMFCDoc::RunAudioProcess(UINT command, int curve, const RemoveDcParams* dc) {
    if (!m_seq || !m_selection || m_auditioning) return FALSE;
    std::shared_ptr<AudioProcessRun> run = MakeAudioProcessRun();
    if (!run && command != kCmdAudPitchDetect) return FALSE;
    CFenwCommand* made = nullptr;
    switch (command) {
    case kCmdAudReverse:
        made = new (std::nothrow) CCmdAudReverse(run);
        break;
    case kCmdAudFade:
        if (!GetFadeCurve(curve)) return FALSE;
        made = new (std::nothrow) CCmdAudFade(run, GetFadeCurve(curve));
        break;
    case kCmdAudXFade: {
        // Curve A fades the earlier clip; the later one takes the opposite curve of the table.
        const int other = curve ^ 1;
        if (!GetFadeCurve(curve) || !GetFadeCurve(other)) return FALSE;
        auto* xfade = new (std::nothrow) CCmdAudXFade(run, GetFadeCurve(curve), GetFadeCurve(other));
        if (!xfade) return FALSE;
        if (!xfade->Do(m_selection.get()) || !xfade->CanUndo()) {
            const BOOL none = !xfade->FoundOverlap();
            delete xfade;
            if (none) AfxMessageBox(kNoOverlap, MB_ICONEXCLAMATION);
            return FALSE;
        }
        if (!FileUndo(std::unique_ptr<CUndoAction>(xfade))) return FALSE;
        SetModifiedFlag(TRUE);
        return TRUE;
    }
    case kCmdAudRemoveDC:
        made = new (std::nothrow) CCmdAudRemoveDC(run, dc ? *dc : RemoveDcParams{});
        break;
    case kCmdAudPitchDetect:
        made = new (std::nothrow) CCmdAudPitchDetect(TimeStretchOf(GetAudioEngine()), PitchOptions(), run ? run->sampleRate : 0,
                                                     run ? run->engine : nullptr);
        break;
    default:
        return FALSE;
    }
    // Pitch Detect may make the track its notes go to.
    if (!(command == kCmdAudPitchDetect ? RunTrackMakingCommand(made) : RunCommand(made)))
        return FALSE;
    SetModifiedFlag(TRUE);
    return TRUE;
}

void CFenwirthMFCDoc::OnProcessAudio(UINT id) {
    if (!m_seq || !m_selection || m_auditioning) return;
    switch (id) {
    case kCmdAudFade: {
        // The shapes offered are those of the fade effect's table; the last choice comes again.
        CEnvelopeCtl preview(0, 10000, TRUE, FALSE);
        CFadeEnvelopeDlg dialog(&preview, g_fadeShape, FALSE, nullptr);
        if (dialog.DoModal() != IDOK) return;
        g_fadeShape = dialog.GetShape();
        RunAudioProcess(id, g_fadeShape, nullptr);
        return;
    }
    case kCmdAudXFade: {
        CEnvelopeCtl preview(0, 10000, TRUE, TRUE);
        CFadeEnvelopeDlg dialog(&preview, g_crossfadeShape, TRUE, nullptr);
        if (dialog.DoModal() != IDOK) return;
        g_crossfadeShape = dialog.GetShape();
        RunAudioProcess(id, g_crossfadeShape, nullptr);
        return;
    }
    case kCmdAudPitchDetect: {
        CDetectPitchDlg page(&PitchOptions());
        if (!RunOptionsSheet(&page, CDetectPitchDlg::kPresetClass)) return;
        RunAudioProcess(id, 0, nullptr);
        return;
    }
    case kCmdAudRemoveDC: {
        CRemoveDcOffsetPropPage page(&g_dcOptions);
        if (!RunOptionsSheet(&page, CRemoveDcOffsetPropPage::kPresetClass)) return;
        RemoveDcParams params;
        params.useThreshold = g_dcOptions.useThreshold;
        params.threshold = AudFxDbToGain(g_dcOptions.thresholdDb);
        params.firstFiveSeconds = g_dcOptions.firstSeconds;
        RunAudioProcess(id, 0, &params);
        return;
    }
    default:
        RunAudioProcess(id, 0, nullptr);
    }
}

void CFenwirthMFCDoc::OnUpdateProcessAudio(CCmdUI* ui) { UpdateByRule(ui, EditRule::Audio); }

namespace {

// Extract Timing's options: the pulse finder's threshold and spacing, and the note value of one
// pulse from the quantize resolutions.
class CExtractTimingDlg final : public CDialog {
public:
    explicit CExtractTimingDlg(ExtractTimingOptions* options) : CDialog(241, nullptr), m_options(options) {}

protected:
    BOOL OnInitDialog() override {
        CDialog::OnInitDialog();
        for (int i = 0; i < kResolutionChoiceCount; ++i) {
            CString name;
            name.LoadString(GetResolutionTextId(i));
            SendDlgItemMessageW(GetSafeHwnd(), kTimingResolution, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.GetString()));
        }
        SendDlgItemMessageW(GetSafeHwnd(), kTimingResolution, CB_SETCURSEL,
                            WPARAM(std::clamp<LONG>(m_options->resolutionIndex, 0, kResolutionChoiceCount - 1)), 0);
        return TRUE;
    }
    void DoDataExchange(CDataExchange* pDX) override {
        CDialog::DoDataExchange(pDX);
        int threshold = int(m_options->thresholdDb), spacing = int(m_options->spacingMs);
        DDX_Text(pDX, kTimingThreshold, threshold);
        DDX_Text(pDX, kTimingSpacing, spacing);
        if (pDX->m_bSaveAndValidate) {
            if (threshold < -96 || threshold > 0 || spacing < 1 || spacing > 32767) {
                AfxMessageBox(34473, MB_ICONEXCLAMATION);
                pDX->Fail();
                return;
            }
            m_options->thresholdDb = threshold;
            m_options->spacingMs = spacing;
            const LRESULT at = SendDlgItemMessageW(GetSafeHwnd(), kTimingResolution, CB_GETCURSEL, 0, 0);
            if (at >= 0 && at < kResolutionChoiceCount) m_options->resolutionIndex = LONG(at);
        }
    }

private:
    static constexpr int kTimingThreshold = 1211, kTimingSpacing = 1212, kTimingResolution = 1216;
    ExtractTimingOptions* m_options;
};

RemoveSilenceOptions g_silenceOptions;
ExtractTimingOptions g_timingOptions;
double g_normalizeDb = 0.0;
GainOptions g_gainOptions;

}  // namespace

void CFenwirthMFCDoc::OnProcessAudioLevel(UINT id) {
    if (!m_seq || !m_selection || m_auditioning) return;
    std::shared_ptr<AudioProcessRun> run;
    CFenwCommand* made = nullptr;
    if (id == kCmdAudNormalize) {
        CNormalizePropPage page(&g_normalizeDb);
        if (!RunOptionsSheet(&page, CNormalizePropPage::kPresetClass) || !(run = MakeAudioProcessRun())) return;
        made = new (std::nothrow) CCmdAudNormalize(run, g_normalizeDb);
    } else if (id == kCmdAudGain) {
        CGainPropPage page(&g_gainOptions);
        if (!RunOptionsSheet(&page, CGainPropPage::kPresetClass) || !(run = MakeAudioProcessRun())) return;
        GainParams params;
        params.leftToLeft = g_gainOptions.db[0];
        params.rightToLeft = g_gainOptions.db[1];
        params.leftToRight = g_gainOptions.db[2];
        params.rightToRight = g_gainOptions.db[3];
        params.invertLeft = g_gainOptions.invert[0];
        params.invertRight = g_gainOptions.invert[1];
        made = new (std::nothrow) CCmdAudGain(run, params);
    } else if (id == kCmdAudRemoveSilence) {
        CRemoveSilenceDlg dialog(&g_silenceOptions);
        if (dialog.DoModal() != IDOK || !(run = MakeAudioProcessRun())) return;
        made = new (std::nothrow) CCmdAudRemoveSilence(run, g_silenceOptions);
    } else if (id == kCmdAudExtractTiming) {
        CExtractTimingDlg dialog(&g_timingOptions);
        if (dialog.DoModal() != IDOK || !(run = MakeAudioProcessRun())) return;
        made = new (std::nothrow) CCmdAudExtractTiming(run, g_timingOptions);
    } else {
        return;
    }
    if (!RunCommand(made)) return;
    SetModifiedFlag(TRUE);
}

namespace {

// The width of the project's audio: 16, 24 or 32 bits by the combo's place, and the dither.
class CChangeAudioFormatDlg final : public CDialog {
public:
    CChangeAudioFormatDlg(int* index, int* option) : CDialog(577, nullptr), m_index(index), m_option(option) {}

protected:
    BOOL OnInitDialog() override {
        CDialog::OnInitDialog();
        for (const char16_t* text : {u"16", u"24", u"32"})
            SendDlgItemMessageW(GetSafeHwnd(), kFormat, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
        SendDlgItemMessageW(GetSafeHwnd(), kFormat, CB_SETCURSEL, WPARAM(std::clamp(*m_index, 0, 2)), 0);
        EnableOption();
        return TRUE;
    }
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override {
        if (LOWORD(wParam) == kFormat && HIWORD(wParam) == CBN_SELCHANGE) EnableOption();
        return CDialog::OnCommand(wParam, lParam);
    }
    // Dither serves 16 bits only: 24 and 32 keep every bit of the audio.
    void EnableOption() {
        const LRESULT at = SendDlgItemMessageW(GetSafeHwnd(), kFormat, CB_GETCURSEL, 0, 0);
        if (HWND option = ::GetDlgItem(GetSafeHwnd(), kOption)) ::EnableWindow(option, at <= 0 ? TRUE : FALSE);
    }
    void DoDataExchange(CDataExchange* pDX) override {
        CDialog::DoDataExchange(pDX);
        DDX_Check(pDX, kOption, *m_option);
        if (!pDX->m_bSaveAndValidate) return;
        const LRESULT at = SendDlgItemMessageW(GetSafeHwnd(), kFormat, CB_GETCURSEL, 0, 0);
        if (at >= 0 && at < 3) *m_index = int(at);
    }

private:
    static constexpr int kOption = 1624, kFormat = 1817;
    int* m_index;
    int* m_option;
};

constexpr UINT kConvertWarning = 111, kConvertKept = 34479, kConvertFailed = 17146;
constexpr LONG kHintAudioFormat = 26;

}  // namespace

BOOL CFenwirthMFCDoc::ConvertProjectAudio(LONG bits, BOOL dither) {
    std::shared_ptr<AudioProcessRun> run = MakeAudioProcessRun();
    if (!run) return FALSE;
    std::vector<CAudClip*> done;
    const LONG count = m_seq->GetTrackCount(FALSE);
    for (LONG t = 0; t < count; ++t) {
        CTrack* track = nullptr;
        if (FAILED(m_seq->GetTrackById(m_seq->TrackIndexToId(t), &track)) || !track) continue;
        const std::u16string name = track->GetName() ? track->GetName() : u"";
        for (LONG c = 0; c < track->GetClipCount(); ++c) {
            CStream* stream = track->GetClipAt(c);
            if (!stream) continue;
            bool changed = false;
            for (LONG i = 0; i < stream->GetEventCount(); ++i) {
                CAudClip* clip = AudioClipAt(stream, i);
                // A clip shared by linked clips is converted once.
                if (!clip || std::find(done.begin(), done.end(), clip) != done.end()) continue;
                WAVEFORMATEX f{};
                if (clip->GetImp() && clip->GetImp()->CopyWaveFormat(&f, sizeof f) && f.wBitsPerSample == bits &&
                    f.wFormatTag != WAVE_FORMAT_EXTENSIBLE)
                    continue;
                aud::CAudTrack alone;
                alone.PlaceClip(0, clip, nullptr, nullptr, FALSE);
                CAudFxConvertBits fx(bits);
                fx.SetDitherAlgorithm(dither && bits < 24 ? 1 : 0);
                const BOOL ok = fx.Apply(run->run, alone, name.empty() ? nullptr : name.c_str(), 0, clip->GetLength());
                alone.RemoveAllClips();
                if (!ok) {
                    if (changed) stream->MarkContentStale();
                    return FALSE;
                }
                done.push_back(clip);
                changed = true;
            }
            if (changed) stream->MarkContentStale();
        }
    }
    return TRUE;
}

void CFenwirthMFCDoc::OnUpdateChangeAudioFormat(CCmdUI* ui) { ui->Enable(m_seq && !m_auditioning ? TRUE : FALSE); }

void CFenwirthMFCDoc::OnChangeAudioFormat() {
    if (!m_seq || m_auditioning || !m_seq->GetAudioDocument()) return;
    CAudDocument* engine = m_engineDocument(m_seq->GetAudioDocument());
    if (!engine) return;
    int index = engine->GetBitDepth() == 16 ? 1 : 0, option = 1;
    CChangeAudioFormatDlg dialog(&index, &option);
    if (dialog.DoModal() != IDOK) return;
    // Nothing is lost before the user agrees: the history goes only after the warning.
    if (AfxMessageBox(kConvertWarning, MB_OKCANCEL | MB_ICONEXCLAMATION) != IDOK) return;
    static constexpr LONG kBits[3] = {16, 24, 32};
    BOOL ok = FALSE;
    {
        CDocEditPause pause(m_seq, CDocEditPause::kNotify);
        GetUndoHistory().Clear();
        ResetClipboardHolder();
        SetLastEngineErrorWord(S_OK);
        ok = ConvertProjectAudio(kBits[std::clamp(index, 0, 2)], option ? TRUE : FALSE);
        engine->ScanBitDepths();
    }
    SetModifiedFlag(TRUE);
    UpdateAllViews(nullptr, kHintAudioFormat, nullptr);
    if (!ok) {
        // Clips converted before the failure keep their new audio: the user is told so.
        CString text;
        if (!GetAudioFailureText(engine, &text)) text.LoadString(kConvertFailed);
        CString kept;
        kept.LoadString(kConvertKept);
        AfxMessageBox((text + u"\n" + kept).GetString(), MB_ICONEXCLAMATION);
    }
}


namespace {
// Marks (sample positions in pairs) shown in every clips pane of the document; none hides them.
void ShowTimingMarksInClips(CDocument* doc, const std::vector<LONG>& marks) {
    POSITION pos = doc->GetFirstViewPosition();
    while (pos)
        if (auto* clips = dynamic_cast<CClipsView*>(doc->GetNextView(pos))) {
            if (marks.empty()) clips->HideTimingMarks();
            else clips->ShowTimingMarks(marks);
        }
}

// The largest channel count of the selected audio clips (0 without any).
LONG WidestSelectedClip(CTrkEvtSelection* selection) {
    struct Widest final : IForEachEvent {
        LONG channels = 0;
        int OnEvent(CTrkEvtSelection*, CStream* stream, LONG index) override {
            if (CAudClip* clip = AudioClipAt(stream, index)) channels = std::max(channels, clip->GetChannelCount());
            return kWalkContinue;
        }
    } widest;
    if (selection) selection->ForEachEvent(&widest, FALSE, FALSE, kStreamsAudio);
    return widest.channels;
}

// TRUE when a selected audio clip is a loop clip: its loops are not mixed down into new clips.
BOOL LoopClipSelected(CTrkEvtSelection* selection) {
    struct Loops final : IForEachStream {
        BOOL found = FALSE;
        int OnStream(CTrkEvtSelection*, CStream* stream) override {
            if (stream->GetPatternCount() != 0) found = TRUE;
            return kWalkContinue;
        }
    } loops;
    if (selection) selection->ForEachStream(&loops, FALSE, kStreamsAudio);
    return loops.found;
}

// The views build their plug-in menus again: the lists changed.
constexpr LONG kPlugInsListedHint = 0x1C;
}  // namespace

BOOL CPlugIn::CanRunCommand() const {
    return !excluded && processingListed && IsEqualGUID(kind, kPlugInKindFilter);
}

CFenwCommand* CPlugIn::CreateCommand(std::shared_ptr<AudioProcessRun> run, UINT id) const {
    if (!run || !CanRunCommand()) return nullptr;
    IBaseFilter* filter = nullptr;
    const HRESULT hr =
        CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, reinterpret_cast<void**>(&filter));
    if (FAILED(hr) || !filter) {
        if (filter) filter->Release();
        SetLastEngineErrorWord(FAILED(hr) ? hr : E_NOINTERFACE);
        return nullptr;
    }
    CFenwCommand* made = new (std::nothrow) CCmdAudAMFilter(std::move(run), filter, id);
    // The time stretch runs offline with its third algorithm.
    ITimeStretch* stretch = nullptr;
    if (made && IsEqualGUID(clsid, CLSID_Stretch) &&
        SUCCEEDED(filter->QueryInterface(IID_ITimeStretch, reinterpret_cast<void**>(&stretch))) && stretch) {
        (void)stretch->put_Algorithm(3);
        stretch->Release();
    }
    filter->Release();
    return made;
}

void CFenwirthMFCDoc::OnProcessPlugIn(UINT id) {
    if (!m_seq || !m_selection || m_auditioning) return;
    const CPlugIn* record = PlugInManager(PlugInKind::Audio).GetPlugInByCommand(id);
    if (!record || !record->CanRunCommand()) return;
    std::shared_ptr<AudioProcessRun> run = MakeAudioProcessRun();
    if (!run) return;
    std::unique_ptr<CFenwCommand> made(record->CreateCommand(run, id));
    if (!made) {
        // The user may keep a plug-in that cannot be made out of the lists from now on.
        if (OfferToExcludePlugIn(record->clsid, record->listedName.IsEmpty() ? record->name.GetString()
                                                                              : record->listedName.GetString()))
            NotifyViews(nullptr, kPlugInsListedHint, -1);
        return;
    }
    auto* command = static_cast<CCmdAudAMFilter*>(made.get());
    // The plug-in is set up in its dialog first (on the mixing page alone when it has no pages).
    CPlugInDlg dialog(m_seq, record->clsid, command->GetPlugIn(),
                      record->listedName.IsEmpty() ? record->name : record->listedName);
    dialog.WantMixingPage(WidestSelectedClip(m_selection.get()) == 1 ? MixingTabProps::kMono : MixingTabProps::kStereo,
                          !LoopClipSelected(m_selection.get()));
    CFenwirthApp* app = GetFenwirthApp();
    if (CTransportCommands* transport = app ? app->TransportCommands() : nullptr) {
        IBaseFilter* plugIn = command->GetPlugIn();
        dialog.m_transportBusy = [transport] { return transport->IsPlaying() || transport->IsRecording(); };
        dialog.m_audition = [this, transport, run, plugIn, id, &dialog] {
            // The trial's range is marked in the clips panes while it plays.
            LONG from = 0, to = 0;
            const BOOL mark = !IsAuditioning() && SelectionSampleRange(m_selection.get(), m_seq, &from, &to);
            if (mark) ShowTimingMarksInClips(this, {from, 0, to, 0});
            PressAudition(
                [&] {
                    auto trial = std::make_unique<CCmdAudAMFilter>(run, plugIn, id);
                    trial->SetMixMode(dialog.Mixing().mode);
                    trial->SetNewClips(dialog.Mixing().track, dialog.Mixing().removeSource);
                    return std::unique_ptr<CFenwCommand>(std::move(trial));
                },
                transport);
            ShowTimingMarksInClips(this, {});
        };
    }
    if (dialog.DoModal() != IDOK) return;
    command->SetMixMode(dialog.Mixing().mode);
    command->SetNewClips(dialog.Mixing().track, dialog.Mixing().removeSource);
    if (RunCommand(made.release())) SetModifiedFlag(TRUE);
}

void CFenwirthMFCDoc::OnUpdateProcessPlugIn(CCmdUI* ui) {
    const CPlugIn* record = PlugInManager(PlugInKind::Audio).GetPlugInByCommand(ui->m_nID);
    if (!record || !record->CanRunCommand()) {
        ui->Enable(FALSE);
        return;
    }
    OnUpdateProcessAudio(ui);
}
