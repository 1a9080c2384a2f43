// The node shared by project, track and clip: identity, parent link, ordinal, tag, the time window
// (origin, start from the origin, length from the start) with cached absolute times, and the
// container lock.
//
// The origin of an attached node is relative to its parent's absolute origin, so moving a parent
// moves everything below it. Changing a parent's times does not mark its children's caches: the
// parent's InvalidateTimes does, in the classes that pass it down.
#pragma once

#include <atomic>

#include "model/CachedTime.h"
#include "platform/com/Guid.h"
#include "platform/mfc/String.h"

struct ITimeConvert;
class CSeq;
class CTrack;

class CBaseSeqCont {
public:
    explicit CBaseSeqCont(ITimeConvert* converter);
    virtual ~CBaseSeqCont();
    CBaseSeqCont(const CBaseSeqCont&) = delete;
    CBaseSeqCont& operator=(const CBaseSeqCont&) = delete;

    // The 35 operations in their fixed order; the window and identity operations go by the names
    // SetAbsoluteFlag, GetAbsoluteStart, SetRelativeStart, GetRelativeStart, SetAbsoluteEnd,
    // SetAbsoluteContentStart, MoveStartByOffset, CopyWindowFrom, SetSerial, CopyParentAndId, CopyGuidAndName,
    // SwapWindow and SwapIdentity.
    virtual CBaseSeqCont* GetParent();
    // Attaching a node that had no parent leaves absolute mode; detaching enters it. The origin
    // value is kept as it is and no cache is marked: the caller calls InvalidateTimes.
    virtual void SetParent(CBaseSeqCont* parent);
    virtual LPCWSTR GetName();
    virtual void SetName(LPCWSTR name);
    virtual LONG GetId();
    virtual HRESULT SetId(LONG id);
    virtual GUID* GetGuid(GUID* out);
    // E_FAIL when leaving absolute mode without a parent. The absolute origin stays where it was.
    virtual HRESULT SetAbsoluteFlag(BOOL on);
    virtual BOOL IsAbsolute();
    virtual const CXTime& GetAbsoluteStart();
    // domain 1 musical, any other seconds (quantised to whole samples).
    virtual const CXTime& GetAbsOriginIn(int domain);
    // Stored musical and, when attached, relative to the parent.
    virtual HRESULT SetAbsOrigin(const CXTime& t);
    // t is relative to the parent's absolute origin.
    virtual HRESULT SetRelativeStart(const CXTime& t);
    virtual CXTime* GetRelativeStart(CXTime* out);
    virtual HRESULT SetStart(const CXTime& t);
    virtual const CXTime& GetStart();
    virtual const CXTime& GetAbsStart();
    virtual const CXTime& GetAbsStartIn(int domain);
    virtual const CXTime& GetAbsEnd();
    virtual const CXTime& GetAbsEndIn(int domain);
    // A negative length becomes zero; the length is kept in the domain of the start, converted at
    // the absolute start. The second argument is not used.
    virtual HRESULT SetLength(const CXTime& length, int reserved);
    virtual const CXTime& GetLength();
    virtual CXTime* GetEnd(CXTime* out);  // start + length, relative to the origin
    // E_FAIL (after setting a zero length) when t lies before the absolute start.
    virtual HRESULT SetAbsoluteEnd(const CXTime& t);
    // Trims the front and keeps the end; E_FAIL (length zero) when t lies after the end.
    virtual HRESULT SetAbsoluteContentStart(const CXTime& t);
    // Moves the origin onto the start: the absolute origin becomes the absolute start, through
    // SetAbsOrigin, whose result it answers; the start itself stays as it is.
    virtual HRESULT MoveStartByOffset();
    // Moves the whole node so that its absolute start becomes t.
    virtual HRESULT MoveAbsStartTo(const CXTime& t);
    virtual HRESULT SetTimeConverter(ITimeConvert* converter);
    virtual void InvalidateTimes();
    virtual void CopyWindowFrom(const CBaseSeqCont& other);
    virtual void SetSerial(LONG serial);
    virtual LONG SetTag(LONG tag);
    virtual void CopyParentAndId(const CBaseSeqCont& other);  // parent and id
    virtual void CopyGuidAndName(const CBaseSeqCont& other);   // GUID and name
    virtual void SwapWindow(CBaseSeqCont& other);
    // Everything but the caches and the lock words; undo records rely on it.
    virtual void SwapIdentity(CBaseSeqCont& other);

    // The former names of the operations above, for callers that have not moved to the new
    // names yet; they only forward.
    HRESULT SetAbsoluteMode(BOOL on) { return SetAbsoluteFlag(on); }
    const CXTime& GetAbsOrigin() { return GetAbsoluteStart(); }
    HRESULT SetOrigin(const CXTime& t) { return SetRelativeStart(t); }
    CXTime* GetOrigin(CXTime* out) { return GetRelativeStart(out); }
    HRESULT SetAbsEnd(const CXTime& t) { return SetAbsoluteEnd(t); }
    HRESULT SetAbsStartKeepEnd(const CXTime& t) { return SetAbsoluteContentStart(t); }
    void CopyTimes(const CBaseSeqCont& other) { CopyWindowFrom(other); }
    void SetOrdinal(LONG ordinal) { SetSerial(ordinal); }
    // The window and identity as a file stores them, taken as given; the caches go stale.
    void SetStoredWindow(ULONGLONG origin, ULONGLONG start, ULONGLONG length, const GUID& id, BOOL absolute);
    void CopyPlacement(const CBaseSeqCont& other) { CopyParentAndId(other); }
    void CopyIdentity(const CBaseSeqCont& other) { CopyGuidAndName(other); }
    void SwapTimes(CBaseSeqCont& other) { SwapWindow(other); }
    void SwapContents(CBaseSeqCont& other) { SwapIdentity(other); }

    // The parent's parent (for a clip, its project), or null.
    CBaseSeqCont* GetGrandParent() const { return m_parent ? m_parent->m_parent : nullptr; }
    LONG GetOrdinal() const { return m_ordinal; }
    LONG GetNextOrdinal() const { return m_nextOrdinal; }
    LONG GetTag() const { return m_tag; }
    // This node as a track or a project, or null: what a cast would answer, without its cost on
    // the paths that ask for every event placed.
    CTrack* AsTrack() const { return m_asTrack; }
    CSeq* AsProject() const { return m_asProject; }

    // Goes up whenever any node's window or its time scale may have moved (its end cache marked)
    // and whenever a track's clip list changes: a value kept over many clips stays good while it
    // is unchanged.
    static unsigned long long WindowGeneration() { return s_windowGeneration.load(std::memory_order_relaxed); }
    static void NoteWindowChange() { s_windowGeneration.fetch_add(1, std::memory_order_relaxed); }

protected:
    // Set by the track's and the project's constructors.
    CTrack* m_asTrack = nullptr;
    CSeq* m_asProject = nullptr;
    LONG m_ordinal;
    LONG m_nextOrdinal;
    LONG m_tag;
    GUID m_guid;
    CString m_name;
    CBaseSeqCont* m_parent;
    LONG m_id;
    CXTime m_origin;
    CXTime m_start;
    CXTime m_length;
    CCachedTime m_absOriginCache;
    CCachedTime m_absStartCache;
    CCachedTime m_absEndCache;
    BOOL m_absolute;

private:
    static std::atomic<unsigned long long> s_windowGeneration;
    friend class CSeqContLock;
    void MarkAll();
    // The absolute origin plus the start, in the domain of the start.
    CXTime AbsStartValue();

    DWORD volatile m_lockSpin;
    DWORD volatile m_lockOwner;  // thread id of the holder, 0 while free
};

// The container lock: recursive for the thread that holds it. Only the outermost guard of a
// thread frees it; other threads wait until then. A guard on null does nothing.
class CSeqContLock {
public:
    explicit CSeqContLock(CBaseSeqCont* container);
    ~CSeqContLock();
    CSeqContLock(const CSeqContLock&) = delete;
    CSeqContLock& operator=(const CSeqContLock&) = delete;

    BOOL TookLock() const { return m_took; }

private:
    CBaseSeqCont* m_container;
    BOOL m_took;
};
