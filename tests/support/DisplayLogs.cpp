#include "tests/support/DisplayLogs.h"

#include <mutex>

#include "platform/user/DisplayObserver.h"

namespace {

class Recorder : public DisplayObserver {
public:
    void Flashed(HWND window, DWORD flags, UINT count, DWORD timeout) override {
        std::lock_guard<std::mutex> guard(lock);
        if (flashes.size() >= 64) flashes.erase(flashes.begin());
        flashes.push_back({window, flags, count, timeout});
    }
    void Beeped(UINT type) override {
        std::lock_guard<std::mutex> guard(lock);
        if (beeps.size() >= 64) beeps.erase(beeps.begin());
        beeps.push_back(type);
    }

    std::mutex lock;
    std::vector<DisplayFlashRecord> flashes;
    std::vector<UINT> beeps;
};

Recorder& recorder() {
    static Recorder* r = new Recorder;  // never destroyed: windows may still beep at exit
    return *r;
}

// Installed before any test runs: this file is linked because a test reads a log.
const bool g_installed = [] {
    DisplaySetObserver(&recorder());
    return true;
}();

}  // namespace

std::shared_ptr<GdiTextLog> DisplayTextLog(HWND window) {
    if (!IsWindow(window)) return nullptr;
    return GdiWindowTextLog(window);
}

std::vector<DisplayFlashRecord> DisplayFlashLog() {
    std::lock_guard<std::mutex> guard(recorder().lock);
    return recorder().flashes;
}

void DisplayClearFlashLog() {
    std::lock_guard<std::mutex> guard(recorder().lock);
    recorder().flashes.clear();
}

std::vector<UINT> DisplayBeepLog() {
    std::lock_guard<std::mutex> guard(recorder().lock);
    return recorder().beeps;
}

void DisplayClearBeepLog() {
    std::lock_guard<std::mutex> guard(recorder().lock);
    recorder().beeps.clear();
}
