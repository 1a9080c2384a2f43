// The engine's audio documents as the clips and the file references use them: each document's
// sample rate, audio folder and missing-file question as the references' document face, and the
// names of new audio files in its folder. User-interface thread only.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "audio/clips/Interfaces.h"

struct IMissingFileHandler;

class CClipDocuments final : public IClipDocuments {
public:
    // missing: asked about the files a loading project cannot find; null: they stay missing.
    // It must outlive the object.
    explicit CClipDocuments(IMissingFileHandler* missing);
    ~CClipDocuments();
    CClipDocuments(const CClipDocuments&) = delete;
    CClipDocuments& operator=(const CClipDocuments&) = delete;

    // The same face for the same document while it lives; null for none.
    IFileRefDocument* GetFileRefDocument(CAudDocument* document) override;
    // A recording, consolidated or processed clip's wave file (kinds 2 to 5) named after the
    // project and the kind. The engine's tracks carry no names, so trackId names nothing yet.
    BOOL MakeAudioFileName(CAudDocument* document, LONG kind, LONG trackId, std::u16string* path) override;
    // Before a document is destroyed: its face goes with it.
    void Forget(CAudDocument* document);
    // While on, nobody is asked about a file a loading project cannot find: each is skipped, as
    // the answer to skip every missing file leaves it (a reference already open under its name
    // is shared, any other stays missing). For a load the user did not ask for.
    void SetSkipMissingFiles(BOOL skip) { m_skipMissing = skip ? TRUE : FALSE; }

private:
    class CFace;
    CFace* FaceOf(CAudDocument* document);

    // The handler the faces hand out now.
    IMissingFileHandler* CurrentHandler();

    IMissingFileHandler* m_missing;
    BOOL m_skipMissing = FALSE;
    std::map<CAudDocument*, std::unique_ptr<CFace>> m_faces;
};
