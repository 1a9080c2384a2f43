// One segment of a clip through an offline effect: its audio is read from its file a piece at a
// time, processed, appended to the effect's output file, and the result described as a new
// segment record for the rebuilt clip. Effects that work in place, split-only runs and silent
// segments take shorter roads.
#pragma once

#include <functional>

#include "audio/dxframework/offline/AudFxImp.h"

class CAudFxOutputFile;
class CAudSegment;

// What the step needs of the run around it.
struct AudFxPieceContext {
    CAudFxJob* job = nullptr;          // the work buffer (job->input, its capacity) and format
    BOOL splitOnly = FALSE;            // only count: no file is touched
    LONGLONG* position = nullptr;      // progress position (may be null)
    LONGLONG* total = nullptr;         // progress total, grown by split-only runs (may be null)
    // Asked after each piece with the frames done so far; FALSE stops the step (a cancel).
    std::function<BOOL(LONGLONG done)> progress;
    // The output for a format; null fails the step. Not asked for analysis-only engines.
    std::function<CAudFxOutputFile*(const WAVEFORMATEX&)> output;
    // The clip offset of the segment's first frame, for engines that follow a curve over the
    // clip (job->current is set from it for every piece).
    LONG clipOffset = 0;
};

// The record that replaces the segment: silent (no output), or frames [fileStart,
// fileStart + length) of output.
struct AudFxPieceRecord {
    CAudFxOutputFile* output = nullptr;
    LONG fileStart = 0;
    LONG length = 0;
};

// Processes the segment from *position (relative to its start) to its end; *position is at the
// end afterwards whatever the outcome. FALSE on failure or a stop (the record may then hold a
// partial result, which the caller drops).
BOOL ProcessSegmentPiece(const CAudSegment& segment, CAudFxImp& engine, AudFxPieceContext& context, LONG* position,
                         AudFxPieceRecord* destination);
