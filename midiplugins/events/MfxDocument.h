// The document a MIDI plug-in asks its host for: a project of its own, made like the host's but
// empty, with its own time server; a song file can be read into it, and it hands out a track's
// events in a queue and read-only views of its tempo, meter and marker maps.
#pragma once

#include "model/engine/MfxInterfaces.h"

class CSeq;

// A new document with one reference, made like the given project (null: a document without a
// project, answering E_FAIL wherever it needs one); null when memory runs out.
IMfxDocument* CreateMfxDocument(CSeq* like);
// The document's own project (null for another object or a document without one).
CSeq* GetMfxDocumentProject(IMfxDocument* document);
