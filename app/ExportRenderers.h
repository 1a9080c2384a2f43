// The export renderers as the program makes them for the project graphs: each renderer gets the
// engine's settings as they stand when it is made (wave file settings, mixing width, dither),
// names its unnamed files in the current audio document's data folder, and turns a finished
// file into a clip of the project that holds the current document.
#pragma once

#include "audio/files/export/ExportRendererFactory.h"

class CProjectTrackStates;
struct IWaveFileErrorSinks;
class CAudConfig;
class CMixWidth;
class CRenderGate;
class CAudDocument;

class CAppExportRenderers final : public IFileRendererFactory, public IExportFileNames, public IExportClipMaker {
public:
    // tracks: the engine documents' projects; errors: where wave files report (may be null);
    // mixWidth: the width the engine mixes at, which the files are written from (null: 32).
    // identity: names the program in the files' Broadcast Wave records. settings: the engine's
    // "Aud" settings, whose file settings and dither the renderers take as they are made.
    // renderGate: the gate of the engine whose current document the files belong to (null: none).
    CAppExportRenderers(CProjectTrackStates& tracks, IWaveFileErrorSinks* errors, const CAudConfig& settings,
                        const CMixWidth* mixWidth = nullptr, const CBroadcastWaveIdentity& identity = {},
                        const CRenderGate* renderGate = nullptr)
        : m_tracks(tracks), m_errors(errors), m_settings(settings), m_mixWidth(mixWidth), m_identity(identity),
          m_renderGate(renderGate) {}
    CAppExportRenderers(const CAppExportRenderers&) = delete;
    CAppExportRenderers& operator=(const CAppExportRenderers&) = delete;

    HRESULT CreateFileRenderer(LONG type, IGraphFileRenderer** renderer) override;
    // In the current document's data folder, or the engine's while it has none; E_ACCESSDENIED
    // while no audio document is current.
    HRESULT MakeUniqueFileName(LPCWSTR prefix, LPCWSTR extension, CString* name) override;
    // A new audio event over the whole file, through the audio-event services of the project
    // whose document is current; E_ACCESSDENIED without one, E_FAIL when the file cannot be opened.
    HRESULT CreateClipFromFile(LPCWSTR path, WORD bitsPerSample, CAudEvent** clip) override;

    // What a renderer made now is made with.
    ExportRendererServices Services();

private:
    // The render engine's current document; null while none is or the engine is closed.
    CAudDocument* CurrentDocument() const;
    CProjectTrackStates& m_tracks;
    IWaveFileErrorSinks* m_errors;
    const CAudConfig& m_settings;
    const CMixWidth* m_mixWidth;
    CBroadcastWaveIdentity m_identity;
    const CRenderGate* m_renderGate;
};
