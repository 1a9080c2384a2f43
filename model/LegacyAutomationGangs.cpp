/*
 * Detaches automation groups from their gangs when they address a bus, aux or send number at or
 * beyond the given counts, and separately looks up the first group for one parameter. The
 * project's groups and the last metrics feed one pass per container kind or send type; each pass
 * enumerates the matching groups, tests their attributes and unadvises those out of range.
 */
#include "model/LegacyAutomationGangs.h"

#include "model/AutomationIds.h"
#include "model/GroupSearch.h"
#include "model/ProjMetrics.h"
#include "model/Seq.h"
#include "platform/com/ComPtr.h"

namespace {

// The server takes GUID_NULL, never a null pointer, for "any".
const GUID kAny = GUID_NULL;

}  // namespace

// An empty result becomes E_FAIL, with *out already null; on success the caller owns the reference
// that Next hands out.
HRESULT FindFirstConnectionGroup(IParamConnectionGroups* groups, const GUID& containerCategory, LONG containerNumber,
                                 const GUID& parameterType, DWORD parameterNumber, IParamConnectionGroup** out) {
    if (!out) return E_INVALIDARG;
    *out = nullptr;
    if (!groups) return E_FAIL;
    ComPtr<IEnumParamConnectionGroups> found;
    ULONG count = 0;
    const HRESULT hr = FindGroupsByAttribute(groups, &kAny, &containerCategory, containerNumber, &kAny, &kAny, &kAny,
                                             &parameterType, parameterNumber, nullptr, &found, &count);
    if (FAILED(hr) || !found || count == 0) return E_FAIL;
    // COM enumerators allow a null fetched count when exactly one element is asked for.
    return found->Next(1, out, nullptr);
}

namespace {

// The send parameters of a track, numbered by send.
constexpr GUID kTrackSendTypes[] = {
    {0xe86e49d7, 0x898c, 0x462f, {0x98, 0x80, 0x66, 0xdb, 0xd3, 0x95, 0xa0, 0xad}},
    {0x934c883c, 0x1d13, 0x11d4, {0x85, 0x4e, 0x00, 0x90, 0x27, 0xdc, 0x74, 0x5a}},
    {0xe7c35994, 0x2a89, 0x11d4, {0x85, 0x52, 0x00, 0x90, 0x27, 0xdc, 0x74, 0x5a}},
    {0xe1b532a8, 0x5ab9, 0x47d5, {0x8c, 0xd8, 0x53, 0x9f, 0x68, 0x88, 0xf3, 0xd6}},
};

// The limits are tested with >=, so these maxima let every smaller number pass.
constexpr LONG kNoContainerLimit = 0x7FFFFFFF;
constexpr DWORD kNoParameterLimit = 0xFFFFFFFFu;

// One out-of-range attribute is enough. Limits are exclusive: with containerLimit 4, container 3
// stays and 4 is missing. A failed lookup answers FALSE, which leaves the group in its gang.
BOOL AddressesMissing(IParamConnectionGroup* group, const GUID& category, LONG containerLimit, DWORD parameterLimit) {
    CONNECTION_ATTRIBUTES* attributes = nullptr;
    ULONG count = 0;
    GUID any[5] = {GUID_NULL, GUID_NULL, GUID_NULL, GUID_NULL, GUID_NULL};
    GUID container = category;
    if (FAILED(group->FindAttributes(&any[0], &container, fwauto::kAnyContainer, &any[1], &any[2], &any[3], &any[4],
                                     fwauto::kAnyParameter, &attributes, &count)) ||
        !attributes)
        return FALSE;
    BOOL missing = FALSE;
    for (ULONG i = 0; i < count && !missing; ++i) {
        const CONNECTION_ATTRIBUTES& a = attributes[i];
        // The wildcard numbers are ruled out before the comparison, since they name no particular
        // container or parameter.
        missing = (a.nContainerNum != fwauto::kAnyContainer && a.nContainerNum >= containerLimit) ||
                  (a.dwParameterNum != fwauto::kAnyParameter && a.dwParameterNum >= parameterLimit);
    }
    // The attribute array is the caller's to free, with the COM task allocator.
    CoTaskMemFree(attributes);
    return missing;
}

HRESULT PruneRow(IParamConnectionGroups* groups, const GUID& category, const GUID* parameterType, LONG containerLimit,
                 DWORD parameterLimit) {
    ComPtr<IEnumParamConnectionGroups> found;
    ULONG count = 0;
    const HRESULT hr = FindGroupsByAttribute(groups, &kAny, &category, fwauto::kAnyContainer, &kAny, &kAny, &kAny,
                                             parameterType ? parameterType : &kAny, fwauto::kAnyParameter, nullptr,
                                             &found, &count);
    if (FAILED(hr) || !found) return hr;
    for (;;) {
        // Declared inside the loop so that each pass starts empty and releases its group, also on
        // continue.
        ComPtr<IParamConnectionGroup> group;
        ULONG fetched = 0;
        if (found->Next(1, &group, &fetched) != S_OK || fetched == 0 || !group) break;
        if (!AddressesMissing(group.Get(), category, containerLimit, parameterLimit)) continue;
        ComPtr<IParamGang> gang;
        if (SUCCEEDED(group->GetGang(&gang)) && gang) gang->Unadvise(group.Get());
    }
    return hr;
}

}  // namespace

HRESULT PruneLegacyGangs(IParamConnectionGroups* groups, LONG busCount, LONG auxCount) {
    if (!groups) return E_FAIL;
    // Sends are limited by parameter number, not container: with auxCount 2, parameters 2 and up
    // are detached on every track.
    const DWORD sends = static_cast<DWORD>(auxCount);
    PruneRow(groups, CONTAINER_LEGACY_BUS, nullptr, busCount, kNoParameterLimit);
    HRESULT hr = PruneRow(groups, CONTAINER_LEGACY_AUX, nullptr, auxCount, kNoParameterLimit);
    for (const GUID& type : kTrackSendTypes) hr = PruneRow(groups, CONTAINER_TRACK, &type, kNoContainerLimit, sends);
    return hr;
}

HRESULT PruneLegacyAutomationGangs(CSeq* project) {
    if (!project || !project->GetAudioDocument()) return E_FAIL;
    ComPtr<IParamConnectionGroups> groups;
    const HRESULT hr = project->GetAudioParamInterface(&groups);
    if (FAILED(hr) || !groups) return E_FAIL;
    // The metrics are not looked up by project, so they must already describe this one when the
    // call is made.
    const CProjMetrics& metrics = GetLastProjMetrics();
    return PruneLegacyGangs(groups.Get(), metrics.m_nBusCountMin1, metrics.m_nAuxBusCount);
}
