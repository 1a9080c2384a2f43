/*
 * Keeps flash and beep requests in one process-wide recorder whose single lock covers both lists;
 * drawn text stays in the GDI text recorder and is only looked up here.
 */
#include "tests/support/DisplayLogs.h"

#include <mutex>

#include "tests/support/TestDisplay.h"

namespace {

struct Recorder {
    std::mutex lock;
    std::vector<DisplayFlashRecord> flashes;
    std::vector<UINT> beeps;
};

Recorder& recorder() {
    static Recorder* r = new Recorder;  // never destroyed: windows may still beep at exit
    return *r;
}

// Installed before any test runs: this file is linked because a test reads a log.
const bool g_installed = talvotest::UseTestDisplayFromTheStart();

}  // namespace

std::shared_ptr<GdiTextLog> DisplayTextLog(HWND window) {
    // Checked first because GdiWindowTextLog creates or keeps a log for whatever handle it is
    // given, so a destroyed window would not come back as null.
    if (!IsWindow(window)) return nullptr;
    return GdiWindowTextLog(window);
}

void DisplayRecordFlash(const DisplayFlashRecord& flash) {
    std::lock_guard<std::mutex> guard(recorder().lock);
    // Dropping the oldest before adding holds the list at 64: the 65th flash pushes out the first.
    if (recorder().flashes.size() >= 64) recorder().flashes.erase(recorder().flashes.begin());
    recorder().flashes.push_back(flash);
}

void DisplayRecordBeep(UINT type) {
    std::lock_guard<std::mutex> guard(recorder().lock);
    if (recorder().beeps.size() >= 64) recorder().beeps.erase(recorder().beeps.begin());
    recorder().beeps.push_back(type);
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
    // Copied under the lock, so later beeps or a clear leave the caller's list unchanged.
    return recorder().beeps;
}

void DisplayClearBeepLog() {
    std::lock_guard<std::mutex> guard(recorder().lock);
    recorder().beeps.clear();
}
