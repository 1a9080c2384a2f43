/*
 * Keeps a panel's values up to date and turns text into the nodes that compute them. A changed
 * variable pushes its value straight to the variables and widgets that read it, and marks other
 * readers dirty so that they recompute through BeginUpdate. A formula's update ends in SetValue on
 * its target variable, which carries the result on to that variable's own readers. The nodes
 * register with their panel on construction and leave it on destruction, and expressions and
 * formulas own their compiled programs.
 */
#include "panels/PanelValues.h"

#include <cwctype>
#include <new>

#include "panels/Panel.h"
#include "panels/PanelExpr.h"

// Variables.

CVariable::CVariable(CPanel* panel, const WCHAR* name) : CDependent(panel), m_name(name ? name : u"") {
    if (panel) panel->AddVariable(this);
}

CVariable::~CVariable() {
    if (m_owner) m_owner->RemoveVariable(this);
}

// Drops one reference, and the last one deletes the object, so a caller must not touch the
// variable after a return of 0. A variable that was never linked has a count of 0 and is left
// alone instead of wrapping round.
int CVariable::OnUnlinked() {
    if (m_refs == 0) return 0;
    if (--m_refs == 0) {
        delete this;
        return 0;
    }
    return static_cast<int>(m_refs);
}

BOOL CVariable::SetValue(int value, BOOL notify, CDependent* origin, BOOL force) {
    // The early return also ends a push that comes back round a ring of variables, since m_value
    // is already stored by the time the readers are called.
    if (value == m_value) return FALSE;
    MarkDirty();
    m_value = value;
    // The value goes straight to the readers: variables and widgets take it now, the computed
    // nodes recompute in the next wave.
    for (int i = 1; i <= GetLinkCount(); ++i) {
        // Links are numbered from 1, and a link without an output gives null.
        CDependent* reader = GetOutput(i);
        if (!reader) continue;
        switch (reader->GetKind()) {
        case KindVariable: reader->SetValue(value, FALSE, nullptr, force); break;
        case KindWidget: reader->OnVariablePushed(this, value, force); break;
        default: reader->MarkDirty(); break;
        }
    }
    // Readers were pushed to with notify FALSE, so one change starts at most one propagation, from
    // the variable first set.
    if (notify) Propagate(m_owner, origin);
    return TRUE;
}

// Expressions.

CExpression::CExpression(CPanel* panel) : CDependent(panel) {
    if (panel) panel->AddExpression(this);
}

CExpression::~CExpression() {
    SetProgram(nullptr);
    if (m_owner) m_owner->RemoveExpression(this);
}

void CExpression::SetProgram(CExprProgram* program) {
    // Setting the same program again must not delete it, as it is the one being kept.
    if (m_program == program) return;
    delete m_program;
    m_program = program;
}

CDependent* CExpression::GetAssignTarget() {
    return m_program ? reinterpret_cast<CDependent*>(m_program->GetAlias()) : nullptr;
}

BOOL CExpression::IsConstant() { return m_program && m_program->IsConstant(); }

// Evaluates the program afresh and leaves the stored m_value alone; a missing program or a failed
// evaluation reads as 0.
int CExpression::GetValue() {
    int v = 0;
    if (!m_program || !m_program->GetValue(&v)) return 0;
    return v;
}

BOOL CExpression::BeginUpdate() {
    if (!m_dirty || m_updating || !m_program) return FALSE;
    // Cleared before evaluating, so a mark that arrives during the evaluation is not lost.
    m_dirty = FALSE;
    m_updating = TRUE;
    int v = 0;
    if (!m_program->GetValue(&v)) return FALSE;
    // Outputs are marked only on a real change, so a wave stops at a node whose result stayed the
    // same.
    if (v != m_value) {
        m_value = v;
        MarkOutputsDirty();
    }
    return TRUE;
}

// Formulas.

CFormula::CFormula(CPanel* panel) : CDependent(panel) {
    if (panel) panel->AddFormula(this);
}

CFormula::~CFormula() {
    // Released while the formula is still registered; if this was the last reference, the target
    // variable is deleted here and leaves the panel too.
    SetTarget(nullptr);
    SetProgram(nullptr);
    if (m_owner) m_owner->RemoveFormula(this);
}

void CFormula::SetTarget(CVariable* target) {
    if (target == m_target) return;
    if (CVariable* old = m_target) {
        // The old target is forgotten and unlinked before its reference is dropped, because
        // OnUnlinked may delete it.
        m_target = nullptr;
        Unlink(old);
        old->OnUnlinked();
    }
    if (target) {
        // The variable reads the formula: the formula holds the Output side.
        target->Link(this, Input);
        target->OnLinked();
        m_target = target;
    }
}

void CFormula::SetProgram(CExprProgram* program) {
    if (m_program == program) return;
    delete m_program;
    m_program = program;
}

int CFormula::GetValue() {
    int v = 0;
    if (!m_program || !m_program->GetValue(&v)) return 0;
    return v;
}

BOOL CFormula::BeginUpdate() {
    if (!m_dirty || m_updating || !m_program || !m_target) return FALSE;
    m_dirty = FALSE;
    m_updating = TRUE;
    int v = 0;
    if (m_program->GetValue(&v)) {
        m_value = v;
        // Pushed even when the result is unchanged, since the variable itself ignores an equal
        // value. With notify FALSE no new propagation starts from inside the update.
        m_target->SetValue(v, FALSE, nullptr, FALSE);
    }
    return TRUE;
}

// Compiling.

BOOL IsBlankText(const WCHAR* text) {
    if (!text) return TRUE;
    for (; *text; ++text)
        if (!std::iswspace(static_cast<wint_t>(*text))) return FALSE;
    return TRUE;
}

BOOL CompileExpression(CPanel* panel, const WCHAR* text, CExpression** out) {
    if (out) *out = nullptr;
    if (IsBlankText(text)) {
        ReportExprError(nullptr, kExprEmpty);
        return FALSE;
    }
    CExprProgram& buffer = CExprProgram::Buffer(panel);
    CExprLexer lexer(text);
    CExprParser parser(&lexer, &buffer);
    // Parsing must also use up the whole text: a valid expression with something left behind it is
    // refused.
    if (!parser.Parse(kSymStart) || !lexer.AtEnd()) {
        ReportExprError(&lexer, kExprInvalid);
        buffer.Clear();
        return FALSE;
    }
    if (!out) {
        buffer.Clear();
        return TRUE;
    }
    CExpression* e = new (std::nothrow) CExpression(panel);
    // The program is taken out of the panel's buffer only once there is a node to own it.
    CExprProgram* program = e ? buffer.Detach() : nullptr;
    if (!program) {
        delete e;
        buffer.Clear();
        ReportExprError(nullptr, kExprOutOfMemory);
        return FALSE;
    }
    // The parser has run the lexer to the end, so it is rewound to look at the first token. Only a
    // text that begins with an identifier gets an alias, which is what GetAssignTarget later asks
    // for.
    lexer.Rewind();
    CExprToken first;
    if (lexer.Peek(&first) && first.code == kTokIdent) program->SetAlias();
    e->SetProgram(program);
    program->LinkInputs(e);
    buffer.Clear();
    *out = e;
    return TRUE;
}

BOOL CompileFormula(CPanel* panel, const WCHAR* text, CFormula** out) {
    if (out) *out = nullptr;
    CExprProgram& buffer = CExprProgram::Buffer(panel);
    CExprLexer lexer(text);
    CExprParser parser(&lexer, &buffer);
    WCHAR name[48] = {};
    if (!ParseFormulaHeader(&parser, &lexer, name)) {
        ReportExprError(&lexer, kExprInvalid);
        buffer.Clear();
        return FALSE;
    }
    if (!out) {
        buffer.Clear();
        return TRUE;
    }
    CFormula* f = new (std::nothrow) CFormula(panel);
    // The variable is looked up or created only after the text has parsed, so a faulty formula, or
    // one that is merely checked, adds no variable to the panel.
    CVariable* target = f && panel ? panel->GetOrCreateVariable(name) : nullptr;
    CExprProgram* program = target ? buffer.Detach() : nullptr;
    if (!program) {
        // SetTarget has not run yet, so deleting the formula does not touch the target's reference
        // count.
        delete f;
        buffer.Clear();
        // A target that only this attempt made goes again.
        if (target && target->GetRefCount() == 0) delete target;
        ReportExprError(nullptr, kExprOutOfMemory);
        return FALSE;
    }
    f->SetTarget(target);
    f->SetProgram(program);
    program->LinkInputs(f);
    buffer.Clear();
    *out = f;
    return TRUE;
}
