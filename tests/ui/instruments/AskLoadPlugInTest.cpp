// The plug-in load question from its resource template, answered by scripted clicks: load, skip,
// all, none and the close box.
#include "seqengine/AskLoadPlugInDlg.h"

#include "platform/user/Controls.h"
#include "platform/user/Window.h"
#include "tests/ui/instruments/EditorFixture.h"

using namespace edtest;

namespace {

// The resource library and the application the dialogs need.
class AskLoadPlugIn : public EditorTest {};

TEST_F(AskLoadPlugIn, EachAnswerAndTheCloseBox) {
    struct Case {
        const char* what;
        UINT message;
        WPARAM wParam;
        INT_PTR result;
        LONG answer;
    } cases[] = {
        {"load", WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), IDOK, kAnswerLoad},
        {"skip", WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), IDCANCEL, kAnswerSkip},
        {"all", WM_COMMAND, MAKEWPARAM(9004, BN_CLICKED), 9004, kAnswerLoadAll},
        {"none", WM_COMMAND, MAKEWPARAM(9006, BN_CLICKED), 9006, kAnswerSkipAll},
        {"close box", WM_SYSCOMMAND, SC_CLOSE, IDCANCEL, kAnswerSkip},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Scripted<CAskLoadPlugInDlg> dlg(u"Chorus 2");
        std::u16string shown;
        dlg.steps = {[&](Scripted<CAskLoadPlugInDlg>& d) {
            WCHAR text[64] = {};
            GetWindowTextW(d.Item(CAskLoadPlugInDlg::kNameField), text, 64);
            shown = text;
            SendMessageW(d.m_hWnd, c.message, c.wParam, 0);
        }};
        const INT_PTR result = dlg.DoModal();
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(shown, u"Chorus 2");
        EXPECT_EQ(CPlugInLoadPrompt::AnswerFor(result), c.answer);
    }
    EXPECT_EQ(CPlugInLoadPrompt::AnswerFor(-1), kAnswerLoad);  // any other result loads
}

// Skipping one plug-in (the close box) leaves the question on: the next one is asked again.
TEST_F(AskLoadPlugIn, TheNextPlugInIsAskedAfterTheCloseBox) {
    struct Prompt : CPlugInLoadPrompt {
        std::vector<std::u16string> asked;
        INT_PTR RunDialog(LPCWSTR name) override {
            asked.emplace_back(name);
            Scripted<CAskLoadPlugInDlg> dlg(name);
            dlg.steps = {[](Scripted<CAskLoadPlugInDlg>& d) { SendMessageW(d.m_hWnd, WM_SYSCOMMAND, SC_CLOSE, 0); }};
            return dlg.DoModal();
        }
    } prompt;
    EXPECT_EQ(prompt.AskLoadPlugIn(nullptr, u"First"), kAnswerSkip);
    EXPECT_EQ(prompt.AskLoadPlugIn(nullptr, u"Second"), kAnswerSkip);
    EXPECT_EQ(prompt.asked, (std::vector<std::u16string>{u"First", u"Second"}));
}

}  // namespace
