/*
 * Reaches a drum map's saved state through COM and moves it between the project, a file and
 * another map. The work is done through IPersistStreamInit, and after a successful load the map is
 * restarted through a second interface, IProjectDrumMap. Interface pointers obtained here carry a
 * reference: the loading and copying functions release theirs before returning, while
 * GetDrumMapChild passes its reference to the caller.
 */
#include "app/documents/DrumMapFilePart.h"

#include "model/ProjectRouter.h"
#include "model/Seq.h"
#include "model/SeqPerProjectHost.h"
#include "foundation/persist/FileStream.h"
#include "model/engine/MfxInterfaces.h"
#include "model/engine/DrumMap.h"
#include "platform/com/Persist.h"
#include "platform/com/Stream.h"
#include "platform/mfc/File.h"

IPersistStreamInit* GetDrumMapChild(CSeq* project, LONG index) {
    CSeqPerProjectHost* host = project ? project->GetPerProjectHost() : nullptr;
    // A missing link makes the ones after it null as well, so the single test below covers the
    // whole chain.
    IProjectRouter* router = host ? host->GetRouterAt(index) : nullptr;
    IUnknown* map = router ? router->GetObject() : nullptr;
    IPersistStreamInit* state = nullptr;
    if (!map || FAILED(map->QueryInterface(IID_IPersistStreamInit, reinterpret_cast<void**>(&state)))) return nullptr;
    return state;
}

void ReleaseDrumMapChild(IPersistStreamInit* child) {
    if (child) child->Release();
}

namespace {

// Asks an object for an interface. A result that is not null holds a reference the caller must
// release; a null object is allowed and gives null.
template <class I>
I* Face(IUnknown* object, const IID& iid) {
    void* face = nullptr;
    if (!object || FAILED(object->QueryInterface(iid, &face))) return nullptr;
    return static_cast<I*>(face);
}

void Restart(IUnknown* map) {
    IProjectDrumMap* drumMap = Face<IProjectDrumMap>(map, IID_IProjectDrumMap);
    // A map that does not offer this interface is left without a restart, and the caller is not
    // told.
    if (!drumMap) return;
    drumMap->Reinitialize();
    drumMap->Release();
}

}  // namespace

HRESULT LoadDrumMapFile(IUnknown* map, const CString& path) {
    IPersistStreamInit* persist = Face<IPersistStreamInit>(map, IID_IPersistStreamInit);
    if (!persist) return E_INVALIDARG;
    CFile file;
    // Stays S_FALSE for an empty path or a file that does not open. SUCCEEDED accepts S_FALSE, so
    // a caller that needs to know whether the map was filled must compare with S_OK.
    HRESULT hr = S_FALSE;
    if (!path.IsEmpty() && file.Open(path.GetString(), CFile::modeRead | CFile::shareDenyWrite)) {
        CFileStream stream(&file);
        hr = persist->Load(&stream);
        file.Close();
        if (SUCCEEDED(hr)) Restart(map);
    }
    persist->Release();
    return hr;
}

HRESULT CopyDrumMapState(IUnknown* from, IUnknown* to) {
    IPersistStreamInit* source = Face<IPersistStreamInit>(from, IID_IPersistStreamInit);
    IPersistStreamInit* target = Face<IPersistStreamInit>(to, IID_IPersistStreamInit);
    IStream* stream = nullptr;
    // TRUE ties the memory to the stream, so releasing the stream below frees it too.
    HRESULT hr = source && target ? CreateStreamOnHGlobal(nullptr, TRUE, &stream) : E_INVALIDARG;
    if (SUCCEEDED(hr)) hr = source->Save(stream, FALSE);
    LARGE_INTEGER start{};
    // Saving leaves the position behind the last byte written; without going back to the start,
    // Load would find nothing to read.
    if (SUCCEEDED(hr)) hr = stream->Seek(start, STREAM_SEEK_SET, nullptr);
    if (SUCCEEDED(hr)) hr = target->Load(stream);
    if (SUCCEEDED(hr)) Restart(to);
    // Success and failure both end here, so each pointer is tested: one query may have worked
    // where the other did not.
    if (stream) stream->Release();
    if (source) source->Release();
    if (target) target->Release();
    return hr;
}

// "Kit 1.map" passes. "a/b" and "C:kit" are refused, as are control characters, and two dots in a
// row are refused anywhere, even in "a..b".
bool IsPlainDrumMapFileName(const CString& name) {
    if (name.IsEmpty() || name.Find(u"..") >= 0) return false;
    for (int i = 0; i < name.GetLength(); ++i) {
        const WCHAR c = name[i];
        if (c == u'\\' || c == u'/' || c == u':' || c < 0x20) return false;
    }
    return true;
}
