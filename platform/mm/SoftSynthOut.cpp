// The software synthesizer as a MIDI output: the port that sends to it, and the device list
// that has it among the back end's outputs.
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include "platform/mm/FluidSynth.h"
#include "platform/mm/MidiBackend.h"
#include "platform/mm/SoftSynth.h"
#include "platform/mm/SoftSynthRender.h"
#include "platform/mm/Wave.h"
#include "platform/win/Debug.h"
#include "platform/win/Profile.h"

namespace talvo::mm {
namespace {

void LogSynth(const std::string& text) { OutputDebugStringA(("General MIDI synth: " + text + "\n").c_str()); }

// Each reason the synthesizer is missing is told once, not at every look at the device list.
void LogAbsentOnce(const std::string& reason) {
    static std::mutex lock;
    static std::string& last = *new std::string;
    std::lock_guard<std::mutex> guard(lock);
    if (reason == last) return;
    last = reason;
    LogSynth("not listed: " + reason);
}

constexpr size_t kMaxSystemExclusive = 0x10000;  // as long as a long buffer may be

// Set for a run that plays nothing: ports opened meanwhile make no synthesizer.
std::atomic<bool> g_held{false};

class SoftSynthPort;

// The banks every synthesizer holds and the one open port, which takes a new synthesizer when
// they change.
struct SynthBanks {
    std::mutex lock;
    std::map<WORD, std::string> files;
    SoftSynthPort* open = nullptr;
};

SynthBanks& TheSynthBanks() {
    static SynthBanks& banks = *new SynthBanks;
    return banks;
}

// The General MIDI set and the banks; null, with the file that failed, when one does not load.
std::unique_ptr<FluidSynth> MakeSynth(const FluidSynthSettings& settings, const std::string& soundFont,
                                      const std::map<WORD, std::string>& banks, std::string* error,
                                      std::string* failed) {
    auto synth = FluidSynth::Create(settings, soundFont, error);
    if (!synth) {
        if (failed != nullptr) *failed = soundFont;
        return nullptr;
    }
    for (const auto& [bank, file] : banks) {
        if (!synth->AddSoundFont(file, bank, error)) {
            if (failed != nullptr) *failed = file;
            return nullptr;
        }
    }
    return synth;
}

// "JackAutoConnect" in the [Wave] section of AUD.INI, the audio settings; on unless 0.
bool JackAutoConnect() { return GetPrivateProfileIntW(u"Wave", u"JackAutoConnect", 1, u"AUD.INI") != 0; }

// What stands for a JACK client the server closed once it has left: sends fail, and the state
// still names the client.
class ClosedJackSynthDriver final : public SynthDriver {
public:
    explicit ClosedJackSynthDriver(std::string name) : m_name(std::move(name)) {}
    uint32_t SendStamp() const override { return 0; }
    bool Alive() const override { return false; }
    std::string JackClientName() const override { return m_name; }

private:
    const std::string m_name;
};

class SoftSynthPort final : public MidiOutPort {
public:
    SoftSynthPort(std::string soundFont, std::shared_ptr<std::atomic<bool>> openFlag)
        : m_soundFont(std::move(soundFont)), m_openFlag(std::move(openFlag)) {
        m_sysex.resize(kMaxSystemExclusive);
    }

    ~SoftSynthPort() override {
        {
            SynthBanks& banks = TheSynthBanks();
            std::lock_guard<std::mutex> guard(banks.lock);
            if (banks.open == this) banks.open = nullptr;
        }
        m_driver.reset();  // rendering has stopped when it is gone
        m_core.reset();
        m_openFlag->store(false);
    }

    MMRESULT Open() {
        if (g_held.load()) {
            m_held = true;  // no SoundFont read, no audio output opened
            return MMSYSERR_NOERROR;
        }
        const char* audio = std::getenv("TALVO_AUDIO");
        const bool virtualAudio = audio != nullptr && std::strcmp(audio, "virtual") == 0;
        const bool jackOnly = audio != nullptr && std::strcmp(audio, "jack") == 0;
        std::unique_ptr<JackSynthDriver> jack;
        if (!virtualAudio) {
            std::string why;
            jack = JackSynthDriver::Open(&why);
            if (!jack && jackOnly) {
                LogSynth("does not open: " + why);
                return MMSYSERR_NODRIVER;
            }
        }
        FluidSynthSettings settings;
        if (jack) settings.sampleRate = jack->SampleRate();
        m_settings = settings;
        SynthBanks& banks = TheSynthBanks();
        std::lock_guard<std::mutex> guard(banks.lock);
        std::string error;
        auto synth = MakeSynth(settings, m_soundFont, banks.files, &error, nullptr);
        if (!synth) {
            LogSynth("does not open: " + error);
            return MMSYSERR_NODRIVER;
        }
        m_banks = DWORD(banks.files.size());
        m_core = std::make_unique<SynthCore>(std::move(synth));
        banks.open = this;
        if (jack) {
            if (!jack->Start(*m_core, JackAutoConnect())) {
                LogSynth("does not open: the JACK client does not start");
                return MMSYSERR_NODRIVER;
            }
            m_driver = std::move(jack);
            return MMSYSERR_NOERROR;
        }
        // Neither a JACK server nor a sound card: the wave output is the stand-in, which no one
        // hears (unless it was asked for).
        m_unheard = !virtualAudio && !TalvoWaveHasSoundCard();
        if (m_unheard) LogSynth("plays into no audio output: no JACK server runs and there is no sound card");
        return OpenWaveSynthDriver(*m_core, m_driver);
    }

    // The synth takes the buffer into its queue: it is out for the device.
    MMRESULT SendLong(const BYTE* data, size_t size, MidiLongDataDone& done) override {
        return SendLongAtOnce(*this, data, size, done);
    }
    // The device gives the port to one sender at a time, so the queue has one producer.
    MMRESULT Send(const BYTE* data, size_t size, bool isLong) override {
        if (m_held) return MMSYSERR_NOTENABLED;  // nothing could play it
        if (!m_driver->Alive()) return MMSYSERR_NODRIVER;
        const uint32_t stamp = m_driver->SendStamp();
        if (!isLong) {
            m_inSysex = false;
            m_sysexLength = 0;
            return m_core->Push(stamp, data, size) ? MMSYSERR_NOERROR : MIDIERR_NOTREADY;
        }
        MMRESULT result = MMSYSERR_NOERROR;
        SplitLongBuffer(data, size, m_inSysex, [&](bool sysex, const BYTE* run, size_t n) {
            const MMRESULT r = sysex ? AddSysex(stamp, run, n) : AddStream(stamp, run, n);
            if (result == MMSYSERR_NOERROR) result = r;
        });
        return result;
    }

    // Under the banks' lock: the port is open and stays so.
    bool TakeBanks(const std::map<WORD, std::string>& files, std::string* failed) {
        std::string error;
        auto synth = MakeSynth(m_settings, m_soundFont, files, &error, failed);
        if (!synth) {
            LogSynth("keeps its banks: " + error);
            return false;
        }
        m_core->Replace(std::move(synth));
        m_banks.store(DWORD(files.size()), std::memory_order_relaxed);
        return true;
    }

    MMRESULT SetVolume(DWORD volume) override {
        if (m_held) m_heldVolume = volume;
        else m_core->SetVolume(volume);
        return MMSYSERR_NOERROR;
    }
    MMRESULT GetVolume(DWORD* volume) override {
        *volume = m_held ? m_heldVolume : m_core->Volume();
        return MMSYSERR_NOERROR;
    }

    // The synth loads every patch of its sound fonts at once: there is no cache to fill.
    MMRESULT CachePatches(UINT, WORD*, UINT) override { return MMSYSERR_NOTSUPPORTED; }
    MMRESULT CacheDrumPatches(UINT, WORD*, UINT) override { return MMSYSERR_NOTSUPPORTED; }

    // With the device's port to itself, so no send runs while the driver changes; once the old
    // driver is gone no callback of its client reaches the core.
    MMRESULT Reopen() {
        if (m_held || m_driver->Alive()) return MMSYSERR_NOERROR;
        if (m_reopenTried) return MMSYSERR_NODRIVER;  // once for each client the server closed
        m_reopenTried = true;
        m_driver = std::make_unique<ClosedJackSynthDriver>(m_driver->JackClientName());
        std::string why;
        std::unique_ptr<JackSynthDriver> jack = JackSynthDriver::Open(&why);
        if (!jack) {
            LogSynth("the JACK client was not opened again: " + why);
            return MMSYSERR_NODRIVER;
        }
        if (jack->SampleRate() != static_cast<uint32_t>(m_core->SampleRate())) {
            LogSynth("the JACK client was not opened again: the server runs at another sample rate");
            return MMSYSERR_NODRIVER;
        }
        if (!jack->Start(*m_core, JackAutoConnect())) {
            LogSynth("the JACK client was not opened again: it does not start");
            return MMSYSERR_NODRIVER;
        }
        m_driver = std::move(jack);
        m_reopenTried = false;
        ++m_reopened;
        LogSynth("the JACK client was opened again");
        return MMSYSERR_NOERROR;
    }

    void State(TalvoSoftSynthState& s) const {
        if (m_held) {
            s = TalvoSoftSynthState{};
            s.held = true;
            s.soundFont = m_soundFont;
            return;
        }
        s.jackClient = m_driver->JackClientName();
        s.jack = !s.jackClient.empty();
        s.jackLost = s.jack && !m_driver->Alive();
        s.jackReopened = m_reopened;
        s.unheard = m_unheard;
        s.soundFont = m_soundFont;
        s.sampleRate = static_cast<DWORD>(m_core->SampleRate());
        s.activeVoices = m_core->ActiveVoices();
        s.framesRendered = m_core->FramesRendered();
        s.renderThreadId = m_core->RenderThread();
        s.lateMessages = m_core->Late();
        s.droppedMessages = m_core->Dropped();
        s.outputDropouts = m_driver->Dropouts();
        s.soundFontBanks = m_banks.load(std::memory_order_relaxed);
        s.replacements = m_core->Replaced();
        m_core->Collect();
    }

private:
    // A run of system-exclusive bytes: gathered until F7, then sent whole.
    MMRESULT AddSysex(uint32_t stamp, const BYTE* run, size_t n) {
        if (run[0] == 0xF0) {
            m_sysexLength = 0;
            m_sysexBroken = false;
        } else if (m_sysexLength == 0) {
            return MMSYSERR_NOERROR;  // the rest of a message whose start was lost
        }
        if (m_sysexLength + n > m_sysex.size() || m_sysexLength + n > m_core->MaxMessage()) m_sysexBroken = true;
        else std::memcpy(m_sysex.data() + m_sysexLength, run, n);
        m_sysexLength += n;
        if (run[n - 1] != 0xF7) return MMSYSERR_NOERROR;
        const size_t length = m_sysexLength;
        m_sysexLength = 0;
        if (m_sysexBroken) return MMSYSERR_INVALPARAM;
        return m_core->Push(stamp, m_sysex.data(), length) ? MMSYSERR_NOERROR : MIDIERR_NOTREADY;
    }

    // Channel, common and real-time bytes of a long buffer, running status included.
    MMRESULT AddStream(uint32_t stamp, const BYTE* bytes, size_t n) {
        m_sysexLength = 0;  // a status byte ended any message in progress
        MMRESULT result = MMSYSERR_NOERROR;
        for (size_t i = 0; i < n; ++i) {
            const BYTE b = bytes[i];
            if (b >= 0xF8) {
                if (b == 0xFF && !m_core->Push(stamp, &b, 1)) result = MIDIERR_NOTREADY;
                continue;
            }
            if (b & 0x80) {
                m_running = b < 0xF0 ? b : 0;
                m_message[0] = b;
                m_have = 1;
                m_need = ShortMessageLength(b);
            } else if (m_have > 0 && m_have < m_need) {
                m_message[m_have++] = b;
            } else if (m_running != 0) {
                m_message[0] = m_running;
                m_message[1] = b;
                m_have = 2;
                m_need = ShortMessageLength(m_running);
            } else {
                continue;  // a data byte with no status to go with
            }
            if (m_need != 0 && m_have == m_need) {
                if (m_message[0] < 0xF0 && !m_core->Push(stamp, m_message, m_have)) result = MIDIERR_NOTREADY;
                m_have = 0;
            }
        }
        return result;
    }

    const std::string m_soundFont;
    FluidSynthSettings m_settings;
    std::atomic<DWORD> m_banks{0};
    bool m_unheard = false;
    bool m_held = false;
    DWORD m_heldVolume = 0xFFFFFFFF;
    DWORD m_reopened = 0;
    bool m_reopenTried = false;
    std::shared_ptr<std::atomic<bool>> m_openFlag;
    std::unique_ptr<SynthCore> m_core;
    std::unique_ptr<SynthDriver> m_driver;
    std::vector<BYTE> m_sysex;
    size_t m_sysexLength = 0;
    bool m_sysexBroken = false;
    bool m_inSysex = false;
    BYTE m_running = 0;
    BYTE m_message[3] = {};
    size_t m_have = 0;
    size_t m_need = 0;
};

// A synthesizer of the machine's own (a sound card's), not a port to an outside device.
bool IsHardwareSynth(WORD technology) {
    return technology == MOD_SYNTH || technology == MOD_SQSYNTH || technology == MOD_FMSYNTH ||
           technology == MOD_WAVETABLE;
}

// The back end's devices and, when a SoundFont is found, the synthesizer: first when the back end
// has no synthesizer of its own (so a General MIDI file plays on a fresh machine), else after its
// outputs. Chosen ports are kept by their names, so the order moves none of them.
class SoftSynthListing final : public MidiBackend {
public:
    explicit SoftSynthListing(std::unique_ptr<MidiBackend> inner) : m_inner(std::move(inner)) {
        std::string reason;
        m_soundFont = FindGeneralMidiSoundFont(&reason);
        if (m_soundFont.empty()) LogAbsentOnce(reason);
        m_first = !m_soundFont.empty();
        for (UINT id = 0; m_first && id < m_inner->OutCount(); ++id) {
            MidiOutInfo info;
            if (m_inner->OutInfo(id, info) == MMSYSERR_NOERROR && IsHardwareSynth(info.technology)) m_first = false;
        }
        // Its place stays as it was found: a device plugged in later comes after it, so the
        // numbers of those already listed stay.
        m_synthId = m_first ? 0 : m_inner->OutCount();
    }

    MidiBackend& Inner() { return *m_inner; }

    UINT OutCount() override { return m_inner->OutCount() + (m_soundFont.empty() ? 0 : 1); }
    MMRESULT OutInfo(UINT id, MidiOutInfo& info) override {
        if (!IsSynth(id)) return m_inner->OutInfo(InnerId(id), info);
        info = MidiOutInfo{};
        info.name = TALVO_SOFTSYNTH_NAME;
        info.technology = MOD_SWSYNTH;
        info.voices = static_cast<WORD>(FluidSynthSettings{}.polyphony);
        info.notes = info.voices;
        info.support = MIDICAPS_VOLUME | MIDICAPS_LRVOLUME;
        return MMSYSERR_NOERROR;
    }
    MMRESULT OpenOut(UINT id, std::unique_ptr<MidiOutPort>& port) override {
        if (!IsSynth(id)) return m_inner->OpenOut(InnerId(id), port);
        if (m_open->exchange(true)) return MMSYSERR_ALLOCATED;
        auto synth = std::make_unique<SoftSynthPort>(m_soundFont, m_open);
        if (MMRESULT r = synth->Open()) return r;  // the port lets the device go again
        port = std::move(synth);
        return MMSYSERR_NOERROR;
    }
    UINT InCount() override { return m_inner->InCount(); }
    MMRESULT InInfo(UINT id, MidiInInfo& info) override { return m_inner->InInfo(id, info); }
    MMRESULT OpenIn(UINT id, MidiInSink* sink, std::unique_ptr<MidiInPort>& port) override {
        return m_inner->OpenIn(id, sink, port);
    }
    bool MapperTarget(UINT& id) override {
        if (!m_inner->MapperTarget(id)) return false;
        if (!m_soundFont.empty() && id >= m_synthId) ++id;
        return true;
    }

private:
    bool IsSynth(UINT id) { return !m_soundFont.empty() && id == m_synthId; }
    // A back end's id for an id of this list that is not the synthesizer's (ids past the list
    // stay past the back end's).
    UINT InnerId(UINT id) { return !m_soundFont.empty() && id > m_synthId ? id - 1 : id; }

    std::unique_ptr<MidiBackend> m_inner;
    std::string m_soundFont;
    bool m_first = false;
    UINT m_synthId = 0;
    std::shared_ptr<std::atomic<bool>> m_open = std::make_shared<std::atomic<bool>>(false);
};

}  // namespace

std::unique_ptr<MidiBackend> WithSoftSynth(std::unique_ptr<MidiBackend> backend) {
    if (!backend) return nullptr;
    return std::make_unique<SoftSynthListing>(std::move(backend));
}

MidiBackend* WithoutSoftSynth(MidiBackend* backend) {
    auto* listing = dynamic_cast<SoftSynthListing*>(backend);
    return listing != nullptr ? &listing->Inner() : backend;
}

}  // namespace talvo::mm

using namespace talvo::mm;

void TalvoSoftSynthHold(BOOL hold) { g_held.store(hold != FALSE); }

BOOL TalvoSoftSynthSetBanks(const std::map<WORD, std::string>& files, std::string* failed) {
    SynthBanks& banks = TheSynthBanks();
    std::lock_guard<std::mutex> guard(banks.lock);
    if (banks.open != nullptr && !banks.open->TakeBanks(files, failed)) return FALSE;
    banks.files = files;
    return TRUE;
}

MMRESULT TalvoSoftSynthGetState(HMIDIOUT handle, TalvoSoftSynthState* state) {
    if (state == nullptr) return MMSYSERR_INVALPARAM;
    return WithOpenOutPort(handle, [&](MidiOutPort& port) {
        auto* synth = dynamic_cast<SoftSynthPort*>(&port);
        if (synth == nullptr) return static_cast<MMRESULT>(MMSYSERR_INVALHANDLE);
        synth->State(*state);
        return static_cast<MMRESULT>(MMSYSERR_NOERROR);
    });
}

MMRESULT TalvoSoftSynthReopen(HMIDIOUT handle) {
    return WithOpenOutPort(handle, [&](MidiOutPort& port) {
        auto* synth = dynamic_cast<SoftSynthPort*>(&port);
        return synth == nullptr ? static_cast<MMRESULT>(MMSYSERR_INVALHANDLE) : synth->Reopen();
    });
}
