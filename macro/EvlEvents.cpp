// The per-event pass: a body run once for each selected event, seeing it through the event
// variables, as one undo step.
#include <map>
#include <memory>
#include <new>
#include <vector>

#include "commands/DuperSwapper.h"
#include "commands/FenwCommand.h"
#include "commands/UndoHistory.h"
#include "commands/selection/SelectionCallbacks.h"
#include "commands/selection/TrkEvtSelection.h"
#include "macro/EvlCore.h"
#include "macro/EvlEvents.h"
#include "model/Event.h"
#include "model/EventPatch.h"
#include "model/Stream.h"
#include "platform/win/MulDiv.h"

namespace {

using V = EvlTypedValue;

// Per-event state beside the flag of the run state: the stream being processed and the events
// its body inserted, placed once the walk is over.
struct PassContext {
    // OnEvent sets this before the body runs. Insert uses it as the key under which it queues, so
    // new events return to the stream whose event asked for them.
    CStream* stream = nullptr;
    std::map<CStream*, std::vector<CEvent>> inserted;
};
// Points at a local of Execute and is null outside a pass, so nothing may keep it beyond the walk.
PassContext* g_pass = nullptr;

// Keeps the low 16 bits: a bank of -1 is held as 0xFFFF, and the int type's own reading makes it
// -1 again.
V EvInt(LONG x) {
    V v;
    v.type = kEvlInt;
    v.value = static_cast<uint32_t>(x) & 0xFFFF;
    return v;
}

V EvLong(LONG x) {
    V v;
    v.type = kEvlLong;
    v.value = static_cast<uint32_t>(x);
    return v;
}

V EvDword(DWORD x) {
    V v;
    v.type = kEvlDword;
    v.value = x;
    return v;
}

// A timebase of zero or less falls back to 960, which also keeps the divisor in FromMacroTicks
// from being zero.
LONG Timebase() { return EvlState().timebase > 0 ? EvlState().timebase : 960; }

// Stored ticks run at 960 where the macro counts Timebase(). With a timebase of 480, a stored 960
// is shown as 480, and FromMacroTicks turns 480 back into 960.
LONG ToMacroTicks(LONG ticks) { return MulDiv(ticks, Timebase(), 960); }
LONG FromMacroTicks(LONG ticks) { return MulDiv(ticks, 960, Timebase()); }

// The event variables' symbols, found once and again only after a declaration or removal: a
// pass reads and writes them for every event.
EvlSymbol* Cached(const WCHAR* name, EvlScope* scope) {
    struct Entry {
        const WCHAR* name;
        EvlScope* scope;
        uint32_t generation;
        EvlSymbol* symbol;
    };
    // Slots are matched by the address of the name, not its text, so callers must pass string
    // literals that outlive the run. Slots fill from the front and are never given up, so the
    // first one without a name ends the search.
    static Entry cache[16];
    Entry* e = nullptr;
    for (Entry& c : cache) {
        if (c.name == name) {
            e = &c;
            break;
        }
        if (!c.name) {
            c.name = name;
            c.scope = nullptr;
            e = &c;
            break;
        }
    }
    // With all 16 slots taken by other names the lookup is done directly: slower, with the same
    // result.
    if (!e) return EvlLookup(scope, name, TRUE);
    // A symbol pointer is reused only for the same scope and generation, since a declaration may
    // shadow it and a removal may take it away. A failed lookup is not remembered, so it is tried
    // again on the next call.
    if (e->scope != scope || e->generation != EvlState().symbolGeneration || !e->symbol) {
        e->scope = scope;
        e->generation = EvlState().symbolGeneration;
        e->symbol = EvlLookup(scope, name, TRUE);
    }
    return e->symbol;
}

void Set(const WCHAR* name, V value, EvlScope* scope) {
    if (EvlSymbol* s = Cached(name, scope)) EvlSetSymbol(s, name, value);
    else EvlSetVariable(name, value, scope);
}

// Numeric symbols are read straight from the cached entry. A string's value lies in its text, so
// strings and unknown names go through EvlGetVariable. The final cast makes a dword above
// 0x7FFFFFFF negative, which StoreEventVars relies on.
LONG Read(const WCHAR* name, EvlScope* scope, int type) {
    V v;
    if (EvlSymbol* s = Cached(name, scope); s && s->type != kEvlString) {
        v.type = s->type;
        v.value = s->value;
    } else {
        v = EvlGetVariable(name, scope, TRUE);
    }
    EvlConvert(v, type);
    return static_cast<LONG>(EvlNumber(v));
}

// The variable's value inside lo..hi, else error 14 naming it.
LONG Checked(const WCHAR* name, EvlScope* scope, LONG lo, LONG hi) {
    const LONG x = Read(name, scope, kEvlInt);
    // Does not return: the error leaves StoreEventVars before ReplaceEventAt is reached, so a
    // half-filled event is never written back.
    if (x < lo || x > hi) RaiseEvlError(14, name);
    return x;
}

// Sets only the variables that belong to the event's kind; the others keep what an earlier event
// or the body left there. A body that changes Event.Kind should therefore set the new kind's
// variables too, because StoreEventVars reads those.
void LoadEventVars(const CEvent& ev, EvlScope* scope) {
    // The fixed value has 16 fraction bits, and adding half a tick rounds to the nearest: 1.5
    // ticks is 0x18000, plus 0x8000 gives 0x20000, so 2.
    const LONG ticks = static_cast<LONG>((ev.GetFixedTicks() + 0x8000) >> 16);
    Set(u"Event.Time", EvDword(static_cast<DWORD>(ToMacroTicks(ticks))), scope);
    Set(u"Event.Kind", EvLong(EvlKindFromEvent(ev.GetKind())), scope);
    if (ev.IsChannelEvent()) Set(u"Event.Chan", EvInt(ev.GetChannel()), scope);
    switch (ev.GetKind()) {
    case EventKind::WAVE: Set(u"Note.Vel", EvInt(ev.GetVelocity()), scope); break;
    case EventKind::NOTE:
        Set(u"Note.Key", EvInt(ev.GetKey()), scope);
        Set(u"Note.Vel", EvInt(ev.GetVelocity()), scope);
        Set(u"Note.Dur", EvLong(ToMacroTicks(static_cast<LONG>(ev.GetDurationTicks()))), scope);
        break;
    case EventKind::KEYAFT:
        Set(u"KeyAft.Key", EvInt(ev.GetKey()), scope);
        Set(u"KeyAft.Val", EvInt(ev.GetAftVal()), scope);
        break;
    case EventKind::CONTROL:
        Set(u"Control.Num", EvInt(ev.GetCtrlNum()), scope);
        Set(u"Control.Val", EvInt(ev.GetCtrlVal()), scope);
        break;
    case EventKind::PATCH:
        Set(u"Patch.Num", EvInt(static_cast<signed char>(ev.data1)), scope);
        Set(u"Patch.Bank", EvInt(GetPatchBank(ev)), scope);
        break;
    case EventKind::CHANAFT: Set(u"ChanAft.Val", EvInt(ev.GetAftVal()), scope); break;
    // The 14-bit value is shown around its centre: 0 becomes -8192, 8192 becomes 0 and 16383
    // becomes 8191.
    case EventKind::WHEEL: Set(u"Wheel.Val", EvInt(ev.GetValue14() - 8192), scope); break;
    default: break;
    }
}

// The reverse of LoadEventVars, run after the body. The kind is settled first, because it decides
// whether a channel applies and which variables are read after it.
void StoreEventVars(CEvent& ev, EvlScope* scope) {
    LONG t = static_cast<LONG>(Read(u"Event.Time", scope, kEvlDword));
    // The time is a dword, so a body that takes 10 from a time of 4 leaves 0xFFFFFFFA, read here
    // as -6. Such an event is moved to 0, and the variable is corrected to match.
    if (t < 0) {
        Set(u"Event.Time", EvDword(0), scope);
        t = 0;
    }
    ev.SetTicks(FromMacroTicks(t));
    const BYTE kind = EvlKindToEvent(Read(u"Event.Kind", scope, kEvlLong));
    // Taken before SetKind and put back after it, so that a change of kind does not cost the event
    // its channel.
    const BYTE channel = ev.GetChannel();
    if (CEvent::KindOf(kind) != ev.GetKind()) {
        ev.SetKind(kind);
        if (ev.IsChannelEvent()) ev.SetChannel(channel);
    }
    if (ev.IsChannelEvent()) {
        // A channel past 15 would run into the kind's bits: refused like every other field.
        ev.SetChannel(static_cast<BYTE>(Checked(u"Event.Chan", scope, 0, 15)));
    }
    switch (ev.GetKind()) {
    case EventKind::WAVE: ev.SetData2(Checked(u"Note.Vel", scope, 0, 127)); break;
    case EventKind::NOTE:
        ev.SetData1ClearFlag(Checked(u"Note.Key", scope, 0, 127));
        ev.SetData2(Checked(u"Note.Vel", scope, 0, 127));
        ev.SetDuration(static_cast<DWORD>(FromMacroTicks(Read(u"Note.Dur", scope, kEvlLong))));
        break;
    case EventKind::KEYAFT:
        ev.SetData1ClearFlag(Checked(u"KeyAft.Key", scope, 0, 127));
        ev.SetAftVal(Checked(u"KeyAft.Val", scope, 0, 127));
        break;
    case EventKind::CONTROL:
        ev.SetCtrlNum(Checked(u"Control.Num", scope, 0, 127));
        ev.SetCtrlVal(Checked(u"Control.Val", scope, 0, 127), FALSE);
        break;
    case EventKind::PATCH: {
        const LONG number = Checked(u"Patch.Num", scope, 0, 127);
        const LONG bank = Checked(u"Patch.Bank", scope, -1, 16383);
        // The event keeps its own bank method; a macro can change only the number and the bank.
        SetPatchFields(ev, number, GetPatchBankMethod(ev), bank);
        break;
    }
    case EventKind::CHANAFT: ev.SetAftVal(static_cast<int>(Checked(u"ChanAft.Val", scope, 0, 127))); break;
    case EventKind::WHEEL: ev.SetValue14(Checked(u"Wheel.Val", scope, -8192, 8191) + 8192); break;
    default: break;
    }
}

class CCmdEvlForEachEvent final : public CFenwCommand, IForEachEvent {
public:
    CCmdEvlForEachEvent(const WCHAR* body, EvlScope* scope) : m_body(body), m_scope(scope) {}
    CString GetName() override { return u"EVL (forEachEvent)"; }
    CString GetMacroName() override { return u"forEachEvent"; }
    UINT GetCommandId() override { return 0; }
    // The error that stopped the body, raised again once the framework has taken the pass back.
    BOOL m_failed = FALSE;
    int m_code = 0;
    CString m_detail;

protected:
    BOOL Execute(CTrkEvtSelection* work) override {
        PassContext pass;
        g_pass = &pass;
        // Runs on every way out of Execute, the early returns included. An error in the body
        // leaves perEvent active, and without this a later insert or delete would believe it was
        // still inside a pass.
        struct Clear {
            ~Clear() {
                g_pass = nullptr;
                EvlState().perEvent = EvlPerEvent{};
            }
        } clear;
        if (!work->ForEachEvent(this, FALSE, FALSE, kStreamsAll)) return FALSE;
        // The inserted events go straight into the stream they were made for: no second stream
        // keeps a copy of them.
        for (auto& [stream, events] : pass.inserted)
            for (CEvent& ev : events)
                if (stream->PlaceEvent(stream->GetEventCount(), &ev) < 0) return FALSE;
        // Comes after the placing, so the count below includes the inserted events: a clip that
        // lost all three of its events but gained one is kept.
        for (CStream* s : m_touched) {
            s->CommitEdit();
            // A clip the pass emptied leaves the project with its envelopes, in the same step.
            if (s->GetEventCount() == 0 && GetRecord()) {
                // Gathered first and removed afterwards, so that no stream is removed while the
                // clip's envelope list is being read.
                std::vector<CStream*> envelopes;
                for (CStream* e : s->GetClipEnvelopeStreams())
                    if (e != s && e->GetStreamKind() == 2 && e->GetTrack() == s->GetTrack()) envelopes.push_back(e);
                for (CStream* e : envelopes)
                    if (!GetRecord()->RemoveStream(e)) return FALSE;
                if (!GetRecord()->RemoveStream(s)) return FALSE;
            }
        }
        return TRUE;
    }

private:
    int OnEvent(CTrkEvtSelection*, CStream* stream, LONG index) override {
        if (stream->GetStreamKind() == 2) return kWalkNextStream;  // shapes are no events of a macro
        // Comparing with the last entry alone relies on the walk finishing one stream before it
        // starts the next.
        if (m_touched.empty() || m_touched.back() != stream) m_touched.push_back(stream);
        EvlPerEvent& pe = EvlState().perEvent;
        // Clears the deleted mark that the previous event may have left; otherwise this event
        // would be removed as well.
        pe = EvlPerEvent{};
        pe.active = TRUE;
        pe.index = static_cast<DWORD>(index);
        g_pass->stream = stream;
        try {
            CEvent ev;
            if (!stream->GetAbsoluteEvent(&ev, index)) return kWalkAbort;
            LoadEventVars(ev, m_scope);
            // The body runs for its side effects on the variables, so its value is freed at once.
            EvlFreeValue(EvlEval(m_body, m_scope));
            // Delete only sets a mark, so the body still runs to its end. Its changes to the event
            // variables are then dropped, while anything it inserted stays queued.
            if (pe.deleted) {
                stream->RemoveEvents(index, 1);
                pe.active = FALSE;
                // Tells the walk that the stream has shrunk: with event 4 removed, the former
                // event 5 now stands at index 4.
                return kWalkChanged;
            }
            StoreEventVars(ev, m_scope);
            pe.active = FALSE;
            return stream->ReplaceEventAt(index, &ev) ? kWalkContinue : kWalkAbort;
        } catch (const EvlErrorCode& e) {
            // The error is kept here rather than thrown through the walk. The abort makes Execute
            // return FALSE, and EvlForEachEvent raises the error again after Do has returned.
            m_failed = TRUE;
            m_code = e.code;
            m_detail = EvlState().detail;
            return kWalkAbort;
        }
    }

    // Borrowed, like the scope: the text belongs to EvlForEachEvent, which holds it for the length
    // of Do.
    const WCHAR* m_body;
    EvlScope* m_scope;
    std::vector<CStream*> m_touched;
};

// The body is handed on as unevaluated text, since it has to be evaluated anew for each event.
void ForEachEventBuiltin(V& out, int, WCHAR** items, EvlScope* scope) {
    EvlForEachEvent(items[1], scope);
    out = V{};
}

void Delete(V& out, int, WCHAR**, EvlScope*) {
    if (!EvlState().perEvent.active) RaiseEvlError(15, u"(delete)");
    EvlState().perEvent.deleted = TRUE;
    out = V{};
}

// Items are the word itself, time, channel, kind and then the kind's data, and n counts the word
// too: a note with key, velocity and duration has n = 7.
void Insert(V& out, int n, WCHAR** items, EvlScope* scope) {
    out = V{};
    if (n < 5) RaiseEvlError(3, nullptr);
    const DWORD time = EvlEvalDword(items[1], scope, 0, 0x7FFFFFFF);
    const LONG channel = EvlEvalInt(items[2], scope, 0, 15);
    // The kind is given as a status byte whose low four bits are dropped, so 0x93 counts as 0x90.
    // The channel comes only from item 2.
    const BYTE kind = static_cast<BYTE>(EvlEvalInt(items[3], scope, -32768, 32767) & 0xF0);
    CEvent ev(kind);
    ev.SetTicks(FromMacroTicks(static_cast<LONG>(time)));
    switch (kind) {
    case EventKind::NOTE:
        if (n != 7) RaiseEvlError(3, nullptr);
        ev.SetData1ClearFlag(EvlEvalInt(items[4], scope, 0, 127));
        ev.SetData2(EvlEvalInt(items[5], scope, 0, 127));
        ev.SetDuration(static_cast<DWORD>(FromMacroTicks(static_cast<LONG>(EvlEvalDword(items[6], scope, 0, 0x7FFFFFFF)))));
        break;
    case EventKind::KEYAFT:
        if (n != 6) RaiseEvlError(3, nullptr);
        ev.SetData1ClearFlag(EvlEvalInt(items[4], scope, 0, 127));
        ev.SetAftVal(EvlEvalInt(items[5], scope, 0, 127));
        break;
    case EventKind::CONTROL:
        if (n != 6) RaiseEvlError(3, nullptr);
        ev.SetCtrlNum(EvlEvalInt(items[4], scope, 0, 127));
        ev.SetCtrlVal(EvlEvalInt(items[5], scope, 0, 127), FALSE);
        break;
    case EventKind::PATCH: {
        if (n != 5 && n != 6) RaiseEvlError(3, nullptr);
        const LONG number = EvlEvalInt(items[4], scope, 0, 127);
        // Without a sixth item the bank is -1, the same value Patch.Bank accepts below the real
        // range of 0 to 16383.
        const LONG bank = n == 6 ? EvlEvalInt(items[5], scope, -1, 16383) : -1;
        SetPatchFields(ev, number, GetPatchBankMethod(ev), bank);
        break;
    }
    case EventKind::CHANAFT:
        if (n != 5) RaiseEvlError(3, nullptr);
        ev.SetAftVal(EvlEvalInt(items[4], scope, 0, 127));
        break;
    case EventKind::WHEEL:
        if (n != 5) RaiseEvlError(3, nullptr);
        ev.SetValue14(EvlEvalInt(items[4], scope, -8192, 8191) + 8192);
        break;
    default: RaiseEvlError(14, u"Event.Kind");
    }
    ev.SetChannel(static_cast<BYTE>(channel));
    if (!EvlState().perEvent.active || !g_pass || !g_pass->stream) {
        // Outside a pass an insert is its own undo step on the current track: not built yet.
        RaiseEvlError(18, items[0]);
    }
    // Queued by value, in the order of the calls; Execute places the events later.
    g_pass->inserted[g_pass->stream].push_back(ev);
}

struct Register {
    Register() {
        EvlSetKeywordFunction(u"forEachEvent", ForEachEventBuiltin);
        EvlSetKeywordFunction(u"delete", Delete);
        EvlSetKeywordFunction(u"insert", Insert);
    }
};

}  // namespace

// Kinds 3 and 4 change places, and 0xF0, 0x60 and 0x70 become 0, 9 and 10; the rest pass
// unchanged. EvlKindToEvent must undo each of these pairs, so change both together.
int EvlKindFromEvent(BYTE kind) {
    switch (kind) {
    case 0xF0: return 0;
    case 3: return 4;
    case 4: return 3;
    case 0x60: return 9;
    case 0x70: return 10;
    default: return kind;
    }
}

BYTE EvlKindToEvent(LONG kind) {
    switch (kind) {
    case 0: return 0xF0;
    case 3: return 4;
    case 4: return 3;
    case 9: return 0x60;
    case 10: return 0x70;
    default: return static_cast<BYTE>(kind);
    }
}

// The local static binds the three words on the first call; later calls do nothing.
void EvlRegisterEventWords() { static Register once; }

void EvlForEachEvent(const WCHAR* body, EvlScope* scope) {
    IEvlDocument* doc = scope->document;
    CTrkEvtSelection* selection = doc ? doc->GetSelection() : nullptr;
    if (!selection) RaiseEvlError(18, u"forEachEvent");
    // The body is copied: the caller's text may be a frame that the walk's evaluations reuse.
    const CString text(body);
    std::unique_ptr<CCmdEvlForEachEvent> cmd(new (std::nothrow) CCmdEvlForEachEvent(text.GetString(), scope));
    if (!cmd) RaiseEvlError(7, nullptr);
    const BOOL done = cmd->Do(selection);
    // Tested before the result of Do, because a failed body also makes Do fail and its error would
    // otherwise be lost. The unique_ptr frees the command as the error passes.
    if (cmd->m_failed) RaiseEvlError(cmd->m_code, cmd->m_detail.GetString());
    if (!done || !cmd->CanUndo()) return;
    CUndoHistory* history = selection->GetHistory();
    // If the history does not take the command, the pass is undone, so the document never keeps a
    // change that the user could not take back.
    if (!history || !history->Add(cmd.get())) {
        cmd->Undo();
        return;
    }
    // Ownership passes to the history only once Add has succeeded; until then each return frees
    // the command.
    cmd.release();
}
