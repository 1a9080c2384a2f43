// The clips as the program composes them over the open engine's file references: the project's
// clip chunk, the audio documents' faces and the model's audio event services served by both,
// and the project body's audio data (a u32 flag, 1 when a clip chunk follows) written and read
// through them. Made once the file references are attached, destroyed before they are detached;
// user-interface thread only.
#pragma once

#include <cstddef>

#include "audio/clips/ClipChunk.h"
#include "audio/clips/ClipDocuments.h"
#include "audio/clips/ClipEventServices.h"

struct IStream;
class CAudEvent;

class CClipComposition {
public:
    // table: the open engine's file references; missing: asked about files a loading project
    // cannot find (may be null); devices: that engine, whose record takes become clips (null:
    // none are taken). All must outlive the composition.
    CClipComposition(CFileRefTable& table, IMissingFileHandler* missing, const IWaveDevOwner* devices = nullptr);
    ~CClipComposition() = default;
    CClipComposition(const CClipComposition&) = delete;
    CClipComposition& operator=(const CClipComposition&) = delete;

    // What the model is handed for its audio events.
    IAudEventServices& Events() { return m_events; }
    CClipChunkArchive& Archive() { return m_archive; }
    CClipDocuments& Documents() { return m_documents; }

    // Writes the flag at the stream's position and, when there are events, the chunk of their
    // sets (a set shared by several is written once); the events' records written afterwards
    // name those sets. E_INVALIDARG for a null event or one that is not a clip (nothing written).
    HRESULT SaveClipData(IStream* stream, CAudEvent* const* events, size_t count);
    // Reads the flag and the chunk that follows it for the document, leaving the stream just past
    // the chunk; the events' records read afterwards take their sets from it. A failure keeps
    // the sets of the previous load. A project without audio needs no document; one with clips
    // gets E_INVALIDARG without a document: its files could not be opened, and saving the project
    // again would lose them.
    HRESULT LoadClipData(IStream* stream, CAudDocument* document);

private:
    CClipChunkArchive m_archive;
    CClipDocuments m_documents;
    CClipEventServices m_events;
};
