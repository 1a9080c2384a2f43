// Uniform data transfer: the formats a data object offers (FORMATETC), the medium that carries one
// (STGMEDIUM) and the data object itself, as drag and drop and the clipboard hand them over.
#pragma once

#include "platform/com/Unknown.h"
#include "platform/win/Memory.h"

struct IStream;
struct IAdviseSink;
struct IEnumSTATDATA;

typedef WORD CLIPFORMAT;

#define DVASPECT_CONTENT 1
#define DVASPECT_THUMBNAIL 2
#define DVASPECT_ICON 4
#define DVASPECT_DOCPRINT 8

#define TYMED_NULL 0
#define TYMED_HGLOBAL 1
#define TYMED_FILE 2
#define TYMED_ISTREAM 4
#define TYMED_ISTORAGE 8

#define DATADIR_GET 1
#define DATADIR_SET 2

#define DV_E_FORMATETC _HRESULT_TYPEDEF_(0x80040064)
#define DV_E_LINDEX _HRESULT_TYPEDEF_(0x80040068)
#define DV_E_TYMED _HRESULT_TYPEDEF_(0x80040069)
#define DV_E_DVASPECT _HRESULT_TYPEDEF_(0x8004006B)
#define OLE_E_ADVISENOTSUPPORTED _HRESULT_TYPEDEF_(0x80040003)
#define DATA_S_SAMEFORMATETC _HRESULT_TYPEDEF_(0x00040130)

typedef struct tagFORMATETC {
    CLIPFORMAT cfFormat;
    void* ptd;  // target device: always null here
    DWORD dwAspect;
    LONG lindex;
    DWORD tymed;
} FORMATETC, *LPFORMATETC;

typedef struct tagSTGMEDIUM {
    DWORD tymed;
    union {
        HGLOBAL hGlobal;
        LPWSTR lpszFileName;
        IStream* pstm;
    };
    IUnknown* pUnkForRelease;  // null: the receiver frees the medium itself
} STGMEDIUM, *LPSTGMEDIUM;

// Frees the medium's content (or releases the object that owns it) and empties it.
void ReleaseStgMedium(STGMEDIUM* medium);

extern const IID IID_IEnumFORMATETC;
extern const IID IID_IDataObject;

struct IEnumFORMATETC : public IUnknown {
    STDMETHOD(Next)(ULONG count, FORMATETC* formats, ULONG* fetched) PURE;
    STDMETHOD(Skip)(ULONG count) PURE;
    STDMETHOD(Reset)() PURE;
    STDMETHOD(Clone)(IEnumFORMATETC** copy) PURE;
};

struct IDataObject : public IUnknown {
    STDMETHOD(GetData)(FORMATETC* format, STGMEDIUM* medium) PURE;
    STDMETHOD(GetDataHere)(FORMATETC* format, STGMEDIUM* medium) PURE;
    STDMETHOD(QueryGetData)(FORMATETC* format) PURE;
    STDMETHOD(GetCanonicalFormatEtc)(FORMATETC* in, FORMATETC* out) PURE;
    STDMETHOD(SetData)(FORMATETC* format, STGMEDIUM* medium, BOOL release) PURE;
    STDMETHOD(EnumFormatEtc)(DWORD direction, IEnumFORMATETC** formats) PURE;
    STDMETHOD(DAdvise)(FORMATETC* format, DWORD flags, IAdviseSink* sink, DWORD* connection) PURE;
    STDMETHOD(DUnadvise)(DWORD connection) PURE;
    STDMETHOD(EnumDAdvise)(IEnumSTATDATA** advises) PURE;
};
typedef IDataObject* LPDATAOBJECT;

// An enumerator over a copy of the formats.
HRESULT SHCreateStdEnumFmtEtc(UINT count, const FORMATETC* formats, IEnumFORMATETC** out);
