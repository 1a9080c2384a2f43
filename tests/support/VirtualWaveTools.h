// What tests read back from the virtual wave outputs (how much each played and how full its queue
// is), and a busy device and a slow open they can stand in for. They answer for the virtual
// devices set up through TalvoWaveSetWatchedDevices, which are given this library's watch; the
// shipping devices keep no such record.
#pragma once

#include <functional>

#include "platform/mm/WaveVirtual.h"
#include "platform/win/Types.h"

// TalvoWaveSetVirtualDevices with the setup's devices watched here; FALSE while any is open.
BOOL TalvoWaveSetWatchedDevices(TalvoWaveSetup setup);
// The default virtual devices (TalvoWaveDefaultSetup, as the environment names their files now),
// watched here; FALSE while any is open.
BOOL TalvoWaveResetWatchedDevices();

// Bytes played into the capture of output device 'id' since it was opened last (0 unknown).
ULONGLONG TalvoWaveBytesPlayed(UINT id);
// The tick-clock time (ms) up to which the latest open of output device 'id' has buffers to
// play (-1 when it has none open): past the current time while it is not run dry.
double TalvoWavePlaysUntil(UINT id);
// The buffers the latest open of output device 'id' has taken in and not yet played, and (most)
// the largest number it has held at once; 0 when none is open. A writer that keeps the device
// full has caught up with it when the two are equal.
UINT TalvoWaveBuffersQueued(UINT id, UINT* most = nullptr);
// Runs 'during' on the opening thread inside every open of output device 'id' from now on (empty:
// none), as a slow device takes its time there; the other devices stay usable meanwhile.
void TalvoWaveOutSetDuringOpen(UINT id, std::function<void()> during);

// While it lives, the device's format checks and opens answer MMSYSERR_ALLOCATED before tick time
// 'until', as they do while another program holds it.
class TalvoWaveBusy {
public:
    TalvoWaveBusy(bool input, UINT id, ULONGLONG until);
    ~TalvoWaveBusy();
    TalvoWaveBusy(const TalvoWaveBusy&) = delete;
    TalvoWaveBusy& operator=(const TalvoWaveBusy&) = delete;

private:
    const bool m_input;
    const UINT m_id;
};
