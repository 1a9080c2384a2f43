// Calls on an object's media-parameter faces for code that holds it as IUnknown (the connection
// side cannot see those faces' declarations). "params" is always an IMediaParams face.
#pragma once

#include "audio/fx/automation/ParamRecords.h"
#include "platform/com/Unknown.h"

// The object's IMediaParams face with a reference, or its query's failure.
HRESULT MpQueryParams(IUnknown* object, IUnknown** params);
// Through the object's IMediaParamInfo.
HRESULT MpGetParamInfo(IUnknown* params, DWORD index, AutoParamInfo* info);
// Through the object's IMediaParamInfo.
HRESULT MpGetParamCount(IUnknown* params, DWORD* count);
HRESULT MpGetParam(IUnknown* params, DWORD index, float* value);
HRESULT MpSetParam(IUnknown* params, DWORD index, float value);
HRESULT MpAddEnvelope(IUnknown* params, DWORD index, DWORD count, AutoEnvelopeSegment* segments);
HRESULT MpFlushEnvelope(IUnknown* params, DWORD index, int64_t start, int64_t end);
// The object's capture face with a reference, null and E_NOINTERFACE when it has none.
HRESULT MpQueryCapture(IUnknown* params, IUnknown** capture);
HRESULT MpBeginCapture(IUnknown* capture, DWORD index, int64_t time, DWORD punchType);
HRESULT MpEndCapture(IUnknown* capture, DWORD index, int64_t time, DWORD punchType);
