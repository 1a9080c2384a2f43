// The one-track picker over a view's own tracks: a row "number: name" (the number right-aligned
// in three places) for each listed track the project holds, in the list's order; the given
// track selected at opening; OK hands back the chosen row's track id, Cancel nothing.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/PickTracksDlg.h"
#include "app/ProjectEngineObjects.h"
#include "app/documents/FenwirthDoc.h"
#include "model/Seq.h"
#include "model/Track.h"
#include "platform/mfc/WinApp.h"
#include "platform/user/Controls.h"
#include "platform/user/Input.h"
#include "platform/user/WindowMessages.h"
#include "tests/platform/mfc/FrameworkFixture.h"
#include "tests/ui/framework/UiTestSupport.h"

namespace {

// A modal track picker is driven here from inside its own message loop. The test queues a step on
// the dialog subclass; DoModal pumps messages, and WM_KICKIDLE runs the queued step, which reads
// the list box, may move the selection and then presses the key that ends the dialog. What the
// step saw goes into locals of the test, since the list box is gone once DoModal returns, and the
// checks run after that. The fixture supplies a document with twelve tracks, and the document has
// to go before the services it was given.
class StepsSubsetDialog : public CPickTrackSubsetDlg, public uitest::IdleSteps<StepsSubsetDialog> {
public:
    using CPickTrackSubsetDlg::CPickTrackSubsetDlg;
    // By MFC's convention a result of 0 says that no idle work is left, so the modal loop waits
    // for the next message instead of kicking again at once.
    LRESULT OnKickIdle(WPARAM, LPARAM) {
        RunNext(*this);
        return 0;
    }

protected:
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(StepsSubsetDialog, CPickTrackSubsetDlg)
    ON_MESSAGE(WM_KICKIDLE, &StepsSubsetDialog::OnKickIdle)
END_MESSAGE_MAP()

class PickTrackSubsetDlgTest : public talvotest::FrameworkTest {
protected:
    void SetUp() override {
        FrameworkTest::SetUp();
        services.engineObjects = &engine;
        services.trackLink = &link;
        doc = std::make_unique<CFenwirthMFCDoc>(services);
        // The unique_ptr owns the document. With auto-delete left on, an MFC document deletes
        // itself when closed, and the pointer would delete it a second time.
        doc->m_bAutoDelete = FALSE;
        ASSERT_TRUE(doc->InitEmptyProject());
        // Twelve tracks, ids 100 + index, named "Track <index>".
        for (LONG i = 0; i < 12; ++i) {
            CTrack* t = CTrack::Create(doc->GetSeq(), 100 + i, 0, TRUE);
            ASSERT_NE(t, nullptr);
            const std::string name = "Track " + std::to_string(i);
            t->SetName(std::u16string(name.begin(), name.end()).c_str());
        }
    }
    void TearDown() override {
        // The document was built on services that point at engine and link, so it is destroyed
        // while both still exist and before the framework is taken down.
        doc.reset();
        FrameworkTest::TearDown();
    }
    uitest::ResourceLibrary resources;
    CWinApp app{u"PickTrackSubsetApp"};
    CProjectEngineObjects engine;
    ProjectServices services;
    CProjectTrackLink link;
    std::unique_ptr<CFenwirthMFCDoc> doc;
};

TEST_F(PickTrackSubsetDlgTest, TheListedTracksShowInTheirOrderAndOkHandsBackTheChosenId) {
    ASSERT_EQ(doc->GetTrackCount(FALSE), 12);
    // Ids are read back from the document, so the expectations follow the tracks' real order and
    // ids.
    const LONG ids[12] = {
        doc->GetTrackAt(0)->GetId(), doc->GetTrackAt(1)->GetId(), doc->GetTrackAt(2)->GetId(),
        doc->GetTrackAt(3)->GetId(), doc->GetTrackAt(4)->GetId(), doc->GetTrackAt(5)->GetId(),
        doc->GetTrackAt(6)->GetId(), doc->GetTrackAt(7)->GetId(), doc->GetTrackAt(8)->GetId(),
        doc->GetTrackAt(9)->GetId(), doc->GetTrackAt(10)->GetId(), doc->GetTrackAt(11)->GetId()};
    const auto name = [&](LONG index) {
        const char16_t* n = doc->GetTrackAt(index)->GetName();
        return std::u16string(n ? n : u"");
    };
    // In the second case index 40 gets no row, so the rows are tracks 11, 2 and 0; picking row 2
    // must hand back ids[0].
    struct Case {
        const char* what;
        LONG given;   // the id the dialog opens with
        int pick;     // the row chosen before the key (-1: as it opened)
        UINT key;
        INT_PTR result;
        LONG expect;  // the id afterwards
    } cases[] = {
        {"OK as it opened", ids[11], -1, VK_RETURN, IDOK, ids[11]},
        {"OK on the last row", ids[11], 2, VK_RETURN, IDOK, ids[0]},
        {"Cancel after a pick", ids[2], 0, VK_ESCAPE, IDCANCEL, ids[2]},
    };
    // Track 12 first, a track index the project does not hold, then tracks 3 and 1.
    const std::vector<LONG> listed = {11, 40, 2, 0};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LONG id = c.given;
        StepsSubsetDialog dlg(doc.get(), listed, &id, nullptr);
        std::vector<std::u16string> rows;
        std::vector<LONG> data;
        // LB_GETCURSEL answers -1 when nothing is selected, so -2 can only mean that the step
        // never ran.
        int selected = -2;
        dlg.steps = {[&](StepsSubsetDialog& d) {
            HWND list = ::GetDlgItem(d.m_hWnd, CPickTrackSubsetDlg::kList);
            const int n = int(::SendMessageW(list, LB_GETCOUNT, 0, 0));
            for (int i = 0; i < n; ++i) {
                // LB_GETTEXTLEN leaves out the terminator that LB_GETTEXT writes: 13 characters
                // need room for 14, and the last is cut off again below.
                std::u16string text(size_t(::SendMessageW(list, LB_GETTEXTLEN, i, 0)) + 1, u'\0');
                ::SendMessageW(list, LB_GETTEXT, i, reinterpret_cast<LPARAM>(text.data()));
                text.resize(text.size() - 1);
                rows.push_back(text);
                data.push_back(LONG(::SendMessageW(list, LB_GETITEMDATA, i, 0)));
            }
            selected = int(::SendMessageW(list, LB_GETCURSEL, 0, 0));
            // LB_SETCURSEL sends the dialog no selection notice, so OK has to find the row in the
            // list itself.
            if (c.pick >= 0) ::SendMessageW(list, LB_SETCURSEL, WPARAM(c.pick), 0);
            ::SetFocus(list);
            DisplayKeyDown(c.key);
            DisplayKeyUp(c.key);
        }};
        EXPECT_EQ(dlg.DoModal(), c.result);
        ASSERT_EQ(rows.size(), 3u);
        EXPECT_EQ(rows[0], u" 12: " + name(11));
        EXPECT_EQ(rows[1], u"  3: " + name(2));
        EXPECT_EQ(rows[2], u"  1: " + name(0));
        EXPECT_EQ(data, (std::vector<LONG>{ids[11], ids[2], ids[0]}));
        EXPECT_EQ(selected, c.given == ids[11] ? 0 : 1) << "the given track is not the one selected";
        EXPECT_EQ(id, c.expect);
    }
}

}  // namespace
