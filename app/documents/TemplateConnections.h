// The MIDI parameter connections of a track template's tracks. A template's tracks are written
// from a project that is not live, where no track holds connections, so the export keeps those of
// the tracks it copies in a record of the template's own, under the copies' ids; a merge makes
// them on its copies once they are in, and so does an open of the template as a project.
#pragma once

#include <map>

#include "platform/win/Types.h"

class CSeq;
class CUndoComposite;
struct IEditDocument;

// The connections added to each copied MIDI track of from (the source ids of copied), under its
// copy's id and with their groups' values and mapped ranges, as into's record; any older record
// goes. S_FALSE (and no record) when none has any; E_OUTOFMEMORY when the record cannot be kept.
HRESULT SaveCopiedConnections(CSeq* from, const std::map<LONG, LONG>& copied, CSeq* into);

// Each connection the record of source names, and each one the file of a project read aside gave
// its tracks, made on the target track that stands for its own (copied: source id to target id;
// one that did not come is passed over) with the value its group had, each as an undo step of
// group. S_FALSE when there are none; E_INVALIDARG for a damaged record (nothing made), or the
// failure of a connection that cannot be made (those made before are in group, to be taken back
// with it).
HRESULT MergeTemplateConnections(CSeq* source, const std::map<LONG, LONG>& copied, CSeq* target,
                                 IEditDocument* document, CUndoComposite* group);

// A template opened as a project: the connections its record names made on its own tracks, with
// their values (no undo step: the project has just been read). S_FALSE without a record;
// E_INVALIDARG for a damaged one, nothing made.
HRESULT MakeOpenedConnections(CSeq* project);

// Before a save of a project that holds a readable record: the record written again from its
// tracks' connections as they are now (it goes when none is left), so that it neither brings back
// one taken off nor forgets one added. S_FALSE, nothing changed, without a readable record.
HRESULT RefreshConnectionRecord(CSeq* project);
