// The inspector's saved block: its lock, the strip it shows, its width, the meter records of the
// bus and mains strips it shows, the pane's own settings and its console state. A block is read
// whole or refused, so a damaged one leaves the inspector as it was.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "app/views/console/MixerManager.h"

struct MixerInspectorState {
    static constexpr int32_t kVersion = 4;
    // The base pane's settings: its width mode, two meter records and six reserved words.
    static constexpr size_t kPaneBytes = 84;

    int32_t version = kVersion;
    int32_t locked = 0;
    int32_t target = -1;
    int32_t widthMode = 1;
    MixerMeterRecord busMeter = ClassRecord(2);
    MixerMeterRecord outMeter = ClassRecord(3);
    // Empty when the block's version carries none.
    std::vector<BYTE> pane;
    std::vector<BYTE> manager;

    static MixerMeterRecord ClassRecord(int32_t stripClass) {
        MixerMeterRecord r;
        r.stripClass = stripClass;
        return r;
    }
};

// A 4-byte length counting the bytes after it, then version 4, lock, target, width mode, the two
// meter records, the pane's settings in a block of their own and the console state after its
// length.
void WriteInspectorState(const MixerInspectorState& state, std::vector<BYTE>* out);
// S_OK with *state filled and *used the bytes the block took. E_FAIL, *state untouched, for a
// block cut short, a length of less than 8, a version other than 1 to 4 (8 bytes hold lock and
// target only, the oldest form), an inner length past the block's end, a lock other than 0 or 1,
// a width mode outside 0 to 2, meter fields the meters do not take or a pane block of another
// size. The console state's own contents are the manager's to check.
HRESULT ReadInspectorState(const BYTE* data, size_t size, MixerInspectorState* state, size_t* used);
