// The General MIDI software synthesizer among the MIDI outputs: its place in the device list,
// its sound against the synthesizer's own command-line renderer with the same SoundFont, its
// timing inside a block, and its render thread, which allocates nothing once it runs.
#include "platform/mm/SoftSynth.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/mm/FluidSynth.h"
#include "platform/mm/SoundFontManager.h"
#include "platform/mm/Wave.h"
#include "platform/mm/WaveVirtual.h"
#include "platform/win/Profile.h"
#include "tests/platform/mm/MmFixture.h"
#include "tests/platform/mm/ThreadAllocations.h"
#include "tests/support/JackServer.h"
#include "tests/support/GmReference.h"
#include "tests/support/RunTool.h"
#include "tests/support/SineSoundFont.h"
#include "tests/support/TempDir.h"
#include "tests/support/VirtualMidiTools.h"
#include "tests/support/VirtualWaveTools.h"

namespace {

using talvotest::ReadWithMidicsv;
using talvotest::SoxRmsDb;
using talvotest::SoxSeconds;
using talvotest::TimedMessage;

const char* const kOpenMsxFolder = "/usr/share/games/openttd/baseset/openmsx";

std::string SynthTestShell(const std::string& command) { return talvotest::ToolOutput(command); }

bool SynthToolPresent(const char* name) { return talvotest::HaveCommand(name); }


// Both channels of a 16-bit stereo WAV file, as floats.
std::vector<float> ReadStereo16(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(f)), {});
    std::vector<float> samples;
    for (size_t at = 12; at + 8 <= bytes.size();) {
        uint32_t size = 0;
        std::memcpy(&size, bytes.data() + at + 4, 4);
        if (std::memcmp(bytes.data() + at, "data", 4) == 0) {
            for (size_t i = at + 8; i + 2 <= at + 8 + size && i + 2 <= bytes.size(); i += 2) {
                int16_t v = 0;
                std::memcpy(&v, bytes.data() + i, 2);
                samples.push_back(float(v) / 32768.0f);
            }
            break;
        }
        at += 8 + size + (size & 1);
    }
    return samples;
}

// The level of what sounds: RMS in dB from the first to the last sample above -60 dB.
double SoundingRmsDb(const std::vector<float>& samples) {
    auto loud = [](float x) { return std::fabs(x) > 0.001f; };
    const auto first = std::find_if(samples.begin(), samples.end(), loud);
    const auto last = std::find_if(samples.rbegin(), samples.rend(), loud).base();
    if (first >= last) return -INFINITY;
    double sum = 0;
    for (auto it = first; it != last; ++it) sum += double(*it) * double(*it);
    return 10.0 * std::log10(sum / double(last - first));
}

// A JACK client of our layer that records the two ports joined to its inputs.
class JackRecorder final : public talvo::jack::ClientHandler {
public:
    explicit JackRecorder(size_t frames) { m_samples.resize(frames * 2); }
    void Process(uint32_t frames) override {
        const float* left = m_client->Buffer(0, frames);
        const float* right = m_client->Buffer(1, frames);
        size_t have = m_have.load(std::memory_order_relaxed);
        for (uint32_t i = 0; i < frames && have + 2 <= m_samples.size(); ++i) {
            m_samples[have++] = left[i];
            m_samples[have++] = right[i];
        }
        m_have.store(have, std::memory_order_release);
    }
    void ServerGone() override {}

    talvo::jack::Client* m_client = nullptr;
    std::vector<float> m_samples;
    std::atomic<size_t> m_have{0};
};

DWORD PackShort(const std::vector<BYTE>& m) {
    DWORD v = 0;
    for (size_t i = 0; i < m.size() && i < 3; ++i) v |= DWORD(m[i]) << (8 * i);
    return v;
}

// Sets an environment variable for the life of the object.
class SynthEnvVar {
public:
    SynthEnvVar(const char* name, const char* value) : m_name(name) {
        const char* before = std::getenv(name);
        m_had = before != nullptr;
        if (m_had) m_before = before;
        if (value != nullptr) setenv(name, value, 1);
        else unsetenv(name);
    }
    ~SynthEnvVar() {
        if (m_had) setenv(m_name.c_str(), m_before.c_str(), 1);
        else unsetenv(m_name.c_str());
    }

private:
    std::string m_name;
    bool m_had = false;
    std::string m_before;
};

// The virtual clock, the two default MIDI ports with the synthesizer after them, and one wave
// output that writes what it plays into a file.
class SoftSynthTest : public MmTest {
protected:
    void SetUp() override {
        MmTest::SetUp();
        TalvoWaveSetup wave;
        TalvoWaveDevice out;
        out.name = u"Capture";
        out.wavPath = m_dir.file("synth.wav");
        wave.outputs.push_back(out);
        ASSERT_TRUE(TalvoWaveSetWatchedDevices(wave));
        UseSetup(true);
    }
    void TearDown() override {
        MmTest::TearDown();
        TalvoWaveResetWatchedDevices();
    }

    void UseSetup(bool softSynth) {
        TalvoMidiSetup setup = TalvoMidiDefaultSetup();
        setup.softSynth = softSynth;
        ASSERT_EQ(TalvoMidiSetupTools(setup), MMSYSERR_NOERROR);
    }

    // The synthesizer's device id, or -1 when it is not listed.
    static int SynthId() {
        const UINT n = midiOutGetNumDevs();
        for (UINT id = 0; id < n; ++id) {
            MIDIOUTCAPSW caps{};
            if (midiOutGetDevCapsW(id, &caps, sizeof caps) == MMSYSERR_NOERROR && caps.wTechnology == MOD_SWSYNTH)
                return static_cast<int>(id);
        }
        return -1;
    }

    static TalvoSoftSynthState State(HMIDIOUT out) {
        TalvoSoftSynthState s;
        EXPECT_EQ(TalvoSoftSynthGetState(out, &s), MMSYSERR_NOERROR);
        return s;
    }

    // Moves the clock on in small steps until the synthesizer is silent, then until the wave
    // output has played everything rendered.
    static void RingOut(HMIDIOUT out) {
        for (int i = 0; i < 6000 && State(out).activeVoices != 0; ++i) ASSERT_TRUE(TalvoMmAdvance(5));
        const ULONGLONG rendered = State(out).framesRendered;
        for (int i = 0; i < 200 && TalvoWaveBytesPlayed(0) / 4 < rendered; ++i) ASSERT_TRUE(TalvoMmAdvance(1));
    }

    talvotest::TempDir m_dir;
};

// Among ports to outside devices (no synthesizer of a sound card's) the synthesizer comes first,
// so a new user's first output plays; the ports follow in their order, and the mapper still
// plays through the back end's first port. Beside a sound card's synthesizer it comes last.
TEST_F(SoftSynthTest, ListedFirstWithoutASynthesizerOfTheMachinesAndLastBesideOne) {
    ASSERT_EQ(midiOutGetNumDevs(), 3u);
    EXPECT_EQ(SynthId(), 0);
    MIDIOUTCAPSW caps{};
    ASSERT_EQ(midiOutGetDevCapsW(0, &caps, sizeof caps), MMSYSERR_NOERROR);
    EXPECT_EQ(std::u16string(caps.szPname), TALVO_SOFTSYNTH_NAME);
    EXPECT_EQ(caps.wTechnology, MOD_SWSYNTH);
    EXPECT_EQ(caps.wVoices, 256);
    EXPECT_EQ(caps.wChannelMask, 0xFFFF);
    EXPECT_EQ(caps.dwSupport, DWORD(MIDICAPS_VOLUME | MIDICAPS_LRVOLUME));
    const TalvoMidiSetup ports = TalvoMidiDefaultSetup();
    for (UINT id = 1; id < 3; ++id) {
        ASSERT_EQ(midiOutGetDevCapsW(id, &caps, sizeof caps), MMSYSERR_NOERROR);
        EXPECT_EQ(std::u16string(caps.szPname), ports.outputs[id - 1].name);
    }
    // What the second listed port is sent reaches the back end's first.
    HMIDIOUT out = nullptr;
    ASSERT_EQ(midiOutOpen(&out, 1, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
    ASSERT_EQ(midiOutShortMsg(out, 0x7F3C90), MMSYSERR_NOERROR);
    EXPECT_EQ(midiOutClose(out), MMSYSERR_NOERROR);
    ASSERT_EQ(TalvoMidiOutCaptured(0).size(), 1u);
    EXPECT_TRUE(TalvoMidiOutCaptured(1).empty());
    ASSERT_EQ(midiOutOpen(&out, MIDI_MAPPER, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
    ASSERT_EQ(midiOutShortMsg(out, 0x7F3C90), MMSYSERR_NOERROR);
    EXPECT_EQ(midiOutClose(out), MMSYSERR_NOERROR);
    EXPECT_EQ(TalvoMidiOutCaptured(0).size(), 2u);
    ASSERT_EQ(midiOutGetDevCapsW(MIDI_MAPPER, &caps, sizeof caps), MMSYSERR_NOERROR);
    EXPECT_EQ(caps.wTechnology, MOD_MAPPER);
    EXPECT_EQ(midiInGetNumDevs(), 2u);
    EXPECT_EQ(midiOutGetDevCapsW(3, &caps, sizeof caps), MMSYSERR_BADDEVICEID);

    TalvoMidiSetup withSynth = TalvoMidiDefaultSetup();
    withSynth.outputs[1].technology = MOD_WAVETABLE;
    withSynth.softSynth = true;
    ASSERT_EQ(TalvoMidiSetupTools(withSynth), MMSYSERR_NOERROR);
    EXPECT_EQ(SynthId(), 2);
    ASSERT_EQ(midiOutGetDevCapsW(0, &caps, sizeof caps), MMSYSERR_NOERROR);
    EXPECT_EQ(std::u16string(caps.szPname), withSynth.outputs[0].name);

    UseSetup(false);
    EXPECT_EQ(midiOutGetNumDevs(), 2u);
    EXPECT_EQ(SynthId(), -1);
}

// A device plugged in while an output is open comes after every device listed, wherever the
// synthesizer stands: no number moves, so an open port and the ports chosen by number stay what
// they were, and the new one plays to its own device.
TEST_F(SoftSynthTest, ADevicePluggedInComesLastAndNoNumberMoves) {
    struct Case {
        bool synthOfTheMachine;  // the synthesizer then stands last
        int synthId;
    };
    for (const Case& c : {Case{false, 0}, Case{true, 2}}) {
        SCOPED_TRACE(c.synthOfTheMachine ? "beside a sound card's synthesizer" : "ports only");
        TalvoMidiSetup setup = TalvoMidiDefaultSetup();
        if (c.synthOfTheMachine) setup.outputs[1].technology = MOD_WAVETABLE;
        setup.softSynth = true;
        ASSERT_EQ(TalvoMidiSetupTools(setup), MMSYSERR_NOERROR);
        const auto names = [] {
            std::vector<std::u16string> list;
            for (UINT id = 0, n = midiOutGetNumDevs(); id < n; ++id) {
                MIDIOUTCAPSW caps{};
                list.push_back(midiOutGetDevCapsW(id, &caps, sizeof caps) == MMSYSERR_NOERROR ? caps.szPname : u"?");
            }
            return list;
        };
        std::vector<std::u16string> before = names();
        ASSERT_EQ(before.size(), 3u);
        ASSERT_EQ(SynthId(), c.synthId);
        const UINT first = c.synthId == 0 ? 1 : 0;  // the back end's first port
        HMIDIOUT open = nullptr;
        ASSERT_EQ(midiOutOpen(&open, first, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);

        const std::u16string plugged = u"Plugged Out", keys = u"Plugged In";
        ASSERT_EQ(TalvoMidiPlugInPair(plugged, keys), MMSYSERR_NOERROR);
        EXPECT_EQ(TalvoMidiAddVirtualInput(TalvoMidiInDesc{}), MMSYSERR_INVALPARAM) << "a device has a name";

        before.push_back(plugged);
        EXPECT_EQ(names(), before);
        EXPECT_EQ(SynthId(), c.synthId);
        ASSERT_EQ(midiInGetNumDevs(), 3u);
        MIDIINCAPSW inCaps{};
        ASSERT_EQ(midiInGetDevCapsW(2, &inCaps, sizeof inCaps), MMSYSERR_NOERROR);
        EXPECT_EQ(std::u16string(inCaps.szPname), keys);

        // The open port still plays to its device; the new one opens and plays to its own.
        ASSERT_EQ(midiOutShortMsg(open, 0x7F3C90), MMSYSERR_NOERROR);
        HMIDIOUT added = nullptr;
        ASSERT_EQ(midiOutOpen(&added, 3, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
        ASSERT_EQ(midiOutShortMsg(added, 0x403E91), MMSYSERR_NOERROR);
        EXPECT_EQ(midiOutClose(added), MMSYSERR_NOERROR);
        EXPECT_EQ(midiOutClose(open), MMSYSERR_NOERROR);
        const std::vector<TalvoMidiSent> toFirst = TalvoMidiOutCaptured(0), toPlugged = TalvoMidiOutCaptured(2);
        ASSERT_EQ(toFirst.size(), 1u);
        EXPECT_EQ(toFirst[0].bytes, (std::vector<BYTE>{0x90, 0x3C, 0x7F}));
        ASSERT_EQ(toPlugged.size(), 1u);
        EXPECT_EQ(toPlugged[0].bytes, (std::vector<BYTE>{0x91, 0x3E, 0x40}));
        EXPECT_TRUE(TalvoMidiOutCaptured(1).empty());
        HMIDIIN in = nullptr;
        ASSERT_EQ(midiInOpen(&in, 2, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
        EXPECT_EQ(midiInClose(in), MMSYSERR_NOERROR);
    }
}

TEST_F(SoftSynthTest, NoSoundFontLeavesItOutAndSaysWhyOnce) {
    talvotest::TempDir dir;
    {
        std::ofstream notASoundFont(dir.file("text.sf2"));
        notASoundFont << "RIFF\x10\0\0\0WAVEfmt not a SoundFont";
    }
    const std::string list = dir.file("missing.sf2") + ":" + dir.file("text.sf2");
    SynthEnvVar env("TALVO_SOUNDFONT", list.c_str());
    testing::internal::CaptureStderr();
    UseSetup(true);
    const UINT count = midiOutGetNumDevs();
    UseSetup(true);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(SynthId(), -1);
    size_t times = 0;
    for (size_t at = log.find("not listed"); at != std::string::npos; at = log.find("not listed", at + 1)) ++times;
    EXPECT_EQ(times, 1u) << log;
    EXPECT_NE(log.find(dir.file("missing.sf2")), std::string::npos) << log;

    // A SoundFont further down the list is found.
    SynthEnvVar found("TALVO_SOUNDFONT", (list + ":/usr/share/sounds/sf2/TimGM6mb.sf2").c_str());
    UseSetup(true);
    ASSERT_EQ(SynthId(), 0);
    HMIDIOUT out = nullptr;
    ASSERT_EQ(midiOutOpen(&out, 0, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
    EXPECT_EQ(State(out).soundFont, "/usr/share/sounds/sf2/TimGM6mb.sf2");
    EXPECT_EQ(midiOutClose(out), MMSYSERR_NOERROR);
}

TEST_F(SoftSynthTest, OpensOnceAtATimeIntoTheWaveOutput) {
    const int id = SynthId();
    ASSERT_GE(id, 0);
    HMIDIOUT out = nullptr;
    HMIDIOUT second = nullptr;
    ASSERT_EQ(midiOutOpen(&out, UINT(id), 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
    EXPECT_EQ(midiOutOpen(&second, UINT(id), 0, 0, CALLBACK_NULL), MMSYSERR_ALLOCATED);
    TalvoSoftSynthState s = State(out);
    EXPECT_FALSE(s.jack);
    EXPECT_EQ(s.sampleRate, 44100u);
    HMIDIOUT port = nullptr;
    ASSERT_EQ(midiOutOpen(&port, id == 0 ? 1 : 0, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
    EXPECT_EQ(TalvoSoftSynthGetState(port, &s), MMSYSERR_INVALHANDLE);  // a port, not the synthesizer
    EXPECT_EQ(midiOutClose(port), MMSYSERR_NOERROR);

    EXPECT_EQ(midiOutSetVolume(out, 0x8000FFFF), MMSYSERR_NOERROR);
    DWORD volume = 0;
    EXPECT_EQ(midiOutGetVolume(out, &volume), MMSYSERR_NOERROR);
    EXPECT_EQ(volume, 0x8000FFFFu);
    ASSERT_TRUE(TalvoMmAdvance(100));
    EXPECT_GT(State(out).framesRendered, 4000u);
    EXPECT_EQ(midiOutClose(out), MMSYSERR_NOERROR);
    ASSERT_EQ(midiOutOpen(&out, UINT(id), 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
    EXPECT_EQ(midiOutClose(out), MMSYSERR_NOERROR);
}

// A wave output that refuses a buffer now and then: each refusal is a dropout the synthesizer
// counts, and it plays on (the refused buffer is used again) instead of stalling on it.
TEST_F(SoftSynthTest, ARefusedBufferIsCountedAndPlayingGoesOn) {
    const struct {
        DWORD refuseEvery;
        bool dropouts;
    } cases[] = {{0, false}, {7, true}, {2, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.refuseEvery);
        TalvoWaveSetup wave;
        TalvoWaveDevice out;
        out.name = u"Dropping";
        out.refuseEvery = c.refuseEvery;
        wave.outputs.push_back(out);
        ASSERT_TRUE(TalvoWaveSetWatchedDevices(wave));
        const int id = SynthId();
        ASSERT_GE(id, 0);
        HMIDIOUT synth = nullptr;
        ASSERT_EQ(midiOutOpen(&synth, UINT(id), 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
        // Two seconds: far more buffers than the queue holds, so a buffer lost for good would
        // have stopped the rendering long before.
        for (int i = 0; i < 400; ++i) ASSERT_TRUE(TalvoMmAdvance(5));
        ASSERT_TRUE(talvotest::WaitUntil([&] { return State(synth).framesRendered > 44100u; }))
            << "rendering stalled at " << State(synth).framesRendered;
        const TalvoSoftSynthState s = State(synth);
        EXPECT_EQ(s.outputDropouts > 0, c.dropouts) << s.outputDropouts;
        EXPECT_EQ(midiOutClose(synth), MMSYSERR_NOERROR);
    }
}

// A wave output that is busy: the open fails with its answer and leaves the synthesizer free.
TEST_F(SoftSynthTest, ABusyWaveOutputFailsTheOpenAndFreesTheDevice) {
    TalvoWaveSetup wave;
    TalvoWaveDevice busy;
    busy.name = u"Busy";
    wave.outputs.push_back(busy);
    ASSERT_TRUE(TalvoWaveSetWatchedDevices(wave));
    TalvoWaveBusy held(false, 0, GetTickCount64() + 1000);
    const int id = SynthId();
    ASSERT_GE(id, 0);
    HMIDIOUT out = nullptr;
    EXPECT_EQ(midiOutOpen(&out, UINT(id), 0, 0, CALLBACK_NULL), MMSYSERR_ALLOCATED);
    EXPECT_EQ(out, nullptr);
    ASSERT_TRUE(TalvoMmAdvance(1000));
    ASSERT_EQ(midiOutOpen(&out, UINT(id), 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
    EXPECT_EQ(midiOutShortMsg(out, 0x644090), MMSYSERR_NOERROR);
    EXPECT_EQ(midiOutClose(out), MMSYSERR_NOERROR);
}

// Held for a run that plays nothing, the synthesizer is listed and opens as ever without reading
// its SoundFont or opening an audio output: it opens where a SoundFont that does not load, or a
// busy wave output, fails an open that is not held. Its sends say nothing can play them.
TEST_F(SoftSynthTest, HeldItOpensWithoutReadingItsSoundFontOrOpeningAnOutput) {
    talvotest::TempDir dir;
    const std::string broken = dir.file("broken.sf2");
    {
        std::ofstream f(broken, std::ios::binary);
        f << std::string("RIFF\x40\0\0\0sfbkLIST", 16) << std::string(48, '\x7f');
    }
    const struct {
        const char* what;
        bool brokenSoundFont;
        bool busyOutput;
        MMRESULT unheld;
    } cases[] = {
        {"a SoundFont that does not load", true, false, MMSYSERR_NODRIVER},
        {"a busy wave output", false, true, MMSYSERR_ALLOCATED},
    };
    for (const auto& c : cases) {
        SynthEnvVar font("TALVO_SOUNDFONT", c.brokenSoundFont ? broken.c_str() : nullptr);
        std::optional<TalvoWaveBusy> held;
        if (c.busyOutput) {
            TalvoWaveSetup wave;
            TalvoWaveDevice busy;
            busy.name = u"Busy";
            wave.outputs.push_back(busy);
            ASSERT_TRUE(TalvoWaveSetWatchedDevices(wave)) << c.what;
            held.emplace(false, 0, GetTickCount64() + 3600 * 1000);
        }
        UseSetup(true);
        const int id = SynthId();
        ASSERT_GE(id, 0) << c.what;
        HMIDIOUT out = nullptr;
        EXPECT_EQ(midiOutOpen(&out, UINT(id), 0, 0, CALLBACK_NULL), c.unheld) << c.what;
        if (out) midiOutClose(out);

        TalvoSoftSynthHold(TRUE);
        out = nullptr;
        const MMRESULT opened = midiOutOpen(&out, UINT(id), 0, 0, CALLBACK_NULL);
        TalvoSoftSynthHold(FALSE);
        ASSERT_EQ(opened, MMSYSERR_NOERROR) << c.what;
        const TalvoSoftSynthState s = State(out);
        EXPECT_TRUE(s.held) << c.what;
        EXPECT_EQ(s.sampleRate, 0u) << c.what;
        EXPECT_EQ(midiOutShortMsg(out, 0x644090), MMSYSERR_NOTENABLED) << c.what;
        EXPECT_EQ(midiOutSetVolume(out, 0x8000FFFF), MMSYSERR_NOERROR) << c.what;
        DWORD volume = 0;
        EXPECT_EQ(midiOutGetVolume(out, &volume), MMSYSERR_NOERROR) << c.what;
        EXPECT_EQ(volume, 0x8000FFFFu) << c.what;
        // Opened again after the hold, it is held no more, and fails as before.
        EXPECT_EQ(midiOutClose(out), MMSYSERR_NOERROR) << c.what;
        out = nullptr;
        EXPECT_EQ(midiOutOpen(&out, UINT(id), 0, 0, CALLBACK_NULL), c.unheld) << c.what;
        if (out) midiOutClose(out);
        TalvoWaveResetWatchedDevices();
    }
}

// A whole General MIDI file, sent event by event at its times, against the synthesizer's own
// renderer of the file; the render thread allocates nothing after the first seconds.
TEST_F(SoftSynthTest, PlaysAGeneralMidiFileAsTheLibrarysOwnRendererDoes) {
    TALVO_REQUIRE_TOOL(SynthToolPresent("fluidsynth") && SynthToolPresent("sox") && SynthToolPresent("midicsv"),
                       "fluidsynth, sox and midicsv are needed");
    const std::string midi = std::string(kOpenMsxFolder) + "/coconut_run2.mid";
    TALVO_REQUIRE_TOOL(std::ifstream(midi).good(), "openttd-openmsx is not installed");
    ASSERT_TRUE(talvotest::CanCountAllocations());
    const std::vector<TimedMessage> events = ReadWithMidicsv(midi);
    ASSERT_GT(events.size(), 1000u);

    const int id = SynthId();
    ASSERT_GE(id, 0);
    HMIDIOUT out = nullptr;
    ASSERT_EQ(midiOutOpen(&out, UINT(id), 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
    const std::string soundFont = State(out).soundFont;
    const ULONGLONG start = GetTickCount64();
    bool counting = false;
    for (const TimedMessage& e : events) {
        const ULONGLONG due = start + ULONGLONG(std::llround(e.ms));
        if (due > GetTickCount64()) {
            ASSERT_TRUE(TalvoMmAdvance(due - GetTickCount64()));
        }
        ASSERT_EQ(midiOutShortMsg(out, PackShort(e.bytes)), MMSYSERR_NOERROR);
        if (!counting && e.ms > 3000) {  // warmed up: every kind of message has come by now
            talvotest::CountAllocationsOf(State(out).renderThreadId);
            counting = true;
        }
    }
    RingOut(out);
    // The library's renderer goes on for two seconds after its voices fall silent.
    ASSERT_TRUE(TalvoMmAdvance(2000));
    const uint64_t allocations = talvotest::CountedAllocations();
    talvotest::CountAllocationsOf(0);
    const TalvoSoftSynthState s = State(out);
    EXPECT_EQ(midiOutClose(out), MMSYSERR_NOERROR);
    EXPECT_EQ(allocations, 0u);
    EXPECT_EQ(s.lateMessages, 0u);
    EXPECT_EQ(s.droppedMessages, 0u);

    const talvo::mm::FluidSynthSettings defaults;
    const std::string reference = m_dir.file("ref.wav");
    std::ostringstream command;
    command << "fluidsynth -ni -F '" << reference << "' -r 44100 -g " << defaults.gain << " -R "
            << (defaults.reverb ? 1 : 0) << " -C " << (defaults.chorus ? 1 : 0) << " '" << soundFont << "' '" << midi
            << "' >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.str().c_str()), 0);
    const std::string ours = m_dir.file("synth.wav");
    EXPECT_NEAR(SoxSeconds(ours), SoxSeconds(reference), 0.050);
    EXPECT_NEAR(SoxRmsDb(ours), SoxRmsDb(reference), 1.0);
}

// A note through a JACK server: the synthesizer's two ports are on the server, and a client
// joined to them hears the note at the level the wave output has.
TEST_F(SoftSynthTest, PlaysIntoJackWhenAServerRuns) {
    TALVO_REQUIRE_TOOL(talvotest::JackServer::Installed() && SynthToolPresent("jack_lsp"), "jackd and jack_lsp are needed");
    const int id = SynthId();
    ASSERT_GE(id, 0);
    const DWORD noteOn = 0x644090;  // middle C, velocity 100, on a piano
    const DWORD noteOff = 0x004080;

    HMIDIOUT out = nullptr;
    ASSERT_EQ(midiOutOpen(&out, UINT(id), 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
    ASSERT_EQ(midiOutShortMsg(out, noteOn), MMSYSERR_NOERROR);
    ASSERT_TRUE(TalvoMmAdvance(500));
    ASSERT_EQ(midiOutShortMsg(out, noteOff), MMSYSERR_NOERROR);
    RingOut(out);
    EXPECT_EQ(midiOutClose(out), MMSYSERR_NOERROR);
    const double wavDb = SoundingRmsDb(ReadStereo16(m_dir.file("synth.wav")));
    ASSERT_GT(wavDb, -60.0);

    TalvoClockUseVirtual(false);
    SynthEnvVar audio("TALVO_AUDIO", "jack");
    {
        talvotest::JackServer unstarted;  // TALVO_AUDIO=jack and no server: no device
        SynthEnvVar server("JACK_DEFAULT_SERVER", unstarted.Name().c_str());
        EXPECT_EQ(midiOutOpen(&out, UINT(id), 0, 0, CALLBACK_NULL), MMSYSERR_NODRIVER);
    }
    talvotest::JackServer server;
    ASSERT_TRUE(server.Start());
    ASSERT_EQ(midiOutOpen(&out, UINT(id), 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
    const TalvoSoftSynthState s = State(out);
    EXPECT_TRUE(s.jack);
    EXPECT_EQ(s.sampleRate, 48000u);
    const std::string ports = SynthTestShell("jack_lsp -s '" + server.Name() + "' 2>/dev/null");
    EXPECT_NE(ports.find(s.jackClient + ":left\n"), std::string::npos) << ports;
    EXPECT_NE(ports.find(s.jackClient + ":right\n"), std::string::npos) << ports;

    JackRecorder recorder(48000 * 4);
    std::string error;
    auto client = talvo::jack::Client::Open("talvo-recorder", recorder, &error);
    ASSERT_NE(client, nullptr) << error;
    ASSERT_EQ(client->AddPort("left", true), 0);
    ASSERT_EQ(client->AddPort("right", true), 1);
    recorder.m_client = client.get();
    ASSERT_TRUE(client->Activate());
    ASSERT_TRUE(client->Connect(s.jackClient + ":left", "talvo-recorder:left"));
    ASSERT_TRUE(client->Connect(s.jackClient + ":right", "talvo-recorder:right"));
    // Timed by the server's own clock: the frames the recorder has taken in since a point.
    const auto framesFrom = [&](size_t from) {
        return [&recorder, from] { return recorder.m_have.load(std::memory_order_acquire) / 2 >= from; };
    };
    const auto framesNow = [&] { return recorder.m_have.load(std::memory_order_acquire) / 2; };
    ASSERT_TRUE(talvotest::WaitUntil(framesFrom(4800)));  // a tenth of a second of the joined ports
    talvotest::CountAllocationsOf(State(out).renderThreadId);  // the server's process thread
    ASSERT_EQ(midiOutShortMsg(out, noteOn), MMSYSERR_NOERROR);
    ASSERT_TRUE(talvotest::WaitUntil(framesFrom(framesNow() + 24000)));  // half a second of the note
    ASSERT_EQ(midiOutShortMsg(out, noteOff), MMSYSERR_NOERROR);
    ASSERT_TRUE(talvotest::WaitUntil([&] { return State(out).activeVoices == 0; }));
    ASSERT_TRUE(talvotest::WaitUntil(framesFrom(framesNow() + 2400)));  // the last of the release
    EXPECT_EQ(talvotest::CountedAllocations(), 0u);
    talvotest::CountAllocationsOf(0);
    client.reset();
    EXPECT_EQ(State(out).activeVoices, 0u);
    EXPECT_EQ(midiOutClose(out), MMSYSERR_NOERROR);
    std::vector<float> recorded = recorder.m_samples;
    recorded.resize(recorder.m_have.load(std::memory_order_acquire));
    EXPECT_NEAR(SoundingRmsDb(recorded), wavDb, 1.0);
}

// With a server running, the synthesizer's ports join the first two physical playback ports
// (the dummy back end's), as jack_lsp shows; AUD.INI's [Wave] JackAutoConnect=0 leaves them
// alone. Without a server and without a sound card it tells that it is not heard.
TEST_F(SoftSynthTest, JoinsThePhysicalPlaybackPortsUnlessTheSettingSaysNo) {
    TALVO_REQUIRE_TOOL(talvotest::JackServer::Installed() && SynthToolPresent("jack_lsp"), "jackd and jack_lsp are needed");
    const int id = SynthId();
    ASSERT_GE(id, 0);
    HMIDIOUT out = nullptr;
    {
        SynthEnvVar audio("TALVO_AUDIO", nullptr);
        talvotest::JackServer unstarted;
        SynthEnvVar server("JACK_DEFAULT_SERVER", unstarted.Name().c_str());
        ASSERT_EQ(midiOutOpen(&out, UINT(id), 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
        const TalvoSoftSynthState s = State(out);
        EXPECT_FALSE(s.jack);
        EXPECT_EQ(s.unheard, !TalvoWaveHasSoundCard());
        EXPECT_EQ(midiOutClose(out), MMSYSERR_NOERROR);
    }
    TalvoClockUseVirtual(false);
    SynthEnvVar audio("TALVO_AUDIO", "jack");
    talvotest::JackServer server;
    ASSERT_TRUE(server.Start());
    for (const bool connect : {true, false}) {
        SCOPED_TRACE(connect ? "joined" : "left alone");
        ASSERT_TRUE(WritePrivateProfileStringW(u"Wave", u"JackAutoConnect", connect ? nullptr : u"0", u"AUD.INI"));
        ASSERT_EQ(midiOutOpen(&out, UINT(id), 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
        const TalvoSoftSynthState s = State(out);
        ASSERT_TRUE(s.jack);
        EXPECT_FALSE(s.unheard);
        // jack_lsp -c: a port, then the ports it is joined to, indented.
        std::map<std::string, std::vector<std::string>> joined;
        std::string port;
        for (const std::string& line : talvotest::SplitLines(SynthTestShell("jack_lsp -c -s '" + server.Name() + "' 2>/dev/null"))) {
            if (line.empty()) continue;
            if (line[0] != ' ') port = line;
            else joined[port].push_back(line.substr(line.find_first_not_of(' ')));
        }
        using Ports = std::vector<std::string>;
        EXPECT_EQ(joined[s.jackClient + ":left"], connect ? Ports{"system:playback_1"} : Ports{});
        EXPECT_EQ(joined[s.jackClient + ":right"], connect ? Ports{"system:playback_2"} : Ports{});
        EXPECT_EQ(midiOutClose(out), MMSYSERR_NOERROR);
    }
    ASSERT_TRUE(WritePrivateProfileStringW(u"Wave", u"JackAutoConnect", nullptr, u"AUD.INI"));
}

// Messages sound at their time inside a block, not at its start: wood-block hits 251 ms apart
// (not a whole number of blocks) come out 251 ms apart within the library's 64-frame step.
TEST_F(SoftSynthTest, MessagesSoundAtTheirOffsetInsideTheBlock) {
    const int id = SynthId();
    ASSERT_GE(id, 0);
    HMIDIOUT out = nullptr;
    ASSERT_EQ(midiOutOpen(&out, UINT(id), 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
    constexpr int kHits = 5;
    constexpr double kApartMs = 251;
    ASSERT_TRUE(TalvoMmAdvance(100));
    for (int k = 0; k < kHits; ++k) {
        ASSERT_EQ(midiOutShortMsg(out, 0x7F4C99), MMSYSERR_NOERROR);  // channel 10, hi wood block
        ASSERT_EQ(midiOutShortMsg(out, 0x004C89), MMSYSERR_NOERROR);
        ASSERT_TRUE(TalvoMmAdvance(ULONGLONG(kApartMs)));
    }
    RingOut(out);
    EXPECT_EQ(State(out).lateMessages, 0u);
    EXPECT_EQ(midiOutClose(out), MMSYSERR_NOERROR);
    const std::vector<float> samples = ReadStereo16(m_dir.file("synth.wav"));
    const double apart = kApartMs * 44.1;  // frames
    std::vector<double> onsets;
    size_t from = 0;
    for (int k = 0; k < kHits; ++k) {
        size_t i = from;
        while (i < samples.size() / 2 && std::fabs(samples[2 * i]) < 0.01f) ++i;
        ASSERT_LT(i, samples.size() / 2) << "hit " << k << " is missing";
        onsets.push_back(double(i));
        from = i + size_t(apart / 2);  // past this hit's sound
    }
    for (int k = 1; k < kHits; ++k) EXPECT_NEAR(onsets[k] - onsets[0], k * apart, 70.0) << "hit " << k;
}

// Long buffers: channel messages with running status, and a system-exclusive message in two
// buffers (General MIDI System On, after which the held keys fall silent).
TEST_F(SoftSynthTest, LongBuffersCarryRunningStatusAndSplitSystemExclusive) {
    const int id = SynthId();
    ASSERT_GE(id, 0);
    HMIDIOUT out = nullptr;
    ASSERT_EQ(midiOutOpen(&out, UINT(id), 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
    const ULONGLONG opened = GetTickCount64();
    ASSERT_EQ(midiOutShortMsg(out, 0x644090), MMSYSERR_NOERROR);
    ASSERT_TRUE(TalvoMmAdvance(50));
    const DWORD oneNote = State(out).activeVoices;
    ASSERT_GT(oneNote, 0u);
    ASSERT_EQ(midiOutShortMsg(out, 0x004080), MMSYSERR_NOERROR);
    ASSERT_TRUE(TalvoMmAdvance(3000));
    ASSERT_EQ(State(out).activeVoices, 0u);

    auto sendLong = [&](std::vector<BYTE> bytes) {
        MIDIHDR header{};
        header.lpData = reinterpret_cast<LPSTR>(bytes.data());
        header.dwBufferLength = DWORD(bytes.size());
        ASSERT_EQ(midiOutPrepareHeader(out, &header, sizeof header), MMSYSERR_NOERROR);
        ASSERT_EQ(midiOutLongMsg(out, &header, sizeof header), MMSYSERR_NOERROR);
        ASSERT_TRUE(TalvoMmWaitIdle());
        ASSERT_TRUE(header.dwFlags & MHDR_DONE);
        ASSERT_EQ(midiOutUnprepareHeader(out, &header, sizeof header), MMSYSERR_NOERROR);
    };
    const ULONGLONG keys = GetTickCount64() - opened;
    sendLong({0x90, 0x3C, 0x64, 0x40, 0x64, 0x43, 0x64});  // three keys under one status byte
    ASSERT_TRUE(TalvoMmAdvance(50));
    EXPECT_EQ(State(out).activeVoices, 3 * oneNote);
    ASSERT_TRUE(TalvoMmAdvance(250));
    sendLong({0xF0, 0x7E, 0x7F});
    ASSERT_TRUE(TalvoMmAdvance(300));
    sendLong({0x09, 0x01, 0xF7});
    ASSERT_TRUE(TalvoMmAdvance(300));
    EXPECT_EQ(midiOutClose(out), MMSYSERR_NOERROR);

    const std::vector<float> samples = ReadStereo16(m_dir.file("synth.wav"));
    auto levelDb = [&](ULONGLONG fromMs, ULONGLONG toMs) {
        std::vector<float> part;
        for (size_t i = size_t((keys + fromMs) * 441 / 10) * 2; i < size_t((keys + toMs) * 441 / 10) * 2 && i < samples.size(); ++i)
            part.push_back(samples[i]);
        double sum = 0;
        for (float x : part) sum += double(x) * double(x);
        return part.empty() ? -INFINITY : 10.0 * std::log10(sum / double(part.size()) + 1e-30);
    };
    const double chord = levelDb(100, 290);
    const double halfMessage = levelDb(400, 590);
    const double afterReset = levelDb(700, 890);
    EXPECT_GT(chord, -50.0);
    EXPECT_GT(halfMessage, chord - 6.0);  // half a message changes nothing
    EXPECT_LT(afterReset, halfMessage - 12.0) << chord;  // the keys decay by a few dB in that time without it
}

// The largest long buffer there is, full of channel messages, fits the queue whole.
TEST_F(SoftSynthTest, AFullLongBufferOfChannelMessagesIsQueuedWhole) {
    const int id = SynthId();
    ASSERT_GE(id, 0);
    HMIDIOUT out = nullptr;
    ASSERT_EQ(midiOutOpen(&out, UINT(id), 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
    std::vector<BYTE> bytes;
    for (int i = 0; bytes.size() + 3 <= 0x10000; ++i) {
        const BYTE status = (i & 1) ? 0x80 : 0x90;
        bytes.insert(bytes.end(), {status, BYTE(40 + (i / 2) % 40), BYTE(64)});
    }
    MIDIHDR header{};
    header.lpData = reinterpret_cast<LPSTR>(bytes.data());
    header.dwBufferLength = DWORD(bytes.size());
    ASSERT_EQ(midiOutPrepareHeader(out, &header, sizeof header), MMSYSERR_NOERROR);
    EXPECT_EQ(midiOutLongMsg(out, &header, sizeof header), MMSYSERR_NOERROR);
    ASSERT_TRUE(TalvoMmWaitIdle());
    ASSERT_TRUE(TalvoMmAdvance(50));
    EXPECT_EQ(midiOutUnprepareHeader(out, &header, sizeof header), MMSYSERR_NOERROR);
    const TalvoSoftSynthState s = State(out);
    EXPECT_EQ(s.droppedMessages, 0u);
    EXPECT_EQ(s.lateMessages, 0u);
    EXPECT_EQ(midiOutClose(out), MMSYSERR_NOERROR);
}

// The JACK server going away: sending fails from then on, and the device still closes.
TEST_F(SoftSynthTest, AJackServerGoingAwayFailsTheSends) {
    TALVO_REQUIRE_TOOL(talvotest::JackServer::Installed(), "jackd is not installed");
    const int id = SynthId();
    ASSERT_GE(id, 0);
    TalvoClockUseVirtual(false);
    SynthEnvVar audio("TALVO_AUDIO", "jack");
    talvotest::JackServer server;
    ASSERT_TRUE(server.Start());
    HMIDIOUT out = nullptr;
    ASSERT_EQ(midiOutOpen(&out, UINT(id), 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
    EXPECT_EQ(midiOutShortMsg(out, 0x644090), MMSYSERR_NOERROR);
    server.Stop();
    MMRESULT sent = MMSYSERR_NOERROR;
    for (int i = 0; i < 1000 && sent == MMSYSERR_NOERROR; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        sent = midiOutShortMsg(out, 0x004080);
    }
    EXPECT_EQ(sent, MMSYSERR_NODRIVER);
    EXPECT_EQ(midiOutClose(out), MMSYSERR_NOERROR);
}

// A client the server closed is told of as lost, and is opened again on a server that runs then
// (once: with none there it stays lost); it plays again at the synthesizer's rate.
TEST_F(SoftSynthTest, AClientTheServerClosedIsToldOfAndOpenedAgain) {
    TALVO_REQUIRE_TOOL(talvotest::JackServer::Installed(), "jackd is not installed");
    const int id = SynthId();
    ASSERT_GE(id, 0);
    TalvoClockUseVirtual(false);
    SynthEnvVar audio("TALVO_AUDIO", "jack");
    talvotest::JackServer first;
    ASSERT_TRUE(first.Start());
    HMIDIOUT out = nullptr;
    ASSERT_EQ(midiOutOpen(&out, UINT(id), 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
    EXPECT_FALSE(State(out).jackLost);
    EXPECT_EQ(TalvoSoftSynthReopen(out), MMSYSERR_NOERROR);  // it plays: nothing to do
    EXPECT_EQ(State(out).jackReopened, 0u);
    first.Stop();
    ASSERT_TRUE(talvotest::WaitUntil([&] { return State(out).jackLost; }, 20)) << "the loss was never noticed";
    EXPECT_EQ(midiOutShortMsg(out, 0x644090), MMSYSERR_NODRIVER);

    talvotest::JackServer second;
    ASSERT_TRUE(second.Start());
    EXPECT_EQ(TalvoSoftSynthReopen(out), MMSYSERR_NOERROR);
    TalvoSoftSynthState s = State(out);
    EXPECT_FALSE(s.jackLost);
    EXPECT_EQ(s.jackReopened, 1u);
    EXPECT_EQ(s.sampleRate, 48000u);
    const ULONGLONG before = s.framesRendered;
    EXPECT_TRUE(talvotest::WaitUntil([&] { return State(out).framesRendered > before; })) << "the new client renders nothing";
    EXPECT_EQ(midiOutShortMsg(out, 0x644090), MMSYSERR_NOERROR);

    second.Stop();
    ASSERT_TRUE(talvotest::WaitUntil([&] { return State(out).jackLost; }, 20));
    EXPECT_EQ(TalvoSoftSynthReopen(out), MMSYSERR_NODRIVER);  // no server runs
    talvotest::JackServer third;
    ASSERT_TRUE(third.Start());
    EXPECT_EQ(TalvoSoftSynthReopen(out), MMSYSERR_NODRIVER) << "tried again after the one try";
    EXPECT_TRUE(State(out).jackLost);
    EXPECT_EQ(midiOutClose(out), MMSYSERR_NOERROR);
}

}  // namespace

namespace {

// Of a stretch of a WAV file (from, for: seconds): the level, the level above 1 kHz (a steep
// high-pass) and the left channel's pitch, as sox reports them.
struct StretchFigures {
    double rmsDb = NAN;
    double aboveKhzDb = NAN;
    double frequency = NAN;
};

StretchFigures SoxStretch(const std::string& wav, double from, double seconds) {
    const std::string trim = " trim " + std::to_string(from) + " " + std::to_string(seconds);
    auto figure = [](const std::string& text, const std::string& which) {
        const size_t at = text.find(which);
        return at == std::string::npos ? NAN : std::atof(text.c_str() + at + which.size());
    };
    StretchFigures f;
    f.rmsDb = figure(SynthTestShell("sox '" + wav + "' -n" + trim + " stats 2>&1"), "RMS lev dB");
    f.aboveKhzDb = figure(SynthTestShell("sox '" + wav + "' -n" + trim + " sinc 1000 stats 2>&1"), "RMS lev dB");
    f.frequency = figure(SynthTestShell("sox '" + wav + "' -n" + trim + " remix 1 stat 2>&1"), "Rough   frequency:");
    return f;
}

// One second of key 69 on channel 0 after program 0, as the library's own renderer plays it
// with the SoundFont.
std::string ReferenceNote(const std::string& soundFont, const std::string& folder, const std::string& name) {
    const std::string csv = folder + "/" + name + ".csv", midi = folder + "/" + name + ".mid",
                      wav = folder + "/" + name + ".wav";
    std::ofstream(csv) << "0, 0, Header, 0, 1, 480\n1, 0, Start_track\n1, 0, Tempo, 500000\n"
                          "1, 0, Program_c, 0, 0\n1, 0, Note_on_c, 0, 69, 100\n1, 960, Note_off_c, 0, 69, 0\n"
                          "1, 960, End_track\n0, 0, End_of_file\n";
    const talvo::mm::FluidSynthSettings defaults;
    std::ostringstream command;
    command << "csvmidi '" << csv << "' '" << midi << "' && fluidsynth -ni -F '" << wav << "' -r 44100 -g "
            << defaults.gain << " -R 0 -C 0 '" << soundFont << "' '" << midi << "' >/dev/null 2>&1";
    return std::system(command.str().c_str()) == 0 ? wav : std::string();
}

}  // namespace

// A SoundFont bank loaded through the SoundFont manager is heard on the open synthesizer: a
// channel that chose bank 1 before the bank was there (and so played the General MIDI piano)
// plays the bank's sine once it loads, as the library's renderer plays that file; bank 1 chosen
// by controller 0 alone does too, bank 0 stays the piano, and clearing the bank gives the piano
// back. The render thread allocates nothing through both changes.
TEST_F(SoftSynthTest, ALoadedSoundFontBankIsHeardAndClearingItGivesTheEarlierSoundBack) {
    TALVO_REQUIRE_TOOL(SynthToolPresent("fluidsynth") && SynthToolPresent("sox") && SynthToolPresent("csvmidi"),
                       "fluidsynth, sox and csvmidi are needed");
    ASSERT_TRUE(talvotest::CanCountAllocations());
    const std::string sine = m_dir.file("Sine.sf2");
    ASSERT_TRUE(talvotest::WriteSineSoundFont(sine, "Pure Sine"));
    const int id = SynthId();
    ASSERT_GE(id, 0);
    HMIDIOUT out = nullptr;
    ASSERT_EQ(midiOutOpen(&out, UINT(id), 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
    const std::string general = State(out).soundFont;
    const SFManagerTable* table = nullptr;
    ASSERT_EQ(TalvoSoundFontManager(TALVO_SFMAN_VERSION, &table), 0);
    ASSERT_EQ(table->Open(0), 0);

    // Plays key 69 for a second on the channel; the second it sounds, in the capture.
    auto note = [&](int channel) {
        const double at = double(TalvoWaveBytesPlayed(0) / 4) / 44100.0;
        EXPECT_EQ(midiOutShortMsg(out, DWORD(0x644590 | channel)), MMSYSERR_NOERROR);
        EXPECT_TRUE(TalvoMmAdvance(1000));
        EXPECT_EQ(midiOutShortMsg(out, DWORD(0x004580 | channel)), MMSYSERR_NOERROR);
        RingOut(out);
        return at;
    };
    const DWORD bankOneLsb[] = {0x0000B0, 0x0120B0, 0x0000C0};
    for (DWORD m : bankOneLsb) ASSERT_EQ(midiOutShortMsg(out, m), MMSYSERR_NOERROR);
    const double before = note(0);
    talvotest::CountAllocationsOf(State(out).renderThreadId);

    SFBankRef bank{1, 0};
    std::string path = sine;
    SFTextBuffer file{DWORD(path.size() + 1), path.data(), 0};
    ASSERT_EQ(table->LoadBank(0, &bank, &file), 0);
    ASSERT_TRUE(TalvoMmAdvance(20));
    EXPECT_EQ(State(out).soundFontBanks, 1u);
    EXPECT_EQ(State(out).replacements, 1u);
    const double loaded = note(0);
    const DWORD bankOneMsb[] = {0x0100B1, 0x0000C1};
    for (DWORD m : bankOneMsb) ASSERT_EQ(midiOutShortMsg(out, m), MMSYSERR_NOERROR);
    const double byMsb = note(1);
    const DWORD bankZero[] = {0x0000B2, 0x0020B2, 0x0000C2};
    for (DWORD m : bankZero) ASSERT_EQ(midiOutShortMsg(out, m), MMSYSERR_NOERROR);
    const double bankZeroAt = note(2);

    ASSERT_EQ(table->ClearBank(0, &bank), 0);
    ASSERT_TRUE(TalvoMmAdvance(20));
    EXPECT_EQ(State(out).soundFontBanks, 0u);
    EXPECT_EQ(State(out).replacements, 2u);
    const double cleared = note(0);
    const uint64_t allocations = talvotest::CountedAllocations();
    talvotest::CountAllocationsOf(0);
    EXPECT_EQ(table->Close(0), 0);
    EXPECT_EQ(midiOutClose(out), MMSYSERR_NOERROR);
    EXPECT_EQ(allocations, 0u);

    const std::string sineRef = ReferenceNote(sine, m_dir.path(), "sine");
    const std::string pianoRef = ReferenceNote(general, m_dir.path(), "piano");
    ASSERT_FALSE(sineRef.empty());
    ASSERT_FALSE(pianoRef.empty());
    const StretchFigures sineFigures = SoxStretch(sineRef, 0.1, 0.7);
    const StretchFigures pianoFigures = SoxStretch(pianoRef, 0.1, 0.7);
    // By hand: a sine of 441 Hz has next to nothing above 1 kHz; the piano's overtones do.
    EXPECT_NEAR(sineFigures.frequency, 441, 5);
    EXPECT_LT(sineFigures.aboveKhzDb - sineFigures.rmsDb, -35);
    EXPECT_GT(pianoFigures.aboveKhzDb - pianoFigures.rmsDb, -25);

    const std::string ours = m_dir.file("synth.wav");
    const struct {
        const char* what;
        double at;
        const StretchFigures& expected;
    } cases[] = {{"bank 1 before it loaded", before, pianoFigures},
                 {"bank 1 by controller 32", loaded, sineFigures},
                 {"bank 1 by controller 0", byMsb, sineFigures},
                 {"bank 0 beside the bank", bankZeroAt, pianoFigures},
                 {"bank 1 after clearing", cleared, pianoFigures}};
    for (const auto& c : cases) {
        const StretchFigures f = SoxStretch(ours, c.at + 0.1, 0.7);
        EXPECT_NEAR(f.rmsDb, c.expected.rmsDb, 1.0) << c.what;
        EXPECT_NEAR(f.aboveKhzDb - f.rmsDb, c.expected.aboveKhzDb - c.expected.rmsDb, 3.0) << c.what;
    }
}
