// Media samples, reference times and the time formats of the media graph.
#pragma once

#include "platform/com/Unknown.h"
#include "platform/win/Types.h"

// 100-nanosecond units.
typedef LONGLONG REFERENCE_TIME;

struct _AMMediaType;
typedef struct _AMMediaType AM_MEDIA_TYPE;

#ifndef VFW_E_MEDIA_TIME_NOT_SET
#define VFW_E_SAMPLE_TIME_NOT_SET _HRESULT_TYPEDEF_(0x80040249)
#define VFW_S_NO_STOP_TIME _HRESULT_TYPEDEF_(0x00040270)
#define VFW_E_MEDIA_TIME_NOT_SET _HRESULT_TYPEDEF_(0x80040251)
#endif

extern const IID IID_IMediaSample;
extern const IID IID_IMediaSample2;

// One buffer of media data with its stream and media times.
struct IMediaSample : public IUnknown {
    STDMETHOD(GetPointer)(BYTE** buffer) PURE;
    STDMETHOD_(LONG, GetSize)() PURE;
    // VFW_E_SAMPLE_TIME_NOT_SET without a time; VFW_S_NO_STOP_TIME with a start only.
    STDMETHOD(GetTime)(REFERENCE_TIME* start, REFERENCE_TIME* end) PURE;
    STDMETHOD(SetTime)(REFERENCE_TIME* start, REFERENCE_TIME* end) PURE;
    STDMETHOD(IsSyncPoint)() PURE;
    STDMETHOD(SetSyncPoint)(BOOL sync) PURE;
    STDMETHOD(IsPreroll)() PURE;
    STDMETHOD(SetPreroll)(BOOL preroll) PURE;
    STDMETHOD_(LONG, GetActualDataLength)() PURE;
    STDMETHOD(SetActualDataLength)(LONG length) PURE;
    STDMETHOD(GetMediaType)(AM_MEDIA_TYPE** type) PURE;
    STDMETHOD(SetMediaType)(AM_MEDIA_TYPE* type) PURE;
    STDMETHOD(IsDiscontinuity)() PURE;
    STDMETHOD(SetDiscontinuity)(BOOL discontinuity) PURE;
    // VFW_E_MEDIA_TIME_NOT_SET without a media time.
    STDMETHOD(GetMediaTime)(LONGLONG* start, LONGLONG* end) PURE;
    STDMETHOD(SetMediaTime)(LONGLONG* start, LONGLONG* end) PURE;
};

// Which fields of a sample are valid, and its stream flags (AM_SAMPLE2_PROPERTIES.dwSampleFlags).
#define AM_SAMPLE_SPLICEPOINT 0x1
#define AM_SAMPLE_PREROLL 0x2
#define AM_SAMPLE_DATADISCONTINUITY 0x4
#define AM_SAMPLE_TYPECHANGED 0x8
#define AM_SAMPLE_TIMEVALID 0x10
#define AM_SAMPLE_TIMEDISCONTINUITY 0x40
#define AM_SAMPLE_FLUSH_ON_PAUSE 0x80
#define AM_SAMPLE_STOPVALID 0x100
#define AM_SAMPLE_ENDOFSTREAM 0x200

typedef struct tagAM_SAMPLE2_PROPERTIES {
    DWORD cbData;  // bytes of this record the caller reads or writes
    DWORD dwTypeSpecificFlags;
    DWORD dwSampleFlags;
    LONG lActual;
    REFERENCE_TIME tStart;
    REFERENCE_TIME tStop;
    DWORD dwStreamId;
    AM_MEDIA_TYPE* pMediaType;
    BYTE* pbBuffer;  // read only
    LONG cbBuffer;   // read only
} AM_SAMPLE2_PROPERTIES;

// All properties of a sample in one call.
struct IMediaSample2 : public IMediaSample {
    // Copies the first size bytes of the record; E_INVALIDARG when size exceeds it.
    STDMETHOD(GetProperties)(DWORD size, BYTE* properties) PURE;
    // Sets the writable fields among the first size bytes.
    STDMETHOD(SetProperties)(DWORD size, const BYTE* properties) PURE;
};
