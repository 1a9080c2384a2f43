// The main window's note inspector as a user meets it: with notes selected (Edit > Select by
// Time) its five fields show what the notes agree on, a placeholder where they differ; a click on
// a field opens an editor over it, and the text typed there changes the selected notes as one
// undoable step. Every change is read back from the program's save with midicsv and undone to
// the save before it byte for byte; a text the field refuses comes back in the editor and changes
// nothing.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "tests/support/UiSession.h"
#include "tests/ui_edit/EditSong.h"
#include "tests/ui_views/PianoRollScreen.h"

namespace {

using talvotest::UiSession;
using talvotest::UiWindow;

// Two notes of different pitch and velocity in the first two beats, a third later on.
constexpr const char* kSongCsv =
    "0, 0, Header, 0, 1, 960\n"
    "1, 0, Start_track\n"
    "1, 0, Tempo, 500000\n"
    "1, 0, Note_on_c, 0, 60, 10\n"
    "1, 480, Note_off_c, 0, 60, 0\n"
    "1, 960, Note_on_c, 0, 64, 80\n"
    "1, 1440, Note_off_c, 0, 64, 0\n"
    "1, 3840, Note_on_c, 0, 67, 100\n"
    "1, 4320, Note_off_c, 0, 67, 0\n"
    "1, 7680, End_track\n"
    "0, 0, End_of_file\n";

class NoteInspectorUi : public talvotest::EditSongTest {
protected:
    // The field beside the label of that text on the inspector bar.
    UiWindow Field(const std::string& label) { return pianorollui::InspectorField(Ui(), label); }
    std::string FieldText(const std::string& label) {
        const UiWindow f = Field(label);
        return f ? Ui().WindowText(f.id) : std::string("(no field)");
    }
    // The editor open over the field, if any.
    UiWindow Editor(const UiWindow& field) {
        for (const UiWindow& w : Ui().FindWindows(""))
            if (w.id != field.id && w.x == field.x && w.y <= field.y + 2 && w.y + w.height >= field.y + field.height - 2 &&
                w.width > 0)
                return w;
        return {};
    }
    // Typed into the field's editor and committed with Enter.
    bool Enter(const std::string& label, const std::string& text) {
        UiSession& ui = Ui();
        field = Field(label);
        return field && ui.Click(field.CentreX(), field.CentreY()) &&
               ui.WaitFor("the editor over " + label, [&] { return bool(Editor(field)); }) && ui.Key("Home shift+End") &&
               ui.Type(text) && ui.Key("Return");
    }
    UiWindow field;
};

TEST_F(NoteInspectorUi, TypedValuesChangeTheSelectedNotesAsOneStep) {
    OpenSong(kSongCsv, "inspector.mid");
    if (!Ready()) return;
    UiSession& ui = Ui();
    // One note: every field shows its value.
    ASSERT_TRUE(SelectByTime("1:1:0", "1:2:0")) << ui.Error();
    ASSERT_TRUE(ui.WaitFor("the velocity of the first note", [&] { return FieldText("Vel") == "10"; }))
        << FieldText("Vel");
    EXPECT_EQ(FieldText("Chan"), "1");
    const std::string name60 = FieldText("Pitch");
    EXPECT_FALSE(name60.empty());
    EXPECT_EQ(FieldText("Time"), "1:01:000");

    // Both notes of the first beats: the fields they disagree on show their placeholders.
    ASSERT_TRUE(SelectByTime("1:1:0", "1:3:0")) << ui.Error();
    ASSERT_TRUE(ui.WaitFor("the mixed velocities", [&] { return FieldText("Vel") == "+0"; })) << FieldText("Vel");
    EXPECT_EQ(FieldText("Pitch"), "+0");
    EXPECT_EQ(FieldText("Time"), "");
    EXPECT_EQ(FieldText("Chan"), "1");
    const std::string before = Saved();

    struct Case {
        const char* field;
        std::string text;
        std::set<std::string> notes;  // key@start+length/velocity/channel
    };
    const std::string later = "67@3840+480/100/0";
    const Case cases[] = {
        {"Vel", "50%", {"60@0+480/5/0", "64@960+480/40/0", later}},
        {"Vel", "+10", {"60@0+480/20/0", "64@960+480/90/0", later}},
        {"Vel", "-5", {"60@0+480/5/0", "64@960+480/75/0", later}},
        {"Vel", "127", {"60@0+480/127/0", "64@960+480/127/0", later}},
        // Two scale steps of C major: C to E, E to G.
        {"Pitch", "+2D", {"64@0+480/10/0", "67@960+480/80/0", later}},
        {"Pitch", "-1", {"59@0+480/10/0", "63@960+480/80/0", later}},
        {"Pitch", "72", {"72@0+480/10/0", "72@960+480/80/0", later}},
        // The first note's own name while the pitches differ: both notes take it.
        {"Pitch", name60, {"60@0+480/10/0", "60@960+480/80/0", later}},
        {"Dur", "50%", {"60@0+240/10/0", "64@960+240/80/0", later}},
        {"Dur", "+240", {"60@0+720/10/0", "64@960+720/80/0", later}},
        {"Dur", "-120", {"60@0+360/10/0", "64@960+360/80/0", later}},
        {"Time", "+480", {"60@480+480/10/0", "64@1440+480/80/0", later}},
        {"Time", "2:1:0", {"60@3840+480/10/0", "64@3840+480/80/0", later}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.field) + " " + c.text);
        ASSERT_TRUE(Enter(c.field, c.text)) << ui.Error();
        Saved();
        EXPECT_EQ(pianorollui::Notes(song), c.notes);
        ASSERT_TRUE(ui.OpenMenu("eu")) << ui.Error();
        EXPECT_EQ(Saved(), before) << "undone in one step";
        ASSERT_TRUE(SelectByTime("1:1:0", "1:3:0")) << ui.Error();
    }

    // The channel: the save writes the track's own channel, so the field tells what the notes hold.
    ASSERT_TRUE(Enter("Chan", "3")) << ui.Error();
    EXPECT_TRUE(ui.WaitFor("channel 3 in the field", [&] { return FieldText("Chan") == "3"; })) << FieldText("Chan");
    ASSERT_TRUE(ui.OpenMenu("eu")) << ui.Error();
    ASSERT_TRUE(SelectByTime("1:1:0", "1:3:0")) << ui.Error();
    EXPECT_TRUE(ui.WaitFor("channel 1 again", [&] { return FieldText("Chan") == "1"; })) << FieldText("Chan");

    // Texts the fields do not take, and those that change nothing: the save stays as it was. A
    // refused text is back in the editor for the user to correct.
    struct Refusal {
        const char* field;
        const char* text;
        bool refused;
    };
    const Refusal refusals[] = {
        {"Vel", "200", true}, {"Vel", "-300", true}, {"Vel", "-50%", true}, {"Vel", "0", true},
        {"Chan", "17", true}, {"Pitch", "+2X", true}, {"Vel", "+0", false}, {"Dur", "0%", false},
        {"Dur", "+0", false}, {"Chan", "1", false},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(std::string(r.field) + " " + r.text);
        ASSERT_TRUE(Enter(r.field, r.text)) << ui.Error();
        if (r.refused) {
            EXPECT_TRUE(ui.WaitFor("the text back in the editor", [&] { return Editor(field).name == r.text; }));
            ASSERT_TRUE(ui.Key("Escape")) << ui.Error();
        }
        EXPECT_TRUE(ui.WaitFor("the editor to close", [&] { return !Editor(field); }));
        EXPECT_EQ(Saved(), before);
    }
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

}  // namespace
