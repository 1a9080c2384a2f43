// A project already at the bus limit, written here by the program's own document code, opened in
// the program (scripts/xvfb-test) as a user opens it: a new bus of either kind, from the track
// window's bus pane or from the console's, is refused with the limit's warning; the project is left as it was: unmodified, its
// file untouched, and read again it holds its 1024 buses.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/documents/BusCommands.h"
#include "app/documents/FenwirthDoc.h"
#include "audio/graph/project/ProjectGraph.h"
#include "model/Seq.h"
#include "platform/win/NativePath.h"
#include "tests/app_audio/ProgramProjectTest.h"
#include "tests/support/ProjectSaves.h"
#include "tests/support/TempDir.h"
#include "tests/support/UiSession.h"

namespace {

using talvotest::UiMenuItem;
using talvotest::UiSession;
using talvotest::UiWindow;

constexpr LONG kLimit = 1024;
const char* const kLimitText = "A project can hold at most 1024 buses.";

class ConsoleBusLimitX11 : public doctest::ProgramProjectTest {
protected:
    LONG PlainBuses(CFenwirthMFCDoc& doc) {
        LONG n = -1;
        CProjectGraph* graph = doc.GetProjectGraph();
        if (!graph || FAILED(graph->Manager().GetBusCount(&n, kPlainBusKind))) return -1;
        return n;
    }
    // An empty project with buses up to the limit, saved at path; the failing step in *why.
    bool WriteFullProject(const std::string& path, std::string* why) {
        std::unique_ptr<CFenwirthMFCDoc> doc = NewDoc();
        *why = "no empty project";
        if (!doc->InitEmptyProject() || !doc->GetProjectGraph()) return false;
        engine->SetEngineSeq(doc->GetSeq());
        CTopologyManager* topology = &doc->GetProjectGraph()->Manager();
        LONG id = -1;
        while (PlainBuses(*doc) < kLimit) {
            const LONG before = PlainBuses(*doc);
            if (FAILED(AddProjectBus(topology, kPlainBusKind, 0, TRUE, &id, nullptr)) || PlainBuses(*doc) != before + 1) {
                *why = "bus " + std::to_string(before + 1) + " was not added";
                return false;
            }
        }
        *why = "the project was not saved";
        return doc->OnSaveDocument(TalvoWidePath(path).c_str());
    }
};

// "Bus 12": the name the track window's strip of a new bus has.
bool IsBusStripName(const std::string& name) {
    return name.size() > 4 && name.rfind("Bus ", 0) == 0 && name.find_first_not_of("0123456789", 4) == std::string::npos;
}

// The context menu of a pane: its item with the text, clicked; false when the menu did not offer it.
bool ChooseFromMenu(UiSession& ui, const std::vector<UiMenuItem>& items, const std::string& text) {
    for (const UiMenuItem& i : items)
        if (i.text == text) return ui.Click((i.left + i.right) / 2, (i.top + i.bottom) / 2) && ui.WaitMenuClosed();
    return false;
}

TEST_F(ConsoleBusLimitX11, ANewBusOfEitherKindAtTheLimitIsRefusedWithTheWarningAndTheProjectStaysAsItWas) {
    TALVO_REQUIRE_UI_SESSION();
    talvotest::TempDir home;
    const std::string project = home.file("full.tvp");
    std::string why;
    ASSERT_TRUE(WriteFullProject(project, &why)) << why;
    const std::string written = talvotest::ReadFileBytes(project);
    {
        UiSession ui(TALVO_APP_PROGRAM, home.path(), {project});
        ASSERT_TRUE(ui.Start()) << ui.Error();
        ASSERT_TRUE(ui.WaitWindow("full.tvp") && ui.WaitIdle()) << ui.Error() << ui.WindowList();

        // The track window's bus pane, full of strips: the strip menu's two new-bus commands are
        // refused with the warning.
        const UiWindow buses = ui.WaitWindow("Buses");
        ASSERT_TRUE(buses) << ui.WindowList();
        UiWindow top;
        for (const UiWindow& w : ui.FindWindows("Bus "))
            if (IsBusStripName(w.name) && w.y >= buses.y && (!top || w.y < top.y)) top = w;
        ASSERT_TRUE(top) << ui.WindowList();

        for (const char* item : {"Insert &Bus", "Insert &Surround Bus"}) {
            ASSERT_TRUE(ui.Click(top.x + top.width / 2, top.y + 3, 3)) << ui.Error();
            ASSERT_TRUE(ChooseFromMenu(ui, ui.WaitMenu(item), item)) << item << ": " << ui.Error();
            ASSERT_TRUE(ui.WaitWindow(kLimitText)) << item << ": " << ui.WindowList();
            ASSERT_TRUE(ui.Key("Return") && ui.WaitNoWindow(kLimitText) && ui.WaitIdle()) << ui.Error();
            EXPECT_TRUE(ui.FindWindows("Bus 1025").empty()) << item;
        }

        // The console's bus pane (its strips are made for the buses in sight): the same for its two.
        ASSERT_TRUE(ui.OpenMenu("vc")) << ui.Error();
        const UiWindow pane = ui.WaitWindow("buspane");
        ASSERT_TRUE(pane && ui.WaitIdle()) << ui.Error() << ui.WindowList();
        const size_t shown = ui.FindWindows("busstrip").size();
        EXPECT_GT(shown, 0u);
        for (const char* item : {"Insert &Bus", "Insert &Surround Bus"}) {
            ASSERT_TRUE(ui.Click(pane.x + pane.width - 4, pane.y + pane.height - 4, 3)) << ui.Error();
            ASSERT_TRUE(ChooseFromMenu(ui, ui.WaitMenu(item), item)) << item << ": " << ui.Error();
            ASSERT_TRUE(ui.WaitWindow(kLimitText)) << item << ": " << ui.WindowList();
            ASSERT_TRUE(ui.Key("Return") && ui.WaitNoWindow(kLimitText) && ui.WaitIdle()) << ui.Error();
            EXPECT_EQ(ui.FindWindows("busstrip").size(), shown) << item;
        }
        // Nothing changed: the program closes without asking about a save.
        EXPECT_EQ(ui.Quit(), 0) << ui.Error();
    }
    EXPECT_TRUE(talvotest::ReadFileBytes(project) == written) << "the project's file changed";
    std::unique_ptr<CFenwirthMFCDoc> opened = NewDoc();
    ASSERT_TRUE(opened->OnOpenDocument(TalvoWidePath(project).c_str())) << opened->GetLastFileResult();
    EXPECT_EQ(PlainBuses(*opened), kLimit);
}

}  // namespace
