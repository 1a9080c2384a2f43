// File > Import Video as a user drives it (scripts/xvfb-test): a film made by ffmpeg chosen in the
// open dialog becomes the project's video and its sound a new track holding all of it, one undo
// step that takes both back to the project as it was saved; a second import asks first; a file
// that is no video is refused with the reason and changes nothing. Results from the saves, read
// back by the program's own document.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "app/ProjectEngineObjects.h"
#include "app/documents/FenwirthDoc.h"
#include "audio/engine/AudDocument.h"
#include "audio/engine/VideoFileList.h"
#include "model/AudEvent.h"
#include "model/Event.h"
#include "model/Seq.h"
#include "model/Stream.h"
#include "model/Track.h"
#include "platform/win/NativePath.h"
#include "tests/app_audio/ProgramProjectTest.h"
#include "tests/support/RequireTool.h"
#include "tests/support/RunTool.h"
#include "tests/support/TempDir.h"
#include "tests/support/UiSession.h"

namespace {

using talvotest::UiSession;

// Where two saves first differ, for the failure message.
std::string FirstDifference(const std::string& a, const std::string& b) {
    size_t at = 0;
    while (at < a.size() && at < b.size() && a[at] == b[at]) ++at;
    return "sizes " + std::to_string(a.size()) + " and " + std::to_string(b.size()) + ", first difference at " + std::to_string(at);
}

// A save's bytes with the file statistics' edit seconds and count of edited saves zeroed: they
// count the user's time and saves, which an undo rightly does not take back. The record is the
// name in 32 bytes, its length (16) and the words size, created, seconds and count.
std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream read;
    read << in.rdbuf();
    std::string bytes = read.str();
    const size_t name = bytes.find("FILESTATS");
    if (name != std::string::npos && name + 52 <= bytes.size()) std::fill_n(bytes.begin() + long(name + 44), 8, '\0');
    return bytes;
}

// What a saved project holds of the import: its video files and its audio clips' lengths.
struct SavedVideo {
    LONG videoFiles = -1;
    std::u16string firstPath;
    int64_t firstStart = -1, firstTrimIn = -1, firstTrimOut = -1;
    LONG timebase = 0;
    int64_t quarterTime = -1;  // where the saved tempo puts the second beat, in the list's units
    std::vector<LONG> clipSamples;
};

class VideoImportX11 : public doctest::ProgramProjectTest {
protected:
    void SetUp() override {
        TALVO_REQUIRE_UI_SESSION();
        TALVO_REQUIRE_COMMAND("ffmpeg");
        TALVO_REQUIRE_COMMAND("ffprobe");
        ProgramProjectTest::SetUp();
    }
    // An empty project saved by this program's document.
    std::string WriteEmptyProject(const std::string& path) {
        std::unique_ptr<CFenwirthMFCDoc> doc = NewDoc();
        if (!doc->OnNewDocument() || !doc->OnSaveDocument(TalvoWidePath(path).c_str())) return {};
        return path;
    }
    SavedVideo Read(const std::string& path) {
        SavedVideo saved;
        std::unique_ptr<CFenwirthMFCDoc> doc = NewDoc();
        if (!doc->OnOpenDocument(TalvoWidePath(path).c_str())) return saved;
        CSeq* seq = doc->GetSeq();
        CAudDocument* document = CProjectEngineObjects::EngineDocument(seq->GetAudioDocument());
        if (!document) return saved;
        saved.videoFiles = document->GetVideoFiles().GetCount();
        saved.timebase = seq->GetTimebase();
        if (seq->GetTempoMap()) saved.quarterTime = seq->GetTempoMap()->TicksToRefTime(seq->GetTimebase());
        if (saved.videoFiles > 0) {
            const CVideoFileEntry* first = document->GetVideoFiles().GetAt(0);
            saved.firstPath = first->path;
            saved.firstStart = first->start;
            saved.firstTrimIn = first->trimIn;
            saved.firstTrimOut = first->trimOut;
        }
        for (LONG t = 0; t < seq->GetTrackCount(FALSE); ++t) {
            CTrack* track = nullptr;
            if (FAILED(seq->GetTrack(t, &track)) || !track) continue;
            for (LONG c = 0; c < track->GetClipCount(); ++c) {
                CStream* clip = track->GetClipAt(c);
                for (LONG e = 0; clip && e < clip->GetEventCount(); ++e)
                    if (CAudEvent* audio = clip->GetEventAt(e)->GetAudEvent()) saved.clipSamples.push_back(audio->GetLength());
            }
        }
        return saved;
    }
};

bool ChooseInImportDialog(UiSession& ui, const std::string& path) {
    return ui.OpenMenu("fd") && ui.WaitWindow("Import Video") && ui.Key("alt+n") && ui.Key("Home shift+End") &&
           ui.Type(path) && ui.Key("Return") && ui.WaitNoWindow("Import Video");
}

bool Shows(UiSession& ui, const std::string& text) {
    return ui.WaitFor(text, [&] { return ui.WindowList().find(text) != std::string::npos; });
}

TEST_F(VideoImportX11, AFilmAndItsSoundAreOneStepThatUndoesToTheSavedProject) {
    talvotest::TempDir home;
    const std::string film = home.file("t.mkv");
    ASSERT_TRUE(talvotest::CheckPasses("ffmpeg -v error -y -f lavfi -i testsrc=duration=10:size=640x480:rate=25 -f lavfi "
                                       "-i sine=f=440:d=10 -shortest '" + film + "'"));
    // ffprobe's figures: the audio's duration and rate give the clip's samples.
    std::istringstream figures(talvotest::ToolOutput("ffprobe -v error -select_streams a:0 -show_entries "
                                                     "stream=sample_rate:format=duration -of default=nw=1:nk=1 '" + film + "'"));
    double rate = 0, seconds = 0;
    figures >> rate >> seconds;
    ASSERT_GT(rate, 0);
    ASSERT_GT(seconds, 9.9);
    const std::string project = WriteEmptyProject(home.file("film.tvp"));
    ASSERT_FALSE(project.empty());

    UiSession ui(TALVO_APP_PROGRAM, home.path(), {project});
    ASSERT_TRUE(ui.Start()) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("film.tvp - Track")) << ui.Error() << ui.WindowList();
    ASSERT_TRUE(ui.Key("ctrl+s") && ui.WaitIdle()) << ui.Error();
    const std::string before = ReadBytes(project);
    ASSERT_FALSE(before.empty());

    ASSERT_TRUE(ChooseInImportDialog(ui, film)) << ui.Error() << ui.WindowList();
    ASSERT_TRUE(ui.WaitIdle()) << ui.Error();
    ASSERT_TRUE(ui.Key("ctrl+s") && ui.WaitIdle()) << ui.Error();
    const SavedVideo imported = Read(project);
    EXPECT_EQ(imported.videoFiles, 1);
    EXPECT_EQ(imported.firstPath, TalvoWidePath(film));
    ASSERT_EQ(imported.clipSamples.size(), 1u);
    // Within a block of the decoder's.
    EXPECT_NEAR(double(imported.clipSamples[0]), seconds * rate, 1024.0);

    // Undo takes the film and its track back together: the project is again what was saved.
    ASSERT_TRUE(ui.Key("ctrl+z") && ui.WaitIdle() && ui.Key("ctrl+s") && ui.WaitIdle()) << ui.Error();
    const std::string undoneBytes = ReadBytes(project);
    EXPECT_TRUE(undoneBytes == before) << "the undone import saves other bytes: " << FirstDifference(before, undoneBytes);
    const SavedVideo undone = Read(project);
    EXPECT_EQ(undone.videoFiles, 0);
    EXPECT_TRUE(undone.clipSamples.empty());
    // Redo brings both back.
    ASSERT_TRUE(ui.Key("ctrl+y") && ui.WaitIdle() && ui.Key("ctrl+s") && ui.WaitIdle()) << ui.Error();
    const SavedVideo redone = Read(project);
    EXPECT_EQ(redone.videoFiles, 1);
    EXPECT_EQ(redone.clipSamples.size(), 1u);

    // A second import asks first; Cancel leaves the project as it is.
    ASSERT_TRUE(ui.OpenMenu("fd") && ui.WaitWindow("Import Video") && ui.Key("alt+n") && ui.Key("Home shift+End") &&
                ui.Type(film) && ui.Key("Return"))
        << ui.Error();
    ASSERT_TRUE(Shows(ui, "already has a video")) << ui.WindowList();
    ASSERT_TRUE(ui.Key("Escape") && ui.WaitIdle()) << ui.Error();
    ASSERT_TRUE(ui.Key("ctrl+s") && ui.WaitIdle()) << ui.Error();
    const SavedVideo kept = Read(project);
    EXPECT_EQ(kept.videoFiles, 1);
    EXPECT_EQ(kept.clipSamples.size(), 1u);
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

// Neither a truncated film nor a sound file without a picture becomes the video: the reason is
// told and the saved project is what it was.
TEST_F(VideoImportX11, AFileThatIsNoVideoIsRefusedWithItsReason) {
    talvotest::TempDir home;
    const std::string film = home.file("whole.mkv"), cut = home.file("cut.mkv"), sound = home.file("tone.wav");
    ASSERT_TRUE(talvotest::CheckPasses("ffmpeg -v error -y -f lavfi -i testsrc=duration=4:size=320x240:rate=25 '" + film + "'"));
    ASSERT_TRUE(talvotest::CheckPasses("head -c 300 '" + film + "' > '" + cut + "'"));
    ASSERT_TRUE(talvotest::CheckPasses("sox -n -r 44100 -c 1 -b 16 '" + sound + "' synth 1 sine 440"));
    const std::string project = WriteEmptyProject(home.file("film.tvp"));
    ASSERT_FALSE(project.empty());

    UiSession ui(TALVO_APP_PROGRAM, home.path(), {project});
    ASSERT_TRUE(ui.Start()) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("film.tvp - Track")) << ui.Error() << ui.WindowList();
    ASSERT_TRUE(ui.Key("ctrl+s") && ui.WaitIdle()) << ui.Error();
    const std::string before = ReadBytes(project);
    for (const std::string& bad : {cut, sound}) {
        ASSERT_TRUE(ChooseInImportDialog(ui, bad)) << bad << ui.Error() << ui.WindowList();
        ASSERT_TRUE(Shows(ui, "The video file could not be imported.")) << bad << ui.WindowList();
        // The reason follows on a line of its own.
        const std::string shown = ui.WindowList();
        const size_t text = shown.find("The video file could not be imported.\n");
        EXPECT_NE(text, std::string::npos) << shown;
        if (text != std::string::npos) {
            EXPECT_NE(shown[text + 38], ']') << shown;
        }
        ASSERT_TRUE(ui.Key("Return") && ui.WaitIdle()) << ui.Error();
        ASSERT_TRUE(ui.Key("ctrl+s") && ui.WaitIdle()) << ui.Error();
        const std::string after = ReadBytes(project);
        EXPECT_TRUE(after == before) << bad << ": " << FirstDifference(before, after);
    }
    EXPECT_EQ(Read(project).videoFiles, 0);
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

// The dialog tells of the selected film's sound what ffprobe tells: its rate and channels, and its
// length in sample frames and seconds.
TEST_F(VideoImportX11, TheDialogDescribesTheSelectedFilmsSound) {
    talvotest::TempDir home;
    const std::string media = home.file("media");
    ASSERT_TRUE(talvotest::CheckPasses("mkdir '" + media + "'"));
    const std::string film = media + "/t.mkv";
    ASSERT_TRUE(talvotest::CheckPasses("ffmpeg -v error -y -f lavfi -i testsrc=duration=10:size=640x480:rate=25 -f lavfi "
                                       "-i sine=f=440:d=10 -shortest '" + film + "'"));
    std::istringstream figures(talvotest::ToolOutput("ffprobe -v error -select_streams a:0 -show_entries "
                                                     "stream=sample_rate,channels:format=duration -of default=nw=1:nk=1 '" +
                                                     film + "'"));
    long rate = 0, channels = 0;
    double seconds = 0;
    figures >> rate >> channels >> seconds;
    ASSERT_EQ(channels, 1);
    const std::string project = WriteEmptyProject(home.file("film.tvp"));
    ASSERT_FALSE(project.empty());

    UiSession ui(TALVO_APP_PROGRAM, home.path(), {project});
    ASSERT_TRUE(ui.Start()) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("film.tvp - Track")) << ui.Error() << ui.WindowList();
    ASSERT_TRUE(ui.OpenMenu("fd") && ui.WaitWindow("Import Video")) << ui.Error();
    ASSERT_TRUE(ui.Key("alt+n") && ui.Key("Home shift+End") && ui.Type(media) && ui.Key("Return") && ui.WaitIdle()) << ui.Error();
    // From the file-name box back to the list, then its one file.
    ASSERT_TRUE(ui.Key("shift+Tab") && ui.Key("Home") && ui.WaitIdle()) << ui.Error();
    const std::string sound = std::to_string(rate) + " Hz, ";
    EXPECT_TRUE(ui.WaitFor("the sound's rate", [&] { return ui.WindowList().find(sound) != std::string::npos; })) << ui.WindowList();
    EXPECT_NE(ui.WindowList().find(", Mono"), std::string::npos) << ui.WindowList();
    // The length as the media layer counts it, within a hundredth of ffprobe's.
    char length[64];
    std::snprintf(length, sizeof length, " frames (%ld.", long(seconds));
    EXPECT_NE(ui.WindowList().find(length), std::string::npos) << length << ui.WindowList();
    const size_t at = ui.WindowList().find(" frames (");
    if (at != std::string::npos) {
        const std::string list = ui.WindowList();
        size_t start = list.rfind('[', at);
        const long frames = std::atol(list.c_str() + start + 1);
        EXPECT_NEAR(double(frames), seconds * double(rate), double(rate) / 100.0) << list.substr(start, 60);
    }
    ASSERT_TRUE(ui.Key("Escape") && ui.WaitNoWindow("Import Video")) << ui.Error();
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

// OK to the question replaces the film in the same step, which an undo takes back whole; File >
// Remove Video takes the film out as a step of its own, and an undo puts it back.
TEST_F(VideoImportX11, AReplacedOrRemovedFilmComesBackByUndo) {
    talvotest::TempDir home;
    const std::string first = home.file("first.mkv"), second = home.file("second.mkv");
    for (const std::string& film : {first, second})
        ASSERT_TRUE(talvotest::CheckPasses("ffmpeg -v error -y -f lavfi -i testsrc=duration=2:size=320x240:rate=25 '" + film + "'"));
    const std::string project = WriteEmptyProject(home.file("film.tvp"));
    ASSERT_FALSE(project.empty());

    UiSession ui(TALVO_APP_PROGRAM, home.path(), {project});
    ASSERT_TRUE(ui.Start()) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("film.tvp - Track")) << ui.Error() << ui.WindowList();
    ASSERT_TRUE(ChooseInImportDialog(ui, first) && ui.WaitIdle()) << ui.Error() << ui.WindowList();
    const auto saved = [&] {
        return ui.Key("ctrl+s") && ui.WaitIdle() ? Read(project) : SavedVideo{};
    };
    ASSERT_EQ(saved().firstPath, TalvoWidePath(first));

    ASSERT_TRUE(ui.OpenMenu("fd") && ui.WaitWindow("Import Video") && ui.Key("alt+n") && ui.Key("Home shift+End") &&
                ui.Type(second) && ui.Key("Return"))
        << ui.Error();
    ASSERT_TRUE(Shows(ui, "already has a video")) << ui.WindowList();
    ASSERT_TRUE(ui.Key("Return") && ui.WaitIdle()) << ui.Error();
    SavedVideo now = saved();
    EXPECT_EQ(now.videoFiles, 1);
    EXPECT_EQ(now.firstPath, TalvoWidePath(second));
    ASSERT_TRUE(ui.Key("ctrl+z") && ui.WaitIdle()) << ui.Error();
    now = saved();
    EXPECT_EQ(now.videoFiles, 1);
    EXPECT_EQ(now.firstPath, TalvoWidePath(first));

    // File > Remove Video has no letter of its own: it is clicked.
    ASSERT_TRUE(ui.OpenMenu("f")) << ui.Error();
    bool removed = false;
    for (const auto& i : ui.WaitMenu("Remove Video"))
        if (i.text == "Remove Video") removed = i.enabled && ui.Click((i.left + i.right) / 2, (i.top + i.bottom) / 2) && ui.WaitMenuClosed();
    ASSERT_TRUE(removed) << ui.Error();
    ASSERT_TRUE(ui.WaitIdle()) << ui.Error();
    EXPECT_EQ(saved().videoFiles, 0);
    ASSERT_TRUE(ui.Key("ctrl+z") && ui.WaitIdle()) << ui.Error();
    now = saved();
    EXPECT_EQ(now.videoFiles, 1);
    EXPECT_EQ(now.firstPath, TalvoWidePath(first));
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

// File > Video Properties: the information page tells ffprobe's picture, the trims typed on the
// settings page reach the saved project on OK, a trim in at its trim out is refused and keeps the
// sheet, and a trim out at the last frame keeps the file's whole length.
TEST_F(VideoImportX11, ThePropertiesSheetTrimsTheFilmAndTellsItsPicture) {
    talvotest::TempDir home;
    const std::string film = home.file("t.mkv");
    ASSERT_TRUE(talvotest::CheckPasses("ffmpeg -v error -y -f lavfi -i testsrc=duration=10:size=640x480:rate=25 '" + film + "'"));
    const std::string project = WriteEmptyProject(home.file("film.tvp"));
    ASSERT_FALSE(project.empty());

    UiSession ui(TALVO_APP_PROGRAM, home.path(), {project});
    ASSERT_TRUE(ui.Start()) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("film.tvp - Track")) << ui.Error() << ui.WindowList();
    ASSERT_TRUE(ChooseInImportDialog(ui, film) && ui.WaitIdle()) << ui.Error() << ui.WindowList();
    const auto saved = [&] {
        return ui.Key("ctrl+s") && ui.WaitIdle() ? Read(project) : SavedVideo{};
    };
    const SavedVideo whole = saved();
    ASSERT_EQ(whole.videoFiles, 1);
    ASSERT_EQ(whole.firstTrimIn, 0);
    ASSERT_GT(whole.firstTrimOut, 0);
    const auto openSheet = [&] {
        if (!ui.OpenMenu("f")) return false;
        bool clicked = false;
        for (const auto& i : ui.WaitMenu("Video Properties..."))
            if (i.text == "Video Properties...")
                clicked = i.enabled && ui.Click((i.left + i.right) / 2, (i.top + i.bottom) / 2) && ui.WaitMenuClosed();
        return clicked && ui.WaitWindow("Video Properties");
    };

    // The information page: ffprobe's rate and size of testsrc, its 250 frames.
    ASSERT_TRUE(openSheet()) << ui.Error() << ui.WindowList();
    ASSERT_TRUE(ui.Key("ctrl+Tab") && ui.WaitIdle()) << ui.Error();
    EXPECT_TRUE(Shows(ui, "25.000")) << ui.WindowList();
    const std::string info = ui.WindowList();
    EXPECT_NE(info.find("640x480"), std::string::npos) << info;
    EXPECT_NE(info.find("[250]"), std::string::npos) << info;
    ASSERT_TRUE(ui.Key("Escape") && ui.WaitNoWindow("Video Properties")) << ui.Error();
    EXPECT_EQ(saved().firstTrimOut, whole.firstTrimOut);  // cancelled: nothing applied

    // Trim in 50 at trim out 50: refused, the sheet stays; trim out 200 is taken.
    ASSERT_TRUE(openSheet()) << ui.Error() << ui.WindowList();
    ASSERT_TRUE(ui.Key("alt+i") && ui.Key("Home shift+End") && ui.Type("50")) << ui.Error();
    ASSERT_TRUE(ui.Key("alt+o") && ui.Key("Home shift+End") && ui.Type("50") && ui.Key("Return")) << ui.Error();
    ASSERT_TRUE(Shows(ui, "The trim in must lie before the trim out")) << ui.WindowList();
    ASSERT_TRUE(ui.Key("Return") && ui.WaitIdle()) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("Video Properties")) << ui.WindowList();
    ASSERT_TRUE(ui.Key("alt+o") && ui.Key("Home shift+End") && ui.Type("200") && ui.Key("Return")) << ui.Error();
    ASSERT_TRUE(ui.WaitNoWindow("Video Properties") && ui.WaitIdle()) << ui.Error() << ui.WindowList();
    SavedVideo trimmed = saved();
    EXPECT_EQ(trimmed.firstTrimIn, 50 * whole.firstTrimOut / 250);
    EXPECT_EQ(trimmed.firstTrimOut, 200 * whole.firstTrimOut / 250);
    EXPECT_EQ(trimmed.firstStart, whole.firstStart);

    // Back to the last frame: the file's exact end, not one worked from frames; the film starts a
    // beat later.
    ASSERT_TRUE(openSheet()) << ui.Error() << ui.WindowList();
    ASSERT_TRUE(ui.Key("alt+o") && ui.Key("Home shift+End") && ui.Type("250")) << ui.Error();
    ASSERT_TRUE(ui.Key("alt+s") && ui.Key("Home shift+End") && ui.Type(std::to_string(whole.timebase)) && ui.Key("Return")) << ui.Error();
    ASSERT_TRUE(ui.WaitNoWindow("Video Properties") && ui.WaitIdle()) << ui.Error();
    trimmed = saved();
    EXPECT_EQ(trimmed.firstTrimIn, 50 * whole.firstTrimOut / 250);
    EXPECT_EQ(trimmed.firstTrimOut, whole.firstTrimOut);
    EXPECT_GT(whole.quarterTime, 0);
    EXPECT_EQ(trimmed.firstStart, whole.quarterTime);
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

}  // namespace
