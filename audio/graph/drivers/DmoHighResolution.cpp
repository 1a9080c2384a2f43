/*
 * Walks a DirectShow graph for filters that wrap a DMO and, one after the other, breaks each one's
 * output connection, sets a property on the wrapped object and joins the same two pins again, so
 * that they agree on a format anew. SwitchDmoDecoders gathers the whole list through
 * CollectDmoWrappers first and then hands it to SwitchOne entry by entry. The two vectors run in
 * parallel: entry i of both belongs to the same filter, and each holds its own reference.
 */
#include "audio/graph/drivers/DmoHighResolution.h"

#include "audio/engine/EngineError.h"

namespace {

const WCHAR kHighResolutionProperty[] = u"_HIRESOUTPUT";

// The filter's first output pin that is connected, with a reference; E_FAIL when it has none.
HRESULT FindConnectedOutputPin(IBaseFilter* filter, IPin** found) {
    *found = nullptr;
    IEnumPins* pins = nullptr;
    HRESULT hr = filter->EnumPins(&pins);
    if (FAILED(hr) || !pins) return FAILED(hr) ? hr : E_FAIL;
    IPin* pin = nullptr;
    ULONG fetched = 0;
    while (!*found && pins->Next(1, &pin, &fetched) == S_OK && fetched == 1) {
        PIN_DIRECTION direction = PINDIR_INPUT;
        IPin* peer = nullptr;
        if (SUCCEEDED(pin->QueryDirection(&direction)) && direction == PINDIR_OUTPUT &&
            SUCCEEDED(pin->ConnectedTo(&peer)) && peer) {
            // The peer only proves that the pin is connected; the reference kept for the caller is
            // the one on the pin itself.
            peer->Release();
            *found = pin;
        } else {
            pin->Release();
        }
    }
    pins->Release();
    return *found ? S_OK : E_FAIL;
}

// Writes the request on the wrapped object; the interfaces are released on every path.
HRESULT WriteHighResolution(IDMOWrapperFilter* wrapper) {
    IMediaObject* object = nullptr;
    HRESULT hr = wrapper->QueryInterface(IID_IMediaObject, reinterpret_cast<void**>(&object));
    if (FAILED(hr) || !object) return FAILED(hr) ? hr : E_NOINTERFACE;
    IPropertyBag* bag = nullptr;
    hr = object->QueryInterface(IID_IPropertyBag, reinterpret_cast<void**>(&bag));
    if (SUCCEEDED(hr) && bag) {
        VARIANT value{};
        value.vt = VT_BOOL;
        value.boolVal = 1;
        hr = bag->Write(kHighResolutionProperty, &value);
        bag->Release();
    } else if (SUCCEEDED(hr)) {
        hr = E_NOINTERFACE;
    }
    object->Release();
    return hr;
}

// A filter without a connected output pin fails here before anything is parted. Both pins are held
// to the end, because a connection's own references go when it is broken.
HRESULT SwitchOne(IBaseFilter* filter, IDMOWrapperFilter* wrapper, const std::function<HRESULT(IPin*, IPin*)>& connect) {
    IPin* output = nullptr;
    HRESULT hr = FindConnectedOutputPin(filter, &output);
    if (FAILED(hr)) return hr;
    IPin* input = nullptr;
    hr = output->ConnectedTo(&input);
    if (FAILED(hr) || !input) {
        output->Release();
        return FAILED(hr) ? hr : VFW_E_NOT_CONNECTED;
    }
    hr = output->Disconnect();
    if (SUCCEEDED(hr)) {
        // Disconnect parts only the pin it is called on, so both ends need it before they can be
        // joined again.
        HRESULT step = input->Disconnect();
        if (SUCCEEDED(step)) step = WriteHighResolution(wrapper);
        // The pins are joined again whatever failed since they were parted.
        HRESULT joined = connect(output, input);
        // A failed disconnect or write hides the result of joining; that result counts only when
        // both went well.
        hr = FAILED(step) ? step : joined;
    }
    input->Release();
    output->Release();
    return hr;
}

}  // namespace

HRESULT CollectDmoWrappers(IFilterGraph* graph, std::vector<IBaseFilter*>* filters,
                           std::vector<IDMOWrapperFilter*>* wrappers) {
    if (!graph || !filters || !wrappers) return E_INVALIDARG;
    IEnumFilters* list = nullptr;
    HRESULT hr = graph->EnumFilters(&list);
    if (FAILED(hr) || !list) return FAILED(hr) ? hr : E_FAIL;
    IBaseFilter* filter = nullptr;
    ULONG fetched = 0;
    while (list->Next(1, &filter, &fetched) == S_OK && fetched == 1 && filter) {
        IDMOWrapperFilter* wrapper = nullptr;
        if (SUCCEEDED(filter->QueryInterface(IID_IDMOWrapperFilter, reinterpret_cast<void**>(&wrapper))) && wrapper) {
            filters->push_back(filter);
            wrappers->push_back(wrapper);
        } else {
            filter->Release();
        }
        filter = nullptr;
    }
    list->Release();
    return S_OK;
}

HRESULT SwitchDmoDecoders(IFilterGraph* graph, const std::function<HRESULT(IPin*, IPin*)>& connect) {
    if (!graph) return E_INVALIDARG;
    // The list is complete before the first reconnect: connect may add filters, and an enumerator
    // falls out of step once its graph changes.
    std::vector<IBaseFilter*> filters;
    std::vector<IDMOWrapperFilter*> wrappers;
    if (FAILED(CollectDmoWrappers(graph, &filters, &wrappers))) return S_FALSE;
    HRESULT hr = filters.empty() ? S_FALSE : S_OK;
    for (size_t i = 0; i < filters.size() && hr == S_OK; ++i) {
        HRESULT step = SwitchOne(filters[i], wrappers[i], connect);
        if (FAILED(step)) hr = EngineFail(step);
    }
    // Every entry is released here, including those the loop did not reach after a failure.
    for (IDMOWrapperFilter* w : wrappers) w->Release();
    for (IBaseFilter* f : filters) f->Release();
    return hr;
}
