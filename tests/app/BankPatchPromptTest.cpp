// The bank/patch prompt in this process: the dialog for the current track opens with the event's
// values, OK at the start of the project changes the track's own bank and patch, anywhere else it
// puts a patch change into the clip there or a new one; each is one undo step, Cancel changes
// nothing.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "app/BankPatchPrompt.h"
#include "app/documents/FenwirthDoc.h"
#include "midiplugins/instruments/Instrument.h"
#include "midiplugins/instruments/InstrumentSeqServices.h"
#include "model/engine/ProjectServices.h"
#include "midiplugins/instruments/NameList.h"
#include "commands/UndoHistory.h"
#include "model/Event.h"
#include "model/EventKinds.h"
#include "model/Seq.h"
#include "model/Stream.h"
#include "model/Track.h"
#include "model/XTime.h"
#include "platform/user/Controls.h"
#include "platform/user/Message.h"
#include "platform/user/Window.h"
#include "platform/win/Text.h"
#include "tests/app/ThreeTrackProject.h"
#include "tests/platform/mfc/FrameworkFixture.h"
#include "tests/support/ModalScript.h"
#include "ui/instruments/BankPatchDlg.h"

namespace {

class BankPatchPrompt : public talvotest::ResourceFrameworkTest {
protected:
    void SetUp() override {
        ResourceFrameworkTest::SetUp();
        // The instruments of the program's definitions, as the program's composition gives them.
        project.services.seqProject = &instruments;
        project.Make();
        if (HasFatalFailure()) return;
        doc = project.doc.get();
        doc->SetCurrentTrack(2, FALSE);
    }
    void TearDown() override {
        project.doc.reset();
        ResourceFrameworkTest::TearDown();
    }
    // Runs the prompt with the step done to the open dialog (found by its title); what its
    // boxes showed when it opened: method index, bank text, patch index.
    struct Shown {
        int method = -2;
        std::string bank;
        int patch = -2;
        bool found = false;
    };
    Shown Prompt(const std::function<void(HWND)>& answer) {
        Shown shown;
        talvotest::ModalScript script;
        script.steps = {[&] {
            HWND d = FindWindowW(nullptr, u"Bank/Patch Change");
            if (!d) return;
            shown.found = true;
            shown.method = int(SendMessageW(GetDlgItem(d, kBankPatchMethod), CB_GETCURSEL, 0, 0));
            char16_t text[64] = {};
            GetWindowTextW(GetDlgItem(d, kBankPatchBank), text, 64);
            shown.bank = Utf16ToUtf8(text);
            shown.patch = int(SendMessageW(GetDlgItem(d, kBankPatchPatch), CB_GETCURSEL, 0, 0));
            answer(d);
        }};
        script.Run([&] {
            InsertBankPatchAtNow(doc);
            return 0;
        });
        EXPECT_FALSE(script.quitLeft) << "the dialog did not close";
        return shown;
    }
    static void Choose(HWND d, LONG patch, const char16_t* bank) {
        SendMessageW(GetDlgItem(d, kBankPatchPatch), CB_SETCURSEL, WPARAM(patch), 0);
        SetWindowTextW(GetDlgItem(d, kBankPatchBank), bank);
        PostMessageW(d, WM_COMMAND, IDOK, 0);
    }
    // The patch changes of the track's clips, as (tick, bank, patch).
    std::vector<std::tuple<LONG, int, int>> PatchEvents(LONG id) {
        std::vector<std::tuple<LONG, int, int>> out;
        CTrack* track = project.Track(id);
        for (LONG c = 0; track && c < track->GetClipCount(); ++c) {
            CStream* clip = track->GetClipAt(c);
            for (LONG i = 0; i < clip->GetEventCount(); ++i) {
                LONGLONG at = 0;
                CEvent* ev = clip->GetEventAt(i, &at);
                if (ev && ev->GetKind() == EventKind::PATCH)
                    out.emplace_back(LONG(at >> 16), int(SHORT(ev->attr)), int(static_cast<signed char>(ev->data1)));
            }
        }
        return out;
    }

    CInstrumentSeqServices instruments{AbsentProjectServices().seqProject, nullptr, nullptr};
    ThreeTrackProject project;
    CFenwirthMFCDoc* doc = nullptr;
};

TEST_F(BankPatchPrompt, AtTheStartTheTracksOwnBankAndPatchChangeAsOneUndoStep) {
    CTrack* track = project.Track(2);
    ASSERT_NE(track, nullptr);
    const LONG bank = track->GetStrip().GetBank(), patch = track->GetStrip().GetPatch();
    const Shown shown = Prompt([](HWND d) { Choose(d, 5, u"3"); });
    ASSERT_TRUE(shown.found);
    // A new change starts at patch 0, no bank, the normal method.
    EXPECT_EQ(0, shown.method);
    EXPECT_EQ("---", shown.bank);
    EXPECT_EQ(0, shown.patch);
    track = project.Track(2);
    EXPECT_EQ(3, track->GetStrip().GetBank());
    EXPECT_EQ(5, track->GetStrip().GetPatch());
    EXPECT_TRUE(PatchEvents(2).empty()) << "no event at time 0";
    ASSERT_TRUE(doc->GetUndoHistory().CanUndo());
    doc->OnEditUndo();
    track = project.Track(2);
    EXPECT_EQ(bank, track->GetStrip().GetBank());
    EXPECT_EQ(patch, track->GetStrip().GetPatch());
    doc->OnEditRedo();
    EXPECT_EQ(3, project.Track(2)->GetStrip().GetBank());
    EXPECT_EQ(5, project.Track(2)->GetStrip().GetPatch());
}

TEST_F(BankPatchPrompt, LaterAPatchChangeGoesIntoANewClipAndCancelAddsNothing) {
    ASSERT_TRUE(doc->SetNowTime(CXTime(doc->GetSeq()->GetTimeServer(), LONGLONG(1920) << 16), FALSE));
    EXPECT_TRUE(Prompt([](HWND d) { PostMessageW(d, WM_COMMAND, IDCANCEL, 0); }).found);
    EXPECT_TRUE(PatchEvents(2).empty());
    EXPECT_FALSE(doc->GetUndoHistory().CanUndo());

    EXPECT_TRUE(Prompt([](HWND d) { Choose(d, 9, u"---"); }).found);
    EXPECT_EQ((std::vector<std::tuple<LONG, int, int>>{{1920, -1, 9}}), PatchEvents(2));
    EXPECT_TRUE(PatchEvents(1).empty());
    // A second one at the same place goes into the clip the first made.
    EXPECT_TRUE(Prompt([](HWND d) { Choose(d, 10, u"2"); }).found);
    EXPECT_EQ(1, project.Track(2)->GetClipCount());
    EXPECT_EQ(2u, PatchEvents(2).size());
    doc->OnEditUndo();
    EXPECT_EQ((std::vector<std::tuple<LONG, int, int>>{{1920, -1, 9}}), PatchEvents(2));
    doc->OnEditUndo();
    EXPECT_TRUE(PatchEvents(2).empty());
}

// With an instrument of banks 0 and 1 (sharing one name list) and 128 on the track's output, the
// boxes offer its method marked "*", its banks by number and name, and the patch names of the
// chosen bank; choosing bank 128 lists its names, and OK puts bank and patch into the event.
TEST_F(BankPatchPrompt, TheBoxesOfferTheInstrumentsMethodBanksAndPatchNames) {
    const bool ownDefinitions = GetInstruments() == nullptr;
    ASSERT_TRUE(InitInstrumentDefinitions());
    auto* synth = new CInstrument(u"Test Synth");
    ASSERT_TRUE(AddInstrument(synth));
    CNameList* piano = NewRealNameList(128, u"Piano Set");
    CNameList* drums = NewRealNameList(128, u"Drum Set");
    ASSERT_TRUE(AddNameList(GetPatchNameLists(), piano));
    ASSERT_TRUE(AddNameList(GetPatchNameLists(), drums));
    piano->SetName(3, u"Honky Tonk");
    drums->SetName(3, u"Room Kit");
    synth->SetPatchNames(0, piano);
    synth->SetPatchNames(1, piano);
    synth->SetPatchNames(128, drums);
    synth->m_bankSelMethod = IInstrument::BankSelCtrl0Only;
    const LONG port = project.Track(2)->GetStrip().GetOutput();
    AssignInstrument(port, 0, synth);
    ASSERT_TRUE(doc->SetNowTime(CXTime(doc->GetSeq()->GetTimeServer(), LONGLONG(96) << 16), FALSE));

    auto texts = [](HWND box) {
        std::vector<std::string> out;
        const int n = int(SendMessageW(box, CB_GETCOUNT, 0, 0));
        for (int i = 0; i < n; ++i) {
            char16_t text[128] = {};
            SendMessageW(box, CB_GETLBTEXT, WPARAM(i), reinterpret_cast<LPARAM>(text));
            out.push_back(Utf16ToUtf8(text));
        }
        return out;
    };
    std::vector<std::string> methods, banks, patches;
    std::string patch3;
    Prompt([&](HWND d) {
        methods = texts(GetDlgItem(d, kBankPatchMethod));
        banks = texts(GetDlgItem(d, kBankPatchBank));
        HWND bank = GetDlgItem(d, kBankPatchBank);
        SendMessageW(bank, CB_SETCURSEL, 3, 0);
        SendMessageW(d, WM_COMMAND, MAKEWPARAM(kBankPatchBank, CBN_SELCHANGE), reinterpret_cast<LPARAM>(bank));
        patches = texts(GetDlgItem(d, kBankPatchPatch));
        SendMessageW(GetDlgItem(d, kBankPatchPatch), CB_SETCURSEL, 3, 0);
        PostMessageW(d, WM_COMMAND, IDOK, 0);
    });
    EXPECT_EQ((std::vector<std::string>{"Normal", "Controller 0 only *", "Controller 32 only", "Patch number as bank"}),
              methods);
    EXPECT_EQ((std::vector<std::string>{"---", "0-Piano Set", "1-Piano Set", "128-Drum Set"}), banks);
    ASSERT_EQ(128u, patches.size());
    EXPECT_EQ("Room Kit", patches[3]);
    EXPECT_EQ((std::vector<std::tuple<LONG, int, int>>{{96, 128, 3}}), PatchEvents(2));
    delete synth;
    if (ownDefinitions) FreeInstrumentDefinitions();
}

// The bank is read from the box's text: its leading number, at most 16383; -1 for "---" or a text
// that does not begin with a digit. A bank no entry names comes back as it was shown.
TEST_F(BankPatchPrompt, TheBankIsTheLeadingNumberOfTheBoxesText) {
    ASSERT_TRUE(doc->SetNowTime(CXTime(doc->GetSeq()->GetTimeServer(), LONGLONG(48) << 16), FALSE));
    const struct {
        const char16_t* typed;
        int bank;
    } cases[] = {{u"127", 127}, {u"20000", 16383}, {u"42-Strings", 42}, {u"---", -1}, {u"abc", -1}, {u"", -1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(Utf16ToUtf8(c.typed));
        EXPECT_TRUE(Prompt([&](HWND d) { Choose(d, 1, c.typed); }).found);
        EXPECT_EQ((std::vector<std::tuple<LONG, int, int>>{{48, c.bank, 1}}), PatchEvents(2));
        doc->OnEditUndo();
    }
}

}  // namespace
