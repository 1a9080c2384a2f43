// The ALSA wave devices on a card with a clock of its own, made in the test with alsa-lib's
// I/O plug-in interface: it plays and captures at the monotonic clock's pace, wakes poll each
// period through a timer, runs dry (or overflows) as a card does, and takes only 16-bit frames
// of one or two channels at 44.1 or 48 kHz. The checks are on counts and data, not on times; a
// test that needs the card to have run on moves the card's clock forward instead of waiting.
#include <alsa/asoundlib.h>
#include <alsa/pcm_external.h>
#include <gtest/gtest.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/mm/Wave.h"
#include "platform/mm/WaveBackend.h"
#include "platform/win/Sync.h"
#include "platform/win/Time.h"
#include "tests/support/VirtualClock.h"

namespace {

std::atomic<uint64_t> g_clockAheadNs{0};  // how far the test moved the cards' clock on

// The cards' clock: the monotonic clock, plus what the test moved it on by.
uint64_t NowNs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return uint64_t(t.tv_sec) * 1000000000u + uint64_t(t.tv_nsec) + g_clockAheadNs.load();
}

// As if the cards had run on for that long at once.
void MoveCardClockOn(std::chrono::milliseconds by) {
    g_clockAheadNs.fetch_add(uint64_t(std::chrono::nanoseconds(by).count()));
}

std::atomic<uint64_t> g_bytesTaken{0};  // what the card was given to play
std::atomic<bool> g_ranDry{false};        // an output played past what it was given

struct Card {
    snd_pcm_ioplug_t io{};
    int timer = -1;
    bool running = false;
    uint64_t startNs = 0;
    uint64_t framesAtStart = 0;  // hardware frames before this run
    uint64_t frames = 0;         // hardware frames played or captured in all

    uint64_t Elapsed() const {
        return running ? uint64_t((NowNs() - startNs) * 1e-9 * io.rate) : 0;
    }
};

Card* Of(snd_pcm_ioplug_t* io) { return static_cast<Card*>(io->private_data); }

void Arm(Card* c, bool on) {
    itimerspec period{};
    if (on) {
        const long ns = long(double(c->io.period_size) * 1e9 / c->io.rate);
        period.it_interval.tv_nsec = ns;
        period.it_value.tv_nsec = ns;
    }
    timerfd_settime(c->timer, 0, &period, nullptr);
}

int Start(snd_pcm_ioplug_t* io) {
    Card* c = Of(io);
    c->running = true;
    c->startNs = NowNs();
    c->framesAtStart = c->frames;
    Arm(c, true);
    return 0;
}

int Stop(snd_pcm_ioplug_t* io) {
    Card* c = Of(io);
    c->frames = c->framesAtStart + c->Elapsed();
    c->running = false;
    Arm(c, false);
    return 0;
}

// Where the card is in its buffer; an xrun once it got past what the program gave it (output)
// or a whole buffer ahead of what it took (input).
snd_pcm_sframes_t Pointer(snd_pcm_ioplug_t* io) {
    Card* c = Of(io);
    const uint64_t hw = c->framesAtStart + c->Elapsed();
    const uint64_t appl = io->appl_ptr;
    if (c->running) {
        if (io->stream == SND_PCM_STREAM_PLAYBACK && hw > appl) {
            g_ranDry.store(true);
            return -EPIPE;
        }
        if (io->stream == SND_PCM_STREAM_CAPTURE && hw > appl + io->buffer_size) return -EPIPE;
    }
    c->frames = hw;
    return snd_pcm_sframes_t(hw % io->buffer_size);
}

snd_pcm_sframes_t Transfer(snd_pcm_ioplug_t* io, const snd_pcm_channel_area_t* areas, snd_pcm_uframes_t offset,
                           snd_pcm_uframes_t size) {
    const size_t frameBytes = size_t(io->channels) * 2;
    auto* base = static_cast<BYTE*>(areas[0].addr) + (areas[0].first + areas[0].step * offset) / 8;
    if (io->stream == SND_PCM_STREAM_PLAYBACK) {
        g_bytesTaken.fetch_add(size * frameBytes);
    } else {
        std::memset(base, 0x11, size * frameBytes);
    }
    return snd_pcm_sframes_t(size);
}

int Prepare(snd_pcm_ioplug_t* io) {
    Card* c = Of(io);
    c->running = false;
    Arm(c, false);
    c->frames = 0;  // the plug-in starts both pointers again
    c->framesAtStart = 0;
    return 0;
}

int Pause(snd_pcm_ioplug_t* io, int enable) {
    return enable ? Stop(io) : Start(io);
}

int PollRevents(snd_pcm_ioplug_t* io, struct pollfd* pfd, unsigned int nfds, unsigned short* revents) {
    uint64_t ticks;
    if (::read(Of(io)->timer, &ticks, sizeof ticks) < 0) {
    }
    const short ready = io->stream == SND_PCM_STREAM_PLAYBACK ? POLLOUT : POLLIN;
    *revents = nfds > 0 && (pfd[0].revents & POLLIN) ? static_cast<unsigned short>(ready) : 0;
    return 0;
}

int CloseCard(snd_pcm_ioplug_t* io) {
    Card* c = Of(io);
    ::close(c->timer);
    delete c;
    return 0;
}

const snd_pcm_ioplug_callback_t kCallbacks = [] {
    snd_pcm_ioplug_callback_t cb{};
    cb.start = Start;
    cb.stop = Stop;
    cb.pointer = Pointer;
    cb.transfer = Transfer;
    cb.prepare = Prepare;
    cb.pause = Pause;
    cb.poll_revents = PollRevents;
    cb.close = CloseCard;
    return cb;
}();

// The same card without pause.
const snd_pcm_ioplug_callback_t kCallbacksNoPause = [] {
    snd_pcm_ioplug_callback_t cb = kCallbacks;
    cb.pause = nullptr;
    return cb;
}();

int OpenCard(snd_pcm_t** pcm, const char* name, bool input) {
    const bool pausing = std::strcmp(name, "card") == 0;
    if (!pausing && std::strcmp(name, "card-without-pause") != 0) return -ENOENT;
    auto* c = new Card;
    c->timer = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    c->io.version = SND_PCM_IOPLUG_VERSION;
    c->io.name = "simulated card";
    c->io.callback = pausing ? &kCallbacks : &kCallbacksNoPause;
    c->io.private_data = c;
    c->io.poll_fd = c->timer;
    c->io.poll_events = POLLIN;  // the timer's; PollRevents tells what it means
    int r = snd_pcm_ioplug_create(&c->io, name, input ? SND_PCM_STREAM_CAPTURE : SND_PCM_STREAM_PLAYBACK,
                                  SND_PCM_NONBLOCK);
    if (r < 0) {
        ::close(c->timer);
        delete c;
        return r;
    }
    const unsigned access[] = {SND_PCM_ACCESS_RW_INTERLEAVED};
    const unsigned formats[] = {SND_PCM_FORMAT_S16_LE};
    const unsigned rates[] = {44100, 48000};
    snd_pcm_ioplug_set_param_list(&c->io, SND_PCM_IOPLUG_HW_ACCESS, 1, access);
    snd_pcm_ioplug_set_param_list(&c->io, SND_PCM_IOPLUG_HW_FORMAT, 1, formats);
    snd_pcm_ioplug_set_param_minmax(&c->io, SND_PCM_IOPLUG_HW_CHANNELS, 1, 2);
    snd_pcm_ioplug_set_param_list(&c->io, SND_PCM_IOPLUG_HW_RATE, 2, rates);
    snd_pcm_ioplug_set_param_minmax(&c->io, SND_PCM_IOPLUG_HW_PERIOD_BYTES, 256, 65536);
    snd_pcm_ioplug_set_param_minmax(&c->io, SND_PCM_IOPLUG_HW_PERIODS, 2, 16);
    *pcm = c->io.pcm;
    return 0;
}

WAVEFORMATEX Pcm(WORD channels, DWORD rate, WORD bits) { return MakePcmFormat(channels, rate, bits); }

class AlsaCardTest : public ::testing::Test {
protected:
    void SetUp() override {
        TalvoClockUseVirtual(false);
        auto backend = talvo::mm::MakeWaveAlsaBackend({"card"}, OpenCard);
        ASSERT_NE(backend, nullptr);
        talvo::mm::ReplaceWaveBackend(std::move(backend));
        event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    }
    void TearDown() override {
        CloseHandle(event);
        EXPECT_TRUE(TalvoWaveResetVirtualDevices());
    }

    void Use(const char* name) {
        auto backend = talvo::mm::MakeWaveAlsaBackend({name}, OpenCard);
        ASSERT_NE(backend, nullptr);
        talvo::mm::ReplaceWaveBackend(std::move(backend));
    }

    DWORD Samples(HWAVEOUT h) {
        MMTIME t{};
        t.wType = TIME_SAMPLES;
        EXPECT_EQ(waveOutGetPosition(h, &t, sizeof t), MMSYSERR_NOERROR);
        return t.u.sample;
    }

    // Waits (a few seconds at most) until the header is done.
    bool WaitDone(const WAVEHDR& h) {
        for (int i = 0; i < 500 && !(WaveDevice::Flags(&h) & WHDR_DONE); ++i) WaitForSingleObject(event, 10);
        return (WaveDevice::Flags(&h) & WHDR_DONE) != 0;
    }
    using WaveDevice = talvo::mm::WaveDevice;

    HANDLE event = nullptr;
};

TEST_F(AlsaCardTest, CapsAndQueriesAreTheCardsOwn) {
    WAVEOUTCAPSW oc{};
    ASSERT_EQ(waveOutGetDevCapsW(0, &oc, sizeof oc), MMSYSERR_NOERROR);
    EXPECT_EQ(oc.dwFormats, DWORD(WAVE_FORMAT_4M16 | WAVE_FORMAT_4S16));  // 44.1 kHz, 16 bits only
    EXPECT_EQ(oc.wChannels, 2);
    WAVEINCAPSW ic{};
    ASSERT_EQ(waveInGetDevCapsW(0, &ic, sizeof ic), MMSYSERR_NOERROR);
    EXPECT_EQ(ic.dwFormats, DWORD(WAVE_FORMAT_4M16 | WAVE_FORMAT_4S16));
    struct {
        WAVEFORMATEX format;
        MMRESULT expected;
    } const cases[] = {
        {Pcm(2, 48000, 16), MMSYSERR_NOERROR},
        {Pcm(1, 44100, 16), MMSYSERR_NOERROR},
        {Pcm(2, 22050, 16), WAVERR_BADFORMAT},
        {Pcm(2, 48000, 8), WAVERR_BADFORMAT},
        {Pcm(2, 48000, 24), WAVERR_BADFORMAT},
        {Pcm(3, 48000, 16), WAVERR_BADFORMAT},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(waveOutOpen(nullptr, 0, &c.format, 0, 0, WAVE_FORMAT_QUERY), c.expected)
            << c.format.nChannels << " x " << c.format.wBitsPerSample << " at " << c.format.nSamplesPerSec;
        EXPECT_EQ(waveInOpen(nullptr, 0, &c.format, 0, 0, WAVE_FORMAT_QUERY), c.expected);
    }
    HWAVEOUT h = nullptr;
    WAVEFORMATEX bad = Pcm(2, 22050, 16);
    EXPECT_EQ(waveOutOpen(&h, 0, &bad, 0, 0, CALLBACK_NULL), WAVERR_BADFORMAT);
}

TEST_F(AlsaCardTest, PositionFollowsTheCardAndAGapIsOneUnderrun) {
    WAVEFORMATEX f = Pcm(2, 48000, 16);
    HWAVEOUT h = nullptr;
    ASSERT_EQ(waveOutOpen(&h, 0, &f, DWORD_PTR(event), 0, CALLBACK_EVENT), MMSYSERR_NOERROR);
    g_bytesTaken.store(0);
    std::vector<int16_t> pcm(2 * 4800);  // 100 ms
    WAVEHDR a{}, b{};
    a.lpData = reinterpret_cast<LPSTR>(pcm.data());
    a.dwBufferLength = DWORD(pcm.size() * 2);
    b = a;
    ASSERT_EQ(waveOutPrepareHeader(h, &a, sizeof a), MMSYSERR_NOERROR);
    ASSERT_EQ(waveOutPrepareHeader(h, &b, sizeof b), MMSYSERR_NOERROR);
    ASSERT_EQ(waveOutWrite(h, &a, sizeof a), MMSYSERR_NOERROR);
    ASSERT_TRUE(WaitDone(a));
    // Done once written: the card has it all, and it is not all played yet (the card's buffer
    // is far shorter than the 100 ms, so at most that much is still waiting).
    EXPECT_EQ(g_bytesTaken.load(), a.dwBufferLength);
    MMTIME t{};
    t.wType = TIME_SAMPLES;
    ASSERT_EQ(waveOutGetPosition(h, &t, sizeof t), MMSYSERR_NOERROR);
    EXPECT_LE(t.u.sample, 4800u);
    // It plays out, runs dry and stops: everything played, no underrun counted yet. The card
    // tells when it has played past the end (each position asked reads its pointer).
    g_ranDry.store(false);
    for (int i = 0; i < 2000 && !g_ranDry.load(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_EQ(waveOutGetPosition(h, &t, sizeof t), MMSYSERR_NOERROR);
    }
    ASSERT_TRUE(g_ranDry.load());
    ASSERT_EQ(waveOutGetPosition(h, &t, sizeof t), MMSYSERR_NOERROR);
    EXPECT_EQ(t.u.sample, 4800u);
    DWORD underruns = 99;
    ASSERT_EQ(TalvoWaveOutGetUnderruns(h, &underruns), MMSYSERR_NOERROR);
    EXPECT_EQ(underruns, 0u);
    // The next buffer finds the card stopped: one underrun, and it plays on from there.
    ASSERT_EQ(waveOutWrite(h, &b, sizeof b), MMSYSERR_NOERROR);
    ASSERT_TRUE(WaitDone(b));
    ASSERT_EQ(TalvoWaveOutGetUnderruns(h, &underruns), MMSYSERR_NOERROR);
    EXPECT_EQ(underruns, 1u);
    EXPECT_EQ(g_bytesTaken.load(), 2u * a.dwBufferLength);
    DWORD last = 0;
    for (int i = 0; i < 300; ++i) {  // the position climbs to the end and never goes back
        ASSERT_EQ(waveOutGetPosition(h, &t, sizeof t), MMSYSERR_NOERROR);
        EXPECT_GE(t.u.sample, last);
        last = t.u.sample;
        if (last == 9600) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_EQ(last, 9600u);
    waveOutUnprepareHeader(h, &a, sizeof a);
    waveOutUnprepareHeader(h, &b, sizeof b);
    ASSERT_EQ(waveOutClose(h), MMSYSERR_NOERROR);
}

TEST_F(AlsaCardTest, InputWithoutBuffersCountsTheLoss) {
    WAVEFORMATEX f = Pcm(1, 44100, 16);
    HWAVEIN h = nullptr;
    ASSERT_EQ(waveInOpen(&h, 0, &f, DWORD_PTR(event), 0, CALLBACK_EVENT), MMSYSERR_NOERROR);
    std::vector<BYTE> buf(882);  // 10 ms
    WAVEHDR hdr{};
    hdr.lpData = reinterpret_cast<LPSTR>(buf.data());
    hdr.dwBufferLength = DWORD(buf.size());
    ASSERT_EQ(waveInPrepareHeader(h, &hdr, sizeof hdr), MMSYSERR_NOERROR);
    ASSERT_EQ(waveInAddBuffer(h, &hdr, sizeof hdr), MMSYSERR_NOERROR);
    ASSERT_EQ(waveInStart(h), MMSYSERR_NOERROR);
    ASSERT_TRUE(WaitDone(hdr));
    EXPECT_EQ(hdr.dwBytesRecorded, 882u);
    EXPECT_EQ(buf[0], 0x11);  // what the card captured
    // Nothing queued while the card goes on: the data is lost, once counted.
    DWORD overruns = 0;
    for (int i = 0; i < 300 && overruns == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        ASSERT_EQ(TalvoWaveInGetOverruns(h, &overruns), MMSYSERR_NOERROR);
    }
    EXPECT_EQ(overruns, 1u);
    MMTIME t{};
    t.wType = TIME_SAMPLES;
    ASSERT_EQ(waveInGetPosition(h, &t, sizeof t), MMSYSERR_NOERROR);
    EXPECT_GT(t.u.sample, 441u);  // the card's time goes on without buffers
    ASSERT_EQ(waveInReset(h), MMSYSERR_NOERROR);
    waveInUnprepareHeader(h, &hdr, sizeof hdr);
    ASSERT_EQ(waveInClose(h), MMSYSERR_NOERROR);
}

// Paused, a card that can pause holds its place; one that cannot plays out what it has and
// stops there. Either way the restart counts no underrun and the rest plays.
TEST_F(AlsaCardTest, PauseHoldsThePosition) {
    for (const char* name : {"card", "card-without-pause"}) {
        SCOPED_TRACE(name);
        Use(name);
        WAVEFORMATEX f = Pcm(2, 48000, 16);
        HWAVEOUT h = nullptr;
        ASSERT_EQ(waveOutOpen(&h, 0, &f, DWORD_PTR(event), 0, CALLBACK_EVENT), MMSYSERR_NOERROR);
        std::vector<int16_t> pcm(2 * 9600);  // 200 ms
        WAVEHDR a{}, b{};
        a.lpData = reinterpret_cast<LPSTR>(pcm.data());
        a.dwBufferLength = DWORD(pcm.size() * 2);
        b = a;
        ASSERT_EQ(waveOutPrepareHeader(h, &a, sizeof a), MMSYSERR_NOERROR);
        ASSERT_EQ(waveOutPrepareHeader(h, &b, sizeof b), MMSYSERR_NOERROR);
        ASSERT_EQ(waveOutWrite(h, &a, sizeof a), MMSYSERR_NOERROR);
        ASSERT_EQ(waveOutWrite(h, &b, sizeof b), MMSYSERR_NOERROR);
        for (int i = 0; i < 500 && Samples(h) == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_EQ(waveOutPause(h), MMSYSERR_NOERROR);
        g_ranDry.store(false);
        MoveCardClockOn(std::chrono::milliseconds(150));  // longer than the card's buffer
        const DWORD held = Samples(h);
        // The card without pause has played out what it had (the one with pause holds it).
        if (std::strcmp(name, "card-without-pause") == 0) {
            EXPECT_TRUE(g_ranDry.load());
        }
        MoveCardClockOn(std::chrono::milliseconds(150));
        EXPECT_EQ(Samples(h), held);
        EXPECT_LT(held, 19200u);
        EXPECT_FALSE(WaveDevice::Flags(&b) & WHDR_DONE);
        ASSERT_EQ(waveOutRestart(h), MMSYSERR_NOERROR);
        ASSERT_TRUE(WaitDone(b));
        DWORD underruns = 99;
        ASSERT_EQ(TalvoWaveOutGetUnderruns(h, &underruns), MMSYSERR_NOERROR);
        EXPECT_EQ(underruns, 0u);
        ASSERT_EQ(waveOutReset(h), MMSYSERR_NOERROR);
        waveOutUnprepareHeader(h, &a, sizeof a);
        waveOutUnprepareHeader(h, &b, sizeof b);
        ASSERT_EQ(waveOutClose(h), MMSYSERR_NOERROR);
    }
}

struct SlowReader {
    HWAVEIN in = nullptr;
    std::atomic<int> buffers{0};
    std::atomic<DWORD> overrunsAtSecond{99};
};

// The first buffer's callback holds the thread up for longer than the card's buffer lasts.
void CALLBACK OnSlowInput(HANDLE, UINT message, DWORD_PTR instance, DWORD_PTR, DWORD_PTR) {
    if (message != WIM_DATA) return;
    auto* r = reinterpret_cast<SlowReader*>(instance);
    const int n = ++r->buffers;
    if (n == 1) std::this_thread::sleep_for(std::chrono::milliseconds(120));
    if (n == 2) {
        DWORD count = 0;
        TalvoWaveInGetOverruns(r->in, &count);
        r->overrunsAtSecond.store(count);
    }
}

TEST_F(AlsaCardTest, ACardThatOverflowsIsOneOverrunAndRecordingGoesOn) {
    WAVEFORMATEX f = Pcm(2, 48000, 16);
    SlowReader reader;
    ASSERT_EQ(waveInOpen(&reader.in, 0, &f, DWORD_PTR(&OnSlowInput), DWORD_PTR(&reader), CALLBACK_FUNCTION),
              MMSYSERR_NOERROR);
    std::vector<BYTE> buf[2];
    WAVEHDR hdr[2]{};
    for (int i = 0; i < 2; ++i) {
        buf[i].assign(1920, 0);  // 10 ms
        hdr[i].lpData = reinterpret_cast<LPSTR>(buf[i].data());
        hdr[i].dwBufferLength = 1920;
        ASSERT_EQ(waveInPrepareHeader(reader.in, &hdr[i], sizeof(WAVEHDR)), MMSYSERR_NOERROR);
        ASSERT_EQ(waveInAddBuffer(reader.in, &hdr[i], sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    }
    ASSERT_EQ(waveInStart(reader.in), MMSYSERR_NOERROR);
    ASSERT_TRUE(WaitDone(hdr[1]));
    for (int i = 0; i < 500 && reader.buffers.load() < 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(reader.overrunsAtSecond.load(), 1u);
    EXPECT_EQ(hdr[1].dwBytesRecorded, 1920u);
    EXPECT_EQ(buf[1][0], 0x11);
    ASSERT_EQ(waveInReset(reader.in), MMSYSERR_NOERROR);
    for (auto& h : hdr) waveInUnprepareHeader(reader.in, &h, sizeof(WAVEHDR));
    ASSERT_EQ(waveInClose(reader.in), MMSYSERR_NOERROR);
}

}  // namespace
