// The surround linker's guard between list changes and the parameter calls (its own sources only).
#pragma once

#include "audio/dxframework/linker/SurroundLinker.h"

// The reader counts itself before it looks at m_busy, and the writer raises m_busy before it looks
// at the readers, so at least one sees the other. A reader that meets a change does not wait:
// Entered() is false and the caller must leave the lists alone.
class CSurroundLinker::ReadScope {
public:
    explicit ReadScope(const CSurroundLinker* linker) : m_linker(const_cast<CSurroundLinker*>(linker)) {
        if (m_linker->OnWriterThread()) {
            m_entered = true;
            return;
        }
        m_linker->m_readers.fetch_add(1);
        if (m_linker->m_busy.load() == 0) {
            m_entered = m_counted = true;
            return;
        }
        m_linker->m_readers.fetch_sub(1);
    }
    ~ReadScope() {
        if (m_counted) m_linker->m_readers.fetch_sub(1);
    }
    ReadScope(const ReadScope&) = delete;
    ReadScope& operator=(const ReadScope&) = delete;
    bool Entered() const { return m_entered; }

private:
    CSurroundLinker* m_linker;
    bool m_entered = false;
    bool m_counted = false;
};

// Scopes may nest on one thread; the outermost one clears m_writer. Do not open one under a
// counted ReadScope of the same thread, as the wait would never end.
class CSurroundLinker::WriteScope {
public:
    explicit WriteScope(CSurroundLinker* linker) : m_linker(linker) {
        if (m_linker->m_busy.fetch_add(1) == 0) m_linker->m_writer.store(std::this_thread::get_id());
        // Calls already inside finish before the lists change.
        while (m_linker->m_readers.load() != 0) std::this_thread::yield();
    }
    ~WriteScope() {
        if (m_linker->m_busy.load() == 1) m_linker->m_writer.store(std::thread::id());
        m_linker->m_busy.fetch_sub(1);
    }
    WriteScope(const WriteScope&) = delete;
    WriteScope& operator=(const WriteScope&) = delete;

private:
    CSurroundLinker* m_linker;
};

