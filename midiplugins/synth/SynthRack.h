// A project's synth rack: the ordered soft synths it plays, each with its MIDI output port, the
// event queue the playback pump fills for it, and for audio synths an audio node and outputs
// numbered into one project-wide id space (-2, -3, ...). One re-entrant lock guards the entries
// for the interface thread. The playback pump and the audio thread never take it: each reads a
// list that every edit publishes when it ends, so both play on through an edit. An entry whose
// plug-in or node an edit changes (a state load, a rebind, an unload, a removal) is first taken
// out of those lists, waiting for the reads inside them; what an edit lets go is freed once no
// read can still be inside the list before.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "midiplugins/synth/SynthRackFaces.h"
#include "foundation/persist/PersistStream.h"
#include "model/PlugInStateBlock.h"
#include "foundation/SwapSlot.h"
#include "midiplugins/events/MidiEventQueue.h"
#include "model/engine/SynthRack.h"
#include "platform/com/ComPtr.h"
#include "seqengine/MidiOutUse.h"

class CSoundFontBanks;
class CMidiOutSoftware;
struct IMfxSoftSynth;

// The loading project's say on plug-ins (its safe mode): whether one may be loaded, and where a
// load failure is reported.
struct ISynthLoadGuard {
    virtual BOOL MayLoadPlugIn(LPCWSTR query) = 0;
    virtual void ReportLoadFailure(LPCWSTR message) = 0;

protected:
    ~ISynthLoadGuard() = default;
};

// Told, on the editing thread and before the audio thread can read it, how many synths and
// switched-on outputs the next list of playing synths holds, so that its reader has room for
// them without allocating.
struct ISynthRenderRoom {
    virtual void MakeRoom(int synths, int outputs) = 0;

protected:
    ~ISynthRenderRoom() = default;
};

// The success code of a save in which a plug-in could not give its state.
inline constexpr HRESULT SYNTH_S_STATE_NOT_SAVED = 0x0CA20010;

// What the rack is given when its project makes it.
struct ISoftInstrumentFactory;

struct SynthRackServices {
    ISynthNodeServices* nodes = nullptr;  // null: the absent ones
    IUnknown* dxiContext = nullptr;       // the project's soft-synth host context, not held
    // The number of open hardware MIDI outputs; null: the sequencer engine's count.
    LONG (*hardwareOutputCount)() = nullptr;
    ISynthLoadGuard* loadGuard = nullptr;  // null: every plug-in may load
    // The project's SoundFont bank map, handed to the built-in synths made here; null: none.
    const CSoundFontBanks* soundFontBanks = nullptr;
    // Makes the instruments the rack's synth ports name their sounds by; null: they name none.
    ISoftInstrumentFactory* softInstruments = nullptr;
};

class CSynthRack final : public COVKPersistObject, public ISynthRack {
public:
    class CSynthAttributes;

    explicit CSynthRack(const SynthRackServices& services);
    ~CSynthRack();
    CSynthRack(const CSynthRack&) = delete;
    CSynthRack& operator=(const CSynthRack&) = delete;
    // The project's soft-synth host context the rack was given (not held; null: none).
    IUnknown* GetHostContext() const { return m_services.dxiContext; }

    // ---- The rack's operations, in the order of its interface's slots ----
    HRESULT GetSynthCount(int* count);
    HRESULT GetSynthClsid(int index, GUID* classId);
    HRESULT IsAudioSynth(int index);
    HRESULT SetSynthConnected(int index, BOOL connected);
    HRESULT IsSynthConnected(int index);
    HRESULT SetFreezeState(int index, DWORD state);
    HRESULT GetFreezeState(int index, DWORD* state);
    HRESULT UnloadSynth(int index);
    HRESULT ReloadSynth(int index);
    HRESULT FindSynthByObject(IUnknown* plugIn, int* index);
    HRESULT GetSynthKind(int index, GUID* kind, DWORD* kindParam);
    HRESULT SetSynthKind(int index, const GUID* kind, DWORD kindParam);
    HRESULT InsertSynth(const GUID* classId, IUnknown* plugIn, CDxFilterCapsule* node, LPCWSTR name,
                        const GUID* instanceId, const GUID* kind, DWORD kindParam, BOOL connected, BOOL rackFlag);
    HRESULT RemoveSynthById(const GUID* instanceId);
    HRESULT NotifyMuteChanged(const GUID* instanceId);
    HRESULT NotifySoloChanged(const GUID* instanceId);
    HRESULT SetPortEnabled(int index, BOOL enabled);
    HRESULT IsPortEnabled(int index);
    HRESULT DisconnectSynthByObject(IUnknown* plugIn);
    HRESULT OnSynthOutputsChanged(IUnknown* plugIn);
    HRESULT Advise(ISoftSynthAdvise* sink, BOOL add);
    HRESULT GetAudioNode(int index, CDxFilterCapsule** node);
    HRESULT GetSynthFilter(int index, IBaseFilter** filter);
    HRESULT GetSynthEventQueue(int index, CMidiEventQueue** queue);
    HRESULT GetDXiContext(IUnknown** context);
    HRESULT GetTotalOutputCount(int* count);
    HRESULT GetOutputId(int index, int ordinal, int* id);
    HRESULT IsSynthOutputId(int id);
    HRESULT GetOutputName(int id, std::u16string* name);
    // The synth outputs tracks can take as their inputs (ids -2, -3, ... in rack order).
    int GetSynthOutputCount();
    HRESULT GetOutputInfo(int id, int* index, int* ordinal, IBaseFilter** filter, int* channels, BOOL* connected);
    HRESULT IsReWireDevice(int index);
    HRESULT SetOutputFlag(int index, int bit, BOOL on);
    HRESULT TestOutputFlag(int index, int bit);
    HRESULT TakeRemappedId(GUID oldId, GUID* newId);
    HRESULT ClearIdRemap();

    // ---- Outside the interface: project, port list, pump, views, commands ----
    const GUID* GetSynthClsid(int index);
    int FindSynthById(const GUID* instanceId);
    CSynthAttributes* GetAttributes(int index);
    ComPtr<IUnknown> GetSynthObject(int index);
    ComPtr<IMfxSoftSynth> GetSoftSynth(int index);
    ComPtr<IMfxInputPort> GetInputPort(int index);
    // Hands the entry's input port a callback of the host's made for it again (a synth attached to
    // its host since may have taken the host's shared one).
    void ConnectSynthInput(int index);
    ComPtr<CMidiEventQueue> GetEventQueue(int index);
    CMidiOutSoftware* GetMidiOutPort(int index);
    HRESULT GetClsidAndNumber(int index, GUID* classId, int* instanceNumber);
    HRESULT GetSynthOutputCount(int index, int* count);
    BOOL GetRackFlag(int index);
    BOOL IsSynthUnloaded(int index);
    int IndexOfObject(IUnknown* plugIn);
    int GetPortNumberOfObject(IUnknown* plugIn);
    std::u16string GetPortName(int index);
    BOOL HasSynthWithInterface();
    HRESULT SetReWireSuspended(int index, BOOL suspended);
    HRESULT CreateSynth(const GUID* classId, LPCWSTR name, const GUID* instanceId, const GUID* kind, DWORD kindParam,
                        BOOL connected);
    HRESULT AppendEntry(std::unique_ptr<CSynthAttributes> entry);
    HRESULT RemoveAt(int index);
    HRESULT RemoveAll();
    void Renumber(IUnknown* plugIn);
    // ---- The pump's and the audio thread's reads ----
    // The number of entries, which is the number of synth ports, read without any lock: it is
    // published after each insertion and removal.
    int GetPortCount() const { return m_portCount.load(std::memory_order_acquire); }
    // Records an entry's event queue holds at most: all made when the entry is, so the pump
    // never allocates for it, and events past it are refused.
    static constexpr int kQueueRecords = 8192;
    // One entry as the playback pump reads it, as the last edit left it (index: the entry's):
    // the queue it fills, the soft-synth face its transport notices go to (null while an edit
    // loads, rebinds or lets go of the plug-in) and the entry's MIDI port.
    struct PumpEntry {
        ComPtr<CMidiEventQueue> queue;
        ComPtr<IMfxSoftSynth> softSynth;
        CMidiOutSoftware* port = nullptr;
        bool operator==(const PumpEntry& o) const {
            return queue.Get() == o.queue.Get() && softSynth.Get() == o.softSynth.Get() && port == o.port;
        }
    };
    // The pump's read, without any lock and never refused: f(entries, count). The queues,
    // faces and ports stay while it runs, whatever an edit does meanwhile; a synth's notice or a
    // bin's request from inside it is refused (any other edit from there would wait for itself).
    // Allocates nothing.
    template <class F>
    auto ReadForPump(F f) {
        return m_pump.Read([&](PumpList& list) {
            struct Reading {
                Reading() { CRackMutex::EnterRead(); }
                ~Reading() { CRackMutex::LeaveRead(); }
            } reading;
            return f(static_cast<const PumpEntry*>(list.entries.data()), static_cast<int>(list.entries.size()));
        });
    }
    // The entry's port as the last edit left it, held for the caller's send (null hold: no such
    // entry). Taken without a lock and never refused; an edit that replaces or removes the port
    // frees it only once the hold is given back. Allocates nothing.
    CMidiOutUse UsePort(int index);
    // From the list the audio thread reads: the node of an output id's entry and the output's
    // ordinal, when the entry plays (connected, with a plug-in and a node) and that output is
    // switched on (SetOutputFlag); FALSE otherwise. Allocates nothing, takes no lock.
    BOOL FindPlayingOutput(int id, CDxFilterCapsule** node, int* ordinal);
    // One entry that plays (connected, with a plug-in and a node), as the last edit left it:
    // its node, the id of its first output, its output count, its output flags, its plug-in and
    // the event queue the pump fills for it (may be null). A synth an effects bin hosts is
    // window-only: the pass hands it its queue's tick range of the buffer and nothing more (no
    // outputs; the bin's node renders it in its chain).
    struct PlayingEntry {
        CDxFilterCapsule* node = nullptr;
        int firstId = 0;
        int outputs = 0;
        uint64_t flags = 0;
        ComPtr<IUnknown> plugIn;
        ComPtr<CMidiEventQueue> queue;
        const void* entry = nullptr;
        bool windowOnly = false;
        bool operator==(const PlayingEntry& o) const {
            return node == o.node && firstId == o.firstId && outputs == o.outputs && flags == o.flags &&
                   plugIn.Get() == o.plugIn.Get() && queue.Get() == o.queue.Get() && entry == o.entry &&
                   windowOnly == o.windowOnly;
        }
    };
    // The audio thread's read, without any lock and never refused: pass(context, entries, count,
    // switched-on outputs) over the playing entries in order. The nodes and plug-ins stay while
    // it runs, whatever an edit does meanwhile; an edit from inside it is refused.
    using PlayingPass = HRESULT (*)(void* context, const PlayingEntry* entries, int count, int outputs);
    HRESULT ReadPlaying(PlayingPass pass, void* context);
    // The reader told how much room each list it will read needs (null: none); told at once of
    // the list now published.
    void SetRenderRoom(ISynthRenderRoom* room);
    // Playback pump services from the interface thread.
    void ResetEventQueues();
    HRESULT GetFirstQueueTime(uint64_t* time);
    void OffsetQueuedEvents(int delta);

    // ---- The data model's face (model/engine/SynthRack.h) ----
    LONG GetEntryCount() override;
    HRESULT GetEntryClassId(LONG index, GUID* out) override;
    // The instance id, or a null GUID out of range.
    const GUID* GetSynthId(LONG index) override;
    HRESULT SetInputInUse(LONG index, BOOL inUse) override;
    HRESULT CheckSynthInput(LONG input) override;
    HRESULT GetSynthForInput(LONG input, LONG* index) override;
    HRESULT NotifySolo(const GUID* synthId, BOOL solo) override;
    HRESULT NotifyMute(const GUID* synthId, BOOL mute) override;
    // The soft synths effects bins host: an entry whose kind and kind parameter are the bin's
    // container id and number, with a MIDI port and an event queue; the node stays the bin's,
    // which renders it in its chain (no outputs are numbered for it and the rack never renders,
    // rewires or destroys it). A synth already in the rack answers S_FALSE; a placeholder of
    // that instance id (a loaded rack's) is re-bound. The rack's own container id is refused.
    HRESULT AddSynth(REFCLSID classId, IUnknown* filter, CDxFilterCapsule* node, LPCWSTR name, REFGUID instanceId,
                     REFGUID containerId, LONG containerNumber, LONG count, BOOL automation) override;
    // S_FALSE when no entry has the instance id.
    HRESULT RemoveSynth(REFGUID instanceId) override;
    HRESULT FindSynthByFilter(IUnknown* filter, LONG* entry) override;
    // The entry takes part in playback (connected, its port on) or not: S_OK; S_FALSE when it
    // cannot be connected (no plug-in, or frozen).
    HRESULT EnableSynth(LONG entry, BOOL enable) override;
    // The bin of an entry a bin hosts is the entry's kind and kind parameter; an entry of the
    // rack's own (the audio kind) has no bin and answers E_INVALIDARG, as outside the rack.
    HRESULT GetSynthOwner(LONG index, GUID* containerId, LONG* containerNumber) override;
    HRESULT SetSynthOwner(LONG entry, REFGUID containerId, LONG containerNumber) override;
    // The pair (old id, new id) joins the id-remap table.
    HRESULT RenameSynth(REFGUID oldId, REFGUID newId) override;
    // The id the remap table gives an old one, the table left as it is: S_FALSE without one.
    HRESULT PeekRemappedId(const GUID& oldId, GUID* newId);

    // ---- Persistence ----
    // The topology records: u32 count, then one record per entry. Loading appends the entries.
    HRESULT SerializeTopology(CPersistArchive* archive);
    // The rack's own chunk: the entries' settings as child chunks.
    STDMETHOD(Serialize)(DWORD tag, CPersistArchive* archive) override;
    BOOL IsInlineOnly() override { return FALSE; }
    STDMETHOD(AfterSerialize)(CPersistArchive* archive) override;
    // After reading, once per rack: unique instance ids, then the plug-ins brought back.
    HRESULT AfterLoad();
    // Project duplication and merging.
    HRESULT CloneInto(CSynthRack* target);
    HRESULT MoveSynthTo(CSynthRack* target, int index);
    // The copy takes the instance id given (a redo's, for the same bytes again), else a new one.
    HRESULT CopySynthTo(CSynthRack* target, int index, const GUID* instanceId = nullptr);
    HRESULT CopyAllTo(CSynthRack* target);

protected:
    // Re-entrant for the interface thread; its outermost hold also takes the readers' gate, so
    // an edit and the readers never overlap.
    class CRackMutex {
    public:
        void lock() {
            m_edit.lock();
            ++m_depth;
        }
        void unlock() {
            Finish();
            --m_depth;
            m_edit.unlock();
        }
        // Whether this thread is inside a read of some rack's published lists: an edit from
        // there (a synth's notice from inside its render or a transport notice) would wait for
        // itself.
        static bool Reading() { return t_reads > 0; }
        static void EnterRead() { ++t_reads; }
        static void LeaveRead() { --t_reads; }
        // A hold that only reads: it changes nothing, so its end publishes nothing (an edit
        // inside it still publishes at its own end).
        void LockRead() { m_edit.lock(); }
        void UnlockRead() { m_edit.unlock(); }
        explicit CRackMutex(CSynthRack* owner) : m_owner(owner) {}

    private:
        // The outermost hold publishes what its edit changed.
        void Finish() {
            if (m_depth == 1 && !m_finishing) {
                m_finishing = true;
                m_owner->AfterEdit();
                m_finishing = false;
            }
        }
        CSynthRack* m_owner;
        bool m_finishing = false;  // under m_edit
        std::recursive_mutex m_edit;
        int m_depth = 0;  // under m_edit
        static thread_local int t_reads;
    };
    using Lock = std::lock_guard<CRackMutex>;
    struct ReadLock {
        explicit ReadLock(CRackMutex& m) : mutex(m) { mutex.LockRead(); }
        ~ReadLock() { mutex.UnlockRead(); }
        ReadLock(const ReadLock&) = delete;
        ReadLock& operator=(const ReadLock&) = delete;
        CRackMutex& mutex;
    };

    CSynthAttributes* At(int index) const;
    std::pair<int, int> OutputRange(int index);
    int OpenReWireDevice(CSynthAttributes* entry);
    int CloseReWireDevice(CSynthAttributes* entry);
    void ReleasePlugIn(CSynthAttributes* entry);
    void HandInputCallback(CSynthAttributes* entry);
    LONG HardwareOutputs() const;
    // A plug-in made here that plays from a bank map gets the project's.
    void GiveBanks(IUnknown* plugIn);

    // Publishing the playing entries: the list is built in the spare one and swapped in when it
    // differs; the one taken out is emptied once its readers have left.
    struct PlayingList {
        std::vector<PlayingEntry> entries;
        int outputs = 0;
    };
    void AfterEdit();
    void PublishPlaying();
    void BuildPlaying(PlayingList* list);
    PlayingList* SparePlaying();
    // next is read from here on; the list before is emptied once its readers have left.
    void SwapInPlaying(PlayingList* next);
    // Takes an entry out of the audio thread's list before its node or plug-in is changed or
    // let go, and (plugInToo) its plug-in out of the pump's, whose queue and port stay; it comes
    // back with the edit's end when it still plays.
    void Withdraw(const CSynthAttributes* entry, bool plugInToo = true);
    // The pump's list, built and swapped in as the audio thread's is.
    struct PumpList {
        std::vector<PumpEntry> entries;
    };
    void PublishPump();
    void EmptyPump();
    // A port an edit takes from an entry is freed after the edit, once the pump's list no longer
    // holds it and no thread holds it for a send (else at a later edit, or with the rack).
    void RetirePort(std::unique_ptr<CMidiOutSoftware> port);
    // Frees the retired ports no list and no send still holds.
    void FreeRetiredPorts();

    mutable CRackMutex m_lock{this};
    std::vector<std::unique_ptr<CSynthAttributes>> m_entries;
    std::atomic<int> m_portCount{0};
    std::vector<ISoftSynthAdvise*> m_sinks;
    int m_totalOutputs = 0;
    SynthRackServices m_services;
    ISynthNodeServices* m_nodes;
    BOOL m_loaded = FALSE;
    std::vector<std::pair<GUID, GUID>> m_idRemap;
    std::atomic<bool> m_banksLogged{false};
    std::unique_ptr<PlayingList> m_lists[2]{std::make_unique<PlayingList>(), std::make_unique<PlayingList>()};
    CSwapSlot<PlayingList> m_playing{m_lists[0].get()};
    std::vector<const CSynthAttributes*> m_withheld;
    std::vector<const CSynthAttributes*> m_withheldPlugIns;
    std::unique_ptr<PumpList> m_pumpLists[2]{std::make_unique<PumpList>(), std::make_unique<PumpList>()};
    CSwapSlot<PumpList> m_pump{m_pumpLists[0].get()};
    std::vector<std::unique_ptr<CMidiOutSoftware>> m_retiredPorts;
    ISynthRenderRoom* m_room = nullptr;
};

// One rack entry. The rack owns it; its fields are the rack's to change, under the rack's lock.
class CSynthRack::CSynthAttributes : public COVKPersistObject {
public:
    CSynthAttributes();
    ~CSynthAttributes() override;
    CSynthAttributes(const CSynthAttributes&) = delete;
    CSynthAttributes& operator=(const CSynthAttributes&) = delete;

    GUID classId{};
    CDxFilterCapsule* node = nullptr;
    ComPtr<IUnknown> plugIn;
    ComPtr<IMfxSoftSynth> softSynth;
    ComPtr<IBaseFilter> filter;
    ComPtr<IMfxInputPort> inputPort;
    bool inputHanded = false;  // the port holds a callback of the host's made for it
    ComPtr<CMidiEventQueue> queue;
    std::u16string name;
    std::u16string presetName;
    int instanceNumber = 0;
    GUID instanceId{};
    GUID kind{};
    DWORD kindParam = 0xFFFFFFFF;
    std::unique_ptr<CMidiOutSoftware> port;
    std::vector<std::u16string> outputNames;
    BOOL connected = TRUE;
    BOOL unloaded = FALSE;
    // The plug-in's saved state while no plug-in exists; hasKeptState tells an empty state from none.
    std::vector<BYTE> keptState;
    bool hasKeptState = false;
    BOOL portEnabled = FALSE;
    BOOL nodeBorrowed = FALSE;
    BOOL rackFlag = TRUE;
    DWORD freezeState = 0;
    BOOL reWire = FALSE;
    uint64_t outputFlags = 0;

    // The last state the plug-in gave or took: written in place of a state it cannot give.
    std::vector<BYTE> lastState;
    bool hasLastState = false;

    bool IsAudio() const { return kind == AUDIO_SYNTH_KIND; }
    // Fields 1-9 of the topology record, then the plug-in state.
    HRESULT SerializeTopology(CPersistArchive* archive);
    HRESULT SerializeState(CPersistArchive* archive);
    // Version 1: u32 rack flag, u32 freeze state, u32 unloaded.
    STDMETHOD(Serialize)(DWORD tag, CPersistArchive* archive) override;
    BOOL IsInlineOnly() override { return FALSE; }
    // Set by the rack that owns it, for the node to be destroyed with the entry.
    ISynthNodeServices* nodes = nullptr;
};
