// MIDI to Shapes on a project opened from a MIDI file: the controllers that leave the clips are
// read back with midicsv from the saved file, the envelope points from the project, and undo and
// redo give the saves byte for byte.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "commands/midi/MidiToShapes.h"
#include "commands/selection/TrkEvtSelection.h"
#include "commands/UndoHistory.h"
#include "model/AutomationIds.h"
#include "model/Event.h"
#include "model/ParamConnectionTemplate.h"
#include "model/Seq.h"
#include "model/ShapeEvent.h"
#include "model/Stream.h"
#include "model/Track.h"
#include "tests/app/MidiDocFixture.h"
#include "tests/support/RequireTool.h"
#include "tests/support/RunTool.h"

namespace midi_to_shapes_test {

// Track 2 (a volume or pan at tick 0 would be the track's own setting, not an event): volume on
// channel 1 at 64 then 127, two volumes on one tick, a pan, a note, and a
// volume on channel 2; track 3: a note only.
constexpr const char* kSongCsv =
    "0, 0, Header, 1, 3, 960\n"
    "1, 0, Start_track\n"
    "1, 0, Time_signature, 4, 2, 24, 8\n"
    "1, 0, Tempo, 500000\n"
    "1, 3840, End_track\n"
    "2, 0, Start_track\n"
    "2, 0, Note_on_c, 0, 60, 100\n"
    "2, 10, Control_c, 0, 7, 64\n"
    "2, 480, Control_c, 0, 7, 127\n"
    "2, 480, Control_c, 0, 10, 30\n"
    "2, 900, Note_off_c, 0, 60, 0\n"
    "2, 960, Control_c, 1, 7, 100\n"
    "2, 1440, Control_c, 0, 7, 10\n"
    "2, 1440, Control_c, 0, 7, 20\n"
    "2, 3840, End_track\n"
    "3, 0, Start_track\n"
    "3, 0, Note_on_c, 2, 72, 100\n"
    "3, 480, Note_off_c, 2, 72, 0\n"
    "3, 3840, End_track\n"
    "0, 0, End_of_file\n";

using talvotest::HaveMidicsv;

struct Point {
    long tick;
    double value;
    bool operator==(const Point& o) const { return tick == o.tick && value == o.value; }
};

std::ostream& operator<<(std::ostream& os, const Point& p) { return os << "(" << p.tick << ", " << p.value << ")"; }

struct Envelope {
    GUID type;
    DWORD key;
    std::vector<Point> points;
};

std::vector<Envelope> Envelopes(CTrack* track) {
    std::vector<Envelope> out;
    for (LONG c = 0; c < track->GetClipCount(); ++c) {
        CStream* s = track->GetClipAt(c);
        if (!s || s->GetStreamKind() != 2) continue;
        Envelope e{GUID_NULL, 0, {}};
        GUID container = GUID_NULL;
        LONG number = 0;
        EXPECT_TRUE(s->GetEnvelopeParameter(&container, &number, &e.type, &e.key));
        EXPECT_EQ(container, CONTAINER_TRACK);
        EXPECT_EQ(number, track->GetId());
        for (LONG i = 0; i < s->GetEventCount(); ++i) {
            CEvent ev;
            s->GetAbsoluteEvent(&ev, i);
            const CShapeEvent* shape = ev.GetShapeEvent();
            if (!shape) continue;
            EXPECT_EQ(shape->GetStartValue(), shape->GetEndValue());
            e.points.push_back({static_cast<long>((ev.GetFixedTicks() + 0x8000) >> 16), shape->GetStartValue()});
        }
        out.push_back(e);
    }
    return out;
}

// The (channel, number, value, time) of every Control_c row of the saved file.
std::vector<std::vector<long>> Controllers(const std::string& path) {
    std::vector<std::vector<long>> rows;
    for (const std::string& line : talvotest::ToolLines("midicsv '" + path + "'")) {
        long track = 0, time = 0, channel = 0, number = 0, value = 0;
        char kind[32] = {};
        if (std::sscanf(line.c_str(), "%ld, %ld, %31[^,], %ld, %ld, %ld", &track, &time, kind, &channel, &number,
                        &value) == 6 &&
            std::string(kind) == "Control_c")
            rows.push_back({channel, number, value, time});
    }
    return rows;
}

class MidiToShapes : public talvotest::MidiDocFixture {
protected:
    MidiToShapes() : MidiDocFixture(kSongCsv) {}
    // The track whose first clip holds a note of this key.
    CTrack* TrackWithNote(int key) {
        CSeq* seq = doc->GetSeq();
        for (LONG i = 0; i < seq->GetTrackCount(FALSE); ++i) {
            CTrack* t = nullptr;
            if (FAILED(seq->GetTrack(i, &t)) || !t || t->GetClipCount() == 0) continue;
            CStream* s = t->GetClipAt(0);
            for (LONG k = 0; k < s->GetEventCount(); ++k)
                if (s->GetEventAt(k)->GetKind() == EventKind::NOTE && s->GetEventAt(k)->GetKey() == key) return t;
        }
        return nullptr;
    }
};

// Controller 7 of every channel: each channel its own envelope (64 -> 0.5, 127 -> 1.0, others over
// 128 or 127), of two values on one tick the later one, which is in force; the earlier stays in
// the clip, so no value is lost. The pan and the other track stay. One undo step named after the
// menu item, whose undo gives the save back byte for byte and whose redo gives the edit.
TEST_F(MidiToShapes, ControllerSevenOfEveryChannelBecomesOneEnvelopePerChannel) {
    TALVO_REQUIRE_TOOL(HaveMidicsv(), "midicsv is missing");
    Open();
    CTrack* track = TrackWithNote(60);
    ASSERT_NE(track, nullptr);
    const DWORD channel2 = CCmdMidiToShapes::ParameterKey(1, 7);
    ASSERT_TRUE(doc->GetSelection()->SelectTrack(track->GetId(), TRUE));

    ASSERT_TRUE(doc->RunCommand(new CCmdMidiToShapes(CCmdMidiToShapes::kController, 7, -1)));
    EXPECT_EQ(doc->GetUndoHistory().GetCount(), 1);
    EXPECT_EQ(doc->GetUndoHistory().GetAt(0)->GetName(), CString(u"MIDI to Shapes"));
    const std::string edited = Save("edited.mid");
    EXPECT_EQ(Controllers(dir.file("edited.mid")),
              (std::vector<std::vector<long>>{{0, 10, 30, 480}, {0, 7, 10, 1440}}));
    const std::vector<Envelope> envelopes = Envelopes(track);
    ASSERT_EQ(envelopes.size(), 2u);
    for (const Envelope& e : envelopes) EXPECT_EQ(e.type, PARAM_TYPE_CONTROLLER);
    EXPECT_EQ(envelopes[0].key, 7u);
    EXPECT_EQ(envelopes[0].points, (std::vector<Point>{{10, 0.5}, {480, 1.0}, {1440, 20 / 128.0}}));
    EXPECT_EQ(envelopes[1].key, channel2);
    EXPECT_EQ(envelopes[1].points, (std::vector<Point>{{960, 100 / 127.0}}));
    EXPECT_TRUE(Envelopes(TrackWithNote(72)).empty());

    ASSERT_TRUE(doc->GetUndoHistory().Undo());
    EXPECT_EQ(Save("undone.mid"), original);
    EXPECT_TRUE(Envelopes(track).empty());
    ASSERT_TRUE(doc->GetUndoHistory().Redo());
    EXPECT_EQ(Save("redone.mid"), edited);
    EXPECT_EQ(Envelopes(track).size(), 2u);
}

// Each kind with its own scaling, on one channel, from events laid into the clip: the wheel and
// the 14-bit parameters over 16384 up to the middle and over 16383 above it, aftertouch as a
// controller; the events of the kind leave the clip and the note stays. Without selected tracks
// the current track is converted.
TEST_F(MidiToShapes, EachKindScalesItsValuesAndLeavesTheClip) {
    TALVO_REQUIRE_TOOL(HaveMidicsv(), "midicsv is missing");
    struct Case {
        LONG type;
        BYTE kind;
        LONG number;
        std::vector<int> values;
        GUID parameter;
        std::vector<double> expected;
    } cases[] = {
        {CCmdMidiToShapes::kWheel, EventKind::WHEEL, 0, {0, 8192, 16383}, PARAM_TYPE_MIDI_6, {0.0, 0.5, 1.0}},
        {CCmdMidiToShapes::kChannelAftertouch, EventKind::CHANAFT, 0, {0, 64, 127}, PARAM_TYPE_MIDI_9, {0.0, 0.5, 1.0}},
        {CCmdMidiToShapes::kRpn, EventKind::RPN, 5, {100, 8192, 16383}, PARAM_TYPE_MIDI_2, {100 / 16384.0, 0.5, 1.0}},
        {CCmdMidiToShapes::kNrpn, EventKind::NRPN, 300, {9000, 1, 16383}, PARAM_TYPE_MIDI_1,
         {9000 / 16383.0, 1 / 16384.0, 1.0}},
    };
    for (const Case& c : cases) {
        Open();
        CTrack* track = TrackWithNote(72);
        ASSERT_NE(track, nullptr);
        CStream* clip = track->GetClipAt(0);
        for (size_t i = 0; i < c.values.size(); ++i) {
            CEvent ev(c.kind);
            ev.SetChannel(2);
            if (c.kind == EventKind::WHEEL) {
                ev.SetValue14(c.values[i]);
            } else if (c.kind == EventKind::CHANAFT) {
                ev.SetAftVal(c.values[i]);
            } else {
                ev.SetCtrlNum(c.number);
                ev.SetCtrlVal(c.values[i]);
            }
            ev.SetTicks(static_cast<LONG>(100 + 240 * i));
            ASSERT_TRUE(clip->PlaceEvent(clip->UpperBoundTicks(ev.GetTime(clip->GetAbsoluteStart().PeekConverter())), &ev));
        }
        // One of the kind on another channel stays where it is.
        CEvent other(c.kind);
        other.SetChannel(5);
        if (c.kind == EventKind::RPN || c.kind == EventKind::NRPN) other.SetCtrlNum(c.number);
        other.SetTicks(50);
        ASSERT_TRUE(clip->PlaceEvent(0, &other));
        clip->CommitEdit();
        const LONG before = clip->GetEventCount();
        auto* command = new CCmdMidiToShapes(c.type, c.number, 2);
        command->SetCurrentTrack(track->GetId());
        ASSERT_TRUE(doc->RunCommand(command)) << c.type;
        EXPECT_EQ(clip->GetEventCount(), before - static_cast<LONG>(c.values.size())) << c.type;
        for (LONG k = 0; k < clip->GetEventCount(); ++k)
            if (clip->GetEventAt(k)->GetKind() == c.kind) {
                EXPECT_EQ(clip->GetEventAt(k)->GetChannel(), 5) << c.type;
            }
        const std::vector<Envelope> envelopes = Envelopes(track);
        ASSERT_EQ(envelopes.size(), 1u) << c.type;
        EXPECT_EQ(envelopes[0].type, c.parameter) << c.type;
        EXPECT_EQ(envelopes[0].key, CCmdMidiToShapes::ParameterKey(2, c.number)) << c.type;
        std::vector<Point> expected;
        for (size_t i = 0; i < c.expected.size(); ++i) expected.push_back({static_cast<long>(100 + 240 * i), c.expected[i]});
        EXPECT_EQ(envelopes[0].points, expected) << c.type;
    }
}

// A second run over new values of the same controller goes into the envelope the first made; the
// value the first left in the clip on a tick the envelope has (the later) value of stays there, so
// the value in force stays and nothing is lost; a run that finds nothing files nothing; a command
// made without its dialog (a macro's) takes controller 0 of every channel.
TEST_F(MidiToShapes, ASecondRunMergesIntoTheEnvelopeAndAnEmptyRunFilesNothing) {
    TALVO_REQUIRE_TOOL(HaveMidicsv(), "midicsv is missing");
    const CCmdMidiToShapes plain;
    EXPECT_EQ(plain.GetType(), CCmdMidiToShapes::kController);
    EXPECT_EQ(plain.GetNumber(), 0);
    EXPECT_EQ(plain.GetChannel(), -1);
    Open();
    CTrack* track = TrackWithNote(60);
    ASSERT_NE(track, nullptr);
    // Offered for a selected MIDI track, not for an empty selection.
    EXPECT_FALSE(CCmdMidiToShapes::IsEnabled(doc->GetSelection()));
    ASSERT_TRUE(doc->GetSelection()->SelectTrack(track->GetId(), TRUE));
    EXPECT_TRUE(CCmdMidiToShapes::IsEnabled(doc->GetSelection()));
    ASSERT_TRUE(doc->RunCommand(new CCmdMidiToShapes(CCmdMidiToShapes::kController, 7, 0)));
    CStream* clip = track->GetClipAt(0);
    CEvent later(EventKind::CONTROL, 7, 32);
    later.SetTicks(2400);
    ASSERT_TRUE(clip->PlaceEvent(clip->GetEventCount(), &later));
    clip->CommitEdit();
    ASSERT_TRUE(doc->RunCommand(new CCmdMidiToShapes(CCmdMidiToShapes::kController, 7, 0)));
    EXPECT_EQ(doc->GetUndoHistory().GetCount(), 2);
    Save("twice.mid");
    EXPECT_EQ(Controllers(dir.file("twice.mid")),
              (std::vector<std::vector<long>>{{0, 10, 30, 480}, {1, 7, 100, 960}, {0, 7, 10, 1440}}));
    std::vector<Envelope> envelopes = Envelopes(track);
    ASSERT_EQ(envelopes.size(), 1u);
    EXPECT_EQ(envelopes[0].points, (std::vector<Point>{{10, 0.5}, {480, 1.0}, {1440, 20 / 128.0}, {2400, 0.25}}));
    // Controller 1 is nowhere: nothing changes and nothing is filed.
    EXPECT_FALSE(doc->RunCommand(new CCmdMidiToShapes(CCmdMidiToShapes::kController, 1, -1)));
    EXPECT_EQ(doc->GetUndoHistory().GetCount(), 2);
    ASSERT_TRUE(doc->GetUndoHistory().Undo());
    envelopes = Envelopes(track);
    ASSERT_EQ(envelopes.size(), 1u);
    EXPECT_EQ(envelopes[0].points, (std::vector<Point>{{10, 0.5}, {480, 1.0}, {1440, 20 / 128.0}}));
}

}  // namespace midi_to_shapes_test
