// What the macro language's command table offers the edit commands: the argument list of a call
// (element 0 the function's name), the reading of its values into options, the run of a command
// on the selection behind the call with its undo step, and the numbered macro errors that stop a
// running macro. The interpreter calls a record's entry with the call's arguments.
#pragma once

#include <initializer_list>
#include <type_traits>
#include <vector>

#include "platform/mfc/String.h"
#include "platform/win/Types.h"

class CFenwCommand;
class CTrkEvtSelection;

struct EvlValue {
    template <class T, std::enable_if_t<std::is_integral_v<T>, int> = 0>
    EvlValue(T n) : number(static_cast<LONGLONG>(n)) {}  // NOLINT: calls are written as lists of values
    EvlValue(const char16_t* s) : isText(TRUE), text(s) {}  // NOLINT
    BOOL isText = FALSE;
    LONGLONG number = 0;
    CString text;
};
using EvlArgs = std::vector<EvlValue>;

// The call's document: its selection (with the undo history behind it), the groove folder, and
// the warning a command left instead of running.
struct EvlContext {
    CTrkEvtSelection* selection = nullptr;
    CString grooveFolder;
    UINT warning = 0;
    LONG currentTrackId = -1;  // the document's current track, for commands on one track
};

enum : int { kEvlArgCountError = 3, kEvlNoCommandError = 7, kEvlValueError = 14 };

// A macro error stops the running macro: it is thrown to the interpreter's call.
struct CEvlError {
    int code;
    CString detail;
};
[[noreturn]] void RaiseEvlError(int code, const CString& detail);
[[noreturn]] void RaiseEvlArgCountError(const CString& name);

// One option a macro value goes to. A number past the option's limits is clamped, unless the
// option refuses such values (error 14); a text where a number belongs is refused.
struct EvlProp {
    enum Kind { Int, Bool, Text } kind = Int;
    LONG* number = nullptr;
    BOOL* flag = nullptr;
    CString* text = nullptr;
    LONG lo = -2147483647 - 1, hi = 2147483647;
    BOOL refuse = FALSE;
};
EvlProp EvlInt(LONG* value, LONG lo = -2147483647 - 1, LONG hi = 2147483647);
EvlProp EvlIntRefusing(LONG* value, LONG lo, LONG hi);
EvlProp EvlBool(BOOL* value);
EvlProp EvlText(CString* value);
// The values from element 1 on into the options, in order; none changes unless all are taken.
// Another number of values than options: error 3 naming the macro.
void EvlReadArgs(const EvlArgs& args, std::initializer_list<EvlProp> props);
// Runs the command (owned from here) on the call's selection and files it in the undo history
// when it can be undone. Without a command: error 7.
void EvlRunCommand(CFenwCommand* command, EvlContext& context, const CString& name);
// The older call form: values 1 and 2 become the selection's range (ticks), selecting the selected
// tracks' events inside it; value 3 is read as a 16-bit integer; the arguments after them are the
// command's own (the name kept first).
EvlArgs EvlTakeRange(const EvlArgs& args, EvlContext& context);

// One record of the command table.
struct EvlCommandRecord {
    const char16_t* name;
    int argCount;  // with the name; -1 for any
    void (*entry)(const EvlArgs& args, EvlContext& context);
    UINT commandId;
};
const std::vector<EvlCommandRecord>& GetEvlCommandTable();
// The command's macro line, "(Name values...)", that runs it again; empty when no macro word of
// the table runs it.
CString EvlMacroLine(CFenwCommand& command);
// The call as the interpreter makes it: 0 when it ran, else the macro error that stopped it.
int EvlCall(const EvlArgs& args, EvlContext& context, CString* detail = nullptr);
