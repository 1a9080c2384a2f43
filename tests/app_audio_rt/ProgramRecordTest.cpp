// Recording audio through the program's record command over the virtual wave devices, with no
// punch range set: the virtual input replays sox's noise from the moment the devices start, an
// audio track is armed on the stereo input, and after the stop the track holds one new clip at
// the recording position whose file is the input byte for byte from where the devices reached
// that position (right away, or after the count-in's length of whole device buffers). The song
// runs at 120 BPM in 4/4 (a beat is 480 ticks and 22050 frames at 44100 Hz).
#include <algorithm>
#include <filesystem>
#include <thread>
#include <utility>
#include <vector>

#include "audio/engine/WaveDevSet.h"
#include "audio/graph/project/ProjectGraph.h"
#include "audio/streams/tracks/EngineTrack.h"
#include "audio/streams/tracks/GraphSource.h"
#include "model/Metronome.h"
#include "model/Track.h"
#include "model/XTime.h"
#include "model/engine/AudEventServices.h"
#include "platform/win/NativePath.h"
#include "tests/app_audio/ModelClips.h"
#include "tests/app_audio_rt/ClickPlayback.h"
#include "tests/audio/devset_support/DevSetTestSupport.h"
#include "tests/support/RequireTool.h"
#include "tests/support/RealTimeCounts.h"
#include "tests/support/RunTool.h"
#include "tests/support/TestDeviceSet.h"
#include "tests/support/VirtualWaveTools.h"

namespace playtest {
namespace record {

constexpr LONG kMeasureFrames = 88200;

struct RecordCase {
    const char* name;
    LONG nowTicks;   // where the recording starts
    bool countIn;    // one measure counted in with the audio click
    bool midiArmed;  // the song's MIDI track armed as well
};

class RecordFixture : public ClickPlayback {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(ClickPlayback::SetUp());
        TALVO_REQUIRE_TOOL(talvotest::HaveCommand("sox"), "sox is needed");
        TALVO_REQUIRE_TOOL(talvotest::HaveCommand("cmp"), "cmp is needed");
        ASSERT_TRUE(talvotest::CheckPasses("sox -n -r 44100 -c 2 -b 16 " + input + " synth 8 whitenoise gain -6"));
        // The same devices, the input replaying the noise.
        TalvoWaveSetup wave = devsettest::TwoWaySetup(dir.file("out.wav"));
        wave.outputs[0].clockRate = waveClockRate;
        wave.inputs[0].wavPath = input;
        ASSERT_TRUE(TalvoWaveSetWatchedDevices(wave));
    }
    void Open(const RecordCase& c) {
        // 120 BPM, and one note in bar 9 so that the song outlasts the recording.
        ASSERT_NO_FATAL_FAILURE(OpenSong(
            SmfOf(480, {{{0, {0xFF, 0x51, 3, 0x07, 0xA1, 0x20}}}, {{15360, {0x90, 60, 100}}, {15480, {0x80, 60, 0}}}}), true));
        seq = doc->GetSeq();
        const LONG before = seq->GetTrackCount(FALSE);
        ASSERT_EQ(S_OK, doc->InsertNewTrack(-1, TRUE));
        ASSERT_EQ(S_OK, seq->GetTrack(before, &audioTrack));
        ASSERT_TRUE(audioTrack && audioTrack->IsAudioTrack());
        audioTrack->SetInput(2);
        audioTrack->SetRecordArm(TRUE);
        for (LONG i = 0; i < seq->GetTrackCount(FALSE); ++i) {
            CTrack* midi = nullptr;
            if (SUCCEEDED(seq->GetTrack(i, &midi)) && midi && !midi->IsAudioTrack()) midi->SetRecordArm(c.midiArmed);
        }
        if (c.countIn) {
            CMetronome& m = *seq->GetMetronome();
            m.m_audioClick = TRUE;
            m.m_clickPlayback = FALSE;
            m.m_clickRecording = FALSE;
            m.m_countInLength = 1;
            m.m_countInUnit = CMetronome::kCountInMeasures;
            ASSERT_EQ(S_OK, engine->AudioClick()->AttachClick(seq));
        }
        seq->SetNowTime(CXTime(seq->GetTimeServer(), static_cast<LONGLONG>(c.nowTicks) << 16));
    }
    // The record command, the clock stepped in 10 ms for ms, then the stop command.
    void RecordFor(ULONGLONG ms) {
        ASSERT_TRUE(commands->Execute(CTransportCommands::kRecord, seq));
        EXPECT_TRUE(transport.IsRecording()) << "the audio does not record";
        for (ULONGLONG t = 0; t < ms; t += 10) {
            ASSERT_TRUE(StepTheClock());
        }
        ASSERT_TRUE(commands->Execute(CTransportCommands::kStop, seq));
    }
    static LONG CountInFrames() {
        const LONG block = TheWaveDevSet().m_bufferFrames;
        return (kMeasureFrames + block - 1) / block * block;
    }
    // Whether the clip's samples are the input's frames from the given one on, byte for byte.
    bool SameAsInput(const AudSegmentFile& segment, LONG from) {
        const std::string file = TalvoNativePath(segment.path.GetString());
        const std::string clip = dir.file("clip.raw"), ref = dir.file("ref.raw");
        talvotest::ToolOutput("sox '" + file + "' -t s16 " + clip + " trim " + std::to_string(segment.fileOffset) + "s " +
                              std::to_string(segment.length) + "s 2>&1");
        talvotest::ToolOutput("sox " + input + " -t s16 " + ref + " trim " + std::to_string(from) + "s " +
                              std::to_string(segment.length) + "s 2>&1");
        return talvotest::ToolOutput("cmp " + clip + " " + ref + " 2>&1 && echo same") == "same\n";
    }

    CSeq* seq = nullptr;
    CTrack* audioTrack = nullptr;
    std::string input = dir.file("input.wav");
};

class ProgramRecord : public RecordFixture, public ::testing::WithParamInterface<RecordCase> {};

TEST_P(ProgramRecord, TheRecordCommandFilesTheTakeAtTheRecordingPosition) {
    const RecordCase c = GetParam();
    ASSERT_NO_FATAL_FAILURE(Open(c));
    ASSERT_EQ(audioTrack->GetClipCount(), 0);
    ASSERT_NO_FATAL_FAILURE(RecordFor(c.countIn ? 4000 : 2000));
    ASSERT_EQ(audioTrack->GetClipCount(), 1) << "the recording filed no take";
    const LONGLONG position =
        CXTime(seq->GetTimeServer(), static_cast<LONGLONG>(c.nowTicks) << 16).GetSamples(nullptr, 0);
    auto* source = dynamic_cast<CTrackGraphSource*>(doc->GetProjectGraph()->TrackSource());
    ASSERT_NE(source, nullptr);
    const aud::CAudTrack* engineTrack = source->FindTrack(audioTrack->GetId());
    ASSERT_NE(engineTrack, nullptr);
    ASSERT_EQ(engineTrack->Clips().GetCount(), 1);
    EXPECT_EQ(engineTrack->Clips().At(0).event.GetStart(), position);

    std::vector<AudSegmentFile> files;
    CAudEvent* clip = clipstest::AudioOf(audioTrack->GetClipAt(0));
    ASSERT_NE(clip, nullptr);
    ASSERT_TRUE(seq->GetServices().audioEvents->GetSegmentFiles(clip, &files));
    ASSERT_EQ(files.size(), 1u);
    EXPECT_GE(files[0].length, 44100) << "less than a second was kept";
    EXPECT_TRUE(SameAsInput(files[0], c.countIn ? CountInFrames() : 0)) << "the clip is not the input from the position";
}

INSTANTIATE_TEST_SUITE_P(Cases, ProgramRecord,
                         ::testing::Values(RecordCase{"AtZeroWithMidiArmed", 0, false, true},
                                           RecordCase{"AtZeroAudioOnly", 0, false, false},
                                           RecordCase{"AtZeroCountedInAudioOnly", 0, true, false},
                                           RecordCase{"FromTwoSecondsAudioOnly", 1920, false, false},
                                           RecordCase{"FromTwoSecondsCountedInAudioOnly", 1920, true, false},
                                           RecordCase{"FromTwoSecondsCountedInWithMidiArmed", 1920, true, true}),
                         [](const ::testing::TestParamInfo<RecordCase>& info) { return std::string(info.param.name); });

struct TakesCase {
    const char* name;
    bool recordFirst;                 // the record command starts the transport, else the play command
    std::vector<ULONGLONG> presses;   // ms from the start: the record command while it plays
};

class ProgramTakes : public RecordFixture, public ::testing::WithParamInterface<TakesCase> {};

// The record command pressed while the project plays punches a take in, pressed again punches it
// out, and playback goes on: two takes, and after the stop (at 2.4 s) two clips on the armed track,
// each at the position its take began at and each the input's frames from there, byte for byte.
// A take begins and ends where the input has got to when the command comes, which is its time on
// the clock give or take a device buffer of 10 ms (a tenth of a second is allowed). The output
// device is never closed meanwhile: what it has played only grows. After the first punch the
// audio and play threads stay real-time through the others.
TEST_P(ProgramTakes, TwoTakesPunchedWhileTheEngineStreamsBecomeTwoClipsOfTheInput) {
    const TakesCase c = GetParam();
    ASSERT_NO_FATAL_FAILURE(Open(RecordCase{"", 0, false, false}));
    IWaveDev* dev = audio->WaveDev();
    ASSERT_NE(dev, nullptr);
    ASSERT_TRUE(commands->Execute(c.recordFirst ? CTransportCommands::kRecord : CTransportCommands::kPlay, seq));
    ASSERT_TRUE(dev->IsStreaming());
    EXPECT_EQ(transport.IsTaking(), c.recordFirst ? TRUE : FALSE);
    ULONGLONG played = 0;
    size_t next = 0;
    // The first punch runs warm: from then on neither the audio thread nor the play thread
    // allocates, frees, touches a file or logs (the files are made on this thread, and written
    // by the disk thread).
    ASSERT_NE(engine->PlayThreadId(), std::thread::id());
    talvotest::CountAllocationsOfThread(engine->PlayThreadId());
    auto play = [&](ULONGLONG from, ULONGLONG to) {
        for (ULONGLONG t = from; t < to; t += 10) {
            if (next < c.presses.size() && t == c.presses[next]) {
                if (!commands->Execute(CTransportCommands::kRecord, seq)) {
                    ADD_FAILURE() << "press " << next << " refused";
                    return false;
                }
                ++next;
                EXPECT_TRUE(dev->IsStreaming()) << "press " << next;
                EXPECT_EQ(transport.IsTaking(), (next + (c.recordFirst ? 1 : 0)) % 2 ? TRUE : FALSE) << "press " << next;
            }
            if (!StepTheClock()) return false;
            if (!dev->IsStreaming()) {
                ADD_FAILURE() << "the engine stopped at " << t << " ms";
                return false;
            }
            const ULONGLONG now = TalvoWaveBytesPlayed(0);
            if (now < played) {
                ADD_FAILURE() << "the output was opened again at " << t << " ms";
                return false;
            }
            played = now;
        }
        return true;
    };
    const ULONGLONG warm = c.presses[0] + 10;
    ASSERT_TRUE(play(0, warm));
    const talvotest::RealTimeCounts counts = talvotest::CountWhile([&] { return play(warm, 2400); });
    talvotest::CountAllocationsOfThread(std::thread::id());
    ASSERT_TRUE(counts.ran);
    // The waits are left out: the virtual output's position call, which the audio thread makes
    // as it would a driver's, takes the device's own lock.
    talvotest::RealTimeCounts none;
    none.blocking = counts.blocking;
    none.firstBlocking = counts.firstBlocking;
    EXPECT_EQ(counts, none) << counts;
    EXPECT_EQ(next, c.presses.size());
    ASSERT_TRUE(commands->Execute(CTransportCommands::kStop, seq));

    // The takes' spans on the clock: from each punch in to the punch out after it.
    std::vector<std::pair<ULONGLONG, ULONGLONG>> spans;
    std::vector<ULONGLONG> edges = c.presses;
    if (c.recordFirst) edges.insert(edges.begin(), 0);
    for (size_t i = 0; i + 1 < edges.size(); i += 2) spans.emplace_back(edges[i], edges[i + 1]);
    ASSERT_EQ(audioTrack->GetClipCount(), LONG(spans.size())) << "the takes were not filed as clips";
    auto* source = dynamic_cast<CTrackGraphSource*>(doc->GetProjectGraph()->TrackSource());
    ASSERT_NE(source, nullptr);
    const aud::CAudTrack* engineTrack = source->FindTrack(audioTrack->GetId());
    ASSERT_NE(engineTrack, nullptr);
    EXPECT_EQ(engineTrack->Clips().GetCount(), LONG(spans.size()));
    std::vector<std::pair<LONGLONG, AudSegmentFile>> clips;
    for (LONG i = 0; i < audioTrack->GetClipCount(); ++i) {
        std::vector<AudSegmentFile> files;
        CAudEvent* clip = clipstest::AudioOf(audioTrack->GetClipAt(i));
        ASSERT_NE(clip, nullptr);
        ASSERT_TRUE(seq->GetServices().audioEvents->GetSegmentFiles(clip, &files));
        ASSERT_EQ(files.size(), 1u);
        clips.emplace_back(audioTrack->GetClipAt(i)->GetAbsStart().GetSamples(nullptr, 0), files[0]);
    }
    std::sort(clips.begin(), clips.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    constexpr LONGLONG kSlack = 4410;
    for (size_t i = 0; i < spans.size(); ++i) {
        SCOPED_TRACE(::testing::Message() << "take " << i);
        const LONGLONG from = LONGLONG(spans[i].first) * 441 / 10, to = LONGLONG(spans[i].second) * 441 / 10;
        const LONGLONG start = clips[i].first, end = start + clips[i].second.length;
        EXPECT_NEAR(double(start), double(from), double(kSlack));
        EXPECT_NEAR(double(end), double(to), double(kSlack));
        EXPECT_TRUE(SameAsInput(clips[i].second, LONG(start))) << "the clip is not the input from its position";
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ProgramTakes,
                         ::testing::Values(TakesCase{"FromAPlay", false, {500, 1000, 1500, 2000}},
                                           TakesCase{"FromARecord", true, {500, 1000, 1500}}),
                         [](const ::testing::TestParamInfo<TakesCase>& info) { return std::string(info.param.name); });

}  // namespace record
}  // namespace playtest
