// The graph utilities over graphs of files ffmpeg made: tearing branches down, finding the
// source, the demultiplexer and pins, what pins carry; the device listing over a registered
// device enumerator.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/PtrToPtrDict.h"
#include "platform/com/ClassRegistry.h"
#include "platform/com/ComObject.h"
#include "platform/com/Variant.h"
#include "platform/dshow/BaseFilter.h"
#include "platform/dshow/BaseRenderer.h"
#include "platform/dshow/DefaultRenderers.h"
#include "platform/dshow/MediaFileSource.h"
#include "platform/dshow/PropertyBag.h"
#include "platform/win/Text.h"
#include "tests/support/RunTool.h"
#include "tests/video/media/MediaFiles.h"
#include "tests/video/media/MediaGraphRig.h"
#include "video/media/GraphUtils.h"

namespace {

// Takes whatever it is offered: a branch end for streams no default renderer takes.
class CAnyRenderer final : public CBaseRenderer {
public:
    CAnyRenderer() : CBaseRenderer(GUID_NULL, "any", nullptr, &m_hr) {}
    HRESULT CheckMediaType(const AM_MEDIA_TYPE*) override { return S_OK; }
    // Samples are accepted and dropped, since these tests look at connections and not at pictures.
    HRESULT DoRenderSample(IMediaSample*) override { return S_OK; }

private:
    HRESULT m_hr = S_OK;
};

// A base class and not a member, because bases are constructed before members: listed ahead of
// CBaseFilter, it has the critical section initialised when that constructor receives its address,
// and deletes it after the filter's base is gone.
struct FilterLock {
    FilterLock() { InitializeCriticalSection(&cs); }
    ~FilterLock() { DeleteCriticalSection(&cs); }
    CRITICAL_SECTION cs;
};

// A filter of two input pins and nothing else.
class CTwoInputs final : private FilterLock, public CBaseFilter {
public:
    CTwoInputs() : CBaseFilter("two inputs", nullptr, &cs, GUID_NULL), m_a(this, u"a"), m_b(this, u"b") {}
    int GetPinCount() override { return 2; }
    // Pins are numbered from 0 here, and a number out of range gives null. The pins are members,
    // so they live exactly as long as the filter.
    CBasePin* GetPin(int n) override { return n == 0 ? &m_a : n == 1 ? &m_b : nullptr; }

private:
    struct Pin final : CBaseInputPin {
        // The pin shares its filter's lock and does not bring one of its own.
        Pin(CTwoInputs* f, LPCWSTR name) : CBaseInputPin("in", f, &f->cs, &hr, name) {}
        HRESULT CheckMediaType(const AM_MEDIA_TYPE*) override { return S_OK; }
        HRESULT hr = S_OK;
    };
    Pin m_a, m_b;
};

using videotest::Graph;

// The n-th pin of a filter in the given direction, referenced.
IPin* PinOf(IBaseFilter* f, PIN_DIRECTION d, REFGUID major, int n = 1) {
    // n counts from 1, and GUID_NULL accepts pins of any major type. A failed search is reported
    // but does not end the test, so the result can be null; otherwise the caller releases it.
    IPin* p = nullptr;
    EXPECT_EQ(S_OK, FindPinByMajorType(f, d, major, n, &p));
    return p;
}

// The first input pin, with a reference the caller has to release.
IPin* InputOf(IBaseFilter* f) { return PinOf(f, PINDIR_INPUT, GUID_NULL); }

// ConnectedTo fails on an unconnected pin and otherwise hands out a reference to the peer, which
// is dropped here since only the fact of a connection matters.
bool Connected(IPin* p) {
    IPin* peer = nullptr;
    if (FAILED(p->ConnectedTo(&peer)) || !peer) return false;
    peer->Release();
    return true;
}

// The filter at the other end of a connection, or null when there is none. QueryPinInfo references
// the filter and that reference is given back before returning, so the pointer is borrowed: it is
// good for comparing, and for calls only while the graph holds the filter.
IBaseFilter* OwnerOfPeer(IPin* p) {
    IPin* peer = nullptr;
    if (FAILED(p->ConnectedTo(&peer)) || !peer) return nullptr;
    PIN_INFO info{};
    peer->QueryPinInfo(&info);
    peer->Release();
    if (info.pFilter) info.pFilter->Release();
    return info.pFilter;
}

// Looks a file up by the name in the list, such as "mkv, sound"; an unknown name gives null.
const videotest::MediaFile* FileOf(const char* name) {
    for (const auto& f : videotest::MediaFiles())
        if (f.name == name) return &f;
    return nullptr;
}

// A macro and not a function, because ASSERT_FALSE returns from the function it stands in, and it
// is the test body that has to end.
#define REQUIRE_MEDIA_FILES()                                        \
    TALVO_REQUIRE_COMMAND("ffmpeg");                                 \
    ASSERT_FALSE(videotest::MediaFiles().empty()) << "ffmpeg failed"

// The source of path with its video stream ending at a renderer that takes the coded pictures
// (no picture decoder needed) and its sound, when it has any, decoded to the default renderer.
IBaseFilter* AddSourceWithBranches(Graph& graph, const std::string& path, IBaseFilter** videoEnd) {
    // The source is returned with a reference the caller releases, while videoEnd is borrowed from
    // the graph and must not be released. A file with sound gives four filters: source, picture
    // end, sound decoder and sound renderer. One without gives the first two.
    IBaseFilter* source = nullptr;
    EXPECT_EQ(S_OK, graph.g->AddSourceFilter(Utf8ToUtf16(path).c_str(), Utf8ToUtf16(path).c_str(), &source));
    auto* any = new CAnyRenderer();
    any->AddRef();
    EXPECT_TRUE(SUCCEEDED(graph.g->AddFilter(any, u"any")));
    IPin* video = PinOf(source, PINDIR_OUTPUT, MEDIATYPE_Video);
    IPin* in = InputOf(any);
    // ConnectDirect puts no filter in between, so the renderer gets the coded stream itself.
    EXPECT_EQ(S_OK, graph.g->ConnectDirect(video, in, nullptr));
    in->Release();
    video->Release();
    IPin* audio = nullptr;
    // Searched directly and not through PinOf, which would report a missing sound stream as a
    // failure; here it just means a file without sound.
    if (SUCCEEDED(FindPinByMajorType(source, PINDIR_OUTPUT, MEDIATYPE_Audio, 1, &audio))) {
        IBaseFilter* renderer = nullptr;
        EXPECT_EQ(S_OK, CreateDefaultAudioRenderer(&renderer));
        graph.g->AddFilter(renderer, kDefaultAudioRendererName);
        IPin* rin = InputOf(renderer);
        // Connect, unlike ConnectDirect, may add filters on the way, and this is how the decoder
        // enters the graph.
        EXPECT_EQ(S_OK, graph.g->Connect(audio, rin));
        rin->Release();
        renderer->Release();
        audio->Release();
    }
    *videoEnd = any;
    any->Release();  // the graph holds it
    return source;
}

}  // namespace

TEST(GraphUtils, RenderFileGivesEveryFileASourceNamedAfterItAndItsSoundARenderer) {
    REQUIRE_MEDIA_FILES();
    for (const auto& file : videotest::MediaFiles()) {
        SCOPED_TRACE(file.name);
        Graph graph;
        // For a file without sound this result is not judged, since its pictures may find no
        // default renderer. The source must be in the graph all the same.
        const HRESULT hr = graph.g->RenderFile(Utf8ToUtf16(file.path).c_str(), nullptr);
        IBaseFilter* source = graph.Source(file.path);
        ASSERT_NE(source, nullptr);
        IBaseFilter* found = nullptr;
        if (file.audio) {
            EXPECT_TRUE(SUCCEEDED(hr)) << std::hex << hr;
            IBaseFilter* renderer = nullptr;
            EXPECT_EQ(S_OK, graph.g->FindFilterByName(kDefaultAudioRendererName, &renderer));
            if (renderer) renderer->Release();
            // Finding the source takes a connected output, so this is asked just for files whose
            // sound reaches a renderer.
            EXPECT_EQ(S_OK, FindSourceFilter(graph.g, &found));
            EXPECT_EQ(found, source);
        }
        if (found) found->Release();
        source->Release();
    }
}

TEST(GraphUtils, ARenderedFileRunsToItsEnd) {
    REQUIRE_MEDIA_FILES();
    for (const char* name : {"avi, sound", "mp4, sound"}) {
        SCOPED_TRACE(name);
        Graph graph;
        ASSERT_TRUE(SUCCEEDED(graph.g->RenderFile(Utf8ToUtf16(FileOf(name)->path).c_str(), nullptr)));
        IMediaFilter* filter = nullptr;
        IMediaControl* control = nullptr;
        IMediaEvent* events = nullptr;
        graph.g->QueryInterface(IID_IMediaFilter, reinterpret_cast<void**>(&filter));
        graph.g->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control));
        graph.g->QueryInterface(IID_IMediaEvent, reinterpret_cast<void**>(&events));
        ASSERT_TRUE(filter && control && events);
        // Without a clock the renderers do not wait for each sample's time, so the file need not
        // play at its natural speed.
        ASSERT_EQ(S_OK, filter->SetSyncSource(nullptr));  // as fast as the filters go
        ASSERT_TRUE(SUCCEEDED(control->Run()));
        LONG code = 0;
        // The wait is bounded at 60,000 ms, so a graph that stalls fails the test and does not
        // hang it. The code is checked as well, because an abort through an error also ends the
        // wait.
        EXPECT_EQ(S_OK, events->WaitForCompletion(60000, &code));
        EXPECT_EQ(code, EC_COMPLETE);
        control->Stop();
        events->Release();
        control->Release();
        filter->Release();
    }
}

TEST(GraphUtils, RemoveDownstreamTakesTheBranchBehindAnOutputAndLeavesItsFilter) {
    REQUIRE_MEDIA_FILES();
    const auto* file = FileOf("mkv, sound");
    ASSERT_NE(file, nullptr);
    Graph graph;
    IBaseFilter* videoEnd = nullptr;
    IBaseFilter* source = AddSourceWithBranches(graph, file->path, &videoEnd);
    IPin* audio = PinOf(source, PINDIR_OUTPUT, MEDIATYPE_Audio);
    // Borrowed: after the removal below this pointer is used for comparison and no longer called.
    IBaseFilter* decoder = OwnerOfPeer(audio);
    ASSERT_NE(decoder, nullptr);
    const size_t before = graph.Filters().size();
    ASSERT_EQ(before, 4u);  // source, picture end, sound decoder, sound renderer

    // Of the four filters the decoder and the renderer go, which leaves the source and the picture
    // end. The picture branch hangs on another output of the same source and must not be touched.
    EXPECT_EQ(S_OK, RemoveDownstream(graph.g, audio));
    EXPECT_FALSE(Connected(audio));
    EXPECT_TRUE(graph.Holds(source));
    EXPECT_TRUE(graph.Holds(videoEnd));
    EXPECT_FALSE(graph.Holds(decoder));
    EXPECT_EQ(graph.Filters().size(), 2u);
    // An output with nothing behind it: S_FALSE, nothing changes.
    EXPECT_EQ(S_FALSE, RemoveDownstream(graph.g, audio));
    EXPECT_EQ(graph.Filters().size(), 2u);
    EXPECT_EQ(E_INVALIDARG, RemoveDownstream(nullptr, audio));
    EXPECT_EQ(E_INVALIDARG, RemoveDownstream(graph.g, nullptr));
    // From an input pin the peer is an output: both ends are left disconnected.
    IPin* video = PinOf(source, PINDIR_OUTPUT, MEDIATYPE_Video);
    IPin* endIn = InputOf(videoEnd);
    // The call is refused and has still broken the connection, so E_INVALIDARG does not mean here
    // that the graph is unchanged.
    EXPECT_EQ(E_INVALIDARG, RemoveDownstream(graph.g, endIn));
    EXPECT_FALSE(Connected(video));
    EXPECT_FALSE(Connected(endIn));
    endIn->Release();
    video->Release();
    audio->Release();
    source->Release();
}

TEST(GraphUtils, RemoveDownstreamLeavesNoOtherBranchJoinedToAFilterThatGoes) {
    REQUIRE_MEDIA_FILES();
    Graph graph;
    IBaseFilter* first = nullptr;
    IBaseFilter* second = nullptr;
    graph.g->AddSourceFilter(Utf8ToUtf16(FileOf("mkv, sound")->path).c_str(), u"first", &first);
    graph.g->AddSourceFilter(Utf8ToUtf16(FileOf("avi, sound")->path).c_str(), u"second", &second);
    ASSERT_TRUE(first && second);
    auto* mixer = new CTwoInputs();
    // The test's own reference keeps the mixer alive after the graph has let it go, so that its
    // pins can still be released at the end.
    mixer->AddRef();
    ASSERT_TRUE(SUCCEEDED(graph.g->AddFilter(mixer, u"mixer")));
    IPin* a = PinOf(first, PINDIR_OUTPUT, MEDIATYPE_Audio);
    IPin* b = PinOf(second, PINDIR_OUTPUT, MEDIATYPE_Audio);
    // Both outputs end in the same filter, at its first and second input. Removing the branch of
    // one therefore takes away a filter the other still uses.
    IPin* inA = PinOf(mixer, PINDIR_INPUT, GUID_NULL, 1);
    IPin* inB = PinOf(mixer, PINDIR_INPUT, GUID_NULL, 2);
    ASSERT_EQ(S_OK, graph.g->ConnectDirect(a, inA, nullptr));
    ASSERT_EQ(S_OK, graph.g->ConnectDirect(b, inB, nullptr));
    EXPECT_EQ(S_OK, RemoveDownstream(graph.g, a));
    EXPECT_FALSE(graph.Holds(mixer));
    EXPECT_FALSE(Connected(a));
    // Removing the mixer has to undo its remaining connections too. The second source stays in the
    // graph, but its output must be free again.
    EXPECT_FALSE(Connected(b)) << "the other branch still points at the removed filter";
    EXPECT_TRUE(graph.Holds(second));
    for (IPin* p : {a, b, inA, inB}) p->Release();
    mixer->Release();
    first->Release();
    second->Release();
}

TEST(GraphUtils, RemoveDownstreamExceptTypeKeepsTheFirstSoundOutputAndRemovesThePictures) {
    REQUIRE_MEDIA_FILES();
    for (const char* name : {"mp4, sound", "avi, sound"}) {
        SCOPED_TRACE(name);
        const auto* file = FileOf(name);
        ASSERT_NE(file, nullptr);
        Graph graph;
        IBaseFilter* videoEnd = nullptr;
        IBaseFilter* source = AddSourceWithBranches(graph, file->path, &videoEnd);
        // Receives the surviving output with a reference of its own, released below along with the
        // one from PinOf, although both name the same pin.
        IPin* kept = nullptr;
        EXPECT_EQ(S_OK, RemoveDownstreamExceptType(graph.g, MEDIATYPE_Audio, source, &kept));
        ASSERT_NE(kept, nullptr);
        IPin* audio = PinOf(source, PINDIR_OUTPUT, MEDIATYPE_Audio);
        EXPECT_EQ(kept, audio);
        EXPECT_TRUE(Connected(kept));
        EXPECT_FALSE(graph.Holds(videoEnd));
        IPin* video = PinOf(source, PINDIR_OUTPUT, MEDIATYPE_Video);
        EXPECT_FALSE(Connected(video));
        // Without an out pin the sound stays all the same.
        EXPECT_EQ(S_OK, RemoveDownstreamExceptType(graph.g, MEDIATYPE_Audio, source, nullptr));
        EXPECT_TRUE(Connected(audio));
        video->Release();
        audio->Release();
        kept->Release();
        source->Release();
    }
}

TEST(GraphUtils, FindSourceFilterTakesOnlyAFilterThatFeedsOthersAndIsFedByNone) {
    REQUIRE_MEDIA_FILES();
    Graph graph;
    // A pointer that is neither null nor valid shows that the function itself writes null when it
    // finds nothing.
    IBaseFilter* found = reinterpret_cast<IBaseFilter*>(1);
    EXPECT_EQ(S_FALSE, FindSourceFilter(graph.g, &found));
    EXPECT_EQ(found, nullptr);
    EXPECT_EQ(E_INVALIDARG, FindSourceFilter(graph.g, nullptr));
    // A lone filter of unconnected pins, first in the graph, is passed over.
    IBaseFilter* lone = nullptr;
    ASSERT_EQ(S_OK, CreateDefaultAudioRenderer(&lone));
    graph.g->AddFilter(lone, u"lone");
    lone->Release();
    IBaseFilter* unconnected = nullptr;
    // This filter has outputs and no input, yet feeds nobody: having no input is not enough to
    // count as the source.
    graph.g->AddSourceFilter(Utf8ToUtf16(FileOf("avi, no sound")->path).c_str(), u"unconnected", &unconnected);
    EXPECT_EQ(S_FALSE, FindSourceFilter(graph.g, &found));
    IBaseFilter* videoEnd = nullptr;
    IBaseFilter* source = AddSourceWithBranches(graph, FileOf("mkv, sound")->path, &videoEnd);
    // Three candidates are now in the graph, and the one with connected outputs is chosen,
    // although the other two were added before it.
    EXPECT_EQ(S_OK, FindSourceFilter(graph.g, &found));
    EXPECT_EQ(found, source);
    if (found) found->Release();
    source->Release();
    unconnected->Release();
}

TEST(GraphUtils, FindSplitterFilterFindsTheFilterThatSplitsSoundFromPictures) {
    REQUIRE_MEDIA_FILES();
    {
        // The source demultiplexes: with sound and pictures connected it is the splitter.
        Graph graph;
        IBaseFilter* videoEnd = nullptr;
        IBaseFilter* source = AddSourceWithBranches(graph, FileOf("mp4, sound")->path, &videoEnd);
        IBaseFilter* found = nullptr;
        EXPECT_EQ(S_OK, FindSplitterFilter(source, &found));
        EXPECT_EQ(found, source);
        if (found) found->Release();
        source->Release();
    }
    {
        // Straight to a picture renderer: no splitter, the filter whose output carries pictures.
        Graph graph;
        IBaseFilter* videoEnd = nullptr;
        IBaseFilter* source = AddSourceWithBranches(graph, FileOf("mp4, no sound")->path, &videoEnd);
        IBaseFilter* found = nullptr;
        // S_FALSE here still comes with a filter, which has to be released. A caller must look at
        // the pointer and not only at the result.
        EXPECT_EQ(S_FALSE, FindSplitterFilter(source, &found));
        EXPECT_EQ(found, source);
        if (found) found->Release();
        // From the renderer itself: nothing downstream, nothing found.
        found = reinterpret_cast<IBaseFilter*>(1);
        // The picture end has an input and no outputs, so the search has nowhere to go and
        // overwrites the pointer with null.
        EXPECT_EQ(S_FALSE, FindSplitterFilter(videoEnd, &found));
        EXPECT_EQ(found, nullptr);
        source->Release();
    }
    IBaseFilter* found = nullptr;
    EXPECT_EQ(E_INVALIDARG, FindSplitterFilter(nullptr, &found));
}

TEST(GraphUtils, FindPinByMajorTypeCountsPinsOrOfferedTypes) {
    REQUIRE_MEDIA_FILES();
    Graph graph;
    auto* two = new CTwoInputs();
    two->AddRef();
    IPin* second = nullptr;
    // With GUID_NULL the pins themselves are counted, from 1: number 2 is the pin named b. The
    // filter is in no graph, which the search does not need.
    EXPECT_EQ(S_OK, FindPinByMajorType(two, PINDIR_INPUT, GUID_NULL, 2, &second));
    ASSERT_NE(second, nullptr);
    PIN_INFO info{};
    second->QueryPinInfo(&info);
    // QueryPinInfo adds a reference to the filter, which would otherwise keep it alive after the
    // last Release.
    if (info.pFilter) info.pFilter->Release();
    EXPECT_EQ(std::u16string(info.achName), u"b");
    second->Release();
    IPin* none = reinterpret_cast<IPin*>(1);
    // One past the last pin fails, and so does a direction without pins; the out pointer is set to
    // null.
    EXPECT_EQ(E_FAIL, FindPinByMajorType(two, PINDIR_INPUT, GUID_NULL, 3, &none));
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(E_FAIL, FindPinByMajorType(two, PINDIR_OUTPUT, GUID_NULL, 1, &none));
    EXPECT_EQ(E_INVALIDARG, FindPinByMajorType(nullptr, PINDIR_INPUT, GUID_NULL, 1, &none));
    two->Release();

    IBaseFilter* source = nullptr;
    graph.g->AddSourceFilter(Utf8ToUtf16(FileOf("mkv, sound")->path).c_str(), u"s", &source);
    ASSERT_NE(source, nullptr);
    IPin* audio = nullptr;
    EXPECT_EQ(S_OK, FindPinByMajorType(source, PINDIR_OUTPUT, MEDIATYPE_Audio, 1, &audio));
    // With a major type given, matches of that type are counted. This source has one sound match,
    // so number 1 is found and number 2 fails.
    EXPECT_EQ(E_FAIL, FindPinByMajorType(source, PINDIR_OUTPUT, MEDIATYPE_Audio, 2, &none));
    EXPECT_EQ(S_OK, PinSupportsMediaType(audio, MEDIATYPE_Audio, MEDIASUBTYPE_CodedPackets));
    EXPECT_EQ(VFW_E_NO_TYPES_MATCH, PinSupportsMediaType(audio, MEDIATYPE_Video, MEDIASUBTYPE_CodedPackets));
    EXPECT_EQ(HRESULT(0x80040248), VFW_E_NO_TYPES_MATCH);
    EXPECT_EQ(E_INVALIDARG, PinSupportsMediaType(nullptr, MEDIATYPE_Audio, MEDIASUBTYPE_PCM));
    // A connected pin answers by its connection's type too: float out of the sound decoder.
    IPin* end = nullptr;
    // Places a decoder behind the source's sound output and hands back the decoder's open end,
    // which the caller releases.
    ASSERT_EQ(S_OK, ConnectToAudioDecoder(graph.g, audio, &end));
    IBaseFilter* renderer = nullptr;
    CreateDefaultAudioRenderer(&renderer);
    graph.g->AddFilter(renderer, kDefaultAudioRendererName);
    IPin* rin = InputOf(renderer);
    // The type is settled only by connecting, so the pin is asked about float after this step.
    ASSERT_EQ(S_OK, graph.g->ConnectDirect(end, rin, nullptr));
    EXPECT_EQ(S_OK, PinSupportsMediaType(end, MEDIATYPE_Audio, MEDIASUBTYPE_IEEE_FLOAT));
    rin->Release();
    renderer->Release();
    end->Release();
    audio->Release();
    source->Release();
}

TEST(GraphUtils, TearDownEmptiesTheGraph) {
    REQUIRE_MEDIA_FILES();
    Graph graph;
    ASSERT_TRUE(SUCCEEDED(graph.g->RenderFile(Utf8ToUtf16(FileOf("avi, sound")->path).c_str(), nullptr)));
    ASSERT_GE(graph.Filters().size(), 2u);
    // Disconnecting leaves the filters in the graph, but a source is recognised by its
    // connections, so none is found any more. TearDownFilterGraph then removes the filters
    // themselves.
    EXPECT_EQ(S_OK, DisconnectAllFilters(graph.g));
    IBaseFilter* found = nullptr;
    EXPECT_EQ(S_FALSE, FindSourceFilter(graph.g, &found));
    EXPECT_EQ(S_OK, TearDownFilterGraph(graph.g));
    EXPECT_TRUE(graph.Filters().empty());
    EXPECT_EQ(E_INVALIDARG, TearDownFilterGraph(nullptr));
    // A missing filter is refused even when the graph is valid.
    EXPECT_EQ(E_INVALIDARG, DisconnectFilterPins(graph.g, nullptr));
}

TEST(GraphUtils, FindInterfaceInEnumHandsOutTheFirstObjectThatAnswers) {
    REQUIRE_MEDIA_FILES();
    Graph graph;
    IBaseFilter* lone = nullptr;
    CreateDefaultAudioRenderer(&lone);
    graph.g->AddFilter(lone, u"renderer");
    lone->Release();
    IBaseFilter* source = nullptr;
    graph.g->AddSourceFilter(Utf8ToUtf16(FileOf("mkv, sound")->path).c_str(), u"s", &source);
    IEnumFilters* e = nullptr;
    graph.g->EnumFilters(&e);
    IBaseFilter* found = nullptr;
    // The interface serves just as the test for a match: what comes back is the enumerated filter
    // itself, as the comparison with source shows, and it carries a reference.
    EXPECT_EQ(S_OK, FindInterfaceInEnum(IID_IMediaSeeking, e, &found));
    EXPECT_EQ(found, source);
    if (found) found->Release();
    // The first search has moved the enumerator on; without the reset the second would see only
    // what is left.
    e->Reset();
    // A graph interface is one that no filter here offers, so the whole enumeration is passed
    // through and the out pointer ends as null.
    EXPECT_EQ(E_NOINTERFACE, FindInterfaceInEnum(IID_IGraphBuilder, e, &found));
    EXPECT_EQ(found, nullptr);
    // The cast gives the null pointer the enumerator type the call works with.
    EXPECT_EQ(E_INVALIDARG, FindInterfaceInEnum(IID_IUnknown, static_cast<IEnumFilters*>(nullptr), &found));
    e->Release();
    source->Release();
}

TEST(GraphUtils, PropertyPagesOfAnObjectWithoutPagesAreRefusedBeforeAnythingOpens) {
    IBaseFilter* renderer = nullptr;
    CreateDefaultAudioRenderer(&renderer);
    // The renderer offers no property pages, and the answer is the same for either value of the
    // last argument. As this is found out before a window opens, the test needs no display.
    EXPECT_EQ(E_NOINTERFACE, ShowFilterPropertyPages(renderer, nullptr, u"x", 0, 0, TRUE));
    EXPECT_EQ(E_NOINTERFACE, ShowFilterPropertyPages(renderer, nullptr, u"x", 0, 0, FALSE));
    EXPECT_EQ(E_POINTER, ShowFilterPropertyPages(nullptr, nullptr, u"x", 0, 0, TRUE));
    renderer->Release();
    DWORD cookie = 7;
    // Nothing is published for a null graph, and the cookie keeps its 7: a caller cannot count on
    // it being cleared. Withdrawing a cookie that was never handed out gives S_FALSE as well.
    EXPECT_EQ(S_FALSE, PublishFilterGraph(nullptr, &cookie));
    EXPECT_EQ(cookie, 7u);
    EXPECT_EQ(S_FALSE, WithdrawFilterGraph(cookie));
}

// ---- Device listing over a device enumerator of the test's own --------------------------------

namespace {

// The property bag of one device, which answers to a single property name and refuses the others.
class CBag final : public ComObject<IPropertyBag, IID_IPropertyBag> {
public:
    explicit CBag(std::u16string name) : m_name(std::move(name)) {}
    STDMETHODIMP Read(LPCOLESTR name, VARIANT* value, IErrorLog*) override {
        if (std::u16string(name) != u"FriendlyName") return E_INVALIDARG;
        value->vt = VT_BSTR;
        // A newly allocated string, which belongs to the reader of the value and is freed with it.
        V_BSTR(value) = SysAllocString(m_name.c_str());
        return S_OK;
    }
    STDMETHODIMP Write(LPCOLESTR, VARIANT*) override { return E_NOTIMPL; }

private:
    std::u16string m_name;
};

// One device of the listing. Its bag is created anew for each bind and goes to the caller with its
// first reference.
class CDevice final : public ComObject<IMoniker, IID_IMoniker> {
public:
    explicit CDevice(const char16_t* name) : m_name(name) {}
    STDMETHODIMP BindToStorage(void*, IMoniker*, REFIID riid, void** object) override {
        *object = nullptr;
        // A device without a name fails here, so the listing meets a device it can enumerate but
        // not read.
        if (!m_name || riid != IID_IPropertyBag) return E_FAIL;
        *object = static_cast<IPropertyBag*>(new CBag(m_name));
        return S_OK;
    }
    STDMETHODIMP BindToObject(void*, IMoniker*, REFIID, void**) override { return E_NOTIMPL; }

private:
    // The literals are not copied; they last for the whole program, so the pointer stays good
    // however long a moniker is kept.
    const char16_t* m_name;  // null: its bag cannot be read
};

// Enumerates the given names in order, with null entries standing for unreadable devices.
class CDevices final : public ComObject<IEnumMoniker, IID_IEnumMoniker> {
public:
    explicit CDevices(std::vector<const char16_t*> names) : m_names(std::move(names)) {}
    // Hands out one moniker per call whatever number is asked for, with a reference that passes to
    // the caller. At the end it gives S_FALSE and a count of 0 and leaves the moniker pointer as
    // it was.
    STDMETHODIMP Next(ULONG, IMoniker** monikers, ULONG* fetched) override {
        if (m_at >= m_names.size()) {
            if (fetched) *fetched = 0;
            return S_FALSE;
        }
        *monikers = new CDevice(m_names[m_at++]);
        if (fetched) *fetched = 1;
        return S_OK;
    }
    STDMETHODIMP Skip(ULONG) override { return E_NOTIMPL; }
    STDMETHODIMP Reset() override {
        m_at = 0;
        return S_OK;
    }
    STDMETHODIMP Clone(IEnumMoniker**) override { return E_NOTIMPL; }

private:
    std::vector<const char16_t*> m_names;
    size_t m_at = 0;
};

// Knows one category with three devices, the middle one unreadable, so that the listing must get
// past a failure and reach the device after it.
class CDevEnum final : public ComObject<ICreateDevEnum, IID_ICreateDevEnum> {
public:
    STDMETHODIMP CreateClassEnumerator(REFCLSID category, IEnumMoniker** e, DWORD) override {
        *e = nullptr;
        // An empty category is S_FALSE with a null enumerator. This passes a SUCCEEDED check, so
        // the caller has to compare with S_OK or test the pointer.
        if (category != CLSID_VideoCompressorCategory) return S_FALSE;
        *e = new CDevices({u"Cinepak", nullptr, u"Raw"});
        return S_OK;
    }
};

// The factory lives on the stack of the test. AddRef and Release therefore return fixed numbers
// and count nothing, and no release can delete it.
class CDevEnumFactory final : public IClassFactory {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** object) override {
        if (riid == IID_IUnknown || riid == IID_IClassFactory) {
            *object = this;
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP CreateInstance(IUnknown*, REFIID riid, void** object) override {
        // The object starts with one reference and the query adds the caller's; giving up the
        // first leaves the caller as sole owner. When the query fails, the same Release destroys
        // the object.
        auto* e = new CDevEnum();
        const HRESULT hr = e->QueryInterface(riid, object);
        e->Release();
        return hr;
    }
    STDMETHODIMP LockServer(BOOL) override { return S_OK; }
};

}  // namespace

TEST(GraphUtils, EnumCategoryFriendlyNamesListsEveryDeviceByName) {
    CPtrToPtrDict names(4);
    // No device enumerator registered: its creation failure.
    EXPECT_TRUE(FAILED(EnumCategoryFriendlyNames(CLSID_VideoCompressorCategory, &names)));
    CDevEnumFactory factory;
    DWORD cookie = 0;
    // The registration points at a local object, so it has to be revoked before the test returns.
    ASSERT_EQ(S_OK, CoRegisterClassObject(CLSID_SystemDeviceEnum, &factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie));
    // Any class id other than the compressor category would do here: the enumerator answers that
    // it has no devices.
    EXPECT_EQ(S_FALSE, EnumCategoryFriendlyNames(CLSID_FilterGraph, &names));
    EXPECT_EQ(names.GetCount(), 0);
    // The result is S_FALSE although three devices are listed, so the count has to be read from
    // the dictionary and not from the result.
    EXPECT_EQ(S_FALSE, EnumCategoryFriendlyNames(CLSID_VideoCompressorCategory, &names));
    ASSERT_EQ(names.GetCount(), 3);
    std::vector<std::u16string> listed;
    for (int i = 0; i < names.GetCount(); ++i) {
        // Both halves of an entry belong to the caller: the value is a name allocated with new[],
        // and the key is a moniker holding a reference. Emptying the dictionary alone would leak
        // them.
        auto* text = reinterpret_cast<char16_t*>(names.GetValueAt(i));
        listed.emplace_back(text);
        delete[] text;
        reinterpret_cast<IMoniker*>(names.GetKeyAt(i))->Release();
    }
    // Sorted so that the comparison does not rest on the order in which the dictionary keeps its
    // entries. The unreadable device appears under a substitute name and is not dropped.
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, (std::vector<std::u16string>{u"Cinepak", u"Name not found", u"Raw"}));
    CoRevokeClassObject(cookie);
}
