// The inspector's saved block: its lock, the strip it shows, its width, its console's defaults, the
// meter records of the bus and mains strips it shows, the pane's own settings, its console state
// and the main whose column it shows. A block is read whole or refused, so a damaged one leaves
// the inspector as it was.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "app/views/console/MixerManager.h"

struct MixerInspectorState {
    static constexpr int32_t kVersion = 5;
    // Past any column a graph's mains could give.
    static constexpr int32_t kMaxOutputIndex = 1023;
    // The base pane's settings: its width mode, two meter records and six reserved words.
    static constexpr size_t kPaneBytes = 84;

    int32_t version = kVersion;
    int32_t locked = 0;
    int32_t target = -1;
    int32_t widthMode = 1;
    // From version 2; the console state in it empty when the block's version carries none.
    MixerManagerDefaults defaults = DefaultDefaults();
    MixerMeterRecord busMeter = ClassRecord(2);
    MixerMeterRecord outMeter = ClassRecord(3);
    // Empty when the block's version carries none.
    std::vector<BYTE> pane;
    std::vector<BYTE> manager;
    // From version 5: the column of the mains' strip shown while the target is the mains.
    int32_t outputIndex = 0;

    static MixerMeterRecord ClassRecord(int32_t stripClass) {
        MixerMeterRecord r;
        r.stripClass = stripClass;
        return r;
    }
    static MixerManagerDefaults DefaultDefaults() {
        MixerManagerDefaults d;
        d.meters = {ClassRecord(1), ClassRecord(1), ClassRecord(2), ClassRecord(3)};
        d.meters[1].tap = 3;
        return d;
    }
};

// A 4-byte length counting the bytes after it, then version 5, lock, target, width mode, the
// console's defaults (its state, three widths, four meter records), the two meter records, the
// pane's settings in a block of their own, the console state after its length and the column.
void WriteInspectorState(const MixerInspectorState& state, std::vector<BYTE>* out);
// S_OK with *state filled and *used the bytes the block took. E_FAIL, *state untouched, for a
// block cut short, a length of less than 8, a version other than 1 to 5 (8 bytes hold lock and
// target only, the oldest form), an inner length past the block's end, a lock other than 0 or 1,
// a width mode outside 0 to 2, meter fields the meters do not take, a pane block of another size,
// console states of another tag or length, or a column outside 0 to kMaxOutputIndex. What the
// console states hold is the manager's to check.
HRESULT ReadInspectorState(const BYTE* data, size_t size, MixerInspectorState* state, size_t* used);
