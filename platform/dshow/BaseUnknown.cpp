/*
 * Counts references and live objects for the graph's COM objects, and defines the ids of two
 * interfaces and of the time formats. An object starts with a count of 0, so whoever makes it adds
 * the first reference, and the release that brings the count back to 0 deletes it. The constructor
 * and destructor keep the count that ObjectCount reports.
 */
#include "platform/dshow/BaseUnknown.h"

#include "platform/dshow/MediaSample.h"
#include "platform/dshow/ReferenceClock.h"
#include "platform/dshow/TimeFormats.h"

DEFINE_GUID_VALUE(IID_IMediaSample, 0x56a8689a, 0x0ad4, 0x11ce, 0xb0, 0x3a, 0x00, 0x20, 0xaf, 0x0b, 0xa7, 0x70);
DEFINE_GUID_VALUE(IID_IReferenceClock, 0x56a86897, 0x0ad4, 0x11ce, 0xb0, 0x3a, 0x00, 0x20, 0xaf, 0x0b, 0xa7, 0x70);
DEFINE_GUID_VALUE(TIME_FORMAT_NONE, 0x00000000, 0x0000, 0x0000, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00);
DEFINE_GUID_VALUE(TIME_FORMAT_FRAME, 0x7b785570, 0x8c82, 0x11cf, 0xbc, 0x0c, 0x00, 0xaa, 0x00, 0xac, 0x74, 0xf6);
DEFINE_GUID_VALUE(TIME_FORMAT_BYTE, 0x7b785571, 0x8c82, 0x11cf, 0xbc, 0x0c, 0x00, 0xaa, 0x00, 0xac, 0x74, 0xf6);
DEFINE_GUID_VALUE(TIME_FORMAT_SAMPLE, 0x7b785572, 0x8c82, 0x11cf, 0xbc, 0x0c, 0x00, 0xaa, 0x00, 0xac, 0x74, 0xf6);
DEFINE_GUID_VALUE(TIME_FORMAT_FIELD, 0x7b785573, 0x8c82, 0x11cf, 0xbc, 0x0c, 0x00, 0xaa, 0x00, 0xac, 0x74, 0xf6);
DEFINE_GUID_VALUE(TIME_FORMAT_MEDIA_TIME, 0x7b785574, 0x8c82, 0x11cf, 0xbc, 0x0c, 0x00, 0xaa, 0x00, 0xac, 0x74, 0xf6);

std::atomic<LONG> CUnknown::s_objects{0};

CUnknown::CUnknown(const char*, IUnknown* outer) : m_owner(outer) { s_objects.fetch_add(1); }

CUnknown::~CUnknown() { s_objects.fetch_sub(1); }

HRESULT STDMETHODCALLTYPE CUnknown::NonDelegatingQueryInterface(REFIID, void** object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    return E_NOINTERFACE;
}

ULONG STDMETHODCALLTYPE CUnknown::NonDelegatingAddRef() { return static_cast<ULONG>(m_ref.fetch_add(1) + 1); }

ULONG STDMETHODCALLTYPE CUnknown::NonDelegatingRelease() {
    // The result comes from this call's own fetch_sub, so of several threads releasing at once
    // exactly one sees 0 and deletes.
    LONG left = m_ref.fetch_sub(1) - 1;
    if (left == 0) {
        // Guards against a release from the destructor deleting twice.
        m_ref.store(1);
        delete this;
    }
    return static_cast<ULONG>(left < 0 ? 0 : left);
}

// The caller's cast decides which face is handed out, and unknown must not be null.
HRESULT GetInterface(IUnknown* unknown, void** object) {
    if (!object) return E_POINTER;
    *object = unknown;
    unknown->AddRef();
    return S_OK;
}
