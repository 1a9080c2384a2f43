/*
 * Runs a range of a clip through a borrowed time-stretch filter so that the filter can report
 * pitches to a sink. DetectClipPitch sets up the filter, then builds a temporary graph in which a
 * CPlugInSrc reads the clip, the filter analyses it and a CPlugInDst discards the output.
 * RunPlugInGraph drives that graph while Counter tallies the frames sent. Once the source and
 * renderer exist, success and failure share one teardown: stop, disconnect, remove, release.
 */
#include "audio/dxframework/offline/ClipPitch.h"

#include <atomic>
#include <memory>
#include <new>
#include <string>

#include "audio/clips/AudClip.h"
#include "audio/dxframework/offline/AudAMFilterImp.h"
#include "audio/dxframework/offline/AudDataSource.h"
#include "audio/dxframework/offline/PlugInFilters.h"
#include "audio/engine/EngineError.h"
#include "audio/engine/EngineRoot.h"
#include "foundation/DebugLog.h"
#include "platform/dshow/FilterGraph.h"

namespace {

struct Counter final : ISourceAdvise {
    LONGLONG frames = 0;
    LONG Advise(LONG n) override {
        frames += n;
        return n;
    }
};

struct ClipPitchFaceRelease {
    void operator()(IUnknown* p) const { p->Release(); }
};

template <class T>
void ReleaseOf(T*& p) {
    if (p) p->Release();
    p = nullptr;
}

// The filter's pin of that name (a reference), or null.
IPin* PinNamed(IBaseFilter* filter, const char16_t* name) {
    IEnumPins* e = nullptr;
    if (FAILED(filter->EnumPins(&e)) || !e) return nullptr;
    IPin* found = nullptr;
    IPin* p = nullptr;
    ULONG got = 0;
    while (!found && e->Next(1, &p, &got) == S_OK && got == 1) {
        PIN_INFO info{};
        if (SUCCEEDED(p->QueryPinInfo(&info))) {
            // QueryPinInfo hands back a counted filter pointer; without this release every pin
            // examined would leave a reference on the filter.
            if (info.pFilter) info.pFilter->Release();
            // A match keeps the reference that Next gave it, which passes to the caller; other
            // pins are released below.
            if (std::u16string(info.achName) == name) found = p;
        }
        if (found != p) p->Release();
    }
    e->Release();
    return found;
}

}  // namespace

// Adding 14 after the first remainder brings negatives into range: -1 gives 13 and 15 gives 1. 28
// gives 0, so the clip decides: clip type 16 yields 2, while 0 or a negative one yields 0.
LONG PitchSourceType(LONG sourceType, LONG clipType) {
    auto inRange = [](LONG t) { return (t % 14 + 14) % 14; };
    const LONG t = inRange(sourceType);
    if (t != 0) return t;
    return clipType > 0 ? inRange(clipType) : 0;
}

BOOL DetectClipPitch(IUnknown* stretchFilter, const CAudClip& clip, LONG start, LONG end, double first, double second,
                     IPitchAdviseSink* sink, LONG sourceType, CAudProgressAdvise* progress) {
    ITimeStretch* face = nullptr;
    if (!stretchFilter || FAILED(stretchFilter->QueryInterface(IID_ITimeStretch, reinterpret_cast<void**>(&face))) ||
        !face) {
        static std::atomic<bool> logged{false};
        LogAbsentOnce(logged, g_audioEngineLog, "time-stretch filter absent: no pitch detection");
        return FALSE;
    }
    // Declared before the withdrawal guard below, so it is destroyed after it: the sink is cleared
    // while this reference still keeps the face alive.
    std::unique_ptr<ITimeStretch, ClipPitchFaceRelease> held(face);
    if (start < 0 || start > end || end > clip.GetLength()) return SetLastEngineErrorWord(E_INVALIDARG), FALSE;
    ITimeStretch* stretch = face;
    HRESULT hr = stretch->put_SourceType(PitchSourceType(sourceType, clip.GetSourceType()));
    if (SUCCEEDED(hr)) hr = stretch->put_TimeRatio(1.0);
    if (SUCCEEDED(hr)) hr = stretch->put_PitchShift(0.0);
    if (SUCCEEDED(hr)) hr = stretch->put_Algorithm(1);
    if (SUCCEEDED(hr)) hr = stretch->put_PitchRange(first, second);
    if (SUCCEEDED(hr)) hr = stretch->put_PitchSink(sink);
    if (FAILED(hr)) {
        // The guard does not exist yet on this path, so the sink is cleared by hand.
        stretch->put_PitchSink(nullptr);
        return SetLastEngineErrorWord(hr), FALSE;
    }
    // The filter keeps no reference to the sink: it is withdrawn before this returns.
    struct SinkWithdrawal {
        ITimeStretch* face;
        ~SinkWithdrawal() { face->put_PitchSink(nullptr); }
    } withdrawal{stretch};

    WAVEFORMATEX clipFormat{};
    if (!clip.GetImp() || !clip.GetImp()->CopyWaveFormat(&clipFormat, sizeof clipFormat) || clipFormat.nSamplesPerSec == 0)
        return SetLastEngineErrorWord(AUDERR_CLIP_FORMAT), FALSE;
    // One channel (a stereo clip's average) of floats, the only samples the source delivers.
    const WAVEFORMATEX format = FloatWaveFormat(1, LONG(clipFormat.nSamplesPerSec));
    // This one type is used for both connections, so the filter must take and give the same mono
    // float format. Its format block is freed on each path after this point.
    AM_MEDIA_TYPE type{};
    if (FAILED(SetWaveMediaTypeFormat(&type, format.wFormatTag, format.nChannels, format.nSamplesPerSec,
                                      format.wBitsPerSample, nullptr))) return SetLastEngineErrorWord(E_OUTOFMEMORY), FALSE;

    // The stream and renderer hold plain pointers to these two locals, so both filters must be let
    // go before the function returns.
    CAudioEventSource data(&clip, -1);
    Counter counter;
    HRESULT made = S_OK;
    // New filters start with a reference count of zero; the AddRef makes the count one, so that
    // ReleaseOf destroys the object. The constructor reports trouble through made, which is
    // checked before Stream() is used.
    CPlugInSrc* source = new (std::nothrow) CPlugInSrc(nullptr, &made, format, kPlugInSourceBufferBytes);
    if (source) source->AddRef();
    CPlugInDst* renderer = nullptr;
    if (source && SUCCEEDED(made)) {
        // PrepareOutput is not called on this renderer, and DoRenderSample accepts and ignores
        // blocks until it has been.
        renderer = new (std::nothrow) CPlugInDst(nullptr, &made, nullptr, nullptr, LONG(format.nSamplesPerSec));
        if (renderer) renderer->AddRef();
    }
    if (!source || !renderer || FAILED(made)) {
        ReleaseOf(renderer);
        ReleaseOf(source);
        FreeMediaType(type);
        return SetLastEngineErrorWord(FAILED(made) ? made : E_OUTOFMEMORY), FALSE;
    }
    source->Stream()->SetSource(&data, start, end);
    source->Stream()->SetAdvise(&counter);
    // The renderer is given no files: what the filter passes on is dropped.
    renderer->SetRegion(&data, start, end);

    EngineMessage message;
    EngineMessageInitFromResource(message, progress, kPitchProgressText, 1);

    IGraphBuilder* graph = nullptr;
    IBaseFilter* plugIn = nullptr;
    IPin* in = nullptr;
    IPin* out = nullptr;
    IMediaControl* control = nullptr;
    IMediaEvent* events = nullptr;
    bool built = false;
    // The chain stops at the first failure and leaves the later pointers null, which the teardown
    // tests for.
    if (SUCCEEDED(CreateFilterGraph(IID_IGraphBuilder, reinterpret_cast<void**>(&graph))) && graph &&
        SUCCEEDED(stretchFilter->QueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(&plugIn))) && plugIn) {
        in = PinNamed(plugIn, u"In");
        out = PinNamed(plugIn, u"Out");
        built = in && out && SUCCEEDED(graph->AddFilter(source, u"Src")) && SUCCEEDED(graph->AddFilter(renderer, u"Dst")) &&
                SUCCEEDED(graph->AddFilter(plugIn, u"Stretch")) &&
                SUCCEEDED(graph->ConnectDirect(source->Stream(), in, &type)) &&
                SUCCEEDED(graph->ConnectDirect(out, renderer->InputPin(), &type)) &&
                SUCCEEDED(graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control))) && control &&
                SUCCEEDED(graph->QueryInterface(IID_IMediaEvent, reinterpret_cast<void**>(&events))) && events;
    }
    HRESULT result = E_FAIL;
    if (built) {
        source->Stream()->SetGraphConnected(TRUE);
        result = RunPlugInGraph(control, events, source->Stream(), message, &counter.frames, LONGLONG(end) - start, nullptr);
    }

    // Whatever was built is taken down; the filter stays the engine's.
    if (control) control->Stop();
    ReleaseOf(events);
    ReleaseOf(control);
    if (graph) {
        // Disconnect breaks only the pin it is given, so both ends of each connection are named.
        if (in) graph->Disconnect(in);
        graph->Disconnect(source->Stream());
        if (out) graph->Disconnect(out);
        graph->Disconnect(renderer->InputPin());
        graph->RemoveFilter(source);
        graph->RemoveFilter(renderer);
        if (plugIn) graph->RemoveFilter(plugIn);
    }
    ReleaseOf(in);
    ReleaseOf(out);
    ReleaseOf(plugIn);
    ReleaseOf(graph);
    // Stored after the teardown, so that the run's result, S_OK included, replaces whatever error
    // word was there.
    SetLastEngineErrorWord(result);
    EngineMessageShow(message);
    ReleaseOf(renderer);
    ReleaseOf(source);
    FreeMediaType(type);
    return SUCCEEDED(result);
}
