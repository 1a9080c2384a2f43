// Envelope segments for tests: a SHAPE event over whole ticks, a track envelope of such segments,
// and the segments of an envelope as lines.
#pragma once

#include <cstdio>
#include <cstddef>
#include <string>
#include <vector>

#include "model/ClipObject.h"
#include "model/Event.h"
#include "model/ShapeEvent.h"
#include "model/Stream.h"
#include "model/engine/ParamConnection.h"

inline CEvent MakeSegment(ITimeConvert* conv, LONGLONG ticks, LONGLONG lengthTicks, double a, double b,
                          LONG curve = MP_CURVE_LINEAR) {
    constexpr LONGLONG kFixed = 65536;
    CShapeEvent* shape = CShapeEvent::Create(conv);
    shape->SetCurve(curve);
    shape->SetStart(CXTime(conv, ticks * kFixed));
    const CXTime length(conv, lengthTicks * kFixed);
    if (curve != MP_CURVE_JUMP) shape->SetLength(&length);
    shape->SetStartValue(a);
    shape->SetEndValue(b);
    CEvent e;
    e.InitAsShape(shape);
    CShapeEvent::SafeDelete(shape);
    return e;
}

// A jump to the value at the tick, timed as the clip pane times the segments it makes.
inline CEvent MakeJump(ITimeConvert* conv, LONGLONG ticks, double value) {
    CEvent e = MakeSegment(conv, ticks, 0, value, value, MP_CURVE_JUMP);
    e.SetTime(CXTime(conv, ticks * 65536));
    return e;
}

// A clip's own envelope of the parameter over the clip's window, not listed by the track (the
// caller destroys it), still without segments; null when a step fails. Its connection is made in
// the automation document of the clip's project.
inline CStream* MakeClipEnvelope(CStream* clip, const GUID& parameter) {
    CStream* e = CStream::Create(clip->GetTrack(), 1, CStream::kEnvelopeStream);
    if (!e) return nullptr;
    IClip* object = nullptr;
    clip->GetClip(&object);
    IParamConnectionEnvelope* c = nullptr;
    if (object) {
        e->SetClip(object);
        object->Release();
        // The clip's window reaches the envelope, as it does every stream of the clip.
        e->SetLength(CXTime(clip->GetLength()), 0);
    }
    if (!object || e->GetEnvelopeConnection(&c) != S_OK) {
        CStream::Destroy(e);
        return nullptr;
    }
    GUID type = parameter;
    c->Lock(TRUE);
    c->SetParameterAttributes(&type, 0);
    c->Lock(FALSE);
    c->Release();
    return e;
}

// A track envelope of the segments, in order, its length in ticks; null when a step fails.
template <size_t N>
CStream* MakeTrackEnvelope(CTrack* track, ITimeConvert* conv, const CEvent (&segments)[N], LONGLONG lengthTicks) {
    CStream* envelope = CStream::Create(track, 4, 0);
    for (size_t i = 0; i < N; ++i) {
        CEvent e = segments[i];
        if (!envelope || envelope->AddEvent(static_cast<LONG>(i), &e, 0) != S_OK) return nullptr;
    }
    if (envelope) envelope->SetLength(CXTime(conv, lengthTicks * 65536), 0);
    return envelope;
}

// "start length from to" of each segment of an envelope: absolute ticks, values to two places.
inline std::vector<std::string> SegmentLines(CStream* envelope) {
    std::vector<std::string> out;
    for (LONG i = 0; envelope && i < envelope->GetEventCount(); ++i) {
        LONGLONG at = 0;
        const CShapeEvent* shape = envelope->GetEventAt(i, &at)->GetShapeEvent();
        if (!shape) {
            out.push_back("no segment");
            continue;
        }
        CXTime length;
        shape->GetLength(&length);
        char line[96];
        std::snprintf(line, sizeof line, "%lld %lld %.2f %.2f", static_cast<long long>(at >> 16),
                      static_cast<long long>(length.GetFixedTicks() >> 16), shape->GetStartValue(), shape->GetEndValue());
        out.push_back(line);
    }
    return out;
}
