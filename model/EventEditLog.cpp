/*
 * Records edited index spans in a ring of sixteen slots, numbering edits from one shared counter
 * that starts at 1.
 */
#include "model/EventEditLog.h"

#include <algorithm>
#include <atomic>

namespace {

uint64_t NextEdit() {
    static std::atomic<uint64_t> count{0};
    return count.fetch_add(1, std::memory_order_relaxed) + 1;
}

}  // namespace

CEventEditLog::CEventEditLog() : m_last(NextEdit()), m_lost(m_last) {}

void CEventEditLog::Note(LONG first, LONG tail, LONG count) {
    Span& slot = m_spans[m_next];
    // Overwriting a used slot loses its edit, so Since refuses readers older than that number.
    if (slot.edit) m_lost = slot.edit;
    count = std::max<LONG>(0, count);
    first = std::clamp<LONG>(first, 0, count);
    slot = Span{NextEdit(), first, std::clamp<LONG>(tail, 0, count - first), count};
    m_last = slot.edit;
    m_next = (m_next + 1) % kSpans;
}
