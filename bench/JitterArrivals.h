// What the MIDI jitter benchmarks share: the arrival times of note-ons at a virtual input, taken
// in its callback, and a percentile of the lateness figures.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "model/SeqEngineSettings.h"
#include "platform/mm/Midi.h"
#include "platform/mm/VirtualMidi.h"

namespace jitterbench {

using Clock = std::chrono::steady_clock;

struct Arrivals {
    std::vector<Clock::time_point> times;  // reserved up front: the callback never allocates
    std::atomic<size_t> count{0};
};

inline void CALLBACK OnInput(HMIDIIN, UINT message, DWORD_PTR instance, DWORD_PTR param1, DWORD_PTR) {
    if (message != MIM_DATA) return;
    const DWORD msg = static_cast<DWORD>(param1);
    if ((msg & 0xF0) != 0x90 || ((msg >> 16) & 0x7F) == 0) return;
    auto* a = reinterpret_cast<Arrivals*>(instance);
    const size_t i = a->count.load(std::memory_order_relaxed);
    if (i < a->times.size()) {
        a->times[i] = Clock::now();
        a->count.store(i + 1, std::memory_order_release);
    }
}

// A scratch folder with a settings file that does not exist yet (every option at its default)
// made the engine's settings, and the virtual MIDI devices in their default loopback pairs; the
// settings path and the folder go with it.
class MidiBenchSetup {
public:
    explicit MidiBenchSetup(const std::string& name) : m_folder("/tmp/" + name + "_XXXXXX") {
        if (!mkdtemp(m_folder.data())) {
            m_folder.clear();
            m_error = "no scratch folder";
            return;
        }
        const std::string path = m_folder + "/REDOZO.INI";
        m_ini.assign(path.begin(), path.end());
        SetSeqSettingsPath(m_ini.c_str());
        if (TalvoMidiSetupVirtual(TalvoMidiDefaultSetup()) != MMSYSERR_NOERROR) m_error = "virtual MIDI setup failed";
    }
    ~MidiBenchSetup() {
        if (m_folder.empty()) return;
        SetSeqSettingsPath(nullptr);
        std::error_code ec;
        std::filesystem::remove_all(m_folder, ec);
    }
    MidiBenchSetup(const MidiBenchSetup&) = delete;
    MidiBenchSetup& operator=(const MidiBenchSetup&) = delete;
    // Null when ready.
    const char* Error() const { return m_error; }
    const std::u16string& Ini() const { return m_ini; }

private:
    std::string m_folder;
    std::u16string m_ini;
    const char* m_error = nullptr;
};

inline double Percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const size_t i = std::min(v.size() - 1, static_cast<size_t>(std::ceil(p * v.size())) - (p > 0 ? 1 : 0));
    return v[i];
}

}  // namespace jitterbench
