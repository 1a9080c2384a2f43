// The program's message boxes: each kind adds its buttons to the style and carries its help
// context to the box, the string id for a box of a string, else the given id or the kind's own.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/MessageBoxes.h"
#include "platform/mfc/WinApp.h"
#include "platform/user/MessageBox.h"
#include "platform/win/Text.h"
#include "tests/platform/mfc/FrameworkFixture.h"

namespace {

struct BoxSeen {
    std::string text;
    UINT type;
    UINT help;
};

class BoxApp : public CWinApp {
public:
    std::vector<BoxSeen> seen;
    // No box is shown: the call is recorded, and the fixed IDCANCEL lets the test see that each
    // wrapper hands its box's answer back unchanged.
    int DoMessageBox(LPCWSTR prompt, UINT type, UINT help) override {
        seen.push_back({Utf16ToUtf8(prompt), type, help});
        return IDCANCEL;
    }
};

class MessageBoxes : public talvotest::ResourceFrameworkTest {};

TEST_F(MessageBoxes, EachKindAddsItsButtonsAndItsHelpContext) {
    // The functions under test are not passed this object. It has to exist before they run, as
    // their boxes reach it as the current application.
    BoxApp app;
    // No button bits are set here, so the bits a kind adds stand out: 0x20 | 0x100 with MB_YESNO
    // (4) is seen as 0x124, while MB_OK is 0 and leaves the style as it is.
    constexpr UINT kStyle = MB_ICONQUESTION | MB_DEFBUTTON2;
    // String 17146 of the resource library.
    const std::string text17146 = "There is not enough memory to finish this; the project is left as it was.";
    const struct {
        const char* name;
        // A plain function pointer takes only lambdas without captures, which works because kStyle
        // is a compile-time constant.
        int (*show)();
        std::string text;
        UINT buttons, help;
    } cases[] = {
        {"YesNoBoxById", [] { return YesNoBoxById(17146, kStyle); }, text17146, MB_YESNO, 17146},
        {"YesNoCancelBoxById", [] { return YesNoCancelBoxById(17146, kStyle); }, text17146, MB_YESNOCANCEL, 17146},
        {"OkCancelBoxById", [] { return OkCancelBoxById(17146, kStyle); }, text17146, MB_OKCANCEL, 17146},
        {"PlainMessageBoxById", [] { return PlainMessageBoxById(17146, kStyle); }, text17146, MB_OK, 17146},
        {"YesNoBox 0", [] { return YesNoBox(u"q", kStyle, 0); }, "q", MB_YESNO, 118},
        {"YesNoCancelBox 0", [] { return YesNoCancelBox(u"q", kStyle, 0); }, "q", MB_YESNOCANCEL, 119},
        {"OkCancelBox 0", [] { return OkCancelBox(u"q", kStyle, 0); }, "q", MB_OKCANCEL, 116},
        {"OkCancelBox 3", [] { return OkCancelBox(u"q", kStyle, 3); }, "q", MB_OKCANCEL, 3},
        {"PlainMessageBox 0", [] { return PlainMessageBox(u"q", kStyle, 0); }, "q", MB_OK, 115},
        {"PlainMessageBox 32836", [] { return PlainMessageBox(u"q", kStyle, 32836); }, "q", MB_OK, 32836},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Emptied for each row, so that the count of 1 below means one box for this call.
        app.seen.clear();
        EXPECT_EQ(IDCANCEL, c.show());
        // Stops the test when no box was recorded, before seen[0] is read.
        ASSERT_EQ(1u, app.seen.size());
        EXPECT_EQ(c.text, app.seen[0].text);
        EXPECT_EQ(kStyle | c.buttons, app.seen[0].type);
        EXPECT_EQ(c.help, app.seen[0].help);
    }
}

}  // namespace
