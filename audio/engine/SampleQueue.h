// First-in first-out list of media samples, linked through the samples themselves, so it never
// allocates and is never full. Any number of threads may push; one thread at a time peeks and
// pops (the node's own rules see to that).
//
// Sample needs a public link `Sample* m_pQueueNext` (it is in at most one queue at a time) and
// `Release()`. The queue owns one reference per queued sample: Push takes over the caller's,
// Pop releases it. Destroying a queue releases nothing: its owner pops it empty first.
#pragma once

#include "foundation/SpinLock.h"
#include "platform/win/Sync.h"
#include "platform/win/Types.h"

template <class Sample>
class SampleQueue {
public:
    SampleQueue() = default;
    SampleQueue(const SampleQueue&) = delete;
    SampleQueue& operator=(const SampleQueue&) = delete;

    // Appends a non-null sample; returns the tail before the append, null when the queue was
    // empty (the owner's sign that it became non-empty). Adds no reference.
    Sample* Push(Sample* sample) {
        sample->m_pQueueNext = nullptr;
        m_lock.Acquire();
        Sample* previous = m_tail;
        if (previous)
            previous->m_pQueueNext = sample;
        else
            m_head = sample;
        m_tail = sample;
        InterlockedIncrement(&m_count);
        m_lock.Release();
        return previous;
    }

    // The oldest sample without a reference added; null when empty.
    Sample* Peek() {
        m_lock.Acquire();
        Sample* head = m_head;
        m_lock.Release();
        return head;
    }

    // Drops the oldest sample and the queue's reference to it; TRUE while samples remain.
    BOOL Pop() {
        m_lock.Acquire();
        Sample* head = m_head;
        if (!head) {
            m_lock.Release();
            return FALSE;
        }
        Sample* next = head->m_pQueueNext;
        head->m_pQueueNext = nullptr;
        m_head = next;
        if (!next) m_tail = nullptr;
        InterlockedDecrement(&m_count);
        // Under the lock: a last reference hands the sample back to its allocator here.
        head->Release();
        m_lock.Release();
        return next ? TRUE : FALSE;
    }

    LONG Count() const { return __atomic_load_n(&m_count, __ATOMIC_SEQ_CST); }

private:
    Sample* m_head = nullptr;
    Sample* m_tail = nullptr;
    LONG volatile m_count = 0;
    CSpinLock m_lock;
};
