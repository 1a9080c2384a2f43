// Test stand-ins for what the per-project host makes and holds: drum maps, destinations, a
// MIDI-effects context, a control surface with its input connections, surface slots, and a file
// over memory.
#pragma once

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "midiplugins/DrumMap.h"
#include "model/ProjectRouter.h"
#include "model/SeqPerProjectHost.h"
#include "platform/com/Persist.h"
#include "platform/mfc/File.h"
#include "seqengine/Destinations.h"
#include "surfaces/RemoteConnections.h"

typedef std::vector<std::string> HostLog;

// A file over a byte vector.
class FakeMemFile : public CFile {
public:
    std::vector<BYTE> data;
    size_t pos = 0;
    UINT Read(void* buffer, UINT count) override {
        size_t n = std::min<size_t>(count, data.size() - std::min(pos, data.size()));
        if (n) std::memcpy(buffer, data.data() + pos, n);
        pos += n;
        return static_cast<UINT>(n);
    }
    BOOL Write(const void* buffer, UINT count) override {
        if (pos + count > data.size()) data.resize(pos + count);
        std::memcpy(data.data() + pos, buffer, count);
        pos += count;
        return TRUE;
    }
    ULONGLONG GetPosition() const override { return pos; }
    ULONGLONG GetLength() const override { return data.size(); }
};

// A small COM object base: IUnknown with a count, deleted at zero.
template <class... Faces>
class FakeComObject : public Faces... {
public:
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
    ULONG STDMETHODCALLTYPE Release() override {
        ULONG n = --refs;
        if (n == 0) delete this;
        return n;
    }
    virtual ~FakeComObject() = default;
    ULONG refs = 1;
};

class FakeDrumMap : public FakeComObject<IDrumMap, IDrumMapNotify, IPersistStreamInit> {
public:
    explicit FakeDrumMap(HostLog* log, int* alive) : log(log), alive(alive) { ++*alive; }
    ~FakeDrumMap() override { --*alive; }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (iid == IID_IUnknown || iid == IID_IDrumMap) *out = static_cast<IDrumMap*>(this);
        else if (iid == IID_IDrumMapNotify) *out = static_cast<IDrumMapNotify*>(this);
        else if (iid == IID_IPersistStreamInit) *out = static_cast<IPersistStreamInit*>(this);
        else {
            *out = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return FakeComObject::AddRef(); }
    ULONG STDMETHODCALLTYPE Release() override { return FakeComObject::Release(); }
    void SetFxContext(CMidiFxContext* c) override { context = c; }
    HRESULT Detach() override { log->push_back("detach"); return S_OK; }
    HRESULT Reinitialize() override { log->push_back("reinit"); return S_OK; }
    HRESULT Start() override { log->push_back("start"); return S_OK; }
    HRESULT AddEntry(LONG note, LONG port, LONG channel, LPCWSTR name) override {
        log->push_back("entry " + std::to_string(note) + " " + std::to_string(port) + " " + std::to_string(channel) +
                       " " + CStringA(name).GetString());
        return S_OK;
    }
    HRESULT Notify(LONG code) override { log->push_back("notify " + std::to_string(code)); return S_OK; }
    // State: one byte.
    HRESULT STDMETHODCALLTYPE GetClassID(CLSID*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE IsDirty() override { return S_FALSE; }
    HRESULT STDMETHODCALLTYPE Load(IStream* s) override {
        ULONG n = 0;
        HRESULT hr = s->Read(&state, 1, &n);
        log->push_back("map load");
        return FAILED(hr) || n != 1 ? STG_E_READFAULT : S_OK;
    }
    HRESULT STDMETHODCALLTYPE Save(IStream* s, BOOL) override {
        ULONG n = 0;
        log->push_back("map save");
        return s->Write(&state, 1, &n);
    }
    HRESULT STDMETHODCALLTYPE GetSizeMax(ULARGE_INTEGER*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE InitNew() override { return S_OK; }

    HostLog* log;
    int* alive;
    CMidiFxContext* context = nullptr;
    BYTE state = 0;
};

class FakeDestinations : public CDestinations, public IPersistStreamInit {
public:
    explicit FakeDestinations(HostLog* log) : log(log) {}
    HRESULT BindToDrumMap(IUnknown* m) override {
        log->push_back(m ? "bind" : "unbind");
        return S_OK;
    }
    HRESULT Refresh() override { log->push_back("refresh"); return S_OK; }
    IPersistStreamInit* GetPersistFace() override { return this; }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override { *out = nullptr; return E_NOINTERFACE; }
    ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE GetClassID(CLSID*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE IsDirty() override { return S_FALSE; }
    HRESULT STDMETHODCALLTYPE Load(IStream* s) override {
        ULONG n = 0;
        HRESULT hr = s->Read(&state, 1, &n);
        log->push_back("dest load");
        return FAILED(hr) || n != 1 ? STG_E_READFAULT : S_OK;
    }
    HRESULT STDMETHODCALLTYPE Save(IStream* s, BOOL) override {
        ULONG n = 0;
        log->push_back("dest save");
        return s->Write(&state, 1, &n);
    }
    HRESULT STDMETHODCALLTYPE GetSizeMax(ULARGE_INTEGER*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE InitNew() override { return S_OK; }
    HostLog* log;
    BYTE state = 0;
};

class FakeFxContext : public CMidiFxContext {
public:
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override {
        ULONG n = --refs;
        if (n == 0) delete this;
        return n;
    }
    void SetProject(CSeq* p) override { project = p; }
    LONG GetRealPortCount() override { return realPorts; }
    ULONG refs = 1;
    CSeq* project = nullptr;
    LONG realPorts = 3;
};

struct FakeOwner : IConnectionOwner {
    LONG Unregister(IUnknown*) override { ++unregistered; return result; }
    int unregistered = 0;
    LONG result = 0;
};

// Stored form: u32 marker 'CONN', u8 belongs-to-project flag.
class FakeInConnection : public CMidiInConnection {
public:
    FakeInConnection(FakeOwner* owner, int* alive) : owner(owner), alive(alive) { ++*alive; }
    ~FakeInConnection() override { --*alive; }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override { *out = nullptr; return E_NOINTERFACE; }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
    ULONG STDMETHODCALLTYPE Release() override {
        ULONG n = --refs;
        if (n == 0) delete this;
        return n;
    }
    void Save(CFile* f, CSeq*, LONG* result) override {
        BYTE b[5] = {'C', 'O', 'N', 'N', BYTE(mine ? 1 : 0)};
        if (!f->Write(b, 5)) *result = 4;
    }
    void Load(CFile* f, CSeq*, LONG* result) override {
        BYTE b[5] = {};
        if (f->Read(b, 5) != 5 || std::memcmp(b, "CONN", 4) != 0) {
            *result = 4;
            return;
        }
        mine = b[4] != 0;
    }
    IConnectionOwner* GetOwner() override { return owner; }
    BOOL BelongsToProject(CSeq*) override { return mine; }
    void SwitchOn() override { on = true; }
    void ClearPending() override { pendingCleared = true; }
    void Start() override { started = true; }
    FakeOwner* owner;
    int* alive;
    ULONG refs = 1;
    bool mine = true, on = false, pendingCleared = false, started = false;
};

class FakeSurface : public CControlSurface {
public:
    FakeSurface(FakeOwner* owner, int* aliveConnections) : owner(owner), alive(aliveConnections) {}
    CMidiInConnection* CreateConnection(LONG kind) override {
        lastKind = kind;
        if (failAfter == 0) return nullptr;
        if (failAfter > 0) --failAfter;
        return new FakeInConnection(owner, alive);
    }
    FakeOwner* owner;
    int* alive;
    LONG lastKind = -1;
    int failAfter = -1;  // -1: never
};

// One connection of the surface block: its current value is 0.25.
struct FakeSlot : ISurfaceConnection {
    explicit FakeSlot(HostLog* log, FakeOwner* owner, std::string name) : log(log), owner(owner), name(name) {}
    virtual ~FakeSlot() = default;
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override { *out = nullptr; return E_NOINTERFACE; }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
    ULONG STDMETHODCALLTYPE Release() override {
        log->push_back("release " + name);
        ULONG n = --refs;
        if (n == 0) delete this;
        return n;
    }
    IConnectionOwner* GetOwner() override { return owner; }
    void TearDown() override { log->push_back("teardown " + name); }
    BOOL IsValid() override { return valid; }
    HRESULT Validate() override { log->push_back("validate " + name); return validateResult; }
    HRESULT GetCurrentValue(double* v) override { *v = 0.25; return S_OK; }
    HRESULT SendValue(double v) override { log->push_back("send " + name + " " + std::to_string(v)); return S_OK; }
    LONG SendValues(LONG a, LONG b, LONG c) override {
        log->push_back("values " + name + " " + std::to_string(a + b + c));
        return 0;
    }
    HostLog* log;
    FakeOwner* owner;
    std::string name;
    ULONG refs = 1;
    BOOL valid = TRUE;
    HRESULT validateResult = S_OK;
};

// A router that only publishes its object; counts the routers alive.
class FakeRouter : public IProjectRouter {
public:
    FakeRouter(LPCWSTR name, IUnknown* object, const CLSID& classId, int* alive)
        : m_name(name ? name : u""), m_object(object), m_classId(classId), m_alive(alive) {
        if (m_object) m_object->AddRef();
        ++*m_alive;
    }
    ~FakeRouter() override {
        if (m_object) m_object->Release();
        --*m_alive;
    }
    LPCWSTR GetName() override { return m_name.c_str(); }
    void SetName(LPCWSTR name) override { m_name = name ? name : u""; }
    IUnknown* GetObject() const override { return m_object; }
    const CLSID& GetClassId() const override { return m_classId; }

private:
    std::u16string m_name;
    IUnknown* m_object;
    CLSID m_classId;
    int* m_alive;
};

class FakeHostFactory : public IPerProjectHostFactory {
public:
    CControlSurface* CreateSurface(CSeqPerProjectHost*) override {
        return failSurface ? nullptr : new FakeSurface(&owner, &connectionsAlive);
    }
    CDestinations* CreateDestinations(CSeqPerProjectHost*) override {
        return failDestinations ? nullptr : new FakeDestinations(&log);
    }
    CMidiFxContext* CreateMidiFxContext(CSeq*) override {
        if (failContext) return nullptr;
        lastContext = new FakeFxContext;
        return lastContext;
    }
    IUnknown* CreateDrumMap() override {
        if (failDrumMap) return nullptr;
        return static_cast<IDrumMap*>(new FakeDrumMap(&log, &mapsAlive));
    }
    IProjectRouter* CreateRouter(LPCWSTR name, IUnknown* object, const CLSID& classId) override {
        return failRouter ? nullptr : new FakeRouter(name, object, classId, &routersAlive);
    }
    HostLog log;
    FakeOwner owner;
    int connectionsAlive = 0;
    int mapsAlive = 0;
    int routersAlive = 0;
    FakeFxContext* lastContext = nullptr;
    bool failSurface = false, failDestinations = false, failContext = false, failDrumMap = false;
    bool failRouter = false;
};
