/*
 * Carries out operations on parameter connections for callers that hold them only as IUnknown.
 * Calls on a connection cast it back to IParamConnection, and those that need its group fetch it
 * through GroupOf and release it before returning. Reads of cached audio values instead take the
 * untyped pointer that LinkAsAudio returns, so a caller looks that up once and keeps it.
 */
#include "audio/fx/automation/ConnectionLinks.h"

#include "audio/fx/automation/AudioParamConnection.h"

namespace {

// Unchecked cast: c has to be the IUnknown base of the IParamConnection face, as LinkCreate hands
// it out.
IParamConnection* Conn(IUnknown* c) { return static_cast<IParamConnection*>(c); }
const CAudioParamConnection* Audio(const void* a) { return static_cast<const CAudioParamConnection*>(a); }

// A returned group carries a reference the caller must release. On null, *hr tells the cases
// apart: S_FALSE for a connection without a group, a failure code for a lookup that failed.
IParamConnectionGroup* GroupOf(IUnknown* c, HRESULT* hr) {
    IParamConnectionGroup* group = nullptr;
    *hr = c ? Conn(c)->GetConnectionGroup(&group) : E_POINTER;
    if (FAILED(*hr)) return nullptr;
    if (!group) *hr = S_FALSE;
    return group;
}

}  // namespace

HRESULT LinkCreate(IUnknown* document, DWORD index, LPCWSTR name, double neutral, const CollectionParamAttributes& a,
                   IUnknown* target, IUnknown** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    // These attributes point into a instead of copying its GUIDs, so a must stay alive during the
    // create call.
    AudioParamAttributes attributes;
    attributes.connectionType = &a.connectionType;
    attributes.containerId = &a.containerId;
    attributes.containerNumber = a.containerNumber;
    attributes.containerGuid = &a.containerGuid;
    attributes.categoryId = &a.categoryId;
    attributes.categoryClsid = &a.categoryClsid;
    attributes.parameterType = &a.parameterType;
    attributes.parameterNumber = a.parameterNumber;
    CAudioParamConnection* c = nullptr;
    const HRESULT hr = CreateAudioParamConnection(document, index, name, neutral, attributes, nullptr, nullptr, &c);
    if (FAILED(hr)) return hr;
    if (target) c->SetTarget(target, FALSE);
    *out = static_cast<IParamConnection*>(c);
    return S_OK;
}

HRESULT LinkParamType(IUnknown* c, GUID* type) {
    DWORD number = 0;
    return c ? Conn(c)->GetParameterAttributes(type, &number) : E_POINTER;
}

HRESULT LinkNeutral(IUnknown* c, double* value) { return c ? Conn(c)->GetNeutralValue(value) : E_POINTER; }

HRESULT LinkLabel(IUnknown* c, WCHAR label[32]) {
    // Emptied first, so a null connection or a failed GetName still leaves a terminated string.
    label[0] = 0;
    if (!c) return E_POINTER;
    LPWSTR name = nullptr;
    const HRESULT hr = Conn(c)->GetName(&name);
    if (FAILED(hr)) return hr;
    if (name) {
        size_t i = 0;
        // Stops at 31 to leave room for the terminator: a 40-character name fills label[0] to
        // label[30] and the zero goes to label[31].
        for (; i < 31 && name[i]; ++i) label[i] = name[i];
        label[i] = 0;
        CoTaskMemFree(name);
    }
    return S_OK;
}

HRESULT LinkBind(IUnknown* c) { return c ? Conn(c)->BindToConnectionGroup() : E_POINTER; }

HRESULT LinkHasGroup(IUnknown* c) {
    HRESULT hr;
    IParamConnectionGroup* group = GroupOf(c, &hr);
    if (group) group->Release();
    return hr;
}

HRESULT LinkSetInitialOffset(IUnknown* c, double offset) {
    HRESULT hr;
    IParamConnectionGroup* group = GroupOf(c, &hr);
    if (!group) return hr;
    group->SetInitialOffset(offset);
    group->Release();
    // Comes after the group has taken the new offset, so that the refresh finds it there.
    if (void* a = LinkAsAudio(c)) static_cast<CAudioParamConnection*>(a)->RefreshGroupOffset();
    return hr;
}

HRESULT LinkNotifyGroupValue(IUnknown* c) {
    HRESULT hr;
    IParamConnectionGroup* group = GroupOf(c, &hr);
    if (!group) return hr;
    double value = 0.0;
    hr = group->GetValue(&value);
    // The value is already copied out, so the group can go before the connection is notified.
    group->Release();
    return SUCCEEDED(hr) ? Conn(c)->OnNotify(value) : hr;
}

HRESULT LinkUnadvise(IUnknown* c) {
    HRESULT hr;
    IParamConnectionGroup* group = GroupOf(c, &hr);
    if (!group) return FAILED(hr) ? hr : S_OK;
    group->Unadvise(Conn(c));
    group->EnableRecord(FALSE);
    group->Release();
    return S_OK;
}

HRESULT LinkGroupHasEnvelope(IUnknown* c) {
    HRESULT hr;
    IParamConnectionGroup* group = GroupOf(c, &hr);
    if (!group) return FAILED(hr) ? hr : S_FALSE;
    // Any answer but S_OK, a failure included, is reported as S_FALSE.
    hr = group->HasEnvelope() == S_OK ? S_OK : S_FALSE;
    group->Release();
    return hr;
}

// The void pointer is the CAudioParamConnection address, which can differ from the IUnknown
// address; passing a plain IUnknown to the functions below that take a void pointer would break
// their casts.
void* LinkAsAudio(IUnknown* c) { return c ? dynamic_cast<CAudioParamConnection*>(Conn(c)) : nullptr; }

BOOL LinkTargetIs(void* a, IUnknown* target) { return static_cast<CAudioParamConnection*>(a)->IsAimedAt(target); }

void LinkSetTarget(void* a, IUnknown* target, DWORD index) {
    auto* c = static_cast<CAudioParamConnection*>(a);
    c->SetTarget(target, FALSE);
    c->SetParamIndex(index);
}

BOOL LinkEnvelopeFlag(const void* a) { return a && Audio(a)->HasEnvelopeFlag(); }

double LinkOffset(const void* a, double fallback) {
    double offset = fallback;
    if (a && Audio(a)->CachedOffset(&offset)) return offset;
    // Returns fallback itself, whatever CachedOffset may have left in offset.
    return fallback;
}

double LinkLastValue(const void* a) { return a ? Audio(a)->LastValue() : 0.0; }

HRESULT LinkDocSampleRate(IUnknown* document, DWORD* rate) {
    *rate = 0;
    if (!document) return E_POINTER;
    IAutomationDoc* doc = nullptr;
    HRESULT hr = document->QueryInterface(IID_IAutomationDoc, reinterpret_cast<void**>(&doc));
    if (FAILED(hr)) return hr;
    ITimeConvert* time = nullptr;
    hr = doc->GetTimeServer(&time);
    doc->Release();
    if (FAILED(hr)) return hr;
    if (!time) return E_FAIL;
    // A rate of zero or below is reported as 0 with S_OK, so callers must check the rate too.
    const LONG r = time->GetSampleRate();
    time->Release();
    *rate = r > 0 ? DWORD(r) : 0;
    return S_OK;
}
