/*
 * Holds a critical section from Create to Destroy; without one, Lock and Unlock do nothing and
 * TryLock returns FALSE. Nothing guards m_section itself, so Create and Destroy must not overlap
 * other calls.
 */
#include "foundation/CritSec.h"

#include <new>

#include "platform/win/Sync.h"

BOOL CCritSec::Create() {
    if (m_section) return TRUE;
    m_section = new (std::nothrow) CRITICAL_SECTION;
    if (!m_section) return FALSE;
    InitializeCriticalSection(m_section);
    return TRUE;
}

void CCritSec::Destroy() {
    if (!m_section) return;
    DeleteCriticalSection(m_section);
    delete m_section;
    m_section = nullptr;
}

void CCritSec::Lock() {
    if (m_section) EnterCriticalSection(m_section);
}

void CCritSec::Unlock() {
    if (m_section) LeaveCriticalSection(m_section);
}

BOOL CCritSec::TryLock() { return m_section && TryEnterCriticalSection(m_section) ? TRUE : FALSE; }

BOOL HasTryEnterCriticalSection() { return TRUE; }
