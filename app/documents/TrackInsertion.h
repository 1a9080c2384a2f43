// Inserting one track into a project as steps of the caller's undo group: the track made under an
// id the caller took from the project's allocator, put at a place of the row order of tracks and
// folders, joined to a folder, given its default colour, unmuted and made the current track. The
// routines never file the group; on a failure they take back the group's steps and answer FALSE,
// and the group stays the caller's.
#pragma once

#include "platform/win/Types.h"

class CFenwirthDoc;
class CTrack;
class CUndoComposite;

// The next free track id of the document's project (consumed); -1 when it cannot give one.
LONG AllocateTrackId(CFenwirthDoc* document);

// A MIDI track on port output (>= 0) or an audio track (output < 0), in front of the track at
// index (the track count: after the last). placeOnly FALSE: it joins the folder of the track it
// goes in front of, or folderId when one is given (a folder with no member left takes it at its
// own row, wherever index points); TRUE: it joins no folder, and a folderId only
// puts it at that folder's row. A MIDI track's channel 0-15 (-1: its own) comes with it again on
// redo; withClip gives the track its first clip stream.
BOOL InsertTrack(CFenwirthDoc* document, CUndoComposite* group, LONG newId, LONG index, LONG output, BOOL placeOnly,
                 LONG folderId, CTrack** out, LONG channel = -1, BOOL withClip = FALSE);
// Where a track made into the folder goes: in front of its first member, else in front of the
// first track after it, else 0; -1 for no such folder.
LONG FolderInsertIndex(CFenwirthDoc* document, LONG folderId);
// The second half of InsertTrack for a track just made under newId.
BOOL PlaceNewTrack(CFenwirthDoc* document, CUndoComposite* group, LONG newId, LONG folderId, LONG index, BOOL placeOnly,
                   CTrack** out);
