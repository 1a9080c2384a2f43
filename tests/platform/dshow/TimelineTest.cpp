// The editing timeline's objects and its render engine without files: what each node kind takes
// and refuses, the groups' media types (an audio group completes its default), the timeline's
// length, and the engine's answers before and after its front end is built.
#include <gtest/gtest.h>

#include "platform/dshow/MediaFileSource.h"
#include "platform/dshow/Timeline.h"
#include "platform/dshow/VideoInfo.h"

namespace {

// Drives the timeline and its render engine through their COM interfaces and checks result codes
// and values read back. The fixture makes a fresh timeline for each test, and its helpers leave
// the references they obtain with the caller, which keeps them in holders that release at the end
// of the scope. The tests build upwards: sources go into tracks, tracks into a group, the group
// into the timeline, and the engine is given that timeline before its front end is connected. No
// media file is needed, as the one path an engine is asked to open is expected to be missing.
template <class T>
struct Held {
    T* p = nullptr;
    ~Held() {
        if (p) p->Release();
    }
    T* operator->() const { return p; }
    // An out parameter writes straight into p and nothing held before is released, so take the
    // address only of a holder that is still null.
    T** operator&() { return &p; }
};

// The fixture object outlives the test body, so the body's holders of nodes, pins and engines let
// go before the timeline's own reference does.
class Timeline : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(S_OK, CreateTimeline(&timeline)); }
    // A node of the kind and its face.
    template <class Face>
    Face* Node(TIMELINE_MAJOR_TYPE kind, REFIID riid, IAMTimelineObj** node) {
        // EXPECT and not ASSERT: gtest's ASSERT macros return without a value, which a function
        // returning a pointer cannot do. A failure here is recorded and the code runs on.
        EXPECT_EQ(S_OK, timeline->CreateEmptyNode(node, kind));
        Face* face = nullptr;
        // QueryInterface adds a reference of its own, so the caller owes two releases, one for the
        // node and one for the returned face.
        EXPECT_EQ(S_OK, (*node)->QueryInterface(riid, reinterpret_cast<void**>(&face)));
        return face;
    }
    // A 64 x 48 picture group added to the timeline.
    IAMTimelineGroup* AddVideoGroup(IAMTimelineObj** group) {
        IAMTimelineGroup* g = Node<IAMTimelineGroup>(TIMELINE_MAJOR_TYPE_GROUP, IID_IAMTimelineGroup, group);
        AM_MEDIA_TYPE video{};
        EXPECT_EQ(S_OK, SetVideoInfoType(&video, 64, 48, 24, 0));
        EXPECT_EQ(S_OK, g->SetMediaType(&video));
        // The format block is freed while the group stays in use, so the tests rely on the group
        // having kept its own copy; the engine test later reads the width 64 back from a pin.
        FreeMediaType(video);
        EXPECT_EQ(S_OK, timeline->AddGroup(*group));
        return g;
    }
    Held<IAMTimeline> timeline;
};

TEST_F(Timeline, NodesTakeWhatTheirKindTakes) {
    Held<IAMTimelineObj> node;
    EXPECT_EQ(E_NOTIMPL, timeline->CreateEmptyNode(&node, TIMELINE_MAJOR_TYPE(8))) << "transitions are not offered";
    EXPECT_EQ(node.p, nullptr);

    Held<IAMTimelineObj> source;
    Held<IAMTimelineSrc> src;
    src.p = Node<IAMTimelineSrc>(TIMELINE_MAJOR_TYPE_SOURCE, IID_IAMTimelineSrc, &source);
    void* other = nullptr;
    EXPECT_EQ(E_NOINTERFACE, source->QueryInterface(IID_IAMTimelineGroup, &other)) << "a source is no group";
    // The order of the rows matters: 10 to 20 is the last span accepted, and the two refused ones
    // follow it, so the read-back below shows that a refusal changes nothing. An empty span at 0
    // is allowed; a negative start or a stop before the start is not.
    const struct {
        REFERENCE_TIME start, stop;
        HRESULT hr;
    } spans[] = {{0, 0, S_OK}, {10, 20, S_OK}, {-1, 20, E_INVALIDARG}, {20, 10, E_INVALIDARG}};
    for (const auto& s : spans) {
        SCOPED_TRACE(s.start);
        EXPECT_EQ(s.hr, source->SetStartStop(s.start, s.stop));
        EXPECT_EQ(s.hr, src->SetMediaTimes(s.start, s.stop));
    }
    REFERENCE_TIME a = 0, b = 0;
    ASSERT_EQ(S_OK, source->GetStartStop(&a, &b));
    EXPECT_EQ(a, 10);
    EXPECT_EQ(b, 20) << "a refused span leaves the last one";
    BSTR name = SysAllocString(u"/clips/harbour.avi");
    EXPECT_EQ(S_OK, src->SetMediaName(name));
    SysFreeString(name);
    // Cleared so that the comparison below can only see a string the getter handed out, which the
    // test then has to free itself.
    name = nullptr;
    ASSERT_EQ(S_OK, src->GetMediaName(&name));
    EXPECT_EQ(std::u16string(name), u"/clips/harbour.avi");
    SysFreeString(name);

    // A track takes sources only, each once; a group takes tracks.
    Held<IAMTimelineObj> track, group;
    Held<IAMTimelineTrack> t;
    Held<IAMTimelineComp> comp;
    t.p = Node<IAMTimelineTrack>(TIMELINE_MAJOR_TYPE_TRACK, IID_IAMTimelineTrack, &track);
    Held<IAMTimelineGroup> g;
    g.p = Node<IAMTimelineGroup>(TIMELINE_MAJOR_TYPE_GROUP, IID_IAMTimelineGroup, &group);
    ASSERT_EQ(S_OK, group->QueryInterface(IID_IAMTimelineComp, reinterpret_cast<void**>(&comp)));
    EXPECT_EQ(E_INVALIDARG, t->SrcAdd(track.p));
    EXPECT_EQ(S_OK, t->SrcAdd(source.p));
    EXPECT_EQ(E_INVALIDARG, t->SrcAdd(source.p));
    EXPECT_EQ(E_INVALIDARG, comp->VTrackInsBefore(source.p, -1));
    EXPECT_EQ(S_OK, comp->VTrackInsBefore(track.p, -1));
    LONG n = 0;
    // One, although two inserts were tried: the refused source must not have been counted.
    EXPECT_EQ(S_OK, comp->VTrackGetCount(&n));
    EXPECT_EQ(n, 1);

    // Rates and buffers in range only.
    EXPECT_EQ(E_INVALIDARG, g->SetOutputFPS(0.0));
    EXPECT_EQ(S_OK, g->SetOutputFPS(29.97));
    EXPECT_EQ(E_INVALIDARG, g->SetOutputBuffering(1));
    EXPECT_EQ(S_OK, g->SetOutputBuffering(2));
}

TEST_F(Timeline, GroupsNeedATypeOfTheirKindAndTheTimelineEndsWithItsLastSource) {
    Held<IAMTimelineObj> group;
    Held<IAMTimelineGroup> g;
    g.p = Node<IAMTimelineGroup>(TIMELINE_MAJOR_TYPE_GROUP, IID_IAMTimelineGroup, &group);
    AM_MEDIA_TYPE type{};
    EXPECT_EQ(VFW_E_INVALIDMEDIATYPE, g->GetMediaType(&type));
    EXPECT_EQ(VFW_E_INVALIDMEDIATYPE, timeline->AddGroup(group.p)) << "no type yet";
    AM_MEDIA_TYPE video{};
    video.majortype = MEDIATYPE_Video;
    // Only the major type is set here. The audio type below has the same gap and is accepted,
    // because the group fills in 44100 Hz, two channels and 16 bits.
    EXPECT_EQ(VFW_E_INVALIDMEDIATYPE, g->SetMediaType(&video)) << "a picture type needs its format";
    AM_MEDIA_TYPE audio{};
    audio.majortype = MEDIATYPE_Audio;
    ASSERT_EQ(S_OK, g->SetMediaType(&audio));
    ASSERT_EQ(S_OK, g->GetMediaType(&type));
    // w points into the format block of type, so every check through it has to come before
    // FreeMediaType.
    const WAVEFORMATEX* w = WaveFormatOf(&type);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->nSamplesPerSec, 44100u);
    EXPECT_EQ(w->nChannels, 2);
    EXPECT_EQ(w->wBitsPerSample, 16);
    FreeMediaType(type);
    ASSERT_EQ(S_OK, SetVideoInfoType(&video, 320, 240, 24, 400000));
    // This replaces the audio type the group already took: before it is added, a group may change
    // from one kind to the other.
    EXPECT_EQ(S_OK, g->SetMediaType(&video));
    FreeMediaType(video);
    ASSERT_EQ(S_OK, timeline->AddGroup(group.p));
    EXPECT_EQ(E_INVALIDARG, timeline->AddGroup(group.p)) << "once";

    // Two sources on two tracks: the later stop is the end.
    Held<IAMTimelineComp> comp;
    ASSERT_EQ(S_OK, group->QueryInterface(IID_IAMTimelineComp, reinterpret_cast<void**>(&comp)));
    // The later stop goes in first, so an end taken from the source added last would give 20000000
    // and fail. Both sources start at 10000000, so the expected 30000000 is a time counted from
    // zero, not the length of the filled part.
    for (REFERENCE_TIME stop : {30000000, 20000000}) {
        Held<IAMTimelineObj> track, source;
        Held<IAMTimelineTrack> t;
        t.p = Node<IAMTimelineTrack>(TIMELINE_MAJOR_TYPE_TRACK, IID_IAMTimelineTrack, &track);
        ASSERT_EQ(S_OK, timeline->CreateEmptyNode(&source, TIMELINE_MAJOR_TYPE_SOURCE));
        ASSERT_EQ(S_OK, source->SetStartStop(10000000, stop));
        ASSERT_EQ(S_OK, t->SrcAdd(source.p));
        ASSERT_EQ(S_OK, comp->VTrackInsBefore(track.p, -1));
    }
    REFERENCE_TIME end = 0;
    ASSERT_EQ(S_OK, timeline->GetDuration(&end));
    EXPECT_EQ(end, 30000000);
    LONG groups = 0;
    ASSERT_EQ(S_OK, timeline->GetGroupCount(&groups));
    EXPECT_EQ(groups, 1);
    ASSERT_EQ(S_OK, timeline->ClearAllGroups());
    ASSERT_EQ(S_OK, timeline->GetGroupCount(&groups));
    EXPECT_EQ(groups, 0);
}

TEST_F(Timeline, TheRenderEngineAnswersOnlyAfterItsFrontEnd) {
    Held<IRenderEngine> engine;
    ASSERT_EQ(S_OK, CreateRenderEngine(&engine));
    EXPECT_EQ(E_UNEXPECTED, engine->ConnectFrontEnd()) << "no timeline";
    ASSERT_EQ(S_OK, engine->SetTimelineObject(timeline.p));
    Held<IAMTimelineObj> group;
    Held<IAMTimelineGroup> g;
    g.p = AddVideoGroup(&group);
    ASSERT_EQ(S_OK, g->SetOutputFPS(25.0));
    Held<IPin> pin;
    EXPECT_EQ(E_UNEXPECTED, engine->GetGroupOutputPin(0, &pin));
    // A group without sources is black for no time: its output is there all the same.
    ASSERT_EQ(S_OK, engine->ConnectFrontEnd());
    Held<IGraphBuilder> graph;
    ASSERT_EQ(S_OK, engine->GetFilterGraph(&graph));
    ASSERT_NE(graph.p, nullptr) << "one was made";
    // Even the graph the engine already uses is refused, so the answer depends on the front end
    // being there and not on which graph is passed.
    EXPECT_EQ(E_UNEXPECTED, engine->SetFilterGraph(graph.p)) << "not while a front end is in it";
    EXPECT_EQ(E_INVALIDARG, engine->GetGroupOutputPin(1, &pin));
    ASSERT_EQ(S_OK, engine->GetGroupOutputPin(0, &pin));
    ASSERT_NE(pin.p, nullptr);
    IEnumMediaTypes* types = nullptr;
    ASSERT_EQ(S_OK, pin->EnumMediaTypes(&types));
    AM_MEDIA_TYPE* first = nullptr;
    // The count of fetched items may be null only because a single item is asked for.
    ASSERT_EQ(S_OK, types->Next(1, &first, nullptr));
    types->Release();
    const VIDEOINFOHEADER* v = VideoInfoOf(first);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->bmiHeader.biWidth, 64);
    // 25 frames a second in units of 100 ns is 10000000 / 25 = 400000. The group's type was built
    // with 0 as its last argument, so this value has to come from SetOutputFPS.
    EXPECT_EQ(v->AvgTimePerFrame, 400000) << "the group's rate";
    DeleteMediaType(first);
    ASSERT_EQ(S_OK, engine->RenderOutputPins());
    IBaseFilter* renderer = nullptr;
    EXPECT_EQ(S_OK, graph->FindFilterByName(u"Video Renderer", &renderer));
    if (renderer) renderer->Release();
    // Scrapped, the graph holds nothing of it.
    ASSERT_EQ(S_OK, engine->ScrapIt());
    IEnumFilters* filters = nullptr;
    // The test's own reference keeps the graph alive after the engine has scrapped its part, which
    // is why it can still be enumerated.
    ASSERT_EQ(S_OK, graph->EnumFilters(&filters));
    IBaseFilter* f = nullptr;
    EXPECT_NE(S_OK, filters->Next(1, &f, nullptr));
    if (f) f->Release();
    filters->Release();
}

TEST_F(Timeline, AFileThatCannotBeReadFailsTheFrontEndWithItsCode) {
    Held<IRenderEngine> engine;
    ASSERT_EQ(S_OK, CreateRenderEngine(&engine));
    ASSERT_EQ(S_OK, engine->SetTimelineObject(timeline.p));
    Held<IAMTimelineObj> group, track, source;
    Held<IAMTimelineGroup> g;
    Held<IAMTimelineTrack> t;
    Held<IAMTimelineSrc> s;
    Held<IAMTimelineComp> comp;
    g.p = AddVideoGroup(&group);
    ASSERT_EQ(S_OK, group->QueryInterface(IID_IAMTimelineComp, reinterpret_cast<void**>(&comp)));
    t.p = Node<IAMTimelineTrack>(TIMELINE_MAJOR_TYPE_TRACK, IID_IAMTimelineTrack, &track);
    ASSERT_EQ(S_OK, comp->VTrackInsBefore(track.p, -1));
    s.p = Node<IAMTimelineSrc>(TIMELINE_MAJOR_TYPE_SOURCE, IID_IAMTimelineSrc, &source);
    ASSERT_EQ(S_OK, source->SetStartStop(0, 10000000));
    BSTR name = SysAllocString(u"/nowhere/at/all.avi");
    ASSERT_EQ(S_OK, s->SetMediaName(name));
    SysFreeString(name);
    ASSERT_EQ(S_OK, t->SrcAdd(source.p));
    // Both levels must report the missing file from ConnectFrontEnd itself, so asking for dynamic
    // sources must not put the error off until later. The second pass uses the same engine, which
    // also shows that a failed attempt does not block the next.
    for (LONG level : {0, CONNECTF_DYNAMIC_SOURCES}) {
        SCOPED_TRACE(level);
        ASSERT_EQ(S_OK, engine->SetDynamicReconnectLevel(level));
        EXPECT_EQ(VFW_E_NOT_FOUND, engine->ConnectFrontEnd());
        Held<IPin> pin;
        EXPECT_EQ(E_UNEXPECTED, engine->GetGroupOutputPin(0, &pin)) << "nothing of it stays";
    }
}

}  // namespace
