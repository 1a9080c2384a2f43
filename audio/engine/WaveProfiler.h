// The wave profiler: for every driver entry with an input in use, which formats its input opens
// at each rate of the rate list and how many frames the driver delivers at a time. The results
// go to the entry's section of AUD.INI, a log of the run to "WaveProf.Txt" beside it. Runs on the
// user-interface thread with a modeless progress window.
#pragma once

#include <cstddef>

#include "audio/engine/AudConfigDialog.h"
#include "audio/engine/EngineParts.h"
#include "platform/win/Types.h"

class CWaveDevSet;

class CWaveProfilerDialog final : public CAudConfigDialog {
public:
    enum : UINT { kTemplate = 10350 };
    enum : int { kCaption = 9461, kDevice = 9451, kAnimation = 9452, kLog = 9460, kFirstIcon = 9453 };

    explicit CWaveProfilerDialog(HWND parent);

    void BeginDevice(LPCWSTR name);
    void ShowRate(LONG rate);
    void ShowRateResult(BOOL anyOpened);
    // Turns the animation one frame; FALSE once the user pressed Cancel.
    BOOL Tick();
    // The end texts; then waits for the user to close the window (on the headless display,
    // where nobody can, it does not wait).
    void Finish();
    // Dispatches every pending message of the thread.
    void PumpMessages();
    void OnCommand(int id, HWND control, UINT code) override;
    BOOL IsRunning() const { return m_running; }

private:
    void AppendLog(LPCWSTR text);

    HICON m_icons[6] = {};
    int m_frame = 0;
    BOOL m_running = FALSE;
};

// Measures the devices of set. askAtStart: the automatic run's long question (no parent), else
// the short one. kProfilerDone when the run ended without error, kProfilerDeclined after a No to
// the question, else kProfilerNotDone.
int RunWaveProfiler(CWaveDevSet& set, BOOL askAtStart, HWND parent);

// The 24-in-32 check of a recorded 4-byte probe: over the words, the low byte never changed
// while the rest did.
bool LowByteNeverChanges(const DWORD* words, size_t count);
