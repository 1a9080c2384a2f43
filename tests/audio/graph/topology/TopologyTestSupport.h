// Stand-ins for the topology tests: an audio source with one output per track, an owning document
// with port names and a pan law, and a rig that makes managers over the bus tests' stand-ins.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "audio/graph/mixer/Mixer.h"
#include "audio/graph/topology/BusRouting.h"
#include "audio/graph/topology/TopologyManager.h"
#include "platform/com/Stream.h"
#include "platform/win/Module.h"
#include "platform/win/Resource.h"
#include "tests/audio/graph/bus/BusTestSupport.h"

namespace topotest {

// The source's node: only its streams matter to the graph's bookkeeping.
class SourceNode final : public CAudioProcessor {
public:
    HRESULT ProcessInput(LONG, IMediaSample*) override { return E_NOTIMPL; }
    // S_FALSE with a null sample means no data; the pointer is cleared so that a caller never sees
    // a stale one.
    HRESULT ProcessOutput(LONG, IMediaSample** out) override {
        if (out) *out = nullptr;
        return S_FALSE;
    }
};

class Source final : public ITopologySource {
public:
    // Points into this object, so the node lives exactly as long as the source.
    CAudioProcessor* Processor() override { return &node; }
    LONG GetNodeId() override { return id; }
    void SetNodeId(LONG value) override { id = value; }
    // An unknown track fails and leaves *streamId as it was; only tracks given to AddTrack are
    // known.
    HRESULT GetTrackStreamId(LONG trackId, LONG* streamId) override {
        auto it = streams.find(trackId);
        if (it == streams.end()) return E_INVALIDARG;
        *streamId = it->second;
        return S_OK;
    }
    // Only records the call. The counter also goes up when the position is unchanged, so a test
    // can tell a repeated seek from none.
    HRESULT SetPosition(LONGLONG frame) override {
        position = frame;
        ++positioned;
        return S_OK;
    }
    LONGLONG GetPosition() override { return position; }
    LONG GetLead() override { return lead; }
    LONG GetPlayState() override { return playing; }
    HRESULT ReleaseHeldSamples() override {
        ++released;
        return S_OK;
    }
    void ResyncReadAhead() override { ++resyncs; }
    BOOL IsReadAheadRelocating() override { return relocating; }
    BOOL IsCountInDone() override { return countInDone; }
    // TRUE by default, so a test that doesn't care about the count-in isn't held up by it.
    BOOL countInDone = TRUE;
    LONGLONG position = 0;
    int positioned = 0;  // SetPosition calls
    int resyncs = 0;     // ResyncReadAhead calls
    BOOL relocating = FALSE;
    LONG lead = 0, playing = 0;
    int released = 0;
    // Gives the track an output stream of its own and returns the stream's id. A second call for
    // the same track maps it to a new stream, while the earlier stream stays on the node.
    LONG AddTrack(LONG trackId) {
        LONG stream = 0;
        node.AddOutputStream(&stream);
        streams[trackId] = stream;
        return stream;
    }
    SourceNode node;
    // -1 until SetNodeId gives the source its id.
    LONG id = -1;
    std::map<LONG, LONG> streams;
};

class Sources final : public ITopologySourceFactory {
public:
    HRESULT CreateAudioSource(CTopologyManager*, ITopologySource** out) override {
        last = new Source();
        *out = last;
        return S_OK;
    }
    // Names the source made last: after a second manager from the same rig, the first one's source
    // can't be reached from here. The pointer is good only while its manager lives.
    Source* last = nullptr;  // owned by the manager
};

class Document final : public ITopologyDocument {
public:
    // Returns a member without adding a reference, so the document has to outlive whoever keeps
    // the pointer.
    IUnknown* Identity() override { return &host; }
    LONG GetSurroundPanLaw() override { return law; }
    void SetSurroundPanLaw(LONG value) override { law = value; }
    HRESULT GetOutputPortName(LONG port, CString* name) override {
        // Ports count from 0 and names from 1: port 0 is "Port 1".
        name->Format(u"Port %d", int(port + 1));
        return S_OK;
    }
    HRESULT GetTrackState(LONG busId, TopologyTrackState* state) override {
        // Counted before the lookup, so questions about buses without a state are counted too.
        ++asked[busId];
        auto it = tracks.find(busId);
        // S_FALSE passes SUCCEEDED and leaves *state untouched, so a caller has to compare with
        // S_OK to know that there is a state.
        if (it == tracks.end()) return S_FALSE;
        *state = it->second;
        return S_OK;
    }
    DWORD GetSampleRate() override { return sampleRate; }
    void GetBufferLengths(DWORD* frames, DWORD* maximum) override {
        *frames = bufferFrames;
        *maximum = maxBufferFrames;
    }
    ISynthRack* GetSynthRack() override { return rack; }
    mixtest::Host host;
    ISynthRack* rack = nullptr;  // the project's synth rack (none by default)
    LONG law = 0;
    std::map<LONG, TopologyTrackState> tracks;  // by bus id
    std::map<LONG, int> asked;                  // GetTrackState calls by bus id
    DWORD sampleRate = 44100;
    DWORD bufferFrames = 0, maxBufferFrames = 0;  // 0: leave the sizes alone
};

// The resource library for the default names.
struct Resources {
    // Makes the library the place where MFC looks up resources and remembers the former handle. If
    // the library can't be loaded, the handle stays as it is.
    Resources() {
        module = LoadLibraryW(u"ZIZIZU14.dll");
        previous = AfxGetResourceHandle();
        if (module) AfxSetResourceHandle(module);
    }
    ~Resources() {
        // The old handle goes back before the library is unloaded, so MFC never points at a module
        // that is gone.
        AfxSetResourceHandle(previous);
        if (module) FreeLibrary(module);
    }
    HMODULE module = nullptr;
    HINSTANCE previous = nullptr;
};

struct Rig {
    // The engine's pool: 64 buffers of `frames` stereo float frames.
    explicit Rig(int ports = 2, LONG frames = 256) : engine(64, frames * 8), outputs(ports) {
        // The services hold the addresses of members, so a rig must stay where it was built and
        // outlive its managers. A stereo float frame is 2 * 4 = 8 bytes, so 256 frames make
        // buffers of 2048 bytes.
        services.buses.mixer.engine = &engine;
        services.buses.effectsBins = &bins;
        services.ports = &outputs;
        services.document = &document;
        services.sources = &sources;
    }
    // A manager with its hardware renderer and output buses.
    std::unique_ptr<CTopologyManager> Make(LONG firstId = 0, bool renderer = true) {
        CTopologyManager* m = nullptr;
        if (FAILED(CTopologyManager::Create(&m, services, firstId))) return nullptr;
        // Ownership is taken before the renderer is made, so a failure there frees the manager on
        // the way out.
        std::unique_ptr<CTopologyManager> owned(m);
        if (renderer && FAILED(m->CreateHardwareRenderer())) return nullptr;
        return owned;
    }
    // Null until a manager has asked the factory for a source.
    Source* LastSource() { return sources.last; }

    // Declared first, so it is built first and destroyed last; the resource library stays loaded
    // while the other members are torn down.
    Resources resources;
    mixtest::Engine engine;
    bustest::Bins bins;
    bustest::FilePorts outputs;
    Document document;
    Sources sources;
    TopologyServices services;
};

// A new bus of the kind with that many inputs; its id, or -1 when it could not be made.
inline LONG NewBus(CTopologyManager& m, LONG kind, LONG inputs) {
    LONG id = 0;
    // The id is consumed even if the bus can't be made, so a failed call leaves a gap in the
    // numbering.
    m.AllocNodeId(&id, TRUE);
    IAudioBus* bus = nullptr;
    if (m.CreateBus(kind, id, 0, &bus) != S_OK || !bus) return -1;
    for (LONG i = 0; i < inputs; ++i)
        if (FAILED(bus->AddInputStream(nullptr))) return -1;
    return id;
}

// Writes the manager into a memory stream and returns the bytes. A failed save gives an empty
// vector; the result argument tells that apart from a save that wrote nothing.
inline std::vector<BYTE> Save(CTopologyManager& m, HRESULT* result = nullptr) {
    IPersistStreamInit* persist = nullptr;
    m.GetPersistStream(&persist);
    IStream* stream = nullptr;
    // TRUE ties the memory to the stream: the final Release frees it.
    CreateStreamOnHGlobal(nullptr, TRUE, &stream);
    std::vector<BYTE> bytes;
    HRESULT hr = persist->Save(stream, TRUE);
    if (result) *result = hr;
    if (SUCCEEDED(hr)) {
        // STATFLAG_NONAME keeps Stat from allocating a name that the caller would have to free.
        STATSTG stat = {};
        stream->Stat(&stat, STATFLAG_NONAME);
        bytes.resize(size_t(stat.cbSize.QuadPart));
        LARGE_INTEGER zero = {};
        // Writing left the position at the end, so without the rewind the read would get nothing.
        stream->Seek(zero, STREAM_SEEK_SET, nullptr);
        ULONG n = 0;
        if (!bytes.empty()) stream->Read(bytes.data(), ULONG(bytes.size()), &n);
    }
    stream->Release();
    persist->Release();
    return bytes;
}

// Takes a pointer and a size so that a test can pass only part of a saved image. With size 0
// nothing is written and the manager loads from an empty stream.
inline HRESULT Load(CTopologyManager& m, const BYTE* data, size_t size) {
    IPersistStreamInit* persist = nullptr;
    m.GetPersistStream(&persist);
    IStream* stream = nullptr;
    CreateStreamOnHGlobal(nullptr, TRUE, &stream);
    ULONG n = 0;
    if (size) stream->Write(data, ULONG(size), &n);
    LARGE_INTEGER zero = {};
    // Load reads from the current position, which the write has moved to the end.
    stream->Seek(zero, STREAM_SEEK_SET, nullptr);
    HRESULT hr = persist->Load(stream);
    stream->Release();
    persist->Release();
    return hr;
}

// An empty vector may give a null pointer here; the size of 0 keeps it from being used.
inline HRESULT Load(CTopologyManager& m, const std::vector<BYTE>& bytes) { return Load(m, bytes.data(), bytes.size()); }

// The invariants of the graph; empty when they hold, else what broke.
inline std::string CheckInvariants(CTopologyManager& m) {
    // The checks run in order and the first broken rule is returned, so later ones may rely on
    // earlier ones: the surround check, for example, follows the one on bus ids.
    const TopologyGraph& g = m.Graph();
    auto node = [&m](LONG id) -> CAudioProcessor* {
        CAudioProcessor* p = nullptr;
        return SUCCEEDED(m.GetProcessor(id, &p)) ? p : nullptr;
    };
    // The table keeps a connection twice, once under each end. A link from stream 3 of node 10 to
    // stream 1 of node 20 is {10,3} to {20,1} and also {20,1} to {10,3}.
    for (auto& c : g.connections) {
        CAudioProcessor* a = node(c.first.first);
        CAudioProcessor* b = node(c.second.first);
        if (!a || !b) return "connection names a missing node";
        LONG da = -1, db = -1;
        if (FAILED(a->GetStreamDirection(c.first.second, &da)) || FAILED(b->GetStreamDirection(c.second.second, &db)))
            return "connection names a missing stream";
        // Compares only for difference, since an entry may start at either end of the link.
        if (da == db) return "connection joins two streams of one direction";
        // Finding the mirrored entry isn't enough: it must lead back to this very stream.
        auto back = g.connections.find(c.second);
        if (back == g.connections.end() || back->second != c.first) return "one-sided connection";
    }
    // Buses, renderers and the source draw on one id space, so all their ids go into one set and a
    // failed insert is a clash.
    std::set<LONG> ids;
    for (auto& b : g.buses) {
        if (b.first != b.second->GetBusId()) return "bus registered under another id";
        ids.insert(b.first);
    }
    for (auto& r : m.Renderers())
        if (!ids.insert(r.first).second) return "renderer id shared";
    if (ITopologySource* s = m.GetAudioSource())
        if (!ids.insert(s->GetNodeId()).second) return "source id shared";
    if (ids.count(kReservedNodeId)) return "node id 2047 handed out";
    // Tallies each id over the three lists. A bus that is missing ends at 0 and one listed twice
    // at 2; both break the rule below.
    std::map<LONG, int> listed;
    for (size_t k = 0; k < 3; ++k)
        for (LONG id : g.lists[k]) {
            auto bus = g.buses.find(id);
            if (bus == g.buses.end()) return "list names a missing bus";
            if (bus->second->GetBusKind() != LONG(k)) return "bus in another kind's list";
            ++listed[id];
        }
    for (auto& b : g.buses)
        if (listed[b.first] != 1) return "bus not exactly once in its list";
    for (LONG id : g.solo)
        if (!g.buses.count(id)) return "solo set names a missing bus";
    // Compares the pointers as well as the id, so a stale pointer whose id was reused by another
    // bus doesn't pass.
    if (g.surroundBus && (!g.buses.count(g.surroundBus->GetBusId()) ||
                          g.buses.at(g.surroundBus->GetBusId()).get() != g.surroundBus))
        return "surround bus not registered";
    for (auto& b : g.buses) {
        CMixer* mixer = b.second->Mixer();
        if (!mixer) return "bus without mixer";
        auto& mine = b.second->Inputs();
        auto& pins = mixer->Inputs();
        if (mine.size() != pins.size()) return "bus inputs and mixer pins differ in number";  // they pair by position
    }
    return {};
}

// A bus's main output stream id (-1 when it has none).
inline LONG MainOutputId(CTopologyManager& m, LONG bus) {
    LONG id = -1;
    // An unknown bus gives a null object, and the result stays -1.
    if (CAudioBus* b = m.BusObject(bus)) b->GetOutputStreamId(0, &id);
    return id;
}

// A new project bus routed to the main output (flags 2: surround); -1 when it could not be made.
inline LONG NewRoutedBus(CTopologyManager& m, DWORD flags = 0) {
    LONG id = -1;
    // Only S_OK counts as made: S_FALSE also gives -1, though it isn't a failure code.
    return CreateAndRouteBus(&m, 0, flags, FALSE, &id, nullptr) == S_OK ? id : -1;
}

// The bus at the hardware renderer's first input.
inline LONG MainBus(CTopologyManager& m) {
    // Stays -1 when there is no renderer or it has no inputs.
    LONG peer = -1, stream = 0;
    CHwRenderer* hw = m.HardwareRenderer();
    if (hw && !hw->Inputs().empty()) m.GetConnection(LONG(hw->GetRendererId()), hw->Inputs()[0].streamId, &peer, &stream);
    return peer;
}

// Tracks 100 + i with buses and one send each into two project buses, which feed the main
// output; a surround bus, a solo, a remembered bus and a moved list.
inline void Populate(CTopologyManager& m, Source* source, int tracks = 3) {
    // Needs a manager made with its renderer, because every route below ends at the bus found
    // here.
    const LONG main = MainBus(m);
    LONG fx[2] = {};
    for (LONG& id : fx) {
        // These ids come from the allocator while the tracks use fixed ids from 100 up, so the
        // allocator must not have reached 100 yet.
        m.AllocNodeId(&id, TRUE);
        IAudioBus* bus = nullptr;
        m.CreateBus(0, id, 0, &bus);
        LONG in = 0, out0 = 0;
        m.BusObject(main)->AddInputStream(&in);
        bus->GetOutputStreamId(0, &out0);
        m.Connect(id, out0, main, in);
    }
    for (int i = 0; i < tracks; ++i) {
        const LONG id = 100 + i;
        // The source may be null; the buses are then made without giving it any tracks.
        if (source) source->AddTrack(id);
        IAudioBus* bus = nullptr;
        m.CreateBus(1, id, 0, &bus);
        bus->AddInputStream(nullptr);
        LONG send = 0, out0 = 0;
        // The bus comes with output 0, so the send is at position 1, the position passed to
        // SetOutputPreFader.
        bus->AddOutputStream(&send);
        bus->GetOutputStreamId(0, &out0);
        LONG in = 0;
        m.BusObject(main)->AddInputStream(&in);
        m.Connect(id, out0, main, in);
        // The sends alternate: tracks 100 and 102 go to fx[0], and 101 to fx[1]. Only the odd ones
        // are pre-fader, so both settings occur once there are two tracks.
        m.BusObject(fx[i % 2])->AddInputStream(&in);
        m.Connect(id, send, fx[i % 2], in);
        m.SetOutputPreFader(id, 1, i % 2 ? TRUE : FALSE);
    }
    IAudioBus* surround = nullptr;
    m.EnsureSurroundBus(&surround);
    // Solo and remembered bus name different buses, so mixing up the two would show.
    m.SetSolo(fx[1], TRUE);
    m.SetRememberedBusId(fx[0]);
    // With three tracks the list becomes 101, 102, 100, so list order and id order differ. The
    // target position exists only if there is at least one track.
    m.MoveBus(1, 0, tracks - 1);
}

}  // namespace topotest
