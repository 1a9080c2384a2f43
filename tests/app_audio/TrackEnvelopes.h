// A track's volume, pan and mute as the program's automation document holds them: the group
// behind a parameter of the track bus's main output, and envelopes given to that group, which the
// automation server hands on to every connection of the group; and an envelope clip bound to a
// MIDI track's connection, sharing its group.
#pragma once

#include <vector>

#include "audio/graph/bus/AudioBus.h"
#include "audio/graph/project/ProjectGraph.h"
#include "model/Stream.h"
#include "model/Track.h"
#include "model/engine/ParamConnection.h"

namespace envelopetest {

// The group of parameter index of the track bus's main output, with a reference, and that
// parameter's type; null when there is none.
inline IParamConnectionGroup* OutputGroupOf(CProjectGraph& graph, LONG trackId, size_t index, GUID* type = nullptr) {
    CAudioBus* bus = graph.Manager().BusObject(trackId);
    if (!bus || bus->Outputs().empty()) return nullptr;
    const BusConnectionList* list = bus->GetStreamConnections(bus->Outputs()[0].streamId);
    if (!list || index >= list->connections.size() || !list->connections[index]) return nullptr;
    auto* connection = static_cast<IParamConnection*>(list->connections[index]->GetEngineConnection());
    if (!connection) return nullptr;
    DWORD number = 0;
    if (type && FAILED(connection->GetParameterAttributes(type, &number))) return nullptr;
    IParamConnectionGroup* group = nullptr;
    return connection->GetConnectionGroup(&group) == S_OK ? group : nullptr;
}

// The envelope bound to what the track's connection of that parameter drives, joining its group.
inline HRESULT BindToTrackConnection(CStream* envelope, CTrack* track, const GUID& parameterType, DWORD number) {
    ITrackConnectionHolder* holder = track ? track->GetConnectionHolder() : nullptr;
    IParamConnection* made = nullptr;
    if (!envelope || !holder || holder->FindConnection(0, &parameterType, number, &made) != S_OK || !made) return E_FAIL;
    GUID container{}, object{}, category{}, classId{}, type{};
    LONG containerNumber = 0;
    DWORD param = 0;
    HRESULT hr = made->GetContainerAttributes(&container, &containerNumber, &object);
    if (SUCCEEDED(hr)) hr = made->GetCategoryAttributes(&category, &classId);
    if (SUCCEEDED(hr)) hr = made->GetParameterAttributes(&type, &param);
    made->Release();
    if (FAILED(hr)) return hr;
    return envelope->BindEnvelope(&container, containerNumber, &object, &type, param, &category, &classId, TRUE);
}

// Reference time of a frame at 44100 frames a second.
inline LONGLONG FrameTime(LONG frame) { return LONGLONG(frame) * 10000000 / 44100; }

inline MP_ENVELOPE_SEGMENT Jump(LONG frame, float value) {
    const LONGLONG t = FrameTime(frame);
    return MP_ENVELOPE_SEGMENT{t, t, value, value, MP_CURVE_JUMP, 0};
}

inline MP_ENVELOPE_SEGMENT Line(LONG from, LONG to, float a, float b) {
    return MP_ENVELOPE_SEGMENT{FrameTime(from), FrameTime(to), a, b, MP_CURVE_LINEAR, 0};
}

// The envelope sent to the group's connections as the renderer sends a window of it.
inline HRESULT GiveEnvelope(IParamConnectionGroup* group, std::vector<MP_ENVELOPE_SEGMENT> segments) {
    if (!group || segments.empty()) return E_INVALIDARG;
    const LONGLONG end = segments.back().rtEnd;
    return group->AddEnvelope(nullptr, DWORD(segments.size()), segments.data(), segments.front().rtStart, end);
}

}  // namespace envelopetest
