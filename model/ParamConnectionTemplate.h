// The generic state of a parameter connection of the automation server (identity, name,
// attributes, neutral value, initial offset, attribute lock, group membership), shared by every
// connection family. The bodies are in ParamConnectionImpl.h; a family's library includes that
// once and instantiates the template for its face.
#pragma once

#include "model/engine/ParamConnection.h"
#include "foundation/CritSec.h"

// Connection attributes that the template tests.
inline constexpr GUID CONN_TYPE_LEGACY_TRACK = {0xf35a36a3, 0x276d, 0x11d4, {0x85, 0x50, 0x00, 0x90, 0x27, 0xdc, 0x74, 0x5a}};
inline constexpr GUID CONN_TYPE_TRACK_AUDIO = {0xb7bdd956, 0x001c, 0x11d4, {0x85, 0x44, 0x00, 0x90, 0x27, 0xdc, 0x74, 0x5a}};
inline constexpr GUID CONN_TYPE_TRACK_MIDI = {0xb7bdd95a, 0x001c, 0x11d4, {0x85, 0x44, 0x00, 0x90, 0x27, 0xdc, 0x74, 0x5a}};
inline constexpr GUID CONN_TYPE_LEGACY_CLIP = {0xb7bdd95f, 0x001c, 0x11d4, {0x85, 0x44, 0x00, 0x90, 0x27, 0xdc, 0x74, 0x5a}};
inline constexpr GUID CONN_TYPE_CONTAINED = {0x6fa5c1cd, 0x1c8d, 0x11d4, {0x85, 0x4e, 0x00, 0x90, 0x27, 0xdc, 0x74, 0x5a}};
// Connections of this type follow the category rules when they join, and a group holds one.
inline constexpr GUID CONN_TYPE_CATEGORIZED = {0xb7bdd946, 0x001c, 0x11d4, {0x85, 0x44, 0x00, 0x90, 0x27, 0xdc, 0x74, 0x5a}};
inline constexpr GUID CATEGORY_TRACK = {0xb7bdd966, 0x001c, 0x11d4, {0x85, 0x44, 0x00, 0x90, 0x27, 0xdc, 0x74, 0x5a}};
// A category whose failed search is not retried without the class id.
inline constexpr GUID CATEGORY_NO_RETRY = {0x934c883e, 0x1d13, 0x11d4, {0x85, 0x4e, 0x00, 0x90, 0x27, 0xdc, 0x74, 0x5a}};
// Connections in containers of this type are never offsetable.
inline constexpr GUID CONTAINER_TYPE_NOT_OFFSETABLE = {0x4ebcc744, 0xe83e, 0x4c85, {0xac, 0x92, 0x61, 0x77, 0x21, 0x7b, 0xd0, 0x97}};
inline constexpr GUID PARAM_TYPE_VOLUME = {0xb7bdd94f, 0x001c, 0x11d4, {0x85, 0x44, 0x00, 0x90, 0x27, 0xdc, 0x74, 0x5a}};
inline constexpr GUID PARAM_TYPE_PAN = {0xb7bdd950, 0x001c, 0x11d4, {0x85, 0x44, 0x00, 0x90, 0x27, 0xdc, 0x74, 0x5a}};
inline constexpr GUID PARAM_TYPE_OFFSETABLE_1 = {0xe7c35994, 0x2a89, 0x11d4, {0x85, 0x52, 0x00, 0x90, 0x27, 0xdc, 0x74, 0x5a}};
inline constexpr GUID PARAM_TYPE_OFFSETABLE_2 = {0x934c883c, 0x1d13, 0x11d4, {0x85, 0x4e, 0x00, 0x90, 0x27, 0xdc, 0x74, 0x5a}};
inline constexpr GUID PARAM_TYPE_OFFSETABLE_3 = {0xf70b12d4, 0x284f, 0x11d4, {0x85, 0x50, 0x00, 0x90, 0x27, 0xdc, 0x74, 0x5a}};
inline constexpr GUID PARAM_TYPE_OFFSETABLE_4 = {0xf2e61c62, 0x284f, 0x11d4, {0x85, 0x50, 0x00, 0x90, 0x27, 0xdc, 0x74, 0x5a}};
inline constexpr GUID PARAM_TYPE_CONTROLLER = {0xb7bdd95b, 0x001c, 0x11d4, {0x85, 0x44, 0x00, 0x90, 0x27, 0xdc, 0x74, 0x5a}};
inline constexpr GUID PARAM_TYPE_MIDI_1 = {0xb7bdd95d, 0x001c, 0x11d4, {0x85, 0x44, 0x00, 0x90, 0x27, 0xdc, 0x74, 0x5a}};
inline constexpr GUID PARAM_TYPE_MIDI_2 = {0xb7bdd95c, 0x001c, 0x11d4, {0x85, 0x44, 0x00, 0x90, 0x27, 0xdc, 0x74, 0x5a}};
inline constexpr GUID PARAM_TYPE_MIDI_6 = {0x6e8d8b0f, 0x627b, 0x4ca0, {0x81, 0xde, 0xf6, 0x71, 0x2f, 0x34, 0x5d, 0x54}};
inline constexpr GUID PARAM_TYPE_MIDI_9 = {0xb05ff56c, 0xc049, 0x4665, {0x8a, 0xdc, 0x57, 0x0b, 0xa3, 0x47, 0xd4, 0x9f}};

// The generic connection state over a face derived from IParamConnection. Attribute setters work
// only between Lock (TRUE) and Lock (FALSE). One object answers both its faces.
template <class Face>
class CParamConnection : public Face {
public:
    STDMETHOD(QueryInterface)(REFIID riid, void** object) override;
    STDMETHOD_(ULONG, AddRef)() override;
    STDMETHOD_(ULONG, Release)() override;

    STDMETHOD(GetID)(GUID* id) override;
    STDMETHOD(SetID)(GUID* id) override;
    STDMETHOD(GetName)(LPWSTR* name) override;
    STDMETHOD(SetName)(LPWSTR name) override;
    STDMETHOD(GetConnectionType)(GUID* type) override;
    STDMETHOD(SetConnectionType)(GUID* type) override;
    STDMETHOD(GetContainerAttributes)(GUID* containerId, LONG* number, GUID* id) override;
    STDMETHOD(GetContainerAttributesWithHandle)(GUID* containerId, LONG* number, LONG* handle, GUID* id) override;
    STDMETHOD(SetContainerAttributes)(GUID* containerId, LONG number, GUID* id) override;
    STDMETHOD(GetCategoryAttributes)(GUID* category, GUID* clsid) override;
    STDMETHOD(SetCategoryAttributes)(GUID* category, GUID* clsid) override;
    STDMETHOD(GetParameterAttributes)(GUID* type, DWORD* number) override;
    STDMETHOD(GetParameterName)(LPWSTR* name) override;
    STDMETHOD(SetParameterAttributes)(GUID* type, DWORD number) override;
    STDMETHOD(SetParameterName)(LPWSTR name) override;
    STDMETHOD(Lock)(BOOL lock) override;
    STDMETHOD(BindToConnectionGroup)() override;
    STDMETHOD(GetNeutralValue)(double* value) override;
    STDMETHOD(SetNeutralValue)(double value) override;
    STDMETHOD(SetInitialOffset)(double value) override;
    STDMETHOD(GetCurrentValue)(double* value) override;
    STDMETHOD(GetConnectionGroup)(IParamConnectionGroup** group) override;
    STDMETHOD(SetConnectionGroup)(IParamConnectionGroup* group) override;
    STDMETHOD(GetParamInfo)(_MP_PARAMINFO* info) override;
    STDMETHOD(IsEqualDoc)(IUnknown* doc) override;
    STDMETHOD(IsOffsetable)() override;

    // E_UNEXPECTED when an outer object is set already; null leaves none.
    HRESULT SetOuter(IUnknown* outer);
    // Takes the document's collections (unless it has them), sets the id (a new one for
    // GUID_NULL) and registers in the connection collection.
    HRESULT Initialize(const GUID& id, IUnknown* document);
    // An aggregated connection lives as long as its outer object, which ends it with this.
    static void Destroy(CParamConnection* c) { delete c; }

protected:
    CParamConnection();
    virtual ~CParamConnection();
    IParamConnection* Primary() { return this; }
    // A 0..1 parameter of the connection's neutral value, labelled with its name (cut to 31
    // characters); the name's failure is the answer.
    HRESULT FillUnitParamInfo(_MP_PARAMINFO* info, _MP_Type type, char16_t unit);
    BOOL IsUsable() const { return m_lock.IsCreated(); }
    // The connection make () gives (null when out of memory), registered with the document under
    // a new id, with one reference into *out. E_POINTER without out or document, E_OUTOFMEMORY,
    // or the registration's failure (nothing is left behind).
    template <class T, class Make>
    static HRESULT CreateRegistered(IUnknown* document, T** out, Make make, const GUID& id = GUID_NULL) {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (!document) return E_POINTER;
        T* c = make();
        if (!c) return E_OUTOFMEMORY;
        CParamConnection* base = c;
        base->AddRef();
        const HRESULT hr = base->IsUsable() ? base->Initialize(id, document) : E_OUTOFMEMORY;
        if (FAILED(hr)) {
            base->Release();
            return hr;
        }
        *out = c;
        return S_OK;
    }

private:
    class Guard;
    IAutomationDoc* QueryDoc(HRESULT* hr);
    HRESULT ChooseMatchingGroup(IEnumParamConnectionGroups* groups, IParamConnectionGroup** chosen);
    HRESULT ApplyGroupOffset(IParamConnectionGroup* group, double neutral);
    HRESULT GroupHoldsCategorized(IParamConnectionGroup* group);

    CCritSec m_lock;
    volatile LONG m_refCount = 0;
    GUID m_id;
    LPCWSTR m_name = nullptr;
    double m_neutral = 0.5;
    double m_initialOffset = -1.0;
    WORD m_connectionType;
    WORD m_containerId = 0;
    LONG m_containerHandle = kNoContainerHandle;
    WORD m_containerGuid = 0;
    WORD m_categoryId = 0;
    WORD m_categoryClsid = 0;
    WORD m_parameterType = 0;
    LONG m_parameterNumber = -1;
    LONG m_locked = 0;
    IUnknown* m_outer = nullptr;
    IParamConnections* m_connections = nullptr;
    IParamConnectionGroup* m_group = nullptr;
    IParamConnectionGroups* m_groups = nullptr;
};
