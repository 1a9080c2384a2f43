// The panels' integer expression language: a lexer, a table-driven grammar that emits postfix
// items, constant folding and a stack evaluator. Compilation and evaluation use one shared buffer,
// stack and error record, so they run on the UI thread only and are not re-entrant.
//
// Binary operators of one level group to the right, as stored panels were written for:
// "10 - 3 - 2" is 10 - (3 - 2) = 9 and "100 / 10 / 5" is 50. Parentheses give the other grouping.
#pragma once

#include <cstdint>

#include "platform/win/Types.h"

class CPanel;
class CDependent;
class CVariable;

// Message ids of compile errors (texts in the resource library).
enum : UINT {
    kExprOutOfMemory = 29207,
    kExprInvalid = 29208,
    kExprEmpty = 29209,
    kExprNeedsElse = 29210,
    kExprNeedsElseExpr = 29211,
    kExprNeedsComparand = 29215,
    kExprNeedsOperand = 29216,
    kExprNeedsPrefixOperand = 29217,
    kExprNeedsClose = 29219,
    kExprErrorCaption = 29172,
};

enum : int {
    kTokNot = 33,
    kTokRem = 37,
    kTokAnd = 38,
    kTokOpen = 40,
    kTokClose = 41,
    kTokMul = 42,
    kTokAdd = 43,
    kTokSub = 45,
    kTokDiv = 47,
    kTokColon = 58,
    kTokLess = 60,
    kTokAssign = 61,
    kTokGreater = 62,
    kTokQuestion = 63,
    kTokXor = 94,
    kTokOr = 124,
    kTokCompl = 126,
    kTokEq = 256,
    kTokLessEq = 257,
    kTokGreaterEq = 258,
    kTokNotEq = 259,
    kTokLogAnd = 260,
    kTokLogOr = 261,
    kTokShl = 262,
    kTokShr = 263,
    kTokNeg = 264,
    kTokIdent = 265,
    kTokNumber = 266,
    kSymStart = 267,
    kSymNone = 296,
};

struct CExprToken {
    int32_t code = 0;
    int32_t value = 0;
    WCHAR text[48] = {};
};

class CExprLexer {
public:
    explicit CExprLexer(const WCHAR* text);
    BOOL Peek(CExprToken* out);
    void Advance();
    // Past one character that begins no token.
    void SkipCharacter() { if (!AtEnd()) ++m_pos, m_cached = CExprToken(); }
    BOOL Next(CExprToken* out);
    void Rewind();
    BOOL AtEnd() const;
    int GetPosition() const { return m_pos; }
    int GetTokenEnd() const { return m_tokenEnd; }
    BOOL HasToken() const { return m_cached.code != 0; }

private:
    void SkipSpace();
    const WCHAR* m_text;
    int m_pos = 0;
    int m_tokenEnd = -1;
    CExprToken m_cached;
};

struct CExprItem {
    int32_t code;
    intptr_t operand;  // a number's value, or the counted CVariable* of a variable item
};

class CExprProgram {
public:
    explicit CExprProgram(CPanel* owner) : m_owner(owner) {}
    ~CExprProgram() { Clear(); }
    CExprProgram(const CExprProgram&) = delete;
    CExprProgram& operator=(const CExprProgram&) = delete;

    BOOL Append(int code, const CExprToken& token);
    CExprProgram* Detach();
    void Clear();
    BOOL Evaluate(int* result, int from, int to) const;
    BOOL GetValue(int* result) const;
    void SetAlias();
    BOOL IsConstant() const;
    void LinkInputs(CDependent* dependent) const;
    void FoldConstants();

    CVariable* GetAlias() const { return m_alias; }
    int GetCount() const { return m_count; }
    const CExprItem& GetItem(int i) const { return m_items[i]; }
    CVariable* GetItemVariable(int i) const;

    // The shared compile buffer, pointed at a panel for one compilation.
    static CExprProgram& Buffer(CPanel* owner);

private:
    CPanel* m_owner;
    CExprItem* m_items = nullptr;
    int m_capacity = 0;
    int m_count = 0;
    CVariable* m_alias = nullptr;
    BOOL m_shared = FALSE;
};

class CExprParser {
public:
    // Names resolve through the program's panel.
    CExprParser(CExprLexer* lexer, CExprProgram* out) : m_lexer(lexer), m_out(out) {}
    BOOL Parse(int symbol);

    // Nested Parse calls allowed: each level of parentheses costs about fifteen, and a text
    // nested deeper is refused (kExprInvalid) before the stack runs out.
    static const int kMaxDepth = 2500;

private:
    CExprLexer* m_lexer;
    CExprProgram* m_out;
    int m_depth = 0;
};

// An identifier, "=", then an expression up to the end of the text; name receives the target
// (48 units). The lexer is rewound when the text is no formula header.
BOOL ParseFormulaHeader(CExprParser* parser, CExprLexer* lexer, WCHAR* name);

void ResetExprError();
void ReportExprError(const CExprLexer* lexer, UINT messageId);
BOOL GetExprError(int* position, int* tokenEnd);
UINT GetExprErrorMessage();
