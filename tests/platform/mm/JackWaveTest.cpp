// The wave devices over a JACK server of the test's own (dummy back end, 48 kHz): what the
// program's audio client plays is recorded by a client of the test joined to its ports, and what
// the test's client plays into the program's input ports is what a wave input records. The sines'
// frequencies and levels (tests/support/ToneMeasure.h) are checked against the values written (a
// rate converted wrongly moves the frequency by the ratio, a depth read wrongly moves the level by
// 6 dB or more).
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <string>
#include <vector>

#include "platform/jack/JackClient.h"
#include "platform/mm/Wave.h"
#include "platform/mm/WaveBackend.h"
#include "platform/win/Sync.h"
#include "platform/win/Time.h"
#include "tests/support/JackServer.h"
#include "tests/support/RequireTool.h"
#include "tests/support/RunTool.h"
#include "tests/support/ToneMeasure.h"
#include "tests/support/WaitUntil.h"

namespace {

using talvo::jack::kAudioClientName;

const std::string kOurs = kAudioClientName;

// A client of the test: two inputs that record into storage made up front, one output that plays
// a sine of its own.
class TestClient final : public talvo::jack::ClientHandler {
public:
    explicit TestClient(size_t frames) : m_left(frames), m_right(frames) {
        m_client = talvo::jack::Client::Open("wave-test", *this, nullptr);
        if (!m_client) return;
        m_in[0] = m_client->AddPort("in_1", true);
        m_in[1] = m_client->AddPort("in_2", true);
        m_out = m_client->AddPort("out", false);
        if (!m_client->Activate()) m_client.reset();
    }
    // Its cycles end before the client goes (a reset empties the pointer before the end).
    ~TestClient() {
        if (m_client) m_client->Deactivate();
    }

    bool Ok() const { return m_client != nullptr; }
    talvo::jack::Client& Jack() { return *m_client; }
    std::string Port(int which) const { return m_client->PortName(which < 2 ? m_in[which] : m_out); }
    void Record() { m_recording.store(true); }
    size_t Recorded() const { return m_count.load(); }
    const std::vector<float>& Left() const { return m_left; }
    const std::vector<float>& Right() const { return m_right; }
    void PlaySine(double hz, float amplitude) {
        m_step.store(hz / m_client->SampleRate());
        m_amplitude.store(amplitude);
    }

    void Process(uint32_t frames) override {
        float* out = m_client->Buffer(m_out, frames);
        const double step = m_step.load();
        const float a = m_amplitude.load();
        for (uint32_t f = 0; f < frames; ++f) {
            out[f] = a * float(std::sin(2 * M_PI * m_phase));
            m_phase += step;
            if (m_phase >= 1) m_phase -= 1;
        }
        if (!m_recording.load()) return;
        const float* l = m_client->Buffer(m_in[0], frames);
        const float* r = m_client->Buffer(m_in[1], frames);
        size_t at = m_count.load(std::memory_order_relaxed);
        for (uint32_t f = 0; f < frames && at < m_left.size(); ++f, ++at) {
            m_left[at] = l[f];
            m_right[at] = r[f];
        }
        m_count.store(at, std::memory_order_release);
    }
    void ServerGone() override {}

private:
    std::unique_ptr<talvo::jack::Client> m_client;
    int m_in[2] = {-1, -1};
    int m_out = -1;
    std::vector<float> m_left, m_right;
    std::atomic<size_t> m_count{0};
    std::atomic<bool> m_recording{false};
    std::atomic<double> m_step{0};
    std::atomic<float> m_amplitude{0};
    double m_phase = 0;
};

double Db(double amplitude) { return 20 * std::log10(amplitude / std::sqrt(2.0)); }

void Put(BYTE* p, const WAVEFORMATEX& f, double v) {
    if (f.wFormatTag == WAVE_FORMAT_IEEE_FLOAT) {
        const float s = float(v);
        std::memcpy(p, &s, 4);
        return;
    }
    const int bytes = f.wBitsPerSample / 8;
    const int64_t s = std::llrint(v * double(int64_t(1) << (8 * bytes - 1)));
    for (int i = 0; i < bytes; ++i) p[i] = BYTE(uint64_t(s) >> (8 * i));
}

double Get(const BYTE* p, const WAVEFORMATEX& f) {
    const int bytes = f.wBitsPerSample / 8;
    uint64_t u = 0;
    for (int i = 0; i < bytes; ++i) u |= uint64_t(p[i]) << (8 * i);
    const int shift = 64 - 8 * bytes;
    return double(int64_t(u << shift) >> shift) / double(int64_t(1) << (8 * bytes - 1));
}

WAVEFORMATEX FloatFormat(WORD channels, DWORD rate) {
    WAVEFORMATEX f = MakePcmFormat(channels, rate, 32);
    f.wFormatTag = WAVE_FORMAT_IEEE_FLOAT;
    return f;
}

struct Counter {
    std::atomic<int> done{0};
    std::atomic<bool> requeue{false};
    std::atomic<HWAVEOUT> out{nullptr};
    std::atomic<MMRESULT> refused{MMSYSERR_NOERROR};
};

void CALLBACK OnDone(HANDLE, UINT message, DWORD_PTR instance, DWORD_PTR header, DWORD_PTR) {
    auto* c = reinterpret_cast<Counter*>(instance);
    if (message != WOM_DONE && message != WIM_DATA) return;
    c->done.fetch_add(1);
    if (c->requeue.load()) {
        const MMRESULT r = waveOutWrite(c->out.load(), reinterpret_cast<LPWAVEHDR>(header), sizeof(WAVEHDR));
        if (r != MMSYSERR_NOERROR) c->refused.store(r);
    }
}

class JackWaveTest : public ::testing::Test {
protected:
    void SetUp() override {
        TalvoClockUseVirtual(false);
        if (!talvotest::JackServer::Installed()) return;
        ASSERT_TRUE(server.Start()) << "jackd with the dummy back end did not start";
        std::string why;
        auto backend = talvo::mm::MakeWaveJackBackend(&why);
        ASSERT_TRUE(backend) << why;
        talvo::mm::ReplaceWaveBackend(std::move(backend));
    }
    void TearDown() override { TalvoWaveResetVirtualDevices(); }

    std::string Connections() { return talvotest::ToolOutput("jack_lsp -c -s '" + server.Name() + "' 2>/dev/null"); }

    talvotest::JackServer server;
};

#define REQUIRE_JACK() \
    TALVO_REQUIRE_TOOL(talvotest::JackServer::Installed() && talvotest::HaveCommand("jack_lsp"), "jackd and jack_lsp are needed")

TEST_F(JackWaveTest, DevicesAreThePhysicalPortsInPairs) {
    REQUIRE_JACK();
    ASSERT_EQ(waveOutGetNumDevs(), 1u);
    ASSERT_EQ(waveInGetNumDevs(), 1u);
    WAVEOUTCAPSW out{};
    ASSERT_EQ(waveOutGetDevCapsW(0, &out, sizeof out), MMSYSERR_NOERROR);
    EXPECT_EQ(std::u16string(out.szPname), u"JACK system:playback_1+2");
    EXPECT_EQ(out.wChannels, 2);
    WAVEINCAPSW in{};
    ASSERT_EQ(waveInGetDevCapsW(0, &in, sizeof in), MMSYSERR_NOERROR);
    EXPECT_EQ(std::u16string(in.szPname), u"JACK system:capture_1+2");
    // More channels than the pair has are refused; one channel is heard on both ports.
    WAVEFORMATEX four = MakePcmFormat(4, 44100, 16), mono = MakePcmFormat(1, 44100, 16);
    EXPECT_EQ(waveOutOpen(nullptr, 0, &four, 0, 0, WAVE_FORMAT_QUERY), WAVERR_BADFORMAT);
    EXPECT_EQ(waveOutOpen(nullptr, 0, &mono, 0, 0, WAVE_FORMAT_QUERY), MMSYSERR_NOERROR);
    // No client of ours is in the server until a device opens.
    EXPECT_EQ(Connections().find(kOurs + ":"), std::string::npos) << Connections();
}

// TALVO_JACK_CONNECT=0: the client comes in with its ports, joined to nothing (a user who routes
// them with a patchbay); unset again, the next open joins them.
TEST_F(JackWaveTest, PortsStayUnjoinedWhenTheEnvironmentSaysSo) {
    REQUIRE_JACK();
    const WAVEFORMATEX f = MakePcmFormat(2, 48000, 16);
    for (const bool joined : {false, true}) {
        SCOPED_TRACE(joined ? "joined" : "left alone");
        if (joined) unsetenv("TALVO_JACK_CONNECT");
        else setenv("TALVO_JACK_CONNECT", "0", 1);
        HWAVEOUT out = nullptr;
        HWAVEIN in = nullptr;
        ASSERT_EQ(waveOutOpen(&out, 0, &f, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
        ASSERT_EQ(waveInOpen(&in, 0, &f, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
        const std::string links = Connections();
        EXPECT_NE(links.find(kOurs + ":out_2"), std::string::npos) << links;
        EXPECT_NE(links.find(kOurs + ":in_2"), std::string::npos) << links;
        EXPECT_EQ(links.find(kOurs + ":out_1\n   system:playback_1") != std::string::npos, joined) << links;
        EXPECT_EQ(links.find("system:capture_2\n   " + kOurs + ":in_2") != std::string::npos, joined) << links;
        ASSERT_EQ(waveInClose(in), MMSYSERR_NOERROR);
        ASSERT_EQ(waveOutClose(out), MMSYSERR_NOERROR);
    }
}

// Each case plays 1.5 s of a sine at its own rate and depth; the server's ports carry it at 48 kHz
// at the same frequency and level, and the position ends at the frames written.
TEST_F(JackWaveTest, AnOutputPlaysIntoThePlaybackPortsAtTheServersRate) {
    REQUIRE_JACK();
    struct Case {
        WAVEFORMATEX format;
        double hz, amplitude;
    } cases[] = {
        {MakePcmFormat(2, 44100, 16), 997.0, 0.5},
        {MakePcmFormat(2, 48000, 24), 440.0, 0.25},
        {FloatFormat(2, 96000), 1500.0, 0.7},
        {MakePcmFormat(1, 22050, 16), 300.0, 0.5},
    };
    for (const Case& c : cases) {
        const WAVEFORMATEX& f = c.format;
        SCOPED_TRACE(std::to_string(f.nSamplesPerSec) + " Hz, " + std::to_string(f.wBitsPerSample) + " bits, " +
                     std::to_string(f.nChannels) + " channels");
        TestClient rec(48000 * 3);
        ASSERT_TRUE(rec.Ok());
        Counter counter;
        HWAVEOUT out = nullptr;
        ASSERT_EQ(waveOutOpen(&out, 0, &f, DWORD_PTR(&OnDone), DWORD_PTR(&counter), CALLBACK_FUNCTION), MMSYSERR_NOERROR);
        // The program's client is in, joined to the playback ports; the test's recorder joins it too.
        const std::string links = Connections();
        EXPECT_NE(links.find(kOurs + ":out_1\n   system:playback_1"), std::string::npos) << links;
        EXPECT_NE(links.find(kOurs + ":out_2\n   system:playback_2"), std::string::npos) << links;
        ASSERT_TRUE(rec.Jack().Connect(kOurs + ":out_1", rec.Port(0)));
        ASSERT_TRUE(rec.Jack().Connect(kOurs + ":out_2", rec.Port(1)));
        rec.Record();

        const size_t frames = size_t(f.nSamplesPerSec) * 3 / 2, per = f.nSamplesPerSec / 10;
        std::vector<BYTE> data(frames * f.nBlockAlign);
        for (size_t i = 0; i < frames; ++i)
            for (int ch = 0; ch < f.nChannels; ++ch)
                Put(&data[i * f.nBlockAlign + ch * f.wBitsPerSample / 8], f,
                    c.amplitude * std::sin(2 * M_PI * c.hz * double(i) / f.nSamplesPerSec));
        std::vector<WAVEHDR> headers((frames + per - 1) / per);
        for (size_t k = 0; k < headers.size(); ++k) {
            WAVEHDR& h = headers[k];
            h.lpData = reinterpret_cast<LPSTR>(&data[k * per * f.nBlockAlign]);
            h.dwBufferLength = DWORD(std::min(per, frames - k * per) * f.nBlockAlign);
            ASSERT_EQ(waveOutPrepareHeader(out, &h, sizeof h), MMSYSERR_NOERROR);
            ASSERT_EQ(waveOutWrite(out, &h, sizeof h), MMSYSERR_NOERROR);
        }
        ASSERT_TRUE(talvotest::WaitUntil([&] { return counter.done.load() == int(headers.size()); }, 20));
        MMTIME t{};
        t.wType = TIME_SAMPLES;
        // Played out: the position reaches the frames written (less a converter's few frames).
        ASSERT_TRUE(talvotest::WaitUntil([&] {
            waveOutGetPosition(out, &t, sizeof t);
            return t.u.sample + 64 >= frames;
        }, 10)) << t.u.sample;
        EXPECT_LE(t.u.sample, frames);
        for (WAVEHDR& h : headers) ASSERT_EQ(waveOutUnprepareHeader(out, &h, sizeof h), MMSYSERR_NOERROR);
        ASSERT_EQ(waveOutClose(out), MMSYSERR_NOERROR);
        ASSERT_TRUE(talvotest::WaitUntil([&] { return Connections().find(kOurs + ":") == std::string::npos; }))
            << "the client stayed after the last device closed:\n" << Connections();

        const size_t got = rec.Recorded();
        for (const std::vector<float>* side : {&rec.Left(), &rec.Right()}) {
            const talvotest::Tone tone = talvotest::MeasureTone(std::vector<double>(side->begin(), side->begin() + long(got)), 48000);
            EXPECT_NEAR(tone.hz, c.hz, 0.5);
            EXPECT_NEAR(tone.rmsDb, Db(c.amplitude), 0.2);
        }
    }
}

TEST_F(JackWaveTest, AnInputRecordsWhatReachesTheCapturePortsAtItsOwnRate) {
    REQUIRE_JACK();
    for (const WAVEFORMATEX& f : {MakePcmFormat(2, 44100, 16), MakePcmFormat(1, 48000, 24)}) {
        SCOPED_TRACE(std::to_string(f.nSamplesPerSec) + " Hz, " + std::to_string(f.nChannels) + " channels");
        TestClient source(1);
        ASSERT_TRUE(source.Ok());
        source.PlaySine(660.0, 0.5);
        Counter counter;
        HWAVEIN in = nullptr;
        ASSERT_EQ(waveInOpen(&in, 0, &f, DWORD_PTR(&OnDone), DWORD_PTR(&counter), CALLBACK_FUNCTION), MMSYSERR_NOERROR);
        EXPECT_NE(Connections().find("system:capture_1\n   " + kOurs + ":in_1"), std::string::npos) << Connections();
        // Both of the pair's ports hear the sine (the dummy capture ports are silent).
        ASSERT_TRUE(source.Jack().Connect(source.Port(2), kOurs + ":in_1"));
        ASSERT_TRUE(source.Jack().Connect(source.Port(2), kOurs + ":in_2"));
        const size_t per = f.nSamplesPerSec / 10;
        std::vector<BYTE> data(per * 10 * f.nBlockAlign);
        std::vector<WAVEHDR> headers(10);
        for (size_t k = 0; k < headers.size(); ++k) {
            headers[k].lpData = reinterpret_cast<LPSTR>(&data[k * per * f.nBlockAlign]);
            headers[k].dwBufferLength = DWORD(per * f.nBlockAlign);
            ASSERT_EQ(waveInPrepareHeader(in, &headers[k], sizeof(WAVEHDR)), MMSYSERR_NOERROR);
            ASSERT_EQ(waveInAddBuffer(in, &headers[k], sizeof(WAVEHDR)), MMSYSERR_NOERROR);
        }
        ASSERT_EQ(waveInStart(in), MMSYSERR_NOERROR);
        ASSERT_TRUE(talvotest::WaitUntil([&] { return counter.done.load() == 10; }, 20));
        MMTIME t{};
        t.wType = TIME_SAMPLES;
        ASSERT_EQ(waveInGetPosition(in, &t, sizeof t), MMSYSERR_NOERROR);
        EXPECT_GE(t.u.sample, per * 10);
        EXPECT_EQ(waveInReset(in), MMSYSERR_NOERROR);
        for (WAVEHDR& h : headers) {
            EXPECT_EQ(h.dwBytesRecorded, h.dwBufferLength);
            ASSERT_EQ(waveInUnprepareHeader(in, &h, sizeof h), MMSYSERR_NOERROR);
        }
        ASSERT_EQ(waveInClose(in), MMSYSERR_NOERROR);
        for (int ch = 0; ch < f.nChannels; ++ch) {
            std::vector<double> x(per * 10);
            for (size_t i = 0; i < x.size(); ++i) x[i] = Get(&data[i * f.nBlockAlign + ch * f.wBitsPerSample / 8], f);
            const talvotest::Tone tone = talvotest::MeasureTone(x, f.nSamplesPerSec);
            EXPECT_NEAR(tone.hz, 660.0, 0.5) << "channel " << ch;
            EXPECT_NEAR(tone.rmsDb, Db(0.5), 0.2) << "channel " << ch;
        }
    }
}

// The server ends while an output plays: every buffer comes back, the next write is refused, and
// the choice of devices made again finds a server started later.
TEST_F(JackWaveTest, AServerThatEndsMidPlayHandsEveryBufferBackAndALaterOneIsFound) {
    REQUIRE_JACK();
    const WAVEFORMATEX f = MakePcmFormat(2, 44100, 16);
    Counter counter;
    counter.requeue.store(true);
    HWAVEOUT out = nullptr;
    ASSERT_EQ(waveOutOpen(&out, 0, &f, DWORD_PTR(&OnDone), DWORD_PTR(&counter), CALLBACK_FUNCTION), MMSYSERR_NOERROR);
    counter.out.store(out);
    std::vector<BYTE> data(4410 * 4 * 4);
    WAVEHDR headers[4]{};
    for (int k = 0; k < 4; ++k) {
        headers[k].lpData = reinterpret_cast<LPSTR>(&data[size_t(k) * 4410 * 4]);
        headers[k].dwBufferLength = 4410 * 4;
        ASSERT_EQ(waveOutPrepareHeader(out, &headers[k], sizeof(WAVEHDR)), MMSYSERR_NOERROR);
        ASSERT_EQ(waveOutWrite(out, &headers[k], sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    }
    ASSERT_TRUE(talvotest::WaitUntil([&] { return counter.done.load() >= 8; }));
    server.Stop();
    ASSERT_TRUE(talvotest::WaitUntil([&] {
        for (const WAVEHDR& h : headers) {
            const DWORD flags = __atomic_load_n(&h.dwFlags, __ATOMIC_ACQUIRE);  // the device's thread writes them
            if (!(flags & WHDR_DONE) || (flags & WHDR_INQUEUE)) return false;
        }
        return true;
    })) << "buffers stayed queued on a device whose server has gone";
    EXPECT_EQ(counter.refused.load(), MMRESULT(MMSYSERR_NODRIVER));
    counter.requeue.store(false);
    for (WAVEHDR& h : headers) ASSERT_EQ(waveOutUnprepareHeader(out, &h, sizeof h), MMSYSERR_NOERROR);
    ASSERT_EQ(waveOutClose(out), MMSYSERR_NOERROR);

    // The program's own choice: the in-process devices while no server runs, a server's once
    // one does, and the in-process ones again once it has gone.
    talvo::mm::ReplaceWaveBackend(nullptr);
    const char* audio = std::getenv("TALVO_AUDIO");
    const std::string saved = audio ? audio : "";
    unsetenv("TALVO_AUDIO");
    talvotest::JackServer later;
    EXPECT_EQ(TalvoWaveDevicesKind(), TalvoWaveKind::Virtual);
    ASSERT_TRUE(later.Start());
    EXPECT_TRUE(TalvoWaveRescan());
    EXPECT_EQ(TalvoWaveDevicesKind(), TalvoWaveKind::Jack);
    EXPECT_FALSE(TalvoWaveRescan()) << "a server that runs is kept";
    later.Stop();
    EXPECT_EQ(TalvoWaveDevicesKind(), TalvoWaveKind::Jack) << "nothing told of the end without a device open";
    EXPECT_TRUE(TalvoWaveRescan());
    EXPECT_EQ(TalvoWaveDevicesKind(), TalvoWaveKind::Virtual);
    if (audio) setenv("TALVO_AUDIO", saved.c_str(), 1);
}

}  // namespace
