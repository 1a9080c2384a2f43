/*
 * Adds the notation font to this process at most once and takes it out again; AddedPath, empty
 * while no font is added, is the state both calls go by.
 */
#include "app/views/staff/NotationFont.h"

#include "app/InstrumentStartup.h"
#include "platform/gdi/Gdi.h"

namespace {
CString& AddedPath() {
    static CString path;
    return path;
}
}  // namespace

BOOL AddNotationFont() {
    if (!AddedPath().IsEmpty()) return TRUE;
    const CString path = CInstrumentStartup::ProgramFolder() + u"/OVKNote.ttf";
    if (AddFontResourceExW(path, FR_PRIVATE, nullptr) <= 0) return FALSE;
    AddedPath() = path;
    return TRUE;
}

void RemoveNotationFont() {
    if (AddedPath().IsEmpty()) return;
    RemoveFontResourceExW(AddedPath(), FR_PRIVATE, nullptr);
    AddedPath().Empty();
}
