#pragma once
// One engine parameter (time ratio, pitch factor or formant scale) as a function of the input
// frame position: sorted (position, value) breakpoints read back with one of four interpolations.
#include <cstddef>
#include <cstdint>

namespace stretch {

class CBreakpointCurve {
public:
    static constexpr int kDefaultCapacity = 655360;
    static constexpr int kQuadratic = 401;
    static constexpr int kLinear = 402;
    static constexpr int kHold = 403;  // anything else: raised cosine

    CBreakpointCurve() = default;
    ~CBreakpointCurve();
    CBreakpointCurve(const CBreakpointCurve&) = delete;
    CBreakpointCurve& operator=(const CBreakpointCurve&) = delete;

    // Allocates the table once, so that inserting never allocates; false when it cannot.
    bool Reserve(int capacity = kDefaultCapacity);
    // 0; -1 when the curve is full or has no table. A position already there gets the new value.
    // A value that only extends a run of equal values at the end moves the run's end instead of
    // adding a breakpoint, which reads back the same everywhere.
    int Insert(uint32_t position, double value);
    double ValueAt(uint32_t position) const;
    void Clear() { m_count = 0; }

    void SetMode(int mode) { m_mode = mode; }
    int Mode() const { return m_mode; }
    void SetOffset(uint32_t offset) { m_offset = offset; }
    uint32_t Offset() const { return m_offset; }
    int Count() const { return m_count; }
    int Capacity() const { return m_capacity; }
    uint32_t PositionAt(int i) const { return m_points[i].position; }

private:
    // Packed: each curve holds its whole capacity from set-up on, and the padding was a quarter
    // of it.
    struct __attribute__((packed)) Breakpoint {
        uint32_t position;
        double value;
    };
    static_assert(sizeof(Breakpoint) == 12);
    int UpperBound(uint32_t x) const;  // the first breakpoint after x
    void Release();

    void* m_mapping = nullptr;  // the table's pages and their guard pages
    size_t m_mappingSize = 0;
    Breakpoint* m_points = nullptr;
    int m_capacity = 0;
    int m_count = 0;
    int m_mode = 0;
    uint32_t m_offset = 0;
};

}  // namespace stretch
