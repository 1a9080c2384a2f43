// What the note inspector shows and does, without its windows: the values the selected notes
// agree on (start time, pitch, velocity, duration, channel) and the one undoable change a text
// typed into a field makes to them.
#pragma once

#include <memory>

#include "platform/mfc/String.h"
#include "platform/win/Types.h"

class CFenwCommand;
class CTrkEvtSelection;
struct ITimePropertyHostProvider;

enum class InspectorField : int { kTime, kPitch, kVelocity, kDuration, kChannel };
constexpr int kInspectorFields = 5;

struct NoteInspectorValues {
    // Absolute ticks; high bits x 256 + note number; 1..127; ticks; 1..16.
    LONG value[kInspectorFields] = {0, 0, 64, 0, 1};
    BOOL seen[kInspectorFields] = {};
    BOOL mixed[kInspectorFields] = {};
    LONG Get(InspectorField f) const { return value[static_cast<int>(f)]; }
    BOOL IsSeen(InspectorField f) const { return seen[static_cast<int>(f)]; }
    BOOL IsMixed(InspectorField f) const { return mixed[static_cast<int>(f)]; }
};

// The values of the selection: a clip selected whole gives its start as a time, each selected note
// its own. Values that were seen before keep their last value when nothing is selected now.
void CollectNoteInspectorValues(CTrkEvtSelection* selection, NoteInspectorValues* values);

// The field's text: its value formatted, or its placeholder when the notes disagree.
CString FormatInspectorField(InspectorField field, const NoteInspectorValues& values,
                             ITimePropertyHostProvider* time);

enum class InspectorEdit {
    kRefused,    // the text is not one the field reads: the user corrects it
    kUnchanged,  // read, but it changes nothing
    kCommand,    // a command to run over the selection
};

// The command a text typed into a field asks for. While a field shows its placeholder an absolute
// value is always applied, and a velocity is taken only where a note's velocity byte holds it.
InspectorEdit MakeInspectorCommand(InspectorField field, const CString& text, const NoteInspectorValues& shown,
                                   ITimePropertyHostProvider* time, std::unique_ptr<CFenwCommand>* command);
