/*
 * Keeps the time window of a node in a tree: an origin, a start measured from that origin, and a
 * length. The origin is either absolute or an offset from the parent's absolute origin, and
 * absolute positions are summed up the parent chain on demand and cached. Setters must drop the
 * caches that depend on what they change, and they keep start and length in the same domain,
 * musical or seconds. CSeqContLock gives one thread at a time ownership of a node, and that thread
 * may nest guards.
 */
#include "model/BaseSeqCont.h"

#include <cstdint>
#include <utility>

#include "foundation/SpinLock.h"
#include "model/TimeInterfaces.h"
#include "platform/win/Thread.h"

namespace {

constexpr LONG kFreshLengthTicks = 0x7FFFFFFF;  // a fresh window reaches past any event

// Zero in the value's own domain, so that clamping a length does not switch it between musical
// time and seconds.
void SetZeroLike(CXTime* t) {
    if (t->IsMusical())
        t->SetFixedTicks(0);
    else
        t->SetSeconds(0.0);
}

// Only the values change places; each object keeps its own converter.
void SwapRaw(CXTime& a, CXTime& b) {
    ULONGLONG v = a.GetRaw();
    a.SetRaw(b.GetRaw());
    b.SetRaw(v);
}

}  // namespace

CBaseSeqCont::CBaseSeqCont(ITimeConvert* converter)
    : m_ordinal(0),
      m_nextOrdinal(1),
      m_tag(0),
      m_guid(),
      m_parent(nullptr),
      m_id(-1),
      m_origin(converter, 0),
      m_start(converter, 0),
      m_length(converter, static_cast<LONGLONG>(kFreshLengthTicks) * xtime::kFixedPerTick),
      m_absOriginCache(converter, 0),
      m_absStartCache(converter, 0),
      m_absEndCache(converter, kFreshLengthTicks),
      m_absolute(TRUE),
      m_lockSpin(0),
      m_lockOwner(0) {
    CoCreateGuid(&m_guid);
}

CBaseSeqCont::~CBaseSeqCont() = default;

std::atomic<unsigned long long> CBaseSeqCont::s_windowGeneration{0};

// The absolute start builds on the origin and the end on the start, so a changed origin makes all
// three stale.
void CBaseSeqCont::MarkAll() {
    NoteWindowChange();
    m_absOriginCache.Invalidate();
    m_absStartCache.Invalidate();
    m_absEndCache.Invalidate();
}

CBaseSeqCont* CBaseSeqCont::GetParent() { return m_parent; }

// The first parent makes the node relative, exchanging one parent for another keeps the flag, and
// losing the parent makes it absolute. The origin is not rewritten: 100 set without a parent is
// then read as 100 after the parent's origin.
void CBaseSeqCont::SetParent(CBaseSeqCont* parent) {
    if (!m_parent && parent) m_absolute = FALSE;
    m_parent = parent;
    NoteWindowChange();
    if (!parent) m_absolute = TRUE;
}

LPCWSTR CBaseSeqCont::GetName() { return m_name.GetString(); }

void CBaseSeqCont::SetName(LPCWSTR name) { m_name = name ? name : u""; }

LONG CBaseSeqCont::GetId() { return m_id; }

HRESULT CBaseSeqCont::SetId(LONG id) {
    m_id = id;
    return S_OK;
}

GUID* CBaseSeqCont::GetGuid(GUID* out) {
    if (out) *out = m_guid;
    return out;
}

// With the parent at 400, a relative origin of 100 becomes 500 when switched on and 100 again when
// switched off. Without a parent there is nothing to be relative to, so switching off fails.
HRESULT CBaseSeqCont::SetAbsoluteFlag(BOOL on) {
    if (!m_parent && !on) return E_FAIL;
    const BOOL want = on ? TRUE : FALSE;
    if (m_parent && (m_absolute ? TRUE : FALSE) != want) {
        // Rewrite the origin so that the node stays where it is.
        CXTime origin(m_origin);
        if (want)
            origin += m_parent->GetAbsoluteStart();
        else
            origin -= m_parent->GetAbsoluteStart();
        m_origin = origin;
        MarkAll();
    }
    m_absolute = want;
    return S_OK;
}

BOOL CBaseSeqCont::IsAbsolute() { return (m_absolute || !m_parent) ? TRUE : FALSE; }

// Recurses through the parents until a node that is absolute. Such a node answers from m_origin
// directly and leaves its cache unfilled.
const CXTime& CBaseSeqCont::GetAbsoluteStart() {
    if (IsAbsolute()) return m_origin;
    if (m_absOriginCache.dirty) {
        CXTime abs(m_origin);
        abs += m_parent->GetAbsoluteStart();
        m_absOriginCache.Assign(abs);
    }
    return m_absOriginCache.value;
}

const CXTime& CBaseSeqCont::GetAbsOriginIn(int domain) {
    if (m_absOriginCache.dirty) {
        // Fills the cache for absolute nodes, which GetAbsoluteStart bypasses. The copy matters
        // for relative ones, where the returned reference points into this same cache.
        CXTime abs(GetAbsoluteStart());
        m_absOriginCache.Assign(abs);
    }
    return m_absOriginCache.Get(domain);
}

// Stores the origin in musical time. With the parent at 400, a relative node set to 900 keeps 500.
HRESULT CBaseSeqCont::SetAbsOrigin(const CXTime& t) {
    MarkAll();
    CXTime origin(m_origin);  // keeps this node's converter whatever t carries
    origin = t;
    origin.MakeMusical();
    if (!IsAbsolute()) origin -= m_parent->GetAbsoluteStart();
    m_origin = origin;
    return S_OK;
}

// t is always measured from the parent. With the parent at 400 and t at 100, a relative node
// stores 100 and an absolute one 500; without a parent t is the position itself.
HRESULT CBaseSeqCont::SetRelativeStart(const CXTime& t) {
    // The end moves with the origin as much as the start does.
    MarkAll();
    CXTime origin(m_origin);
    origin = t;
    if (!IsAbsolute()) {
        // Kept musical: a seconds offset is measured from the parent's absolute origin.
        if (origin.IsSeconds()) {
            CXTime base(m_parent->GetAbsoluteStart());
            origin.MakeMusical(&base);
        }
    } else if (m_parent) {
        CXTime abs(m_parent->GetAbsoluteStart());
        abs += origin;
        abs.MakeMusical();
        origin = abs;
    } else {
        origin.MakeMusical();
    }
    m_origin = origin;
    return S_OK;
}

CXTime* CBaseSeqCont::GetRelativeStart(CXTime* out) {
    if (!out) return nullptr;
    if (!m_absolute || !m_parent)
        *out = m_origin;
    else
        *out = m_origin - m_parent->GetAbsoluteStart();
    return out;
}

// The length is kept, so the end shifts along with the start; the origin cache does not depend on
// either and stays valid.
HRESULT CBaseSeqCont::SetStart(const CXTime& t) {
    NoteWindowChange();
    m_absStartCache.Invalidate();
    m_absEndCache.Invalidate();
    m_start = t;
    // m_start has to be in place by now, as SetLength converts the length to its domain and
    // anchors it at the new absolute start.
    if (m_length.IsMusical() != m_start.IsMusical()) {
        CXTime length(m_length);
        SetLength(length, 0);
    }
    return S_OK;
}

const CXTime& CBaseSeqCont::GetStart() { return m_start; }

CXTime CBaseSeqCont::AbsStartValue() {
    CXTime t(GetAbsoluteStart());
    t += m_start;  // the start is a length measured from the origin
    t.ConvertLike(m_start);
    return t;
}

const CXTime& CBaseSeqCont::GetAbsStart() {
    if (m_absStartCache.dirty) m_absStartCache.Assign(AbsStartValue());
    return m_absStartCache.value;
}

const CXTime& CBaseSeqCont::GetAbsStartIn(int domain) {
    if (m_absStartCache.dirty) GetAbsStart();
    return m_absStartCache.Get(domain);
}

// Origin 100, start 20 and length 50 give 170.
const CXTime& CBaseSeqCont::GetAbsEnd() {
    if (m_absEndCache.dirty) {
        CXTime t(AbsStartValue());
        t += m_length;
        m_absEndCache.Assign(t);
    }
    return m_absEndCache.value;
}

const CXTime& CBaseSeqCont::GetAbsEndIn(int domain) {
    if (m_absEndCache.dirty) GetAbsEnd();
    return m_absEndCache.Get(domain);
}

// The second argument is ignored. A negative length becomes zero and still returns S_OK.
HRESULT CBaseSeqCont::SetLength(const CXTime& length, int) {
    NoteWindowChange();
    m_absEndCache.Invalidate();
    CXTime len(m_length);
    len = length;  // value bytes; a copy, since length may be m_length itself
    m_length = len;
    if (m_length.IsNegative()) SetZeroLike(&m_length);
    if (m_length.IsMusical() != m_start.IsMusical()) {
        // How many ticks a stretch of seconds covers depends on the tempo where it lies, so the
        // conversion needs a position. The absolute start does not involve the length, so it can
        // be read here.
        CXTime anchor(GetAbsStart());
        m_length.ConvertLike(m_start, &anchor);
    }
    return S_OK;
}

const CXTime& CBaseSeqCont::GetLength() { return m_length; }

// Measured from the origin like the start, not an absolute position.
CXTime* CBaseSeqCont::GetEnd(CXTime* out) {
    if (!out) return nullptr;
    *out = m_start + m_length;
    return out;
}

// An end before the absolute start still takes effect as length zero, with E_FAIL as the only
// sign: start 300 and end 250 give length 0.
HRESULT CBaseSeqCont::SetAbsoluteEnd(const CXTime& t) {
    CXTime length(m_start);
    length = t;
    length -= GetAbsStart();
    HRESULT hr = S_OK;
    if (length.IsNegative()) {
        length.SetFixedTicks(0);
        hr = E_FAIL;
    }
    SetLength(length, 0);
    return hr;
}

// Trims the front while the end stays put. Origin 100, start 20 and length 80 end at 200; moving
// the content start to 150 gives start 50 and length 50. Moving it to 250 gives start 150, length
// 0 and E_FAIL.
HRESULT CBaseSeqCont::SetAbsoluteContentStart(const CXTime& t) {
    CXTime origin(GetAbsoluteStart());
    CXTime start(m_start);
    start = t;
    start -= origin;
    if (start.IsMusical() != m_start.IsMusical()) start.ConvertLike(m_start, &origin);
    // Taken before SetStart, which would shift the end.
    CXTime length(GetAbsEnd());
    length -= t;
    HRESULT hr = S_OK;
    if (length.IsNegative()) {
        length.SetFixedTicks(0);
        hr = E_FAIL;
    }
    SetStart(start);
    SetLength(length, 0);
    return hr;
}

// Puts the origin where the content starts but leaves m_start as it is: origin 100 and start 20
// become origin 120, with the content now starting at 140.
HRESULT CBaseSeqCont::MoveStartByOffset() {
    m_absStartCache.Invalidate();
    CXTime to(m_origin);  // this node's converter
    to = GetAbsoluteStart();
    to += m_start;
    return SetAbsOrigin(to);
}

// Moves the whole window by its origin. For start 20 and t 300 the origin becomes 280; start and
// length stay, so the end moves too.
HRESULT CBaseSeqCont::MoveAbsStartTo(const CXTime& t) {
    // Subtract in the start's own domain, so that a seconds start is taken off seconds.
    CXTime origin(m_start);
    origin = t;
    origin.ConvertLike(m_start);
    origin -= m_start;
    return SetAbsOrigin(origin);
}

HRESULT CBaseSeqCont::SetTimeConverter(ITimeConvert* converter) {
    m_origin.SetConverter(converter);
    m_start.SetConverter(converter);
    m_length.SetConverter(converter);
    m_absOriginCache.SetConverter(converter);
    m_absStartCache.SetConverter(converter);
    m_absEndCache.SetConverter(converter);
    MarkAll();  // conversions follow the new converter's tempo map
    return S_OK;
}

void CBaseSeqCont::InvalidateTimes() { MarkAll(); }

// Raw values go in without clamping or domain matching, so start and length must already agree.
// Parent, id and name are untouched.
void CBaseSeqCont::SetStoredWindow(ULONGLONG origin, ULONGLONG start, ULONGLONG length, const GUID& id, BOOL absolute) {
    m_origin.SetRaw(origin);
    m_start.SetRaw(start);
    m_length.SetRaw(length);
    m_guid = id;
    m_absolute = absolute ? TRUE : FALSE;
    MarkAll();
}

// A relative origin is copied as an offset, so under another parent it means another absolute
// place. The GUID is not copied.
void CBaseSeqCont::CopyWindowFrom(const CBaseSeqCont& other) {
    m_origin.SetRaw(other.m_origin.GetRaw());
    m_start.SetRaw(other.m_start.GetRaw());
    m_length.SetRaw(other.m_length.GetRaw());
    m_absolute = other.m_absolute;
    MarkAll();
}

// Keeps the parent's next number above every serial set here: with next at 5, serial 8 raises it
// to 9 and serial 3 leaves it. At INT32_MAX it stays there instead of overflowing.
void CBaseSeqCont::SetSerial(LONG serial) {
    m_ordinal = serial;
    if (m_parent && m_parent->m_nextOrdinal <= serial)
        m_parent->m_nextOrdinal = serial < INT32_MAX ? serial + 1 : INT32_MAX;
}

LONG CBaseSeqCont::SetTag(LONG tag) {
    m_tag = tag;
    return tag;
}

// Unlike SetParent, this leaves the absolute flag alone; CopyWindowFrom is what carries it over.
void CBaseSeqCont::CopyParentAndId(const CBaseSeqCont& other) {
    m_parent = other.m_parent;
    m_id = other.m_id;
}

void CBaseSeqCont::CopyGuidAndName(const CBaseSeqCont& other) {
    m_guid = other.m_guid;
    m_name = other.m_name;
}

void CBaseSeqCont::SwapWindow(CBaseSeqCont& other) {
    if (&other == this) return;
    SwapRaw(m_origin, other.m_origin);
    SwapRaw(m_start, other.m_start);
    SwapRaw(m_length, other.m_length);
    std::swap(m_absolute, other.m_absolute);
    MarkAll();
    other.MarkAll();
}

// Exchanges everything but the converters. Nodes that have either object as parent still point to
// the same object.
void CBaseSeqCont::SwapIdentity(CBaseSeqCont& other) {
    if (&other == this) return;
    std::swap(m_guid, other.m_guid);
    std::swap(m_name, other.m_name);
    std::swap(m_parent, other.m_parent);
    std::swap(m_id, other.m_id);
    SwapRaw(m_origin, other.m_origin);
    SwapRaw(m_start, other.m_start);
    SwapRaw(m_length, other.m_length);
    std::swap(m_absolute, other.m_absolute);
    std::swap(m_ordinal, other.m_ordinal);
    std::swap(m_nextOrdinal, other.m_nextOrdinal);
    std::swap(m_tag, other.m_tag);
    MarkAll();
    other.MarkAll();
}

// ---- CSeqContLock --------------------------------------------------------------------------

CSeqContLock::CSeqContLock(CBaseSeqCont* container) : m_container(container), m_took(FALSE) {
    // m_took stays FALSE, so the destructor never touches the null container.
    if (!container) return;
    const DWORD self = GetCurrentThreadId();
    // The holder's own guards go straight on: no other thread writes its id there, nor clears it.
    if (__atomic_load_n(&container->m_lockOwner, __ATOMIC_RELAXED) == self) return;
    for (DWORD round = 0;; ++round) {
        // The spin lock covers only the look at the owner field and is released before sleeping;
        // ownership itself lasts as long as the guard.
        CSpinLock::Acquire(&container->m_lockSpin);
        const DWORD owner = __atomic_load_n(&container->m_lockOwner, __ATOMIC_RELAXED);
        if (owner == 0) {
            __atomic_store_n(&container->m_lockOwner, self, __ATOMIC_RELAXED);
            m_took = TRUE;
        }
        CSpinLock::Release(&container->m_lockSpin);
        if (owner == 0 || owner == self) return;
        // Held by another thread, possibly for a whole edit: stop burning the processor soon.
        if (round < 64)
            Sleep(0);
        else
            Sleep(1);
    }
}

CSeqContLock::~CSeqContLock() {
    // Only the guard that took ownership gives it back, so the outermost guard must outlive those
    // nested in it.
    if (!m_took) return;
    CSpinLock::Acquire(&m_container->m_lockSpin);
    __atomic_store_n(&m_container->m_lockOwner, DWORD(0), __ATOMIC_RELAXED);
    CSpinLock::Release(&m_container->m_lockSpin);
}
