// The macro forms of the edit commands: a call with values runs the command on the selection as
// one undo step; a call without values runs the menu command as the user would.

#include "commands/macro/Evl.h"
#include "macro/EvlCore.h"

namespace {

const EvlProgramWord* g_programWords = nullptr;
size_t g_programWordCount = 0;

const EvlProgramWord* FindProgramWord(const WCHAR* name) {
    for (size_t i = 0; i < g_programWordCount; ++i)
        if (EvlStrCmp(g_programWords[i].name, name) == 0) return &g_programWords[i];
    return nullptr;
}

// The call's values, evaluated in order: numbers and texts only.
EvlArgs ReadValues(int n, WCHAR** items, EvlScope* scope) {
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
    return args;
}

EvlScope* RootOf(EvlScope* scope) {
    while (scope->parent) scope = scope->parent;
    return scope;
}

BOOL RunProgramWord(const EvlProgramWord& word, int n, WCHAR** items, EvlScope* scope, EvlTypedValue* out) {
    EvlRunState& st = EvlState();
    if (word.argCount >= 0 && n != word.argCount) RaiseEvlError(3, items[0]);
    if (n == 1 && word.commandId > 0) {
        if (!st.host || !st.host->RunMenuCommand(word.commandId)) RaiseEvlError(24, items[0]);
        return TRUE;
    }
    EvlProgramCall call;
    call.host = st.host;
    call.document = scope->document;
    const EvlScope* root = RootOf(scope);
    call.startFrom = root->fromTicks, call.startThru = root->thruTicks, call.startTrack = root->currentTrack;
    const EvlArgs args = ReadValues(n, items, scope);
    CEvlError error{0, CString()};
    try {
        word.entry(args, call);
    } catch (const CEvlError& e) {
        error = e;
    }
    if (error.code) RaiseEvlError(error.code, error.detail.GetString());
    // A project opened or made becomes every open scope's for the rest of the run.
    if (call.document && call.document != scope->document) {
        IEvlDocument* before = scope->document;
        for (EvlScope* s = scope; s; s = s->parent)
            if (s->document == before) s->document = call.document;
    }
    if (call.hasValue) {
        out->type = kEvlLong;
        out->value = static_cast<uint32_t>(call.value);
    }
    return TRUE;
}

}  // namespace

void SetEvlProgramWords(const EvlProgramWord* words, size_t count) {
    g_programWords = words;
    g_programWordCount = words ? count : 0;
}

BOOL EvlRunMenuCommandRow(int n, WCHAR** items, EvlScope* scope, EvlTypedValue* out) {
    const EvlCommandRecord* row = nullptr;
    for (const EvlCommandRecord& r : GetEvlCommandTable())
        if (EvlStrCmp(r.name, items[0]) == 0) row = &r;
    const EvlProgramWord* word = row ? nullptr : FindProgramWord(items[0]);
    if (!row && !word) return FALSE;
    EvlRunState& st = EvlState();
    if (st.perEvent.active) RaiseEvlError(16, items[0]);
    if (word) return RunProgramWord(*word, n, items, scope, out);
    if (n == 1 && row->commandId > 0) {
        if (!st.host || !st.host->RunMenuCommand(row->commandId)) RaiseEvlError(24, items[0]);
        return TRUE;
    }
    CTrkEvtSelection* selection = scope->document ? scope->document->GetSelection() : nullptr;
    if (!selection) RaiseEvlError(24, items[0]);
    const EvlArgs args = ReadValues(n, items, scope);
    EvlContext context;
    context.selection = selection;
    context.currentTrackId = scope->document->GetCurrentTrack();
    CString detail;
    if (const int code = EvlCall(args, context, &detail)) RaiseEvlError(code, detail.GetString());
    // A command that could not run says why, as it does from its menu.
    if (context.warning && st.host) st.host->WarningBoxById(context.warning);
    return TRUE;
}
