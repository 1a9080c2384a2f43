// The legacy bus routing of the program: the buses of an older song are built in the project
// graph of the project's engine document. A project without one (the audio engine closed) gets
// the absent answer, and its audio tracks stay on the first output.
#pragma once

#include "projectfiles/legacy/LegacySong.h"

class CAudDocument;
class CLegacyBuses;
class CProjectGraph;
class CTopologyManager;
class CTrack;

// The track's engine track (and its track bus) made when missing, and the bus played to an older
// project's audio output: topology bus -1 - legacyOutput, or the main output's feeder when there
// is no such bus; one send per legacy aux bus.
HRESULT ConnectTrackToLegacyOutput(CAudDocument* engine, CLegacyBuses* buses, CTrack* track, LONG legacyOutput);

// The track's engine track (and its track bus) made when missing, playing where the track bus of
// storedId, which an older project's stored graph brought back under the id the track had in the
// file, plays: its main output's bus and a send to each bus the stored one sends to, pre- or
// post-fader as there. S_FALSE, with nothing done, when the graph holds no such track bus.
HRESULT ConnectTrackAsStored(CAudDocument* engine, CTopologyManager& manager, CTrack* track, LONG storedId);

class CLegacyBusRouting final : public ILegacyBusRouting {
public:
    // The engine's document behind a project's audio document; null when it has none.
    using EngineDocumentOf = CAudDocument* (*)(CAudDocument* projectDocument);
    explicit CLegacyBusRouting(EngineDocumentOf engineDocument) : m_engineDocument(engineDocument) {}

    HRESULT BeginLegacyBuses(CSeq* project, LONG topologyCount, LONG auxCount) override;
    HRESULT ConnectTrackToLegacyBuses(CTrack* track, LONG legacyOutput) override;
    HRESULT SetLegacyTopologyBus(CSeq* project, LONG index, LPCWSTR name, LONG channels, LONG port) override;
    HRESULT NameLegacyAuxBus(CSeq* project, LONG index, LPCWSTR name) override;
    void EndLegacyBuses(CSeq* project) override;

    // The bus lists of the project's graph; null without one.
    CProjectGraph* GraphOf(CSeq* project) const;
    CLegacyBuses* BusesOf(CSeq* project) const;

private:
    EngineDocumentOf m_engineDocument;
};
