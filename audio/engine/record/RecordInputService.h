// The record half of the input buffer service: each buffer an input device returns is padded
// where the driver left it short, cut at the loop end, handed to the recorder take by take, and
// the device's timeline position moves on. Runs on the audio thread: no allocation, no lock, no
// file call; the recorder only copies into its disk blocks.
#pragma once

#include <atomic>
#include <memory>

#include "platform/win/Types.h"

class CRecorder;

class CRecordInputService {
public:
    explicit CRecordInputService(CRecorder& recorder) : m_recorder(recorder) {}

    // One position per input device; allocates, so it is called before streaming.
    void Reset(LONG devices);
    // Before streaming; the recorder's record position starts there too.
    void SetPosition(LONG device, LONGLONG position);
    // Replaces the device's position after its next buffer (a new start position).
    void SetPendingPosition(LONG device, LONGLONG position);
    LONGLONG GetPosition(LONG device) const;
    // The device position of timeline 0.
    void SetRecordOffset(LONGLONG offset) { m_offset = offset; }
    // -1 -1: none.
    void SetLoopRange(LONGLONG start, LONGLONG end);
    void SetScrubbing(BOOL on) { m_scrubbing = on; }
    // Any thread.
    LONG GetLoopPassCount() const { return m_loopPasses.load(std::memory_order_relaxed); }

    // Room to stretch a buffer of up to bytes (allocates: before streaming). A buffer too long
    // for it is refused with E_OUTOFMEMORY rather than allocated on the audio thread.
    HRESULT ReserveStretch(LONG bytes);

    // data holds bufferFrames frames of blockAlign bytes, filledBytes of them from the driver.
    // extraFrames (following a clock): the buffer stands for bufferFrames + extraFrames frames of
    // the timeline and is stretched to them by linear interpolation before it is written.
    HRESULT ProcessBuffer(LONG device, BYTE* data, LONG filledBytes, LONG blockAlign, LONG bufferFrames, LONG bits,
                          LONG extraFrames = 0);

private:
    HRESULT WritePart(LONG device, const BYTE* data, LONG from, LONG to, LONG blockAlign, LONG bits);
    // The device's timeline position after frames more, wrapped at the loop end.
    void AdvancePosition(LONG device, LONG frames);

    CRecorder& m_recorder;
    std::unique_ptr<LONGLONG[]> m_positions;
    std::unique_ptr<LONGLONG[]> m_pending;
    LONG m_devices = 0;
    LONGLONG m_offset = 0;
    LONGLONG m_loopStart = -1, m_loopEnd = -1;
    std::atomic<LONG> m_loopPasses{0};  // written by the audio thread, read by the clock
    BOOL m_scrubbing = FALSE;
    std::unique_ptr<BYTE[]> m_stretch;
    LONG m_stretchBytes = 0;
};
