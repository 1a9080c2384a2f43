// What a replace-mode recording pass takes away from the older material under it: each range names
// a span of fixed-point ticks and, when no track is armed, the one track it applies to. The wipe is
// made on duplicates of the clips and swapped in as one undo action, so that undo gives back the
// older events and clips as they were.
#pragma once

#include <memory>
#include <set>
#include <vector>

#include "commands/undo/SwappedAction.h"
#include "platform/win/Types.h"

class CDuperSwapper;
class CStream;
class CTrkEvtSelection;

struct CWipeRecRange {
    LONG trackId;
    LONGLONG start;  // fixed-point ticks
    LONGLONG end;    // fixed-point ticks; kOpenEnd until the pass closes it
    static constexpr LONGLONG kOpenEnd = 0x7FFFFFFFLL << 16;
};

enum : LONG { kWipeChanged = 0, kWipeUnchanged = 1, kWipeEmptied = 2 };

// Wipes [start, end) from a stream registered with the record (the duplicate the record edits):
// a MIDI clip loses the events that start inside; an audio clip is trimmed, split or removed;
// envelopes and other kinds are left alone. A stream that becomes empty leaves the project on the
// record's next swap. kWipeChanged, kWipeUnchanged or kWipeEmptied; -1 when a step failed.
LONG WipeStreamRange(CDuperSwapper* record, CStream* stream, LONGLONG start, LONGLONG end);

class CUndoWipe final : public CUndoSwapped {
public:
    // The ranges wiped from the clips of the selection's project, the streams of this pass spared.
    // recordingTracks null: no track is armed and each range goes to its own track; otherwise the
    // ranges go to every track listed. Done when it returns; null with *failed FALSE when nothing
    // lay in the ranges, with *failed TRUE when a step failed (the project then as before).
    static std::unique_ptr<CUndoWipe> Create(CTrkEvtSelection* selection, const std::vector<CWipeRecRange>& ranges,
                                             const std::set<CStream*>& recorded,
                                             const std::vector<LONG>* recordingTracks, BOOL* failed);
    CString GetName() override;

private:
    explicit CUndoWipe(CDuperSwapper* record) : CUndoSwapped(record) {}
};
