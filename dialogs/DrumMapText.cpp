/*
 * Reads and writes a map's name through its IMfxRouter face; an object without one reads as empty
 * and ignores a write.
 */
#include "dialogs/DrumMapText.h"

#include "platform/com/ComPtr.h"

CString DrumMapOwnName(IUnknown* map) {
    WCHAR name[kMfxRouterNameChars] = {};
    if (ComPtr<IMfxRouter> router = QueryFace<IMfxRouter>(map, IID_IMfxRouter))
        if (FAILED(router->GetName(name))) name[0] = 0;
    // Ends the text even if GetName filled the whole buffer.
    name[kMfxRouterNameChars - 1] = 0;
    CString text(name);
    // A name never holds the mark itself: the map refuses it.
    text.TrimRight(u'*');
    return text;
}

void SetDrumMapOwnName(IUnknown* map, const CString& name) {
    if (ComPtr<IMfxRouter> router = QueryFace<IMfxRouter>(map, IID_IMfxRouter))
        router->SetName(name.Left(kMfxRouterNameChars - 1).GetString());
}
