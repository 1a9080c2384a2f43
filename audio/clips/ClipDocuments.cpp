/*
 * Keeps one face per audio document in a map keyed by the document's address, made on first use
 * and handed to the file references as their view of the document. A face sends rate and folder
 * questions to its document and missing-file questions to its owner, and holds the counter used in
 * naming new files. It refers to both without owning either, so Forget must run before a document
 * is destroyed.
 */
#include "audio/clips/ClipDocuments.h"

#include <new>

#include "audio/engine/AudDocument.h"
#include "audio/engine/AudioFileName.h"
#include "audio/engine/EngineError.h"
#include "audio/files/refs/Interfaces.h"

namespace {

// Every missing file skipped, with those after it in the same load.
class CSkipMissingFiles final : public IMissingFileHandler {
public:
    HRESULT AskMissingFile(IFileRefDocument*, std::u16string*, LONG* choice, BOOL) override {
        if (choice) *choice = 2;
        return S_FALSE;
    }
};

}  // namespace

class CClipDocuments::CFace final : public IFileRefDocument {
public:
    CFace(CAudDocument& document, CClipDocuments& owner) : m_document(document), m_owner(owner) {}

    // A document without a rate takes the file's; one with a rate accepts only its own.
    BOOL AcceptSampleRate(DWORD samplesPerSecond) override {
        // The rate is passed on as a signed LONG: 44100 goes through, while 0x80000000 would
        // arrive negative.
        if (samplesPerSecond == 0 || samplesPerSecond > 0x7FFFFFFFu) return FALSE;
        return m_document.SetSampleRate(LONG(samplesPerSecond), FALSE);
    }
    std::u16string GetAudioFolder() override { return m_document.GetDataFolder(); }
    // The owner is asked at each call, so SetSkipMissingFiles also takes effect for faces already
    // handed out.
    IMissingFileHandler* GetMissingFileHandler() override { return m_owner.CurrentHandler(); }

    // The document's file-name counter: it only grows.
    LONG m_nameCounter = 0;

private:
    CAudDocument& m_document;
    CClipDocuments& m_owner;
};

CClipDocuments::CClipDocuments(IMissingFileHandler* missing) : m_missing(missing) {}

CClipDocuments::~CClipDocuments() = default;

CClipDocuments::CFace* CClipDocuments::FaceOf(CAudDocument* document) {
    if (!document) return nullptr;
    auto it = m_faces.find(document);
    if (it != m_faces.end()) return it->second.get();
    std::unique_ptr<CFace> face(new (std::nothrow) CFace(*document, *this));
    if (!face) return nullptr;
    CFace* made = face.get();
    m_faces.emplace(document, std::move(face));
    return made;
}

IFileRefDocument* CClipDocuments::GetFileRefDocument(CAudDocument* document) { return FaceOf(document); }

BOOL CClipDocuments::MakeAudioFileName(CAudDocument* document, LONG kind, LONG, std::u16string* path) {
    if (!path) return EngineFail(E_INVALIDARG), FALSE;
    CFace* face = FaceOf(document);
    if (!face) return EngineFail(document ? E_OUTOFMEMORY : E_INVALIDARG), FALSE;
    AudioFileNameRequest request;
    request.kind = kind;
    *path = ::MakeAudioFileName(*document, request, &face->m_nameCounter);
    if (path->empty()) return EngineFail(E_FAIL), FALSE;
    return TRUE;
}

// A face left behind would refer to a destroyed document, and a new document at the same address
// would be given that old face with its name counter.
void CClipDocuments::Forget(CAudDocument* document) { m_faces.erase(document); }

IMissingFileHandler* CClipDocuments::CurrentHandler() {
    static CSkipMissingFiles skip;
    return m_skipMissing ? &skip : m_missing;
}
