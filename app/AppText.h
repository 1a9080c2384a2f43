// Small text helpers of the application's commands and dialogs.
#pragma once

#include "platform/mfc/String.h"

// The resource string, or empty when the resource library has none of that id.
inline CString LoadAppText(UINT id) {
    CString text;
    if (!text.LoadString(id)) text.Empty();
    return text;
}

// Whether a format text takes exactly `integers` int arguments and nothing else: only "%%" and
// %d, %i or %u conversions, with flags and a width but no '*'.
inline BOOL IsIntegerFormat(LPCWSTR format, int integers) {
    if (!format) return FALSE;
    int found = 0;
    for (const WCHAR* p = format; *p; ++p) {
        if (*p != u'%') continue;
        ++p;
        if (*p == u'%') continue;
        while (*p == u'-' || *p == u'+' || *p == u' ' || *p == u'0' || *p == u'#') ++p;
        while (*p >= u'0' && *p <= u'9') ++p;
        if (*p != u'd' && *p != u'i' && *p != u'u') return FALSE;
        ++found;
    }
    return found == integers;
}

// A resource string used as a format of that many int arguments; the fallback when the resource
// is missing or its conversions differ (a text with %s, say, would read past the arguments).
inline CString LoadIntegerFormat(UINT id, int integers, LPCWSTR fallback) {
    CString text = LoadAppText(id);
    return IsIntegerFormat(text.GetString(), integers) ? text : CString(fallback);
}

// A track's name as the views show it: its own name, or for an unnamed track the unnamed-track
// text with the track's display number (index + 1).
inline CString ShownTrackName(const CString& name, int displayIndex) {
    if (!name.IsEmpty()) return name;
    constexpr UINT kUnnamedTrackText = 17237;
    CString shown;
    shown.Format(LoadIntegerFormat(kUnnamedTrackText, 1, u"Track %d").GetString(), displayIndex + 1);
    return shown;
}

// The folder with one separator at its end (an empty folder stays empty).
inline CString WithSeparator(const CString& folder) {
    if (folder.IsEmpty() || folder[folder.GetLength() - 1] == u'\\' || folder[folder.GetLength() - 1] == u'/') return folder;
    return folder + u"\\";
}
