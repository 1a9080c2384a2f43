/*
 * Checks the wave output and input calls against virtual devices that write what they play to a
 * WAV file and record from another one, both in a temporary directory. The fixture puts the clock
 * at tick 100000, sets up two outputs and one input, and holds output 1 as busy for the first 500
 * ms. A test prepares and queues headers, moves the clock by an exact number of milliseconds, then
 * compares header flags, positions, event signals and file bytes. Some tests also have sox read or
 * make the files, as a second opinion on the format.
 */
#include "platform/mm/Wave.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "platform/mm/WaveVirtual.h"
#include "platform/win/Sync.h"
#include "platform/win/Time.h"
#include "tests/support/MmPacer.h"
#include "tests/support/TempDir.h"
#include "tests/support/RunTool.h"
#include "tests/support/VirtualClock.h"
#include "tests/support/VirtualWaveTools.h"

namespace {

// Fills in the derived fields to agree with the rest: 2 channels of 16 bits at 44100 give a block
// of 4 bytes and 176400 bytes a second.
WAVEFORMATEX Pcm(WORD channels, DWORD rate, WORD bits) {
    WAVEFORMATEX f{};
    f.wFormatTag = WAVE_FORMAT_PCM;
    f.nChannels = channels;
    f.nSamplesPerSec = rate;
    f.wBitsPerSample = bits;
    f.nBlockAlign = WORD(channels * bits / 8);
    f.nAvgBytesPerSec = f.nBlockAlign * rate;
    return f;
}

// The container size sets the block layout, while valid says how many of its bits carry sound,
// such as 24 in a container of 32.
WAVEFORMATEXTENSIBLE Extensible(WORD channels, DWORD rate, WORD container, WORD valid, const GUID& sub) {
    WAVEFORMATEXTENSIBLE x{};
    x.Format = Pcm(channels, rate, container);
    x.Format.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
    // The number of bytes the extensible form adds after the plain WAVEFORMATEX.
    x.Format.cbSize = 22;
    x.Samples.wValidBitsPerSample = valid;
    // Speaker bits: front left and front right for stereo, front left alone otherwise.
    x.dwChannelMask = channels == 2 ? 3 : 1;
    x.SubFormat = sub;
    return x;
}

// A file that cannot be opened reads as empty, so callers compare the size before they look at
// bytes.
std::vector<BYTE> ReadAll(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::vector<BYTE>(std::istreambuf_iterator<char>(f), {});
}

std::string Shell(const std::string& cmd) { return talvotest::TrimEnd(talvotest::ToolOutput(cmd), true); }

class WaveTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The clock is made virtual and set before the devices exist, so their times and the busy
        // tick below are on the same scale.
        TalvoClockUseVirtual(true);
        TalvoClockSet(100000);
        TalvoWaveDevice out;
        out.name = u"Virtual Out A";
        out.wavPath = dir.file("out.wav");
        out.refusedRates = {22050};
        TalvoWaveDevice skewed;
        skewed.name = u"Virtual Out B (fast clock)";
        // This device uses up its buffers twice as fast as the test clock says.
        skewed.clockRate = 2.0;
        TalvoWaveDevice in;
        in.name = u"Virtual In A";
        in.wavPath = dir.file("in.wav");
        // At the 8000 Hz used for recording, 80 frames are 10 ms.
        in.blockFrames = 80;
        setup.outputs = {out, skewed};
        setup.inputs = {in};
        ASSERT_TRUE(TalvoWaveSetWatchedDevices(setup));
        // Held until tick 100500; a test that needs this output first moves the clock on by 500.
        busy.emplace(false, 1, 100500);  // the skewed output
        // Auto-reset: a successful wait takes the signal, so signals can be told apart one by one.
        event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    }
    void TearDown() override {
        // Pending device work is let finish before the event it may signal is closed.
        EXPECT_TRUE(TalvoMmWaitIdle());
        CloseHandle(event);
        TalvoWaveResetWatchedDevices();
        TalvoClockUseVirtual(false);
    }
    // Polls without waiting and takes the signal, so a second call in a row is false unless
    // something signalled again.
    bool Signalled() { return WaitForSingleObject(event, 0) == WAIT_OBJECT_0; }

    talvotest::TempDir dir;
    TalvoWaveSetup setup;
    std::optional<TalvoWaveBusy> busy;
    HANDLE event = nullptr;
};

TEST_F(WaveTest, DevicesAndTheirNames) {
    EXPECT_EQ(waveOutGetNumDevs(), 2u);
    EXPECT_EQ(waveInGetNumDevs(), 1u);
    WAVEOUTCAPSW oc;
    ASSERT_EQ(waveOutGetDevCapsW(1, &oc, sizeof oc), MMSYSERR_NOERROR);
    EXPECT_EQ(std::u16string(oc.szPname), u"Virtual Out B (fast clock)");
    // The mapper answers with the first output's name.
    ASSERT_EQ(waveOutGetDevCapsW(WAVE_MAPPER, &oc, sizeof oc), MMSYSERR_NOERROR);
    EXPECT_EQ(std::u16string(oc.szPname), u"Virtual Out A");
    EXPECT_EQ(waveOutGetDevCapsW(2, &oc, sizeof oc), MMSYSERR_BADDEVICEID);
    EXPECT_EQ(waveOutGetDevCapsW(0, &oc, 10), MMSYSERR_INVALPARAM);
    WAVEINCAPSW ic;
    ASSERT_EQ(waveInGetDevCapsW(0, &ic, sizeof ic), MMSYSERR_NOERROR);
    EXPECT_EQ(std::u16string(ic.szPname), u"Virtual In A");
    EXPECT_EQ(waveInGetDevCapsW(1, &ic, sizeof ic), MMSYSERR_BADDEVICEID);
}

TEST_F(WaveTest, FormatProbes) {
    WAVEFORMATEX f = Pcm(2, 44100, 16);
    // A query checks the format and opens nothing, so no handle pointer is needed.
    EXPECT_EQ(waveOutOpen(nullptr, 0, &f, 0, 0, WAVE_FORMAT_QUERY), MMSYSERR_NOERROR);
    // Two channels of 16 bits need a block of 4 bytes.
    f.nBlockAlign = 3;  // inconsistent
    EXPECT_EQ(waveOutOpen(nullptr, 0, &f, 0, 0, WAVE_FORMAT_QUERY), WAVERR_BADFORMAT);
    f = Pcm(2, 22050, 16);  // this device refuses the rate
    EXPECT_EQ(waveOutOpen(nullptr, 0, &f, 0, 0, WAVE_FORMAT_QUERY), WAVERR_BADFORMAT);
    EXPECT_EQ(waveOutOpen(nullptr, 3, &f, 0, 0, WAVE_FORMAT_QUERY), MMSYSERR_BADDEVICEID);
    // 24 valid bits in a 32-bit container are allowed; the 40 tried further down do not fit in it.
    WAVEFORMATEXTENSIBLE x = Extensible(2, 48000, 32, 24, KSDATAFORMAT_SUBTYPE_PCM);
    EXPECT_EQ(waveOutOpen(nullptr, 0, &x.Format, 0, 0, WAVE_FORMAT_QUERY), MMSYSERR_NOERROR);
    x = Extensible(2, 48000, 32, 32, KSDATAFORMAT_SUBTYPE_IEEE_FLOAT);
    EXPECT_EQ(waveOutOpen(nullptr, 0, &x.Format, 0, 0, WAVE_FORMAT_QUERY), MMSYSERR_NOERROR);
    x.Samples.wValidBitsPerSample = 40;
    EXPECT_EQ(waveOutOpen(nullptr, 0, &x.Format, 0, 0, WAVE_FORMAT_QUERY), WAVERR_BADFORMAT);
    // A subformat that is neither PCM nor float, to show that the GUID is looked at and not just
    // the sizes.
    const GUID other = {0x12345678, 0, 0x10, {0x80, 0, 0, 0xaa, 0, 0x38, 0x9b, 0x71}};
    x = Extensible(2, 48000, 24, 24, other);
    EXPECT_EQ(waveOutOpen(nullptr, 0, &x.Format, 0, 0, WAVE_FORMAT_QUERY), WAVERR_BADFORMAT);
    // Float also goes through with the plain tag, without the extensible form.
    WAVEFORMATEX fl = Pcm(2, 48000, 32);
    fl.wFormatTag = WAVE_FORMAT_IEEE_FLOAT;
    EXPECT_EQ(waveOutOpen(nullptr, 0, &fl, 0, 0, WAVE_FORMAT_QUERY), MMSYSERR_NOERROR);

    // Device 1 is "allocated" until tick 100500.
    f = Pcm(2, 44100, 16);
    EXPECT_EQ(waveOutOpen(nullptr, 1, &f, 0, 0, WAVE_FORMAT_QUERY), MMSYSERR_ALLOCATED);
    HWAVEOUT h = nullptr;
    EXPECT_EQ(waveOutOpen(&h, 1, &f, 0, 0, CALLBACK_NULL), MMSYSERR_ALLOCATED);
    // Brings the clock to exactly 100500: the device is free at that tick, not one later.
    TalvoClockAdvance(500);
    EXPECT_EQ(waveOutOpen(nullptr, 1, &f, 0, 0, WAVE_FORMAT_QUERY), MMSYSERR_NOERROR);
    EXPECT_EQ(waveOutOpen(&h, 0, &f, 0, 0, 0x70000), MMSYSERR_INVALFLAG);
    EXPECT_EQ(waveOutOpen(&h, 0, &f, 0, 0, CALLBACK_EVENT), MMSYSERR_INVALPARAM);  // no event
}

TEST_F(WaveTest, PlaysExactlyWhatIsQueuedOneDoneEventPerBuffer) {
    WAVEFORMATEX f = Pcm(2, 44100, 16);
    HWAVEOUT h = nullptr;
    ASSERT_EQ(waveOutOpen(&h, 0, &f, DWORD_PTR(event), 0, CALLBACK_EVENT), MMSYSERR_NOERROR);
    // Taking this signal here leaves the event clear, so the next one must come from a buffer.
    EXPECT_TRUE(Signalled());  // at open
    // Three buffers of 441 frames (10 ms each) with a counting pattern.
    std::vector<std::vector<int16_t>> data(3, std::vector<int16_t>(882));
    WAVEHDR hdr[3];
    for (int b = 0; b < 3; ++b) {
        // The buffers' values run from -400 to 481, 600 to 1481 and 1600 to 2481. No value occurs
        // in two of them, so a swapped or repeated buffer shows in the capture.
        for (size_t i = 0; i < data[b].size(); ++i) data[b][i] = int16_t(b * 1000 + int(i) - 400);
        std::memset(&hdr[b], 0, sizeof hdr[b]);
        hdr[b].lpData = reinterpret_cast<LPSTR>(data[b].data());
        hdr[b].dwBufferLength = DWORD(data[b].size() * 2);
        // A write before the prepare is refused and must leave the header fit to be prepared on
        // the next line.
        EXPECT_EQ(waveOutWrite(h, &hdr[b], sizeof(WAVEHDR)), WAVERR_UNPREPARED);
        ASSERT_EQ(waveOutPrepareHeader(h, &hdr[b], sizeof(WAVEHDR)), MMSYSERR_NOERROR);
        EXPECT_EQ(hdr[b].dwFlags, DWORD(WHDR_PREPARED));
    }
    for (auto& hd : hdr) ASSERT_EQ(waveOutWrite(h, &hd, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    EXPECT_EQ(hdr[0].dwFlags & (WHDR_INQUEUE | WHDR_DONE), DWORD(WHDR_INQUEUE));
    UINT most = 0;
    // No time passes here, so the three buffers are queued but none has finished.
    ASSERT_TRUE(TalvoMmWaitIdle());  // the device has taken the writes in
    EXPECT_EQ(TalvoWaveBuffersQueued(0, &most), 3u);
    EXPECT_EQ(most, 3u);
    EXPECT_EQ(waveOutUnprepareHeader(h, &hdr[0], sizeof(WAVEHDR)), WAVERR_STILLPLAYING);
    // The refused close leaves the handle open, and the rest of the test goes on using it.
    EXPECT_EQ(waveOutClose(h), WAVERR_STILLPLAYING);

    ASSERT_TRUE(TalvoMmAdvance(9));
    EXPECT_FALSE(hdr[0].dwFlags & WHDR_DONE);
    EXPECT_FALSE(Signalled());
    MMTIME t{};
    t.wType = TIME_SAMPLES;
    ASSERT_EQ(waveOutGetPosition(h, &t, sizeof t), MMSYSERR_NOERROR);
    // 9 ms are 396.9 frames, rounded down.
    EXPECT_EQ(t.u.sample, 396u);  // 9 ms at 44.1 kHz
    // The tenth millisecond completes exactly 441 frames, the end of the first buffer.
    ASSERT_TRUE(TalvoMmAdvance(1));
    EXPECT_TRUE(hdr[0].dwFlags & WHDR_DONE);
    EXPECT_FALSE(hdr[0].dwFlags & WHDR_INQUEUE);
    EXPECT_EQ(TalvoWaveBuffersQueued(0, &most), 2u);  // the writer is a buffer behind
    // The highest queue length stays at 3 although the current one has dropped.
    EXPECT_EQ(most, 3u);
    EXPECT_FALSE(hdr[1].dwFlags & WHDR_DONE);
    EXPECT_TRUE(Signalled());

    // Paused, the position holds and nothing finishes.
    waveOutPause(h);
    ASSERT_TRUE(TalvoMmAdvance(50));
    EXPECT_FALSE(hdr[1].dwFlags & WHDR_DONE);
    waveOutGetPosition(h, &t, sizeof t);
    // 50 ms went by, but the position is still the end of the first buffer.
    EXPECT_EQ(t.u.sample, 441u);
    waveOutRestart(h);
    // The second buffer had not begun when the pause came, so it needs its full 10 ms after the
    // restart.
    ASSERT_TRUE(TalvoMmAdvance(10));
    EXPECT_TRUE(hdr[1].dwFlags & WHDR_DONE);
    EXPECT_TRUE(Signalled());
    EXPECT_FALSE(Signalled());  // one signal per buffer, taken
    ASSERT_TRUE(TalvoMmAdvance(10));
    EXPECT_TRUE(hdr[2].dwFlags & WHDR_DONE);
    EXPECT_TRUE(Signalled());
    t.wType = TIME_BYTES;
    waveOutGetPosition(h, &t, sizeof t);
    EXPECT_EQ(t.wType, UINT(TIME_BYTES));
    // Three buffers of 441 frames make 1323, at 4 bytes a frame.
    EXPECT_EQ(t.u.cb, 1323u * 4);

    // Starved and fed again: the new buffer plays from now, not at once, and the gap counts as
    // an underrun (a pause that ran dry earlier did not).
    DWORD underruns = 99;
    ASSERT_EQ(TalvoWaveOutGetUnderruns(h, &underruns), MMSYSERR_NOERROR);
    EXPECT_EQ(underruns, 0u);
    ASSERT_TRUE(TalvoMmAdvance(100));
    EXPECT_EQ(TalvoWaveBuffersQueued(0), 0u);
    // The header is still prepared from before, so it can be written again without a new prepare.
    ASSERT_EQ(waveOutWrite(h, &hdr[0], sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    ASSERT_TRUE(TalvoMmWaitIdle());
    EXPECT_EQ(TalvoWaveBuffersQueued(0, &most), 1u);
    EXPECT_EQ(most, 3u);
    ASSERT_EQ(TalvoWaveOutGetUnderruns(h, &underruns), MMSYSERR_NOERROR);
    EXPECT_EQ(underruns, 1u);
    // The buffer needs a full 10 ms from its write. Had it been placed where the stream ran dry
    // 100 ms ago, it would be done already.
    ASSERT_TRUE(TalvoMmAdvance(5));
    EXPECT_FALSE(hdr[0].dwFlags & WHDR_DONE);
    ASSERT_TRUE(TalvoMmAdvance(5));
    EXPECT_TRUE(hdr[0].dwFlags & WHDR_DONE);

    for (auto& hd : hdr) EXPECT_EQ(waveOutUnprepareHeader(h, &hd, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    // Four buffers of 882 samples of 2 bytes: 7056. The starved time adds nothing.
    EXPECT_EQ(TalvoWaveBytesPlayed(0), 4u * 882 * 2);
    // Takes the last buffer's signal, so the one checked after the close can only be the close's
    // own.
    ASSERT_TRUE(Signalled());
    ASSERT_EQ(waveOutClose(h), MMSYSERR_NOERROR);
    EXPECT_TRUE(Signalled());  // at close
    EXPECT_EQ(waveOutClose(h), MMSYSERR_INVALHANDLE);

    // The capture holds the four buffers sample for sample, after a 44-byte header.
    std::vector<BYTE> wav = ReadAll(dir.file("out.wav"));
    ASSERT_EQ(wav.size(), 44u + 4 * 1764);
    std::vector<BYTE> expect;
    // The order of the writes, with the first buffer's second playing at the end. The pause and
    // the gap leave no silence between them.
    for (int b : {0, 1, 2, 0}) {
        const BYTE* p = reinterpret_cast<const BYTE*>(data[b].data());
        expect.insert(expect.end(), p, p + 1764);
    }
    EXPECT_EQ(0, std::memcmp(wav.data() + 44, expect.data(), expect.size()));
    // Comes after the byte comparison, which does not need sox.
    TALVO_REQUIRE_COMMAND("sox");
    std::string info;
    for (const char* flag : {"-c", "-r", "-b", "-s"}) info += Shell(std::string("soxi ") + flag + " '" + dir.file("out.wav") + "'") + " ";
    // Channels, rate, bits and frames; 1764 is 4 times 441.
    EXPECT_EQ(info, "2 44100 16 1764 ");
    // sox reads the data back to the same bytes.
    Shell("sox '" + dir.file("out.wav") + "' -t raw '" + dir.file("back.raw") + "'");
    EXPECT_EQ(ReadAll(dir.file("back.raw")), expect);
}

// A queued buffer of the open 'h' over 'samples' (its header kept by the caller).
void Queue(HWAVEOUT h, WAVEHDR* hdr, void* samples, DWORD bytes) {
    *hdr = WAVEHDR{};
    hdr->lpData = static_cast<LPSTR>(samples);
    hdr->dwBufferLength = bytes;
    // A fatal assertion leaves just this function, so callers wrap the call in
    // ASSERT_NO_FATAL_FAILURE to stop as well.
    ASSERT_EQ(waveOutPrepareHeader(h, hdr, sizeof *hdr), MMSYSERR_NOERROR);
    ASSERT_EQ(waveOutWrite(h, hdr, sizeof *hdr), MMSYSERR_NOERROR);
}

// Reads a little-endian sample of a 16-bit stereo file with a 44-byte header: frame 1, channel 1
// is at 44 + 4 + 2 = 50. There is no bounds check, so the file size is asserted first.
int16_t SampleOf(const std::vector<BYTE>& wav, size_t frame, int channel) {
    const size_t at = 44 + frame * 4 + size_t(channel) * 2;
    return int16_t(wav[at] | wav[at + 1] << 8);
}

// Two opens of the output at once (a synth's port playing on while a take plays): the capture is
// what a card puts out, the two summed where they play together on the device's clock, clipped at
// full scale; it is a whole file at any moment while they play, and an open that finds the
// output closed starts it afresh.
TEST_F(WaveTest, OpensPlayingAtOnceAreSummedAtTheirPlacesOnTheDevicesClock) {
    WAVEFORMATEX f = Pcm(2, 44100, 16);
    HWAVEOUT first = nullptr, take = nullptr;
    ASSERT_EQ(waveOutOpen(&first, 0, &f, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
    std::vector<int16_t> steady(4 * 441 * 2, 1000), played(441 * 2);
    for (size_t i = 0; i < 441; ++i) {
        // The left channel runs from -600 to 720 and stays in range after adding 1000, so it shows
        // the plain sum while the right one shows the clipping.
        played[2 * i] = int16_t(int(i) * 3 - 600);
        played[2 * i + 1] = 32000;  // 33000 with the first: clipped
    }
    WAVEHDR a{}, b{};
    ASSERT_NO_FATAL_FAILURE(Queue(first, &a, steady.data(), DWORD(steady.size() * 2)));  // 40 ms
    ASSERT_TRUE(TalvoMmAdvance(10));
    // Opened 10 ms into the first stream, so its frames belong at 441 to 881 of the capture, not
    // at the start.
    ASSERT_EQ(waveOutOpen(&take, 0, &f, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
    ASSERT_NO_FATAL_FAILURE(Queue(take, &b, played.data(), DWORD(played.size() * 2)));  // 10 ms to 20 ms
    ASSERT_TRUE(TalvoMmAdvance(10));
    ASSERT_TRUE(b.dwFlags & WHDR_DONE);
    // While both play: a whole file of what was played so far.
    std::vector<BYTE> wav = ReadAll(dir.file("out.wav"));
    // At least the 20 ms played so far; this also makes sure the header bytes read next exist.
    ASSERT_GE(wav.size(), 44u + 882 * 4);
    // Bytes 40 to 43 hold the data size, lowest byte first. It must match the file even though the
    // capture is still growing.
    EXPECT_EQ(wav.size() - 44, size_t(wav[40] | wav[41] << 8 | wav[42] << 16 | wav[43] << 24)) << "the data size";
    waveOutUnprepareHeader(take, &b, sizeof b);
    // The first open is still playing, so this close must not end the capture.
    ASSERT_EQ(waveOutClose(take), MMSYSERR_NOERROR);
    ASSERT_TRUE(TalvoMmAdvance(20));
    ASSERT_TRUE(a.dwFlags & WHDR_DONE);
    waveOutUnprepareHeader(first, &a, sizeof a);
    ASSERT_EQ(waveOutClose(first), MMSYSERR_NOERROR);

    wav = ReadAll(dir.file("out.wav"));
    ASSERT_EQ(wav.size(), 44u + 4 * 441 * 4);
    int wrong = 0;
    for (size_t n = 0; n < 4 * 441; ++n) {
        // The 10 ms in which the two streams overlap.
        const bool both = n >= 441 && n < 882;
        const int left = 1000 + (both ? int(n - 441) * 3 - 600 : 0), right = both ? 32767 : 1000;
        if (SampleOf(wav, n, 0) != left || SampleOf(wav, n, 1) != right) {
            // The first three wrong frames are reported in detail; the rest are just counted, to
            // keep a bad run readable.
            if (++wrong < 4) ADD_FAILURE() << "frame " << n << ": " << SampleOf(wav, n, 0) << " " << SampleOf(wav, n, 1);
        }
    }
    EXPECT_EQ(wrong, 0);
    TALVO_REQUIRE_COMMAND("soxi");
    EXPECT_EQ(Shell("soxi -s '" + dir.file("out.wav") + "'"), "1764");

    // Closed: the next open's capture is its own.
    ASSERT_EQ(waveOutOpen(&take, 0, &f, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
    ASSERT_NO_FATAL_FAILURE(Queue(take, &b, played.data(), DWORD(played.size() * 2)));
    ASSERT_TRUE(TalvoMmAdvance(10));
    waveOutUnprepareHeader(take, &b, sizeof b);
    ASSERT_EQ(waveOutClose(take), MMSYSERR_NOERROR);
    wav = ReadAll(dir.file("out.wav"));
    ASSERT_EQ(wav.size(), 44u + 1764);
    // With nothing else playing, the right channel comes out at 32000, unclipped, and none of the
    // earlier sound is left in the file.
    EXPECT_EQ(0, std::memcmp(wav.data() + 44, played.data(), 1764));
}

// An open of another format joins the capture in the capture's own: a mono float stream at a
// quarter of the rate plays in both channels, at its level, for its own length of time.
TEST_F(WaveTest, AnOpenOfAnotherFormatIsMixedInTheCapturesFormat) {
    WAVEFORMATEX f = Pcm(2, 44100, 16);
    WAVEFORMATEX g = Pcm(1, 11025, 32);
    g.wFormatTag = WAVE_FORMAT_IEEE_FLOAT;
    HWAVEOUT first = nullptr, other = nullptr;
    ASSERT_EQ(waveOutOpen(&first, 0, &f, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
    // Silence sets the capture's format and length, so a value other than zero must come from the
    // float stream.
    std::vector<int16_t> silence(3 * 441 * 2, 0);
    // 110 frames at 11025 Hz last as long as 440 at 44100, one frame short of 10 ms.
    std::vector<float> quarter(110, 0.25f);  // 440 frames' time at 44100
    WAVEHDR a{}, b{};
    ASSERT_NO_FATAL_FAILURE(Queue(first, &a, silence.data(), DWORD(silence.size() * 2)));
    ASSERT_TRUE(TalvoMmAdvance(10));
    ASSERT_EQ(waveOutOpen(&other, 0, &g, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
    ASSERT_NO_FATAL_FAILURE(Queue(other, &b, quarter.data(), DWORD(quarter.size() * 4)));
    ASSERT_TRUE(TalvoMmAdvance(20));
    ASSERT_TRUE((a.dwFlags & WHDR_DONE) && (b.dwFlags & WHDR_DONE));
    waveOutUnprepareHeader(other, &b, sizeof b);
    ASSERT_EQ(waveOutClose(other), MMSYSERR_NOERROR);
    waveOutUnprepareHeader(first, &a, sizeof a);
    ASSERT_EQ(waveOutClose(first), MMSYSERR_NOERROR);
    const std::vector<BYTE> wav = ReadAll(dir.file("out.wav"));
    ASSERT_EQ(wav.size(), 44u + 3 * 441 * 4);
    int wrong = 0;
    for (size_t n = 0; n < 3 * 441; ++n) {
        // 0.25 of 32768 is 8192, from frame 441 up to 441 + 440 = 881. Frame 881 is silent again.
        const int want = n >= 441 && n < 881 ? 8192 : 0;
        for (int c = 0; c < 2; ++c)
            if (SampleOf(wav, n, c) != want && ++wrong < 4) ADD_FAILURE() << "frame " << n << " channel " << c << ": " << SampleOf(wav, n, c);
    }
    EXPECT_EQ(wrong, 0);
}

TEST_F(WaveTest, CapturesExtensibleFormatsReadableBySox) {
    TALVO_REQUIRE_TOOL(std::system("sox --version >/dev/null 2>&1") == 0, "sox is not installed");
    WAVEFORMATEXTENSIBLE x = Extensible(2, 48000, 32, 32, KSDATAFORMAT_SUBTYPE_IEEE_FLOAT);
    HWAVEOUT h = nullptr;
    ASSERT_EQ(waveOutOpen(&h, 0, &x.Format, DWORD_PTR(event), 0, CALLBACK_EVENT), MMSYSERR_NOERROR);
    std::vector<float> pcm(2 * 480);
    // Steps of 1/128 from -100/128 to 99/128 are exact in a float, so the bytes can be compared
    // without a tolerance.
    for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = float(int(i % 200) - 100) / 128.0f;
    WAVEHDR hdr{};
    hdr.lpData = reinterpret_cast<LPSTR>(pcm.data());
    hdr.dwBufferLength = DWORD(pcm.size() * sizeof(float));
    waveOutPrepareHeader(h, &hdr, sizeof hdr);
    waveOutWrite(h, &hdr, sizeof hdr);
    ASSERT_TRUE(TalvoMmAdvance(10));
    ASSERT_TRUE(hdr.dwFlags & WHDR_DONE);
    waveOutUnprepareHeader(h, &hdr, sizeof hdr);
    ASSERT_EQ(waveOutClose(h), MMSYSERR_NOERROR);
    std::string path = dir.file("out.wav");
    EXPECT_EQ(Shell("soxi -e '" + path + "'"), "Floating Point PCM");
    // Frames, not samples: the 960 floats are 480 stereo pairs, 10 ms at 48 kHz.
    EXPECT_EQ(Shell("soxi -s '" + path + "'"), "480");
    Shell("sox '" + path + "' -t raw -e floating-point -b 32 '" + dir.file("f.raw") + "'");
    std::vector<BYTE> back = ReadAll(dir.file("f.raw"));
    ASSERT_EQ(back.size(), pcm.size() * sizeof(float));
    EXPECT_EQ(0, std::memcmp(back.data(), pcm.data(), back.size()));
}

TEST_F(WaveTest, ResetReturnsEverythingAndAClockSkewPaces) {
    TalvoClockAdvance(500);  // device 1 is free now
    WAVEFORMATEX f = Pcm(1, 8000, 16);
    HWAVEOUT h = nullptr;
    ASSERT_EQ(waveOutOpen(&h, 1, &f, DWORD_PTR(event), 0, CALLBACK_EVENT), MMSYSERR_NOERROR);
    std::vector<int16_t> pcm(160);  // 20 ms at the nominal rate, 10 ms on a clock twice as fast
    WAVEHDR a{}, b{};
    a.lpData = reinterpret_cast<LPSTR>(pcm.data());
    a.dwBufferLength = 320;
    // Copied before the prepare, so both headers start with clear flags. They share one block of
    // samples, which is fine for output that only reads it.
    b = a;
    waveOutPrepareHeader(h, &a, sizeof a);
    waveOutPrepareHeader(h, &b, sizeof b);
    waveOutWrite(h, &a, sizeof a);
    waveOutWrite(h, &b, sizeof b);
    // 10 ms on the doubled clock use up 160 frames: the first buffer ends and the second is still
    // to play.
    ASSERT_TRUE(TalvoMmAdvance(10));
    EXPECT_TRUE(a.dwFlags & WHDR_DONE);
    EXPECT_FALSE(b.dwFlags & WHDR_DONE);
    ASSERT_EQ(waveOutReset(h), MMSYSERR_NOERROR);
    // The reset hands the unplayed buffer back as done at once, with no time passing.
    EXPECT_TRUE(b.dwFlags & WHDR_DONE);
    EXPECT_FALSE(b.dwFlags & WHDR_INQUEUE);
    MMTIME t{};
    t.wType = TIME_MS;
    waveOutGetPosition(h, &t, sizeof t);
    // The reset also takes the position back to zero.
    EXPECT_EQ(t.u.ms, 0u);
    EXPECT_EQ(waveOutClose(h), MMSYSERR_NOERROR);
}

// Headers of finished recordings in the order they came back. It is global, so a test clears it
// before opening.
std::vector<DWORD_PTR> g_data;
void CALLBACK InProc(HANDLE, UINT msg, DWORD_PTR instance, DWORD_PTR p1, DWORD_PTR) {
    // Other messages, such as the open and close ones, are passed over. The check for 77 shows
    // that the instance value given at open comes back.
    if (msg == WIM_DATA && instance == 77) g_data.push_back(p1);
}

TEST_F(WaveTest, RecordsFromAFileInDriverBlocks) {
    TALVO_REQUIRE_TOOL(std::system("sox --version >/dev/null 2>&1") == 0, "sox is not installed");
    // A source made by sox: 0.1 s of a tone, 16-bit stereo at 8 kHz (800 frames).
    Shell("sox -n -r 8000 -c 2 -b 16 '" + dir.file("in.wav") + "' synth 0.1 sine 440 2>/dev/null");
    Shell("sox '" + dir.file("in.wav") + "' -t raw '" + dir.file("in.raw") + "'");
    std::vector<BYTE> raw = ReadAll(dir.file("in.raw"));
    // 800 frames of 4 bytes.
    ASSERT_EQ(raw.size(), 3200u);

    WAVEFORMATEX f = Pcm(2, 8000, 16);
    HWAVEIN h = nullptr;
    WAVEFORMATEX mono = Pcm(1, 8000, 16);
    EXPECT_EQ(waveInOpen(&h, 0, &mono, 0, 0, CALLBACK_NULL), WAVERR_BADFORMAT);  // not the file's format
    g_data.clear();
    ASSERT_EQ(waveInOpen(&h, 0, &f, DWORD_PTR(&InProc), 77, CALLBACK_FUNCTION), MMSYSERR_NOERROR);
    std::vector<BYTE> buf[3];
    WAVEHDR hdr[3];
    for (int i = 0; i < 3; ++i) {
        // The fill value shows which bytes the device has not written yet.
        buf[i].assign(1000, 0x7F);  // 250 frames: blocks of 80 frames fill it in steps
        std::memset(&hdr[i], 0, sizeof hdr[i]);
        hdr[i].lpData = reinterpret_cast<LPSTR>(buf[i].data());
        hdr[i].dwBufferLength = 1000;
        waveInPrepareHeader(h, &hdr[i], sizeof(WAVEHDR));
        ASSERT_EQ(waveInAddBuffer(h, &hdr[i], sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    }
    ASSERT_TRUE(TalvoMmAdvance(50));
    // Time passes with buffers queued, yet nothing is recorded and none of the file is used up
    // before the start.
    EXPECT_TRUE(g_data.empty());  // not started
    ASSERT_EQ(waveInStart(h), MMSYSERR_NOERROR);
    ASSERT_TRUE(TalvoMmAdvance(10));  // one block of 80 frames
    // 80 frames of 4 bytes; the count grows while the buffer is still being filled.
    EXPECT_EQ(hdr[0].dwBytesRecorded, 320u);
    EXPECT_EQ(buf[0][320], 0x7F);  // the rest still untouched
    ASSERT_TRUE(TalvoMmAdvance(30));  // 320 frames: the first buffer is full
    ASSERT_EQ(g_data.size(), 1u);
    EXPECT_EQ(g_data[0], DWORD_PTR(&hdr[0]));
    EXPECT_TRUE(hdr[0].dwFlags & WHDR_DONE);
    // After 320 frames, 250 are in the first buffer and the other 70 in the second, 280 bytes. A
    // block may be split over two buffers.
    EXPECT_EQ(hdr[1].dwBytesRecorded, 280u);
    MMTIME t{};
    t.wType = TIME_SAMPLES;
    waveInGetPosition(h, &t, sizeof t);
    EXPECT_EQ(t.u.sample, 320u);
    DWORD overruns = 99;
    ASSERT_EQ(TalvoWaveInGetOverruns(h, &overruns), MMSYSERR_NOERROR);
    EXPECT_EQ(overruns, 0u);
    ASSERT_TRUE(TalvoMmAdvance(60));  // 800 frames: the file's end
    ASSERT_EQ(g_data.size(), 3u);
    // The last 50 frames found no buffer: lost, once counted.
    ASSERT_EQ(TalvoWaveInGetOverruns(h, &overruns), MMSYSERR_NOERROR);
    // 800 frames minus the 750 that fit leaves 50. The counter counts the occasion, not the
    // frames.
    EXPECT_EQ(overruns, 1u);
    // An input handle is refused by the output's call even when cast to its type.
    EXPECT_EQ(TalvoWaveOutGetUnderruns(reinterpret_cast<HWAVEOUT>(h), &overruns), MMSYSERR_INVALHANDLE);
    ASSERT_EQ(waveInStop(h), MMSYSERR_NOERROR);
    std::vector<BYTE> got;
    for (auto& b : buf) got.insert(got.end(), b.begin(), b.end());
    got.resize(3000);
    // The first 750 frames in unbroken order over the three buffers; the last 200 bytes of the
    // source are the ones lost.
    EXPECT_EQ(0, std::memcmp(got.data(), raw.data(), 3000));
    ASSERT_EQ(waveInClose(h), MMSYSERR_NOERROR);
}

}  // namespace
