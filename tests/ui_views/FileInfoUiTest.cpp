// The file information view as a user meets it: File > File Info shows what the MIDI file said of
// itself (its sequence name as the title, its copyright, the first track's texts as notes); Tab
// goes round the seven fields and the button, '/' types a slash, every keystroke marks the
// project changed and Ctrl+S keeps it; a project saved with the view showing opens it again, one
// closed with Escape does not.
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "tests/support/ProjectSaves.h"
#include "tests/support/RequireTool.h"
#include "tests/support/TempDir.h"
#include "tests/support/UiSession.h"

namespace {

using talvotest::UiSession;
using talvotest::UiWindow;

void Meta(std::vector<unsigned char>* track, unsigned char type, const std::string& text) {
    track->insert(track->end(), {0, 0xFF, type, static_cast<unsigned char>(text.size())});
    track->insert(track->end(), text.begin(), text.end());
}

// One track: its sequence name, a copyright, two texts and a note.
void WriteSong(const std::string& path) {
    std::vector<unsigned char> track;
    Meta(&track, 0x03, "Evening Song");
    Meta(&track, 0x02, "(C) Quill Music");
    Meta(&track, 0x01, "Verse twice");
    Meta(&track, 0x01, "Coda slow");
    track.insert(track.end(), {0, 0x90, 60, 100, 96, 0x80, 60, 0, 0, 0xFF, 0x2F, 0});
    std::vector<unsigned char> smf = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96, 'M', 'T', 'r', 'k', 0, 0, 0,
                                      static_cast<unsigned char>(track.size())};
    smf.insert(smf.end(), track.begin(), track.end());
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(smf.data()), std::streamsize(smf.size()));
}

// The file's statistics window has no title of its own in the list: the view is found by its title.
constexpr const char* kViewTitle = "- File Info";

bool OpenFileInfo(UiSession& ui) {
    // "f" is File's letter and File Info's: the second press goes past Project Files to it.
    return ui.OpenMenu("f") && ui.Key("f f Return");
}

TEST(FileInfoUi, ShowsTheFilesTextsEditsThemAsAUserTypesAndSavesThem) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_TOOL(access("/usr/bin/midicsv", X_OK) == 0, "midicsv reads the project's texts back");
    talvotest::TempDir home;
    const std::string song = home.file("evening.mid"), project = home.file("evening.tvp");
    WriteSong(song);
    {
        UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
        ASSERT_TRUE(ui.Start()) << ui.Error();
        ASSERT_TRUE(ui.AnswerFileDialog("fa", "Save As", project)) << ui.Error();
        const talvotest::FileStamp saved = talvotest::FileStampOf(project);
        ASSERT_NE(saved.size, -1) << "the project was not written";

        ASSERT_TRUE(OpenFileInfo(ui)) << ui.Error();
        ASSERT_TRUE(ui.WaitWindow(kViewTitle)) << ui.WindowList();
        const UiWindow title = ui.WaitWindow("Evening Song");
        ASSERT_TRUE(title) << ui.WindowList();
        const UiWindow copyright = ui.WaitWindow("(C) Quill Music");
        ASSERT_TRUE(copyright) << ui.WindowList();
        EXPECT_GT(copyright.y, title.y) << "the copyright is the fifth field, under the title";
        const UiWindow notes = ui.WaitWindow("Verse twice");
        ASSERT_TRUE(notes) << ui.WindowList();
        EXPECT_EQ(ui.WindowText(notes.id), "Verse twice\r\nCoda slow") << "the texts of the first track, a line each";
        EXPECT_GT(notes.height, 2 * title.height) << "the notes field takes several lines";
        EXPECT_EQ(ui.FindWindows("Author:").size(), 1u);

        // The focus starts in the title: '/' is typed as a slash there.
        ASSERT_TRUE(ui.Key("End")) << ui.Error();
        ASSERT_TRUE(ui.Type(" / Live")) << ui.Error();
        EXPECT_EQ(ui.WindowText(title.id), "Evening Song / Live");

        // Round the eight controls: eight Tabs come back to the title, three more reach the
        // author; Shift+Tab from the title goes to the button, from there Shift+Tab to the notes.
        ASSERT_TRUE(ui.Key("Tab Tab Tab Tab Tab Tab Tab Tab")) << ui.Error();
        ASSERT_TRUE(ui.Type("!")) << ui.Error();
        EXPECT_EQ(ui.WindowText(title.id), "Evening Song / Live!") << "eight Tabs did not come round to the title";
        ASSERT_TRUE(ui.Key("Tab Tab Tab")) << ui.Error();
        ASSERT_TRUE(ui.Type("Ann Writer")) << ui.Error();
        const UiWindow author = ui.WaitWindow("Ann Writer");
        ASSERT_TRUE(author) << ui.WindowList();
        EXPECT_GT(author.y, title.y);
        EXPECT_LT(author.y, copyright.y) << "the author is the fourth field";
        ASSERT_TRUE(ui.Key("shift+Tab shift+Tab shift+Tab")) << ui.Error();  // back to the title
        ASSERT_TRUE(ui.Key("shift+Tab shift+Tab")) << ui.Error();            // the button, then the notes
        ASSERT_TRUE(ui.Key("ctrl+End Return")) << ui.Error();
        ASSERT_TRUE(ui.Type("Fine")) << ui.Error();
        EXPECT_EQ(ui.WindowText(notes.id), "Verse twice\r\nCoda slow\r\nFine");

        // Ctrl+S with the view open keeps every field as typed.
        ASSERT_TRUE(ui.Save()) << ui.Error();
        ASSERT_TRUE(ui.WaitFor("the save", [&] { return talvotest::FileStampOf(project) != saved; })) << ui.Error();
        ASSERT_TRUE(ui.WaitIdle()) << ui.Error();
        // One more key: the project is changed again, so closing asks about saving.
        ASSERT_TRUE(ui.Type("x")) << ui.Error();
        EXPECT_EQ(ui.QuitDiscardingChanges(), 0) << "an edit in the view did not mark the project changed: " << ui.Error();
    }
    const std::string csv = talvotest::MidiOfProject(home, project, "again.mid");
    EXPECT_NE(csv.find("Title_t, \"Evening Song / Live!\""), std::string::npos) << csv;
    EXPECT_NE(csv.find("Copyright_t, \"(C) Quill Music\""), std::string::npos) << csv;
    EXPECT_NE(csv.find("Text_t, \"Ann Writer\""), std::string::npos) << csv;
    EXPECT_NE(csv.find("Text_t, \"Fine\\012\""), std::string::npos) << csv;
    EXPECT_EQ(csv.find("Finex"), std::string::npos) << "the key typed after the save was saved";

    // Saved with the view showing: it opens with the project, with what was typed; Escape closes
    // it, and saved so the project opens without it.
    {
        UiSession again(TALVO_APP_PROGRAM, home.path(), {project});
        ASSERT_TRUE(again.Start()) << again.Error();
        ASSERT_TRUE(again.WaitWindow(kViewTitle)) << again.WindowList();
        ASSERT_TRUE(again.WaitWindow("Evening Song / Live!")) << again.WindowList();
        ASSERT_TRUE(again.WaitWindow("Ann Writer")) << again.WindowList();
        EXPECT_EQ(again.FindWindows(kViewTitle).size(), 1u) << "one view per project";
        const talvotest::FileStamp before = talvotest::FileStampOf(project);
        ASSERT_TRUE(again.Key("Escape")) << again.Error();
        ASSERT_TRUE(again.WaitNoWindow(kViewTitle)) << again.WindowList();
        ASSERT_TRUE(again.Save()) << again.Error();
        ASSERT_TRUE(again.WaitFor("the save", [&] { return talvotest::FileStampOf(project) != before; }))
            << again.Error();
        EXPECT_EQ(again.Quit(), 0) << again.Error();
    }
    UiSession third(TALVO_APP_PROGRAM, home.path(), {project});
    ASSERT_TRUE(third.Start()) << third.Error();
    ASSERT_TRUE(third.WaitIdle()) << third.Error();
    EXPECT_TRUE(third.FindWindows(kViewTitle).empty()) << "closed before the save, yet shown at open";
    // Opened again by the menu it shows the saved texts.
    ASSERT_TRUE(OpenFileInfo(third)) << third.Error();
    ASSERT_TRUE(third.WaitWindow("Ann Writer")) << third.WindowList();
    EXPECT_EQ(third.FindWindows(kViewTitle).size(), 1u);
    ASSERT_TRUE(OpenFileInfo(third)) << third.Error();
    EXPECT_EQ(third.FindWindows(kViewTitle).size(), 1u) << "a second view of the same project";
    EXPECT_EQ(third.Quit(), 0) << third.Error();
}

}  // namespace
