// Process-wide interning: one stable copy per distinct wide string, and small 16-bit ids for
// GUIDs that compact records keep. Ids are valid within one run of the program only.
#pragma once

#include "platform/com/Guid.h"

// The id InternGuid gives when it cannot assign one (the table is full, memory ran out, or the
// GUID pointer is null). No GUID ever has it.
#define INTERNED_GUID_NONE (static_cast<WORD>(0xFFFF))

// Null for null; otherwise the table's copy of text (entered when missing), so equal texts give
// the same pointer. Null also when memory runs out.
LPCWSTR InternString(LPCWSTR text);
// GUID_NULL is 0; other GUIDs get 1, 2, ... in the order they are first interned, up to 0xFFFE.
WORD InternGuid(const GUID* guid);
// The GUID of id, or GUID_NULL for an id that was never given.
const GUID* GuidFromInternedId(WORD id);
