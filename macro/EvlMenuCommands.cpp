// The macro forms of the edit commands: a call with values runs the command on the selection as
// one undo step; a call without values runs the menu command as the user would.

#include "commands/macro/Evl.h"
#include "macro/EvlCore.h"

BOOL EvlRunMenuCommandRow(int n, WCHAR** items, EvlScope* scope) {
    const EvlCommandRecord* row = nullptr;
    for (const EvlCommandRecord& r : GetEvlCommandTable())
        if (EvlStrCmp(r.name, items[0]) == 0) row = &r;
    if (!row) return FALSE;
    EvlRunState& st = EvlState();
    if (st.perEvent.active) RaiseEvlError(16, items[0]);
    if (n == 1 && row->commandId > 0) {
        if (!st.host || !st.host->RunMenuCommand(row->commandId)) RaiseEvlError(24, items[0]);
        return TRUE;
    }
    CTrkEvtSelection* selection = scope->document ? scope->document->GetSelection() : nullptr;
    if (!selection) RaiseEvlError(24, items[0]);
    EvlArgs args;
    args.reserve(static_cast<size_t>(n));
    args.emplace_back(items[0]);
    for (int i = 1; i < n; ++i) {
        const EvlTypedValue v = EvlEval(items[i], scope);
        if (v.type == kEvlString) args.emplace_back(v.text);
        else if (EvlIsNumeric(v.type)) args.emplace_back(EvlNumber(v));
        else RaiseEvlError(10, items[i]);
        EvlFreeValue(v);
    }
    EvlContext context;
    context.selection = selection;
    context.currentTrackId = scope->document->GetCurrentTrack();
    CString detail;
    if (const int code = EvlCall(args, context, &detail)) RaiseEvlError(code, detail.GetString());
    // A command that could not run says why, as it does from its menu.
    if (context.warning && st.host) st.host->WarningBoxById(context.warning);
    return TRUE;
}
