// The loop files a project's tracks are given by name, brought in as loops by the engine's loop
// file import over the project's clip services: the engine's file references, the document's
// face for them, and new files (a converted copy) named in the document's audio folder.
#pragma once

#include "audio/streams/tracks/Interfaces.h"

class CAudDocument;
class CFileRefTable;
struct IClipDocuments;

class CProjectLoopFiles final : public ILoopFileLoader {
public:
    // All three must outlive the object.
    CProjectLoopFiles(CFileRefTable& table, IClipDocuments& documents, CAudDocument& document);
    CAudClip* LoadLoopFile(LPCWSTR name) override;

    CAudDocument& Document() const { return m_document; }

    // The engine document's tracks bring their loop files in through loader (null: none); FALSE
    // when the document has no graph with tracks' streams.
    static BOOL HandTo(CAudDocument* document, ILoopFileLoader* loader);

private:
    CFileRefTable& m_table;
    IClipDocuments& m_documents;
    CAudDocument& m_document;
};
