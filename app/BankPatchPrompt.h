// The bank/patch prompt: a patch-change event edited in the bank/patch dialog for the output
// of its track, and the document command that puts one at the now time.
#pragma once

#include "platform/win/Types.h"

class CEvent;
class CFenwirthMFCDoc;
class CSeq;
class CWnd;

// The dialog for the track's output and channel (the event's channel when the track has no
// fixed one), preset with the event's method, bank and patch; OK copies them back: TRUE. FALSE
// for a track that is not there or Cancel, the event untouched.
BOOL EditBankPatch(CSeq* project, LONG trackId, CEvent* event, CWnd* parent);
// On the current track when it takes MIDI events: at time 0 the track's own bank and patch
// change, else a patch-change event goes into the clip there (a new one when none is); one undo
// step either way, and nothing when the dialog is cancelled.
void InsertBankPatchAtNow(CFenwirthMFCDoc* doc);
