/*
 * Takes MCI command strings from one thread and runs them in order on another. PostMciCommand
 * copies the text into a ring and sets an event; the loop in Run wakes on it, drains the ring
 * through Perform, then wakes the threads in WaitForDone. Perform counts the outcome and remembers
 * the alias of a successful open, so that Run can close it on its way out.
 */
#include "seqengine/MciCommandWorker.h"

#include <chrono>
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
        // A null handle is how PostMciCommand knows there is no worker and refuses the command.
        m_wake = nullptr;
    }
}

CMciCommandWorker::~CMciCommandWorker() {
    if (m_thread.joinable()) {
        m_stop.store(true, std::memory_order_release);
        SetEvent(m_wake);
        // The join comes before the handle is closed, because the thread may still be waiting on
        // it.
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
        // Leaves room for the terminator: 255 characters fit, a 256th refuses the whole command
        // rather than cutting it.
        if (n + 1 >= kTextChars) return FALSE;
        slot.text[n] = text[n];
    }
    if (n == 0 || !m_ring.Push(slot)) return FALSE;
    SetEvent(m_wake);
    return TRUE;
}

namespace {

std::u16string LowerWord(const std::u16string& s) {
    std::u16string out = s;
    for (char16_t& c : out)
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    return out;
}

// The alias an open command names, empty when none.
std::u16string OpenedAlias(const WCHAR* text) {
    // Quotes keep a name with spaces in one word: open "my song.wav" alias Snd gives four words
    // and the result snd, lowercased.
    std::vector<std::u16string> words;
    std::u16string word;
    bool quoted = false;
    for (const WCHAR* p = text;; ++p) {
        if (*p == u'"') quoted = !quoted;
        if (!*p || (!quoted && (*p == u' ' || *p == u'\t'))) {
            if (!word.empty()) words.push_back(LowerWord(word));
            word.clear();
            if (!*p) break;
        } else {
            word += *p;
        }
    }
    if (words.empty() || words[0] != u"open") return {};
    for (size_t i = 1; i + 1 < words.size(); ++i)
        if (words[i] == u"alias") return words[i + 1];
    return {};
}

}  // namespace

void CMciCommandWorker::Run() {
    while (!m_stop.load(std::memory_order_acquire)) {
        WaitForSingleObject(m_wake, INFINITE);
        m_ring.Drain([this](const Slot& slot) { Perform(slot); });
        // The counts change outside this lock. Taking it before the notify keeps a waiter from
        // missing the wake-up between its check and its sleep.
        std::lock_guard<std::mutex> lock(m_doneLock);
        m_doneChanged.notify_all();
    }
    // What is still queued at the end is not run; what the commands opened is closed.
    for (const std::u16string& alias : m_opened) mciSendStringW((u"close " + alias).c_str(), nullptr, 0, nullptr);
}

BOOL CMciCommandWorker::WaitForDone(unsigned count, DWORD timeoutMs) const {
    // The count is a total since the worker was made, refused commands included, not a number of
    // further commands.
    std::unique_lock<std::mutex> lock(m_doneLock);
    return m_doneChanged.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return GetDoneCount() >= count; })
               ? TRUE
               : FALSE;
}

void CMciCommandWorker::Perform(const Slot& slot) {
    const MCIERROR error = mciSendStringW(slot.text, nullptr, 0, nullptr);
    if (error == 0) {
        try {
            const std::u16string alias = OpenedAlias(slot.text);
            if (!alias.empty()) m_opened.push_back(alias);
        } catch (...) {
        }
        m_run.fetch_add(1, std::memory_order_acq_rel);
        return;
    }
    bool logged = false;
    for (const CSeq* project : m_loggedProjects) logged = logged || project == slot.project;
    if (!logged) {
        try {
            m_loggedProjects.push_back(slot.project);
        } catch (...) {
        }
        std::string narrow;
        for (const WCHAR* p = slot.text; *p; ++p) narrow += *p < 0x80 ? static_cast<char>(*p) : '?';
        LogClientPrintf(g_sequencerEngineLog.GetClient(), 1, "MCI command of the project refused (error %u): %hs",
                        static_cast<unsigned>(error), narrow.c_str());
    }
    m_refused.fetch_add(1, std::memory_order_acq_rel);
}
