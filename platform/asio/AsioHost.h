// The host part of the driver model: the installed-driver list and the host calls, which go to
// the one loaded driver (ASE_NotPresent while none is loaded).
//
// Installed drivers: the JACK driver always comes first; after it every key under
// HKEY_LOCAL_MACHINE "SOFTWARE\ASIO" whose "Kind" is "simulated", in key order, named by its key
// (at most 127 bytes). Such a key may set "Inputs", "Outputs", "SampleType", "PreferredSize"
// (0xFFFFFFFF for -1), "Rate" (dwords) and "NoClock" (dword, 1: the rate cannot be set).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/asio/Asio.h"
#include "platform/asio/SimulatedAsio.h"

namespace talvo::asio {

inline constexpr size_t kDriverNameBytes = 128;

struct InstalledDriver {
    std::string name;
    bool jack = false;
    SimulatedAsioConfig simulated;  // when not jack
};

// Channel counts of the JACK driver.
inline constexpr int32_t kJackChannels = 2;

class AsioDriverList {
public:
    // Reads the registry store; an unreadable or unknown entry is left out.
    static AsioDriverList FromRegistry();
    explicit AsioDriverList(std::vector<InstalledDriver> drivers) : m_drivers(std::move(drivers)) {}

    int32_t Count() const { return static_cast<int32_t>(m_drivers.size()); }
    // The name into 128 bytes, always terminated; false outside the list.
    bool Name(int32_t index, char* name, size_t bytes) const;
    // A new driver object for the named entry, or null.
    std::unique_ptr<AsioDriver> Make(const std::string& name) const;

private:
    std::vector<InstalledDriver> m_drivers;
};

class AsioHost {
public:
    explicit AsioHost(AsioDriverList list) : m_list(std::move(list)) {}
    ~AsioHost() { RemoveCurrentDriver(); }

    const AsioDriverList& Drivers() const { return m_list; }
    // Unloads the current driver and loads the named one; false when it is not installed.
    bool LoadDriver(const char* name);
    void RemoveCurrentDriver();
    AsioDriver* Current() const { return m_driver.get(); }

    AsioError Init(AsioDriverInfo* info);
    AsioError Exit();
    AsioError Start();
    AsioError Stop();
    AsioError GetChannels(int32_t* inputs, int32_t* outputs);
    AsioError GetBufferSize(int32_t* minimum, int32_t* maximum, int32_t* preferred, int32_t* granularity);
    AsioError CanSampleRate(double rate);
    AsioError GetSampleRate(double* rate);
    AsioError SetSampleRate(double rate);
    AsioError GetSamplePosition(int64_t* samples, int64_t* timeStamp);
    AsioError GetChannelInfo(AsioChannelInfo* info);
    AsioError CreateBuffers(AsioBufferInfo* infos, int32_t count, int32_t frames, AsioCallbacks* callbacks);
    AsioError DisposeBuffers();
    AsioError ControlPanel();
    AsioError OutputReady();

private:
    AsioDriverList m_list;
    std::unique_ptr<AsioDriver> m_driver;
};

}  // namespace talvo::asio
