// Inside the interpreter: the per-run arena, symbols and scope, the evaluation stack, and the
// operations the built-ins share.
#pragma once

#include "macro/EvlInterp.h"

// Text helpers of the hot paths: inline, since every list is read again on every evaluation.
inline size_t EvlStrLen(const WCHAR* s) {
    const WCHAR* p = s;
    while (*p) ++p;
    return static_cast<size_t>(p - s);
}
inline int EvlStrCmp(const WCHAR* a, const WCHAR* b) {
    while (*a && *a == *b) ++a, ++b;
    return static_cast<int>(*a) - static_cast<int>(*b);
}
// White space as the reader and the splitter know it; inline, the splitter asks it of every
// character of every list.
bool EvlIsWideSpace(WCHAR c);
inline bool EvlIsSpace(WCHAR c) {
    if (c < 0x80) return c == u' ' || (c >= u'\t' && c <= u'\r');
    return EvlIsWideSpace(c);
}

// One run's memory: blocks of power-of-two sizes carved from chunks that grow, kept on free lists
// when freed so loops reuse them; everything goes back at once when the run ends.
class CEvlArena {
public:
    explicit CEvlArena(size_t initialSize);
    ~CEvlArena();
    CEvlArena(const CEvlArena&) = delete;
    CEvlArena& operator=(const CEvlArena&) = delete;
    void* Alloc(size_t bytes);  // null when memory runs out
    void Free(void* block);
    WCHAR* CopyText(const WCHAR* text, size_t length);  // NUL added; null when out of memory

private:
    struct Chunk {
        Chunk* next;
        size_t size, used;
    };
    static const int kClasses = 40;
    Chunk* m_chunks = nullptr;
    size_t m_nextChunk;
    void* m_free[kClasses] = {};
};

struct EvlSymbol {
    int type;
    uint32_t value;
    WCHAR* text;  // a string's value, in the arena
    EvlSymbol* next;
    int flags;  // 1: constant
    WCHAR name[1];
};

struct EvlScope {
    IEvlDocument* document = nullptr;
    DWORD fromTicks = 0, thruTicks = 0;
    LONG currentTrack = 0;
    EvlScope* parent = nullptr;
    EvlSymbol* buckets[64] = {};
};

using EvlBuiltin = void (*)(EvlTypedValue& out, int n, WCHAR** items, EvlScope* scope);
struct EvlKeyword {
    const WCHAR* name;
    int argCount;  // -1: any
    EvlBuiltin function;
    int commandId;
};

// Per-event context, valid while one event's body runs.
struct EvlPerEvent {
    BOOL active = FALSE;
    BOOL deleted = FALSE;
    DWORD index = 0;
};

// The state of the run in progress (one at a time, on the UI thread).
struct EvlRunState {
    BOOL running = FALSE;
    BOOL argCountErrors = FALSE;
    CEvlArena* arena = nullptr;
    IEvlHost* host = nullptr;
    struct Frame {
        WCHAR* text;
        WCHAR* items[256];
    }* frames = nullptr;
    int depth = 0, maxDepth = 32;
    LONG timebase = 960;
    CString detail;
    EvlPerEvent perEvent;
    // Bumped by every declaration and removal, so that cached symbols are looked up again.
    uint32_t symbolGeneration = 0;
};
extern EvlRunState g_evlState;
inline EvlRunState& EvlState() { return g_evlState; }

[[noreturn]] void RaiseEvlError(int code, const WCHAR* detail);

EvlTypedValue EvlEval(const WCHAR* expression, EvlScope* scope);
EvlTypedValue EvlEvalAs(const WCHAR* expression, int type, EvlScope* scope);
LONG EvlEvalInt(const WCHAR* expression, EvlScope* scope, LONG minimum, LONG maximum);
LONG EvlEvalWord(const WCHAR* expression, EvlScope* scope, LONG minimum, LONG maximum);
LONG EvlEvalLong(const WCHAR* expression, EvlScope* scope, LONG minimum, LONG maximum);
DWORD EvlEvalDword(const WCHAR* expression, EvlScope* scope, DWORD minimum, DWORD maximum);
BOOL EvlConvert(EvlTypedValue& v, int type);
void EvlPromote(EvlTypedValue& left, EvlTypedValue& right);
BOOL EvlIsNumeric(int type);
// The value as a signed 64-bit number in its own type's reading.
LONGLONG EvlNumber(const EvlTypedValue& v);

EvlTypedValue EvlGetVariable(const WCHAR* name, EvlScope* scope, BOOL required);
void EvlSetVariable(const WCHAR* name, EvlTypedValue value, EvlScope* scope);
void EvlDefine(const WCHAR* name, int type, uint32_t value, const WCHAR* text, int flags, EvlScope* scope);
EvlSymbol* EvlLookup(EvlScope* scope, const WCHAR* name, BOOL followParents);
// EvlSetVariable on a symbol already found (the name for the errors).
void EvlSetSymbol(EvlSymbol* symbol, const WCHAR* name, EvlTypedValue value);
BOOL EvlUndefine(EvlScope* scope, const WCHAR* name, BOOL followParents);
BOOL EvlFormatValue(const EvlTypedValue& v, WCHAR* buffer, int capacity);
EvlTypedValue EvlParseLiteral(const WCHAR* item);
EvlTypedValue EvlMakeString(const WCHAR* text);
void EvlFreeValue(const EvlTypedValue& v);

// Reads the next expression into a buffer of the process heap (the caller frees it with
// delete[]); null when there is none, after the warning when one was required or the rest does
// not balance.
WCHAR* EvlReadExpression(const WCHAR* text, size_t* position, BOOL required, IEvlHost* host);

const EvlKeyword* EvlFindKeyword(const WCHAR* name);
const EvlKeyword* EvlFindKeywordOrNull(const WCHAR* name);
// A row of the edit commands' table or of the program's words named by item 0: run (with
// arguments silently, without them as the menu runs it) and TRUE, *out its value; FALSE when no
// row has the name.
BOOL EvlRunMenuCommandRow(int n, WCHAR** items, EvlScope* scope, EvlTypedValue* out);
void EvlSortKeywords();
void EvlSetKeywordFunction(const WCHAR* name, EvlBuiltin function);
void EvlBindStandard(EvlScope* scope, const WCHAR* name, const LONG* value);
void EvlEscapeCheck();
// Forgets the lists split so far (their texts lie in the run's arena); at the start and end of a run.
void EvlForgetSplits();
