// The bus node: its chain by kind, the held copy that serves the sends, silencing by bus and
// output mute, channel-count changes and the processing weight.
#include <gtest/gtest.h>

#include <memory>

#include "audio/graph/meters/VUMeterServer.h"
#include "audio/graph/mixer/Mixer.h"
#include "audio/graph/surround/SurroundConfig.h"
#include "audio/graph/mixer/MixerSampleFaces.h"
#include "tests/audio/graph/bus/BusTestSupport.h"
#include "tests/support/NothrowNewFault.h"

namespace bustests {

using bustest::Rig;

// A plain delete, so a BusPtr has to be the sole owner of its bus.
struct BusDeleter {
    void operator()(CAudioBus* b) const { delete b; }
};
using BusPtr = std::unique_ptr<CAudioBus, BusDeleter>;

// An ASSERT can't be used in a function that returns a value, so a failed creation is recorded and
// an empty pointer returned; callers that go on to use it should check. The rig is declared before
// the bus in the tests, so the bus is destroyed first, while the engine and services it was made
// with still exist.
BusPtr Make(Rig& rig, LONG kind) {
    CAudioBus* b = nullptr;
    EXPECT_EQ(S_OK, rig.Make(kind, &b));
    return BusPtr(b);
}

// One stereo input, enabled, with a fixed buffer queued; n outputs, all enabled.
void Feed(Rig& rig, CAudioBus& bus, float value, DWORD frames = 8) {
    std::vector<float> x(size_t(frames) * 2, value);
    IMediaSample* s = mixtest::MakeFloatSample(rig.engine, x.data(), frames, 2);
    ASSERT_EQ(S_OK, bus.EnableInputStream(0, TRUE));
    ASSERT_EQ(S_OK, bus.ProcessInput(0, s));
    // Gives up the test's own reference. The pool counts checked later come out even only if the
    // bus lets go of its references too.
    s->Release();
}

// A new bus already has output 0, so n is the total and the loop starts at 1. Added outputs start
// disabled and are enabled by index, which is right only while the bus has no other sends yet.
void AddOutputs(CAudioBus& bus, int n) {
    for (int i = 1; i < n; ++i) {
        ASSERT_EQ(S_OK, bus.AddOutputStream(nullptr));
        ASSERT_EQ(S_OK, bus.EnableOutputStream(i, TRUE));
    }
}

// An input added while memory runs short at any one allocation: it is made on the bus and in its
// mixer, or on neither, with both id counters as they were, so that the project saves as before
// and the next input gets the id it would have had.
TEST(AudioBus, AnInputAddedShortOfMemoryIsMadeOnBothSidesOrOnNeither) {
    Rig rig;
    for (LONG kind : {0, 1, 2}) {
        SCOPED_TRACE(kind);
        BusPtr bus = Make(rig, kind);
        ASSERT_TRUE(bus);
        ASSERT_NE(bus->Mixer(), nullptr);
        const auto inputs = [](CAudioProcessor* p) {
            DWORD n = 0;
            p->GetInputStreamCount(&n);
            return n;
        };
        // Taken once, before the first attempt: each failed attempt has to restore exactly this
        // state, so the figures hold for all of them.
        const DWORD busInputs = inputs(bus.get()), mixerInputs = inputs(bus->Mixer());
        const LONG busNext = bus->NextStreamId(), mixerNext = bus->Mixer()->NextStreamId();
        int failures = 0;
        bool made = false;
        // Each round lets one more allocation through before one fails. If the add made three,
        // rounds 0, 1 and 2 would each fail at a different one and round 3 would succeed and end
        // the loop. The limit of 200 only stops a loop that never succeeds.
        for (int allowed = 0; allowed < 200 && !made; ++allowed) {
            LONG id = -1;
            talvotest::FailOneNothrowNewAfter(allowed);
            const HRESULT hr = bus->AddInputStream(&id);
            // Cleared at once, before anything else allocates: in the last round the fault may not
            // have been used up and would otherwise hit a later allocation.
            talvotest::ClearNothrowNewFault();
            made = SUCCEEDED(hr);
            failures += made ? 0 : 1;
            EXPECT_EQ(inputs(bus.get()), busInputs + (made ? 1 : 0)) << allowed;
            EXPECT_EQ(inputs(bus->Mixer()), mixerInputs + (made ? 1 : 0)) << allowed;
            if (made) {
                // The id is still the first one after all the failed rounds, so none of them used
                // up a number.
                EXPECT_EQ(id, busNext) << "the id a first try would have given";
            } else {
                EXPECT_EQ(bus->NextStreamId(), busNext) << allowed;
                EXPECT_EQ(bus->Mixer()->NextStreamId(), mixerNext) << allowed;
            }
        }
        // False if the loop ran into its limit without a single success.
        EXPECT_TRUE(made);
        // Without a failed round the fault never struck and the checks above would have shown
        // nothing about undoing.
        EXPECT_GT(failures, 0) << "the mixer's input needs memory of its own";
    }
}

TEST(AudioBus, KindsGiveTheirChains) {
    Rig rig;
    const struct {
        LONG kind;
        size_t chain;
        bool bin;
    } cases[] = {{0, 2, true}, {1, 2, true}, {2, 1, false}};
    for (const auto& c : cases) {
        BusPtr bus = Make(rig, c.kind);
        ASSERT_TRUE(bus) << c.kind;
        EXPECT_EQ(c.chain, bus->Children().size()) << c.kind;
        EXPECT_EQ(c.bin, bus->GetBusEffectsBin() != nullptr) << c.kind;
        DWORD outs = 0;
        bus->GetOutputStreamCount(&outs);
        EXPECT_EQ(1u, outs);
    }
    // The address 1 is a marker and is never followed: if it is still there afterwards, the failed
    // creation did not touch the caller's pointer.
    CAudioBus* none = reinterpret_cast<CAudioBus*>(1);
    EXPECT_EQ(E_INVALIDARG, rig.Make(3, &none));
    EXPECT_EQ(reinterpret_cast<CAudioBus*>(1), none);
    EXPECT_EQ(E_POINTER, CAudioBus::Create(&none, nullptr, 1, 0, rig.services, nullptr));
    // Kind 0 needs an effects bin, so a bin that can't be made fails the whole bus; kind 2 has no
    // bin and would not show this.
    rig.bins.fail = true;
    EXPECT_EQ(E_OUTOFMEMORY, rig.Make(0, &none));
    EXPECT_EQ(reinterpret_cast<CAudioBus*>(1), none);
}

TEST(AudioBus, SendsGetCopiesAndTheLastEnabledOutputTakesTheHeldOne) {
    Rig rig;
    BusPtr bus = Make(rig, 0);
    bus->AddInputStream(nullptr);
    AddOutputs(*bus, 3);
    Feed(rig, *bus, 0.25f);
    IMediaSample* out[3] = {};
    ASSERT_EQ(S_OK, bus->ProcessOutput(0, &out[0]));
    ASSERT_NE(nullptr, bus->HeldSample());
    // Remembered to prove that output 2, the last enabled one, gets this very sample and not
    // another copy. Three outputs therefore cost two copies.
    IMediaSample* held = bus->HeldSample();
    ASSERT_EQ(S_OK, bus->ProcessOutput(1, &out[1]));
    ASSERT_EQ(S_OK, bus->ProcessOutput(2, &out[2]));
    EXPECT_EQ(held, out[2]);
    EXPECT_EQ(nullptr, bus->HeldSample());
    EXPECT_NE(out[0], out[1]);
    EXPECT_NE(out[1], out[2]);
    for (IMediaSample* s : out) {
        std::vector<float> v = mixtest::ReadFloatSample(s, 2);
        // 8 frames of 2 channels.
        ASSERT_EQ(16u, v.size());
        for (float f : v) EXPECT_FLOAT_EQ(0.25f, f);
    }
    IMediaSample* again = reinterpret_cast<IMediaSample*>(1);
    // Nothing is left for this output, which is S_FALSE and not an error. Unlike a failed
    // creation, the call does overwrite the caller's pointer, with null.
    EXPECT_EQ(S_FALSE, bus->ProcessOutput(2, &again));
    EXPECT_EQ(nullptr, again);
    for (IMediaSample* s : out) s->Release();
    // With the three outputs released, every buffer is back in the pool, so neither the copies nor
    // the held sample leaked.
    EXPECT_EQ(rig.engine.pool.Size(), rig.engine.pool.Free());
}

TEST(AudioBus, OneEnabledOutputKeepsNoCopyAndADisabledSendIsRefused) {
    Rig rig;
    BusPtr bus = Make(rig, 0);
    bus->AddInputStream(nullptr);
    bus->AddOutputStream(nullptr);  // created disabled
    Feed(rig, *bus, 0.5f);
    IMediaSample* out = nullptr;
    // Output 1 is disabled, so output 0 is itself the last enabled one and takes the sample; no
    // held copy is needed.
    ASSERT_EQ(S_OK, bus->ProcessOutput(0, &out));
    EXPECT_EQ(nullptr, bus->HeldSample());
    out->Release();
    IMediaSample* send = nullptr;
    // An output that exists but is disabled gives E_FAIL; an index out of range or a null result
    // pointer gives E_INVALIDARG.
    EXPECT_EQ(E_FAIL, bus->ProcessOutput(1, &send));
    EXPECT_EQ(E_INVALIDARG, bus->ProcessOutput(5, &send));
    EXPECT_EQ(E_INVALIDARG, bus->ProcessOutput(0, nullptr));
}

// Which outputs leave silent: the bus mute (last entry of output 0's list) against pre-fader
// sends and "LinkPFSendMute", and the per-output mute of every kind.
TEST(AudioBus, MuteSilencesOutputsAsTheSettingsSay) {
    // The rows bracket the threshold (0.49 passes, 0.5 silences), then let a pre-fader send escape
    // the bus mute unless the link setting is on. Kind 2 ignores the bus mute even at 1.0. The
    // output mute silences its own output alone, whether pre-fader or not.
    const struct {
        LONG kind;
        double mute;
        BOOL preFader;
        DWORD linkPF;
        BOOL outputMuted;
        bool mainSilent, sendSilent;
    } cases[] = {
        {0, 0.0, FALSE, 0, FALSE, false, false}, {0, 0.49, FALSE, 0, FALSE, false, false},
        {0, 0.5, FALSE, 0, FALSE, true, true},   {0, 0.5, TRUE, 0, FALSE, true, false},
        {0, 0.5, TRUE, 1, FALSE, true, true},    {1, 0.5, TRUE, 0, FALSE, true, false},
        {2, 1.0, FALSE, 0, FALSE, false, false}, {2, 0.0, FALSE, 0, TRUE, false, true},
        {0, 0.0, TRUE, 0, TRUE, false, true},
    };
    for (const auto& c : cases) {
        Rig rig;
        rig.services.linkPFSendMute = c.linkPF;
        BusPtr bus = Make(rig, c.kind);
        bus->AddInputStream(nullptr);
        bus->EnableInputStream(0, TRUE);
        AddOutputs(*bus, 2);
        bus->SetOutputPreFader(1, c.preFader);
        bus->SetOutputMuted(1, c.outputMuted);
        ASSERT_EQ(S_OK, rig.Connect(*bus));
        // A track bus reads the track mute just before the bus mute.
        const std::vector<BusParamSpec> list = BusParamListForKind(6, c.kind, 0.0);
        const GUID muteType = list[list.size() - (c.kind == 1 ? 2 : 1)].parameterType;
        ASSERT_NE(nullptr, rig.Group(*bus, muteType));
        // The value goes in through the parameter's group, so the case also depends on Connect
        // having built the lists, as the line above checks.
        rig.Group(*bus, muteType)->Notify(nullptr, c.mute, FALSE);
        Feed(rig, *bus, 0.75f);
        IMediaSample* main = nullptr;
        IMediaSample* send = nullptr;
        ASSERT_EQ(S_OK, bus->ProcessOutput(0, &main)) << c.kind;
        ASSERT_EQ(S_OK, bus->ProcessOutput(1, &send)) << c.kind;
        // Comparing with FALSE turns the BOOL into a bool; a nonzero value other than 1 would
        // otherwise not equal true.
        EXPECT_EQ(c.mainSilent, MixIsSampleSilent(main) != FALSE) << c.kind << " " << c.mute;
        EXPECT_EQ(c.sendSilent, MixIsSampleSilent(send) != FALSE) << c.kind << " " << c.mute << " " << c.preFader;
        main->Release();
        send->Release();
    }
}

TEST(AudioBus, MuteWithoutAListIsAnErrorAndNeverSilences) {
    Rig rig;
    BusPtr bus = Make(rig, 2);
    // Checked twice: here there is no list at all, further down there is one with nothing in it.
    // Both give an error code, so a caller has to tell S_OK from everything else and not take any
    // nonzero result as muted.
    EXPECT_EQ(E_INVALIDARG, bus->IsMuted());
    rig.doc.failAfter = 0;  // output 0 gets an empty list
    EXPECT_EQ(E_OUTOFMEMORY, rig.Connect(*bus));
    LONG out0 = 0;
    bus->GetOutputStreamId(0, &out0);
    // Makes sure that the failed connect did leave a list behind; without it the last check would
    // only repeat the first.
    ASSERT_NE(nullptr, bus->GetStreamConnections(out0));
    EXPECT_EQ(E_INVALIDARG, bus->IsMuted());
}

TEST(AudioBus, CloneKeepsChainShapeAndSilenceWithoutCopyingData) {
    mixtest::Engine engine;
    IMediaSample* src = nullptr;
    // Three buffers in a chain, with a data length set and the silent mark on; the copy has to
    // match in all three.
    ASSERT_EQ(S_OK, engine.AllocMediaSample(&src, 3, "t"));
    MixSetLength(src, 64);
    MixPrepareSilent(src);
    IMediaSample* copy = nullptr;
    ASSERT_EQ(S_OK, cloneMediaSample(&engine, src, &copy));
    ASSERT_NE(nullptr, copy);
    EXPECT_NE(src, copy);
    EXPECT_TRUE(MixIsSampleSilent(copy));
    EXPECT_TRUE(MixIsSampleSilent(src));
    MixSampleBuffers b;
    MixGatherBuffers(copy, &b);
    EXPECT_EQ(3, b.count);
    EXPECT_EQ(64, copy->GetActualDataLength());
    copy->Release();
    src->Release();
    // A null source counts as success and gives a null copy, replacing the marker.
    IMediaSample* none = reinterpret_cast<IMediaSample*>(1);
    EXPECT_EQ(S_OK, cloneMediaSample(&engine, nullptr, &none));
    EXPECT_EQ(nullptr, none);
    EXPECT_EQ(engine.pool.Size(), engine.pool.Free());
}

TEST(AudioBus, CloneCopiesDataTimesFlagsAndMark) {
    mixtest::Engine engine;
    const float x[6] = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f};
    IMediaSample* src = mixtest::MakeFloatSample(engine, x, 3, 2);
    REFERENCE_TIME t = 12345;
    // Only a start time is given, so reading it back can yield a success code other than S_OK for
    // the absent stop time; that is why SUCCEEDED is used below.
    src->SetTime(&t, nullptr);
    src->SetDiscontinuity(TRUE);
    MixSetMark(src, 1);
    IMediaSample* copy = nullptr;
    ASSERT_EQ(S_OK, cloneMediaSample(&engine, src, &copy));
    EXPECT_EQ(mixtest::ReadFloatSample(src, 2), mixtest::ReadFloatSample(copy, 2));
    REFERENCE_TIME s = 0, e = 0;
    EXPECT_TRUE(SUCCEEDED(copy->GetTime(&s, &e)));
    EXPECT_EQ(12345, s);
    EXPECT_EQ(S_OK, copy->IsDiscontinuity());
    // Reads the mark set with MixSetMark above; a null sample counts as unmarked.
    EXPECT_TRUE(GetSampleFlag(copy));
    EXPECT_FALSE(GetSampleFlag(nullptr));
    copy->Release();
    src->Release();
}

TEST(AudioBus, CloneFailureWhenThePoolIsDryIsReported) {
    // The pool is sized so that src uses it up and nothing remains for the copy.
    mixtest::Engine engine(1, 256);
    IMediaSample* src = nullptr;
    ASSERT_EQ(S_OK, engine.AllocMediaSample(&src, 1, "t"));
    IMediaSample* copy = nullptr;
    EXPECT_EQ(E_OUTOFMEMORY, cloneMediaSample(&engine, src, &copy));
    EXPECT_EQ(nullptr, copy);
    src->Release();
}

TEST(AudioBus, ChannelCountRulesAndWhatChangesWithThem) {
    Rig rig;
    BusPtr track = Make(rig, 1);
    EXPECT_EQ(E_INVALIDARG, track->SetChannelCount(3));
    EXPECT_EQ(E_INVALIDARG, track->SetChannelCount(0));
    DWORD c = 0;
    track->GetChannelCount(&c);
    // The refused counts 3 and 0 leave the bus at stereo.
    EXPECT_EQ(2u, c);

    BusPtr bus = Make(rig, 0);
    ASSERT_EQ(S_OK, bus->SetChannelCount(1));
    bus->GetChannelCount(&c);
    EXPECT_EQ(1u, c);
    DWORD binIn = 0;
    // The effects bin follows the bus, otherwise the mixer would hand mono to a stereo input.
    bus->GetBusEffectsBin()->Processor()->GetInputStreamChannels(0, &binIn);
    EXPECT_EQ(1u, binIn);

    BusPtr out = Make(rig, 2);
    out->AddInputStream(nullptr);
    // Fetched before the width changes, so the same three meter objects are checked afterwards.
    CVUMeterServer* outMeter = out->GetOutputMeter(0);
    CVUMeterServer* postMeter = out->GetInputMeter(0, FALSE);
    CVUMeterServer* preMeter = out->GetInputMeter(0, TRUE);
    ASSERT_TRUE(outMeter && postMeter && preMeter);
    ASSERT_EQ(S_OK, out->SetChannelCount(6));
    out->GetOutputStreamChannels(0, &c);
    EXPECT_EQ(6u, c);
    // The meters after the mix follow the new width; the input's own meter keeps the input's.
    DWORD m = 0;
    outMeter->GetChannelCount(&m);
    EXPECT_EQ(6u, m);
    postMeter->GetChannelCount(&m);
    EXPECT_EQ(6u, m);
    preMeter->GetChannelCount(&m);
    EXPECT_EQ(2u, m);

    // A surround output bus takes the configuration's width on its mix, inputs and output.
    CSurroundConfig cfg;
    // Preset 17 has six channels, so the width really changes from stereo.
    ASSERT_EQ(S_OK, cfg.SelectPreset(17));
    BusPtr wide = Make(rig, 2);
    wide->AddInputStream(nullptr);
    wide->SetSurround(TRUE);
    ASSERT_EQ(S_OK, wide->ApplySurroundConfig(&cfg));
    wide->GetChannelCount(&c);
    EXPECT_EQ(cfg.m_channelCount, c);
    wide->GetInputStreamChannels(0, &c);
    EXPECT_EQ(cfg.m_channelCount, c);
    wide->Mixer()->GetInputStreamChannels(0, &c);
    EXPECT_EQ(cfg.m_channelCount, c);
    wide->GetOutputMeter(0)->GetChannelCount(&m);
    EXPECT_EQ(cfg.m_channelCount, m);
    // Clearing the flag leaves the width until the next configuration or channel change.
    wide->SetSurround(FALSE);
    ASSERT_EQ(S_OK, wide->ApplySurroundConfig(&cfg));
    wide->GetChannelCount(&c);
    EXPECT_EQ(cfg.m_channelCount, c);
    ASSERT_EQ(S_OK, wide->SetChannelCount(2));
    wide->GetOutputMeter(0)->GetChannelCount(&m);
    EXPECT_EQ(2u, m);
}

TEST(AudioBus, OutputBusInputsStartDisabledAndSurroundOnesTakeTheBusWidth) {
    Rig rig;
    BusPtr bus = Make(rig, 2);
    // Surround and the width are set before the input is added, as it is the new input that takes
    // them. On a bus without the flag, an input keeps its own two channels when the bus goes to
    // six.
    bus->SetSurround(TRUE);
    bus->SetChannelCount(6);
    LONG id = -1;
    ASSERT_EQ(S_OK, bus->AddInputStream(&id));
    // S_FALSE means disabled; Feed enables its input explicitly for this reason.
    EXPECT_EQ(S_FALSE, bus->IsInputStreamEnabled(0));
    DWORD c = 0;
    bus->GetInputStreamChannels(0, &c);
    EXPECT_EQ(6u, c);
    bus->Mixer()->GetInputStreamChannels(0, &c);
    EXPECT_EQ(6u, c);
}

TEST(AudioBus, OutputRemovalRules) {
    Rig rig;
    BusPtr bus = Make(rig, 0);
    LONG send = 0, out0 = 0, bare = 0;
    // Added before Connect, so this send has no connection list when it is removed.
    bus->AddOutputStream(&bare);
    bus->GetOutputStreamId(0, &out0);
    // Removal goes by stream id, not by index. Output 0 is the bus's main output and can't be
    // removed, while an unknown id is a different error.
    EXPECT_EQ(E_ACCESSDENIED, bus->RemoveOutputStream(out0));
    EXPECT_EQ(E_INVALIDARG, bus->RemoveOutputStream(999));
    // Without automation a send has no connection list: it goes all the same, never half.
    DWORD before = 0, after = 0;
    bus->GetOutputStreamCount(&before);
    EXPECT_EQ(S_OK, bus->RemoveOutputStream(bare));
    bus->GetOutputStreamCount(&after);
    EXPECT_EQ(before - 1, after);
    bus->AddOutputStream(&send);
    ASSERT_EQ(S_OK, rig.Connect(*bus));
    ASSERT_NE(nullptr, bus->GetStreamConnections(send));
    EXPECT_EQ(S_OK, bus->RemoveOutputStream(send));
    // The list has to go with the stream, or it would stay behind under an id that no longer
    // exists.
    EXPECT_EQ(nullptr, bus->GetStreamConnections(send));
}

TEST(AudioBus, ProcessingWeightCountsPairs) {
    Rig rig;
    BusPtr bus = Make(rig, 0);
    EXPECT_EQ(0u, bus->GetProcessingWeight());
    bus->AddInputStream(nullptr);
    bus->AddInputStream(nullptr);
    bus->EnableInputStream(0, TRUE);
    bus->EnableInputStream(1, TRUE);
    // Two enabled stereo inputs give 5, one plug-in in the bin adds 2 to make 7, and pass-through
    // brings the sum to 0 although inputs and plug-in are still there.
    EXPECT_EQ(5u, bus->GetProcessingWeight());
    rig.bins.last->plugIns = 1;
    EXPECT_EQ(7u, bus->GetProcessingWeight());
    bus->SetPassThrough(TRUE);
    EXPECT_EQ(0u, bus->GetProcessingWeight());
}

TEST(AudioBus, PassThroughHandsTheInputSampleOnUnchanged) {
    Rig rig;
    BusPtr bus = Make(rig, 0);
    bus->AddInputStream(nullptr);
    bus->SetPassThrough(TRUE);
    const float x[4] = {0.3f, -0.3f, 0.1f, 0.2f};
    IMediaSample* s = mixtest::MakeFloatSample(rig.engine, x, 2, 2);
    ASSERT_EQ(S_OK, bus->ProcessInput(0, s));
    IMediaSample* out = nullptr;
    ASSERT_EQ(S_OK, bus->ProcessOutput(0, &out));
    // The same pointer, not a copy with equal data.
    EXPECT_EQ(s, out);
    // out and s are one object with two references, the caller's own and the one handed out, so
    // both are released.
    out->Release();
    s->Release();
    // The bin's node was never given anything, so the chain is bypassed altogether.
    EXPECT_EQ(0, rig.bins.last->node.inputs);
}

TEST(AudioBus, StopEmptiesTheHeldCopyAndTheBinsBuffers) {
    Rig rig;
    BusPtr bus = Make(rig, 0);
    bus->AddInputStream(nullptr);
    AddOutputs(*bus, 2);
    Feed(rig, *bus, 0.1f);
    IMediaSample* out = nullptr;
    ASSERT_EQ(S_OK, bus->ProcessOutput(0, &out));
    out->Release();
    // Two outputs are enabled and only the first was pulled, so the copy is still waiting for the
    // second when the bus stops.
    ASSERT_NE(nullptr, bus->HeldSample());
    ASSERT_EQ(S_OK, bus->Stop());
    EXPECT_EQ(nullptr, bus->HeldSample());
    EXPECT_EQ(1, rig.bins.last->dropped);
    // The stop has to release the held copy, not just forget it, for the pool to be full again.
    EXPECT_EQ(rig.engine.pool.Size(), rig.engine.pool.Free());
}

TEST(AudioBus, PositionReachesTheMixerOnlyWhileNotRunning) {
    Rig rig;
    BusPtr bus = Make(rig, 0);
    ASSERT_EQ(S_OK, bus->SetPosition(4410));
    EXPECT_EQ(4410, bus->Mixer()->OutputPin()->m_nextPosition);
    ASSERT_EQ(S_OK, bus->Run());
    // Accepted with S_OK although the mixer keeps 4410, so the return value does not tell whether
    // the position was passed on.
    ASSERT_EQ(S_OK, bus->SetPosition(99));
    EXPECT_EQ(4410, bus->Mixer()->OutputPin()->m_nextPosition);
}

TEST(AudioBus, LinkSendPanSeedsNewStreams) {
    Rig rig;
    // Set before the bus is made, because output 0 is created along with it and takes its link
    // from these settings too.
    rig.services.haveSettings = true;
    rig.services.linkSendPan = 1;
    BusPtr bus = Make(rig, 0);
    bus->AddOutputStream(nullptr);
    bus->AddInputStream(nullptr);
    EXPECT_EQ(S_OK, bus->IsOutputSendPanLinked(0));
    EXPECT_EQ(S_OK, bus->IsOutputSendPanLinked(1));
    EXPECT_TRUE(bus->Inputs()[0].sendPanLinked);
}

}  // namespace bustests
