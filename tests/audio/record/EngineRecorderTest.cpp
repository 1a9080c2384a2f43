// The recorder behind the render engine's face, in the order the render engine calls it: the
// record inputs of the device layout, offsets, files, the take, and the clips handed to a track.
#include <gtest/gtest.h>

#include <vector>

#include "RecordRig.h"
#include "audio/engine/EngineError.h"
#include "audio/engine/record/EngineRecorder.h"
#include "tests/support/ProbeWav.h"

using namespace recordtest;

namespace {

struct Layout final : IRecordDeviceLayout {
    LONG GetInputDeviceCount() override { return LONG(channels.size()); }
    LONG GetInputDeviceChannels(LONG device) override { return channels[size_t(device)]; }
    std::vector<LONG> channels{1, 2};
};

struct Placer final : IRecordClipPlacer {
    HRESULT PlaceTake(void* track, const RecordedTake& take) override {
        tracks.push_back(track);
        takes.push_back(take);
        return S_OK;
    }
    std::vector<void*> tracks;
    std::vector<RecordedTake> takes;
};

TEST(EngineRecorder, ARecordingInTheRenderEnginesOrderEndsAsClipsOnTheTrack) {
    Rig rig;
    Layout layout;
    Placer placer;
    RecorderServices services;
    services.files = rig.files.get();
    services.notices = &rig.notices;
    auto* made = new CEngineRecorder(services, RecorderSettings(), layout, &placer);
    IEngineRecorder* recorder = made;
    // A mono and a stereo device: four record inputs.
    EXPECT_EQ(recorder->Create(5), E_INVALIDARG);
    ASSERT_EQ(recorder->Create(4), S_OK);
    ASSERT_EQ(recorder->Arm(3, TRUE), S_OK);
    EXPECT_TRUE(recorder->IsArmed(3));
    EXPECT_FALSE(recorder->IsArmed(1));
    recorder->SetOffsets(1000, 1000);
    ASSERT_EQ(recorder->CreateFiles(), S_OK);
    ASSERT_EQ(recorder->SetNow(0), S_OK);
    ASSERT_EQ(recorder->PunchIn(), S_OK);
    ASSERT_EQ(recorder->Prepare(), S_OK);
    recorder->MarkRecording();
    // The stereo device starts at device position 1000, timeline 0.
    made->Inputs().SetPosition(1, 1000);
    std::vector<BYTE> buffer(256 * 4, 0x11);
    for (int i = 0; i < 4; ++i) ASSERT_EQ(made->Inputs().ProcessBuffer(1, buffer.data(), 256 * 4, 4, 256, 16), S_OK);
    EXPECT_TRUE(recorder->IsInsideTake());
    EXPECT_EQ(made->Recorder().GetRecordPosition(), 1024);
    ASSERT_EQ(recorder->EndTakeAtDevicePosition(), S_OK);
    ASSERT_EQ(made->Inputs().ProcessBuffer(1, buffer.data(), 256 * 4, 4, 256, 16), S_OK);
    ASSERT_EQ(recorder->FinishRecording(), S_OK);

    int track = 0;
    EXPECT_EQ(recorder->TakeClips(3, nullptr), E_INVALIDARG);
    EXPECT_EQ(recorder->TakeClips(1, &track), S_FALSE);
    ASSERT_EQ(recorder->TakeClips(3, &track), S_OK);
    ASSERT_EQ(placer.takes.size(), 1u);
    EXPECT_EQ(placer.tracks[0], &track);
    EXPECT_EQ(placer.takes[0].timelineStart, 0);
    EXPECT_EQ(placer.takes[0].frames, 1024);
    EXPECT_EQ(placer.takes[0].path, W(rig.File(3)));
    // Handed over once.
    ASSERT_EQ(recorder->TakeClips(3, &track), S_OK);
    EXPECT_EQ(placer.takes.size(), 1u);
    recorder->Destroy();
}

// A play pass marks the recorder recording with no file open; a take punched in later makes its
// file in the format the device set and settings give then (24 bits at 48000 here, not the
// 16 bits at 44100 the recorder was made with), and it holds the 24-bit input as it came.
TEST(EngineRecorder, ATakePunchedInDuringAPlayPassMakesItsFileInTheFormatInForceThen) {
    Rig rig;
    Layout layout;
    layout.channels = {1};
    Placer placer;
    RecorderServices services;
    services.files = rig.files.get();
    services.notices = &rig.notices;
    LONG bits = 16, rate = 44100;
    auto* made = new CEngineRecorder(services, RecorderSettings(), layout, &placer, [&](RecorderSettings* s) {
        s->fileBits = bits;
        s->sampleRate = rate;
    });
    IEngineRecorder* recorder = made;
    ASSERT_EQ(recorder->Create(1), S_OK);
    made->Inputs().SetPosition(0, 0);
    recorder->MarkRecording();
    std::vector<BYTE> buffer(256 * 3);
    for (size_t i = 0; i < buffer.size(); ++i) buffer[i] = BYTE(i * 37 + 11);
    ASSERT_EQ(made->Inputs().ProcessBuffer(0, buffer.data(), 256 * 3, 3, 256, 24), S_OK);
    EXPECT_FALSE(recorder->HasRecordPass());

    bits = 24;
    rate = 48000;
    ASSERT_EQ(recorder->Arm(0, TRUE), S_OK);
    ASSERT_EQ(recorder->CreateFiles(), S_OK);
    EXPECT_TRUE(recorder->HasRecordPass());
    ASSERT_EQ(recorder->Prepare(), S_OK);
    recorder->MarkRecording();
    ASSERT_EQ(recorder->PunchIn(), S_OK);
    ASSERT_EQ(made->Inputs().ProcessBuffer(0, buffer.data(), 256 * 3, 3, 256, 24), S_OK);
    ASSERT_EQ(recorder->ServiceDisk(), S_OK);
    ASSERT_EQ(recorder->FinishRecording(), S_OK);
    EXPECT_FALSE(recorder->HasRecordPass());

    probewav::Wav wav;
    ASSERT_TRUE(probewav::Read(rig.File(0), &wav));
    EXPECT_EQ(wav.bits, 24);
    EXPECT_EQ(wav.rate, 48000);
    EXPECT_EQ(wav.data, buffer);
    int track = 0;
    ASSERT_EQ(recorder->TakeClips(0, &track), S_OK);
    ASSERT_EQ(placer.takes.size(), 1u);
    EXPECT_EQ(placer.takes[0].timelineStart, 256);
    EXPECT_EQ(placer.takes[0].frames, 256);
    recorder->Destroy();
}

TEST(EngineRecorder, WithoutTheClipLayerTakesAreNotHandedOnAndSaySo) {
    Rig rig;
    Layout layout;
    RecorderServices services;
    services.files = rig.files.get();
    auto* made = new CEngineRecorder(services, RecorderSettings(), layout, nullptr);
    IEngineRecorder* recorder = made;
    ASSERT_EQ(recorder->Create(4), S_OK);
    ASSERT_EQ(recorder->Arm(0, TRUE), S_OK);
    int track = 0;
    EXPECT_EQ(recorder->TakeClips(0, &track), E_NOTIMPL);
    EXPECT_EQ(PeekLastEngineErrorWord(), E_NOTIMPL);
    recorder->Destroy();
}

}  // namespace
