// The streaming DXi filter between a source and a sink of the platform's filter classes, with the
// test synth inside: pins, formats, slices and their events, end of stream.
#include <cmath>

#include "tests/loopdeck/dxi/DxiTestSupport.h"

using namespace dxitest;

namespace {

// QueryPinInfo hands back the pin's filter with a reference added, so the helper returns it before
// giving the name; otherwise each lookup would keep the filter alive past its test.
std::u16string PinName(IPin* pin) {
    PIN_INFO info{};
    pin->QueryPinInfo(&info);
    if (info.pFilter) info.pFilter->Release();
    return std::u16string(info.achName);
}

// Takes the struct by value, so the format block belongs to the holder and is freed at scope end.
// The tests declare the holder before the Rig made from it, so the block outlives the Rig.
struct TypeHolder {
    explicit TypeHolder(AM_MEDIA_TYPE t) : type(t) {}
    ~TypeHolder() { FreeMediaType(type); }
    AM_MEDIA_TYPE type;
};

// Frames (of a stereo stream) whose first channel is not silent.
std::vector<LONG> SoundingFrames(const std::vector<float>& values, int channels) {
    // The walk reads one value per frame, the first channel's: with two channels, value 440 is
    // frame 220. Comparing with exactly 0.0f works because the tests that use it push silence as
    // 0.0f.
    std::vector<LONG> frames;
    for (size_t i = 0; i < values.size(); i += size_t(channels))
        if (values[i] != 0.0f) frames.push_back(LONG(i / size_t(channels)));
    return frames;
}

}  // namespace

TEST(DxiFilterPins, ANewFilterHasOneOutputAndIdentifiersAreNeverReused) {
    TypeHolder t(AudioType(WAVE_FORMAT_IEEE_FLOAT, 2, 44100, 32));
    Rig first(t.type, 441);
    Rig second(t.type, 441);
    EXPECT_EQ(first.filter->GetPinCount(), 2);
    // Pin index 0 is the input and the outputs follow from 1, so one output ends the range at 1;
    // an index on either side gives null. GetPin adds no reference, so the results are not
    // released.
    EXPECT_EQ(first.filter->GetPin(2), nullptr);
    EXPECT_EQ(first.filter->GetPin(-1), nullptr);
    EXPECT_EQ(PinName(first.filter->GetPin(0)), u"Input");
    EXPECT_EQ(PinName(first.filter->GetPin(1)), u"Output 1");
    EXPECT_NE(first.filter->GetOutputPinId(0), second.filter->GetOutputPinId(0));
    // Output indexes count from 0, apart from the pin indexes, and an index past the last output
    // gives -1. That is why the identifier comes back signed and is cast to DWORD where it is
    // passed on.
    EXPECT_EQ(first.filter->GetOutputPinId(1), -1);

    // An identifier taken from the other filter must mean nothing here. If the two filters shared
    // one, this call would remove the first filter's own output instead of failing.
    const DWORD unknown = DWORD(second.filter->GetOutputPinId(0));
    EXPECT_EQ(first.filter->RemoveOutputPin(unknown), E_FAIL);
    EXPECT_EQ(first.filter->GetOutputPinCount(), 1);

    DWORD id = 0;
    ASSERT_EQ(first.filter->AddOutputPin("Aux", &id), S_OK);
    EXPECT_EQ(first.filter->GetPinCount(), 3);
    EXPECT_EQ(PinName(first.filter->GetPin(2)), u"Aux");
    EXPECT_EQ(first.filter->FindOutputPin(id), first.filter->GetPin(2));
    EXPECT_EQ(first.filter->RemoveOutputPin(id), S_OK);
    EXPECT_EQ(first.filter->GetPinCount(), 2);
}

TEST(DxiFilterPins, ThePlugInsOwnInterfacesAnswerForTheFilter) {
    TypeHolder t(AudioType(WAVE_FORMAT_IEEE_FLOAT, 2, 44100, 32));
    // The third argument is the plug-in's tail length. Reading 123 back through the queried face
    // shows that the filter passed the query on to this very synth.
    Rig rig(t.type, 441, 123);
    ITestSynthFace* face = nullptr;
    ASSERT_EQ(rig.unknown->QueryInterface(IID_ITestSynthFace, reinterpret_cast<void**>(&face)), S_OK);
    EXPECT_EQ(face->TailLeft(), 123);
    IMfxSoftSynth* synth = nullptr;
    ASSERT_EQ(face->QueryInterface(IID_IMfxSoftSynth, reinterpret_cast<void**>(&synth)), S_OK);
    synth->Release();
    face->Release();
}

TEST(DxiFilterPins, AConnectedHostWithoutNotifyFaceRefusesOutputChangesAndOneWithItHearsOfThem) {
    TypeHolder t(AudioType(WAVE_FORMAT_IEEE_FLOAT, 2, 44100, 32));
    Rig rig(t.type, 441);
    HostContext host;
    ASSERT_EQ(rig.Attach(&host), S_OK);
    EXPECT_EQ(rig.filter->AddOutputPin(nullptr, nullptr), E_FAIL);
    EXPECT_EQ(rig.filter->GetOutputPinCount(), 1);
    rig.filter->DetachContext();

    HostContext notifying;
    notifying.notify = true;
    ASSERT_EQ(rig.Attach(&notifying), S_OK);
    // A null name and a null identifier are both accepted: the pin is named after its number among
    // the outputs, "Output 2", and the host is told the new count of 2.
    ASSERT_EQ(rig.filter->AddOutputPin(nullptr, nullptr), S_OK);
    EXPECT_EQ(notifying.lastCode, kMfxNotifySynthOutputsChanged);
    EXPECT_EQ(notifying.lastCount, 2u);
    EXPECT_EQ(PinName(rig.filter->GetPin(2)), u"Output 2");
    // The context is declared after the rig and so is destroyed first. Detaching makes the filter
    // give back its references while the context still exists, which the count of 0 confirms.
    rig.filter->DetachContext();
    EXPECT_EQ(notifying.refs, 0);
}

TEST(DxiFilterFormats, TheInputTakesSixteenBitPcmAndFloatOnOneOrTwoChannels) {
    struct Case {
        WORD tag, channels, bits;
        HRESULT expected;
    };
    // Tag and depth count together: 16 bits pass as PCM but 24 do not, and 32 bits pass as float
    // but 64 do not. Three channels fail even as 32-bit float.
    const Case cases[] = {
        {WAVE_FORMAT_IEEE_FLOAT, 2, 32, S_OK},         {WAVE_FORMAT_IEEE_FLOAT, 1, 32, S_OK},
        {WAVE_FORMAT_PCM, 2, 16, S_OK},                {WAVE_FORMAT_EXTENSIBLE, 2, 16, S_OK},
        {WAVE_FORMAT_PCM, 2, 24, VFW_E_TYPE_NOT_ACCEPTED}, {WAVE_FORMAT_IEEE_FLOAT, 2, 64, VFW_E_TYPE_NOT_ACCEPTED},
        {WAVE_FORMAT_IEEE_FLOAT, 3, 32, VFW_E_TYPE_NOT_ACCEPTED},
    };
    TypeHolder t(AudioType(WAVE_FORMAT_IEEE_FLOAT, 2, 44100, 32));
    Rig rig(t.type, 441);
    for (const Case& c : cases) {
        TypeHolder type(AudioType(c.tag, c.channels, 44100, c.bits));
        EXPECT_EQ(rig.filter->InputPin()->CheckMediaType(&type.type), c.expected)
            << "tag " << c.tag << ", " << c.channels << " channels, " << c.bits << " bits";
    }
    // Only the major type differs from a format accepted above, so the refusal can come from
    // nothing else.
    TypeHolder video(AudioType(WAVE_FORMAT_IEEE_FLOAT, 2, 44100, 32));
    video.type.majortype = GUID_NULL;
    EXPECT_EQ(rig.filter->InputPin()->CheckMediaType(&video.type), VFW_E_TYPE_NOT_ACCEPTED);
    EXPECT_EQ(rig.filter->InputPin()->CheckMediaType(nullptr), E_POINTER);
    // Nothing for the output to agree with yet.
    EXPECT_EQ(rig.filter->GetPin(1)->CheckMediaType(&t.type), VFW_E_NOT_CONNECTED);

    TypeHolder pcm44(AudioType(WAVE_FORMAT_PCM, 2, 44100, 16));
    TypeHolder float48(AudioType(WAVE_FORMAT_IEEE_FLOAT, 2, 48000, 32));
    EXPECT_EQ(rig.filter->CheckTransformTypes(&pcm44.type, &float48.type), VFW_E_TYPE_NOT_ACCEPTED);
}

TEST(DxiFilterFormats, TheOutputOffersTheInputsFormatAsThePlugInEditsIt) {
    TypeHolder t(AudioType(WAVE_FORMAT_IEEE_FLOAT, 2, 44100, 32));
    Rig rig(t.type, 441);
    // The input has to connect first, since the output takes its format from it; an output asked
    // about a type before that answers VFW_E_NOT_CONNECTED.
    ASSERT_EQ(rig.ConnectInput(), S_OK);
    ASSERT_EQ(rig.ConnectOutput(), S_OK);
    const WAVEFORMATEX out = FormatOf(rig.sink->InPin()->CurrentMediaType());
    EXPECT_EQ(out.wFormatTag, WAVE_FORMAT_IEEE_FLOAT);
    EXPECT_EQ(out.nChannels, 2);
    EXPECT_EQ(out.nSamplesPerSec, 44100u);
    EXPECT_EQ(rig.synth->StoredOutputFormat().nBlockAlign, 8);
    // 441 stereo float frames are 3528 bytes; the plug-in hears of a quarter of them.
    EXPECT_EQ(rig.synth->maxBufferLength, 882);
}

TEST(DxiFilterFormats, AMonoInputFeedingAStereoOutputGetsBuffersTwiceTheInputs) {
    TypeHolder t(AudioType(WAVE_FORMAT_IEEE_FLOAT, 1, 44100, 32));
    Rig rig(t.type, 441);
    // Set before the connections, because the output's format and buffer size are settled there.
    // One channel of 441 floats is 1764 bytes, and two channels need 3528.
    rig.synth->m_outputChannels = 2;
    ASSERT_EQ(rig.ConnectInput(), S_OK);
    ASSERT_EQ(rig.ConnectOutput(), S_OK);
    ALLOCATOR_PROPERTIES input{}, output{};
    rig.filter->InputPin()->Allocator()->GetProperties(&input);
    rig.sink->InPin()->Allocator()->GetProperties(&output);
    EXPECT_EQ(input.cbBuffer, 441 * 4);
    EXPECT_EQ(output.cbBuffer, 441 * 4 * 2);
}

TEST(DxiFilterFormats, APlugInRefusingEveryTransformLeavesTheOutputUnconnectable) {
    TypeHolder t(AudioType(WAVE_FORMAT_IEEE_FLOAT, 2, 44100, 32));
    Rig rig(t.type, 441);
    // S_FALSE passes a SUCCEEDED test, so this also checks that the filter takes only a true yes
    // from the plug-in. The input connects regardless; the refusal shows at the output.
    rig.synth->m_transform = S_FALSE;
    ASSERT_EQ(rig.ConnectInput(), S_OK);
    EXPECT_EQ(rig.ConnectOutput(), VFW_E_TYPE_NOT_ACCEPTED);
    EXPECT_FALSE(rig.filter->GetPin(1)->IsConnected());
}

// At 120 beats per minute the host's map turns 10, 100 and 480 ticks into 5, 52 and 250 ms,
// which at 44100 Hz are samples 220, 2293 and 11025: frame 220 of buffer 0, frame 88 of buffer 5
// and frame 0 of buffer 25 in buffers of 441 frames.
TEST(DxiFilterStreaming, EveryInputBufferIsOneSliceWithTheEventsOfThatBufferAtTheirFrames) {
    TypeHolder t(AudioType(WAVE_FORMAT_IEEE_FLOAT, 2, 44100, 32));
    Rig rig(t.type, 441);
    ASSERT_EQ(rig.ConnectInput(), S_OK);
    ASSERT_EQ(rig.ConnectOutput(), S_OK);
    ASSERT_EQ(rig.Start(), S_OK);
    HostContext host;
    ASSERT_EQ(rig.Attach(&host), S_OK);
    ASSERT_EQ(rig.filter->OnPlayStart(0), S_OK);
    EventQueue queue;
    // Times are cut to whole milliseconds before they become samples. 100 ticks are 52.08 ms, cut
    // to 52, and 52 * 44.1 = 2293.2 gives sample 2293; without the first cut it would be 2296.
    queue.AddNote(10, 60, 127, 50);
    queue.AddNote(100, 62, 127, 50);
    queue.AddNote(480, 64, 127, 50);
    ASSERT_EQ(rig.filter->ProcessEvents(0, 960, 7, &queue), S_OK);

    // 30 buffers are 13230 frames, enough to pass the last note at 11025. The input is silent, so
    // a non-zero frame at the sink can only come from the synth.
    for (int i = 0; i < 30; ++i) ASSERT_EQ(rig.source->Push(441, 0.0f), S_OK);

    const auto& calls = rig.synth->Calls();
    ASSERT_EQ(calls.size(), 30u);
    for (size_t i = 0; i < calls.size(); ++i) {
        EXPECT_EQ(calls[i].frames, 441);
        EXPECT_TRUE(calls[i].hadInput);
        EXPECT_EQ(calls[i].position, LONGLONG(i) * 441);
        EXPECT_EQ(calls[i].renderPosition, LONGLONG(i) * 441);
        const DWORD expected = (i == 0 || i == 5 || i == 25) ? 1 : 0;
        EXPECT_EQ(calls[i].eventCount, expected) << "slice " << i;
    }
    // Event times are absolute samples, so the slice's render position is taken off to get the
    // frame: for slice 5, 2293 - 5 * 441 = 88.
    EXPECT_EQ(calls[0].events[0].sampleTime - calls[0].renderPosition, 220);
    EXPECT_EQ(calls[0].events[0].Key(), 60);
    EXPECT_EQ(calls[5].events[0].sampleTime - calls[5].renderPosition, 88);
    EXPECT_EQ(calls[25].events[0].sampleTime - calls[25].renderPosition, 0);
    EXPECT_EQ(rig.synth->noteStarts, 3);
    EXPECT_EQ(rig.sink->buffers, 30);
    // The sink's frames are compared as a whole list, so a note that was lost, doubled or moved by
    // one frame fails here even when the recorded events look right.
    EXPECT_EQ(SoundingFrames(rig.sink->values, 2), (std::vector<LONG>{220, 2293, 11025}));
    rig.filter->DetachContext();
}

TEST(DxiFilterStreaming, ALiveNoteOnAndOffInOneBufferReachProcessAsOneReleasedNote) {
    TypeHolder t(AudioType(WAVE_FORMAT_IEEE_FLOAT, 2, 44100, 32));
    Rig rig(t.type, 441);
    ASSERT_EQ(rig.ConnectInput(), S_OK);
    ASSERT_EQ(rig.ConnectOutput(), S_OK);
    ASSERT_EQ(rig.Start(), S_OK);
    HostContext host;
    ASSERT_EQ(rig.Attach(&host), S_OK);
    // One buffer goes through first so that the render position stands at 441; at 0, an event
    // placed there could not be told from one left unplaced.
    ASSERT_EQ(rig.source->Push(441, 0.0f), S_OK);
    DataQueue live;
    live.AddShort(0, 0x90, 60, 100);
    // Note-off for the same key with the same time stamp as the note-on. The two are joined before
    // the slice runs, so Process sees one event of duration 0 and not two.
    live.AddShort(0, 0x80, 60, 0);
    ASSERT_EQ(rig.filter->ReceiveEvents(&live, 0), S_OK);
    ASSERT_EQ(rig.source->Push(441, 0.0f), S_OK);
    const ProcessCall& call = rig.synth->Calls().back();
    ASSERT_EQ(call.eventCount, 1u);
    EXPECT_EQ(call.events[0].Key(), 60);
    EXPECT_EQ(call.events[0].Duration(), 0);
    // The braces copy the field into a temporary, as the macro takes its arguments by reference
    // and would otherwise bind to the member itself.
    EXPECT_EQ(DWORD{call.events[0].origin}, DWORD(loopdeck::kSynthFromInput));
    // Live input lands at the render position: the first frame of the next slice.
    EXPECT_EQ(LONGLONG{call.events[0].sampleTime}, 441);
    rig.filter->DetachContext();
}

TEST(DxiFilterStreaming, AnEventThatCameTooLateSoundsAtTheStartOfTheNextSlice) {
    TypeHolder t(AudioType(WAVE_FORMAT_IEEE_FLOAT, 2, 44100, 32));
    Rig rig(t.type, 441);
    ASSERT_EQ(rig.ConnectInput(), S_OK);
    ASSERT_EQ(rig.ConnectOutput(), S_OK);
    ASSERT_EQ(rig.Start(), S_OK);
    HostContext host;
    ASSERT_EQ(rig.Attach(&host), S_OK);
    ASSERT_EQ(rig.filter->OnPlayStart(0), S_OK);
    // These two buffers render samples 0 to 881, so the note at sample 220 is late by the time it
    // is queued.
    ASSERT_EQ(rig.source->Push(441, 0.0f), S_OK);
    ASSERT_EQ(rig.source->Push(441, 0.0f), S_OK);
    EventQueue queue;
    queue.AddNote(10, 60, 127, 50);  // sample 220, already rendered
    ASSERT_EQ(rig.filter->ProcessEvents(0, 960, 7, &queue), S_OK);
    ASSERT_EQ(rig.source->Push(441, 0.0f), S_OK);
    // The late event must be used up, neither dropped nor kept waiting. It sounds at 882, the
    // first frame of the third slice.
    EXPECT_EQ(rig.filter->PendingCount(), 0u);
    EXPECT_EQ(SoundingFrames(rig.sink->values, 2), (std::vector<LONG>{882}));
    rig.filter->DetachContext();
}

TEST(DxiFilterStreaming, ADiscontinuityStampedOneSecondMovesThePositionAndStampsTheOutputs) {
    TypeHolder t(AudioType(WAVE_FORMAT_IEEE_FLOAT, 2, 44100, 32));
    Rig rig(t.type, 1000);
    ASSERT_EQ(rig.ConnectInput(), S_OK);
    ASSERT_EQ(rig.ConnectOutput(), S_OK);
    ASSERT_EQ(rig.Start(), S_OK);
    // REFERENCE_TIME counts units of 100 ns, so 10000000 is one second, or sample 44100. The 1000
    // frames of the buffer then move the position on to 45100.
    const REFERENCE_TIME second = 10000000;
    ASSERT_EQ(rig.source->Push(1000, 0.5f, &second), S_OK);
    ASSERT_EQ(rig.synth->Calls().size(), 1u);
    EXPECT_EQ(rig.synth->Calls()[0].position, 44100);
    EXPECT_EQ(rig.synth->Calls()[0].frames, 1000);
    EXPECT_TRUE(rig.sink->lastTimed);
    EXPECT_EQ(rig.sink->lastStart, second);
    EXPECT_EQ(rig.filter->SamplePosition(), 45100);
    // The input passed through.
    ASSERT_EQ(rig.sink->values.size(), 2000u);
    EXPECT_EQ(rig.sink->values[1999], 0.5f);
}

// A tail of 1000 frames in buffers of 441: two full buffers and 118 frames of a third, then the
// plug-in ends the stream.
TEST(DxiFilterStreaming, EndOfStreamRendersTheTailUntilThePlugInEndsIt) {
    TypeHolder t(AudioType(WAVE_FORMAT_IEEE_FLOAT, 2, 44100, 32));
    Rig rig(t.type, 441, 1000);
    ASSERT_EQ(rig.ConnectInput(), S_OK);
    ASSERT_EQ(rig.ConnectOutput(), S_OK);
    ASSERT_EQ(rig.Start(), S_OK);
    ASSERT_EQ(rig.source->Push(441, 0.0f), S_OK);
    ASSERT_EQ(rig.source->Push(441, 0.0f), S_OK);
    ASSERT_EQ(rig.filter->InputPin()->EndOfStream(), S_OK);

    const auto& calls = rig.synth->Calls();
    // Two slices with input and four without: three render the tail, and the fourth is the one in
    // which the plug-in ends the stream. That last one delivers nothing, hence five buffers at the
    // sink.
    ASSERT_EQ(calls.size(), 6u);
    for (size_t i = 2; i < 6; ++i) {
        EXPECT_FALSE(calls[i].hadInput);
        EXPECT_EQ(calls[i].position, LONGLONG(i) * 441);
    }
    EXPECT_EQ(rig.sink->buffers, 5);
    EXPECT_GE(rig.sink->endOfStreams, 1);
    ASSERT_EQ(rig.sink->values.size(), size_t(5 * 441 * 2));
    size_t tail = 0;
    for (float v : rig.sink->values) tail += v == 0.25f ? 1 : 0;
    // 1000 tail frames on two channels make 2000 values. The exact comparison holds because 0.25
    // has an exact float form.
    EXPECT_EQ(tail, 2000u);
    // The third tail buffer is silent after its 118 frames.
    EXPECT_EQ(rig.sink->values[size_t((4 * 441 + 117) * 2)], 0.25f);
    EXPECT_EQ(rig.sink->values[size_t((4 * 441 + 118) * 2)], 0.0f);
}

// A plug-in whose tail never ends would hold EndOfStream (and the filter's lock) for good.
TEST(DxiFilterStreaming, ATailThatNeverEndsIsCutAfterSixtySecondsOfOutput) {
    TypeHolder t(AudioType(WAVE_FORMAT_IEEE_FLOAT, 2, 44100, 32));
    Rig rig(t.type, 441, 0x7FFFFFFF);
    ASSERT_EQ(rig.ConnectInput(), S_OK);
    ASSERT_EQ(rig.ConnectOutput(), S_OK);
    ASSERT_EQ(rig.Start(), S_OK);
    ASSERT_EQ(rig.source->Push(441, 0.0f), S_OK);
    ASSERT_EQ(rig.filter->InputPin()->EndOfStream(), S_OK);
    // 441 frames at 44100 Hz last 10 ms, so 60 seconds are 60 * 100 buffers; the one more is the
    // pushed input.
    EXPECT_EQ(rig.sink->buffers, 1 + 60 * 100);
    EXPECT_GE(rig.sink->endOfStreams, 1);
    // The plug-in still had tail left, so it was the filter's limit that ended the stream.
    EXPECT_GT(rig.synth->TailLeft(), 0);
}

TEST(DxiFilterStreaming, AFailingSliceFailsTheBufferAndDeliversNothing) {
    TypeHolder t(AudioType(WAVE_FORMAT_IEEE_FLOAT, 2, 44100, 32));
    Rig rig(t.type, 441);
    ASSERT_EQ(rig.ConnectInput(), S_OK);
    ASSERT_EQ(rig.ConnectOutput(), S_OK);
    ASSERT_EQ(rig.Start(), S_OK);
    // The plug-in's own error code must reach the source unchanged, not as a general failure.
    rig.synth->m_processAnswer = E_OUTOFMEMORY;
    EXPECT_EQ(rig.source->Push(441, 0.0f), E_OUTOFMEMORY);
    EXPECT_EQ(rig.sink->buffers, 0);
    // The output's samples went back: the next buffers still find room.
    rig.synth->m_processAnswer = S_OK;
    for (int i = 0; i < 8; ++i) ASSERT_EQ(rig.source->Push(441, 0.0f), S_OK);
    EXPECT_EQ(rig.sink->buffers, 8);
}

TEST(DxiFilterStreaming, LeavingStopActivatesThePlugInOnceAndPauseRestartsThePosition) {
    TypeHolder t(AudioType(WAVE_FORMAT_IEEE_FLOAT, 2, 44100, 32));
    Rig rig(t.type, 441);
    ASSERT_EQ(rig.ConnectInput(), S_OK);
    ASSERT_EQ(rig.ConnectOutput(), S_OK);
    ASSERT_EQ(rig.Start(), S_OK);
    ASSERT_EQ(rig.source->Push(441, 0.0f), S_OK);
    EXPECT_EQ(rig.filter->SamplePosition(), 441);
    // Going from paused to running and back does not pass through Stop, so the plug-in is not
    // activated again, yet the position returns to 0.
    ASSERT_EQ(rig.filter->Run(0), S_OK);
    ASSERT_EQ(rig.filter->Pause(), S_OK);
    EXPECT_EQ(rig.filter->SamplePosition(), 0);
    EXPECT_EQ(rig.synth->activations, 1);
}

TEST(DxiFilterStreaming, AFlushOfTheInputReachesEveryConnectedOutput) {
    TypeHolder t(AudioType(WAVE_FORMAT_IEEE_FLOAT, 2, 44100, 32));
    Rig rig(t.type, 441);
    ASSERT_EQ(rig.ConnectInput(), S_OK);
    ASSERT_EQ(rig.ConnectOutput(), S_OK);
    ASSERT_EQ(rig.Start(), S_OK);
    EXPECT_EQ(rig.filter->InputPin()->BeginFlush(), S_OK);
    EXPECT_EQ(rig.filter->InputPin()->EndFlush(), S_OK);
    // The sink counts the begin and the end of the flush separately, so one full flush gives 2.
    EXPECT_EQ(rig.sink->flushes, 2);
    // Removing a connected output is refused and keeps it.
    EXPECT_EQ(rig.filter->RemoveOutputPin(DWORD(rig.filter->GetOutputPinId(0))), E_UNEXPECTED);
    EXPECT_EQ(rig.filter->GetOutputPinCount(), 1);
}

namespace {

// Grants half the buffer asked for.
class StingyAllocator final : public CMemAllocator {
public:
    StingyAllocator(HRESULT* hr) : CMemAllocator("Stingy", nullptr, hr) {}
    STDMETHODIMP SetProperties(ALLOCATOR_PROPERTIES* request, ALLOCATOR_PROPERTIES* actual) override {
        // Halves a copy, so the caller's request stays as it was and the smaller grant shows only
        // in actual. Of 3528 bytes, 1764 are left: 220 whole frames, too few for an input of 441.
        ALLOCATOR_PROPERTIES half = *request;
        half.cbBuffer /= 2;
        return CMemAllocator::SetProperties(&half, actual);
    }
};

}  // namespace

TEST(DxiFilterStreaming, AnOutputGrantedFewerFramesThanTheInputFailsTheBufferAndKeepsNoSample) {
    TypeHolder t(AudioType(WAVE_FORMAT_IEEE_FLOAT, 2, 44100, 32));
    Rig rig(t.type, 441);
    ASSERT_EQ(rig.ConnectInput(), S_OK);
    HRESULT hr = S_OK;
    auto* stingy = new StingyAllocator(&hr);
    // A new allocator starts with no references. The test takes one of its own, so the object
    // cannot go away while the sink's pin and the connection take and drop theirs, and gives it
    // back at the end.
    stingy->NonDelegatingAddRef();
    // Handed to the sink's pin before the output connects, so that the connection settles on this
    // allocator.
    ASSERT_EQ(rig.sink->InPin()->NotifyAllocator(stingy, FALSE), S_OK);
    ASSERT_EQ(rig.ConnectOutput(), S_OK);
    ASSERT_EQ(rig.Start(), S_OK);
    // More buffers than the allocator holds: each fails alike, none is left held.
    for (int i = 0; i < 8; ++i) EXPECT_EQ(rig.source->Push(441, 0.0f), E_FAIL);
    EXPECT_EQ(rig.sink->buffers, 0);
    stingy->NonDelegatingRelease();
}

// A pin someone still holds keeps its filter: the filter's last release, or the pin's removal,
// leaves both alive until the pin is let go, and the pin answers for its filter meanwhile.
TEST(DxiFilterPins, AHeldOutputPinKeepsItsFilterUntilItIsReleased) {
    struct Case {
        const char* what;
        bool removeFirst;
    };
    for (const Case c : {Case{"the filter released", false}, Case{"the pin removed, then the filter released", true}}) {
        SCOPED_TRACE(c.what);
        // The module's lock count stands in for the filter's lifetime: it is one higher while the
        // filter exists. It is compared with its value at the start, as other objects may hold
        // locks too.
        const LONG before = loopdeck::DXiModuleLockCount();
        IUnknown* unknown = nullptr;
        ASSERT_EQ(loopdeck::CFilter::Create(std::make_unique<TestSynth>(10), GUID_NULL, GUID_NULL, nullptr, &unknown),
                  S_OK);
        loopdeck::CFilter* filter = AsFilter(unknown);
        DWORD id = 0;
        ASSERT_EQ(filter->AddOutputPin("Aux", &id), S_OK);
        // The lookup adds no reference, so the AddRef below is the only hold the test has on the
        // pin, matched by the single Release at the end.
        IPin* held = filter->FindOutputPin(id);
        ASSERT_NE(held, nullptr);
        held->AddRef();
        if (c.removeFirst) {
            ASSERT_EQ(filter->RemoveOutputPin(id), S_OK);
        }
        unknown->Release();
        EXPECT_EQ(loopdeck::DXiModuleLockCount(), before + 1) << "the held pin keeps its filter";
        PIN_INFO info{};
        ASSERT_EQ(held->QueryPinInfo(&info), S_OK);
        // The cast picks the IBaseFilter part of the filter, the pointer the pin reports. The
        // filter may still be used after its last outside release only because the pin is held.
        EXPECT_EQ(info.pFilter, static_cast<IBaseFilter*>(filter));
        EXPECT_EQ(std::u16string(info.achName), u"Aux");
        // QueryPinInfo added a reference to the filter. Unless it is returned first, letting go of
        // the pin would not bring the count back.
        info.pFilter->Release();
        held->Release();
        EXPECT_EQ(loopdeck::DXiModuleLockCount(), before) << "the pin's release ends both";
    }
}
