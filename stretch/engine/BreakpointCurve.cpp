#include "stretch/engine/BreakpointCurve.h"

#include <cmath>
#include <cstring>
#include <new>

namespace stretch {

CBreakpointCurve::~CBreakpointCurve() { delete[] m_points; }

bool CBreakpointCurve::Reserve(int capacity) {
    delete[] m_points;
    m_points = nullptr;
    m_capacity = 0;
    m_count = 0;
    if (capacity <= 0) return false;
    m_points = new (std::nothrow) Breakpoint[capacity];
    if (!m_points) return false;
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
