// The stream forms of a group's attribute entries: entry version 3 (plain fields, known-GUID
// indices) and entry version 1 (a 12-byte header, then sized fields with whole GUIDs).
#pragma once

#include "automation/ConnectionAttributes.h"
#include "platform/com/Stream.h"

namespace fwauto {

// Entry version 3. *moved grows by the bytes written.
HRESULT SaveAttributes(const CConnectionAttributes& entry, IAutomationDoc* doc, IStream* stream, ULONG* moved);
ULONG AttributesSize(const CConnectionAttributes& entry);
// Entry version 3, or 1 for any version below 3. S_FALSE: an entry the group does not keep.
HRESULT LoadAttributes(IAutomationDoc* doc, IStream* stream, int entryVersion, CConnectionAttributes* entry,
                       ULONG* moved);

}  // namespace fwauto
