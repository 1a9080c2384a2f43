// The panels' values at the sizes a large panel reaches: one change carried through 500 widgets
// bound to one variable and through a chain of 200 formulas, each beside a plain loop setting as
// many ints; and a 1,000-token expression evaluated beside a plain loop over its own postfix.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench/BenchGoal.h"
#include "panels/Panel.h"
#include "panels/PanelExpr.h"
#include "panels/PanelValues.h"
#include "panels/Widget.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

// The reference: as many ints set one after another, read back so the loop stays.
double PlainSets(int n, int value) {
    // Static, so the vector is built once and before t0, and no call times the allocation. Its
    // 1,000 ints bound n; the callers pass 500 and 200.
    static std::vector<int> ints(1000);
    const auto t0 = Clock::now();
    for (int i = 0; i < n; ++i) ints[static_cast<size_t>(i)] = value + i;
    benchmark::DoNotOptimize(ints.data());
    benchmark::ClobberMemory();
    return Seconds(t0, Clock::now());
}

void BM_PropagateThroughWidgets(benchmark::State& state) {
    CPanel panel;
    CWCluster* root = static_cast<CWCluster*>(CreateWidget(kWidgetCluster, &panel, nullptr));
    for (int i = 0; i < 500; ++i) {
        CWidget* w = CreateWidget(kWidgetKnob, &panel, root);
        w->SetPosition(i * 2, 0, 32, 48);
        // The name is what ties these 500 knobs to the variable looked up below, so the two
        // spellings must match.
        w->SetSource(u"level");
    }
    CVariable* level = panel.FindVariable(u"level");
    double work = 0, reference = 0;
    int v = 0;
    for (auto _ : state) {
        // Runs 1 to 127, then 0, so each pass sets a number other than the last and there is a
        // change to carry.
        v = (v + 1) & 127;
        const auto t0 = Clock::now();
        level->SetValue(v, TRUE, nullptr, FALSE);
        work += Seconds(t0, Clock::now());
        reference += PlainSets(500, v);
    }
    benchmark::DoNotOptimize(root->Children().back()->GetValue());
    benchgoal::ReportWithin(state, "propagate_ms", work, "ints_ms", reference, 300);
    // Created without a parent, so it is deleted by hand here, while the panel it was made on
    // still exists.
    delete root;
}
BENCHMARK(BM_PropagateThroughWidgets);

void BM_PropagateThroughFormulaChain(benchmark::State& state) {
    CPanel panel;
    std::vector<CFormula*> chain;
    // Each formula reads the variable the one before it sets, from x1 = x0 + 1 up to x200 = x199 +
    // 1.
    for (int i = 1; i <= 200; ++i) {
        char text[48];
        std::snprintf(text, sizeof text, "x%d = x%d + 1", i, i - 1);
        const std::u16string wide(text, text + std::strlen(text));
        CFormula* f = nullptr;
        CompileFormula(&panel, wide.c_str(), &f);
        chain.push_back(f);
    }
    CVariable* first = panel.FindVariable(u"x0");
    CVariable* last = panel.FindVariable(u"x200");
    double work = 0, reference = 0;
    int v = 0;
    for (auto _ : state) {
        ++v;
        const auto t0 = Clock::now();
        first->SetValue(v, TRUE, nullptr, FALSE);
        work += Seconds(t0, Clock::now());
        reference += PlainSets(200, v);
    }
    // Nothing runs between the last SetValue and this read, so that call must have carried the
    // change down the whole chain before returning. With v at 7, x200 has to hold 207.
    if (last->GetValue() != v + 200) state.SkipWithError("the chain did not settle in one propagation");
    benchgoal::ReportWithin(state, "chain_ms", work, "ints_ms", reference, 300);
    for (CFormula* f : chain) delete f;
}
BENCHMARK(BM_PropagateThroughFormulaChain);

// The postfix, evaluated by a loop that knows only the operators this text uses.
int PlainPostfix(const CExprProgram& p, int a) {
    // Operands are pushed; an operator drops the top slot and folds it into the one below. With a
    // = 2, "a * 3 + 1" goes 2, 3, then 6, then 6, 1, then 7. Every identifier is read as a, so the
    // text may use no other variable. 256 slots suffice even if all 125 group results were waiting
    // at once.
    int stack[256];
    int sp = 0;
    for (int i = 0; i < p.GetCount(); ++i) {
        const CExprItem& it = p.GetItem(i);
        switch (it.code) {
        case kTokNumber: stack[sp++] = static_cast<int>(it.operand); break;
        case kTokIdent: stack[sp++] = a; break;
        case kTokMul: --sp, stack[sp - 1] *= stack[sp]; break;
        case kTokAdd: --sp, stack[sp - 1] += stack[sp]; break;
        case kTokXor: --sp, stack[sp - 1] ^= stack[sp]; break;
        }
    }
    return stack[0];
}

void BM_ExpressionOfAThousandTokens(benchmark::State& state) {
    CPanel panel;
    // 125 groups of seven tokens joined by "^": 1,000 tokens.
    std::u16string text;
    for (int i = 0; i < 125; ++i) {
        if (i) text += u" ^ ";
        text += u"(a * 3 + " + std::u16string(1, static_cast<char16_t>(u'1' + i % 9)) + u")";
    }
    ResetExprError();
    CExpression* e = nullptr;
    if (!CompileExpression(&panel, text.c_str(), &e)) {
        state.SkipWithError("the expression did not compile");
        return;
    }
    CVariable* a = panel.FindVariable(u"a");
    double work = 0, reference = 0;
    int v = 0, sum = 0;
    for (auto _ : state) {
        // Set before t0, so the timed span holds the evaluation alone.
        a->SetValue(++v, FALSE, nullptr, FALSE);
        const auto t0 = Clock::now();
        sum += e->GetValue();
        const auto t1 = Clock::now();
        // Takes off what the plain loop gets for the same v, so sum returns to 0 after each pass
        // on which both agree.
        sum -= PlainPostfix(*e->GetProgram(), v);
        reference += Seconds(t1, Clock::now());
        work += Seconds(t0, t1);
    }
    if (sum != 0) state.SkipWithError("the evaluator and the plain loop disagree");
    benchgoal::ReportWithin(state, "evaluate_ms", work, "postfix_ms", reference, 6);
    delete e;
}
BENCHMARK(BM_ExpressionOfAThousandTokens);

}  // namespace

BENCHMARK_MAIN();
