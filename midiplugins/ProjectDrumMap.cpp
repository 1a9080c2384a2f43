/*
 * Wraps a drum map in a second COM object that gives a project's host simpler calls for
 * connecting, filling and notifying it. The wrapper holds one reference to the map and keeps no
 * drum data itself; each call asks the map for the interface it needs, uses it and releases it.
 * Interfaces the wrapper does not implement are requested from the map directly.
 */
#include "midiplugins/ProjectDrumMap.h"

#include <atomic>
#include <new>

#include "midiplugins/DrumMap.h"
#include "midiplugins/host/ProjectFxContext.h"
#include "model/engine/DrumMap.h"

namespace {

// Two lifetimes meet here: m_refs counts the users of this wrapper, and m_map is one owned
// reference that the destructor gives back.
class CProjectDrumMap final : public IProjectDrumMap, public IDrumMapNotify {
public:
    explicit CProjectDrumMap(IUnknown* map) : m_map(map) {}

    STDMETHOD(QueryInterface)(REFIID riid, void** object) override {
        if (!object) return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_IProjectDrumMap) {
            *object = static_cast<IProjectDrumMap*>(this);
        } else if (riid == IID_IDrumMapNotify) {
            *object = static_cast<IDrumMapNotify*>(this);
        } else {
            return m_map->QueryInterface(riid, object);  // the map's own faces
        }
        AddRef();
        return S_OK;
    }
    STDMETHOD_(ULONG, AddRef)() override { return ++m_refs; }
    STDMETHOD_(ULONG, Release)() override {
        // The count is kept in a local because the members are gone after the delete.
        const ULONG left = --m_refs;
        if (left == 0) delete this;
        return left;
    }

    // The map asks the host context for the output ports and registers with it as a router; a
    // context without the ports leaves it unconnected, and an unconnected map passes nothing.
    void SetFxContext(IProjectFxContext* context) override {
        CMidiFxContext* host = context ? GetMidiFxContextOf(context) : nullptr;
        IMfxEventFilter* filter = Filter();
        // A null context attaches nothing and does not undo an earlier attachment; Detach does
        // that.
        if (filter && host) filter->AttachContext(static_cast<IMfxTempoMap*>(host));
        if (filter) filter->Release();
    }
    HRESULT Detach() override {
        IMfxEventFilter* filter = Filter();
        const HRESULT hr = filter ? filter->DetachContext() : E_UNEXPECTED;
        if (filter) filter->Release();
        return hr;
    }
    // After a load the rows follow the ports there are now.
    HRESULT Reinitialize() override {
        // Map and Filter return a pointer that carries its own reference, or null when the map
        // lacks the interface, so each successful call needs one Release.
        IDrumMap* map = Map();
        const HRESULT hr = map ? map->RefreshPorts() : E_UNEXPECTED;
        if (map) map->Release();
        return hr;
    }
    // A connected map routes at once: there is nothing further to start.
    HRESULT Start() override { return S_OK; }
    HRESULT AddEntry(LONG note, LONG port, LONG channel, LPCWSTR name) override {
        IDrumMap* map = Map();
        if (!map) return E_UNEXPECTED;
        DrumMapKey key{note};
        DrumMapEntry entry;
        entry.outPort = port;
        entry.outChannel = channel;
        // The entry keeps the note it is keyed by: note 36 with port 2 and channel 9 goes out as
        // note 36 on that port and channel.
        entry.outNote = note;
        // At most 31 characters are copied, and a null name copies none.
        for (int i = 0; name && i < 31 && name[i]; ++i) entry.name[i] = name[i];
        const HRESULT hr = map->AddEntry(&key, &entry);
        map->Release();
        return hr;
    }
    HRESULT Notify(LONG code) override {
        IMfxNotify* notify = nullptr;
        if (FAILED(m_map->QueryInterface(IID_IMfxNotify, reinterpret_cast<void**>(&notify))) || !notify) return E_UNEXPECTED;
        // The code travels in the first field of the message, and the other three are zero.
        const MfxNotifyMsg message = {static_cast<DWORD>(code), 0, 0, 0};
        const HRESULT hr = notify->OnNotify(&message);
        notify->Release();
        return hr;
    }

private:
    // Private, so that the object can end only through Release.
    ~CProjectDrumMap() { m_map->Release(); }
    IDrumMap* Map() {
        IDrumMap* map = nullptr;
        return SUCCEEDED(m_map->QueryInterface(IID_IDrumMap, reinterpret_cast<void**>(&map))) ? map : nullptr;
    }
    IMfxEventFilter* Filter() {
        IMfxEventFilter* filter = nullptr;
        return SUCCEEDED(m_map->QueryInterface(IID_IMfxEventFilter, reinterpret_cast<void**>(&filter))) ? filter : nullptr;
    }

    IUnknown* m_map;
    std::atomic<ULONG> m_refs{1};
};

}  // namespace

IUnknown* CreateProjectDrumMap() {
    IUnknown* map = CreateDrumMapObject();
    if (!map) return nullptr;
    // The wrapper takes over the reference that came with the map, so no AddRef is needed; if the
    // allocation fails, that reference is released here.
    auto* view = new (std::nothrow) CProjectDrumMap(map);
    if (!view) {
        map->Release();
        return nullptr;
    }
    // This is the same face QueryInterface returns for IID_IUnknown, so pointer comparisons of the
    // wrapper's identity hold.
    return static_cast<IProjectDrumMap*>(view);
}
