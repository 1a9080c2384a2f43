// A VARIANT through a CArchive: its type as a WORD, then the value in the type's width (strings
// as the archive writes a CString). A type the archive cannot carry fails the archive.
#pragma once

#include "platform/com/Variant.h"
#include "platform/mfc/Archive.h"

CArchive& operator<<(CArchive& ar, const VARIANT& value);
// The variant the caller gives is cleared first; on failure it is left empty.
CArchive& operator>>(CArchive& ar, VARIANT& value);
