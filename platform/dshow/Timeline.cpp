/*
 * Holds an editing timeline in memory and builds a filter graph that plays it. A timeline owns
 * groups, a group owns tracks and a track owns sources; all three are the same node class, told
 * apart by m_type. The render engine reads those nodes directly: ConnectFrontEnd adds a source
 * filter per group and keeps one output pin for each, RenderOutputPins connects renderers to the
 * pins that are still free, and ScrapIt takes it all out again. Later edits to the timeline reach
 * the graph only through another ConnectFrontEnd. At the end, class factories make both objects
 * available through COM.
 */
#include "platform/dshow/Timeline.h"

#include <algorithm>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "platform/com/ClassRegistry.h"
#include "platform/com/StaticClassFactory.h"
#include "platform/dshow/BaseUnknown.h"
#include "platform/dshow/DefaultRenderers.h"
#include "platform/dshow/MediaFileSource.h"
#include "platform/dshow/TimelineSource.h"
#include "platform/dshow/VideoInfo.h"
#include "platform/dshow/VideoRenderer.h"

namespace {

// Clears the pointer as well, so a second call does nothing.
template <class T>
void ReleaseHeld(T*& p) {
    if (p) p->Release();
    p = nullptr;
}

// One node of a timeline: a group, a track or a source, answering the faces of its kind.
class CTimelineNode final : public CUnknown,
                            public IAMTimelineObj,
                            public IAMTimelineGroup,
                            public IAMTimelineComp,
                            public IAMTimelineTrack,
                            public IAMTimelineSrc {
public:
    explicit CTimelineNode(TIMELINE_MAJOR_TYPE type) : CUnknown("CTimelineNode", nullptr), m_type(type) {}
    ~CTimelineNode() override {
        // Gives back the reference taken when each child was inserted; a child that nobody else
        // holds goes with its parent.
        for (CTimelineNode* n : m_children) n->Release();
        FreeMediaType(m_mediaType);
    }

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** object) override {
        if (!object) return E_POINTER;
        // IUnknown is always answered through the same base. The class inherits it along several
        // paths, and COM compares objects by this one pointer.
        if (riid == IID_IUnknown || riid == IID_IAMTimelineObj)
            return GetInterface(static_cast<IAMTimelineObj*>(this), object);
        // Every node implements every interface in C++, so these checks on m_type are what stops a
        // track from being used as a group or a source.
        if (m_type == TIMELINE_MAJOR_TYPE_GROUP && riid == IID_IAMTimelineGroup)
            return GetInterface(static_cast<IAMTimelineGroup*>(this), object);
        if (m_type == TIMELINE_MAJOR_TYPE_GROUP && riid == IID_IAMTimelineComp)
            return GetInterface(static_cast<IAMTimelineComp*>(this), object);
        if (m_type == TIMELINE_MAJOR_TYPE_TRACK && riid == IID_IAMTimelineTrack)
            return GetInterface(static_cast<IAMTimelineTrack*>(this), object);
        if (m_type == TIMELINE_MAJOR_TYPE_SOURCE && riid == IID_IAMTimelineSrc)
            return GetInterface(static_cast<IAMTimelineSrc*>(this), object);
        *object = nullptr;
        return E_NOINTERFACE;
    }

    // IAMTimelineObj
    STDMETHODIMP GetTimelineType(TIMELINE_MAJOR_TYPE* type) override {
        if (!type) return E_POINTER;
        *type = m_type;
        return S_OK;
    }
    STDMETHODIMP SetStartStop(REFERENCE_TIME start, REFERENCE_TIME stop) override {
        // An empty span, with stop equal to start, is accepted; AddVideoGroup leaves such sources
        // out.
        if (start < 0 || stop < start) return E_INVALIDARG;
        m_start = start;
        m_stop = stop;
        return S_OK;
    }
    STDMETHODIMP GetStartStop(REFERENCE_TIME* start, REFERENCE_TIME* stop) override {
        if (!start || !stop) return E_POINTER;
        *start = m_start;
        *stop = m_stop;
        return S_OK;
    }

    // IAMTimelineGroup
    STDMETHODIMP SetMediaType(const AM_MEDIA_TYPE* type) override {
        if (!type) return E_POINTER;
        // The new type is built in a local copy and replaces the old one only after success, so a
        // refused or failed call leaves the group's type as it was.
        AM_MEDIA_TYPE copy{};
        HRESULT hr = S_OK;
        // The format block is checked here as well as the major type, because AddVideoGroup reads
        // the picture size and depth from it.
        if (type->majortype == MEDIATYPE_Video && VideoInfoOf(type)) {
            hr = CopyMediaType(&copy, type);
        } else if (type->majortype == MEDIATYPE_Audio && WaveFormatOf(type) &&
                   (type->subtype == MEDIASUBTYPE_PCM || type->subtype == MEDIASUBTYPE_IEEE_FLOAT)) {
            hr = CopyMediaType(&copy, type);
        } else if (type->majortype == MEDIATYPE_Audio && type->subtype == GUID_NULL && type->formattype == GUID_NULL) {
            // An audio type with neither subtype nor format gets 16-bit stereo PCM at 44100 Hz: 2
            // channels of 2 bytes make a block of 4, and 176400 bytes a second.
            WAVEFORMATEX w{};
            w.wFormatTag = WAVE_FORMAT_PCM;
            w.nChannels = 2;
            w.nSamplesPerSec = 44100;
            w.wBitsPerSample = 16;
            w.nBlockAlign = 4;
            w.nAvgBytesPerSec = 44100 * 4;
            hr = SetWaveMediaType(&copy, &w);
        } else {
            return VFW_E_INVALIDMEDIATYPE;
        }
        if (FAILED(hr)) return hr;
        // Frees only the format block of the old type; the struct itself is a member and takes
        // over the copy with its block.
        FreeMediaType(m_mediaType);
        m_mediaType = copy;
        m_hasType = true;
        return S_OK;
    }
    STDMETHODIMP GetMediaType(AM_MEDIA_TYPE* type) override {
        if (!type) return E_POINTER;
        *type = AM_MEDIA_TYPE{};
        // The caller's struct has been emptied by now, so it can be freed after a failure too.
        if (!m_hasType) return VFW_E_INVALIDMEDIATYPE;
        return CopyMediaType(type, &m_mediaType);
    }
    STDMETHODIMP SetOutputFPS(double fps) override {
        // Written as a negation so that a NaN is refused along with zero and negative rates.
        if (!(fps > 0.0)) return E_INVALIDARG;
        m_fps = fps;
        return S_OK;
    }
    STDMETHODIMP GetOutputFPS(double* fps) override {
        if (!fps) return E_POINTER;
        *fps = m_fps;
        return S_OK;
    }
    STDMETHODIMP SetPreviewMode(BOOL preview) override {
        m_preview = preview ? TRUE : FALSE;
        return S_OK;
    }
    STDMETHODIMP GetPreviewMode(BOOL* preview) override {
        if (!preview) return E_POINTER;
        *preview = m_preview;
        return S_OK;
    }
    STDMETHODIMP SetOutputBuffering(LONG buffers) override {
        // This is the lower bound only; AddVideoGroup caps the number when it builds the source.
        if (buffers < 2) return E_INVALIDARG;
        m_buffers = buffers;
        return S_OK;
    }
    STDMETHODIMP GetOutputBuffering(LONG* buffers) override {
        if (!buffers) return E_POINTER;
        *buffers = m_buffers;
        return S_OK;
    }

    // IAMTimelineComp
    STDMETHODIMP VTrackInsBefore(IAMTimelineObj* track, LONG priority) override {
        CTimelineNode* node = Of(track);
        // A node with a parent is refused, so a track belongs to one group at most and cannot be
        // inserted twice.
        if (!node || node->m_type != TIMELINE_MAJOR_TYPE_TRACK || node->m_parent) return E_INVALIDARG;
        // With three tracks, priority 1 inserts between the first and the second, 3 appends, and
        // -1 or 7 append as well.
        const size_t at = priority < 0 || size_t(priority) > m_children.size() ? m_children.size() : size_t(priority);
        m_children.insert(m_children.begin() + std::ptrdiff_t(at), node);
        node->AddRef();
        // Marks the track as placed. The parent's reference, taken above, is what keeps the track
        // alive once the caller lets go of it.
        node->m_parent = this;
        return S_OK;
    }
    STDMETHODIMP VTrackGetCount(LONG* count) override {
        if (!count) return E_POINTER;
        *count = LONG(m_children.size());
        return S_OK;
    }

    // IAMTimelineTrack
    STDMETHODIMP SrcAdd(IAMTimelineObj* source) override {
        CTimelineNode* node = Of(source);
        // Only sources go into a track, and each into one track only. They are kept in the order
        // added, not by time; AddVideoGroup sorts them when it needs to.
        if (!node || node->m_type != TIMELINE_MAJOR_TYPE_SOURCE || node->m_parent) return E_INVALIDARG;
        m_children.push_back(node);
        node->AddRef();
        node->m_parent = this;
        return S_OK;
    }
    // A track keeps its sources in the same list in which a group keeps its tracks, so one count
    // serves both.
    STDMETHODIMP GetSourcesCount(LONG* count) override { return VTrackGetCount(count); }

    // IAMTimelineSrc
    STDMETHODIMP SetMediaTimes(REFERENCE_TIME start, REFERENCE_TIME stop) override {
        if (start < 0 || stop < start) return E_INVALIDARG;
        m_mediaStart = start;
        m_mediaStop = stop;
        return S_OK;
    }
    STDMETHODIMP GetMediaTimes(REFERENCE_TIME* start, REFERENCE_TIME* stop) override {
        if (!start || !stop) return E_POINTER;
        *start = m_mediaStart;
        *stop = m_mediaStop;
        return S_OK;
    }
    STDMETHODIMP SetMediaName(BSTR name) override {
        if (!name) return E_POINTER;
        // The length comes from the string itself, so the name is taken whole without looking for
        // a terminator.
        m_name.assign(name, SysStringLen(name));
        return S_OK;
    }
    STDMETHODIMP GetMediaName(BSTR* name) override {
        if (!name) return E_POINTER;
        *name = SysAllocStringLen(m_name.c_str(), UINT(m_name.size()));
        // The string is a new allocation that the caller frees with SysFreeString.
        return *name ? S_OK : E_OUTOFMEMORY;
    }

    // Gets from an interface back to the node behind it. Null, or an object of another class,
    // gives null, which the callers turn into E_INVALIDARG.
    static CTimelineNode* Of(IUnknown* object) { return dynamic_cast<CTimelineNode*>(object); }

    TIMELINE_MAJOR_TYPE m_type;
    CTimelineNode* m_parent = nullptr;  // not held: the parent holds its children
    // Each child is referenced: tracks in a group, sources in a track, nothing in a source.
    std::vector<CTimelineNode*> m_children;
    REFERENCE_TIME m_start = 0, m_stop = 0;
    // The negative defaults mean that no media times were set; MediaStretch tests for them.
    REFERENCE_TIME m_mediaStart = -1, m_mediaStop = -1;
    std::u16string m_name;
    AM_MEDIA_TYPE m_mediaType{};
    bool m_hasType = false;
    double m_fps = 15.0;
    BOOL m_preview = TRUE;
    LONG m_buffers = 30;
    // Set while a timeline holds this group. Groups have no parent node, so this flag does for
    // them what m_parent does for tracks and sources.
    bool m_inTimeline = false;
};

// The latest stop of a group's sources.
REFERENCE_TIME GroupEnd(const CTimelineNode* group) {
    // Starting from 0 gives an empty group a length of 0. Sources that stop at 3 s on one track
    // and 5 s on another give 5 s.
    REFERENCE_TIME end = 0;
    for (const CTimelineNode* track : group->m_children)
        for (const CTimelineNode* source : track->m_children) end = std::max(end, source->m_stop);
    return end;
}

class CTimeline final : public CUnknown, public IAMTimeline {
public:
    CTimeline() : CUnknown("CTimeline", nullptr) {}
    ~CTimeline() override { ClearAllGroups(); }

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** object) override {
        if (!object) return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_IAMTimeline) return GetInterface(static_cast<IAMTimeline*>(this), object);
        *object = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP CreateEmptyNode(IAMTimelineObj** node, TIMELINE_MAJOR_TYPE type) override {
        if (!node) return E_POINTER;
        *node = nullptr;
        if (type != TIMELINE_MAJOR_TYPE_GROUP && type != TIMELINE_MAJOR_TYPE_TRACK && type != TIMELINE_MAJOR_TYPE_SOURCE)
            return E_NOTIMPL;
        auto* made = new (std::nothrow) CTimelineNode(type);
        if (!made) return E_OUTOFMEMORY;
        // A new node starts without references; GetInterface adds the first one, which belongs to
        // the caller.
        return GetInterface(static_cast<IAMTimelineObj*>(made), reinterpret_cast<void**>(node));
    }
    STDMETHODIMP AddGroup(IAMTimelineObj* group) override {
        CTimelineNode* node = CTimelineNode::Of(group);
        // The flag keeps a group from being added twice, to this timeline or to another.
        if (!node || node->m_type != TIMELINE_MAJOR_TYPE_GROUP || node->m_inTimeline) return E_INVALIDARG;
        // ConnectFrontEnd chooses between picture and sound by the group's media type, so a group
        // without one is turned away here.
        if (!node->m_hasType) return VFW_E_INVALIDMEDIATYPE;
        node->AddRef();
        node->m_inTimeline = true;
        m_groups.push_back(node);
        return S_OK;
    }
    STDMETHODIMP GetGroupCount(LONG* count) override {
        if (!count) return E_POINTER;
        *count = LONG(m_groups.size());
        return S_OK;
    }
    STDMETHODIMP GetGroup(IAMTimelineObj** group, LONG index) override {
        if (!group) return E_POINTER;
        *group = nullptr;
        if (index < 0 || size_t(index) >= m_groups.size()) return E_INVALIDARG;
        return GetInterface(static_cast<IAMTimelineObj*>(m_groups[size_t(index)]), reinterpret_cast<void**>(group));
    }
    STDMETHODIMP ClearAllGroups() override {
        for (CTimelineNode* g : m_groups) {
            // Cleared before the release, which may destroy the group. A group that its caller
            // still holds can then be added again.
            g->m_inTimeline = false;
            g->Release();
        }
        m_groups.clear();
        return S_OK;
    }
    STDMETHODIMP GetDuration(REFERENCE_TIME* duration) override {
        if (!duration) return E_POINTER;
        *duration = 0;
        // Groups play side by side, so the longest one sets the duration.
        for (const CTimelineNode* g : m_groups) *duration = std::max(*duration, GroupEnd(g));
        return S_OK;
    }

    // Lent to the render engine without references; the pointers last only as long as the groups
    // stay in the timeline.
    const std::vector<CTimelineNode*>& Groups() const { return m_groups; }

private:
    std::vector<CTimelineNode*> m_groups;
};

// The stretch of the file a source plays: its media times, or from the file's start for as long
// as it stands on the timeline.
void MediaStretch(const CTimelineNode* source, REFERENCE_TIME* start, REFERENCE_TIME* stop) {
    // A source standing from 2 s to 5 s without media times plays 0 to 3 s of its file; with media
    // times of 10 s to 13 s it plays those.
    const bool set = source->m_mediaStart >= 0 && source->m_mediaStop >= source->m_mediaStart;
    *start = set ? source->m_mediaStart : 0;
    *stop = set ? source->m_mediaStop : source->m_stop - source->m_start;
}

// Builds and takes down the graph for one timeline. The calls go in order: SetTimelineObject,
// optionally SetFilterGraph, ConnectFrontEnd, then RenderOutputPins or the caller's own
// connections from GetGroupOutputPin. m_added records the filters the engine put into the graph
// and m_outputs the pin of each group, and ScrapIt empties both.
class CRenderEngine final : public CUnknown, public IRenderEngine {
public:
    CRenderEngine() : CUnknown("CRenderEngine", nullptr) {}
    ~CRenderEngine() override {
        // Must come before the graph is released, since taking the filters out needs it.
        ScrapIt();
        ReleaseHeld(m_graph);
        ReleaseHeld(m_timeline);
    }

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** object) override {
        if (!object) return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_IRenderEngine) return GetInterface(static_cast<IRenderEngine*>(this), object);
        *object = nullptr;
        return E_NOINTERFACE;
    }

    STDMETHODIMP SetTimelineObject(IAMTimeline* timeline) override {
        if (!timeline) return E_POINTER;
        // The engine reads the nodes through CTimeline::Groups(), which another implementation of
        // the interface would not have.
        if (!dynamic_cast<CTimeline*>(timeline)) return E_INVALIDARG;
        // Setting the same timeline again keeps the graph that was built from it; a different one
        // scraps it first.
        if (timeline == m_timeline) return S_OK;
        ScrapIt();
        timeline->AddRef();
        ReleaseHeld(m_timeline);
        m_timeline = timeline;
        return S_OK;
    }
    STDMETHODIMP GetTimelineObject(IAMTimeline** timeline) override {
        if (!timeline) return E_POINTER;
        *timeline = m_timeline;
        // With no timeline set the caller gets null and S_OK.
        if (m_timeline) m_timeline->AddRef();
        return S_OK;
    }
    STDMETHODIMP SetFilterGraph(IGraphBuilder* graph) override {
        if (!graph) return E_POINTER;
        // The engine's filters sit in the present graph, and ScrapIt would look for them in the
        // new one. Call ScrapIt before changing graphs.
        if (!m_added.empty() || !m_outputs.empty()) return E_UNEXPECTED;
        graph->AddRef();
        ReleaseHeld(m_graph);
        m_graph = graph;
        return S_OK;
    }
    STDMETHODIMP GetFilterGraph(IGraphBuilder** graph) override {
        if (!graph) return E_POINTER;
        *graph = m_graph;
        if (m_graph) m_graph->AddRef();
        return S_OK;
    }
    STDMETHODIMP SetDynamicReconnectLevel(LONG level) override {
        // Read by AddVideoGroup, so a new level takes effect at the next ConnectFrontEnd.
        m_level = level;
        return S_OK;
    }
    STDMETHODIMP GetDynamicReconnectLevel(LONG* level) override {
        if (!level) return E_POINTER;
        *level = m_level;
        return S_OK;
    }

    STDMETHODIMP ConnectFrontEnd() override {
        // Without a timeline the cast gives null and the call ends here.
        auto* timeline = dynamic_cast<CTimeline*>(m_timeline);
        if (!timeline) return E_UNEXPECTED;
        // Each build starts from nothing, so calling this again after editing the timeline
        // replaces the old filters instead of adding to them.
        ScrapIt();
        // A graph made here stays for later builds; ScrapIt removes the filters but keeps the
        // graph.
        if (!m_graph) {
            HRESULT hr = CreateFilterGraph(IID_IGraphBuilder, reinterpret_cast<void**>(&m_graph));
            if (FAILED(hr)) return hr;
        }
        REFERENCE_TIME end = 0;
        // Video groups get the length of the whole timeline, not their own. With 6 s of pictures
        // and 10 s of sound, the picture source is planned for 10 s.
        timeline->GetDuration(&end);
        HRESULT hr = S_OK;
        for (const CTimelineNode* group : timeline->Groups()) {
            IPin* pin = nullptr;
            hr = group->m_mediaType.majortype == MEDIATYPE_Video ? AddVideoGroup(group, end, &pin) : AddAudioGroup(group, &pin);
            if (FAILED(hr)) break;
            // Pushed in group order, so that index 2 in GetGroupOutputPin is the timeline's third
            // group. The list takes over the pin's reference.
            m_outputs.push_back(pin);
        }
        // A group that fails takes the earlier ones with it: the graph never keeps part of a
        // build.
        if (FAILED(hr)) ScrapIt();
        return hr;
    }
    STDMETHODIMP RenderOutputPins() override {
        // The counts differ when ConnectFrontEnd has not run or failed, and also when a group was
        // added after it.
        if (!m_graph || m_outputs.size() != GroupCount()) return E_UNEXPECTED;
        for (IPin* pin : m_outputs) {
            IPin* peer = nullptr;
            // A pin that the caller has connected, perhaps to a file writer, is left alone. This
            // also makes a second call skip what the first one connected.
            if (SUCCEEDED(pin->ConnectedTo(&peer)) && peer) {
                peer->Release();
                continue;
            }
            if (!IsVideo(pin)) {
                // The sound goes to the graph's own renderer.
                IBaseFilter* renderer = nullptr;
                HRESULT hr = CreateDefaultAudioRenderer(&renderer);
                if (SUCCEEDED(hr)) hr = AddAndConnect(renderer, u"Default DirectSound Device", pin);
                // What was connected so far stays in place after a failure; ScrapIt removes it.
                if (FAILED(hr)) return hr;
                continue;
            }
            IBaseFilter* renderer = nullptr;
            HRESULT hr = CreateVideoRenderer(&renderer);
            if (SUCCEEDED(hr)) hr = AddAndConnect(renderer, kVideoRendererName, pin);
            if (FAILED(hr)) return hr;
        }
        return S_OK;
    }
    STDMETHODIMP GetGroupOutputPin(LONG group, IPin** pin) override {
        if (!pin) return E_POINTER;
        *pin = nullptr;
        // Separates a graph that is not built yet from an index out of range.
        if (m_outputs.empty() && GroupCount() > 0) return E_UNEXPECTED;
        if (group < 0 || size_t(group) >= m_outputs.size()) return E_INVALIDARG;
        *pin = m_outputs[size_t(group)];
        (*pin)->AddRef();
        return S_OK;
    }
    STDMETHODIMP ScrapIt() override {
        // The pins belong to the filters removed below, so their references are given back first.
        for (IPin* p : m_outputs) p->Release();
        m_outputs.clear();
        // Renderers and decoders behind the outputs go too: what the engine added, and what the
        // graph put between.
        for (auto it = m_added.rbegin(); it != m_added.rend(); ++it) {
            // Taken from the newest to the oldest, so renderers leave the graph before the sources
            // that feed them.
            if (m_graph) RemoveWithDownstream(*it);
            (*it)->Release();
        }
        m_added.clear();
        return S_OK;
    }

private:
    // Zero when there is no timeline, and the current number of groups otherwise, not the number
    // at the time of the build.
    size_t GroupCount() const {
        auto* timeline = dynamic_cast<CTimeline*>(m_timeline);
        return timeline ? timeline->Groups().size() : 0;
    }
    static bool IsVideo(IPin* pin) {
        AM_MEDIA_TYPE mt{};
        // Fails on an unconnected pin, which is the usual case when rendering. The pin is then
        // judged by the first type it offers, and one that offers none counts as sound.
        if (FAILED(pin->ConnectionMediaType(&mt))) {
            IEnumMediaTypes* types = nullptr;
            AM_MEDIA_TYPE* first = nullptr;
            ULONG n = 0;
            if (SUCCEEDED(pin->EnumMediaTypes(&types)) && types) {
                if (types->Next(1, &first, &n) != S_OK) first = nullptr;
                types->Release();
            }
            const bool video = first && first->majortype == MEDIATYPE_Video;
            DeleteMediaType(first);
            return video;
        }
        const bool video = mt.majortype == MEDIATYPE_Video;
        // This type is a local struct, so only its format block is freed, whereas the enumerated
        // type above was allocated whole.
        FreeMediaType(mt);
        return video;
    }
    // Takes over the filter's reference.
    HRESULT AddAndConnect(IBaseFilter* filter, LPCWSTR name, IPin* out) {
        HRESULT hr = m_graph->AddFilter(filter, name);
        if (FAILED(hr)) {
            filter->Release();
            return hr;
        }
        // Recorded as soon as the graph has the filter, so that ScrapIt can undo it even if the
        // connection below fails.
        m_added.push_back(filter);
        IEnumPins* pins = nullptr;
        IPin* in = nullptr;
        if (SUCCEEDED(filter->EnumPins(&pins)) && pins) {
            IPin* p = nullptr;
            ULONG n = 0;
            while (!in && pins->Next(1, &p, &n) == S_OK && n == 1) {
                // Preset to the direction not wanted, so a pin that fails to answer is not taken
                // for an input.
                PIN_DIRECTION d = PINDIR_OUTPUT;
                p->QueryDirection(&d);
                if (d == PINDIR_INPUT) in = p;
                else p->Release();
            }
            pins->Release();
        }
        if (!in) return VFW_E_CANNOT_CONNECT;
        // Connect may put filters of its own in between, such as a decoder. These are not in
        // m_added; RemoveWithDownstream finds them through the connections.
        hr = m_graph->Connect(out, in);
        in->Release();
        return hr;
    }
    // Removes a filter together with the decoders fed by it. The neighbours are collected first
    // because removing the filter breaks the connections that lead to them. For a source, a
    // decoder and a file writer in a row, the decoder goes first, then the source, and the writer
    // stays.
    void RemoveWithDownstream(IBaseFilter* filter) {
        std::vector<IBaseFilter*> downstream;
        IEnumPins* pins = nullptr;
        if (SUCCEEDED(filter->EnumPins(&pins)) && pins) {
            IPin* p = nullptr;
            ULONG n = 0;
            while (pins->Next(1, &p, &n) == S_OK && n == 1) {
                PIN_DIRECTION d = PINDIR_INPUT;
                p->QueryDirection(&d);
                IPin* peer = nullptr;
                PIN_INFO info{};
                // The pin information carries a reference to the filter. It is kept in downstream
                // until the filter has been removed, or released at once.
                if (d == PINDIR_OUTPUT && SUCCEEDED(p->ConnectedTo(&peer)) && peer && SUCCEEDED(peer->QueryPinInfo(&info)) &&
                    info.pFilter) {
                    // Only what sits between the engine's filters and their receivers: a writer or
                    // a renderer the caller connected stays in the graph.
                    if (IsDecoder(info.pFilter)) downstream.push_back(info.pFilter);
                    else info.pFilter->Release();
                }
                if (peer) peer->Release();
                p->Release();
            }
            pins->Release();
        }
        for (IBaseFilter* f : downstream) {
            // Goes down from each decoder in turn, so a chain of them is taken out from its far
            // end.
            RemoveWithDownstream(f);
            f->Release();
        }
        m_graph->RemoveFilter(filter);
    }
    static bool IsDecoder(IBaseFilter* filter) {
        // Only the audio decoder counts as belonging to the build; a filter that does not tell its
        // class is left in the graph.
        CLSID id{};
        return SUCCEEDED(filter->GetClassID(&id)) && (id == CLSID_MediaAudioDecoder);
    }

    // Translates the group's nodes into a plan for a single source filter that plays all its
    // tracks. A failure may leave that filter in m_added; ConnectFrontEnd then scraps it.
    HRESULT AddVideoGroup(const CTimelineNode* group, REFERENCE_TIME end, IPin** pin) {
        const VIDEOINFOHEADER* v = VideoInfoOf(&group->m_mediaType);
        if (!v) return VFW_E_INVALIDMEDIATYPE;
        TimelineVideoPlan plan;
        plan.width = v->bmiHeader.biWidth;
        // A negative height marks a picture stored from the top row down; the plan takes only the
        // size, so -480 becomes 480.
        plan.height = std::abs(v->bmiHeader.biHeight);
        plan.bits = v->bmiHeader.biBitCount;
        plan.fps = group->m_fps;
        // Caps what the group asked for: the default of 30 becomes 8, while 4 stays 4.
        plan.buffers = std::min<LONG>(group->m_buffers, 8);
        plan.duration = end;
        plan.dynamic = (m_level & CONNECTF_DYNAMIC_SOURCES) != 0;
        for (const CTimelineNode* track : group->m_children) {
            std::vector<TimelineClip> clips;
            for (const CTimelineNode* source : track->m_children) {
                TimelineClip c;
                c.start = source->m_start;
                c.stop = source->m_stop;
                MediaStretch(source, &c.mediaStart, &c.mediaStop);
                c.file = source->m_name;
                // Clips of no length are dropped here, so every clip in the plan has stop after
                // start.
                if (c.stop > c.start) clips.push_back(std::move(c));
            }
            // Sources are stored in the order they were added: one at 5 s followed by one at 0 s
            // comes out as 0 s, 5 s.
            std::sort(clips.begin(), clips.end(), [](const TimelineClip& a, const TimelineClip& b) { return a.start < b.start; });
            // Empty tracks are passed on too, so a track has the same index in the plan as in the
            // group.
            plan.tracks.push_back(std::move(clips));
        }
        IBaseFilter* source = nullptr;
        HRESULT hr = CreateTimelineVideoSource(plan, &source);
        if (FAILED(hr)) return hr;
        hr = m_graph->AddFilter(source, kTimelineVideoSourceName);
        if (FAILED(hr)) {
            source->Release();
            return hr;
        }
        // From here the list holds the reference that came with the new filter.
        m_added.push_back(source);
        return FirstOutput(source, pin);
    }

    HRESULT AddAudioGroup(const CTimelineNode* group, IPin** pin) {
        // Flattens the tracks, so it does not matter on which track the single source stands.
        std::vector<const CTimelineNode*> sources;
        for (const CTimelineNode* track : group->m_children)
            for (const CTimelineNode* s : track->m_children) sources.push_back(s);
        // Sound is taken as its one file gives it: several sources, or one placed later than
        // the start, would need mixing and resampling this engine does not do.
        if (sources.size() != 1 || sources[0]->m_start != 0) return E_NOTIMPL;
        const CTimelineNode* s = sources[0];
        IBaseFilter* filter = nullptr;
        HRESULT hr = m_graph->AddSourceFilter(s->m_name.c_str(), u"Audio source", &filter);
        if (FAILED(hr)) return hr;
        // AddSourceFilter returned the filter with a reference and already in the graph, so the
        // list must take it before anything else can fail.
        m_added.push_back(filter);
        REFERENCE_TIME mediaStart = 0, mediaStop = 0;
        MediaStretch(s, &mediaStart, &mediaStop);
        IMediaSeeking* seeking = nullptr;
        if (SUCCEEDED(filter->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&seeking)))) {
            LONGLONG length = 0;
            if (SUCCEEDED(seeking->GetDuration(&length)) && mediaStop < length) {
                LONGLONG from = mediaStart, to = mediaStop;
                seeking->SetPositions(&from, AM_SEEKING_AbsolutePositioning, &to, AM_SEEKING_AbsolutePositioning);
            }
            seeking->Release();
        }
        IPin* out = nullptr;
        // A media file may offer pictures as well, so the pin is picked by its type and not by its
        // place.
        hr = FindPinOf(filter, MEDIATYPE_Audio, &out);
        if (FAILED(hr)) return hr;
        // The group's output is the pin returned from this call, which is why out can be released
        // whatever the result.
        hr = ConnectToAudioDecoder(m_graph, out, pin);
        out->Release();
        return hr;
    }

    static HRESULT FirstOutput(IBaseFilter* filter, IPin** pin) { return FindPinOf(filter, GUID_NULL, pin); }
    // The first output pin whose first offer has the major type (any: GUID_NULL).
    static HRESULT FindPinOf(IBaseFilter* filter, const GUID& major, IPin** pin) {
        *pin = nullptr;
        IEnumPins* pins = nullptr;
        HRESULT hr = filter->EnumPins(&pins);
        if (FAILED(hr)) return hr;
        IPin* p = nullptr;
        ULONG n = 0;
        while (!*pin && pins->Next(1, &p, &n) == S_OK && n == 1) {
            PIN_DIRECTION d = PINDIR_INPUT;
            p->QueryDirection(&d);
            bool take = d == PINDIR_OUTPUT;
            // Without a wanted type the first output pin is taken, and its media types are not
            // asked for at all.
            if (take && major != GUID_NULL) {
                IEnumMediaTypes* types = nullptr;
                AM_MEDIA_TYPE* first = nullptr;
                ULONG got = 0;
                if (SUCCEEDED(p->EnumMediaTypes(&types)) && types) {
                    if (types->Next(1, &first, &got) != S_OK) first = nullptr;
                    types->Release();
                }
                // Only the first type on offer is compared; a pin that offers none does not match.
                take = first && first->majortype == major;
                DeleteMediaType(first);
            }
            // The chosen pin keeps the reference it came with, which passes to the caller.
            if (take) *pin = p;
            else p->Release();
        }
        pins->Release();
        return *pin ? S_OK : VFW_E_UNSUPPORTED_STREAM;
    }

    // Referenced, and always a CTimeline, since SetTimelineObject accepts nothing else.
    IAMTimeline* m_timeline = nullptr;
    IGraphBuilder* m_graph = nullptr;
    LONG m_level = 0;
    std::vector<IPin*> m_outputs;       // one per group, referenced
    std::vector<IBaseFilter*> m_added;  // in the graph, referenced
};

// Creator for the class factory. The object is made with one reference, the query adds the
// caller's, and the release drops the first, so an unsupported riid destroys the new object again.
HRESULT CreateTimelineFace(REFIID riid, void** object) {
    IAMTimeline* timeline = nullptr;
    HRESULT hr = CreateTimeline(&timeline);
    if (FAILED(hr)) return hr;
    hr = timeline->QueryInterface(riid, object);
    timeline->Release();
    return hr;
}

// Works like CreateTimelineFace, for the render engine.
HRESULT CreateRenderEngineFace(REFIID riid, void** object) {
    IRenderEngine* engine = nullptr;
    HRESULT hr = CreateRenderEngine(&engine);
    if (FAILED(hr)) return hr;
    hr = engine->QueryInterface(riid, object);
    engine->Release();
    return hr;
}

}  // namespace

HRESULT CreateTimeline(IAMTimeline** timeline) {
    if (!timeline) return E_POINTER;
    *timeline = nullptr;
    auto* made = new (std::nothrow) CTimeline();
    if (!made) return E_OUTOFMEMORY;
    // A new object has no reference until GetInterface adds the caller's.
    return GetInterface(static_cast<IAMTimeline*>(made), reinterpret_cast<void**>(timeline));
}

HRESULT CreateRenderEngine(IRenderEngine** engine) {
    if (!engine) return E_POINTER;
    *engine = nullptr;
    auto* made = new (std::nothrow) CRenderEngine();
    if (!made) return E_OUTOFMEMORY;
    return GetInterface(static_cast<IRenderEngine*>(made), reinterpret_cast<void**>(engine));
}

HRESULT RegisterTimelineClasses() {
    // Static because COM keeps using the factories after this function returns.
    static CStaticClassFactory<CreateTimelineFace> timelines;
    static CStaticClassFactory<CreateRenderEngineFace> engines;
    static std::once_flag once;
    static HRESULT result = S_OK;
    // Later calls, from other threads too, return the first call's result without registering
    // again, even when that was a failure.
    std::call_once(once, [] {
        // The cookies are not kept, so nothing here revokes the registrations.
        DWORD cookie = 0;
        result = CoRegisterClassObject(CLSID_AMTimeline, &timelines, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie);
        // The engine is registered only after the timeline, so a success covers both classes.
        if (SUCCEEDED(result))
            result = CoRegisterClassObject(CLSID_RenderEngine, &engines, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie);
    });
    return result;
}
