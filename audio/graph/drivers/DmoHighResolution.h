// Asks every media-object decoder of a built decoding graph for its high-resolution output and
// reconnects it so that the output format is negotiated again.
#pragma once

#include <functional>
#include <vector>

#include "platform/dshow/Filter.h"
#include "platform/dshow/MediaObject.h"
#include "platform/dshow/PropertyBag.h"

// The filters of the graph that wrap a media object, in enumeration order, and their wrapper
// faces; both hold one reference each for the caller. E_INVALIDARG for a null graph, the
// enumeration's failure when the graph cannot list its filters.
HRESULT CollectDmoWrappers(IFilterGraph* graph, std::vector<IBaseFilter*>* filters,
                           std::vector<IDMOWrapperFilter*>* wrappers);

// The walk over the graph; connect joins an output pin to an input pin through the graph, which
// may insert converters.
HRESULT SwitchDmoDecoders(IFilterGraph* graph, const std::function<HRESULT(IPin*, IPin*)>& connect);

// S_OK when every wrapped decoder was switched and reconnected, S_FALSE when there is none (or
// the graph cannot list its filters), E_INVALIDARG for a null graph, else the first failure
// (also left in the engine's last-error word). A pin disconnected for the switch is always
// connected again, whatever step failed after it; decoders already switched stay switched.
template <class GraphBuilder>
HRESULT SetDmoDecodersHighResolution(GraphBuilder* graph) {
    if (!graph) return E_INVALIDARG;
    return SwitchDmoDecoders(graph, [graph](IPin* output, IPin* input) { return graph->Connect(output, input); });
}
