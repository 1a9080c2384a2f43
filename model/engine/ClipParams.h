// What the clip object asks of the audio engine for its own automatable parameters: a parameter
// collection made on the project's audio document, into which the clip adds its volume, pan and
// mute targets. The engine hands in its maker through the clip's automation targets call; a
// program without that engine passes the absent maker, which refuses with E_NOTIMPL.
#pragma once

#include "foundation/DebugLog.h"
#include "platform/com/Unknown.h"

class CAudDocument;

// Connection attributes of one automatable parameter (a null GUID or -1 is a wildcard).
struct AudParamAttributes {
    GUID connectionType = GUID_NULL;
    GUID containerId = GUID_NULL;
    LONG containerNumber = static_cast<LONG>(0x80000000u);
    GUID containerGuid = GUID_NULL;
    GUID categoryId = GUID_NULL;
    GUID categoryClassId = GUID_NULL;
    GUID paramType = GUID_NULL;
    LONG paramNumber = -1;
};

struct IAudParamCollection : public IUnknown {
    // Adds one parameter with its name, default value and attributes (last: the engine's
    // reserved argument, -1).
    STDMETHOD(AddParam)(LPCWSTR name, double defaultValue, const AudParamAttributes& attributes, LONG last) PURE;
    // Disconnects every parameter from its automation and empties the collection.
    STDMETHOD(Detach)() PURE;
    STDMETHOD(Clear)() PURE;
};

struct IAudParamCollectionMaker {
    // A new collection with one reference in *out.
    virtual HRESULT CreateParamCollection(CAudDocument* document, IAudParamCollection** out) = 0;

protected:
    ~IAudParamCollectionMaker() = default;
};

// No engine to make collections: every request is refused and the first one logged.
class CAbsentAudParamCollectionMaker final : public IAudParamCollectionMaker {
public:
    HRESULT CreateParamCollection(CAudDocument*, IAudParamCollection** out) override {
        if (out) *out = nullptr;
        if (!__atomic_exchange_n(&m_logged, 1, __ATOMIC_ACQ_REL))
            LogClientPrintf(g_audioEngineLog.GetClient(), 1, "%hs", "clip automation targets absent: no parameter collections");
        return E_NOTIMPL;
    }

private:
    int m_logged = 0;
};
