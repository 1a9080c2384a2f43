// The ALSA PCM wave devices, run through alsa-lib's own "file" and "null" plugins (a temporary
// configuration through ALSA_CONFIG_PATH), so no sound card is needed. The null device takes and
// gives data as fast as it is asked, so these check data, order, flags and positions, not timing.
#include <alsa/asoundlib.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/mm/Wave.h"
#include "platform/mm/WaveBackend.h"
#include "platform/win/Sync.h"
#include "platform/win/Time.h"
#include "tests/support/TempDir.h"
#include "tests/support/VirtualClock.h"

namespace {

WAVEFORMATEX Pcm(WORD channels, DWORD rate, WORD bits) { return MakePcmFormat(channels, rate, bits); }

std::vector<BYTE> ReadAll(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::vector<BYTE>(std::istreambuf_iterator<char>(f), {});
}

struct Calls {
    std::atomic<int> done{0};
    std::atomic<HWAVEOUT> requeueOn{nullptr};  // the callback writes the buffer again, once
    std::vector<DWORD_PTR> order;  // written on the device's thread, read after the waits
    HANDLE event = nullptr;
};

void CALLBACK OnWave(HANDLE, UINT message, DWORD_PTR instance, DWORD_PTR header, DWORD_PTR) {
    auto* calls = reinterpret_cast<Calls*>(instance);
    if (message != WOM_DONE && message != WIM_DATA) return;
    calls->order.push_back(header);
    calls->done.fetch_add(1);
    if (HWAVEOUT out = calls->requeueOn.exchange(nullptr)) {
        EXPECT_EQ(waveOutWrite(out, reinterpret_cast<LPWAVEHDR>(header), sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    }
    SetEvent(calls->event);
}

class AlsaWaveTest : public ::testing::Test {
protected:
    void SetUp() override {
        TalvoClockUseVirtual(false);
        std::mt19937 random(7);
        input.resize(64000);
        for (BYTE& b : input) b = BYTE(random());
        {
            std::ofstream in(dir.file("in.raw"), std::ios::binary);
            in.write(reinterpret_cast<const char*>(input.data()), std::streamsize(input.size()));
        }
        std::ofstream conf(dir.file("asoundrc"));
        conf << "pcm.talvo_file { type file slave.pcm { type null } file \"" << dir.file("out.raw")
             << "\" infile \"" << dir.file("in.raw") << "\" format \"raw\" }\n"
             << "pcm.talvo_null { type null }\n"
             << "pcm.talvo_play_only { type asym playback.pcm \"talvo_null\" }\n"
             << "pcm.default { type null }\n";
        conf.close();
        const char* old = std::getenv("ALSA_CONFIG_PATH");
        if (old) saved = old;
        hadConfig = old != nullptr;
        setenv("ALSA_CONFIG_PATH", dir.file("asoundrc").c_str(), 1);
        snd_config_update_free_global();
        calls.event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    }
    void TearDown() override {
        ASSERT_TRUE(TalvoWaveResetVirtualDevices());
        CloseHandle(calls.event);
        if (hadConfig) setenv("ALSA_CONFIG_PATH", saved.c_str(), 1);
        else unsetenv("ALSA_CONFIG_PATH");
        snd_config_update_free_global();
    }

    void Use(const std::vector<std::string>& names) {
        auto backend = talvo::mm::MakeWaveAlsaBackend(names);
        ASSERT_NE(backend, nullptr);
        talvo::mm::ReplaceWaveBackend(std::move(backend));
    }

    // Waits for 'count' buffers in all (a few seconds at most: the null device does not wait).
    bool WaitDone(int count) {
        for (int i = 0; i < 500 && calls.done.load() < count; ++i) WaitForSingleObject(calls.event, 10);
        return calls.done.load() == count;
    }

    talvotest::TempDir dir;
    std::vector<BYTE> input;
    std::string saved;
    bool hadConfig = false;
    Calls calls;
};

TEST_F(AlsaWaveTest, CapsComeFromTheDevice) {
    Use({"talvo_null", "talvo_missing"});
    ASSERT_EQ(waveOutGetNumDevs(), 1u);  // a name that does not open is no device
    ASSERT_EQ(waveInGetNumDevs(), 1u);
    WAVEOUTCAPSW oc{};
    ASSERT_EQ(waveOutGetDevCapsW(0, &oc, sizeof oc), MMSYSERR_NOERROR);
    EXPECT_EQ(std::u16string(oc.szPname), u"ALSA talvo_null");
    EXPECT_EQ(oc.dwFormats, 0xFFFu);  // the null device takes every rate, width and channel count
    EXPECT_EQ(oc.wChannels, 32);
    WAVEINCAPSW ic{};
    ASSERT_EQ(waveInGetDevCapsW(0, &ic, sizeof ic), MMSYSERR_NOERROR);
    EXPECT_EQ(ic.dwFormats, 0xFFFu);
    WAVEFORMATEX f = Pcm(6, 96000, 24);
    EXPECT_EQ(waveOutOpen(nullptr, 0, &f, 0, 0, WAVE_FORMAT_QUERY), MMSYSERR_NOERROR);
    f.wFormatTag = WAVE_FORMAT_IEEE_FLOAT;
    f.wBitsPerSample = 32;
    f.nBlockAlign = 24;
    f.nAvgBytesPerSec = 24 * 96000;
    EXPECT_EQ(waveInOpen(nullptr, 0, &f, 0, 0, WAVE_FORMAT_QUERY), MMSYSERR_NOERROR);
    EXPECT_EQ(waveOutOpen(nullptr, 1, &f, 0, 0, WAVE_FORMAT_QUERY), MMSYSERR_BADDEVICEID);
}

TEST_F(AlsaWaveTest, PlaysEveryByteInOrderAndReportsEachBufferOnce) {
    Use({"talvo_file"});
    WAVEFORMATEX f = Pcm(2, 44100, 16);
    HWAVEOUT h = nullptr;
    ASSERT_EQ(waveOutOpen(&h, 0, &f, DWORD_PTR(&OnWave), DWORD_PTR(&calls), CALLBACK_FUNCTION), MMSYSERR_NOERROR);
    // Five buffers of different lengths, one with a tail that makes no whole frame.
    const size_t lengths[5] = {1764, 4000, 402, 8820, 1766};
    std::vector<std::vector<BYTE>> data(5);
    WAVEHDR hdr[5]{};
    std::vector<BYTE> expect;
    for (int b = 0; b < 5; ++b) {
        data[b].resize(lengths[b]);
        for (size_t i = 0; i < lengths[b]; ++i) data[b][i] = BYTE(b * 31 + i * 7);
        hdr[b].lpData = reinterpret_cast<LPSTR>(data[b].data());
        hdr[b].dwBufferLength = DWORD(lengths[b]);
        ASSERT_EQ(waveOutPrepareHeader(h, &hdr[b], sizeof(WAVEHDR)), MMSYSERR_NOERROR);
        expect.insert(expect.end(), data[b].begin(), data[b].begin() + long(lengths[b] / 4 * 4));
    }
    for (auto& hd : hdr) ASSERT_EQ(waveOutWrite(h, &hd, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    ASSERT_TRUE(WaitDone(5));
    for (int b = 0; b < 5; ++b) {
        EXPECT_EQ(calls.order[size_t(b)], DWORD_PTR(&hdr[b]));
        EXPECT_EQ(hdr[b].dwFlags & (WHDR_DONE | WHDR_INQUEUE), DWORD(WHDR_DONE));
    }
    MMTIME t{};
    t.wType = TIME_BYTES;
    ASSERT_EQ(waveOutGetPosition(h, &t, sizeof t), MMSYSERR_NOERROR);
    EXPECT_EQ(t.u.cb, expect.size());  // the null device plays at once: nothing is left in it
    DWORD xruns = 99;
    ASSERT_EQ(TalvoWaveOutGetUnderruns(h, &xruns), MMSYSERR_NOERROR);
    EXPECT_EQ(xruns, 0u);

    // Paused, nothing more goes out and no buffer finishes; restarted, it does.
    ASSERT_EQ(waveOutPause(h), MMSYSERR_NOERROR);
    ASSERT_EQ(waveOutWrite(h, &hdr[0], sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    // The device's thread answers a command before its next pass: once a second command is
    // answered, a pass with the buffer taken in has run (a pause while paused changes nothing).
    ASSERT_EQ(waveOutPause(h), MMSYSERR_NOERROR);
    ASSERT_EQ(waveOutPause(h), MMSYSERR_NOERROR);
    EXPECT_EQ(calls.done.load(), 5);
    EXPECT_EQ(hdr[0].dwFlags & (WHDR_DONE | WHDR_INQUEUE), DWORD(WHDR_INQUEUE));
    EXPECT_EQ(waveOutClose(h), WAVERR_STILLPLAYING);
    ASSERT_EQ(waveOutRestart(h), MMSYSERR_NOERROR);
    ASSERT_TRUE(WaitDone(6));
    expect.insert(expect.end(), data[0].begin(), data[0].end());

    // A reset hands back what is queued and starts the position again.
    ASSERT_EQ(waveOutPause(h), MMSYSERR_NOERROR);
    ASSERT_EQ(waveOutWrite(h, &hdr[1], sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    ASSERT_EQ(waveOutReset(h), MMSYSERR_NOERROR);
    EXPECT_EQ(calls.done.load(), 7);
    EXPECT_EQ(hdr[1].dwFlags & (WHDR_DONE | WHDR_INQUEUE), DWORD(WHDR_DONE));
    t.wType = TIME_SAMPLES;
    ASSERT_EQ(waveOutGetPosition(h, &t, sizeof t), MMSYSERR_NOERROR);
    EXPECT_EQ(t.u.sample, 0u);

    // The callback of a buffer handed back by a reset writes it again: the reset returns, and
    // the buffer plays after it.
    ASSERT_EQ(waveOutPause(h), MMSYSERR_NOERROR);
    ASSERT_EQ(waveOutWrite(h, &hdr[2], sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    calls.requeueOn.store(h);
    ASSERT_EQ(waveOutReset(h), MMSYSERR_NOERROR);
    ASSERT_TRUE(WaitDone(9));
    EXPECT_EQ(calls.order.back(), DWORD_PTR(&hdr[2]));
    expect.insert(expect.end(), data[2].begin(), data[2].begin() + 400);

    for (auto& hd : hdr) EXPECT_EQ(waveOutUnprepareHeader(h, &hd, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    ASSERT_EQ(waveOutClose(h), MMSYSERR_NOERROR);
    EXPECT_EQ(ReadAll(dir.file("out.raw")), expect);
}

TEST_F(AlsaWaveTest, RecordsWhatTheDeviceCaptures) {
    Use({"talvo_file"});
    WAVEFORMATEX f = Pcm(2, 48000, 16);
    HWAVEIN h = nullptr;
    ASSERT_EQ(waveInOpen(&h, 0, &f, DWORD_PTR(&OnWave), DWORD_PTR(&calls), CALLBACK_FUNCTION), MMSYSERR_NOERROR);
    std::vector<BYTE> buf[3];
    WAVEHDR hdr[3]{};
    for (int i = 0; i < 3; ++i) {
        buf[i].assign(4000, 0);
        hdr[i].lpData = reinterpret_cast<LPSTR>(buf[i].data());
        hdr[i].dwBufferLength = DWORD(buf[i].size());
        ASSERT_EQ(waveInPrepareHeader(h, &hdr[i], sizeof(WAVEHDR)), MMSYSERR_NOERROR);
        ASSERT_EQ(waveInAddBuffer(h, &hdr[i], sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    }
    // Two stops of a device not started change nothing; once the second is answered, the
    // device's thread has made a pass with the buffers taken in.
    ASSERT_EQ(waveInStop(h), MMSYSERR_NOERROR);
    ASSERT_EQ(waveInStop(h), MMSYSERR_NOERROR);
    EXPECT_EQ(calls.done.load(), 0);  // not started
    ASSERT_EQ(waveInStart(h), MMSYSERR_NOERROR);
    ASSERT_TRUE(WaitDone(3));
    std::vector<BYTE> got;
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(calls.order[size_t(i)], DWORD_PTR(&hdr[i]));
        EXPECT_EQ(hdr[i].dwBytesRecorded, 4000u);
        EXPECT_TRUE(hdr[i].dwFlags & WHDR_DONE);
        got.insert(got.end(), buf[i].begin(), buf[i].end());
    }
    EXPECT_TRUE(std::equal(got.begin(), got.end(), input.begin()));  // the file's bytes, in order
    MMTIME t{};
    t.wType = TIME_SAMPLES;
    ASSERT_EQ(waveInGetPosition(h, &t, sizeof t), MMSYSERR_NOERROR);
    EXPECT_GE(t.u.sample, 3000u);
    ASSERT_EQ(waveInReset(h), MMSYSERR_NOERROR);
    ASSERT_EQ(waveInGetPosition(h, &t, sizeof t), MMSYSERR_NOERROR);
    EXPECT_EQ(t.u.sample, 0u);
    for (auto& hd : hdr) EXPECT_EQ(waveInUnprepareHeader(h, &hd, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    ASSERT_EQ(waveInClose(h), MMSYSERR_NOERROR);
}

TEST_F(AlsaWaveTest, StopReturnsThePartlyFilledBufferAndResetTheRest) {
    Use({"talvo_null"});
    WAVEFORMATEX f = Pcm(1, 8000, 8);
    HWAVEIN h = nullptr;
    ASSERT_EQ(waveInOpen(&h, 0, &f, DWORD_PTR(calls.event), 0, CALLBACK_EVENT), MMSYSERR_NOERROR);
    WAVEHDR a{}, b{};
    std::vector<BYTE> big(1 << 20), small(1 << 20);
    a.lpData = reinterpret_cast<LPSTR>(big.data());
    a.dwBufferLength = DWORD(big.size());
    b.lpData = reinterpret_cast<LPSTR>(small.data());
    b.dwBufferLength = DWORD(small.size());
    waveInPrepareHeader(h, &a, sizeof a);
    waveInPrepareHeader(h, &b, sizeof b);
    ASSERT_EQ(waveInAddBuffer(h, &a, sizeof a), MMSYSERR_NOERROR);
    ASSERT_EQ(waveInAddBuffer(h, &b, sizeof b), MMSYSERR_NOERROR);
    ASSERT_EQ(waveInStart(h), MMSYSERR_NOERROR);
    ASSERT_EQ(waveInStop(h), MMSYSERR_NOERROR);
    // However far the null device got, no buffer is left half filled and still queued.
    if (a.dwFlags & WHDR_INQUEUE) {
        EXPECT_EQ(a.dwBytesRecorded, 0u);
    } else {
        EXPECT_TRUE(a.dwFlags & WHDR_DONE);
    }
    ASSERT_EQ(waveInReset(h), MMSYSERR_NOERROR);
    EXPECT_EQ(a.dwFlags & (WHDR_DONE | WHDR_INQUEUE), DWORD(WHDR_DONE));
    EXPECT_EQ(b.dwFlags & (WHDR_DONE | WHDR_INQUEUE), DWORD(WHDR_DONE));
    waveInUnprepareHeader(h, &a, sizeof a);
    waveInUnprepareHeader(h, &b, sizeof b);
    ASSERT_EQ(waveInClose(h), MMSYSERR_NOERROR);
}

// A card's device name: the card's and the device's names and the short hw name, cut where the
// whole would not fit a device name (31 characters), never inside a character, the hw part kept.
TEST(AlsaDeviceLabel, NamesTheCardTheDeviceAndTheHwNameWithinADeviceName) {
    struct Case {
        const char *card, *device;
        int cardNumber, deviceNumber;
        const char* label;
    } cases[] = {
        {"USB", "Audio", 1, 0, "USB: Audio (hw:1,0)"},
        {"", "Loopback PCM", 2, 1, "Loopback PCM (hw:2,1)"},
        {"Loopback", "", 2, 0, "Loopback (hw:2,0)"},
        // 37 characters: the names are cut to 22, the space before the cut dropped.
        {"HDA Intel PCH", "ALC892 Analog", 0, 0, "HDA Intel PCH: ALC892 (hw:0,0)"},
        // 19 bytes are left for the names, and the 19th is the second of an "\u00e9".
        {"Carte Sonore \u00c9lev\u00e9e", "Entr\u00e9e", 10, 123, "Carte Sonore \u00c9lev (hw:10,123)"},
    };
    for (const Case& c : cases) {
        const std::string label = talvo::mm::AlsaDeviceLabel(c.card, c.device, c.cardNumber, c.deviceNumber);
        EXPECT_EQ(label, c.label) << c.card << " / " << c.device;
        EXPECT_LE(label.size(), 31u) << label;
    }
}

// The cards' devices come after "default", each by its card's label, output and input where it
// opens that way: one that plays only is an output alone, one that does not open is none, and a
// card's "default" is not listed twice.
TEST_F(AlsaWaveTest, TheCardsDevicesAreListedAfterDefault) {
    static const auto cards = [] {
        return std::vector<talvo::mm::AlsaPcm>{
            {"talvo_play_only", talvo::mm::AlsaDeviceLabel("Stand-in", "Playback", 2, 0)},
            {"talvo_null", talvo::mm::AlsaDeviceLabel("Stand-in", "Duplex", 2, 1)},
            {"talvo_missing", talvo::mm::AlsaDeviceLabel("Stand-in", "Gone", 2, 2)},
            {"default", "Stand-in default"},
        };
    };
    const std::vector<talvo::mm::AlsaPcm> pcms = talvo::mm::AlsaPcmsToList(+cards);
    std::vector<std::string> names;
    for (const auto& p : pcms) names.push_back(p.name);
    EXPECT_EQ(names, (std::vector<std::string>{"default", "talvo_play_only", "talvo_null", "talvo_missing"}));
    auto backend = talvo::mm::MakeWaveAlsaBackend(pcms);
    ASSERT_NE(backend, nullptr);
    talvo::mm::ReplaceWaveBackend(std::move(backend));
    std::vector<std::u16string> outs, ins;
    for (UINT i = 0; i < waveOutGetNumDevs(); ++i) {
        WAVEOUTCAPSW caps{};
        ASSERT_EQ(waveOutGetDevCapsW(i, &caps, sizeof caps), MMSYSERR_NOERROR);
        outs.push_back(caps.szPname);
    }
    for (UINT i = 0; i < waveInGetNumDevs(); ++i) {
        WAVEINCAPSW caps{};
        ASSERT_EQ(waveInGetDevCapsW(i, &caps, sizeof caps), MMSYSERR_NOERROR);
        ins.push_back(caps.szPname);
    }
    EXPECT_EQ(outs, (std::vector<std::u16string>{u"ALSA default playback", u"Stand-in: Playback (hw:2,0)",
                                                 u"Stand-in: Duplex (hw:2,1)"}));
    EXPECT_EQ(ins, (std::vector<std::u16string>{u"ALSA default capture", u"Stand-in: Duplex (hw:2,1)"}));
}

}  // namespace
