// What a text typed into a note inspector field asks for, as a table: nothing, a refusal, or a
// command of the right kind. While the field stands for notes that disagree, an absolute value is
// always applied, even the one the first note already has.
#include "app/views/pianoroll/NoteInspector.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "commands/FenwCommand.h"
#include "commands/midi/MidiEventCommands.h"
#include "commands/midi/NoteAttributes.h"
#include "foundation/props/PropPitch.h"

namespace {

// The first two are outcomes without a command to run; the other three name the class of the
// command that was made.
enum class AskedKind { kNone, kRefused, kAttributes, kTranspose, kScale };

// The mixed flag applies to the row's own field; the other fields keep their initial flags.
struct InspectorCase {
    InspectorField field;
    const char16_t* text;
    bool mixed;
    AskedKind expected;
};

// Folds the returned edit and the command into one value a row can name. The edit is looked at
// first, and the command's class matters only when the edit is neither refused nor unchanged.
AskedKind KindOf(InspectorEdit edit, const std::unique_ptr<CFenwCommand>& command) {
    if (edit == InspectorEdit::kRefused) return AskedKind::kRefused;
    // An unchanged edit must leave the command empty; one that comes with a command is reported as
    // kRefused, so it cannot pass a row expecting kNone.
    if (edit == InspectorEdit::kUnchanged) return command ? AskedKind::kRefused : AskedKind::kNone;
    if (dynamic_cast<CCmdModifyNoteAttributes*>(command.get())) return AskedKind::kAttributes;
    if (dynamic_cast<CCmdTranspose*>(command.get())) return AskedKind::kTranspose;
    if (dynamic_cast<CCmdVelocityScale*>(command.get())) return AskedKind::kScale;
    // A dynamic_cast of a null pointer gives null, so an edit that claims a change but made no
    // command ends here, as does a command of another class.
    return AskedKind::kRefused;
}

TEST(NoteInspector, TypedTextsAskForTheRightChange) {
    // The name of note 60 comes from the formatter itself, so the rows do not depend on how it
    // spells the note or numbers the octave.
    CString name60;
    CPropPitch(60).Format(name60);
    // The rows keep only the pointer from c_str(), so this string has to outlive the table and
    // stay unmodified.
    const std::u16string name(name60.GetString(), static_cast<size_t>(name60.GetLength()));
    using F = InspectorField;
    // Note 60 is the shown pitch, yet typing "60" makes a command while typing its name does not.
    // A zero change asks for nothing even where the notes disagree, as "+0" on a mixed velocity
    // shows.
    const InspectorCase cases[] = {
        // Velocity: the shown 64 again is nothing unless the notes disagree.
        {F::kVelocity, u"64", false, AskedKind::kNone},
        {F::kVelocity, u"64", true, AskedKind::kAttributes},
        {F::kVelocity, u" 70 ", false, AskedKind::kAttributes},
        {F::kVelocity, u"+0", true, AskedKind::kNone},
        {F::kVelocity, u"-5", false, AskedKind::kAttributes},
        {F::kVelocity, u"50%", false, AskedKind::kScale},
        {F::kVelocity, u"-50%", false, AskedKind::kRefused},
        {F::kVelocity, u"200", true, AskedKind::kRefused},
        {F::kVelocity, u"-300", false, AskedKind::kRefused},
        {F::kVelocity, u"0", true, AskedKind::kRefused},
        {F::kVelocity, u"", false, AskedKind::kNone},
        // Pitch: numbers set, signed numbers transpose, a name sets unless it is the shown one.
        {F::kPitch, u"72", false, AskedKind::kAttributes},
        {F::kPitch, u"60", false, AskedKind::kAttributes},
        {F::kPitch, u"+2", false, AskedKind::kTranspose},
        {F::kPitch, u"+2D", false, AskedKind::kTranspose},
        {F::kPitch, u"-0", false, AskedKind::kNone},
        {F::kPitch, name.c_str(), false, AskedKind::kNone},
        {F::kPitch, name.c_str(), true, AskedKind::kAttributes},
        {F::kPitch, u"+200", false, AskedKind::kRefused},
        {F::kPitch, u"+2X", false, AskedKind::kRefused},
        // Channel: 1..16, the shown one only when the notes disagree.
        {F::kChannel, u"1", false, AskedKind::kNone},
        {F::kChannel, u"1", true, AskedKind::kAttributes},
        {F::kChannel, u"16", false, AskedKind::kAttributes},
        {F::kChannel, u"17", false, AskedKind::kRefused},
        {F::kChannel, u"0", true, AskedKind::kRefused},
        // Duration amounts that need no time form.
        {F::kDuration, u"+0", false, AskedKind::kNone},
        {F::kDuration, u"0%", false, AskedKind::kNone},
        {F::kDuration, u"150%", false, AskedKind::kAttributes},
        {F::kDuration, u"-120", false, AskedKind::kAttributes},
        {F::kDuration, u"-50%", false, AskedKind::kRefused},
    };
    for (const InspectorCase& c : cases) {
        // Built anew for each row, so a mixed flag cannot carry over to the next. Only the pitch
        // is set; the rows that count velocity 64 and channel 1 as already shown rely on the
        // initial values of NoteInspectorValues.
        NoteInspectorValues shown;
        shown.value[static_cast<int>(InspectorField::kPitch)] = 60;
        shown.mixed[static_cast<int>(c.field)] = c.mixed ? TRUE : FALSE;
        std::unique_ptr<CFenwCommand> command;
        const InspectorEdit edit = MakeInspectorCommand(c.field, CString(c.text), shown, nullptr, &command);
        EXPECT_EQ(KindOf(edit, command), c.expected)
            << "field " << static_cast<int>(c.field) << " text \"" << std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text))
            << "\" mixed " << c.mixed;
    }
}

// Values are indexed by the field's enum number, and the channel is stored as it is displayed: 3
// shows as "3", with no offset.
TEST(NoteInspector, FieldsShowTheirValueOrThePlaceholder) {
    NoteInspectorValues v;
    v.value[static_cast<int>(InspectorField::kVelocity)] = 80;
    v.value[static_cast<int>(InspectorField::kChannel)] = 3;
    EXPECT_EQ(FormatInspectorField(InspectorField::kVelocity, v, nullptr), CString(u"80"));
    EXPECT_EQ(FormatInspectorField(InspectorField::kChannel, v, nullptr), CString(u"3"));
    // The values set above stay in place, so the checks below also prove that the mixed flag wins:
    // velocity still holds 80 but shows "+0". Typed back into a mixed velocity field, that
    // placeholder is a change of nothing, as the table above expects.
    for (int i = 0; i < kInspectorFields; ++i) v.mixed[i] = TRUE;
    EXPECT_EQ(FormatInspectorField(InspectorField::kTime, v, nullptr), CString());
    EXPECT_EQ(FormatInspectorField(InspectorField::kPitch, v, nullptr), CString(u"+0"));
    EXPECT_EQ(FormatInspectorField(InspectorField::kVelocity, v, nullptr), CString(u"+0"));
    EXPECT_EQ(FormatInspectorField(InspectorField::kDuration, v, nullptr), CString(u"100%"));
    EXPECT_EQ(FormatInspectorField(InspectorField::kChannel, v, nullptr), CString());
}

}  // namespace
