// The hardware devices of one direction an engine has opened, in port order. The editing thread
// opens and closes them; the play thread, the MIDI timer pass and the input thread resolve ports
// through them without a lock or an allocation: each edit swaps in a whole new list.
#pragma once

#include <memory>
#include <new>
#include <vector>

#include "platform/win/Types.h"
#include "seqengine/SwappedTable.h"

template <class Dev>
class COpenMidiDevices {
public:
    COpenMidiDevices() = default;
    COpenMidiDevices(const COpenMidiDevices&) = delete;
    COpenMidiDevices& operator=(const COpenMidiDevices&) = delete;

    // Editing thread (one at a time).
    void Append(Dev* dev) {
        m_edited.push_back(dev);
        Publish();
    }
    void Remove(Dev* dev) {
        std::erase(m_edited, dev);
        Publish();
    }
    void Clear() {
        m_edited.clear();
        Publish();
    }

    // Any thread.
    int GetCount() {
        const typename CSwappedTable<List>::Reader list(m_table);
        return list ? static_cast<int>(list->size()) : 0;
    }
    // The port modulo the count: a port past the opened devices wraps onto them, so a project made
    // with more devices than this machine has still plays. Null for a negative port or none open.
    Dev* GetAt(int port) {
        const typename CSwappedTable<List>::Reader list(m_table);
        const int count = list ? static_cast<int>(list->size()) : 0;
        return port >= 0 && count > 0 ? (*list.get())[static_cast<size_t>(port % count)] : nullptr;
    }
    int IndexOf(Dev* dev) {
        const typename CSwappedTable<List>::Reader list(m_table);
        if (!list || !dev) return -1;
        for (size_t i = 0; i < list->size(); ++i)
            if ((*list.get())[i] == dev) return static_cast<int>(i);
        return -1;
    }
    // A look-up on any thread that holds the list in force while it lives: no lock, no
    // allocation. Keep it no longer than one message; WaitForReaders waits for it.
    class Held {
    public:
        explicit Held(COpenMidiDevices& owner) : m_list(owner.m_table) {}
        Held(const Held&) = delete;
        Held& operator=(const Held&) = delete;
        size_t Count() const { return m_list ? m_list->size() : 0; }
        Dev* At(size_t i) const { return (*m_list.get())[i]; }

    private:
        typename CSwappedTable<std::vector<Dev*>>::Reader m_list;
    };
    // Editing thread, after an edit: returns once no look-up holds a list from before it, so a
    // device taken out may be freed.
    void WaitForReaders() { m_table.WaitForReaders(); }

    // The list in force, whole (one step of any edit); editing side, since it allocates.
    std::vector<Dev*> GetDevices() {
        const typename CSwappedTable<List>::Reader list(m_table);
        return list ? *list.get() : std::vector<Dev*>();
    }

private:
    typedef std::vector<Dev*> List;
    void Publish() {
        // Short of memory the readers keep the list before the edit.
        std::unique_ptr<List> next(new (std::nothrow) List);
        if (!next) return;
        try {
            *next = m_edited;
        } catch (const std::bad_alloc&) {
            return;
        }
        m_table.Publish(std::move(next));
    }

    List m_edited;  // the editing thread's copy
    CSwappedTable<List> m_table;
};
