/*
 * Loads a loop file by name for one document and hands such a loader to the document's tracks.
 * LoadLoopFile gathers the file table, the document's file references, a namer and the sample rate
 * into one set of services and runs an import over them. HandTo works separately, going from the
 * document through its graph to the track source that takes the loader.
 */
#include "app/documents/ProjectLoopFiles.h"

#include "audio/clips/AudFileConverter.h"
#include "audio/clips/Interfaces.h"
#include "audio/engine/AudDocument.h"
#include "audio/engine/EngineError.h"
#include "audio/files/refs/FileRef.h"
#include "audio/graph/project/ProjectGraph.h"
#include "audio/streams/tracks/GraphSource.h"
#include "audio/streams/tracks/LoopFileImport.h"

namespace {

// A converted copy of a loop file is a processed clip's file of the document.
class CDocumentNamer final : public IAudFileNamer {
public:
    CDocumentNamer(IClipDocuments& documents, CAudDocument& document) : m_documents(documents), m_document(document) {}
    // The name passed in is ignored; the path comes from the document services alone.
    BOOL MakeAudioFileName(const std::u16string&, std::u16string* path) override {
        return m_documents.MakeAudioFileName(&m_document, 4, -1, path);
    }

private:
    IClipDocuments& m_documents;
    CAudDocument& m_document;
};

}  // namespace

CProjectLoopFiles::CProjectLoopFiles(CFileRefTable& table, IClipDocuments& documents, CAudDocument& document)
    : m_table(table), m_documents(documents), m_document(document) {}

CAudClip* CProjectLoopFiles::LoadLoopFile(LPCWSTR name) {
    IFileRefDocument* files = m_documents.GetFileRefDocument(&m_document);
    // The comma makes null the returned value once EngineFail has been given E_UNEXPECTED.
    if (!files) return EngineFail(E_UNEXPECTED), nullptr;
    // Declared ahead of the import because the services carry its address; it lives only for this
    // call.
    CDocumentNamer names(m_documents, m_document);
    LoopFileImportServices services;
    services.fileSys = &m_table.FileSys();
    services.names = &names;
    services.table = &m_table;
    services.document = files;
    // The document's rate as it stands now (the first file a document takes may set it).
    services.rate = LONG(m_document.GetSampleRate());
    CLoopFileImport import(services);
    return import.LoadLoopFile(name);
}

BOOL CProjectLoopFiles::HandTo(CAudDocument* document, ILoopFileLoader* loader) {
    // A null pointer or a failed cast at any step ends in FALSE with nothing set, while a null
    // loader still returns TRUE when the source exists.
    auto* graph = document ? dynamic_cast<CProjectGraph*>(document->GetGraph()) : nullptr;
    auto* source = graph ? dynamic_cast<CTrackGraphSource*>(graph->Manager().GetAudioSource()) : nullptr;
    if (!source) return FALSE;
    source->SetLoopFileLoader(loader);
    return TRUE;
}
