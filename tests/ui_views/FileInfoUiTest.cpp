// The file information view as a user meets it: File > File Info shows what the MIDI file said of
// itself (its sequence name as the title, its copyright, the first track's texts as notes); Tab
// goes round the seven fields and the button, '/' types a slash, every keystroke marks the
// project changed and Ctrl+S keeps it; a project saved with the view showing opens it again, one
// closed with Escape does not.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/PreviewPage.h"
#include "tests/support/ProjectSaves.h"
#include "tests/support/RequireTool.h"
#include "tests/support/RunTool.h"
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

// Every letter of the item's text is another File item's: it is chosen with the mouse.
bool OpenFileInfo(UiSession& ui) {
    if (!ui.OpenMenu("f")) return false;
    for (const talvotest::UiMenuItem& item : ui.WaitMenu("File Info..."))
        if (item.text == "File Info...")
            return item.enabled && ui.Click((item.left + item.right) / 2, (item.top + item.bottom) / 2) &&
                   ui.WaitMenuClosed();
    return false;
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

// The view brings the statistics up to date as it opens: the editing time spent before it
// opened is in them, though nothing was saved since the file was opened.
TEST(FileInfoUi, OpeningTheViewBringsTheEditingTimeUpToDate) {
    TALVO_REQUIRE_UI_SESSION();
    talvotest::TempDir home;
    const std::string song = home.file("evening.mid");
    WriteSong(song);
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
    ASSERT_TRUE(ui.Start()) << ui.Error();
    // The editing time counts whole seconds: three of them pass with the project open.
    const auto opened = std::chrono::steady_clock::now();
    ASSERT_TRUE(ui.WaitFor("three seconds of editing",
                           [&] { return std::chrono::steady_clock::now() - opened >= std::chrono::seconds(3); }));
    ASSERT_TRUE(OpenFileInfo(ui)) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow(kViewTitle)) << ui.WindowList();
    ASSERT_TRUE(ui.WaitWindow("Evening Song")) << ui.WindowList();
    const UiWindow button = ui.WaitWindow("Statistics...");
    ASSERT_TRUE(button) << ui.WindowList();
    ASSERT_TRUE(ui.Click(button.CentreX(), button.CentreY())) << ui.Error();
    const UiWindow text = ui.WaitWindow("Editing time:");
    ASSERT_TRUE(text) << ui.WindowList();
    std::smatch m;
    const std::string shown = ui.WindowText(text.id);
    ASSERT_TRUE(std::regex_search(shown, m, std::regex("Editing time: (\\d+) hours, (\\d+) minutes, (\\d+) seconds"))) << shown;
    const int seconds = std::stoi(m[1]) * 3600 + std::stoi(m[2]) * 60 + std::stoi(m[3]);
    EXPECT_GE(seconds, 3) << shown;
    EXPECT_NE(shown.find("Revisions: 0"), std::string::npos) << "opening the view is no revision: " << shown;
    ASSERT_TRUE(ui.WaitIdle() && ui.Key("Return") && ui.WaitNoWindow("Editing time:")) << ui.Error() << ui.WindowList();
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

// The transport's Stop is offered: the song plays.
bool Playing(UiSession& ui, bool* playing) {
    if (!ui.Key("alt+t")) return false;
    const auto items = ui.WaitMenu("&Stop");
    if (items.empty()) return false;
    for (const talvotest::UiMenuItem& i : items)
        if (i.text == "&Stop") *playing = i.enabled;
    return ui.Key("Escape") && ui.WaitMenuClosed() && ui.Key("Escape");
}

// Space on the focused Statistics button presses it, as a click does, and does not start the
// transport, whose key Space is elsewhere in the view.
TEST(FileInfoUi, SpaceOnTheFocusedStatisticsButtonPressesItAndDoesNotPlay) {
    TALVO_REQUIRE_UI_SESSION();
    talvotest::TempDir home;
    const std::string song = home.file("evening.mid");
    WriteSong(song);
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
    ASSERT_TRUE(ui.Start()) << ui.Error();
    ASSERT_TRUE(OpenFileInfo(ui)) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow(kViewTitle)) << ui.WindowList();
    const UiWindow notes = ui.WaitWindow("Verse twice");
    ASSERT_TRUE(notes) << ui.WindowList();
    // Tab goes from the notes, the last field, to the button.
    ASSERT_TRUE(ui.ClickIn(notes, notes.width / 2, notes.height / 2) && ui.WaitIdle() && ui.Key("Tab") && ui.WaitIdle())
        << ui.Error();
    ASSERT_TRUE(ui.Key("space")) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("Editing time:")) << ui.Error() << ui.WindowList();
    ASSERT_TRUE(ui.WaitIdle() && ui.Key("Return") && ui.WaitNoWindow("Editing time:")) << ui.Error() << ui.WindowList();
    bool playing = true;
    ASSERT_TRUE(Playing(ui, &playing)) << ui.Error();
    EXPECT_FALSE(playing) << "Space on the button started the transport";
    // The focus back on the button after the box, Space presses it again.
    ASSERT_TRUE(ui.WaitIdle() && ui.Key("space")) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("Editing time:")) << ui.Error() << ui.WindowList();
    ASSERT_TRUE(ui.WaitIdle() && ui.Key("Return") && ui.WaitNoWindow("Editing time:")) << ui.Error() << ui.WindowList();
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

// File > Print Preview with the view active, then its Print, writes its pages into the PDF file named: the heading,
// the labelled fields and the typed notes, no word past the right margin however long the lines.
TEST(FileInfoUi, PrintPreviewPrintsTheFieldsAndNotesInsideTheMargins) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_TOOL(access("/usr/bin/pdftotext", X_OK) == 0, "pdftotext (poppler-utils) reads the printout");
    talvotest::TempDir home;
    const std::string song = home.file("evening.mid"), pdf = home.file("info.pdf");
    WriteSong(song);
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
    ASSERT_TRUE(ui.Start()) << ui.Error();
    ASSERT_TRUE(OpenFileInfo(ui)) << ui.Error();
    const UiWindow notes = ui.WaitWindow("Verse twice");
    ASSERT_TRUE(notes) << ui.WindowList();
    ASSERT_TRUE(ui.ClickIn(notes, notes.width / 2, notes.height / 2)) << ui.Error();
    std::string paragraph;
    for (int i = 0; i < 30; ++i) paragraph += "word" + std::to_string(i) + " ";
    paragraph += "Lastwordofalongparagraph";
    ASSERT_TRUE(ui.Key("ctrl+End Return")) << ui.Error();
    ASSERT_TRUE(ui.Type(paragraph)) << ui.Error();

    // The preview's one page: ink inside the paper, none right of the margin (half an inch of
    // the 8.5 inches, scaled to the paper shown).
    ASSERT_TRUE(ui.OpenMenu("fw")) << ui.Error();
    const UiWindow preview = ui.WaitTopWindow("Print Preview");
    ASSERT_TRUE(preview && ui.WaitWindow("Page 1") && ui.WaitIdle()) << ui.Error() << ui.WindowList();
    // Letter at 150 dpi: 1275 pixels wide, the margin 75.
    const talvotest::PreviewInk shown = talvotest::PreviewPageInk(ui, preview, 1275, 75);
    ASSERT_GT(shown.width, 200);
    EXPECT_GT(shown.ink, 100);
    EXPECT_EQ(shown.pastMargin, 0) << "ink right of the margin";
    ASSERT_TRUE(ui.Key("Next") && ui.WaitIdle()) << ui.Error();
    EXPECT_TRUE(ui.FindWindows("Page 2").empty()) << "one page of fields and notes";
    ASSERT_TRUE(ui.Key("Escape") && ui.WaitNoTopWindow("Print Preview")) << ui.Error();

    ASSERT_TRUE(ui.PrintFromPreview("fw", pdf)) << ui.Error() << ui.WindowList();
    ASSERT_TRUE(ui.WaitFor("the printout", [&] { return access(pdf.c_str(), R_OK) == 0; })) << ui.WindowList();

    const std::string text = talvotest::RunTool("pdftotext '" + pdf + "' -").out;
    for (const char* shown : {"File Info: evening.mid", "Title:", "Evening Song", "Copyright:", "(C) Quill Music",
                              "Verse twice", "Coda slow", "word0", "word29", "Lastwordofalongparagraph"})
        EXPECT_NE(text.find(shown), std::string::npos) << shown << " not printed:\n" << text;
    const std::string boxes = talvotest::RunTool("pdftotext -bbox '" + pdf + "' -").out;
    const std::regex page(R"re(<page width="([0-9.]+)")re");
    const std::regex word(R"re(<word xMin="([0-9.]+)" yMin="[0-9.]+" xMax="([0-9.]+)"[^>]*>([^<]*)<)re");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(boxes, m, page)) << boxes;
    const double width = std::stod(m[1]), margin = width / 8.5 / 2;
    int words = 0;
    for (auto it = std::sregex_iterator(boxes.begin(), boxes.end(), word); it != std::sregex_iterator(); ++it, ++words) {
        EXPECT_GE(std::stod((*it)[1]), margin - 0.5) << (*it)[3];
        EXPECT_LE(std::stod((*it)[2]), width - margin + 0.5) << (*it)[3] << " passes the right margin";
    }
    EXPECT_GT(words, 40);
    EXPECT_EQ(ui.QuitDiscardingChanges(), 0) << ui.Error();
}

}  // namespace
