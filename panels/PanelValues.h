// The value nodes of a panel: named variables, compiled expressions that follow their inputs,
// and formulas that keep a variable equal to an expression.
#pragma once

#include <string>

#include "panels/Dependent.h"

class CExprProgram;

class CVariable : public CDependent {
public:
    CVariable(CPanel* panel, const WCHAR* name);
    ~CVariable() override;

    int OnLinked() override { return static_cast<int>(++m_refs); }
    int OnUnlinked() override;
    BOOL SetValue(int value, BOOL notify, CDependent* origin, BOOL force) override;
    CDependent* GetAssignTarget() override { return this; }
    CDependent* IsShared() override { return this; }
    BOOL IsVariable() override { return TRUE; }
    int GetKind() override { return KindVariable; }
    const WCHAR* GetName() override { return m_name.c_str(); }
    DWORD GetRefCount() const { return m_refs; }

private:
    std::u16string m_name;
    DWORD m_refs = 0;
};

class CExpression : public CDependent {
public:
    explicit CExpression(CPanel* panel);
    ~CExpression() override;

    CDependent* GetAssignTarget() override;
    CDependent* IsShared() override { return GetAssignTarget(); }
    BOOL IsConstant() override;
    int GetKind() override { return KindExpression; }
    BOOL BeginUpdate() override;
    int GetValue() override;

    void SetProgram(CExprProgram* program);
    const CExprProgram* GetProgram() const { return m_program; }

private:
    CExprProgram* m_program = nullptr;
};

class CFormula : public CDependent {
public:
    explicit CFormula(CPanel* panel);
    ~CFormula() override;

    CDependent* GetAssignTarget() override { return m_target; }
    int GetKind() override { return KindFormula; }
    BOOL BeginUpdate() override;
    int GetValue() override;

    void SetTarget(CVariable* target);
    CVariable* GetTarget() const { return m_target; }
    void SetProgram(CExprProgram* program);
    const CExprProgram* GetProgram() const { return m_program; }

private:
    CVariable* m_target = nullptr;
    CExprProgram* m_program = nullptr;
};

// Empty, null or only white space.
BOOL IsBlankText(const WCHAR* text);

// Compile a text into a new node owned by the caller; without a destination the text is only
// checked. Failures leave the error record filled (ResetExprError before each attempt).
BOOL CompileExpression(CPanel* panel, const WCHAR* text, CExpression** out);
BOOL CompileFormula(CPanel* panel, const WCHAR* text, CFormula** out);
