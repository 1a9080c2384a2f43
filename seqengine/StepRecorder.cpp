#include "seqengine/StepRecorder.h"

#include "model/BaseSeqCont.h"
#include "model/EventKinds.h"
#include "model/EventPatch.h"
#include "model/Stream.h"
#include "model/XTime.h"
#include "seqengine/SeqCoreNotices.h"

int CStreamEventList::GetCount() { return m_stream ? static_cast<int>(m_stream->GetEventCount()) : 0; }

// The stream stores times relative to its origin: the list hands out absolute copies.
CEvent* CStreamEventList::GetAt(int index) {
    if (index < 0 || index >= GetCount()) return nullptr;
    m_stream->GetAbsoluteEvent(&m_at, index);
    return &m_at;
}

LONG CStreamEventList::GetTicks(int index) {
    CEvent* e = GetAt(index);
    return e ? static_cast<LONG>(e->GetFixedTicks() / xtime::kFixedPerTick) : 0;
}

BOOL CStreamEventList::InsertAt(int index, const CEvent& event) {
    if (!m_stream) return FALSE;
    CEvent copy(event);
    return m_stream->PlaceEvent(index, &copy) ? TRUE : FALSE;
}

void CStreamEventList::RemoveAt(int index) {
    if (index >= 0 && index < GetCount()) m_stream->RemoveEvents(index, 1);
}

int CStreamEventList::UpperBound(LONG tick) {
    if (!m_stream) return 0;
    const CXTime at(m_stream->GetAbsoluteStart().PeekConverter(), static_cast<LONGLONG>(tick) * xtime::kFixedPerTick);
    return static_cast<int>(m_stream->UpperBoundTicks(at));
}

CStepRecorder::CStepRecorder(CStream* target, HWND window) : m_target(target), m_window(window) {
    if (m_window) {
        m_notices = new seqcore::CSeqCoreNotices;
        m_notices->Start();
    }
}

// The worker hands on what is queued before it stops.
CStepRecorder::~CStepRecorder() { delete m_notices; }

LONG CStepRecorder::GetPostedNotices() const {
    return m_notices ? m_notices->GetDelivered() + static_cast<LONG>(m_notices->GetDropped()) : 0;
}

void CStepRecorder::SetStep(LONG stepTime, LONG stepDuration, LONG fixedVelocity, LONG stepAdvance) {
    m_slots[m_writeSlot] = {stepTime, stepDuration, fixedVelocity, stepAdvance};
    m_writeSlot = m_middle.exchange(m_writeSlot | kFresh, std::memory_order_acq_rel) & 3;
    m_stepTime.store(stepTime, std::memory_order_release);
}

void CStepRecorder::TakeInParameters() {
    if (!(m_middle.load(std::memory_order_acquire) & kFresh)) return;
    m_readSlot = m_middle.exchange(m_readSlot, std::memory_order_acq_rel) & 3;
    m_step = m_slots[m_readSlot];
    m_stepTime.store(m_step.stepTime, std::memory_order_release);
}

void CStepRecorder::Store(CEvent event) {
    event.SetTicks(m_step.stepTime);
    CSeqContLock lock(m_target);
    CStreamEventList list(m_target);
    list.InsertAt(list.UpperBound(m_step.stepTime), event);
}

void CStepRecorder::OnShortMsg(DWORD message, const LONG*) {
    if (!m_target) return;
    TakeInParameters();
    const int status = static_cast<int>(message & 0xF0);
    const BYTE channel = static_cast<BYTE>(message & 0x0F);
    const int data1 = static_cast<int>((message >> 8) & 0x7F);
    const int data2 = static_cast<int>((message >> 16) & 0xFF);
    auto make = [channel](BYTE kind) { return CEvent(static_cast<BYTE>(kind | channel)); };
    switch (status) {
    case 0x80:
    case 0x90:
        if (status == 0x80 || data2 == 0) {
            if (m_heldNotes.fetch_sub(1, std::memory_order_acq_rel) - 1 == 0) {
                if (m_step.stepAdvance != 0) {
                    m_step.stepTime += m_step.stepAdvance;
                    m_stepTime.store(m_step.stepTime, std::memory_order_release);
                }
                if (m_notices) {
                    m_queuedNotices.fetch_add(1, std::memory_order_acq_rel);
                    m_notices->Post(m_window, kStepAdvanceMessage, 0);
                }
            }
        } else {
            m_heldNotes.fetch_add(1, std::memory_order_acq_rel);
            CEvent note = make(EventKind::NOTE);
            note.SetKey(data1);
            note.data2 = static_cast<BYTE>((m_step.fixedVelocity != 0 ? m_step.fixedVelocity : data2) & 0x7F);
            note.SetDuration(static_cast<DWORD>(m_step.stepDuration));
            Store(note);
        }
        return;
    case 0xA0: {
        CEvent e = make(EventKind::KEYAFT);
        e.SetKey(data1);
        e.SetAftVal(data2 & 0x7F);
        Store(e);
        return;
    }
    case 0xB0: {
        if (data1 == 123) return;
        CEvent e = make(EventKind::CONTROL);
        e.SetCtrlNum(data1);
        e.SetCtrlVal(data2 & 0x7F);
        Store(e);
        return;
    }
    case 0xC0: {
        CEvent patch = make(EventKind::PATCH);
        SetPatchFields(patch, data1, 0, -1);
        patch.SetTicks(m_step.stepTime);
        CSeqContLock lock(m_target);
        CStreamEventList list(m_target);
        const int at = list.UpperBound(m_step.stepTime);
        MergeBankIntoPatch(patch, &list, at, at);
        return;
    }
    case 0xD0: {
        CEvent e = make(EventKind::CHANAFT);
        e.SetAftVal(data1);
        Store(e);
        return;
    }
    case 0xE0: {
        CEvent e = make(EventKind::WHEEL);
        e.data1 = static_cast<BYTE>(data1);
        e.data2 = static_cast<BYTE>(data2 > 127 ? data2 & 0x7F : data2);
        Store(e);
        return;
    }
    default: return;
    }
}

void CStepRecorder::OnLongMsg(const BYTE* bytes, DWORD length, CMidiInDev*) {
    TakeInParameters();
    if (!m_target || !bytes || length == 0 || length > 255) return;
    Store(CEvent(EventKind::SYSXDATA, bytes, static_cast<int>(length)));
}
