#include "stretch/engine/BreakpointCurve.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cmath>
#include <cstring>

namespace stretch {

CBreakpointCurve::~CBreakpointCurve() { Release(); }

void CBreakpointCurve::Release() {
    if (m_mapping) munmap(m_mapping, m_mappingSize);
    m_mapping = nullptr;
    m_mappingSize = 0;
    m_points = nullptr;
    m_capacity = 0;
    m_count = 0;
}

// The table is whole pages straight from the system, its end against a guard page and a guard
// page before it: a read or write past either end faults at once in every build instead of
// reaching a neighbour, and the pages cost nothing until breakpoints reach them (the allocator
// would carve later tables of this size from its heap once the first was freed).
bool CBreakpointCurve::Reserve(int capacity) {
    Release();
    if (capacity <= 0) return false;
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    const size_t bytes = sizeof(Breakpoint) * static_cast<size_t>(capacity);
    const size_t pages = (bytes + page - 1) / page * page;
    const size_t total = pages + 2 * page;
    void* map = mmap(nullptr, total, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (map == MAP_FAILED) return false;
    char* base = static_cast<char*>(map);
    if (mprotect(base + page, pages, PROT_READ | PROT_WRITE) != 0) {
        munmap(map, total);
        return false;
    }
    m_mapping = map;
    m_mappingSize = total;
    m_points = reinterpret_cast<Breakpoint*>(base + page + (pages - bytes));
    m_capacity = capacity;
    return true;
}

int CBreakpointCurve::UpperBound(uint32_t x) const {
    int lo = 0, hi = m_count;
    while (lo < hi) {
        const int mid = lo + (hi - lo) / 2;
        if (m_points[mid].position > x) hi = mid;
        else lo = mid + 1;
    }
    return lo;
}

int CBreakpointCurve::Insert(uint32_t position, double value) {
    if (!m_points) return -1;
    const int i = UpperBound(position);
    if (i > 0 && m_points[i - 1].position == position) {
        m_points[i - 1].value = value;
        return 0;
    }
    // A run of equal values at the end needs only its first and last breakpoint.
    if (i == m_count && m_count >= 2 && m_points[m_count - 1].value == value && m_points[m_count - 2].value == value) {
        m_points[m_count - 1].position = position;
        return 0;
    }
    if (m_count >= m_capacity) return -1;
    std::memmove(m_points + i + 1, m_points + i, sizeof(Breakpoint) * (m_count - i));
    m_points[i] = Breakpoint{position, value};
    ++m_count;
    return 0;
}

double CBreakpointCurve::ValueAt(uint32_t x) const {
    if (x >= m_offset) x -= m_offset;
    const int i = UpperBound(x);
    if (i == 0) return 1.0;
    if (i == m_count) return m_points[m_count - 1].value;
    const Breakpoint& a = m_points[i - 1];
    const Breakpoint& b = m_points[i];
    const double z = m_points[i >= 2 ? i - 2 : 0].value;
    const double l = static_cast<double>(x - a.position) / static_cast<double>(b.position - a.position);
    switch (m_mode) {
    case kQuadratic:
        return b.value * l * (l + 1.0) / 2.0 + a.value * (l + 1.0) * (1.0 - l) - z * l * (1.0 - l) / 2.0;
    case kLinear:
        return a.value * (1.0 - l) + b.value * l;
    case kHold:
        return a.value;
    default: {
        const double c = 0.5 - 0.5 * std::cos(M_PI * l);
        return a.value * (1.0 - c) + b.value * c;
    }
    }
}

}  // namespace stretch
