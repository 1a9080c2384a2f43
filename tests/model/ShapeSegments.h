// Envelope segments for tests: a SHAPE event over whole ticks.
#pragma once

#include "model/Event.h"
#include "model/ShapeEvent.h"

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
