// A loop edited while the program plays a MIDI file: the shuttle settings handed to the transport
// commands as the loop's edit makes them reach the blocks already queued for the timer, so the
// notes heard after the edit follow the new loop (read back by midicsv from the capture).
#include "tests/app_audio/ProgramPlayback.h"
#include "tests/support/RunTool.h"

namespace playtest {
namespace {

class ProgramLoopEdit : public ProgramPlayback {};

// 120 BPM at 480 ticks a quarter: a note every 240 ticks (a quarter second), key 48 + its index.
// Looped over the first second (keys 48-51); at 1.6 s, in the second pass, the loop becomes 0.5 s
// to 1.5 s (keys 50-53). By hand, from the first note: 48 49 50 51 48 49 50 51, then 52 and 53
// (the old loop would have gone back to 48 at 2 s), and from 2.5 s the new loop's 50 51 52 53,
// each a quarter second after the one before. The edit goes through the shuttle command (which
// stops and starts the transport again where it had got to) and straight to the sequencer's loop
// region (which reshapes the blocks already queued).
TEST_F(ProgramLoopEdit, NotesAfterALoopEditedWhilePlayingFollowTheNewLoop) {
    TALVO_REQUIRE_COMMAND("midicsv");
    const std::vector<SmfEvent> tempo = {{0, {0xFF, 0x51, 3, 0x07, 0xA1, 0x20}}};
    std::vector<SmfEvent> notes;
    for (long i = 0; i < 32; ++i) {
        notes.push_back({240 * i, {0x90, static_cast<unsigned char>(48 + i), 100}});
        notes.push_back({240 * i + 120, {0x80, static_cast<unsigned char>(48 + i), 0}});
    }
    ASSERT_NO_FATAL_FAILURE(OpenSong(SmfOf(480, {tempo, notes})));
    CSeq* seq = doc->GetSeq();
    const std::vector<int> keys = {48, 49, 50, 51, 48, 49, 50, 51, 52, 53, 50, 51, 52, 53, 50, 51};
    for (const bool command : {true, false}) {
        SCOPED_TRACE(command ? "the shuttle command" : "the loop region");
        // The project counts 960 ticks a quarter.
        CSeqShuttleProps props;
        props.CopyFrom(seq->GetShuttleProps());
        props.m_loopEnable = TRUE;
        props.m_loopArmed = TRUE;
        props.m_loopStart = 0;
        props.m_loopEnd = LONGLONG(1920) << 16;
        ASSERT_TRUE(commands->ApplyShuttleProps(seq, props));
        ASSERT_TRUE(seq->SetNowTime(CXTime(seq->GetTimeServer(), 0)));
        TalvoMidiOutClearCapture(0);
        ASSERT_TRUE(commands->Execute(CTransportCommands::kPlay, seq));
        bool edited = false;
        LONGLONG nowAtEdit = -1;
        EXPECT_FALSE(PlayToTheEnd(3900, [&](ULONGLONG t) {
            if (t != 1600) return;
            nowAtEdit = seq->GetNowTime() >> 16;
            props.m_loopStart = LONGLONG(960) << 16;
            props.m_loopEnd = LONGLONG(2880) << 16;
            edited = command ? commands->ApplyShuttleProps(seq, props)
                             : engine->Host()->SetLoopRegion(seq, TRUE, props.m_loopStart, props.m_loopEnd);
        }));
        ASSERT_TRUE(edited);
        // The project's time follows playback: 0.6 s into the song, in the loop's second pass.
        EXPECT_NEAR(double(nowAtEdit), 1152.0, 60.0);
        EXPECT_TRUE(commands->IsPlaying()) << "the edit left the transport stopped";
        ASSERT_TRUE(commands->Execute(CTransportCommands::kStop, seq));
        EXPECT_EQ(seq->GetShuttleProps().m_loopStart, LONGLONG(960) << 16);

        const std::string heard = dir.file("heard.mid");
        ASSERT_EQ(TalvoMidiOutWriteSmf(0, heard, 1000, 1000000), MMSYSERR_NOERROR);  // 1 tick = 1 ms
        std::vector<Played> played = NotesByMidicsv(heard);
        Normalise(&played);
        std::string got;
        for (const Played& p : played) got += std::to_string(p.key) + "@" + std::to_string(long(p.ms)) + " ";
        ASSERT_EQ(played.size(), keys.size()) << got;
        // A stop and start resumes at the position read at the edit, which may lag the clock by
        // a step or two: the first note after it is allowed that late, the rest keep their spacing.
        for (size_t i = 0; i < keys.size(); ++i) {
            EXPECT_EQ(played[i].key, keys[i]) << "note " << i << ": " << got;
            if (i <= 6 || i > 7) {
                const double from = i <= 6 ? 0.0 : played[7].ms - 1750.0;
                EXPECT_NEAR(played[i].ms - from, 250.0 * double(i), 11.0) << "note " << i << ": " << got;
            } else {
                EXPECT_NEAR(played[i].ms, 1750.0, command ? 31.0 : 11.0) << "note " << i << ": " << got;
            }
        }
    }
}

}  // namespace
}  // namespace playtest
