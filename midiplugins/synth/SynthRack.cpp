/*
 * Holds a project's synths as a list of entries, each with its plug-in, audio node, event queue
 * and MIDI port, and keeps output ids and instance numbers in step as entries come and go. Edits
 * change the entries under one lock, which a thread may take again while holding it, so the
 * methods call one another freely. The render and the pump do not walk the entries: they read two
 * lists built from them, which AfterEdit publishes anew. An edit that must touch a live plug-in
 * first calls Withdraw, which takes the entry out of those lists and waits until no reader is
 * inside them. Listeners registered through Advise hear of insertions, removals and connection
 * changes.
 */
#include "midiplugins/synth/SynthRack.h"
#include "midiplugins/synth/RackPlugIns.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>
#include <new>
#include <thread>

#include "foundation/DebugLog.h"
#include "midiplugins/host/MidiFxContext.h"
#include "foundation/ResString.h"
#include "foundation/persist/PersistIds.h"
#include "model/engine/MfxInterfaces.h"
#include "midiplugins/events/MidiEventQueue.h"
#include "midiplugins/synth/BuiltInSynth.h"
#include "platform/com/ClassRegistry.h"
#include "platform/com/Persist.h"
#include "platform/com/Stream.h"
#include "platform/win/Memory.h"
#include "platform/dshow/Filter.h"
#include "platform/dshow/MemAllocator.h"
#include "seqengine/MidiDevices.h"
#include "seqengine/MidiOutDev.h"

using synthrack::CreatePlugIn;

namespace {

// The methods that return a GUID by address point here when the index has no entry, so their
// callers get a readable GUID rather than a null pointer.
const GUID kNullGuid{};
const UINT kDefaultOutputName = 26814;

// The resource text with its one %d replaced by the number.
std::u16string NumberedText(UINT id, int number) {
    // A text without %d is returned as it stands and the number is dropped; if the text is empty,
    // the number alone is returned. With "Out %d" and 3 the result is "Out 3".
    std::u16string text = LoadResString(id);
    const size_t at = text.find(u"%d");
    std::string digits = std::to_string(number);
    const std::u16string wide(digits.begin(), digits.end());
    if (at == std::u16string::npos) return text.empty() ? wide : text;
    return text.replace(at, 2, wide);
}

std::u16string Numbered(const std::u16string& name, int number) {
    const std::string digits = std::to_string(number);
    return name + u" " + std::u16string(digits.begin(), digits.end());
}

}  // namespace

CSynthRack::CSynthAttributes::CSynthAttributes() : COVKPersistObject(PERSIST_CSynthRack_CSynthAttributes.Tag()) {}

// The node is destroyed while the filter and the plug-in are still referenced, and those go after
// it. An entry that was never put in the rack runs this too, which is why InsertSynth clears its
// node before it returns an error.
CSynthRack::CSynthAttributes::~CSynthAttributes() {
    port.reset();
    // The callback is taken back just when HandInputCallback got one accepted; a port that was
    // handed none is left alone.
    if (inputPort && inputHanded) inputPort->SetInputCallback(nullptr);
    inputPort = nullptr;
    softSynth = nullptr;
    queue = nullptr;
    // The rack destroys a node it owns: one of an audio synth that was not lent by AddSynth. A
    // bin's node stays with the bin.
    if (node && !nodeBorrowed && IsAudio() && nodes) {
        nodes->DestroyNode(node);
    }
    node = nullptr;
    filter = nullptr;
    plugIn = nullptr;
    reWire = FALSE;
}

// Node services are optional. Without them m_nodes points to the absent set, whose calls fail, so
// the rest of the code calls through m_nodes without a null check.
CSynthRack::CSynthRack(const SynthRackServices& services)
    : COVKPersistObject(PERSIST_CSynthRack.Tag()),
      m_services(services), m_nodes(services.nodes ? services.nodes : &AbsentSynthNodes()) {}

CSynthRack::~CSynthRack() {
    {
        Lock lock(m_lock);
        // Removal runs from the end, through RemoveAt, so the listeners still hear of each synth.
        // RemoveAt fails on an empty slot and leaves it in place, so the slot is popped here;
        // otherwise the loop would not end.
        while (!m_entries.empty())
            if (FAILED(RemoveAt(static_cast<int>(m_entries.size()) - 1))) m_entries.pop_back();
        m_portCount.store(0, std::memory_order_release);
    }
    // A send under way to a port the last edit let go ends before the port does (a send is short).
    for (const auto& port : m_retiredPorts)
        while (port->InUse()) std::this_thread::yield();
}

// Null means either an index out of range or an empty slot. No lock is taken here: the caller
// holds it, and the pointer is good for as long as the entry stays in the rack.
CSynthRack::CSynthAttributes* CSynthRack::At(int index) const {
    return index >= 0 && index < static_cast<int>(m_entries.size()) ? m_entries[index].get() : nullptr;
}

// Synth ports are numbered after these outputs, so this count is the port number of the first rack
// entry.
LONG CSynthRack::HardwareOutputs() const {
    return m_services.hardwareOutputCount ? m_services.hardwareOutputCount() : GetMidiOutDevCount();
}

// Does nothing for a plug-in without the banks interface or when the project has no banks. A
// failed load is logged once and not returned, so a missing SoundFont does not stop a synth from
// being inserted.
void CSynthRack::GiveBanks(IUnknown* plugIn) {
    if (!plugIn || !m_services.soundFontBanks) return;
    if (ComPtr<IBuiltInSynthBanks> banks = QueryFace<IBuiltInSynthBanks>(plugIn, IID_IBuiltInSynthBanks))
        if (FAILED(banks->UseBanks(m_services.soundFontBanks)))
            LogAbsentOnce(m_banksLogged, g_sequencerEngineLog,
                          "the project's SoundFont for bank 0 does not load: the synth keeps its own");
}

// ---- Interface operations ----------------------------------------------------------------------

HRESULT CSynthRack::GetSynthCount(int* count) {
    if (!count) return E_POINTER;
    ReadLock lock(m_lock);
    *count = static_cast<int>(m_entries.size());
    return S_OK;
}

HRESULT CSynthRack::GetSynthClsid(int index, GUID* classId) {
    if (!classId) return E_POINTER;
    ReadLock lock(m_lock);
    CSynthAttributes* e = At(index);
    if (!e) return E_INVALIDARG;
    *classId = e->classId;
    return S_OK;
}

// As in the other yes-or-no questions of this class, S_FALSE is the "no" and still counts as
// success. Compare the result with S_OK; SUCCEEDED just tells that the index was good.
HRESULT CSynthRack::IsAudioSynth(int index) {
    ReadLock lock(m_lock);
    CSynthAttributes* e = At(index);
    if (!e) return E_INVALIDARG;
    return e->IsAudio() ? S_OK : S_FALSE;
}

// Works in three steps: the flag changes under the lock, then the port and a ReWire device follow,
// then the listeners are told with this method's lock released. S_FALSE has two meanings: a
// connect that was refused, or a disconnect that was done. EnableSynth separates the two for its
// callers.
HRESULT CSynthRack::SetSynthConnected(int index, BOOL connected) {
    GUID id;
    BOOL reWire = FALSE;
    {
        Lock lock(m_lock);
        CSynthAttributes* e = At(index);
        if (!e) return E_INVALIDARG;
        // An entry without a plug-in, or one whose freeze state is 1, cannot be connected. A
        // disconnect is accepted in each state.
        if (connected && (!e->plugIn || e->freezeState == 1)) return S_FALSE;
        e->connected = connected ? TRUE : FALSE;
        id = e->instanceId;
        reWire = e->reWire;
    }
    SetPortEnabled(index, connected);
    if (reWire) SetReWireSuspended(index, !connected);
    std::vector<ISoftSynthAdvise*> sinks;
    {
        // The listeners are copied so that one of them may call Advise from inside its notice
        // without upsetting the loop below.
        Lock lock(m_lock);
        sinks = m_sinks;
    }
    for (ISoftSynthAdvise* sink : sinks) sink->OnSynthConnectChanged(&id, connected ? TRUE : FALSE);
    return connected ? S_OK : S_FALSE;
}

HRESULT CSynthRack::IsSynthConnected(int index) {
    ReadLock lock(m_lock);
    CSynthAttributes* e = At(index);
    if (!e) return E_INVALIDARG;
    return e->connected ? S_OK : S_FALSE;
}

HRESULT CSynthRack::SetFreezeState(int index, DWORD state) {
    Lock lock(m_lock);
    CSynthAttributes* e = At(index);
    // States 0, 1 and 2 are accepted; the type is unsigned, so one comparison covers the range.
    // State 1 also keeps SetSynthConnected from connecting the synth, but setting it does not
    // disconnect a synth that is already connected.
    if (!e || state >= 3) return E_INVALIDARG;
    e->freezeState = state;
    return S_OK;
}

HRESULT CSynthRack::GetFreezeState(int index, DWORD* state) {
    if (!state) return E_POINTER;
    ReadLock lock(m_lock);
    CSynthAttributes* e = At(index);
    if (!e) return E_INVALIDARG;
    *state = e->freezeState;
    return S_OK;
}

// Lets the plug-in go but keeps the entry, so that its index, id, name and output names survive
// for ReloadSynth. The order matters: the readers leave the plug-in, its state is saved, and just
// then is it taken apart. A failed save returns before anything is lost.
HRESULT CSynthRack::UnloadSynth(int index) {
    Lock lock(m_lock);
    CSynthAttributes* e = At(index);
    if (!e) return E_INVALIDARG;
    // With no plug-in there is no state to save and nothing to free; the mark alone is set, and
    // S_FALSE tells the caller that nothing was unloaded.
    if (!e->plugIn) {
        e->unloaded = TRUE;
        return S_FALSE;
    }
    // Synths in bins and ReWire devices are not unloaded this way and stay as they are, with
    // S_FALSE.
    if (!e->IsAudio() || QueryFace<IReWireDevice>(e->plugIn.Get(), IID_IReWireDevice)) return S_FALSE;
    Withdraw(e);
    std::vector<BYTE> state;
    const HRESULT hr = SavePlugInState(e->plugIn.Get(), TRUE, &state);
    if (FAILED(hr)) return hr;  // the plug-in stays live, and so does its old kept state
    // The copy into lastState has to come before the swap below, which leaves the previous kept
    // bytes in the local vector. keptState is what ReloadSynth will load.
    e->lastState = state;
    e->hasLastState = true;
    e->keptState.swap(state);
    e->hasKeptState = true;
    if (e->softSynth) e->softSynth->DetachContext();
    if (e->node) {
        // The allocator hook comes off while the node still exists, and the node goes before the
        // plug-in it was rendering.
        m_nodes->HookNodeAllocator(e->node, FALSE);
        if (!e->nodeBorrowed) m_nodes->DestroyNode(e->node);
        e->node = nullptr;
        e->nodeBorrowed = FALSE;
    }
    ReleasePlugIn(e);
    RetirePort(std::move(e->port));
    // The entry gets a new port with no plug-in behind it, under the same name and id, so its port
    // number still leads to an object. The old port is retired rather than deleted because a send
    // may still be using it.
    e->port.reset(new (std::nothrow) CMidiOutSoftware(e->name.c_str(), nullptr, e->instanceId, m_services.softInstruments));
    // ReloadSynth passes this flag on to InsertSynth, so a synth unloaded here comes back
    // disconnected until SetSynthConnected is called.
    e->connected = FALSE;
    e->unloaded = TRUE;
    return S_OK;
}

// Brings back the plug-in if there is none, then loads the state that was kept for it. For an
// entry whose plug-in is already live, just the second half runs, which is how CreateSynth uses
// it.
HRESULT CSynthRack::ReloadSynth(int index) {
    Lock lock(m_lock);
    CSynthAttributes* e = At(index);
    if (!e) return E_INVALIDARG;
    if (!e->plugIn) {
        ComPtr<IUnknown> plugIn = CreatePlugIn(e->classId);
        if (!plugIn) return S_FALSE;
        GiveBanks(plugIn.Get());
        // An entry that kept its node is bound to that node again; a new one is made just for an
        // audio synth that has none.
        CDxFilterCapsule* node = e->node;
        if (!node && e->IsAudio() && FAILED(m_nodes->CreateNode(&node))) return E_OUTOFMEMORY;
        // These are copies because InsertSynth takes them by address and finds this same entry by
        // its id, writing to it while it works.
        const GUID classId = e->classId, instanceId = e->instanceId, kind = e->kind;
        const std::u16string name = e->name;
        const HRESULT hr = InsertSynth(&classId, plugIn.Get(), node, name.c_str(), &instanceId, &kind, e->kindParam,
                                       e->connected, TRUE);
        // A synth whose ReWire device did not open gives a success code but no plug-in, so both
        // are checked. The node is destroyed here if the entry did not take it; a node the entry
        // holds goes with the entry.
        if (FAILED(hr) || !e->plugIn) {
            if (node && node != e->node) m_nodes->DestroyNode(node);
            return S_FALSE;
        }
    }
    HRESULT result = S_OK;
    if (e->hasKeptState && e->plugIn) {
        // The synth is not rendered or told of the transport while it loads.
        Withdraw(e);
        // A state the plug-in refuses stays kept, so that the next save still writes it.
        result = LoadPlugInState(e->plugIn.Get(), e->keptState.data(), e->keptState.size());
        // Once the plug-in has accepted the state, it moves from keptState to lastState, so a
        // later reload does not load the same bytes over newer settings.
        if (SUCCEEDED(result)) {
            e->lastState = e->keptState;
            e->hasLastState = true;
            e->keptState.clear();
            e->hasKeptState = false;
        }
    }
    // The mark goes even when the state was refused: the plug-in itself is present and runs with
    // its own settings, and the error code reports the refusal.
    e->unloaded = FALSE;
    return result;
}

HRESULT CSynthRack::FindSynthByObject(IUnknown* plugIn, int* index) {
    if (!plugIn || !index) return E_POINTER;
    const int found = IndexOfObject(plugIn);
    if (found < 0) return E_INVALIDARG;
    *index = found;
    return S_OK;
}

// Either result pointer may be null when the caller wants just the other value.
HRESULT CSynthRack::GetSynthKind(int index, GUID* kind, DWORD* kindParam) {
    ReadLock lock(m_lock);
    CSynthAttributes* e = At(index);
    if (!e) return E_INVALIDARG;
    if (kind) *kind = e->kind;
    if (kindParam) *kindParam = e->kindParam;
    return S_OK;
}

HRESULT CSynthRack::SetSynthKind(int index, const GUID* kind, DWORD kindParam) {
    Lock lock(m_lock);
    CSynthAttributes* e = At(index);
    if (!e || !kind) return E_INVALIDARG;
    e->kind = *kind;
    e->kindParam = kindParam;
    return S_OK;
}

// Adds a new entry or binds a plug-in to an entry that lost its own, matched by instance id. A
// null plug-in gives a placeholder. Returns S_FALSE if the plug-in is already in the rack or its
// ReWire device did not open. When an error comes back for a new entry, the node still belongs to
// the caller; on success the entry holds it.
HRESULT CSynthRack::InsertSynth(const GUID* classId, IUnknown* plugIn, CDxFilterCapsule* node, LPCWSTR name,
                                const GUID* instanceId, const GUID* kind, DWORD kindParam, BOOL connected,
                                BOOL rackFlag) {
    if (!classId || !instanceId || !kind) return E_POINTER;
    Lock lock(m_lock);
    const bool audio = *kind == AUDIO_SYNTH_KIND;
    CSynthAttributes* entry = nullptr;
    int index = -1;
    for (size_t i = 0; i < m_entries.size(); ++i) {
        CSynthAttributes* e = m_entries[i].get();
        if (!e) continue;
        // One plug-in object may sit in just one entry. The scan therefore goes on after an id
        // match when a plug-in is given, since a later entry might hold that object; with no
        // plug-in the first match ends it.
        if (plugIn && e->plugIn.Get() == plugIn) return S_FALSE;
        // An entry matches by id if no plug-in is given or if it has none itself. A live plug-in
        // is therefore not replaced by another one that comes with the same id.
        if (!entry && e->instanceId == *instanceId && (!plugIn || !e->plugIn)) {
            entry = e;
            index = static_cast<int>(i);
            if (!plugIn) break;
        }
    }
    std::unique_ptr<CSynthAttributes> created;
    if (!entry) {
        // The new entry stays in this local pointer until the push near the end, so an early
        // return destroys it. Each such return first clears its node, or the destructor would
        // destroy a node the caller still owns.
        created.reset(new (std::nothrow) CSynthAttributes);
        if (!created) return E_OUTOFMEMORY;
        entry = created.get();
        entry->classId = *classId;
        if (name) entry->name = name;
        entry->presetName = u"Default Preset";
        entry->instanceId = *instanceId;
    }
    entry->nodes = m_nodes;
    if (!created) ReleasePlugIn(entry);  // a re-bound entry drops every face of what it held
    entry->plugIn = ComPtr<IUnknown>(plugIn);
    entry->node = node;
    entry->kind = *kind;
    entry->kindParam = kindParam;
    entry->connected = connected ? TRUE : FALSE;
    entry->rackFlag = rackFlag ? TRUE : FALSE;
    if (audio && plugIn && node) {
        // A synth whose private graph is not whole would run half-built: it is not taken.
        const HRESULT graph = m_nodes->CreateGraph(node);
        if (FAILED(graph)) {
            // The error is recorded with the node services as well as returned. A re-bound entry
            // loses its plug-in again but keeps the node, which is the case ReloadSynth looks for
            // before it destroys one.
            m_nodes->SetLastEngineError(graph);
            if (created) created->node = nullptr;  // still the caller's
            else entry->plugIn = nullptr;
            return graph;
        }
    }

    HRESULT result = S_OK;
    if (!plugIn) {
        // A placeholder keeps the class, name and id of a synth that could not be made. It takes
        // up an index and a port number like the others, but it cannot count as connected.
        entry->connected = FALSE;
    } else if (OpenReWireDevice(entry) == 1) {
        // This is S_FALSE. OpenReWireDevice has already released the plug-in, so the wiring below
        // is skipped and the entry stays in the rack without it.
        result = 1;
    } else {
        entry->queue.Attach(new (std::nothrow) CMidiEventQueue(nullptr, 128));
        // A queue whose limit cannot be set is given up rather than left without a bound. Code
        // that uses the queue therefore has to allow for a null one.
        if (entry->queue && !entry->queue->SetLimit(kQueueRecords)) entry->queue = nullptr;
        entry->softSynth = QueryFace<IMfxSoftSynth>(plugIn, IID_IMfxSoftSynth);
        entry->inputPort = QueryFace<IMfxInputPort>(plugIn, IID_IMfxInputPort);
        // This needs inputPort, so it comes after the query above.
        HandInputCallback(entry);
        entry->filter = QueryFace<IBaseFilter>(plugIn, IID_IBaseFilter);
        entry->reWire = QueryFace<IReWireDevice>(entry->filter.Get(), IID_IReWireDevice) ? TRUE : FALSE;
        if (audio && node) {
            // A failure here does not stop the insertion: the code is kept in result and returned
            // at the end with the entry in the rack. Allocator failures below do stop it.
            result = m_nodes->SetFilter(node, entry->filter.Get());
            const std::u16string allocatorName = u"Synth." + std::u16string(name ? name : entry->name.c_str());
            IMemAllocator* allocator = nullptr;
            HRESULT hr = m_nodes->CreateSampleAllocator(&allocator, allocatorName.c_str());
            if (SUCCEEDED(hr)) {
                hr = m_nodes->SetSampleAllocator(node, allocator);
                // SetSampleAllocator has had its chance to keep the allocator, so the reference
                // that came from creating it is released whether or not the call succeeded.
                if (allocator) allocator->Release();
            }
            if (FAILED(hr)) {
                m_nodes->SetLastEngineError(hr);
                if (created) created->node = nullptr;  // still the caller's
                else entry->plugIn = nullptr;
                return hr;
            }
            m_nodes->HookNodeAllocator(node, TRUE);
            const int streams = m_nodes->GetOutputStreamCount(node);
            // The streams start switched off, and the loop below turns on those whose flag is set.
            // It stops at 64 because the flags are a 64-bit word and a shift by 64 or more is
            // undefined.
            for (int s = 0; s < streams; ++s) m_nodes->EnableOutputStream(node, s, FALSE);
            // Two channels are tried first and one is the fallback; if both are refused the
            // insertion goes on.
            if (FAILED(m_nodes->SetInputChannels(node, 0, 2))) m_nodes->SetInputChannels(node, 0, 1);
            // A re-bound entry keeps the outputs it had switched on.
            for (int s = 0; s < std::min(streams, 64); ++s)
                if (entry->outputFlags & (uint64_t{1} << s)) m_nodes->EnableOutputStream(node, s, TRUE);
        }
    }

    std::unique_ptr<CMidiOutSoftware> port(new (std::nothrow)
                                               CMidiOutSoftware(name ? name : entry->name.c_str(), plugIn, *instanceId,
                                                                                m_services.softInstruments));
    if (!port) {
        // A re-bound entry is not given up for want of a port: it goes on with the port it had. A
        // new entry has none, so it is refused.
        if (created) {
            created->node = nullptr;  // still the caller's
            return E_OUTOFMEMORY;
        }
    } else {
        // The enabled state lives in the entry and is copied to each new port, so replacing the
        // port does not change whether it is on.
        port->SetEnabled(entry->portEnabled);
        RetirePort(std::move(entry->port));
        entry->port = std::move(port);
    }
    if (created) {
        // The move hands over ownership but not the object, so the plain pointer in entry stays
        // good for the lines below.
        m_entries.push_back(std::move(created));
        index = static_cast<int>(m_entries.size()) - 1;
    }
    // A synth in a bin gets its port switched on at insertion; an audio synth keeps the state the
    // entry had.
    if (!audio) SetPortEnabled(index, TRUE);
    Renumber(plugIn);
    // The notice comes after Renumber, so a listener that asks the rack for output ids or port
    // names gets the new ones. The lock is still held here, and the list is copied in case a
    // listener calls Advise.
    for (ISoftSynthAdvise* sink : std::vector<ISoftSynthAdvise*>(m_sinks))
        sink->OnSynthInserted(&entry->classId, plugIn, node, index, entry->name.c_str(), &entry->instanceId,
                              &entry->kind, entry->kindParam, entry->rackFlag);
    return result;
}

HRESULT CSynthRack::RemoveSynthById(const GUID* instanceId) {
    Lock lock(m_lock);
    const int index = FindSynthById(instanceId);
    if (index < 0) return S_FALSE;
    return RemoveAt(index);
}

// Nothing in the rack changes here: the call just passes the id on to the listeners. The solo
// notice works the same way.
HRESULT CSynthRack::NotifyMuteChanged(const GUID* instanceId) {
    Lock lock(m_lock);
    for (ISoftSynthAdvise* sink : std::vector<ISoftSynthAdvise*>(m_sinks)) sink->OnSynthMuteChanged(instanceId);
    return S_OK;
}

HRESULT CSynthRack::NotifySoloChanged(const GUID* instanceId) {
    Lock lock(m_lock);
    for (ISoftSynthAdvise* sink : std::vector<ISoftSynthAdvise*>(m_sinks)) sink->OnSynthSoloChanged(instanceId);
    return S_OK;
}

// The flag is stored even if the entry has no port, and the next port made for the entry takes it
// over.
HRESULT CSynthRack::SetPortEnabled(int index, BOOL enabled) {
    Lock lock(m_lock);
    CSynthAttributes* e = At(index);
    if (!e) return E_INVALIDARG;
    e->portEnabled = enabled ? TRUE : FALSE;
    if (e->port) e->port->SetEnabled(e->portEnabled);
    return S_OK;
}

HRESULT CSynthRack::IsPortEnabled(int index) {
    ReadLock lock(m_lock);
    CSynthAttributes* e = At(index);
    if (!e) return E_INVALIDARG;
    return e->portEnabled ? S_OK : S_FALSE;
}

// Counts per thread, so that an edit can tell whether its own thread is inside a render pass. Such
// an edit would wait for a read that cannot end before the edit returns; the callers that test
// Reading() refuse with VFW_E_WRONG_STATE instead.
thread_local int CSynthRack::CRackMutex::t_reads = 0;

HRESULT CSynthRack::DisconnectSynthByObject(IUnknown* plugIn) {
    if (CRackMutex::Reading()) return VFW_E_WRONG_STATE;  // a synth's notice from inside a render
    GUID id;
    int index;
    std::vector<ISoftSynthAdvise*> sinks;
    {
        Lock lock(m_lock);
        index = plugIn ? IndexOfObject(plugIn) : -1;
        if (index < 0) return E_INVALIDARG;
        id = m_entries[index]->instanceId;
        sinks = m_sinks;
    }
    // Each listener may refuse, and the first failure ends the call with the synth still
    // connected. They are asked outside this method's lock and before anything has changed.
    for (ISoftSynthAdvise* sink : sinks) {
        const HRESULT hr = sink->QueryDisconnect(&id);
        if (FAILED(hr)) return hr;
    }
    return SetSynthConnected(index, FALSE);
}

// Gives the first and last output id of a synth. Ids run downwards, so a synth that starts at -2
// with 3 outputs gives {-2, -4}. The lock is taken separately for each of the two queries; callers
// hold it around the call so that both see the same rack.
std::pair<int, int> CSynthRack::OutputRange(int index) {
    int first = -1;
    if (FAILED(GetOutputId(index, 0, &first))) return {-1, -1};
    int count = 0;
    GetSynthOutputCount(index, &count);
    // A synth without outputs owns no id (as a removal reports it), not the one it would start at.
    if (count <= 0) return {-1, -1};
    return {first, first - count + 1};
}

// Called for a plug-in whose set of outputs has changed. The outputs are read again first, and the
// listeners then get the old and new id ranges: a synth at -5 that grows from 2 to 4 outputs
// reports -5..-6 and -5..-8. A refusal skips the connect but leaves the new numbering in place.
HRESULT CSynthRack::OnSynthOutputsChanged(IUnknown* plugIn) {
    if (CRackMutex::Reading()) return VFW_E_WRONG_STATE;
    GUID id;
    int index;
    std::pair<int, int> before, after;
    std::vector<ISoftSynthAdvise*> sinks;
    {
        Lock lock(m_lock);
        index = plugIn ? IndexOfObject(plugIn) : -1;
        if (index < 0) return E_INVALIDARG;
        id = m_entries[index]->instanceId;
        before = OutputRange(index);
        Renumber(plugIn);
        after = OutputRange(index);
        sinks = m_sinks;
    }
    for (ISoftSynthAdvise* sink : sinks) {
        const HRESULT hr = sink->QueryOutputsChange(&id, before.first, before.second, after.first, after.second);
        if (FAILED(hr)) return hr;
    }
    return SetSynthConnected(index, TRUE);
}

// Adds or removes depending on the flag. Adding the same listener twice gives S_FALSE and one
// entry; removing an unknown one fails. The pointers are stored without a reference, so a listener
// has to remove itself before it goes away.
HRESULT CSynthRack::Advise(ISoftSynthAdvise* sink, BOOL add) {
    if (!sink) return E_POINTER;
    Lock lock(m_lock);
    auto at = std::find(m_sinks.begin(), m_sinks.end(), sink);
    if (add) {
        if (at != m_sinks.end()) return S_FALSE;
        m_sinks.push_back(sink);
        return S_OK;
    }
    if (at == m_sinks.end()) return E_FAIL;
    m_sinks.erase(at);
    return S_OK;
}

// The node comes back as a bare pointer with nothing for the caller to release, and it may be null
// for an entry that has no node.
HRESULT CSynthRack::GetAudioNode(int index, CDxFilterCapsule** node) {
    Lock lock(m_lock);
    CSynthAttributes* e = At(index);
    if (!e || !node) return E_INVALIDARG;
    *node = e->node;
    return S_OK;
}

// Like the event queue below, the filter comes back with a reference the caller must release. An
// entry without one gives S_OK and null, so the pointer has to be checked as well as the result.
HRESULT CSynthRack::GetSynthFilter(int index, IBaseFilter** filter) {
    Lock lock(m_lock);
    CSynthAttributes* e = At(index);
    if (!e || !filter) return E_INVALIDARG;
    *filter = e->filter.Get();
    if (*filter) (*filter)->AddRef();
    return S_OK;
}

HRESULT CSynthRack::GetSynthEventQueue(int index, CMidiEventQueue** queue) {
    Lock lock(m_lock);
    CSynthAttributes* e = At(index);
    if (!e || !queue) return E_INVALIDARG;
    *queue = e->queue.Get();
    if (*queue) (*queue)->AddRef();
    return S_OK;
}

HRESULT CSynthRack::GetDXiContext(IUnknown** context) {
    if (!context) return E_INVALIDARG;
    *context = m_services.dxiContext;
    if (*context) (*context)->AddRef();
    return S_OK;
}

HRESULT CSynthRack::GetTotalOutputCount(int* count) {
    if (!count) return E_POINTER;
    ReadLock lock(m_lock);
    *count = m_totalOutputs;
    return S_OK;
}

// Output ids count down from -2 across the audio synths in rack order. With synths of 2 and 3
// outputs, ordinal 1 of the second is -2 - 2 - 1 = -5. An id therefore moves when an earlier synth
// is removed or changes its outputs. The ordinal is not checked against the count, so the caller
// keeps it in range.
HRESULT CSynthRack::GetOutputId(int index, int ordinal, int* id) {
    if (!id) return E_POINTER;
    ReadLock lock(m_lock);
    CSynthAttributes* e = At(index);
    if (!e || !e->IsAudio()) return E_INVALIDARG;
    int before = 0;
    for (int i = 0; i < index; ++i)
        if (m_entries[i] && m_entries[i]->IsAudio()) before += static_cast<int>(m_entries[i]->outputNames.size());
    *id = -2 - before - ordinal;
    return S_OK;
}

HRESULT CSynthRack::IsSynthOutputId(int id) {
    ReadLock lock(m_lock);
    // With 5 outputs in the rack, -2 to -6 are valid: -6 gives 4, which is below 5, while -7 gives
    // 5 and is refused. Values of -1 and above are not synth outputs.
    return id <= -2 && -2 - id < m_totalOutputs ? S_OK : S_FALSE;
}

int CSynthRack::GetSynthOutputCount() {
    ReadLock lock(m_lock);
    return m_totalOutputs;
}

HRESULT CSynthRack::GetOutputName(int id, std::u16string* name) {
    if (!name) return E_POINTER;
    // The lock is held over the whole lookup, so the index found for the id still means the same
    // entry when its names are read.
    ReadLock lock(m_lock);
    int index = -1, ordinal = -1;
    const HRESULT hr = GetOutputInfo(id, &index, &ordinal, nullptr, nullptr, nullptr);
    if (FAILED(hr)) return hr;
    CSynthAttributes* e = At(index);
    if (!e) return E_UNEXPECTED;
    const std::u16string output =
        ordinal < static_cast<int>(e->outputNames.size()) ? e->outputNames[ordinal] : std::u16string();
    *name = GetPortName(index) + u" " + output;
    return S_OK;
}

// The reverse of GetOutputId. Each result pointer may be null, and a filter that is asked for
// comes with a reference to release.
HRESULT CSynthRack::GetOutputInfo(int id, int* index, int* ordinal, IBaseFilter** filter, int* channels,
                                  BOOL* connected) {
    Lock lock(m_lock);
    if (IsSynthOutputId(id) != S_OK) return E_INVALIDARG;
    // The distance from -2 is worn down synth by synth. For id -5 with synths of 2 and 3 outputs,
    // rest starts at 3, the first synth takes 2, and the 1 that is left is the ordinal in the
    // second.
    int rest = -2 - id;
    for (size_t i = 0; i < m_entries.size(); ++i) {
        CSynthAttributes* e = m_entries[i].get();
        if (!e || !e->IsAudio()) continue;
        const int n = static_cast<int>(e->outputNames.size());
        if (rest < n) {
            if (index) *index = static_cast<int>(i);
            if (ordinal) *ordinal = rest;
            if (channels) *channels = 2;
            if (connected) *connected = e->connected;
            if (filter) GetSynthFilter(static_cast<int>(i), filter);
            return S_OK;
        }
        rest -= n;
    }
    return E_INVALIDARG;
}

HRESULT CSynthRack::IsReWireDevice(int index) {
    ReadLock lock(m_lock);
    CSynthAttributes* e = At(index);
    if (!e) return E_INVALIDARG;
    return e->reWire ? S_OK : S_FALSE;
}

// Switches one output, or with bit -1 the whole set. The flags are stored even when the entry has
// no node at the moment; InsertSynth applies them when a node is bound again.
HRESULT CSynthRack::SetOutputFlag(int index, int bit, BOOL on) {
    // Bits below -1 would shift by a negative count: refused like those above 63.
    if (bit < -1 || bit >= 64) return E_INVALIDARG;
    Lock lock(m_lock);
    CSynthAttributes* e = At(index);
    if (!e) return E_INVALIDARG;
    const uint64_t mask = bit == -1 ? ~uint64_t{0} : uint64_t{1} << bit;
    const uint64_t before = e->outputFlags;
    e->outputFlags = on ? e->outputFlags | mask : e->outputFlags & ~mask;
    // The node renders into the outputs that are switched on, and only into them; its streams
    // are rewired while the audio thread keeps out of it.
    if (e->IsAudio() && e->node && e->outputFlags != before) {
        // Just the render has to keep out while streams are rewired. The plug-in itself is not
        // changed, so the pump may go on sending it transport notices.
        Withdraw(e, false);
        const int streams = std::min(m_nodes->GetOutputStreamCount(e->node), 64);
        for (int s = 0; s < streams; ++s)
            if (mask & (uint64_t{1} << s)) m_nodes->EnableOutputStream(e->node, s, on);
    }
    return S_OK;
}

// Looks the id up in the published list instead of the entries, so it does not need the rack's
// lock. With a first id of -4 and 3 outputs, id -5 gives ordinal 1.
BOOL CSynthRack::FindPlayingOutput(int id, CDxFilterCapsule** node, int* ordinal) {
    if (!node || !ordinal || id > -2) return FALSE;
    return m_playing.Read([&](PlayingList& list) {
        for (const PlayingEntry& p : list.entries) {
            const int rest = p.firstId - id;
            if (rest < 0 || rest >= p.outputs) continue;
            // An output that exists but is switched off counts as not playing, as does one from
            // ordinal 64 up, which has no flag.
            if (rest >= 64 || !(p.flags & (uint64_t{1} << rest))) return FALSE;
            *node = p.node;
            *ordinal = rest;
            return TRUE;
        }
        return FALSE;
    });
}

// Fills the list the render reads: connected synths that have a plug-in and a node and are not
// withheld by the edit under way. The copied pointers hold references, so the plug-in and queue
// outlive the entry's own hold for as long as a reader may be in the list.
void CSynthRack::BuildPlaying(PlayingList* list) {
    list->entries.clear();
    list->outputs = 0;
    int id = -2;
    try {
        for (const auto& owned : m_entries) {
            const CSynthAttributes* e = owned.get();
            if (!e) continue;
            const bool withheld = std::find(m_withheld.begin(), m_withheld.end(), e) != m_withheld.end();
            if (!e->IsAudio()) {
                // A bin's synth: its node renders in the bin's chain, from the events of the
                // window the pass gives it. A synth with no node renders nothing here.
                if (e->plugIn && e->node && e->queue && e->connected && !withheld) {
                    PlayingEntry p;
                    p.node = e->node;
                    p.plugIn = e->plugIn;
                    p.queue = e->queue;
                    p.entry = e;
                    p.windowOnly = true;
                    list->entries.push_back(std::move(p));
                }
                continue;
            }
            const int n = static_cast<int>(e->outputNames.size());
            if (e->plugIn && e->node && e->connected && !withheld) {
                PlayingEntry p;
                p.node = e->node;
                p.firstId = id;
                p.outputs = n;
                p.flags = e->outputFlags;
                p.plugIn = e->plugIn;
                p.queue = e->queue;
                p.entry = e;
                // Flags may be set for outputs the synth does not have, since bit -1 sets all 64.
                // The mask keeps the low n bits: with 3 outputs and flags 1011 binary, 0011 is
                // left and 2 outputs are counted. From 64 outputs the shift would be undefined, so
                // the mask is all ones.
                const uint64_t heard = n >= 64 ? ~uint64_t{0} : (uint64_t{1} << n) - 1;
                list->outputs += std::popcount(e->outputFlags & heard);
                list->entries.push_back(std::move(p));
            }
            // The id moves on for an audio synth that is left out, too. That keeps the ids of
            // those after it equal to what GetOutputId gives, whether or not this one plays.
            id -= n;
        }
    } catch (const std::bad_alloc&) {
        // Without memory for the list nothing plays until the next edit, rather than something
        // the edit let go.
        list->entries.clear();
        list->outputs = 0;
    }
}

// The two lists take turns: one is published and the other is free to be filled. Callers hold the
// rack's lock, or two edits could fill the same one.
CSynthRack::PlayingList* CSynthRack::SparePlaying() {
    return m_playing.Get() == m_lists[0].get() ? m_lists[1].get() : m_lists[0].get();
}

void CSynthRack::SwapInPlaying(PlayingList* next) {
    // The room is made before the swap, so that the render does not meet a list that is larger
    // than what it has prepared for.
    if (m_room) m_room->MakeRoom(static_cast<int>(next->entries.size()), next->outputs);
    PlayingList* old = m_playing.Exchange(next);
    old->entries.clear();  // the references the audio thread read through, let go here
    old->outputs = 0;
}

void CSynthRack::PublishPlaying() {
    PlayingList* next = SparePlaying();
    BuildPlaying(next);
    // An unchanged list is not swapped in, which spares the edit the wait for the readers.
    // Comparing the entries is enough, because the output total is worked out from them.
    if (next->entries == m_playing.Get()->entries) {
        next->entries.clear();
        return;
    }
    SwapInPlaying(next);
}

// Unlike the playing list, this one has a slot for each rack entry, empty ones included, so that a
// slot's position equals the synth's index. UsePort depends on that.
void CSynthRack::PublishPump() {
    PumpList* next = m_pump.Get() == m_pumpLists[0].get() ? m_pumpLists[1].get() : m_pumpLists[0].get();
    next->entries.clear();
    try {
        next->entries.reserve(m_entries.size());
        for (const auto& owned : m_entries) {
            const CSynthAttributes* e = owned.get();
            PumpEntry p;
            if (e) {
                // A withheld synth keeps its queue and port in the list, so its events still
                // arrive; just the plug-in pointer used for transport notices is left out.
                p.queue = e->queue;
                p.port = e->port.get();
                if (std::find(m_withheldPlugIns.begin(), m_withheldPlugIns.end(), e) == m_withheldPlugIns.end())
                    p.softSynth = e->softSynth;
            }
            next->entries.push_back(std::move(p));
        }
    } catch (const std::bad_alloc&) {
        // Without memory for the list the pump delivers nowhere until the next edit, rather
        // than to something the edit let go.
        next->entries.clear();
    }
    if (next->entries == m_pump.Get()->entries) {
        next->entries.clear();
        return;
    }
    PumpList* old = m_pump.Exchange(next);
    old->entries.clear();  // the references the pump read through, let go here
}

// Takes over a port that an entry no longer uses. The published pump list may still point to it
// and a send may be inside it, so it is kept until FreeRetiredPorts finds it idle. A null port, as
// a new entry has, is ignored.
void CSynthRack::RetirePort(std::unique_ptr<CMidiOutSoftware> port) {
    if (!port) return;
    try {
        // If the vector cannot grow, the port has not been moved yet, so the handler below can
        // still wait on it.
        m_retiredPorts.push_back(std::move(port));
    } catch (const std::bad_alloc&) {
        // No room to keep it: the pump delivers nowhere until the edit ends, and it goes now,
        // once a send under way to it has ended.
        EmptyPump();
        while (port->InUse()) std::this_thread::yield();
    }
}

void CSynthRack::FreeRetiredPorts() {
    // A port that is still in a send stays for a later call; the destructor waits for those that
    // are left at the end.
    std::erase_if(m_retiredPorts, [](const std::unique_ptr<CMidiOutSoftware>& port) { return !port->InUse(); });
}

// The returned object marks the port as in use, so the caller keeps it until its send has ended.
// An index outside the list gives a hold on no port.
CMidiOutUse CSynthRack::UsePort(int index) {
    // Held inside the read: the edit that lets the port go sees the hold once it has waited
    // for the read to end.
    return ReadForPump([index](const PumpEntry* entries, int count) {
        return CMidiOutUse(index >= 0 && index < count ? entries[index].port : nullptr);
    });
}

// Needs no memory, because it just clears the spare list and swaps it in. That makes it usable
// where an allocation has already failed.
void CSynthRack::EmptyPump() {
    PumpList* none = m_pump.Get() == m_pumpLists[0].get() ? m_pumpLists[1].get() : m_pumpLists[0].get();
    none->entries.clear();
    m_pump.Exchange(none)->entries.clear();
}

// The order counts here. The withheld marks go first so that the entries return to the lists, and
// the ports are freed after the new pump list is out, because the old one may still point to them.
void CSynthRack::AfterEdit() {
    m_withheld.clear();
    m_withheldPlugIns.clear();
    PublishPlaying();
    PublishPump();
    FreeRetiredPorts();  // no list the readers can be inside holds them now
}

// Takes one entry out of what the readers see in the middle of an edit while the other synths play
// on. When it returns, no reader is using the entry, so its plug-in, queue and streams may be
// changed. A second call finds the entry already gone from the lists and does not publish again.
// The caller holds the rack's lock.
void CSynthRack::Withdraw(const CSynthAttributes* entry, bool plugInToo) {
    if (!entry) return;
    const PlayingList* current = m_playing.Get();
    const bool published = std::any_of(current->entries.begin(), current->entries.end(),
                                       [entry](const PlayingEntry& p) { return p.entry == entry; });
    const bool pumped = plugInToo && entry->softSynth &&
                        std::any_of(m_pump.Get()->entries.begin(), m_pump.Get()->entries.end(),
                                    [entry](const PumpEntry& p) { return p.softSynth.Get() == entry->softSynth.Get(); });
    try {
        if (published) {
            // The mark has to be set before publishing, since the builder reads it to leave the
            // entry out.
            m_withheld.push_back(entry);
            PublishPlaying();
        }
        if (pumped) {
            m_withheldPlugIns.push_back(entry);
            PublishPump();
        }
    } catch (const std::bad_alloc&) {
        // Nothing plays until the edit ends, rather than the entry being changed under it.
        PlayingList* empty = SparePlaying();
        empty->entries.clear();
        empty->outputs = 0;
        SwapInPlaying(empty);
        EmptyPump();
    }
    // A bin renders its synth after the pass that gave it its window: a window still pending
    // (also one given before the entry was last disconnected) is dropped, waiting for a render
    // that took it, before the queue or the plug-in can go.
    if (!entry->IsAudio() && entry->node && entry->plugIn)
        if (ComPtr<ISoftSynthWindow> window = QueryFace<ISoftSynthWindow>(entry->plugIn.Get(), IID_ISoftSynthWindow))
            window->SetRenderWindow(nullptr, 0, 0);
}

HRESULT CSynthRack::ReadPlaying(PlayingPass pass, void* context) {
    if (!pass) return E_POINTER;
    // The pass runs inside the read, so the list and the references in it stay in place until it
    // returns. An edit that swaps the list waits for that, so a long pass holds up the editing
    // thread.
    return m_playing.Read([&](PlayingList& list) {
        CRackMutex::EnterRead();
        const HRESULT hr =
            pass(context, list.entries.data(), static_cast<int>(list.entries.size()), list.outputs);
        CRackMutex::LeaveRead();
        return hr;
    });
}

void CSynthRack::SetRenderRoom(ISynthRenderRoom* room) {
    Lock lock(m_lock);
    m_room = room;
    // MakeRoom is otherwise called just when a list is swapped in, so a newly set room is told at
    // once about the list already playing. The pointer is kept without ownership; null takes the
    // room away.
    if (room) {
        const PlayingList* current = m_playing.Get();
        room->MakeRoom(static_cast<int>(current->entries.size()), current->outputs);
    }
}

HRESULT CSynthRack::TestOutputFlag(int index, int bit) {
    if (bit < -1 || bit >= 64) return E_INVALIDARG;
    ReadLock lock(m_lock);
    CSynthAttributes* e = At(index);
    if (!e) return E_INVALIDARG;
    // With bit -1 the answer is S_OK as soon as one flag is set, whereas SetOutputFlag with -1
    // changes all 64.
    const uint64_t mask = bit == -1 ? ~uint64_t{0} : uint64_t{1} << bit;
    return e->outputFlags & mask ? S_OK : S_FALSE;
}

// Gives the new id for one that RenameSynth replaced and removes the pair, so a second call for
// the same id finds nothing; PeekRemappedId leaves it in place. One step is followed per call:
// after renames A to B and B to C, asking for A gives B.
HRESULT CSynthRack::TakeRemappedId(GUID oldId, GUID* newId) {
    if (!newId) return E_POINTER;
    Lock lock(m_lock);
    for (auto at = m_idRemap.begin(); at != m_idRemap.end(); ++at) {
        if (at->first == oldId) {
            *newId = at->second;
            m_idRemap.erase(at);
            return S_OK;
        }
    }
    return S_FALSE;
}

HRESULT CSynthRack::ClearIdRemap() {
    Lock lock(m_lock);
    m_idRemap.clear();
    return S_OK;
}

// ---- Outside the interface ---------------------------------------------------------------------

const GUID* CSynthRack::GetSynthClsid(int index) {
    ReadLock lock(m_lock);
    CSynthAttributes* e = At(index);
    // The address points into the entry itself, so it is good until the entry leaves the rack;
    // copy the GUID to keep it longer.
    return e ? &e->classId : &kNullGuid;
}

const GUID* CSynthRack::GetSynthId(LONG index) {
    ReadLock lock(m_lock);
    CSynthAttributes* e = At(index);
    return e ? &e->instanceId : &kNullGuid;
}

int CSynthRack::FindSynthById(const GUID* instanceId) {
    if (!instanceId) return -1;
    ReadLock lock(m_lock);
    for (size_t i = 0; i < m_entries.size(); ++i)
        if (m_entries[i] && std::memcmp(&m_entries[i]->instanceId, instanceId, sizeof(GUID)) == 0)
            return static_cast<int>(i);
    return -1;
}

CSynthRack::CSynthAttributes* CSynthRack::GetAttributes(int index) {
    Lock lock(m_lock);
    return At(index);
}

// The result holds its own reference, taken under the lock, so the plug-in stays alive for the
// caller even if an edit removes the synth straight afterwards. The getters for the soft synth,
// input port and queue work alike.
ComPtr<IUnknown> CSynthRack::GetSynthObject(int index) {
    Lock lock(m_lock);
    CSynthAttributes* e = At(index);
    return e ? e->plugIn : ComPtr<IUnknown>();
}

ComPtr<IMfxSoftSynth> CSynthRack::GetSoftSynth(int index) {
    Lock lock(m_lock);
    CSynthAttributes* e = At(index);
    return e ? e->softSynth : ComPtr<IMfxSoftSynth>();
}

void CSynthRack::ConnectSynthInput(int index) {
    Lock lock(m_lock);
    if (CSynthAttributes* e = At(index)) HandInputCallback(e);
}

ComPtr<IMfxInputPort> CSynthRack::GetInputPort(int index) {
    Lock lock(m_lock);
    CSynthAttributes* e = At(index);
    return e ? e->inputPort : ComPtr<IMfxInputPort>();
}

ComPtr<CMidiEventQueue> CSynthRack::GetEventQueue(int index) {
    Lock lock(m_lock);
    CSynthAttributes* e = At(index);
    return e ? e->queue : ComPtr<CMidiEventQueue>();
}

// Lends a bare pointer, which a later edit may retire and free. A sender outside the lock uses
// UsePort, which holds the port for the length of the send.
CMidiOutSoftware* CSynthRack::GetMidiOutPort(int index) {
    Lock lock(m_lock);
    CSynthAttributes* e = At(index);
    return e ? e->port.get() : nullptr;
}

HRESULT CSynthRack::GetClsidAndNumber(int index, GUID* classId, int* instanceNumber) {
    if (!classId || !instanceNumber) return E_POINTER;
    ReadLock lock(m_lock);
    CSynthAttributes* e = At(index);
    if (!e) return E_INVALIDARG;
    *classId = e->classId;
    *instanceNumber = e->instanceNumber;
    return S_OK;
}

HRESULT CSynthRack::GetSynthOutputCount(int index, int* count) {
    if (!count) return E_POINTER;
    ReadLock lock(m_lock);
    CSynthAttributes* e = At(index);
    if (!e) return E_INVALIDARG;
    *count = static_cast<int>(e->outputNames.size());
    return S_OK;
}

BOOL CSynthRack::GetRackFlag(int index) {
    ReadLock lock(m_lock);
    CSynthAttributes* e = At(index);
    return e ? e->rackFlag : FALSE;
}

BOOL CSynthRack::IsSynthUnloaded(int index) {
    ReadLock lock(m_lock);
    CSynthAttributes* e = At(index);
    return e ? e->unloaded : FALSE;
}

// Compares plain pointers, so the caller has to pass the very pointer the entry was inserted with;
// another interface pointer of the same object may not match.
int CSynthRack::IndexOfObject(IUnknown* plugIn) {
    if (!plugIn) return -1;
    ReadLock lock(m_lock);
    for (size_t i = 0; i < m_entries.size(); ++i)
        if (m_entries[i] && m_entries[i]->plugIn.Get() == plugIn) return static_cast<int>(i);
    return -1;
}

int CSynthRack::GetPortNumberOfObject(IUnknown* plugIn) {
    const int index = IndexOfObject(plugIn);
    // With 2 hardware outputs, the synth at index 1 is port 3. An object that is not in the rack
    // gives -1.
    return index < 0 ? -1 : HardwareOutputs() + index;
}

std::u16string CSynthRack::GetPortName(int index) {
    ReadLock lock(m_lock);
    CSynthAttributes* e = At(index);
    if (!e) return {};
    if (e->reWire) return e->name;
    // Instance numbers start at 0 and the shown ones at 1, so the second synth of a class named
    // "Bass" reads "Bass 2", or "( Bass 2 )" while it has no plug-in. ReWire devices are shown by
    // name alone.
    const std::u16string named = Numbered(e->name, e->instanceNumber + 1);
    return e->plugIn ? named : u"( " + named + u" )";
}

// The interface meant is the ReWire device's. The plug-ins are asked directly instead of reading
// the stored flag.
BOOL CSynthRack::HasSynthWithInterface() {
    Lock lock(m_lock);
    for (const auto& e : m_entries)
        if (e && QueryFace<IReWireDevice>(e->plugIn.Get(), IID_IReWireDevice)) return TRUE;
    return FALSE;
}

HRESULT CSynthRack::SetReWireSuspended(int index, BOOL suspended) {
    Lock lock(m_lock);
    CSynthAttributes* e = At(index);
    if (!e) return E_INVALIDARG;
    auto device = QueryFace<IReWireDevice>(e->plugIn.Get(), IID_IReWireDevice);
    auto control = QueryFace<IReWireDeviceControl>(e->plugIn.Get(), IID_IReWireDeviceControl);
    if (!device || !control) return E_FAIL;
    return control->SetSuspended(suspended);
}

// Makes the plug-in and, for an audio synth, its node, inserts them, and loads a kept state if the
// entry has one. If the class cannot be created, the entry still goes in as a placeholder and the
// result is S_FALSE. Without an instance id a new one is generated.
HRESULT CSynthRack::CreateSynth(const GUID* classId, LPCWSTR name, const GUID* instanceId, const GUID* kind,
                                DWORD kindParam, BOOL connected) {
    if (!classId || !kind) return E_POINTER;
    Lock lock(m_lock);
    GUID id = instanceId ? *instanceId : GUID{};
    if (!instanceId) CoCreateGuid(&id);
    ComPtr<IUnknown> plugIn = CreatePlugIn(*classId);
    GiveBanks(plugIn.Get());
    CDxFilterCapsule* node = nullptr;
    if (*kind == AUDIO_SYNTH_KIND && FAILED(m_nodes->CreateNode(&node))) return E_OUTOFMEMORY;
    const HRESULT hr = InsertSynth(classId, plugIn.Get(), node, name, &id, kind, kindParam, connected, TRUE);
    const int index = FindSynthById(&id);
    CSynthAttributes* e = At(index);
    // No entry under this id means the insertion failed before the node was taken, so it is
    // destroyed here. Otherwise the entry owns it.
    if (!e && node) m_nodes->DestroyNode(node);
    if (!plugIn || FAILED(hr) || !e || !e->plugIn) return S_FALSE;
    if (!e->unloaded) {
        // The plug-in is already in place, so this just loads the entry's kept state, if any. An
        // error from it is returned although the synth stays in the rack.
        const HRESULT restored = ReloadSynth(index);
        if (FAILED(restored)) return restored;
    }
    return hr;
}

// Takes an entry built elsewhere as it is, without wiring its node or making a port. The null
// passed to Renumber has the outputs of each loaded synth read again.
HRESULT CSynthRack::AppendEntry(std::unique_ptr<CSynthAttributes> entry) {
    if (!entry) return E_POINTER;
    Lock lock(m_lock);
    entry->nodes = m_nodes;
    CSynthAttributes* e = entry.get();
    m_entries.push_back(std::move(entry));
    Renumber(nullptr);
    const int index = static_cast<int>(m_entries.size()) - 1;
    for (ISoftSynthAdvise* sink : std::vector<ISoftSynthAdvise*>(m_sinks))
        sink->OnSynthInserted(&e->classId, e->plugIn.Get(), e->node, index, e->name.c_str(), &e->instanceId, &e->kind,
                              e->kindParam, e->rackFlag);
    return S_OK;
}

// Takes the synth out in a fixed order: the readers leave it, it is detached from its context, the
// rack is renumbered, the listeners are told, and the device is closed. The entry itself is
// destroyed on return, with the lock still held.
HRESULT CSynthRack::RemoveAt(int index) {
    Lock lock(m_lock);
    if (index < 0 || index >= static_cast<int>(m_entries.size())) return E_INVALIDARG;
    if (!m_entries[index]) return E_FAIL;
    Withdraw(m_entries[index].get());  // the others play on through the removal
    if (m_entries[index]->softSynth) m_entries[index]->softSynth->DetachContext();
    std::pair<int, int> range{-1, -1};
    int outputs = 0;
    GetSynthOutputCount(index, &outputs);
    // Output ids depend on the position in the rack, so the range must be read before the entry is
    // erased. The listeners get this old range and the old index, while the rack they see is
    // already renumbered.
    if (m_entries[index]->IsAudio() && outputs > 0) range = OutputRange(index);
    std::unique_ptr<CSynthAttributes> entry = std::move(m_entries[index]);
    m_entries.erase(m_entries.begin() + index);
    Renumber(entry->plugIn.Get());
    for (ISoftSynthAdvise* sink : std::vector<ISoftSynthAdvise*>(m_sinks))
        sink->OnSynthRemoved(&entry->instanceId, index, range.first, range.second);
    CloseReWireDevice(entry.get());
    if (entry->node && !entry->nodeBorrowed) m_nodes->HookNodeAllocator(entry->node, FALSE);
    // The pump's published list still points to this port, so it must outlive the entry; the
    // entry's destructor then finds none to delete.
    RetirePort(std::move(entry->port));
    return S_OK;
}

HRESULT CSynthRack::RemoveAll() {
    Lock lock(m_lock);
    // Going from the end keeps the remaining indices unchanged. The first failure stops the loop
    // and leaves the earlier entries in the rack.
    for (int i = static_cast<int>(m_entries.size()) - 1; i >= 0; --i) {
        const HRESULT hr = RemoveAt(i);
        if (FAILED(hr)) return hr;
    }
    return S_OK;
}

// Recomputes what depends on the order of the entries: instance numbers, the output total and the
// port count. Output names are read again from the filter of the given plug-in, or of each loaded
// one when it is null.
void CSynthRack::Renumber(IUnknown* plugIn) {
    Lock lock(m_lock);
    m_portCount.store(static_cast<int>(m_entries.size()), std::memory_order_release);
    m_totalOutputs = 0;
    for (size_t i = 0; i < m_entries.size(); ++i) {
        CSynthAttributes* e = m_entries[i].get();
        if (!e) continue;
        // Counts the earlier entries of the same class. For classes A, B, A the numbers are 0, 0,
        // 1, so removing the first A turns the last one into 0.
        e->instanceNumber = 0;
        for (size_t j = 0; j < i; ++j)
            if (m_entries[j] && m_entries[j]->classId == e->classId) ++e->instanceNumber;
        // An entry without a plug-in keeps the names it had. An unloaded synth therefore still
        // takes up its output ids, and those of the synths after it do not move.
        if (e->plugIn && (!plugIn || e->plugIn.Get() == plugIn)) {
            e->outputNames.clear();
            ComPtr<IEnumPins> pins;
            if (e->filter && SUCCEEDED(e->filter->EnumPins(&pins)) && pins) {
                IPin* pin = nullptr;
                ULONG fetched = 0;
                while (pins->Next(1, &pin, &fetched) == S_OK && fetched == 1 && pin) {
                    PIN_DIRECTION direction = PINDIR_INPUT;
                    if (SUCCEEDED(pin->QueryDirection(&direction)) && direction == PINDIR_OUTPUT) {
                        PIN_INFO info{};
                        std::u16string pinName;
                        if (SUCCEEDED(pin->QueryPinInfo(&info))) {
                            // The name is a fixed array of 128 characters, so the last one is set
                            // to zero in case the filter filled it completely.
                            info.achName[127] = 0;
                            pinName = info.achName;
                            // QueryPinInfo hands out the owning filter with a reference, which
                            // would keep the filter alive if it were not released here.
                            if (info.pFilter) info.pFilter->Release();
                        }
                        // An output without a name, or one whose query failed, gets the numbered
                        // default, counted from 1 among this synth's outputs.
                        if (pinName.empty())
                            pinName = NumberedText(kDefaultOutputName, static_cast<int>(e->outputNames.size()) + 1);
                        e->outputNames.push_back(pinName);
                    }
                    pin->Release();
                    pin = nullptr;
                }
            }
        }
        if (e->IsAudio()) m_totalOutputs += static_cast<int>(e->outputNames.size());
    }
}

void CSynthRack::ResetEventQueues() {
    Lock lock(m_lock);
    for (const auto& e : m_entries)
        if (e && e->queue) e->queue->RemoveDispatched(TRUE);
}

// All bits set means that no time was found, and the result is S_OK then too, so the caller has to
// test for that value. Entries are asked in rack order and the first one with a range end answers;
// those that are disconnected, disabled or without a queue are passed over.
HRESULT CSynthRack::GetFirstQueueTime(uint64_t* time) {
    if (!time) return E_INVALIDARG;
    Lock lock(m_lock);
    *time = ~uint64_t{0};
    for (const auto& e : m_entries) {
        if (!e || !e->connected || !e->portEnabled || !e->queue) continue;
        const uint64_t end = static_cast<uint64_t>(e->queue->GetRangeEnd());
        if (end != ~uint64_t{0}) {
            *time = end;
            break;
        }
    }
    return S_OK;
}

void CSynthRack::OffsetQueuedEvents(int delta) {
    Lock lock(m_lock);
    for (const auto& e : m_entries)
        if (e && e->queue) e->queue->OffsetTimes(delta);
}

// ---- ReWire devices ----------------------------------------------------------------------------

int CSynthRack::OpenReWireDevice(CSynthAttributes* entry) {
    // Returns 1 just for a ReWire device that could not be opened or started. 0 covers both a
    // device that runs and a plug-in that is no such device, and InsertSynth wires either in the
    // same way.
    auto device = QueryFace<IReWireDevice>(entry->plugIn.Get(), IID_IReWireDevice);
    if (!device) return 0;
    char name[256] = {};
    size_t n = 0;
    for (char16_t c : entry->name) {
        // One byte is kept for the ending zero, so a longer name is cut at 255 characters.
        // Characters above 0xFF become '?'.
        if (n + 1 >= sizeof(name)) break;
        name[n++] = c < 0x100 ? static_cast<char>(c) : '?';
    }
    HRESULT hr = device->Open(name);
    if (SUCCEEDED(hr)) hr = device->Start();
    if (FAILED(hr)) {
        entry->connected = FALSE;
        // The filter comes off the node before the plug-in is released, so the node is not left
        // with a filter the entry has let go.
        if (entry->node) m_nodes->SetFilter(entry->node, nullptr);
        ReleasePlugIn(entry);
        return 1;
    }
    if (auto control = QueryFace<IReWireDeviceControl>(entry->plugIn.Get(), IID_IReWireDeviceControl))
        control->SetSuspended(FALSE);
    return 0;
}

int CSynthRack::CloseReWireDevice(CSynthAttributes* entry) {
    auto device = QueryFace<IReWireDevice>(entry->plugIn.Get(), IID_IReWireDevice);
    if (!device) return 0;
    DWORD state = 0;
    device->QueryState(0, &state);
    // The two tests on state leave just the value 1, and the device must also be running. If
    // QueryState writes nothing, state stays 0 and the device is closed without waiting.
    if (state != 0 && device->IsRunning() == S_OK && state <= 1) device->WaitIdle(5000);
    device->Close(10000);
    return 0;
}

// A synth's own input gets a callback of the host's made for its port, so that what it sends is
// known as its input when the pass is filed.
void CSynthRack::HandInputCallback(CSynthAttributes* entry) {
    if (!entry->inputPort || !m_services.dxiContext) return;
    auto source = QueryFace<IMfxInputCallbackSource>(m_services.dxiContext, IID_IMfxInputCallbackSource);
    IMfxInputCallback* callback = nullptr;
    if (!source || FAILED(source->CreateInputCallback(entry->inputPort.Get(), &callback)) || !callback) return;
    // Remembers whether the port took the callback, so that ReleasePlugIn and the destructor
    // withdraw it just in that case. The local reference is released either way.
    entry->inputHanded = SUCCEEDED(entry->inputPort->SetInputCallback(callback));
    callback->Release();
}

// Drops each interface of the plug-in after the readers have let go of it, with the plug-in's own
// reference last. The node, port, names and kept state stay with the entry, so it can be bound
// again.
void CSynthRack::ReleasePlugIn(CSynthAttributes* entry) {
    Withdraw(entry);
    entry->softSynth = nullptr;
    if (entry->inputPort && entry->inputHanded) entry->inputPort->SetInputCallback(nullptr);
    entry->inputHanded = false;
    entry->inputPort = nullptr;
    entry->filter = nullptr;
    entry->queue = nullptr;
    entry->plugIn = nullptr;
}

// ---- The data model's face ---------------------------------------------------------------------

LONG CSynthRack::GetEntryCount() {
    int count = 0;
    GetSynthCount(&count);
    return count;
}

HRESULT CSynthRack::GetEntryClassId(LONG index, GUID* out) { return GetSynthClsid(static_cast<int>(index), out); }

HRESULT CSynthRack::SetInputInUse(LONG index, BOOL inUse) { return SetPortEnabled(static_cast<int>(index), inUse); }

HRESULT CSynthRack::CheckSynthInput(LONG input) { return IsSynthOutputId(static_cast<int>(input)); }

HRESULT CSynthRack::GetSynthForInput(LONG input, LONG* index) {
    if (!index) return E_POINTER;
    int at = -1;
    const HRESULT hr = GetOutputInfo(static_cast<int>(input), &at, nullptr, nullptr, nullptr, nullptr);
    // The result is written on success alone; after a failure the caller's variable still has its
    // earlier value.
    if (SUCCEEDED(hr)) *index = at;
    return hr;
}

// The on or off state is not passed on: listeners get the id and have to find out the state
// themselves. The mute call below does the same.
HRESULT CSynthRack::NotifySolo(const GUID* synthId, BOOL) { return NotifySoloChanged(synthId); }

HRESULT CSynthRack::NotifyMute(const GUID* synthId, BOOL) { return NotifyMuteChanged(synthId); }

// Adds a synth that lives in a container, with the container's id and number stored as its kind.
// The rack's own kind is refused, because the rack would then treat the node as its own.
HRESULT CSynthRack::AddSynth(REFCLSID classId, IUnknown* filter, CDxFilterCapsule* node, LPCWSTR name,
                             REFGUID instanceId, REFGUID containerId, LONG containerNumber, LONG, BOOL) {
    if (!filter) return E_POINTER;
    if (containerId == AUDIO_SYNTH_KIND) return E_INVALIDARG;
    if (CRackMutex::Reading()) return VFW_E_WRONG_STATE;
    Lock lock(m_lock);
    const HRESULT hr = InsertSynth(&classId, filter, node, name, &instanceId, &containerId, DWORD(containerNumber),
                                   TRUE, TRUE);
    if (FAILED(hr)) return hr;
    const int index = IndexOfObject(filter);
    // Marks the node as lent, so that removing the synth does not destroy it. The entry is looked
    // up by object because InsertSynth does not return an index.
    if (index >= 0) m_entries[size_t(index)]->nodeBorrowed = TRUE;
    return hr;
}

HRESULT CSynthRack::RemoveSynth(REFGUID instanceId) {
    if (CRackMutex::Reading()) return VFW_E_WRONG_STATE;
    return RemoveSynthById(&instanceId);
}

HRESULT CSynthRack::FindSynthByFilter(IUnknown* filter, LONG* entry) {
    if (!filter || !entry) return E_POINTER;
    int index = -1;
    const HRESULT hr = FindSynthByObject(filter, &index);
    if (SUCCEEDED(hr)) *entry = index;
    return hr;
}

HRESULT CSynthRack::EnableSynth(LONG entry, BOOL enable) {
    if (CRackMutex::Reading()) return VFW_E_WRONG_STATE;
    const HRESULT hr = SetSynthConnected(int(entry), enable);
    if (FAILED(hr)) return hr;
    // SetSynthConnected answers S_FALSE for a completed disconnect as well. Here S_FALSE is left
    // for the one case where enabling was refused.
    return enable && hr != S_OK ? S_FALSE : S_OK;
}

HRESULT CSynthRack::GetSynthOwner(LONG index, GUID* containerId, LONG* containerNumber) {
    if (!containerId || !containerNumber) return E_POINTER;
    ReadLock lock(m_lock);
    CSynthAttributes* e = At(int(index));
    // Just synths in containers have an owner; for the rack's own audio synths the two fields do
    // not name one.
    if (!e || e->IsAudio()) return E_INVALIDARG;
    *containerId = e->kind;
    *containerNumber = LONG(e->kindParam);
    return S_OK;
}

HRESULT CSynthRack::SetSynthOwner(LONG entry, REFGUID containerId, LONG containerNumber) {
    // The rack's own kind would make the bin's node the rack's to render and destroy.
    if (containerId == AUDIO_SYNTH_KIND) return E_INVALIDARG;
    if (CRackMutex::Reading()) return VFW_E_WRONG_STATE;
    Lock lock(m_lock);
    CSynthAttributes* e = At(int(entry));
    if (!e || e->IsAudio()) return E_INVALIDARG;
    e->kind = containerId;
    e->kindParam = DWORD(containerNumber);
    return S_OK;
}

// Gives a synth a new id and records the pair for TakeRemappedId and PeekRemappedId. The same id
// twice, an all-zero new id and an id already in the rack are refused, so a lookup by id stays
// unambiguous. S_FALSE means that the old id is unknown.
HRESULT CSynthRack::RenameSynth(REFGUID oldId, REFGUID newId) {
    if (oldId == newId || newId == GUID{}) return E_INVALIDARG;
    if (CRackMutex::Reading()) return VFW_E_WRONG_STATE;
    Lock lock(m_lock);
    if (FindSynthById(&newId) >= 0) return E_INVALIDARG;
    const int index = FindSynthById(&oldId);
    if (index < 0) return S_FALSE;
    try {
        // Recorded before the entry is touched, so that running out of memory here leaves the rack
        // as it was.
        m_idRemap.emplace_back(oldId, newId);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    CSynthAttributes* e = m_entries[size_t(index)].get();
    e->instanceId = newId;
    // The port carries the synth's id: a new one under the new id (the pump lets go of the old
    // one after the edit).
    std::unique_ptr<CMidiOutSoftware> port(new (std::nothrow) CMidiOutSoftware(e->name.c_str(), e->plugIn.Get(), newId, m_services.softInstruments));
    if (port) {
        port->SetEnabled(e->portEnabled);
        RetirePort(std::move(e->port));
        e->port = std::move(port);
    }
    return S_OK;
}

HRESULT CSynthRack::PeekRemappedId(const GUID& oldId, GUID* newId) {
    if (!newId) return E_POINTER;
    Lock lock(m_lock);
    for (const auto& [from, to] : m_idRemap)
        if (from == oldId) {
            *newId = to;
            return S_OK;
        }
    return S_FALSE;
}

// ---- Absent node services ----------------------------------------------------------------------

namespace {

// Stands in when the host gives no node services: each call fails and the absence is logged once.
// Creating an audio synth stops at CreateNode, while synths without a node can still be inserted.
// Result pointers are set to null so that callers do not read an old value.
class CAbsentSynthNodes final : public ISynthNodeServices {
public:
    HRESULT CreateNode(CDxFilterCapsule** node) override {
        if (node) *node = nullptr;
        return Absent();
    }
    void DestroyNode(CDxFilterCapsule*) override { Absent(); }
    HRESULT CreateGraph(CDxFilterCapsule*) override { return Absent(); }
    HRESULT SetFilter(CDxFilterCapsule*, IBaseFilter*) override { return Absent(); }
    HRESULT CreateSampleAllocator(IMemAllocator** allocator, LPCWSTR) override {
        if (allocator) *allocator = nullptr;
        return Absent();
    }
    HRESULT SetSampleAllocator(CDxFilterCapsule*, IMemAllocator*) override { return Absent(); }
    HRESULT HookNodeAllocator(CDxFilterCapsule*, BOOL) override { return Absent(); }
    int GetOutputStreamCount(CDxFilterCapsule*) override {
        Absent();
        // Zero streams makes the loops over a node's outputs do nothing.
        return 0;
    }
    HRESULT EnableOutputStream(CDxFilterCapsule*, int, BOOL) override { return Absent(); }
    HRESULT SetInputChannels(CDxFilterCapsule*, int, int) override { return Absent(); }
    void SetLastEngineError(HRESULT) override { Absent(); }

private:
    HRESULT Absent() {
        LogAbsentOnce(m_logged, g_sequencerEngineLog, "synth audio nodes absent: audio synths cannot be wired");
        return E_NOTIMPL;
    }
    std::atomic<bool> m_logged{false};
};

}  // namespace

// One object serves each rack that has no services of its own, which works because it stores
// nothing but the logged flag, and that is atomic.
ISynthNodeServices& AbsentSynthNodes() {
    static CAbsentSynthNodes nodes;
    return nodes;
}
