/*
 * Carries a macro call from its argument list to a finished command. EvlCall finds the record by
 * name and runs its entry, which can use EvlTakeRange, EvlReadArgs and EvlRunCommand in that
 * order. Bad calls are thrown as CEvlError from any depth and become a number in EvlCall; a
 * command that declines to run is no error and leaves at most a warning in the context.
 */
#include "commands/macro/Evl.h"

#include <algorithm>
#include <memory>

#include "commands/FenwCommand.h"
#include "commands/UndoHistory.h"
#include "commands/selection/TrkEvtSelection.h"

namespace {

// Gives error details and text options one form for both kinds of value: the number 12 becomes
// "12".
CString Describe(const EvlValue& v) {
    if (v.isText) return v.text;
    CString s;
    s.Format(u"%lld", v.number);
    return s;
}

CString NameOf(const EvlArgs& args) { return args.empty() ? CString() : args[0].text; }

}  // namespace

void RaiseEvlError(int code, const CString& detail) { throw CEvlError{code, detail}; }

void RaiseEvlArgCountError(const CString& name) { RaiseEvlError(kEvlArgCountError, name); }

// The option is held by pointer, so the variable must outlive the EvlReadArgs call that fills it.
EvlProp EvlInt(LONG* value, LONG lo, LONG hi) {
    EvlProp p;
    p.number = value;
    p.lo = lo;
    p.hi = hi;
    return p;
}

EvlProp EvlIntRefusing(LONG* value, LONG lo, LONG hi) {
    EvlProp p = EvlInt(value, lo, hi);
    p.refuse = TRUE;
    return p;
}

EvlProp EvlBool(BOOL* value) {
    EvlProp p;
    p.kind = EvlProp::Bool;
    p.flag = value;
    return p;
}

EvlProp EvlText(CString* value) {
    EvlProp p;
    p.kind = EvlProp::Text;
    p.text = value;
    return p;
}

void EvlReadArgs(const EvlArgs& args, std::initializer_list<EvlProp> props) {
    if (args.size() != props.size() + 1) RaiseEvlArgCountError(NameOf(args));
    // Every value is checked before any option takes one.
    std::vector<LONGLONG> numbers;
    size_t i = 1;
    for (const EvlProp& p : props) {
        const EvlValue& v = args[i++];
        if (p.kind == EvlProp::Text) {
            // The placeholder keeps numbers in step with props for the second pass.
            numbers.push_back(0);
            continue;
        }
        if (v.isText || v.number < -2147483648LL || v.number > 2147483647LL) RaiseEvlError(kEvlValueError, Describe(v));
        if (p.kind == EvlProp::Int && p.refuse && (v.number < p.lo || v.number > p.hi))
            RaiseEvlError(kEvlValueError, Describe(v));
        // With limits 0 to 100, a value of 150 becomes 100; a refusing option has already thrown
        // by now.
        numbers.push_back(p.kind == EvlProp::Int ? std::clamp<LONGLONG>(v.number, p.lo, p.hi) : v.number);
    }
    i = 1;
    size_t n = 0;
    for (const EvlProp& p : props) {
        const EvlValue& v = args[i++];
        const LONGLONG x = numbers[n++];
        if (p.kind == EvlProp::Int) *p.number = static_cast<LONG>(x);
        else if (p.kind == EvlProp::Bool) *p.flag = x != 0 ? TRUE : FALSE;
        else *p.text = v.isText ? v.text : Describe(v);
    }
}

void EvlRunCommand(CFenwCommand* command, EvlContext& context, const CString& name) {
    if (!command) RaiseEvlError(kEvlNoCommandError, name);
    // Ownership starts here, so the early returns below delete the command.
    std::unique_ptr<CFenwCommand> owned(command);
    CTrkEvtSelection* selection = context.selection;
    if (!selection || !owned->Do(selection) || !owned->CanUndo()) {
        // A zero warning leaves an earlier one in the context standing.
        if (const UINT warning = owned->GetWarning()) context.warning = warning;
        return;
    }
    CUndoHistory* history = selection->GetHistory();
    // A step the history cannot keep is taken back: nothing may change that cannot be undone.
    if (!history || !history->Add(owned.get())) {
        owned->Undo();
        return;
    }
    // Let go only after the history has accepted it; until then the command must stay owned so
    // that it can be undone and deleted.
    owned.release();
}

EvlArgs EvlTakeRange(const EvlArgs& args, EvlContext& context) {
    if (args.size() < 4) RaiseEvlArgCountError(NameOf(args));
    // All three values are checked before the selection changes, so a refused call leaves it
    // alone. The third is not used further.
    for (size_t i = 1; i <= 3; ++i) {
        const EvlValue& v = args[i];
        const LONGLONG lo = i == 3 ? -32768 : 0, hi = i == 3 ? 32767 : 0xFFFFFFFFLL;
        if (v.isText || v.number < lo || v.number > hi) RaiseEvlError(kEvlValueError, Describe(v));
    }
    if (context.selection) {
        // Ticks are held with 16 fraction bits: 960 becomes 62914560. Values above 2147483647 are
        // capped before the shift.
        const LONGLONG from = std::min<LONGLONG>(args[1].number, 2147483647) << 16;
        const LONGLONG thru = std::min<LONGLONG>(args[2].number, 2147483647) << 16;
        // The range names the events: those of the selected tracks inside it, as the
        // selection's own range selects them.
        context.selection->SelectTracksInRange(from, thru);
    }
    // The name stays first so the rest reads like a plain call: name, 0, 3840, 0, 240 becomes
    // name, 240.
    EvlArgs rest{args[0]};
    rest.insert(rest.end(), args.begin() + 4, args.end());
    return rest;
}

int EvlCall(const EvlArgs& args, EvlContext& context, CString* detail) {
    try {
        if (args.empty() || !args[0].isText) RaiseEvlArgCountError(CString());
        for (const EvlCommandRecord& r : GetEvlCommandTable()) {
            if (r.name != args[0].text) continue;
            // The count includes the name, and a negative one accepts any number of values.
            if (r.argCount >= 0 && static_cast<int>(args.size()) != r.argCount) RaiseEvlArgCountError(args[0].text);
            r.entry(args, context);
            return 0;
        }
        RaiseEvlError(kEvlNoCommandError, args[0].text);
    } catch (const CEvlError& e) {
        if (detail) *detail = e.detail;
        return e.code;
    }
}
