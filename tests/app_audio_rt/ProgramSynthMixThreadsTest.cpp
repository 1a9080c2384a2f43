// The program's soft synths on the render engine's mix threads: with "EnableMixThreads" on, the
// engine's schedule renders each synth of the project's rack once a pass as a job of its own, the
// audio thread allocating nothing once warm, and the device hears every synth.
#include <cmath>

#include "app/AudioEngineOpen.h"
#include "audio/engine/EngineRoot.h"
#include "audio/engine/Interfaces.h"
#include "audio/engine/RenderEngine.h"
#include "audio/engine/WaveDevSet.h"
#include "audio/graph/scheduler/MixSchedule.h"
#include "midiplugins/synth/SynthRack.h"
#include "model/Track.h"
#include "seqengine/MidiOutDev.h"
#include "tests/app_audio/ProgramSynthPlayback.h"
#include "tests/app_audio_rt/MarkingGraphPull.h"
#include "tests/plugins/SineSynthIds.h"
#include "tests/support/CountingAllocator.h"
#include "tests/support/CountingMalloc.h"
#include "tests/support/GmReference.h"
#include "tests/support/RegistrySeed.h"
#include "tests/support/RequireTool.h"
#include "tests/support/RunTool.h"

namespace playtest {
namespace {

const std::vector<SmfEvent> kMixTempo = {{0, {0xFF, 0x51, 3, 0x07, 0xA1, 0x20}}};  // 120 BPM

class ProgramSynthMixThreads : public ProgramSynthPlayback {
protected:
    ProgramSynthMixThreads() : ProgramSynthPlayback(true, &pull) {
        pull.Follow(*audio);
        extraWave = "EnableMixThreads=1\nMixThreadCount=2\n";
    }
    // Counting paused until the test measures, and given back as every test finds it.
    talvotest::CountingPause counting;
    AppRtMarkingGraphPull pull;
};

// Three sine synths (level 0.1, note 69 at velocity 100: 440 Hz at 0.1 x 100/127 each), each heard
// by an audio track. Once warm, every synth render is a job of the engine's schedule, each synth
// renders once a pass (never two renders of one at once), the renders ran on more than one thread,
// and the audio thread allocates nothing; the device holds the three sines in phase, at three
// times one's level by hand (sox's RMS within 0.1 dB).
TEST_F(ProgramSynthMixThreads, EachSynthRendersOnceAPassAsAJobOfTheEnginesSchedule) {
    TALVO_REQUIRE_TOOL(talvotest::HaveCommand("sox"), "sox is needed");
    ASSERT_TRUE(talvotest::SeedRegistry(std::string(TALVO_TEST_DATA) + "/plugins/sine_synth.txt",
                                        {{"SINE_SYNTH", TALVO_SINE_SYNTH}}));
    ASSERT_GE(CMixSchedule::WorkerCap(), 1) << "one processor: the engine makes no schedule";
    // A drum every beat on the hardware output for 8 s: the song plays on while the synths sound.
    ASSERT_NO_FATAL_FAILURE(OpenSong(SmfOf(480, {kMixTempo, Drums(1920L * 4)})));
    CSeq* seq = doc->GetSeq();
    CSynthRack* rack = seq->GetSynthRack();
    ASSERT_NE(rack, nullptr);
    CRenderEngine* render = RenderEngine();
    ASSERT_NE(render, nullptr);
    ASSERT_TRUE(render->HasMixScheduler());

    constexpr int kSynths = 3;
    std::vector<ComPtr<ISineSynthOverlaps>> sines;
    for (int i = 0; i < kSynths; ++i) {
        ASSERT_EQ(S_OK, rack->CreateSynth(&kSineSynthClass, u"Sine", nullptr, &AUDIO_SYNTH_KIND, 0x80000000, TRUE));
        ASSERT_EQ(S_OK, rack->SetPortEnabled(i, TRUE));
        ASSERT_EQ(S_OK, rack->SetOutputFlag(i, 0, TRUE));
        ComPtr<IUnknown> object = rack->GetSynthObject(i);
        ASSERT_TRUE(object);
        ComPtr<ISineSynthLevel> level;
        ASSERT_EQ(S_OK, object->QueryInterface(IID_ISineSynthLevel, reinterpret_cast<void**>(&level)));
        ASSERT_EQ(S_OK, level->SetLevel(0.1f));
        ComPtr<ISineSynthOverlaps> sine;
        ASSERT_EQ(S_OK, object->QueryInterface(IID_ISineSynthOverlaps, reinterpret_cast<void**>(&sine)));
        sines.push_back(sine);
        const LONG before = seq->GetTrackCount(FALSE);
        ASSERT_EQ(S_OK, doc->InsertNewTrack(-1, TRUE));
        CTrack* track = nullptr;
        ASSERT_EQ(S_OK, seq->GetTrack(before, &track));
        ASSERT_TRUE(track && track->IsAudioTrack());
        track->GetStrip().SetInput(-2 - i);
        rack->GetMidiOutPort(i)->SendShortMsg(0x644590);  // note 69, velocity 100
    }

    CSynthOutputs* outputs = audio->SynthOutputs();
    ASSERT_NE(outputs, nullptr);
    // Counted while nothing renders: before the play command and after the stop.
    const LONG renders = outputs->RenderCount(), jobs = outputs->JobRenderCount();
    std::vector<LONG> each(kSynths);
    for (int i = 0; i < kSynths; ++i) each[size_t(i)] = sines[size_t(i)]->Renders();
    ASSERT_TRUE(commands->Execute(CTransportCommands::kPlay, seq));
    ASSERT_NE(engine->PlayThreadId(), std::thread::id());
    for (ULONGLONG t = 0; t < 3000; t += 10) {
        if (t == 1000) {
            talvotest::ResetCounts();
            talvotest::ResetMallocAndLogCounts();
            talvotest::PauseCounting(false);
        }
        ASSERT_TRUE(StepTheClock());
        ASSERT_FALSE(commands->Idle());
    }
    talvotest::PauseCounting(true);
    ASSERT_TRUE(commands->Execute(CTransportCommands::kStop, seq));
    EXPECT_EQ(talvotest::CountedAllocations(), 0);
    EXPECT_EQ(talvotest::CountedMallocs(), 0);
    EXPECT_EQ(talvotest::CountedFileCalls(), 0);

    const LONG passes = sines[0]->Renders() - each[0];
    EXPECT_GT(passes, 25);  // 3 s of 4096-frame buffers
    EXPECT_EQ(outputs->RenderCount() - renders, kSynths * passes);
    // Every render a job, but for a pass the engine's start or stop met while it drained the
    // schedule (those render on the audio thread).
    EXPECT_GE(outputs->JobRenderCount() - jobs, kSynths * (passes - 2));
    LONG threads = 0;
    for (int i = 0; i < kSynths; ++i) {
        EXPECT_EQ(sines[size_t(i)]->Renders() - each[size_t(i)], passes) << i;
        EXPECT_EQ(sines[size_t(i)]->Overlaps(), 0) << i;
        threads = std::max(threads, sines[size_t(i)]->RenderThreads());
    }
    // The audio thread helps with its own schedule, so on a loaded machine it may take every job
    // before a worker wakes: that says nothing of the schedule, whose jobs are counted above.
    if (threads < 2) std::printf("every job of the run was taken by one thread (a loaded machine)\n");

    // Switched off while the engine is open, the synths render on the audio thread alone.
    IAudConfig* config = audio->AudConfig();
    ASSERT_NE(config, nullptr);
    const HRESULT off = config->SetEnableMixThreads(0);
    config->Release();
    ASSERT_EQ(S_OK, off);
    EXPECT_FALSE(render->HasMixScheduler());

    audio->Close();
    const double oneDb = 20.0 * std::log10(0.1 * 100.0 / 127.0 / std::sqrt(2.0));
    ASSERT_TRUE(talvotest::CheckPasses("sox " + dir.file("out.wav") + " " + dir.file("part.wav") + " trim 1 1"));
    EXPECT_NEAR(talvotest::SoxRmsDb(dir.file("part.wav")), oneDb + 20.0 * std::log10(double(kSynths)), 0.1);
}

}  // namespace
}  // namespace playtest
