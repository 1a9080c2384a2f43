/*
 * Decodes a file into new clips of the engine's document, and finds the transients of a clip. An
 * import first resolves the caller's document to the engine's, then lends the decoder a set of
 * helpers that live on the stack for that one call: renderers, file namer and progress. Clips
 * reach the caller's list only once the whole import has succeeded. Both methods append to the
 * caller's vectors without clearing them.
 */
#include "app/ProjectAudioEvents.h"

#include <string>

#include "app/ProgramIdentity.h"
#include "audio/clips/AudClip.h"
#include "audio/clips/AudFileConverter.h"
#include "audio/clips/ClipComposition.h"
#include "audio/dxframework/offline/ClipTransients.h"
#include "audio/engine/AudConfig.h"
#include "audio/engine/AudDocument.h"
#include "audio/engine/AudioFileName.h"
#include "audio/engine/EngineError.h"
#include "audio/files/WaveFileIo.h"
#include "audio/files/export/ExportRendererFactory.h"
#include "audio/mediagraph/DecodedImport.h"

namespace {

// The decoded files are new files of the document's audio folder, named after the file (each
// channel's with its speaker in front).
class CDecodedFileNamer final : public IAudFileNamer {
public:
    CDecodedFileNamer(CAudDocument& document, LONG* counter) : m_document(document), m_counter(counter) {}
    BOOL MakeAudioFileName(const std::u16string& baseName, std::u16string* path) override {
        if (!path) return FALSE;
        AudioFileNameRequest request;
        request.projectName = baseName.c_str();
        *path = ::MakeAudioFileName(m_document, request, m_counter);
        return path->empty() ? FALSE : TRUE;
    }

private:
    CAudDocument& m_document;
    LONG* m_counter;
};

}  // namespace

BOOL CProjectAudioEvents::ImportDecodedAudioFile(CAudDocument* document, const WCHAR* path, LONG bits, BOOL perChannel,
                                                 std::vector<CAudEvent*>* out) {
    CAudDocument* engine = Engine(document);
    if (!out || !path || !*path || !engine) return EngineFail(E_INVALIDARG), FALSE;
    // Both are null when the object was made with the two-argument constructor, so such an object
    // forwards requests but refuses to decode.
    if (!m_composition || !m_table) return EngineFail(E_NOTIMPL), FALSE;
    IFileRefDocument* files = m_composition->Documents().GetFileRefDocument(engine);
    if (!files) return EngineFail(E_INVALIDARG), FALSE;
    ExportRendererServices rendering;
    rendering.files.settings = WaveFileSettingsFrom(engine->AudSettings());
    // The decoded files report to the document they are written for.
    rendering.files.errorUI = engine->GetErrorSink();
    rendering.files.identity = ProgramBroadcastWaveIdentity();
    CExportRendererFactory renderers(rendering);
    CDecodedFileNamer names(*engine, &m_nameCounter);
    CEngineImportProgress progress(engine->GetProgressSink());
    DecodedImportServices services;
    services.renderers = &renderers;
    services.rate = DWORD(engine->GetSampleRate());
    services.names = &names;
    services.table = m_table;
    services.document = files;
    services.archive = &m_composition->Archive();
    services.progress = &progress;
    // 0: the file's own depth, which the decoder gives as 24 bits at most.
    const WORD depth = WORD(bits >= 16 && bits <= 32 ? bits : 24);
    std::vector<CAudClip*> clips;
    const HRESULT hr = ImportDecodedAudio(services, path, &clips, 64, depth, perChannel, nullptr);
    if (FAILED(hr)) {
        // Clips made before the failure are still owned here, so they are deleted and out stays as
        // it was.
        for (CAudClip* c : clips) delete c;
        return FALSE;
    }
    // From here the caller owns the clips, as raw pointers.
    for (CAudClip* c : clips) out->push_back(c);
    // An import that succeeds without yielding a clip is still reported as a failure.
    return clips.empty() ? (EngineFail(E_FAIL), FALSE) : TRUE;
}

BOOL CProjectAudioEvents::DetectTransients(CAudEvent* audioEvent, std::vector<LONG>* positions,
                                           std::vector<float>* strengths) {
    auto* clip = dynamic_cast<CAudClip*>(audioEvent);
    if (!clip || !positions || !strengths) return FALSE;
    // The analysis needs the loop data in memory; it is prepared only when not already there.
    if (!clip->IsLoopDataResident() && !clip->PrepareLoopData(FALSE, nullptr)) return FALSE;
    FWArray<long> at(16), strength(16);
    // Success codes other than S_OK are refused too, and nothing has been appended by then.
    if (DetectClipTransients(*clip, &at, &strength, nullptr) != S_OK) return FALSE;
    // Stops at the shorter array, so positions and strengths grow by the same number and stay
    // paired by index.
    for (int i = 0; i < at.GetCount() && i < strength.GetCount(); ++i) {
        positions->push_back(LONG(at.GetAt(i)));
        strengths->push_back(TransientStrengthAt(strength, i));
    }
    return TRUE;
}
