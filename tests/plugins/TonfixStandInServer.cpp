// The pitch-editing plug-in's stand-in as a server the program loads from the registry store,
// as it would load the outside plug-in. Its log is a folder of the test's, the program's home
// (TALVO_HOME): every call a line of "tonfix-calls.txt"; the state each instance saved and
// loaded last in "tonfix-saved-<n>.bin" and "tonfix-loaded-<n>.bin". The lines of
// "tonfix-failing.txt", read at each call, name the calls that fail ("SetRange", "2 Detach"),
// "throw" making them throw and "refuse" making every region refused.
//
// It links nothing of ours: the standard identifiers it needs are its own copies.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>

#include "tests/plugins/TonfixStandInObject.h"

namespace {

std::string HomeFile(const std::string& name) {
    const char* home = std::getenv("TALVO_HOME");
    return std::string(home ? home : ".") + "/" + name;
}

bool Listed(const std::string& line) {
    std::ifstream in(HomeFile("tonfix-failing.txt"));
    for (std::string l; std::getline(in, l);)
        if (l == line) return true;
    return false;
}

void WriteWhole(const std::string& name, const std::string& bytes) {
    std::ofstream(HomeFile(name), std::ios::binary | std::ios::trunc) << bytes;
}

std::mutex g_lock;
int g_made = 0;

struct FileLog {
    static int Made() {
        std::lock_guard<std::mutex> hold(g_lock);
        return ++g_made;
    }
    static void Alive(int change) { testserver::g_objects += change; }
    static void Note(const std::string& call) {
        std::lock_guard<std::mutex> hold(g_lock);
        std::ofstream(HomeFile("tonfix-calls.txt"), std::ios::app) << call << "\n";
    }
    static bool Named(const std::string& call) { return Listed(call); }
    static bool Throwing() { return Listed("throw"); }
    static bool Refusing() { return Listed("refuse"); }
    static void Loaded(int id, const std::string& bytes, DWORD) {
        WriteWhole("tonfix-loaded-" + std::to_string(id) + ".bin", bytes);
    }
    static void Saved(int id, const std::string& bytes) {
        WriteWhole("tonfix-saved-" + std::to_string(id) + ".bin", bytes);
    }
};

using StandIn = tonfixstandin::StandIn<FileLog>;

testserver::CFactory g_factory(&testserver::MakeNew<StandIn, ITonfixRegion>);

}  // namespace

extern "C" __attribute__((visibility("default"))) HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, void** object) {
    return testserver::GetClassObject(clsid, CLSID_TonfixPlugIn, &g_factory, riid, object);
}

extern "C" __attribute__((visibility("default"))) HRESULT DllCanUnloadNow() {
    return testserver::g_objects == 0 ? S_OK : S_FALSE;
}
