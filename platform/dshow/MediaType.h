// The media type record samples and pins carry: major and sub type, sample traits and a format
// block in task-allocator memory.
#pragma once

#include "platform/com/Guid.h"
#include "platform/com/Unknown.h"
#include "platform/win/Types.h"

typedef struct _AMMediaType {
    GUID majortype;
    GUID subtype;
    BOOL bFixedSizeSamples;
    BOOL bTemporalCompression;
    ULONG lSampleSize;
    GUID formattype;
    IUnknown* pUnk;
    ULONG cbFormat;
    BYTE* pbFormat;
} AM_MEDIA_TYPE;

// {73647561-0000-0010-8000-00AA00389B71} ("auds")
EXTERN_GUID(MEDIATYPE_Audio);
// {00000003-0000-0010-8000-00AA00389B71}
EXTERN_GUID(MEDIASUBTYPE_IEEE_FLOAT);
// {05589F81-C356-11CE-BF01-00AA0055595A}
EXTERN_GUID(FORMAT_WaveFormatEx);

// Frees the format block and releases pUnk; the record itself stays.
void FreeMediaType(AM_MEDIA_TYPE& type);
// A deep copy into target (format block copied, pUnk referenced); E_OUTOFMEMORY leaves target empty.
HRESULT CopyMediaType(AM_MEDIA_TYPE* target, const AM_MEDIA_TYPE* source);
// A new record in task-allocator memory holding a copy of source; null when out of memory.
AM_MEDIA_TYPE* CreateMediaType(const AM_MEDIA_TYPE* source);
// FreeMediaType, then the record; null does nothing.
void DeleteMediaType(AM_MEDIA_TYPE* type);
