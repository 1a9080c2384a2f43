// One segment of an automation envelope: the payload of a SHAPE event. It keeps its own start
// time (the owning event keeps it equal to the event time), a length, the values at both ends
// (normalised 0..1) and the curve between them.
#pragma once

#include "foundation/CurveTypes.h"
#include "model/XTime.h"
#include "platform/win/Types.h"

class CPersistArchive;
struct ITimeConvert;


// The curve rule on plain seconds: a before start, b after start + length (S_FALSE), E_FAIL with
// 0.0 before the start. A time exactly at the end is computed by the curve.
HRESULT EvaluateCurve(double* out, double t, LONG curve, double start, double length, double a, double b);

class CShapeEvent {
public:
    // Null when memory is short. The times are bound to conv (may be null).
    static CShapeEvent* Create(ITimeConvert* conv);
    static void SafeDelete(CShapeEvent* shape) { delete shape; }
    CShapeEvent* Clone() const;  // null when memory is short
    virtual ~CShapeEvent() = default;

    const CXTime& GetStart() const { return m_start; }
    // The value of the time; the start keeps its converter unless it has none.
    void SetStart(const CXTime& start) { m_start = start; }
    void SetStartRaw(ULONGLONG raw) { m_start.SetRaw(raw); }
    double GetStartValue() const { return m_startValue; }
    void SetStartValue(double v) { m_startValue = v; }
    double GetEndValue() const { return m_endValue; }
    void SetEndValue(double v) { m_endValue = v; }
    LONG GetCurve() const { return m_curve; }
    // A jump segment is a point: its length is cleared first, in its own form.
    void SetCurve(LONG curve);
    LONG GetSpare() const { return m_spare; }
    void SetSpare(LONG spare) { m_spare = spare; }
    // The stored length, whatever the curve.
    const CXTime& GetStoredLength() const { return m_length; }

    // The length (zero for a jump segment) and the end (start + length, in the start's form).
    void GetLength(CXTime* out) const;
    void GetEnd(CXTime* out) const;
    // Takes the time's value (a negative one becomes zero); the converter is kept.
    void SetLength(const CXTime* length);
    void SetDuration(const CXTime& length) { SetLength(&length); }
    void SetTimeConverter(ITimeConvert* conv);

    // Start relative to base, the length relative to (base + start) or to the start. TRUE when
    // anything was converted.
    BOOL MakeSeconds(const CXTime* base);
    BOOL MakeMusical(const CXTime* base);

    HRESULT ValueAt(double* out, const CXTime& t) const;
    // Cuts the end off (keepEnd FALSE) or the beginning (TRUE) so that newLength remains.
    HRESULT Trim(const CXTime& newLength, BOOL keepEnd);

    // Version 0: start, length, start value, end value, spare, curve byte (37 bytes).
    HRESULT Serialize(WORD version, CPersistArchive* archive);

protected:
    explicit CShapeEvent(ITimeConvert* conv);
    CShapeEvent(const CShapeEvent& other) = default;
    CShapeEvent& operator=(const CShapeEvent&) = delete;

private:
    BOOL MakeForm(const CXTime* base, bool seconds);

    CXTime m_start;
    CXTime m_length;
    double m_startValue = 0.0;
    double m_endValue = 1.0;
    LONG m_curve = MP_CURVE_JUMP;
    LONG m_spare = -1;
};
