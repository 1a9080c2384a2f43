/*
 * Evaluates macros straight from their text, without building a tree. EvlReadExpression cuts one
 * balanced expression out of a macro; EvlEval splits it into items and hands them, still
 * unevaluated, to the keyword's built-in, which calls EvlEval again for those it needs. String
 * values, symbols and the text of nested calls lie in the arena of the shared run state, which
 * must be set before anything is evaluated. Errors are thrown as EvlErrorCode, and blocks they
 * leave behind go with the arena. EvlForgetSplits has to run between runs, because the remembered
 * splits point into that arena.
 */
#include "macro/EvlCore.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "foundation/ResString.h"
#include "platform/user/MessageBox.h"
#include "platform/win/Text.h"

namespace {

constexpr UINT kIdsEscapeQuestion = 16996;
constexpr UINT kIdsEmptyMacro = 16983, kIdsUnbalanced = 16990, kIdsNoMemory = 17146;

bool IsSpace(WCHAR c) { return EvlIsSpace(c); }

// Null counts as empty, so a string value without a text can be measured and copied.
size_t TextLength(const WCHAR* s) { return s ? EvlStrLen(s) : 0; }

// The sign comes from bit 15 whatever lies above it: 0xFFFF is -1 and 0x10001 is 1.
int16_t Low16(uint32_t v) { return static_cast<int16_t>(static_cast<uint16_t>(v & 0xFFFF)); }

// Whether a name of this run starts as a number does: only then may a variable hide a literal.
bool g_numberNames = false;

// A minus needs a digit after it, so the lone name of the subtraction keyword is no number.
bool StartsAsNumber(const WCHAR* item) {
    return (item[0] >= u'0' && item[0] <= u'9') || (item[0] == u'-' && item[1] >= u'0' && item[1] <= u'9');
}

}  // namespace

bool EvlIsWideSpace(WCHAR c) { return iswspace(c) != 0; }

// ---- Arena ----

CEvlArena::CEvlArena(size_t initialSize) : m_nextChunk(initialSize < 256 ? 256 : initialSize) {}

// Every block dies here, freed or not. The link is read before its chunk is released.
CEvlArena::~CEvlArena() {
    while (m_chunks) {
        Chunk* next = m_chunks->next;
        std::free(m_chunks);
        m_chunks = next;
    }
}

void* CEvlArena::Alloc(size_t bytes) {
    // Each block carries its size class in front of it.
    const size_t need = bytes + 16;
    // Sizes are powers of two from 32 bytes up, header included: 20 bytes need 36 and take a block
    // of 64. The 16-byte header also keeps the caller's part aligned.
    int cls = 5;
    while (cls < kClasses && (size_t{1} << cls) < need) ++cls;
    if (cls >= kClasses) return nullptr;
    // A freed block holds the link to the next one in its first bytes. Its header still carries
    // the class, so it can be handed out as it is, with old content in it.
    if (void* p = m_free[cls]) {
        m_free[cls] = *static_cast<void**>(p);
        return p;
    }
    const size_t size = size_t{1} << cls;
    // Whatever is left in the current chunk is given up when a block does not fit.
    if (!m_chunks || m_chunks->size - m_chunks->used < size) {
        // Doubled until the chunk holds its own header, the rounding and this block, so a large
        // request gets a chunk that fits.
        size_t chunkSize = m_nextChunk;
        while (chunkSize < size + sizeof(Chunk) + 16) chunkSize *= 2;
        auto* c = static_cast<Chunk*>(std::malloc(chunkSize));
        if (!c) return nullptr;
        c->next = m_chunks;
        c->size = chunkSize;
        c->used = (sizeof(Chunk) + 15) & ~size_t{15};
        m_chunks = c;
        if (m_nextChunk < (size_t{1} << 24)) m_nextChunk *= 2;
    }
    char* base = reinterpret_cast<char*>(m_chunks) + m_chunks->used;
    m_chunks->used += size;
    *reinterpret_cast<int*>(base) = cls;
    return base + 16;
}

// The block must come from Alloc, since its class is read from the 16 bytes in front of it. The
// memory goes to that class's list and not back to the system. The last block freed is the first
// reused.
void CEvlArena::Free(void* block) {
    if (!block) return;
    const int cls = *reinterpret_cast<int*>(static_cast<char*>(block) - 16);
    *static_cast<void**>(block) = m_free[cls];
    m_free[cls] = block;
}

// length is in characters without the terminator, which is added here. The text may hold NULs, and
// may be null when length is 0.
WCHAR* CEvlArena::CopyText(const WCHAR* text, size_t length) {
    auto* p = static_cast<WCHAR*>(Alloc((length + 1) * sizeof(WCHAR)));
    if (!p) return nullptr;
    if (length) std::memcpy(p, text, length * sizeof(WCHAR));
    p[length] = 0;
    return p;
}

// ---- Run state and errors ----

EvlRunState g_evlState;

// Never returns. The detail is copied before the throw, as it often points into a frame's text
// that the unwinding frees.
void RaiseEvlError(int code, const WCHAR* detail) {
    EvlState().detail = detail ? CString(detail) : CString();
    throw EvlErrorCode{code};
}

void EvlEscapeCheck() {
    EvlRunState& st = EvlState();
    if (!st.host || !st.host->EscapePressed()) return;
    // OK goes on with the run; only Cancel stops it.
    if (MessageBoxW(st.host->GetMainWindow(), LoadResString(kIdsEscapeQuestion), u"EVL", MB_OKCANCEL | MB_ICONQUESTION | MB_DEFBUTTON2) !=
        IDOK)
        RaiseEvlError(22, nullptr);
}

// ---- Values ----

BOOL EvlIsNumeric(int type) { return type >= kEvlInt && type <= kEvlDword; }

// In 64 bits each type keeps its value: the bits 0xFFFFFFFF are -1 as a long and 4294967295 as a
// dword. Anything but a number gives 0.
LONGLONG EvlNumber(const EvlTypedValue& v) {
    switch (v.type) {
    case kEvlInt: return Low16(v.value);
    case kEvlWord: return v.value & 0xFFFF;
    case kEvlLong: return static_cast<int32_t>(v.value);
    case kEvlDword: return v.value;
    default: return 0;
    }
}

EvlTypedValue EvlMakeString(const WCHAR* text) {
    EvlTypedValue v;
    v.type = kEvlString;
    v.text = EvlState().arena->CopyText(text, TextLength(text));
    if (!v.text) RaiseEvlError(7, nullptr);
    return v;
}

// A string's text must be an arena block and is freed only once; other types own nothing. The
// value itself still holds the old pointer afterwards.
void EvlFreeValue(const EvlTypedValue& v) {
    if (v.type == kEvlString && EvlState().arena) EvlState().arena->Free(const_cast<WCHAR*>(v.text));
}

// Converts in place between number types only. On FALSE the value is untouched and still the
// caller's to free.
BOOL EvlConvert(EvlTypedValue& v, int type) {
    if (v.type == type) return TRUE;
    if (!EvlIsNumeric(v.type) || !EvlIsNumeric(type)) return FALSE;
    // Widening cleans the upper half: an int -1 kept as 0xFFFF becomes 0xFFFFFFFF, a word 0xFFFF
    // stays 65535.
    if (type == kEvlLong || type == kEvlDword) {
        if (v.type == kEvlInt) v.value = static_cast<uint32_t>(static_cast<int32_t>(Low16(v.value)));
        else if (v.type == kEvlWord) v.value &= 0xFFFF;
    }
    // Narrowing only changes the type and leaves the upper bits, so a reader of an int or word has
    // to mask them: 65537 reads as 1.
    v.type = type;
    return TRUE;
}

void EvlPromote(EvlTypedValue& left, EvlTypedValue& right) {
    if (!EvlIsNumeric(left.type) || !EvlIsNumeric(right.type)) RaiseEvlError(10, nullptr);
    if (left.type == right.type) return;
    const bool wideL = left.type >= kEvlLong, wideR = right.type >= kEvlLong;
    // The wider type wins, which relies on long and dword coming after int and word in the type
    // order.
    if (wideL != wideR) {
        if (wideL) EvlConvert(right, left.type);
        else EvlConvert(left, right.type);
        return;
    }
    // At equal width the left operand decides the sign, so order matters: -1 < 70000 compares as
    // longs and is true, but 70000 > -1 compares as dwords, where -1 is 4294967295, and is false.
    EvlConvert(right, left.type);
}

BOOL EvlFormatValue(const EvlTypedValue& v, WCHAR* buffer, int capacity) {
    const int length = static_cast<int>(TextLength(buffer));
    // The room a type may need at most, blank included: -32768 and its blank take 7.
    int reserve = 0;
    switch (v.type) {
    case kEvlInt: reserve = 7; break;
    case kEvlWord: reserve = 6; break;
    case kEvlLong: reserve = 13; break;
    case kEvlDword: reserve = 12; break;
    case kEvlNothing: reserve = 4; break;
    case kEvlString: reserve = static_cast<int>(TextLength(v.text)); break;
    default: RaiseEvlError(10, nullptr);
    }
    // Refused whole, with the buffer untouched and the value still the caller's. With capacity 127
    // and 120 characters present an int is refused even if it is short, as 120 + 7 reaches 127.
    if (length + reserve >= capacity) return FALSE;
    WCHAR* end = buffer + length;
    const size_t room = static_cast<size_t>(capacity - length);
    switch (v.type) {
    case kEvlInt: swprintf(end, room, u"%d ", static_cast<int>(Low16(v.value))); break;
    case kEvlWord: swprintf(end, room, u"%u ", static_cast<unsigned>(v.value & 0xFFFF)); break;
    case kEvlLong: swprintf(end, room, u"%ld ", static_cast<long>(static_cast<int32_t>(v.value))); break;
    case kEvlDword: swprintf(end, room, u"%lu ", static_cast<unsigned long>(v.value)); break;
    case kEvlNothing: swprintf(end, room, u"NIL"); break;
    default:
        std::memcpy(end, v.text, (TextLength(v.text) + 1) * sizeof(WCHAR));
        // Taken in, so the string is freed here; a caller must not free it again after TRUE.
        EvlFreeValue(v);
        break;
    }
    return TRUE;
}

// ---- Symbols ----

namespace {

// Over the whole name: the standard names share their first letters and lengths ("Note.Key",
// "Note.Vel", "Note.Dur"), which a hash of those alone would pile into one bucket.
int Bucket(const WCHAR* name) {
    uint32_t h = 2166136261u;
    for (const WCHAR* p = name; *p; ++p) h = (h ^ *p) * 16777619u;
    // Gives 0 to 63, the index into a scope's buckets, so the divisor and that array must agree.
    return static_cast<int>((h ^ (h >> 16)) % 64);
}

EvlSymbol* FindIn(EvlScope* scope, const WCHAR* name, int bucket) {
    for (EvlSymbol* s = scope->buckets[bucket]; s; s = s->next)
        if (EvlStrCmp(s->name, name) == 0) return s;
    return nullptr;
}
EvlSymbol* FindIn(EvlScope* scope, const WCHAR* name) { return FindIn(scope, name, Bucket(name)); }

// The flag is needed because 0 is a valid time. Without a document none of these names exists.
DWORD Special(const WCHAR* name, EvlScope* scope, bool* found) {
    *found = false;
    IEvlDocument* doc = scope->document;
    if (!doc) return 0;
    *found = true;
    if (EvlStrCmp(name, u"Now") == 0) return doc->GetNowTicks();
    if (EvlStrCmp(name, u"From") == 0) return doc->GetFromTicks();
    if (EvlStrCmp(name, u"Thru") == 0) return doc->GetThruTicks();
    if (EvlStrCmp(name, u"End") == 0) return doc->GetEndTicks();
    *found = false;
    return 0;
}

}  // namespace

// Searches from the inside out, so an inner definition hides an outer one.
EvlSymbol* EvlLookup(EvlScope* scope, const WCHAR* name, BOOL followParents) {
    // Every scope hashes alike: the name's bucket is worked out once for the whole chain.
    const int bucket = Bucket(name);
    for (EvlScope* s = scope; s; s = followParents ? s->parent : nullptr)
        if (EvlSymbol* sym = FindIn(s, name, bucket)) return sym;
    return nullptr;
}

BOOL EvlUndefine(EvlScope* scope, const WCHAR* name, BOOL followParents) {
    for (EvlScope* s = scope; s; s = followParents ? s->parent : nullptr) {
        EvlSymbol** link = &s->buckets[Bucket(name)];
        // link points at the pointer that leads to the symbol, so the head of a bucket and a later
        // entry are unlinked alike.
        for (; *link; link = &(*link)->next) {
            if (EvlStrCmp((*link)->name, name) != 0) continue;
            EvlSymbol* gone = *link;
            *link = gone->next;
            // Moves on here and in EvlDefine, the two places that change which symbol a name
            // finds.
            ++EvlState().symbolGeneration;
            EvlState().arena->Free(gone->text);
            EvlState().arena->Free(gone);
            return TRUE;
        }
    }
    return FALSE;
}

void EvlDefine(const WCHAR* name, int type, uint32_t value, const WCHAR* text, int flags, EvlScope* scope) {
    // Only this scope is searched: a name of a parent scope may be hidden, one defined here may
    // not be repeated.
    if (FindIn(scope, name)) RaiseEvlError(11, name);
    CEvlArena* arena = EvlState().arena;
    const size_t n = TextLength(name);
    // The name is stored behind the symbol in the same block. Its terminator takes the room that
    // the struct's own name field brings.
    auto* sym = static_cast<EvlSymbol*>(arena->Alloc(sizeof(EvlSymbol) + n * sizeof(WCHAR)));
    if (!sym) RaiseEvlError(7, nullptr);
    sym->type = type;
    sym->value = value;
    sym->text = nullptr;
    if (type == kEvlString) {
        sym->text = arena->CopyText(text, TextLength(text));
        if (!sym->text) {
            arena->Free(sym);
            RaiseEvlError(7, nullptr);
        }
    }
    sym->flags = flags;
    std::memcpy(sym->name, name, (n + 1) * sizeof(WCHAR));
    // From now on EvlEval looks such items up before it reads them as literals. The flag stays set
    // after an undef, until EvlForgetSplits.
    if (StartsAsNumber(name) || name[0] == u'-' || name[0] == u'"') g_numberNames = true;
    EvlSymbol*& head = scope->buckets[Bucket(name)];
    sym->next = head;
    head = sym;
    ++EvlState().symbolGeneration;
}

EvlTypedValue EvlGetVariable(const WCHAR* name, EvlScope* scope, BOOL required) {
    // Symbols come first, so a variable named Now hides the document's time.
    if (EvlSymbol* s = EvlLookup(scope, name, TRUE)) {
        // A copy that the caller frees; the symbol keeps its own text.
        if (s->type == kEvlString) return EvlMakeString(s->text);
        EvlTypedValue v;
        v.type = s->type;
        v.value = s->value;
        return v;
    }
    bool found = false;
    const DWORD ticks = Special(name, scope, &found);
    EvlTypedValue v;
    if (found) {
        v.type = kEvlDword;
        v.value = ticks;
        return v;
    }
    if (required) RaiseEvlError(5, name);
    // Tells EvlEval to try the name as a literal instead.
    v.type = kEvlUndefined;
    return v;
}

void EvlSetSymbol(EvlSymbol* s, const WCHAR* name, EvlTypedValue value) {
    if (s->flags & 1) RaiseEvlError(6, name);
    if (!EvlConvert(value, s->type)) RaiseEvlError(10, name);
    if (s->type == kEvlString) {
        // Copied before the old text is freed, so a failed copy leaves the variable as it was and
        // a value that shares the text is still readable.
        WCHAR* copy = EvlState().arena->CopyText(value.text, TextLength(value.text));
        if (!copy) RaiseEvlError(7, nullptr);
        EvlState().arena->Free(s->text);
        s->text = copy;
    }
    s->value = value.value;
}

void EvlSetVariable(const WCHAR* name, EvlTypedValue value, EvlScope* scope) {
    if (EvlSymbol* s = EvlLookup(scope, name, TRUE)) {
        EvlSetSymbol(s, name, value);
        return;
    }
    // No symbol has the name, so only the document's times are left, and those are dwords. A
    // string therefore gives error 10 even when the name is unknown.
    if (!EvlConvert(value, kEvlDword)) RaiseEvlError(10, name);
    IEvlDocument* doc = scope->document;
    const DWORD t = value.value;
    if (doc && EvlStrCmp(name, u"Now") == 0) {
        doc->SetNowTicks(t);  // ignored while the transport runs
    } else if (doc && EvlStrCmp(name, u"From") == 0) {
        const DWORD thru = doc->GetThruTicks();
        // The range never runs backwards: with Thru at 1920, From set to 3840 moves Thru to 3840,
        // while From set to 960 leaves it.
        doc->SetTickRange(t, thru < t ? t : thru);
    } else if (doc && EvlStrCmp(name, u"Thru") == 0) {
        const DWORD from = doc->GetFromTicks();
        // The mirror case: a Thru before From pulls From down to it.
        doc->SetTickRange(from > t ? t : from, t);
    } else {
        RaiseEvlError(5, name);
    }
}

// ---- Literals ----

EvlTypedValue EvlParseLiteral(const WCHAR* item) {
    const size_t n = TextLength(item);
    EvlTypedValue v;
    // The string ends at the next quote, so it cannot contain one.
    if (item[0] == u'"') {
        const WCHAR* end = item + 1;
        while (*end && *end != u'"') ++end;
        if (!*end) RaiseEvlError(1, item);
        v.type = kEvlString;
        v.text = EvlState().arena->CopyText(item + 1, static_cast<size_t>(end - item - 1));
        if (!v.text) RaiseEvlError(7, nullptr);
        return v;
    }
    if (item[0] == u'0' && (item[1] == u'x' || item[1] == u'X')) {
        if (n >= 20 || n < 3) RaiseEvlError(1, item);
        uint32_t x = 0;
        for (const WCHAR* p = item + 2; *p; ++p) {
            int d;
            if (*p >= u'0' && *p <= u'9') d = *p - u'0';
            else if (*p >= u'a' && *p <= u'f') d = *p - u'a' + 10;
            else if (*p >= u'A' && *p <= u'F') d = *p - u'A' + 10;
            else RaiseEvlError(1, item);
            x = (x << 4) | static_cast<uint32_t>(d);
        }
        // The value picks the type: 0xFFFF is a word, 0x10000 a dword.
        v.type = x <= 0xFFFF ? kEvlWord : kEvlDword;
        v.value = x;
        return v;
    }
    if ((item[0] >= u'0' && item[0] <= u'9') || item[0] == u'-') {
        if (n >= 20) RaiseEvlError(1, item);
        const uint32_t x = static_cast<uint32_t>(_wtol(item));
        const bool minus = item[0] == u'-';
        // The test is on the unsigned bits: 5 is a word and 70000 a dword, while -5 is 0xFFFFFFFB
        // and so a long.
        if (x > 0xFFFF) v.type = minus ? kEvlLong : kEvlDword;
        else v.type = minus ? kEvlInt : kEvlWord;
        v.value = x;
        return v;
    }
    if (n == 3 && item[0] == u'\'' && item[2] == u'\'') {
        v.type = kEvlInt;
        // The character's code: 'A' is the int 65.
        v.value = item[1];
        return v;
    }
    // An unknown name ends here too, since EvlEval tries it as a literal last.
    RaiseEvlError(1, item);
}

// ---- Reader ----

namespace {

// One line from the position into the buffer: carriage returns dropped, comments cut; TRUE when
// it added at least one character.
bool ReadLine(const WCHAR* text, size_t* pos, WCHAR* out, size_t* used) {
    bool inString = false, added = false, comment = false;
    size_t p = *pos;
    for (; text[p]; ++p) {
        const WCHAR c = text[p];
        if (c == u'\n') {
            ++p;
            break;
        }
        if (comment || c == u'\r') continue;
        if (c == u'"') inString = !inString;
        if (c == u';' && !inString) {
            comment = true;
            continue;
        }
        out[(*used)++] = c;
        added = true;
    }
    *pos = p;
    return added;
}

// Parentheses inside strings do not count, so a "(" in a text does not hold the reader open.
bool Balanced(const WCHAR* buffer, size_t used) {
    int depth = 0;
    bool inString = false;
    for (size_t i = 0; i < used; ++i) {
        if (buffer[i] == u'"') inString = !inString;
        else if (!inString && buffer[i] == u'(') ++depth;
        else if (!inString && buffer[i] == u')') --depth;
    }
    // Surplus closing parentheses count as complete, so the text is handed on and SplitList raises
    // error 19. Text without any parentheses is complete at once.
    return depth < 1;
}

}  // namespace

// Takes whole lines until the parentheses close. The caller releases the result with delete[];
// null means the end of the text or a failure, and *position is moved on in each case.
WCHAR* EvlReadExpression(const WCHAR* text, size_t* position, BOOL required, IEvlHost* host) {
    const size_t length = TextLength(text);
    size_t pos = *position;
    while (pos < length && IsSpace(text[pos])) ++pos;
    // Dropped line ends make room for the blanks added below, and the terminator needs one more.
    // The inner test keeps a position past the end from wrapping the unsigned difference.
    auto* buffer = new (std::nothrow) WCHAR[length - (pos < length ? pos : length) + 2];
    if (!buffer) {
        if (host) host->WarningBoxById(kIdsNoMemory);
        *position = pos;
        return nullptr;
    }
    size_t used = 0;
    bool meaningful = false;
    while (pos < length) {
        const bool added = ReadLine(text, &pos, buffer, &used);
        // A line that gave nothing, being empty or all comment, leaves one blank.
        if (!added && used > 0 && !IsSpace(buffer[used - 1])) buffer[used++] = u' ';
        for (size_t i = 0; i < used && !meaningful; ++i) meaningful = !IsSpace(buffer[i]);
        if (meaningful && Balanced(buffer, used)) break;
    }
    *position = pos;
    // With required FALSE this is the silent end by which Include leaves its loop.
    if (!meaningful) {
        delete[] buffer;
        if (required && host) host->WarningBoxById(kIdsEmptyMacro);
        return nullptr;
    }
    if (!Balanced(buffer, used)) {
        delete[] buffer;
        if (host) host->WarningBoxById(kIdsUnbalanced);
        return nullptr;
    }
    // The blanks of an indented line after a comment line are no part of the expression.
    size_t lead = 0;
    while (lead < used && IsSpace(buffer[lead])) ++lead;
    // EvlEval looks at the first character to tell a list from a single item, so nothing may stand
    // before the parenthesis.
    for (size_t i = lead; i < used; ++i) buffer[i - lead] = buffer[i];
    used -= lead;
    buffer[used] = 0;
    return buffer;
}

// Runs the reader with a host that shows nothing and only notes whether the warning was the one
// about parentheses.
CString EvlReadExpressionText(const WCHAR* text, size_t* position, BOOL* unbalanced) {
    struct Quiet : IEvlHost {
        BOOL unbalanced = FALSE;
        void WarningBox(const WCHAR*) override {}
        void WarningBoxById(UINT id) override { unbalanced = id == kIdsUnbalanced; }
        void SetStatusBarText(const WCHAR*) override {}
        HWND GetMainWindow() override { return nullptr; }
        BOOL EscapePressed() override { return FALSE; }
        CString GetMacroFolder() override { return CString(); }
        CString GetMacroLastFolder() override { return CString(); }
        BOOL RunMenuCommand(UINT) override { return FALSE; }
        int PromptValue(int, const WCHAR*, const WCHAR*, LONG*, LONG, LONG, IEvlDocument*) override { return 0; }
        LONG GetMidiOutCount() override { return 0; }
        BOOL SendMidi(LONG, const BYTE*, DWORD) override { return FALSE; }
    } quiet;
    WCHAR* e = EvlReadExpression(text, position, FALSE, &quiet);
    if (unbalanced) *unbalanced = quiet.unbalanced;
    CString r = e ? CString(e) : CString();
    delete[] e;
    return r;
}

// ---- Evaluator ----

namespace {

// Splits the frame's copy in place into its items; the item count.
int SplitList(WCHAR* text, WCHAR** items, const WCHAR* original) {
    // Overwrites the outer parentheses and the blanks between items with NULs. A nested list stays
    // one item, parentheses and all: (+ 1 (* 2 3)) gives +, 1 and (* 2 3). Quotes stay in their
    // item, so that it is later read as a string.
    int depth = 0;
    bool inString = false;
    WCHAR* p = text;
    WCHAR* end = text;
    for (; *p; ++p) {
        const WCHAR c = *p;
        if (c == u'"') {
            inString = !inString;
            continue;
        }
        if (inString) continue;
        if (c == u'(') {
            if (++depth == 1) *p = 0;
        } else if (c == u')') {
            if (depth-- == 1) *p = 0;
        } else if (c == u';') {
            *p = 0;
            if (p[1]) p[1] = 0;
            ++p;
            break;
        } else if (depth <= 1 && IsSpace(c)) {
            *p = 0;
        }
    }
    end = p;
    // The errors show the original, as text is already cut up.
    if (inString) RaiseEvlError(8, original);
    if (depth != 0) RaiseEvlError(19, original);
    int n = 0;
    for (WCHAR* q = text; q < end;) {
        if (!*q) {
            ++q;
            continue;
        }
        // Stops before a write past the 256 item slots; the check after the loop then limits a
        // list to 255 items, keyword included.
        if (n == 256) RaiseEvlError(9, original);
        items[n++] = q;
        while (q < end && *q) ++q;
    }
    if (n > 255) RaiseEvlError(9, original);
    return n;
}

// Lists split before, by where their text lay and what it said: a loop or a per-event body
// evaluates the same lists at the same places over and over, and a list whose text is the same
// splits the same. A hit copies the split text back in place of splitting it again.
struct SplitMemo {
    const WCHAR* source = nullptr;
    size_t length = 0;
    WCHAR* original = nullptr;  // the text as it was given
    WCHAR* split = nullptr;     // the same after the split, items ended by NULs
    uint16_t offsets[256];
    int count = 0;
    const EvlKeyword* keyword = nullptr;
};
constexpr size_t kSplitMemos = 16;
// One entry per slot: a list that falls on a taken slot replaces what was there.
SplitMemo g_splits[kSplitMemos];
SplitMemo& MemoFor(const WCHAR* source) {
    const auto at = reinterpret_cast<uintptr_t>(source);
    return g_splits[(at >> 3 ^ at >> 9) % kSplitMemos];
}

bool SameText(const SplitMemo& m, const WCHAR* source, size_t length) {
    // The arena reuses addresses, so the same place can hold another text and the characters must
    // be compared too. An empty memo has a null source and fails before its null text is read.
    return m.source == source && m.length == length && std::memcmp(m.original, source, length * sizeof(WCHAR)) == 0;
}

void Remember(SplitMemo& m, const WCHAR* source, size_t length, const WCHAR* split, WCHAR** items, int n,
              const EvlKeyword* keyword) {
    CEvlArena* arena = EvlState().arena;
    arena->Free(m.original);
    arena->Free(m.split);
    m = SplitMemo{};
    m.original = arena->CopyText(source, length);
    m.split = static_cast<WCHAR*>(arena->Alloc((length + 1) * sizeof(WCHAR)));
    // Remembering is optional: without memory the memo is left empty and the evaluation goes on.
    if (!m.original || !m.split) {
        arena->Free(m.original);
        arena->Free(m.split);
        m = SplitMemo{};
        return;
    }
    // The split text has NULs inside, so it is copied by length.
    std::memcpy(m.split, split, (length + 1) * sizeof(WCHAR));
    // Offsets and not pointers, because each hit copies the split text to another frame.
    for (int i = 0; i < n; ++i) m.offsets[i] = static_cast<uint16_t>(items[i] - split);
    m.source = source, m.length = length, m.count = n, m.keyword = keyword;
}

}  // namespace

// Drops the pointers without freeing them, so it must also run before a new arena comes into use.
void EvlForgetSplits() {
    // The memos' texts lie in the run's arena, which goes with the run.
    for (SplitMemo& m : g_splits) m = SplitMemo{};
    g_numberNames = false;
}

EvlTypedValue EvlEval(const WCHAR* expression, EvlScope* scope) {
    EvlEscapeCheck();
    if (expression[0] != u'(') {
        // A number is read at once unless some name of the run could stand for it.
        if (!g_numberNames && StartsAsNumber(expression)) return EvlParseLiteral(expression);
        EvlTypedValue v = EvlGetVariable(expression, scope, FALSE);
        if (v.type == kEvlUndefined) v = EvlParseLiteral(expression);
        return v;
    }
    EvlRunState& st = EvlState();
    if (st.depth >= st.maxDepth) RaiseEvlError(12, expression);
    EvlRunState::Frame& f = st.frames[st.depth];
    const size_t length = TextLength(expression);
    // Splitting writes into the text, and a loop evaluates the same expression again, so the work
    // is done on a copy.
    f.text = st.arena->CopyText(expression, length);
    if (!f.text) RaiseEvlError(12, expression);
    ++st.depth;
    // Gives the frame back on a return and on a thrown error alike. A result must not point into
    // the frame's text; string values are copies of their own.
    struct Pop {
        EvlRunState& st;
        ~Pop() {
            --st.depth;
            st.arena->Free(st.frames[st.depth].text);
            st.frames[st.depth].text = nullptr;
        }
    } pop{st};
    SplitMemo& memo = MemoFor(expression);
    int n = 0;
    const EvlKeyword* k = nullptr;
    if (SameText(memo, expression, length)) {
        std::memcpy(f.text, memo.split, (length + 1) * sizeof(WCHAR));
        n = memo.count;
        for (int i = 0; i < n; ++i) f.items[i] = f.text + memo.offsets[i];
        k = memo.keyword;
    } else {
        n = SplitList(f.text, f.items, expression);
        if (n == 0) RaiseEvlError(4, u"");
        // Null is remembered as well, so a menu command row is not looked up again either.
        k = EvlFindKeywordOrNull(f.items[0]);
        // Offsets have 16 bits, hence the length limit. Nested calls may overwrite this memo, so
        // from here on only the local n and k are used.
        if (length < 0xFFFF) Remember(memo, expression, length, f.text, f.items, n, k);
    }
    if (!k) {
        EvlTypedValue value;
        // A first item that is no keyword may still name a menu command.
        if (EvlRunMenuCommandRow(n, f.items, scope, &value)) return value;
        RaiseEvlError(4, f.items[0]);
    }
    // n includes the keyword. With -1 the function deals with the count itself.
    if (k->argCount != -1 && k->argCount != n - 1) RaiseEvlError(3, f.items[0]);
    if (!k->function) RaiseEvlError(18, f.items[0]);
    EvlTypedValue out;
    k->function(out, n, f.items, scope);
    return out;
}

// A string result is the caller's to free.
EvlTypedValue EvlEvalAs(const WCHAR* expression, int type, EvlScope* scope) {
    EvlTypedValue v = EvlEval(expression, scope);
    if (!EvlConvert(v, type)) {
        EvlFreeValue(v);
        RaiseEvlError(10, expression);
    }
    return v;
}

// Narrows first and checks the range afterwards, so 65537 passes as 1.
LONG EvlEvalInt(const WCHAR* expression, EvlScope* scope, LONG minimum, LONG maximum) {
    const LONG x = Low16(EvlEvalAs(expression, kEvlInt, scope).value);
    if (x < minimum || x > maximum) RaiseEvlError(14, expression);
    return x;
}

LONG EvlEvalWord(const WCHAR* expression, EvlScope* scope, LONG minimum, LONG maximum) {
    const LONG x = static_cast<LONG>(EvlEvalAs(expression, kEvlWord, scope).value & 0xFFFF);
    if (x < minimum || x > maximum) RaiseEvlError(14, expression);
    return x;
}

LONG EvlEvalLong(const WCHAR* expression, EvlScope* scope, LONG minimum, LONG maximum) {
    const LONG x = static_cast<int32_t>(EvlEvalAs(expression, kEvlLong, scope).value);
    if (x < minimum || x > maximum) RaiseEvlError(14, expression);
    return x;
}

// Compared without a sign: -1 arrives as 4294967295 and fails a maximum of 0x7FFFFFFF.
DWORD EvlEvalDword(const WCHAR* expression, EvlScope* scope, DWORD minimum, DWORD maximum) {
    const DWORD x = EvlEvalAs(expression, kEvlDword, scope).value;
    if (x < minimum || x > maximum) RaiseEvlError(14, expression);
    return x;
}
