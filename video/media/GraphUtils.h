// Free functions over media graphs: making one, tearing a graph or one branch of it down, finding
// the source filter, the demultiplexer and particular pins, asking what a pin carries, a filter's
// property pages and the named devices of a device category. Interfaces handed out carry one
// reference for the caller. Failures said to be recorded also go into the engine's last error.
#pragma once

#include "platform/com/Guid.h"
#include "platform/dshow/FilterGraph.h"
#include "platform/dshow/MediaFileSource.h"
#include "platform/win/Types.h"

class CPtrToPtrDict;

// {62BE5D10-60EB-11D0-BD3B-00A0C911CE86}
inline constexpr CLSID CLSID_SystemDeviceEnum = {0x62BE5D10, 0x60EB, 0x11D0, {0xBD, 0x3B, 0x00, 0xA0, 0xC9, 0x11, 0xCE, 0x86}};
// {29840822-5B84-11D0-BD3B-00A0C911CE86}
inline constexpr IID IID_ICreateDevEnum = {0x29840822, 0x5B84, 0x11D0, {0xBD, 0x3B, 0x00, 0xA0, 0xC9, 0x11, 0xCE, 0x86}};
// {00000102-0000-0000-C000-000000000046}
inline constexpr IID IID_IEnumMoniker = {0x00000102, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
// {0000000F-0000-0000-C000-000000000046}
inline constexpr IID IID_IMoniker = {0x0000000F, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
// {33D9A760-90C8-11D0-BD43-00A0C911CE86}
inline constexpr CLSID CLSID_VideoCompressorCategory = {0x33D9A760, 0x90C8, 0x11D0, {0xBD, 0x43, 0x00, 0xA0, 0xC9, 0x11, 0xCE, 0x86}};

// A device of a category: its settings as a property bag ("FriendlyName") and its filter.
struct IMoniker : IUnknown {
    STDMETHOD(BindToStorage)(void* bindContext, IMoniker* left, REFIID riid, void** object) PURE;
    STDMETHOD(BindToObject)(void* bindContext, IMoniker* left, REFIID riid, void** object) PURE;
};

struct IEnumMoniker : IUnknown {
    STDMETHOD(Next)(ULONG count, IMoniker** monikers, ULONG* fetched) PURE;
    STDMETHOD(Skip)(ULONG count) PURE;
    STDMETHOD(Reset)() PURE;
    STDMETHOD(Clone)(IEnumMoniker** copy) PURE;
};

struct ICreateDevEnum : IUnknown {
    // S_FALSE with a null enumerator when the category has no devices.
    STDMETHOD(CreateClassEnumerator)(REFCLSID category, IEnumMoniker** enumerator, DWORD flags) PURE;
};

#define VFW_E_NO_TYPES_MATCH _HRESULT_TYPEDEF_(0x80040248)

HRESULT CreateFilterGraph(IGraphBuilder** graph);
// The first object of an enumeration (filters, pins, monikers) that answers riid: the object
// itself, not the queried face; E_NOINTERFACE with null when none does.
template <class Enum, class Item>
HRESULT FindInterfaceInEnum(REFIID riid, Enum* objects, Item** found) {
    if (!objects || !found) return E_INVALIDARG;
    *found = nullptr;
    Item* item = nullptr;
    while (objects->Next(1, &item, nullptr) == S_OK && item) {
        IUnknown* face = nullptr;
        if (SUCCEEDED(item->QueryInterface(riid, reinterpret_cast<void**>(&face))) && face) {
            face->Release();
            *found = item;
            return S_OK;
        }
        item->Release();
        item = nullptr;
    }
    return E_NOINTERFACE;
}
// E_POINTER for null; the query's failure when the object has no pages; S_OK with queryOnly.
// Otherwise the modal property frame over the object's pages (platform/user/PropertyFrame.h).
HRESULT ShowFilterPropertyPages(IUnknown* object, HWND owner, LPCWSTR caption, int x, int y, BOOL queryOnly);
// Disconnects the filter's own end of every connected pin.
HRESULT DisconnectFilterPins(IFilterGraph* graph, IBaseFilter* filter);
HRESULT DisconnectAllFilters(IFilterGraph* graph);
// Removes every filter (failures of single removals are not results).
HRESULT RemoveAllFilters(IFilterGraph* graph);
HRESULT TearDownFilterGraph(IFilterGraph* graph);
// Removes every filter downstream of an output pin (its own filter stays); S_FALSE when the pin
// is not connected.
HRESULT RemoveDownstream(IFilterGraph* graph, IPin* pin);
// Keeps the filter's first connected output of major (handed out through pin when given) and
// removes what hangs behind every connected output of another type.
HRESULT RemoveDownstreamExceptType(IFilterGraph* graph, GUID major, IBaseFilter* filter, IPin** pin);
// The first filter with a connected output and no connected input; S_FALSE with null when none.
HRESULT FindSourceFilter(IFilterGraph* graph, IBaseFilter** filter);
// Walking downstream from start, the first filter with two or more outputs one of which carries
// sound (S_OK); else S_FALSE with the filter whose output carried pictures, or the first filter
// downstream.
HRESULT FindSplitterFilter(IBaseFilter* start, IBaseFilter** filter);
// The n-th (from 1) pin of direction offering major (GUID_NULL: every pin counts once; else each
// offered type of major counts); E_FAIL when there are fewer.
HRESULT FindPinByMajorType(IBaseFilter* filter, PIN_DIRECTION direction, REFGUID major, int n, IPin** pin);
// S_OK when the pin's connection or one of its offered types is of major and sub;
// VFW_E_NO_TYPES_MATCH when not.
HRESULT PinSupportsMediaType(IPin* pin, REFGUID major, REFGUID sub);
// Adds (moniker, new char16_t[] friendly name) for each device of the category; the caller
// releases and frees both. S_FALSE for a category without devices.
HRESULT EnumCategoryFriendlyNames(REFCLSID category, CPtrToPtrDict* names);
// Nothing to publish to: S_FALSE, the cookie is not written.
HRESULT PublishFilterGraph(IUnknown* graph, DWORD* cookie);
HRESULT WithdrawFilterGraph(DWORD cookie);
