// The track window as a user meets it: a Standard MIDI File opens in its track window with one
// strip per track in row order, each with its name band; a double click renames a track (the
// saved file's track name has it), the size buttons and a drag on a strip's bottom edge change
// heights, the shared scroll bar moves one row per arrow click, and the window's layout undo takes
// back as many steps as it keeps, so the window's layout saved afterwards is the one saved before
// byte for byte. Saved as a project, the layout comes back as it was.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/RequireTool.h"
#include "tests/support/RunTool.h"
#include "tests/support/TempDir.h"
#include "tests/support/TrackWindowDump.h"
#include "tests/support/UiSession.h"
#include "tests/ui_track/OneTrackSong.h"

namespace {

using talvotest::UiScreenshot;
using talvotest::UiSession;
using talvotest::UiWindow;

// Sizes the title band has: the track's number box 35 wide at its left, the name 2 after the
// icon box that follows it 2 further (empty while icons are off), 2 from the top; the size buttons
// 16 x 13 at 3 from the top, the maximize button 2 from the right end, the minimize button
// before it; the minimum strip height 18; the track row's vertical bar w wide, shortened by 8 + 2w
// for the zoom buttons and fader below it.
constexpr int kMinStrip = 18, kButton = 16, kBarWidth = 17, kNameLeft = 35 + 2 + 2;
constexpr int kNormalStrip = 2 * kMinStrip + 2;
constexpr int kUndoDepth = 32;
// Past the slack a press on a strip's edge has before it drags.
constexpr int kGrowStep = 4;

const char* kSong =
    "0, 0, Header, 1, 4, 96\n"
    "1, 0, Start_track\n1, 0, Tempo, 500000\n1, 0, End_track\n"
    "2, 0, Start_track\n2, 0, Title_t, \"Piano\"\n2, 0, Note_on_c, 0, 60, 100\n2, 96, Note_off_c, 0, 60, 0\n"
    "2, 96, End_track\n"
    "3, 0, Start_track\n3, 0, Title_t, \"Bass\"\n3, 0, Note_on_c, 1, 40, 100\n3, 96, Note_off_c, 1, 40, 0\n"
    "3, 96, End_track\n"
    "4, 0, Start_track\n4, 0, Note_on_c, 2, 50, 100\n4, 96, Note_off_c, 2, 50, 0\n4, 96, End_track\n"
    "0, 0, End_of_file\n";

std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A GUID's bytes as Windows stores them, from python3's uuid module.
std::vector<uint8_t> GuidBytes(const std::string& guid) {
    const std::string hex =
        talvotest::ToolOutput("python3 -c \"import uuid; print(uuid.UUID('" + guid + "').bytes_le.hex())\"");
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i + 1 < hex.size() && bytes.size() < 16; i += 2)
        bytes.push_back(uint8_t(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

bool Black(uint32_t c) { return (c & 0xFFFFFF) == 0; }
// The title band's skin of a strip (another's or the current one's).
bool Band(uint32_t c) { return (c & 0xFFFFFF) == 0x3b332e || (c & 0xFFFFFF) == 0x624a3a; }

struct Window {
    UiSession& ui;
    UiWindow pane, clips;
    std::vector<std::string> names;

    std::vector<UiWindow> Strips() { return talvotest::ShownStrips(ui, names); }
    UiWindow Strip(const std::string& name) {
        for (const UiWindow& w : Strips())
            if (w.name == name) return w;
        return UiWindow{};
    }
    std::string Dump() { return talvotest::DumpStrips(Strips(), pane); }
    bool ClickMaximize(const UiWindow& s) { return ui.Click(s.x + s.width - 2 - kButton / 2, s.y + 3 + 6); }
    bool ClickMinimize(const UiWindow& s) { return ui.Click(s.x + s.width - 2 - kButton - 1 - kButton / 2, s.y + 3 + 6); }
    // The track row's vertical bar lies right of the clips pane.
    int BarX() const { return clips.x + clips.width + kBarWidth / 2; }
    int DownArrowY() const { return pane.y + pane.height - (8 + 2 * kBarWidth) - kBarWidth / 2; }
    int UpArrowY() const { return pane.y + kBarWidth / 2; }
    // Move to Folder's first item from the track's menu: a new folder while there is none, else
    // the first one. A click on the strip first makes its track the current one, which it moves.
    bool MoveToFolder(const std::string& track) {
        const UiWindow strip = Strip(track);
        return strip && ui.Click(strip.x + 17, strip.y + strip.height - 4) &&
               ui.Click(strip.x + 17, strip.y + strip.height - 4, 3) && !ui.WaitMenu("Mo&ve to Folder").empty() &&
               ui.Key("v") && !ui.WaitMenu("New Folder").empty() && ui.Key("Return") && ui.WaitMenuClosed() &&
               ui.WaitIdle();
    }
    // Drags Piano's bottom edge down by a few pixels, steps times: a layout of its own at each
    // step, which the returned dumps hold (the first the layout before). Cut short on a failure.
    std::vector<std::string> GrowPiano(int steps) {
        std::vector<std::string> layouts{Dump()};
        for (int i = 0; i < steps; ++i) {
            const UiWindow piano = Strip("Piano");
            const int edge = piano.y + piano.height - 2;
            if (!piano || !ui.Drag(piano.x + 60, edge, piano.x + 60, edge + kGrowStep) ||
                Strip("Piano").height != piano.height + kGrowStep)
                break;
            layouts.push_back(Dump());
        }
        return layouts;
    }
    bool SaveAs(const std::string& path) {
        return ui.AnswerFileDialog("fa", "Save As", path);
    }
};

// The song as a Standard MIDI File in the home folder, or "" when csvmidi could not make it.
std::string WriteSong(const talvotest::TempDir& home) { return talvotest::WriteSongFile(home, kSong); }

// A rename in the track window changes the project.
bool RenameBassToLead(UiSession& ui) {
    const UiWindow bass = ui.WaitWindow("Bass");
    return bass && ui.DoubleClick(bass.x + kNameLeft + 10, bass.y + 9) && ui.Type("Lead") && ui.Key("Return") &&
           ui.WaitWindow("Lead");
}

TEST(TrackWindowUi, StripsRenameSizeScrollAndUndoTheirLayoutThenComeBackWithTheProject) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("csvmidi");
    TALVO_REQUIRE_COMMAND("midicsv");
    TALVO_REQUIRE_COMMAND("python3");
    talvotest::TempDir home;
    const std::string song = WriteSong(home);
    ASSERT_FALSE(song.empty());
    const std::vector<uint8_t> paneTag = GuidBytes("8D0E44C1-3BBC-11D4-9CD2-0050DAC9CAC1");
    const std::vector<uint8_t> stripTag = GuidBytes("04A44C6D-DF97-4055-BA73-90DD53F77A3C");
    ASSERT_EQ(paneTag.size(), 16u);
    ASSERT_EQ(stripTag.size(), 16u);
    const std::string renamed = home.file("renamed.mid"), first = home.file("first.tvp"),
                      undone = home.file("undone.tvp"), again = home.file("again.tvp");
    std::string dumpAtSave;
    {
        UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
        ASSERT_TRUE(ui.Start()) << ui.Error();
        // The project opens in its track window, titled with the project.
        ASSERT_TRUE(ui.WaitWindow("song.mid - Track")) << ui.Error();
        Window w{ui, ui.WaitWindow("Tracks"), ui.WaitWindow("Clips"), {"Piano", "Bass", "Track 3", "Lead"}};
        ASSERT_TRUE(w.pane && w.clips) << ui.Error();
        ASSERT_TRUE(ui.WaitIdle()) << ui.Error();

        // One strip per track in row order, the unnamed one by its number, each as high as the
        // minimum, one under the other from the pane's top.
        std::vector<UiWindow> strips = w.Strips();
        ASSERT_EQ(strips.size(), 3u) << w.Dump();
        EXPECT_EQ(strips[0].name, "Piano");
        EXPECT_EQ(strips[1].name, "Bass");
        EXPECT_EQ(strips[2].name, "Track 3");
        int top = w.pane.y;
        for (const UiWindow& s : strips) {
            EXPECT_EQ(s.x, w.pane.x) << s.name;
            EXPECT_EQ(s.y, top) << s.name;
            EXPECT_EQ(s.height, kMinStrip) << s.name;
            EXPECT_EQ(s.width, w.pane.width) << s.name;
            top += s.height;
        }
        // The name band's frame at its place in every strip, and the line under the last strip.
        const UiScreenshot shot = ui.Screenshot();
        for (const UiWindow& s : strips) {
            EXPECT_TRUE(Band(shot.At(s.x + kNameLeft - 1, s.y + 2 + 7))) << s.name << ": the title band left of the name";
            EXPECT_FALSE(Band(shot.At(s.x + kNameLeft, s.y + 2 + 7))) << s.name << ": the name band's left edge";
            EXPECT_TRUE(Band(shot.At(s.x + kNameLeft + 8, s.y + 1))) << s.name << ": the title band above the name";
            EXPECT_FALSE(Band(shot.At(s.x + kNameLeft + 8, s.y + 2))) << s.name << ": the name band's top edge";
        }
        EXPECT_TRUE(Black(shot.At(w.pane.x + 40, top))) << "the line under the last strip";
        EXPECT_FALSE(Black(shot.At(w.pane.x + 40, top + 2)));

        // A double click on a name edits it in place; Enter keeps the new name.
        const UiWindow bass = w.Strip("Bass");
        ASSERT_TRUE(ui.DoubleClick(bass.x + kNameLeft + 10, bass.y + 9)) << ui.Error();
        ASSERT_TRUE(ui.Type("Lead")) << ui.Error();
        ASSERT_TRUE(ui.Key("Return")) << ui.Error();
        ASSERT_TRUE(ui.WaitWindow("Lead")) << ui.Error();
        ASSERT_TRUE(w.SaveAs(renamed)) << ui.Error();
        const std::string csvOut = talvotest::ToolOutput("midicsv '" + renamed + "'");
        EXPECT_NE(csvOut.find("Title_t, \"Lead\""), std::string::npos) << csvOut;
        EXPECT_EQ(csvOut.find("Title_t, \"Bass\""), std::string::npos) << csvOut;

        // Size buttons: maximize fills the pane, again gives the normal height; minimize on a
        // minimized strip gives the normal height.
        ASSERT_TRUE(w.ClickMaximize(w.Strip("Piano"))) << ui.Error();
        UiWindow piano = w.Strip("Piano");
        EXPECT_EQ(piano.y, w.pane.y);
        EXPECT_EQ(piano.height, w.pane.height) << w.Dump();
        ASSERT_TRUE(w.ClickMaximize(piano)) << ui.Error();
        EXPECT_EQ(w.Strip("Piano").height, kNormalStrip) << w.Dump();
        ASSERT_TRUE(w.ClickMinimize(w.Strip("Lead"))) << ui.Error();
        EXPECT_EQ(w.Strip("Lead").height, kNormalStrip) << w.Dump();
        // A drag on the bottom edge: the strip grows by the distance.
        UiWindow third = w.Strip("Track 3");
        ASSERT_TRUE(ui.Drag(third.x + 60, third.y + third.height - 2, third.x + 60, third.y + third.height - 2 + 30))
            << ui.Error();
        EXPECT_EQ(w.Strip("Track 3").height, kMinStrip + 30) << w.Dump();
        EXPECT_EQ(w.Strip("Track 3").y, w.pane.y + 2 * kNormalStrip) << w.Dump();

        // One arrow click scrolls one row, the other back.
        ASSERT_TRUE(ui.Click(w.BarX(), w.DownArrowY())) << ui.Error();
        EXPECT_FALSE(w.Strip("Piano")) << w.Dump();
        EXPECT_EQ(w.Strip("Lead").y, w.pane.y) << w.Dump();
        ASSERT_TRUE(ui.Click(w.BarX(), w.UpArrowY())) << ui.Error();
        EXPECT_EQ(w.Strip("Piano").y, w.pane.y) << w.Dump();

        // Saved as a project: one pane block of version 10 with each strip's base block.
        dumpAtSave = w.Dump();
        ASSERT_TRUE(w.SaveAs(first)) << ui.Error();
        const std::vector<uint8_t> saved = ReadFile(first);
        EXPECT_EQ(talvotest::CountOccurrences(saved, paneTag), 1);
        EXPECT_EQ(talvotest::CountOccurrences(saved, stripTag), 3);
        const talvotest::TrackPaneBlock block = talvotest::ReadTrackPaneBlock(saved, paneTag);
        ASSERT_TRUE(block.found);
        EXPECT_EQ(block.version, 10u);
        ASSERT_EQ(block.trackCount, 3u);
        EXPECT_EQ(block.rowCount, 3u);
        EXPECT_EQ(block.folderCount, 0u);
        const uint32_t heights[3] = {kNormalStrip, kNormalStrip, kMinStrip + 30};
        for (size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(block.strips[i].length, 65u) << i;
            EXPECT_EQ(block.strips[i].height, heights[i]) << i;
            EXPECT_EQ(block.strips[i].shown, 1u) << i;
            EXPECT_EQ(block.strips[i].zoom, 1.0) << i;
        }

        // As many layout changes as the undo keeps, each a layout of its own (the last a
        // maximize, one step with the size mode it sets), then as many undos: each gives the
        // layout before its change, the last the one saved before.
        std::vector<std::string> layouts = w.GrowPiano(kUndoDepth - 1);
        ASSERT_TRUE(w.ClickMaximize(w.Strip("Piano"))) << ui.Error();
        ASSERT_EQ(w.Strip("Piano").height, w.pane.height) << w.Dump();
        layouts.push_back(w.Dump());
        ASSERT_EQ(layouts.size(), size_t(kUndoDepth) + 1) << ui.Error() << w.Dump();
        EXPECT_EQ(layouts.front(), dumpAtSave);
        for (int i = kUndoDepth - 1; i >= 0; --i) {
            ASSERT_TRUE(ui.Key("ctrl+shift+z")) << i << ui.Error();
            ASSERT_EQ(w.Dump(), layouts[size_t(i)]) << "undo back to layout " << i;
        }
        // One more finds nothing to undo and changes nothing.
        ASSERT_TRUE(ui.Key("ctrl+shift+z")) << ui.Error();
        EXPECT_EQ(w.Dump(), dumpAtSave);
        ASSERT_TRUE(w.SaveAs(undone)) << ui.Error();
        const std::vector<uint8_t> afterUndo = ReadFile(undone);
        // The window's part of the file is the one saved before, byte for byte (the rest of a
        // project file carries identifiers made anew at every save).
        EXPECT_EQ(talvotest::ReadTrackPaneBlock(afterUndo, paneTag).bytes, block.bytes);
        EXPECT_EQ(afterUndo.size(), saved.size());

        // One change more than the list keeps: the first one stays, and each redo that follows
        // gives the layout after the next change, up to the last.
        layouts = w.GrowPiano(kUndoDepth + 1);
        ASSERT_EQ(layouts.size(), size_t(kUndoDepth) + 2) << ui.Error() << w.Dump();
        for (int i = kUndoDepth; i >= 0; --i) ASSERT_TRUE(ui.Key("ctrl+shift+z")) << i << ui.Error();
        EXPECT_EQ(w.Dump(), layouts[1]) << "the oldest change is past the list";
        for (int i = 2; i <= kUndoDepth + 1; ++i) {
            ASSERT_TRUE(ui.Key("ctrl+shift+y")) << i << ui.Error();
            ASSERT_EQ(w.Dump(), layouts[size_t(i)]) << "redo up to layout " << i;
        }
        ASSERT_TRUE(ui.Key("ctrl+shift+y")) << ui.Error();
        EXPECT_EQ(w.Dump(), layouts.back()) << "nothing more to redo";
        EXPECT_EQ(ui.Quit(), 0) << ui.Error();
    }
    // The project comes back with its strips as they were saved.
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {first});
    ASSERT_TRUE(ui.Start()) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("first.tvp - Track")) << ui.Error();
    Window w{ui, ui.WaitWindow("Tracks"), ui.WaitWindow("Clips"), {"Piano", "Lead", "Track 3"}};
    ASSERT_TRUE(w.pane && ui.WaitIdle()) << ui.Error();
    EXPECT_EQ(w.Dump(), dumpAtSave);
    ASSERT_TRUE(w.SaveAs(again)) << ui.Error();
    EXPECT_EQ(talvotest::ReadTrackPaneBlock(ReadFile(again), paneTag).bytes,
              talvotest::ReadTrackPaneBlock(ReadFile(first), paneTag).bytes);
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

// The track window is the project's: View > Track brings back the one there is, and its close box
// closes the project, asking first to save a change.
TEST(TrackWindowUi, ViewTrackBringsBackTheOneWindowAndClosingItClosesTheProject) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("csvmidi");
    talvotest::TempDir home;
    const std::string song = WriteSong(home);
    ASSERT_FALSE(song.empty());
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
    ASSERT_TRUE(ui.Start()) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("song.mid - Track")) << ui.Error();
    ASSERT_TRUE(ui.OpenMenu("vk")) << ui.Error();
    EXPECT_EQ(ui.FindWindows("song.mid - Track").size(), 1u);
    ASSERT_TRUE(RenameBassToLead(ui)) << ui.Error();
    // The close box at the right end of the window's caption.
    const UiWindow frame = ui.WaitWindow(" - Track");
    ASSERT_TRUE(frame) << ui.Error();
    ASSERT_TRUE(ui.Click(frame.x + frame.width - 14, frame.y + 9)) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("Cancel")) << ui.Error() << ": no question about saving";
    ASSERT_TRUE(ui.Key("n")) << ui.Error();
    ASSERT_TRUE(ui.WaitNoWindow("- Track")) << ui.Error();
    EXPECT_TRUE(ui.FindWindows("Lead").empty());
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

// Closing the main window through the window manager closes the project as File > Exit does:
// a changed project asks first; Cancel keeps the program running with the change, Yes saves it
// and the program ends.
TEST(TrackWindowUi, ClosingTheMainWindowAsksToSaveAChangedProjectAsExitDoes) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("csvmidi");
    TALVO_REQUIRE_COMMAND("midicsv");
    talvotest::TempDir home;
    const std::string song = WriteSong(home);
    ASSERT_FALSE(song.empty());
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
    ASSERT_TRUE(ui.Start()) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("song.mid - Track")) << ui.Error();
    ASSERT_TRUE(RenameBassToLead(ui)) << ui.Error();

    enum class Close { Exit, CloseBox };
    enum class Answer { Cancel, Yes };
    struct Step {
        const char* what;
        Close close;
        Answer answer;
    };
    const Step steps[] = {
        {"File > Exit, Cancel", Close::Exit, Answer::Cancel},
        {"close box, Cancel", Close::CloseBox, Answer::Cancel},
        {"close box, Cancel again", Close::CloseBox, Answer::Cancel},
        {"close box, Yes", Close::CloseBox, Answer::Yes},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        ASSERT_TRUE(step.close == Close::Exit ? ui.OpenMenu("fx") : ui.RequestClose()) << ui.Error();
        const UiWindow cancel = ui.WaitWindow("Cancel");
        ASSERT_TRUE(cancel) << ui.Error() << ": no question about saving";
        ASSERT_TRUE(ui.WaitWindow("Yes")) << ui.Error();
        if (step.answer == Answer::Yes) {
            // The answer ends the program, so the key may find no program left to wait on.
            ASSERT_TRUE(ui.Key("y") || !ui.IsRunning()) << ui.Error();
            break;
        }
        ASSERT_TRUE(ui.Click(cancel.CentreX(), cancel.CentreY())) << ui.Error();
        ASSERT_TRUE(ui.WaitNoWindow("Cancel")) << ui.Error();
        ASSERT_TRUE(ui.WaitIdle()) << ui.Error();
        EXPECT_TRUE(ui.IsRunning());
        // Still running, with the project's window marked changed.
        EXPECT_EQ(ui.FindWindows("song.mid* - Track").size(), 1u);
        EXPECT_FALSE(ui.FindWindows("Lead").empty());
    }
    EXPECT_EQ(ui.WaitExit(), 0) << ui.Error();
    const std::string csvOut = talvotest::ToolOutput("midicsv '" + song + "'");
    EXPECT_NE(csvOut.find("Title_t, \"Lead\""), std::string::npos) << csvOut;
    EXPECT_EQ(csvOut.find("Title_t, \"Bass\""), std::string::npos) << csvOut;
}

// A right click in the track pane below the last strip opens the pane's menu at the pointer; its
// commands come with the track commands and are disabled until then, but for Wipe Track and Hide
// Tracks, which act on the current track, and Insert Track Folder. Escape closes it and leaves the
// project as it was.
TEST(TrackWindowUi, ARightClickInTheTrackPaneOpensItsMenu) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("csvmidi");
    talvotest::TempDir home;
    const std::string song = WriteSong(home);
    ASSERT_FALSE(song.empty());
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
    ASSERT_TRUE(ui.Start()) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("song.mid - Track")) << ui.Error();
    Window w{ui, ui.WaitWindow("Tracks"), ui.WaitWindow("Clips"), {"Piano", "Bass", "Track 3"}};
    ASSERT_TRUE(w.pane && ui.WaitIdle()) << ui.Error();
    const int x = w.pane.x + w.pane.width / 2, y = w.pane.y + w.pane.height - 30;
    ASSERT_TRUE(ui.Click(x, y, 3)) << ui.Error();
    const std::vector<talvotest::UiMenuItem> items = ui.WaitMenu("Insert &Audio Track");
    ASSERT_FALSE(items.empty()) << ui.Error();
    const char* expected[] = {"Insert &Audio Track", "Insert &MIDI Track", "Insert Track F&older",
                              "Insert &Tracks...", "Insert Tracks from &File...", "", "&Hide Tracks",
                              "&Delete Track", "&Wipe Track", "", "Mo&ve to Folder", "Take O&ut of Folder", "",
                              "Track &Properties...", "Track Po&rt...", "Track &Sources...",
                              "Fold&er Properties..."};
    ASSERT_EQ(items.size(), std::size(expected));
    for (size_t i = 0; i < items.size(); ++i) {
        EXPECT_EQ(items[i].text, expected[i]) << i;
        EXPECT_EQ(items[i].separator, !*expected[i]) << i;
        // Delete, Wipe Track and the folder list act on the current track when no track is
        // selected (it is in no folder, so there is nothing to take out, and no folder to show),
        // and so do the property and port dialogs; tracks and folders can be added whenever
        // nothing records (also from a track template file), the sources of a project's tracks set
        // whenever it has tracks.
        const std::string text = expected[i];
        EXPECT_EQ(items[i].enabled, text == "&Wipe Track" || text == "&Delete Track" || text == "&Hide Tracks" ||
                                        text == "Insert Track F&older" || text == "Insert &Audio Track" ||
                                        text == "Insert Tracks from &File..." ||
                                        text == "Insert &MIDI Track" || text == "Insert &Tracks..." ||
                                        text == "Mo&ve to Folder" || text == "Track &Properties..." ||
                                        text == "Track Po&rt..." || text == "Track &Sources...")
            << expected[i];
    }
    // At the pointer: the menu's top-left corner is where the button went up.
    EXPECT_LE(std::abs(items[0].left - x), 4) << items[0].left;
    EXPECT_LE(std::abs(items[0].top - y), 4) << items[0].top;
    ASSERT_TRUE(ui.Key("Escape")) << ui.Error();
    ASSERT_TRUE(ui.WaitMenuClosed()) << ui.Error();
    EXPECT_EQ(ui.FindWindows("song.mid - Track").size(), 1u) << "the project is unchanged";
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

// A right click on a strip where it has no control (its number box) opens the strip's own menu at
// the pointer, for that strip's track, which becomes the current one: with Piano current, Insert
// MIDI Track from Bass's menu puts the new track in front of Bass, Insert Track Folder a folder at
// Bass's row, Delete Track from the last track's menu deletes that one (Piano keeps its note); the
// layer commands wait for the track's lanes. Undoing the three gives the first save back byte for
// byte.
TEST(TrackWindowUi, AStripsOwnMenuActsOnItsTrack) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("csvmidi");
    TALVO_REQUIRE_COMMAND("midicsv");
    talvotest::TempDir home;
    const std::string song = WriteSong(home);
    ASSERT_FALSE(song.empty());
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
    ASSERT_TRUE(ui.Start()) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("song.mid - Track")) << ui.Error();
    Window w{ui, ui.WaitWindow("Tracks"), ui.WaitWindow("Clips"), {"Piano", "Bass", "Track 2", "Track 3", "Track 4", "Folder 1"}};
    ASSERT_TRUE(w.pane && ui.WaitIdle()) << ui.Error();
    ASSERT_TRUE(ui.OpenMenu("fs") && ui.WaitIdle()) << ui.Error();
    const std::vector<uint8_t> unedited = ReadFile(song);
    const auto rows = [&w] {
        std::vector<std::string> names;
        for (const UiWindow& s : w.Strips()) names.push_back(s.name);
        return names;
    };
    const auto notes = [&song] {
        std::vector<long> out;
        for (const std::string& line : talvotest::ToolLines("midicsv '" + song + "'")) {
            long track = 0, time = 0, channel = 0, key = 0, velocity = 0;
            char kind[32] = {};
            if (std::sscanf(line.c_str(), "%ld, %ld, %31[^,], %ld, %ld, %ld", &track, &time, kind, &channel, &key,
                            &velocity) == 6 &&
                std::string(kind) == "Note_on_c" && velocity > 0)
                out.push_back(key);
        }
        std::sort(out.begin(), out.end());
        return out;
    };
    const UiWindow bass = w.Strip("Bass");
    ASSERT_TRUE(bass) << w.Dump();
    const int x = bass.x + 17, y = bass.y + bass.height - 4;
    ASSERT_TRUE(ui.Click(x, y, 3)) << ui.Error();
    const std::vector<talvotest::UiMenuItem> items = ui.WaitMenu("Insert &MIDI Track");
    ASSERT_FALSE(items.empty()) << ui.Error();
    struct Item {
        const char* text;
        bool enabled;
    };
    // Mute, solo and arm work on the track; archive too; the track is in no folder and there are
    // none, so Move to Folder offers a new one and Take Out of Folder nothing.
    const Item expected[] = {{"Insert &Audio Track", true}, {"Insert &MIDI Track", true},
                             {"Insert Track F&older", true}, {"", false},
                             {"M&ute", true},               {"&Solo", true},
                             {"&Record Arm", true},         {"Ar&chive", true},
                             {"", false},                   {"&Hide Tracks", true},
                             {"C&lone Tracks...", true},    {"&Delete Track", true},
                             {"", false},                   {"Mo&ve to Folder", true},
                             {"&Take Out of Folder", false}, {"", false},
                             {"Remove Empt&y Layers", false}, {"Arran&ge Layers", false},
                             {"", false},                   {"Choose &Icon...", true},
                             {"D&efault Icon", true},       {"", false},
                             {"Track &Properties...", true}};
    ASSERT_EQ(items.size(), std::size(expected)) << ui.Error();
    for (size_t i = 0; i < items.size(); ++i) {
        EXPECT_EQ(items[i].text, expected[i].text) << i;
        EXPECT_EQ(items[i].separator, !*expected[i].text) << i;
        if (*expected[i].text) {
            EXPECT_EQ(items[i].enabled, expected[i].enabled) << expected[i].text;
        }
    }
    EXPECT_LE(std::abs(items[0].left - x), 4) << items[0].left;
    EXPECT_LE(std::abs(items[0].top - y), 4) << items[0].top;
    // Unnamed tracks show their row's number: the new one is the second, the last the fourth.
    ASSERT_TRUE(ui.Key("m") && ui.WaitMenuClosed() && ui.WaitWindow("Track 2") && ui.WaitIdle()) << ui.Error();
    EXPECT_EQ(rows(), (std::vector<std::string>{"Piano", "Track 2", "Bass", "Track 4"})) << w.Dump();
    // Insert Track Folder from Bass's menu: the folder at Bass's row.
    const UiWindow moved = w.Strip("Bass");
    ASSERT_TRUE(moved && ui.Click(moved.x + 17, moved.y + moved.height - 4, 3)) << ui.Error();
    ASSERT_FALSE(ui.WaitMenu("Insert Track F&older").empty()) << ui.Error();
    ASSERT_TRUE(ui.Key("o") && ui.WaitMenuClosed() && ui.WaitWindow("Folder 1") && ui.WaitIdle()) << ui.Error();
    EXPECT_EQ(rows(), (std::vector<std::string>{"Piano", "Track 2", "Folder 1", "Bass", "Track 4"})) << w.Dump();
    const UiWindow third = w.Strip("Track 4");
    ASSERT_TRUE(third) << w.Dump();
    ASSERT_TRUE(ui.Click(third.x + 17, third.y + third.height - 4, 3)) << ui.Error();
    ASSERT_FALSE(ui.WaitMenu("&Delete Track").empty()) << ui.Error();
    ASSERT_TRUE(ui.Key("d") && ui.WaitMenuClosed() && ui.WaitNoWindow("Track 4") && ui.WaitIdle()) << ui.Error();
    EXPECT_EQ(rows(), (std::vector<std::string>{"Piano", "Track 2", "Folder 1", "Bass"})) << w.Dump();
    ASSERT_TRUE(ui.OpenMenu("fs") && ui.WaitIdle()) << ui.Error();
    EXPECT_EQ(notes(), (std::vector<long>{40, 60})) << "the last track's note went with it";
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(ui.OpenMenu("eu") && ui.WaitIdle()) << ui.Error();
    ASSERT_TRUE(ui.OpenMenu("fs") && ui.WaitIdle()) << ui.Error();
    EXPECT_EQ(ReadFile(song), unedited);
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

// Wipe Track from the pane's menu with no track selected: the current track (the first, which the
// pane made current when it opened) loses its notes in the save, the others keep theirs; Undo gives the unedited save byte for byte and Redo the wiped one.
TEST(TrackWindowUi, WipeTrackFromThePanesMenuEmptiesTheTrackAndUndoes) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("csvmidi");
    TALVO_REQUIRE_COMMAND("midicsv");
    talvotest::TempDir home;
    const std::string song = WriteSong(home);
    ASSERT_FALSE(song.empty());
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
    ASSERT_TRUE(ui.Start()) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("song.mid - Track")) << ui.Error();
    Window w{ui, ui.WaitWindow("Tracks"), ui.WaitWindow("Clips"), {"Piano", "Bass", "Track 3"}};
    ASSERT_TRUE(w.pane && ui.WaitIdle()) << ui.Error();
    ASSERT_TRUE(ui.OpenMenu("fs")) << ui.Error();
    const std::vector<uint8_t> unedited = ReadFile(song);
    auto keys = [&song] {
        std::vector<long> out;
        for (const std::string& line : talvotest::ToolLines("midicsv '" + song + "'")) {
            long track = 0, time = 0, channel = 0, key = 0, velocity = 0;
            char kind[32] = {};
            if (std::sscanf(line.c_str(), "%ld, %ld, %31[^,], %ld, %ld, %ld", &track, &time, kind, &channel, &key,
                            &velocity) == 6 &&
                std::string(kind) == "Note_on_c" && velocity > 0)
                out.push_back(key);
        }
        std::sort(out.begin(), out.end());
        return out;
    };
    EXPECT_EQ(keys(), (std::vector<long>{40, 50, 60}));
    // Below the last strip.
    ASSERT_TRUE(ui.Click(w.pane.x + w.pane.width / 2, w.pane.y + w.pane.height - 30, 3)) << ui.Error();
    ASSERT_FALSE(ui.WaitMenu("&Wipe Track").empty()) << ui.Error();
    ASSERT_TRUE(ui.Key("w")) << ui.Error();
    ASSERT_TRUE(ui.WaitMenuClosed()) << ui.Error();
    ASSERT_TRUE(ui.OpenMenu("fs")) << ui.Error();
    const std::vector<uint8_t> wiped = ReadFile(song);
    EXPECT_EQ(keys(), (std::vector<long>{40, 50}));
    ASSERT_TRUE(ui.OpenMenu("eu")) << ui.Error();
    ASSERT_TRUE(ui.OpenMenu("fs")) << ui.Error();
    EXPECT_EQ(ReadFile(song), unedited);
    ASSERT_TRUE(ui.OpenMenu("er")) << ui.Error();
    ASSERT_TRUE(ui.OpenMenu("fs")) << ui.Error();
    EXPECT_EQ(ReadFile(song), wiped);
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

// Insert Track Folder from the pane's menu: a folder strip, numbered as the first folder, comes
// after the tracks and is shown; Undo takes it out of the window again and Redo brings it back.
TEST(TrackWindowUi, InsertTrackFolderFromThePanesMenuAddsAFolderStripAndUndoes) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("csvmidi");
    talvotest::TempDir home;
    const std::string song = WriteSong(home);
    ASSERT_FALSE(song.empty());
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
    ASSERT_TRUE(ui.Start()) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("song.mid - Track")) << ui.Error();
    Window w{ui, ui.WaitWindow("Tracks"), ui.WaitWindow("Clips"), {"Piano", "Bass", "Track 3", "Folder 1"}};
    ASSERT_TRUE(w.pane && ui.WaitIdle()) << ui.Error();
    ASSERT_EQ(w.Strips().size(), 3u) << w.Dump();
    ASSERT_TRUE(ui.Click(w.pane.x + w.pane.width / 2, w.pane.y + w.pane.height - 30, 3)) << ui.Error();
    ASSERT_FALSE(ui.WaitMenu("Insert Track F&older").empty()) << ui.Error();
    ASSERT_TRUE(ui.Key("o")) << ui.Error();
    ASSERT_TRUE(ui.WaitMenuClosed()) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("Folder 1")) << ui.Error();
    ASSERT_TRUE(ui.WaitIdle()) << ui.Error();
    std::vector<UiWindow> strips = w.Strips();
    ASSERT_EQ(strips.size(), 4u) << w.Dump();
    EXPECT_EQ(strips.back().name, "Folder 1") << w.Dump();
    ASSERT_TRUE(ui.OpenMenu("eu")) << ui.Error();
    ASSERT_TRUE(ui.WaitNoWindow("Folder 1")) << ui.Error();
    EXPECT_EQ(w.Strips().size(), 3u) << w.Dump();
    ASSERT_TRUE(ui.OpenMenu("er")) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("Folder 1")) << ui.Error();
    EXPECT_EQ(ui.QuitDiscardingChanges(), 0) << ui.Error();
}

// The folder commands of the pane's menu with the first track current: it moves into a new folder
// (which the list's last item makes) just below the folder, and comes out again just above it; each
// is one undo step, the saved song's track order following, and undo gives the save before it byte
// for byte.
TEST(TrackWindowUi, TheCurrentTrackMovesIntoAFolderAndOutOfItFromThePanesMenu) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("csvmidi");
    TALVO_REQUIRE_COMMAND("midicsv");
    talvotest::TempDir home;
    const std::string song = WriteSong(home);
    ASSERT_FALSE(song.empty());
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
    ASSERT_TRUE(ui.Start()) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("song.mid - Track")) << ui.Error();
    Window w{ui, ui.WaitWindow("Tracks"), ui.WaitWindow("Clips"), {"Piano", "Bass", "Track 3", "Folder 1"}};
    ASSERT_TRUE(w.pane && ui.WaitIdle()) << ui.Error();
    ASSERT_TRUE(ui.OpenMenu("fs")) << ui.Error();
    const std::vector<uint8_t> unedited = ReadFile(song);
    const auto rows = [&w] {
        std::vector<std::string> names;
        for (const UiWindow& s : w.Strips()) names.push_back(s.name);
        return names;
    };
    const auto titles = [&song] {
        std::vector<std::string> out;
        for (const std::string& line : talvotest::ToolLines("midicsv '" + song + "'"))
            if (const size_t at = line.find("Title_t, \""); at != std::string::npos)
                out.push_back(line.substr(at + 10, line.rfind('"') - at - 10));
        return out;
    };
    // The pane's menu, below the last strip.
    const auto openMenu = [&](const char* item) {
        return ui.Click(w.pane.x + w.pane.width / 2, w.pane.y + w.pane.height - 30, 3) && !ui.WaitMenu(item).empty();
    };
    ASSERT_EQ(rows(), (std::vector<std::string>{"Piano", "Bass", "Track 3"})) << w.Dump();
    // Move to Folder > New Folder: the list holds no folder yet, so the new-folder item is all.
    ASSERT_TRUE(openMenu("Mo&ve to Folder")) << ui.Error();
    ASSERT_TRUE(ui.Key("v")) << ui.Error();
    ASSERT_FALSE(ui.WaitMenu("New Folder").empty()) << ui.Error();
    ASSERT_TRUE(ui.Key("Return")) << ui.Error();
    ASSERT_TRUE(ui.WaitMenuClosed()) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("Folder 1")) << ui.Error();
    ASSERT_TRUE(ui.WaitIdle()) << ui.Error();
    // The folder stands where the track stood, the track in it.
    EXPECT_EQ(rows(), (std::vector<std::string>{"Folder 1", "Piano", "Bass", "Track 3"})) << w.Dump();
    ASSERT_TRUE(ui.OpenMenu("fs")) << ui.Error();
    const std::vector<uint8_t> moved = ReadFile(song);
    // Take Out of Folder: just above the folder.
    ASSERT_TRUE(openMenu("Take O&ut of Folder")) << ui.Error();
    ASSERT_TRUE(ui.Key("u")) << ui.Error();
    ASSERT_TRUE(ui.WaitMenuClosed()) << ui.Error();
    ASSERT_TRUE(ui.WaitIdle()) << ui.Error();
    EXPECT_EQ(rows(), (std::vector<std::string>{"Piano", "Folder 1", "Bass", "Track 3"})) << w.Dump();
    ASSERT_TRUE(ui.OpenMenu("fs")) << ui.Error();
    EXPECT_EQ(titles(), (std::vector<std::string>{"Piano", "Bass"}));
    // Undo twice: the track back in the folder, then no folder and the song as it was.
    ASSERT_TRUE(ui.OpenMenu("eu")) << ui.Error();
    ASSERT_TRUE(ui.OpenMenu("fs")) << ui.Error();
    EXPECT_EQ(ReadFile(song), moved);
    ASSERT_TRUE(ui.OpenMenu("eu")) << ui.Error();
    ASSERT_TRUE(ui.WaitNoWindow("Folder 1")) << ui.Error();
    ASSERT_TRUE(ui.OpenMenu("fs")) << ui.Error();
    EXPECT_EQ(ReadFile(song), unedited);
    EXPECT_EQ(rows(), (std::vector<std::string>{"Piano", "Bass", "Track 3"})) << w.Dump();
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

// A folder row as the user sees it: Piano (a clip over quarters 0 to 4, 0 to 40 pixels) and Bass
// (quarters 8 to 12, 80 to 120 pixels) moved into one folder, its row made tall. The row shows a
// box of screen colour 192 per stretch its members' clips cover (two here: no clip lies between
// 40 and 80 pixels), and, from 2 pixels below its top, a band of (height - 4) / 2 pixels per
// member in row order with a bar in the clip's contents colour, framed in black, where its clip
// lies; the folder's name is in screen colour 194.
TEST(TrackWindowUi, AFolderRowShowsItsMembersClipsInBandsOverOneBoxPerStretch) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("csvmidi");
    talvotest::TempDir home;
    const std::string csv = home.file("folder.csv"), song = home.file("folder.mid");
    std::ofstream(csv) << "0, 0, Header, 1, 3, 96\n"
                          "1, 0, Start_track\n1, 0, Tempo, 500000\n1, 0, End_track\n"
                          "2, 0, Start_track\n2, 0, Title_t, \"Piano\"\n2, 0, Note_on_c, 0, 60, 100\n"
                          "2, 384, Note_off_c, 0, 60, 0\n2, 384, End_track\n"
                          "3, 0, Start_track\n3, 0, Title_t, \"Bass\"\n3, 768, Note_on_c, 1, 40, 100\n"
                          "3, 1152, Note_off_c, 1, 40, 0\n3, 1152, End_track\n"
                          "0, 0, End_of_file\n";
    ASSERT_TRUE(talvotest::RunTool("csvmidi '" + csv + "' '" + song + "'").Ok());
    constexpr uint32_t kBox = 0xDCDCC8, kName = 0x161614, kBackground = 0xBAAFA7, kContents = 0x602010;
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
    ASSERT_TRUE(ui.Start()) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("folder.mid - Track")) << ui.Error();
    Window w{ui, ui.WaitWindow("Tracks"), ui.WaitWindow("Clips"), {"Piano", "Bass", "Folder 1"}};
    ASSERT_TRUE(w.pane && ui.WaitIdle()) << ui.Error();
    ASSERT_TRUE(w.MoveToFolder("Piano")) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("Folder 1")) << ui.Error();
    ASSERT_TRUE(w.MoveToFolder("Bass")) << ui.Error();
    std::vector<std::string> names;
    for (const UiWindow& s : w.Strips()) names.push_back(s.name);
    ASSERT_EQ(names, (std::vector<std::string>{"Folder 1", "Piano", "Bass"})) << w.Dump();
    UiWindow folder = w.Strip("Folder 1");
    const int before = folder.height;
    ASSERT_TRUE(w.ClickMaximize(folder)) << ui.Error();
    ASSERT_TRUE(ui.WaitFor("a tall folder row", [&] {
        folder = w.Strip("Folder 1");
        return folder.height > before;
    })) << w.Dump();
    ASSERT_TRUE(ui.WaitIdle()) << ui.Error();
    const int top = w.clips.y + (folder.y - w.pane.y), pitch = (folder.height - 4) / 2;
    ASSERT_GE(pitch, 30) << w.Dump();
    const talvotest::UiScreenshot shot = ui.Screenshot();
    auto at = [&](int x, int y) { return shot.At(w.clips.x + x, y) & 0xFFFFFF; };
    const int piano = top + 2 + pitch / 2 + 4, bass = top + 2 + pitch + pitch / 2;
    EXPECT_EQ(at(20, piano), kContents) << "Piano's bar";
    EXPECT_EQ(at(100, piano), kBox) << "no Piano clip at 100 pixels";
    EXPECT_EQ(at(20, bass), kBox) << "no Bass clip at 20 pixels";
    EXPECT_EQ(at(100, bass), kContents) << "Bass's bar";
    EXPECT_EQ(at(60, bass), kBackground) << "between the two boxes";
    EXPECT_EQ(at(100, top + 2 + pitch), 0u) << "the top of Bass's bar frame";
    EXPECT_EQ(at(100, top + 2 + pitch - 1), kBox) << "the band above it ends a pixel short of it";
    EXPECT_EQ(at(40, bass), 0u) << "the right edge of the first box";
    EXPECT_EQ(at(41, bass), kBackground);
    int name = 0;
    for (int y = top; y < top + 20; ++y)
        for (int x = 0; x < 40; ++x) name += at(x, y) == kName;
    EXPECT_GT(name, 10) << "the folder's name in the first box";
    EXPECT_EQ(ui.QuitDiscardingChanges(), 0) << ui.Error();
}

// Screen colour 72 of the program's table, the strip body's.
constexpr uint32_t kBody = 0x71645F;

// A folder strip counts its members after its name: audio, MIDI, audio fed by a soft synth (none
// without a synth rack) and hidden ones, a line each in the strip window's item list with its
// notes last, and Folder Properties shows the same counts. The notes box below the band has a tool
// tip; a double click on it edits the notes, as does Return after one press, and it shows them;
// saved as a project and opened again, they come back. The labels follow a new screen colour at
// once.
TEST(TrackWindowUi, AFolderStripCountsItsMembersAndKeepsItsNotes) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("csvmidi");
    talvotest::TempDir home;
    const std::string song = WriteSong(home), project = home.file("folder.tvp");
    ASSERT_FALSE(song.empty());
    const std::string notes = "Brass and drums";
    {
        UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
        ASSERT_TRUE(ui.Start()) << ui.Error();
        ASSERT_TRUE(ui.WaitWindow("song.mid - Track")) << ui.Error();
        Window w{ui, ui.WaitWindow("Tracks"), ui.WaitWindow("Clips"), {"Piano", "Bass", "Track 3", "Folder 1"}};
        ASSERT_TRUE(w.pane && ui.WaitIdle()) << ui.Error();
        ASSERT_TRUE(w.MoveToFolder("Piano")) << ui.Error();
        ASSERT_TRUE(ui.WaitWindow("Folder 1")) << ui.Error();
        ASSERT_TRUE(w.MoveToFolder("Bass")) << ui.Error();
        const auto items = [&] { return ui.WindowItems(w.Strip("Folder 1").id); };
        const auto waitItems = [&](const std::string& want) {
            return ui.WaitFor("the folder strip's texts " + want, [&] { return items() == want; });
        };
        ASSERT_TRUE(waitItems("0 Audio\n2 MIDI\n0 Synth Audio\n0 Hidden\n\n")) << items();
        // Bass hidden: still a member, now counted as hidden too.
        const UiWindow bass = w.Strip("Bass");
        ASSERT_TRUE(bass && ui.Click(bass.x + 17, bass.y + bass.height - 4) &&
                    ui.Click(bass.x + 17, bass.y + bass.height - 4, 3))
            << ui.Error();
        ASSERT_FALSE(ui.WaitMenu("&Hide Tracks").empty()) << ui.Error();
        ASSERT_TRUE(ui.Key("h") && ui.WaitMenuClosed() && ui.WaitNoWindow("Bass") && ui.WaitIdle()) << ui.Error();
        ASSERT_TRUE(waitItems("0 Audio\n2 MIDI\n0 Synth Audio\n1 Hidden\n\n")) << items();
        // The notes box is below the band: the strip made tall shows it.
        UiWindow folder = w.Strip("Folder 1");
        const int before = folder.height;
        ASSERT_TRUE(w.ClickMaximize(folder)) << ui.Error();
        ASSERT_TRUE(ui.WaitFor("a tall folder strip", [&] {
            folder = w.Strip("Folder 1");
            return folder.height > before + 40;
        })) << w.Dump();
        // An audio track into the folder from the folder's own menu, opened below the band (over
        // the band it would go above the folder).
        ASSERT_TRUE(ui.Click(folder.x + 20, folder.y + folder.height - 4, 3)) << ui.Error();
        ASSERT_FALSE(ui.WaitMenu("Insert &Audio Track").empty()) << ui.Error();
        ASSERT_TRUE(ui.Key("a") && ui.WaitMenuClosed() && ui.WaitIdle()) << ui.Error();
        // The new member, first in the folder, scrolls to the top: a row up shows the folder again.
        ASSERT_TRUE(ui.WaitWindow("Track 1") && ui.Click(w.BarX(), w.UpArrowY()) && ui.WaitWindow("Folder 1"))
            << ui.Error();
        ASSERT_TRUE(waitItems("1 Audio\n2 MIDI\n0 Synth Audio\n1 Hidden\n\n")) << items() << ui.WindowList();
        // The folder's properties count the same members under the same texts.
        folder = w.Strip("Folder 1");
        ASSERT_TRUE(ui.Click(folder.x + 20, folder.y + folder.height - 4, 3)) << ui.Error();
        ASSERT_FALSE(ui.WaitMenu("Fold&er Properties...").empty()) << ui.Error();
        ASSERT_TRUE(ui.Key("e") && ui.WaitWindow("Folder Properties")) << ui.Error();
        for (const char* count : {"1 Audio", "2 MIDI", "0 Synth Audio", "1 Hidden"})
            EXPECT_TRUE(ui.WaitWindow(count)) << count << ui.WindowList();
        ASSERT_TRUE(ui.Key("Escape") && ui.WaitNoWindow("Folder Properties") && ui.WaitIdle()) << ui.Error();
        folder = w.Strip("Folder 1");
        // The strip's pixels below the band of the colour given (not of it, with other).
        const auto bodyPixels = [&](uint32_t colour, bool other) {
            const UiWindow f = w.Strip("Folder 1");
            const talvotest::UiScreenshot shot = ui.Screenshot();
            int n = 0;
            for (int y = f.y + 19; y < f.y + f.height; ++y)
                for (int x = f.x; x < f.x + f.width; ++x) n += ((shot.At(x, y) & 0xFFFFFF) == colour) != other;
            return n;
        };
        // What the count labels write there; the notes box shows nothing yet.
        const int counts = bodyPixels(kBody, true);
        // The notes box's tool tip says how it is edited. The pointer comes from the strip's band
        // above the box: the right click on the box put its tip away until the pointer left it.
        ASSERT_TRUE(ui.MouseMove(folder.x + 40, folder.y + 5) && ui.MouseMove(folder.x + 40, folder.y + folder.height - 6))
            << ui.Error();
        EXPECT_TRUE(ui.WaitWindow("Folder notes: double-click to edit")) << ui.WindowList();
        ASSERT_TRUE(ui.DoubleClick(folder.x + 40, folder.y + folder.height - 6) && ui.WaitIdle()) << ui.Error();
        ASSERT_TRUE(ui.Type("Brass") && ui.Key("Return") && ui.WaitIdle()) << ui.Error();
        ASSERT_TRUE(waitItems("1 Audio\n2 MIDI\n0 Synth Audio\n1 Hidden\nBrass\n")) << items();
        // One press gives the box the focus, nothing more; Return then edits the notes.
        ASSERT_TRUE(ui.MouseMove(folder.x + 60, folder.y + folder.height - 6) &&
                    ui.Click(folder.x + 60, folder.y + folder.height - 6) && ui.WaitIdle())
            << ui.Error();
        EXPECT_EQ(items(), "1 Audio\n2 MIDI\n0 Synth Audio\n1 Hidden\nBrass\n");
        ASSERT_TRUE(ui.Key("Return") && ui.WaitIdle()) << ui.Error();
        ASSERT_TRUE(ui.Key("ctrl+a") && ui.Type(notes) && ui.Key("Return") && ui.WaitIdle()) << ui.Error();
        ASSERT_TRUE(waitItems("1 Audio\n2 MIDI\n0 Synth Audio\n1 Hidden\n" + notes + "\n")) << items();
        // The pointer away, so that no tool tip covers the strip.
        ASSERT_TRUE(ui.MouseMove(1, 1) && ui.WaitIdle()) << ui.Error();
        EXPECT_TRUE(ui.WaitFor("the notes shown", [&] { return bodyPixels(kBody, true) > counts + 50; }))
            << bodyPixels(kBody, true) << " written for " << counts;
        ASSERT_TRUE(w.SaveAs(project) && ui.WaitIdle()) << ui.Error();

        // The labels' and the notes' ink (screen colour 64) picked anew in Options > Colors: what
        // they write below the band changes, the body around it keeps its colour.
        const auto body = [&] {
            const UiWindow f = w.Strip("Folder 1");
            const talvotest::UiScreenshot shot = ui.Screenshot();
            std::vector<uint32_t> out;
            for (int y = f.y + 19; y < f.y + f.height; ++y)
                for (int x = f.x; x < f.x + f.width; ++x) out.push_back(shot.At(x, y) & 0xFFFFFF);
            return out;
        };
        const std::vector<uint32_t> inked = body();
        const auto changed = [&] {
            const std::vector<uint32_t> now = body();
            int n = 0;
            for (size_t i = 0; i < now.size() && i < inked.size(); ++i) n += now[i] != inked[i];
            return n;
        };
        ASSERT_EQ(changed(), 0) << "the strip stands still";
        ASSERT_TRUE(ui.OpenMenu("or") && ui.WaitWindow("Sa&ve the colors for the next start")) << ui.Error();
        std::string keys = "alt+s Home";
        for (int i = 0; i < 106; ++i) keys += " Down";  // "Track Strip Frame" is row 106 of the list
        ASSERT_TRUE(ui.Key(keys) && ui.Key("alt+e") && ui.WaitWindow("&Add to Custom Colors")) << ui.Error();
        const char* const channels[][2] = {{"alt+r", "18"}, {"alt+g", "52"}, {"alt+u", "86"}};
        for (const auto& channel : channels)
            ASSERT_TRUE(ui.Key(std::string(channel[0]) + " End shift+Home") && ui.Type(channel[1])) << ui.Error();
        ASSERT_TRUE(ui.Key("alt+r Return") && ui.WaitNoWindow("&Add to Custom Colors")) << ui.Error();
        // From the list, Return is OK; the dialog out of the way, the strip shows whole.
        ASSERT_TRUE(ui.Key("alt+s Return") && ui.WaitNoWindow("Sa&ve the colors for the next start") && ui.WaitIdle())
            << ui.Error();
        EXPECT_TRUE(ui.WaitFor("the counts and notes in the new ink", [&] { return changed() > 200; })) << changed();
        EXPECT_EQ(bodyPixels(kBody, false), int(std::count(inked.begin(), inked.end(), kBody)));
        EXPECT_EQ(ui.Quit(), 0) << ui.Error();
    }
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {project});
    ASSERT_TRUE(ui.Start()) << ui.Error();
    const UiWindow folder = ui.WaitWindow("Folder 1");
    ASSERT_TRUE(folder && ui.WaitIdle()) << ui.Error();
    EXPECT_TRUE(ui.WaitFor("the notes back", [&] {
        return ui.WindowItems(ui.WaitWindow("Folder 1").id) == "1 Audio\n2 MIDI\n0 Synth Audio\n1 Hidden\n" + notes + "\n";
    })) << ui.WindowItems(folder.id);
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

}  // namespace
