// The program's sequencer engine playing a MIDI file opened by the project document: after
// warm-up the play thread (the clock manager's service pass and the pump over the project's
// tracks) allocates nothing and opens or writes no file.
#include "tests/app_audio/ProgramPlayback.h"
#include "tests/support/CountingAllocator.h"

namespace playtest {
namespace {

class ProgramMidiPlayRealTime : public ProgramPlayback {
protected:
    // Counting paused until the test measures, and given back as every test finds it.
    talvotest::CountingPause counting;
};

TEST_F(ProgramMidiPlayRealTime, ThePlayThreadAllocatesNothingAfterWarmUp) {
    ASSERT_NO_FATAL_FAILURE(OpenSong(TwoTempoSong(16)));
    ASSERT_TRUE(commands->Execute(CTransportCommands::kPlay, doc->GetSeq()));
    ASSERT_NE(engine->PlayThreadId(), std::thread::id());
    talvotest::CountAllocationsOfThread(engine->PlayThreadId());
    // Two seconds of warm-up (past the tempo change), then ten seconds counted.
    const bool ended = PlayToTheEnd(12000, [](ULONGLONG t) {
        if (t == 2000) {
            talvotest::ResetCounts();
            talvotest::PauseCounting(false);
        }
    });
    talvotest::PauseCounting(true);
    talvotest::CountAllocationsOfThread(std::thread::id());
    EXPECT_FALSE(ended);
    EXPECT_EQ(talvotest::CountedAllocations(), 0);
    EXPECT_EQ(talvotest::CountedFileCalls(), 0);
    // It played all the while.
    EXPECT_GT(NotesCaptured(0).size(), 60u);
    ASSERT_TRUE(commands->Execute(CTransportCommands::kStop, doc->GetSeq()));
}

}  // namespace
}  // namespace playtest
