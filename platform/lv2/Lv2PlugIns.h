// The LV2 effects of this machine as in-process classes of an audio-effect category: a scan with
// lilv (LV2_PATH, else the standard folders) keeps each plug-in whose ports are one or two audio
// inputs, as many audio outputs (or one input and two outputs, for stereo streams) and control
// ports; each is entered with a class factory in the
// class registry and a volatile row "CLSID\{category}\Instance\{class}" (values "FriendlyName"
// and "CLSID") that the plug-in lists read. Its class id is the name-based (SHA-1) UUID of its
// URI in the URL name space, so it is the same on every machine and in every run.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/com/Guid.h"
#include "platform/win/Types.h"

namespace talvo::lv2 {

enum class ControlKind { Float, Integer, Toggle, Enumeration };

struct ControlPort {
    uint32_t index = 0;
    std::string symbol;
    std::u16string name;
    std::u16string unit;
    float minimum = 0, maximum = 1, neutral = 0;
    ControlKind kind = ControlKind::Float;
    // The range and default are fractions of the sample rate (the value the plug-in reads is in
    // Hz: the range times the rate it runs at).
    bool perRate = false;
    // An enumeration's labels, for the values 0, 1, ...
    std::vector<std::u16string> items;
};

struct PlugInDesc {
    std::string uri;
    std::u16string name;
    CLSID clsid{};
    bool usable = false;
    std::string reason;  // why it cannot be hosted, when it cannot
    uint32_t portCount = 0;
    std::vector<uint32_t> audioIn, audioOut;
    std::vector<ControlPort> controls;
    std::vector<uint32_t> controlOut;  // meters and the like, written by the plug-in
    int32_t latencyPort = -1;          // a control output reporting the frames it lags
};

// The class id of a plug-in URI.
CLSID ClassIdOfUri(const std::string& uri);

class World;

// One scan and what it entered. Destroying it revokes the classes and removes their rows; objects
// made meanwhile keep the plug-in data they need.
class Registration {
public:
    ~Registration();
    const std::vector<PlugInDesc>& PlugIns() const;
    // Those that cannot be hosted, with the reason.
    std::vector<const PlugInDesc*> Unavailable() const;

private:
    friend HRESULT RegisterPlugIns(REFGUID category, std::unique_ptr<Registration>* out);
    Registration() = default;
    std::shared_ptr<World> m_world;
    std::vector<DWORD> m_cookies;
    std::vector<std::u16string> m_rows;
};

// Scans and enters the usable plug-ins in the category; tells the debug output of each unusable
// one and why. E_OUTOFMEMORY; E_FAIL when lilv gives no world. No plug-in at all is S_OK.
HRESULT RegisterPlugIns(REFGUID category, std::unique_ptr<Registration>* out);

// The same scan, run when first needed: when a class is asked for that nothing registered has,
// or when the plug-ins are to be listed (TalvoEnterDeferredClasses). A run that needs no plug-in
// (a conversion from the command line) never pays for it; the scan is still made afresh in each
// run, so a plug-in installed since the last one is found. The debug output tells a failed scan.
class DeferredRegistration {
public:
    explicit DeferredRegistration(REFGUID category);
    // Forgets a scan not run yet, else revokes what it entered.
    ~DeferredRegistration();
    DeferredRegistration(const DeferredRegistration&) = delete;
    DeferredRegistration& operator=(const DeferredRegistration&) = delete;
    // Null until the scan has run (and when it failed).
    const Registration* Scanned() const { return m_registration.get(); }

private:
    static void Enter(void* self);
    GUID m_category;
    DWORD m_cookie = 0;
    std::unique_ptr<Registration> m_registration;
};

}  // namespace talvo::lv2
