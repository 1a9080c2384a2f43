// Split Clips, Create Clips, Unlink Clips and Insert Time on a MIDI song opened into a project of
// the program's own services, saved in the project's own format (which keeps the clips a MIDI
// file merges) before and after each, undone and redone.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "app/documents/FenwirthDoc.h"
#include "commands/edit/ClipCommands.h"
#include "commands/edit/InsertTime.h"
#include "commands/selection/TrkEvtSelection.h"
#include "model/Seq.h"
#include "platform/win/NativePath.h"
#include "tests/app/ClipCommandsSong.h"
#include "tests/app/SongFiles.h"
#include "tests/app_audio/NativeSave.h"
#include "tests/app_audio/ProgramProjectTest.h"
#include "tests/support/RequireTool.h"
#include "tests/support/RunTool.h"

namespace {

constexpr LONGLONG Fixed(LONG ticks) { return static_cast<LONGLONG>(ticks) << 16; }

class ClipCommandsSave : public doctest::ProgramProjectTest {
protected:
    void SetUp() override {
        TALVO_REQUIRE_TOOL(songfiles::HaveMidicsv(), "midicsv is missing");
        ASSERT_NO_FATAL_FAILURE(ProgramProjectTest::SetUp());
        doc = OpenCsvSong(clipsong::kSongCsv);
        ASSERT_NE(doc, nullptr);
    }
    void TearDown() override {
        doc.reset();
        ProgramProjectTest::TearDown();
    }
    // Every track over the ticks from .. thru.
    void SelectRange(LONG from, LONG thru) {
        CSeq* seq = doc->GetSeq();
        CTrkEvtSelection* selection = doc->GetSelection();
        selection->Clear();
        for (LONG i = 0; i < seq->GetTrackCount(FALSE); ++i) selection->SelectTrack(seq->TrackIndexToId(i), TRUE);
        selection->SelectTracksInRange(Fixed(from), Fixed(thru));
    }
    std::string Save(const std::string& name) { return savetest::SaveBytes(*doc, dir.file(name)); }

    std::unique_ptr<CFenwirthMFCDoc> doc;
};

// Each clip command in the project's own format, which keeps the clips a MIDI file merges: the
// save after it differs from the one before; undone it gives the save before byte for byte, redone
// the one after. Unlink runs over the pieces of a linked split made first.
TEST_F(ClipCommandsSave, EachUndoneGivesTheSaveBeforeItAndRedoneTheOneAfter) {
    const auto split = [this](LONG type, BOOL linked) {
        return [this, type, linked]() -> CFenwCommand* {
            SelectRange(0, 19200);
            SplitClipsOptions o;
            o.type = type;
            o.interval = 1;
            o.time = Fixed(7680);
            o.keepLinked = linked;
            return new CCmdSplitClips(o);
        };
    };
    const auto unlink = [this](LONG method) {
        return [this, method]() -> CFenwCommand* {
            SelectRange(0, 19200);
            return new CCmdUnlinkClips(method);
        };
    };
    struct Case {
        const char* name;
        std::function<CFenwCommand*()> first;  // run and kept before the command, or null
        std::function<CFenwCommand*()> run;
    };
    const Case cases[] = {
        {"split at a time", nullptr, split(0, TRUE)},
        {"split every measure unlinked", nullptr, split(1, FALSE)},
        {"split at markers", nullptr, split(2, TRUE)},
        {"split at gaps", nullptr, split(3, FALSE)},
        {"create clips", nullptr,
         [this]() -> CFenwCommand* {
             SelectRange(3840, 11520);
             return new CCmdCreateClips;
         }},
        {"unlink as a group", split(2, TRUE), unlink(0)},
        {"unlink each", split(2, TRUE), unlink(1)},
        {"insert time", nullptr,
         []() -> CFenwCommand* {
             InsertTimeOptions o;
             o.at = Fixed(7680);
             o.amount = 1;
             o.markers = o.meters = o.tempos = TRUE;
             return new CCmdInsertTime(o, FALSE);
         }},
    };
    for (const Case& c : cases) {
        if (c.first) {
            ASSERT_TRUE(doc->RunCommand(c.first())) << c.name;
        }
        const std::string before = Save("before.tvp");
        ASSERT_TRUE(doc->RunCommand(c.run())) << c.name;
        const std::string edited = Save("edited.tvp");
        EXPECT_FALSE(edited == before) << c.name;
        ASSERT_TRUE(doc->GetUndoHistory().Undo()) << c.name;
        EXPECT_EQ(savetest::FirstDifference(Save("undone.tvp"), before), "") << c.name;
        ASSERT_TRUE(doc->GetUndoHistory().Redo()) << c.name;
        EXPECT_EQ(savetest::FirstDifference(Save("redone.tvp"), edited), "") << c.name;
        ASSERT_TRUE(doc->GetUndoHistory().Undo()) << c.name;
        if (c.first) {
            ASSERT_TRUE(doc->GetUndoHistory().Undo()) << c.name;
        }
    }
}

}  // namespace
