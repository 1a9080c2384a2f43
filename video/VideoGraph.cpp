/*
 * Builds a DirectShow graph for a video track, plays and seeks it, or writes it to a file or a DV
 * device. The output setters record a choice and mark the graph for rebuilding; Build then tears
 * the old graph down and composes either a direct source graph or an editing timeline, as
 * NeedsVideoProcessing decides. Run, Pause, Cue, Stop and Seek act on a built graph and return
 * S_OK without one. RunExport drives a file export to its end, and CompleteWindowsMediaExport
 * follows it for a second pass or an index. A COM object at the end of the code carries one such
 * graph for a document.
 */
#include "video/VideoGraph.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>
#include <string>

#include "audio/engine/AudDocument.h"
#include "audio/engine/EngineError.h"
#include "platform/dshow/MediaFileSource.h"
#include "foundation/DebugLog.h"
#include "foundation/IniFile.h"
#include "platform/com/ClassRegistry.h"
#include "platform/dshow/AviFileWriter.h"
#include "platform/dshow/DefaultRenderers.h"
#include "platform/dshow/DvFilters.h"
#include "platform/dshow/FilterGraph.h"
#include "platform/dshow/Timeline.h"
#include "platform/dshow/VideoCompressor.h"
#include "platform/dshow/VideoInfo.h"
#include "platform/dshow/VideoRenderer.h"
#include "platform/user/Message.h"
#include "platform/wm/AsfWriterFilter.h"
#include "video/VideoClip.h"
#include "video/media/GraphUtils.h"
#include "video/media/MediaFilters.h"
#include "video/media/WMProfiles.h"

namespace {

constexpr char16_t kVideoSection[] = u"Video";

// Nulling the pointer makes repeated calls harmless, which the teardown paths and the destructor
// rely on, since they cover the same members.
template <class T>
void ReleaseTo(T*& p) {
    if (p) p->Release();
    p = nullptr;
}

// The filter's first pin of the direction (the one an input or output stands for).
IPin* FirstPinOf(IBaseFilter* filter, PIN_DIRECTION direction) {
    IPin* pin = nullptr;
    return SUCCEEDED(FindPinByMajorType(filter, direction, GUID_NULL, 1, &pin)) ? pin : nullptr;
}

}  // namespace

// hr goes both ways: a failure already in it skips the setup, and the outcome is written back to
// it. A null track falls back to the document's video files, and having neither gives E_POINTER.
CVideoGraph::CVideoGraph(CAudDocument* document, IGraphBuilder* join, CVideoTrack* track, IVideoEnvironment& env, HRESULT* hr)
    : m_document(document), m_env(env), m_track(track) {
    if (hr && FAILED(*hr)) return;
    HRESULT result = S_OK;
    if (!m_track) m_track = document ? &document->GetVideoFiles() : nullptr;
    if (!m_track) result = E_POINTER;
    if (SUCCEEDED(result) && join) {
        m_filterGraph = join;
        join->AddRef();
        IMediaSeeking* seeking = nullptr;
        result = join->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&seeking));
        if (SUCCEEDED(result)) {
            result = seeking->SetTimeFormat(&m_timeFormat);
            seeking->Release();
        }
        // A joined graph belongs to the caller. With m_ownGraph at 0, TearDown does not dismantle
        // it, and Seek, SetSyncSource and UseDefaultSyncSource leave its position and clock alone.
        m_ownGraph = 0;
        m_freewheel = 0;
    } else if (SUCCEEDED(result)) {
        m_freewheel = SettingInt(u"FreewheelVideo", 0);
    }
    if (SUCCEEDED(result)) {
        m_stateWait = SettingULong(u"StateTransitionWaitTimeMs", 1000);
        // A wait of 0 would make GetState answer from m_state at once instead of asking the
        // filters, so small settings are raised to 100 ms.
        if (m_stateWait < 100) m_stateWait = 100;
        m_dynamicSources = SettingInt(u"UseDynamicSources", 1);
    }
    if (hr) *hr = result;
}

// Stop comes first because TearDown refuses to work unless m_state is kStopped.
CVideoGraph::~CVideoGraph() {
    Stop();
    TearDown();
    // TearDown returns early when no flag is set or when a step fails, so what it may have left is
    // released here once more. Members it did release are null by now and are passed over.
    ReleaseBuilt();
    if (m_renderEngine) m_renderEngine->ScrapIt();
    ReleaseTo(m_renderEngine);
    ReleaseTo(m_timeline);
    ReleaseTo(m_filterGraph);
    ReleaseTo(m_refClock);
    ReleaseTo(m_dvDevice);
    ReleaseTo(m_dvMoniker);
}

// The fallback is both the starting value and the default handed to the settings file, so without
// a settings file the caller gets the fallback.
LONG CVideoGraph::SettingInt(LPCWSTR key, LONG fallback) {
    LONG value = fallback;
    if (CIniFile* ini = m_env.Settings()) ini->Access(FALSE, kVideoSection, key, CIniFile::kInt, &value, &fallback);
    return value;
}

DWORD CVideoGraph::SettingULong(LPCWSTR key, DWORD fallback) {
    DWORD value = fallback;
    if (CIniFile* ini = m_env.Settings()) ini->Access(FALSE, kVideoSection, key, CIniFile::kULong, &value, &fallback);
    return value;
}

void CVideoGraph::ReleaseBuilt() {
    ReleaseTo(m_audioSource);
    ReleaseTo(m_writer);
    ReleaseTo(m_videoWindow);
    ReleaseTo(m_sourceFilter);
    ReleaseTo(m_videoRenderer);
    ReleaseTo(m_mediaControl);
    ReleaseTo(m_seeking);
}

// S_OK means there is a graph to build in, whether just made, left from before or joined. S_FALSE
// means the track has no clips and nothing was made.
HRESULT CVideoGraph::CreateGraph() {
    if (m_filterGraph) return S_OK;
    if (!HasClips()) return S_FALSE;
    HRESULT hr = ::CreateFilterGraph(&m_filterGraph);
    if (FAILED(hr)) {
        m_filterGraph = nullptr;
        return EngineFail(hr);
    }
    m_ownGraph = 1;
    DWORD cookie = 0;
    (void)PublishFilterGraph(m_filterGraph, &cookie);
    IMediaSeeking* seeking = nullptr;
    hr = m_filterGraph->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&seeking));
    if (SUCCEEDED(hr)) {
        hr = seeking->SetTimeFormat(&m_timeFormat);
        seeking->Release();
    }
    return EngineFail(hr);
}

// Takes the built filters apart and sets flags and position back to 0. Without a graph, or with no
// flag set, there is nothing to do. It refuses while m_state is not kStopped, so callers must stop
// first. The timeline object survives, emptied, for the next build.
HRESULT CVideoGraph::TearDown() {
    if (!m_filterGraph || m_flags == 0) return S_OK;
    if (!m_track || m_state != kStopped) return EngineFail(E_UNEXPECTED);
    LONG state = 0;
    // A stop may still be under way in the filters; this waits up to m_stateWait for it before
    // they are taken apart.
    GetState(m_stateWait, &state);
    if (m_videoWindow) {
        m_videoWindow->put_Visible(OAFALSE);
        OAHWND owner = 0;
        if (SUCCEEDED(m_videoWindow->get_Owner(&owner)) && owner)
            PostMessageW(HWND(owner), 0x8075, 0, 0);  // told without waiting for it
        // The owner is read and told before this line clears it. The window is detached while the
        // interface is still held, so it does not stay a child of the owner during the teardown.
        m_videoWindow->put_Owner(0);
        m_videoWindow->put_AutoShow(OAFALSE);
    }
    // The graph gives up its clock while its filters are still in place. A failure returns with
    // m_flags still set, so that a later TearDown does not take the graph for an empty one.
    if (m_refClock || m_defaultClock) {
        IMediaFilter* filter = nullptr;
        HRESULT hr = m_filterGraph->QueryInterface(IID_IMediaFilter, reinterpret_cast<void**>(&filter));
        if (SUCCEEDED(hr)) {
            hr = filter->SetSyncSource(nullptr);
            filter->Release();
        }
        if (FAILED(hr)) return EngineFail(hr);
        m_defaultClock = 0;
    }
    ReleaseBuilt();
    ReleaseTo(m_refClock);
    // The timeline stays for the next build, which composes it anew; the engine goes.
    if (m_timeline) m_timeline->ClearAllGroups();
    if (m_renderEngine) m_renderEngine->ScrapIt();
    ReleaseTo(m_renderEngine);
    // A joined graph stays held until the destructor; our own goes now, so that CreateGraph makes
    // a new one at the next build.
    if (m_ownGraph) {
        TearDownFilterGraph(m_filterGraph);
        ReleaseTo(m_filterGraph);
    }
    m_flags = 0;
    m_position = 0;
    return S_OK;
}

// Brings the graph in line with the track and the chosen output. A built graph without kRebuild
// passes through unchanged, because CreateGraph keeps it and BuildFilters returns at once. With
// probe set, the file is rendered plainly and no video window is required.
HRESULT CVideoGraph::Build(BOOL probe) {
    if (m_flags & kRebuild) {
        const HRESULT hr = TearDown();
        if (FAILED(hr)) return EngineFail(hr);
    }
    HRESULT hr = CreateGraph();
    // Compared with S_OK, not tested with FAILED, so that the S_FALSE of an empty track also ends
    // the build here and reaches the caller.
    if (hr != S_OK) return hr;
    hr = BuildFilters(probe);
    // BuildFilters sets kRebuild before its first step. Without that flag m_flags could be 0 and
    // TearDown would return without removing anything.
    if (FAILED(hr)) {
        // A failing step leaves what it added; nothing of the half-built graph stays.
        TearDown();
    }
    return hr;
}

// Chooses one of two ways to compose the graph, then fetches the window, control and seeking
// interfaces the other methods use. kBuilt is set last, so Run, Pause and Seek do nothing on a
// graph whose build did not finish.
HRESULT CVideoGraph::BuildFilters(BOOL probe) {
    if (!m_filterGraph || !m_track) return EngineFail(E_UNEXPECTED);
    if ((m_flags & kBuilt) || !HasClips()) return S_OK;
    // Building from here on: a failure at any step is torn down by the build entry.
    m_flags |= kRebuild;
    if (m_track->HasAviEntry() && SettingInt(u"UseAVIDecoder", 0) != 0) {
        // The system's AVI decompressor and draw filters are not ours to make: their creation
        // fails here, which the build ignores.
    }
    HRESULT hr = S_OK;
    if (NeedsVideoProcessing()) {
        hr = BuildTimeline();
    } else {
        hr = BuildFromSource(probe);
    }
    if (FAILED(hr)) return EngineFail(hr);
    // Our filter graph does not stand in for its renderer's window: the window is the renderer's.
    // A probe renders plainly into renderers that show nothing and needs none.
    IBaseFilter* renderer = GetVideoRenderer();
    hr = renderer ? renderer->QueryInterface(IID_IVideoWindow, reinterpret_cast<void**>(&m_videoWindow)) : E_NOINTERFACE;
    if (renderer) renderer->Release();
    // A file export shows nothing.
    if (FAILED(hr) && !probe && m_outputKind == kVideoPlayback) return EngineFail(hr);
    // The window stays hidden and does not open by itself when the graph runs; showing it is left
    // to whoever fetches it through GetVideoWindow.
    if (m_videoWindow) {
        m_videoWindow->put_AutoShow(OAFALSE);
        m_videoWindow->put_Visible(OAFALSE);
    }
    hr = m_filterGraph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&m_mediaControl));
    if (SUCCEEDED(hr)) hr = m_filterGraph->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&m_seeking));
    if (FAILED(hr)) return EngineFail(hr);
    // The frame format is set just to learn whether the filters accept it. The next step puts
    // m_timeFormat back, so the two calls must stay in this order.
    m_frameSeeking = SUCCEEDED(m_seeking->SetTimeFormat(&TIME_FORMAT_FRAME)) ? 1 : 0;
    hr = m_seeking->SetTimeFormat(&m_timeFormat);
    if (FAILED(hr)) return EngineFail(hr);
    m_flags = (m_flags & ~kRebuild) | kBuilt;
    return S_OK;
}

// Renders the track's first file without a timeline. File exports branch off early. For playback,
// smart connection joins the source to our own renderer pin by pin; a probe, or smart connection
// switched off, lets the graph render the file by itself.
HRESULT CVideoGraph::BuildFromSource(BOOL probe) {
    if (!m_filterGraph || !m_track) return EngineFail(E_UNEXPECTED);
    const BOOL smart = SettingInt(u"UseSmartConnect", 1) != 0;
    const std::u16string file = m_track->GetAt(0)->path;
    // A name that does not fit is refused, not cut to another file's name.
    if (file.empty() || file.size() > 259) return EngineFail(E_INVALIDARG);
    LPCWSTR f = file.c_str();
    m_flags |= kRebuild;
    HRESULT hr = S_OK;
    if (m_outputKind != kVideoPlayback) return BuildFileOutputFromSource(f);
    IBaseFilter* splitter = nullptr;
    // The renderer and the source are added by us and joined by their video pins, so nothing is
    // rendered here for the file's other streams.
    if (smart && !probe && m_outputKind == kVideoPlayback) {
        ReleaseTo(m_videoRenderer);
        hr = CreateVideoRenderer(&m_videoRenderer);
        if (SUCCEEDED(hr)) hr = m_filterGraph->AddFilter(m_videoRenderer, kVideoRendererName);
        if (SUCCEEDED(hr)) {
            ReleaseTo(m_sourceFilter);
            if (IsWindowsMediaFileName(f)) hr = AddWindowsMediaSourceFilter(f, m_filterGraph, &m_sourceFilter);
            else if (IsQuickTimeFileName(f)) hr = AddQuickTimeSourceFilter(f, m_filterGraph, &m_sourceFilter);
            else hr = m_filterGraph->AddSourceFilter(f, f, &m_sourceFilter);
        }
        IPin* out = nullptr;
        IPin* in = nullptr;
        // A source that already offers a video pin is connected from that pin. One that delivers a
        // whole file as bytes has no such pin, so its first output is taken, and the graph's
        // Connect inserts the filters needed in between.
        if (SUCCEEDED(hr) && FAILED(FindPinByMajorType(m_sourceFilter, PINDIR_OUTPUT, MEDIATYPE_Video, 1, &out)))
            out = FirstPinOf(m_sourceFilter, PINDIR_OUTPUT);
        if (SUCCEEDED(hr)) in = FirstPinOf(m_videoRenderer, PINDIR_INPUT);
        if (SUCCEEDED(hr) && (!out || !in)) hr = VFW_E_CANNOT_CONNECT;
        if (SUCCEEDED(hr)) hr = m_filterGraph->Connect(out, in);
        if (out) out->Release();
        if (in) in->Release();
        if (SUCCEEDED(hr)) hr = FindSplitterFilter(m_sourceFilter, &splitter);
    } else {
        // RenderFile does not hand back the source filter, so it is looked up afterwards under the
        // file's name. The splitter search below starts from it.
        hr = m_filterGraph->RenderFile(f, nullptr);
        if (SUCCEEDED(hr)) {
            ReleaseTo(m_sourceFilter);
            hr = m_filterGraph->FindFilterByName(f, &m_sourceFilter);
        }
        if (SUCCEEDED(hr)) hr = FindSplitterFilter(m_sourceFilter, &splitter);
        if (SUCCEEDED(hr) && !probe && m_outputKind == kVideoPlayback) hr = ShowInOwnRenderer();
    }
    if (FAILED(hr)) {
        if (splitter) splitter->Release();
        return EngineFail(hr);
    }
    // GetVideoRenderer returns a reference, which the member keeps. The smart path already has its
    // renderer and skips this.
    if (!m_videoRenderer) m_videoRenderer = GetVideoRenderer();
    if (m_outputKind != kVideoPlayback) {
        if (splitter) splitter->Release();
        return EngineFail(E_NOTIMPL);
    }
    // The picture branch behind the splitter is what playback needs, so the others are removed. A
    // probe leaves the graph as it was rendered.
    if (!probe && splitter) {
        IPin* video = nullptr;
        hr = RemoveDownstreamExceptType(m_filterGraph, MEDIATYPE_Video, splitter, &video);
        if (video) video->Release();
    }
    if (splitter) splitter->Release();
    if (FAILED(hr)) return EngineFail(hr);
    // Freewheeling runs on the graph's default clock; otherwise the picture follows the engine's
    // clock.
    if (m_freewheel) {
        hr = UseDefaultSyncSource();
    } else {
        IReferenceClock* clock = nullptr;
        hr = m_env.GetEngineClock(&clock);
        // SetSyncSource takes over the clock reference also when it refuses the clock, so there is
        // nothing to release here.
        if (SUCCEEDED(hr)) hr = SetSyncSource(clock);
    }
    return EngineFail(hr);
}

// The common gate of the file outputs. The kind changes after both checks have passed, so a
// refused call leaves the former output in force. The graph is not touched here; kRebuild makes
// the next Build compose it anew.
HRESULT CVideoGraph::SetFileOutput(LONG kind, const std::u16string& output) {
    if (m_state != kStopped) return EngineFail(VFW_E_NOT_STOPPED);
    if (output.empty() || output.size() > 259) return EngineFail(E_INVALIDARG);
    m_outputKind = kind;
    m_flags |= kRebuild;
    return S_OK;
}

HRESULT CVideoGraph::SetAviOutput(const AviExportSettings& settings) {
    const HRESULT hr = SetFileOutput(kVideoAvi, settings.outputFileName);
    // Copied after the gate has accepted it, so a refused call also keeps the former settings. The
    // Windows Media and QuickTime setters work the same way.
    if (SUCCEEDED(hr)) m_avi = settings;
    return hr;
}

HRESULT CVideoGraph::SetWindowsMediaOutput(const WindowsMediaExportSettings& settings) {
    const HRESULT hr = SetFileOutput(kVideoWindowsMedia, settings.outputFileName);
    if (SUCCEEDED(hr)) m_windowsMedia = settings;
    return hr;
}

HRESULT CVideoGraph::SetQuickTimeOutput(const QuickTimeExportSettings& settings) {
    const HRESULT hr = SetFileOutput(kVideoQuickTime, settings.outputFileName);
    if (SUCCEEDED(hr)) m_quickTime = settings;
    return hr;
}

// Two outputs share this entry. Without a moniker the DV stream is written to the named file; with
// one, the device behind it is bound and fed, and the file name is not checked.
HRESULT CVideoGraph::SetDVOutput(const DVOutputSettings& settings) {
    if (!settings.moniker) {
        const HRESULT hr = SetFileOutput(kVideoDV, settings.outputFileName);
        if (SUCCEEDED(hr)) {
            // The former device is dropped along with the settings. The build tests m_dvDevice to
            // choose between device and file, so one left over would win over the file.
            m_dv = settings;
            (void)SetDVDevice(nullptr);
        }
        return hr;
    }
    if (m_state != kStopped) return EngineFail(VFW_E_NOT_STOPPED);
    // SetDVDevice uses up one reference of its argument. This one is made for it, so the settings
    // record keeps its own.
    settings.moniker->AddRef();
    const HRESULT hr = SetDVDevice(settings.moniker);
    if (FAILED(hr)) return EngineFail(hr);
    m_dv = settings;
    m_outputKind = kVideoDV;
    m_flags |= kRebuild;
    return S_OK;
}

// Replaces the device and its moniker. The call consumes the caller's reference on the moniker and
// takes a separate one for the member. A null moniker just clears both members.
HRESULT CVideoGraph::SetDVDevice(IMoniker* moniker) {
    // Taken before the old moniker is released, because both may be the same object.
    if (moniker) moniker->AddRef();
    ReleaseTo(m_dvMoniker);
    m_dvMoniker = moniker;
    ReleaseTo(m_dvDevice);
    if (!moniker) return S_OK;
    HRESULT hr = moniker->BindToObject(nullptr, nullptr, IID_IBaseFilter, reinterpret_cast<void**>(&m_dvDevice));
    // Whatever went wrong in binding is reported as E_INVALIDARG, and neither a device nor a
    // moniker stays held.
    if (FAILED(hr) || !m_dvDevice) {
        m_dvDevice = nullptr;
        ReleaseTo(m_dvMoniker);
        hr = E_INVALIDARG;
    } else {
        IAMExtDevice* device = nullptr;
        IAMExtTransport* transport = nullptr;
        // A device without these interfaces is still accepted: hr stays S_OK and m_dvStandard
        // keeps its value.
        if (SUCCEEDED(m_dvDevice->QueryInterface(IID_IAMExtDevice, reinterpret_cast<void**>(&device))) &&
            SUCCEEDED(device->QueryInterface(IID_IAMExtTransport, reinterpret_cast<void**>(&transport)))) {
            LONG signal = 0;
            hr = transport->GetTransportBasicParameters(ED_TRANSBASIC_INPUT_SIGNAL, &signal, nullptr);
            if (FAILED(hr)) {
                EngineFail(hr);
            } else {
                // The two signals of 625 lines at 50 fields select PAL, and other answers select
                // NTSC. ConnectDVOutput passes the standard to its encoder.
                m_dvStandard = signal == ED_TRANSBASIC_SIGNAL_625_50_SD || signal == ED_TRANSBASIC_SIGNAL_625_50_SDL
                                   ? DVENCODERVIDEOFORMAT_PAL
                                   : DVENCODERVIDEOFORMAT_NTSC;
            }
        }
        ReleaseTo(transport);
        ReleaseTo(device);
    }
    // The caller's reference.
    moniker->Release();
    return hr;
}

// The caller gets a reference of its own and must release it; the result is null when no device is
// bound. The other interface getters of the graph follow the same rule.
IBaseFilter* CVideoGraph::GetDVDevice() {
    if (m_dvDevice) m_dvDevice->AddRef();
    return m_dvDevice;
}

IMoniker* CVideoGraph::GetDVDeviceMoniker() {
    if (m_dvMoniker) m_dvMoniker->AddRef();
    return m_dvMoniker;
}

namespace {

// A filter of the class added to the graph under the name.
HRESULT AddFilterOfClass(IGraphBuilder* graph, REFCLSID classId, LPCWSTR name, IBaseFilter** filter) {
    // When creation succeeds and adding fails, the filter stays in *filter, so the caller must
    // release it on failure as well.
    HRESULT hr = CoCreateInstance(classId, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, reinterpret_cast<void**>(filter));
    if (FAILED(hr)) {
        *filter = nullptr;
        return hr;
    }
    return graph->AddFilter(*filter, name);
}

// The n-th pin of the direction, of any type.
IPin* NthPin(IBaseFilter* filter, PIN_DIRECTION direction, int n) {
    IPin* pin = nullptr;
    return SUCCEEDED(FindPinByMajorType(filter, direction, GUID_NULL, n, &pin)) ? pin : nullptr;
}

// Connects out to the filter's n-th input pin.
HRESULT ConnectToInput(IGraphBuilder* graph, IPin* out, IBaseFilter* filter, int n) {
    // Pins are counted from 1. A filter without an n-th input gives VFW_E_NOT_FOUND.
    IPin* in = NthPin(filter, PINDIR_INPUT, n);
    const HRESULT hr = in ? graph->Connect(out, in) : VFW_E_NOT_FOUND;
    ReleaseTo(in);
    return hr;
}

}  // namespace

// Makes one attempt to lead the video pin to the device, through up to three inserted filters: a
// tee for a preview, a DV encoder and a multiplexer. After a failure the inserted filters are
// taken out again, so that AttachDVOutput can try another pin in the same graph.
HRESULT CVideoGraph::ConnectDVOutput(IPin* video, IPin* audio) {
    if (!m_dvDevice) return E_NOINTERFACE;
    if (!video || !m_filterGraph) return E_POINTER;
    RegisterDvFilterClasses();
    IBaseFilter* tee = nullptr;
    IBaseFilter* mux = nullptr;
    IBaseFilter* encoder = nullptr;
    bool deviceAdded = false;
    // branch is the pin to continue from and owns one reference. Each inserted filter releases it
    // and puts its own output there, so the steps below need not know which filters came before.
    // The caller's reference on video is left alone.
    IPin* branch = video;
    branch->AddRef();
    HRESULT hr = S_OK;
    // A picture on the screen beside the device's.
    if (m_dvPreview && m_outputKind == kVideoPlayback && m_videoRenderer) {
        hr = AddFilterOfClass(m_filterGraph, CLSID_SmartTee, u"Infinite Tee", &tee);
        if (SUCCEEDED(hr)) hr = ConnectToInput(m_filterGraph, branch, tee, 1);
        // The tee's second output feeds the renderer and its first goes on towards the device.
        IPin* preview = SUCCEEDED(hr) ? NthPin(tee, PINDIR_OUTPUT, 2) : nullptr;
        if (SUCCEEDED(hr)) hr = preview ? ConnectToInput(m_filterGraph, preview, m_videoRenderer, 1) : VFW_E_NOT_FOUND;
        ReleaseTo(preview);
        if (SUCCEEDED(hr)) {
            ReleaseTo(branch);
            branch = NthPin(tee, PINDIR_OUTPUT, 1);
            if (!branch) hr = VFW_E_NOT_FOUND;
        }
    }
    // What the video pin carries decides the encoder and the multiplexer.
    bool needEncoder = false, needMux = false;
    // Three cases: an interleaved DV pin needs a multiplexer just for separate sound, a DV video
    // pin normally needs one, and a pin with neither type needs the encoder as well.
    if (PinSupportsMediaType(video, MEDIATYPE_Interleaved, MEDIASUBTYPE_dvsd) == S_OK) {
        needMux = audio != nullptr;
    } else if (PinSupportsMediaType(video, MEDIATYPE_Video, MEDIASUBTYPE_dvsd) == S_OK) {
        needMux = true;
        PIN_INFO info{};
        if (!NeedsVideoProcessing() && SUCCEEDED(video->QueryPinInfo(&info)) && info.pFilter) {
            IPin* first = NthPin(info.pFilter, PINDIR_INPUT, 1);
            // The filter in front takes interleaved DV, so the stream was split just before this
            // pin. Without separate sound no multiplexer is added; if the device then refuses this
            // pin, AttachDVOutput steps back to the interleaved one.
            if (first && PinSupportsMediaType(first, MEDIATYPE_Interleaved, MEDIASUBTYPE_dvsd) == S_OK) needMux = audio != nullptr;
            ReleaseTo(first);
            info.pFilter->Release();
        }
    } else {
        needEncoder = needMux = true;
    }
    if (SUCCEEDED(hr) && needMux) hr = AddFilterOfClass(m_filterGraph, CLSID_DVMux, u"DV Mux", &mux);
    if (SUCCEEDED(hr) && needEncoder) {
        hr = AddFilterOfClass(m_filterGraph, CLSID_DVVideoEnc, u"DV video encoder", &encoder);
        IDVEnc* format = nullptr;
        // The encoder's settings are read first because they are set together: PAL replaces the
        // video format, while DV format and resolution go back as read. For NTSC the encoder keeps
        // its own setting.
        if (SUCCEEDED(hr) && m_dvStandard == DVENCODERVIDEOFORMAT_PAL &&
            SUCCEEDED(encoder->QueryInterface(IID_IDVEnc, reinterpret_cast<void**>(&format)))) {
            int videoFormat = 0, dvFormat = 0, resolution = 0;
            hr = format->get_IFormatResolution(&videoFormat, &dvFormat, &resolution);
            if (SUCCEEDED(hr)) hr = format->put_IFormatResolution(DVENCODERVIDEOFORMAT_PAL, dvFormat, resolution);
        }
        ReleaseTo(format);
        if (SUCCEEDED(hr)) hr = ConnectToInput(m_filterGraph, branch, encoder, 1);
        if (SUCCEEDED(hr)) {
            ReleaseTo(branch);
            branch = NthPin(encoder, PINDIR_OUTPUT, 1);
            if (!branch) hr = VFW_E_NOT_FOUND;
        }
    }
    if (SUCCEEDED(hr) && mux) {
        // Input 1 of the multiplexer takes the picture and input 2 the sound. Without sound, input
        // 2 stays open.
        hr = ConnectToInput(m_filterGraph, branch, mux, 1);
        if (SUCCEEDED(hr) && audio) hr = ConnectToInput(m_filterGraph, audio, mux, 2);
        if (SUCCEEDED(hr)) {
            ReleaseTo(branch);
            branch = NthPin(mux, PINDIR_OUTPUT, 1);
            if (!branch) hr = VFW_E_NOT_FOUND;
        }
    }
    if (SUCCEEDED(hr)) {
        hr = m_filterGraph->AddFilter(m_dvDevice, u"DV Output Device");
        // Remembers that the device really entered the graph, because the cleanup below must not
        // remove a filter that was not added.
        deviceAdded = SUCCEEDED(hr);
    }
    if (SUCCEEDED(hr)) hr = ConnectToInput(m_filterGraph, branch, m_dvDevice, 1);
    ReleaseTo(branch);
    if (FAILED(hr)) {
        // The pins are disconnected before the filter is removed. The tee, multiplexer and encoder
        // references are released after this loop, and the device stays held by its member.
        for (IBaseFilter* f : {tee, mux, encoder, deviceAdded ? m_dvDevice : nullptr})
            if (f) {
                (void)DisconnectFilterPins(m_filterGraph, f);
                (void)m_filterGraph->RemoveFilter(f);
            }
    }
    ReleaseTo(tee);
    ReleaseTo(mux);
    ReleaseTo(encoder);
    return hr;
}

// Tries the given pin and, while that fails, removes the filter the pin belongs to and tries the
// pin that fed it. With source, splitter and decoder in a row, a refused decoder output removes
// the decoder, and the splitter's output is tried next. Returns S_FALSE when no device is bound.
HRESULT CVideoGraph::AttachDVOutput(IPin* video, IPin* audio) {
    if (!m_dvDevice) return S_FALSE;
    IPin* current = video;
    // The loop releases current and replaces it with pins it found itself, so it needs its own
    // reference from the start.
    current->AddRef();
    HRESULT hr = ConnectDVOutput(current, audio);
    while (FAILED(hr)) {
        // A timeline's output has nothing upstream to fall back on.
        if (NeedsVideoProcessing()) {
            ReleaseTo(current);
            return EngineFail(hr);
        }
        PIN_INFO info{};
        const HRESULT got = current->QueryPinInfo(&info);
        ReleaseTo(current);
        if (FAILED(got) || !info.pFilter) return FAILED(got) ? got : hr;
        IPin* upstream = nullptr;
        // Input pins are searched in order until a connected one is found. Running out of pins
        // means a source was reached; the last connection error is then the result.
        for (int n = 1; !upstream; ++n) {
            IPin* in = NthPin(info.pFilter, PINDIR_INPUT, n);
            if (!in) break;
            if (FAILED(in->ConnectedTo(&upstream))) upstream = nullptr;
            ReleaseTo(in);
        }
        if (!upstream) {
            info.pFilter->Release();
            return hr;
        }
        // The upstream pin was fetched first, because it can no longer be found through this
        // filter once the connection is broken.
        HRESULT step = DisconnectFilterPins(m_filterGraph, info.pFilter);
        if (SUCCEEDED(step)) step = m_filterGraph->RemoveFilter(info.pFilter);
        info.pFilter->Release();
        // Disconnect works on one pin at a time, so the upstream end is freed separately before it
        // is connected anew.
        if (SUCCEEDED(step)) step = m_filterGraph->Disconnect(upstream);
        if (FAILED(step)) {
            upstream->Release();
            return EngineFail(step);
        }
        // The reference on upstream passes to current, so it is not released here.
        current = upstream;
        hr = ConnectDVOutput(current, audio);
    }
    ReleaseTo(current);
    return hr;
}

// Playback has no record of its own and falls through to the AVI record's name. Callers that can
// run for playback must therefore test the kind themselves, as BuildTimeline does.
const std::u16string& CVideoGraph::ExportAudioFileName() const {
    return m_outputKind == kVideoWindowsMedia ? m_windowsMedia.audioFileName
           : m_outputKind == kVideoQuickTime  ? m_quickTime.audioFileName
           : m_outputKind == kVideoDV         ? m_dv.audioFileName
                                              : m_avi.audioFileName;
}

// Configures the writer before it joins the graph: file name, codec, key frames and quality. A
// chosen compressor filter takes the place of the codec setting and is inserted later by
// ConnectWriter or BuildAviOutput.
HRESULT CVideoGraph::AddAviWriter() {
    IAviFileWriter* writer = nullptr;
    HRESULT hr = CreateAviFileWriter(&m_writer);
    if (SUCCEEDED(hr)) hr = m_writer->QueryInterface(IID_IAviFileWriter, reinterpret_cast<void**>(&writer));
    if (SUCCEEDED(hr)) hr = writer->SetFileName(m_avi.outputFileName.c_str());
    // Without a compressor filter of its own the writer compresses with the codec chosen from its list.
    if (SUCCEEDED(hr) && !m_avi.videoCompressor && m_avi.videoCompressorIndex >= kAviFfv1 && m_avi.videoCompressorIndex <= kAviMpeg4)
        hr = writer->SetVideoCodec(m_avi.videoCompressorIndex);
    if (SUCCEEDED(hr)) hr = writer->SetKeyFrameRate(m_avi.keyFrameRate);
    // A negative quality sets nothing, and values above 1.0 are cut: 1.5 is passed on as 1.0.
    if (SUCCEEDED(hr) && m_avi.quality >= 0.0) hr = writer->SetQuality(m_avi.quality > 1.0 ? 1.0 : m_avi.quality);
    if (writer) writer->Release();
    if (SUCCEEDED(hr)) hr = m_filterGraph->AddFilter(m_writer, kAviFileWriterName);
    return hr;
}

// Adds the writer, then its header texts, then the profile and pass options. The loop stops
// calling after the first failure because hr is tested each time round.
HRESULT CVideoGraph::AddWindowsMediaWriter() {
    HRESULT hr = AddAsfWriterFilter(m_windowsMedia.outputFileName.c_str(), m_filterGraph, &m_writer);
    const std::pair<LPCWSTR, const std::u16string*> attributes[] = {
        {u"Title", &m_windowsMedia.title},         {u"Author", &m_windowsMedia.author},
        {u"Rating", &m_windowsMedia.rating},       {u"Copyright", &m_windowsMedia.copyright},
        {u"Description", &m_windowsMedia.description}};
    // An empty text writes nothing (S_FALSE).
    for (const auto& [name, text] : attributes)
        if (SUCCEEDED(hr)) hr = AddAsfWriterAttribute(m_writer, name, text->c_str(), WMT_TYPE_STRING);
    // The configuration interface is asked for when an option needs it; an export without these
    // options does not depend on it.
    if (SUCCEEDED(hr) && (m_windowsMedia.index || m_windowsMedia.multipass || m_windowsMedia.profile)) {
        IConfigAsfWriter2* config = nullptr;
        hr = m_writer->QueryInterface(IID_IConfigAsfWriter2, reinterpret_cast<void**>(&config));
        if (SUCCEEDED(hr) && m_windowsMedia.profile) {
            // A copy: an export without sound takes the sound streams out of it, and the user's
            // profile keeps them for the next export.
            IWMProfile* copy = nullptr;
            hr = CopyProfile(m_windowsMedia.profile, &copy);
            if (SUCCEEDED(hr) && ExportAudioFileName().empty()) hr = RemoveProfileStreams(copy, MEDIATYPE_Audio);
            if (SUCCEEDED(hr)) hr = config->ConfigureFilterUsingProfile(copy);
            ReleaseTo(copy);
        }
        // Indexed after the export, so the writer builds none.
        if (SUCCEEDED(hr) && m_windowsMedia.index) hr = config->SetIndexMode(FALSE);
        // With this set, the first run analyses, and CompleteWindowsMediaExport starts the run
        // that encodes.
        if (SUCCEEDED(hr) && m_windowsMedia.multipass) hr = config->SetParam(AM_CONFIGASFWRITER_PARAM_MULTIPASS, TRUE, 0);
        ReleaseTo(config);
    }
    // An empty attribute can leave S_FALSE in hr, which becomes S_OK here so that success has one
    // value.
    return FAILED(hr) ? hr : S_OK;
}

HRESULT CVideoGraph::AddQuickTimeWriter() {
    HRESULT hr = AddQuickTimeWriterFilter(m_quickTime.outputFileName.c_str(), m_filterGraph, &m_writer);
    // An empty settings text leaves the writer with its own encoder settings.
    if (SUCCEEDED(hr) && !m_quickTime.encoderSettings.empty()) {
        IQuickTimeWriterSettings* settings = nullptr;
        hr = m_writer->QueryInterface(IID_IQuickTimeWriterSettings, reinterpret_cast<void**>(&settings));
        if (SUCCEEDED(hr)) {
            hr = settings->SetEncoderSettings(m_quickTime.encoderSettings.c_str());
            settings->Release();
        }
    }
    return hr;
}

// The stream for a DV device goes to a file here. The writer joins the graph under the same filter
// name that ConnectDVOutput gives a real device.
HRESULT CVideoGraph::AddDvWriter() {
    IAviFileWriter* writer = nullptr;
    HRESULT hr = CreateMediaFileWriter(kContainerDv, nullptr, &m_writer);
    if (SUCCEEDED(hr)) hr = m_writer->QueryInterface(IID_IAviFileWriter, reinterpret_cast<void**>(&writer));
    if (SUCCEEDED(hr)) hr = writer->SetFileName(m_dv.outputFileName.c_str());
    if (writer) writer->Release();
    if (SUCCEEDED(hr)) hr = m_filterGraph->AddFilter(m_writer, u"DV Output Device");
    return hr;
}

HRESULT CVideoGraph::AddWriter() {
    // The functions below create straight into m_writer, which would lose a reference still held
    // there.
    ReleaseTo(m_writer);
    switch (m_outputKind) {
    case kVideoAvi: return AddAviWriter();
    case kVideoWindowsMedia: return AddWindowsMediaWriter();
    case kVideoQuickTime: return AddQuickTimeWriter();
    case kVideoDV: return AddDvWriter();
    default: return E_NOTIMPL;
    }
}

// Joins two pins directly, or through the compressor's first input and first output. The
// compressor must be in the graph before its pins are connected. With a null compressor this is a
// plain Connect.
HRESULT CVideoGraph::ConnectThrough(IPin* out, IBaseFilter* compressor, IPin* in) {
    if (!compressor) return m_filterGraph->Connect(out, in);
    IPin* compIn = nullptr;
    IPin* compOut = nullptr;
    HRESULT hr = m_filterGraph->AddFilter(compressor, nullptr);
    if (SUCCEEDED(hr)) compIn = FirstPinOf(compressor, PINDIR_INPUT);
    if (SUCCEEDED(hr)) compOut = FirstPinOf(compressor, PINDIR_OUTPUT);
    if (SUCCEEDED(hr) && (!compIn || !compOut)) hr = VFW_E_CANNOT_CONNECT;
    if (SUCCEEDED(hr)) hr = m_filterGraph->Connect(out, compIn);
    if (SUCCEEDED(hr)) hr = m_filterGraph->Connect(compOut, in);
    ReleaseTo(compIn);
    ReleaseTo(compOut);
    return hr;
}

// Leads the video pin to the writer's first input and the sound to its second. Compressors apply
// to AVI alone, because the other writers get their encoding choice when they are added. A null
// audio pin means an export without sound.
HRESULT CVideoGraph::ConnectWriter(IPin* video, IPin* audio) {
    IPin* in = nullptr;
    const bool avi = m_outputKind == kVideoAvi;
    HRESULT hr = FindPinByMajorType(m_writer, PINDIR_INPUT, GUID_NULL, 1, &in);
    if (SUCCEEDED(hr)) hr = ConnectThrough(video, avi ? m_avi.videoCompressor : nullptr, in);
    ReleaseTo(in);
    if (SUCCEEDED(hr) && avi) hr = ApplyCompressorSettings();
    // Sound that was asked for and cannot be connected fails the export.
    if (SUCCEEDED(hr) && audio) hr = FindPinByMajorType(m_writer, PINDIR_INPUT, GUID_NULL, 2, &in);
    if (SUCCEEDED(hr) && audio) hr = ConnectThrough(audio, avi ? m_avi.audioCompressor : nullptr, in);
    ReleaseTo(in);
    return hr;
}

// Exports a single unedited file: its video pin goes to the writer or the DV device, and the sound
// comes from the separate audio file named in the settings. The source's own sound is not
// connected here.
HRESULT CVideoGraph::BuildFileOutputFromSource(LPCWSTR file) {
    ReleaseTo(m_sourceFilter);
    HRESULT hr = m_filterGraph->AddSourceFilter(file, file, &m_sourceFilter);
    // With a bound device no writer is made, because the device itself is the end of the chain.
    const bool device = m_outputKind == kVideoDV && m_dvDevice;
    if (SUCCEEDED(hr) && !device) hr = AddWriter();
    IPin* video = nullptr;
    IPin* pcm = nullptr;
    if (SUCCEEDED(hr)) hr = FindPinByMajorType(m_sourceFilter, PINDIR_OUTPUT, MEDIATYPE_Video, 1, &video);
    const std::u16string& audio = ExportAudioFileName();
    // The sound file gets a source filter of its own and is decoded first, so the writer or
    // multiplexer receives decoded sound. An empty name leaves pcm null, which means no sound
    // further on.
    if (SUCCEEDED(hr) && !audio.empty()) {
        ReleaseTo(m_audioSource);
        IPin* out = nullptr;
        hr = m_filterGraph->AddSourceFilter(audio.c_str(), u"Audio source", &m_audioSource);
        if (SUCCEEDED(hr)) hr = FindPinByMajorType(m_audioSource, PINDIR_OUTPUT, MEDIATYPE_Audio, 1, &out);
        if (SUCCEEDED(hr)) hr = ConnectToAudioDecoder(m_filterGraph, out, &pcm);
        ReleaseTo(out);
    }
    if (SUCCEEDED(hr)) hr = device ? AttachDVOutput(video, pcm) : ConnectWriter(video, pcm);
    ReleaseTo(video);
    ReleaseTo(pcm);
    // As fast as the filters can work; a device takes its frames in real time on the graph's
    // own clock.
    if (SUCCEEDED(hr)) hr = device ? UseDefaultSyncSource() : SetSyncSource(nullptr);
    return EngineFail(hr);
}

// Describes uncompressed 24-bit pictures of the size. The type is cleared before the size check,
// so a caller may pass it to FreeMediaType after a failure too. On success the caller owns the
// format block.
HRESULT MakeVideoGroupType(LONG width, LONG height, AM_MEDIA_TYPE* type) {
    if (!type) return E_POINTER;
    *type = AM_MEDIA_TYPE{};
    if (width < 1 || height < 1 || width > kMaxPictureSide || height > kMaxPictureSide) return E_INVALIDARG;
    auto* v = static_cast<VIDEOINFOHEADER*>(CoTaskMemAlloc(sizeof(VIDEOINFOHEADER)));
    if (!v) return E_OUTOFMEMORY;
    *v = VIDEOINFOHEADER{};
    BITMAPINFOHEADER& b = v->bmiHeader;
    b.biSize = sizeof(BITMAPINFOHEADER);
    b.biWidth = width;
    // A positive height makes the picture bottom-up.
    b.biHeight = height;
    b.biPlanes = 1;
    b.biBitCount = 24;
    // DIB rows are padded to 4 bytes: at 322 by 240 a row of 966 bytes takes 968, and the picture
    // 232320. The size limit above keeps the product within a DWORD.
    b.biSizeImage = DWORD(DibStride(width, 24)) * DWORD(height);
    type->majortype = MEDIATYPE_Video;
    type->subtype = MEDIASUBTYPE_RGB24;
    type->formattype = FORMAT_VideoInfo;
    type->bFixedSizeSamples = TRUE;
    type->lSampleSize = b.biSizeImage;
    type->cbFormat = sizeof(VIDEOINFOHEADER);
    type->pbFormat = reinterpret_cast<BYTE*>(v);
    return S_OK;
}

namespace {

// A new node of the kind and its face riid; both released by the caller.
template <class Face>
HRESULT NewNode(IAMTimeline* timeline, TIMELINE_MAJOR_TYPE kind, REFIID riid, IAMTimelineObj** node, Face** face) {
    *face = nullptr;
    // The node can exist although its interface was refused, so callers release both pointers
    // after a failure as well.
    HRESULT hr = timeline->CreateEmptyNode(node, kind);
    if (SUCCEEDED(hr)) hr = (*node)->QueryInterface(riid, reinterpret_cast<void**>(face));
    return hr;
}

// A new track appended to the group; its face released by the caller.
HRESULT AppendTrack(IAMTimeline* timeline, IAMTimelineObj* group, IAMTimelineTrack** track) {
    IAMTimelineObj* node = nullptr;
    IAMTimelineComp* comp = nullptr;
    HRESULT hr = timeline->CreateEmptyNode(&node, TIMELINE_MAJOR_TYPE_TRACK);
    if (SUCCEEDED(hr)) hr = group->QueryInterface(IID_IAMTimelineComp, reinterpret_cast<void**>(&comp));
    // Priority -1 puts the track behind those already there, so the order of the calls is the
    // order of the tracks.
    if (SUCCEEDED(hr)) hr = comp->VTrackInsBefore(node, -1);
    if (SUCCEEDED(hr)) hr = node->QueryInterface(IID_IAMTimelineTrack, reinterpret_cast<void**>(track));
    ReleaseTo(comp);
    ReleaseTo(node);
    return hr;
}

// A source of the file at start..stop on the track; media times when mediaStop >= 0.
HRESULT AddSource(IAMTimeline* timeline, IAMTimelineTrack* track, const std::u16string& file, REFERENCE_TIME start,
                  REFERENCE_TIME stop, REFERENCE_TIME mediaStart, REFERENCE_TIME mediaStop) {
    IAMTimelineObj* node = nullptr;
    IAMTimelineSrc* source = nullptr;
    HRESULT hr = NewNode(timeline, TIMELINE_MAJOR_TYPE_SOURCE, IID_IAMTimelineSrc, &node, &source);
    // The node's times place the clip in the project, while the media times below choose the part
    // of the file that plays there. A negative mediaStop leaves the media times unset, as
    // AddAudioGroup does to take the whole file.
    if (SUCCEEDED(hr)) hr = node->SetStartStop(start, stop);
    if (SUCCEEDED(hr) && mediaStop >= 0) hr = source->SetMediaTimes(mediaStart, mediaStop);
    if (SUCCEEDED(hr)) {
        BSTR name = SysAllocString(file.c_str());
        hr = name ? source->SetMediaName(name) : E_OUTOFMEMORY;
        SysFreeString(name);
    }
    if (SUCCEEDED(hr)) hr = track->SrcAdd(node);
    ReleaseTo(source);
    ReleaseTo(node);
    return hr;
}

}  // namespace

// Adds the export's sound as a second group with one track and one source from time 0 to the
// sound's end. It must be called after the video group was added, because the exports fetch video
// as group 0 and sound as group 1.
HRESULT CVideoGraph::AddAudioGroup(const std::u16string& file, double fps) {
    IAMTimelineObj* node = nullptr;
    IAMTimelineGroup* group = nullptr;
    IAMTimelineTrack* track = nullptr;
    AM_MEDIA_TYPE fallback{}, own{};
    HRESULT hr = NewNode(m_timeline, TIMELINE_MAJOR_TYPE_GROUP, IID_IAMTimelineGroup, &node, &group);
    if (SUCCEEDED(hr)) {
        // A bare major type is set first, and reading it back gives the group's complete default
        // type. That is what the group returns to if it refuses the file's own type.
        AM_MEDIA_TYPE major{};
        major.majortype = MEDIATYPE_Audio;
        hr = group->SetMediaType(&major);
    }
    if (SUCCEEDED(hr)) hr = group->GetMediaType(&fallback);
    if (SUCCEEDED(hr)) hr = GetMediaStreamType(file.c_str(), MEDIATYPE_Audio, &own);
    // A type the group refuses leaves it with its default one.
    if (SUCCEEDED(hr) && FAILED(group->SetMediaType(&own))) (void)group->SetMediaType(&fallback);
    if (SUCCEEDED(hr)) hr = m_timeline->AddGroup(node);
    if (SUCCEEDED(hr)) hr = group->SetPreviewMode(FALSE);
    if (SUCCEEDED(hr)) hr = AppendTrack(m_timeline, node, &track);
    double seconds = 0.0;
    if (SUCCEEDED(hr)) hr = GetMediaStreamLength(file.c_str(), MEDIATYPE_Audio, &seconds);
    // Seconds become units of 100 ns, so 1.5 s ends at 15000000. The -1 leaves the media times
    // unset.
    if (SUCCEEDED(hr)) hr = AddSource(m_timeline, track, file, 0, REFERENCE_TIME(seconds * 10000000.0), 0, -1);
    if (SUCCEEDED(hr)) (void)group->SetOutputFPS(fps);
    // Both types began as zeros, so freeing them is right also when an early failure left them
    // unfilled.
    FreeMediaType(fallback);
    FreeMediaType(own);
    ReleaseTo(track);
    ReleaseTo(group);
    ReleaseTo(node);
    return hr;
}

// Turns the track into a timeline with a video group, one timeline track per row and, for exports
// with sound, an audio group. The render engine then builds the source side in our graph, and the
// last part connects its outputs to a renderer, a writer or a device.
HRESULT CVideoGraph::BuildTimeline() {
    if (!m_filterGraph || !m_track) return EngineFail(E_UNEXPECTED);
    m_flags |= kRebuild;
    HRESULT hr = S_OK;
    if (!m_timeline) {
        hr = CreateTimeline(&m_timeline);
        if (FAILED(hr)) {
            m_timeline = nullptr;
            return EngineFail(hr);
        }
    }
    // A timeline kept from the last build may still hold its groups, and new ones would be added
    // behind them.
    m_timeline->ClearAllGroups();
    LONG width = m_frameWidth, height = m_frameHeight;
    // Following the source takes the track's own maximum size and rate; otherwise the values from
    // SetOutputFormat apply.
    if (m_followsSource) m_track->GetMaxPictureSize(&width, &height);
    const double fps = m_followsSource ? m_track->GetMaxFrameRate() : m_frameRate;
    IAMTimelineObj* node = nullptr;
    IAMTimelineGroup* group = nullptr;
    AM_MEDIA_TYPE type{};
    hr = NewNode(m_timeline, TIMELINE_MAJOR_TYPE_GROUP, IID_IAMTimelineGroup, &node, &group);
    if (SUCCEEDED(hr)) hr = MakeVideoGroupType(width, height, &type);
    if (SUCCEEDED(hr)) hr = group->SetMediaType(&type);
    FreeMediaType(type);
    if (SUCCEEDED(hr)) hr = m_timeline->AddGroup(node);
    if (SUCCEEDED(hr)) hr = group->SetPreviewMode(m_followsSource ? FALSE : m_outputMode);
    for (LONG row = 0; SUCCEEDED(hr) && row < m_track->GetRowCount(); ++row) {
        IAMTimelineTrack* track = nullptr;
        hr = AppendTrack(m_timeline, node, &track);
        for (const CVideoFileEntry* clip : m_track->GetRow(row)) {
            if (FAILED(hr)) break;
            // A placeholder adds no source, so its time stays empty on the track.
            if (!clip || clip->blank) continue;
            // A name that does not fit is refused, not cut to another file's name.
            if (clip->path.size() > 259) hr = E_INVALIDARG;
            // An entry never trimmed at its end plays to the end of its file.
            const int64_t out = clip->trimOut == INT64_MAX ? clip->length : clip->trimOut;
            // The length on the timeline is the trimmed length. A clip with start 50, trimIn 20
            // and trimOut 80 plays from 50 to 110 and reads 20 to 80 of its file.
            if (SUCCEEDED(hr))
                hr = AddSource(m_timeline, track, clip->path, clip->start, clip->start + (out - clip->trimIn), clip->trimIn, out);
        }
        ReleaseTo(track);
    }
    if (SUCCEEDED(hr)) hr = group->SetOutputFPS(fps);
    if (SUCCEEDED(hr)) hr = group->SetOutputBuffering(2);
    ReleaseTo(group);
    ReleaseTo(node);
    const std::u16string& audio = ExportAudioFileName();
    // The kind is tested because ExportAudioFileName gives the AVI record's name during playback,
    // and a sound group does not belong in the playback graph.
    if (SUCCEEDED(hr) && m_outputKind != kVideoPlayback && !audio.empty()) hr = AddAudioGroup(audio, m_track->GetMaxFrameRate());
    if (FAILED(hr)) return EngineFail(hr);
    if (!m_renderEngine) {
        hr = CreateRenderEngine(&m_renderEngine);
        if (FAILED(hr)) {
            m_renderEngine = nullptr;
            return EngineFail(hr);
        }
        // The engine is given our graph before it connects anything; without it, it would build
        // into a graph of its own that Run and Seek do not control.
        hr = m_renderEngine->SetFilterGraph(m_filterGraph);
        if (SUCCEEDED(hr) && m_dynamicSources != 0) hr = m_renderEngine->SetDynamicReconnectLevel(CONNECTF_DYNAMIC_SOURCES);
        if (FAILED(hr)) return EngineFail(hr);
    }
    hr = m_renderEngine->SetTimelineObject(m_timeline);
    // Builds the sources up to one output pin per group. Those pins exist from here on, so writers
    // and renderers are connected after this step.
    if (SUCCEEDED(hr)) hr = m_renderEngine->ConnectFrontEnd();
    if (FAILED(hr)) return EngineFail(hr);
    switch (m_outputKind) {
    case kVideoPlayback: break;
    case kVideoAvi: return BuildAviOutput();
    case kVideoWindowsMedia:
    case kVideoQuickTime:
    case kVideoDV: {
        IPin* video = nullptr;
        IPin* sound = nullptr;
        const bool device = m_outputKind == kVideoDV && m_dvDevice;
        // A bound DV device takes the writer's place at the end of the chain.
        hr = device ? S_OK : AddWriter();
        if (SUCCEEDED(hr)) hr = m_renderEngine->GetGroupOutputPin(0, &video);
        if (SUCCEEDED(hr) && !audio.empty()) hr = m_renderEngine->GetGroupOutputPin(1, &sound);
        if (SUCCEEDED(hr)) hr = device ? AttachDVOutput(video, sound) : ConnectWriter(video, sound);
        ReleaseTo(video);
        ReleaseTo(sound);
        // A file is written as fast as the filters can work. For a device the clock is left alone,
        // since it takes frames in real time.
        if (SUCCEEDED(hr) && !device) hr = SetSyncSource(nullptr);
        return EngineFail(hr);
    }
    default: return E_NOTIMPL;
    }
    hr = m_renderEngine->RenderOutputPins();
    if (SUCCEEDED(hr)) {
        // An old renderer must go first: GetVideoRenderer returns a held one without searching the
        // graph, and the new one was just made by RenderOutputPins.
        ReleaseTo(m_videoRenderer);
        m_videoRenderer = GetVideoRenderer();
        if (!m_videoRenderer) hr = E_NOINTERFACE;
    }
    if (FAILED(hr)) return EngineFail(hr);
    if (m_freewheel) {
        hr = UseDefaultSyncSource();
    } else {
        IReferenceClock* clock = nullptr;
        hr = m_env.GetEngineClock(&clock);
        if (SUCCEEDED(hr)) hr = SetSyncSource(clock);
    }
    return EngineFail(hr);
}

// Goes through the timeline's groups and leads each group's output to the AVI writer, choosing
// input and compressor by the group's media type. Video goes to input 1 and sound to input 2, so
// the order of the groups does not matter here.
HRESULT CVideoGraph::BuildAviOutput() {
    if (m_outputKind == kVideoPlayback) return E_UNEXPECTED;
    HRESULT hr = AddWriter();
    LONG groups = 0;
    if (SUCCEEDED(hr)) hr = m_timeline->GetGroupCount(&groups);
    for (LONG i = 0; SUCCEEDED(hr) && i < groups; ++i) {
        IAMTimelineObj* node = nullptr;
        IAMTimelineGroup* group = nullptr;
        AM_MEDIA_TYPE type{};
        IPin* out = nullptr;
        hr = m_timeline->GetGroup(&node, i);
        if (SUCCEEDED(hr)) hr = node->QueryInterface(IID_IAMTimelineGroup, reinterpret_cast<void**>(&group));
        if (SUCCEEDED(hr)) hr = group->GetMediaType(&type);
        if (SUCCEEDED(hr) && m_renderEngine->GetGroupOutputPin(i, &out) == S_OK) {
            const bool video = type.majortype == MEDIATYPE_Video;
            IBaseFilter* compressor = video ? m_avi.videoCompressor : m_avi.audioCompressor;
            IPin* in = nullptr;
            // A stream that does not reach the writer fails the export: a file without it
            // would be reported as written.
            hr = FindPinByMajorType(m_writer, PINDIR_INPUT, GUID_NULL, video ? 1 : 2, &in);
            if (SUCCEEDED(hr)) hr = ConnectThrough(out, compressor, in);
            ReleaseTo(in);
        }
        ReleaseTo(out);
        // Freed at the end of each round because the next round starts with new, empty variables;
        // failures pass through here too.
        FreeMediaType(type);
        ReleaseTo(group);
        ReleaseTo(node);
    }
    if (SUCCEEDED(hr)) hr = ApplyCompressorSettings();
    // The export runs unclocked.
    if (SUCCEEDED(hr)) hr = SetSyncSource(nullptr);
    return EngineFail(hr);
}

// Gives the chosen compressor filter its data rate, key frame distance and quality. Negative
// values are skipped. Without a compressor filter there is nothing to do, because AddAviWriter has
// already given key frames and quality to the writer.
HRESULT CVideoGraph::ApplyCompressorSettings() {
    if (m_outputKind == kVideoPlayback) return EngineFail(E_UNEXPECTED);
    IBaseFilter* compressor = m_avi.videoCompressor;
    if (!compressor) return S_OK;
    HRESULT hr = S_OK;
    // A setting asked for and not taken fails the export: the file would not be what was chosen.
    if (m_avi.dataRate >= 0) {
        IAMStreamConfig* config = nullptr;
        AM_MEDIA_TYPE* type = nullptr;
        hr = compressor->QueryInterface(IID_IAMStreamConfig, reinterpret_cast<void**>(&config));
        if (SUCCEEDED(hr)) hr = config->GetFormat(&type);
        // The rate is written into a VIDEOINFOHEADER below, so the block must be of that kind and
        // large enough first.
        if (SUCCEEDED(hr) && (type->formattype != FORMAT_VideoInfo || type->cbFormat < sizeof(VIDEOINFOHEADER)))
            hr = VFW_E_INVALIDMEDIATYPE;
        if (SUCCEEDED(hr)) {
            reinterpret_cast<VIDEOINFOHEADER*>(type->pbFormat)->dwBitRate = DWORD(m_avi.dataRate);
            hr = config->SetFormat(type);
        }
        if (type) DeleteMediaType(type);
        ReleaseTo(config);
    }
    if (SUCCEEDED(hr) && (m_avi.keyFrameRate >= 0 || m_avi.quality >= 0.0)) {
        IAMVideoCompression* compression = nullptr;
        LONG caps = 0;
        hr = compressor->QueryInterface(IID_IAMVideoCompression, reinterpret_cast<void**>(&compression));
        // Just the capability bits are wanted. They decide whether a key frame distance or quality
        // can be set at all; one that was asked for without its bit gives E_NOTIMPL.
        if (SUCCEEDED(hr)) hr = compression->GetInfo(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &caps);
        if (SUCCEEDED(hr) && m_avi.keyFrameRate >= 0)
            hr = caps & CompressionCaps_CanKeyFrame ? compression->put_KeyFrameRate(m_avi.keyFrameRate) : E_NOTIMPL;
        if (SUCCEEDED(hr) && m_avi.quality >= 0.0)
            hr = caps & CompressionCaps_CanQuality ? compression->put_Quality(m_avi.quality > 1.0 ? 1.0 : m_avi.quality) : E_NOTIMPL;
        ReleaseTo(compression);
    }
    return EngineFail(hr);
}

// Runs a built export and blocks until it completes, fails or is declined through progress. It
// pauses the graph first, runs it from there, then alternates between reporting and waiting.
// Returns S_OK on completion, E_ABORT when the final report is declined and otherwise a failure.
HRESULT CVideoGraph::RunExport(EngineMessage* progress) {
    HRESULT hr = Pause();
    if (FAILED(hr)) return hr;
    if ((m_flags & kBuilt) && m_state != kRunning) {
        if (!m_mediaControl) return EngineFail(E_UNEXPECTED);
        hr = m_mediaControl->Run();
        if (FAILED(hr)) return EngineFail(hr);
        m_state = kRunning;
        m_pausedSinceStop = 0;
    }
    LONGLONG duration = 0;
    // The total comes from the graph when it can tell, else from the track's file lengths. It is
    // used just for the percentage, so an estimate does not affect the export.
    if (!m_seeking || FAILED(m_seeking->GetDuration(&duration)) || duration <= 0) duration = m_track->SumFileLengths(FALSE);
    IMediaEvent* events = nullptr;
    hr = m_filterGraph ? m_filterGraph->QueryInterface(IID_IMediaEvent, reinterpret_cast<void**>(&events)) : E_NOINTERFACE;
    if (FAILED(hr)) return hr;
    LONG code = 0;
    LONGLONG position = 0;
    while (code == 0) {
        if (m_seeking) m_seeking->GetCurrentPosition(&position);
        // A duration of 0 shows no share done.
        const LONG done = duration > 0 ? LONG(position * 100 / duration) : 0;
        if (progress && !EngineMessageAsk(*progress, done < 0 ? 0 : done > 100 ? 100 : done, 100)) {
            code = EC_USERABORT;
            break;
        }
        LONG ended = 0;
        // The wait is cut into pieces of 500 ms, so progress is reported and a cancel heard about
        // twice a second.
        if (events->WaitForCompletion(500, &ended) == S_OK) code = ended;
    }
    events->Release();
    // The graph is stopped before the outcome is judged, after a cancel as well, so that the
    // writer is no longer running when the caller gets the result.
    Stop();
    if (progress && !EngineMessageAsk(*progress, 1, 1)) return E_ABORT;
    // EC_PREPROCESS_COMPLETE ends the analysing pass of a multipass export and counts as success.
    // A cancel carries EC_USERABORT, which gives E_FAIL here if the last report was accepted after
    // all.
    return code == EC_COMPLETE || code == EC_PREPROCESS_COMPLETE ? S_OK : E_FAIL;
}

// Does what a Windows Media export needs after its first RunExport. Other kinds return S_OK at
// once. The index is made last, because it needs the file the final pass wrote.
HRESULT CVideoGraph::CompleteWindowsMediaExport(EngineMessage* progress) {
    if (m_outputKind != kVideoWindowsMedia) return S_OK;
    HRESULT hr = S_OK;
    if (m_windowsMedia.multipass) {
        // The second, encoding pass from the start.
        LONGLONG start = 0;
        // The first pass left the position at the end. Just the start is set; the stop position
        // stays as it is.
        hr = m_seeking ? m_seeking->SetPositions(&start, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning)
                       : E_UNEXPECTED;
        if (SUCCEEDED(hr)) hr = RunExport(progress);
    }
    if (SUCCEEDED(hr) && m_windowsMedia.index) hr = IndexWindowsMediaFile(progress);
    return hr;
}

namespace {

// The Win32 code of a wait that ran out (ERROR_TIMEOUT) as an HRESULT.
constexpr HRESULT kTimedOut = HRESULT(0x800705B4);

// Hears the indexer's end; held by reference, so that a waiter that gave up can go first.
class CIndexStatus final : public IWMStatusCallback {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** object) override {
        if (!object) return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_IWMStatusCallback) {
            *object = static_cast<IWMStatusCallback*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++m_refs; }
    STDMETHODIMP_(ULONG) Release() override {
        // The count is taken into a local because the object may be gone after the delete.
        const ULONG n = --m_refs;
        if (n == 0) delete this;
        return n;
    }
    // Only the end counts: progress and the start wake nobody.
    STDMETHODIMP OnStatus(WMT_STATUS status, HRESULT hr, WMT_ATTR_DATATYPE, BYTE*, void*) override {
        if (status != WMT_ERROR && status != WMT_CLOSED) return S_OK;
        // Result and end are set under one lock, so a waiter that sees m_ended also sees the
        // result that belongs to it.
        std::lock_guard<std::mutex> g(m_lock);
        m_result = hr;
        m_ended = true;
        m_wake.notify_all();
        return S_OK;
    }
    // True once ended within ms.
    bool Wait(DWORD ms, HRESULT* result) {
        std::unique_lock<std::mutex> g(m_lock);
        // The condition is tested before sleeping, so an end that came earlier is not missed, and
        // a wake without an end keeps waiting.
        if (!m_wake.wait_for(g, std::chrono::milliseconds(ms), [this] { return m_ended; })) return false;
        *result = m_result;
        return true;
    }

private:
    ~CIndexStatus() = default;
    // Starts at 1 for the creator, who gives that reference back with Release.
    std::atomic<ULONG> m_refs{1};
    std::mutex m_lock;
    std::condition_variable m_wake;
    bool m_ended = false;
    HRESULT m_result = S_OK;
};

}  // namespace

// Adds a frame number index to the finished file. Indexing runs on its own and reports to a status
// object, while this method waits in pieces so that a cancel or the time limit can end it.
HRESULT CVideoGraph::IndexWindowsMediaFile(EngineMessage* progress) {
    const std::u16string& file = m_windowsMedia.outputFileName;
    if (file.empty() || file.size() > 259) return E_INVALIDARG;
    IWMIndexer* indexer = nullptr;
    HRESULT hr = CreateWMIndexer(&indexer);
    if (FAILED(hr)) return EngineFail(hr);
    IWMIndexer2* configure = nullptr;
    hr = indexer->QueryInterface(IID_IWMIndexer2, reinterpret_cast<void**>(&configure));
    if (SUCCEEDED(hr)) {
        // An entry leads to the nearest clean point, a place where decoding can begin.
        WMT_INDEX_TYPE type = WMT_IT_NEAREST_CLEAN_POINT;
        hr = configure->Configure(0, WMT_IT_FRAME_NUMBERS, nullptr, &type);
        configure->Release();
    }
    auto* status = new (std::nothrow) CIndexStatus();
    if (SUCCEEDED(hr) && !status) hr = E_OUTOFMEMORY;
    if (SUCCEEDED(hr)) hr = indexer->StartIndexing(file.c_str(), status, nullptr);
    if (SUCCEEDED(hr)) {
        HRESULT result = S_OK;
        DWORD waited = 0;
        for (;;) {
            if (status->Wait(500, &result)) {
                hr = result;
                break;
            }
            // Counts the waits that ran out, not measured time, so time spent inside the progress
            // call does not count towards the limit.
            waited += 500;
            const bool declined = progress && !EngineMessageAsk(*progress, 1, 1);
            if (declined || waited >= kIndexLimitMs) {
                // The indexer leaves the file as it was; its end is waited for before it goes.
                indexer->Cancel();
                // The result written here is not used: the caller hears of the cancel or the
                // timeout, whatever the indexer reports at its end.
                status->Wait(kIndexLimitMs, &result);
                hr = declined ? E_ABORT : kTimedOut;
                break;
            }
        }
    }
    indexer->Release();
    // Gives back the creator's reference. If the indexer still holds one, the object lives on
    // until it is released there too.
    if (status) status->Release();
    return hr;
}

// Run after RenderFile, which picks its renderer itself. One that offers IVideoWindow is kept; one
// without it is replaced by our own renderer on the same output pin.
HRESULT CVideoGraph::ShowInOwnRenderer() {
    IBaseFilter* plain = nullptr;
    HRESULT hr = m_filterGraph->FindFilterByName(kDefaultVideoRendererName, &plain);
    if (FAILED(hr)) return hr;
    IVideoWindow* window = nullptr;
    if (SUCCEEDED(plain->QueryInterface(IID_IVideoWindow, reinterpret_cast<void**>(&window)))) {
        window->Release();
        plain->Release();
        return S_OK;
    }
    IPin* in = FirstPinOf(plain, PINDIR_INPUT);
    IPin* out = nullptr;
    // The pin that feeds the old renderer is fetched before the filter is removed, because the
    // removal breaks the connection it is found through.
    hr = in ? in->ConnectedTo(&out) : VFW_E_NOT_CONNECTED;
    if (in) in->Release();
    if (SUCCEEDED(hr)) hr = m_filterGraph->RemoveFilter(plain);
    plain->Release();
    ReleaseTo(m_videoRenderer);
    if (SUCCEEDED(hr)) hr = CreateVideoRenderer(&m_videoRenderer);
    if (SUCCEEDED(hr)) hr = m_filterGraph->AddFilter(m_videoRenderer, kVideoRendererName);
    IPin* ours = SUCCEEDED(hr) ? FirstPinOf(m_videoRenderer, PINDIR_INPUT) : nullptr;
    if (SUCCEEDED(hr)) hr = ours ? m_filterGraph->Connect(out, ours) : VFW_E_CANNOT_CONNECT;
    if (ours) ours->Release();
    if (out) out->Release();
    return hr;
}

// Starts the filters at the right stream time. Without the default clock, IMediaControl::Run
// chooses the start by itself; with it, the start time is computed here. Run and Reposition both
// start through this method.
HRESULT CVideoGraph::StartFilterGraph() {
    if (!m_defaultClock) return m_mediaControl->Run();
    // Our own clock keeps the machine's time: the run starts where the position's stream time
    // is now.
    IMediaFilter* filter = nullptr;
    HRESULT hr = m_filterGraph->QueryInterface(IID_IMediaFilter, reinterpret_cast<void**>(&filter));
    if (FAILED(hr)) return hr;
    IReferenceClock* clock = nullptr;
    REFERENCE_TIME now = 0;
    if (SUCCEEDED(filter->GetSyncSource(&clock)) && clock) {
        clock->GetTime(&now);
        clock->Release();
    }
    LONGLONG at = 0;
    if (FAILED(m_seeking->GetCurrentPosition(&at))) at = 0;
    // The clock counts in units of 100 ns, so a position in frames or another format must be
    // converted before it is subtracted. A position that cannot be converted counts as 0.
    if (m_timeFormat != TIME_FORMAT_MEDIA_TIME) {
        LONGLONG media = 0;
        at = SUCCEEDED(m_seeking->ConvertTimeFormat(&media, &TIME_FORMAT_MEDIA_TIME, at, &m_timeFormat)) ? media : 0;
    }
    // Stream time is clock time less start time. With the clock at 1000 and the position at 300
    // the start is 700, so stream time begins at 300.
    hr = filter->Run(now - at);
    filter->Release();
    return hr;
}

// Does not seek first, unlike Pause and Cue: from a stop the filters run from where they stand.
// m_state changes after the filters have accepted the call.
HRESULT CVideoGraph::Run() {
    if (!m_filterGraph || !(m_flags & kBuilt) || m_state == kRunning) return S_OK;
    if (!m_mediaControl) return E_UNEXPECTED;
    const HRESULT hr = StartFilterGraph();
    if (FAILED(hr)) return EngineFail(hr);
    m_state = kRunning;
    m_pausedSinceStop = 0;
    return S_OK;
}

HRESULT CVideoGraph::Stop() {
    if (!m_filterGraph || !(m_flags & kBuilt) || m_state == kStopped) return S_OK;
    if (!m_mediaControl) return E_UNEXPECTED;
    const HRESULT hr = m_mediaControl->Stop();
    if (FAILED(hr)) return EngineFail(hr);
    m_state = kStopped;
    m_pausedSinceStop = 0;
    return S_OK;
}

HRESULT CVideoGraph::Pause() {
    if (!m_filterGraph || !(m_flags & kBuilt) || m_state == kPaused) return S_OK;
    if (!m_mediaControl) return EngineFail(E_UNEXPECTED);
    // From a stop the filters are first moved to m_position, so the paused picture is the one at
    // the remembered place. From running, the pause holds where it is.
    if (m_state == kStopped) {
        const HRESULT hr = Seek(m_position, &m_timeFormat);
        if (FAILED(hr)) return hr;
    }
    const HRESULT hr = m_mediaControl->Pause();
    if (FAILED(hr)) return EngineFail(hr);
    m_state = kPaused;
    m_pausedSinceStop = 1;
    return S_OK;
}

// Prepares a stopped graph for a prompt start: seeks, pauses and waits for the filters to get
// there. Unlike Pause it acts from a stop alone and does not set m_pausedSinceStop. The state
// becomes kPaused even when the wait runs out.
HRESULT CVideoGraph::Cue() {
    if (!m_filterGraph || !(m_flags & kBuilt) || m_state != kStopped) return S_OK;
    if (!m_mediaControl) return EngineFail(E_UNEXPECTED);
    HRESULT hr = Seek(m_position, &m_timeFormat);
    if (FAILED(hr)) return hr;
    hr = m_mediaControl->Pause();
    if (FAILED(hr)) return EngineFail(hr);
    m_state = kPaused;
    LONG state = 0;
    GetState(m_stateWait, &state);
    return S_OK;
}

// Moves the position with the filters stopped and then puts them back into the state they were in.
// A format other than the current one becomes the graph's m_timeFormat for later calls as well.
// position and stop return the values that were set.
HRESULT CVideoGraph::Reposition(IMediaSeeking* seeking, LONGLONG* position, LONGLONG* stop, const GUID* format) {
    // The filters are asked, not m_state, because they are what must be brought back. If they
    // cannot tell, they count as stopped and are not started again.
    LONG actual = State_Stopped;
    if (FAILED(m_mediaControl->GetState(0, &actual))) actual = State_Stopped;
    HRESULT hr = S_OK;
    if (actual != State_Stopped) hr = m_mediaControl->Stop();
    if (SUCCEEDED(hr) && format && *format != m_timeFormat) {
        hr = seeking->SetTimeFormat(format);
        if (SUCCEEDED(hr)) m_timeFormat = *format;
    }
    if (SUCCEEDED(hr)) hr = seeking->GetStopPosition(stop);
    if (SUCCEEDED(hr)) {
        // A position behind the end is pulled back to it: 120 with a stop of 100 becomes 100. The
        // caller sees the new value.
        if (*position > *stop) *position = *stop;
        hr = seeking->SetPositions(position, AM_SEEKING_AbsolutePositioning, stop, AM_SEEKING_AbsolutePositioning);
    }
    // Back in the state it was in, also after a failure.
    HRESULT back = S_OK;
    if (actual == State_Paused) back = m_mediaControl->Pause();
    else if (actual == State_Running) back = StartFilterGraph();
    // A failure to move is reported before a failure to get back into the old state.
    return FAILED(hr) ? hr : back;
}

// Does nothing for exports and joined graphs, where others decide the position. Returns after
// waiting for the filters to settle, up to m_stateWait.
HRESULT CVideoGraph::Seek(LONGLONG position, const GUID* format) {
    if (!m_filterGraph || !(m_flags & kBuilt) || m_outputKind != kVideoPlayback || !m_ownGraph) return S_OK;
    IMediaSeeking* seeking = GetMediaSeeking();
    if (!seeking || !m_mediaControl) {
        if (seeking) seeking->Release();
        return EngineFail(E_UNEXPECTED);
    }
    LONGLONG stop = 0;
    const HRESULT hr = Reposition(seeking, &position, &stop, format);
    seeking->Release();
    if (FAILED(hr)) return EngineFail(hr);
    LONG state = 0;
    GetState(m_stateWait, &state);
    // Stored after Reposition has limited it to the stop position, so Pause and Cue later seek to
    // a place that exists.
    m_position = position;
    return S_OK;
}

// Without a built graph the position is 0 and the call succeeds. Otherwise the value read also
// refreshes m_position, so the next Pause or Cue from a stop begins there.
HRESULT CVideoGraph::GetPosition(LONGLONG* position, const GUID* format) {
    if (!position) return E_POINTER;
    if (!m_filterGraph || !(m_flags & kBuilt) || !m_seeking) {
        *position = 0;
        return S_OK;
    }
    HRESULT hr = m_seeking->GetCurrentPosition(&m_position);
    if (FAILED(hr)) return EngineFail(hr);
    if (!format || *format == m_timeFormat) {
        *position = m_position;
        return S_OK;
    }
    LONGLONG value = 0;
    hr = m_seeking->ConvertTimeFormat(&value, format, m_position, &m_timeFormat);
    // A graph that cannot convert is switched to the wanted format, read and switched back. The
    // last step sets hr, so a format that could not be restored fails the call.
    if (hr == E_NOTIMPL) {
        GUID was = m_timeFormat;
        m_seeking->GetTimeFormat(&was);
        hr = m_seeking->SetTimeFormat(format);
        if (SUCCEEDED(hr)) {
            m_seeking->GetCurrentPosition(&value);
            hr = m_seeking->SetTimeFormat(&was);
        }
    }
    if (FAILED(hr)) return EngineFail(hr);
    *position = value;
    return S_OK;
}

// A timeout of 0, or a graph without its control interface, answers from m_state at once. Any
// other timeout asks the filters and waits for a change of state under way.
HRESULT CVideoGraph::GetState(DWORD timeoutMs, LONG* state) {
    if (!state) return E_POINTER;
    if (timeoutMs && m_mediaControl) return m_mediaControl->GetState(LONG(timeoutMs), state);
    *state = m_state;
    return S_OK;
}

// Takes over the caller's reference on every path: it is kept in m_refClock or released. Null
// means no clock, and the graph then runs as fast as it can. A joined graph gives S_FALSE, which
// callers testing with FAILED take as success.
HRESULT CVideoGraph::SetSyncSource(IReferenceClock* clock) {
    if (!m_ownGraph || !m_filterGraph) {
        if (clock) clock->Release();
        return S_FALSE;
    }
    if (m_state != kStopped) {
        if (clock) clock->Release();
        return VFW_E_NOT_STOPPED;
    }
    // m_state can be kStopped while the filters are still stopping, and a clock must be changed on
    // stopped filters, so this waits for them.
    if (m_stateWait && m_mediaControl) {
        LONG state = 0;
        m_mediaControl->GetState(LONG(m_stateWait), &state);
    }
    ReleaseTo(m_refClock);
    m_refClock = clock;
    m_defaultClock = 0;
    IMediaFilter* filter = nullptr;
    HRESULT hr = m_filterGraph->QueryInterface(IID_IMediaFilter, reinterpret_cast<void**>(&filter));
    if (SUCCEEDED(hr)) {
        hr = filter->SetSyncSource(m_refClock);
        filter->Release();
    }
    return EngineFail(hr);
}

// Lets the graph choose its own clock, for playback in a graph of our own; elsewhere it returns
// S_OK and changes nothing. m_defaultClock makes StartFilterGraph compute the start time.
HRESULT CVideoGraph::UseDefaultSyncSource() {
    if (!m_ownGraph || !m_filterGraph || m_outputKind != kVideoPlayback) return S_OK;
    const HRESULT hr = m_filterGraph->SetDefaultSyncSource();
    ReleaseTo(m_refClock);
    m_defaultClock = SUCCEEDED(hr) ? 1 : 0;
    return EngineFail(hr);
}

// With all three arguments null the output follows the source again. Otherwise the given values
// are taken and the others keep what was set before. Either way the graph is marked for
// rebuilding.
HRESULT CVideoGraph::SetOutputFormat(const LONG* mode, const double* frameRate, const SIZE* frameSize) {
    LONG width = 0, height = 0;
    m_track->GetMaxPictureSize(&width, &height);
    const double sourceRate = m_track->GetMaxFrameRate();
    if (!mode && !frameRate && !frameSize) {
        m_frameWidth = width;
        m_frameHeight = height;
        m_frameRate = sourceRate;
        m_outputMode = 0;
        m_followsSource = 1;
        m_flags |= kRebuild;
        return S_OK;
    }
    if (mode) m_outputMode = *mode;
    if (frameRate) {
        // Written as a negation so that NaN is refused along with 0 and negative rates.
        if (!(*frameRate > 0.0)) return EngineFail(E_INVALIDARG);
        m_frameRate = *frameRate;
    }
    if (frameSize) {
        if (frameSize->cx < 1 || frameSize->cy < 1) return EngineFail(E_INVALIDARG);
        m_frameWidth = frameSize->cx;
        m_frameHeight = frameSize->cy;
    }
    // Rates are compared to three decimals, cut off and not rounded: 29.9702 and 29.9708 both
    // become 29.970 and count as equal.
    const auto milli = [](double r) { return double(LONGLONG(r * 1000.0)) * 0.001; };
    // Choices that equal the source count as following it. That lets NeedsVideoProcessing pick the
    // direct path for a single clip.
    m_followsSource = m_outputMode == 0 && milli(sourceRate) == milli(m_frameRate) && m_frameWidth == width &&
                      m_frameHeight == height;
    m_flags |= kRebuild;
    return S_OK;
}

// Gives the chosen format, or the track's own when actual is set or the output follows the source.
// Null arguments are skipped. Mode is 0 whenever the track's own values are given.
HRESULT CVideoGraph::GetOutputFormat(LONG* mode, double* frameRate, SIZE* frameSize, BOOL actual) {
    if (!actual && !m_followsSource) {
        if (mode) *mode = m_outputMode;
        if (frameRate) *frameRate = m_frameRate;
        if (frameSize) *frameSize = {m_frameWidth, m_frameHeight};
        return S_OK;
    }
    LONG width = 0, height = 0;
    m_track->GetMaxPictureSize(&width, &height);
    if (mode) *mode = 0;
    if (frameRate) *frameRate = m_track->GetMaxFrameRate();
    if (frameSize) *frameSize = {width, height};
    return S_OK;
}

// Decides between the timeline and the direct path. A chosen format, several entries or a clip
// moved or trimmed needs the timeline. For one clip of length 100 starting at 0, a trimOut of 100
// plays directly and one of 80 does not.
BOOL CVideoGraph::NeedsVideoProcessing() {
    const LONG n = m_track ? m_track->GetCount() : 0;
    if (!m_followsSource || n > 1) return TRUE;
    if (n == 0) return FALSE;
    const CVideoFileEntry* clip = m_track->GetAt(0);
    // A Windows Media file written to AVI goes through the timeline even when it is untrimmed.
    if (m_outputKind == kVideoAvi && clip->kind == 4) return TRUE;
    if (clip->start > 0 || clip->trimIn != 0) return TRUE;
    // "No trim-out" is a value no real trim can take (a trim lies within the file), so a clip
    // trimmed to 0xFFFFFFFF units is trimmed like any other.
    return clip->trimOut == clip->length || clip->trimOut == INT64_MAX ? FALSE : TRUE;
}

BOOL CVideoGraph::HasClips() const { return m_track && m_track->GetCount() > 0; }

// Without a window, or when the window cannot tell, the answer is no.
BOOL CVideoGraph::IsFullScreen() {
    LONG mode = OAFALSE;
    return m_videoWindow && SUCCEEDED(m_videoWindow->get_FullScreenMode(&mode)) && mode == OATRUE;
}

IMediaSeeking* CVideoGraph::GetMediaSeeking() {
    if (m_seeking) m_seeking->AddRef();
    return m_seeking;
}

IVideoWindow* CVideoGraph::GetVideoWindow() {
    if (m_videoWindow) m_videoWindow->AddRef();
    return m_videoWindow;
}

IGraphBuilder* CVideoGraph::GetFilterGraph() {
    if (m_filterGraph) m_filterGraph->AddRef();
    return m_filterGraph;
}

// Gives the held renderer or else searches the graph for a filter with a video window. The caller
// releases the result in both cases. Null means there is no graph or no such filter in it.
IBaseFilter* CVideoGraph::GetVideoRenderer() {
    if (m_videoRenderer) {
        m_videoRenderer->AddRef();
        return m_videoRenderer;
    }
    if (!m_filterGraph) return nullptr;
    IEnumFilters* filters = nullptr;
    IBaseFilter* found = nullptr;
    if (SUCCEEDED(m_filterGraph->EnumFilters(&filters)) && filters) {
        FindInterfaceInEnum(IID_IVideoWindow, filters, &found);
        filters->Release();
    }
    return found;
}

// ---- The document's video object -----------------------------------------------------------------

namespace {

// {A7B1C3F3-5D41-4F0A-9C63-2E8F1B7D4A10}
constexpr IID IID_IDocumentVideo = {0xA7B1C3F3, 0x5D41, 0x4F0A, {0x9C, 0x63, 0x2E, 0x8F, 0x1B, 0x7D, 0x4A, 0x10}};

// Carries a CVideoGraph as a COM object, so the document can hold it by IUnknown alone. The graph
// is a member and is torn down with the last reference. The private interface id is how
// DocumentVideoGraph recognises the object as this class.
class CDocumentVideo final : public IUnknown {
public:
    CDocumentVideo(CAudDocument* document, IVideoEnvironment& env, HRESULT* hr) : m_graph(document, nullptr, nullptr, env, hr) {}
    STDMETHODIMP QueryInterface(REFIID riid, void** object) override {
        if (!object) return E_POINTER;
        // Both ids give the same pointer. DocumentVideoGraph turns it back into a CDocumentVideo,
        // so no other interface may be answered under the private id.
        if (riid == IID_IUnknown || riid == IID_IDocumentVideo) {
            *object = this;
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++m_refs; }
    STDMETHODIMP_(ULONG) Release() override {
        const ULONG left = --m_refs;
        if (left == 0) delete this;
        return left;
    }
    CVideoGraph& Graph() { return m_graph; }

private:
    ~CDocumentVideo() = default;
    std::atomic<ULONG> m_refs{1};
    CVideoGraph m_graph;
};

}  // namespace

// On success the caller receives the one reference the object was created with. On failure *video
// is null.
HRESULT CreateDocumentVideo(CAudDocument* document, IVideoEnvironment& env, IUnknown** video) {
    if (!video) return E_POINTER;
    *video = nullptr;
    HRESULT hr = S_OK;
    auto* made = new (std::nothrow) CDocumentVideo(document, env, &hr);
    if (!made) return E_OUTOFMEMORY;
    if (FAILED(hr)) {
        // The object exists although its graph reported a failure. Its count is 1, so this Release
        // deletes it.
        made->Release();
        return hr;
    }
    *video = made;
    return S_OK;
}

// The pointer is borrowed and stays good while the document keeps its video object. Null is
// returned without a document, without a video object, or when that object does not know the
// private interface id.
CVideoGraph* DocumentVideoGraph(CAudDocument* document) {
    IUnknown* object = document ? document->GetVideoObject() : nullptr;
    CDocumentVideo* video = nullptr;
    if (!object || FAILED(object->QueryInterface(IID_IDocumentVideo, reinterpret_cast<void**>(&video)))) return nullptr;
    video->Release();  // the document holds it
    return &video->Graph();
}
