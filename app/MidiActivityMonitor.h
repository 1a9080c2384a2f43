// The MIDI activity icon in the notification area: a thread of its own asks every 20 ms whether
// MIDI came in or went out within the residue and changes the icon only when that changes
// (0 idle, 1 input, 2 output, 3 both).
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/win/Types.h"

class CMidiActivityMonitor {
public:
    // Bit 0: input within the milliseconds given, bit 1: output.
    using ActivitySource = WORD (*)(DWORD milliseconds);
    static constexpr UINT kIconIds[4] = {423, 425, 424, 426};
    static constexpr UINT kTip = 16929;

    explicit CMidiActivityMonitor(ActivitySource source);
    ~CMidiActivityMonitor();
    CMidiActivityMonitor(const CMidiActivityMonitor&) = delete;
    CMidiActivityMonitor& operator=(const CMidiActivityMonitor&) = delete;

    // "Enabled" (default 1), then "Residue" (default 200) and the start.
    void StartFromSettings();
    // FALSE when running already or when the icon cannot be shown.
    BOOL Start();
    // TRUE when a running monitor was stopped; the worker has ended before the icon goes.
    BOOL Stop();
    BOOL IsOn() const { return m_worker.joinable() ? TRUE : FALSE; }
    // Starts when off, stops when on, and writes the new state to "Enabled".
    void Toggle();
    void Shutdown();

    DWORD GetResidue() const { return m_residue; }
    // The state the icon shows.
    int GetLastState() const { return m_last.load(); }

private:
    void Run();
    BOOL SetIcon(DWORD message, int state);

    ActivitySource m_source;
    DWORD m_residue = 200;
    HWND m_owner = nullptr;
    HICON m_icons[4] = {};
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_last{0};
    std::mutex m_wakeLock;
    std::condition_variable m_wake;
    std::thread m_worker;
};
