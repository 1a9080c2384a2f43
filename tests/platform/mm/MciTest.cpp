// MCI command strings: the wave preview subset plays a file through the wave output exactly and
// reports through MM_MCINOTIFY; every other command and device type is refused, and malformed
// commands of the subset get their errors, none of them success.
#include <gtest/gtest.h>

#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "platform/mm/Mci.h"
#include "platform/mm/MciDevices.h"
#include "platform/mm/MmPosting.h"
#include "platform/mm/WaveVirtual.h"
#include "platform/win/Time.h"
#include "tests/support/MmPacer.h"
#include "tests/support/RunTool.h"
#include "tests/support/TempDir.h"
#include "tests/support/VirtualMidiTools.h"

namespace {

struct Posted {
    HWND window;
    UINT message;
    WPARAM code;
    LPARAM id;
};

class RecordingPoster final : public talvo::mm::IMessagePoster {
public:
    BOOL IsWindowHandle(HWND window) override { return window != nullptr; }
    BOOL PostToWindow(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override {
        std::lock_guard<std::mutex> hold(lock);
        posted.push_back({window, message, wParam, lParam});
        return TRUE;
    }
    BOOL PostToThread(DWORD, UINT, WPARAM, LPARAM) override { return FALSE; }
    void DevicesChanged() override {}  // no device comes or goes here
    std::vector<Posted> Taken() {
        std::lock_guard<std::mutex> hold(lock);
        return posted;
    }
    std::mutex lock;
    std::vector<Posted> posted;
};

class MciTest : public ::testing::Test {
protected:
    void SetUp() override {
        TalvoClockUseVirtual(true);
        TalvoClockSet(100000);
        TalvoWaveDevice out;
        out.name = u"Virtual Out A";
        out.wavPath = dir.file("out.wav");
        TalvoWaveSetup setup;
        setup.outputs = {out};
        ASSERT_TRUE(TalvoWaveSetVirtualDevices(setup));
        previous = talvo::mm::InstalledMessagePoster();
        talvo::mm::InstallMessagePoster(&poster);
    }
    void TearDown() override {
        mciSendStringW(u"close all", nullptr, 0, nullptr);
        talvo::mm::InstallMessagePoster(previous);
        EXPECT_TRUE(TalvoMmWaitIdle());
        TalvoWaveResetVirtualDevices();
        TalvoClockUseVirtual(false);
    }
    static std::u16string Wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }
    MCIERROR Send(const std::u16string& command) { return mciSendStringW(command.c_str(), nullptr, 0, window); }

    talvotest::TempDir dir;
    RecordingPoster poster;
    talvo::mm::IMessagePoster* previous = nullptr;
    HWND window = reinterpret_cast<HWND>(0x1234);
};

TEST_F(MciTest, AWaveFilePlaysThroughTheOutputAndNotifies) {
    TALVO_REQUIRE_COMMAND("sox");
    const std::string in = dir.file("tone file.wav");
    ASSERT_TRUE(talvotest::CheckPasses("sox -n -r 44100 -b 16 -c 2 '" + in + "' synth 0.25 sine 440 gain -6"));
    EXPECT_EQ(Send(u"open \"waveaudio!" + Wide(in) + u"\" alias Preview"), 0u);
    EXPECT_EQ(Send(u"open \"waveaudio!" + Wide(in) + u"\" alias preview"), MCIERR_DUPLICATE_ALIAS);
    EXPECT_EQ(talvo::mm::MciOpenDeviceCount(), 1u);
    EXPECT_EQ(Send(u"play preview notify"), 0u);
    for (int i = 0; i < 100 && poster.Taken().empty(); ++i) TalvoMmAdvance(10);
    ASSERT_EQ(poster.Taken().size(), 1u);
    const Posted done = poster.Taken()[0];
    EXPECT_EQ(done.window, window);
    EXPECT_EQ(done.message, static_cast<UINT>(MM_MCINOTIFY));
    EXPECT_EQ(done.code, static_cast<WPARAM>(MCI_NOTIFY_SUCCESSFUL));
    EXPECT_GT(done.id, 0);
    // A play superseded by a stop is told so, the stop itself succeeds.
    EXPECT_EQ(Send(u"play preview notify"), 0u);
    EXPECT_EQ(Send(u"stop preview notify"), 0u);
    const std::vector<Posted> after = poster.Taken();
    ASSERT_EQ(after.size(), 3u);
    EXPECT_EQ(after[1].code, static_cast<WPARAM>(MCI_NOTIFY_ABORTED));
    EXPECT_EQ(after[2].code, static_cast<WPARAM>(MCI_NOTIFY_SUCCESSFUL));
    EXPECT_EQ(Send(u"close preview"), 0u);
    EXPECT_EQ(talvo::mm::MciOpenDeviceCount(), 0u);
    EXPECT_EQ(Send(u"play preview"), MCIERR_INVALID_DEVICE_NAME);
    // Played to its end on a fresh output (its capture is written at the close), the output
    // holds the file's sound sample for sample, the quoted path with the device type apart.
    ASSERT_TRUE(TalvoWaveSetVirtualDevices([&] {
        TalvoWaveSetup setup;
        TalvoWaveDevice out;
        out.name = u"Virtual Out B";
        out.wavPath = dir.file("whole.wav");
        setup.outputs = {out};
        return setup;
    }()));
    EXPECT_EQ(Send(u"open \"" + Wide(in) + u"\" type waveaudio alias whole"), 0u);
    EXPECT_EQ(Send(u"play whole notify"), 0u);
    for (int i = 0; i < 100 && poster.Taken().size() < 4; ++i) TalvoMmAdvance(10);
    ASSERT_EQ(poster.Taken().size(), 4u);
    EXPECT_EQ(Send(u"close whole"), 0u);
    const std::string sum = " -t raw - | md5sum";
    EXPECT_EQ(talvotest::ToolOutput("sox '" + in + "'" + sum), talvotest::ToolOutput("sox " + dir.file("whole.wav") + sum));
    EXPECT_EQ(talvotest::ToolOutput("soxi -s " + dir.file("whole.wav")), "11025\n");
}

TEST_F(MciTest, EverythingElseIsRefused) {
    TALVO_REQUIRE_COMMAND("sox");
    const std::string in = dir.file("in.wav");
    ASSERT_TRUE(talvotest::CheckPasses("sox -n -r 22050 -b 16 -c 1 " + in + " synth 0.05 sine 300"));
    const std::string text = dir.file("not.wav");
    {
        std::FILE* f = std::fopen(text.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fputs("RIFF this is no wave file", f);
        std::fclose(f);
    }
    const struct {
        std::u16string command;
        MCIERROR error;
    } cases[] = {
        {u"", MCIERR_MISSING_COMMAND_STRING},
        {u"record wave", MCIERR_UNSUPPORTED_FUNCTION},
        {u"save wave c:\\x.wav", MCIERR_UNSUPPORTED_FUNCTION},
        {u"set cdaudio door open", MCIERR_UNSUPPORTED_FUNCTION},
        {u"open cdaudio alias cd", MCIERR_UNSUPPORTED_FUNCTION},
        {u"open sequencer!" + Wide(in) + u" alias s", MCIERR_UNSUPPORTED_FUNCTION},
        {u"open " + Wide(in) + u" alias w", MCIERR_UNSUPPORTED_FUNCTION},
        {u"open \"" + Wide(in) + u"\" type avivideo alias w", MCIERR_UNSUPPORTED_FUNCTION},
        {u"open waveaudio alias w", MCIERR_FILENAME_REQUIRED},
        {u"open waveaudio!" + Wide(in), MCIERR_MISSING_DEVICE_NAME},
        {u"open waveaudio!" + Wide(in) + u" alias w shareable", MCIERR_UNRECOGNIZED_KEYWORD},
        {u"open \"waveaudio!" + Wide(in) + u" alias w", MCIERR_NO_CLOSING_QUOTE},
        {u"open waveaudio!" + Wide(dir.file("missing.wav")) + u" alias w", MCIERR_FILE_NOT_FOUND},
        {u"open waveaudio!" + Wide(text) + u" alias w", MCIERR_INVALID_FILE},
        {u"play nothing", MCIERR_INVALID_DEVICE_NAME},
        {u"play", MCIERR_MISSING_DEVICE_NAME},
        {u"stop nothing wait", MCIERR_UNRECOGNIZED_KEYWORD},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.command.begin(), c.command.end()));
        WCHAR answer[16] = {u'x'};
        EXPECT_EQ(mciSendStringW(c.command.c_str(), answer, 16, window), c.error);
        EXPECT_EQ(answer[0], 0);
    }
    EXPECT_EQ(talvo::mm::MciOpenDeviceCount(), 0u);
    EXPECT_TRUE(poster.Taken().empty());
}

// The sequencer device of the MIDI import's preview, opened with its path as an argument (a name
// with blanks and MCI words in it): a csvmidi file plays through the mapper at its times, the
// tempo change included, and notifies at its end; a stop ends the play at once, silenced.
TEST_F(MciTest, AMidiFilePlaysThroughTheMapperAtItsTimesAndAStopEndsIt) {
    TALVO_REQUIRE_COMMAND("csvmidi");
    ASSERT_EQ(TalvoMidiSetupTools(TalvoMidiDefaultSetup()), MMSYSERR_NOERROR);
    const std::string song = dir.file("alias x notify song.mid");
    std::ofstream(dir.file("s.csv")) << "0, 0, Header, 1, 2, 480\n1, 0, Start_track\n1, 0, Tempo, 500000\n"
                                        "1, 960, Tempo, 250000\n1, 960, End_track\n2, 0, Start_track\n"
                                        "2, 0, Note_on_c, 0, 60, 90\n2, 480, Note_on_c, 0, 62, 91\n"
                                        "2, 960, Note_on_c, 1, 64, 92\n2, 1440, Note_on_c, 0, 65, 93\n"
                                        "2, 1500, Note_off_c, 0, 65, 0\n2, 1500, End_track\n0, 0, End_of_file\n";
    ASSERT_TRUE(talvotest::RunTool("csvmidi '" + dir.file("s.csv") + "' '" + song + "'").Ok());
    EXPECT_EQ(Send(u"open sequencer!" + Wide(song) + u" alias seq"), MCIERR_UNSUPPORTED_FUNCTION);
    ASSERT_EQ(TalvoMciOpenFile(u"sequencer", Wide(song).c_str(), u"seq", window), 0u);
    EXPECT_EQ(TalvoMciOpenFile(u"sequencer", Wide(song).c_str(), u"SEQ", window), MCIERR_DUPLICATE_ALIAS);
    EXPECT_EQ(TalvoMciOpenFile(u"sequencer", Wide(dir.file("none.mid")).c_str(), u"other", window), MCIERR_FILE_NOT_FOUND);
    TalvoMidiOutClearCapture(0);
    const DWORD t0 = timeGetTime();
    ASSERT_EQ(Send(u"play seq notify"), 0u);
    for (int i = 0; i < 300 && poster.Taken().empty(); ++i) TalvoMmAdvance(10);
    ASSERT_EQ(poster.Taken().size(), 1u);
    EXPECT_EQ(poster.Taken()[0].code, static_cast<WPARAM>(MCI_NOTIFY_SUCCESSFUL));
    // 480 ticks a quarter: 500 ms each until 960, then 250 ms; the last note off at 1250 + 31.
    const struct {
        DWORD at;
        std::vector<BYTE> bytes;
    } expected[] = {{0, {0x90, 60, 90}}, {500, {0x90, 62, 91}}, {1000, {0x91, 64, 92}}, {1250, {0x90, 65, 93}},
                    {1281, {0x80, 65, 0}}};
    std::vector<TalvoMidiSent> sent = TalvoMidiOutCaptured(0);
    ASSERT_GE(sent.size(), 5u);
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(sent[i].time - t0, expected[i].at) << i;
        EXPECT_EQ(sent[i].bytes, expected[i].bytes) << i;
    }

    // A stop after the second note: the play is told it was aborted, the stop that it succeeded,
    // and nothing of the file comes after the stop.
    TalvoMidiOutClearCapture(0);
    ASSERT_EQ(Send(u"play seq notify"), 0u);
    TalvoMmAdvance(600);
    ASSERT_EQ(Send(u"stop seq notify"), 0u);
    const std::vector<Posted> after = poster.Taken();
    ASSERT_EQ(after.size(), 3u);
    EXPECT_EQ(after[1].code, static_cast<WPARAM>(MCI_NOTIFY_ABORTED));
    EXPECT_EQ(after[2].code, static_cast<WPARAM>(MCI_NOTIFY_SUCCESSFUL));
    TalvoMmAdvance(1000);
    // (The capture opens with the first play's hanging notes released as the second starts.)
    std::vector<std::vector<BYTE>> ons;
    size_t lastOn = 0, lastOff = 0;
    sent = TalvoMidiOutCaptured(0);
    for (size_t i = 0; i < sent.size(); ++i) {
        const std::vector<BYTE>& b = sent[i].bytes;
        if (b.size() == 3 && (b[0] & 0xF0) == 0x90 && b[2] > 0) {
            ons.push_back(b);
            lastOn = i;
        } else if (b.size() == 3 && (b[0] & 0xF0) == 0x80 && b[1] == 62) {
            lastOff = i;
        }
    }
    EXPECT_EQ(ons, (std::vector<std::vector<BYTE>>{{0x90, 60, 90}, {0x90, 62, 91}}));
    EXPECT_GT(lastOff, lastOn) << "the stop left note 62 sounding";
    EXPECT_EQ(Send(u"close seq"), 0u);
    EXPECT_EQ(talvo::mm::MciOpenDeviceCount(), 0u);
}

}  // namespace
