// A control panel as its values see it: the variables it names, its live expressions and
// formulas, the project time its updates are stamped with and the place its messages go.
#pragma once

#include <functional>
#include <set>
#include <vector>

#include "platform/win/Types.h"

class CDependent;
class CVariable;
class CExpression;
class CFormula;

// The panel's values kept changing each other and the update was stopped.
const UINT kPanelValuesNeverSettle = 29230;

class CPanel {
public:
    CPanel() = default;
    ~CPanel();
    CPanel(const CPanel&) = delete;
    CPanel& operator=(const CPanel&) = delete;

    // Names compare without regard to case; a new name makes a variable nothing holds yet.
    CVariable* GetOrCreateVariable(const WCHAR* name);
    CVariable* FindVariable(const WCHAR* name) const;
    const std::vector<CVariable*>& Variables() const { return m_variables; }
    const std::set<CExpression*>& Expressions() const { return m_expressions; }
    const std::set<CFormula*>& Formulas() const { return m_formulas; }

    // The project's current time in ticks; 0 while the panel is bound to no project.
    DWORD GetNowTicks() const { return m_nowTicks ? m_nowTicks() : 0; }
    void SetNowTicksSource(std::function<DWORD()> source) { m_nowTicks = std::move(source); }

    // A message for the user, by string id; the panel's host shows it.
    void ReportMessage(UINT id);
    void SetMessageSink(std::function<void(UINT)> sink) { m_messages = std::move(sink); }

    // Kept by the value nodes themselves.
    void AddVariable(CVariable* v);
    void RemoveVariable(CVariable* v);
    void AddExpression(CExpression* e) { m_expressions.insert(e); }
    void RemoveExpression(CExpression* e) { m_expressions.erase(e); }
    void AddFormula(CFormula* f) { m_formulas.insert(f); }
    void RemoveFormula(CFormula* f) { m_formulas.erase(f); }

    static int CompareNames(const WCHAR* a, const WCHAR* b);

private:
    std::vector<CVariable*> m_variables;  // sorted by name
    std::set<CExpression*> m_expressions;
    std::set<CFormula*> m_formulas;
    std::function<DWORD()> m_nowTicks;
    std::function<void(UINT)> m_messages;
};
