/*
 * Builds the end of a rendered graph: a renderer that accepts samples and drops them, and the
 * routine that connects a file's streams to such renderers. RenderFileInGraph adds the source,
 * collects its output pins, and gives each sound or picture stream a new renderer through
 * RenderPin. It counts the streams lost by kind, and those counts choose the result code.
 */
#include "platform/dshow/DefaultRenderers.h"

#include <new>
#include <vector>

#include "platform/dshow/BaseRenderer.h"
#include "platform/dshow/MediaFileSource.h"

#ifndef VFW_S_PARTIAL_RENDER
#define VFW_S_PARTIAL_RENDER _HRESULT_TYPEDEF_(0x00040242)
#define VFW_S_AUDIO_NOT_RENDERED _HRESULT_TYPEDEF_(0x00040258)
#define VFW_S_VIDEO_NOT_RENDERED _HRESULT_TYPEDEF_(0x00040257)
#endif

namespace {

class CDefaultRenderer final : public CBaseRenderer {
public:
    CDefaultRenderer(REFCLSID classId, bool video, HRESULT* hr)
        : CBaseRenderer(classId, video ? "Video Renderer" : "Default DirectSound Device", nullptr, hr), m_video(video) {}
    // A refusal is S_FALSE, which SUCCEEDED also accepts, so callers have to compare with S_OK.
    // Coded packets are refused in both modes, which leaves such a stream to be joined through a
    // decoder.
    HRESULT CheckMediaType(const AM_MEDIA_TYPE* type) override {
        if (!type) return E_POINTER;
        if (m_video) return type->majortype == MEDIATYPE_Video && type->subtype != MEDIASUBTYPE_CodedPackets ? S_OK : S_FALSE;
        return WaveFormatOf(type) && type->subtype != MEDIASUBTYPE_CodedPackets ? S_OK : S_FALSE;
    }
    // Nothing is drawn or played; the base has already waited for the sample's time, so the stream
    // still runs at the clock's pace.
    HRESULT DoRenderSample(IMediaSample*) override { return S_OK; }

private:
    bool m_video;
};

HRESULT Create(REFCLSID classId, bool video, IBaseFilter** filter) {
    return CreateRendererFilter<CDefaultRenderer>(filter, classId, video);
}

// The major type of the first type a pin offers; GUID_NULL when it offers none.
GUID OfferedMajorType(IPin* pin) {
    GUID major = GUID_NULL;
    IEnumMediaTypes* types = nullptr;
    if (FAILED(pin->EnumMediaTypes(&types)) || !types) return major;
    AM_MEDIA_TYPE* type = nullptr;
    if (types->Next(1, &type, nullptr) == S_OK && type) {
        major = type->majortype;
        DeleteMediaType(type);
    }
    types->Release();
    return major;
}

// The pin comes with the reference that Next added, which the caller releases; null when there is
// none.
IPin* FirstPin(IBaseFilter* filter) {
    IEnumPins* pins = nullptr;
    IPin* pin = nullptr;
    if (SUCCEEDED(filter->EnumPins(&pins)) && pins) {
        if (pins->Next(1, &pin, nullptr) != S_OK) pin = nullptr;
        pins->Release();
    }
    return pin;
}

// Connects out to a new default renderer of its kind, which stays in the graph when it joined.
bool RenderPin(IGraphBuilder* graph, IPin* out, bool video) {
    IBaseFilter* renderer = nullptr;
    if (FAILED(Create(video ? CLSID_DefaultVideoRenderer : CLSID_DefaultAudioRenderer, video, &renderer))) return false;
    bool joined = false;
    if (SUCCEEDED(graph->AddFilter(renderer, video ? kDefaultVideoRendererName : kDefaultAudioRendererName))) {
        if (IPin* in = FirstPin(renderer)) {
            joined = SUCCEEDED(graph->Connect(out, in));
            in->Release();
        }
        // A renderer that could not be connected is taken out again, so a failed stream leaves no
        // idle filter in the graph.
        if (!joined) graph->RemoveFilter(renderer);
    }
    renderer->Release();
    return joined;
}

}  // namespace

HRESULT CreateDefaultAudioRenderer(IBaseFilter** filter) { return Create(CLSID_DefaultAudioRenderer, false, filter); }

HRESULT CreateDefaultVideoRenderer(IBaseFilter** filter) { return Create(CLSID_DefaultVideoRenderer, true, filter); }

HRESULT RenderFileInGraph(IGraphBuilder* graph, LPCWSTR path) {
    if (!graph || !path) return E_POINTER;
    IBaseFilter* source = nullptr;
    HRESULT hr = graph->AddSourceFilter(path, path, &source);
    if (FAILED(hr)) return hr;
    std::vector<IPin*> outs;
    IEnumPins* pins = nullptr;
    if (SUCCEEDED(source->EnumPins(&pins)) && pins) {
        IPin* p = nullptr;
        // Output pins keep their reference until the second loop has dealt with them; the others
        // give it back at once.
        while (pins->Next(1, &p, nullptr) == S_OK) {
            PIN_DIRECTION direction = PINDIR_INPUT;
            if (SUCCEEDED(p->QueryDirection(&direction)) && direction == PINDIR_OUTPUT) outs.push_back(p);
            else p->Release();
        }
        pins->Release();
    }
    source->Release();
    int rendered = 0, audioLost = 0, videoLost = 0, otherLost = 0;
    for (IPin* out : outs) {
        const GUID major = OfferedMajorType(out);
        const bool video = major == MEDIATYPE_Video;
        if (major != MEDIATYPE_Audio && !video) ++otherLost;
        else if (RenderPin(graph, out, video)) ++rendered;
        else ++(video ? videoLost : audioLost);
        out->Release();
    }
    // This test comes first because a source without output pins has no losses either and would
    // otherwise pass as S_OK.
    if (rendered == 0) return VFW_E_CANNOT_CONNECT;
    if (audioLost + videoLost + otherLost == 0) return S_OK;
    // Example: pictures rendered and one of two sound streams lost gives audioLost 1 and the audio
    // code; one sound and one picture stream lost gives the partial code.
    if (otherLost == 0 && videoLost == 0) return VFW_S_AUDIO_NOT_RENDERED;
    if (otherLost == 0 && audioLost == 0) return VFW_S_VIDEO_NOT_RENDERED;
    return VFW_S_PARTIAL_RENDER;
}
