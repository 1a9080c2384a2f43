// Feeds arbitrary bytes to the panels' expression language, as the texts a panel file brings:
// each line is tried as a formula and as an expression, the results are evaluated and a value
// change is propagated through them. Any outcome but a crash, a sanitizer report or a hang is
// fine; a panel freed at the end must leave no variable behind.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "panels/Panel.h"
#include "panels/PanelExpr.h"
#include "panels/PanelValues.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
    std::vector<std::u16string> lines(1);
    // Two bytes a unit, so any character can come in; a line feed unit ends a line.
    for (size_t i = 0; i + 1 < size && lines.size() <= 32; i += 2) {
        const char16_t c = static_cast<char16_t>(data[i] | data[i + 1] << 8);
        if (c == u'\n')
            lines.emplace_back();
        else if (c != 0)
            lines.back() += c;
    }
    {
        CPanel panel;
        std::vector<CDependent*> nodes;
        for (const std::u16string& line : lines) {
            ResetExprError();
            CFormula* f = nullptr;
            if (CompileFormula(&panel, line.c_str(), &f)) {
                nodes.push_back(f);
                continue;
            }
            ResetExprError();
            CExpression* e = nullptr;
            if (CompileExpression(&panel, line.c_str(), &e)) {
                nodes.push_back(e);
                (void)e->GetValue();
            }
            int position = 0, end = 0;
            if (GetExprError(&position, &end) && (position > static_cast<int>(line.size()) || end > static_cast<int>(line.size())))
                __builtin_trap();
        }
        const std::vector<CVariable*> variables = panel.Variables();
        int value = 1;
        for (CVariable* v : variables) v->SetValue(value++, TRUE, nullptr, FALSE);
        for (CDependent* n : nodes) delete n;
        if (!panel.Variables().empty()) __builtin_trap();
    }
    return 0;
}
