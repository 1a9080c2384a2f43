// Apply Trimming of a MIDI clip opened from a MIDI file, its window moved with the crop action:
// the events outside the window go (a note that starts before it and sounds into it as well),
// an edge beyond the content comes back to it, and the saved file read by midicsv holds exactly
// the notes the window played. Undo and redo give the saves byte for byte.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commands/edit/ClipEditActions.h"
#include "commands/selection/TrkEvtSelection.h"
#include "model/Seq.h"
#include "model/Stream.h"
#include "model/Track.h"
#include "tests/app/MidiDocFixture.h"

namespace apply_trimming_test {

// 4/4 at 120 BPM, 960 a quarter; a note at 800 that sounds over 960.
constexpr const char* kSongCsv =
    "0, 0, Header, 1, 2, 960\n"
    "1, 0, Start_track\n"
    "1, 0, Tempo, 500000\n"
    "1, 0, End_track\n"
    "2, 0, Start_track\n"
    "2, 100, Note_on_c, 0, 60, 100\n"
    "2, 400, Note_off_c, 0, 60, 0\n"
    "2, 800, Note_on_c, 0, 62, 90\n"
    "2, 1200, Note_off_c, 0, 62, 0\n"
    "2, 4000, Note_on_c, 0, 64, 80\n"
    "2, 4500, Note_off_c, 0, 64, 0\n"
    "2, 12000, Note_on_c, 0, 69, 50\n"
    "2, 12600, Note_off_c, 0, 69, 0\n"
    "2, 18500, Note_on_c, 0, 71, 40\n"
    "2, 18800, Note_off_c, 0, 71, 0\n"
    "2, 19200, End_track\n"
    "0, 0, End_of_file\n";

constexpr LONGLONG Fixed(LONG ticks) { return static_cast<LONGLONG>(ticks) << 16; }

class ApplyTrimming : public talvotest::ClipboardDocFixture {
protected:
    ApplyTrimming() : ClipboardDocFixture(kSongCsv) {}
    CStream* NoteClip() {
        CSeq* seq = doc->GetSeq();
        for (LONG i = 0; i < seq->GetTrackCount(FALSE); ++i) {
            CTrack* t = nullptr;
            if (SUCCEEDED(seq->GetTrack(i, &t)) && t && t->GetClipCount() > 0) return t->GetClipAt(0);
        }
        return nullptr;
    }
    // The clip's window set to [from, to) ticks through the crop action, filed as one step.
    void Crop(CStream* clip, LONG from, LONG to) {
        CropParams params(clip);
        CXTime start(clip->GetAbsoluteStart().PeekConverter(), Fixed(from) - clip->GetAbsoluteStart().GetFixedTicks());
        start.ConvertLike(clip->GetStart());
        CXTime length(clip->GetAbsoluteStart().PeekConverter(), Fixed(to - from));
        length.ConvertLike(clip->GetLength());
        params.newStart = start;
        params.newLength = length;
        CCmdCropStream* crop = CCmdCropStream::Create(doc.get(), params);
        ASSERT_NE(crop, nullptr);
        ASSERT_TRUE(doc->GetUndoHistory().Add(crop));
    }
    // "start end: event times" of the clip, in ticks.
    static std::string Figures(CStream* clip) {
        LONGLONG start = 0, end = 0;
        GetStreamWindow(clip, &start, &end);
        std::string line = std::to_string(start >> 16) + " " + std::to_string((end + 0xFFFF) >> 16) + ":";
        for (LONG k = 0; k < clip->GetEventCount(); ++k) {
            LONGLONG at = 0;
            if (clip->GetEventAt(k, &at)) line += " " + std::to_string(at >> 16);
        }
        return line;
    }
    std::vector<std::string> Notes(const std::string& path) {
        return talvotest::ToolLines("midicsv '" + path + "' | awk -F', *' '$3==\"Note_on_c\" && $6>0 {print $2, $5}'");
    }
};

// Windows and what Apply Trimming leaves of them, the clip selected whole; the saved file holds
// the notes the window kept.
TEST_F(ApplyTrimming, WindowsAndWhatStaysAsATable) {
    TALVO_REQUIRE_TOOL(talvotest::HaveMidicsv(), "midicsv is missing");
    struct Case {
        const char* name;
        LONG from, to;
        const char* after;
        std::vector<std::string> notes;
    };
    const Case cases[] = {
        // The note at 800 sounds into the window but starts before it: it goes, as the one at
        // 18500 after the window does; the note at 12000 starts inside and stays whole.
        {"window inside the content", 960, 12480, "960 12480: 4000 12000", {"4000 64", "12000 69"}},
        // Both edges beyond the content: they come back to it, the end one unit after its end.
        {"window around the content", 0, 30000, "100 18801: 100 800 4000 12000 18500",
         {"100 60", "800 62", "4000 64", "12000 69", "18500 71"}},
        // A window over no event: the clip goes.
        {"window over nothing", 13000, 18000, "", {}},
    };
    for (const Case& c : cases) {
        CStream* clip = NoteClip();
        ASSERT_NE(clip, nullptr);
        ASSERT_NO_FATAL_FAILURE(Crop(clip, c.from, c.to)) << c.name;
        const std::string cropped = Save("cropped.mid");
        CTrkEvtSelection* selection = doc->GetSelection();
        selection->Clear();
        ASSERT_TRUE(selection->SelectStream(clip)) << c.name;
        ASSERT_TRUE(doc->RunCommand(new CCmdApplyTrimming)) << c.name;
        CStream* after = NoteClip();
        if (*c.after) {
            ASSERT_EQ(after, clip) << c.name;
            EXPECT_EQ(Figures(after), c.after) << c.name;
        } else {
            EXPECT_EQ(after, nullptr) << c.name;
        }
        const std::string edited = Save("trimmed.mid");
        EXPECT_EQ(Notes(last), c.notes) << c.name;
        ASSERT_TRUE(doc->GetUndoHistory().Undo()) << c.name;
        EXPECT_EQ(Save("undone.mid"), cropped) << c.name;
        ASSERT_TRUE(doc->GetUndoHistory().Redo()) << c.name;
        EXPECT_EQ(Save("redone.mid"), edited) << c.name;
        // Back to the file as opened for the next case.
        ASSERT_TRUE(doc->GetUndoHistory().Undo()) << c.name;
        ASSERT_TRUE(doc->GetUndoHistory().Undo()) << c.name;
        EXPECT_EQ(Save("original-again.mid"), original) << c.name;
    }
}

// Only the edge the selected range holds is trimmed: the range over the window's start (from
// inclusive, thru exclusive) trims the start alone, one over its end (thru inclusive) the end;
// a range that selects no event of the clip leaves it alone.
TEST_F(ApplyTrimming, OnlyTheEdgesInTheRangeAreTrimmed) {
    TALVO_REQUIRE_TOOL(talvotest::HaveMidicsv(), "midicsv is missing");
    struct Case {
        LONG rangeFrom, rangeThru;
        const char* after;
    };
    const Case cases[] = {
        {700, 1000, "960 12480: 4000 12000 18500"},
        // The end exactly at thru is trimmed; the start exactly at thru is not.
        {5000, 12480, "960 12480: 100 800 4000 12000"},
        {0, 960, "960 12480: 100 800 4000 12000 18500"},
        {2000, 3000, "960 12480: 100 800 4000 12000 18500"},
    };
    for (const Case& c : cases) {
        CStream* clip = NoteClip();
        ASSERT_NO_FATAL_FAILURE(Crop(clip, 960, 12480));
        SelectRange(c.rangeFrom, c.rangeThru);
        const BOOL ran = doc->RunCommand(new CCmdApplyTrimming);
        EXPECT_EQ(Figures(NoteClip()), c.after) << c.rangeFrom << " " << c.rangeThru;
        if (ran) {
            ASSERT_TRUE(doc->GetUndoHistory().Undo());
        }
        ASSERT_TRUE(doc->GetUndoHistory().Undo());
        EXPECT_EQ(Save("back.mid"), original);
    }
}

}  // namespace apply_trimming_test
