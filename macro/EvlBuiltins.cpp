// The keyword table and the built-ins of the language itself.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "macro/EvlCore.h"
#include "platform/user/MessageBox.h"
#include "platform/win/File.h"
#include "platform/win/Rand15.h"
#include "platform/win/Text.h"
#include "platform/win/Time.h"

namespace {

using V = EvlTypedValue;

V Nothing() { return V{}; }

// The bits go into the unsigned value unchanged, so -1 is stored as 0xFFFFFFFF.
V Long(LONG x) {
    V v;
    v.type = kEvlLong;
    v.value = static_cast<uint32_t>(x);
    return v;
}

V Dword(DWORD x) {
    V v;
    v.type = kEvlDword;
    v.value = x;
    return v;
}

// Never gives null: without a document it raises error 18 with the keyword as detail, so callers
// use the result unchecked.
IEvlDocument* DocumentOf(EvlScope* scope, const WCHAR* keyword) {
    if (!scope->document) RaiseEvlError(18, keyword);
    return scope->document;
}

// A condition counts with all of its bits: a long of 65536 is true.
bool Truth(const WCHAR* expression, EvlScope* scope) {
    const V v = EvlEval(expression, scope);
    if (!EvlIsNumeric(v.type)) {
        EvlFreeValue(v);
        RaiseEvlError(10, expression);
    }
    // An int or word counts with its low 16 bits only, since EvlConvert leaves the upper bits in
    // place when it narrows: a long 65536 turned into an int still holds 0x10000 but is 0.
    return (v.type <= kEvlWord ? (v.value & 0xFFFF) : v.value) != 0;
}

// ---- Control ----

void If(V& out, int n, WCHAR** items, EvlScope* scope) {
    // n counts the keyword too, so 4 means there is an else. The items are unevaluated text, so
    // only the branch taken runs and has effects.
    if (n != 3 && n != 4) RaiseEvlError(3, items[0]);
    if (Truth(items[1], scope)) out = EvlEval(items[2], scope);
    else out = n == 4 ? EvlEval(items[3], scope) : Nothing();
}

// EvlEval has checked the argument count from the keyword table. The condition's text is evaluated
// anew before every pass; besides a false condition only a thrown error, such as exit or a
// confirmed Escape, ends the loop.
void While(V& out, int, WCHAR** items, EvlScope* scope) {
    while (Truth(items[1], scope)) EvlFreeValue(EvlEval(items[2], scope));
    out = Nothing();
}

// Evaluates the cases from left to right up to the first match, then that case's value only.
void Switch(V& out, int n, WCHAR** items, EvlScope* scope) {
    out = Nothing();
    if (n < 2) RaiseEvlError(3, items[0]);
    // Selector and cases are narrowed to int and so compare by their low 16 bits: 65537 selects
    // case 1.
    const LONG selector = EvlEvalInt(items[1], scope, -32768, 32767);
    // Cases come in pairs from item 2 on. With n = 6 the pairs start at 2 and 4; with n = 5 item 4
    // has no partner and is skipped.
    for (int i = 2; i + 1 < n; i += 2) {
        if (EvlEvalInt(items[i], scope, -32768, 32767) == selector) {
            out = EvlEval(items[i + 1], scope);
            return;
        }
    }
}

void Do(V& out, int n, WCHAR** items, EvlScope* scope) {
    out = Nothing();
    for (int i = 1; i < n; ++i) {
        // Only the last value is handed back; each earlier one is freed here, or strings would
        // pile up in the arena.
        EvlFreeValue(out);
        out = EvlEval(items[i], scope);
    }
}

// ---- Declarations and assignment ----

void Declare(V& out, int n, WCHAR** items, EvlScope* scope, int type) {
    if (n != 2 && n != 3) RaiseEvlError(3, items[0]);
    V init;
    init.type = type;
    if (n == 3) init = EvlEvalAs(items[2], type, scope);
    else if (type == kEvlString) init.text = u"";
    // Defines in this scope only: a second declaration of the name here raises error 11, while the
    // same name in a parent scope is merely hidden. The text is copied, so init is still to be
    // freed.
    EvlDefine(items[1], type, init.value, init.text, 0, scope);
    // Without a start value the text is a literal outside the arena, with no block header in front
    // of it for Free to read.
    if (n == 3) EvlFreeValue(init);
    out = EvlGetVariable(items[1], scope, TRUE);
}
void DeclareInt(V& o, int n, WCHAR** i, EvlScope* s) { Declare(o, n, i, s, kEvlInt); }
void DeclareWord(V& o, int n, WCHAR** i, EvlScope* s) { Declare(o, n, i, s, kEvlWord); }
void DeclareLong(V& o, int n, WCHAR** i, EvlScope* s) { Declare(o, n, i, s, kEvlLong); }
void DeclareDword(V& o, int n, WCHAR** i, EvlScope* s) { Declare(o, n, i, s, kEvlDword); }
void DeclareString(V& o, int n, WCHAR** i, EvlScope* s) { Declare(o, n, i, s, kEvlString); }

void Assign(V& out, int, WCHAR** items, EvlScope* scope) {
    const V v = EvlEval(items[2], scope);
    EvlSetVariable(items[1], v, scope);
    EvlFreeValue(v);
    // The result is what was stored, not what was assigned: 65537 put into an int variable gives
    // 1. A string comes back as a fresh copy that the receiver frees.
    out = EvlGetVariable(items[1], scope, TRUE);
}

// Removes the nearest definition on the way up the scopes, so an outer variable it was hiding
// shows again.
void Undef(V& out, int, WCHAR** items, EvlScope* scope) {
    if (!EvlUndefine(scope, items[1], TRUE)) RaiseEvlError(20, items[1]);
    out = Nothing();
}

// ---- Arithmetic ----

enum Op { Add, Sub, Mul, Div, Mod };

// Both operands are brought to one type, and the result wraps to that type's width: two ints give
// 32767 + 1 = -32768, two words give 0 - 1 = 65535. Strings raise error 10 in EvlPromote, a zero
// divisor error 2.
V Compute(Op op, V a, V b) {
    EvlPromote(a, b);
    V r;
    r.type = a.type;
    switch (a.type) {
    case kEvlInt: {
        // Widened with their sign, so no operation overflows 32 bits, -32768 / -1 included.
        // Division cuts toward zero: -7 / 2 is -3 and -7 % 2 is -1.
        const int32_t x = static_cast<int16_t>(a.value & 0xFFFF), y = static_cast<int16_t>(b.value & 0xFFFF);
        int32_t z = 0;
        if ((op == Div || op == Mod) && y == 0) RaiseEvlError(2, nullptr);
        switch (op) {
        case Add: z = x + y; break;
        case Sub: z = x - y; break;
        case Mul: z = x * y; break;
        case Div: z = x / y; break;
        case Mod: z = x % y; break;
        }
        r.value = static_cast<uint32_t>(z) & 0xFFFF;
        break;
    }
    case kEvlWord: {
        const uint32_t x = a.value & 0xFFFF, y = b.value & 0xFFFF;
        uint32_t z = 0;
        if ((op == Div || op == Mod) && y == 0) RaiseEvlError(2, nullptr);
        switch (op) {
        case Add: z = x + y; break;
        case Sub: z = x - y; break;
        case Mul: z = x * y; break;
        case Div: z = x / y; break;
        case Mod: z = x % y; break;
        }
        r.value = z & 0xFFFF;
        break;
    }
    case kEvlLong: {
        const int64_t x = static_cast<int32_t>(a.value), y = static_cast<int32_t>(b.value);
        int64_t z = 0;
        if ((op == Div || op == Mod) && y == 0) RaiseEvlError(2, nullptr);
        switch (op) {
        case Add: z = x + y; break;
        case Sub: z = x - y; break;
        case Mul: z = x * y; break;
        case Div: z = x / y; break;  // 64-bit: the lowest long over -1 wraps instead of trapping
        case Mod: z = x % y; break;
        }
        r.value = static_cast<uint32_t>(z);
        break;
    }
    default: {
        const uint32_t x = a.value, y = b.value;
        uint32_t z = 0;
        if ((op == Div || op == Mod) && y == 0) RaiseEvlError(2, nullptr);
        switch (op) {
        case Add: z = x + y; break;
        case Sub: z = x - y; break;
        case Mul: z = x * y; break;
        case Div: z = x / y; break;
        case Mod: z = x % y; break;
        }
        r.value = z;
        break;
    }
    }
    return r;
}

template <Op op>
void Arith(V& out, int, WCHAR** items, EvlScope* scope) {
    const V a = EvlEval(items[1], scope);
    const V b = EvlEval(items[2], scope);
    out = Compute(op, a, b);
}

// The first item is both evaluated and used as a name. The result keeps the promoted type: with an
// int variable of 5, adding 70000 returns the dword 70005, while the variable then reads as the
// low 16 bits, 4469.
template <Op op>
void ArithAssign(V& out, int, WCHAR** items, EvlScope* scope) {
    const V a = EvlEval(items[1], scope);
    const V b = EvlEval(items[2], scope);
    out = Compute(op, a, b);
    EvlSetVariable(items[1], out, scope);
}

// Steps within the variable's own type, so a word 65535 goes up to 0. A step of -1 is added as
// 0xFFFFFFFF, which wraps to a subtraction.
template <int step>
void Step(V& out, int, WCHAR** items, EvlScope* scope) {
    V v = EvlEval(items[1], scope);
    if (v.type == kEvlInt || v.type == kEvlWord) v.value = (v.value + static_cast<uint32_t>(step)) & 0xFFFF;
    else if (v.type == kEvlLong || v.type == kEvlDword) v.value += static_cast<uint32_t>(step);
    EvlSetVariable(items[1], v, scope);
    out = v;
}

void Random(V& out, int, WCHAR** items, EvlScope* scope) {
    const int64_t low = EvlEvalLong(items[1], scope, -2147483647 - 1, 2147483647);
    const int64_t high = EvlEvalLong(items[2], scope, -2147483647 - 1, 2147483647);
    // In 64 bits, so a range of any width stays inside itself; an empty range has no value.
    const int64_t n = high - low + 1;
    if (n <= 0) RaiseEvlError(14, items[2]);
    const int64_t r = Rand15();
    // The remainder folds the top of the scale back into the range. For 1 to 6, n is 6: r = 16383
    // gives 98298 / 32766 = 3 and so 4, while r = 32766 gives 6, which % 6 turns into 0 and so 1.
    out = Long(static_cast<LONG>(((r * n) / 32766) % n + low));
}

// ---- Comparison and logic ----

enum Cmp { Lt, Gt, Le, Ge, Eq, Ne, And, Or };

// Yields a long 1 or 0. Both operands are evaluated first, for && and || too, so a right side with
// effects runs even when the left has decided.
template <Cmp c>
void Compare(V& out, int, WCHAR** items, EvlScope* scope) {
    V a = EvlEval(items[1], scope);
    V b = EvlEval(items[2], scope);
    EvlPromote(a, b);
    const LONGLONG x = EvlNumber(a), y = EvlNumber(b);
    bool r = false;
    switch (c) {
    case Lt: r = x < y; break;
    case Gt: r = x > y; break;
    case Le: r = x <= y; break;
    case Ge: r = x >= y; break;
    case Eq: r = x == y; break;
    case Ne: r = x != y; break;
    case And: r = x != 0 && y != 0; break;
    case Or: r = x != 0 || y != 0; break;
    }
    out = Long(r ? 1 : 0);
}

// ---- Text ----

void Gather(int n, WCHAR** items, EvlScope* scope, WCHAR* buffer, int capacity) {
    // EvlFormatValue appends to a terminated string, so the buffer has to be one from the start.
    buffer[0] = 0;
    for (int i = 1; i < n; ++i) {
        const V v = EvlEval(items[i], scope);
        if (!EvlFormatValue(v, buffer, capacity)) {
            // EvlFormatValue frees a string only when it has taken it in; on a refusal that is
            // left to do here. The remaining items are not evaluated.
            EvlFreeValue(v);
            break;
        }
    }
}

void Message(V& out, int n, WCHAR** items, EvlScope* scope) {
    WCHAR text[128];
    Gather(n, items, scope, text, 127);
    if (EvlState().host) EvlState().host->SetStatusBarText(text);
    out = Nothing();
}

void Pause(V& out, int n, WCHAR** items, EvlScope* scope) {
    WCHAR text[128];
    Gather(n, items, scope, text, 127);
    HWND owner = EvlState().host ? EvlState().host->GetMainWindow() : nullptr;
    if (MessageBoxW(owner, text, u"EVL", MB_OKCANCEL | MB_ICONINFORMATION) != IDOK) RaiseEvlError(22, nullptr);
    out = Nothing();
}

void Format(V& out, int n, WCHAR** items, EvlScope* scope) {
    WCHAR text[256];
    Gather(n, items, scope, text, 255);
    out = EvlMakeString(text);
}

// ---- Prompts ----

template <int kind>
void Prompt(V& out, int, WCHAR** items, EvlScope* scope) {
    // The time prompt takes only a variable and a text, so it has no items 3 and 4 and keeps these
    // limits.
    LONG value = 0, minimum = 0, maximum = 0x7FFFFFFF;
    if (kind == kEvlPromptInt) {
        maximum = EvlEvalInt(items[4], scope, -32768, 32767);
        minimum = EvlEvalInt(items[3], scope, -32768, 32767);
        value = EvlEvalInt(items[1], scope, -32768, 32767);
    } else if (kind == kEvlPromptWord) {
        maximum = EvlEvalWord(items[4], scope, 0, 65535);
        minimum = EvlEvalWord(items[3], scope, 0, 65535);
        value = EvlEvalWord(items[1], scope, 0, 65535);
    } else {
        // Bounded to 0x7FFFFFFF because value is a signed LONG.
        value = static_cast<LONG>(EvlEvalDword(items[1], scope, 0, 0x7FFFFFFF));
    }
    const V prompt = EvlEvalAs(items[2], kEvlString, scope);
    // Copied out of the arena so that the evaluated string can be freed before the host or an
    // error takes control.
    const std::u16string text(prompt.text ? prompt.text : u"");
    EvlFreeValue(prompt);
    IEvlHost* host = EvlState().host;
    const int answer = host ? host->PromptValue(kind, u"EVL", text.c_str(), &value, minimum, maximum, scope->document) : 0;
    // 0, also the answer without a host, raises error 18; any other answer but OK raises 22, as a
    // cancelled pause does.
    if (answer == 0) RaiseEvlError(18, items[0]);
    if (answer != IDOK) RaiseEvlError(22, nullptr);
    // The variable keeps its declared type; the call's value is the whole answer.
    V result;
    result.type = kind == kEvlPromptInt ? kEvlLong : kind == kEvlPromptWord ? kEvlWord : kEvlDword;
    result.value = kind == kEvlPromptWord ? static_cast<uint32_t>(value) & 0xFFFF : static_cast<uint32_t>(value);
    EvlSetVariable(items[1], result, scope);
    out = result;
}

// ---- MIDI output ----

// To every selected port at once, outside the sequencer's timing; port -1 is every open output.
void SendToPorts(LONG port, const BYTE* bytes, DWORD size) {
    IEvlHost* host = EvlState().host;
    if (!host) return;
    // With port -1 and no outputs, last is -1 and the loop does not run.
    const LONG first = port < 0 ? 0 : port, last = port < 0 ? host->GetMidiOutCount() - 1 : port;
    for (LONG p = first; p <= last; ++p) host->SendMidi(p, bytes, size);
}

void SendMidi(V& out, int n, WCHAR** items, EvlScope* scope) {
    if (n < 4) RaiseEvlError(3, items[0]);
    const LONG port = EvlEvalInt(items[1], scope, -1, 15);
    const LONG channel = EvlEvalInt(items[2], scope, -1, 15);
    const BYTE kind = static_cast<BYTE>(EvlEvalInt(items[3], scope, -32768, 32767) & 0xFF);
    out = Long(1);
    if (kind == 0 || kind == 0xF0) {
        // Raw sends the bytes as given. Otherwise F0 and F7 are put around them and other bytes
        // from 0x80 up are refused: data 240 1 2 247 and data 1 2 both send F0 01 02 F7. The
        // channel plays no part here.
        const BOOL raw = GetEvlSettings().sendMidiRaw;
        std::vector<BYTE> block;
        block.reserve(static_cast<size_t>(n) - 2);
        if (!raw) block.push_back(0xF0);
        for (int i = 4; i < n; ++i) {
            const BYTE b = static_cast<BYTE>(EvlEvalInt(items[i], scope, 0, 255) & 0xFF);
            if (!raw && b >= 0x80) {
                // A framing byte given in the data is not sent twice.
                if ((i == 4 && b == 0xF0) || (i == n - 1 && b == 0xF7)) continue;
                RaiseEvlError(14, items[i]);
            }
            block.push_back(b);
        }
        if (!raw) block.push_back(0xF7);
        if (!block.empty()) SendToPorts(port, block.data(), static_cast<DWORD>(block.size()));
        return;
    }
    BYTE data1 = 0, data2 = 0;
    DWORD size = 3;
    switch (kind) {
    case 0x90:
    case 0xA0:
    case 0xB0:
        if (n != 6) RaiseEvlError(3, nullptr);
        // The second byte is evaluated before the first, which shows only when the expressions
        // have effects.
        data2 = static_cast<BYTE>(EvlEvalInt(items[5], scope, 0, 127));
        data1 = static_cast<BYTE>(EvlEvalInt(items[4], scope, 0, 127));
        break;
    case 0xC0:
    case 0xD0:
        if (n != 5) RaiseEvlError(3, nullptr);
        data1 = static_cast<BYTE>(EvlEvalInt(items[4], scope, 0, 127));
        size = 2;
        break;
    case 0xE0: {
        if (n != 5) RaiseEvlError(3, nullptr);
        // Shifted to 0 to 16383 and split into 7-bit halves, the low one first: 0 becomes 8192 and
        // is sent as 0 and 64, 8191 as 127 and 127.
        const LONG value = EvlEvalInt(items[4], scope, -8192, 8191) + 8192;
        data1 = static_cast<BYTE>(value & 0x7F);
        data2 = static_cast<BYTE>((value >> 7) & 0x7F);
        break;
    }
    // The channel is given apart, so the kind must have a zero low nibble: 0x91 ends here.
    default: RaiseEvlError(14, u"Event.Kind");
    }
    IEvlHost* host = EvlState().host;
    if (!host) return;
    const LONG firstPort = port < 0 ? 0 : port, lastPort = port < 0 ? host->GetMidiOutCount() - 1 : port;
    const LONG firstChannel = channel < 0 ? 0 : channel, lastChannel = channel < 0 ? 15 : channel;
    for (LONG p = firstPort; p <= lastPort; ++p)
        for (LONG c = firstChannel; c <= lastChannel; ++c) {
            // The OR puts the channel into the empty low nibble: 0x90 and channel 9 make 0x99. For
            // 0xC0 and 0xD0 size is 2 and data2 is not sent.
            const BYTE message[3] = {static_cast<BYTE>(kind | c), data1, data2};
            host->SendMidi(p, message, size);
        }
}

// ---- The run ----

void Error(V&, int n, WCHAR** items, EvlScope*) { RaiseEvlError(17, n > 1 ? items[1] : nullptr); }
// Ends the run through the error path: the exception unwinds the nested EvlEval calls, which give
// their frames back on the way.
void Exit(V&, int, WCHAR**, EvlScope*) { RaiseEvlError(21, nullptr); }

void Beep(V& out, int, WCHAR**, EvlScope*) {
    MessageBeep(MB_OK);
    out = Nothing();
}

void Delay(V& out, int, WCHAR** items, EvlScope* scope) {
    const DWORD ms = EvlEvalDword(items[1], scope, 0, 0xFFFFFFFFu);
    // The unsigned difference stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10 is 32
    // ms. The loop polls so that Escape can stop a long wait.
    const DWORD start = GetTickCount();
    while (GetTickCount() - start < ms) EvlEscapeCheck();
    out = Nothing();
}

bool ReadWhole(const CString& name, std::string* bytes) {
    FILE* f = _wfopen(name.GetString(), u"rb");
    if (!f) return false;
    // Only a plain file: a device or a pipe would never end.
    struct stat st {};
    // Asks the opened handle, not the name, so the check holds for the very file that is read.
    if (fstat(fileno(f), &st) != 0 || !S_ISREG(st.st_mode)) {
        fclose(f);
        return false;
    }
    bytes->clear();
    char chunk[4096];
    size_t got;
    while ((got = fread(chunk, 1, sizeof chunk, f)) > 0) bytes->append(chunk, got);
    // fread gives 0 at the end and on an error alike; ferror tells them apart.
    const bool ok = !ferror(f);
    fclose(f);
    return ok;
}

// Runs another macro text in the caller's scope, so what it defines there stays. The include list
// keeps its frame while the file runs, so nested includes count against the run's depth limit.
void Include(V& out, int, WCHAR** items, EvlScope* scope) {
    const V nameValue = EvlEvalAs(items[1], kEvlString, scope);
    const CString name(nameValue.text);
    EvlFreeValue(nameValue);
    std::string bytes;
    bool opened = ReadWhole(name, &bytes);
    // A name with a slash is tried only as given. A bare one is then looked for in the host's two
    // folders, and the first readable file wins.
    if (!opened && name.Find(u'/') < 0 && name.Find(u'\\') < 0 && EvlState().host) {
        for (const CString& folder : {EvlState().host->GetMacroFolder(), EvlState().host->GetMacroLastFolder()}) {
            // The test for a closing slash reads the folder's last character, which an empty name
            // lacks.
            if (folder.IsEmpty()) continue;
            CString path = folder;
            if (path[path.GetLength() - 1] != u'/') path += u'/';
            path += name;
            if ((opened = ReadWhole(path, &bytes))) break;
        }
    }
    if (!opened) RaiseEvlError(23, name.GetString());
    CString text;
    if (!EvlDecodeMacroFile(bytes.data(), bytes.size(), &text)) RaiseEvlError(23, name.GetString());
    // The text's copy lives in the arena, so an error part-way leaves nothing to free.
    WCHAR* copy = EvlState().arena->CopyText(text.GetString(), static_cast<size_t>(text.GetLength()));
    if (!copy) RaiseEvlError(7, nullptr);
    size_t pos = 0;
    while (WCHAR* e = EvlReadExpression(copy, &pos, FALSE, EvlState().host)) {
        // The evaluation may throw, so the new[] buffer is released first and the copy cleans up
        // by itself.
        const std::u16string expression(e);
        delete[] e;
        EvlFreeValue(EvlEval(expression.c_str(), scope));
    }
    EvlState().arena->Free(copy);
    out = Nothing();
}

// ---- Time and track ----

template <int part>
void TimePart(V& out, int, WCHAR** items, EvlScope* scope) {
    IEvlDocument* doc = DocumentOf(scope, items[0]);
    const DWORD ticks = EvlEvalAs(items[1], kEvlDword, scope).value;
    LONG m = 0, b = 0, t = 0;
    doc->TicksToMbt(ticks, &m, &b, &t);
    out = Long(part == 0 ? m : part == 1 ? b : t);
}

void MakeTime(V& out, int, WCHAR** items, EvlScope* scope) {
    IEvlDocument* doc = DocumentOf(scope, items[0]);
    const LONG m = EvlEvalInt(items[1], scope, 1, 32767);
    const LONG b = EvlEvalInt(items[2], scope, 1, 32767);
    const LONG t = EvlEvalInt(items[3], scope, -32768, 32767);
    out = Dword(doc->MbtToTicks(m, b, t));
}

void GetCurrentTrack(V& out, int, WCHAR** items, EvlScope* scope) {
    out = Long(DocumentOf(scope, items[0])->GetCurrentTrack());
}

void SetCurrentTrack(V& out, int, WCHAR** items, EvlScope* scope) {
    IEvlDocument* doc = DocumentOf(scope, items[0]);
    doc->SetCurrentTrack(EvlEvalInt(items[1], scope, 0, 2047));
    // Returns the track the document reports after the change, which need not be the one asked
    // for.
    out = Long(doc->GetCurrentTrack());
}

// ---- Events outside a pass ----

void Index(V& out, int, WCHAR**, EvlScope*) {
    if (!EvlState().perEvent.active) RaiseEvlError(15, u"(index)");
    out = Dword(EvlState().perEvent.index);
}

// The count leaves out the keyword itself; with -1 EvlEval does not check it. An entry without a
// function raises error 18 when called, until EvlSetKeywordFunction supplies one. Not const, since
// it is sorted in place.
EvlKeyword g_keywords[] = {
    {u"if", -1, If, 0},
    {u"do", -1, Do, 0},
    {u"switch", -1, Switch, 0},
    {u"while", 2, While, 0},
    {u"forEachEvent", 1, nullptr, 0},
    {u"=", 2, Assign, 0},
    {u"<", 2, Compare<Lt>, 0},
    {u">", 2, Compare<Gt>, 0},
    {u"<=", 2, Compare<Le>, 0},
    {u">=", 2, Compare<Ge>, 0},
    {u"==", 2, Compare<Eq>, 0},
    {u"!=", 2, Compare<Ne>, 0},
    {u"&&", 2, Compare<And>, 0},
    {u"||", 2, Compare<Or>, 0},
    {u"+", 2, Arith<Add>, 0},
    {u"-", 2, Arith<Sub>, 0},
    {u"*", 2, Arith<Mul>, 0},
    {u"/", 2, Arith<Div>, 0},
    {u"%", 2, Arith<Mod>, 0},
    {u"+=", 2, ArithAssign<Add>, 0},
    {u"-=", 2, ArithAssign<Sub>, 0},
    {u"*=", 2, ArithAssign<Mul>, 0},
    {u"/=", 2, ArithAssign<Div>, 0},
    {u"%=", 2, ArithAssign<Mod>, 0},
    {u"random", 2, Random, 0},
    {u"++", 1, Step<1>, 0},
    {u"--", 1, Step<-1>, 0},
    {u"index", 0, Index, 0},
    {u"delete", 0, nullptr, 0},
    {u"insert", -1, nullptr, 0},
    {u"meas", 1, TimePart<0>, 0},
    {u"beat", 1, TimePart<1>, 0},
    {u"tick", 1, TimePart<2>, 0},
    {u"makeTime", 3, MakeTime, 0},
    {u"SetCurrentTrack", 1, SetCurrentTrack, 0},
    {u"GetCurrentTrack", 0, GetCurrentTrack, 0},
    {u"int", -1, DeclareInt, 0},
    {u"word", -1, DeclareWord, 0},
    {u"long", -1, DeclareLong, 0},
    {u"dword", -1, DeclareDword, 0},
    {u"string", -1, DeclareString, 0},
    {u"undef", 1, Undef, 0},
    {u"message", -1, Message, 0},
    {u"pause", -1, Pause, 0},
    {u"format", -1, Format, 0},
    {u"getInt", 4, Prompt<kEvlPromptInt>, 0},
    {u"getWord", 4, Prompt<kEvlPromptWord>, 0},
    {u"getTime", 2, Prompt<kEvlPromptTime>, 0},
    {u"error", -1, Error, 0},
    {u"exit", 0, Exit, 0},
    {u"beep", 0, Beep, 0},
    {u"include", 1, Include, 0},
    {u"delay", 1, Delay, 0},
    {u"sendMIDI", -1, SendMidi, 0},
    {u"DLL", -1, nullptr, 0},
};

bool g_sorted = false;

bool Before(const EvlKeyword& a, const EvlKeyword& b) { return EvlStrCmp(a.name, b.name) < 0; }

}  // namespace

// Searches by name and so works before and after the sort. The entry is changed in place, so slots
// that point to it see the new function at once. An unknown name changes nothing.
void EvlSetKeywordFunction(const WCHAR* name, EvlBuiltin function) {
    for (EvlKeyword& k : g_keywords)
        if (EvlStrCmp(k.name, name) == 0) k.function = function;
}

namespace {

// The keywords by a hash of their names, open addressing: every list looks its first item up, so
// one hash and one comparison stand in for a search of the sorted table.
constexpr size_t kKeywordSlots = 512;
// Null marks a free slot and ends a search. The pointers go into g_keywords and hold only while
// its order does.
const EvlKeyword* g_keywordSlots[kKeywordSlots] = {};

size_t KeywordHash(const WCHAR* name) {
    uint32_t h = 2166136261u;
    for (const WCHAR* p = name; *p; ++p) h = (h ^ *p) * 16777619u;
    return (h ^ (h >> 15)) & (kKeywordSlots - 1);
}

}  // namespace

void EvlSortKeywords() {
    // Sorted before the slots are filled, since sorting moves the entries the slots point to.
    std::sort(std::begin(g_keywords), std::end(g_keywords), Before);
    static_assert(sizeof g_keywords / sizeof g_keywords[0] * 2 <= kKeywordSlots, "the slots are kept half empty");
    for (const EvlKeyword*& slot : g_keywordSlots) slot = nullptr;
    for (const EvlKeyword& k : g_keywords) {
        size_t i = KeywordHash(k.name);
        while (g_keywordSlots[i]) i = (i + 1) & (kKeywordSlots - 1);
        g_keywordSlots[i] = &k;
    }
    g_sorted = true;
}

const EvlKeyword* EvlFindKeywordOrNull(const WCHAR* name) {
    if (!g_sorted) EvlSortKeywords();
    // Needs no bound: at least half of the slots are free, so the probing meets a null.
    for (size_t i = KeywordHash(name);; i = (i + 1) & (kKeywordSlots - 1)) {
        const EvlKeyword* k = g_keywordSlots[i];
        if (!k) return nullptr;
        if (EvlStrCmp(k->name, name) == 0) return k;
    }
}

const EvlKeyword* EvlFindKeyword(const WCHAR* name) {
    const EvlKeyword* k = EvlFindKeywordOrNull(name);
    if (!k) RaiseEvlError(4, name);
    return k;
}

// Needs a scope that has none of these names yet, as EvlDefine raises error 11 on a duplicate.
void EvlBindStandard(EvlScope* scope, const WCHAR* name, const LONG* value) {
    static const WCHAR* const kInts[] = {u"Event.Kind",  u"Event.Chan",  u"Note.Key",    u"Note.Vel",
                                         u"Patch.Num",   u"Patch.Bank",  u"Control.Num", u"Control.Val",
                                         u"KeyAft.Key",  u"KeyAft.Val",  u"ChanAft.Val", u"Wheel.Val"};
    for (const WCHAR* n : kInts) EvlDefine(n, kEvlInt, 0, nullptr, 0, scope);
    EvlDefine(u"Note.Dur", kEvlLong, 0, nullptr, 0, scope);
    EvlDefine(u"Event.Time", kEvlDword, 0, nullptr, 0, scope);
    static const struct {
        const WCHAR* name;
        uint32_t value;
    } kKinds[] = {{u"SYSX", 0},      {u"TEXT", 1},          {u"LYRIC", 2},    {u"WAVE", 3},    {u"MCI", 4},
                  {u"EXPRESSION", 5}, {u"HAIRPIN", 6},       {u"CHORD", 7},    {u"SYSXDATA", 8}, {u"RPN", 9},
                  {u"NRPN", 10},      {u"NOTE", 0x90},       {u"KEYAFT", 0xA0}, {u"CONTROL", 0xB0},
                  {u"PATCH", 0xC0},   {u"CHANAFT", 0xD0},    {u"WHEEL", 0xE0}};
    // Flag 1 makes these constants: assigning to one raises error 6. The event fields above have
    // flag 0 and can be written.
    for (const auto& k : kKinds) EvlDefine(k.name, kEvlLong, k.value, nullptr, 1, scope);
    EvlDefine(u"NOTHING", kEvlNothing, 0, nullptr, 0, scope);
    EvlDefine(u"NIL", kEvlNothing, 0, nullptr, 0, scope);
    const LONG timebase = scope->document ? scope->document->GetTimebase() : 960;
    EvlDefine(u"TIMEBASE", kEvlLong, static_cast<uint32_t>(timebase), nullptr, 1, scope);
    EvlDefine(u"VERSION", kEvlLong, 100, nullptr, 1, scope);
    EvlDefine(u"TRUE", kEvlLong, 1, nullptr, 1, scope);
    EvlDefine(u"FALSE", kEvlLong, 0, nullptr, 1, scope);
    // A writable copy, so the macro's changes do not reach *value. A standard name given here
    // would raise error 11.
    if (name && value) EvlDefine(name, kEvlLong, static_cast<uint32_t>(*value), nullptr, 0, scope);
}
