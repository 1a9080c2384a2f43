/*
 * Stores a variant as a type word followed by its value, and loads it by switching on that word.
 * The two switches mirror each other: a type needs a case in both, with the same width, or what
 * follows in the archive is read out of step. Errors are reported only through the archive's
 * failure cause.
 */
#include "platform/mfc/ArchiveVariant.h"

#include "platform/mfc/Exception.h"

CArchive& operator<<(CArchive& ar, const VARIANT& v) {
    ar << WORD(v.vt);
    switch (v.vt) {
    case VT_EMPTY:
    case VT_NULL: break;
    case VT_I1: ar << BYTE(v.cVal); break;
    case VT_UI1: ar << v.bVal; break;
    case VT_I2: ar << short(v.iVal); break;
    case VT_UI2: ar << WORD(v.uiVal); break;
    case VT_BOOL: ar << short(v.boolVal); break;
    case VT_I4: ar << LONG(v.lVal); break;
    case VT_UI4: ar << DWORD(v.ulVal); break;
    case VT_INT: ar << LONG(v.intVal); break;
    case VT_UINT: ar << DWORD(v.uintVal); break;
    case VT_R4: ar << v.fltVal; break;
    case VT_R8: ar << v.dblVal; break;
    // A null string is stored as an empty one, so loading cannot tell the two apart.
    case VT_BSTR: ar.WriteString(CString(v.bstrVal ? v.bstrVal : u"")); break;
    default: ar.SetFailed(CArchiveException::badIndex); break;
    }
    return ar;
}

CArchive& operator>>(CArchive& ar, VARIANT& v) {
    VariantClear(&v);
    WORD type = 0;
    ar >> type;
    VARIANT r{};
    r.vt = type;
    switch (type) {
    case VT_EMPTY:
    case VT_NULL: break;
    case VT_I1: { BYTE b = 0; ar >> b; r.cVal = CHAR(b); break; }
    case VT_UI1: ar >> r.bVal; break;
    case VT_I2: { short s = 0; ar >> s; r.iVal = s; break; }
    case VT_UI2: { WORD w = 0; ar >> w; r.uiVal = w; break; }
    case VT_BOOL: { short s = 0; ar >> s; r.boolVal = s; break; }
    case VT_I4: { LONG l = 0; ar >> l; r.lVal = l; break; }
    case VT_UI4: { DWORD d = 0; ar >> d; r.ulVal = d; break; }
    case VT_INT: { LONG l = 0; ar >> l; r.intVal = INT(l); break; }
    case VT_UINT: { DWORD d = 0; ar >> d; r.uintVal = d; break; }
    case VT_R4: ar >> r.fltVal; break;
    case VT_R8: ar >> r.dblVal; break;
    case VT_BSTR: {
        CString s;
        if (ar.ReadString(s)) r.bstrVal = SysAllocStringLen(s.GetString(), UINT(s.GetLength()));
        else ar.SetFailed(CArchiveException::endOfFile);
        break;
    }
    default: ar.SetFailed(CArchiveException::badIndex); break;
    }
    // Also true when the archive had failed before this call; what was just read is then
    // discarded.
    if (ar.IsFailed()) {
        VariantClear(&r);
        v = VARIANT{};
        return ar;
    }
    // A plain copy that hands the BSTR over to v; clearing r here as well would free the string v
    // holds.
    v = r;
    return ar;
}
