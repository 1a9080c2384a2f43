#include "seqengine/MciCommandWorker.h"

#include <string>

#include "foundation/DebugLog.h"
#include "platform/mm/Mci.h"
#include "platform/win/Errors.h"
#include "platform/win/Sync.h"

CMciCommandWorker::CMciCommandWorker() {
    m_wake = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (!m_wake) return;
    try {
        m_thread = std::thread([this] { Run(); });
    } catch (...) {
        CloseHandle(m_wake);
        m_wake = nullptr;
    }
}

CMciCommandWorker::~CMciCommandWorker() {
    if (m_thread.joinable()) {
        m_stop.store(true, std::memory_order_release);
        SetEvent(m_wake);
        m_thread.join();
    }
    if (m_wake) CloseHandle(m_wake);
}

BOOL CMciCommandWorker::PostMciCommand(CSeq* project, LPCWSTR text) {
    if (!m_wake || !text) return FALSE;
    Slot slot;
    slot.project = project;
    int n = 0;
    for (; text[n]; ++n) {
        if (n + 1 >= kTextChars) return FALSE;
        slot.text[n] = text[n];
    }
    if (n == 0 || !m_ring.Push(slot)) return FALSE;
    SetEvent(m_wake);
    return TRUE;
}

void CMciCommandWorker::Run() {
    while (!m_stop.load(std::memory_order_acquire)) {
        WaitForSingleObject(m_wake, INFINITE);
        m_ring.Drain([this](const Slot& slot) { Perform(slot); });
    }
    // What is still queued at the end is not run.
}

void CMciCommandWorker::Perform(const Slot& slot) {
    const MCIERROR error = mciSendStringW(slot.text, nullptr, 0, nullptr);
    if (error == 0) {
        m_run.fetch_add(1, std::memory_order_acq_rel);
        return;
    }
    if (slot.project != m_loggedProject) {
        m_loggedProject = slot.project;
        std::string narrow;
        for (const WCHAR* p = slot.text; *p; ++p) narrow += *p < 0x80 ? static_cast<char>(*p) : '?';
        LogClientPrintf(g_sequencerEngineLog.GetClient(), 1, "MCI command of the project refused (error %u): %hs",
                        static_cast<unsigned>(error), narrow.c_str());
    }
    m_refused.fetch_add(1, std::memory_order_acq_rel);
}
