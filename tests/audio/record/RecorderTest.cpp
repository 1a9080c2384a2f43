// Recording into wave files: punch ranges and loop passes cut into takes, checked against sox's
// own cut of the source; empty takes leave no file; the size limit, a full disk and files that
// cannot be made stop recording with the document's notices and leave nothing half-made.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "RecordRig.h"
#include "audio/engine/EngineError.h"
#include "tests/support/ProbeWav.h"
#include "tests/support/RunTool.h"

using namespace recordtest;

namespace {

std::vector<int16_t> Samples(const probewav::Wav& wav) {
    std::vector<int16_t> s(wav.data.size() / 2);
    std::memcpy(s.data(), wav.data.data(), s.size() * 2);
    return s;
}

std::vector<int16_t> Ramp(LONG frames, LONG channels) {
    std::vector<int16_t> s(size_t(frames) * size_t(channels));
    for (size_t i = 0; i < s.size(); ++i) s[i] = int16_t(i * 7 % 60000 - 30000);
    return s;
}

bool Exists(const std::string& path) { return std::filesystem::exists(path); }

TEST(RecorderLimits, TheSizeLimitLeavesRoomForOneDiskBlockBelowTwoGigabytes) {
    EXPECT_EQ(RecordFileSizeLimit(128), 2147344384ull);
    RecorderServices none;
    CRecorder recorder(none, RecorderSettings());
    EXPECT_EQ(recorder.GetFileSizeLimit(), 2147344384ull);
    // An end below 1 is open-ended; a start after a real end is refused.
    EXPECT_EQ(recorder.SetPunchRange(5, 0), S_OK);
    EXPECT_EQ(recorder.SetPunchRange(-1, 10), E_INVALIDARG);
    EXPECT_EQ(recorder.SetPunchRange(20, 10), E_INVALIDARG);
}

// sox's sine pair, armed on the stereo pair of a stereo input with punch 44100-88200 over 4 s:
// one file holding exactly sox's cut of that second; the left and right inputs write nothing.
TEST(RecorderSox, APunchedStereoTakeHoldsTheSamplesSoxCutsFromTheSource) {
    TALVO_REQUIRE_COMMAND("sox");
    TALVO_REQUIRE_COMMAND("soxi");
    Rig rig;
    const std::string source = rig.dir.file("rec.wav");
    ASSERT_EQ(talvotest::RunTool("sox -n -r 44100 -c 2 -b 16 '" + source + "' synth 5 sine 440 sine 660").status, 0);
    probewav::Wav wav;
    ASSERT_TRUE(probewav::Read(source, &wav));
    const std::vector<int16_t> samples = Samples(wav);

    ASSERT_EQ(rig.recorder->SetPunchRange(44100, 88200), S_OK);
    ASSERT_EQ(rig.Start({2}, {2}), S_OK);
    {
        DiskThread disk(*rig.recorder);
        ASSERT_EQ(rig.Feed(samples, 2, 0, 4 * 44100, 512), S_OK);
    }
    ASSERT_EQ(rig.recorder->FinishRecording(), S_OK);

    EXPECT_FALSE(Exists(rig.File(0)));
    EXPECT_FALSE(Exists(rig.File(1)));
    ASSERT_TRUE(Exists(rig.File(2)));
    EXPECT_EQ(talvotest::ToolFirstLine("soxi -s '" + rig.File(2) + "'"), "44100");
    EXPECT_EQ(talvotest::ToolFirstLine("soxi -c '" + rig.File(2) + "'"), "2");
    const std::string slice = rig.dir.file("slice.wav");
    ASSERT_EQ(talvotest::RunTool("sox '" + source + "' '" + slice + "' trim 44100s 44100s").status, 0);
    const std::string a = rig.dir.file("a.raw"), b = rig.dir.file("b.raw");
    ASSERT_EQ(talvotest::RunTool("sox '" + rig.File(2) + "' -t raw '" + a + "'").status, 0);
    ASSERT_EQ(talvotest::RunTool("sox '" + slice + "' -t raw '" + b + "'").status, 0);
    EXPECT_EQ(talvotest::RunTool("cmp '" + a + "' '" + b + "'").status, 0);

    const std::vector<RecordedTake>& takes = rig.recorder->GetTakes(2);
    ASSERT_EQ(takes.size(), 1u);
    EXPECT_EQ(takes[0].timelineStart, 44100);
    EXPECT_EQ(takes[0].fileOffset, 0);
    EXPECT_EQ(takes[0].frames, 44100);
    EXPECT_TRUE(rig.notices.Codes().empty());
}

// Three passes over a one-second loop: one file of three seconds cut into three takes at 0,
// numbered one after another.
TEST(RecorderSox, LoopPassesBecomeConsecutiveTakesOfOneFile) {
    TALVO_REQUIRE_COMMAND("soxi");
    Rig rig;
    const std::vector<int16_t> samples = Ramp(3 * 44100, 1);
    ASSERT_EQ(rig.recorder->SetLoopRange(0, 44100), S_OK);
    rig.input->SetLoopRange(0, 44100);
    ASSERT_EQ(rig.Start({1}, {0}), S_OK);
    EXPECT_TRUE(rig.recorder->IsLoopRecording());
    {
        DiskThread disk(*rig.recorder);
        ASSERT_EQ(rig.Feed(samples, 1, 0, 3 * 44100, 441), S_OK);
    }
    EXPECT_EQ(rig.input->GetLoopPassCount(), 3);
    ASSERT_EQ(rig.recorder->FinishRecording(), S_OK);
    EXPECT_EQ(talvotest::ToolFirstLine("soxi -s '" + rig.File(0) + "'"), "132300");
    const std::vector<RecordedTake> takes = rig.recorder->GetTakes(0);
    ASSERT_EQ(takes.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(takes[i].timelineStart, 0);
        EXPECT_EQ(takes[i].fileOffset, LONG(i) * 44100);
        EXPECT_EQ(takes[i].frames, 44100);
        EXPECT_EQ(takes[i].number, takes[0].number + LONG(i));
    }
    // The file holds the passes in order, sample for sample.
    probewav::Wav wav;
    ASSERT_TRUE(probewav::Read(rig.File(0), &wav));
    EXPECT_EQ(Samples(wav), samples);
}

// A buffer that crosses the loop end: its frames past the end go to the next pass's take.
TEST(Recorder, ABufferAcrossTheLoopEndSplitsBetweenTwoTakes) {
    Rig rig;
    const std::vector<int16_t> samples = Ramp(3000, 1);
    ASSERT_EQ(rig.recorder->SetLoopRange(0, 1000), S_OK);
    rig.input->SetLoopRange(0, 1000);
    ASSERT_EQ(rig.Start({1}, {0}), S_OK);
    ASSERT_EQ(rig.Feed(samples, 1, 0, 2000, 300), S_OK);
    EXPECT_EQ(rig.input->GetPosition(0), 0);
    ASSERT_EQ(rig.recorder->ServiceDisk(), S_OK);
    ASSERT_EQ(rig.recorder->FinishRecording(), S_OK);
    const std::vector<RecordedTake> takes = rig.recorder->GetTakes(0);
    ASSERT_EQ(takes.size(), 2u);
    EXPECT_EQ(takes[0].frames, 1000);
    EXPECT_EQ(takes[1].fileOffset, 1000);
    EXPECT_EQ(takes[1].frames, 1000);
    probewav::Wav wav;
    ASSERT_TRUE(probewav::Read(rig.File(0), &wav));
    EXPECT_EQ(Samples(wav), std::vector<int16_t>(samples.begin(), samples.begin() + 2000));
}

TEST(Recorder, PunchStartingAfterTheRecordStartWritesOnlyThePunchRange) {
    Rig rig;
    const std::vector<int16_t> samples = Ramp(3000, 1);
    ASSERT_EQ(rig.recorder->SetPunchRange(1000, 2000), S_OK);
    ASSERT_EQ(rig.Start({1}, {0}, 500), S_OK);
    // The device's position is the timeline's from 500 on.
    ASSERT_EQ(rig.Feed(samples, 1, 500, 2500, 256), S_OK);
    ASSERT_EQ(rig.recorder->FinishRecording(), S_OK);
    const std::vector<RecordedTake> takes = rig.recorder->GetTakes(0);
    ASSERT_EQ(takes.size(), 1u);
    EXPECT_EQ(takes[0].timelineStart, 1000);
    EXPECT_EQ(takes[0].frames, 1000);
    probewav::Wav wav;
    ASSERT_TRUE(probewav::Read(rig.File(0), &wav));
    EXPECT_EQ(Samples(wav), std::vector<int16_t>(samples.begin() + 1000, samples.begin() + 2000));
}

TEST(Recorder, ATakeThatGotNoFramesDeletesItsFileAndMakesNoTake) {
    Rig rig;
    ASSERT_EQ(rig.recorder->SetPunchRange(1000, 2000), S_OK);
    ASSERT_EQ(rig.Start({1}, {0}), S_OK);
    ASSERT_TRUE(Exists(rig.File(0)));
    ASSERT_EQ(rig.Feed(Ramp(900, 1), 1, 0, 900, 300), S_OK);
    ASSERT_EQ(rig.recorder->FinishRecording(), S_OK);
    EXPECT_FALSE(Exists(rig.File(0)));
    EXPECT_TRUE(rig.recorder->GetTakes(0).empty());
}

TEST(Recorder, AShortDriverBufferIsPaddedWithZerosAndOnlyItsFramesAreRecorded) {
    Rig rig;
    ASSERT_EQ(rig.Start({2}, {2}), S_OK);
    std::vector<BYTE> buffer(512 * 4, 0x5A);
    ASSERT_EQ(rig.input->ProcessBuffer(0, buffer.data(), 256 * 4, 4, 512, 16), S_OK);
    EXPECT_EQ(std::vector<BYTE>(buffer.begin() + 256 * 4, buffer.end()), std::vector<BYTE>(256 * 4, 0));
    EXPECT_EQ(rig.input->GetPosition(0), 256);
    ASSERT_EQ(rig.recorder->FinishRecording(), S_OK);
    probewav::Wav wav;
    ASSERT_TRUE(probewav::Read(rig.File(2), &wav));
    EXPECT_EQ(wav.data, std::vector<uint8_t>(256 * 4, 0x5A));
}

// The size limit and a full disk stop recording with notice 0xC0000112 and keep what was
// written; the files of the other inputs stay too.
TEST(RecorderFailures, TheSizeLimitAndAFullDiskStopRecordingAndKeepWhatWasWritten) {
    struct Case {
        const char* name;
        bool fullDisk;
    } cases[] = {{"size limit", false}, {"full disk", true}};
    for (const Case& c : cases) {
        RecorderSettings settings;
        settings.diskRecBufKb = 1;  // blocks of 1024 bytes: 512 mono frames
        if (!c.fullDisk) settings.fileSizeLimit = 4096;
        Rig rig(settings);
        ASSERT_EQ(rig.Start({1}, {0}), S_OK) << c.name;
        int writes = 0;
        if (c.fullDisk) {
            // The third block's write is refused.
            rig.io.failWhen = [&writes](const wavefiletest::FileOp& op) {
                return op.kind == wavefiletest::FileOp::Write && op.bytes == 1024 && ++writes == 3;
            };
        }
        const std::vector<int16_t> samples = Ramp(8192, 1);
        HRESULT fed = S_OK;
        for (LONG at = 0; at < 8192 && fed == S_OK; at += 256) {
            fed = rig.Feed(samples, 1, at, 256, 256);
            rig.recorder->ServiceDisk();
        }
        EXPECT_EQ(fed, HRESULT(0x8CA00106)) << c.name;
        EXPECT_TRUE(rig.recorder->StopRequested()) << c.name;
        ASSERT_EQ(rig.recorder->FinishRecording(), S_OK) << c.name;
        EXPECT_EQ(rig.notices.Codes(), (std::vector<DWORD>{0xC0000112})) << c.name;
        probewav::Wav wav;
        ASSERT_TRUE(probewav::Read(rig.File(0), &wav)) << c.name;
        // Size limit: 2048 frames would reach 4096 bytes, so 1792 went in. Full disk: two blocks.
        const size_t kept = c.fullDisk ? 1024 : 1792;
        ASSERT_EQ(wav.data.size(), kept * 2) << c.name;
        EXPECT_EQ(Samples(wav), std::vector<int16_t>(samples.begin(), samples.begin() + LONG(kept))) << c.name;
    }
}

// Files that cannot be made or set up: the notice, the stop flag, and none of this recording's
// files left on disk, the ones made before the failure included.
TEST(RecorderFailures, AFileThatCannotBeMadeOrSetUpLeavesNoFileOfTheRecording) {
    using wavefiletest::FileOp;
    struct Case {
        const char* name;
        FileOp::Kind failing;
        DWORD disposition;  // of the failing create
        int nth;            // the nth operation of that kind fails
        DWORD notice;
    } cases[] = {
        {"second file not created", FileOp::Create, CREATE_ALWAYS, 2, 0xC0000116},
        // The file is on disk but cannot be opened for writing: half made.
        {"first file not opened", FileOp::Create, OPEN_EXISTING, 1, 0xC0000116},
        {"second header not written", FileOp::Write, 0, 2, 0xC0000117},
    };
    for (const Case& c : cases) {
        Rig rig;
        int seen = 0;
        rig.io.failWhen = [&seen, &c](const FileOp& op) {
            return op.kind == c.failing && (op.kind != FileOp::Create || op.disposition == c.disposition) && ++seen == c.nth;
        };
        EXPECT_TRUE(FAILED(rig.Start({1, 1}, {0, 1}))) << c.name;
        EXPECT_EQ(rig.notices.Codes(), (std::vector<DWORD>{c.notice})) << c.name;
        EXPECT_TRUE(rig.recorder->StopRequested()) << c.name;
        EXPECT_FALSE(Exists(rig.File(0))) << c.name;
        EXPECT_FALSE(Exists(rig.File(1))) << c.name;
        EXPECT_EQ(rig.recorder->GetState(), CRecorder::kIdle) << c.name;
    }
}

// A recording whose file cannot be named fails, and the file of the recording before it (whose
// takes may already be clips) stays on disk.
TEST(RecorderFailures, ANameThatCannotBeFoundLeavesTheLastRecordingsFile) {
    Rig rig;
    const std::vector<int16_t> samples = Ramp(512, 1);
    ASSERT_EQ(rig.Start({1}, {0}), S_OK);
    ASSERT_EQ(rig.Feed(samples, 1, 0, 512, 256), S_OK);
    ASSERT_EQ(rig.recorder->FinishRecording(), S_OK);
    ASSERT_TRUE(Exists(rig.File(0)));
    rig.files->refuseNames = true;
    EXPECT_TRUE(FAILED(rig.recorder->CreateFiles()));
    EXPECT_EQ(rig.notices.Codes(), (std::vector<DWORD>{0xC0000116}));
    EXPECT_TRUE(Exists(rig.File(0)));
}

TEST(RecorderFailures, TooLittleFreeSpaceRefusesTheStart) {
    Rig rig;
    rig.files->freeBytes = 100;
    EXPECT_EQ(rig.Start({1}, {0}), HRESULT(0x8CA00106));
    EXPECT_EQ(rig.notices.Codes(), (std::vector<DWORD>{0xC0000115}));
    EXPECT_FALSE(Exists(rig.File(0)));
}

}  // namespace

namespace {

// The file depth of the settings: 16-bit input widened to 24 bits and to float as sox widens it.
TEST(RecorderSox, SixteenBitInputWidensToTheFileDepthAsSoxWidensIt) {
    TALVO_REQUIRE_COMMAND("sox");
    struct Case {
        LONG fileBits;
        const char* soxFormat;
    } cases[] = {{24, "-b 24 -e signed-integer"}, {32, "-b 32 -e floating-point"}};
    for (const Case& c : cases) {
        RecorderSettings settings;
        settings.fileBits = c.fileBits;
        Rig rig(settings);
        const std::vector<int16_t> samples = Ramp(3000, 2);
        ASSERT_EQ(rig.Start({2}, {0, 2}), S_OK) << c.fileBits;
        ASSERT_EQ(rig.Feed(samples, 2, 0, 3000, 512), S_OK) << c.fileBits;
        ASSERT_EQ(rig.recorder->FinishRecording(), S_OK) << c.fileBits;
        // The source as 16-bit stereo for sox, and its left channel.
        const std::string source = rig.dir.file("source.wav");
        {
            RecorderSettings plain;
            Rig writer(plain);
            ASSERT_EQ(writer.Start({2}, {2}), S_OK);
            ASSERT_EQ(writer.Feed(samples, 2, 0, 3000, 512), S_OK);
            ASSERT_EQ(writer.recorder->FinishRecording(), S_OK);
            std::filesystem::copy_file(writer.File(2), source);
        }
        const std::string pair = rig.dir.file("pair.wav"), left = rig.dir.file("left.wav");
        ASSERT_EQ(talvotest::RunTool("sox '" + source + "' " + c.soxFormat + " '" + pair + "'").status, 0);
        ASSERT_EQ(talvotest::RunTool("sox '" + source + "' " + c.soxFormat + " '" + left + "' remix 1").status, 0);
        for (const auto& [ours, theirs] : {std::pair{rig.File(2), pair}, std::pair{rig.File(0), left}}) {
            probewav::Wav a, b;
            ASSERT_TRUE(probewav::Read(ours, &a)) << c.fileBits;
            ASSERT_TRUE(probewav::Read(theirs, &b)) << c.fileBits;
            EXPECT_EQ(a.tag, c.fileBits == 32 ? 3 : 1) << c.fileBits;
            EXPECT_EQ(a.bits, c.fileBits);
            EXPECT_EQ(a.channels, b.channels) << ours;
            EXPECT_TRUE(a.data == b.data) << ours;
        }
    }
}

// Following a clock, a buffer stands for more or fewer timeline frames than it holds and is
// written stretched to them, its first and last frames kept: a ramp of 8 frames rising 900 a
// frame becomes 10 frames rising 700, or 5 rising 1575 (the right channel falls as fast), at 16
// bits and packed 24 bits alike. The position moves by the timeline frames; a buffer too long
// for the room reserved is refused, not allocated.
TEST(Recorder, ABufferFollowingAClockIsStretchedToItsTimelineLength) {
    const struct {
        LONG bits, extra, step;
    } cases[] = {{16, 2, 700}, {16, -3, 1575}, {24, 2, 700}, {24, -3, 1575}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bits << " bits, extra " << c.extra);
        RecorderSettings settings;
        settings.fileBits = c.bits;
        Rig rig(settings);
        ASSERT_EQ(rig.Start({2}, {2}), S_OK);
        ASSERT_EQ(rig.input->ReserveStretch(16 * 6), S_OK);
        const LONG bytes = c.bits / 8, block = 2 * bytes;
        std::vector<BYTE> buffer(size_t(8) * size_t(block));
        for (LONG f = 0; f < 8; ++f)
            for (LONG ch = 0; ch < 2; ++ch) {
                const int32_t v = (ch ? -900 : 900) * f;
                std::memcpy(&buffer[size_t(f * block + ch * bytes)], &v, size_t(bytes));
            }
        ASSERT_EQ(rig.input->ProcessBuffer(0, buffer.data(), 8 * block, block, 8, c.bits, c.extra), S_OK);
        EXPECT_EQ(rig.input->GetPosition(0), 8 + c.extra);
        std::vector<BYTE> tooLong(size_t(40) * size_t(block));
        EXPECT_EQ(rig.input->ProcessBuffer(0, tooLong.data(), 40 * block, block, 40, c.bits, 8), E_OUTOFMEMORY);
        ASSERT_EQ(rig.recorder->FinishRecording(), S_OK);
        probewav::Wav wav;
        ASSERT_TRUE(probewav::Read(rig.File(2), &wav));
        ASSERT_EQ(wav.bits, c.bits);
        ASSERT_EQ(wav.data.size(), size_t(8 + c.extra) * size_t(block));
        for (LONG i = 0; i < 8 + c.extra; ++i)
            for (LONG ch = 0; ch < 2; ++ch) {
                int32_t v = 0;
                std::memcpy(&v, &wav.data[size_t(i * block + ch * bytes)], size_t(bytes));
                v = bytes == 3 ? int32_t(uint32_t(v) << 8) >> 8 : int32_t(int16_t(v));
                EXPECT_EQ(v, (ch ? -c.step : c.step) * i) << "frame " << i << " channel " << ch;
            }
    }
}

// A 24-bit device recorded at 16 bits keeps the top 16 bits of each sample (no dither here).
TEST(Recorder, TwentyFourBitInputIsCutToSixteenBitFiles) {
    Rig rig;
    ASSERT_EQ(rig.Start({1}, {0}), S_OK);
    const BYTE packed[] = {0x56, 0x34, 0x12, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x80, 0xFF, 0xFF, 0x7F};
    std::vector<BYTE> buffer(packed, packed + sizeof packed);
    ASSERT_EQ(rig.input->ProcessBuffer(0, buffer.data(), 12, 3, 4, 24), S_OK);
    ASSERT_EQ(rig.recorder->FinishRecording(), S_OK);
    probewav::Wav wav;
    ASSERT_TRUE(probewav::Read(rig.File(0), &wav));
    EXPECT_EQ(wav.data, (std::vector<uint8_t>{0x34, 0x12, 0xFF, 0xFF, 0x00, 0x80, 0xFF, 0x7F}));
}

// Buffer b of a mono device's 16-bit samples, handed on.
HRESULT FeedMono(Rig& rig, LONG device, const std::vector<int16_t>& samples, LONG b, LONG frames) {
    std::vector<BYTE> buffer(size_t(frames) * 2);
    std::memcpy(buffer.data(), samples.data() + size_t(b) * size_t(frames), buffer.size());
    return rig.input->ProcessBuffer(device, buffer.data(), frames * 2, 2, frames, 16);
}

// The samples of a device's file over its takes, checked against the device's own input: each
// take starts and lasts as expected and holds what the device handed on for that stretch (a
// source frame index for each frame of the take).
void ExpectTakes(Rig& rig, LONG input, const std::vector<int16_t>& source,
                 const std::vector<std::pair<LONG, LONG>>& startAndFrames, const std::vector<LONG>& sourceFirst) {
    SCOPED_TRACE("input " + std::to_string(input));
    const std::vector<RecordedTake>& takes = rig.recorder->GetTakes(input);
    ASSERT_EQ(takes.size(), startAndFrames.size());
    std::vector<int16_t> wanted;
    LONG offset = 0;
    for (size_t i = 0; i < takes.size(); ++i) {
        EXPECT_EQ(takes[i].timelineStart, startAndFrames[i].first) << i;
        EXPECT_EQ(takes[i].frames, startAndFrames[i].second) << i;
        EXPECT_EQ(takes[i].fileOffset, offset) << i;
        offset += startAndFrames[i].second;
        wanted.insert(wanted.end(), source.begin() + sourceFirst[i], source.begin() + sourceFirst[i] + startAndFrames[i].second);
    }
    probewav::Wav wav;
    ASSERT_TRUE(probewav::Read(rig.File(input), &wav));
    EXPECT_EQ(Samples(wav), wanted);
}

// Runs a step on the audio thread in the middle of a buffer (the dither stage is inside the
// recorder's write), leaving the samples as they are: a punch from another thread that comes
// while the audio thread is between taking a buffer and moving on past it.
struct MidBufferStep final : IRecordDither {
    void Reset(LONG, LONG) override {}
    void Dither(LONG, int32_t*, LONG, LONG, LONG) override {
        if (step) std::exchange(step, nullptr)();
    }
    std::function<void()> step;
};

// 24-bit mono device buffers whose top 16 bits are the ramp's samples from first on.
std::vector<BYTE> Packed24(const std::vector<int16_t>& samples, LONG first, LONG frames) {
    std::vector<BYTE> out(size_t(frames) * 3);
    for (LONG i = 0; i < frames; ++i) {
        const auto v = uint16_t(samples[size_t(first + i)]);
        out[size_t(i) * 3 + 1] = BYTE(v);
        out[size_t(i) * 3 + 2] = BYTE(v >> 8);
    }
    return out;
}

// A play pass counts as recording with nothing armed; then the input is armed and its file made,
// and takes are punched in and out while 256-frame buffers stream. Each punch lands at the first
// frame the input has not handed on yet: before a buffer, at its start; in the middle of one, at
// the next. Two punches in one buffer (out, then in again) make two takes that meet there. The
// file is the input over the takes, and each take's start and length are those frames.
TEST(Recorder, TakesPunchedWhileTheInputsStreamStartAndEndAtTheNextBufferTheInputHandsOn) {
    MidBufferStep mid;
    Rig rig(RecorderSettings(), &mid);
    const LONG devices[] = {1};
    ASSERT_EQ(rig.recorder->Create(devices, 1), S_OK);
    rig.recorder->MarkRecording();
    rig.input->Reset(1);
    rig.input->SetPosition(0, 0);
    constexpr LONG kBuffer = 256, kBuffers = 24;
    const std::vector<int16_t> samples = Ramp(kBuffer * kBuffers, 1);
    CRecorder& r = *rig.recorder;
    using Punch = HRESULT (CRecorder::*)();
    const struct {
        LONG buffer;
        bool during;  // in the middle of the buffer, else before it
        std::vector<Punch> punches;
    } script[] = {
        {4, false, {&CRecorder::PunchIn}},   {8, true, {&CRecorder::PunchOut}},
        {13, false, {&CRecorder::PunchIn}},  {16, false, {&CRecorder::PunchOut}},
        {18, false, {&CRecorder::PunchIn}},  {19, true, {&CRecorder::PunchOut, &CRecorder::PunchIn}},
    };
    for (LONG b = 0; b < kBuffers; ++b) {
        if (b == 2) {
            // The record pass opens as the engine opens it while streaming.
            ASSERT_EQ(r.Arm(0, TRUE), S_OK);
            ASSERT_EQ(r.CreateFiles(), S_OK);
            ASSERT_EQ(r.Prepare(), S_OK);
            r.MarkRecording();
        }
        for (const auto& s : script) {
            if (s.buffer != b) continue;
            auto punch = [&r, &s] {
                for (Punch p : s.punches) EXPECT_EQ((r.*p)(), S_OK);
            };
            if (s.during) mid.step = punch;
            else punch();
        }
        std::vector<BYTE> buffer = Packed24(samples, b * kBuffer, kBuffer);
        ASSERT_EQ(rig.input->ProcessBuffer(0, buffer.data(), kBuffer * 3, 3, kBuffer, 24), S_OK) << b;
        ASSERT_FALSE(mid.step) << "buffer " << b << " wrote nothing";
        ASSERT_EQ(r.ServiceDisk(), S_OK);
    }
    ASSERT_EQ(r.FinishRecording(), S_OK);

    ExpectTakes(rig, 0, samples,
                {{4 * kBuffer, 5 * kBuffer}, {13 * kBuffer, 3 * kBuffer}, {18 * kBuffer, 2 * kBuffer}, {20 * kBuffer, 4 * kBuffer}},
                {4 * kBuffer, 13 * kBuffer, 18 * kBuffer, 20 * kBuffer});
}

// A loop recording stopped inside its take: the next pass, a play with a take punched in at 512,
// records from 512 only, not a loop take from the pass's start.
TEST(Recorder, ALoopPassStoppedInsideItsTakeLeavesNoLoopTakeForTheNextPassesPunch) {
    Rig rig;
    const std::vector<int16_t> samples = Ramp(2000, 1);
    ASSERT_EQ(rig.recorder->SetLoopRange(0, 1000), S_OK);
    rig.input->SetLoopRange(0, 1000);
    ASSERT_EQ(rig.Start({1}, {0}), S_OK);
    ASSERT_EQ(rig.Feed(samples, 1, 0, 512, 256), S_OK);
    ASSERT_EQ(rig.recorder->FinishRecording(), S_OK);
    ASSERT_EQ(rig.recorder->GetTakes(0).size(), 1u);

    rig.recorder->SetNow(0);
    rig.input->SetPosition(0, 0);
    rig.recorder->MarkRecording();
    ASSERT_EQ(rig.Feed(samples, 1, 0, 256, 256), S_OK);
    ASSERT_EQ(rig.recorder->CreateFiles(), S_OK);
    ASSERT_EQ(rig.recorder->Prepare(), S_OK);
    rig.recorder->MarkRecording();
    ASSERT_EQ(rig.Feed(samples, 1, 256, 256, 256), S_OK);
    ASSERT_EQ(rig.recorder->PunchIn(), S_OK);
    ASSERT_EQ(rig.Feed(samples, 1, 512, 256, 256), S_OK);
    ASSERT_EQ(rig.recorder->ServiceDisk(), S_OK);
    ASSERT_EQ(rig.recorder->FinishRecording(), S_OK);
    const std::vector<RecordedTake>& takes = rig.recorder->GetTakes(0);
    ASSERT_EQ(takes.size(), 1u);
    EXPECT_EQ(takes[0].timelineStart, 512);
    EXPECT_EQ(takes[0].frames, 256);
    probewav::Wav wav;
    ASSERT_TRUE(probewav::Read(rig.File(0), &wav));
    EXPECT_EQ(Samples(wav), std::vector<int16_t>(samples.begin() + 512, samples.begin() + 768));
}

// The record position a pass reports before its first buffer is where its inputs start (less
// the timeline's offset), not where the last pass ended: a wait for the position, or a punch-out
// that reads it, would act on the last pass.
TEST(Recorder, TheRecordPositionStartsWhereTheInputsStartNotWhereTheLastPassEnded) {
    Rig rig;
    const LONG devices[] = {1};
    ASSERT_EQ(rig.recorder->Create(devices, 1), S_OK);
    rig.input->Reset(1);
    rig.input->SetPosition(0, 0);
    const std::vector<int16_t> samples = Ramp(20 * 256, 1);
    for (LONG b = 0; b < 20; ++b) ASSERT_EQ(FeedMono(rig, 0, samples, b, 256), S_OK);
    EXPECT_EQ(rig.recorder->GetRecordPosition(), 20 * 256);
    rig.input->SetRecordOffset(1000);
    rig.input->SetPosition(0, 3000);
    EXPECT_EQ(rig.recorder->GetRecordPosition(), 2000);
    ASSERT_EQ(FeedMono(rig, 0, samples, 0, 256), S_OK);
    EXPECT_EQ(rig.recorder->GetRecordPosition(), 2256);
}

// Two mono input devices, both armed, the second handing on each buffer one buffer after the
// first (each device's buffers come back at their own pace). Each device keeps its own place in
// the takes: punched by hand while they stream, both files hold the same two takes, each of its
// own input; recorded over a loop, both hold the same three passes.
TEST(Recorder, EachInputDeviceRecordsEveryTakeOfItsOwnInputAtItsOwnPace) {
    constexpr LONG kBuffer = 256, kBuffers = 24;
    const std::vector<int16_t> first = Ramp(kBuffer * kBuffers, 1);
    std::vector<int16_t> second(first.size());
    for (size_t i = 0; i < second.size(); ++i) second[i] = int16_t(~first[i]);
    const auto feedBoth = [&](Rig& rig, LONG b) {
        if (b < kBuffers) {
            ASSERT_EQ(FeedMono(rig, 0, first, b, kBuffer), S_OK) << b;
        }
        if (b >= 1) {
            ASSERT_EQ(FeedMono(rig, 1, second, b - 1, kBuffer), S_OK) << b;
        }
        ASSERT_EQ(rig.recorder->ServiceDisk(), S_OK);
    };
    {
        SCOPED_TRACE("punched by hand");
        Rig rig;
        CRecorder& r = *rig.recorder;
        ASSERT_EQ(rig.OpenStreaming({1, 1}, {0, 1}), S_OK);
        for (LONG b = 0; b <= kBuffers; ++b) {
            if (b == 4 || b == 12) {
                EXPECT_EQ(r.PunchIn(), S_OK) << b;
            }
            if (b == 8 || b == 15) {
                EXPECT_EQ(r.PunchOut(), S_OK) << b;
            }
            ASSERT_NO_FATAL_FAILURE(feedBoth(rig, b));
        }
        ASSERT_EQ(r.FinishRecording(), S_OK);
        const std::vector<std::pair<LONG, LONG>> takes = {{4 * kBuffer, 4 * kBuffer}, {12 * kBuffer, 3 * kBuffer}};
        ExpectTakes(rig, 0, first, takes, {4 * kBuffer, 12 * kBuffer});
        ExpectTakes(rig, 1, second, takes, {4 * kBuffer, 12 * kBuffer});
    }
    {
        SCOPED_TRACE("over a loop of 8 buffers");
        Rig rig;
        ASSERT_EQ(rig.recorder->SetLoopRange(0, 8 * kBuffer), S_OK);
        rig.input->SetLoopRange(0, 8 * kBuffer);
        ASSERT_EQ(rig.Start({1, 1}, {0, 1}), S_OK);
        for (LONG b = 0; b <= kBuffers; ++b) ASSERT_NO_FATAL_FAILURE(feedBoth(rig, b));
        ASSERT_EQ(rig.recorder->FinishRecording(), S_OK);
        const std::vector<std::pair<LONG, LONG>> passes(3, {0, 8 * kBuffer});
        ExpectTakes(rig, 0, first, passes, {0, 8 * kBuffer, 16 * kBuffer});
        ExpectTakes(rig, 1, second, passes, {0, 8 * kBuffer, 16 * kBuffer});
    }
}

// Punches by hand from another thread while the inputs stream: 200 takes, each punched in as
// the input reaches a buffer and out four to six buffers later, the input handing on buffers
// meanwhile up to two past the next punch due (a punch lands while a buffer is in hand). Each
// take holds frames, follows the one before it on the timeline and in the file, and holds the
// input over its range.
TEST(Recorder, PunchesFromAnotherThreadWhileTheInputsStreamGiveTakesOfTheInput) {
    constexpr LONG kBuffer = 64, kTakes = 200, kBuffers = 8 * kTakes + 8;
    const std::vector<int16_t> samples = Ramp(kBuffer * kBuffers, 1);
    Rig rig;
    CRecorder& r = *rig.recorder;
    ASSERT_EQ(rig.OpenStreaming({1}, {0}), S_OK);
    std::atomic<LONG> fed{0}, due{0};
    std::thread user([&] {
        for (LONG i = 0; i < 2 * kTakes; ++i) {
            const LONG at = (i / 2) * 8 + (i % 2 ? 4 + (i / 2) % 3 : 0);
            due.store(at);
            while (fed.load() < at) std::this_thread::yield();
            EXPECT_EQ(i % 2 ? r.PunchOut() : r.PunchIn(), S_OK) << i;
        }
        due.store(kBuffers);
    });
    DiskThread disk(r);
    for (LONG b = 0; b < kBuffers; ++b) {
        while (b > due.load() + 2) std::this_thread::yield();
        if (FeedMono(rig, 0, samples, b, kBuffer) != S_OK) {
            ADD_FAILURE() << "buffer " << b << " refused";
            fed.store(kBuffers);  // lets the punches run out
            break;
        }
        fed.store(b + 1);
    }
    user.join();
    disk.Stop();
    ASSERT_EQ(r.FinishRecording(), S_OK);
    const std::vector<RecordedTake>& takes = r.GetTakes(0);
    ASSERT_EQ(takes.size(), size_t(kTakes));
    probewav::Wav wav;
    ASSERT_TRUE(probewav::Read(rig.File(0), &wav));
    const std::vector<int16_t> file = Samples(wav);
    LONG end = 0, offset = 0;
    for (size_t i = 0; i < takes.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_GT(takes[i].frames, 0);
        EXPECT_GE(takes[i].timelineStart, end);
        EXPECT_EQ(takes[i].fileOffset, offset);
        ASSERT_LE(size_t(takes[i].fileOffset + takes[i].frames), file.size());
        ASSERT_LE(size_t(takes[i].timelineStart + takes[i].frames), samples.size());
        EXPECT_TRUE(std::equal(file.begin() + takes[i].fileOffset, file.begin() + takes[i].fileOffset + takes[i].frames,
                               samples.begin() + takes[i].timelineStart));
        end = takes[i].timelineStart + takes[i].frames;
        offset += takes[i].frames;
    }
    EXPECT_EQ(size_t(offset), file.size());
}

}  // namespace

namespace {

// Record files kept in memory whose first write waits until the test lets it go, as a disk
// thread held up by a busy disk would.
struct HeldFiles final : IRecordFileSystem {
    struct File final : IRecordFile {
        explicit File(HeldFiles& owner) : files(owner) {}
        HRESULT SetFormat(const RecordFormat& format) override {
            blockAlign = format.BlockAlign();
            return S_OK;
        }
        LONG Write(const void* frames, LONG count) override {
            const auto* p = static_cast<const BYTE*>(frames);
            std::vector<BYTE> bytes(p, p + size_t(count) * size_t(blockAlign));
            if (files.writes.fetch_add(1) == 0) {
                files.entered.set_value();
                files.release.wait();
            }
            std::lock_guard<std::mutex> hold(files.lock);
            files.data.insert(files.data.end(), bytes.begin(), bytes.end());
            return count;
        }
        // Kept by the owner: a write still running must not find its file gone.
        HRESULT CloseAndRelease() override { return S_OK; }
        HeldFiles& files;
        LONG blockAlign = 2;
    };
    HRESULT CreateRecordFile(LPCWSTR, IRecordFile** file) override {
        made.push_back(std::make_unique<File>(*this));
        *file = made.back().get();
        return S_OK;
    }
    HRESULT DeleteRecordFile(LPCWSTR) override { return S_OK; }
    HRESULT GetFreeBytes(LPCWSTR, ULONGLONG* bytes) override {
        *bytes = ~0ull;
        return S_OK;
    }
    HRESULT MakeRecordFileName(LONG input, std::u16string* path) override {
        *path = W("in" + std::to_string(input) + ".wav");
        return S_OK;
    }
    std::vector<std::unique_ptr<File>> made;
    std::atomic<int> writes{0};
    std::promise<void> entered;
    std::shared_future<void> release;
    std::mutex lock;
    std::vector<BYTE> data;
};

}  // namespace

// The disk thread is in the middle of writing a full block when recording is finished: the take
// still holds every frame, in order, and no block is freed under the write.
TEST(RecorderDiskThread, FinishingWhileTheDiskThreadWritesABlockKeepsThatBlockInTheTake) {
    HeldFiles files;
    std::promise<void> release;
    files.release = release.get_future().share();
    std::future<void> entered = files.entered.get_future();
    RecorderServices services;
    services.files = &files;
    RecorderSettings settings;
    settings.diskRecBufKb = 1;  // 512 mono 16-bit frames a block
    CRecorder recorder(services, settings);
    CRecordInputService input(recorder);
    const LONG devices[] = {1};
    ASSERT_EQ(recorder.Create(devices, 1), S_OK);
    ASSERT_EQ(recorder.Arm(0, TRUE), S_OK);
    ASSERT_EQ(recorder.PunchIn(), S_OK);
    ASSERT_EQ(recorder.Prepare(), S_OK);
    ASSERT_EQ(recorder.CreateFiles(), S_OK);
    recorder.MarkRecording();
    input.Reset(1);
    input.SetPosition(0, 0);

    // One full block and a part of the next.
    const LONG frames = 512 + 100;
    const std::vector<int16_t> samples = Ramp(frames, 1);
    std::vector<BYTE> buffer(samples.size() * 2);
    std::memcpy(buffer.data(), samples.data(), buffer.size());
    ASSERT_EQ(input.ProcessBuffer(0, buffer.data(), LONG(buffer.size()), 2, frames, 16), S_OK);

    std::thread disk([&] { recorder.ServiceDisk(); });
    if (entered.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
        release.set_value();
        disk.join();
        FAIL() << "the disk thread never wrote the full block";
    }
    std::future<HRESULT> finish = std::async(std::launch::async, [&] { return recorder.FinishRecording(); });
    // Finishing must wait for the write; a finish that does not has its chance to show here.
    const bool finishedEarly = finish.wait_for(std::chrono::milliseconds(200)) == std::future_status::ready;
    release.set_value();
    disk.join();
    EXPECT_EQ(finish.get(), S_OK);
    EXPECT_FALSE(finishedEarly) << "finished while a block was still being written";

    const std::vector<RecordedTake>& takes = recorder.GetTakes(0);
    ASSERT_EQ(takes.size(), 1u);
    EXPECT_EQ(takes[0].fileOffset, 0);
    EXPECT_EQ(takes[0].frames, frames);
    EXPECT_TRUE(files.data == buffer) << "the file holds the frames in the order they came";
}
