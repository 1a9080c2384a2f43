/*
 * Changes where buses send their signal: moves main outputs, adds and removes sends, and takes
 * buses out after handing their sources elsewhere. Most routing functions choose a destination and
 * end in RouteStripOutput, which drops the old connection together with its far input and connects
 * to an input newly added at the destination. Output position 0 is the main output and higher
 * positions are sends, a distinction the rerouting of sources depends on. The manager's remembered
 * bus id picks the default destination, with a negative id meaning none. Connection changes are
 * grouped under a TopologyEditGuard, and a bus is destroyed only after its sources and outputs
 * have been dealt with.
 */
#include "audio/graph/topology/BusRouting.h"

#include "audio/engine/EngineError.h"
#include "audio/graph/topology/TopologyEditGuard.h"
#include "audio/graph/topology/TopologyManager.h"

namespace {

// Also hands back the bus, so callers can test its kind without a second lookup.
HRESULT MainOutputOf(CTopologyManager* t, LONG busId, IAudioBus** bus, LONG* output) {
    HRESULT hr = t->GetBus(busId, bus);
    if (FAILED(hr)) return hr;
    return (*bus)->GetOutputStreamId(0, output);
}

bool IsConnected(CTopologyManager* t, LONG node, LONG stream) {
    LONG peer = -1, peerStream = -1;
    return t->GetConnection(node, stream, &peer, &peerStream) == S_OK;
}

// The bus and its main output for a routing of it; *done when only-when-unconnected finds the
// main output connected (nothing to do).
HRESULT MainOutputToRoute(CTopologyManager* t, LONG busId, BOOL onlyWhenUnconnected, IAudioBus** bus, LONG* out0,
                          bool* done) {
    HRESULT hr = MainOutputOf(t, busId, bus, out0);
    *done = SUCCEEDED(hr) && onlyWhenUnconnected && IsConnected(t, busId, *out0);
    return hr;
}

// The streaming engine hears the change at once, so its paths are realigned then.
bool Commits(CTopologyManager* t) {
    ITopologyEditHost* host = t->EditHost();
    return host && host->IsStreamingTopology();
}

// RerouteSourcesOfBus and RerouteSourcesToSurroundBus: for each source, from the last input to
// the first, a send is removed and a main output handed to route.
template <class Route>
HRESULT RerouteSources(CTopologyManager* t, IAudioBus* bus, Route route) {
    DWORD count = 0;
    HRESULT hr = bus->GetInputStreamCount(&count);
    if (FAILED(hr)) return EngineFail(hr);
    const LONG self = bus->GetBusId();
    // Runs backward because handling a source can remove the input it came through. Going forward
    // over inputs A, B, C, removing A would move B to position 0 while the index went on to 1, and
    // B would be skipped.
    for (LONG i = LONG(count) - 1; i >= 0; --i) {
        LONG input = 0;
        hr = bus->GetInputStreamId(i, &input);
        if (FAILED(hr)) return EngineFail(hr);
        LONG source = -1, output = -1;
        if (t->GetConnection(self, input, &source, &output) != S_OK) continue;
        IAudioBus* from = nullptr;
        hr = t->GetBus(source, &from);
        if (FAILED(hr)) return EngineFail(hr);
        if (!from) continue;
        LONG position = -1;
        hr = from->GetOutputStreamIndex(output, &position);
        if (FAILED(hr)) return EngineFail(hr);
        // A send exists only for its connection, so the output at the source and the input here
        // both go with it. A main output at position 0 must stay on its bus and is given a new
        // destination instead. The results are ignored, so one failed removal does not stop the
        // walk.
        if (position >= 1) {
            (void)t->DisconnectStream(source, output);
            (void)t->RemoveNodeOutput(source, output);
            (void)t->RemoveNodeInput(self, input);
        } else {
            hr = route(source, output);
            if (FAILED(hr)) return hr;
        }
    }
    return S_OK;
}

}  // namespace

// Gives an output exactly one destination, whether or not it was connected before. S_FALSE means
// it already fed the destination and nothing changed; input then reports the existing far input.
// Otherwise input reports the newly added one.
HRESULT RouteStripOutput(CTopologyManager* t, LONG source, LONG output, LONG destination, LONG* input) {
    if (!t) return E_POINTER;
    const bool commit = Commits(t);
    LONG added = -1;
    {
        TopologyEditGuard guard(t, kEditRebuild);
        LONG peer = -1, peerInput = -1;
        // The far node and input are read before the disconnection because both are needed
        // afterwards to remove the input that would otherwise be left unused on the old
        // destination.
        if (t->GetConnection(source, output, &peer, &peerInput) == S_OK) {
            if (peer == destination) {
                if (input) *input = peerInput;
                return S_FALSE;
            }
            HRESULT hr = t->DisconnectStream(source, output);
            if (SUCCEEDED(hr)) hr = t->RemoveNodeInput(peer, peerInput);
            if (FAILED(hr)) return hr;
        }
        // An input is added for each new connection, so several sources can feed one bus, each
        // through its own input.
        HRESULT hr = t->AddNodeInput(destination, &added);
        if (SUCCEEDED(hr)) hr = t->Connect(source, output, destination, added);
        if (FAILED(hr)) return hr;
    }
    // Reached only after a real change: the S_FALSE return above leaves before it. Without
    // streaming the compensation is not updated here.
    if (commit) {
        TopologyEditGuard guard(t, 0);
        HRESULT hr = t->UpdateBusDelayCompensation();
        if (FAILED(hr)) return hr;
    }
    if (input) *input = added;
    return S_OK;
}

// Finds the bus that plays into the hardware renderer's main input by picking an input of the
// renderer and following it back. The input fed by the surround bus is passed over, so the
// surround bus is not taken for the main one.
HRESULT GetMainOutputBus(CTopologyManager* t, LONG* node) {
    if (!t || !node) return E_POINTER;
    CHwRenderer* hw = t->HardwareRenderer();
    if (!hw) return E_INVALIDARG;
    const LONG hwId = LONG(hw->GetRendererId());
    // Keeps this value when there is no surround bus, so that the comparison in the loop passes
    // over no ordinary input.
    LONG surroundInput = INT32_MIN;
    IAudioBus* surround = nullptr;
    if (t->GetSurroundBus(&surround) == S_OK && surround) {
        LONG out0 = 0, peer = -1;
        HRESULT hr = surround->GetOutputStreamId(0, &out0);
        if (SUCCEEDED(hr)) hr = t->GetConnection(surround->GetBusId(), out0, &peer, &surroundInput);
        if (FAILED(hr)) return hr;
    }
    DWORD count = 0;
    HRESULT hr = hw->GetInputStreamCount(&count);
    if (FAILED(hr)) return hr;
    LONG candidate = -1;
    for (LONG k = 0; k < LONG(count); ++k) {
        LONG id = 0;
        hr = hw->GetInputStreamId(k, &id);
        if (FAILED(hr)) return hr;
        if (id == surroundInput) continue;
        candidate = id;
        // Input 0 is only a fallback; the first later input that is not the surround one wins.
        // With inputs 10, 11, 12 and no surround bus the choice is 11; with the surround bus on 11
        // it is 12; with 10 alone it is 10.
        if (k >= 1) break;
    }
    LONG peerStream = -1;
    return t->GetConnection(hwId, candidate, node, &peerStream);
}

HRESULT RouteToMainOutput(CTopologyManager* t, LONG busId, BOOL onlyWhenUnconnected) {
    if (!t) return E_POINTER;
    IAudioBus* bus = nullptr;
    LONG out0 = 0;
    bool done = false;
    HRESULT hr = MainOutputToRoute(t, busId, onlyWhenUnconnected, &bus, &out0, &done);
    // With onlyWhenUnconnected, an output that already goes somewhere is a success and is left
    // alone. This comes before the kind test, so a connected output bus also gives S_OK in that
    // mode.
    if (FAILED(hr) || done) return FAILED(hr) ? hr : S_OK;
    // An output bus cannot be routed to the main output bus, being of that kind itself.
    if (bus->GetBusKind() == 2) return E_INVALIDARG;
    LONG main = -1;
    hr = GetMainOutputBus(t, &main);
    if (FAILED(hr)) return hr;
    hr = RouteStripOutput(t, busId, out0, main, nullptr);
    // RouteStripOutput's S_FALSE for an unchanged destination becomes S_OK, so callers see only
    // success or failure.
    return FAILED(hr) ? hr : S_OK;
}

HRESULT RouteToDefaultDestination(CTopologyManager* t, LONG busId, BOOL onlyWhenUnconnected) {
    if (!t) return E_POINTER;
    LONG remembered = -1;
    HRESULT hr = t->GetRememberedBusId(&remembered);
    if (FAILED(hr)) return hr;
    IAudioBus* bus = nullptr;
    LONG out0 = 0;
    bool done = false;
    hr = MainOutputToRoute(t, busId, onlyWhenUnconnected, &bus, &out0, &done);
    if (FAILED(hr) || done) return FAILED(hr) ? hr : S_OK;
    IAudioBus* target = nullptr;
    // A remembered id can be unset or name a bus that is no longer found; in both cases the main
    // output is used.
    if (remembered >= 0 && t->GetBus(remembered, &target) == S_OK)
        hr = RouteStripOutput(t, busId, out0, remembered, nullptr);
    else
        hr = RouteToMainOutput(t, busId, onlyWhenUnconnected);
    return FAILED(hr) ? hr : S_OK;
}

HRESULT RouteToSurroundBus(CTopologyManager* t, LONG busId, BOOL onlyWhenUnconnected) {
    if (!t) return E_POINTER;
    IAudioBus* bus = nullptr;
    LONG out0 = 0;
    bool done = false;
    HRESULT hr = MainOutputToRoute(t, busId, onlyWhenUnconnected, &bus, &out0, &done);
    if (FAILED(hr) || done) return FAILED(hr) ? hr : S_OK;
    if (bus->GetBusKind() == 2) return E_INVALIDARG;
    // A bus that is not surround is left where it is and reported as success. The check comes
    // before EnsureSurroundBus, so such a bus never causes that call.
    if (bus->IsSurround() != S_OK) return S_OK;
    IAudioBus* surround = nullptr;
    hr = t->EnsureSurroundBus(&surround);
    if (FAILED(hr)) return hr;
    if (!surround) return S_OK;
    hr = RouteStripOutput(t, busId, out0, surround->GetBusId(), nullptr);
    return FAILED(hr) ? hr : S_OK;
}

// Gives the bus the same destination as the model, through an input of its own there. S_FALSE
// means only that the model's main output is unconnected, and the bus then keeps its routing; an
// already matching destination returns S_OK.
HRESULT CopyMainRouting(CTopologyManager* t, LONG model, LONG busId) {
    if (!t) return E_POINTER;
    IAudioBus* m = nullptr;
    LONG modelOut = 0;
    HRESULT hr = MainOutputOf(t, model, &m, &modelOut);
    if (FAILED(hr)) return hr;
    LONG peer = -1, peerStream = -1;
    if (t->GetConnection(model, modelOut, &peer, &peerStream) != S_OK) return S_FALSE;
    IAudioBus* bus = nullptr;
    LONG out0 = 0;
    hr = MainOutputOf(t, busId, &bus, &out0);
    if (FAILED(hr)) return hr;
    hr = RouteStripOutput(t, busId, out0, peer, nullptr);
    return FAILED(hr) ? hr : S_OK;
}

// Differs from RouteStripOutput in three ways: an output without a connection to look up is an
// error and not a fresh start, the same destination still gets a new input, and delay compensation
// is not updated here. Each step runs only if the one before it succeeded.
HRESULT RerouteBusOutput(CTopologyManager* t, LONG node, LONG output, LONG destination) {
    if (!t) return E_POINTER;
    TopologyEditGuard guard(t, kEditRebuild);
    LONG peer = -1, peerInput = -1;
    HRESULT hr = t->GetConnection(node, output, &peer, &peerInput);
    if (SUCCEEDED(hr)) hr = t->DisconnectStream(node, output);
    if (SUCCEEDED(hr)) hr = t->RemoveNodeInput(peer, peerInput);
    LONG input = -1;
    if (SUCCEEDED(hr)) hr = t->AddNodeInput(destination, &input);
    if (SUCCEEDED(hr)) hr = t->Connect(node, output, destination, input);
    return hr;
}

HRESULT RemoveBusOutput(CTopologyManager* t, LONG node, LONG output) {
    if (!t) return E_POINTER;
    TopologyEditGuard guard(t, kEditRebuild);
    LONG peer = -1, peerInput = -1;
    // The connection is looked up first because the far input can no longer be found from this
    // output once it is disconnected. If the lookup fails, the output is not removed.
    HRESULT hr = t->GetConnection(node, output, &peer, &peerInput);
    if (SUCCEEDED(hr)) hr = t->DisconnectStream(node, output);
    if (SUCCEEDED(hr)) hr = t->RemoveNodeOutput(node, output);
    if (SUCCEEDED(hr)) hr = t->RemoveNodeInput(peer, peerInput);
    return hr;
}

// Allocates an id, creates the bus and, for a project bus (kind 0), routes its main output; other
// kinds are returned without routing. The id and out are filled in before routing starts, so after
// a routing failure they still name the bus that was created.
HRESULT CreateAndRouteBus(CTopologyManager* t, LONG kind, DWORD flags, BOOL useRemembered, LONG* id,
                          IAudioBus** out) {
    if (!t || !id) return E_INVALIDARG;
    *id = -1;
    HRESULT hr = t->AllocNodeId(id, TRUE);
    if (FAILED(hr)) return hr;
    IAudioBus* bus = nullptr;
    hr = t->CreateBus(kind, *id, flags, &bus);
    if (FAILED(hr)) return hr;
    if (out) *out = bus;
    if (kind != 0) return S_OK;
    hr = useRemembered ? RouteToDefaultDestination(t, *id, TRUE) : RouteToMainOutput(t, *id, TRUE);
    if (FAILED(hr)) return hr;
    // The bus already has a destination at this point, so when no surround bus is available it
    // keeps that one. Otherwise the second routing replaces it.
    if (flags & 2) {
        IAudioBus* surround = nullptr;
        hr = t->EnsureSurroundBus(&surround);
        if (FAILED(hr)) return hr;
        if (!surround) return S_OK;
        LONG out0 = 0;
        hr = bus->GetOutputStreamId(0, &out0);
        if (SUCCEEDED(hr)) hr = RouteStripOutput(t, *id, out0, surround->GetBusId(), nullptr);
        if (FAILED(hr)) return hr;
    }
    return S_OK;
}

// Adds an output to the source and connects it to a new input on the given bus or, with a null
// destination, on a bus created here. The returned ids are written only when every step has
// succeeded.
HRESULT AddSend(CTopologyManager* t, LONG source, const LONG* destination, LONG kind, DWORD flags, LONG* outOutput,
                LONG* outInput) {
    if (!t) return E_POINTER;
    IAudioBus* from = nullptr;
    HRESULT hr = t->GetBus(source, &from);
    if (FAILED(hr)) return hr;
    CAudioBus* sourceBus = t->BusObject(source);
    LONG target = -1;
    if (destination) {
        target = *destination;
    } else {
        LONG remembered = -1;
        hr = t->GetRememberedBusId(&remembered);
        if (FAILED(hr)) return hr;
        // The new bus binds its automation as its source does (the automation document may be
        // absent, and a bus asked to bind without one is refused).
        const DWORD bind = sourceBus && sourceBus->IsAutomationConnected() ? 1 : 0;
        // The remembered bus is not used when it is the source itself. If bus 5 is both, the new
        // bus would feed 5 while 5 sends to it, closing a loop; the new bus goes to the main
        // output instead.
        hr = CreateAndRouteBus(t, kind, flags | bind, remembered != source, &target, nullptr);
        if (FAILED(hr)) return hr;
    }
    IAudioBus* to = nullptr;
    hr = t->GetBus(target, &to);
    if (FAILED(hr)) return hr;
    LONG output = -1, input = -1;
    hr = t->AddNodeOutput(source, &output);
    if (SUCCEEDED(hr)) hr = t->AddNodeInput(target, &input);
    if (FAILED(hr)) return hr;
    // Both buses get the parameters of their new streams.
    CAudioBus* targetBus = t->BusObject(target);
    // Rebinding comes after the streams are added, since it is what gives them their parameters,
    // and only for buses whose automation is already connected.
    if (sourceBus && sourceBus->IsAutomationConnected()) hr = t->RebindAutomation(source, TRUE);
    if (SUCCEEDED(hr) && targetBus && targetBus->IsAutomationConnected()) hr = t->RebindAutomation(target, TRUE);
    if (FAILED(hr)) return EngineFail(hr);
    {
        TopologyEditGuard guard(t, kEditRebuild);
        hr = t->Connect(source, output, target, input);
        if (FAILED(hr)) return hr;
    }
    LONG position = -1;
    // AddNodeOutput returned a stream id, while the pre-fader switch takes a position.
    hr = from->GetOutputStreamIndex(output, &position);
    if (SUCCEEDED(hr)) hr = t->SetOutputPreFader(source, position, FALSE);  // a new send is post-fader
    if (FAILED(hr)) return hr;
    if (outOutput) *outOutput = output;
    if (outInput) *outInput = input;
    return S_OK;
}

HRESULT RerouteSourcesOfBus(CTopologyManager* t, LONG busId) {
    if (!t) return E_POINTER;
    IAudioBus* bus = nullptr;
    HRESULT hr = t->GetBus(busId, &bus);
    if (FAILED(hr)) return EngineFail(hr);
    LONG remembered = -1;
    hr = t->GetRememberedBusId(&remembered);
    if (FAILED(hr)) return hr;
    return RerouteSources(t, bus, [&](LONG source, LONG) {
        // The routing results are not looked at: each source is tried in turn.
        if (remembered >= 0 && remembered != busId && remembered != source)
            (void)RouteToDefaultDestination(t, source, FALSE);
        else
            (void)RouteToMainOutput(t, source, FALSE);
        return S_OK;
    });
}

HRESULT RerouteSourcesToSurroundBus(CTopologyManager* t, LONG busId) {
    if (!t) return E_POINTER;
    IAudioBus* bus = nullptr;
    HRESULT hr = t->GetBus(busId, &bus);
    if (FAILED(hr)) return EngineFail(hr);
    if (bus->IsSurround() != S_OK) return E_UNEXPECTED;
    IAudioBus* surround = nullptr;
    hr = t->GetSurroundBus(&surround);
    if (FAILED(hr)) return EngineFail(hr);
    if (!surround) return E_UNEXPECTED;
    return RerouteSourcesTo(t, busId, surround->GetBusId());
}

// Moves the main outputs feeding the bus to one given destination and removes the sends into it.
// Unlike RerouteSourcesOfBus, the first routing failure ends the walk and is returned.
HRESULT RerouteSourcesTo(CTopologyManager* t, LONG busId, LONG destination) {
    if (!t) return E_POINTER;
    IAudioBus* bus = nullptr;
    HRESULT hr = t->GetBus(busId, &bus);
    if (FAILED(hr)) return EngineFail(hr);
    return RerouteSources(t, bus, [&](LONG source, LONG output) {
        HRESULT routed = RouteStripOutput(t, source, output, destination, nullptr);
        return FAILED(routed) ? routed : S_OK;
    });
}

// Takes a bus out in a fixed order: forget it as the remembered bus, clear its solo, move its
// sources, cut its outputs, drop the surround bus if nothing needs it any more, then destroy it.
HRESULT RemoveBus(CTopologyManager* t, LONG busId) {
    if (!t) return E_POINTER;
    IAudioBus* bus = nullptr;
    HRESULT hr = t->GetBus(busId, &bus);
    if (FAILED(hr)) return EngineFail(hr);
    LONG remembered = -1;
    hr = t->GetRememberedBusId(&remembered);
    // Done before the sources are rerouted, so that the default destination no longer names the
    // bus that is going.
    if (SUCCEEDED(hr) && remembered == busId) hr = t->SetRememberedBusId(-1);
    if (SUCCEEDED(hr)) hr = t->SetSolo(busId, FALSE);
    if (FAILED(hr)) return hr;
    const bool surround = bus->IsSurround() == S_OK;
    // The surround bus itself (the output bus) is not a surround project bus.
    IAudioBus* surroundBus = nullptr;
    t->GetSurroundBus(&surroundBus);
    // Sources of a surround project bus go to the surround bus. Without a surround bus, or when
    // the surround bus itself is being removed, they take the default or main destination.
    const bool surroundSource = surround && bus != surroundBus && surroundBus;
    hr = surroundSource ? RerouteSourcesToSurroundBus(t, busId) : RerouteSourcesOfBus(t, busId);
    if (FAILED(hr)) return hr;
    DWORD outputs = 0;
    bus->GetOutputStreamCount(&outputs);
    // The far inputs are removed but the bus's own outputs are not, so the positions can be walked
    // forward.
    for (LONG k = 0; k < LONG(outputs); ++k) {
        LONG output = 0;
        hr = bus->GetOutputStreamId(k, &output);
        if (FAILED(hr)) return EngineFail(hr);
        LONG peer = -1, peerInput = -1;
        if (t->GetConnection(busId, output, &peer, &peerInput) != S_OK) continue;
        (void)t->DisconnectStream(busId, output);
        (void)t->RemoveNodeInput(peer, peerInput);
    }
    if (surround && bus->GetBusKind() == 0) {
        LONG count = 0, found = 0;
        hr = t->GetBusCount(&count, 0);
        if (FAILED(hr)) return EngineFail(hr);
        for (LONG j = 0; j < count && found < 2; ++j) {
            IAudioBus* b = nullptr;
            hr = t->GetBusAt(j, 0, &b);
            if (FAILED(hr)) return EngineFail(hr);
            if (b && b->IsSurround() == S_OK) ++found;
        }
        // The bus being removed is still in the list and counts itself, so fewer than two means it
        // is the last surround project bus. With A and B present, removing A finds 2 and keeps the
        // surround bus; removing B then finds 1 and takes the surround bus out too.
        if (found < 2 && surroundBus) {
            const LONG surroundId = surroundBus->GetBusId();
            // Whatever still feeds the surround bus gets another destination before that bus is
            // destroyed.
            hr = RerouteSourcesOfBus(t, surroundId);
            if (SUCCEEDED(hr)) hr = t->DestroyBus(surroundId);
            if (FAILED(hr)) return EngineFail(hr);
        }
    }
    // Comes last because the steps above still use the bus pointer and look the bus up by its id.
    hr = t->DestroyBus(busId);
    return FAILED(hr) ? EngineFail(hr) : S_OK;
}
