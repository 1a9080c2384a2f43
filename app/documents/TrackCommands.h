// Inserting a track as an undoable step: the track is made when the command is.
#pragma once

#include <memory>

#include "commands/UndoAction.h"

class CCmdTrackKill;
class CFenwirthDoc;
class CSeq;
class CUndoComposite;

// A new track under the id at a display position (past the end: at the end): an audio track
// (no MIDI output) or a MIDI track on the first output (on channel 0-15; -1 leaves the strip's
// own; on output port (-1: the first output)), with a first clip when asked. Undo
// takes it out with its clips; redo makes it again. Null when it cannot be made.
std::unique_ptr<CUndoAction> CreateCmdInsertTrack(CSeq* project, LONG id, LONG position, BOOL audio, BOOL withClip,
                                                  LONG channel = -1, LONG port = -1);
// A project whose play state is still unset (0) follows its audio (3) from this step of the group
// on, unless the engine runs it now; undone, the state is unset again. FALSE when nothing was
// claimed (a state set already, the engine busy, no memory: then nothing changed).
BOOL AddAudioPlayStateClaim(CSeq* project, CUndoComposite* group);
// The audio track hears the synth output (an id of the project's rack: -2, -3, ...), which is
// switched on. Null when it cannot (*result: E_INVALIDARG for an output the rack does not have).
std::unique_ptr<CUndoAction> CreateCmdFeedFromSynth(CSeq* project, LONG trackId, LONG outputId, HRESULT* result);
// The name of the Delete Track step ("Delete Track").
constexpr UINT kDeleteTrackStepName = 32785;
// Delete Track as steps of the group: the selected tracks (a track owning a selected clip counts),
// or with none selected the current track, leave the project, the routing of their audio strips
// taken off first and kept, so that the group's undo gives them back playing where they played.
// On a failure the caller reverts the group: the routing taken off is in it.
HRESULT AddTrackDeletion(CFenwirthDoc* doc, CUndoComposite* group, LONG current);
// The same with a Delete Track command made elsewhere (not run yet); *warning (may be null): what
// the command leaves for the user when it fails.
HRESULT AddTrackDeletion(CFenwirthDoc* doc, CUndoComposite* group, std::unique_ptr<CCmdTrackKill> kill,
                         UINT* warning = nullptr);
