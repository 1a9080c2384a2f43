// Overlapped transfers: a small pool of I/O threads runs queued reads and writes, so a caller
// that starts several (one per recorded file) has them all in flight at once.
#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/win/Errors.h"
#include "platform/win/FileIo.h"
#include "platform/win/FileObject.h"
#include "platform/win/Sync.h"
#include "platform/win/Thread.h"

namespace {

// One queued transfer. The shared pointer keeps the file object alive while the request waits or
// runs, but buffer and overlapped are plain pointers: the caller must keep both valid until the
// record's status stops being pending.
struct IoRequest {
    std::shared_ptr<talvo::win::FileObject> file;
    bool writing;
    char* buffer;
    DWORD count;
    unsigned long long offset;
    OVERLAPPED* overlapped;
    DWORD thread;
};

class IoPool {
public:
    static IoPool& Get() {
        static IoPool pool;
        return pool;
    }

    void Queue(IoRequest request) {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The threads start with the first request, under the lock, so two first callers cannot
        // both start them.
        if (m_threads.empty())
            for (int i = 0; i < kThreads; ++i) m_threads.emplace_back([this] { Run(); });
        m_queue.push_back(std::move(request));
        m_work.notify_one();
    }

    // The requests still waiting that match; they end as cancelled.
    int Cancel(const talvo::win::FileObject* file, const OVERLAPPED* overlapped, bool thisThreadOnly) {
        // Matches are copied out and completed after the lock is released, because Complete takes
        // m_mutex itself and would deadlock here. A request that a thread has already popped is
        // not found and runs to its end.
        std::vector<IoRequest> cancelled;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            const DWORD me = GetCurrentThreadId();
            auto match = [&](const IoRequest& r) {
                return r.file.get() == file && (!overlapped || r.overlapped == overlapped) &&
                       (!thisThreadOnly || r.thread == me);
            };
            for (auto& r : m_queue)
                if (match(r)) cancelled.push_back(r);
            m_queue.erase(std::remove_if(m_queue.begin(), m_queue.end(), match), m_queue.end());
        }
        for (auto& r : cancelled) Complete(r.overlapped, 0, ERROR_OPERATION_ABORTED);
        return static_cast<int>(cancelled.size());
    }

    // Waits until the record's transfer has ended.
    void WaitFor(const OVERLAPPED* overlapped) {
        // Complete stores the status under this same mutex, so it cannot change between the check
        // and the sleep, and no wakeup is lost.
        std::unique_lock<std::mutex> lock(m_mutex);
        m_done.wait(lock, [&] { return HasOverlappedIoCompleted(overlapped); });
    }

private:
    // With twelve transfers queued at once, eight can run while four wait, and only those four can
    // still be cancelled. Requests start in queue order but may end in any order.
    static constexpr int kThreads = 8;

    ~IoPool() {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stopping = true;
            m_work.notify_all();
        }
        for (auto& t : m_threads) t.join();
    }

    void Run() {
        for (;;) {
            IoRequest r;
            {
                std::unique_lock<std::mutex> lock(m_mutex);
                m_work.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
                // Stopping alone does not end a thread: it leaves once the queue is empty too, so
                // requests still queued at shutdown are carried out before the join.
                if (m_queue.empty()) return;
                r = std::move(m_queue.front());
                m_queue.pop_front();
            }
            DWORD done = 0;
            DWORD error = talvo::win::TransferAt(*r.file, r.writing, r.buffer, r.count, r.offset, &done);
            // The pool gives up its hold on the file before the caller can see the transfer as
            // ended.
            r.file.reset();
            Complete(r.overlapped, done, error);
        }
    }

    // The event is set before the status is stored, and the record is not touched afterwards:
    // a caller that sees the status may reuse or free the record at once.
    void Complete(OVERLAPPED* overlapped, DWORD done, DWORD error) {
        HANDLE event = overlapped->hEvent;
        overlapped->InternalHigh = done;
        if (event) SetEvent(event);
        std::lock_guard<std::mutex> lock(m_mutex);
        __atomic_store_n(&overlapped->Internal, talvo::win::OverlappedStatus(error), __ATOMIC_RELEASE);
        m_done.notify_all();
    }

    // Guards the queue, the stop flag and the starting of threads; final statuses are also stored
    // under it, for WaitFor.
    std::mutex m_mutex;
    std::condition_variable m_work, m_done;
    std::deque<IoRequest> m_queue;
    std::vector<std::thread> m_threads;
    bool m_stopping = false;
};

BOOL FailWith(DWORD error) {
    SetLastError(error);
    return FALSE;
}

}  // namespace

bool talvo::win::QueueOverlappedTransfer(std::shared_ptr<FileObject> file, bool writing, char* buffer, DWORD count,
                                         unsigned long long offset, OVERLAPPED* overlapped) {
    if (overlapped->hEvent && !ResetEvent(overlapped->hEvent)) return false;
    overlapped->InternalHigh = 0;
    // The record must be pending before it is queued: a pool thread may finish it before Queue
    // returns, and a later store would overwrite the result and leave waiters stuck.
    __atomic_store_n(&overlapped->Internal, static_cast<ULONG_PTR>(STATUS_PENDING), __ATOMIC_RELEASE);
    IoPool::Get().Queue(IoRequest{std::move(file), writing, buffer, count, offset, overlapped, GetCurrentThreadId()});
    return true;
}

bool talvo::win::IsUnbufferedFile(HANDLE file) {
    auto f = LookupFileObject(file);
    return f && f->m_unbuffered.load();
}

BOOL GetOverlappedResult(HANDLE file, LPOVERLAPPED overlapped, LPDWORD bytesTransferred, BOOL wait) {
    if (!talvo::win::LookupFileObject(file)) return FALSE;
    if (!overlapped) return FailWith(ERROR_INVALID_PARAMETER);
    if (!HasOverlappedIoCompleted(overlapped)) {
        if (!wait) return FailWith(ERROR_IO_INCOMPLETE);
        IoPool::Get().WaitFor(overlapped);
    }
    // The count is handed out for failed transfers too: a cancelled one gives 0 bytes and
    // ERROR_OPERATION_ABORTED.
    if (bytesTransferred) *bytesTransferred = static_cast<DWORD>(overlapped->InternalHigh);
    DWORD error = talvo::win::OverlappedError(__atomic_load_n(&overlapped->Internal, __ATOMIC_ACQUIRE));
    return error ? FailWith(error) : TRUE;
}

BOOL CancelIo(HANDLE file) {
    auto f = talvo::win::LookupFileObject(file);
    if (!f) return FALSE;
    // Takes back just the calling thread's waiting requests, and succeeds even when there were
    // none.
    IoPool::Get().Cancel(f.get(), nullptr, true);
    return TRUE;
}

BOOL CancelIoEx(HANDLE file, LPOVERLAPPED overlapped) {
    auto f = talvo::win::LookupFileObject(file);
    if (!f) return FALSE;
    // A null record matches all of the file's waiting requests, whichever thread queued them.
    if (IoPool::Get().Cancel(f.get(), overlapped, false) == 0) return FailWith(ERROR_NOT_FOUND);
    return TRUE;
}
