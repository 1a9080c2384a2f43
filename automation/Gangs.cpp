/*
 * Ties connection groups together so that a value change or punch on one member is carried to the
 * others, and keeps the collection that lists, saves and loads these gangs. A notification enters
 * with its source group, is scaled from the source's mapped range to that of each other member,
 * and goes out with a marker that stops it from coming back. The mapping mode decides how those
 * ranges are set up, and joining or leaving sets them up again. Members are called on snapshots
 * taken under the lock. The collection lists gangs without owning them, while a gang holds its
 * owner and unlists itself when destroyed.
 */
#include "automation/Gangs.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "automation/Enumerator.h"
#include "automation/PersistFields.h"
#include "platform/com/Malloc.h"

namespace fwauto {

namespace {

using GangEnumerator = SnapshotEnumerator<IEnumParamGangs, IID_IEnumParamGangs, IParamGang>;

// The marker a gang passes in place of a connection, so the member does not forward it back.
IParamConnection* GangMarker() { return reinterpret_cast<IParamConnection*>(kFromGang); }

// COM promises one fixed pointer per object only for IUnknown, so other interface pointers cannot
// be compared directly. If either query fails, the objects count as different.
bool SameObject(IUnknown* a, IUnknown* b) {
    ComPtr<IUnknown> ua, ub;
    if (FAILED(a->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&ua))) ||
        FAILED(b->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&ub))))
        return false;
    return ua.Get() == ub.Get();
}

// Walks the connections one at a time until a boolean parameter turns up. A failed enumeration or
// a connection that cannot describe itself counts as not boolean.
bool HasBooleanParameter(IParamConnectionGroup* group) {
    ComPtr<IEnumParamConnections> e;
    if (FAILED(group->EnumParamConnections(&e)) || !e) return false;
    for (;;) {
        IParamConnection* conn = nullptr;
        ULONG got = 0;
        if (e->Next(1, &conn, &got) != S_OK || !got) return false;
        ComPtr<IParamConnection> held;
        // Takes over the reference that Next handed out, so it is released on every way out of the
        // loop body.
        held.Attach(conn);
        _MP_PARAMINFO info{};
        if (SUCCEEDED(conn->GetParamInfo(&info)) && info.mpType == MPT_BOOL) return true;
    }
}

// Members without connections are left out of the mapping set-ups.
bool HasConnections(IParamConnectionGroup* group) {
    ULONG n = 0;
    return SUCCEEDED(group->GetConnectionCount(&n)) && n > 0;
}

// A boolean member toggles: its present state to the other one.
void SetBooleanRange(IParamConnectionGroup* group) {
    double v = 0.0;
    group->GetCurrentValue(&v);
    // Truncation makes anything below 1 count as off. A value of 0.7 gives the range 0 to 1, a
    // value of 1.0 the range 1 to 0, so the far end is always the opposite state.
    const double state = std::trunc(v);
    group->SetMappedMin(state);
    group->SetMappedMax(state == 0.0 ? 1.0 : 0.0);
}

// Puts the number together from bytes, lowest first, so the stored form does not depend on the
// machine's byte order.
HRESULT ReadU32(IStream* stream, ULONG* value, ULONG* moved) {
    BYTE b[4];
    const HRESULT hr = ReadField(stream, 4, b, false, moved);
    *value = ULONG(b[0]) | ULONG(b[1]) << 8 | ULONG(b[2]) << 16 | ULONG(b[3]) << 24;
    return hr;
}

// A counted block whose count the stream must hold; never allocated past what is there.
HRESULT ReadCountedBytes(IStream* stream, std::vector<BYTE>& bytes, ULONG* moved) {
    ULONG n = 0;
    HRESULT hr = ReadU32(stream, &n, moved);
    if (FAILED(hr)) return hr;
    ULONGLONG at = 0, size = 0;
    if (FAILED(hr = StreamPosition(stream, &at)) || FAILED(hr = StreamSize(stream, &size))) return hr;
    // The position is compared first, because the unsigned subtraction would wrap if it lay past
    // the end. At position 100 of a 120-byte stream a count of 20 passes and 21 is refused.
    if (at > size || n > size - at) return STG_E_READFAULT;
    try {
        bytes.assign(n, 0);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return ReadField(stream, n, bytes.data(), false, moved);
}

}  // namespace

// ---- CGang ---------------------------------------------------------------------------------

HRESULT CGang::Create(IParamGangs* owner, const GUID& id, CGang** gang) {
    *gang = nullptr;
    auto* made = new (std::nothrow) CGang();
    if (!made) return E_OUTOFMEMORY;
    // Owner and id are set only after this succeeds, so a gang that fails here is released without
    // an owner to unlist it from.
    const HRESULT hr = made->marshal_.Create(static_cast<IParamGang*>(made));
    if (FAILED(hr)) {
        made->Release();
        return hr;
    }
    *gang = made;
    (*gang)->SetOwner(owner);
    (*gang)->SetID(&id);
    return S_OK;
}

// Turns an interface pointer into the object behind it, or null if it is null or not one of these
// gangs. The result carries no reference of its own, so the caller must keep the gang alive.
CGang* CGang::FromGang(IParamGang* gang) {
    // Only this server's gangs answer the internal face with this object behind it.
    ComPtr<IParamGangInternal> internal;
    if (!gang || FAILED(gang->QueryInterface(IID_IParamGangInternal, reinterpret_cast<void**>(&internal))))
        return nullptr;
    return dynamic_cast<CGang*>(internal.Get());
}

// Takes a reference only while the count is above zero. The collection holds bare pointers, and a
// gang that has reached zero is already being destroyed; a plain AddRef could not bring it back. A
// failed exchange reloads n, so the zero test is made again.
bool CGang::TryAddRef() {
    ULONG n = refs_.load(std::memory_order_relaxed);
    while (n != 0)
        if (refs_.compare_exchange_weak(n, n + 1, std::memory_order_acq_rel)) return true;
    return false;
}

// The owner calls GetID on this object while unlisting it, which still works because the fields
// outlive the destructor's body.
CGang::~CGang() {
    members_.clear();  // members are not told
    if (owner_) owner_->Delete(this);
}

STDMETHODIMP CGang::QueryInterface(REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    // IUnknown is answered with the same base each time, the fixed identity that SameObject relies
    // on.
    if (riid == IID_IUnknown || riid == IID_IParamGang)
        *ppv = static_cast<IParamGang*>(this);
    else if (riid == IID_IParamGangInternal)
        *ppv = static_cast<IParamGangInternal*>(this);
    else if (riid == IID_IPersistStream || riid == IID_IPersist)
        *ppv = persist_.Stream();
    else if (riid == IID_IPersistStreamInit)
        *ppv = persist_.StreamInit();
    else if (riid == IID_IMarshal)
        return marshal_.Query(ppv);
    else
        return E_NOINTERFACE;
    // The faces handed out above count on the gang itself. The marshalling branch has already
    // returned and leaves the counting to marshal_.
    AddRef();
    return S_OK;
}

STDMETHODIMP_(ULONG) CGang::AddRef() { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; }

STDMETHODIMP_(ULONG) CGang::Release() {
    const ULONG left = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) delete this;
    return left;
}

HRESULT CGang::SetOwner(IParamGangs* owner) {
    if (!owner) return E_POINTER;
    Guard g(lock_);
    owner_ = ComPtr<IParamGangs>(owner);
    return S_OK;
}

HRESULT CGang::SetID(const GUID* id) {
    if (!id) return E_POINTER;
    Guard g(lock_);
    id_ = *id;
    return S_OK;
}

// Empties the map under the lock but calls the groups after letting it go, so a group that calls
// back does not meet a half-changed map. Unlike Unadvise it sends no leave notices and sets up no
// ranges.
void CGang::DropMembers() {
    decltype(members_) gone;
    {
        Guard g(lock_);
        gone.swap(members_);
    }
    for (auto& [id, group] : gone) group->SetGang(nullptr);
}

STDMETHODIMP CGang::GetID(GUID* pID) {
    if (!pID) return E_POINTER;
    Guard g(lock_);
    *pID = id_;
    return S_OK;
}

// A gang without a name yields an allocated empty string, so a success always hands the caller a
// string of its own.
STDMETHODIMP CGang::GetName(LPWSTR* ppwsz) {
    if (!ppwsz) return E_POINTER;
    Guard g(lock_);
    *ppwsz = TaskStrDup(hasName_ ? name_.c_str() : u"");
    return *ppwsz ? S_OK : E_OUTOFMEMORY;
}

// A null pointer removes the name, whereas an empty string is kept as a name. hasName_ carries
// that difference, and saving preserves it.
STDMETHODIMP CGang::SetName(LPWSTR pwsz) {
    Guard g(lock_);
    try {
        name_ = pwsz ? std::u16string(pwsz) : std::u16string();
        hasName_ = pwsz != nullptr;
    } catch (const std::bad_alloc&) {
        name_.clear();
        hasName_ = false;
        return E_OUTOFMEMORY;
    }
    dirty_ = true;
    return S_OK;
}

// The outputs are cleared first, so a failure leaves null and zero. Having no data is reported as
// E_UNEXPECTED; otherwise the caller gets a copy to free with CoTaskMemFree.
STDMETHODIMP CGang::GetData(void** ppData, ULONG* pulSize) {
    if (!ppData || !pulSize) return E_POINTER;
    *ppData = nullptr;
    *pulSize = 0;
    Guard g(lock_);
    if (data_.empty()) return E_UNEXPECTED;
    void* copy = CoTaskMemAlloc(data_.size());
    if (!copy) return E_OUTOFMEMORY;
    std::memcpy(copy, data_.data(), data_.size());
    *ppData = copy;
    *pulSize = static_cast<ULONG>(data_.size());
    return S_OK;
}

STDMETHODIMP CGang::SetData(void* pData, ULONG ulSize) {
    if (ulSize == 0) return E_INVALIDARG;
    if (!pData) return E_POINTER;
    Guard g(lock_);
    try {
        const BYTE* p = static_cast<const BYTE*>(pData);
        data_.assign(p, p + ulSize);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

STDMETHODIMP CGang::GetMappingMode(GANG_MAPPINGMODE* peMode) {
    if (!peMode) return E_POINTER;
    Guard g(lock_);
    *peMode = mode_;
    return S_OK;
}

// Stores the mode and then sets up the members' ranges, even if the mode is the one already in
// force. Advise relies on that to work a new member in.
STDMETHODIMP CGang::SetMappingMode(GANG_MAPPINGMODE eMode) {
    if (eMode != GANG_MAPPINGMODE_ABSOLUTE && eMode != GANG_MAPPINGMODE_RELATIVE && eMode != GANG_MAPPINGMODE_CUSTOM)
        return E_INVALIDARG;
    {
        Guard g(lock_);
        mode_ = eMode;
    }
    return RunSetUp(eMode);
}

// Custom mode sets up nothing, so ranges chosen from outside stay as they are.
HRESULT CGang::RunSetUp(GANG_MAPPINGMODE mode) {
    if (mode == GANG_MAPPINGMODE_ABSOLUTE) return PrepareAbsoluteMapping();
    if (mode == GANG_MAPPINGMODE_RELATIVE) return PrepareRelativeMapping();
    return S_OK;
}

// Copies the members with a reference to each, so they can be called without the lock and stay
// alive even if one leaves meanwhile. The id in except, if given, is left out.
CGang::Members CGang::Snapshot(const GUID* except) {
    Members out;
    Guard g(lock_);
    out.reserve(members_.size());
    for (const auto& [id, group] : members_)
        if (!except || id != *except) out.emplace_back(id, group);
    return out;
}

HRESULT CGang::PrepareAbsoluteMapping() {
    const Members members = Snapshot();
    // Bare pointers are enough here, because the snapshot above holds the references until the
    // method returns.
    std::vector<std::pair<IParamConnectionGroup*, double>> plain;
    double below = 2147483647.0, above = 2147483647.0;
    for (const auto& [id, group] : members) {
        if (!HasConnections(group.Get())) continue;
        if (HasBooleanParameter(group.Get())) {
            SetBooleanRange(group.Get());
            continue;
        }
        double v = 0.0;
        const HRESULT hr = group->GetCurrentValue(&v);
        // The plain members' ranges are written in the second pass, so a failure here leaves them
        // untouched.
        if (FAILED(hr)) return hr;
        below = std::min(below, v);
        above = std::min(above, 1.0 - v);
        plain.emplace_back(group.Get(), v);
    }
    for (const auto& [group, v] : plain) {
        group->SetMappedMin(v - below);
        group->SetMappedMax(v + above);
    }
    return S_OK;
}

// Keeps the members' values in proportion to one master, which gets the full range. With both
// ranges 0 to 1 and values 0.8 and 0.4, the first is master and the second gets a maximum of 0.4 /
// 0.8 = 0.5, so it follows at half the master's value.
HRESULT CGang::PrepareRelativeMapping() {
    const Members members = Snapshot();
    struct Candidate {
        IParamConnectionGroup* group;
        double min, max, current;
    };
    std::vector<Candidate> plain;
    for (const auto& [id, group] : members) {
        if (!HasConnections(group.Get())) continue;
        if (HasBooleanParameter(group.Get())) {
            SetBooleanRange(group.Get());
            continue;
        }
        Candidate c{group.Get(), 0, 0, 0};
        group->GetMappedMin(&c.min);
        group->GetMappedMax(&c.max);
        group->GetCurrentValue(&c.current);
        plain.push_back(c);
    }
    const Candidate* master = nullptr;
    double bestTop = -1.0, bestCurrent = -1.0;
    for (const Candidate& c : plain) {
        // A range without width cannot serve as the scale for the others.
        if (c.min == c.max) continue;
        const double top = std::max(c.min, c.max);
        // The highest upper end wins, then the higher present value; if both are equal the later
        // member takes it.
        if (top > bestTop || (top == bestTop && c.current >= bestCurrent)) {
            master = &c;
            bestTop = top;
            bestCurrent = c.current;
        }
    }
    if (!master) return S_OK;
    // A master whose range ran downwards keeps its direction and becomes 1 to 0.
    const bool inverted = master->min > master->max;
    const double masterMin = inverted ? 1.0 : 0.0, masterMax = inverted ? 0.0 : 1.0;
    master->group->SetMappedMin(masterMin);
    master->group->SetMappedMax(masterMax);
    for (const Candidate& m : plain) {
        if (&m == master) continue;
        // When the master stands at its own minimum the ratio would divide by zero, so the
        // member's present maximum is kept.
        double max = m.max;
        if (master->current != masterMin)
            max = (m.current - m.min) * (masterMax - masterMin) / (master->current - masterMin) + m.min;
        m.group->SetMappedMin(0.0);
        m.group->SetMappedMax(max);
    }
    return S_OK;
}

// Scales a value linearly from the source's range to the member's. From 0 to 1 onto 1 to 0, a
// value of 0.25 becomes 0.75. The first range that cannot be read ends the call with its error.
HRESULT CGang::MapMemberValue(IParamConnectionGroup* source, IParamConnectionGroup* member, double value,
                              double* out) {
    double sMin, sMax, mMin, mMax;
    HRESULT hr;
    if (FAILED(hr = source->GetMappedMin(&sMin)) || FAILED(hr = source->GetMappedMax(&sMax)) ||
        FAILED(hr = member->GetMappedMin(&mMin)) || FAILED(hr = member->GetMappedMax(&mMax)))
        return hr;
    // If either range has no width there is nothing to scale, and the member gets its minimum.
    if (sMin == sMax || mMin == mMax) {
        *out = mMin;
        return S_OK;
    }
    // The clamp needs its bounds in order, and a range may run downwards, hence the min and max.
    // From 0 to 0.7 onto 0.3 to 1, a value of 0.9 would give 1.2 and is held at 1.
    const double v = mMin + (mMax - mMin) * (value - sMin) / (sMax - sMin);
    *out = std::clamp(v, std::min(mMin, mMax), std::max(mMin, mMax));
    return S_OK;
}

// Joins a group to this gang, moving it from another one if need be, and sets up the ranges for
// the new membership. A group that is already here is left as it is.
STDMETHODIMP CGang::Advise(IParamConnectionGroup* pGroup) {
    if (!pGroup) return E_POINTER;
    ComPtr<IParamGang> previous;
    HRESULT hr = pGroup->GetGang(&previous);
    if (FAILED(hr)) return hr;
    if (previous) {
        if (SameObject(previous.Get(), static_cast<IParamGang*>(this))) return S_OK;
        // The former gang must let go first, because Attach refuses a group that still has one.
        if (FAILED(hr = previous->Unadvise(pGroup))) return hr;
    }
    if (FAILED(hr = Attach(pGroup))) return hr;
    dirty_ = true;
    GANG_MAPPINGMODE mode;
    GetMappingMode(&mode);
    // The new member starts from the full range before the set-up reads it; in custom mode its own
    // range is respected.
    if (mode != GANG_MAPPINGMODE_CUSTOM) {
        pGroup->SetMappedMin(0.0);
        pGroup->SetMappedMax(1.0);
    }
    SetMappingMode(mode);
    return S_OK;
}

// Joins a group without touching mapped ranges or the dirty flag, which Advise adds on top. A
// group that already has a gang, or an id already listed, gives E_INVALIDARG.
STDMETHODIMP CGang::Attach(IParamConnectionGroup* pGroup) {
    if (!pGroup) return E_POINTER;
    ComPtr<IParamGang> current;
    HRESULT hr = pGroup->GetGang(&current);
    if (FAILED(hr)) return hr;
    if (current) return E_INVALIDARG;
    GUID id;
    if (FAILED(hr = pGroup->GetID(&id))) return hr;
    IParamGang* self = static_cast<IParamGang*>(this);
    {
        Guard g(lock_);
        if (members_.count(id)) return E_INVALIDARG;
        try {
            members_.emplace(id, ComPtr<IParamConnectionGroup>(pGroup));
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
    }
    // Taken after the insertion, so the newcomer is told of its own joining along with the others.
    const Members members = Snapshot();
    for (size_t i = 0; i < members.size(); ++i) {
        if (FAILED(hr = members[i].second->OnGangAdvise(pGroup, self))) {
            // Takes the notice back from the members that accepted it, not from the one that
            // refused, before the group is removed from the map.
            for (size_t j = 0; j < i; ++j) members[j].second->OnGangUnadvise(pGroup, self);
            Guard g(lock_);
            members_.erase(id);
            return hr;
        }
    }
    if (FAILED(pGroup->SetGang(self))) {
        Guard g(lock_);
        members_.erase(id);
        return E_FAIL;
    }
    return S_OK;
}

// Removes a group, tells the members and sets up the ranges of those that remain. A group that is
// not a member gives E_INVALIDARG.
STDMETHODIMP CGang::Unadvise(IParamConnectionGroup* pGroup) {
    if (!pGroup) return E_POINTER;
    GUID id;
    if (FAILED(pGroup->GetID(&id))) return E_FAIL;
    Members members;
    ComPtr<IParamConnectionGroup> leaving;
    {
        Guard g(lock_);
        const auto it = members_.find(id);
        if (it == members_.end()) return E_INVALIDARG;
        leaving = it->second;
        // Copied before the erase, so the leaving group also hears of its departure; its entry in
        // the copy and in leaving keeps it alive through the calls below.
        for (const auto& [mid, group] : members_) members.emplace_back(mid, group);
        members_.erase(it);
    }
    IParamGang* self = static_cast<IParamGang*>(this);
    for (const auto& m : members) m.second->OnGangUnadvise(pGroup, self);
    leaving->SetGang(nullptr);
    dirty_ = true;
    GANG_MAPPINGMODE mode;
    GetMappingMode(&mode);
    RunSetUp(mode);
    return S_OK;
}

STDMETHODIMP CGang::EnumParamConnectionGroups(IEnumParamConnectionGroups** ppEnum) {
    if (!ppEnum) return E_POINTER;
    *ppEnum = nullptr;
    std::vector<ComPtr<IParamConnectionGroup>> items;
    try {
        // The enumerator works on a copy, so members that join or leave later do not disturb a
        // walk in progress.
        for (auto& m : Snapshot()) items.push_back(std::move(m.second));
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return GroupEnumerator::Make(std::move(items), ppEnum);
}

// Carries a new value to the other members, scaled for each one. A member whose value cannot be
// mapped is passed over and the rest still follow.
STDMETHODIMP CGang::OnMemberNotify(IParamConnectionGroup* pSource, double dValue) {
    if (!pSource) return E_POINTER;
    GUID source;
    HRESULT hr = pSource->GetID(&source);
    if (FAILED(hr)) return hr;
    for (const auto& [id, member] : Snapshot(&source)) {
        double v;
        if (SUCCEEDED(MapMemberValue(pSource, member.Get(), dValue, &v))) member->Notify(GangMarker(), v, FALSE);
    }
    return S_OK;
}

// Punches go out with the time unchanged, since the mapped ranges concern values alone.
STDMETHODIMP CGang::OnMemberPunchIn(IParamConnectionGroup* pSource, LONGLONG rt, PUNCH_TYPE ePunch) {
    if (!pSource) return E_POINTER;
    GUID source;
    HRESULT hr = pSource->GetID(&source);
    if (FAILED(hr)) return hr;
    for (const auto& [id, member] : Snapshot(&source)) member->PunchIn(GangMarker(), rt, ePunch);
    return S_OK;
}

STDMETHODIMP CGang::OnMemberPunchOut(IParamConnectionGroup* pSource, LONGLONG rt, PUNCH_TYPE ePunch) {
    if (!pSource) return E_POINTER;
    GUID source;
    HRESULT hr = pSource->GetID(&source);
    if (FAILED(hr)) return hr;
    for (const auto& [id, member] : Snapshot(&source)) member->PunchOut(GangMarker(), rt, ePunch);
    return S_OK;
}

// ---- gang persistence ----

HRESULT CGang::PersistClassID(CLSID* pClassID) { return pClassID ? E_NOTIMPL : E_POINTER; }

HRESULT CGang::PersistLoad(IStream* stream) {
    Guard g(lock_);
    return LoadChunk(kForm, *this, stream);
}

HRESULT CGang::PersistSave(IStream* stream, BOOL clearDirty) {
    Guard g(lock_);
    const HRESULT hr = SaveChunk(kForm, *this, stream, clearDirty);
    if (SUCCEEDED(hr) && clearDirty) dirty_ = false;
    return hr;
}

HRESULT CGang::PersistSizeMax(ULARGE_INTEGER* size) {
    if (!size) return E_POINTER;
    Guard g(lock_);
    return ChunkSizeMax(kForm, *this, &size->QuadPart);
}

// Writes the mode, the name with its ending zero, and the data, each behind its own byte count. A
// missing name has count 0 and an empty one count 2, so the two stay distinct on loading.
HRESULT CGang::SaveVersion(WORD version, IStream* stream, ULONGLONG* written, BOOL) {
    if (version != 0) return STG_E_INVALIDPARAMETER;
    if (!stream || !written) return STG_E_INVALIDPOINTER;
    Guard g(lock_);
    ULONG moved = 0;
    const int32_t mode = mode_;
    const ULONG nameBytes = hasName_ ? ULONG((name_.size() + 1) * sizeof(WCHAR)) : 0;
    const ULONG dataBytes = ULONG(data_.size());
    HRESULT hr = WriteField(stream, 4, &mode, true, &moved);
    if (SUCCEEDED(hr)) hr = WriteField(stream, nameBytes, name_.c_str(), true, &moved);
    if (SUCCEEDED(hr)) hr = WriteField(stream, dataBytes, data_.data(), true, &moved);
    *written += moved;
    return hr;
}

HRESULT CGang::GetVersionSize(WORD version, ULONGLONG* size) {
    if (!size) return E_POINTER;
    if (version != 0) return STG_E_INVALIDPARAMETER;
    Guard g(lock_);
    *size = 16 + (hasName_ ? (name_.size() + 1) * sizeof(WCHAR) : 0) + data_.size();
    return S_OK;
}

// Reads and checks everything in locals and changes the gang only at the end, so a stream that
// fails a check leaves the earlier state in place.
HRESULT CGang::LoadVersion(WORD, IStream* stream, ULONGLONG) {
    if (!stream) return STG_E_INVALIDPOINTER;
    ULONG moved = 0;
    int32_t mode = 0;
    HRESULT hr = ReadField(stream, 4, &mode, true, &moved);
    if (FAILED(hr)) return hr;
    // The number is checked before it is cast, so no value outside the three modes reaches mode_.
    if (mode != GANG_MAPPINGMODE_ABSOLUTE && mode != GANG_MAPPINGMODE_RELATIVE && mode != GANG_MAPPINGMODE_CUSTOM)
        return STG_E_DOCFILECORRUPT;
    std::vector<BYTE> name, data;
    if (FAILED(hr = ReadCountedBytes(stream, name, &moved))) return hr;
    // The writer's names are whole UTF-16 texts ending in a zero character.
    if (name.size() % 2 || (name.size() && (name[name.size() - 1] || name[name.size() - 2])))
        return STG_E_DOCFILECORRUPT;
    if (FAILED(hr = ReadCountedBytes(stream, data, &moved))) return hr;
    Guard g(lock_);
    mode_ = static_cast<GANG_MAPPINGMODE>(mode);
    // No bytes at all means no name. Otherwise the stored ending zero is counted in by the
    // assignment and has to be taken off again.
    hasName_ = !name.empty();
    name_.assign(reinterpret_cast<const WCHAR*>(name.data()), name.size() / 2);
    if (hasName_) name_.pop_back();
    data_ = std::move(data);
    return S_OK;
}

// ---- CGangs --------------------------------------------------------------------------------

HRESULT CGangs::CreateAggregated(IUnknown* outer, IUnknown** inner, CGangs** self) {
    return CreateAggregatedObject<CGangs>(outer, inner, self);
}

void* CGangs::InnerQueryInterface(REFIID riid) {
    if (riid == IID_IMarshal) return marshal_.Face();
    return riid == IID_IParamGangs ? static_cast<IParamGangs*>(this) : nullptr;
}

CGangs::~CGangs() {
    // A listed gang holds the document, so only gangs whose last reference is going are left.
    Guard g(lock_);
    // The map holds bare pointers, so clearing it releases nothing.
    gangs_.clear();
    order_.clear();
}

// Returns the listed gangs in the order they were added, each with a reference. Holding the lock
// keeps the bare pointers usable: a dying gang must take it in Delete before it can finish, and
// TryAddRef passes such a gang over.
std::vector<ComPtr<CGang>> CGangs::SnapshotGangs() {
    std::vector<ComPtr<CGang>> out;
    Guard g(lock_);
    out.reserve(order_.size());
    for (const GUID& id : order_) {
        const auto it = gangs_.find(id);
        if (it == gangs_.end()) continue;
        CGang* gang = it->second;
        if (!gang->TryAddRef()) continue;
        ComPtr<CGang> held;
        held.Attach(gang);
        out.push_back(std::move(held));
    }
    return out;
}

// Detaches the members of the listed gangs and then gives up the references kept since loading.
void CGangs::DropAll() {
    for (auto& gang : SnapshotGangs()) gang->DropMembers();
    DropLoaded();
}

// A loaded gang is held here and itself holds its owner, a circle of references that lasts until
// this call breaks it.
void CGangs::DropLoaded() {
    std::vector<ComPtr<CGang>> held;
    {
        Guard g(lock_);
        held.swap(loaded_);
    }
    for (auto& gang : held) gang->DropMembers();
    held.clear();  // outside the lock: a gang's destructor comes back to unlist itself
}

// Makes a gang under the given id, or under a new one when pID is null or points to a null id. The
// caller gets the reference, the collection keeps a bare pointer. On entry *ppObject must be null
// or a valid gang, because a given id causes it to be read.
STDMETHODIMP CGangs::Create(GUID* pID, LPWSTR pwsz, IParamGang** ppObject) {
    if (!ppObject) return E_POINTER;
    const bool given = pID && !IsNullGuid(*pID);
    if (given) {
        Guard g(lock_);
        if (gangs_.count(*pID)) return E_INVALIDARG;
        // A gang of this collection handed back (the document's quick gang after a save).
        if (CGang* back = *ppObject ? CGang::FromGang(*ppObject) : nullptr) {
            GUID id;
            if (SUCCEEDED(back->GetID(&id)) && id == *pID) {
                try {
                    // Room is made before the map changes, so the push_back below cannot fail and
                    // leave the map and the order out of step.
                    order_.reserve(order_.size() + 1);
                    gangs_.emplace(id, back);
                } catch (const std::bad_alloc&) {
                    return E_OUTOFMEMORY;
                }
                order_.push_back(id);
                count_ = static_cast<unsigned int>(gangs_.size());
                // S_FALSE marks a gang that was listed again rather than made; *ppObject keeps its
                // value and no reference is added.
                return S_FALSE;
            }
        }
    }
    *ppObject = nullptr;
    GUID id = given ? *pID : GUID_NULL;
    HRESULT hr = given ? S_OK : CoCreateGuid(&id);
    if (FAILED(hr)) return hr;
    CGang* gang = nullptr;
    if (FAILED(hr = CGang::Create(this, id, &gang))) return hr;
    if (pwsz) hr = gang->SetName(pwsz);
    if (SUCCEEDED(hr)) {
        // The lock was free while the gang was built, so the result of emplace decides again
        // whether the id is still unused.
        Guard g(lock_);
        try {
            order_.reserve(order_.size() + 1);
            if (!gangs_.emplace(id, gang).second) hr = E_INVALIDARG;
            else order_.push_back(id);
        } catch (const std::bad_alloc&) {
            hr = E_OUTOFMEMORY;
        }
        count_ = static_cast<unsigned int>(gangs_.size());
    }
    if (FAILED(hr)) {
        gang->Release();
        return hr;
    }
    dirty_ = true;
    *ppObject = gang;
    return S_OK;
}

// Takes a gang off the list without releasing it, since the list owns no reference. A gang's
// destructor ends up here as well; an id that is not listed gives E_FAIL.
STDMETHODIMP CGangs::Delete(IParamGang* pObject) {
    if (!pObject) return E_POINTER;
    GUID id;
    const HRESULT hr = pObject->GetID(&id);
    if (FAILED(hr)) return hr;
    Guard g(lock_);
    const auto it = gangs_.find(id);
    if (it == gangs_.end()) return E_FAIL;
    gangs_.erase(it);
    if (const auto at = std::find(order_.begin(), order_.end(), id); at != order_.end()) order_.erase(at);
    count_ = static_cast<unsigned int>(gangs_.size());
    dirty_ = true;
    return S_OK;
}

STDMETHODIMP CGangs::Enum(IEnumParamGangs** ppEnum) {
    if (!ppEnum) return E_POINTER;
    *ppEnum = nullptr;
    std::vector<ComPtr<IParamGang>> items;
    try {
        for (auto& gang : SnapshotGangs()) items.emplace_back(static_cast<IParamGang*>(gang.Get()));
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return GangEnumerator::Make(std::move(items), ppEnum);
}

// A gang on its way out counts as not found, and *ppObject then stays untouched. On S_OK the
// reference taken by TryAddRef passes to the caller.
STDMETHODIMP CGangs::Find(GUID* pID, IParamGang** ppObject) {
    if (!pID || !ppObject) return E_POINTER;
    Guard g(lock_);
    const auto it = gangs_.find(*pID);
    if (it == gangs_.end() || !it->second->TryAddRef()) return S_FALSE;
    *ppObject = it->second;
    return S_OK;
}

// The count is kept beside the map so that it can be read without the lock.
STDMETHODIMP CGangs::GetCount(unsigned int* pnCount) {
    if (!pnCount) return E_POINTER;
    *pnCount = count_.load();
    return S_OK;
}

// The collection's own flag covers changes to the list; changes within a gang show only in that
// gang, so they are asked in turn.
HRESULT CGangs::IsDirty() {
    if (dirty_) return S_OK;
    for (auto& gang : SnapshotGangs())
        if (gang->IsDirty()) return S_OK;
    return S_FALSE;
}

HRESULT CGangs::Save(IStream* stream, BOOL clearDirty) {
    Guard g(lock_);
    const HRESULT hr = SaveChunk(kForm, *this, stream, clearDirty);
    if (SUCCEEDED(hr) && clearDirty) dirty_ = false;
    return hr;
}

HRESULT CGangs::Load(IStream* stream) {
    Guard g(lock_);
    const HRESULT hr = LoadChunk(kForm, *this, stream);
    // Create marks the collection as changed for each gang that loading makes, so the flag is
    // cleared once the whole load has succeeded.
    if (SUCCEEDED(hr)) dirty_ = false;
    return hr;
}

HRESULT CGangs::GetSizeMax(ULONGLONG* size) {
    Guard g(lock_);
    return ChunkSizeMax(kForm, *this, size);
}

// Writes the number of gangs, then for each its 16-byte id and its payload. Version 0 succeeds
// without writing anything.
HRESULT CGangs::SaveVersion(WORD version, IStream* stream, ULONGLONG* written, BOOL clearDirty) {
    if (!stream || !written) return STG_E_INVALIDPOINTER;
    *written = 0;
    if (version == 0) return S_OK;
    // The payloads are gathered in memory first, because the count stands before them and is known
    // only after the gangs with nothing to save have been passed over.
    ComPtr<IStream> payloads;
    HRESULT hr = NewMemoryStream(&payloads);
    if (FAILED(hr)) return hr;
    ULONG count = 0;
    ULONG moved = 0;
    for (auto& gang : SnapshotGangs()) {
        GUID id;
        gang->GetID(&id);
        ComPtr<IStream> one;
        ULONGLONG n = 0;
        if (FAILED(hr = NewMemoryStream(&one)) || FAILED(hr = gang->SavePayload(one.Get(), &n))) return hr;
        if (n == 0) continue;
        if (FAILED(hr = WriteField(payloads.Get(), 16, &id, false, &moved))) return hr;
        ULONGLONG copied = 0;
        if (FAILED(hr = CopyFromStart(one.Get(), n, payloads.Get(), &copied))) return hr;
        moved += ULONG(copied);
        if (clearDirty) gang->ClearDirty();
        ++count;
    }
    ULONG head = 0;
    if (FAILED(hr = WriteField(stream, 4, &count, false, &head))) return hr;
    *written = head;
    return CopyFromStart(payloads.Get(), moved, stream, written);
}

// An upper bound, since gangs with an empty payload are counted here but not written. Two gangs
// with payloads of 22 and 30 bytes give 4 + 38 + 46 = 88.
HRESULT CGangs::GetVersionSize(WORD version, ULONGLONG* size) {
    if (!size) return E_POINTER;
    *size = 0;
    if (version == 0) return S_OK;
    ULONGLONG total = 4;
    for (auto& gang : SnapshotGangs()) {
        ULONGLONG n = 0;
        const HRESULT hr = gang->PayloadSize(&n);
        if (FAILED(hr)) return hr;
        total += 16 + n;
    }
    *size = total;
    return S_OK;
}

// Version 0 has a byte count before each field and a full chunk per gang, version 1 has bare
// fields and payloads. Gangs are made through Create, so an id that occurs twice or is already
// listed ends the load with an error.
HRESULT CGangs::LoadVersion(WORD version, IStream* stream, ULONGLONG size) {
    if (!stream) return STG_E_INVALIDPOINTER;
    if (version > 1) return STG_E_INVALIDPARAMETER;
    const bool sized = version == 0;
    ULONGLONG start = 0;
    HRESULT hr = StreamPosition(stream, &start);
    if (FAILED(hr)) return hr;
    ULONG moved = 0;
    ULONG n = 0;
    if (FAILED(hr = ReadField(stream, 4, &n, sized, &moved))) return hr;
    for (ULONG i = 0; i < n; ++i) {
        GUID id;
        if (FAILED(hr = ReadField(stream, 16, &id, sized, &moved))) return hr;
        // Create would take a null id as a request for a new one, and the gang would come back
        // under an id that nothing refers to.
        if (IsNullGuid(id)) return STG_E_DOCFILECORRUPT;
        IParamGang* made = nullptr;
        if (FAILED(hr = Create(&id, nullptr, &made))) return hr;
        // The collection's list does not hold it; whoever claims it (a member, a caller) does.
        ComPtr<IParamGang> held;
        // Takes over the reference from Create, so an early return releases the gang, which then
        // unlists itself.
        held.Attach(made);
        CGang* gang = CGang::FromGang(made);
        if (!gang) return E_FAIL;
        hr = sized ? gang->PersistLoad(stream) : gang->LoadPayload(stream);
        if (FAILED(hr)) return hr;
        // What was just read matches the stream, so it does not count as a change.
        gang->ClearDirty();
        // A loaded gang waits for its members, which attach when the groups load; held until the
        // document closes, so a gang whose members never come back is still written.
        try {
            Guard g(lock_);
            loaded_.emplace_back(gang);
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
    }
    ULONGLONG end = 0;
    if (FAILED(hr = StreamPosition(stream, &end))) return hr;
    // The bytes consumed must match the announced size exactly; otherwise the load fails even
    // though each gang could be read.
    return end - start == size ? S_OK : STG_E_UNKNOWN;
}

}  // namespace fwauto
