// The one rule that turns sample frames into waveform peaks: a scan of T input frames into P
// cells with an integer countdown per channel, the running minimum and maximum kept in the cell
// itself so a peak may span any number of blocks. Used by the overview build, the zoom levels
// and the peaks taken straight from the audio.
#pragma once

#include "platform/win/Errors.h"
#include "platform/win/Types.h"

#ifndef E_BOUNDS
#define E_BOUNDS ((HRESULT)0x8000000BL)
#endif

struct PeakScanState {
    LONG total = 0;              // T: input frames of the whole scan
    const void* source = nullptr;  // interleaved frames of the current block
    LONG blockFrames = 0;
    void* cursor = nullptr;      // the cell of the peak being accumulated
    LONG peakCount = 0;          // P
    LONG countdown[2] = {0, 0};  // per channel, start at T
    LONG position = 0;           // frames scanned so far (the overview build's)
    LONG sampleBytes = 0;        // 2, 3 (packed) or 4
    LONG wideMono = 0;           // mono integer peaks kept in 32 bits
    LONG channels = 0;           // 1 or 2
    LONG floatingPoint = 0;      // 32-bit float input
    // One past the last cell the scan may write; null leaves the cells unbounded.
    void* cellLimit = nullptr;
};

// Mono or stereo 16-, 24-, 32-bit integer or 32-bit float input: the layouts the kernels take.
bool IsPeakLayoutKnown(const PeakScanState& state);
// Bytes of one cell for the state's input.
LONG PeakCellBytes(const PeakScanState& state);
// Writes the starting running values into the cell at the cursor. Null state or cursor: nothing.
void InitPeakScan(PeakScanState* state);
// Scans the current block. A block that would write past the cell limit, or a layout no kernel
// takes (other than mono or stereo 16-, 24-, 32-bit integer or 32-bit float), writes nothing and
// fails with E_BOUNDS or E_INVALIDARG. A final peak that ends on the limit is completed there
// without writing the next, unstarted cell.
HRESULT RunPeakKernel(PeakScanState* state);
