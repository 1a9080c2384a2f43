#include "tests/audio/fx/FxAutomationDoc.h"

#include "audio/fx/automation/AudioParamConnection.h"
#include "tests/audio/fxauto/AutoFakes.h"

namespace fxautodoc {

IUnknown* NewDocument() { return fxauto_test::NewAutomationDoc(44100); }

HRESULT SendGroupEnvelope(IUnknown* connection, LONGLONG start, LONGLONG end, float from, float to) {
    if (!connection) return E_POINTER;
    IParamConnectionGroup* group = nullptr;
    HRESULT hr = static_cast<IParamConnection*>(connection)->GetConnectionGroup(&group);
    if (FAILED(hr) || !group) return FAILED(hr) ? hr : E_FAIL;
    _MP_ENVELOPE_SEGMENT segment{start, end, from, to, _MP_CURVE_TYPE(autoparam::kCurveLinear), 0};
    hr = group->AddEnvelope(nullptr, 1, &segment, start, end);
    group->Release();
    return hr;
}

double GroupValue(IUnknown* connection) {
    if (!connection) return -1;
    IParamConnectionGroup* group = nullptr;
    if (FAILED(static_cast<IParamConnection*>(connection)->GetConnectionGroup(&group)) || !group) return -1;
    double value = -1;
    if (FAILED(group->GetValue(&value))) value = -1;
    group->Release();
    return value;
}

ULONG GroupMemberCount(IUnknown* connection) {
    if (!connection) return 0;
    IParamConnectionGroup* group = nullptr;
    if (FAILED(static_cast<IParamConnection*>(connection)->GetConnectionGroup(&group)) || !group) return 0;
    ULONG count = 0;
    group->GetConnectionCount(&count);
    group->Release();
    return count;
}

IUnknown* GroupOf(IUnknown* connection) {
    if (!connection) return nullptr;
    IParamConnectionGroup* group = nullptr;
    if (FAILED(static_cast<IParamConnection*>(connection)->GetConnectionGroup(&group)) || !group) return nullptr;
    IUnknown* identity = nullptr;
    group->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity));
    group->Release();
    if (identity) identity->Release();  // the document keeps the group
    return identity;
}

bool HasContainer(IUnknown* connection, IUnknown* document, const GUID& containerId, LONG number) {
    if (!connection || !document) return false;
    IAutomationDoc* doc = nullptr;
    if (FAILED(document->QueryInterface(IID_IAutomationDoc, reinterpret_cast<void**>(&doc))) || !doc) return false;
    GUID wanted = containerId;
    int handle = -1;
    const HRESULT hr = doc->GetContainerHandle(&wanted, number, &handle);
    doc->Release();
    if (hr != S_OK) return false;
    GUID kind = GUID_NULL, instance = GUID_NULL;
    LONG stamped = -1;
    if (FAILED(static_cast<IParamConnection*>(connection)->GetContainerAttributes(&kind, &stamped, &instance))) return false;
    return IsEqualGUID(kind, containerId) && stamped == handle;
}

}  // namespace fxautodoc
