// Stand-ins for the automation tests of the audio connections and collections, in a form that
// names neither the automation server's declarations nor the media-parameter faces: a recording
// plug-in with media-parameter faces, a connection group whose answers a test sets, and the calls
// a group makes on its connections.
#pragma once

#include <atomic>
#include <mutex>
#include <vector>

#include "audio/fx/automation/ConnectionLinks.h"
#include "audio/fx/automation/ParamRecords.h"
#include "platform/com/Unknown.h"

namespace fxauto_test {

inline constexpr int64_t kSecond = 10000000;

inline AutoEnvelopeSegment Seg(int64_t start, int64_t end, float v0, float v1, int32_t curve = autoparam::kCurveLinear) {
    AutoEnvelopeSegment s{};
    s.rtStart = start;
    s.rtEnd = end;
    s.valStart = v0;
    s.valEnd = v1;
    s.iCurve = curve;
    return s;
}

// A collection parameter's attributes; of the default connection type, so not bound at once.
inline CollectionParamAttributes TestAttributes(const GUID& type, DWORD number) {
    CollectionParamAttributes a{};
    a.connectionType = kDefaultConnectionType;
    a.containerId = {0x6fa5c1cc, 0x1c8d, 0x11d4, {0x85, 0x4e, 0x00, 0x90, 0x27, 0xdc, 0x74, 0x5a}};
    a.containerNumber = 3;
    a.categoryId = {0x12345678, 0x1, 0x2, {1, 2, 3, 4, 5, 6, 7, 8}};
    a.parameterType = type;
    a.parameterNumber = number;
    return a;
}

// What a plug-in received.
struct PluginLog {
    std::mutex lock;
    std::vector<std::vector<AutoEnvelopeSegment>> envelopes;  // one entry per AddEnvelope
    std::vector<float> values;                                // SetParam
    std::vector<int64_t> flushStarts, flushEnds;
    std::vector<int64_t> captureBegins, captureEnds;
};

struct PluginParam {
    int32_t type = autoparam::kTypeFloat;
    DWORD caps = autoparam::kCapsCurveJump;
    float minimum = 0.0f;
    float maximum = 1.0f;
    float neutral = 0.0f;
};

// One reference for the caller; its IMediaParams face as IUnknown. capture: it has the capture face.
IUnknown* NewPlugin(const PluginParam& param, PluginLog* log, bool capture);

// A group's answers, set by the test; the calls it got back.
struct GroupState {
    std::atomic<bool> hasEnvelope{false};
    std::atomic<bool> offsetMode{false};
    std::atomic<double> value{0.0};
    std::atomic<bool> hasOffset{false};
    std::atomic<double> offset{0.0};
    ULONG count = 1;
    std::vector<int64_t> resends;
    std::vector<double> initialOffsets;
};

// Puts the connection (its IParamConnection face) into a stand-in group and advises it.
HRESULT JoinFakeGroup(IUnknown* connection, GroupState* state);
HRESULT LeaveFakeGroup(IUnknown* connection);

// What a group calls on its members.
HRESULT SendEnvelope(IUnknown* connection, std::vector<AutoEnvelopeSegment> segments, int64_t start, int64_t end);
HRESULT SendValue(IUnknown* connection, double value);
HRESULT SendPunchIn(IUnknown* connection, int64_t time, int32_t punch);
HRESULT SendPunchOut(IUnknown* connection, int64_t time, int32_t punch);
HRESULT SendFlush(IUnknown* connection, int64_t start, int64_t end);

// The real automation document with a time server at the rate; one reference.
IUnknown* NewAutomationDoc(LONG rate);
// A connection for a plug-in's parameter (the fx family), decimating at msec.
HRESULT NewFxConnection(IUnknown* doc, IUnknown* plugin, DWORD index, LONG msec, bool captureOwner, IUnknown** out,
                        const GUID* container = nullptr);

// The volume and pan parameter types.
GUID VolumeType();
GUID PanType();
GUID MuteType();

}  // namespace fxauto_test
