#include "panels/PanelExpr.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <cwctype>
#include <new>

#include "panels/Dependent.h"
#include "panels/Panel.h"
#include "panels/PanelValues.h"

namespace {

const int kBufferItems = 1024;
const int kStackValues = 256;

CExprItem g_buffer[kBufferItems];
int g_stack[kStackValues];

struct ErrorRecord {
    BOOL flag = FALSE;
    int position = -1;
    int tokenEnd = -1;
    UINT message = 0;
} g_error;

bool IsSpace(WCHAR c) { return c != 0 && std::iswspace(static_cast<wint_t>(c)); }
bool IsAlpha(WCHAR c) { return std::iswalpha(static_cast<wint_t>(c)) || c == u'_'; }
bool IsAlnum(WCHAR c) { return std::iswalnum(static_cast<wint_t>(c)) || c == u'_'; }

int DigitValue(WCHAR c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'z') return c - u'a' + 10;
    if (c >= u'A' && c <= u'Z') return c - u'A' + 10;
    return 99;
}

// As the C library's wide string-to-long conversion in a given base, saturated to 32 bits:
// blanks and a sign are taken, base 16 takes its own "0x", an empty digit run gives 0 and leaves
// *end at p.
int32_t ScanDigits(const WCHAR* p, int base, const WCHAR** end) {
    const WCHAR* s = p;
    while (IsSpace(*s)) ++s;
    bool negative = false;
    if (*s == u'+' || *s == u'-') negative = *s++ == u'-';
    if (base == 16 && s[0] == u'0' && (s[1] == u'x' || s[1] == u'X') && DigitValue(s[2]) < 16) s += 2;
    const WCHAR* digits = s;
    int64_t v = 0;
    bool saturated = false;
    while (DigitValue(*s) < base) {
        if (!saturated) {
            v = v * base + DigitValue(*s);
            if (v > int64_t(INT32_MAX) + 1) saturated = true;
        }
        ++s;
    }
    if (s == digits) {
        *end = p;
        return 0;
    }
    *end = s;
    if (negative) return saturated || -v < INT32_MIN ? INT32_MIN : static_cast<int32_t>(-v);
    return saturated || v > INT32_MAX ? INT32_MAX : static_cast<int32_t>(v);
}

bool IsUnary(int code) { return code == kTokNot || code == kTokCompl || code == kTokNeg; }
bool IsBinary(int code) { return code >= 1 && code <= kTokNeg && !IsUnary(code) && code != kTokQuestion; }

int32_t Wrap(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v))); }

// One binary operator on second (a) and top (b).
int32_t ApplyBinary(int code, int32_t a, int32_t b) {
    switch (code) {
    case kTokMul: return Wrap(int64_t(a) * b);
    case kTokAdd: return Wrap(int64_t(a) + b);
    case kTokSub: return Wrap(int64_t(a) - b);
    // Division by zero reads as the largest value; the one quotient that does not fit
    // (-2147483648 / -1) saturates, and its remainder is 0.
    case kTokDiv: return b == 0 ? INT32_MAX : (a == INT32_MIN && b == -1) ? INT32_MAX : a / b;
    case kTokRem: return b == 0 ? INT32_MAX : (b == -1) ? 0 : a % b;
    case kTokAnd: return a & b;
    case kTokOr: return a | b;
    case kTokXor: return a ^ b;
    case kTokLess: return a < b;
    case kTokGreater: return a > b;
    case kTokLessEq: return a <= b;
    case kTokGreaterEq: return a >= b;
    case kTokEq: return a == b;
    case kTokNotEq: return a != b;
    case kTokLogAnd: return a != 0 && b != 0;
    case kTokLogOr: return a != 0 || b != 0;
    case kTokShl: return static_cast<int32_t>(static_cast<uint32_t>(a) << (b & 31));
    case kTokShr: return a >> (b & 31);
    default: return a;
    }
}

int32_t ApplyUnary(int code, int32_t a) {
    switch (code) {
    case kTokNot: return a == 0;
    case kTokCompl: return ~a;
    case kTokNeg: return Wrap(-int64_t(a));
    default: return a;
    }
}

struct Row {
    int symbol, first, second, emits;
    UINT message;
};

const Row kGrammar[] = {
    {268, kTokIdent, kSymNone, kTokIdent, 0},
    {268, kTokNumber, kSymNone, kTokNumber, 0},
    {268, kTokOpen, 269, 0, kExprNeedsClose},
    {269, 292, 270, 0, 0},
    {270, kTokClose, kSymNone, 0, 0},
    {271, kTokSub, 271, kTokNeg, kExprNeedsPrefixOperand},
    {271, kTokNot, 271, kTokNot, kExprNeedsPrefixOperand},
    {271, kTokCompl, 271, kTokCompl, kExprNeedsPrefixOperand},
    {271, 268, kSymNone, 0, 0},
    {272, 271, 273, 0, 0},
    {273, kTokMul, 272, kTokMul, kExprNeedsOperand},
    {273, kTokDiv, 272, kTokDiv, kExprNeedsOperand},
    {273, kTokRem, 272, kTokRem, kExprNeedsOperand},
    {273, 0, kSymNone, 0, 0},
    {274, 272, 275, 0, 0},
    {275, kTokAdd, 274, kTokAdd, kExprNeedsOperand},
    {275, kTokSub, 274, kTokSub, kExprNeedsOperand},
    {275, 0, kSymNone, 0, 0},
    {276, 274, 277, 0, 0},
    {277, kTokShl, 276, kTokShl, kExprNeedsOperand},
    {277, kTokShr, 276, kTokShr, kExprNeedsOperand},
    {277, 0, kSymNone, 0, 0},
    {278, 276, 279, 0, 0},
    {279, kTokGreater, 278, kTokGreater, kExprNeedsComparand},
    {279, kTokLess, 278, kTokLess, kExprNeedsComparand},
    {279, kTokLessEq, 278, kTokLessEq, kExprNeedsComparand},
    {279, kTokGreaterEq, 278, kTokGreaterEq, kExprNeedsComparand},
    {279, 0, kSymNone, 0, 0},
    {280, 278, 281, 0, 0},
    {281, kTokEq, 280, kTokEq, kExprNeedsComparand},
    {281, kTokNotEq, 280, kTokNotEq, kExprNeedsComparand},
    {281, 0, kSymNone, 0, 0},
    {282, 280, 283, 0, 0},
    {283, kTokAnd, 282, kTokAnd, kExprNeedsOperand},
    {283, 0, kSymNone, 0, 0},
    {284, 282, 285, 0, 0},
    {285, kTokXor, 284, kTokXor, kExprNeedsOperand},
    {285, 0, kSymNone, 0, 0},
    {286, 284, 287, 0, 0},
    {287, kTokOr, 286, kTokOr, kExprNeedsOperand},
    {287, 0, kSymNone, 0, 0},
    {288, 286, 289, 0, 0},
    {289, kTokLogAnd, 288, kTokLogAnd, kExprNeedsOperand},
    {289, 0, kSymNone, 0, 0},
    {290, 288, 291, 0, 0},
    {291, kTokLogOr, 290, kTokLogOr, kExprNeedsOperand},
    {291, 0, kSymNone, 0, 0},
    {292, 290, 293, 0, 0},
    {293, kTokQuestion, 294, kTokQuestion, kExprNeedsElse},
    {293, 0, kSymNone, 0, 0},
    {294, 292, 295, 0, 0},
    {295, kTokColon, 292, 0, kExprNeedsElseExpr},
    {kSymStart, 292, kSymNone, 0, 0},
    {kSymNone, 0, kSymNone, 0, 0},
};

bool IsTerminal(int code) { return code >= 1 && code <= kTokNumber; }

}  // namespace

// The lexer.

CExprLexer::CExprLexer(const WCHAR* text) : m_text(text) { SkipSpace(); }

void CExprLexer::SkipSpace() {
    if (!m_text) return;
    while (IsSpace(m_text[m_pos])) ++m_pos;
}

BOOL CExprLexer::AtEnd() const { return !m_text || m_text[m_pos] == 0; }

BOOL CExprLexer::Peek(CExprToken* out) {
    if (m_cached.code != 0) {
        if (out) *out = m_cached;
        return TRUE;
    }
    SkipSpace();
    if (AtEnd()) return FALSE;
    const WCHAR* p = m_text + m_pos;
    CExprToken t;
    int length = 0;
    const WCHAR c = p[0];
    if (IsAlpha(c)) {
        while (length < 47 && IsAlnum(p[length])) {
            t.text[length] = p[length];
            ++length;
        }
        t.code = kTokIdent;
    } else if ((c >= u'0' && c <= u'9') || c == u'$' || c == u'#') {
        const WCHAR* digits = p;
        int base = 10;
        if (c == u'$' || c == u'#') {
            base = 16;
            ++digits;
        } else if (c == u'0' && (p[1] == u'x' || p[1] == u'X')) {
            base = 16;
            digits += 2;
        } else if (c == u'0' && (p[1] == u'b' || p[1] == u'B')) {
            base = 2;
            digits += 2;
        }
        const WCHAR* end = digits;
        t.value = ScanDigits(digits, base, &end);
        t.code = kTokNumber;
        char decimal[16];
        std::snprintf(decimal, sizeof decimal, "%d", static_cast<int>(t.value));
        for (int i = 0; decimal[i]; ++i) t.text[i] = static_cast<WCHAR>(decimal[i]);
        length = static_cast<int>(end - p);
    } else {
        switch (c) {
        case u':': case u'?': case u'~': case u'(': case u')': case u'-': case u'+':
        case u'*': case u'/': case u'%': case u'^':
            t.code = c;
            length = 1;
            break;
        case u'!': case u'>': case u'<': case u'&': case u'|': case u'=': {
            const WCHAR d = p[1];
            length = 2;
            if (c == u'=' && d == u'=') t.code = kTokEq;
            else if (c == u'!' && d == u'=') t.code = kTokNotEq;
            else if (c == u'&' && d == u'&') t.code = kTokLogAnd;
            else if (c == u'|' && d == u'|') t.code = kTokLogOr;
            else if (c == u'>' && d == u'>') t.code = kTokShr;
            else if (c == u'>' && d == u'=') t.code = kTokGreaterEq;
            else if (c == u'<' && d == u'<') t.code = kTokShl;
            else if (c == u'<' && d == u'=') t.code = kTokLessEq;
            else {
                t.code = c;
                length = 1;
            }
            break;
        }
        default:
            return FALSE;
        }
        t.text[0] = c;
        if (length == 2) t.text[1] = p[1];
    }
    m_cached = t;
    m_tokenEnd = m_pos + length;
    if (out) *out = m_cached;
    return TRUE;
}

void CExprLexer::Advance() {
    if (m_cached.code != 0) m_pos = m_tokenEnd;
    m_cached = CExprToken();
    SkipSpace();
}

BOOL CExprLexer::Next(CExprToken* out) {
    const BOOL got = Peek(out);
    Advance();
    return got;
}

void CExprLexer::Rewind() {
    m_cached = CExprToken();
    m_pos = 0;
    m_tokenEnd = -1;
    SkipSpace();
}

// The parser.

BOOL CExprParser::Parse(int symbol) {
    if (m_depth >= kMaxDepth) {
        ReportExprError(m_lexer, kExprInvalid);
        return FALSE;
    }
    struct DepthGuard {
        int& d;
        explicit DepthGuard(int& depth) : d(depth) { ++d; }
        ~DepthGuard() { --d; }
    } guard(m_depth);

    int row = 0;
    while (kGrammar[row].symbol != symbol) {
        if (kGrammar[row].symbol == kSymNone) return FALSE;
        ++row;
    }
    CExprToken token;
    m_lexer->Peek(&token);
    for (;; ++row) {
        const Row& r = kGrammar[row];
        if (r.symbol != symbol) return FALSE;
        if (IsTerminal(r.first) && r.first != token.code) continue;
        if (IsTerminal(r.first)) {
            m_lexer->Advance();
        } else if (r.first != 0) {
            if (!Parse(r.first)) return FALSE;
        }
        if (r.second == kSymNone || Parse(r.second)) {
            if (r.emits != 0 && !m_out->Append(r.emits, token)) {
                ReportExprError(m_lexer, kExprInvalid);
                return FALSE;
            }
            return TRUE;
        }
        if (IsTerminal(r.first)) {
            ReportExprError(m_lexer, r.message ? r.message : kExprInvalid);
            return FALSE;
        }
    }
}

BOOL ParseFormulaHeader(CExprParser* parser, CExprLexer* lexer, WCHAR* name) {
    CExprToken target, assign;
    if (!lexer->Next(&target) || target.code != kTokIdent || !lexer->Next(&assign) || assign.code != kTokAssign) {
        lexer->Rewind();
        return FALSE;
    }
    std::memcpy(name, target.text, sizeof target.text);
    return parser->Parse(kSymStart) && lexer->AtEnd();
}

// Programs.

CExprProgram& CExprProgram::Buffer(CPanel* owner) {
    static CExprProgram buffer(nullptr);
    buffer.Clear();
    buffer.m_owner = owner;
    buffer.m_items = g_buffer;
    buffer.m_capacity = kBufferItems;
    buffer.m_shared = TRUE;
    return buffer;
}

CVariable* CExprProgram::GetItemVariable(int i) const {
    return m_items[i].code == kTokIdent ? reinterpret_cast<CVariable*>(m_items[i].operand) : nullptr;
}

BOOL CExprProgram::Append(int code, const CExprToken& token) {
    if (m_count >= m_capacity) return FALSE;
    CExprItem item{code, 0};
    if (code == kTokNumber) {
        item.operand = token.value;
    } else if (code == kTokIdent) {
        CVariable* v = m_owner ? m_owner->GetOrCreateVariable(token.text) : nullptr;
        if (!v) return FALSE;
        v->OnLinked();
        item.operand = reinterpret_cast<intptr_t>(v);
    }
    m_items[m_count++] = item;
    return TRUE;
}

CExprProgram* CExprProgram::Detach() {
    CExprProgram* copy = new (std::nothrow) CExprProgram(m_owner);
    if (!copy) return nullptr;
    if (m_count > 0) {
        copy->m_items = new (std::nothrow) CExprItem[m_count];
        if (!copy->m_items) {
            delete copy;
            return nullptr;
        }
        std::memcpy(copy->m_items, m_items, sizeof(CExprItem) * m_count);
    }
    copy->m_capacity = copy->m_count = m_count;
    // The variable references now belong to the copy.
    m_count = 0;
    if (!m_shared) {
        delete[] m_items;
        m_items = nullptr;
        m_capacity = 0;
    }
    m_alias = nullptr;
    copy->FoldConstants();
    return copy;
}

void CExprProgram::Clear() {
    // Taken out first: a variable's last reference frees it, and it must not be read again.
    const int count = m_count;
    m_count = 0;
    m_alias = nullptr;
    for (int i = 0; i < count; ++i)
        if (m_items[i].code == kTokIdent && m_items[i].operand)
            reinterpret_cast<CVariable*>(m_items[i].operand)->OnUnlinked();
    if (!m_shared) {
        delete[] m_items;
        m_items = nullptr;
        m_capacity = 0;
    }
}

BOOL CExprProgram::Evaluate(int* result, int from, int to) const {
    if (to < 0 || to > m_count) to = m_count;
    int sp = 0;
    int* s = g_stack;
    for (int i = from; i < to; ++i) {
        if (sp > kStackValues - 1) return FALSE;
        const CExprItem& it = m_items[i];
        switch (it.code) {
        case kTokNumber:
            s[sp++] = static_cast<int32_t>(it.operand);
            break;
        case kTokIdent:
            s[sp++] = it.operand ? reinterpret_cast<CVariable*>(it.operand)->GetValue() : 0;
            break;
        case kTokNot: case kTokCompl: case kTokNeg:
            if (sp > 0) s[sp - 1] = ApplyUnary(it.code, s[sp - 1]);
            break;
        case kTokQuestion:
            if (sp > 2) {
                s[sp - 3] = s[sp - 3] ? s[sp - 2] : s[sp - 1];
                sp -= 2;
            }
            break;
        default:
            if (IsBinary(it.code) && sp > 1) {
                s[sp - 2] = ApplyBinary(it.code, s[sp - 2], s[sp - 1]);
                --sp;
            }
            break;
        }
    }
    if (sp != 1) return FALSE;
    if (result) *result = s[0];
    return TRUE;
}

BOOL CExprProgram::GetValue(int* result) const {
    if (m_alias) {
        if (result) *result = reinterpret_cast<CDependent*>(m_alias)->GetValue();
        return TRUE;
    }
    return Evaluate(result, 0, -1);
}

void CExprProgram::SetAlias() {
    if (m_count == 1 && m_items[0].code == kTokIdent) m_alias = GetItemVariable(0);
}

BOOL CExprProgram::IsConstant() const { return m_count == 1 && m_items[0].code == kTokNumber; }

void CExprProgram::LinkInputs(CDependent* dependent) const {
    for (int i = 0; i < m_count; ++i)
        if (CVariable* v = GetItemVariable(i)) dependent->Link(v, CDependent::Input);
}

void CExprProgram::FoldConstants() {
    auto remove = [this](int at, int n) {
        std::memmove(m_items + at, m_items + at + n, sizeof(CExprItem) * (m_count - at - n));
        m_count -= n;
    };
    for (bool changed = true; changed;) {
        changed = false;
        for (int i = 0; i < m_count && !changed; ++i) {
            const int code = m_items[i].code;
            const int next = i + 1 < m_count ? m_items[i + 1].code : 0;
            if (code == kTokNumber && IsUnary(next)) {
                m_items[i].operand = ApplyUnary(next, static_cast<int32_t>(m_items[i].operand));
                remove(i + 1, 1);
                changed = true;
            } else if (code == kTokNeg && next == kTokAdd) {
                m_items[i].code = kTokSub;
                remove(i + 1, 1);
                changed = true;
            } else if (code == kTokCompl && next == kTokCompl) {
                remove(i, 2);
                changed = true;
            } else if (code == kTokNumber && next == kTokNumber && i + 2 < m_count && IsBinary(m_items[i + 2].code)) {
                m_items[i].operand = ApplyBinary(m_items[i + 2].code, static_cast<int32_t>(m_items[i].operand),
                                                 static_cast<int32_t>(m_items[i + 1].operand));
                remove(i + 1, 2);
                changed = true;
            }
        }
    }
}

// The error record.

void ResetExprError() {
    g_error.flag = FALSE;
    g_error.position = -1;
    g_error.tokenEnd = -1;
}

void ReportExprError(const CExprLexer* lexer, UINT messageId) {
    const int position = lexer ? lexer->GetPosition() : -1;
    if (position > g_error.position) {
        g_error.message = messageId;
        g_error.position = position;
        g_error.tokenEnd = lexer->HasToken() ? lexer->GetTokenEnd() : position;
    } else if (!lexer && g_error.position < 0) {
        g_error.message = messageId;
    }
    g_error.flag = TRUE;
}

BOOL GetExprError(int* position, int* tokenEnd) {
    if (g_error.flag) {
        if (position) *position = g_error.position;
        if (tokenEnd) *tokenEnd = g_error.tokenEnd;
    }
    return g_error.flag;
}

UINT GetExprErrorMessage() { return g_error.message; }
