// The "number = name" labels and the two number dialogs' ranges.
#include <cstring>

#include "tests/support/MessageBoxScript.h"
#include "platform/user/Window.h"
#include "tests/ui/instruments/EditorFixture.h"
#include "ui/instruments/NumberDialogs.h"
#include "ui/instruments/TreeViewNode.h"

using namespace edtest;

namespace {

// Each case gives a label, the allowed range and the expected outcome. A star stands for -1, so "*
// = Piano" is taken with the range -1 to 127 and refused with 0 to 127. Blanks around the name are
// dropped, and an empty name is allowed.
TEST(NumberedLabel, ReadsNumberAndNameOrRefuses) {
    struct Case {
        const char16_t* text;
        LONG minimum, maximum;
        bool ok;
        LONG number;
        const char16_t* name;
    } cases[] = {
        {u"* = Piano", -1, 127, true, -1, u"Piano"},
        {u"0 = Piano", -1, 127, true, 0, u"Piano"},
        {u"12=  Organ  ", 0, 127, true, 12, u"Organ"},
        {u"7=", 0, 127, true, 7, u""},
        {u"127 = Top", 0, 127, true, 127, u"Top"},
        {u"* = Piano", 0, 127, false, 0, nullptr},   // no star without -1 in the range
        {u"Piano = 3", -1, 127, false, 0, nullptr},  // a letter first
        {u"12 Organ", 0, 127, false, 0, nullptr},    // no equals sign
        {u"200 = Big", 0, 127, false, 0, nullptr},
        {u"16384 = Bank", -1, 16383, false, 0, nullptr},
        {u"99999999999 = Huge", 0, 16383, false, 0, nullptr},
    };
    for (const Case& c : cases) {
        WCHAR text[64] = {};
        // The parser gets a writable copy, not the literal. The extra unit is the terminating
        // zero, so "7=" copies three units, and a case may be at most 63 units long to fit.
        std::memcpy(text, c.text, (std::char_traits<char16_t>::length(c.text) + 1) * sizeof(WCHAR));
        // No case expects -99, so a parser that reports success without storing a number fails the
        // comparison.
        LONG number = -99;
        LPCWSTR name = nullptr;
        BOOL ok = ParseNumberedLabel(text, &number, c.minimum, c.maximum, &name);
        SCOPED_TRACE(std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text)));
        EXPECT_EQ(ok != FALSE, c.ok);
        // Number and name are compared only for labels that are taken; what a refusal leaves in
        // them is not tested.
        if (c.ok) {
            EXPECT_EQ(number, c.number);
            EXPECT_EQ(std::u16string(name), c.name);
        }
    }
}

class NumberDialogTest : public EditorTest {};

// OK with a text in range closes with it; out of range or not a number keeps the dialog open
// with the framework's range message; Cancel changes nothing.
TEST_F(NumberDialogTest, ValuesInRangeAreTakenOthersRefused) {
    struct Case {
        bool bank;
        const char16_t* typed;  // null: confirm the start value unchanged
        bool accepted;
        int value;
    } cases[] = {
        {true, u"-1", true, -1},     {true, u"16383", true, 16383}, {true, u"-2", false, 0},
        {true, u"16384", false, 0},  {true, u"abc", false, 0},      {true, nullptr, true, 42},
        {false, u"127", true, 127},  {false, u"-1", true, -1},      {false, u"128", false, 0},
        {false, nullptr, true, 42},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((c.bank ? "bank " : "patch ") + (c.typed ? std::string(c.typed, c.typed + std::char_traits<char16_t>::length(c.typed)) : std::string("start")));
        // The log is emptied for each case, so the single message expected after a refusal belongs
        // to that case.
        MessageBoxClearLog();
        Scripted<CNumberDlg> dlg(c.bank ? 10426 : 10427, c.bank ? 9612 : 9611, -1, c.bank ? 16383 : 127);
        // 42 lies within both ranges, so confirming it unchanged must succeed in the bank and the
        // patch dialog alike.
        dlg.m_value = 42;
        int field = c.bank ? 9612 : 9611;
        std::u16string shown;
        dlg.steps = {
            [&](Scripted<CNumberDlg>& d) {
                WCHAR text[32] = {};
                GetWindowTextW(d.Item(field), text, 32);
                shown = text;
                if (c.typed) SetWindowTextW(d.Item(field), c.typed);
                SendMessageW(d.m_hWnd, WM_COMMAND, IDOK, 0);
            },
            [&](Scripted<CNumberDlg>& d) { SendMessageW(d.m_hWnd, WM_COMMAND, IDCANCEL, 0); },
        };
        // An accepted value closes the dialog in the first step. Without the cancel step, a dialog
        // that wrongly stays open is reported as a failure by Scripted instead of being closed
        // quietly.
        if (c.accepted) dlg.steps.pop_back();
        EXPECT_EQ(dlg.DoModal(), c.accepted ? IDOK : IDCANCEL);
        // Holds for refused cases too, since the text is read before anything is typed over it.
        EXPECT_EQ(shown, u"42");
        if (c.accepted) {
            EXPECT_EQ(dlg.m_value, c.value);
            EXPECT_TRUE(MessageBoxLog().empty());
        } else {
            ASSERT_EQ(MessageBoxLog().size(), 1u);
            // Out of range names the range; not a number says so.
            std::u16string said = MessageBoxLog()[0].text;
            // The first character decides which message is due: "-2" and "16384" are numbers, so
            // the text must name the range, while "abc" must give one that does not. Reading typed
            // is possible here because the cases with a null text are all accepted ones.
            bool number = c.typed[0] == u'-' || (c.typed[0] >= u'0' && c.typed[0] <= u'9');
            EXPECT_EQ(said.find(c.bank ? u"-1 and 16383" : u"-1 and 127") != std::u16string::npos, number) << std::string(said.begin(), said.end());
        }
    }
}

}  // namespace
