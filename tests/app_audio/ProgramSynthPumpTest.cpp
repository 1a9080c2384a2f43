// The program's sequencer engine feeds a soft synth while the play command plays: a track on the
// port after the hardware outputs (the project's first rack port, as the program's own project
// link numbers them from the rack) has its notes put into the rack entry's queue in project
// ticks, at the file's ticks.
#include "midiplugins/events/MidiEventQueue.h"
#include "midiplugins/synth/BuiltInSynth.h"
#include "midiplugins/synth/SynthRack.h"
#include "model/Stream.h"
#include "model/Track.h"
#include "model/MfxEvent.h"
#include "seqengine/MidiDevices.h"
#include "seqengine/MidiOutDev.h"
#include "platform/com/ClassRegistry.h"
#include "tests/app_audio/ProgramSynthPlayback.h"
#include "tests/support/VirtualMidiTools.h"

namespace playtest {
namespace {

using ProgramSynthPump = ProgramSynthPlayback;

TEST_F(ProgramSynthPump, ThePlayCommandPutsASynthTracksNotesIntoTheRackEntrysQueueAtTheirTicks) {
    ASSERT_NO_FATAL_FAILURE(OpenSong(TwoTempoSong()));
    CSeq* seq = doc->GetSeq();
    CSynthRack* rack = seq->GetSynthRack();
    ASSERT_NE(rack, nullptr);
    ASSERT_EQ(S_OK, rack->CreateSynth(&CLSID_TalvoBuiltInSynth, u"GM", nullptr, &AUDIO_SYNTH_KIND, 0x80000000, TRUE));
    ASSERT_EQ(S_OK, rack->SetPortEnabled(0, TRUE));
    // The engine numbers the port from the rack: one hardware output, then the synth's.
    CSeqPortList ports = CSeqPortList::OfProject(seq);
    ASSERT_EQ(ports.GetOutputCount(), 2);
    EXPECT_TRUE(ports.IsSynthPort(1));
    EXPECT_EQ(ports.GetOutputName(1), u"GM 1");
    EXPECT_EQ(ports.GetOutput(1).Get(), static_cast<CMidiOutDev*>(rack->GetMidiOutPort(0)));
    ComPtr<CMidiEventQueue> queue = rack->GetEventQueue(0);
    ASSERT_TRUE(queue);
    // The melody track (channel 1) goes to the synth; the drums stay on the hardware output.
    CTrack* melody = MelodyTrack(seq);
    ASSERT_NE(melody, nullptr);
    melody->GetStrip().SetOutputPort(1);
    ASSERT_EQ(melody->GetStrip().GetOutput(), 1);
    TalvoMidiOutClearCapture(0);
    ASSERT_TRUE(commands->Execute(CTransportCommands::kPlay, seq));
    EXPECT_FALSE(PlayToTheEnd(1000));
    // Read while the clock stands and the play thread has filled its window (nothing renders
    // the queue here); the stop then empties it.
    WaitForPump();
    // 1 s at 100 BPM and 960 ticks a quarter is 1600 ticks; the melody starts at quarter/2 = 480
    // ticks and has a note every 480 ticks (the file's 240 at 480 a quarter).
    std::vector<LONG> times;
    std::vector<int> keys;
    for (int i = 0; i < queue->GetCountLocked(); ++i) {
        MfxEvent e;
        ASSERT_EQ(S_OK, queue->GetEventAt(i, &e));
        if (e.kind != kMfxNote) continue;
        times.push_back(e.time);
        keys.push_back(e.Byte(0));
    }
    ASSERT_TRUE(commands->Execute(CTransportCommands::kStop, seq));
    EXPECT_EQ(queue->GetCountLocked(), 0) << "the stop left notes queued for the next start";
    ASSERT_GE(times.size(), 3u);
    for (size_t i = 0; i < times.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(times[i], LONG(480 + 480 * i));
        EXPECT_EQ(keys[i], int(60 + i % 13));
    }
    // No melody note went to the hardware output; the drums did.
    for (const Played& p : NotesCaptured(0)) EXPECT_EQ(p.channel, 9);
    EXPECT_FALSE(NotesCaptured(0).empty());
}

}  // namespace
}  // namespace playtest
