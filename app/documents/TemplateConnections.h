// The MIDI parameter connections of a track template's tracks. A template's tracks are written
// from a project that is not live, where no track holds connections, so the export keeps those of
// the tracks it copies in a record of the template's own, under the copies' ids; a merge makes
// them on its copies once they are in.
#pragma once

#include <map>

#include "platform/win/Types.h"

class CSeq;
class CUndoComposite;
struct IEditDocument;

// The connections added to each copied MIDI track of from (the source ids of copied), under its
// copy's id, as into's record; any older record goes. S_FALSE (and no record) when none has any;
// E_OUTOFMEMORY when the record cannot be kept.
HRESULT SaveCopiedConnections(CSeq* from, const std::map<LONG, LONG>& copied, CSeq* into);

// Each connection the record of source names, made on the target track that stands for its own
// (copied: template id to target id; one that did not come is passed over), each as an undo step
// of group. S_FALSE without a record; E_INVALIDARG for a damaged record (nothing made), or the
// failure of a connection that cannot be made (those made before are in group, to be taken back
// with it).
HRESULT MergeTemplateConnections(CSeq* source, const std::map<LONG, LONG>& copied, CSeq* target,
                                 IEditDocument* document, CUndoComposite* group);
