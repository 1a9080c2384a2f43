/*
 * Walks and edits DirectShow graphs through COM interfaces: a filter's pins are gathered into a
 * vector, each is asked for its direction and peer, and links or filters are then removed or
 * handed back. The walks share Pins, PeerOf and DirectionOf, so a vector from Pins must go through
 * ReleasePins, and a peer must be released even when it only served to test for a connection. Full
 * teardown cuts links before removing filters; branch removal recurses to the far end and removes
 * filters on the way back. In searches and branch removal S_FALSE is a success, so callers test
 * with FAILED.
 */
#include "video/media/GraphUtils.h"

#include <vector>

#include "audio/engine/EngineError.h"
#include "foundation/PtrToPtrDict.h"
#include "platform/com/ClassRegistry.h"
#include "platform/com/Malloc.h"
#include "platform/com/PropertyPage.h"
#include "platform/com/Variant.h"
#include "platform/dshow/PropertyBag.h"
#include "platform/user/PropertyFrame.h"

namespace {

// The pins of a filter, each referenced; the EnumPins failure through hr.
std::vector<IPin*> Pins(IBaseFilter* filter, HRESULT* hr) {
    std::vector<IPin*> pins;
    IEnumPins* e = nullptr;
    *hr = filter->EnumPins(&e);
    // A success without an enumerator is turned into E_FAIL, so a caller that tests hr alone does
    // not mistake it for a filter without pins.
    if (FAILED(*hr) || !e) {
        if (SUCCEEDED(*hr)) *hr = E_FAIL;
        return pins;
    }
    IPin* p = nullptr;
    // Next hands over one referenced pin at a time, and that reference moves into the vector. The
    // pointer is cleared after each push so that an old pin cannot pass for a new one.
    while (e->Next(1, &p, nullptr) == S_OK && p) {
        pins.push_back(p);
        p = nullptr;
    }
    e->Release();
    *hr = S_OK;
    return pins;
}

// Gives back the references taken by Pins. The vector is emptied as well, so a second call does
// nothing.
void ReleasePins(std::vector<IPin*>& pins) {
    for (IPin* p : pins) p->Release();
    pins.clear();
}

// The peer, referenced, or null.
IPin* PeerOf(IPin* pin) {
    IPin* peer = nullptr;
    // An unconnected pin answers ConnectedTo with a failure, so callers read null simply as not
    // connected.
    if (FAILED(pin->ConnectedTo(&peer))) return nullptr;
    return peer;
}

// Writes direction only on success, which is why callers give their variable a value first.
HRESULT DirectionOf(IPin* pin, PIN_DIRECTION* direction) {
    PIN_INFO info{};
    const HRESULT hr = pin->QueryPinInfo(&info);
    if (FAILED(hr)) return hr;
    // QueryPinInfo adds a reference to the filter it names. Without this release each direction
    // query would keep the filter alive after it leaves the graph.
    if (info.pFilter) info.pFilter->Release();
    *direction = info.dir;
    return S_OK;
}

}  // namespace

HRESULT CreateFilterGraph(IGraphBuilder** graph) {
    if (!graph) return EngineFail(E_INVALIDARG);
    *graph = nullptr;
    // The class has to be registered before CoCreateInstance looks for CLSID_FilterGraph.
    RegisterFilterGraphClass();
    const HRESULT hr = CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                        reinterpret_cast<void**>(graph));
    return FAILED(hr) ? EngineFail(hr) : S_OK;
}

HRESULT ShowFilterPropertyPages(IUnknown* object, HWND owner, LPCWSTR caption, int x, int y, BOOL queryOnly) {
    if (!object) return E_POINTER;
    ISpecifyPropertyPages* specify = nullptr;
    HRESULT hr = object->QueryInterface(IID_ISpecifyPropertyPages, reinterpret_cast<void**>(&specify));
    if (FAILED(hr)) return hr;
    // The successful query is the whole answer here: the object has pages, and no window is
    // opened.
    if (queryOnly) {
        specify->Release();
        return S_OK;
    }
    CAUUID pages{};
    hr = specify->GetPages(&pages);
    specify->Release();
    if (FAILED(hr)) return hr;
    // The frame takes an array of objects; the address of the single pointer serves as an array of
    // length one.
    hr = OleCreatePropertyFrame(owner, UINT(x), UINT(y), caption, 1, &object, pages.cElems, pages.pElems, 0, 0, nullptr);
    // GetPages allocates the page list with the COM task allocator and leaves it to the caller, so
    // it is freed whether or not the frame opened.
    CoTaskMemFree(pages.pElems);
    return hr;
}

HRESULT DisconnectFilterPins(IFilterGraph* graph, IBaseFilter* filter) {
    if (!graph || !filter) return E_INVALIDARG;
    HRESULT hr = S_OK;
    std::vector<IPin*> pins = Pins(filter, &hr);
    if (FAILED(hr)) return EngineFail(hr);
    for (IPin* p : pins) {
        // The peer only shows that the pin is connected, so its reference is dropped at once. The
        // result of Disconnect is ignored, and one stubborn pin does not keep the others joined.
        if (IPin* peer = PeerOf(p)) {
            peer->Release();
            graph->Disconnect(p);
        }
    }
    ReleasePins(pins);
    return S_OK;
}

// Each filter lets go of its own ends only, so a link between two filters is fully cut once both
// have been visited. Disconnecting leaves the graph's list of filters unchanged, which lets the
// enumeration run on meanwhile.
HRESULT DisconnectAllFilters(IFilterGraph* graph) {
    if (!graph) return EngineFail(E_INVALIDARG);
    IEnumFilters* e = nullptr;
    HRESULT hr = graph->EnumFilters(&e);
    if (FAILED(hr) || !e) return EngineFail(FAILED(hr) ? hr : E_FAIL);
    IBaseFilter* f = nullptr;
    HRESULT result = S_OK;
    while (e->Next(1, &f, nullptr) == S_OK && f) {
        hr = DisconnectFilterPins(graph, f);
        f->Release();
        f = nullptr;
        // The filter and the enumerator are released on this path too; the filters after the
        // failing one keep their connections.
        if (FAILED(hr)) {
            result = EngineFail(hr);
            break;
        }
    }
    e->Release();
    return result;
}

HRESULT RemoveAllFilters(IFilterGraph* graph) {
    if (!graph) return EngineFail(E_INVALIDARG);
    IEnumFilters* e = nullptr;
    const HRESULT hr = graph->EnumFilters(&e);
    if (FAILED(hr) || !e) return EngineFail(FAILED(hr) ? hr : E_FAIL);
    // Collected first: the enumeration stays valid while the filters go.
    std::vector<IBaseFilter*> filters;
    IBaseFilter* f = nullptr;
    while (e->Next(1, &f, nullptr) == S_OK && f) {
        filters.push_back(f);
        f = nullptr;
    }
    e->Release();
    // The vector holds a reference of its own to each filter, so the pointer stays good after the
    // graph has dropped its reference; the release here may then destroy the filter.
    for (IBaseFilter* filter : filters) {
        graph->RemoveFilter(filter);
        filter->Release();
    }
    return S_OK;
}

// The links go first, so that no filter is removed while a neighbour still holds one of its pins.
// If cutting them fails, the filters all stay in the graph.
HRESULT TearDownFilterGraph(IFilterGraph* graph) {
    HRESULT hr = DisconnectAllFilters(graph);
    if (FAILED(hr)) return hr;
    return RemoveAllFilters(graph);
}

// Works depth first. For splitter, decoder, renderer, a call on the splitter's output reaches the
// decoder, recurses through the decoder's output, removes the renderer there and then the decoder;
// the splitter is not touched.
HRESULT RemoveDownstream(IFilterGraph* graph, IPin* pin) {
    if (!graph || !pin) return E_INVALIDARG;
    IPin* peer = PeerOf(pin);
    if (!peer) return S_FALSE;
    // Disconnect acts on one end of a link, so both pins are told. Cutting before the recursion
    // also means that a filter reached by two branches no longer shows this link when the second
    // one arrives.
    graph->Disconnect(pin);
    graph->Disconnect(peer);
    PIN_INFO info{};
    HRESULT hr = peer->QueryPinInfo(&info);
    peer->Release();
    if (FAILED(hr)) return EngineFail(hr);
    // The peer of an output pin is an input; anything else means that pin was itself an input. The
    // filter reference that came with the info must be dropped on this path.
    if (info.dir != PINDIR_INPUT) {
        if (info.pFilter) info.pFilter->Release();
        return E_INVALIDARG;
    }
    if (!info.pFilter) return E_UNEXPECTED;
    IBaseFilter* down = info.pFilter;
    std::vector<IPin*> pins = Pins(down, &hr);
    if (FAILED(hr)) {
        down->Release();
        return EngineFail(hr);
    }
    for (IPin* p : pins) {
        PIN_DIRECTION direction = PINDIR_INPUT;
        hr = DirectionOf(p, &direction);
        if (FAILED(hr)) break;
        if (direction == PINDIR_OUTPUT) {
            // An output without a connection comes back as S_FALSE, which passes the FAILED test
            // and lets the loop go on.
            hr = RemoveDownstream(graph, p);
            if (FAILED(hr)) {
                EngineFail(hr);
                break;
            }
        } else if (IPin* feeder = PeerOf(p)) {
            // Another branch feeding the filter lets go of it too: nothing stays joined to a
            // filter that leaves the graph.
            graph->Disconnect(p);
            graph->Disconnect(feeder);
            feeder->Release();
        }
        hr = S_OK;
    }
    ReleasePins(pins);
    // The filter is removed only when its whole downstream side was handled; after a failure it
    // stays in the graph. The reference from the pin info keeps it usable until the release below.
    if (SUCCEEDED(hr)) hr = graph->RemoveFilter(down);
    down->Release();
    return FAILED(hr) ? hr : S_OK;
}

// Pins are taken in the filter's own order. With outputs video, audio, audio and major audio, the
// video branch goes, the first audio pin is kept with its branch, and the second audio branch goes
// as well.
HRESULT RemoveDownstreamExceptType(IFilterGraph* graph, GUID major, IBaseFilter* filter, IPin** pin) {
    if (!graph || !filter) return E_INVALIDARG;
    if (pin) *pin = nullptr;
    HRESULT hr = S_OK;
    std::vector<IPin*> pins = Pins(filter, &hr);
    if (FAILED(hr)) return EngineFail(hr);
    bool kept = false;
    for (IPin* p : pins) {
        PIN_DIRECTION direction = PINDIR_INPUT;
        if (FAILED(DirectionOf(p, &direction)) || direction != PINDIR_OUTPUT) continue;
        IPin* peer = PeerOf(p);
        // An unconnected output has no branch to remove and no connection type to compare, so it
        // can neither be kept nor counted.
        if (!peer) continue;
        peer->Release();
        AM_MEDIA_TYPE type{};
        hr = p->ConnectionMediaType(&type);
        if (FAILED(hr)) break;
        const bool match = type.majortype == major;
        // Only the format block and any attached interface are freed; the structure itself is on
        // the stack. The comparison is made beforehand.
        FreeMediaType(type);
        // Only the first pin of the type stays; the others go with the rest.
        if (match && !kept) {
            kept = true;
            if (pin) {
                // The vector's reference ends in ReleasePins, so the pin handed out needs one of
                // its own.
                p->AddRef();
                *pin = p;
            }
            continue;
        }
        hr = RemoveDownstream(graph, p);
        if (FAILED(hr)) break;
    }
    ReleasePins(pins);
    if (FAILED(hr)) {
        // A later branch can fail after the kept pin was handed out; it is taken back so that a
        // failed call leaves no reference with the caller.
        if (pin && *pin) {
            (*pin)->Release();
            *pin = nullptr;
        }
        return EngineFail(hr);
    }
    return S_OK;
}

HRESULT FindSourceFilter(IFilterGraph* graph, IBaseFilter** filter) {
    if (!graph || !filter) return EngineFail(E_INVALIDARG);
    *filter = nullptr;
    IEnumFilters* e = nullptr;
    HRESULT hr = graph->EnumFilters(&e);
    if (FAILED(hr) || !e) return EngineFail(FAILED(hr) ? hr : E_FAIL);
    IBaseFilter* f = nullptr;
    HRESULT result = S_FALSE;
    // The result doubles as the loop condition: S_FALSE means still searching, while a find or a
    // failure ends the walk after the current filter has been released.
    while (result == S_FALSE && e->Next(1, &f, nullptr) == S_OK && f) {
        std::vector<IPin*> pins = Pins(f, &hr);
        if (FAILED(hr)) {
            result = EngineFail(hr);
        } else {
            int outputs = 0;
            bool fed = false;
            for (IPin* p : pins) {
                PIN_DIRECTION direction = PINDIR_INPUT;
                hr = DirectionOf(p, &direction);
                if (FAILED(hr)) {
                    result = hr;
                    break;
                }
                IPin* peer = PeerOf(p);
                // Unconnected pins count for neither side. A filter with a free input and one
                // connected output therefore still qualifies as the source.
                if (!peer) continue;
                peer->Release();
                // One connected input rules the filter out, so its remaining pins need no look.
                if (direction == PINDIR_INPUT) {
                    fed = true;
                    break;
                }
                ++outputs;
            }
            if (result == S_FALSE && !fed && outputs > 0) {
                f->AddRef();
                *filter = f;
                result = S_OK;
            }
        }
        ReleasePins(pins);
        f->Release();
        f = nullptr;
    }
    e->Release();
    return result;
}

// Follows one path, from each filter to the peer of its last connected output. Three references
// are carried along: current for the position, video and first for the fallback answers. Each is
// released at the end or passed on to the caller.
HRESULT FindSplitterFilter(IBaseFilter* start, IBaseFilter** filter) {
    if (!start || !filter) return E_INVALIDARG;
    *filter = nullptr;
    IBaseFilter* current = start;
    current->AddRef();
    IBaseFilter* video = nullptr;  // referenced
    IBaseFilter* first = nullptr;  // referenced
    HRESULT result = S_FALSE;
    // The step limit ends the walk after 64 filters even if the links led in a circle.
    for (int guard = 0; current && guard < 64 && result == S_FALSE; ++guard) {
        HRESULT hr = S_OK;
        std::vector<IPin*> pins = Pins(current, &hr);
        if (FAILED(hr)) {
            result = EngineFail(hr);
            break;
        }
        int outputs = 0;
        bool audio = false;
        IPin* last = nullptr;  // the last connected output, not referenced beyond pins
        for (IPin* p : pins) {
            PIN_DIRECTION direction = PINDIR_INPUT;
            if (FAILED(DirectionOf(p, &direction)) || direction != PINDIR_OUTPUT) continue;
            // Unconnected outputs are counted too, but only connected ones are asked for a type.
            ++outputs;
            if (IPin* peer = PeerOf(p)) {
                peer->Release();
                last = p;
                AM_MEDIA_TYPE type{};
                hr = p->ConnectionMediaType(&type);
                if (FAILED(hr)) {
                    result = EngineFail(hr);
                    break;
                }
                if (type.majortype == MEDIATYPE_Audio) audio = true;
                // The first filter that sends video is remembered. It needs its own reference,
                // since current is released when the walk moves on.
                if (type.majortype == MEDIATYPE_Video && !video) {
                    video = current;
                    video->AddRef();
                }
                FreeMediaType(type);
            }
            // Tested after each output, so the order of the pins does not matter: audio then video
            // gives one output with audio, then two with audio, and the second pin settles it.
            if (outputs >= 2 && audio) {
                result = S_OK;
                break;
            }
        }
        // The reference held by current passes to the caller; clearing current keeps the release
        // after the loop from taking it back.
        if (result == S_OK) {
            *filter = current;
            current = nullptr;
        } else if (result == S_FALSE) {
            IBaseFilter* next = nullptr;
            if (last) {
                if (IPin* peer = PeerOf(last)) {
                    PIN_INFO info{};
                    // The reference that arrives with the pin info is kept and becomes that of
                    // current for the next step. At the end of the chain next stays null and the
                    // loop stops.
                    if (SUCCEEDED(peer->QueryPinInfo(&info))) next = info.pFilter;
                    peer->Release();
                }
            }
            if (next && !first) {
                first = next;
                first->AddRef();
            }
            current->Release();
            current = next;
        }
        ReleasePins(pins);
    }
    if (current) current->Release();
    if (result == S_FALSE) {
        *filter = video ? video : first;
        // The answer gets its own reference because video and first are both released below. It
        // stays null when no video was seen and nothing follows start.
        if (*filter) (*filter)->AddRef();
    }
    if (video) video->Release();
    if (first) first->Release();
    return result;
}

HRESULT FindPinByMajorType(IBaseFilter* filter, PIN_DIRECTION direction, REFGUID major, int n, IPin** pin) {
    if (!pin) return E_INVALIDARG;
    *pin = nullptr;
    if (!filter) return E_INVALIDARG;
    HRESULT hr = S_OK;
    std::vector<IPin*> pins = Pins(filter, &hr);
    if (FAILED(hr)) return hr;
    int count = 0;
    // E_FAIL stands for not found yet and keeps the type loop going; S_OK or another failure code
    // ends the search.
    HRESULT result = E_FAIL;
    for (IPin* p : pins) {
        PIN_DIRECTION d = PINDIR_INPUT;
        hr = DirectionOf(p, &d);
        if (FAILED(hr)) {
            result = hr;
            break;
        }
        if (d != direction) continue;
        if (major == GUID_NULL) {
            // The count runs on across pins, so n = 2 picks the second pin of this direction. As
            // it starts at 1, an n of zero or less finds nothing.
            if (++count == n) result = S_OK;
        } else {
            IEnumMediaTypes* types = nullptr;
            hr = p->EnumMediaTypes(&types);
            if (SUCCEEDED(hr) && types) hr = types->Reset();
            if (FAILED(hr) || !types) {
                if (types) types->Release();
                result = FAILED(hr) ? hr : E_FAIL;
                break;
            }
            AM_MEDIA_TYPE* type = nullptr;
            while (result == E_FAIL && types->Next(1, &type, nullptr) == S_OK && type) {
                // Types are counted, not pins: if the first pin offers video, audio, audio, then
                // major audio with n = 2 returns that first pin.
                if (type->majortype == major && ++count == n) result = S_OK;
                // Next allocates each type, so structure and contents are both freed, also for the
                // one that matched.
                DeleteMediaType(type);
                type = nullptr;
            }
            types->Release();
        }
        if (result == S_OK) {
            p->AddRef();
            *pin = p;
            break;
        }
    }
    ReleasePins(pins);
    return result;
}

HRESULT PinSupportsMediaType(IPin* pin, REFGUID major, REFGUID sub) {
    if (!pin) return E_INVALIDARG;
    // The agreed type is tried first, because a connected pin may carry a type that its list does
    // not show. If it does not match, the offered types still get their turn.
    if (IPin* peer = PeerOf(pin)) {
        peer->Release();
        AM_MEDIA_TYPE type{};
        if (SUCCEEDED(pin->ConnectionMediaType(&type))) {
            const bool match = type.majortype == major && type.subtype == sub;
            FreeMediaType(type);
            if (match) return S_OK;
        }
    }
    IEnumMediaTypes* types = nullptr;
    HRESULT hr = pin->EnumMediaTypes(&types);
    if (SUCCEEDED(hr) && types) hr = types->Reset();
    if (FAILED(hr) || !types) {
        if (types) types->Release();
        return FAILED(hr) ? hr : VFW_E_NO_TYPES_MATCH;
    }
    HRESULT result = VFW_E_NO_TYPES_MATCH;
    AM_MEDIA_TYPE* type = nullptr;
    while (result != S_OK && types->Next(1, &type, nullptr) == S_OK && type) {
        // Both GUIDs must be equal; GUID_NULL is not treated as a wildcard here.
        if (type->majortype == major && type->subtype == sub) result = S_OK;
        DeleteMediaType(type);
        type = nullptr;
    }
    types->Release();
    return result;
}

HRESULT EnumCategoryFriendlyNames(REFCLSID category, CPtrToPtrDict* names) {
    if (!names) return E_INVALIDARG;
    ICreateDevEnum* devices = nullptr;
    HRESULT hr = CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER, IID_ICreateDevEnum,
                                  reinterpret_cast<void**>(&devices));
    if (FAILED(hr)) return hr;
    IEnumMoniker* monikers = nullptr;
    hr = devices->CreateClassEnumerator(category, &monikers, 0);
    devices->Release();
    if (FAILED(hr)) return hr;
    if (hr == S_FALSE || !monikers) {
        if (monikers) monikers->Release();
        return S_FALSE;
    }
    monikers->Reset();
    IMoniker* moniker = nullptr;
    for (;;) {
        hr = monikers->Next(1, &moniker, nullptr);
        if (hr != S_OK || !moniker) break;
        // A device whose name cannot be read still gets an entry, under this text.
        std::u16string name = u"Name not found";
        IPropertyBag* bag = nullptr;
        if (SUCCEEDED(moniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag, reinterpret_cast<void**>(&bag))) && bag) {
            VARIANT value;
            VariantInit(&value);
            // The preset type asks the property bag for a string; the type is checked again after
            // the read before the value is used as one.
            value.vt = VT_BSTR;
            if (SUCCEEDED(bag->Read(u"FriendlyName", &value, nullptr)) && value.vt == VT_BSTR && V_BSTR(&value))
                name = V_BSTR(&value);
            VariantClear(&value);
            bag->Release();
        }
        // The extra character is for the terminator, which copy does not write.
        auto* text = new char16_t[name.size() + 1];
        name.copy(text, name.size());
        text[name.size()] = 0;
        // An accepted entry takes over both the moniker's reference and the text. A refused one
        // leaves them here, so both are given back.
        if (!names->Add(FWCELL(moniker), FWCELL(text))) {
            delete[] text;
            moniker->Release();
        }
        moniker = nullptr;
    }
    monikers->Release();
    return hr;
}

HRESULT PublishFilterGraph(IUnknown*, DWORD*) { return S_FALSE; }

// No cookie is ever handed out by PublishFilterGraph, so there is nothing to look up.
HRESULT WithdrawFilterGraph(DWORD) { return S_FALSE; }
