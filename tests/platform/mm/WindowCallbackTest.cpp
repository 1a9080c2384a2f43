// Window and thread callbacks go through the poster the window layer installs; without it an
// open asking for them fails instead of reporting to nobody.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/mm/Midi.h"
#include "platform/mm/MidiBackend.h"
#include "platform/mm/MmPosting.h"
#include "platform/mm/VirtualMidi.h"
#include "platform/mm/Wave.h"
#include "platform/user/Message.h"
#include "platform/user/MmPosting.h"
#include "platform/user/Window.h"
#include "platform/user/WindowMessages.h"
#include "platform/win/Thread.h"
#include "tests/platform/mm/MmFixture.h"

namespace {

// Each test chooses whether a message poster is installed, then checks what that choice does to
// opens and to the calling thread's message queue. Failed opens are judged by their return codes,
// the output handle and the count of open devices. Delivered callbacks are read back with
// PeekMessageW, so queues are drained first and only messages caused by the test remain. The
// poster outlives a single test, which is why the fixture installs it again after each one.
WAVEFORMATEX Stereo16() {
    WAVEFORMATEX f{};
    f.wFormatTag = WAVE_FORMAT_PCM;
    f.nChannels = 2;
    f.nSamplesPerSec = 44100;
    f.wBitsPerSample = 16;
    // Two channels of 16 bits make 2 * 16 / 8 = 4 bytes a frame, hence 4 * 44100 = 176400 bytes a
    // second below.
    f.nBlockAlign = 4;
    f.nAvgBytesPerSec = 4 * 44100;
    return f;
}

class WindowCallbackTest : public MmTest {
protected:
    void TearDown() override {
        // Runs even after a failed assertion, so a test that removed the poster can't leave it
        // removed for the next.
        TalvoUserInstallMmPosting();  // as the other tests expect it
        MmTest::TearDown();
    }
};

TEST_F(WindowCallbackTest, WithoutTheWindowLayerTheOpenFails) {
    talvo::mm::InstallMessagePoster(nullptr);
    // Starts as a non-null value so that the null check below proves the failed open cleared it.
    HMIDIOUT out = reinterpret_cast<HMIDIOUT>(1);
    const DWORD_PTR window = 0x1234;
    EXPECT_EQ(midiOutOpen(&out, 0, window, 0, CALLBACK_WINDOW), MMSYSERR_INVALPARAM);
    EXPECT_EQ(out, nullptr);
    HMIDIIN in = nullptr;
    EXPECT_EQ(midiInOpen(&in, 0, window, 0, CALLBACK_WINDOW), MMSYSERR_INVALPARAM);
    // A thread callback is refused with a different code from a window callback.
    EXPECT_EQ(midiOutOpen(&out, 0, GetCurrentThreadId(), 0, CALLBACK_THREAD), MMSYSERR_NOTSUPPORTED);
    WAVEFORMATEX f = Stereo16();
    HWAVEOUT wave = nullptr;
    EXPECT_EQ(waveOutOpen(&wave, 0, &f, window, 0, CALLBACK_WINDOW), MMSYSERR_INVALPARAM);
    // A query opens nothing and needs no handle, yet the callback is still checked.
    EXPECT_EQ(waveOutOpen(nullptr, 0, &f, window, 0, CALLBACK_WINDOW | WAVE_FORMAT_QUERY), MMSYSERR_INVALPARAM);
    EXPECT_EQ(talvo::mm::OpenDeviceCount(), 0u);
}

TEST_F(WindowCallbackTest, MessagesReachTheWindowOnceInstalled) {
    TalvoUserInstallMmPosting();
    HMIDIOUT out = nullptr;
    // Not a window: refused as the system refuses it.
    EXPECT_EQ(midiOutOpen(&out, 0, 0x1234, 0, CALLBACK_WINDOW), MMSYSERR_INVALPARAM);

    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = u"Talvo.Test.MmCallback";
    RegisterClassExW(&wc);
    HWND w = CreateWindowExW(0, wc.lpszClassName, u"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(w, nullptr);
    MSG msg{};
    // Empties the window's queue, so the first message found later is the one from the open.
    while (PeekMessageW(&msg, w, 0, 0, PM_REMOVE)) {
    }
    ASSERT_EQ(midiOutOpen(&out, 0, reinterpret_cast<DWORD_PTR>(w), 0, CALLBACK_WINDOW), MMSYSERR_NOERROR);
    // A complete system exclusive message: 0xF0 starts it and 0xF7 ends it.
    char data[3] = {char(0xF0), 0x7E, char(0xF7)};
    MIDIHDR hdr{};
    hdr.lpData = data;
    hdr.dwBufferLength = 3;
    ASSERT_EQ(midiOutPrepareHeader(out, &hdr, sizeof hdr), MMSYSERR_NOERROR);
    ASSERT_EQ(midiOutLongMsg(out, &hdr, sizeof hdr), MMSYSERR_NOERROR);
    // The buffer must be back before its flags are read, the header is unprepared and the output
    // is closed.
    ASSERT_TRUE(TalvoMmWaitIdle());
    ASSERT_TRUE(hdr.dwFlags & MHDR_DONE);
    midiOutUnprepareHeader(out, &hdr, sizeof hdr);
    ASSERT_EQ(midiOutClose(out), MMSYSERR_NOERROR);

    const UINT expected[] = {MM_MOM_OPEN, MM_MOM_DONE, MM_MOM_CLOSE};
    for (UINT message : expected) {
        ASSERT_TRUE(PeekMessageW(&msg, w, 0, 0, PM_REMOVE));
        EXPECT_EQ(msg.hwnd, w);
        EXPECT_EQ(msg.message, message);
        // The handle is only compared as a value here, since the output is already closed.
        EXPECT_EQ(msg.wParam, reinterpret_cast<WPARAM>(out));
        if (message == MM_MOM_DONE) {
            EXPECT_EQ(msg.lParam, reinterpret_cast<LPARAM>(&hdr));
        }
    }
    EXPECT_FALSE(PeekMessageW(&msg, w, 0, 0, PM_REMOVE));
    DestroyWindow(w);
}

// A MIDI device plugged in is told to every top-level window as the system tells it; without the
// window layer's poster nobody hears of it, and nothing fails.
TEST_F(WindowCallbackTest, APluggedInDeviceIsToldToEveryTopLevelWindow) {
    ASSERT_EQ(TalvoMidiSetupVirtual(TalvoMidiDefaultSetup()), MMSYSERR_NOERROR);
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = u"Talvo.Test.DeviceChange";
    RegisterClassExW(&wc);
    HWND windows[2] = {};
    for (HWND& w : windows) {
        w = CreateWindowExW(0, wc.lpszClassName, u"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(w, nullptr);
    }
    MSG msg{};
    // A null window takes in messages for all of this thread's windows, both new ones included.
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    }
    TalvoMidiOutDesc device;
    device.name = u"Plugged";
    talvo::mm::InstallMessagePoster(nullptr);
    ASSERT_EQ(TalvoMidiAddVirtualOutput(device), MMSYSERR_NOERROR);
    EXPECT_FALSE(PeekMessageW(&msg, nullptr, WM_DEVICECHANGE, WM_DEVICECHANGE, PM_REMOVE));

    TalvoUserInstallMmPosting();
    ASSERT_EQ(TalvoMidiAddVirtualInput(TalvoMidiInDesc{u"Plugged"}), MMSYSERR_NOERROR);
    for (HWND w : windows) {
        // The equal lower and upper bounds pick out this one message and leave others queued.
        ASSERT_TRUE(PeekMessageW(&msg, w, WM_DEVICECHANGE, WM_DEVICECHANGE, PM_REMOVE));
        EXPECT_EQ(msg.wParam, WPARAM(DBT_DEVNODES_CHANGED));
        EXPECT_FALSE(PeekMessageW(&msg, w, WM_DEVICECHANGE, WM_DEVICECHANGE, PM_REMOVE)) << "told once";
    }
    // The output added without a poster counts too: two from the default setup and one plugged in.
    EXPECT_EQ(midiOutGetNumDevs(), 3u);
    EXPECT_EQ(midiInGetNumDevs(), 3u);
    for (HWND w : windows) DestroyWindow(w);
}

}  // namespace
