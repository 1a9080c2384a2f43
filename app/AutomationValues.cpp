#include "app/AutomationValues.h"

#include "model/AutomationIds.h"
#include "model/EnvelopeParamConnection.h"
#include "model/GroupSearch.h"
#include "model/Seq.h"
#include "model/Stream.h"
#include "model/XTime.h"

namespace {

template <class T>
struct Held {
    T* p = nullptr;
    Held() = default;
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    ~Held() {
        if (p) p->Release();
    }
};

HRESULT FindParamGroups(IParamConnectionGroups* groups, const GUID* containerId, LONG containerNumber,
                        const GUID* category, const GUID* paramType, IEnumParamConnectionGroups** found,
                        ULONG* count) {
    return FindGroupsByAttribute(groups, &GUID_NULL, containerId, containerNumber, &GUID_NULL, category, &GUID_NULL,
                                 paramType, kAnyParamNumber, nullptr, found, count);
}

}  // namespace

HRESULT NotifyParamGroups(IParamConnectionGroups* groups, const GUID* containerId, const GUID* paramType, double value,
                          LONG containerNumber) {
    if (!groups || !containerId || !paramType) return E_INVALIDARG;
    Held<IEnumParamConnectionGroups> found;
    ULONG count = 0;
    const HRESULT hr = FindParamGroups(groups, containerId, containerNumber, &GUID_NULL, paramType, &found.p, &count);
    if (FAILED(hr)) return hr;
    if (!found.p) return S_OK;
    for (;;) {
        Held<IParamConnectionGroup> group;
        ULONG fetched = 0;
        if (found.p->Next(1, &group.p, &fetched) != S_OK || fetched != 1 || !group.p) break;
        const HRESULT notified = group.p->Notify(nullptr, value, FALSE);
        if (FAILED(notified)) return notified;
    }
    return S_OK;
}

HRESULT GetParamGroupValue(IParamConnectionGroups* groups, const GUID* containerId, LONG containerNumber,
                           const GUID* paramType, double* value, double* offsetValue) {
    if (!groups || !containerId || !paramType) return E_INVALIDARG;
    Held<IEnumParamConnectionGroups> found;
    ULONG count = 0;
    HRESULT hr = FindParamGroups(groups, containerId, containerNumber, &CATEGORY_TRACK, paramType, &found.p, &count);
    if (FAILED(hr) || !found.p || count == 0) return hr;
    Held<IParamConnectionGroup> group;
    ULONG fetched = 0;
    if (found.p->Next(1, &group.p, &fetched) != S_OK || fetched != 1 || !group.p) return hr;
    if (value && FAILED(hr = group.p->GetValue(value))) return hr;
    if (offsetValue && FAILED(hr = group.p->GetOffsetValue(offsetValue))) return hr;
    return S_OK;
}

HRESULT SendEnvelopeValueAtNow(CStream* stream) {
    if (!stream) return S_FALSE;
    Held<IParamConnectionEnvelope> envelope;
    HRESULT hr = stream->GetEnvelopeConnection(&envelope.p);
    if (FAILED(hr) || !envelope.p) return FAILED(hr) ? hr : S_FALSE;
    Held<IParamConnectionGroup> group;
    hr = envelope.p->GetConnectionGroup(&group.p);
    if (FAILED(hr) || !group.p) return FAILED(hr) ? hr : S_FALSE;
    int32_t offsetMode = FALSE;
    if (SUCCEEDED(group.p->GetNotifyMode(&offsetMode)) && offsetMode) return S_FALSE;
    CSeq* project = dynamic_cast<CSeq*>(stream->GetGrandParent());
    if (!project) return S_FALSE;
    CXTime now;
    project->GetNowTime(&now);
    LONGLONG at = now.GetRefTime();
    double value = 0.0;
    hr = envelope.p->GetValueAt(&at, &value);
    if (FAILED(hr)) return hr;
    return group.p->Notify(nullptr, value, FALSE);
}
