// The error object: an error code turned into a text from the string table, shown in a box.
#pragma once

#include <string>

#include "platform/com/Unknown.h"

extern const IID IID_IErrorUI;

struct IErrorUI : public IUnknown {
    // E_INVALIDARG when the code's string is empty (the previous error stays).
    STDMETHOD(SetError)(DWORD code, LPCWSTR insert1, LPCWSTR insert2) PURE;
    // S_FALSE without an error; otherwise shows it and clears it.
    STDMETHOD(ShowError)() PURE;
    STDMETHOD(HasError)() PURE;
    STDMETHOD(GetErrorText)(std::u16string* text) PURE;
    STDMETHOD(ClearError)() PURE;
};

// String ids of the error codes: 0xC0000100 + k -> 29500 + k (k 0 ... 25), 0xC0000120 -> 29526,
// 0x50000100 -> 17928, anything else 29519.
UINT GetErrorStringId(DWORD code);
// A new error object holding one reference, or E_OUTOFMEMORY.
HRESULT CreateErrorUI(IErrorUI** out, IUnknown* outer);
// Sets or clears the error object after a failed file operation; gives hr back.
HRESULT ReportFileError(IErrorUI* errors, HRESULT hr, LPCWSTR fileName);
