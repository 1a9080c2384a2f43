// The controller pane's label cell answers its tool tips in the headless display: the lane switch
// and the kind drop-down each give their own text, a hidden control none, and a text longer than
// the request's 80-character buffer comes back cut to 79 characters and ended.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "app/views/pianoroll/ControllerPane.h"
#include "foundation/ResString.h"
#include "platform/mfc/WinApp.h"
#include "platform/user/CommCtrl.h"
#include "platform/user/WindowMessages.h"
#include "tests/platform/mfc/FrameworkFixture.h"
#include "tests/ui/framework/UiTestSupport.h"
#include "ui/controls/NWControl.h"

namespace {

class ControllerLabelTips : public talvotest::FrameworkTest {
protected:
    // The text the cell gives a tip that asks for control id.
    static std::u16string Ask(CWnd* view, int id) {
        NMTTDISPINFOW info{};
        for (WCHAR& c : info.szText) c = u'#';
        info.hdr.hwndFrom = nullptr;
        info.hdr.idFrom = static_cast<UINT_PTR>(id);
        info.hdr.code = TTN_NEEDTEXTW;
        view->SendMessage(WM_NOTIFY, static_cast<WPARAM>(id), reinterpret_cast<LPARAM>(&info));
        return info.lpszText ? std::u16string(info.lpszText) : std::u16string(u"(no answer)");
    }
    uitest::ResourceLibrary resources;
    CWinApp app{u"ControllerLabelApp"};
};

TEST_F(ControllerLabelTips, EachShownControlAnswersItsTipCutToTheBuffer) {
    CWnd host;
    ASSERT_TRUE(host.CreateEx(0, nullptr, u"Host", WS_OVERLAPPED | WS_VISIBLE, 0, 0, 300, 200, nullptr, nullptr));
    // The view frees itself with its window.
    auto* view = new CControllerLabelView;
    ASSERT_TRUE(view->Create(nullptr, u"", WS_CHILD | WS_VISIBLE, RECT{0, 0, 120, 48}, &host, 1, nullptr));
    std::vector<CNWControl*>& controls = view->GetControls();
    ASSERT_EQ(controls.size(), 2u);
    EXPECT_NE(view->GetToolTipObject(), nullptr);

    // Each control's own text, which starts with its resource text.
    std::set<std::u16string> texts;
    const std::u16string lane(LoadResString(17975)), kind(LoadResString(18019));
    for (CNWControl* c : controls) {
        const std::u16string text = Ask(view, c->GetId());
        CString expected;
        c->GetTooltipText(&expected);
        EXPECT_EQ(text, std::u16string(expected.GetString()));
        EXPECT_TRUE(text.rfind(lane, 0) == 0 || text.rfind(kind, 0) == 0);
        texts.insert(text);
    }
    EXPECT_EQ(texts.size(), 2u);

    // A name of 100 characters: the first 79 of them.
    CNWControl* first = controls[0];
    CString longName;
    for (int i = 0; i < 100; ++i) longName += WCHAR(u'a' + i % 26);
    first->SetName(longName);
    CString full;
    first->GetTooltipText(&full);
    ASSERT_GT(full.GetLength(), 79);
    const std::u16string cut = Ask(view, first->GetId());
    EXPECT_EQ(cut, std::u16string(full.Left(79).GetString()));

    // A hidden control and an id no control has give an empty text.
    first->Show(FALSE);
    EXPECT_EQ(Ask(view, first->GetId()), u"");
    EXPECT_EQ(Ask(view, 9999), u"");
    host.DestroyWindow();
}

}  // namespace
