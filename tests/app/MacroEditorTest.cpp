// The macro editor's document and its typing rules: the file is the text as it stands, read and
// written in code page 1252; a ")" finds the "(" it closes.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "app/macro/EvlEditor.h"
#include "tests/support/TempDir.h"

namespace {

std::u16string Wide(const std::string& path) { return std::u16string(path.begin(), path.end()); }

std::string Bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(MacroEditor, AClosingParenthesisFindsTheOneItCloses) {
    const struct {
        const char16_t* text;  // with the ")" just typed at its end
        int open;              // -1: none, a beep
    } kCases[] = {
        {u"(do (a) (b))", 0},  // over a nested list back to the first "("
        {u")", -1},            // into an empty text
        {u"(a))", -1},         // one too many
        {u"(x \"(\")", 4},     // a "(" inside a string counts like any other
        {u"(do\r\n\t(+= a 1))", 0},
    };
    for (const auto& c : kCases) {
        const CString text(c.text);
        EXPECT_EQ(evleditor::MatchingOpen(text, text.GetLength()), c.open) << "case " << (&c - kCases);
    }
}

TEST(MacroEditor, ANewMacroSelectsItsPlaceholder) {
    const CString text = evleditor::NewMacroText();
    EXPECT_EQ(text.Mid(evleditor::kPlaceholderStart, evleditor::kPlaceholderEnd - evleditor::kPlaceholderStart),
              CString(u"NIL"));
    EXPECT_EQ(evleditor::Indentation(u"\t\t(do x)", 8), CString(u"\t\t"));
    EXPECT_EQ(evleditor::Indentation(u" \t ; c", 6), CString(u" \t "));
    EXPECT_EQ(evleditor::Indentation(u"x\t", 2), CString());
}

TEST(MacroEditor, TheFileIsTheTextInCodePage1252WithoutATerminator) {
    talvotest::TempDir dir;
    const std::string path = dir.file("m.evl");
    // 0xE9 is e acute and 0x80 the euro sign in 1252.
    const std::string bytes = "; caf\xE9 \x80\r\n(do NIL)\r\n";
    std::ofstream(path, std::ios::binary) << bytes;
    CEvlDoc doc;
    doc.m_bAutoDelete = FALSE;
    ASSERT_TRUE(doc.OnOpenDocument(Wide(path).c_str()));
    EXPECT_EQ(doc.GetText(), CString(u"; caf\u00E9 \u20AC\r\n(do NIL)\r\n"));
    doc.SetText(doc.GetText() + u"(+ 1 2)");
    const std::string saved = dir.file("saved.evl");
    ASSERT_TRUE(doc.OnSaveDocument(Wide(saved).c_str()));
    EXPECT_EQ(Bytes(saved), bytes + "(+ 1 2)");
    // A character 1252 has no byte for is never written as something else: the file stays.
    doc.SetText(u"(message \"\u4E00\")");
    EXPECT_FALSE(doc.OnSaveDocument(Wide(saved).c_str()));
    EXPECT_EQ(Bytes(saved), bytes + "(+ 1 2)");
    // Bytes 1252 leaves undefined, or a NUL, are no macro text: the open fails.
    for (const std::string& bad : {std::string("(do \x81)"), std::string("(do\0)", 5)}) {
        std::ofstream(path, std::ios::binary | std::ios::trunc) << bad;
        CEvlDoc refused;
        refused.m_bAutoDelete = FALSE;
        EXPECT_FALSE(refused.OnOpenDocument(Wide(path).c_str()));
    }
}

}  // namespace
