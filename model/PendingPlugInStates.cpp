/*
 * Holds pairs of plug-in and state in one list until the load ends, then takes the whole list out
 * and feeds each plug-in its state. The ComPtr members hold the references, so dropping a pair
 * releases both.
 */
#include "model/PendingPlugInStates.h"

#include <new>
#include <vector>

#include "platform/com/ComPtr.h"
#include "platform/com/Persist.h"

namespace {

struct Pending {
    ComPtr<IUnknown> plugIn;
    ComPtr<IStream> state;
};

std::vector<Pending>& List() {
    static std::vector<Pending> list;
    return list;
}

}  // namespace

BOOL DeferPlugInState(IUnknown* plugIn, IStream* state) {
    if (!plugIn || !state) return FALSE;
    for (Pending& p : List())
        if (p.plugIn.Get() == plugIn) {
            p.state = ComPtr<IStream>(state);
            return TRUE;
        }
    try {
        List().push_back({ComPtr<IUnknown>(plugIn), ComPtr<IStream>(state)});
    } catch (const std::bad_alloc&) {
        return FALSE;
    }
    return TRUE;
}

LONG GetPendingPlugInStateCount() { return static_cast<LONG>(List().size()); }

LONG LoadPendingPlugInStates() {
    std::vector<Pending> pending;
    // The list is emptied before the first Load, so a state deferred during a Load stays for the
    // next call and does not disturb this loop.
    pending.swap(List());
    LONG result = 22;
    for (Pending& p : pending) {
        ComPtr<IPersistStream> persist = QueryFace<IPersistStream>(p.plugIn.Get(), IID_IPersistStream);
        LARGE_INTEGER start = {};
        HRESULT hr = persist ? p.state->Seek(start, STREAM_SEEK_SET, nullptr) : E_NOINTERFACE;
        if (SUCCEEDED(hr)) hr = persist->Load(p.state.Get());
        if (FAILED(hr)) result = 16;
    }
    return result;
}

void DropPendingPlugInStates() {
    std::vector<Pending> pending;
    pending.swap(List());
}
