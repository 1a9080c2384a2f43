// Test stand-ins for what the per-project host makes and holds: drum maps, destinations, a
// MIDI-effects context, a control surface with its input connections, surface slots, and a file
// over memory.
#pragma once

#include <string>
#include <vector>

#include "model/engine/DrumMap.h"
#include "model/ProjectRouter.h"
#include "model/SeqPerProjectHost.h"
#include "platform/com/Persist.h"
#include "platform/mfc/File.h"
#include "seqengine/Destinations.h"
#include "model/engine/RemoteConnections.h"

// Plain lines in call order. Several fakes can be given the same list, which makes the order
// between different objects visible.
typedef std::vector<std::string> HostLog;

// A file over a byte vector.
class FakeMemFile : public CFile {
public:
    std::vector<BYTE> data;
    // One position serves both reading and writing. After a write it stands behind the new bytes,
    // so set it back to 0 before reading them.
    size_t pos = 0;
    UINT Read(void* buffer, UINT count) override;
    BOOL Write(const void* buffer, UINT count) override;
    ULONGLONG GetPosition() const override;
    ULONGLONG GetLength() const override;
};

// A small COM object base: IUnknown with a count, deleted at zero.
template <class... Faces>
class FakeComObject : public Faces... {
public:
    // Overrides AddRef in every interface of Faces at once, so a reference taken through one face
    // can be released through another.
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
    ULONG STDMETHODCALLTYPE Release() override {
        ULONG n = --refs;
        if (n == 0) delete this;
        return n;
    }
    // Must be virtual: Release deletes through this template, and the derived destructor has to
    // run to lower its live counter.
    virtual ~FakeComObject() = default;
    // Starts at 1, the reference of whoever created the object, so a single Release without any
    // AddRef deletes it.
    ULONG refs = 1;
};

// A drum map that logs its calls and answers for three interfaces with one object. Calls that
// merely pass through return success, and its stored state is a single byte.
class FakeDrumMap : public FakeComObject<IProjectDrumMap, IDrumMapNotify, IPersistStreamInit> {
public:
    explicit FakeDrumMap(HostLog* log, int* alive);
    ~FakeDrumMap() override;
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;
    void SetFxContext(IProjectFxContext* c) override;
    HRESULT Detach() override;
    HRESULT Reinitialize() override;
    HRESULT Start() override;
    HRESULT AddEntry(LONG note, LONG port, LONG channel, LPCWSTR name) override;
    HRESULT Notify(LONG code) override;
    // State: one byte.
    HRESULT STDMETHODCALLTYPE GetClassID(CLSID*) override;
    // Answers S_FALSE, which in COM persistence means nothing has changed since the last save.
    HRESULT STDMETHODCALLTYPE IsDirty() override;
    HRESULT STDMETHODCALLTYPE Load(IStream* s) override;
    HRESULT STDMETHODCALLTYPE Save(IStream* s, BOOL) override;
    HRESULT STDMETHODCALLTYPE GetSizeMax(ULARGE_INTEGER*) override;
    HRESULT STDMETHODCALLTYPE InitNew() override;

    HostLog* log;
    // Points to a counter kept by the creator; it is back at its earlier value once every map has
    // been destroyed.
    int* alive;
    IProjectFxContext* context = nullptr;
    // The whole persistent state. A test can set it, save, change it and load to see that the
    // stream really carried it.
    BYTE state = 0;
};

// Logs binding and refreshing, and persists one byte as the drum map does, but under "dest" so the
// two can be told apart in a shared log.
class FakeDestinations : public CDestinations, public IPersistStreamInit {
public:
    explicit FakeDestinations(HostLog* log);
    HRESULT BindToDrumMap(IUnknown* m) override;
    HRESULT ForgetDrumMap(IUnknown*) override { return S_OK; }  // keeps nothing of a drum map
    HRESULT Refresh() override;
    IPersistStreamInit* GetPersistFace() override;
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;
    HRESULT STDMETHODCALLTYPE GetClassID(CLSID*) override;
    HRESULT STDMETHODCALLTYPE IsDirty() override;
    HRESULT STDMETHODCALLTYPE Load(IStream* s) override;
    HRESULT STDMETHODCALLTYPE Save(IStream* s, BOOL) override;
    HRESULT STDMETHODCALLTYPE GetSizeMax(ULARGE_INTEGER*) override;
    HRESULT STDMETHODCALLTYPE InitNew() override;
    HostLog* log;
    BYTE state = 0;
};

// A counted context that remembers its project and logs nothing. It deletes itself at the last
// Release, so read its fields before that.
class FakeFxContext : public IProjectFxContext {
public:
    ULONG AddRef() override;
    ULONG Release() override;
    void SetProject(CSeq* p) override;
    LONG GetRealPortCount() override;
    ULONG refs = 1;
    CSeq* project = nullptr;
    // The answer of GetRealPortCount; a test may change it at any time.
    LONG realPorts = 3;
};

// Stands behind connections and slots as their owner and counts how often one is unregistered. One
// owner may serve many of them, so the count is a total.
struct FakeOwner : IConnectionOwner {
    LONG Unregister(IUnknown*) override;
    int unregistered = 0;
    LONG result = 0;
};

// Stored form: u32 marker 'CONN', u8 belongs-to-project flag.
class FakeInConnection : public CMidiInConnection {
public:
    FakeInConnection(FakeOwner* owner, int* alive);
    ~FakeInConnection() override;
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;
    void Save(CFile* f, CSeq*, LONG* result) override;
    void Load(CFile* f, CSeq*, LONG* result) override;
    IConnectionOwner* GetOwner() override;
    // Ignores the project passed in and answers with mine, which starts true and is replaced by
    // Load.
    BOOL BelongsToProject(CSeq*) override;
    void SwitchOn() override;
    void ClearPending() override;
    void Start() override;
    void Detach() override { detached = true; }
    FakeOwner* owner;
    int* alive;
    ULONG refs = 1;
    // The last four record that a call was made. Nothing in the class sets them back to false, so
    // they can't tell one call from several.
    bool mine = true, on = false, pendingCleared = false, started = false, detached = false;
};

// Makes input connections that share its owner and live counter, and can be set to run out after a
// given number.
class FakeSurface : public CControlSurface {
public:
    FakeSurface(FakeOwner* owner, int* aliveConnections);
    CMidiInConnection* CreateConnection(LONG kind) override;
    FakeOwner* owner;
    int* alive;
    // -1 until the first request; updated even by a request that then fails.
    LONG lastKind = -1;
    int failAfter = -1;  // -1: never
};

// One connection of the surface block: its current value is 0.25.
struct FakeSlot : ISurfaceConnection {
    explicit FakeSlot(HostLog* log, FakeOwner* owner, std::string name);
    // Virtual so that deleting through a derived class or base pointer to the slot runs the full
    // destructor.
    virtual ~FakeSlot() = default;
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;
    IConnectionOwner* GetOwner() override;
    void TearDown() override;
    BOOL IsValid() override;
    HRESULT Validate() override;
    HRESULT GetCurrentValue(double* v) override;
    HRESULT SendValue(double v) override;
    LONG SendValues(LONG a, LONG b, LONG c) override;
    HostLog* log;
    FakeOwner* owner;
    std::string name;
    ULONG refs = 1;
    // Set valid or validateResult before the call under test; the slot returns them unchanged and
    // never alters them.
    BOOL valid = TRUE;
    HRESULT validateResult = S_OK;
};

// A router that only publishes its object; counts the routers alive.
class FakeRouter : public IProjectRouter {
public:
    FakeRouter(LPCWSTR name, IUnknown* object, const CLSID& classId, int* alive);
    ~FakeRouter() override;
    LPCWSTR GetName() override;
    void SetName(LPCWSTR name) override;
    IUnknown* GetObject() const override;
    const CLSID& GetClassId() const override;
    // Publishes only: it routes nowhere of its own.
    HRESULT GetUsedPorts(int* count, DWORD** entries) override {
        // Both pointers are checked before either is written. The answer S_FALSE still counts as
        // success, so callers must look at the zero count and not just at FAILED.
        if (!count || !entries) return E_POINTER;
        *count = 0;
        *entries = nullptr;
        return S_FALSE;
    }

private:
    std::u16string m_name;
    // Owned reference, or null; taken in the constructor and released in the destructor.
    IUnknown* m_object;
    CLSID m_classId;
    int* m_alive;
};

// Source of the parts a host asks for. Each fail flag makes its own create method return null
// without constructing anything, so a test can break the set-up at a chosen step.
class FakeHostFactory : public IPerProjectHostFactory {
public:
    CControlSurface* CreateSurface(CSeqPerProjectHost*) override;
    CDestinations* CreateDestinations(CSeqPerProjectHost*) override;
    IProjectFxContext* CreateMidiFxContext(CSeq*) override;
    IUnknown* CreateDrumMap() override;
    IProjectRouter* CreateRouter(LPCWSTR name, IUnknown* object, const CLSID& classId, CSeq* project) override;
    // The drum maps and destinations made here hold pointers to this list, as connections do to
    // owner and routers to their counter.
    HostLog log;
    FakeOwner owner;
    // These three should be compared after the host has let go of its parts: a positive number
    // means something is still referenced.
    int connectionsAlive = 0;
    int mapsAlive = 0;
    int routersAlive = 0;
    // Borrowed, and kept from the last successful creation; a failed one leaves it unchanged.
    FakeFxContext* lastContext = nullptr;
    bool failSurface = false, failDestinations = false, failContext = false, failDrumMap = false;
    bool failRouter = false;
};
