// The New Project dialog as a user opens it from the quick-start dialog: its list holds each
// template of the templates folder once (both template types, by what `ls` shows there), then the
// play list and the default entry; the template picked makes the new project, as its save shows.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/RequireTool.h"
#include "tests/support/RunTool.h"
#include "tests/support/TempDir.h"
#include "tests/support/UiSession.h"

namespace {

using talvotest::UiSession;
using talvotest::UiWindow;

// A format 1 file of one track per note.
void WriteSong(const std::string& path, std::initializer_list<unsigned char> notes) {
    std::vector<unsigned char> f = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, static_cast<unsigned char>(notes.size()), 0, 96};
    for (unsigned char note : notes) {
        const unsigned char body[] = {0, 0x90, note, 100, 96, 0x80, note, 0, 0, 0xFF, 0x2F, 0};
        f.insert(f.end(), {'M', 'T', 'r', 'k', 0, 0, 0, sizeof body});
        f.insert(f.end(), body, body + sizeof body);
    }
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(f.data()), static_cast<std::streamsize>(f.size()));
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) lines.push_back(line);
    return lines;
}

class FileNewUi : public ::testing::Test {
protected:
    void SetUp() override {
        TALVO_REQUIRE_UI_SESSION();
        TALVO_REQUIRE_COMMAND("midicsv");
    }
};

TEST_F(FileNewUi, TheListIsTheTemplatesFolderAndThePickedTemplateMakesTheProject) {
    talvotest::TempDir home;
    const std::string templates = home.file("templates");
    std::filesystem::create_directories(templates + "/Folder.tvt");
    WriteSong(templates + "/Band.tvt", {60, 61, 62});
    WriteSong(templates + "/Band.tvp", {63});
    WriteSong(templates + "/Solo.tvp", {70, 71});
    WriteSong(templates + "/Duo Strings.tvt", {64, 65});
    WriteSong(templates + "/.Hidden.tvt", {66});
    std::ofstream(templates + "/notes.txt") << "not a template";
    {
        std::ofstream store(home.path() + "/HKEY_CURRENT_USER.registry");
        store << "talvo-registry 1\nkey \"Software\" \"Fenwirth Music Software\" \"Talvo\" \"5.0\" \"UserPaths\"\n"
              << "  \"TplFolder\" sz \"" << templates << "\"\n";
    }
    const std::string song = home.file("start.mid");
    WriteSong(song, {50});

    // What ls shows there: the files (not folders) of either template type, by name without the
    // type, each name once; then the two fixed entries.
    std::vector<std::string> expected;
    for (const std::string& name : Lines(talvotest::ToolOutput("ls -1p '" + templates + "'"))) {
        const size_t dot = name.rfind('.');
        if (name.back() == '/' || dot == std::string::npos) continue;
        const std::string type = name.substr(dot);
        if ((type == ".tvt" || type == ".tvp") &&
            std::find(expected.begin(), expected.end(), name.substr(0, dot)) == expected.end())
            expected.push_back(name.substr(0, dot));
    }
    ASSERT_EQ(expected.size(), 3u) << "the fixture: Band, Duo Strings, Solo";
    std::sort(expected.begin(), expected.end());

    UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
    ASSERT_TRUE(ui.Start()) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("start")) << ui.Error();
    ASSERT_TRUE(ui.OpenMenu("hq")) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("Quick Start")) << ui.Error();
    const UiWindow start = ui.WaitWindow("Start a new project");
    ASSERT_TRUE(start) << ui.Error() << ui.WindowList();
    UiWindow button;
    for (const UiWindow& w : ui.FindWindows("New"))
        if (w.name == "New") button = w;
    ASSERT_TRUE(button) << ui.WindowList();
    ASSERT_TRUE(ui.Click(button.CentreX(), button.CentreY())) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("New Project")) << ui.Error() << ui.WindowList();

    UiWindow list;
    ASSERT_TRUE(ui.WaitFor("the template list", [&] {
        for (const UiWindow& w : ui.FindWindows(""))
            if (ui.WindowItems(w.id).find("Play List\n") != std::string::npos) return (list = w).id != 0;
        return false;
    })) << ui.WindowList();
    const std::vector<std::string> rows = Lines(ui.WindowItems(list.id));
    ASSERT_GE(rows.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(rows.end() - 3, rows.end()),
              (std::vector<std::string>{"Play List", "Macro", "Normal"}));
    std::vector<std::string> templateRows(rows.begin(), rows.end() - 3);
    std::sort(templateRows.begin(), templateRows.end());
    EXPECT_EQ(templateRows, expected) << ui.WindowItems(list.id);

    // The list has the focus: a typed letter picks the row it starts; without a folder of its own
    // the project needs no name, and OK makes it.
    ASSERT_TRUE(ui.Type("S") && ui.Key("alt+k") && ui.Key("Return")) << ui.Error();
    ASSERT_TRUE(ui.WaitNoWindow("New Project")) << ui.Error() << ui.WindowList();
    const std::string saved = home.file("from-solo.mid");
    ASSERT_TRUE(ui.AnswerFileDialog("fa", "Save As", saved)) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("from-solo")) << ui.Error() << ui.WindowList();
    const std::string csv = talvotest::ToolOutput("midicsv '" + saved + "' 2>&1");
    EXPECT_NE(csv.find("Note_on_c, 0, 70, 100"), std::string::npos) << csv;
    EXPECT_NE(csv.find("Note_on_c, 0, 71, 100"), std::string::npos) << csv;
    for (const char* other : {", 50, 100", ", 60, 100", ", 63, 100", ", 64, 100"})
        EXPECT_EQ(csv.find(other), std::string::npos) << other << " in " << csv;
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

}  // namespace
