// The panels' expression language as a panel author writes it: values of texts worked by hand,
// the postfix programs they compile to, and the errors with the position they point at.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "panels/Panel.h"
#include "panels/PanelExpr.h"
#include "panels/PanelValues.h"

namespace {

std::u16string U(const char* s) { return std::u16string(s, s + std::char_traits<char>::length(s)); }

struct Compiled {
    CExpression* e = nullptr;
    explicit Compiled(CPanel& panel, const std::u16string& text) {
        ResetExprError();
        CompileExpression(&panel, text.c_str(), &e);
    }
    ~Compiled() { delete e; }
};

// The program as a readable postfix line: numbers, lower-cased names and operator tokens.
std::string Postfix(const CExprProgram& p) {
    std::string out;
    for (int i = 0; i < p.GetCount(); ++i) {
        const CExprItem& it = p.GetItem(i);
        if (!out.empty()) out += ' ';
        if (it.code == kTokNumber) {
            out += std::to_string(static_cast<int>(it.operand));
        } else if (it.code == kTokIdent) {
            for (const WCHAR* n = p.GetItemVariable(i)->GetName(); *n; ++n) out += static_cast<char>(*n);
        } else if (it.code == kTokNeg) {
            out += "neg";
        } else if (it.code < 256) {
            out += static_cast<char>(it.code);
        } else {
            static const char* const kTwo[] = {"==", "<=", ">=", "!=", "&&", "||", "<<", ">>"};
            out += kTwo[it.code - 256];
        }
    }
    return out;
}

TEST(PanelExpression, ValuesOfTextsWorkedByHand) {
    struct Case {
        const char* text;
        int value;
    } const cases[] = {
        // Operators of one level group to the right, as stored panels expect.
        {"10 - 3 - 2", 9},
        {"100 / 10 / 5", 50},
        {"2 * 3 % 4", 6},
        {"(10 - 3) - 2", 5},
        {"1 + 2 * 3", 7},
        {"7 / 0", 2147483647},
        {"7 % 0", 2147483647},
        {"-7 / 2", -3},
        {"-7 % 2", -1},
        {"(-2147483647 - 1) / -1", 2147483647},
        {"(-2147483647 - 1) % -1", 0},
        {"x / -1", 0},
        {"2147483647 + 1", -2147483648},
        {"2 && 1", 1},
        {"0 || 5", 1},
        {"0 || 0", 0},
        {"!5", 0},
        {"!0", 1},
        {"~0", -1},
        {"1 << 33", 2},
        {"-8 >> 1", -4},
        {"0 ? 2 : 3", 3},
        {"1 ? 2 : 3", 2},
        {"1 ? 0 ? 4 : 5 : 6", 5},
        {"3 > 2 == 1", 1},
        {"5 & 3 | 8 ^ 1", 9},
        {"$FF", 255},
        {"#ff", 255},
        {"0x1f", 31},
        {"0b101", 5},
        {"010", 10},
        {"4294967295", 2147483647},
        {"0xFFFFFFFF", 2147483647},
        {"$-1", -1},
        {"$0x1F", 31},
        {"99999999999999999999", 2147483647},
        {"  42  ", 42},
        {"2<=2", 1},
        {"2>=3", 0},
        {"2!=3", 1},
    };
    for (const Case& c : cases) {
        CPanel panel;
        Compiled x(panel, U(c.text));
        ASSERT_NE(x.e, nullptr) << c.text;
        EXPECT_EQ(x.e->GetValue(), c.value) << c.text;
    }
}

TEST(PanelExpression, PostfixProgramsAndAliases) {
    struct Case {
        const char* text;
        const char* postfix;
        bool alias;
    } const cases[] = {
        {"-5", "-5", false},
        {"a + -b", "a b -", false},
        {"~~a", "a", false},
        {" a ", "a", true},
        {"c ? a : b", "c a b ?", false},
        {"10 - 3 - x", "10 3 x - -", false},
        {"x * (2 + 3)", "x 5 *", false},
        {"Vol + vol", "Vol Vol +", false},
    };
    for (const Case& c : cases) {
        CPanel panel;
        Compiled x(panel, U(c.text));
        ASSERT_NE(x.e, nullptr) << c.text;
        EXPECT_EQ(Postfix(*x.e->GetProgram()), c.postfix) << c.text;
        EXPECT_EQ(x.e->GetProgram()->GetAlias() != nullptr, c.alias) << c.text;
    }
    // One variable, whatever the case of its name.
    CPanel panel;
    Compiled x(panel, u"Vol + vol");
    EXPECT_EQ(panel.Variables().size(), 1u);
}

TEST(PanelExpression, CompileErrorsWithTheirPositions) {
    struct Case {
        const char* text;
        UINT message;
        int position;  // -1: an error without a place in the text
    } const cases[] = {
        {"", kExprEmpty, -1},
        {"   ", kExprEmpty, -1},
        {"1 +", kExprNeedsOperand, 3},
        {"-", kExprNeedsPrefixOperand, 1},
        {"1 <", kExprNeedsComparand, 3},
        {"(1 + 2", kExprNeedsClose, 6},
        {"1 ? 2", kExprNeedsElse, 5},
        {"1 ? 2 :", kExprNeedsElseExpr, 7},
        {"a b", kExprInvalid, 2},
        {"1 ; 2", kExprInvalid, 2},
        {"x = 3", kExprInvalid, 2},
        {"x == ", kExprNeedsComparand, 5},
        // 50 letters scan as two names.
        {"abcdefghijabcdefghijabcdefghijabcdefghijabcdefghij", kExprInvalid, 47},
    };
    for (const Case& c : cases) {
        CPanel panel;
        Compiled x(panel, U(c.text));
        EXPECT_EQ(x.e, nullptr) << c.text;
        int position = -2;
        EXPECT_TRUE(GetExprError(&position, nullptr)) << c.text;
        EXPECT_EQ(GetExprErrorMessage(), c.message) << c.text;
        EXPECT_EQ(position, c.position) << c.text;
        // Names met on the way do not outlive the failed text.
        EXPECT_TRUE(panel.Variables().empty()) << c.text;
    }
}

TEST(PanelExpression, DeepNestingIsAnErrorNotACrash) {
    CPanel panel;
    const std::u16string deep = std::u16string(10000, u'(') + u"1" + std::u16string(10000, u')');
    Compiled x(panel, deep);
    EXPECT_EQ(x.e, nullptr);
    EXPECT_EQ(GetExprErrorMessage(), kExprInvalid);

    std::u16string prefixes(10000, u'-');
    Compiled y(panel, prefixes + u"1");
    EXPECT_EQ(y.e, nullptr);

    // A hundred levels, more than any panel needs, still compile.
    Compiled z(panel, std::u16string(100, u'(') + u"7" + std::u16string(100, u')'));
    ASSERT_NE(z.e, nullptr);
    EXPECT_EQ(z.e->GetValue(), 7);
}

TEST(PanelExpression, LongTextsWithinTheBuffersCompileAndOverflowsFailCleanly) {
    CPanel panel;
    // 500 terms: a thousand tokens, right-grouped, so all 500 values wait on the stack.
    std::u16string sum = u"a";
    for (int i = 1; i < 500; ++i) sum += u" + a";
    Compiled x(panel, sum);
    ASSERT_NE(x.e, nullptr);
    panel.FindVariable(u"a")->SetValue(1, FALSE, nullptr, FALSE);
    // More than the evaluation stack holds: the expression reads as 0.
    EXPECT_EQ(x.e->GetValue(), 0);

    std::u16string fits = u"a";
    for (int i = 1; i < 200; ++i) fits += u" + a";
    Compiled y(panel, fits);
    ASSERT_NE(y.e, nullptr);
    EXPECT_EQ(y.e->GetValue(), 200);

    // More items than the compile buffer holds.
    std::u16string huge = u"a";
    for (int i = 0; i < 600; ++i) huge += u" * (a + a)";
    Compiled z(panel, huge);
    EXPECT_EQ(z.e, nullptr);
    EXPECT_EQ(GetExprErrorMessage(), kExprInvalid);
}

}  // namespace
