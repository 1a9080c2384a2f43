// The attribute entry of a connection (what it controls, with wildcards), the fixed table of
// known GUIDs whose indices the entries and project files hold, and the pool of parameter names.
#pragma once

#include <cstdint>

#include "foundation/AutomationTypeLib.h"

namespace fwauto {

inline constexpr GUID CONNTYPE_AUDIO_PARAM = {0xB7BDD946, 0x001C, 0x11D4, {0x85, 0x44, 0x00, 0x90, 0x27, 0xDC, 0x74, 0x5A}};
inline constexpr GUID CONNTYPE_WIDGET = {0xB7BDD956, 0x001C, 0x11D4, {0x85, 0x44, 0x00, 0x90, 0x27, 0xDC, 0x74, 0x5A}};
inline constexpr GUID CONNTYPE_NO_RECORD = {0x86FB67FF, 0x6838, 0x415D, {0xAA, 0xDE, 0xE4, 0x8E, 0x4E, 0x03, 0xE5, 0xF7}};
inline constexpr GUID CONNTYPE_MIDI_REMOTE = {0xB7BDD95A, 0x001C, 0x11D4, {0x85, 0x44, 0x00, 0x90, 0x27, 0xDC, 0x74, 0x5A}};
inline constexpr GUID CONNTYPE_ENVELOPE = {0xB7BDD95F, 0x001C, 0x11D4, {0x85, 0x44, 0x00, 0x90, 0x27, 0xDC, 0x74, 0x5A}};
inline constexpr GUID CONNTYPE_SECONDARY = {0x6FA5C1CD, 0x1C8D, 0x11D4, {0x85, 0x4E, 0x00, 0x90, 0x27, 0xDC, 0x74, 0x5A}};
inline constexpr GUID CONNTYPE_UNLISTED = {0xF35A36A3, 0x276D, 0x11D4, {0x85, 0x50, 0x00, 0x90, 0x27, 0xDC, 0x74, 0x5A}};
inline constexpr GUID CONTAINER_CLIP = {0x6FA5C1CC, 0x1C8D, 0x11D4, {0x85, 0x4E, 0x00, 0x90, 0x27, 0xDC, 0x74, 0x5A}};
inline constexpr GUID CONTAINER_TRACK = {0xB7BDD963, 0x001C, 0x11D4, {0x85, 0x44, 0x00, 0x90, 0x27, 0xDC, 0x74, 0x5A}};
inline constexpr GUID CONTAINER_BUS = {0x6A46CFAF, 0xF9B0, 0x47DC, {0x9D, 0x8F, 0x21, 0xD5, 0x1B, 0xD8, 0x62, 0x27}};
inline constexpr GUID CATEGORY_PLUGIN = {0x934C883E, 0x1D13, 0x11D4, {0x85, 0x4E, 0x00, 0x90, 0x27, 0xDC, 0x74, 0x5A}};
inline constexpr GUID CATEGORY_MIXER = {0xB7BDD966, 0x001C, 0x11D4, {0x85, 0x44, 0x00, 0x90, 0x27, 0xDC, 0x74, 0x5A}};

inline constexpr GUID kAllOnesGuid = {0xFFFFFFFF, 0xFFFF, 0xFFFF, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}};
inline constexpr uint16_t kKnownGuidCount = 115;
inline constexpr uint16_t kAllOnesIndex = 0xFFFF;

// 1-115 for a table GUID, 0xFFFF for the all-ones GUID, 0 for GUID_NULL and anything else.
uint16_t GuidToIndex(const GUID& guid);
// The reverse; GUID_NULL for 0 and for indices past the table.
GUID IndexToGuid(uint16_t index);

// The pooled copy of a name, equal names sharing one; null stays null. Pooled names live on.
const WCHAR* InternName(const WCHAR* name);

struct CConnectionAttributes {
    uint16_t connectionType = 0;
    uint16_t containerId = 0;
    int32_t containerHandle = kAnyContainer;
    GUID containerGuid = GUID_NULL;
    uint16_t categoryId = 0;
    GUID categoryClsid = GUID_NULL;
    uint16_t parameterType = 0;
    uint32_t parameterNumber = kAnyParameter;
    const WCHAR* parameterName = nullptr;
    uint8_t flag = 0;

    CConnectionAttributes() = default;
    CConnectionAttributes(const GUID& type, const GUID& container, int32_t handle, const GUID& containerGuid,
                          const GUID& category, const GUID& clsid, const GUID& paramType, uint32_t paramNumber,
                          const WCHAR* name, uint8_t flag);

    // Every compared field equal, or a wildcard on either side. Name and flag take no part.
    bool Matches(const CConnectionAttributes& other) const;
    // The index key: the entry without type, category CLSID, name and flag.
    CConnectionAttributes Key() const;
    // True when none of the key's fields is a wildcard, so that the key orders strictly.
    bool IsFullySpecified() const;
    CONNECTION_ATTRIBUTES ToRecord(int32_t containerNumber) const;
};

// Strict order over fully specified keys: container id, handle, category id, parameter type,
// parameter number, container GUID (bytes).
struct KeyLess {
    bool operator()(const CConnectionAttributes& a, const CConnectionAttributes& b) const;
};

}  // namespace fwauto
