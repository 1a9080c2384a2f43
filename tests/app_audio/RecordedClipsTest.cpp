// Recording through the program's engine into the project: a virtual input replays a sox-made
// WAV, an audio track of the model is armed on the stereo record input, and when the engine has
// stopped the takes become clips on that track. Each clip's samples are checked against sox's own
// cut of the input.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/AppTransport.h"
#include "app/AudioEngineOpen.h"
#include "app/ProjectEngineObjects.h"
#include "audio/engine/AudDocument.h"
#include "audio/engine/Engine.h"
#include "audio/engine/EngineRoot.h"
#include "audio/engine/RenderEngine.h"
#include "audio/engine/WaveDevSet.h"
#include "audio/engine/record/EngineRecorder.h"
#include "audio/streams/AudRefClock.h"
#include "audio/streams/tracks/EngineTrack.h"
#include "audio/streams/tracks/GraphSource.h"
#include "model/SeqAudioLink.h"
#include "model/Stream.h"
#include "model/Track.h"
#include "model/engine/AudEventServices.h"
#include "platform/mm/WaveVirtual.h"
#include "platform/win/NativePath.h"
#include "platform/win/Thread.h"
#include "tests/app_audio/EngineFolderFixture.h"
#include "tests/app_audio/ModelClips.h"
#include "tests/app_audio/RegisteredAutomationServer.h"
#include "tests/audio/devset_support/DevSetTestSupport.h"
#include "tests/audio/graph/topology/TopologyTestSupport.h"
#include "tests/support/RunTool.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestDeviceSet.h"

namespace {

std::string Tool(const std::string& command) { return talvotest::ToolOutput(command); }

class RecordedClips : public EngineFolderTest {
protected:
    // Five seconds of two tones made by sox at rec, which the input replays.
    bool TwoToneInput(const std::string& rec) {
        return talvotest::CheckPasses("sox -n -r 44100 -c 2 -b 16 " + rec + " synth 5 sine 440 sine 660") && Devices(rec);
    }
    // The input replays rec, the output plays into out.wav.
    bool Devices(const std::string& rec) {
        TalvoWaveSetup setup = devsettest::TwoWaySetup(dir.file("out.wav"));
        setup.inputs[0].wavPath = rec;
        return TalvoWaveSetVirtualDevices(setup);
    }
    // An audio track of the project armed on the stereo pair of the input device (record input 2).
    static LONG ArmedTrack(clipstest::ModelSession& s) {
        const LONG id = s.NewAudioTrack();
        CTrack* track = nullptr;
        if (id < 0 || FAILED(s.project->GetTrackById(id, &track)) || !track) return -1;
        track->SetInput(2);
        track->SetRecordArm(TRUE);
        return id;
    }
    // Plays and records until the recorder has taken the input up to the timeline frame, after
    // the given number of loop passes (the record position running back at each), then stops.
    // Bounded at about 30 s, so that a loaded machine is waited for but a stall still fails.
    static void RecordUntil(const CAppAudioEngine& audio, LONG frame, int loopPasses = 0) {
        IWaveDev* dev = audio.WaveDev();
        ASSERT_NE(dev, nullptr);
        auto* recorder = dynamic_cast<CEngineRecorder*>(CRenderEngineRef(audio.RenderGate()).get()->GetRecorder());
        ASSERT_NE(recorder, nullptr) << "the program's composition makes the real recorder";
        ASSERT_EQ(dev->Start(0, FALSE), S_OK);
        ASSERT_EQ(dev->RunDevices(), S_OK);
        int passes = 0;
        LONG last = recorder->Recorder().GetRecordPosition();
        for (int i = 0; i < 15000; ++i) {
            const LONG now = recorder->Recorder().GetRecordPosition();
            if (now < last) ++passes;
            last = now;
            if (passes >= loopPasses && now >= frame) break;
            Sleep(2);
        }
        EXPECT_GE(passes, loopPasses);
        EXPECT_GE(recorder->Recorder().GetRecordPosition(), frame);
        // The project has nothing to play yet: the transport runs all the same.
        LONGLONG played = 0;
        EXPECT_EQ(dev->GetPosition(&played), S_OK);
        EXPECT_GE(played, frame / 2) << "the position stood still while recording";
        EXPECT_EQ(dev->Stop(TRUE), S_OK);
        EXPECT_EQ(dev->FinishRecording(), S_OK);
    }
    // The clip's one segment: its file, the part of it the clip plays.
    static AudSegmentFile SegmentOf(CSeq* project, CStream* clip) {
        AudSegmentFile segment;
        std::vector<AudSegmentFile> files;
        CAudEvent* audio = clipstest::AudioOf(clip);
        EXPECT_NE(audio, nullptr);
        if (audio && project->GetServices().audioEvents->GetSegmentFiles(audio, &files)) {
            EXPECT_EQ(files.size(), 1u);
            if (!files.empty()) segment = files[0];
        }
        return segment;
    }
    // Whether the segment's samples are the input's frames [from, from + frames), byte for byte.
    bool SameAsInput(const AudSegmentFile& segment, const std::string& rec, LONG from, LONG frames, int n) {
        const std::string file = TalvoNativePath(segment.path.GetString());
        const std::string clip = dir.file("clip" + std::to_string(n) + ".raw");
        const std::string ref = dir.file("ref" + std::to_string(n) + ".raw");
        Tool("sox '" + file + "' -t s16 " + clip + " trim " + std::to_string(segment.fileOffset) + "s " +
             std::to_string(segment.length) + "s 2>&1");
        Tool("sox " + rec + " -t s16 " + ref + " trim " + std::to_string(from) + "s " + std::to_string(frames) + "s 2>&1");
        return Tool("cmp " + clip + " " + ref + " 2>&1 && echo same") == "same\n";
    }
    LONG WavsInData() const {
        LONG wavs = 0;
        for (const auto& e : std::filesystem::directory_iterator(dir.file("data"))) wavs += e.path().extension() == ".wav";
        return wavs;
    }

    topotest::Resources resources;  // record file names come from the program's strings
};

TEST_F(RecordedClips, APunchedTakeBecomesAClipOnTheArmedTrackHoldingWhatTheInputPlayed) {
    TALVO_REQUIRE_COMMAND("sox");
    TALVO_REQUIRE_COMMAND("cmp");
    const std::string rec = dir.file("rec.wav");
    ASSERT_TRUE(TwoToneInput(rec));
    RegisteredAutomationServer server;
    ASSERT_TRUE(server.registered);
    {
        clipstest::ModelSession s(Parts());
        ASSERT_EQ(s.opened, kAudioOpenOk);
        ASSERT_NE(s.project, nullptr);
        s.Document()->SetProjectName(u"Song");
        const LONG armed = ArmedTrack(s);
        const LONG other = s.NewAudioTrack();  // not armed: gets nothing
        ASSERT_GE(armed, 0);
        ASSERT_GE(other, 0);
        ASSERT_NE(s.Document()->FindTrack(armed), nullptr);
        EXPECT_TRUE(s.Document()->FindTrack(armed)->m_armed);
        EXPECT_EQ(s.Document()->FindTrack(armed)->m_recordInput, 2);

        IWaveDev* dev = s.audio.WaveDev();
        ASSERT_NE(dev, nullptr);
        ASSERT_EQ(dev->GetInputCount(), 3);
        ASSERT_EQ(dev->SetPunchRange(44100, 88200), S_OK);
        ASSERT_EQ(dev->PunchIn(), S_OK);
        ASSERT_NO_FATAL_FAILURE(RecordUntil(s.audio, 100000));
        // The left and right inputs wrote nothing: one file, the pair's.
        EXPECT_EQ(WavsInData(), 1);

        std::vector<RecordedClipStream> made;
        ASSERT_TRUE(CSeqAudioLink(s.project).CreateRecordedClipStreams(&made));
        EXPECT_FALSE(s.Document()->GetTakeOffsetHold()) << "the filing is over";
        ASSERT_EQ(made.size(), 1u);
        EXPECT_EQ(made[0].take, 0);
        CTrack* track = nullptr;
        ASSERT_EQ(s.project->GetTrackById(armed, &track), S_OK);
        ASSERT_EQ(track->GetClipCount(), 1);
        EXPECT_EQ(track->GetClipAt(0), made[0].stream);
        CTrack* unarmed = nullptr;
        ASSERT_EQ(s.project->GetTrackById(other, &unarmed), S_OK);
        EXPECT_EQ(unarmed->GetClipCount(), 0);

        const AudSegmentFile segment = SegmentOf(s.project, made[0].stream);
        EXPECT_EQ(segment.fileOffset, 0);
        EXPECT_EQ(segment.length, 44100);
        EXPECT_EQ(Tool("soxi -s '" + TalvoNativePath(segment.path.GetString()) + "' 2>&1"), "44100\n");
        EXPECT_TRUE(SameAsInput(segment, rec, 44100, 44100, 0));

        // The clip plays on the track's engine stream where the take began.
        const aud::CAudTrack* engine = s.Source()->FindTrack(armed);
        ASSERT_NE(engine, nullptr);
        ASSERT_EQ(engine->Clips().GetCount(), 1);
        EXPECT_EQ(engine->Clips().At(0).event.GetStart(), 44100);
        EXPECT_EQ(engine->Clips().At(0).playStart, 44100);
        EXPECT_EQ(engine->Clips().At(0).playEnd, 88200);

        // Handed over once: a second call finds no takes.
        ASSERT_TRUE(CSeqAudioLink(s.project).CreateRecordedClipStreams(&made));
        EXPECT_TRUE(made.empty());
    }
}

TEST_F(RecordedClips, ThreeLoopPassesBecomeThreeTakesAtTheLoopStartCutFromOneFile) {
    TALVO_REQUIRE_COMMAND("sox");
    TALVO_REQUIRE_COMMAND("cmp");
    const std::string rec = dir.file("rec.wav");
    ASSERT_TRUE(TwoToneInput(rec));
    RegisteredAutomationServer server;
    ASSERT_TRUE(server.registered);
    {
        clipstest::ModelSession s(Parts());
        ASSERT_EQ(s.opened, kAudioOpenOk);
        ASSERT_NE(s.project, nullptr);
        const LONG armed = ArmedTrack(s);
        ASSERT_GE(armed, 0);
        IWaveDev* dev = s.audio.WaveDev();
        ASSERT_NE(dev, nullptr);
        ASSERT_EQ(dev->SetLoopRange(0, 44100), S_OK);
        ASSERT_EQ(dev->PunchIn(), S_OK);
        // Stopped a little into a fourth pass (a running device cannot stop on the frame): that
        // pass's frames make a fourth take.
        ASSERT_NO_FATAL_FAILURE(RecordUntil(s.audio, 4410, 3));
        EXPECT_EQ(WavsInData(), 1);
        // The engine reference clock's view of the open engine counts the passes the input
        // wrapped through (its fallback time adds them).
        auto* recorder = dynamic_cast<CEngineRecorder*>(CRenderEngineRef(s.audio.RenderGate()).get()->GetRecorder());
        ASSERT_NE(recorder, nullptr);
        EXPECT_GE(OpenEngineClockView().LoopPassCount(), 3);
        EXPECT_EQ(OpenEngineClockView().LoopPassCount(), recorder->Inputs().GetLoopPassCount());

        std::vector<RecordedClipStream> made;
        ASSERT_TRUE(CSeqAudioLink(s.project).CreateRecordedClipStreams(&made));
        ASSERT_GE(made.size(), 3u);
        for (size_t i = 0; i < 3; ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(made[i].take, LONG(i));
            const AudSegmentFile segment = SegmentOf(s.project, made[i].stream);
            EXPECT_EQ(segment.fileOffset, LONG(i) * 44100);
            EXPECT_EQ(segment.length, 44100);
            EXPECT_TRUE(SameAsInput(segment, rec, LONG(i) * 44100, 44100, int(i)));
        }
        const aud::CAudTrack* engine = s.Source()->FindTrack(armed);
        ASSERT_NE(engine, nullptr);
        ASSERT_EQ(engine->Clips().GetCount(), LONG(made.size()));
        for (LONG i = 0; i < engine->Clips().GetCount(); ++i) EXPECT_EQ(engine->Clips().At(i).event.GetStart(), 0);
    }
}

// The program's own transport: record from the start with a punch range, stop, and the take is a
// clip on the armed track without anything else being called; then a play from a position and a
// scrub reach the device set.
TEST_F(RecordedClips, RecordingThroughTheTransportAndStoppingLeavesTheTakeAsAClip) {
    TALVO_REQUIRE_COMMAND("sox");
    TALVO_REQUIRE_COMMAND("cmp");
    const std::string rec = dir.file("rec.wav");
    ASSERT_TRUE(TwoToneInput(rec));
    RegisteredAutomationServer server;
    ASSERT_TRUE(server.registered);
    {
        clipstest::ModelSession s(Parts());
        ASSERT_EQ(s.opened, kAudioOpenOk);
        ASSERT_NE(s.project, nullptr);
        s.Document()->SetProjectName(u"Song");
        const LONG armed = ArmedTrack(s);
        ASSERT_GE(armed, 0);
        // Clip services made without an engine have no record input and take nothing while this
        // engine records; those of the project have its inputs.
        CClipComposition bare(*s.audio.FileRefs(), nullptr);
        EXPECT_EQ(bare.Events().GetRecordInputCount(), 0);
        EXPECT_GT(s.clips->Events().GetRecordInputCount(), 0);
        CAppTransport transport(&s.audio);
        // Without a project there is nothing to play.
        EXPECT_FALSE(transport.Record(0));
        transport.SetProject(s.project);
        ASSERT_TRUE(transport.Engine().SetEngineRecordRange(44100, 88200));
        ASSERT_TRUE(transport.Engine().BeginEngineRecordPass());
        ASSERT_TRUE(transport.Record(0));
        EXPECT_TRUE(transport.IsRecording());
        auto* recorder = dynamic_cast<CEngineRecorder*>(CRenderEngineRef(s.audio.RenderGate()).get()->GetRecorder());
        ASSERT_NE(recorder, nullptr);
        for (int i = 0; i < 15000 && recorder->Recorder().GetRecordPosition() < 100000; ++i) Sleep(2);
        ASSERT_GE(recorder->Recorder().GetRecordPosition(), 100000);
        std::vector<RecordedAudioClip> taken;
        EXPECT_FALSE(bare.Events().TakeRecordedClips(s.Document(), 0, &taken));
        EXPECT_TRUE(taken.empty());

        std::vector<RecordedClipStream> made;
        ASSERT_TRUE(transport.Stop(&made));
        EXPECT_FALSE(transport.IsRecording());
        ASSERT_EQ(made.size(), 1u);
        CTrack* track = nullptr;
        ASSERT_EQ(s.project->GetTrackById(armed, &track), S_OK);
        ASSERT_EQ(track->GetClipCount(), 1);
        EXPECT_EQ(track->GetClipAt(0), made[0].stream);
        const AudSegmentFile segment = SegmentOf(s.project, made[0].stream);
        EXPECT_EQ(segment.length, 44100);
        EXPECT_TRUE(SameAsInput(segment, rec, 44100, 44100, 0));
        const aud::CAudTrack* engine = s.Source()->FindTrack(armed);
        ASSERT_NE(engine, nullptr);
        ASSERT_EQ(engine->Clips().GetCount(), 1);
        EXPECT_EQ(engine->Clips().At(0).event.GetStart(), 44100);

        // A play from a position starts the devices there and records nothing.
        IWaveDev* dev = s.audio.WaveDev();
        ASSERT_NE(dev, nullptr);
        ASSERT_TRUE(transport.Play(22050));
        EXPECT_FALSE(transport.IsRecording());
        LONGLONG position = 0;
        for (int i = 0; i < 5000 && position < 22050 + 8820; ++i) {
            Sleep(2);
            dev->GetPosition(&position);
        }
        EXPECT_GE(position, 22050 + 8820);
        EXPECT_LT(position, 22050 + 10 * 44100) << "it started at the position, not from 0";
        ASSERT_TRUE(transport.Stop(&made));
        EXPECT_TRUE(made.empty());
        EXPECT_EQ(track->GetClipCount(), 1);

        // Scrubbing reaches the device set: its deliveries follow the target.
        ASSERT_TRUE(transport.BeginScrub(44100));
        EXPECT_TRUE(TheWaveDevSet().IsScrubbing());
        ASSERT_TRUE(transport.ScrubTo(44100 + 22050));
        for (int i = 0; i < 5000 && position < 44100 + 11025; ++i) {
            Sleep(2);
            dev->GetPosition(&position);
        }
        EXPECT_GE(position, 44100 + 11025);
        EXPECT_LE(position, 44100 + 22050);
        ASSERT_TRUE(transport.EndScrub());
        EXPECT_FALSE(TheWaveDevSet().IsScrubbing());
        EXPECT_FALSE(transport.ScrubTo(0)) << "not scrubbing";
        dev->Stop(TRUE);
    }
}

}  // namespace
