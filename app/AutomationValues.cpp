#include "app/AutomationValues.h"

#include "model/AutomationIds.h"
#include "model/EnvelopeParamConnection.h"
#include "model/GroupSearch.h"
#include "model/Seq.h"
#include "model/Stream.h"
#include "model/XTime.h"
#include "platform/com/ComPtr.h"

namespace {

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
    ComPtr<IEnumParamConnectionGroups> found;
    ULONG count = 0;
    const HRESULT hr = FindParamGroups(groups, containerId, containerNumber, &GUID_NULL, paramType, &found, &count);
    if (FAILED(hr)) return hr;
    if (!found) return S_OK;
    for (;;) {
        ComPtr<IParamConnectionGroup> group;
        ULONG fetched = 0;
        if (found->Next(1, &group, &fetched) != S_OK || fetched != 1 || !group) break;
        const HRESULT notified = group->Notify(nullptr, value, FALSE);
        if (FAILED(notified)) return notified;
    }
    return S_OK;
}

HRESULT GetParamGroupValue(IParamConnectionGroups* groups, const GUID* containerId, LONG containerNumber,
                           const GUID* paramType, double* value, double* offsetValue) {
    if (!groups || !containerId || !paramType) return E_INVALIDARG;
    ComPtr<IEnumParamConnectionGroups> found;
    ULONG count = 0;
    HRESULT hr = FindParamGroups(groups, containerId, containerNumber, &CATEGORY_TRACK, paramType, &found, &count);
    if (FAILED(hr) || !found || count == 0) return hr;
    ComPtr<IParamConnectionGroup> group;
    ULONG fetched = 0;
    if (found->Next(1, &group, &fetched) != S_OK || fetched != 1 || !group) return hr;
    if (value && FAILED(hr = group->GetValue(value))) return hr;
    if (offsetValue && FAILED(hr = group->GetOffsetValue(offsetValue))) return hr;
    return S_OK;
}

HRESULT SendEnvelopeValueAtNow(CStream* stream) {
    if (!stream) return S_FALSE;
    ComPtr<IParamConnectionEnvelope> envelope;
    HRESULT hr = stream->GetEnvelopeConnection(&envelope);
    if (FAILED(hr) || !envelope) return FAILED(hr) ? hr : S_FALSE;
    ComPtr<IParamConnectionGroup> group;
    hr = envelope->GetConnectionGroup(&group);
    if (FAILED(hr) || !group) return FAILED(hr) ? hr : S_FALSE;
    int32_t offsetMode = FALSE;
    if (SUCCEEDED(group->GetNotifyMode(&offsetMode)) && offsetMode) return S_FALSE;
    CSeq* project = dynamic_cast<CSeq*>(stream->GetGrandParent());
    if (!project) return S_FALSE;
    CXTime now;
    project->GetNowTime(&now);
    LONGLONG at = now.GetRefTime();
    double value = 0.0;
    hr = envelope->GetValueAt(&at, &value);
    if (FAILED(hr)) return hr;
    return group->Notify(nullptr, value, FALSE);
}
