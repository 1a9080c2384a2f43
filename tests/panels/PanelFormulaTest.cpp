// Variables, expressions and formulas of a panel as an author uses them: names that come and go
// with the texts that mention them, values that follow in one propagation, and loops.
#include <gtest/gtest.h>

#include <vector>

#include "panels/Panel.h"
#include "panels/PanelExpr.h"
#include "panels/PanelValues.h"

namespace {

// Compiles a text that must be valid. The caller owns the result and deletes it while the panel
// still lives, because the panel frees whatever is left in it. A failure is only recorded, since
// ASSERT cannot be used in a function that returns a value, and the pointer may then be null.
CExpression* Expr(CPanel& panel, const WCHAR* text) {
    ResetExprError();
    CExpression* e = nullptr;
    EXPECT_TRUE(CompileExpression(&panel, text, &e)) << "expression did not compile";
    return e;
}

// The same for a formula, with the same ownership. The error is reset first so that an earlier
// failure is not taken for this one.
CFormula* Formula(CPanel& panel, const WCHAR* text) {
    ResetExprError();
    CFormula* f = nullptr;
    EXPECT_TRUE(CompileFormula(&panel, text, &f)) << "formula did not compile";
    return f;
}

TEST(PanelFormula, APlainNameIsTheVariableItself) {
    CPanel panel;
    CExpression* e = Expr(panel, u"vol");
    CVariable* vol = panel.FindVariable(u"VOL");
    ASSERT_NE(vol, nullptr);
    // For a bare name the expression hands out the variable itself, which also makes it something
    // that can be assigned to. A computed text such as "vol * 2" has no shared variable.
    EXPECT_EQ(e->IsShared(), vol);
    EXPECT_EQ(e->GetAssignTarget(), vol);
    vol->SetValue(33, TRUE, nullptr, FALSE);
    EXPECT_EQ(e->GetValue(), 33);
    delete e;
}

TEST(PanelFormula, AnExpressionFollowsItsVariable) {
    CPanel panel;
    CExpression* e = Expr(panel, u"vol * 2");
    CVariable* vol = panel.FindVariable(u"vol");
    ASSERT_NE(vol, nullptr);
    EXPECT_EQ(e->IsShared(), nullptr);
    // Inputs are counted from 1.
    EXPECT_EQ(e->GetInput(1), vol);
    vol->SetValue(5, TRUE, nullptr, FALSE);
    // The stored value is read here, so the 10 must already have arrived through the SetValue call
    // on the variable.
    EXPECT_EQ(e->GetStoredValue(), 10);
    delete e;
}

TEST(PanelFormula, AFormulaSetsItsTargetInOnePropagation) {
    CPanel panel;
    CFormula* f = Formula(panel, u"y = x * 2");
    // The reader mentions y and not x, so it can only change through the formula: x = 3 gives y =
    // 6, and that gives 7 here.
    CExpression* reader = Expr(panel, u"y + 1");
    CVariable* x = panel.FindVariable(u"x");
    CVariable* y = panel.FindVariable(u"y");
    ASSERT_TRUE(x && y);
    EXPECT_EQ(f->GetTarget(), y);
    x->SetValue(3, TRUE, nullptr, FALSE);
    EXPECT_EQ(y->GetValue(), 6);
    EXPECT_EQ(reader->GetStoredValue(), 7);
    delete reader;
    delete f;
}

TEST(PanelFormula, AFormulaMayReadItsOwnTarget) {
    CPanel panel;
    CFormula* f = Formula(panel, u"x = x + 1");
    CVariable* x = panel.FindVariable(u"x");
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(f->GetTarget(), x);
    // The index of the last input equals the link count. Finding x there shows that the target is
    // also one of the values the formula reads.
    EXPECT_EQ(f->GetInput(f->GetLinkCount()), x);
    delete f;
}

TEST(PanelFormula, WhatIsAFormulaAndWhatIsNot) {
    CPanel panel;
    struct Case {
        const WCHAR* text;
        bool formula;
        bool expression;
        UINT message;  // of the failed expression, else of the failed formula
    } const cases[] = {
        {u"x = 3", true, false, kExprInvalid},
        {u"x == 3", false, true, kExprInvalid},
        {u"   ", false, false, kExprEmpty},
        {u"", false, false, kExprEmpty},
        {u"3 = x", false, false, kExprInvalid},
        {u"x = ", false, false, kExprInvalid},
        {u"x = 1 +", false, false, kExprInvalid},
    };
    for (const Case& c : cases) {
        ResetExprError();
        // A null result pointer asks only whether the text compiles, and no object comes back to
        // be deleted.
        EXPECT_EQ(CompileFormula(&panel, c.text, nullptr) != FALSE, c.formula);
        // Saved now, because the reset and the second compile below replace the message.
        UINT formulaMessage = GetExprErrorMessage();
        ResetExprError();
        EXPECT_EQ(CompileExpression(&panel, c.text, nullptr) != FALSE, c.expression);
        // A text that fails both ways is checked by its expression message alone. The formula's
        // message counts only where the expression compiles, as with "x == 3".
        if (!c.expression) {
            EXPECT_EQ(GetExprErrorMessage(), c.message);
        } else if (!c.formula) {
            EXPECT_EQ(formulaMessage, c.message);
        }
    }
    // Checking a text alone leaves no variable behind.
    EXPECT_TRUE(panel.Variables().empty());
}

TEST(PanelFormula, VariablesLiveWhileSomethingMentionsThem) {
    CPanel panel;
    CExpression* a = Expr(panel, u"Vol + pan");
    CExpression* b = Expr(panel, u"VOL * 2");
    // Three different spellings appear in the two texts, but Vol and VOL are one variable, so the
    // panel holds two.
    ASSERT_EQ(panel.Variables().size(), 2u);
    EXPECT_EQ(panel.Variables()[0]->GetName(), std::u16string(u"pan"));  // sorted, case ignored
    // Only this expression mentions pan, so pan goes with it, while vol stays because the second
    // expression still uses it.
    delete a;
    ASSERT_EQ(panel.Variables().size(), 1u);
    EXPECT_EQ(panel.FindVariable(u"vol"), panel.Variables()[0]);
    EXPECT_EQ(panel.FindVariable(u"pan"), nullptr);
    delete b;
    EXPECT_TRUE(panel.Variables().empty());
    EXPECT_TRUE(panel.Expressions().empty());

    CFormula* f = Formula(panel, u"out = in");
    // The assigned name counts as a mention just like the one that is read, so both variables
    // exist with no expression around.
    EXPECT_EQ(panel.Variables().size(), 2u);
    EXPECT_EQ(panel.Formulas().size(), 1u);
    delete f;
    EXPECT_TRUE(panel.Variables().empty());
    EXPECT_TRUE(panel.Formulas().empty());
}

TEST(PanelFormula, AnAbortedUpdateLeavesTheOthersFollowing) {
    CPanel panel;
    // The first reader is prepared before the second fails: 300 values overflow the stack.
    CExpression* good = Expr(panel, u"v * 2");
    // Operators of one level group to the right, so no addition can run until all 300 values are
    // on the stack. The text still compiles, and it fails only when evaluated.
    std::u16string tooDeep = u"v";
    for (int i = 1; i < 300; ++i) tooDeep += u" + v";
    CExpression* bad = Expr(panel, tooDeep.c_str());
    CVariable* v = panel.FindVariable(u"v");
    ASSERT_NE(v, nullptr);
    v->SetValue(1, TRUE, nullptr, FALSE);
    EXPECT_EQ(good->GetStoredValue(), 2);
    // A second change shows that the aborted update left nothing behind that would stop the good
    // expression from following: 5 * 2 = 10.
    v->SetValue(5, TRUE, nullptr, FALSE);
    EXPECT_EQ(good->GetStoredValue(), 10);
    // Removing the failing expression must not disturb the other follower of v either, so 6 still
    // gives 12.
    delete bad;
    v->SetValue(6, TRUE, nullptr, FALSE);
    EXPECT_EQ(good->GetStoredValue(), 12);
    delete good;
}

TEST(PanelFormula, FormulasThatFeedEachOtherForeverStopWithAMessage) {
    CPanel panel;
    std::vector<UINT> messages;
    panel.SetMessageSink([&](UINT id) { messages.push_back(id); });
    CFormula* f = Formula(panel, u"a = b + 1");
    CFormula* g = Formula(panel, u"b = a + 1");
    CExpression* show = Expr(panel, u"a");
    // Setting a to 1 makes b 2, which makes a 3, then b 4, and so on without end. The propagation
    // has to give up by itself and report this once, not once per round.
    panel.FindVariable(u"a")->SetValue(1, TRUE, nullptr, FALSE);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], kPanelValuesNeverSettle);
    // A loop that settles goes through without a word.
    CFormula* h = Formula(panel, u"c = d & 1");
    CFormula* k = Formula(panel, u"d = c | 2");
    // With c = 1, d becomes 1 | 2 = 3, and c becomes 3 & 1 = 1 again. Nothing changes any more, so
    // the loop ends and the message count stays at one.
    panel.FindVariable(u"c")->SetValue(1, TRUE, nullptr, FALSE);
    EXPECT_EQ(messages.size(), 1u);
    EXPECT_EQ(panel.FindVariable(u"d")->GetValue(), 3);
    EXPECT_EQ(panel.FindVariable(u"c")->GetValue(), 1);
    delete show;
    delete f;
    delete g;
    delete h;
    delete k;
    EXPECT_TRUE(panel.Variables().empty());
}

TEST(PanelFormula, ThePanelFreesWhatIsLeft) {
    // Leak checks in the sanitizer build see anything this leaves.
    auto* panel = new CPanel;
    // The returned pointers are dropped on purpose, which leaves the panel as the only owner of
    // the expression and the formula.
    Expr(*panel, u"a + b");
    Formula(*panel, u"c = a");
    // No text mentions this variable, so deleting an expression or a formula would never release
    // it; only the panel can.
    panel->GetOrCreateVariable(u"unused");
    delete panel;
}

}  // namespace
