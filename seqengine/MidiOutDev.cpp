/*
 * Carries immediate MIDI sends and per-track settings to three kinds of output: hardware through
 * the sequencer core, soft synths through their plug-in interfaces, and routers that pass messages
 * on to other ports. Synths and routers exchange messages in data queues borrowed from a small
 * per-thread pool, so a send can nest inside another. A hardware output publishes its handle
 * atomically, and closing withdraws it first and then waits for sends still using it. Routers
 * resolve ports to devices through a port list and hold a use on each device while calling it.
 * Hardware outputs enter and leave the global device list by themselves as they are made and
 * destroyed.
 */
#include "seqengine/MidiOutDev.h"

#include <bitset>
#include <new>
#include <string>

#include "platform/win/GracePeriod.h"
#include "foundation/TypedCollection.h"
#include "model/engine/MfxInterfaces.h"
#include "platform/mm/Midi.h"
#include "platform/mm/SoftSynth.h"
#include "platform/win/Thread.h"
#include "seqengine/SeqEngineGlobals.h"
#include "seqengine/MidiDataQueue.h"
#include "seqengine/MidiDevices.h"
#include "seqengine/SeqCore.h"
#include "seqengine/SeqProjectLink.h"

namespace {

// Only the low 16 bits decide: 0x00010000 counts as success, 0x00010001 as an error.
BOOL Ok(MMRESULT r) { return (r & 0xFFFF) == MMSYSERR_NOERROR ? TRUE : FALSE; }

// Asks the object for an interface. A non-null result carries a reference the caller must release;
// a null object or a refusal gives null.
template <class T>
T* Face(IUnknown* object, const IID& iid) {
    void* p = nullptr;
    if (!object || FAILED(object->QueryInterface(iid, &p))) return nullptr;
    return static_cast<T*>(p);
}

// The queue of an immediate send. Sends may come from several threads at once and may lead to
// further sends on the same thread (a router's ports), so each thread keeps a small stack of
// queues made at their first use: sends on the play thread allocate nothing after that. A queue a
// plug-in kept hold of stays the plug-in's, and its slot makes a new one.
class LocalQueue {
public:
    // Takes the next free slot of this thread. A router send holds two slots and a soft synth it
    // reaches takes a third, which leaves one of the four; deeper nesting gets a queue of its own
    // with m_slot null. The queue can be null when memory runs out, so users test it first.
    LocalQueue() {
        Pool& pool = ThreadPool();
        if (pool.depth >= kPooled) {
            m_queue = new (std::nothrow) CMidiDataQueue(128);
            return;
        }
        m_slot = &pool.queues[pool.depth++];
        if (!*m_slot) *m_slot = new (std::nothrow) CMidiDataQueue(128);
        m_queue = *m_slot;
        if (m_queue) {
            // A pooled queue still holds what its last user left, so it is emptied and its offset
            // cleared before it is lent out.
            m_queue->Clear();
            m_queue->SetTimeOffset(0);
            m_queue->AddEvents(nullptr, 0);
        }
    }
    // Slots are given back in reverse order of taking, which holds because these objects are only
    // locals of nested scopes. The depth goes down even when the slot's queue could not be made,
    // since the constructor had counted it.
    ~LocalQueue() {
        if (!m_slot) {
            if (m_queue) m_queue->Release();
            return;
        }
        --ThreadPool().depth;
        // Release returns the count that remains. With only the pool's reference this reads 1 and
        // the queue stays in its slot; if a plug-in kept one it reads 2, so the slot is emptied
        // and the pool's reference dropped.
        if (m_queue && (m_queue->AddRef(), m_queue->Release() > 1)) {
            *m_slot = nullptr;
            m_queue->Release();
        }
    }
    LocalQueue(const LocalQueue&) = delete;
    LocalQueue& operator=(const LocalQueue&) = delete;
    CMidiDataQueue* operator->() { return m_queue; }
    CMidiDataQueue* get() { return m_queue; }
    explicit operator bool() const { return m_queue != nullptr; }

private:
    static constexpr int kPooled = 4;
    struct Pool {
        CMidiDataQueue* queues[kPooled] = {};
        int depth = 0;
        // Runs when the thread ends and drops the pool's reference to each queue made on it.
        ~Pool() {
            for (CMidiDataQueue* q : queues)
                if (q) q->Release();
        }
    };
    static Pool& ThreadPool() {
        thread_local Pool pool;
        return pool;
    }
    CMidiDataQueue** m_slot = nullptr;
    CMidiDataQueue* m_queue = nullptr;
};

// The router's own port in the list, or the count when it has none there.
int OwnPort(CSeqPortList& ports, const CMidiOutDev* router) {
    const int count = ports.GetOutputCount();
    for (int p = 0; p < count; ++p)
        if (ports.GetOutput(p).Get() == router) return p;
    return count;
}

}  // namespace

// ---- Base --------------------------------------------------------------------------------------

CMidiOutDev::CMidiOutDev() : m_id() { CoCreateGuid(&m_id); }
CMidiOutDev::~CMidiOutDev() = default;

// Counts the device as in use for as long as this object holds it; a null device is allowed and
// counts nothing.
CMidiOutUse::CMidiOutUse(CMidiOutDev* dev) : m_dev(dev) {
    if (m_dev) m_dev->m_uses.fetch_add(1);
}

// The release order pairs with the acquire load in InUse: an owner that reads zero also sees
// everything done with the device before. Clearing the pointer makes a second Reset do nothing.
void CMidiOutUse::Reset() {
    if (m_dev) m_dev->m_uses.fetch_sub(1, std::memory_order_release);
    m_dev = nullptr;
}

// ---- Hardware ----------------------------------------------------------------------------------

CMidiOutHardware::CMidiOutHardware(DWORD deviceId, ISeqCore* core) : m_core(core) {
    m_deviceId = deviceId;
    MIDIOUTCAPSW caps = {};
    if (midiOutGetDevCapsW(static_cast<UINT>(deviceId), &caps, sizeof(caps)) == MMSYSERR_NOERROR) {
        // Ends the name by force, so a driver that fills the whole buffer can't make the copy run
        // past it.
        caps.szPname[MAXPNAMELEN - 1] = 0;
        m_name = caps.szPname;
        const BOOL mapper = deviceId == static_cast<DWORD>(-1);
        m_cachesPatches = !mapper && (caps.dwSupport & MIDICAPS_CACHE) ? TRUE : FALSE;
        m_fm = !mapper && caps.wTechnology == MOD_FMSYNTH ? TRUE : FALSE;
        m_fmPolyphony = m_fm ? caps.wVoices + caps.wNotes : 0;
    }
    if (FWList<CMidiOutDev*>* all = GetMidiOutDevList()) all->InsertAt(-1, this);
}

// The device is closed while it is still listed, then takes itself out of the list.
// DeleteMidiOutDevices counts on that removal.
CMidiOutHardware::~CMidiOutHardware() {
    if (IsOpen()) Close();
    if (FWList<CMidiOutDev*>* all = GetMidiOutDevList()) all->Remove(this);
}

// Opening an open device succeeds without a second open; without a core it fails. The handle is
// stored only once the core has opened it, so a send sees either null or a usable handle.
BOOL CMidiOutHardware::Open() {
    ISeqCore* core = m_core;
    if (!core || m_handle.load()) return m_handle.load() != nullptr;
    HMIDIOUT handle = nullptr;
    if (!Ok(core->OpenMidiOut(&handle, static_cast<WORD>(m_deviceId))) || !handle) return FALSE;
    m_handle.store(handle, std::memory_order_release);
    return TRUE;
}

// The order matters. Taking the handle away first makes new sends find null; then the short sends
// are waited for, then the long ones, and only then does the core close the device. Closing
// earlier would pull it from under a send. A second call finds null and returns.
void CMidiOutHardware::Close() {
    HMIDIOUT handle = m_handle.exchange(nullptr);
    if (!handle) return;
    // A send that loaded the handle before the exchange finishes with the device still open.
    grace::Synchronize();
    while (m_longSends.load() > 0) Sleep(1);  // the UI thread's wait, for this output's own sends
    if (ISeqCore* core = m_core) core->CloseMidiOut(handle);
}

BOOL CMidiOutHardware::SendShortMsg(DWORD message) {
    ISeqCore* core = m_core;
    // The read section must begin before the handle is loaded. Loaded outside it, the handle could
    // be closed before the send, as Close waits only for sections already begun.
    grace::CGraceRead sending;
    HMIDIOUT handle = m_handle.load(std::memory_order_acquire);
    return core && handle && Ok(core->SendShortMsg(handle, message)) ? TRUE : FALSE;
}

void CMidiOutHardware::SetEcho(BOOL on) {
    m_echo = on ? TRUE : FALSE;
    ISeqCore* core = m_core;
    if (!core || !m_handle) return;
    // The core knows echo targets by handle, so a closed output has nothing to add or remove.
    if (m_echo) core->AddSysxEchoTarget(m_handle);
    else core->RemoveSysxEchoTarget(m_handle);
}

BOOL CMidiOutHardware::SendLongMsg(const BYTE* data, DWORD length) {
    ISeqCore* core = m_core;
    // Counted before the handle is read (both in the one total order, as the close's exchange and
    // count are): either the close sees the send, or the send sees no handle.
    m_longSends.fetch_add(1);
    HMIDIOUT handle = m_handle.load();
    const BOOL sent = core && handle && core->SendLongMsgSync(handle, data, length) ? TRUE : FALSE;
    m_longSends.fetch_sub(1);
    return sent;
}

BOOL CMidiOutHardware::Reset() {
    ISeqCore* core = m_core;
    return core && m_handle && Ok(core->ResetMidiOut(m_handle)) ? TRUE : FALSE;
}

BOOL CMidiOutHardware::CachePatches(UINT bank, WORD* patches, UINT flags) {
    ISeqCore* core = m_core;
    if (!core || !m_handle || !patches) return FALSE;
    if (flags != 2) return Ok(core->CachePatches(m_handle, bank, patches, flags));
    // The core writes its answer over the caller's array, so the request is kept here for
    // comparison.
    WORD asked[128];
    for (int i = 0; i < 128; ++i) asked[i] = patches[i];
    core->CachePatches(m_handle, bank, patches, flags);
    // Channel 10 (bit 9) is the drum channel: its patches are not the melodic ones.
    for (int i = 0; i < 128; ++i)
        if ((patches[i] ^ asked[i]) & ~0x0200) return FALSE;
    return TRUE;
}

BOOL CMidiOutHardware::CacheDrumPatches(UINT patch, WORD* keys, UINT flags) {
    ISeqCore* core = m_core;
    return core && m_handle && keys && Ok(core->CacheDrumPatches(m_handle, patch, keys, flags)) ? TRUE : FALSE;
}

// This and the four setters below reach the core by track id alone, so the project is not used;
// without a core they do nothing.
void CMidiOutHardware::SetTrackMuteBits(WORD trackId, BYTE value, BYTE mask, CSeq*) {
    if (ISeqCore* core = m_core) core->SetTrackMuteBits(trackId, value, mask);
}
void CMidiOutHardware::SetTrackKeyOffset(WORD trackId, int value, CSeq*) {
    if (ISeqCore* core = m_core) core->SetTrackKeyOffset(trackId, value);
}
void CMidiOutHardware::SetTrackKeyOffsetB(WORD trackId, int value, CSeq*) {
    if (ISeqCore* core = m_core) core->SetTrackKeyOffsetB(trackId, value);
}
void CMidiOutHardware::SetTrackVelocityOffset(WORD trackId, int value, CSeq*) {
    if (ISeqCore* core = m_core) core->SetTrackVelocityOffset(trackId, value);
}
void CMidiOutHardware::SetTrackVelocityOffsetB(WORD trackId, int value, CSeq*) {
    if (ISeqCore* core = m_core) core->SetTrackVelocityOffsetB(trackId, value);
}

// ---- Soft synth --------------------------------------------------------------------------------

CMidiOutPluginDev::CMidiOutPluginDev(LPCWSTR name, IUnknown* plugin, const GUID& id) : m_plugin(plugin) {
    if (m_plugin) m_plugin->AddRef();
    m_id = id;
    SetName(name);
}

// Close only clears the open flag here; the plug-in's reference goes last, after a derived class
// has released the interfaces it took.
CMidiOutPluginDev::~CMidiOutPluginDev() {
    Close();
    if (m_plugin) m_plugin->Release();
}

CMidiOutSoftware::CMidiOutSoftware(LPCWSTR name, IUnknown* plugin, const GUID& id, ISoftInstrumentFactory* instruments)
    : CMidiOutPluginDev(name, plugin, id), m_factory(instruments) {
    m_synth2 = Face<IMfxSoftSynth2>(m_plugin, IID_IMfxSoftSynth2);
    // A synth offering the second interface gets one instrument per channel; any other gets a
    // single one at index 0, which GetChannelInstrument then returns for every channel.
    const int channels = m_synth2 ? 16 : 1;
    if (m_factory)
        for (int c = 0; c < channels; ++c) m_instruments[c] = m_factory->CreateSoftInstrument(name, plugin, c);
}

CMidiOutSoftware::~CMidiOutSoftware() {
    if (m_synth2) m_synth2->Release();
    for (IInstrument*& instrument : m_instruments) {
        // A non-null instrument can only have come from the factory, so the factory is not null
        // here.
        if (instrument) m_factory->DestroySoftInstrument(instrument);
        instrument = nullptr;
    }
}

// A missing plug-in, a disabled synth or a failed queue drops the message and still answers TRUE,
// so the result can't tell whether the synth got it.
BOOL CMidiOutSoftware::SendShortMsg(DWORD message) {
    if (!m_plugin || !m_enabled) return TRUE;
    IMfxSoftSynth* synth = Face<IMfxSoftSynth>(m_plugin, IID_IMfxSoftSynth);
    if (!synth) return TRUE;
    LocalQueue queue;
    if (queue) {
        const MfxData item = {0, message};
        if (SUCCEEDED(queue->Add(&item))) synth->ReceiveEvents(queue.get(), -1);
    }
    synth->Release();
    return TRUE;
}

BOOL CMidiOutSoftware::SendLongMsg(const BYTE*, DWORD) { return FALSE; }

BOOL CMidiOutSoftware::Reset() {
    if (!m_plugin || !m_enabled) return FALSE;
    IMfxSoftSynth* synth = Face<IMfxSoftSynth>(m_plugin, IID_IMfxSoftSynth);
    if (!synth) return FALSE;
    BOOL done = FALSE;
    LocalQueue queue;
    if (queue) {
        HRESULT hr = S_OK;
        // All notes off, sustain off, reset all controllers: 48 records, within the queue's room.
        static constexpr DWORD kControllers[] = {123, 64, 121};
        for (DWORD channel = 0; channel < 16 && SUCCEEDED(hr); ++channel)
            for (DWORD controller : kControllers) {
                // Packs status, channel and controller with a value of 0: channel index 2 and
                // controller 64 give 0x40B2.
                const MfxData item = {0, 0xB0 | channel | controller << 8};
                // Leaves the inner loop only; the outer loop stops on the failed result. Nothing
                // is handed over unless all records went in.
                if (FAILED(hr = queue->Add(&item))) break;
            }
        done = SUCCEEDED(hr) && SUCCEEDED(synth->ReceiveEvents(queue.get(), -1)) ? TRUE : FALSE;
    }
    synth->Release();
    return done;
}

BOOL CMidiOutSoftware::CachePatches(UINT, WORD* patches, UINT) {
    // Neither bank nor flags matter: the answer is only whether the plug-in offers the synth
    // interface.
    IMfxSoftSynth* synth = patches ? Face<IMfxSoftSynth>(m_plugin, IID_IMfxSoftSynth) : nullptr;
    if (!synth) return FALSE;
    synth->Release();
    return TRUE;
}

BOOL CMidiOutSoftware::CacheDrumPatches(UINT, WORD* keys, UINT flags) { return CachePatches(0, keys, flags); }

IInstrument* CMidiOutSoftware::GetChannelInstrument(int channel) {
    if (!m_synth2) return m_instruments[0];
    // Clamped before the remainder, because -1 % 16 is -1 in C++ and would index before the array.
    // Channel 17 gives instrument 1.
    if (channel < 0) channel = 0;
    return m_instruments[channel % 16];
}

// Tells the plug-in of a track setting if it takes notifications; otherwise the setting is dropped
// silently.
void CMidiOutSoftware::Notify(DWORD code, WORD trackId, BYTE value, BYTE mask) {
    IMfxNotify* notify = Face<IMfxNotify>(m_plugin, IID_IMfxNotify);
    if (!notify) return;
    const MfxNotifyMsg message = {code, trackId, value, mask};
    notify->OnNotify(&message);
    notify->Release();
}

// The codes here, 1 for mute bits, 2 and 3 for velocity and 4 and 5 for key, are the plug-in's;
// they differ from the kinds 0 to 4 of ForwardTrackSetting.
void CMidiOutSoftware::SetTrackMuteBits(WORD trackId, BYTE value, BYTE mask, CSeq*) { Notify(1, trackId, value, mask); }
void CMidiOutSoftware::SetTrackKeyOffset(WORD trackId, int value, CSeq*) {
    // Only the low eight bits travel, so an offset of -12 arrives as 244 (0xF4).
    Notify(4, trackId, static_cast<BYTE>(value), 0);
}
void CMidiOutSoftware::SetTrackKeyOffsetB(WORD trackId, int value, CSeq*) {
    Notify(5, trackId, static_cast<BYTE>(value), 0);
}
void CMidiOutSoftware::SetTrackVelocityOffset(WORD trackId, int value, CSeq*) {
    Notify(2, trackId, static_cast<BYTE>(value), 0);
}
void CMidiOutSoftware::SetTrackVelocityOffsetB(WORD trackId, int value, CSeq*) {
    Notify(3, trackId, static_cast<BYTE>(value), 0);
}

// ---- Router ------------------------------------------------------------------------------------

LPCWSTR CMidiOutRouter::GetName() {
    IMfxRouter* router = Face<IMfxRouter>(m_plugin, IID_IMfxRouter);
    if (!router) return m_name.c_str();
    WCHAR suffix[kMfxRouterNameChars] = {};
    const HRESULT hr = router->GetName(suffix);
    router->Release();
    if (FAILED(hr)) return m_name.c_str();
    suffix[kMfxRouterNameChars - 1] = 0;
    m_displayName = m_name + suffix;
    return m_displayName.c_str();
}

// On success the array passes to the caller, who frees it with CoTaskMemFree, also when the count
// is 0 and the result S_FALSE. On failure it is freed here and both outputs stay empty.
HRESULT CMidiOutRouter::GetUsedPorts(int* count, DWORD** entries) {
    if (!count || !entries) return E_POINTER;
    *count = 0;
    *entries = nullptr;
    IMfxRouter* router = Face<IMfxRouter>(m_plugin, IID_IMfxRouter);
    if (!router) return S_FALSE;
    MfxRouterDestination* records = nullptr;
    const HRESULT hr = router->GetUsedPorts(count, &records);
    router->Release();
    if (FAILED(hr)) {
        CoTaskMemFree(records);
        *count = 0;
        return hr;
    }
    // The records are handed out as plain DWORDs, two per record, so three records make six
    // values. The check stops the build if the record ever changes size.
    static_assert(sizeof(MfxRouterDestination) == 2 * sizeof(DWORD), "port then channel");
    *entries = reinterpret_cast<DWORD*>(records);
    if (!records) *count = 0;
    return *count > 0 ? S_OK : S_FALSE;
}

CMidiOutRouter::CMidiOutRouter(LPCWSTR name, IUnknown* plugin, const GUID& id, CSeq* project,
                               COpenMidiOutputs* outputs, ISeqProjectLink* link)
    : CMidiOutPluginDev(name, plugin, id),
      m_project(project),
      m_outputs(outputs),
      m_link(link) {}

// Builds the port list anew for each call, so the numbering is not kept from one send to the next.
CSeqPortList CMidiOutRouter::Ports(CSeq* project) const { return CSeqPortList::Given(project, m_outputs, m_link); }

BOOL CMidiOutRouter::SendShortMsg(DWORD message) {
    CSeqPortList ports = Ports(m_project);
    return SendShortMsgIn(ports, message);
}

// The message goes through the plug-in's input side, then through the project's routing table, and
// each resulting record is sent to its port. TRUE means the routing ran, not that a device took
// the message.
BOOL CMidiOutRouter::SendShortMsgIn(CSeqPortList& ports, DWORD message) {
    LocalQueue input;
    LocalQueue output;
    if (!input || !output) return FALSE;
    CSeq* const project = ports.GetProject();
    const int direct = ports.GetHwAndSynthCount();
    if (direct == 0) return FALSE;
    const int own = OwnPort(ports, this);
    // The message enters marked with the router's own port, which is also the port the routing
    // table is asked about.
    const MfxData2 item = {0, message, static_cast<BYTE>(own)};
    // A router's own input operation places the message; a plain filter only filters it.
    if (IMfxRouter* router = Face<IMfxRouter>(m_plugin, IID_IMfxRouter)) {
        if (SUCCEEDED(input->Add2(&item))) router->RouteInput(input.get(), output.get());
        router->Release();
    } else if (IMfxEventFilter* filter = Face<IMfxEventFilter>(m_plugin, IID_IMfxEventFilter)) {
        if (SUCCEEDED(input->Add2(&item))) filter->FilterInput(input.get(), output.get());
        filter->Release();
    } else {
        return TRUE;
    }
    // The two queues swap roles: the plug-in's output is now the source, and the emptied input
    // queue receives the routed records.
    input->Clear();

    if (!ports.GetProjectLink().RouteOutput(project, m_plugin, own, output.get(), input.get())) return FALSE;
    for (int i = 0; i < input->Count(); ++i) {
        const MfxData2* routed = input->Item(i);
        const int port = routed->port;
        // Ports below 'direct' are hardware and synths. With direct 3 and own 4, records for ports
        // 0 to 2 are sent and those for 3 and 4 skipped.
        if (port == own || port >= direct) continue;  // never into routers, never back into itself
        // The use object lives through the send, so the owner sees the device as in use until it
        // returns. A port without a device is passed over.
        if (CMidiOutUse dev = ports.GetOutput(port)) dev->SendShortMsg(routed->message);
    }
    input->Clear();
    return TRUE;
}

template <class F>
BOOL CMidiOutRouter::ForEachDestination(F f) {
    LocalQueue marker;
    LocalQueue routed;
    if (!marker || !routed) return FALSE;
    CSeqPortList ports = Ports(m_project);
    const int direct = ports.GetHwAndSynthCount();
    if (direct == 0) return FALSE;
    const int own = OwnPort(ports, this);
    // One record on the router's own port stands for the message: the table fans it out to the
    // destinations a short message of the router goes to.
    if (FAILED(marker->AddMessage(0, 0xB0, static_cast<BYTE>(own)))) return FALSE;
    if (!ports.GetProjectLink().RouteOutput(ports.GetProject(), m_plugin, own, marker.get(), routed.get())) return FALSE;
    std::bitset<256> seen;  // ports are bytes
    int reached = 0;
    BOOL all = TRUE;
    for (int i = 0; i < routed->Count(); ++i) {
        const int port = routed->Item(i)->port;
        // The range test comes first, so 'seen' is only looked up for ports that can be sent to.
        if (port == own || port >= direct || seen[static_cast<size_t>(port)]) continue;  // never into routers
        seen[static_cast<size_t>(port)] = true;
        CMidiOutUse dev = ports.GetOutput(port);
        // A destination without a device makes the whole result FALSE, but the others are still
        // served. Records for ports 1, 1 and 2 with no device on 2 call f once, for port 1, and
        // return FALSE.
        if (!dev) {
            all = FALSE;
            continue;
        }
        ++reached;
        if (!f(dev.Get())) all = FALSE;
    }
    return reached > 0 && all ? TRUE : FALSE;
}

BOOL CMidiOutRouter::SendLongMsg(const BYTE* data, DWORD length) {
    if (!data || length == 0) return FALSE;
    return ForEachDestination([&](CMidiOutDev* dev) { return dev->SendLongMsg(data, length); });
}

BOOL CMidiOutRouter::Reset() {
    return ForEachDestination([](CMidiOutDev* dev) { return dev->Reset(); });
}

void CMidiOutRouter::ForwardTrackSetting(int kind, WORD trackId, int value, BYTE mask, CSeq* project) {
    // Ports are looked up in the given project, or in the router's own when none is given; the
    // destinations still receive the argument as it came, null included.
    CSeq* resolveIn = project ? project : m_project;
    if (!resolveIn) return;
    IMfxRouter* router = Face<IMfxRouter>(m_plugin, IID_IMfxRouter);
    if (!router) return;
    int n = 0;
    MfxRouterDestination* records = nullptr;
    const HRESULT hr = router->GetUsedPorts(&n, &records);
    router->Release();
    if (FAILED(hr) || !records) {
        // The array may have been set even on failure, and freeing null does nothing, so this
        // covers both cases.
        CoTaskMemFree(records);
        return;
    }
    CSeqPortList ports = Ports(resolveIn);
    const int direct = ports.GetHwAndSynthCount();
    LONG last = -1;
    for (int i = 0; i < n; ++i) {
        const LONG port = static_cast<LONG>(records[i].port);
        // A port equal to the last one served is skipped, since the plug-in lists port and channel
        // pairs: 2, 2, 5 reaches port 2 once and then 5. The range test keeps the setting from
        // being passed to another router.
        if (port == last || port < 0 || port >= direct) continue;
        last = port;
        CMidiOutUse dev = ports.GetOutput(port);
        if (!dev) continue;
        switch (kind) {
            case 0: dev->SetTrackMuteBits(trackId, static_cast<BYTE>(value), mask, project); break;
            case 1: dev->SetTrackKeyOffset(trackId, value, project); break;
            case 2: dev->SetTrackKeyOffsetB(trackId, value, project); break;
            case 3: dev->SetTrackVelocityOffset(trackId, value, project); break;
            case 4: dev->SetTrackVelocityOffsetB(trackId, value, project); break;
            default: break;
        }
    }
    CoTaskMemFree(records);
}

void CMidiOutRouter::SetTrackMuteBits(WORD trackId, BYTE value, BYTE mask, CSeq* project) {
    ForwardTrackSetting(0, trackId, value, mask, project);
}
void CMidiOutRouter::SetTrackKeyOffset(WORD trackId, int value, CSeq* project) {
    ForwardTrackSetting(1, trackId, value, 0, project);
}
void CMidiOutRouter::SetTrackKeyOffsetB(WORD trackId, int value, CSeq* project) {
    ForwardTrackSetting(2, trackId, value, 0, project);
}
void CMidiOutRouter::SetTrackVelocityOffset(WORD trackId, int value, CSeq* project) {
    ForwardTrackSetting(3, trackId, value, 0, project);
}
void CMidiOutRouter::SetTrackVelocityOffsetB(WORD trackId, int value, CSeq* project) {
    ForwardTrackSetting(4, trackId, value, 0, project);
}

// ---- Process-wide ------------------------------------------------------------------------------

void EnumerateMidiOutDevices(int driverMode) {
    FWList<CMidiOutDev*>* all = GetMidiOutDevList();
    if (!all) return;
    // Called again when a device is plugged in: the devices listed stay as they are (an open one
    // is in the play thread's tables), only those not listed yet are added.
    const auto listed = [all](DWORD id) {
        for (int i = 0; i < all->GetCount(); ++i)
            if (CMidiOutDev* dev = all->GetAt(i); dev && dev->GetDeviceId() == id) return true;
        return false;
    };
    MIDIOUTCAPSW caps = {};
    // The mapper is asked for separately because midiOutGetNumDevs does not count it.
    if (!listed(static_cast<DWORD>(-1)) && midiOutGetDevCapsW(MIDI_MAPPER, &caps, sizeof(caps)) == MMSYSERR_NOERROR)
        new (std::nothrow) CMidiOutHardware(static_cast<DWORD>(-1), GetSeqCore());
    const UINT n = midiOutGetNumDevs();
    for (UINT id = 0; id < n; ++id) {
        if (listed(id) || midiOutGetDevCapsW(id, &caps, sizeof(caps)) != MMSYSERR_NOERROR) continue;
        // A software synthesizer plays through the mixer kernel streaming takes over; the General
        // MIDI synth that comes with the program plays into JACK or ALSA's default device, so
        // it stays.
        if (caps.wTechnology == MOD_SWSYNTH && driverMode == kDriverModeKernelStreaming &&
            std::u16string(caps.szPname) != TALVO_SOFTSYNTH_NAME)
            continue;
        // The pointer is not kept: the constructor puts the device in the list, and
        // DeleteMidiOutDevices destroys it from there. If ids 0 and 1 are listed and the system
        // now reports three devices, only id 2 is made.
        new (std::nothrow) CMidiOutHardware(id, GetSeqCore());
    }
}

void DeleteMidiOutDevices() {
    FWList<CMidiOutDev*>* all = GetMidiOutDevList();
    if (!all) return;
    while (all->GetCount() > 0) {
        // The count is compared because a hardware device removes itself when destroyed. Removing
        // the front entry regardless would drop the next device undeleted, and never removing it
        // would loop forever on a null entry.
        const int before = all->GetCount();
        delete all->GetAt(0);
        if (all->GetCount() == before) all->RemoveAt(0);  // a device that did not leave by itself
    }
}
