/*
 * Drives a document's video graph for playback, scrubbing, looping and export, converting sample
 * and frame positions to media time in units of 100 ns where needed. Calls resolve the document
 * first and find its graph through the environment; several transport calls succeed without doing
 * anything when there are no clips. A stopped graph has to be paused or cued before it is run.
 * Running and seeking store how long they took, and the loop jump adds those times to its target.
 * File exports build a second graph over the same track, run it to its end and destroy it before
 * the closing message is shown.
 */
#include "video/VideoPlayer.h"

#include "audio/engine/EngineError.h"
#include "audio/engine/VideoFileList.h"
#include "foundation/DebugLog.h"
#include "foundation/IniFile.h"
#include "platform/com/ClassRegistry.h"
#include "platform/dshow/DvFilters.h"
#include "platform/dshow/FilterGraph.h"
#include "platform/dshow/PropertyBag.h"
#include "platform/dshow/VideoRenderer.h"
#include "video/media/DeviceEnum.h"
#include "video/media/WMProfiles.h"

namespace {

// Milliseconds handed to GetState as its time-out. A non-zero value makes it ask the filter graph
// itself; zero would return the cached state without waiting for the filters.
constexpr DWORD kPlayerStateWaitMs = 10000;
constexpr UINT kAviExportMessage = 27052;
constexpr UINT kWindowsMediaExportMessage = 27054;
constexpr UINT kQuickTimeExportMessage = 27056;
constexpr UINT kDVExportMessage = 27060;
constexpr char16_t kVideoSettings[] = u"Video";

// Whole milliseconds since an earlier GetPerfMilliseconds reading. WrapLoop multiplies the stored
// run and seek times by 10000 to get units of 100 ns.
DWORD MsSince(LONGLONG start) { return DWORD(GetPerfMilliseconds() - start); }

// Releases the engine clock's hold on every way out of a loop jump: a frozen engine clock would
// stop every graph it clocks.
class CClockHold {
public:
    explicit CClockHold(IVideoEnvironment& env) : m_env(env) {}
    HRESULT Hold() {
        const HRESULT hr = m_env.SetEngineClockHold(TRUE);
        // Only a hold that succeeded is owed a release, so after a failed Hold the destructor
        // leaves the clock alone.
        m_held = SUCCEEDED(hr);
        return hr;
    }
    HRESULT Release() {
        // Cleared before the call, so the destructor does not release a second time even if this
        // release reports a failure.
        m_held = false;
        return m_env.SetEngineClockHold(FALSE);
    }
    ~CClockHold() {
        if (m_held) m_env.SetEngineClockHold(FALSE);
    }

private:
    IVideoEnvironment& m_env;
    bool m_held = false;
};

}  // namespace

// The graph is lent, with no reference added. E_POINTER covers a null out pointer, no document and
// a document without a graph; *graph is written only in the last case and on success.
HRESULT CVideoPlayer::GetGraph(CAudDocument* document, CVideoGraph** graph) {
    if (!graph) return E_POINTER;
    CAudDocument* doc = Resolve(document);
    if (!doc) return E_POINTER;
    *graph = m_env.GetDocumentGraph(doc);
    return *graph ? S_OK : E_POINTER;
}

CVideoTrack* CVideoPlayer::GetVideoTrack(CAudDocument* document) {
    CAudDocument* doc = Resolve(document);
    CVideoGraph* graph = doc ? m_env.GetDocumentGraph(doc) : nullptr;
    return graph ? graph->Track() : nullptr;
}

// Null stands equally for no document, no graph and an empty track. Callers that must tell these
// apart, such as Stop and IsRunning, look the graph up themselves.
CVideoGraph* CVideoPlayer::GraphWithClips(CAudDocument* document) {
    CAudDocument* doc = Resolve(document);
    CVideoGraph* graph = doc ? m_env.GetDocumentGraph(doc) : nullptr;
    return graph && graph->HasClips() ? graph : nullptr;
}

// Blocks until the filter graph has settled in its new state or the time-out passes. The transport
// methods ignore the result, so a slow change of state does not turn their success into a failure.
HRESULT CVideoPlayer::WaitForState(CVideoGraph* graph) {
    LONG state = 0;
    return graph->GetState(kPlayerStateWaitMs, &state);
}

void CVideoPlayer::EnableVideo(CAudDocument* document, BOOL on) {
    CVideoGraph* graph = nullptr;
    if (SUCCEEDED(GetGraph(document, &graph))) graph->SetVideoEnabled(on);
}

BOOL CVideoPlayer::IsVideoEnabled(CAudDocument* document) {
    CVideoGraph* graph = nullptr;
    return SUCCEEDED(GetGraph(document, &graph)) && graph->IsVideoEnabled();
}

// Builds the graph first, because the window is asked of the built graph. With a null window
// pointer the call only builds; otherwise the caller owns one reference to the window and must
// release it.
HRESULT CVideoPlayer::GetVideoInterfaces(CAudDocument* document, IVideoWindow** window) {
    CVideoGraph* graph = nullptr;
    HRESULT hr = GetGraph(document, &graph);
    if (FAILED(hr)) return EngineFail(hr);
    hr = graph->Build(FALSE);
    if (FAILED(hr)) return hr;
    if (window) {
        *window = graph->GetVideoWindow();
        if (!*window) return E_NOINTERFACE;
    }
    return S_OK;
}

HRESULT CVideoPlayer::SetOutputFormat(CAudDocument* document, const LONG* mode, const double* frameRate, const SIZE* frameSize) {
    CVideoGraph* graph = nullptr;
    const HRESULT hr = GetGraph(document, &graph);
    if (FAILED(hr)) return EngineFail(hr);
    return graph->SetOutputFormat(mode, frameRate, frameSize);
}

HRESULT CVideoPlayer::GetOutputFormat(CAudDocument* document, LONG* mode, double* frameRate, SIZE* frameSize, BOOL actual) {
    CVideoGraph* graph = nullptr;
    const HRESULT hr = GetGraph(document, &graph);
    if (FAILED(hr)) return EngineFail(hr);
    return graph->GetOutputFormat(mode, frameRate, frameSize, actual);
}

float CVideoPlayer::GetDVOutputTimeOffset() {
    // A negative value means the setting has not been read yet. After one read of zero or more,
    // later calls answer from the field; without a settings file the offset is 0.
    if (m_dvOffset < 0.0f) {
        const float fallback = 0.0f;
        float value = fallback;
        if (CIniFile* ini = m_env.Settings()) ini->Access(FALSE, kVideoSettings, u"DVOutputTimeOffset", CIniFile::kFloat, &value, &fallback);
        m_dvOffset = value;
    }
    return m_dvOffset;
}

void CVideoPlayer::SetDVOutputTimeOffset(float seconds) {
    m_dvOffset = seconds;
    // The field was set first, so the new offset applies at once even when there is no settings
    // file to keep it in.
    if (CIniFile* ini = m_env.Settings()) ini->Access(TRUE, kVideoSettings, u"DVOutputTimeOffset", CIniFile::kFloat, &seconds, nullptr);
}

// ---- Transport ---------------------------------------------------------------------------------

HRESULT CVideoPlayer::Run(CAudDocument* document) {
    // Taken before the graph is looked up, so the stored time covers the whole call as a caller
    // experiences it.
    const LONGLONG t0 = GetPerfMilliseconds();
    CVideoGraph* graph = GraphWithClips(document);
    if (!graph || !graph->IsVideoEnabled()) return S_OK;
    switch (graph->State()) {
    case CVideoGraph::kRunning:
        return S_OK;
    case CVideoGraph::kStopped:
        // Callers pause or cue first: a stopped graph has no position to run from.
        return EngineFail(E_FAIL);
    default:
        break;
    }
    const HRESULT hr = graph->Run();
    if (FAILED(hr)) return EngineFail(hr);
    // The wait lies inside the measured span: m_runTime includes the filters' start-up, which
    // WrapLoop has to allow for when it picks its target.
    WaitForState(graph);
    m_runTime = MsSince(t0);
    return S_OK;
}

// Accepts a stopped graph as well as a running one; this is how CueAt brings the graph out of the
// stopped state before it seeks.
HRESULT CVideoPlayer::Pause(CAudDocument* document) {
    const LONGLONG t0 = GetPerfMilliseconds();
    CVideoGraph* graph = GraphWithClips(document);
    if (!graph || graph->State() == CVideoGraph::kPaused) return S_OK;
    const HRESULT hr = graph->Pause();
    if (FAILED(hr)) return EngineFail(hr);
    WaitForState(graph);
    m_pauseTime = MsSince(t0);
    return S_OK;
}

// No document is S_OK, but a document without a graph is E_POINTER, which is why GraphWithClips is
// not used. S_OK does not prove that the graph is stopped: with a full-screen picture it is left
// paused.
HRESULT CVideoPlayer::Stop(CAudDocument* document) {
    const LONGLONG t0 = GetPerfMilliseconds();
    CAudDocument* doc = Resolve(document);
    if (!doc) return S_OK;
    CVideoGraph* graph = m_env.GetDocumentGraph(doc);
    if (!graph) return E_POINTER;
    if (!graph->HasClips() || graph->State() == CVideoGraph::kStopped) return S_OK;
    // A full-screen picture stays up.
    if (graph->IsFullScreen()) return Pause(doc);
    const HRESULT hr = graph->Stop();
    if (FAILED(hr)) return EngineFail(hr);
    WaitForState(graph);
    m_stopTime = MsSince(t0);
    return S_OK;
}

HRESULT CVideoPlayer::Cue(CAudDocument* document) {
    CVideoGraph* graph = nullptr;
    const HRESULT hr = GetGraph(document, &graph);
    // GetGraph reports a missing document and a missing graph with the same code, so the document
    // is resolved again: without one there is nothing to cue and the call succeeds.
    if (FAILED(hr)) return Resolve(document) ? EngineFail(hr) : S_OK;
    return graph->Cue();
}

BOOL CVideoPlayer::IsRunning(CAudDocument* document) {
    CAudDocument* doc = Resolve(document);
    if (!doc) return FALSE;
    CVideoGraph* graph = m_env.GetDocumentGraph(doc);
    if (!graph) {
        EngineFail(E_POINTER);
        return FALSE;
    }
    return graph->HasClips() && graph->State() == CVideoGraph::kRunning;
}

// Having nothing to play counts as stopped, so this is not the opposite of IsRunning: a paused
// graph answers FALSE to both.
BOOL CVideoPlayer::IsStopped(CAudDocument* document) {
    CVideoGraph* graph = GraphWithClips(document);
    return !graph || graph->State() == CVideoGraph::kStopped;
}

// TRUE only while the video runs and has not reached its last frame. The out values are optional
// and stay unwritten when there is no running graph or no seeking interface. An unknown duration
// counts as 0, which makes the answer FALSE.
BOOL CVideoPlayer::IsBeforeEnd(LONGLONG* duration, LONGLONG* position) {
    CVideoGraph* graph = GraphWithClips(nullptr);
    if (!graph || graph->State() != CVideoGraph::kRunning) return FALSE;
    IMediaSeeking* seeking = graph->GetMediaSeeking();
    if (!seeking) return FALSE;
    LONGLONG length = 0, at = 0;
    if (FAILED(seeking->GetDuration(&length))) length = 0;
    if (FAILED(seeking->GetCurrentPosition(&at))) at = 0;
    seeking->Release();
    if (duration) *duration = length;
    if (position) *position = at;
    LONGLONG end = length;
    if (length != 0) {
        LONGLONG frames = graph->Track()->SumFrameCounts(FALSE);
        if (frames < 1) frames = 1;
        // The end is the start of the last frame, one average frame before the duration: with
        // 10,000,000 units and 25 frames it is 10,000,000 - 400,000 = 9,600,000. Raising the frame
        // count to at least 1 above avoids a division by zero.
        end = length - length / frames;
    }
    return at < end;
}

// No document or an empty track gives position 0 and S_OK; a document without a graph gives
// E_POINTER. Samples and frames are worked out here from media time, while other formats are
// passed to the graph.
HRESULT CVideoPlayer::GetPosition(CAudDocument* document, LONGLONG* position, const GUID& format) {
    if (!position) return E_POINTER;
    CAudDocument* doc = Resolve(document);
    CVideoGraph* graph = doc ? m_env.GetDocumentGraph(doc) : nullptr;
    if (!doc || (graph && !graph->HasClips())) {
        *position = 0;
        return S_OK;
    }
    if (!graph) return E_POINTER;
    if (format != TIME_FORMAT_SAMPLE && format != TIME_FORMAT_FRAME) return graph->GetPosition(position, &format);
    LONGLONG media = 0;
    const HRESULT hr = graph->GetPosition(&media, &TIME_FORMAT_MEDIA_TIME);
    if (FAILED(hr)) return hr;
    // Multiplying in 128 bits before dividing keeps long positions from overflowing. At 44100 Hz,
    // media time 5,000,000 becomes 22050; fractions of a sample are cut off.
    if (format == TIME_FORMAT_SAMPLE) {
        *position = LONGLONG(__int128(media) * m_env.GetSampleRate(doc) / 10000000);
        return S_OK;
    }
    // Frames are spread evenly over the summed clip lengths. With 25 frames in 10,000,000 units,
    // media time 600,000 is 1.5 frames: (15,000,000 + 4,999,999) / 10,000,000 gives frame 1, while
    // 600,001 gives frame 2.
    const LONGLONG length = graph->Track()->SumFileLengths(FALSE);
    const LONGLONG frames = graph->Track()->SumFrameCounts(FALSE);
    if (length <= 0 || frames <= 0) return EngineFail(E_UNEXPECTED);
    // The nearest frame, halves rounding down.
    *position = LONGLONG((__int128(media) * frames + length / 2 - 1) / length);
    return S_OK;
}

HRESULT CVideoPlayer::Seek(CAudDocument* document, LONGLONG position, const GUID& format) {
    const LONGLONG t0 = GetPerfMilliseconds();
    CAudDocument* doc = Resolve(document);
    CVideoGraph* graph = GraphWithClips(doc);
    if (!graph) return S_OK;
    // A stopped graph may have no filters to position yet, so it is built first; a paused or
    // running one is used as it is.
    if (graph->State() == CVideoGraph::kStopped) {
        const HRESULT hr = graph->Build(FALSE);
        if (FAILED(hr)) return EngineFail(hr);
    }
    LONGLONG at = position;
    GUID as = format;
    if (format == TIME_FORMAT_SAMPLE) {
        const LONG rate = m_env.GetSampleRate(doc);
        if (rate <= 0) return EngineFail(E_UNEXPECTED);
        // Half a second at 44100 Hz, 22050 samples, becomes 5,000,000. The rate was checked above
        // because it is the divisor here.
        at = LONGLONG(__int128(position) * 10000000 / rate);
        as = TIME_FORMAT_MEDIA_TIME;
    } else if (format == TIME_FORMAT_FRAME && !graph->CanSeekByFrame()) {
        const double frames = double(graph->Track()->SumFrameCounts(TRUE));
        const double length = double(graph->Track()->SumFileLengths(TRUE));
        if (!(frames > 0.0) || !(length > 0.0)) return EngineFail(E_UNEXPECTED);
        // The inner quotient is the average frame rate. With 50 frames in 20,000,000 units it is
        // 25, so frame 10 lands at 10 × 10,000,000 / 25 = 4,000,000.
        at = LONGLONG(double(position) * 10000000.0 / (frames * 10000000.0 / length));
        as = TIME_FORMAT_MEDIA_TIME;
    }
    const HRESULT r = graph->Seek(at, &as);
    // Stored for failed seeks too, and includes the build when one was needed.
    m_seekTime = MsSince(t0);
    return r;
}

// Leaves the graph paused at a sample position. A running graph is refused; a paused one is
// stopped and paused again before the seek, except in full screen, where Stop leaves it paused and
// Pause then returns at once.
HRESULT CVideoPlayer::CueAt(CAudDocument* document, LONG samples) {
    CAudDocument* doc = Resolve(document);
    CVideoGraph* graph = GraphWithClips(doc);
    if (!graph) return S_OK;
    HRESULT hr = graph->Build(FALSE);
    if (FAILED(hr)) return EngineFail(hr);
    if (graph->State() == CVideoGraph::kRunning) return EngineFail(E_FAIL);
    if (graph->State() == CVideoGraph::kPaused) {
        hr = Stop(doc);
        if (FAILED(hr)) return EngineFail(hr);
    }
    hr = Pause(doc);
    if (FAILED(hr)) return EngineFail(hr);
    return EngineFail(Seek(doc, LONGLONG(samples), TIME_FORMAT_SAMPLE));
}

HRESULT CVideoPlayer::ShowStill(CAudDocument* document, LONGLONG mediaTime) {
    if (IsScrubbing()) return S_FALSE;
    // Left running, the video would play on past the still, which then never shows.
    HRESULT hr = IsRunning(document) ? Stop(document) : S_OK;
    // Seek comes before Cue, because Cue shows the frame at the position the graph has saved.
    if (SUCCEEDED(hr)) hr = Seek(document, mediaTime, TIME_FORMAT_MEDIA_TIME);
    return FAILED(hr) ? hr : Cue(document);
}

// Shared path of the file exports. The settings travel untyped, so each caller must pass a
// setOutput that casts them back to the very type it handed in. An empty track returns S_OK
// without writing a file.
HRESULT CVideoPlayer::ExportFile(CAudDocument* document, const void* settings, UINT messageId,
                                 HRESULT (*setOutput)(CVideoGraph& graph, const void* settings), CAudProgressAdvise* progress) {
    if (!settings) return E_POINTER;
    CAudDocument* doc = Resolve(document);
    if (!doc) return E_POINTER;
    CVideoGraph* own = nullptr;
    HRESULT hr = GetGraph(doc, &own);
    if (FAILED(hr)) return EngineFail(hr);
    if (!own->Track() || own->Track()->GetCount() == 0) return S_OK;
    hr = own->Build(FALSE);
    if (FAILED(hr)) return hr;
    EngineMessage message;
    EngineMessageInitFromResource(message, progress, messageId, 1);
    // Declining at the opening question is not an error: the message is shown, S_OK is returned
    // and no export graph is made.
    if (!EngineMessageAsk(message, 0, 100)) {
        EngineMessageShow(message);
        return S_OK;
    }
    HRESULT result = S_OK;
    {
        // The constructor reads result as well as writing it, so result has to be S_OK on entry.
        // The enclosing block destroys this graph before the message is shown.
        CVideoGraph graph(doc, nullptr, own->Track(), m_env, &result);
        if (SUCCEEDED(result)) result = setOutput(graph, settings);
        if (SUCCEEDED(result)) result = graph.Build(FALSE);
        if (SUCCEEDED(result)) result = graph.RunExport(&message);
        // Called for every kind of file, since it returns S_OK for anything but Windows Media.
        if (SUCCEEDED(result)) result = graph.CompleteWindowsMediaExport(&message);
    }
    EngineMessageShow(message);
    return result;
}

HRESULT CVideoPlayer::ExportAvi(CAudDocument* document, const AviExportSettings* settings, CAudProgressAdvise* progress) {
    return ExportFile(document, settings, kAviExportMessage, [](CVideoGraph& g, const void* s) {
        return g.SetAviOutput(*static_cast<const AviExportSettings*>(s));
    }, progress);
}

HRESULT CVideoPlayer::ExportWindowsMedia(CAudDocument* document, const WindowsMediaExportSettings* settings,
                                         CAudProgressAdvise* progress) {
    // Checked here and not left to ExportFile, because the record is copied in the next statement.
    if (!settings) return E_POINTER;
    WindowsMediaExportSettings record = *settings;
    // A profile that leaves the picture size to the source takes the playback window's; a copy
    // of it does, so that the user's profile stays as it was chosen.
    if (record.profile && IsSourceSizedVideoProfile(record.profile) == S_OK) {
        IVideoWindow* window = nullptr;
        // This builds the playback graph if need be, as its window supplies the size. If any step
        // fails or a side is not positive, the export goes on with the profile as chosen.
        if (SUCCEEDED(GetVideoInterfaces(document, &window)) && window) {
            LONG width = 0, height = 0;
            IWMProfile* sized = nullptr;
            if (SUCCEEDED(window->get_Width(&width)) && SUCCEEDED(window->get_Height(&height)) && width > 0 && height > 0 &&
                SUCCEEDED(CopyProfile(record.profile, &sized))) {
                if (SUCCEEDED(SetProfileVideoSize(sized, width, height))) {
                    // The record gives up its reference to the chosen profile and takes over the
                    // one CopyProfile returned, so the sized copy is not released here.
                    record.profile->Release();
                    record.profile = sized;
                } else {
                    sized->Release();
                }
            }
            window->Release();
        }
    }
    return ExportFile(document, &record, kWindowsMediaExportMessage, [](CVideoGraph& g, const void* s) {
        return g.SetWindowsMediaOutput(*static_cast<const WindowsMediaExportSettings*>(s));
    }, progress);
}

HRESULT CVideoPlayer::ExportQuickTime(CAudDocument* document, const QuickTimeExportSettings* settings,
                                      CAudProgressAdvise* progress) {
    return ExportFile(document, settings, kQuickTimeExportMessage, [](CVideoGraph& g, const void* s) {
        return g.SetQuickTimeOutput(*static_cast<const QuickTimeExportSettings*>(s));
    }, progress);
}

HRESULT CVideoPlayer::ExportToDV(CAudDocument* document, const DVOutputSettings* settings, CAudProgressAdvise* progress) {
    // A record without a device is an ordinary file export. Null settings fall through to the
    // check below and give E_POINTER.
    if (settings && !settings->moniker)
        return ExportFile(document, settings, kDVExportMessage, [](CVideoGraph& g, const void* s) {
            return g.SetDVOutput(*static_cast<const DVOutputSettings*>(s));
        }, progress);
    CAudDocument* doc = Resolve(document);
    if (!doc || !settings) return E_POINTER;
    CVideoGraph* own = nullptr;
    HRESULT hr = GetGraph(doc, &own);
    if (FAILED(hr)) return EngineFail(hr);
    if (!own->Track() || own->Track()->GetCount() == 0) return S_OK;
    // The device is the playback graph's no more while the export sends to it.
    hr = own->Stop();
    // TearDown refuses a graph that is not stopped, hence the Stop before it. The playback graph
    // is not rebuilt here; a later call that builds, such as Seek, does so.
    if (SUCCEEDED(hr)) hr = own->TearDown();
    if (FAILED(hr)) return EngineFail(hr);
    EngineMessage message;
    EngineMessageInitFromResource(message, progress, kDVExportMessage, 1);
    HRESULT result = S_OK;
    // Declared outside the export graph's block because the stop command is sent after that graph
    // has been destroyed; this reference keeps the transport usable until then.
    IAMExtTransport* transport = nullptr;
    if (EngineMessageAsk(message, 0, 100)) {
        CVideoGraph graph(doc, nullptr, own->Track(), m_env, &result);
        if (SUCCEEDED(result)) result = graph.SetDVOutput(*settings);
        if (SUCCEEDED(result)) result = graph.Build(FALSE);
        if (SUCCEEDED(result)) {
            if (IVideoWindow* window = graph.GetVideoWindow()) {
                // Turned off before the run, because a video window with AutoShow on appears by
                // itself as soon as its graph pauses or runs.
                window->put_AutoShow(FALSE);
                window->Release();
            }
            IBaseFilter* device = graph.GetDVDevice();
            IAMExtDevice* ext = nullptr;
            if (device) {
                (void)ShowFilterPropertyPages(device, nullptr, nullptr, 100, 100, FALSE);
                if (SUCCEEDED(device->QueryInterface(IID_IAMExtDevice, reinterpret_cast<void**>(&ext))) &&
                    FAILED(ext->QueryInterface(IID_IAMExtTransport, reinterpret_cast<void**>(&transport))))
                    transport = nullptr;
            }
            if (ext) ext->Release();
            if (device) device->Release();
            result = graph.RunExport(&message);
        }
    }
    EngineMessageShow(message);
    // The device stops however the export ended.
    if (transport) {
        transport->put_Mode(ED_MODE_STOP);
        transport->Release();
    }
    return result;
}

HRESULT CVideoPlayer::EnumerateDVDevices(std::vector<IMoniker*>* devices, REFCLSID category) {
    if (!devices) return E_POINTER;
    // The list owns one reference to each moniker, so those of an earlier call are released before
    // it is refilled. The caller must release the new ones in the same way.
    for (IMoniker* m : *devices) m->Release();
    devices->clear();
    HRESULT hr = RegisterSystemDeviceEnum();
    ICreateDevEnum* enumerator = nullptr;
    if (SUCCEEDED(hr))
        hr = CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER, IID_ICreateDevEnum, reinterpret_cast<void**>(&enumerator));
    if (FAILED(hr)) return EngineFail(hr);
    IEnumMoniker* list = nullptr;
    hr = enumerator->CreateClassEnumerator(category, &list, 0);
    enumerator->Release();
    if (FAILED(hr)) return EngineFail(hr);
    // For an empty category CreateClassEnumerator succeeds but returns no enumerator, so success
    // alone does not make the pointer usable.
    if (!list) return S_FALSE;
    IMoniker* moniker = nullptr;
    while (list->Next(1, &moniker, nullptr) == S_OK) {
        IBaseFilter* filter = nullptr;
        IAMExtDevice* device = nullptr;
        IAMExtTransport* transport = nullptr;
        if (SUCCEEDED(moniker->BindToObject(nullptr, nullptr, IID_IBaseFilter, reinterpret_cast<void**>(&filter))) &&
            SUCCEEDED(filter->QueryInterface(IID_IAMExtDevice, reinterpret_cast<void**>(&device)))) {
            if (FAILED(device->QueryInterface(IID_IAMExtTransport, reinterpret_cast<void**>(&transport)))) transport = nullptr;
            LONG type = 0;
            // Only a tape deck with a transport takes a DV stream.
            if (SUCCEEDED(device->GetCapability(ED_DEVCAP_DEVICE_TYPE, &type, nullptr)) && type == ED_DEVTYPE_VCR && transport) {
                // The list needs a reference of its own, since the enumerator's is released at the
                // end of each turn whether or not the device was taken.
                moniker->AddRef();
                devices->push_back(moniker);
            }
        }
        if (transport) transport->Release();
        if (device) device->Release();
        if (filter) filter->Release();
        moniker->Release();
    }
    list->Release();
    return S_OK;
}

// Takes over the caller's reference to the device and releases it even when name is null. The
// description is preferred, with the friendly name as fallback; name keeps its old text if neither
// can be read.
HRESULT CVideoPlayer::GetDeviceName(IMoniker* device, std::u16string* name) {
    if (!device) return E_POINTER;
    IPropertyBag* bag = nullptr;
    HRESULT hr = name ? device->BindToStorage(nullptr, nullptr, IID_IPropertyBag, reinterpret_cast<void**>(&bag)) : E_POINTER;
    if (SUCCEEDED(hr)) {
        VARIANT value;
        VariantInit(&value);
        value.vt = VT_BSTR;
        hr = bag->Read(u"Description", &value, nullptr);
        if (FAILED(hr)) {
            // The variant is emptied and its type set again, so the second read starts from the
            // same state as the first.
            VariantClear(&value);
            value.vt = VT_BSTR;
            hr = bag->Read(u"FriendlyName", &value, nullptr);
        }
        if (SUCCEEDED(hr) && value.vt == VT_BSTR && V_BSTR(&value)) *name = V_BSTR(&value);
        VariantClear(&value);
        bag->Release();
    }
    device->Release();
    return FAILED(hr) && name ? EngineFail(hr) : hr;
}

// The device reference passes to this call whatever the outcome: without a graph it is released
// here, otherwise the graph takes it over.
HRESULT CVideoPlayer::SetDVDevice(CAudDocument* document, IMoniker* device) {
    CVideoGraph* graph = nullptr;
    HRESULT hr = GetGraph(Resolve(document), &graph);
    if (FAILED(hr)) {
        if (device) device->Release();
        return hr;
    }
    return graph->SetDVDevice(device);
}

IMoniker* CVideoPlayer::GetDVDeviceMoniker(CAudDocument* document) {
    CVideoGraph* graph = nullptr;
    return SUCCEEDED(GetGraph(Resolve(document), &graph)) ? graph->GetDVDeviceMoniker() : nullptr;
}

// Points into the graph itself, so it must not be used after the document's graph is gone.
VideoExportRecords* CVideoPlayer::GetExportRecords(CAudDocument* document) {
    CVideoGraph* graph = nullptr;
    return SUCCEEDED(GetGraph(document, &graph)) ? &graph->ExportRecords() : nullptr;
}

// The video compressors are listed first, and a failure there leaves the audio dictionary
// unfilled.
HRESULT CVideoPlayer::EnumerateCompressors(CPtrToPtrDict* video, CPtrToPtrDict* audio) {
    HRESULT hr = RegisterSystemDeviceEnum();
    if (FAILED(hr)) return hr;
    hr = EnumCategoryFriendlyNames(CLSID_VideoCompressorCategory, video);
    if (FAILED(hr)) return hr;
    return EnumCategoryFriendlyNames(CLSID_AudioCompressorCategory, audio);
}

HRESULT CVideoPlayer::Rebuild(CAudDocument* document) {
    CVideoGraph* graph = nullptr;
    HRESULT hr = GetGraph(document, &graph);
    if (FAILED(hr)) return EngineFail(hr);
    // The track keeps its clips sorted by start itself.
    hr = graph->Stop();
    // Read before the teardown so that the rebuilt graph can return to the same place. If the
    // position cannot be read it stays 0, and the video goes back to its start.
    LONGLONG at = 0;
    (void)GetPosition(document, &at, TIME_FORMAT_MEDIA_TIME);
    if (SUCCEEDED(hr)) hr = graph->TearDown();
    if (SUCCEEDED(hr)) hr = graph->Build(FALSE);
    if (SUCCEEDED(hr)) hr = Seek(document, at, TIME_FORMAT_MEDIA_TIME);
    return EngineFail(hr);
}

// ---- Scrubbing and loops -------------------------------------------------------------------------

HRESULT CVideoPlayer::SetScrubMode(BOOL on, LONG samples) {
    CAudDocument* doc = m_env.GetActiveDocument();
    CVideoGraph* graph = GraphWithClips(doc);
    if (!graph || !graph->IsVideoEnabled()) return S_FALSE;
    if (on) {
        // The position given here is the reference for the first Scrub call, which compares its
        // own with it to detect a backward move.
        m_scrubbing = on;
        m_lastScrub = samples;
        const LONG fallback = 1;
        LONG viaPause = fallback;
        if (CIniFile* ini = m_env.Settings()) ini->Access(FALSE, kVideoSettings, u"ScrubViaPause", CIniFile::kInt, &viaPause, &fallback);
        // Without audio there is nothing to run ahead with.
        m_scrubViaPause = m_env.GetAudioEnd(doc) == 0 ? 1 : viaPause;
        return S_OK;
    }
    // The mode ends only after a successful stop. If stopping fails, scrubbing stays on and the
    // call can be repeated.
    const HRESULT hr = Stop(nullptr);
    if (FAILED(hr)) return EngineFail(hr);
    m_scrubbing = 0;
    return S_OK;
}

HRESULT CVideoPlayer::Scrub(LONG samples) {
    CAudDocument* doc = m_env.GetActiveDocument();
    CVideoGraph* graph = GraphWithClips(doc);
    if (!graph || !graph->IsVideoEnabled()) return S_FALSE;
    std::lock_guard<std::mutex> lock(m_scrubLock);
    if (!m_scrubbing) return EngineFail(E_FAIL);
    // A backward move takes the pause route even when the setting allows running, since a running
    // graph only moves forward. After 44100, a call with 40000 pauses and seeks.
    const bool viaPause = m_scrubViaPause != 0 || samples < m_lastScrub;
    m_lastScrub = samples;
    HRESULT hr = S_OK;
    if (viaPause) {
        hr = graph->Pause();
        if (SUCCEEDED(hr)) {
            WaitForState(graph);
            hr = Seek(doc, samples, TIME_FORMAT_SAMPLE);
        }
    } else if (graph->State() != CVideoGraph::kRunning) {
        // Starts the video once at the scrub position. Later forward calls find it running and
        // only record the new position, letting the picture play on without a seek.
        hr = graph->Pause();
        if (SUCCEEDED(hr)) hr = Seek(doc, samples, TIME_FORMAT_SAMPLE);
        if (SUCCEEDED(hr)) hr = graph->Run();
    }
    return EngineFail(hr);
}

// Both ends are media times, as WrapLoop compares them with a media-time position. Equal ends are
// accepted; a negative start makes WrapLoop treat the range as no loop.
HRESULT CVideoPlayer::SetLoopRange(LONGLONG start, LONGLONG end) {
    if (start > end) return EngineFail(E_INVALIDARG);
    m_loopStart = start;
    m_loopEnd = end;
    return S_OK;
}

HRESULT CVideoPlayer::GetLoopRange(LONGLONG* start, LONGLONG* end) {
    if (!start || !end) return EngineFail(E_POINTER);
    *start = m_loopStart;
    *end = m_loopEnd;
    return S_OK;
}

HRESULT CVideoPlayer::ClearLoopRange() {
    m_loopStart = m_loopEnd = -1;
    return S_OK;
}

// Called while playing to jump back once the loop end is reached: S_FALSE means not there yet,
// S_OK that it jumped or had nothing to do. With force it jumps from anywhere, as if exactly at
// the loop end.
HRESULT CVideoPlayer::WrapLoop(BOOL force, LONGLONG lead) {
    const LONGLONG t0 = GetPerfMilliseconds();
    if (m_loopStart < 0) return S_OK;
    CAudDocument* doc = m_env.GetActiveDocument();
    CVideoGraph* graph = doc ? m_env.GetDocumentGraph(doc) : nullptr;
    if (!graph || !graph->IsVideoEnabled()) return S_OK;
    std::lock_guard<std::mutex> lock(m_loopLock);
    if (!graph->HasClips()) return S_OK;
    LONGLONG p = m_loopEnd;
    if (!force) {
        (void)GetPosition(doc, &p, TIME_FORMAT_MEDIA_TIME);
        // At its own end the video jumps as if it had reached the loop end.
        if (p == graph->Track()->SumFileLengths(FALSE)) p = m_loopEnd;
        if (p < m_loopEnd) return S_FALSE;
    }
    // The clock is held before pausing so that it stands still during the seek, and every early
    // return below lets it go through the destructor.
    CClockHold hold(m_env);
    HRESULT hr = hold.Hold();
    if (FAILED(hr)) return EngineFail(hr);
    hr = Pause(nullptr);
    if (FAILED(hr)) return EngineFail(hr);
    // Adds the overshoot past the loop end, the time spent so far and the last measured run and
    // seek times, then subtracts the lead. With start 20,000,000, 300,000 past the end, 5 ms
    // spent, run 10 ms, seek 15 ms and no lead, it is 20,000,000 + 300,000 + 300,000 = 20,600,000.
    LONGLONG target = m_loopStart + (p - m_loopEnd) + (GetPerfMilliseconds() - t0 + m_runTime + m_seekTime) * 10000 - lead;
    // A lead larger than the other terms together would give a position before the start of the
    // video.
    if (target < 0) target = 0;
    hr = Seek(nullptr, target, TIME_FORMAT_MEDIA_TIME);
    if (FAILED(hr)) return EngineFail(hr);
    // Released before Run, because Run waits for the graph to get going and that graph may be
    // clocked by the engine clock.
    hr = hold.Release();
    if (FAILED(hr)) return EngineFail(hr);
    return EngineFail(Run(nullptr));
}
