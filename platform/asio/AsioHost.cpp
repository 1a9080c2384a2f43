/*
 * Builds the list of drivers on offer, makes one of them by name and passes the host's calls on to
 * it. FromRegistry puts the JACK entry first and adds the registry entries that read as valid
 * simulated drivers. LoadDriver asks that list for a new instance, which the forwarding methods
 * reach through m_driver until it is removed or replaced. With no driver loaded they answer
 * ASE_NotPresent.
 */
#include "platform/asio/AsioHost.h"

#include <cstring>

#include "platform/asio/AsioBuffers.h"
#include "platform/asio/JackAsio.h"
#include "platform/win/Registry.h"
#include "platform/win/Text.h"

namespace talvo::asio {
namespace {

// The type and size must both match, so text stored under the name counts as absent. The target
// may be overwritten even on failure; use it only after true.
bool ReadDword(HKEY key, const char16_t* name, DWORD* value) {
    DWORD type = 0, bytes = sizeof *value;
    return RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<LPBYTE>(value), &bytes) == ERROR_SUCCESS &&
           type == REG_DWORD && bytes == sizeof *value;
}

// Asks for the size first, then for the data. A missing value, or one that is not REG_SZ, gives
// empty text.
std::u16string ReadText(HKEY key, const char16_t* name) {
    DWORD type = 0, bytes = 0;
    if (RegQueryValueExW(key, name, nullptr, &type, nullptr, &bytes) != ERROR_SUCCESS || type != REG_SZ) return {};
    std::u16string text(bytes / sizeof(char16_t), u'\0');
    if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<LPBYTE>(text.data()), &bytes) != ERROR_SUCCESS)
        return {};
    // Sizes are in bytes and may include the terminator: "simulated" stored with one is 20 bytes,
    // 10 units, trimmed to 9 so that comparisons match.
    text.resize(bytes / sizeof(char16_t));
    while (!text.empty() && text.back() == u'\0') text.pop_back();
    return text;
}

bool KnownType(DWORD type) {
    return SampleBytes(static_cast<SampleType>(static_cast<int32_t>(type))) != 0;
}

// An absent value keeps the default already in config, while one out of range refuses the whole
// entry. Config may be partly changed by then, so the caller must drop it on false.
bool ReadSimulated(HKEY key, SimulatedAsioConfig* config) {
    DWORD v = 0;
    if (ReadDword(key, u"Inputs", &v)) {
        // Compared while still unsigned, so 0xFFFFFFFF is refused here instead of turning into -1.
        if (v > 128) return false;
        config->inputs = static_cast<int32_t>(v);
    }
    if (ReadDword(key, u"Outputs", &v)) {
        if (v > 128) return false;
        config->outputs = static_cast<int32_t>(v);
    }
    if (ReadDword(key, u"SampleType", &v)) {
        if (!KnownType(v)) return false;
        config->type = static_cast<SampleType>(static_cast<int32_t>(v));
    }
    if (ReadDword(key, u"PreferredSize", &v)) {
        const auto size = static_cast<int32_t>(v);
        // A stored 0xFFFFFFFF becomes -1, which leaves the size to the host; other sizes must lie
        // within the limits config came with.
        if (size != -1 && (size < config->minimum || size > config->maximum)) return false;
        config->preferred = size;
    }
    if (ReadDword(key, u"Rate", &v)) {
        if (v < 8000 || v > 384000) return false;
        config->rate = v;
        bool listed = false;
        for (double r : config->rates) listed = listed || r == config->rate;
        // Keeps the current rate among the listed ones, without entering it twice.
        if (!listed) config->rates.insert(config->rates.begin(), config->rate);
    }
    if (ReadDword(key, u"NoClock", &v)) config->hasClock = v == 0;
    return true;
}

}  // namespace

AsioDriverList AsioDriverList::FromRegistry() {
    std::vector<InstalledDriver> drivers;
    InstalledDriver jack;
    jack.name = kJackDriverName;
    jack.jack = true;
    drivers.push_back(jack);
    HKEY root = nullptr;
    // Without this key the list still holds the JACK entry.
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\ASIO", 0, KEY_READ, &root) != ERROR_SUCCESS)
        return AsioDriverList(std::move(drivers));
    for (DWORD i = 0;; ++i) {
        char16_t keyName[256];
        // In: the room with terminator; out: the length without it. It has to be set anew on each
        // pass.
        DWORD chars = 256;
        if (RegEnumKeyExW(root, i, keyName, &chars, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        InstalledDriver entry;
        entry.name = Utf16ToAnsi(std::u16string_view(keyName, chars));
        // The name must fit kDriverNameBytes with its terminator. A second entry under the JACK
        // name could not be reached, since Make takes the first match.
        if (entry.name.empty() || entry.name.size() >= kDriverNameBytes || entry.name == kJackDriverName) continue;
        HKEY key = nullptr;
        if (RegOpenKeyExW(root, keyName, 0, KEY_READ, &key) != ERROR_SUCCESS) continue;
        entry.simulated.name = entry.name;
        // Parameters are read only when Kind matches; a refused entry is skipped and the
        // enumeration goes on.
        const bool ok = ReadText(key, u"Kind") == u"simulated" && ReadSimulated(key, &entry.simulated);
        RegCloseKey(key);
        if (ok) drivers.push_back(std::move(entry));
    }
    RegCloseKey(root);
    return AsioDriverList(std::move(drivers));
}

bool AsioDriverList::Name(int32_t index, char* name, size_t bytes) const {
    if (index < 0 || index >= Count() || name == nullptr || bytes == 0) return false;
    CopyTerminated(name, bytes, m_drivers[static_cast<size_t>(index)].name);
    return true;
}

// Names must match exactly, including case. Each call makes a fresh driver, and an unknown name
// gives null.
std::unique_ptr<AsioDriver> AsioDriverList::Make(const std::string& name) const {
    for (const InstalledDriver& d : m_drivers) {
        if (d.name != name) continue;
        if (d.jack) return std::make_unique<JackAsioDriver>(kJackChannels, kJackChannels);
        return std::make_unique<SimulatedAsioDriver>(d.simulated);
    }
    return nullptr;
}

bool AsioHost::LoadDriver(const char* name) {
    // The old driver goes first, so a failed load leaves none loaded.
    RemoveCurrentDriver();
    if (name == nullptr) return false;
    m_driver = m_list.Make(name);
    return m_driver != nullptr;
}

void AsioHost::RemoveCurrentDriver() {
    if (!m_driver) return;
    m_driver->Exit();
    m_driver.reset();
}

// The call is pasted in whole, so its arguments are evaluated only when a driver is loaded.
#define TALVO_ASIO_FORWARD(call) return m_driver ? m_driver->call : ASE_NotPresent

AsioError AsioHost::Init(AsioDriverInfo* info) { TALVO_ASIO_FORWARD(Init(info)); }
// The driver stays loaded after this, and RemoveCurrentDriver will call its Exit again.
AsioError AsioHost::Exit() { TALVO_ASIO_FORWARD(Exit()); }
AsioError AsioHost::Start() { TALVO_ASIO_FORWARD(Start()); }
AsioError AsioHost::Stop() { TALVO_ASIO_FORWARD(Stop()); }
AsioError AsioHost::GetChannels(int32_t* inputs, int32_t* outputs) { TALVO_ASIO_FORWARD(GetChannels(inputs, outputs)); }
AsioError AsioHost::GetBufferSize(int32_t* minimum, int32_t* maximum, int32_t* preferred, int32_t* granularity) {
    TALVO_ASIO_FORWARD(GetBufferSize(minimum, maximum, preferred, granularity));
}
AsioError AsioHost::CanSampleRate(double rate) { TALVO_ASIO_FORWARD(CanSampleRate(rate)); }
AsioError AsioHost::GetSampleRate(double* rate) { TALVO_ASIO_FORWARD(GetSampleRate(rate)); }
AsioError AsioHost::SetSampleRate(double rate) { TALVO_ASIO_FORWARD(SetSampleRate(rate)); }
AsioError AsioHost::GetSamplePosition(int64_t* samples, int64_t* timeStamp) {
    TALVO_ASIO_FORWARD(GetSamplePosition(samples, timeStamp));
}
AsioError AsioHost::GetChannelInfo(AsioChannelInfo* info) { TALVO_ASIO_FORWARD(GetChannelInfo(info)); }
AsioError AsioHost::CreateBuffers(AsioBufferInfo* infos, int32_t count, int32_t frames, AsioCallbacks* callbacks) {
    TALVO_ASIO_FORWARD(CreateBuffers(infos, count, frames, callbacks));
}
AsioError AsioHost::DisposeBuffers() { TALVO_ASIO_FORWARD(DisposeBuffers()); }
AsioError AsioHost::ControlPanel() { TALVO_ASIO_FORWARD(ControlPanel()); }
AsioError AsioHost::OutputReady() { TALVO_ASIO_FORWARD(OutputReady()); }

#undef TALVO_ASIO_FORWARD

}  // namespace talvo::asio
