/*
 * Records what a host does to its parts and hands it parts that can be told to fail. The factory
 * at the end creates surfaces, destinations, effects contexts, drum maps and routers. The drum
 * maps and destinations it makes write to its one log, so the order of calls across objects can be
 * read there. Live counters, where a class has one, rise in the constructor and fall in the
 * destructor, which shows whether references balance. The objects keep bare pointers to the
 * factory's log, owner and counters, so the factory must outlive them.
 */
#include "tests/model/FakeProjectHost.h"

#include <algorithm>
#include <cstring>

UINT FakeMemFile::Read(void* buffer, UINT count) {
    // The inner min keeps the unsigned subtraction from wrapping when pos lies past the end. With
    // 10 bytes stored, pos 8 and count 5 give n = 2, while pos 12 gives 10 - 10 = 0.
    size_t n = std::min<size_t>(count, data.size() - std::min(pos, data.size()));
    if (n) std::memcpy(buffer, data.data() + pos, n);
    pos += n;
    return static_cast<UINT>(n);
}

BOOL FakeMemFile::Write(const void* buffer, UINT count) {
    // Grows only when the write ends past the data, so overwriting in the middle keeps the tail.
    // 10 bytes with pos 8 and count 5 become 13.
    if (pos + count > data.size()) data.resize(pos + count);
    std::memcpy(data.data() + pos, buffer, count);
    pos += count;
    return TRUE;
}

ULONGLONG FakeMemFile::GetPosition() const { return pos; }
ULONGLONG FakeMemFile::GetLength() const { return data.size(); }

FakeDrumMap::FakeDrumMap(HostLog* log, int* alive) : log(log), alive(alive) { ++*alive; }
FakeDrumMap::~FakeDrumMap() { --*alive; }

HRESULT STDMETHODCALLTYPE FakeDrumMap::QueryInterface(REFIID iid, void** out) {
    // IUnknown is answered through the same base as IProjectDrumMap, so each query for it yields
    // the same pointer, as COM identity requires. The casts matter because out is untyped: every
    // face sits at its own address within the object.
    if (iid == IID_IUnknown || iid == IID_IProjectDrumMap)
        *out = static_cast<IProjectDrumMap*>(this);
    else if (iid == IID_IDrumMapNotify)
        *out = static_cast<IDrumMapNotify*>(this);
    else if (iid == IID_IPersistStreamInit)
        *out = static_cast<IPersistStreamInit*>(this);
    else {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    // The caller owns this reference and gives it back with Release; the refused branch has
    // returned before it.
    AddRef();
    return S_OK;
}

// Names the base explicitly, since a plain AddRef() here would call itself. All three faces share
// the one count.
ULONG STDMETHODCALLTYPE FakeDrumMap::AddRef() { return FakeComObject::AddRef(); }
ULONG STDMETHODCALLTYPE FakeDrumMap::Release() { return FakeComObject::Release(); }
// Keeps the bare pointer and takes no reference on the context.
void FakeDrumMap::SetFxContext(IProjectFxContext* c) { context = c; }

HRESULT FakeDrumMap::Detach() {
    log->push_back("detach");
    return S_OK;
}

HRESULT FakeDrumMap::Reinitialize() {
    log->push_back("reinit");
    return S_OK;
}

HRESULT FakeDrumMap::Start() {
    log->push_back("start");
    return S_OK;
}

HRESULT FakeDrumMap::AddEntry(LONG note, LONG port, LONG channel, LPCWSTR name) {
    // Note 36, port 1, channel 9 and the name Kick are logged as "entry 36 1 9 Kick"; the wide
    // name is narrowed to fit the log's strings.
    log->push_back("entry " + std::to_string(note) + " " + std::to_string(port) + " " + std::to_string(channel) + " " +
                   CStringA(name).GetString());
    return S_OK;
}

HRESULT FakeDrumMap::Notify(LONG code) {
    log->push_back("notify " + std::to_string(code));
    return S_OK;
}

HRESULT STDMETHODCALLTYPE FakeDrumMap::GetClassID(CLSID*) { return E_NOTIMPL; }
HRESULT STDMETHODCALLTYPE FakeDrumMap::IsDirty() { return S_FALSE; }

HRESULT STDMETHODCALLTYPE FakeDrumMap::Load(IStream* s) {
    ULONG n = 0;
    HRESULT hr = s->Read(&state, 1, &n);
    log->push_back("map load");
    // A stream at its end may report success with fewer bytes, so the count is checked as well as
    // hr. The log entry is made even when the read fails.
    return FAILED(hr) || n != 1 ? STG_E_READFAULT : S_OK;
}

HRESULT STDMETHODCALLTYPE FakeDrumMap::Save(IStream* s, BOOL) {
    ULONG n = 0;
    log->push_back("map save");
    return s->Write(&state, 1, &n);
}

HRESULT STDMETHODCALLTYPE FakeDrumMap::GetSizeMax(ULARGE_INTEGER*) { return E_NOTIMPL; }
HRESULT STDMETHODCALLTYPE FakeDrumMap::InitNew() { return S_OK; }

FakeDestinations::FakeDestinations(HostLog* log) : log(log) {}

HRESULT FakeDestinations::BindToDrumMap(IUnknown* m) {
    // A null drum map means the binding is being undone, and the two cases are logged under
    // different words.
    log->push_back(m ? "bind" : "unbind");
    return S_OK;
}

HRESULT FakeDestinations::Refresh() {
    log->push_back("refresh");
    return S_OK;
}

// Converts to the persistence base without adding a reference, so the caller must not treat the
// result as its own.
IPersistStreamInit* FakeDestinations::GetPersistFace() { return this; }

HRESULT STDMETHODCALLTYPE FakeDestinations::QueryInterface(REFIID, void** out) {
    *out = nullptr;
    return E_NOINTERFACE;
}

// The count is a constant and Release never deletes, so references do not decide how long this
// object lives.
ULONG STDMETHODCALLTYPE FakeDestinations::AddRef() { return 1; }
ULONG STDMETHODCALLTYPE FakeDestinations::Release() { return 1; }
HRESULT STDMETHODCALLTYPE FakeDestinations::GetClassID(CLSID*) { return E_NOTIMPL; }
HRESULT STDMETHODCALLTYPE FakeDestinations::IsDirty() { return S_FALSE; }

HRESULT STDMETHODCALLTYPE FakeDestinations::Load(IStream* s) {
    ULONG n = 0;
    HRESULT hr = s->Read(&state, 1, &n);
    log->push_back("dest load");
    return FAILED(hr) || n != 1 ? STG_E_READFAULT : S_OK;
}

HRESULT STDMETHODCALLTYPE FakeDestinations::Save(IStream* s, BOOL) {
    ULONG n = 0;
    log->push_back("dest save");
    return s->Write(&state, 1, &n);
}

HRESULT STDMETHODCALLTYPE FakeDestinations::GetSizeMax(ULARGE_INTEGER*) { return E_NOTIMPL; }
HRESULT STDMETHODCALLTYPE FakeDestinations::InitNew() { return S_OK; }

ULONG FakeFxContext::AddRef() { return ++refs; }

ULONG FakeFxContext::Release() {
    // The new count is copied first because members can't be read once the object has deleted
    // itself.
    ULONG n = --refs;
    if (n == 0) delete this;
    return n;
}

void FakeFxContext::SetProject(CSeq* p) { project = p; }
LONG FakeFxContext::GetRealPortCount() { return realPorts; }

LONG FakeOwner::Unregister(IUnknown*) {
    // Counts the call and answers with whatever the test put in result; the connection passed in
    // is not touched.
    ++unregistered;
    return result;
}

FakeInConnection::FakeInConnection(FakeOwner* owner, int* alive) : owner(owner), alive(alive) { ++*alive; }
FakeInConnection::~FakeInConnection() { --*alive; }

HRESULT STDMETHODCALLTYPE FakeInConnection::QueryInterface(REFIID, void** out) {
    *out = nullptr;
    return E_NOINTERFACE;
}

ULONG STDMETHODCALLTYPE FakeInConnection::AddRef() { return ++refs; }

ULONG STDMETHODCALLTYPE FakeInConnection::Release() {
    ULONG n = --refs;
    if (n == 0) delete this;
    return n;
}

void FakeInConnection::Save(CFile* f, CSeq*, LONG* result) {
    BYTE b[5] = {'C', 'O', 'N', 'N', BYTE(mine ? 1 : 0)};
    // result is written only on failure, so an error set earlier by the caller survives a good
    // save.
    if (!f->Write(b, 5)) *result = 4;
}

void FakeInConnection::Load(CFile* f, CSeq*, LONG* result) {
    BYTE b[5] = {};
    // A short read or a wrong marker reports 4 and leaves mine as it was. The comparison covers
    // the first four bytes; the fifth is the flag.
    if (f->Read(b, 5) != 5 || std::memcmp(b, "CONN", 4) != 0) {
        *result = 4;
        return;
    }
    mine = b[4] != 0;
}

IConnectionOwner* FakeInConnection::GetOwner() { return owner; }
BOOL FakeInConnection::BelongsToProject(CSeq*) { return mine; }
void FakeInConnection::SwitchOn() { on = true; }
void FakeInConnection::ClearPending() { pendingCleared = true; }
void FakeInConnection::Start() { started = true; }

FakeSurface::FakeSurface(FakeOwner* owner, int* aliveConnections) : owner(owner), alive(aliveConnections) {}

CMidiInConnection* FakeSurface::CreateConnection(LONG kind) {
    lastKind = kind;
    // Counts down to a failure: with failAfter 2, two calls succeed (2 to 1, 1 to 0) and each
    // later one returns null. A negative value skips both tests and never fails.
    if (failAfter == 0) return nullptr;
    if (failAfter > 0) --failAfter;
    return new FakeInConnection(owner, alive);
}

FakeSlot::FakeSlot(HostLog* log, FakeOwner* owner, std::string name) : log(log), owner(owner), name(name) {}

HRESULT STDMETHODCALLTYPE FakeSlot::QueryInterface(REFIID, void** out) {
    *out = nullptr;
    return E_NOINTERFACE;
}

ULONG STDMETHODCALLTYPE FakeSlot::AddRef() { return ++refs; }

ULONG STDMETHODCALLTYPE FakeSlot::Release() {
    // Every release is logged, not just the last, and before the count drops because name is gone
    // after the delete.
    log->push_back("release " + name);
    ULONG n = --refs;
    if (n == 0) delete this;
    return n;
}

IConnectionOwner* FakeSlot::GetOwner() { return owner; }
void FakeSlot::TearDown() { log->push_back("teardown " + name); }
BOOL FakeSlot::IsValid() { return valid; }

HRESULT FakeSlot::Validate() {
    log->push_back("validate " + name);
    return validateResult;
}

HRESULT FakeSlot::GetCurrentValue(double* v) {
    *v = 0.25;
    return S_OK;
}

HRESULT FakeSlot::SendValue(double v) {
    // std::to_string prints six decimals, so 0.25 sent to a slot named A is logged as "send A
    // 0.250000".
    log->push_back("send " + name + " " + std::to_string(v));
    return S_OK;
}

LONG FakeSlot::SendValues(LONG a, LONG b, LONG c) {
    // Only the sum reaches the log: 1, 2 and 3 give 6, as would any other order of them.
    log->push_back("values " + name + " " + std::to_string(a + b + c));
    return 0;
}

FakeRouter::FakeRouter(LPCWSTR name, IUnknown* object, const CLSID& classId, int* alive)
    : m_name(name ? name : u""), m_object(object), m_classId(classId), m_alive(alive) {
    // Holds one reference on the published object for the router's whole life; the destructor
    // returns it. A null object is allowed and skipped in both places.
    if (m_object) m_object->AddRef();
    ++*m_alive;
}

FakeRouter::~FakeRouter() {
    if (m_object) m_object->Release();
    --*m_alive;
}

// The pointer refers to the router's own string, so it holds only until the next SetName or the
// router's end.
LPCWSTR FakeRouter::GetName() { return m_name.c_str(); }
void FakeRouter::SetName(LPCWSTR name) { m_name = name ? name : u""; }
// Returns the pointer without a new reference; a caller that keeps it past the router must add its
// own.
IUnknown* FakeRouter::GetObject() const { return m_object; }
const CLSID& FakeRouter::GetClassId() const { return m_classId; }

CControlSurface* FakeHostFactory::CreateSurface(CSeqPerProjectHost*) {
    return failSurface ? nullptr : new FakeSurface(&owner, &connectionsAlive);
}

CDestinations* FakeHostFactory::CreateDestinations(CSeqPerProjectHost*) {
    return failDestinations ? nullptr : new FakeDestinations(&log);
}

IProjectFxContext* FakeHostFactory::CreateMidiFxContext(CSeq*) {
    if (failContext) return nullptr;
    // The single reference belongs to the caller. lastContext merely remembers the address, so it
    // may be used only while someone still holds the context.
    lastContext = new FakeFxContext;
    return lastContext;
}

IUnknown* FakeHostFactory::CreateDrumMap() {
    if (failDrumMap) return nullptr;
    // The object has three bases that each lead to IUnknown, so the cast picks one; a direct
    // conversion would be ambiguous.
    return static_cast<IProjectDrumMap*>(new FakeDrumMap(&log, &mapsAlive));
}

IProjectRouter* FakeHostFactory::CreateRouter(LPCWSTR name, IUnknown* object, const CLSID& classId, CSeq*) {
    return failRouter ? nullptr : new FakeRouter(name, object, classId, &routersAlive);
}
