// The audio metronome through the program's own objects: a MIDI song at 120 BPM in 4/4 whose
// metronome uses the audio click, played by the play command over the virtual wave device. The
// device's output holds the default click samples ("Ping Hi.wav" on each downbeat, "Ping
// Low.wav" on the other beats) at the beat frames worked out by hand (a quarter note is 22050
// frames at 44100 Hz), nothing once the transport stopped, nothing with the click off; and the
// audio thread allocates nothing while it clicks.
#include <cmath>
#include <cstring>

#include "app/ProgramAudioClick.h"
#include "audio/graph/project/ProjectGraph.h"
#include "audio/graph/synth/ClickOutputs.h"
#include "model/engine/MfxSoftSynth.h"
#include "model/Metronome.h"
#include "platform/com/ClassRegistry.h"
#include "tests/app_audio/ProgramPlayback.h"
#include "tests/app_audio_rt/ClickPlayback.h"
#include "tests/app_audio_rt/MarkingGraphPull.h"
#include "tests/support/CountingAllocator.h"
#include "tests/support/CountingMalloc.h"
#include "tests/support/ProbeWav.h"

namespace playtest {
namespace audioclick {

// 120 BPM (500000 us a quarter) at 480 ticks a quarter, and one note in bar 5 so that the song
// outlasts the test's playing.
inline std::vector<unsigned char> ClickSong() {
    const std::vector<SmfEvent> tempo = {{0, {0xFF, 0x51, 3, 0x07, 0xA1, 0x20}}};
    const std::vector<SmfEvent> notes = {{7680, {0x90, 60, 100}}, {7800, {0x80, 60, 0}}};
    return SmfOf(480, {tempo, notes});
}

constexpr LONG kBeatFrames = 22050;
// The click files' level (0.5, fading out over 2200 frames) times the beat's velocity gain: the
// accent's level 101 gives 2^(1/30), the other beats' 99 gives 2^(-11/20).
const double kAccentGain = std::pow(2.0, 1.0 / 30.0);
const double kBeatGain = std::pow(2.0, -11.0 / 20.0);

double Sample(const probewav::Wav& w, LONG frame, int channel) { return SampleAt(w, frame, channel); }

LONG Frames(const probewav::Wav& w) { return PlayedFrames(w); }

class ProgramAudioClick : public ClickPlayback {
protected:
    void Open(BOOL audioClick, BOOL onPlayback, bool attach = true) {
        const std::string path = dir.file("song.mid");
        const std::vector<unsigned char> bytes = ClickSong();
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        doc.reset(new CFenwirthMFCDoc(services, audio.get()));
        doc->m_bAutoDelete = FALSE;
        const std::u16string wide(path.begin(), path.end());
        ASSERT_TRUE(doc->OnOpenDocument(wide.c_str()));
        seq = doc->GetSeq();
        CMetronome& m = *seq->GetMetronome();
        m.m_audioClick = audioClick;
        m.m_clickPlayback = onPlayback;
        m.m_clickRecording = TRUE;
        // As the metronome settings' host does when the audio click is switched on.
        if (audioClick && attach) {
            ASSERT_EQ(S_OK, engine->AudioClick()->AttachClick(seq));
        }
    }
    // The play command, the clock stepped in 10 ms for ms, each step's callback first.
    void Play(ULONGLONG ms, const std::function<void(ULONGLONG)>& eachStep = {}) {
        ASSERT_TRUE(commands->Execute(CTransportCommands::kPlay, seq));
        for (ULONGLONG t = 0; t < ms; t += 10) {
            if (eachStep) eachStep(t);
            ASSERT_TRUE(StepTheClock());
        }
    }
    void Stop() { EXPECT_TRUE(commands->Execute(CTransportCommands::kStop, seq)); }
    // The steps after a stop, with nothing playing.
    void Idle(ULONGLONG ms) {
        for (ULONGLONG t = 0; t < ms; t += 10) {
            ASSERT_TRUE(TalvoMmAdvance(10));
            Sleep(1);
            commands->Idle();
        }
    }
    // What the device played; false when it played nothing (no output was opened).
    bool ReadPlayed(probewav::Wav* played) {
        doc.reset();
        audio->Close();
        if (!probewav::Read(dir.file("out.wav"), played)) return false;
        EXPECT_EQ(played->channels, 2);
        EXPECT_EQ(played->bits, 16);
        return true;
    }
    ILoopDeck* Player() {
        MetronomeClickVoice* voice = engine->AudioClick()->VoiceOf(seq);
        return voice ? voice->GetLoopPlayer() : nullptr;
    }
    // Whether the player's metronome sounds: its transport runs and the metronome is on.
    static BOOL Sounding(ILoopDeck* player) {
        BOOL sounding = FALSE;
        EXPECT_EQ(player->get_MetronomeSounding(&sounding), S_OK);
        return sounding;
    }
    // Whether the player holds a host context: a soft synth that has one refuses another
    // (E_UNEXPECTED) before it looks at it, and one that has none refuses a null one (E_POINTER).
    static bool HoldsContext(ILoopDeck* player) {
        ComPtr<IMfxSoftSynth> synth;
        if (FAILED(player->QueryInterface(IID_IMfxSoftSynth, reinterpret_cast<void**>(&synth))) || !synth) return false;
        const HRESULT hr = synth->AttachContext(nullptr);
        EXPECT_TRUE(hr == E_UNEXPECTED || hr == E_POINTER) << std::hex << hr;
        return hr == E_UNEXPECTED;
    }

    // The downbeat's click at the first frame, the second beat's a beat later.
    static void ExpectTheFirstTwoBeats(const std::vector<Click>& found) {
        ASSERT_GE(found.size(), 2u);
        EXPECT_NEAR(found[0].frame, 1, 2);
        EXPECT_NEAR(found[0].crossings, 32, 1);
        EXPECT_NEAR(found[1].frame, kBeatFrames + 1, 2);
        EXPECT_NEAR(found[1].crossings, 16, 1);
    }

    CSeq* seq = nullptr;
};

// 2.8 s of playing: the device played at least five clicks, at frames 0, 22050, 44100, 66150 and
// 88200 plus one (the files' sine starts at 0), the first and the fifth the downbeat's 1764 Hz file (32 crossings in 400
// frames) at the accent's gain, the others the 882 Hz file (16 crossings) at the beat's; their
// levels by hand within 1 %. After the stop the player's transport is stopped, the node silenced,
// and nothing more sounds.
TEST_F(ProgramAudioClick, ThePlayCommandClicksOnTheBeatsAndTheStopEndsIt) {
    ASSERT_NO_FATAL_FAILURE(Open(TRUE, TRUE));
    ASSERT_NO_FATAL_FAILURE(Play(2800));
    ILoopDeck* player = Player();
    ASSERT_NE(player, nullptr) << "the click was not attached";
    EXPECT_TRUE(Sounding(player));
    BOOL enabled = FALSE;
    EXPECT_EQ(player->get_MetronomeEnabled(&enabled), S_OK);
    EXPECT_TRUE(enabled);
    CClickOutputs* clicks = audio->ClickOutputs();
    ASSERT_NE(clicks, nullptr);
    EXPECT_FALSE(clicks->IsSilenced());
    Stop();
    EXPECT_FALSE(Sounding(player)) << "the stop notice did not reach the player";
    EXPECT_TRUE(clicks->IsSilenced());
    const LONG soundedAtStop = clicks->SoundedBuffers();
    ASSERT_NO_FATAL_FAILURE(Idle(500));
    EXPECT_EQ(clicks->SoundedBuffers(), soundedAtStop) << "the click sounded after the stop";

    probewav::Wav out;
    ASSERT_TRUE(ReadPlayed(&out)) << "the device played nothing";
    EXPECT_GE(Frames(out), 4 * kBeatFrames + 2200);
    const std::vector<Click> found = Clicks(out);
    // The device runs behind the clock: it played at least five beats before the stop.
    ASSERT_GE(found.size(), 5u);
    EXPECT_LE(found.size(), 6u);
    for (size_t k = 0; k < found.size(); ++k) {
        const bool accent = k % 4 == 0;
        EXPECT_NEAR(found[k].frame, LONG(k) * kBeatFrames + 1, 2) << "beat " << k;
        EXPECT_NEAR(found[k].crossings, accent ? 32 : 16, 1) << "beat " << k;
        // The files' highest sample in their first 400 frames: 0.5 (1 - 6/2200) sin(2 pi 6/25)
        // for the 25-frame period, 0.5 (1 - 12/2200) sin(2 pi 12/50) for the 50-frame one.
        const double file = accent ? 0.5 * (1 - 6.0 / 2200) * std::sin(2 * M_PI * 6 / 25)
                                   : 0.5 * (1 - 12.0 / 2200) * std::sin(2 * M_PI * 12 / 50);
        EXPECT_NEAR(found[k].peak, file * (accent ? kAccentGain : kBeatGain), 0.01 * file) << "beat " << k;
    }
}

// The settings' host switching the audio click off takes its node out of the project's graph and
// the project keeps no node id; on again, a node is made and the click sounds on the beats. The
// project keeps the node, the output it plays into and the default files it was given.
TEST_F(ProgramAudioClick, OffTakesTheNodeOutAndOnAgainPutsItBack) {
    ASSERT_NO_FATAL_FAILURE(Open(TRUE, TRUE));
    CProgramAudioClick* click = engine->AudioClick();
    MetronomeClickVoice* voice = click->VoiceOf(seq);
    ASSERT_NE(voice, nullptr);
    CProjectGraph* graph = doc->GetProjectGraph();
    ASSERT_NE(graph, nullptr);
    const LONG source = voice->GetSourceNodeId();
    const AudioClickSettings& kept = seq->GetMetronome()->m_click;
    EXPECT_TRUE(graph->FindNode(source, nullptr));
    EXPECT_FALSE(seq->HasTrackId(source)) << "the click's node took a track's id";
    EXPECT_EQ(kept.engineObject1, source);
    EXPECT_EQ(kept.engineObject2, MainOutputBusOf(graph->Manager()));
    const std::u16string folder(reinterpret_cast<const char16_t*>(CMetronome::GetClickSampleFolder().GetString()));
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(kept.firstBeatFile.GetString())), folder + u"/Ping Hi.wav");
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(kept.otherBeatFile.GetString())), folder + u"/Ping Low.wav");

    ASSERT_EQ(S_OK, click->DetachClick(seq));
    EXPECT_FALSE(graph->FindNode(source, nullptr));
    EXPECT_FALSE(voice->IsConnected());
    EXPECT_EQ(Player(), nullptr);
    EXPECT_EQ(kept.engineObject1, -1);

    ASSERT_EQ(S_OK, click->AttachClick(seq));
    EXPECT_TRUE(graph->FindNode(voice->GetSourceNodeId(), nullptr));
    ASSERT_NO_FATAL_FAILURE(Play(1300));
    Stop();
    probewav::Wav out;
    ASSERT_TRUE(ReadPlayed(&out));
    ExpectTheFirstTwoBeats(Clicks(out));
}

// Played from between two beats, the click keeps to the project's beats: the first one comes
// when the timeline reaches the next beat (half a beat, 11025 frames, after the start), with the
// accent's file on a downbeat and the other file elsewhere, and the next a beat later. The
// player's time base starts again at each start: a play from the start and a stop come first
// in one case. The project counts 960 ticks a quarter.
struct StartCase {
    const char* name;
    LONG nowTicks;
    bool playedBefore;  // played from the start and stopped first
    bool downbeatFirst;  // the first beat reached starts a measure
};

class ProgramAudioClickStart : public ProgramAudioClick, public ::testing::WithParamInterface<StartCase> {};

TEST_P(ProgramAudioClickStart, TheFirstClickIsTheNextBeatOfTheTimeline) {
    const StartCase c = GetParam();
    ASSERT_NO_FATAL_FAILURE(Open(TRUE, TRUE));
    if (c.playedBefore) {
        ASSERT_NO_FATAL_FAILURE(Play(700));
        Stop();
        ASSERT_NO_FATAL_FAILURE(Idle(200));
    }
    const LONG playedBefore = audio->ClickOutputs()->SoundedBuffers();
    ASSERT_TRUE(seq->SetNowTime(CXTime(seq->GetTimeServer(), LONGLONG(c.nowTicks) << 16)));
    ASSERT_NO_FATAL_FAILURE(Play(1300));
    Stop();
    EXPECT_GT(audio->ClickOutputs()->SoundedBuffers(), playedBefore);
    probewav::Wav out;
    ASSERT_TRUE(ReadPlayed(&out));
    // The device's file holds the last play.
    const std::vector<Click> found = Clicks(out);
    ASSERT_GE(found.size(), 2u);
    EXPECT_NEAR(found[0].frame, kBeatFrames / 2 + 1, 2);
    EXPECT_NEAR(found[0].crossings, c.downbeatFirst ? 32 : 16, 1);
    EXPECT_NEAR(found[1].frame - found[0].frame, kBeatFrames, 2);
    EXPECT_NEAR(found[1].crossings, 16, 1);
}

INSTANTIATE_TEST_SUITE_P(Starts, ProgramAudioClickStart,
                         ::testing::Values(StartCase{"HalfABeatIn", 480, false, false},
                                           StartCase{"HalfABeatBeforeTheSecondMeasure", 3360, false, true},
                                           StartCase{"AgainAfterAStop", 3360, true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A click that the play command itself attaches (no settings' host did) sounds from the first
// beat on, as one attached before: nothing of the start is lost while it joins the graph.
TEST_F(ProgramAudioClick, AClickAttachedByThePlayCommandSoundsFromTheFirstBeat) {
    ASSERT_NO_FATAL_FAILURE(Open(TRUE, TRUE, false));
    ASSERT_EQ(engine->AudioClick()->VoiceOf(seq), nullptr);
    ASSERT_NO_FATAL_FAILURE(Play(1300));
    ASSERT_NE(Player(), nullptr) << "the play command did not attach the click";
    Stop();
    probewav::Wav out;
    ASSERT_TRUE(ReadPlayed(&out));
    ExpectTheFirstTwoBeats(Clicks(out));
}

// A project whose click was attached but which never played (so was never the sequencer's)
// closes: the player lets go of the project's host context before that context goes, and the
// click the engine keeps for it goes when the engine does (the sanitizer sees any late touch).
TEST_F(ProgramAudioClick, AProjectClosedWithoutPlayingTakesItsClickOffItsContext) {
    ASSERT_NO_FATAL_FAILURE(Open(TRUE, TRUE));
    ILoopDeck* player = Player();
    ASSERT_NE(player, nullptr);
    ASSERT_TRUE(HoldsContext(player));
    player->AddRef();
    doc.reset();
    EXPECT_FALSE(HoldsContext(player)) << "the player kept the closed project's context";
    player->Release();
    seq = nullptr;
    // Another project takes the click as before.
    ASSERT_NO_FATAL_FAILURE(Open(TRUE, TRUE));
    ASSERT_NE(Player(), nullptr);
    EXPECT_TRUE(HoldsContext(Player()));
}

// With the audio click off, or on but not sounding during playback, the device plays silence.
class ProgramAudioClickOff : public ProgramAudioClick, public ::testing::WithParamInterface<std::pair<BOOL, BOOL>> {};

TEST_P(ProgramAudioClickOff, NothingClicks) {
    const auto [audioClick, onPlayback] = GetParam();
    ASSERT_NO_FATAL_FAILURE(Open(audioClick, onPlayback));
    ASSERT_NO_FATAL_FAILURE(Play(1200));
    Stop();
    if (audioClick) {
        ASSERT_NE(Player(), nullptr);
        EXPECT_TRUE(audio->ClickOutputs()->IsSilenced());
    }
    probewav::Wav out;
    if (ReadPlayed(&out)) {
        double loudest = 0;
        for (LONG f = 0; f < Frames(out); ++f)
            loudest = std::max({loudest, std::fabs(Sample(out, f, 0)), std::fabs(Sample(out, f, 1))});
        EXPECT_LE(loudest, 1.0 / 32768);
        if (audioClick) {
            EXPECT_GT(Frames(out), kBeatFrames) << "the engine ran for the click's project";
        }
    } else {
        EXPECT_FALSE(audioClick) << "a project with the audio click on played no audio";
    }
}

INSTANTIATE_TEST_SUITE_P(Settings, ProgramAudioClickOff,
                         ::testing::Values(std::make_pair(FALSE, TRUE), std::make_pair(TRUE, FALSE)),
                         [](const auto& info) { return info.param.first ? "NoClickDuringPlayback" : "AudioClickOff"; });

// Once warm, neither the play thread nor the audio thread allocates, calls the C allocator or
// touches a file while the click sounds.
TEST_F(ProgramAudioClick, NeitherThePlayThreadNorTheAudioThreadAllocatesWhileItClicks) {
    ASSERT_NO_FATAL_FAILURE(Open(TRUE, TRUE));
    ASSERT_NE(engine->PlayThreadId(), std::thread::id());
    talvotest::CountAllocationsOfThread(engine->PlayThreadId());
    LONG soundedBefore = 0;
    ASSERT_NO_FATAL_FAILURE(Play(3000, [&](ULONGLONG t) {
        if (t == 1000) {
            talvotest::ResetCounts();
            talvotest::ResetMallocAndLogCounts();
            soundedBefore = audio->ClickOutputs()->SoundedBuffers();
        }
        talvotest::PauseCounting(t < 1000 || t >= 2990);
    }));
    talvotest::PauseCounting(true);
    talvotest::CountAllocationsOfThread(std::thread::id());
    EXPECT_GT(audio->ClickOutputs()->SoundedBuffers(), soundedBefore) << "the click did not sound while counted";
    Stop();
    EXPECT_EQ(talvotest::CountedAllocations(), 0);
    EXPECT_EQ(talvotest::CountedMallocs(), 0);
    EXPECT_EQ(talvotest::CountedFileCalls(), 0);
    EXPECT_GT(pull.pulls.load(), 0);
}

}  // namespace audioclick
}  // namespace playtest
