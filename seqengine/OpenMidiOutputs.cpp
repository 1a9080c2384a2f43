/*
 * Keeps the opened outputs twice: an edit changes m_edited, then swaps a full copy of it into
 * m_table, where the look-ups read without seeing a half-made change.
 */
#include "seqengine/OpenMidiOutputs.h"

#include <memory>
#include <new>

void COpenMidiOutputs::Append(CMidiOutDev* dev) {
    m_edited.push_back(dev);
    Publish();
}

void COpenMidiOutputs::Clear() {
    m_edited.clear();
    Publish();
}

void COpenMidiOutputs::Publish() {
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

int COpenMidiOutputs::GetCount() {
    const CSwappedTable<List>::Reader list(m_table);
    return list ? static_cast<int>(list->size()) : 0;
}

CMidiOutDev* COpenMidiOutputs::GetAt(int port) {
    // The count and the element come from the same Reader, so the index stays inside the list even
    // if an edit swaps it meanwhile. With 3 devices, port 4 gives index 1.
    const CSwappedTable<List>::Reader list(m_table);
    const int count = list ? static_cast<int>(list->size()) : 0;
    return port >= 0 && count > 0 ? (*list.get())[static_cast<size_t>(port % count)] : nullptr;
}

int COpenMidiOutputs::IndexOf(CMidiOutDev* dev) {
    const CSwappedTable<List>::Reader list(m_table);
    if (!list || !dev) return -1;
    for (size_t i = 0; i < list->size(); ++i)
        if ((*list.get())[i] == dev) return static_cast<int>(i);
    return -1;
}
