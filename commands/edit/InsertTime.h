// Insert Time opens a gap at a time: clips, events and track envelopes at or after it move later
// by the amount (measures, ticks, seconds or SMPTE frames), and, when asked, the tempo changes,
// the meter/key changes and the markers too. A clip that reaches over the time is cut there and
// its later part moves. One undo step; an amount that makes no gap changes nothing.
#pragma once

#include <vector>

#include "commands/FenwCommand.h"

class CSeq;
class CStream;

enum : UINT { kCmdInsertTime = 33055 };

struct InsertTimeOptions {
    LONGLONG at = 0;  // fixed-point ticks
    LONG amount = 0;
    LONG units = 0;  // 0 measures, 1 ticks of the project's timebase, 2 seconds, 3 SMPTE frames
    BOOL eventsAndClips = TRUE;
    BOOL markers = FALSE;
    BOOL meters = FALSE;
    BOOL tempos = FALSE;
    BOOL moveLockedMarkers = FALSE;
};

// The gap in fixed-point ticks the options open in the project, measured at the insertion time;
// 0 for an amount of 0 or unknown units. Measures take the meter in effect just before the
// insertion time.
LONGLONG ComputeInsertedLength(CSeq* project, const InsertTimeOptions& options);

class CCmdInsertTime final : public CFenwCommand {
public:
    // cropMidi: a MIDI clip cut in two keeps all its events in both parts (their windows divide
    // them) instead of each part keeping its own.
    CCmdInsertTime(const InsertTimeOptions& options, BOOL cropMidi) : m_options(options), m_cropMidi(cropMidi) {}
    UINT GetCommandId() override { return kCmdInsertTime; }
    BOOL HasCustomSnapshot() override { return TRUE; }
    BOOL CanAudition() override { return FALSE; }
    LONGLONG GetInsertedLength() const { return m_length; }

protected:
    BOOL Prepare(CTrkEvtSelection* selection, CDuperSwapper* record) override;
    BOOL Execute(CTrkEvtSelection* work) override;

private:
    BOOL MoveStream(CStream* clip);
    BOOL SplitClip(CStream* clip);

    InsertTimeOptions m_options;
    BOOL m_cropMidi;
    LONGLONG m_length = 0;
    std::vector<CStream*> m_clips;
};
