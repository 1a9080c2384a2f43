// The persistence interfaces objects answer to be saved in and loaded from streams.
#pragma once

#include "platform/com/Stream.h"

// Declares the abstract root that reports an object's class id and the two stream interfaces built
// on it.
extern const IID IID_IPersist;
extern const IID IID_IPersistStream;
extern const IID IID_IPersistStreamInit;

struct IPersist : public IUnknown {
    STDMETHOD(GetClassID)(CLSID* classId) PURE;
};

struct IPersistStream : public IPersist {
    STDMETHOD(IsDirty)() PURE;
    STDMETHOD(Load)(IStream* stream) PURE;
    STDMETHOD(Save)(IStream* stream, BOOL clearDirty) PURE;
    STDMETHOD(GetSizeMax)(ULARGE_INTEGER* size) PURE;
};

// Derives from IPersist rather than IPersistStream, so despite the matching methods neither
// pointer type converts to the other.
struct IPersistStreamInit : public IPersist {
    STDMETHOD(IsDirty)() PURE;
    STDMETHOD(Load)(IStream* stream) PURE;
    STDMETHOD(Save)(IStream* stream, BOOL clearDirty) PURE;
    STDMETHOD(GetSizeMax)(ULARGE_INTEGER* size) PURE;
    STDMETHOD(InitNew)() PURE;
};
