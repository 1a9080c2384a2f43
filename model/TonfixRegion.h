// A clip's pitch-editing region: an outside pitch-editing plug-in, held by the clip's effect
// host, analyses the clip's audio between two sample positions. The plug-in is not part of this
// program; the interfaces it answers are fixed by it, in this method order.
#pragma once

#include <vector>

#include "platform/com/Unknown.h"
#include "platform/win/Errors.h"

// The load warning of a region whose saved pitch edits could not be read or were refused by the
// plug-in (the clip opens without them; a state the file did hold is kept for the next save).
inline constexpr LONG kLoadWarningTonfixState = 25;
// The plug-in's display name (a string of the resource library).
inline constexpr UINT kTonfixPlugInName = 18137;

// The pitch-editing plug-in's class.
inline constexpr CLSID CLSID_TonfixPlugIn = {0x3cb6453b, 0xe79a, 0x4a8c, {0xad, 0x02, 0x94, 0x3f, 0x87, 0xc2, 0xea, 0xc6}};
inline constexpr IID IID_ITonfixRegion = {0x9a52c4a1, 0xe5e2, 0x42e7, {0xb6, 0x4c, 0x06, 0xdc, 0x1c, 0x1f, 0x71, 0x02}};
inline constexpr IID IID_ITonfixSource = {0x5bbdf239, 0x3046, 0x4daa, {0x8a, 0xdd, 0x3b, 0x93, 0x73, 0x54, 0x5b, 0x74}};
inline constexpr IID IID_ITonfixStateSize = {0x6f26de72, 0x0bda, 0x4368, {0xbe, 0xd0, 0x26, 0x2d, 0xda, 0xbc, 0x60, 0x67}};

struct ITonfixRegion : public IUnknown {
    STDMETHOD(SetRange)(LONGLONG start, LONGLONG end) PURE;
    STDMETHOD(SetStart)(LONGLONG start) PURE;
    STDMETHOD(SetBounds)(LONGLONG first, LONGLONG second) PURE;
    STDMETHOD(Detach)() PURE;
    STDMETHOD(GetRange)(LONGLONG* start, LONGLONG* length) PURE;
    STDMETHOD(Update)(LONG flags) PURE;
};

// Told the size of a saved state before the state is loaded (its sixth method).
struct ITonfixStateSize : public IUnknown {
    STDMETHOD(Reserved1)() PURE;
    STDMETHOD(Reserved2)() PURE;
    STDMETHOD(Reserved3)() PURE;
    STDMETHOD(Reserved4)() PURE;
    STDMETHOD(Reserved5)() PURE;
    STDMETHOD(SetStateSize)(DWORD bytes) PURE;
};

// The face of the plug-in with a reference added, or null.
template <class Face>
Face* TonfixFaceOf(IUnknown* object, REFIID iid) {
    Face* face = nullptr;
    if (!object || FAILED(object->QueryInterface(iid, reinterpret_cast<void**>(&face)))) return nullptr;
    return face;
}

// A call into the outside component: whatever it throws stops at this side as the failure thrown.
template <class Call>
HRESULT GuardedTonfixCall(Call call, HRESULT thrown = E_UNEXPECTED) {
    try {
        return call();
    } catch (...) {
        return thrown;
    }
}

// The plug-in's region and state saved into a new global block (the caller's); the plug-in is
// left as it was. E_NOINTERFACE for a plug-in without the region or persistence face; whatever
// the plug-in throws is a failure.
HRESULT SaveTonfixState(IUnknown* plugIn, LONGLONG* start, LONGLONG* length, HGLOBAL* block);
// A saved region and state given to a plug-in; the block is the plug-in's stream's from then on
// (*block null) even when the load fails.
HRESULT LoadTonfixState(IUnknown* plugIn, LONGLONG start, LONGLONG length, HGLOBAL* block);

// The effect host of a clip: at most one pitch-editing plug-in. Reference counted; copies of a
// clip share it, as they share the clip's effects.
class CClipFxHost final {
public:
    static CClipFxHost* Create();
    ULONG AddRef() { return ++m_refs; }
    ULONG Release();

    // Creates the plug-in by its class; S_FALSE when one is held already, the class factory's
    // error (REGDB_E_CLASSNOTREG when the plug-in is not installed) otherwise.
    HRESULT CreatePlugIn();
    // S_FALSE when there is none.
    HRESULT RemovePlugIn();
    // The plug-in with a reference added; S_FALSE and null when there is none.
    HRESULT GetPlugIn(IUnknown** out);
    BOOL HasPlugIn() const { return m_plugIn ? TRUE : FALSE; }

    // The region and state to keep in a project file: the plug-in's own, or, when none could be
    // made from a file, the ones the file gave, kept as they were. S_FALSE when there are none.
    HRESULT SaveState(LONGLONG* start, LONGLONG* length, std::vector<BYTE>* bytes);
    // A region and state from a file given to a new plug-in. When the plug-in cannot be made
    // (REGDB_E_CLASSNOTREG: not installed) or refuses them, the host keeps them for the next
    // save and answers the failure.
    HRESULT LoadState(LONGLONG start, LONGLONG length, std::vector<BYTE> bytes);

private:
    CClipFxHost() = default;
    ~CClipFxHost();
    ULONG m_refs = 1;
    IUnknown* m_plugIn = nullptr;
    bool m_kept = false;
    LONGLONG m_keptStart = 0, m_keptLength = 0;
    std::vector<BYTE> m_keptState;
};
