/*
 * Searches the automation document's connection groups by GUID attributes and acts on what is
 * found: telling groups a value, reading one back, or taking remote-control connections apart. The
 * searches yield enumerators that are read one item at a time, and finding nothing is a success,
 * not an error. SendEnvelopeValueAtNow needs no search, since it reaches its group through the
 * stream's envelope.
 */
#include "app/AutomationValues.h"

#include "model/AutomationIds.h"
#include "model/ParamConnectionTemplate.h"
#include "model/EnvelopeParamConnection.h"
#include "model/GroupSearch.h"
#include "model/Seq.h"
#include "model/SeqPerProjectHost.h"
#include "model/Stream.h"
#include "model/XTime.h"
#include "platform/com/ComPtr.h"
#include "model/engine/RemoteConnections.h"

namespace {

HRESULT FindParamGroups(IParamConnectionGroups* groups, const GUID* containerId, LONG containerNumber,
                        const GUID* category, const GUID* paramType, IEnumParamConnectionGroups** found,
                        ULONG* count) {
    // Container, category and parameter type narrow the search; the three GUID_NULL slots and the
    // parameter number stay open, so one call can find several groups.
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
        // Anything but one delivered group ends the walk, an enumerator's failure as well as the
        // end of its list, and the result is then S_OK.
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
    // With no match hr is still the search's success code, so a caller that must tell an unbound
    // parameter from a value read has to preset its outputs.
    if (FAILED(hr) || !found || count == 0) return hr;
    ComPtr<IParamConnectionGroup> group;
    ULONG fetched = 0;
    if (found->Next(1, &group, &fetched) != S_OK || fetched != 1 || !group) return hr;
    if (value && FAILED(hr = group->GetValue(value))) return hr;
    // *value may already be written when this second read fails.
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
    // A group whose mode cannot be read is treated as not in offset mode and still gets the value.
    if (SUCCEEDED(group->GetNotifyMode(&offsetMode)) && offsetMode) return S_FALSE;
    // A missing grandparent and one that is not a CSeq both give null here, and nothing is sent.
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

namespace {

// Lets callers pass null for an attribute they do not care about, while the search itself gets a
// valid GUID pointer.
const GUID* OrAny(const GUID* g) { return g ? g : &GUID_NULL; }

// The remote-control list's entry whose parameter face is the connection, or null.
CMidiInConnection* RemoteEntryOf(CRemoteControlMgr* remote, IParamConnection* connection) {
    // A null manager ends the loop at once, so an entry returned to DisconnectRemoteControls
    // implies that its manager exists.
    for (int i = 0; remote && i < remote->GetCount(); ++i) {
        CMidiInConnection* entry = remote->GetAt(i);
        ComPtr<IParamConnection> face;
        // Identity is the pointer the entry gives for IID_IParamConnection. The ComPtr releases
        // that face on each turn, and the entry is returned as GetAt gave it, with no reference
        // added here.
        if (entry && SUCCEEDED(entry->QueryInterface(IID_IParamConnection, reinterpret_cast<void**>(&face))) &&
            face.Get() == connection)
            return entry;
    }
    return nullptr;
}

}  // namespace

HRESULT DisconnectRemoteControls(CSeq* project, const GUID* containerId, const GUID* categoryId, LONG containerNumber,
                                 const GUID* categoryClass, const GUID* containerGuid) {
    if (!project) return E_POINTER;
    ComPtr<IParamConnectionGroups> groups;
    HRESULT hr = project->GetAudioParamInterface(&groups);
    if (FAILED(hr)) return hr;
    if (!groups) return E_FAIL;
    ComPtr<IEnumParamConnections> found;
    ULONG count = 0;
    // CONN_TYPE_CONTAINED restricts the search to that connection type; parameter type and number
    // are left open, so one call covers the container's different parameters.
    hr = FindConnectionsByAttribute(groups.Get(), &CONN_TYPE_CONTAINED, OrAny(containerId), containerNumber,
                                    OrAny(containerGuid), OrAny(categoryId), OrAny(categoryClass), &GUID_NULL,
                                    kAnyParamNumber, nullptr, &found, &count);
    if (FAILED(hr)) return hr;
    if (!found) return S_OK;
    CSeqPerProjectHost* host = project->GetPerProjectHost();
    CRemoteControlMgr* remote = host ? host->GetRemoteControlMgr() : nullptr;
    for (;;) {
        ComPtr<IParamConnection> connection;
        ULONG fetched = 0;
        if (found->Next(1, &connection, &fetched) != S_OK || fetched != 1 || !connection) break;
        // A connection without an entry in the list skips this block but is still let go by its
        // group below.
        if (CMidiInConnection* entry = RemoteEntryOf(remote, connection.Get())) {
            // The list's reference goes with the removal; the one held here keeps it alive.
            entry->Detach();
            remote->RemoveConnection(entry);
        }
        ComPtr<IParamConnectionGroup> group;
        // A connection that yields no group is passed over, and Unadvise's result is not looked
        // at, so one connection does not stop the rest.
        if (SUCCEEDED(connection->GetConnectionGroup(&group)) && group) group->Unadvise(connection.Get());
    }
    return S_OK;
}
