// Attribute searches of the automation document's group collection. The server takes its keys
// through non-const pointers but only reads them; these take them as the project holds them.
#pragma once

#include "model/engine/ParamConnection.h"

// Passes a search on to the group collection and returns its HRESULT, enumerator and count
// unchanged; the second function does the same for connections instead of groups. Neither tests
// groups, so the caller must rule out null first, as SetTrackParamValue and PruneLegacyGangs do.
inline HRESULT FindGroupsByAttribute(IParamConnectionGroups* groups, const GUID* connectionType,
                                     const GUID* containerType, LONG containerNumber, const GUID* containerId,
                                     const GUID* category, const GUID* clsid, const GUID* parameterType,
                                     DWORD parameterNumber, LPCWSTR parameterName, IEnumParamConnectionGroups** out,
                                     ULONG* count) {
    // The casts copy nothing: the callee gets the addresses of the caller's own keys, which may be
    // constants such as CONTAINER_TRACK.
    return groups->FindByAttribute(const_cast<GUID*>(connectionType), const_cast<GUID*>(containerType),
                                   containerNumber, const_cast<GUID*>(containerId), const_cast<GUID*>(category),
                                   const_cast<GUID*>(clsid), const_cast<GUID*>(parameterType), parameterNumber,
                                   const_cast<LPWSTR>(parameterName), out, count);
}

// Takes the same keys in the same order as the group search, so switching between the two changes
// only the enumerator type.
inline HRESULT FindConnectionsByAttribute(IParamConnectionGroups* groups, const GUID* connectionType,
                                          const GUID* containerType, LONG containerNumber, const GUID* containerId,
                                          const GUID* category, const GUID* clsid, const GUID* parameterType,
                                          DWORD parameterNumber, LPCWSTR parameterName, IEnumParamConnections** out,
                                          ULONG* count) {
    return groups->FindConnectionsByAttribute(
        const_cast<GUID*>(connectionType), const_cast<GUID*>(containerType), containerNumber,
        const_cast<GUID*>(containerId), const_cast<GUID*>(category), const_cast<GUID*>(clsid),
        const_cast<GUID*>(parameterType), parameterNumber, const_cast<LPWSTR>(parameterName), out, count);
}
