#pragma once
// Period-synchronous grain placement for one frequency band: between calls the band's read
// position advances by one output hop, then jumps by a whole number of signal periods toward the
// ideal input position. CBandFilter isolates the band before the period search.
#include <vector>

#include <algorithm>

#include "stretch/engine/Fft.h"
#include "stretch/engine/FormantShifter.h"
#include "stretch/engine/ZeroedBuffer.h"

namespace stretch {

class CBandFilter {
public:
    // Bands whose bins all lie below this are filtered by sums over their bins alone.
    static constexpr int kPrunedBins = 64;

    // 0; -4 for a rate that is not above 0; -1 out of memory. Blocks of up to maxCount samples
    // can then be filtered without allocating.
    int Init(float sampleRate, int maxCount = 1 << 15);
    int FrameLength() const { return m_K; }
    // Filters count (a power of two) samples to the band lo..hi Hz. in holds max(count, K)
    // samples and is windowed in place; out holds count + K/2. The band comes out at half level.
    // A count above the one given to Init leaves out zero. With result set, the count filtered
    // samples go there (it may be in) and out is left as work space.
    void Filter(float* in, float* out, int count, float lo, float hi, double ratio, float* result = nullptr);

private:
    // DST-I of K points of x times scale (x[0] taken as 0) into v, which may be x; twice gives
    // K/2 times the values.
    void SineTransform(const float* x, float scale, float* v);
    // The same transform's bins kb..ke-1 of v alone into bins (ke <= kPrunedBins), and back: v's
    // K values from those bins, the rest taken as zero. Each works out ke - kb sums of K/2
    // products, which for a band of few bins takes less time than the whole transform.
    void SineBins(const float* v, int kb, int ke, float* bins);
    void FromSineBins(const float* bins, int kb, int ke, float* v);

    float m_rate = 0;
    int m_K = 0;
    CFft m_fft;  // K / 2 points: the sine transform's K real values packed in pairs
    ZeroedBuffer<float> m_work, m_complex, m_window;
    ZeroedBuffer<float> m_mirror;  // a band's bins while they are summed
    // sin(pi j / K) for j < K, then cos and sin of 2 pi k / K for k < K / 2
    ZeroedBuffer<float> m_rotation;
    ZeroedBuffer<float> m_hamming;   // for the last count filtered
    ZeroedBuffer<float> m_hammingInverse;  // its reciprocals, which undo it
    int m_hammingCount = 0;
    // sin(pi j k / K) for j < K/2 in rows k < kPrunedBins, shared by the filters of one K; null
    // where it could not be made, which leaves every band to the transforms.
    const float* m_sines = nullptr;
};

class CBandStretcher {
public:
    // 0; -4 for bad arguments; -1 out of memory.
    int Init(int qualityCode, int channels, float sampleRate);

    // Places the band's next grain: reads the first frameLength samples of slots[c] (each
    // holding at least 3 x int(rs x 4096) floats, filtered in place when filter is set), moves
    // position, writes the grain length. 0; -3 when the band filter is missing; -4 for a frame
    // longer than the slots.
    int Locate(double ratio, int frameLength, float* const* slots, int* position, float lo, float hi, bool filter,
               int* grainLength);
    // A new start: the target counts from it, so it starts again at 0 (at the start's own value it
    // would send the next grain as far again past the start).
    void SetPosition(int position) {
        m_target = 0.0;
        m_start = position;
    }
    // The slot floats a placement with this frame length reads: its power-of-two block, or the
    // band filter's frame where that is longer.
    int Reach(int frameLength) const { return std::max(RoundToPowerOfTwo(frameLength), m_filter.FrameLength()); }
    double Target() const { return m_target; }
    int Grain() const { return m_grain; }
    int JumpThreshold() const { return m_jump; }
    int LastPeriod() const { return m_period; }
    int SlotCapacity() const { return m_slotCapacity; }

private:
    int Decimation(float hi) const;

    int m_code = 0;
    int m_channels = 0;
    float m_rate = 0;
    float m_rs = 0;
    int m_grain = 0;
    int m_jump = 0;
    int m_slotCapacity = 0;
    double m_target = 0;
    int m_start = 0;
    int m_period = 0;
    int m_lag = 0;  // the last period search's lag, in decimated samples
    static constexpr int kBoundRest = 8;
    // Searches left before the period search's fine and coarse bounds are tried again.
    int m_fineRest = 0, m_coarseRest = 0;
    bool m_haveFilter = false;
    CBandFilter m_filter;
    ZeroedBuffer<float> m_scratch, m_filtered, m_blockSums;
};

}  // namespace stretch
