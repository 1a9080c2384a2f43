#include "app/documents/LegacyBusRouting.h"

#include "app/documents/BusCommands.h"
#include "audio/engine/AudDocument.h"
#include "audio/graph/bus/AudioBus.h"
#include "audio/graph/topology/BusQueries.h"
#include "audio/graph/topology/BusRouting.h"
#include "audio/graph/project/ProjectGraph.h"
#include "audio/graph/topology/LegacyBuses.h"
#include "model/Seq.h"
#include "model/Track.h"

CProjectGraph* CLegacyBusRouting::GraphOf(CSeq* project) const {
    CAudDocument* engine = m_engineDocument && project ? m_engineDocument(project->GetAudioDocument()) : nullptr;
    // A document of an engine that has closed has no graph to build in.
    if (engine && engine->IsEngineGone()) engine = nullptr;
    return engine ? dynamic_cast<CProjectGraph*>(engine->GetGraph()) : nullptr;
}

CLegacyBuses* CLegacyBusRouting::BusesOf(CSeq* project) const {
    CProjectGraph* graph = GraphOf(project);
    return graph ? &graph->LegacyBuses() : nullptr;
}

HRESULT CLegacyBusRouting::BeginLegacyBuses(CSeq* project, LONG topologyCount, LONG auxCount) {
    CLegacyBuses* buses = BusesOf(project);
    if (!buses) return AbsentLegacyBusRouting().BeginLegacyBuses(project, topologyCount, auxCount);
    // A song addresses its tracks' groups by position, and its automation document (read later in
    // the file) loads only into a document no bus has joined yet: the track buses made while it
    // is read wait for the groups' moves at the load's end.
    GraphOf(project)->HoldTrackAutomation(TRUE);
    buses->BeginTopology(topologyCount);
    buses->BeginAux(auxCount);
    HRESULT hr = buses->InitTopologyBuses();
    if (SUCCEEDED(hr)) hr = buses->InitAuxBuses();
    return hr;
}

HRESULT ConnectTrackToLegacyOutput(CAudDocument* engine, CLegacyBuses* buses, CTrack* track, LONG legacyOutput) {
    if (!engine || !buses || !track) return E_POINTER;
    // The track is not an audio track yet while its record is read: its engine track (and the
    // track bus under its id) is made here, and found again when the track joins the bridge.
    if (!engine->CreateTrack(track->GetId(), TRUE, 0)) return E_FAIL;
    return buses->ConnectTrack(track->GetId(), legacyOutput);
}

HRESULT ConnectTrackAsStored(CAudDocument* engine, CTopologyManager& manager, CTrack* track, LONG storedId) {
    if (!engine || !track) return E_POINTER;
    CAudioBus* stored = storedId >= 0 && storedId != track->GetId() ? manager.BusObject(storedId) : nullptr;
    if (!stored || stored->GetBusKind() != kTrackBusKind) return S_FALSE;
    const LONG id = track->GetId();
    if (!engine->CreateTrack(id, TRUE, 0)) return E_FAIL;
    // What a stored track bus plays to; track buses of the file's other ids go when the load ends.
    auto destination = [&](LONG stream) {
        LONG peer = -1, peerStream = -1;
        if (FAILED(manager.GetConnection(storedId, stream, &peer, &peerStream)) || peer < 0) return LONG(-1);
        CAudioBus* bus = manager.BusObject(peer);
        return bus && bus->GetBusKind() != kTrackBusKind ? peer : LONG(-1);
    };
    DWORD outputs = 0;
    HRESULT hr = stored->GetOutputStreamCount(&outputs);
    if (FAILED(hr)) return hr;
    for (DWORD s = 0; s < outputs; ++s) {
        LONG stream = -1;
        if (FAILED(hr = stored->GetOutputStreamId(LONG(s), &stream))) return hr;
        LONG target = destination(stream);
        if (target < 0) continue;
        if (s == 0) {
            if (FAILED(hr = RouteStripOutput(&manager, id, target))) return hr;
            continue;
        }
        LONG output = -1, input = -1;
        if (FAILED(hr = AddSend(&manager, id, &target, kPlainBusKind, 0, &output, &input))) return hr;
        CAudioBus* bus = manager.BusObject(id);
        LONG position = -1;
        if (!bus || FAILED(hr = bus->GetOutputStreamIndex(output, &position))) return FAILED(hr) ? hr : E_FAIL;
        if (manager.IsOutputPreFader(storedId, LONG(s)) == S_OK &&
            FAILED(hr = manager.SetOutputPreFader(id, position, TRUE)))
            return hr;
        // A new send starts switched off; the stored one plays as it was saved.
        if (stored->IsOutputStreamEnabled(LONG(s)) == S_OK && FAILED(hr = SetConnectionEnabled(&manager, id, output, TRUE)))
            return hr;
    }
    return S_OK;
}

HRESULT CLegacyBusRouting::ConnectTrackToLegacyBuses(CTrack* track, LONG legacyOutput) {
    if (!track) return E_POINTER;
    CSeq* project = track->GetProject();
    CLegacyBuses* buses = BusesOf(project);
    if (!buses) return AbsentLegacyBusRouting().ConnectTrackToLegacyBuses(track, legacyOutput);
    return ConnectTrackToLegacyOutput(m_engineDocument(project->GetAudioDocument()), buses, track, legacyOutput);
}

HRESULT CLegacyBusRouting::SetLegacyTopologyBus(CSeq* project, LONG index, LPCWSTR name, LONG channels, LONG port) {
    CLegacyBuses* buses = BusesOf(project);
    if (!buses) return AbsentLegacyBusRouting().SetLegacyTopologyBus(project, index, name, channels, port);
    // A slot the pre-scan did not make has no bus to describe.
    if (index < 0 || index >= buses->TopologyCount() || channels <= 0) return E_INVALIDARG;
    const HRESULT hr = buses->SetTopologyBus(index, name, static_cast<DWORD>(channels), port);
    // A bus already playing to its port is left as it is there; the song's name still applies.
    return SUCCEEDED(hr) ? buses->NameTopologyBus(index, name) : hr;
}

HRESULT CLegacyBusRouting::NameLegacyAuxBus(CSeq* project, LONG index, LPCWSTR name) {
    CLegacyBuses* buses = BusesOf(project);
    if (!buses) return AbsentLegacyBusRouting().NameLegacyAuxBus(project, index, name);
    if (index < 0 || index >= buses->AuxCount()) return E_FAIL;
    return buses->NameAuxBus(index, name);
}

void CLegacyBusRouting::EndLegacyBuses(CSeq* project) {
    if (CLegacyBuses* buses = BusesOf(project)) {
        buses->ResetTopology();
        buses->ResetAux();
    }
}
