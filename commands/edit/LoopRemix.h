// The one undoable command behind every edit of a loop clip's settings: looping and tempo
// following, beats, tempo and pitch, the slice markers, each slice's gain, pan and tuning, and
// the clip properties page's batch. The edit is made on the undo record's copy of the clip, so
// undo and redo are swaps.
#pragma once

#include "commands/FenwCommand.h"
#include "platform/mfc/String.h"

class CStream;
class CUndoHistory;

struct LoopRemixParams {
    BOOL tempoFollow = FALSE;
    BOOL looping = FALSE;
    BOOL loopFlag = FALSE;  // kept in the loop settings as given (the loop follows the project's pitch)
    BOOL midiClip = FALSE;
    LONG beats = 0;
    double tempo = 0.0;
    LONG loopOption = 0;    // kept as given (the loop's root note)
    double pitchRatio = 0.0;
    float sliceGain = 1.0f;
    float slicePan = 0.5f;
    LONG sliceTranspose = 0;
    double sliceFineTune = 0.0;
    LONG sliceIndex = -1;
    LONG slicingMode = 0;
    LONG slicingSensitivity = 0;
    LONG markerIndex = -1;
    LONGLONG position = -1;   // fixed-point ticks
    LONGLONG offsetTime = -1;
    LONGLONG length = -1;
    CString name;
};

enum LoopRemixMode : LONG {
    kAddSliceMarker = 0, kRemoveSliceMarker, kDisableSliceMarker, kRestoreSliceMarker, kMoveSliceMarker,
    kResetSliceMarkers, kSetLoopWindow, kSetLoopLength, kSetTempoFollow, kSetLooping, kSetLoopFlag, kSetLoopBeats,
    kSetLoopOption, kSetLoopTempo, kSetLoopPitch, kSetSliceGain, kSetSlicePan, kSetSlicing, kSetSliceTranspose,
    kSetSliceFineTune, kApplyClipProperties, kLoopRemixModes
};

class CCmdLoopRemix final : public CFenwCommand {
public:
    CCmdLoopRemix(CStream* clip, LONG mode, const LoopRemixParams& params) : m_clip(clip), m_mode(mode), m_p(params) {}
    UINT GetCommandId() override { return 0; }
    CString GetName() override;
    BOOL HasCustomSnapshot() override { return TRUE; }
    BOOL CanAudition() override { return FALSE; }
    BOOL Undo() override;
    BOOL Redo() override;

    // The mode run on the clip and filed in the history; FALSE, nothing changed and nothing
    // filed, when the clip cannot take it or the mode changes nothing.
    static BOOL Perform(CTrkEvtSelection* selection, CUndoHistory& history, CStream* clip, LONG mode,
                        LoopRemixParams params);
    // The same edit done but not filed: the caller owns the command and files it (in a group of
    // one user operation, say). Null, nothing changed, when the clip cannot take the mode.
    static CCmdLoopRemix* Run(CTrkEvtSelection* selection, CStream* clip, LONG mode, LoopRemixParams params);

protected:
    BOOL Prepare(CTrkEvtSelection* selection, CDuperSwapper* record) override;
    BOOL Execute(CTrkEvtSelection* work) override;

private:
    BOOL ExecuteMode(CStream* s);
    void AfterSwap();

    CStream* m_clip;
    CStream* m_work = nullptr;
    LONG m_mode;
    LoopRemixParams m_p;
};
