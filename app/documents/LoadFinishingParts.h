// What the end of a project's load and the audio chunks of an older song read of the program's
// audio engine: the engine document's track list and each track's aux sends, the clip lists that
// the audio bridge rebuilds in time order from the model, the engine document's automation (an
// older file's groups move there from track positions to ids, a connection of no target holding
// the place of groups without one), and the track buses' connections taken up afterwards. What
// the engine does not hold yet (the segments' file formats, the audio layers' chunk readers)
// answers absent, logged once.
#pragma once

#include "model/LoadFinishing.h"
#include "projectfiles/legacy/LegacyAudio.h"

class CAudDocument;
class CProjectAudioBridge;
class CProjectGraph;

// The engine's document behind a project's audio document; null when it has none.
using EngineDocumentOfProject = CAudDocument* (*)(CAudDocument* projectDocument);

class CProgramLoadFinishing final : public ILoadFinishingEngine {
public:
    explicit CProgramLoadFinishing(EngineDocumentOfProject engineDocument) : m_engineDocument(engineDocument) {}
    // The document's engine tracks by id; each track bus's outputs after the first are its sends.
    // Clip channels and segments are not listed (the engine keeps no segment formats).
    HRESULT GetDocumentTracks(CSeq* project, std::vector<LoadFinishTrack>* tracks) override;
    // The bridge rebuilds the track's list from the model's clips, which it takes in time order.
    HRESULT SortTrackClips(CSeq* project, LONG trackId) override;
    HRESULT GetAutomationDocument(CSeq* project, IUnknown** document) override;
    HRESULT CreateHoldingConnection(CSeq* project, IUnknown* document, IParamConnection** holding) override;
    // The track buses made while an older file loaded join their groups now.
    HRESULT RefreshNodes(CSeq* project) override;
    // The legacy bus lists of the project graph as this load left them.
    HRESULT GetLegacyBusIds(CSeq* project, std::vector<LONG>* topology, std::vector<LONG>* aux) override;
    // The project graph's main buses: a pan stage unless surround, and the hardware output input
    // each main output feeds.
    HRESULT GetMainBuses(CSeq* project, LoadFinishMainBuses* buses) override;

private:
    // The project graph of the project's engine document; null when it has none or it is gone.
    CProjectGraph* Graph(CSeq* project) const;

    EngineDocumentOfProject m_engineDocument;
};

// The audio chunks' readers: the audio events take their offsets, the engine document the engine
// pairs, the track resync goes to the audio bridge; the rest are absent.
class CProgramLegacyAudioReaders final : public ILegacyAudioReaders {
public:
    HRESULT LoadAudioClip(CStream* clip, LONG eventIndex, IStream* file, CTrack* scratch) override;
    HRESULT KeepScratchTrack(CSeq* project, CTrack* scratch) override;
    HRESULT SetLegacyOffset(CAudEvent* audioEvent, LONG value) override;
    // The engine document's legacy ids take the pair; past 65,536 different ones a song's further
    // pairs are passed over (S_FALSE, logged once), so a damaged count cannot fill the memory.
    HRESULT SetLegacyPair(CSeq* project, DWORD a, DWORD b) override;
    HRESULT BeginWaveBatch(CSeq* project) override;
    HRESULT ReadWaveData(CAudEvent* audioEvent, IStream* file) override;
    HRESULT CommitWaveBatch(CSeq* project) override;
    void AbortWaveBatch(CSeq* project) override;
    HRESULT LoadEngineState(CSeq* project, IStream* file) override;
    HRESULT LoadEffects(CSeq* project, IStream* file, BOOL versioned, LONG* status) override;
    HRESULT LoadTopologyEffects(CSeq* project, IStream* file, BOOL versioned, LONG* status) override;
    HRESULT LoadRemoteControl(CSeq* project, IStream* file, LONG* status) override;
    // Every track's clip list rebuilt from the model as it stands.
    HRESULT SyncAllTracks(CSeq* project) override;
    HRESULT ReferEmbeddedWave(CSeq* project, CAudEvent* audioEvent, LPCWSTR songPath, ULONGLONG position) override;
};

// The project's audio bridge as the program makes it; null for another or none.
CProjectAudioBridge* ProgramAudioBridge(CSeq* project);
