// Recording through the whole engine: the program's composition opened over virtual wave
// devices, an input that replays a sox-made WAV, a document track armed on the stereo record
// input with a punch range. The take's file is checked against sox's own slice of the input, and
// the audio thread is counted for allocations and file calls while it records.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "audio/engine/AudConfig.h"
#include "audio/engine/AudDocument.h"
#include "audio/engine/EngineRoot.h"
#include "audio/engine/RenderEngine.h"
#include "audio/engine/record/EngineRecorder.h"
#include "audio/files/EngineComposition.h"
#include "platform/mm/WaveVirtual.h"
#include "platform/win/Module.h"
#include "platform/win/Resource.h"
#include "platform/win/NativePath.h"
#include "platform/win/Thread.h"
#include "tests/audio/devset_support/DevSetTestSupport.h"
#include "tests/audio/engine_record/EngineRecordSupport.h"
#include "tests/audio/engine_root/EngineRootFakes.h"
#include "tests/audio/files/WaveFileFixture.h"
#include "tests/support/CountingAllocator.h"
#include "tests/support/OpenerGate.h"
#include "tests/support/RunTool.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestDeviceSet.h"

namespace {

// The device streams on the real clock and tells nobody of its progress: the take's position is
// looked at until it reaches position (10 s at the most).
void WaitForRecordPosition(CEngineRecorder& recorder, LONG position) {
    for (int i = 0; i < 2000 && recorder.Recorder().GetRecordPosition() < position; ++i) Sleep(5);
}

using namespace devsettest;
using namespace enginefakes;
using enginerecordtest::EngineTestSettings;
using enginerecordtest::MarkingOutput;

std::string Tool(const std::string& command) { return talvotest::ToolOutput(command); }

class EngineRecord : public ::testing::Test {
protected:
    void SetUp() override {
        settings = std::make_unique<EngineTestSettings>(dir, 20);
    }
    void TearDown() override {
        talvotest::PauseCounting(true);
        while (GetAudioEngineOpenCount() > 0) CloseAudioEngine();
        TalvoWaveResetVirtualDevices();
        settings.reset();
    }

    // Closes the engine before the composition that made it goes.
    struct EngineCloser {
        ~EngineCloser() {
            while (GetAudioEngineOpenCount() > 0) CloseAudioEngine();
        }
    };
    // Lets the render engine forget the document before it goes.
    struct DocumentRelease {
        talvotest::OpenerGate& gate;
        ~DocumentRelease() {
            if (CRenderEngine* render = gate.Render()) render->SetDocument(nullptr);
        }
    };

    // The composition's recorder and hosts find the render engine through it.
    talvotest::OpenerGate gate;
    talvotest::TempDir dir;
    std::unique_ptr<EngineTestSettings> settings;
    FakeGraphs graphs;
    wavefiletest::RecordingErrorUI ui;
};

TEST_F(EngineRecord, ThePunchRangeOfAVirtualInputLandsInOneStereoFileAsSoxCutsIt) {
    TALVO_REQUIRE_COMMAND("sox");
    TALVO_REQUIRE_COMMAND("cmp");
    const std::string rec = dir.file("rec.wav");
    Tool("sox -n -r 44100 -c 2 -b 16 " + rec + " synth 3 sine 440 sine 660 2>&1");
    ASSERT_EQ(Tool("soxi -s " + rec + " 2>&1"), "132300\n");
    TalvoWaveSetup setup = TwoWaySetup(dir.file("out.wav"));
    setup.inputs[0].wavPath = rec;
    ASSERT_TRUE(TalvoWaveSetVirtualDevices(setup));

    PcmGraph silence(std::vector<float>(size_t(44100) * 2, 0.0f), 2, true);
    MarkingOutput output(silence);
    WaveFileServices files;
    files.errorUI = &ui;
    HRESULT hr = E_FAIL;
    CEngineComposition composition(TheWaveDevSet(), &output, AbsentWaveFileFactory(), &hr, &files, nullptr, gate.get());
    ASSERT_EQ(hr, S_OK);
    ASSERT_NE(settings->resources, nullptr);
    EngineCloser closer;
    const EngineServices services = composition.Services(&graphs, settings->resources, settings->ini.c_str());
    ASSERT_EQ(OpenAudioEngine(kDriverModeMME, nullptr, services), kAudioOpenOk);
    CRenderEngine* render = gate.Render();
    ASSERT_NE(render, nullptr);
    auto* recorder = dynamic_cast<CEngineRecorder*>(render->GetRecorder());
    ASSERT_NE(recorder, nullptr) << "the program's composition makes the real recorder";
    // One stereo input: left, right and the pair.
    ASSERT_EQ(recorder->Recorder().GetRecordInputCount(), 3);

    AudDocumentLinks links;
    links.renderEngine = render;
    std::unique_ptr<CAudDocument> document(
        CAudDocument::Create(CompleteEngineServices({nullptr, nullptr, &graphs, &composition}), links, nullptr, 44100, 0));
    ASSERT_NE(document, nullptr);
    DocumentRelease release{gate};
    ASSERT_NE(enginerecordtest::ArmRecordTrack(*document, dir, 2), nullptr);
    ASSERT_EQ(render->SetDocument(document.get()), S_OK);

    ASSERT_EQ(recorder->SetPunchRange(22050, 44100), S_OK);
    ASSERT_EQ(render->PunchIn(), S_OK);
    ASSERT_EQ(render->Start(0, FALSE, TRUE), S_OK);
    ASSERT_EQ(render->RestartDevices(), S_OK);
    // Warm once the take has begun; then counted until well past its end.
    WaitForRecordPosition(*recorder, 30000);
    talvotest::ResetCounts();
    talvotest::PauseCounting(false);
    const LONG pullsBefore = output.Pulls();
    WaitForRecordPosition(*recorder, 60000);
    talvotest::PauseCounting(true);
    const long allocations = talvotest::CountedAllocations(), fileCalls = talvotest::CountedFileCalls();
    EXPECT_GE(recorder->Recorder().GetRecordPosition(), 60000);
    EXPECT_GT(output.Pulls(), pullsBefore) << "the audio thread rendered while counted";
    ASSERT_EQ(render->StopAll(), S_OK);
    ASSERT_EQ(recorder->FinishRecording(), S_OK);

    EXPECT_EQ(allocations, 0);
    EXPECT_EQ(fileCalls, 0);
    const std::vector<RecordedTake>& takes = recorder->Recorder().GetTakes(2);
    ASSERT_EQ(takes.size(), 1u);
    EXPECT_EQ(takes[0].timelineStart, 22050);
    EXPECT_EQ(takes[0].frames, 22050);
    EXPECT_TRUE(recorder->Recorder().GetTakes(0).empty());
    EXPECT_TRUE(recorder->Recorder().GetTakes(1).empty());
    const std::string take = TalvoNativePath(takes[0].path);
    EXPECT_EQ(Tool("soxi -s '" + take + "' 2>&1"), "22050\n");
    EXPECT_EQ(Tool("soxi -c '" + take + "' 2>&1"), "2\n");
    Tool("sox '" + take + "' -t s16 " + dir.file("take.raw") + " 2>&1");
    Tool("sox " + rec + " -t s16 " + dir.file("slice.raw") + " trim 22050s 22050s 2>&1");
    EXPECT_EQ(Tool("cmp " + dir.file("take.raw") + " " + dir.file("slice.raw") + " 2>&1 && echo same"), "same\n");
    // Only the pair was armed: the data folder holds that one file.
    int wavs = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir.file("data"))) wavs += e.path().extension() == ".wav";
    EXPECT_EQ(wavs, 1);
}

// Started to record, or only to play (the first punch then makes the armed input's file).
class EngineTakes : public EngineRecord, public ::testing::WithParamInterface<BOOL> {};

// Two takes punched in and out by hand while the engine streams (no punch range): the recording's
// file holds each take's input from the take's offset over the frames it reports, as sox cuts
// them; the engine streams
// through every punch, and the audio thread allocates nothing and touches no file meanwhile.
TEST_P(EngineTakes, TwoTakesPunchedWhileTheEngineStreamsHoldTheInputOverTheirRanges) {
    const BOOL playOnly = GetParam();
    TALVO_REQUIRE_COMMAND("sox");
    TALVO_REQUIRE_COMMAND("cmp");
    const std::string rec = dir.file("rec.wav");
    Tool("sox -n -r 44100 -c 2 -b 16 " + rec + " synth 4 sine 200-2000 sine 660 2>&1");
    TalvoWaveSetup setup = TwoWaySetup(dir.file("out.wav"));
    setup.inputs[0].wavPath = rec;
    ASSERT_TRUE(TalvoWaveSetVirtualDevices(setup));

    PcmGraph silence(std::vector<float>(size_t(44100) * 2, 0.0f), 2, true);
    MarkingOutput output(silence);
    WaveFileServices files;
    files.errorUI = &ui;
    HRESULT hr = E_FAIL;
    CEngineComposition composition(TheWaveDevSet(), &output, AbsentWaveFileFactory(), &hr, &files, nullptr, gate.get());
    ASSERT_EQ(hr, S_OK);
    EngineCloser closer;
    const EngineServices services = composition.Services(&graphs, settings->resources, settings->ini.c_str());
    ASSERT_EQ(OpenAudioEngine(kDriverModeMME, nullptr, services), kAudioOpenOk);
    CRenderEngine* render = gate.Render();  // this thread closes the engine
    ASSERT_NE(render, nullptr);
    auto* recorder = dynamic_cast<CEngineRecorder*>(render->GetRecorder());
    ASSERT_NE(recorder, nullptr);
    AudDocumentLinks links;
    links.renderEngine = render;
    std::unique_ptr<CAudDocument> document(
        CAudDocument::Create(CompleteEngineServices({nullptr, nullptr, &graphs, &composition}), links, nullptr, 44100, 0));
    ASSERT_NE(document, nullptr);
    DocumentRelease release{gate};
    ASSERT_NE(enginerecordtest::ArmRecordTrack(*document, dir, 2), nullptr);
    ASSERT_EQ(render->SetDocument(document.get()), S_OK);

    ASSERT_EQ(render->Start(0, playOnly, TRUE), S_OK);
    ASSERT_EQ(render->RestartDevices(), S_OK);
    EXPECT_EQ(recorder->HasRecordPass(), !playOnly);
    // Each punch while the device streams; the output is pulled on between every two.
    const LONG marks[] = {20000, 45000, 70000, 100000};
    // Where the recording had got to once each punch was made: a test held off the processor
    // punches later than its mark, and the take follows the punch, not the mark.
    LONG punched[4] = {};
    LONG pulls = output.Pulls();
    for (size_t i = 0; i < 4; ++i) {
        WaitForRecordPosition(*recorder, marks[i]);
        EXPECT_GE(recorder->Recorder().GetRecordPosition(), marks[i]);
        if (i == 2) {
            talvotest::ResetCounts();
            talvotest::PauseCounting(false);
        }
        ASSERT_EQ(i % 2 ? render->PunchOut() : render->PunchIn(), S_OK) << i;
        punched[i] = recorder->Recorder().GetRecordPosition();
        EXPECT_GT(output.Pulls(), pulls) << "the engine streamed up to punch " << i;
        pulls = output.Pulls();
    }
    EXPECT_TRUE(recorder->HasRecordPass());
    WaitForRecordPosition(*recorder, 110000);
    EXPECT_GE(recorder->Recorder().GetRecordPosition(), 110000);
    talvotest::PauseCounting(true);
    const long allocations = talvotest::CountedAllocations(), fileCalls = talvotest::CountedFileCalls();
    EXPECT_GT(output.Pulls(), pulls) << "the engine streamed on after the last punch";
    ASSERT_EQ(render->StopAll(), S_OK);
    ASSERT_EQ(recorder->FinishRecording(), S_OK);
    EXPECT_EQ(allocations, 0);
    EXPECT_EQ(fileCalls, 0);

    const std::vector<RecordedTake>& takes = recorder->Recorder().GetTakes(2);
    ASSERT_EQ(takes.size(), 2u);
    for (size_t i = 0; i < takes.size(); ++i) {
        SCOPED_TRACE(i);
        // Each take starts at its punch in (within the device buffer it came in) and lasts to its
        // punch out.
        EXPECT_GE(takes[i].timelineStart, marks[2 * i]);
        EXPECT_LT(takes[i].timelineStart, punched[2 * i] + 10000);
        EXPECT_GE(takes[i].timelineStart + takes[i].frames, marks[2 * i + 1]);
        EXPECT_LT(takes[i].timelineStart + takes[i].frames, punched[2 * i + 1] + 10000);
        const std::string take = TalvoNativePath(takes[i].path);
        const std::string n = std::to_string(i);
        // The takes of one recording lie in its file, each from its own offset.
        Tool("sox '" + take + "' -t s16 " + dir.file("take" + n + ".raw") + " trim " + std::to_string(takes[i].fileOffset) +
             "s " + std::to_string(takes[i].frames) + "s 2>&1");
        Tool("sox " + rec + " -t s16 " + dir.file("slice" + n + ".raw") + " trim " + std::to_string(takes[i].timelineStart) +
             "s " + std::to_string(takes[i].frames) + "s 2>&1");
        EXPECT_EQ(Tool("cmp " + dir.file("take" + n + ".raw") + " " + dir.file("slice" + n + ".raw") + " 2>&1 && echo same"),
                  "same\n");
    }
    EXPECT_FALSE(recorder->HasRecordPass());
}

INSTANTIATE_TEST_SUITE_P(Starts, EngineTakes, ::testing::Values(FALSE, TRUE),
                         [](const ::testing::TestParamInfo<BOOL>& info) {
                             return std::string(info.param ? "FromAPlay" : "FromARecord");
                         });

}  // namespace
