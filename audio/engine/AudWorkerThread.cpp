#include "audio/engine/AudWorkerThread.h"

#include <atomic>

#include "platform/win/Debug.h"
#include "platform/win/Sync.h"
#include "platform/win/Thread.h"

struct CAudWorkerThread::Shared {
    HANDLE wake = nullptr;
    HANDLE parked = nullptr;  // manual reset: set while the thread waits paused
    DWORD threadId = 0;       // set before the thread runs
    std::atomic<LONG> stop{0};
    std::atomic<LONG> paused{1};
    std::atomic<DWORD> timeout{20};
    IAudThreadClient* client = nullptr;

    ~Shared() {
        if (wake) CloseHandle(wake);
        if (parked) CloseHandle(parked);
    }
};

namespace {

DWORD WINAPI WorkerProc(LPVOID parameter) {
    auto* start = static_cast<std::shared_ptr<CAudWorkerThread::Shared>*>(parameter);
    std::shared_ptr<CAudWorkerThread::Shared> s = std::move(*start);
    delete start;
    IAudThreadClient* client = s->client;
    DWORD result = 0;
    if (s->stop.load()) return 0;
    for (;;) {
        DWORD wait;
        if (s->paused.load()) {
            SetEvent(s->parked);
            wait = WaitForSingleObject(s->wake, INFINITE);
        }
        else if (DWORD t = s->timeout.load())
            wait = WaitForSingleObject(s->wake, t);
        else
            wait = WAIT_TIMEOUT;
        if (wait != WAIT_OBJECT_0 && client) {
            // A timed-out or failed wait, or no wait at all.
            if (s->stop.load()) break;
            if (!s->paused.load()) result = client->Run();
        }
        if (s->stop.load()) break;
    }
    return result;
}

}  // namespace

CAudWorkerThread::CAudWorkerThread() : m_thread(nullptr), m_client(nullptr), m_timeout(20) { m_lock.Create(); }

CAudWorkerThread::~CAudWorkerThread() {
    if (m_thread) Stop();
    m_lock.Destroy();
}

void CAudWorkerThread::SetTimeout(DWORD milliseconds) {
    m_timeout = milliseconds;
    if (m_shared) m_shared->timeout.store(milliseconds);
}

DWORD CAudWorkerThread::GetTimeout() const { return m_timeout; }

BOOL CAudWorkerThread::Start() {
    if (m_thread) return FALSE;
    auto shared = std::make_shared<Shared>();
    shared->stop = 0;
    shared->paused = 1;
    shared->timeout = m_timeout;
    shared->client = m_client;
    shared->wake = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    shared->parked = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!shared->wake || !shared->parked) return FALSE;
    auto* arg = new std::shared_ptr<Shared>(shared);
    HANDLE thread = CreateThread(nullptr, 0, WorkerProc, arg, CREATE_SUSPENDED, &shared->threadId);
    if (!thread) {
        delete arg;
        return FALSE;
    }
    SetThreadPriority(thread, THREAD_PRIORITY_IDLE);
    m_shared = std::move(shared);
    m_thread = thread;
    ResumeThread(thread);
    return TRUE;
}

void CAudWorkerThread::Resume() {
    if (m_shared && m_shared->paused.load()) {
        m_shared->paused.store(0);
        SetEvent(m_shared->wake);
    }
}

void CAudWorkerThread::Pause() {
    if (m_shared && !m_shared->paused.load()) {
        ResetEvent(m_shared->parked);
        m_shared->paused.store(1);
        SetEvent(m_shared->wake);
    }
}

BOOL CAudWorkerThread::PauseAndWait() {
    if (!m_shared) return TRUE;
    Pause();
    if (GetCurrentThreadId() == m_shared->threadId) return TRUE;
    if (WaitForSingleObject(m_shared->parked, 3000) == WAIT_OBJECT_0) return TRUE;
    OutputDebugStringW(u"Audio worker thread did not pause within 3000 ms\n");
    return FALSE;
}

void CAudWorkerThread::RequestStop() {
    if (!m_thread) return;
    // Asked first: a pass ending between the two would otherwise start another.
    m_shared->stop.store(1);
    // A thread parked at idle priority would end only when a loaded machine has nothing else to
    // run: the little it has left to do runs at normal priority.
    if (GetThreadPriority(m_thread) < THREAD_PRIORITY_NORMAL) SetThreadPriority(m_thread, THREAD_PRIORITY_NORMAL);
    SetEvent(m_shared->wake);
}

BOOL CAudWorkerThread::Stop() {
    if (!m_thread) return TRUE;
    RequestStop();
    // Every client's Run returns once its owner has asked it to: the wait has no deadline, as a
    // thread left running would go on calling into a client being torn down.
    const BOOL ended = WaitForSingleObject(m_thread, INFINITE) == WAIT_OBJECT_0;
    if (!ended) OutputDebugStringW(u"Audio worker thread cannot be waited for; it is left to finish alone\n");
    CloseHandle(m_thread);
    m_thread = nullptr;
    m_shared.reset();  // a thread still running keeps its own reference
    return ended;
}
