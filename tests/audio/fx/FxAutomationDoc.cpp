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

}  // namespace fxautodoc
