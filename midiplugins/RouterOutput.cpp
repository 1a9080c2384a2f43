/*
 * Sends MIDI through the router plug-in behind a project's output port, then through the project's
 * destinations table, which spreads the plug-in's output over ports. One port lookup serves
 * playback, live input and the port query: it yields both the router and the object the table
 * knows it by. Playback works on time-stamped event queues and live input on message queues, each
 * with its own scratch, emptied before and after use. Without a table the plug-in's output is
 * returned as it is, and when no router is found the caller's records stay untouched.
 */
#include "midiplugins/RouterOutput.h"

#include "model/engine/MfxInterfaces.h"
#include "midiplugins/RouterDestinations.h"
#include "midiplugins/events/MidiEventQueue.h"
#include "model/ProjectRouter.h"
#include "model/Seq.h"
#include "model/SeqPerProjectHost.h"
#include "platform/com/ComPtr.h"
#include "seqengine/MidiDataQueue.h"
#include "seqengine/MidiDevices.h"
#include "seqengine/MidiOutDev.h"

namespace {

// Room for a busy slice; the queues grow past it only when one holds more.
constexpr int kScratchRecords = 512;

// Rests on the order of the kind values: a kind placed after kMfxNrpn bypasses the router.
bool IsChannelRecord(const MfxEvent& e) { return e.kind <= kMfxNrpn; }

}  // namespace

CRouterDestinations* GetProjectRouterDestinations(CSeq* project) {
    CSeqPerProjectHost* host = project ? project->GetPerProjectHost() : nullptr;
    return host ? dynamic_cast<CRouterDestinations*>(host->GetDestinations()) : nullptr;
}

IMfxRouter* GetProjectRouterOfPort(CSeq* project, LONG port, IUnknown** plugIn, COpenMidiOutputs* outputs,
                                   ISeqProjectLink* link) {
    // Cleared before the first check, so every failing return leaves the caller a null object.
    if (plugIn) *plugIn = nullptr;
    if (!project) return nullptr;
    CSeqPortList ports(project, outputs, link);
    if (!ports.IsOtherPort(port)) return nullptr;
    const CMidiOutUse held = ports.GetOutput(port);
    auto* device = dynamic_cast<CMidiOutPluginDev*>(held.Get());
    IUnknown* object = device ? device->GetPlugin() : nullptr;
    IMfxRouter* router = nullptr;
    // QueryInterface supplies the reference that the caller must release. *plugIn gets no such
    // reference, so it must not be released.
    if (!object || FAILED(object->QueryInterface(IID_IMfxRouter, reinterpret_cast<void**>(&router))) || !router)
        return nullptr;
    if (plugIn) *plugIn = object;
    return router;
}

// ---- The playback and live paths ----------------------------------------------------------------

CProjectRouterOutput::CProjectRouterOutput(COpenMidiOutputs* outputs, ISeqProjectLink* link)
    : m_in(new CMidiEventQueue(nullptr, kScratchRecords)),
      m_out(new CMidiEventQueue(nullptr, kScratchRecords)),
      m_kept(kScratchRecords),
      m_liveOut(new CMidiDataQueue(128)),
      m_outputs(outputs),
      m_link(link) {}

CProjectRouterOutput::~CProjectRouterOutput() {
    m_in->Release();
    m_out->Release();
    m_liveOut->Release();
}

BOOL CProjectRouterOutput::RouteEvents(CSeq* project, LONG port, LONG from, LONG last, CPumpEventQueue* events) {
    if (!events) return FALSE;
    IUnknown* plugIn = nullptr;
    ComPtr<IMfxRouter> router;
    router.Attach(GetProjectRouterOfPort(project, port, &plugIn, m_outputs, m_link));
    // Leaving before anything is cleared or moved keeps events exactly as the caller gave them.
    if (!router) return FALSE;
    // Channel events go through the router; system exclusive and control records stay as they are.
    m_in->Clear();
    m_out->Clear();
    m_kept.Clear();
    for (int i = 0; i < events->GetCount(); ++i) {
        const PumpSlot& slot = events->At(i);
        // The tag goes in with the record, since a record-by-record dispatch hands it to the
        // receiver.
        if (IsChannelRecord(slot.event)) m_in->InsertTagged(&slot.event, slot.tag);
        else m_kept.Add(slot);
    }
    router->ProcessEvents(from, last, m_in, m_out);
    CMidiEventQueue* routed = m_out;
    if (CRouterDestinations* table = GetProjectRouterDestinations(project)) {
        // Once the plug-in has run, its input queue is free to take the table's output. Without
        // this Clear the unrouted records would appear in the result beside the routed ones.
        m_in->Clear();
        table->RouteEvents(plugIn, port, from, last, m_out, m_in);
        routed = m_in;
    }
    // The kept records replace the caller's list and the routed ones are added behind them,
    // without tags. With a system exclusive record between two notes, events becomes that record
    // first, then whatever the router made of the notes.
    events->SwapStorage(m_kept);
    for (int i = 0; i < routed->GetCount(); ++i) events->Add(routed->GetSlot(i)->event);
    // Emptying the scratch now, not at the next call, also lets go of buffers its records hold.
    m_in->Clear();
    m_out->Clear();
    m_kept.Clear();
    return TRUE;
}

BOOL CProjectRouterOutput::RouteInput(CSeq* project, LONG port, CMidiDataQueue* messages) {
    if (!messages) return FALSE;
    IUnknown* plugIn = nullptr;
    ComPtr<IMfxRouter> router;
    router.Attach(GetProjectRouterOfPort(project, port, &plugIn, m_outputs, m_link));
    if (!router) return FALSE;
    m_liveOut->Clear();
    router->RouteInput(messages, m_liveOut);
    // The plug-in has read its input by now, so the same queue can take the result. Clearing it
    // any earlier would leave the plug-in nothing to process.
    messages->Clear();
    if (CRouterDestinations* table = GetProjectRouterDestinations(project)) {
        table->RouteOutput(plugIn, port, m_liveOut, messages);
    } else {
        for (int i = 0; i < m_liveOut->Count(); ++i) {
            const MfxData2* m = m_liveOut->Item(i);
            messages->AddMessage(m->time, m->message, m->port);
        }
    }
    m_liveOut->Clear();
    return TRUE;
}

int CProjectRouterOutput::GetRouterPorts(CSeq* project, LONG port, LONG* ports, int capacity) {
    IUnknown* plugIn = nullptr;
    ComPtr<IMfxRouter> router;
    router.Attach(GetProjectRouterOfPort(project, port, &plugIn, m_outputs, m_link));
    CRouterDestinations* table = GetProjectRouterDestinations(project);
    LONG count = 0;
    // Only S_OK counts: a port without a router, a project without a table and any other answer of
    // the table all give 0.
    if (!router || !table || table->GetRouterPorts(plugIn, ports, capacity, &count) != S_OK) return 0;
    return static_cast<int>(count);
}

// ---- The project link's router answers ----------------------------------------------------------

int CRouterProjectLink::GetRouterCount(CSeq* project) {
    CSeqPerProjectHost* host = project ? project->GetPerProjectHost() : nullptr;
    return host ? host->GetRouterCount() : 0;
}

CMidiOutDev* CRouterProjectLink::GetRouterDevice(CSeq* project, int index) {
    CSeqPerProjectHost* host = project ? project->GetPerProjectHost() : nullptr;
    return host ? dynamic_cast<CMidiOutDev*>(host->GetRouterAt(index)) : nullptr;
}

// No plug-in runs here: output is already what the router made, and only the table's fan-out is
// left. Any success code of the table counts as TRUE.
BOOL CRouterProjectLink::RouteOutput(CSeq* project, IUnknown* router, LONG ownPort, CMidiDataQueue* output,
                                     CMidiDataQueue* into) {
    CRouterDestinations* table = GetProjectRouterDestinations(project);
    if (!table || !output || !into) return FALSE;
    return SUCCEEDED(table->RouteOutput(router, ownPort, output, into)) ? TRUE : FALSE;
}
