// The thread MCI command events run on: the wave preview's commands run, others are refused and
// counted, a text too long for a slot is refused at once, and what the commands opened is
// closed when the worker goes.
#include <gtest/gtest.h>

#include <string>

#include "platform/mm/Mci.h"
#include "platform/mm/MciDevices.h"
#include "platform/win/Thread.h"
#include "seqengine/MciCommandWorker.h"
#include "tests/support/LogLines.h"
#include "tests/support/RunTool.h"
#include "tests/support/TempDir.h"

namespace {

TEST(MciCommandWorker, RunsThePreviewCommandsRefusesOthersAndClosesWhatItOpened) {
    TALVO_REQUIRE_COMMAND("sox");
    talvotest::TempDir dir;
    const std::string wav = dir.file("cue.wav");
    ASSERT_TRUE(talvotest::CheckPasses("sox -n -r 44100 -b 16 -c 1 " + wav + " synth 0.1 sine 500"));
    const std::u16string open = u"open waveaudio!" + std::u16string(wav.begin(), wav.end()) + u" alias Cue";
    {
        CMciCommandWorker worker;
        EXPECT_TRUE(worker.PostMciCommand(nullptr, open.c_str()));
        EXPECT_TRUE(worker.PostMciCommand(nullptr, u"record cue"));
        EXPECT_TRUE(worker.PostMciCommand(nullptr, u"save cue c:\\\\x.wav"));
        EXPECT_FALSE(worker.PostMciCommand(nullptr, u""));
        const std::u16string tooLong(CMciCommandWorker::kTextChars, u'x');
        EXPECT_FALSE(worker.PostMciCommand(nullptr, tooLong.c_str()));
        worker.WaitForDone(3, 5000);
        EXPECT_EQ(worker.GetRunCount(), 1u);
        EXPECT_EQ(worker.GetRefusedCount(), 2u);
        EXPECT_EQ(talvo::mm::MciOpenDeviceCount(), 1u);
    }
    EXPECT_EQ(talvo::mm::MciOpenDeviceCount(), 0u);
}

// Project data sends no arbitrary command: each one outside the preview subset is refused, and the
// sequencer's log says so once for each project, however the refusals of two projects interleave.
TEST(MciCommandWorker, ARefusedCommandIsLoggedOncePerProject) {
    talvotest::LogLines log;
    g_sequencerEngineLog.Connect(&log, 1, 0);
    // The worker only tells projects apart; it never reaches into them.
    alignas(8) char a = 0, b = 0;
    CSeq* first = reinterpret_cast<CSeq*>(&a);
    CSeq* second = reinterpret_cast<CSeq*>(&b);
    {
        CMciCommandWorker worker;
        const struct {
            CSeq* project;
            const char16_t* text;
        } posts[] = {{first, u"open cdaudio alias cd"}, {first, u"set cd door open"}, {second, u"play cd"},
                     {first, u"sysinfo all quantity"}, {second, u"capture wave c:\\x.bmp"}};
        for (const auto& p : posts) ASSERT_TRUE(worker.PostMciCommand(p.project, p.text));
        ASSERT_TRUE(worker.WaitForDone(5, 5000));
        EXPECT_EQ(worker.GetRunCount(), 0u);
        EXPECT_EQ(worker.GetRefusedCount(), 5u);
    }
    g_sequencerEngineLog.OnShutdown();
    EXPECT_EQ(log.CountContaining(u"MCI command of the project refused"), 2);
    EXPECT_EQ(log.CountContaining(u"open cdaudio alias cd"), 1);
    EXPECT_EQ(log.CountContaining(u"play cd"), 1);
    EXPECT_EQ(talvo::mm::MciOpenDeviceCount(), 0u);
}

}  // namespace
