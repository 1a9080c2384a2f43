// The log the project information report is written into: an in-process object made by its class
// id, which writes each piece it is handed, as it is, into one text file, lines tagged with a
// category whose level decides whether a line is written.
#pragma once

#include "platform/com/Unknown.h"

// {94862986-87FD-427B-9044-35189BBAB078}
inline constexpr CLSID CLSID_ReportLog = {0x94862986, 0x87FD, 0x427B, {0x90, 0x44, 0x35, 0x18, 0x9B, 0xBA, 0xB0, 0x78}};
// {35A0DBB9-1E74-453D-8DC1-130AF6B3C98A}
inline constexpr IID IID_IReportLog = {0x35A0DBB9, 0x1E74, 0x453D, {0x8D, 0xC1, 0x13, 0x0A, 0xF6, 0xB3, 0xC9, 0x8A}};

struct IReportLog : public IUnknown {
    // Opens (creates or empties) the file; mode 8 is the only one this program asks for.
    STDMETHOD(Open)(LPCWSTR path, LONG mode) PURE;
    // A null or empty name is the default category (0). *id is the category's number.
    STDMETHOD(RegisterCategory)(LPCWSTR name, LONG* id) PURE;
    // S_OK when a line of that category and level is to be written, S_FALSE when not. A category
    // without a level of its own follows the default category's (0 until set).
    STDMETHOD(IsFiltered)(LONG category, LONG level) PURE;
    STDMETHOD(SetLevel)(LONG category, LONG level) PURE;
    STDMETHOD(Begin)() PURE;
    // Writes what the pieces since Begin hold out to the file; E_FAIL when the file did not
    // take them all.
    STDMETHOD(End)() PURE;
    // UTF-8 text, written as it is when IsFiltered answers S_OK.
    STDMETHOD(Write)(LONG category, LONG level, const char* text) PURE;
};

// Makes the class known to CoCreateInstance for this run; *cookie for CoRevokeClassObject.
HRESULT RegisterReportLogClass(DWORD* cookie);
// A log object directly.
HRESULT CreateReportLog(IReportLog** out);
