/*
 * Gives export renderers their settings, file names and clips, tied to the render engine's current
 * document. CreateFileRenderer passes a fresh Services result to a factory; that result points
 * back to this object, through which names and clips are then requested. The document is looked up
 * anew on each request, so a name and a later clip can concern different documents if the current
 * one changes between them.
 */
#include "app/ExportRenderers.h"

#include <string>

#include "app/ProjectGraphParts.h"
#include "audio/engine/AudConfig.h"
#include "audio/engine/AudDocument.h"
#include "audio/engine/AudioFileName.h"
#include "audio/engine/EngineRoot.h"
#include "audio/engine/RenderEngine.h"
#include "audio/engine/Silence.h"
#include "model/AudEvent.h"
#include "model/Seq.h"
#include "model/engine/AudEventServices.h"
#include "model/engine/ProjectServices.h"

CAudDocument* CAppExportRenderers::CurrentDocument() const {
    CRenderEngineRef render(m_renderGate);
    CAudDocument* doc = nullptr;
    if (!render || FAILED(render->GetDocument(&doc))) return nullptr;
    return doc;
}

ExportRendererServices CAppExportRenderers::Services() {
    ExportRendererServices services;
    const CAudConfig& settings = m_settings;
    services.files.errorSinks = m_errors;
    services.files.settings = WaveFileSettingsFrom(settings);
    // Eight bytes a sample means a 64-bit mix. The renderer and the file settings get the same
    // flag, so both agree on the sample width.
    services.mix64 = MixSampleBytes(m_mixWidth) == 8;
    services.files.settings.mix64 = services.mix64;
    services.files.identity = m_identity;
    services.ditherAlgorithm = settings.m_ditherAlgorithm;
    services.names = this;
    services.clips = this;
    return services;
}

HRESULT CAppExportRenderers::CreateFileRenderer(LONG type, IGraphFileRenderer** renderer) {
    CExportRendererFactory factory(Services());
    return factory.CreateFileRenderer(type, renderer);
}

HRESULT CAppExportRenderers::MakeUniqueFileName(LPCWSTR prefix, LPCWSTR extension, CString* name) {
    if (!name) return E_POINTER;
    CAudDocument* doc = CurrentDocument();
    if (!doc) return E_ACCESSDENIED;
    // A project not saved yet has no folder of its own: the engine's audio data folder holds it.
    const WCHAR* folder = doc->GetDataFolderOrEngine();
    // An empty folder string means there is nowhere to put the file, so no name is made.
    if (!folder[0]) return E_ACCESSDENIED;
    std::u16string path;
    // The name is built in a local string, so the caller's string stays unchanged on failure.
    HRESULT hr = MakeTempFileName(*doc, &path, prefix, extension, folder, SystemTempNameClock());
    if (FAILED(hr)) return hr;
    *name = path.c_str();
    return S_OK;
}

// The unnamed WORD argument, the bits per sample, has no effect here. On success the caller
// receives the new event; after the pointer check, every failure leaves the output null.
HRESULT CAppExportRenderers::CreateClipFromFile(LPCWSTR path, WORD, CAudEvent** clip) {
    if (!clip || !path) return E_POINTER;
    *clip = nullptr;
    CSeq* project = m_tracks.ProjectOf(CurrentDocument());
    IAudEventServices* events = project ? project->GetServices().audioEvents : nullptr;
    if (!events) return E_ACCESSDENIED;
    CAudEvent* made = events->CreateAudEvent();
    if (!made) return E_OUTOFMEMORY;
    // The event's one segment covers the whole file, at the file's own sample format.
    if (!events->FindFileRefByName(made, project->GetAudioDocument(), path)) {
        // The event has not been handed out yet, so it is deleted here or it would leak.
        delete made;
        return E_FAIL;
    }
    *clip = made;
    return S_OK;
}
