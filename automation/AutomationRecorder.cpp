// The recorder of the renderer: it starts and ends recording on every record-enabled group and
// counts the groups that recorded something.
#include "automation/AutomationRenderer.h"
#include "automation/ConnectionGroups.h"

namespace fwauto {

namespace {
// Walks the groups that are record-enabled at the time of the call. What fn meets in a group is
// not passed on: one failing group does not stop the others, and only a failing enumeration start
// is returned.
template <class Fn>
HRESULT ForEachRecordEnabled(IParamConnectionGroups* groups, Fn fn) {
    ComPtr<IEnumParamConnectionGroups> list;
    HRESULT hr = groups->EnumRecordEnabled(&list);
    if (FAILED(hr)) return hr;
    if (FAILED(hr = list->Reset())) return hr;
    for (;;) {
        IParamConnectionGroup* group = nullptr;
        ULONG got = 0;
        if (list->Next(1, &group, &got) != S_OK || got != 1) break;
        ComPtr<IParamConnectionGroup> held;
        // Takes over the reference that Next handed out, so it is released at the end of each
        // round.
        held.Attach(group);
        fn(group);
    }
    return S_OK;
}
}  // namespace

STDMETHODIMP CAutomationRenderer::BeginRecord(LONGLONG rtNow) {
    // Cleared before the mode is read, so a pass with recording disabled reports 0 and not the
    // count of the pass before.
    recorded_ = 0;
    AUTOMATION_RECORDMODE mode = AUTOMATION_RECORDMODE_DISABLED;
    HRESULT hr = parts_.doc->GetRecordMode(&mode);
    if (FAILED(hr)) return hr;
    if (mode == AUTOMATION_RECORDMODE_DISABLED) return S_OK;
    LONGLONG punchIn = 0, punchOut = 0;
    if (mode == AUTOMATION_RECORDMODE_AUTOPUNCH) {
        if (FAILED(hr = parts_.doc->GetPunchIn(&punchIn))) return hr;
        if (FAILED(hr = parts_.doc->GetPunchOut(&punchOut))) return hr;
    }
    return ForEachRecordEnabled(parts_.groups, [&](IParamConnectionGroup* group) {
        // A group that cannot be prepared is passed over and gets no punch.
        if (FAILED(group->InitRecord())) return;
        if (mode == AUTOMATION_RECORDMODE_OVERWRITE) {
            group->PunchIn(nullptr, rtNow, static_cast<PUNCH_TYPE>(PUNCH_NOW | PUNCH_OVERWRITE));
        } else if (mode == AUTOMATION_RECORDMODE_AUTOPUNCH) {
            // The punch-out is set only on a group that took the punch-in.
            if (SUCCEEDED(group->PunchIn(nullptr, punchIn, PUNCH_REFTIME)))
                group->PunchOut(nullptr, punchOut, PUNCH_REFTIME);
        }
    });
}

STDMETHODIMP CAutomationRenderer::GetRecordedCount(int* pnRecordedCount) {
    if (!pnRecordedCount) return E_POINTER;
    *pnRecordedCount = recorded_.load();
    return S_OK;
}

STDMETHODIMP CAutomationRenderer::EndRecord() {
    AUTOMATION_RECORDMODE mode = AUTOMATION_RECORDMODE_DISABLED;
    const HRESULT hr = parts_.doc->GetRecordMode(&mode);
    if (FAILED(hr)) return hr;
    if (mode == AUTOMATION_RECORDMODE_DISABLED) return S_OK;
    return ForEachRecordEnabled(parts_.groups, [&](IParamConnectionGroup* group) {
        if (mode == AUTOMATION_RECORDMODE_OVERWRITE)
            group->PunchOut(nullptr, 0, static_cast<PUNCH_TYPE>(PUNCH_NOW | PUNCH_OVERWRITE));
        // Only S_OK counts; any other success code, such as S_FALSE, leaves the count as it is.
        if (group->EndRecord() == S_OK) ++recorded_;
    });
}

}  // namespace fwauto
