#include "panels/Panel.h"

#include <algorithm>
#include <cwctype>
#include <new>

#include "panels/PanelEvent.h"
#include "panels/PanelValues.h"
#include "panels/Widget.h"

CPanel::~CPanel() {
    // Expressions and formulas give back their variables; what is left is freed with the panel.
    while (!m_expressions.empty()) delete *m_expressions.begin();
    while (!m_formulas.empty()) delete *m_formulas.begin();
    while (!m_variables.empty()) delete m_variables.back();
}

int CPanel::CompareNames(const WCHAR* a, const WCHAR* b) {
    for (;; ++a, ++b) {
        const wint_t x = std::towlower(static_cast<wint_t>(*a));
        const wint_t y = std::towlower(static_cast<wint_t>(*b));
        if (x != y) return x < y ? -1 : 1;
        if (!x) return 0;
    }
}

CVariable* CPanel::FindVariable(const WCHAR* name) const {
    auto it = std::lower_bound(m_variables.begin(), m_variables.end(), name,
                               [](CVariable* v, const WCHAR* n) { return CompareNames(v->GetName(), n) < 0; });
    return it != m_variables.end() && CompareNames((*it)->GetName(), name) == 0 ? *it : nullptr;
}

CVariable* CPanel::GetOrCreateVariable(const WCHAR* name) {
    if (!name || !*name) return nullptr;
    if (CVariable* v = FindVariable(name)) return v;
    return new (std::nothrow) CVariable(this, name);
}

void CPanel::AddVariable(CVariable* v) {
    auto it = std::lower_bound(m_variables.begin(), m_variables.end(), v, [](CVariable* a, CVariable* b) {
        return CompareNames(a->GetName(), b->GetName()) < 0;
    });
    m_variables.insert(it, v);
}

void CPanel::RemoveVariable(CVariable* v) {
    auto it = std::find(m_variables.begin(), m_variables.end(), v);
    if (it != m_variables.end()) m_variables.erase(it);
}

void CPanel::ReportMessage(UINT id) {
    if (m_messages) m_messages(id);
}

BOOL CPanel::Send(int mode, int target, const PanelEvent& event) const {
    if (!m_output || target < 0) return FALSE;
    m_output(mode, target, event);
    return TRUE;
}

void CPanel::OnMidiEvent(const PanelEvent& event) {
    // Applying an event may propagate and so change the set; walk a copy.
    const std::vector<CAction*> actions(m_actions.begin(), m_actions.end());
    for (CAction* a : actions)
        if (m_actions.count(a) && a->MatchesEvent(event, -1)) a->ApplyEvent(event);
}
