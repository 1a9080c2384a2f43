// A project with a video on its video track, driven through the program as a user drives it
// (scripts/xvfb-test): View > Video opens the video view, titled after the project and the file,
// with the picture at the file's own size inside it; it shows the red first two seconds before
// anything plays, the blue frame at the second bar when the now time moves there and red again
// back at the start, and turns blue when Transport > Play passes two seconds. File > Export
// Video writes the video with the project's mix as its soundtrack: a Motion JPEG AVI file, an AVI
// file with MPEG layer 2 sound and a Windows Media file with its title, as ffprobe, ffmpeg and sox
// read them; a DV stream of a PAL video,
// and a message with no file for a picture DV cannot hold.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>

#include <unistd.h>

#include "app/ProjectEngineObjects.h"
#include "app/documents/FenwirthDoc.h"
#include "audio/engine/AudDocument.h"
#include "audio/engine/VideoFileList.h"
#include "model/Seq.h"
#include "platform/win/NativePath.h"
#include "tests/app_audio/ModelSession.h"
#include "tests/app_audio/ProgramProjectTest.h"
#include "tests/support/RequireTool.h"
#include "tests/support/RunTool.h"
#include "tests/support/TempDir.h"
#include "tests/support/UiSession.h"

namespace {

using talvotest::UiSession;
using talvotest::UiWindow;

// Screenshot pixels hold red in their low byte.
bool ShowsRed(uint32_t c) { return (c & 0xFF) > 200 && ((c >> 8) & 0xFF) < 60 && ((c >> 16) & 0xFF) < 60; }
bool ShowsBlue(uint32_t c) { return ((c >> 16) & 0xFF) > 200 && (c & 0xFF) < 60 && ((c >> 8) & 0xFF) < 60; }

// The colour at the picture's centre, waited for until it passes the check; *seen: the last one.
bool CentreBecomes(UiSession& ui, const UiWindow& picture, bool (*check)(uint32_t), const std::string& what, uint32_t* seen) {
    return ui.WaitFor(what, [&] {
        *seen = ui.PixelAt(picture.CentreX(), picture.CentreY());
        return check(*seen);
    });
}

class VideoViewX11 : public doctest::ProgramProjectTest {
protected:
    void SetUp() override {
        TALVO_REQUIRE_UI_SESSION();
        TALVO_REQUIRE_COMMAND("ffmpeg");
        doctest::ProgramProjectTest::SetUp();
    }
    // The program started on film.tvp with View > Video opened: the view and its picture shown.
    bool OpenFilmView(UiSession& ui, UiWindow* view, UiWindow* picture) {
        if (!ui.Start() || !ui.WaitWindow("film.tvp - Track") || !ui.OpenMenu("vv")) return false;
        *view = ui.WaitWindow("film.tvp - Video [halves.avi]");
        *picture = *view ? ui.WaitWindow("Video Renderer") : UiWindow{};
        return *picture && ui.WaitIdle();
    }
    // The MIDI song (none: a new project) with the file on its video track and the sound file (if
    // any) on an audio track of its own from the start, as a project; empty, with the step in
    // *why, when it could not be written.
    std::string WriteVideoProject(const std::string& path, const std::string& song, const std::string& video,
                                  std::string* why, const std::string& sound = {}) {
        std::unique_ptr<CFenwirthMFCDoc> doc = NewDoc();
        *why = "the song did not open";
        if (song.empty() ? !doc->OnNewDocument() : !doc->OnOpenDocument(TalvoWidePath(song).c_str())) return {};
        CAudDocument* document = CProjectEngineObjects::EngineDocument(doc->GetSeq()->GetAudioDocument());
        *why = "no engine document";
        if (!document) return {};
        CVideoFileEntry* entry = nullptr;
        *why = "the video file was not taken";
        if (document->GetVideoFiles().AddFile(TalvoWidePath(video).c_str(), &entry, TRUE) != S_OK) return {};
        *why = "the sound file was not taken";
        if (!sound.empty()) {
            const LONG track = clipstest::NewAudioTrack(*engine, doc->GetSeq());
            if (track < 0 || !clipstest::Import(doc->GetSeq(), track, sound, 0)) return {};
        }
        *why = "the save failed";
        if (!doc->OnSaveDocument(TalvoWidePath(path).c_str())) return {};
        return path;
    }
    // halves.avi (160 x 120, or the given size, at 25 fps: 2 s red, then 3 s blue) on the video
    // track of film.tvp, whose song is eight bars at 120 beats a minute.
    std::string WriteHalvesProject(talvotest::TempDir& home, std::string* why, const std::string& size = "160x120",
                                   const std::string& sound = {}) {
        const std::string video = home.file("halves.avi");
        if (!talvotest::CheckPasses("ffmpeg -v error -y -f lavfi -i color=c=red:s=" + size + ":r=25:d=2 -f lavfi -i "
                                    "color=c=blue:s=" + size + ":r=25:d=3 -filter_complex '[0][1]concat=n=2:v=1' "
                                    "-c:v mpeg4 -g 5 -q:v 2 " + video)) {
            *why = "ffmpeg made no video";
            return {};
        }
        // Eight bars at 120 beats a minute, a note at the start and one at the end: the transport
        // plays for 16 s.
        const std::string song = home.file("bars.mid");
        const unsigned char smf[] = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96, 'M', 'T', 'r', 'k', 0, 0, 0, 21,
                                     0, 0x90, 60, 100, 96, 0x80, 60, 0, 0x95, 0x20, 0x90, 62, 100, 96, 0x80, 62, 0,
                                     0, 0xFF, 0x2F, 0};
        std::ofstream(song, std::ios::binary).write(reinterpret_cast<const char*>(smf), sizeof smf);
        return WriteVideoProject(home.file("film.tvp"), song, video, why, sound);
    }
};

TEST_F(VideoViewX11, TheVideoViewShowsTheFrameAtTheNowTimeAndFollowsPlayback) {
    std::string why;
    talvotest::TempDir home;
    const std::string project = WriteHalvesProject(home, &why);
    ASSERT_FALSE(project.empty()) << why;

    UiSession ui(TALVO_APP_PROGRAM, home.path(), {project});
    UiWindow view, picture;
    ASSERT_TRUE(OpenFilmView(ui, &view, &picture)) << ui.Error() << ui.WindowList();
    EXPECT_EQ(picture.width, 160);
    EXPECT_EQ(picture.height, 120);
    EXPECT_GE(picture.x, view.x);
    EXPECT_LE(picture.x + picture.width, view.x + view.width);
    EXPECT_LE(picture.y + picture.height, view.y + view.height);

    uint32_t seen = 0;
    const auto centreBecomes = [&](bool (*check)(uint32_t), const std::string& what) {
        return CentreBecomes(ui, picture, check, what, &seen);
    };
    EXPECT_TRUE(centreBecomes(ShowsRed, "the first frame while stopped")) << std::hex << seen;

    // The now time moved while stopped: the frame at that time. A bar lasts two seconds.
    ASSERT_TRUE(ui.Key("ctrl+Next")) << ui.Error();
    EXPECT_TRUE(centreBecomes(ShowsBlue, "the frame at the second bar")) << std::hex << seen;
    ASSERT_TRUE(ui.Key("ctrl+Home")) << ui.Error();
    EXPECT_TRUE(centreBecomes(ShowsRed, "the frame at the start again")) << std::hex << seen;

    // Transport > Play from the start: past the first two seconds the picture is blue.
    ASSERT_TRUE(ui.OpenMenu("tp")) << ui.Error();
    EXPECT_TRUE(centreBecomes(ShowsBlue, "a frame after two seconds of playing")) << std::hex << seen;
    ASSERT_TRUE(ui.StopTransport()) << ui.Error();
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

// The view's menu by a right click on the picture: the ground, the picture's size, frame steps
// and the video's switch, each item checked as the view stands. The halves video turns
// blue at frame 50: ten skips of five frames from the start reach it, a step back is red again.
TEST_F(VideoViewX11, TheViewsMenuSetsTheGroundAndSizeStepsFramesAndSwitchesTheVideo) {
    std::string why;
    talvotest::TempDir home;
    const std::string project = WriteHalvesProject(home, &why);
    ASSERT_FALSE(project.empty()) << why;

    UiSession ui(TALVO_APP_PROGRAM, home.path(), {project});
    UiWindow view, picture;
    ASSERT_TRUE(OpenFilmView(ui, &view, &picture)) << ui.Error() << ui.WindowList();
    uint32_t seen = 0;
    ASSERT_TRUE(CentreBecomes(ui, picture, ShowsRed, "the first frame", &seen)) << std::hex << seen;

    // Opens the menu on the picture and picks the item; the items as they were shown.
    std::vector<talvotest::UiMenuItem> shown;
    const auto choose = [&](const std::string& item) {
        if (!ui.ClickIn(picture, picture.width / 2, picture.height / 2, 3)) return false;
        shown = ui.WaitMenu(item);
        for (const auto& i : shown)
            if (i.text == item) return ui.Click((i.left + i.right) / 2, (i.top + i.bottom) / 2) && ui.WaitMenuClosed() && ui.WaitIdle();
        return false;
    };
    const auto state = [&](const std::string& item) {
        for (const auto& i : shown)
            if (i.text == item) return std::string(i.enabled ? "enabled" : "greyed") + (i.checked ? ",checked" : "");
        return std::string("absent");
    };

    // The view is as large as the picture: the ground's choice shows in the menu.
    ASSERT_TRUE(choose("&White Background")) << ui.Error() << ui.WindowList();
    EXPECT_EQ(state("&Black Background"), "enabled,checked");
    EXPECT_EQ(state("&Native Size"), "enabled,checked");
    EXPECT_EQ(state("&Video Enabled"), "enabled,checked");
    EXPECT_EQ(state("Step &Forward"), "enabled");

    // Ten skips of five frames: frame 50, blue; a step back: frame 49, red; forward again: blue.
    for (int i = 0; i < 10; ++i) ASSERT_TRUE(choose("Skip F&orward")) << i << ui.Error();
    EXPECT_TRUE(CentreBecomes(ui, picture, ShowsBlue, "frame 50", &seen)) << std::hex << seen;
    ASSERT_TRUE(choose("Step Bac&k")) << ui.Error();
    EXPECT_TRUE(CentreBecomes(ui, picture, ShowsRed, "frame 49", &seen)) << std::hex << seen;
    ASSERT_TRUE(choose("Step &Forward")) << ui.Error();
    EXPECT_TRUE(CentreBecomes(ui, picture, ShowsBlue, "frame 50 again", &seen)) << std::hex << seen;
    // The view still follows the now time: the start of the project shows red once more.
    ASSERT_TRUE(ui.Key("ctrl+Home")) << ui.Error();
    EXPECT_TRUE(CentreBecomes(ui, picture, ShowsRed, "the start again", &seen)) << std::hex << seen;

    // Stretched, the picture fills the view's width.
    ASSERT_TRUE(choose("&Stretch")) << ui.Error();
    EXPECT_EQ(state("&White Background"), "enabled,checked");
    EXPECT_TRUE(ui.WaitFor("the stretched picture", [&] {
        picture = ui.WaitWindow("Video Renderer");
        view = ui.WaitWindow("film.tvp - Video [halves.avi]");
        return picture && view && picture.width > 160 && picture.width >= view.width - 40;
    })) << picture.width << " of " << view.width;

    // The video switched off: the menu says so.
    ASSERT_TRUE(choose("&Video Enabled")) << ui.Error();
    ASSERT_TRUE(choose("&Stretch")) << ui.Error();
    EXPECT_EQ(state("&Video Enabled"), "enabled");
    EXPECT_EQ(state("&Stretch"), "enabled,checked");
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

// The colour of one frame of a video file as ffmpeg decodes it, "r,g,b".
std::string FrameColour(const std::string& file, int frame) {
    return talvotest::ToolOutput("ffmpeg -v error -i '" + file + "' -vf 'select=eq(n\\," + std::to_string(frame) +
                                 "),scale=1:1' -frames:v 1 -f rawvideo -pix_fmt rgb24 - | od -An -tu1 | "
                                 "awk '{printf \"%s,%s,%s\", $1, $2, $3}'");
}

// "red", "blue" or the colour itself.
std::string ColourName(const std::string& rgb) {
    int r = 0, g = 0, b = 0;
    if (std::sscanf(rgb.c_str(), "%d,%d,%d", &r, &g, &b) != 3) return rgb;
    return r > 200 && g < 60 && b < 60 ? "red" : b > 200 && r < 60 && g < 60 ? "blue" : rgb;
}

std::string Probe(const std::string& file, const std::string& entries) {
    return talvotest::ToolOutput("ffprobe -v error -show_entries " + entries + " -of csv=p=0 '" + file + "'");
}

// File > Export Video with the name typed and the choices made; true once the file is there.
bool ExportAs(UiSession& ui, const std::string& name, const std::function<bool()>& choose, const std::string& file) {
    if (!ui.OpenMenu("fv") || !ui.WaitWindow("Export Video")) return false;
    if (!ui.Key("alt+n") || !ui.Key("Home shift+End") || !ui.Type(name) || !choose()) return false;
    return ui.Key("Return") && ui.WaitNoWindow("Export Video") &&
           ui.WaitFor(file + " written", [&] { return access(file.c_str(), F_OK) == 0; }) && ui.WaitIdle();
}

// The program's message box is shown and answered with Return.
bool AnswerMessageBox(UiSession& ui) {
    return ui.WaitFor("the message box",
                      [&] {
                          for (const talvotest::UiWindow& w : ui.FindWindows("Talvo"))
                              if (w.name == "Talvo") return true;
                          return false;
                      }) &&
           ui.Key("Return") && ui.WaitIdle();
}

// The halves video as the file holds it: the video stream ("codec,width,height,rate"), its 125
// frames, red before two seconds and blue after, and the soundtrack, 16-bit stereo PCM as long
// as the video, 5 s.
void ExpectHalves(const std::string& file, const std::string& video) {
    EXPECT_EQ(Probe(file, "stream=codec_name,width,height,r_frame_rate -select_streams v:0"), video + "\n");
    EXPECT_EQ(talvotest::ToolOutput("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                                    "stream=nb_read_frames -of csv=p=0 '" + file + "'"), "125\n");
    EXPECT_EQ(Probe(file, "stream=codec_name,channels -select_streams a:0"), "pcm_s16le,2\n");
    const std::string rate = Probe(file, "stream=sample_rate -select_streams a:0");
    ASSERT_FALSE(rate.empty());
    const std::string bytes = talvotest::ToolOutput("ffmpeg -v error -i '" + file + "' -map 0:a -c copy -f s16le - | wc -c");
    ASSERT_FALSE(bytes.empty());
    EXPECT_NEAR(std::stod(bytes) / (std::stod(rate) * 4), 5.0, 0.001);
    EXPECT_EQ(ColourName(FrameColour(file, 25)), "red");
    EXPECT_EQ(ColourName(FrameColour(file, 75)), "blue");
}

TEST_F(VideoViewX11, FileExportVideoWritesTheVideoWithTheMixAsItsSoundtrack) {
    std::string why;
    TALVO_REQUIRE_COMMAND("ffprobe");
    TALVO_REQUIRE_COMMAND("sox");
    talvotest::TempDir home;
    // A tone under the first five seconds, so that the soundtrack is heard.
    const std::string tone = home.file("tone.wav");
    ASSERT_TRUE(talvotest::CheckPasses("sox -n -r 44100 -c 2 -b 16 '" + tone + "' synth 5 sine 440 gain -6"));
    const std::string project = WriteHalvesProject(home, &why, "160x120", tone);
    ASSERT_FALSE(project.empty()) << why;

    UiSession ui(TALVO_APP_PROGRAM, home.path(), {project});
    ASSERT_TRUE(ui.Start()) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("film.tvp - Track")) << ui.Error();
    // Lossless FFV1, first in the codec list, has no quality: the program says so and the
    // dialog stays open; nothing is written.
    const std::string avi = home.file("film.avi");
    ASSERT_TRUE(ui.OpenMenu("fv") && ui.WaitWindow("Export Video")) << ui.Error();
    ASSERT_TRUE(ui.Key("alt+n") && ui.Key("Home shift+End") && ui.Type(avi) && ui.Key("alt+q") && ui.Type("50") && ui.Key("Return"))
        << ui.Error();
    ASSERT_TRUE(AnswerMessageBox(ui)) << ui.Error() << ui.WindowList();
    EXPECT_FALSE(ui.FindWindows("Export Video").empty()) << ui.WindowList();
    ASSERT_TRUE(ui.Key("Escape") && ui.WaitNoWindow("Export Video")) << ui.Error();
    EXPECT_NE(access(avi.c_str(), F_OK), 0);
    // The codec list moved one down from FFV1: Motion JPEG.
    ASSERT_TRUE(ExportAs(ui, avi, [&] { return ui.Key("alt+c") && ui.Key("Down"); }, avi)) << ui.Error() << ui.WindowList();
    ExpectHalves(avi, "mjpeg,160,120,25/1");

    // MPEG-4 (two down) with key frames every 10 pictures set on its own settings page; the
    // focus then leaves the button that opened the page, so that Return is the dialog's OK.
    const std::string keyed = home.file("keyed.avi");
    ASSERT_TRUE(ExportAs(ui, keyed,
                         [&] {
                             return ui.Key("alt+c") && ui.Key("Down") && ui.Key("Down") && ui.Key("alt+e") && ui.WaitWindow("&Apply") &&
                                    ui.Key("alt+k") && ui.Type("10") && ui.Key("Return") && ui.WaitNoWindow("&Apply") && ui.Key("alt+n");
                         },
                         keyed))
        << ui.Error() << ui.WindowList();
    EXPECT_EQ(Probe(keyed, "stream=codec_name -select_streams v:0"), "mpeg4\n");
    EXPECT_EQ(talvotest::ToolOutput("ffprobe -v error -select_streams v:0 -show_entries packet=flags -of csv=p=0 '" + keyed +
                                    "' | grep -n K | cut -d: -f1 | awk '{printf \"%d \", $1 - 1}'"),
              "0 10 20 30 40 50 60 70 80 90 100 110 120 ");

    // The sound through MPEG layer 2, first after uncompressed sound in the audio codec list: as
    // long as the video and as loud as the same mix kept as PCM; the next export offers the kept
    // codec again.
    const std::string mp2 = home.file("sound.avi"), again = home.file("again.avi");
    ASSERT_TRUE(ExportAs(ui, mp2, [&] { return ui.Key("alt+u") && ui.Key("Down"); }, mp2)) << ui.Error() << ui.WindowList();
    ASSERT_TRUE(ExportAs(ui, again, [] { return true; }, again)) << ui.Error() << ui.WindowList();
    const auto rms = [](const std::string& file) {
        const std::string wav = file + ".wav";
        EXPECT_TRUE(talvotest::RunTool("ffmpeg -v error -y -i '" + file + "' -map 0:a -c:a pcm_s16le '" + wav + "'").Ok());
        const std::string stat = talvotest::ToolOutput("sox '" + wav + "' -n remix 1 stat 2>&1 | grep 'RMS     amplitude'");
        return stat.empty() ? -1.0 : std::stod(stat.substr(stat.find(':') + 1));
    };
    for (const std::string& file : {mp2, again}) {
        SCOPED_TRACE(file);
        EXPECT_EQ(Probe(file, "stream=codec_name,channels -select_streams a:0"), "mp2,2\n");
        EXPECT_EQ(Probe(file, "stream=codec_name -select_streams v:0"), "mpeg4\n");
    }
    const double pcmLevel = rms(avi), mp2Level = rms(mp2);
    ASSERT_GT(pcmLevel, 0.001) << "the mix is heard";
    EXPECT_NEAR(mp2Level, pcmLevel, pcmLevel * 0.1 + 0.002);
    EXPECT_NEAR(std::stod(talvotest::ToolOutput("soxi -D '" + mp2 + ".wav'")), 5.0, 0.06);

    // Windows Media, named without its kind, with a title, in the third profile of the list
    // (320 x 240, sound at 64 Kbps).
    const std::string wmv = home.file("film.wmv");
    ASSERT_TRUE(ExportAs(ui, home.file("film"),
                         [&] {
                             return ui.Key("alt+f") && ui.Key("Down") && ui.Key("alt+o") && ui.Key("Down") && ui.Key("Down") &&
                                    ui.Key("alt+t") && ui.Type("Harbour");
                         },
                         wmv))
        << ui.Error() << ui.WindowList();
    EXPECT_EQ(Probe(wmv, "stream=codec_name,width,height -select_streams v:0"), "wmv2,320,240\n");
    EXPECT_EQ(Probe(wmv, "stream=codec_name,channels,bit_rate -select_streams a:0"), "wmav2,2,64000\n");
    EXPECT_EQ(Probe(wmv, "format_tags=title"), "Harbour\n");
    EXPECT_EQ(ColourName(FrameColour(wmv, 75)), "blue");
    // The dialog offers the kept profile again: the next export, with nothing changed, is the same.
    ASSERT_EQ(unlink(wmv.c_str()), 0);
    ASSERT_TRUE(ExportAs(ui, wmv, [] { return true; }, wmv)) << ui.Error() << ui.WindowList();
    EXPECT_EQ(Probe(wmv, "stream=width,height -select_streams v:0"), "320,240\n");

    // DV (two further down the format list) cannot hold 160 x 120: the program's message, and no file.
    ASSERT_TRUE(ui.OpenMenu("fv") && ui.WaitWindow("Export Video")) << ui.Error();
    ASSERT_TRUE(ui.Key("alt+n") && ui.Key("Home shift+End") && ui.Type(home.file("film")) && ui.Key("alt+f") &&
                ui.Key("Down") && ui.Key("Down") && ui.Key("Return"))
        << ui.Error();
    ASSERT_TRUE(AnswerMessageBox(ui)) << ui.Error() << ui.WindowList();
    EXPECT_NE(access(home.file("film.dv").c_str(), F_OK), 0);
    EXPECT_NE(access(home.file("film.dv.writing").c_str(), F_OK), 0);
    // No soundtrack is left in the project's audio folder.
    EXPECT_EQ(talvotest::ToolOutput("find '" + home.path() + "' -name 'Video Soundtrack*' | wc -l"), "0\n");
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

TEST_F(VideoViewX11, FileExportVideoWritesAPalVideoAsADvStream) {
    std::string why;
    TALVO_REQUIRE_COMMAND("ffprobe");
    talvotest::TempDir home;
    const std::string project = WriteHalvesProject(home, &why, "720x576");
    ASSERT_FALSE(project.empty()) << why;

    UiSession ui(TALVO_APP_PROGRAM, home.path(), {project});
    ASSERT_TRUE(ui.Start()) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("film.tvp - Track")) << ui.Error();
    // The fourth format, named without its kind.
    const std::string dv = home.file("film.dv");
    ASSERT_TRUE(ExportAs(ui, home.file("film"), [&] { return ui.Key("alt+f") && ui.Key("Down") && ui.Key("Down") && ui.Key("Down"); }, dv))
        << ui.Error() << ui.WindowList();
    ExpectHalves(dv, "dvvideo,720,576,25/1");
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

// With no track the sequencer's clock still runs: the now time moves with the video, and Stop
// and Rewind brings the start's frame back.
TEST_F(VideoViewX11, AProjectHoldingOnlyAVideoPlaysItAndStopAndRewindGoesBack) {
    std::string why;
    talvotest::TempDir home;
    ASSERT_FALSE(WriteHalvesProject(home, &why).empty()) << why;
    const std::string project = WriteVideoProject(home.file("alone.tvp"), "", home.file("halves.avi"), &why);
    ASSERT_FALSE(project.empty()) << why;
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {project});
    ASSERT_TRUE(ui.Start()) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("alone.tvp - Track")) << ui.Error();
    ASSERT_TRUE(ui.OpenMenu("vv")) << ui.Error();
    const UiWindow picture = ui.WaitWindow("Video Renderer");
    ASSERT_TRUE(picture) << ui.Error() << ui.WindowList();
    ASSERT_TRUE(ui.WaitIdle()) << ui.Error();
    uint32_t seen = 0;
    const auto centreBecomes = [&](bool (*check)(uint32_t), const std::string& what) {
        return CentreBecomes(ui, picture, check, what, &seen);
    };
    EXPECT_TRUE(centreBecomes(ShowsRed, "the first frame while stopped")) << std::hex << seen;
    ASSERT_TRUE(ui.OpenMenu("tp")) << ui.Error();
    EXPECT_TRUE(centreBecomes(ShowsBlue, "a frame after two seconds of playing")) << std::hex << seen;
    ASSERT_TRUE(ui.OpenMenu("tr")) << ui.Error();
    EXPECT_TRUE(centreBecomes(ShowsRed, "the start's frame after Stop and Rewind")) << std::hex << seen;
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

// The time read-out above the picture: red text on the black band, which a click on the band
// steps to its next format (measure:beat:tick, SMPTE, frame number) and three clicks bring back.
TEST_F(VideoViewX11, TheReadoutBandAboveThePictureCyclesItsFormatsByAClick) {
    std::string why;
    talvotest::TempDir home;
    const std::string project = WriteHalvesProject(home, &why);
    ASSERT_FALSE(project.empty()) << why;

    UiSession ui(TALVO_APP_PROGRAM, home.path(), {project});
    UiWindow view, picture;
    ASSERT_TRUE(OpenFilmView(ui, &view, &picture)) << ui.Error() << ui.WindowList();
    // The band: the view's client above the picture, at least a line of 30-point text high.
    const int band = picture.y - view.y;
    ASSERT_GT(band, 20) << "the picture starts at the view's top";
    // What the band shows: its pixels, and how many are the read-out's red.
    const auto bandPixels = [&] {
        const talvotest::UiScreenshot shot = ui.Screenshot(view.x, view.y, view.width, band);
        return shot.pixels;
    };
    const auto redIn = [](const std::vector<uint32_t>& pixels) {
        int n = 0;
        for (uint32_t c : pixels) n += ShowsRed(c) ? 1 : 0;
        return n;
    };
    std::vector<uint32_t> first;
    ASSERT_TRUE(ui.WaitFor("red read-out text in the band", [&] {
        first = bandPixels();
        return redIn(first) > 50;
    }));
    std::vector<uint32_t> shown = first;
    for (int click = 1; click <= 3; ++click) {
        ASSERT_TRUE(ui.ClickIn(view, view.width / 2, band / 2, 1)) << ui.Error();
        const std::vector<uint32_t> before = shown;
        if (click < 3) {
            EXPECT_TRUE(ui.WaitFor("the band's next format", [&] {
                shown = bandPixels();
                return shown != before && redIn(shown) > 20;
            })) << "click " << click;
        } else {
            EXPECT_TRUE(ui.WaitFor("the first format again", [&] {
                shown = bandPixels();
                return shown == first;
            }));
        }
    }
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

// Full screen from the view's menu covers the screen with the picture and Escape gives it back its
// place; the view's keys step the picture: ten skips forward (Shift+Right) reach the blue half,
// a step back (Left) the red one.
TEST_F(VideoViewX11, FullScreenEndsWithEscapeAndTheViewsKeysStepFrames) {
    std::string why;
    talvotest::TempDir home;
    const std::string project = WriteHalvesProject(home, &why);
    ASSERT_FALSE(project.empty()) << why;

    UiSession ui(TALVO_APP_PROGRAM, home.path(), {project});
    UiWindow view, picture;
    ASSERT_TRUE(OpenFilmView(ui, &view, &picture)) << ui.Error() << ui.WindowList();
    uint32_t seen = 0;
    ASSERT_TRUE(CentreBecomes(ui, picture, ShowsRed, "the first frame", &seen)) << std::hex << seen;

    ASSERT_TRUE(ui.ClickIn(picture, picture.width / 2, picture.height / 2, 3)) << ui.Error();
    bool chosen = false;
    for (const auto& i : ui.WaitMenu("F&ull Screen"))
        if (i.text == "F&ull Screen") chosen = ui.Click((i.left + i.right) / 2, (i.top + i.bottom) / 2) && ui.WaitMenuClosed();
    ASSERT_TRUE(chosen) << ui.Error();
    UiWindow whole;
    EXPECT_TRUE(ui.WaitFor("the picture over the whole screen", [&] {
        whole = ui.WaitWindow("Video Renderer");
        return whole.width >= 1280 && whole.height >= 1024;
    })) << whole.width << "x" << whole.height;
    ASSERT_TRUE(ui.Key("Escape")) << ui.Error();
    UiWindow back;
    EXPECT_TRUE(ui.WaitFor("the picture in its view again", [&] {
        back = ui.WaitWindow("Video Renderer");
        return back.width == 160 && back.height == 120;
    })) << back.width << "x" << back.height;

    // The keys go to the view once it has the focus.
    view = ui.WaitWindow("film.tvp - Video [halves.avi]");
    ASSERT_TRUE(ui.ClickIn(view, view.width / 2, view.height - 4, 1) && ui.WaitIdle()) << ui.Error();
    for (int i = 0; i < 10; ++i) ASSERT_TRUE(ui.Key("shift+Right")) << ui.Error();
    EXPECT_TRUE(CentreBecomes(ui, back, ShowsBlue, "frame 50 by ten skips", &seen)) << std::hex << seen;
    ASSERT_TRUE(ui.Key("Left")) << ui.Error();
    EXPECT_TRUE(CentreBecomes(ui, back, ShowsRed, "frame 49 by a step back", &seen)) << std::hex << seen;
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

// The view's settings are kept with the project: the read-out's format, the picture's sizing and
// the ground chosen before a save are what the view shows when the project opens again; the
// saved block is the words 0 and 136 and the record, whose placement starts with its length 44.
TEST_F(VideoViewX11, TheViewsSettingsSurviveASaveAndReopen) {
    std::string why;
    talvotest::TempDir home;
    const std::string project = WriteHalvesProject(home, &why);
    ASSERT_FALSE(project.empty()) << why;

    std::vector<talvotest::UiMenuItem> shown;
    // Opens the view's menu on the picture and picks the item (none: closes it again).
    const auto choose = [&](UiSession& ui, const std::string& item) {
        const UiWindow picture = ui.WaitWindow("Video Renderer");
        if (!picture || !ui.ClickIn(picture, picture.width / 2, picture.height / 2, 3)) return false;
        shown = ui.WaitMenu("&Stretch");
        if (item.empty()) return ui.Key("Escape") && ui.WaitMenuClosed();
        for (const auto& i : shown)
            if (i.text == item) return ui.Click((i.left + i.right) / 2, (i.top + i.bottom) / 2) && ui.WaitMenuClosed() && ui.WaitIdle();
        return false;
    };
    const auto checked = [&](const std::string& item) {
        for (const auto& i : shown)
            if (i.text == item) return bool(i.checked);
        return false;
    };
    {
        UiSession ui(TALVO_APP_PROGRAM, home.path(), {project});
        ASSERT_TRUE(ui.Start()) << ui.Error();
        ASSERT_TRUE(ui.WaitWindow("film.tvp - Track")) << ui.Error();
        ASSERT_TRUE(ui.OpenMenu("vv")) << ui.Error();
        ASSERT_TRUE(ui.WaitWindow("film.tvp - Video [halves.avi]")) << ui.Error() << ui.WindowList();
        ASSERT_TRUE(ui.WaitWindow("Video Renderer") && ui.WaitIdle()) << ui.Error();
        for (const char* item : {"SM&PTE", "&White Background", "&Stretch"}) ASSERT_TRUE(choose(ui, item)) << item << ui.Error();
        ASSERT_TRUE(ui.Key("ctrl+s") && ui.WaitIdle()) << ui.Error();
        EXPECT_EQ(ui.Quit(), 0) << ui.Error();
    }
    // The block in the saved project: the words, then the record's own size and its placement.
    std::ifstream in(project, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string head("\0\0\0\0\x88\0\0\0\0\0\0\0\x88\0\0\0\x2c\0\0\0", 20);
    const size_t at = bytes.find(head);
    ASSERT_NE(at, std::string::npos) << "no video view block in the project";
    // Time format 2 (SMPTE), sizing 1 (stretch), ground 1 (white) at the record's 100, 104, 108.
    const auto word = [&](size_t offset) {
        DWORD v = 0;
        for (int i = 0; i < 4; ++i) v |= DWORD(BYTE(bytes[at + 8 + offset + size_t(i)])) << (8 * i);
        return v;
    };
    EXPECT_EQ(word(100), 2u);
    EXPECT_EQ(word(104), 1u);
    EXPECT_EQ(word(108), 1u);

    UiSession ui(TALVO_APP_PROGRAM, home.path(), {project});
    ASSERT_TRUE(ui.Start()) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("film.tvp - Track")) << ui.Error();
    if (!ui.WaitWindow("film.tvp - Video [halves.avi]")) {
        ASSERT_TRUE(ui.OpenMenu("vv")) << ui.Error();
    }
    ASSERT_TRUE(ui.WaitWindow("Video Renderer") && ui.WaitIdle()) << ui.Error() << ui.WindowList();
    ASSERT_TRUE(choose(ui, "")) << ui.Error();
    EXPECT_TRUE(checked("SM&PTE"));
    EXPECT_TRUE(checked("&White Background"));
    EXPECT_TRUE(checked("&Stretch"));
    EXPECT_FALSE(checked("&Native Size"));
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

}  // namespace
