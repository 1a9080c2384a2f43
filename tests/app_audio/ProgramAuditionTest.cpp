// The audition of a command from its options dialog through the program's own objects on the
// virtual devices: the trial edit is what plays, over the selection's range, and while it plays
// the project cannot be closed and no other command runs; afterwards the project saves as it did
// before, nothing is in the history, and the same command can still be run for real.
#include <fstream>

#include "commands/midi/MidiEventCommands.h"
#include "commands/selection/TrkEvtSelection.h"
#include "model/Stream.h"
#include "tests/app_audio/ProgramPlayback.h"
#include "tests/support/ProjectClips.h"
#include "tests/support/VirtualMidiTools.h"

namespace playtest {
namespace {

using ProgramAudition = ProgramPlayback;

std::string Saved(CFenwirthMFCDoc* doc, const std::string& path) {
    EXPECT_TRUE(doc->OnSaveDocument(std::u16string(path.begin(), path.end()).c_str()));
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST_F(ProgramAudition, TheTrialPlaysIsTakenBackAndHoldsTheProjectOpenMeanwhile) {
    // At 480 ticks a quarter and 120 BPM: key 60 every eighth over one bar.
    std::vector<SmfEvent> notes;
    for (long t = 0; t < 1920; t += 240) {
        notes.push_back({t, {0x90, 60, 100}});
        notes.push_back({t + 60, {0x80, 60, 0}});
    }
    ASSERT_NO_FATAL_FAILURE(OpenSong(SmfOf(480, {notes})));
    CStream* clip = talvotest::FirstClipOf(doc->GetSeq());
    ASSERT_NE(clip, nullptr);
    ASSERT_TRUE(doc->GetSelection()->SelectStream(clip));
    const std::string before = Saved(doc.get(), dir.file("before.mid"));

    auto command = std::make_unique<CCmdTranspose>(12);
    TalvoMidiOutClearCapture(0);
    ASSERT_TRUE(doc->BeginAudition(command.get(), commands.get()));
    EXPECT_TRUE(doc->IsAuditioning());
    EXPECT_TRUE(commands->IsPlaying());
    // Meanwhile: no other command, no second audition, no undo, no closing.
    EXPECT_FALSE(doc->RunCommand(new CCmdTranspose(1)));
    CCmdTranspose other(2);
    EXPECT_FALSE(doc->BeginAudition(&other, commands.get()));
    EXPECT_FALSE(doc->SaveModified());
    EXPECT_FALSE(doc->CanCloseFrame(nullptr));
    EXPECT_EQ(doc->GetUndoHistory().GetCount(), 0);

    ASSERT_TRUE(PlayToTheEnd(3000));
    // What played is the trial: every eighth of the bar an octave up.
    const std::vector<Played> played = NotesCaptured(0);
    ASSERT_EQ(played.size(), 8u);
    for (const Played& p : played) EXPECT_EQ(p.key, 72);

    EXPECT_TRUE(doc->EndAudition());
    EXPECT_FALSE(doc->IsAuditioning());
    EXPECT_EQ(doc->GetUndoHistory().GetCount(), 0);
    EXPECT_EQ(Saved(doc.get(), dir.file("after.mid")), before);

    // The command auditioned runs for real afterwards, as one step of the history.
    ASSERT_TRUE(doc->RunCommand(command.release()));
    EXPECT_EQ(doc->GetUndoHistory().GetCount(), 1);
    EXPECT_NE(Saved(doc.get(), dir.file("done.mid")), before);
    ASSERT_TRUE(doc->GetUndoHistory().Undo());
    EXPECT_EQ(Saved(doc.get(), dir.file("undone.mid")), before);
}

}  // namespace
}  // namespace playtest
