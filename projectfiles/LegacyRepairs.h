// Repairs after an older or foreign file is read: tracks that repeated their first clip a number
// of times get the repeats as clips, and the audio events of the older audio model get velocities
// of the current scale. Both run while the load context is still set (ProjectLoadContext.h).
#pragma once

#include "platform/win/Types.h"

class CSeq;

// Count meaning "repeat to the end of the song".
inline constexpr LONG kLoopToEnd = 9999;

// Each (track, count) of the load context's loop counts, count above 1, repeats the track's first
// clip: copies follow it measure-aligned on the same track, up to the loop limit (the song's last
// measure, at least 250); a count reaching past the limit is cut there and the context's loopsCut
// set (warning 10). A copy that cannot be made sets *status to 0; the others are still made.
void ExpandLegacyTrackLoops(CSeq* project, LONG* status);

// Every audio event of every track gets its velocity in the current scale, the track's strip
// volume and velocity offset taken into it; a track that held audio events gets volume 1.0. A
// store shared by linked clips is converted once. *status 0 when the project holds audio events but
// no audio document.
void ConvertLegacyAudioVelocities(CSeq* project, LONG* status);
// One velocity: v of the older scale, vol the strip volume as 0..127, off the velocity offset.
LONG ConvertLegacyAudioVelocity(LONG velocity, LONG vol, LONG off);

// Clips come back in file order; every track's list keeps them by start. With specialTrack, of
// several tracks carrying the special-track flag the one with the special id (else the lowest id)
// keeps it, the others lose it and their names.
void SortTrackClipsAfterLoad(CSeq* project, BOOL specialTrack);

// A file that describes no automation document of the current form (an older or foreign file)
// leaves the project's one to start new: its InitNew, which answers E_UNEXPECTED when the reader
// loaded it. *status 1 when that fails otherwise. A project without an automation document, or one
// that keeps no persisted state, has nothing to start.
void ResetAudioDocumentForImport(CSeq* project, LONG* status);
