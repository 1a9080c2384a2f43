// The media-parameter envelope segment handed to the automation engine, and the default values
// of automated parameters.
#pragma once

#include "platform/com/Guid.h"
#include "platform/win/Types.h"

// The public 32-byte layout: reference times in 100-ns units.
struct _MP_ENVELOPE_SEGMENT {
    LONGLONG rtStart;
    LONGLONG rtEnd;
    float valStart;
    float valEnd;
    DWORD iCurve;
    DWORD flags;
};
typedef _MP_ENVELOPE_SEGMENT MP_ENVELOPE_SEGMENT;
static_assert(sizeof(_MP_ENVELOPE_SEGMENT) == 32, "the segment record is 32 bytes");

// The value a parameter of that type takes before any automation; E_POINTER without value.
HRESULT GetDefaultParamValue(const GUID& paramType, LONG paramNum, double* value);
