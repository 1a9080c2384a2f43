// The pitch-editing plug-in's stand-in registered in process for the test's life, its calls
// written to one log in memory.
#pragma once

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "model/TonfixRegion.h"
#include "platform/com/ClassRegistry.h"
#include "platform/com/StaticClassFactory.h"
#include "platform/win/Errors.h"
#include "tests/plugins/TonfixStandInObject.h"

namespace tonfixtest {

struct Log {
    std::vector<std::string> calls;
    // The bytes each Load read, with the size it was told before.
    std::vector<std::pair<std::string, DWORD>> loads;
    std::set<std::string> failing;
    bool throwing = false;
    // SetRange answers E_UNEXPECTED, as the plug-in does for audio it cannot analyse; it always
    // does for less than 9600 samples.
    bool refusing = false;
    int made = 0;
    int alive = 0;
    // The calls since the last Take.
    std::vector<std::string> Take() {
        std::vector<std::string> out;
        out.swap(calls);
        return out;
    }
};
inline Log& TheLog() {
    static Log log;
    return log;
}

// The log's calls for the stand-in's instances in this process.
struct MemoryLog {
    static int Made() { return ++TheLog().made; }
    static void Alive(int change) { TheLog().alive += change; }
    static void Note(std::string call) { TheLog().calls.push_back(std::move(call)); }
    static bool Named(const std::string& call) { return TheLog().failing.count(call) > 0; }
    static bool Throwing() { return TheLog().throwing; }
    static bool Refusing() { return TheLog().refusing; }
    static void Loaded(int, std::string bytes, DWORD told) { TheLog().loads.emplace_back(std::move(bytes), told); }
    static void Saved(int, const std::string&) {}
    static GUID PageClass() { return GUID{}; }
};
using StandIn = tonfixstandin::StandIn<MemoryLog>;

inline HRESULT CreateStandIn(REFIID riid, void** object) {
    if (TheLog().failing.count("create")) return E_FAIL;
    auto* made = new StandIn();
    const HRESULT hr = made->QueryInterface(riid, object);
    made->Release();
    return hr;
}

// The class registered while it lives; the log starts empty.
class Registration {
public:
    Registration() {
        TheLog() = Log{};
        CoRegisterClassObject(CLSID_TonfixPlugIn, &m_factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &m_cookie);
    }
    ~Registration() { CoRevokeClassObject(m_cookie); }
    Registration(const Registration&) = delete;
    Registration& operator=(const Registration&) = delete;

private:
    CStaticClassFactory<CreateStandIn> m_factory;
    DWORD m_cookie = 0;
};

}  // namespace tonfixtest
