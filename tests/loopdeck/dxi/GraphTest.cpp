// The streaming DXi filter inside the platform's filter graph manager: a new input format
// reconnects the outputs through the graph, output changes reach the graph as events, segments
// and seeking pass through, and the outputs offer what the input's upstream pin offers.
#include "tests/loopdeck/dxi/DxiTestSupport.h"

using namespace dxitest;

namespace {

// Takes over the format block of the type it is given without copying it. The test must not free
// that type itself; filters built from it make their own copy.
struct HeldType {
    explicit HeldType(AM_MEDIA_TYPE t) : type(t) {}
    ~HeldType() { FreeMediaType(type); }
    AM_MEDIA_TYPE type;
};

// The one event code the output test below expects for each accepted change.
constexpr LONG kGraphChanged = 0x50;

// The rig's three filters in one graph.
struct GraphRig {
    // Buffers hold 441 frames, which is 10 ms at 44100. The graph is given the very filters the
    // rig holds, so a test can work through either.
    explicit GraphRig(const AM_MEDIA_TYPE& type) : rig(type, 441) {
        EXPECT_EQ(CreateFilterGraph(IID_IGraphBuilder, reinterpret_cast<void**>(&graph)), S_OK);
        EXPECT_EQ(graph->AddFilter(rig.source, u"Source"), S_OK);
        EXPECT_EQ(graph->AddFilter(static_cast<IBaseFilter*>(rig.filter), u"Synth"), S_OK);
        EXPECT_EQ(graph->AddFilter(rig.sink, u"Sink"), S_OK);
        EXPECT_EQ(graph->QueryInterface(IID_IMediaEvent, reinterpret_cast<void**>(&events)), S_OK);
    }
    // This body runs before the rig member is destroyed, so the graph is taken apart while the rig
    // still holds its three filters.
    ~GraphRig() {
        events->Release();
        DismantleGraph(graph);
        graph->Release();
    }
    // Codes of the events waiting, in order.
    std::vector<LONG> DrainEvents() {
        std::vector<LONG> codes;
        LONG code = 0;
        LONG_PTR p1 = 0, p2 = 0;
        // A timeout of 0 makes GetEvent return at once when nothing waits, which ends the loop.
        // Parameters can own resources, so each event is freed after its code is kept.
        while (events->GetEvent(&code, &p1, &p2, 0) == S_OK) {
            codes.push_back(code);
            events->FreeEventParams(code, p1, p2);
        }
        return codes;
    }
    Rig rig;
    IGraphBuilder* graph = nullptr;
    IMediaEvent* events = nullptr;
};

// Returns 0 for a pin that is not connected. ConnectionMediaType hands out a copy, whose format
// block is freed here.
WORD ConnectedChannels(IPin* pin) {
    AM_MEDIA_TYPE type{};
    if (FAILED(pin->ConnectionMediaType(&type))) return 0;
    const WORD channels = FormatOf(type).nChannels;
    FreeMediaType(type);
    return channels;
}

// The pin reads m_type when asked for its types, so the change counts from the next connection on.
// Call it while the source is disconnected, since Push also lays out its data by m_type. The
// argument must not be the source's own type, which is freed first.
void OfferType(SourceFilter* source, const AM_MEDIA_TYPE& type) {
    FreeMediaType(source->m_type);
    CopyMediaType(&source->m_type, &type);
}

}  // namespace

// The synth takes any input, but once it has one its output must carry that input's channels: a
// mono source in place of a stereo one makes the stereo output unfit after the input connected.
TEST(DxiFilterGraph, AnInputThatMakesTheOutputUnfitReconnectsTheOutputThroughTheGraph) {
    HeldType stereo(AudioType(WAVE_FORMAT_IEEE_FLOAT, 2, 44100, 32));
    HeldType mono(AudioType(WAVE_FORMAT_IEEE_FLOAT, 1, 44100, 32));
    GraphRig g(stereo.type);
    // Set before the first connection, so the stereo pair is already checked under the rule: 2
    // channels in, 2 out.
    g.rig.synth->m_outputFollowsInput = true;
    IPin* input = g.rig.filter->InputPin();
    IPin* output = g.rig.filter->GetPin(1);
    ASSERT_EQ(g.graph->ConnectDirect(g.rig.source->OutPin(), input, nullptr), S_OK);
    ASSERT_EQ(g.graph->ConnectDirect(output, g.rig.sink->InPin(), nullptr), S_OK);
    EXPECT_EQ(ConnectedChannels(g.rig.sink->InPin()), 2);

    // The graph disconnects one pin per call, so source and synth input each need their own. The
    // output stays connected as stereo, which is what the new input has to clash with.
    ASSERT_EQ(g.graph->Disconnect(g.rig.source->OutPin()), S_OK);
    ASSERT_EQ(g.graph->Disconnect(input), S_OK);
    OfferType(g.rig.source, mono.type);
    // With mono stored, CheckTransform refuses the stereo output, and only a reconnected output
    // can make this succeed. SuggestOutputFormat keeps the channel count it is given, as
    // m_outputChannels is 0.
    ASSERT_EQ(g.graph->ConnectDirect(g.rig.source->OutPin(), input, nullptr), S_OK);
    // Both ends of the connection and the format the plug-in stores must agree; Process lays out
    // its samples by the stored one.
    EXPECT_EQ(ConnectedChannels(output), 1);
    EXPECT_EQ(ConnectedChannels(g.rig.sink->InPin()), 1);
    EXPECT_EQ(g.rig.synth->StoredOutputFormat().nChannels, 1);

    // And it streams the new layout: 441 mono frames arrive as 441 values.
    ASSERT_EQ(g.rig.Start(), S_OK);
    ASSERT_EQ(g.rig.source->Push(441, 0.5f), S_OK);
    EXPECT_EQ(g.rig.sink->buffers, 1);
    // A stereo layout left over would have given 882 values.
    ASSERT_EQ(g.rig.sink->values.size(), 441u);
    EXPECT_EQ(g.rig.sink->values[440], 0.5f);
    g.rig.sink->Stop();
    g.rig.filter->Stop();
    g.rig.source->Stop();
}

// The same change of source as in the test before, but with the pins connected directly and no
// graph to carry out the reconnection.
TEST(DxiFilterGraph, AReconnectOutsideAGraphIsRefused) {
    HeldType stereo(AudioType(WAVE_FORMAT_IEEE_FLOAT, 2, 44100, 32));
    HeldType mono(AudioType(WAVE_FORMAT_IEEE_FLOAT, 1, 44100, 32));
    Rig rig(stereo.type, 441);
    rig.synth->m_outputFollowsInput = true;
    ASSERT_EQ(rig.ConnectInput(), S_OK);
    ASSERT_EQ(rig.ConnectOutput(), S_OK);
    rig.source->OutPin()->Disconnect();
    rig.filter->InputPin()->Disconnect();
    OfferType(rig.source, mono.type);
    EXPECT_EQ(rig.ConnectInput(), VFW_E_NOT_IN_GRAPH);
    // The refusal must undo the new input connection and leave the old stereo output connection as
    // it was.
    EXPECT_FALSE(rig.filter->InputPin()->IsConnected());
    EXPECT_EQ(ConnectedChannels(rig.sink->InPin()), 2);
}

TEST(DxiFilterGraph, AddingAndRemovingOutputsTellsTheGraph) {
    HeldType t(AudioType(WAVE_FORMAT_IEEE_FLOAT, 2, 44100, 32));
    GraphRig g(t.type);
    // Empties the queue of whatever building the graph put there, so the next drain shows only
    // what the change caused.
    g.DrainEvents();
    DWORD id = 0;
    ASSERT_EQ(g.rig.filter->AddOutputPin("Aux", &id), S_OK);
    EXPECT_EQ(g.DrainEvents(), std::vector<LONG>{kGraphChanged});
    ASSERT_EQ(g.rig.filter->RemoveOutputPin(id), S_OK);
    EXPECT_EQ(g.DrainEvents(), std::vector<LONG>{kGraphChanged});
    // A refused change tells nobody.
    EXPECT_EQ(g.rig.filter->RemoveOutputPin(id), E_FAIL);
    EXPECT_TRUE(g.DrainEvents().empty());

    // A host connected without its notify face refuses before the graph hears anything.
    HostContext host;
    // The host's notify flag is false by default, so it answers a query for IMfxNotifyHost with
    // E_NOINTERFACE.
    ASSERT_EQ(g.rig.Attach(&host), S_OK);
    EXPECT_EQ(g.rig.filter->AddOutputPin(nullptr, nullptr), E_FAIL);
    EXPECT_TRUE(g.DrainEvents().empty());
    // The host was declared after the rig and is destroyed before it, so the filter has to let go
    // of it here.
    g.rig.filter->DetachContext();
}

TEST(DxiFilterGraph, ASegmentReachesEveryConnectedOutputsReceiver) {
    HeldType t(AudioType(WAVE_FORMAT_IEEE_FLOAT, 2, 44100, 32));
    GraphRig g(t.type);
    ASSERT_EQ(g.graph->ConnectDirect(g.rig.source->OutPin(), g.rig.filter->InputPin(), nullptr), S_OK);
    ASSERT_EQ(g.graph->ConnectDirect(g.rig.filter->GetPin(1), g.rig.sink->InPin(), nullptr), S_OK);
    // One second to three seconds in 100 ns units, at half speed. No filter has been started: a
    // segment passes through a stopped graph too.
    ASSERT_EQ(g.rig.source->OutPin()->DeliverNewSegment(10000000, 30000000, 0.5), S_OK);
    EXPECT_EQ(g.rig.sink->segments, 1);
    EXPECT_EQ(g.rig.sink->segmentStart, 10000000);
    EXPECT_EQ(g.rig.sink->segmentStop, 30000000);
    EXPECT_EQ(g.rig.sink->segmentRate, 0.5);
    IPin* others = nullptr;
    ULONG count = 0;
    // By the platform's convention E_NOTIMPL means that every input pin feeds every output pin.
    EXPECT_EQ(g.rig.filter->InputPin()->QueryInternalConnections(&others, &count), E_NOTIMPL);
    EXPECT_EQ(g.rig.filter->GetPin(1)->QueryInternalConnections(&others, &count), E_NOTIMPL);
}

TEST(DxiFilterGraph, TheOutputOffersWhatTheInputsUpstreamPinOffers) {
    HeldType t(AudioType(WAVE_FORMAT_IEEE_FLOAT, 1, 22050, 32));
    GraphRig g(t.type);
    IPin* output = g.rig.filter->GetPin(1);
    IEnumMediaTypes* types = nullptr;
    // The output has nothing of its own to offer until the input is connected, and the out pointer
    // has to be null on failure.
    EXPECT_EQ(output->EnumMediaTypes(&types), VFW_E_NOT_CONNECTED);
    EXPECT_EQ(types, nullptr);
    ASSERT_EQ(g.graph->ConnectDirect(g.rig.source->OutPin(), g.rig.filter->InputPin(), nullptr), S_OK);
    ASSERT_EQ(output->EnumMediaTypes(&types), S_OK);
    AM_MEDIA_TYPE* offered[2] = {};
    ULONG fetched = 0;
    // Two are asked for and the source offers one, so the call answers S_FALSE with a fetched
    // count of 1.
    EXPECT_EQ(types->Next(2, offered, &fetched), S_FALSE);
    ASSERT_EQ(fetched, 1u);
    const WAVEFORMATEX format = FormatOf(*offered[0]);
    EXPECT_EQ(format.nChannels, 1);
    EXPECT_EQ(format.nSamplesPerSec, 22050u);
    // Next hands over both the structure and its format block; DeleteMediaType frees the two
    // together.
    DeleteMediaType(offered[0]);
    // A clone starts where its original is.
    IEnumMediaTypes* copy = nullptr;
    // The enumerator stands at its end after the fetch above. Without the reset the clone would
    // start there too and find nothing.
    ASSERT_EQ(types->Reset(), S_OK);
    ASSERT_EQ(types->Clone(&copy), S_OK);
    // The count pointer may be null because only one item is asked for.
    EXPECT_EQ(copy->Next(1, offered, nullptr), S_OK);
    DeleteMediaType(offered[0]);
    // The only type has been fetched, so there is nothing left to skip.
    EXPECT_EQ(copy->Skip(1), S_FALSE);
    copy->Release();
    types->Release();
}

TEST(DxiFilterGraph, SeekingAnOutputGoesUpstreamOfTheInput) {
    HeldType t(AudioType(WAVE_FORMAT_IEEE_FLOAT, 2, 44100, 32));
    GraphRig g(t.type);
    IPin* output = g.rig.filter->GetPin(1);
    IMediaSeeking* seeking = nullptr;
    ASSERT_EQ(output->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&seeking)), S_OK);
    IMediaSeeking* again = nullptr;
    ASSERT_EQ(output->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&again)), S_OK);
    // Both queries must give the same object: one pass-through per pin, not a new one for each
    // query.
    EXPECT_EQ(seeking, again);
    again->Release();
    LONGLONG duration = 0;
    // The interface can be had before the input is connected, but its calls have nowhere to go
    // yet. The same pointer works once the input is connected.
    EXPECT_EQ(seeking->GetDuration(&duration), VFW_E_NOT_CONNECTED);

    ASSERT_EQ(g.graph->ConnectDirect(g.rig.source->OutPin(), g.rig.filter->InputPin(), nullptr), S_OK);
    ASSERT_EQ(seeking->GetDuration(&duration), S_OK);
    EXPECT_EQ(duration, 100000000);
    // Two and five seconds in 100 ns units, different from the source's starting values of 0 and
    // ten seconds, so a lost seek would show.
    LONGLONG current = 20000000, stop = 50000000;
    ASSERT_EQ(seeking->SetPositions(&current, AM_SEEKING_AbsolutePositioning, &stop, AM_SEEKING_AbsolutePositioning),
              S_OK);
    EXPECT_EQ(g.rig.source->seekCurrent, 20000000);
    EXPECT_EQ(g.rig.source->seekStop, 50000000);
    LONGLONG read = 0;
    ASSERT_EQ(seeking->GetStopPosition(&read), S_OK);
    EXPECT_EQ(read, 50000000);
    // The pass-through lives as long as the pin, not as long as this reference.
    seeking->Release();
    ASSERT_EQ(output->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&seeking)), S_OK);
    // The answer comes from the source's stored position, so the earlier seek is still seen
    // through the newly queried pointer.
    ASSERT_EQ(seeking->GetCurrentPosition(&read), S_OK);
    EXPECT_EQ(read, 20000000);
    seeking->Release();
}

namespace {

// GUID_NULL as the minor type stands for any subtype of audio.
const AMOVIESETUP_MEDIATYPE kAudioAny = {&MEDIATYPE_Audio, &GUID_NULL};
const AMOVIESETUP_PIN kPins[] = {
    {u"Input", FALSE, FALSE, FALSE, FALSE, &GUID_NULL, u"Output", 1, &kAudioAny},
    {u"Output", FALSE, TRUE, FALSE, FALSE, &GUID_NULL, u"Input", 1, &kAudioAny},
};
// {5C1A0B2E-7D3F-4A61-9E08-1B2C3D4E5F60}
constexpr CLSID kSynthClass = {0x5C1A0B2E, 0x7D3F, 0x4A61, {0x9E, 0x08, 0x1B, 0x2C, 0x3D, 0x4E, 0x5F, 0x60}};
// The filter gives back this very address, so the record and the pins it points to have static
// storage and outlast every filter made with it.
const AMOVIESETUP_FILTER kSetup = {&kSynthClass, u"TestSynth", MERIT_DO_NOT_USE, 2, kPins};

}  // namespace

TEST(DxiFilterModule, EveryLiveFilterHoldsTheModuleAndAnswersItsRegistrationRecord) {
    // Counts are compared with this starting value, so locks held elsewhere in the process do not
    // disturb the test.
    const LONG before = loopdeck::DXiModuleLockCount();
    IUnknown* first = nullptr;
    IUnknown* second = nullptr;
    // The first filter gets the registration record and the second does not, so the two answers of
    // GetSetupData can be told apart.
    ASSERT_EQ(loopdeck::CFilter::Create(std::make_unique<TestSynth>(), kSynthClass, GUID_NULL, nullptr, &first,
                                        &kSetup),
              S_OK);
    ASSERT_EQ(loopdeck::CFilter::Create(std::make_unique<TestSynth>(), kSynthClass, GUID_NULL, nullptr, &second),
              S_OK);
    EXPECT_EQ(loopdeck::DXiModuleLockCount(), before + 2);
    const AMOVIESETUP_FILTER* setup = AsFilter(first)->GetSetupData();
    // Compares addresses: the filter must return the caller's record, not a copy.
    ASSERT_EQ(setup, &kSetup);
    EXPECT_EQ(setup->dwMerit, 0x00200000u);
    EXPECT_EQ(AsFilter(second)->GetSetupData(), nullptr);
    // Released one at a time to show that each filter gives up exactly its own lock.
    second->Release();
    EXPECT_EQ(loopdeck::DXiModuleLockCount(), before + 1);
    first->Release();
    EXPECT_EQ(loopdeck::DXiModuleLockCount(), before);

    // A plug-in that fails to start leaves no lock behind.
    auto failing = std::make_unique<TestSynth>();
    // Set before the move, after which the test no longer owns the synth. Create has to pass on
    // this result from Initialize.
    failing->m_initialize = E_FAIL;
    IUnknown* none = nullptr;
    EXPECT_EQ(loopdeck::CFilter::Create(std::move(failing), kSynthClass, GUID_NULL, nullptr, &none), E_FAIL);
    EXPECT_EQ(loopdeck::DXiModuleLockCount(), before);
}
