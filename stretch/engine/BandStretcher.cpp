#include "stretch/engine/BandStretcher.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <new>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

#include "stretch/engine/FastMath.h"
#include "stretch/engine/FormantShifter.h"

namespace stretch {

namespace {

// The longest block of the period search's bounds.
constexpr int kMaxBlock = 64;
// Lags go through the bounds 32 at a time and through their exact sums kGroup at a time.
constexpr int kChunk = 32;
constexpr int kGroup = 4;
// Eight neighbouring lags with at least this many left go through their sums side by side.
constexpr int kWindowLags = 5;

// The places past a the search reads: lags below e reach 2e, the bounds' vector loads and block
// sums a chunk and two blocks beyond.
inline int SearchReach(int e) { return 2 * e + kChunk + 2 * kMaxBlock; }

// Floats the search's work area holds for lags below e.
inline int SearchWork(int e) { return e + 2 * kChunk + 3 * SearchReach(e); }

// Eight floats: one register with 256-bit vectors, two otherwise, the same sums either way. Never
// passed or returned by value, which would depend on the vector width.
typedef float Lanes8 __attribute__((vector_size(32)));
typedef int Bits8 __attribute__((vector_size(32)));

// Loads and stores by reference, which inlined never depend on the vector width.
inline __attribute__((always_inline)) void LoadLanes(Lanes8& v, const float* p) { std::memcpy(&v, p, sizeof v); }

// sum += |x - p[0..7]|, the sign bit cleared as fabs does.
inline __attribute__((always_inline)) void AddDistance(Lanes8& sum, const Lanes8& x, const float* p) {
    Lanes8 y;
    std::memcpy(&y, p, sizeof y);
    const Bits8 magnitude = {0x7fffffff, 0x7fffffff, 0x7fffffff, 0x7fffffff,
                             0x7fffffff, 0x7fffffff, 0x7fffffff, 0x7fffffff};
    sum += reinterpret_cast<Lanes8>(reinterpret_cast<Bits8>(x - y) & magnitude);
}

// A bound below sum |s[k] - s[k + j]| over a <= k < e for every lag j from sums of `block`
// neighbours: |sum x - sum y| is at most sum |x - y|, so the blocks' differences, a block-th of
// the work, rule out most lags. Each lane of a register holds one lag, so 32 lags take one pass
// over the blocks.
class BlockBound {
public:
    // sums[i] is the sum of the block from a + i on; magnitude the sum of |s| over a <= k < 2e.
    void Set(const float* sums, int a, int e, int block, double magnitude, double slack) {
        m_sums = sums;
        m_block = block;
        m_blocks = block > 1 ? std::max(e - a, 0) / block : 0;
        m_slack = slack;
        m_thresholdOf = -1.0;
        // Each stored sum of 2^m terms is within m x 2^-24 of its terms' magnitudes, and a lag's
        // blocks cover each sample at most twice; the lanes' float sums of the blocks' differences
        // are within (blocks + 1) x 2^-24 of their value.
        m_absolute = 2.0 * block * magnitude * 0x1p-22;
        m_relative = 1.0 + (m_blocks + 16) * 0x1p-24;
    }
    bool Active() const { return m_blocks > 0; }
    // The bounds of lags j .. j + 31 into out, four registers side by side so that their additions
    // overlap; each lane adds its blocks in order.
    void Totals(int j, float* out) const {
        Lanes8 t0 = {}, t1 = {}, t2 = {}, t3 = {};
        const float* other = m_sums + j;
        for (int b = 0; b < m_blocks; ++b) {
            const float own = m_sums[b * m_block];
            const Lanes8 x = {own, own, own, own, own, own, own, own};
            const float* o = other + b * m_block;
            AddDistance(t0, x, o);
            AddDistance(t1, x, o + 8);
            AddDistance(t2, x, o + 16);
            AddDistance(t3, x, o + 24);
        }
        std::memcpy(out, &t0, sizeof t0);
        std::memcpy(out + 8, &t1, sizeof t1);
        std::memcpy(out + 16, &t2, sizeof t2);
        std::memcpy(out + 24, &t3, sizeof t3);
    }
    // Totals of lags j .. j + 63 by the multiply-add units beside the adders (x - 1 y is x - y),
    // eight registers side by side; the same values. Only where HasFusedUnits.
    void TotalsFused(int j, float* out) const;
    // Whether a lag whose bound is total, loosened by its rounding, passes limit: then its exact
    // sum, and the search's float sum of it, pass it too.
    bool Excludes(float total, double limit) {
        if (limit != m_thresholdOf) {
            m_threshold = (limit / m_slack + m_absolute) * m_relative;
            m_thresholdOf = limit;
        }
        return static_cast<double>(total) > m_threshold;
    }
    // The lags among the count (up to 32) whose bounds in totals rule them out, as bits: a float
    // is above the threshold exactly when it is above the greatest float not above it, so one
    // float comparison a lag decides as Excludes does.
    uint32_t Excluded(const float* totals, int count, double limit) {
        Excludes(0.0f, limit);
        float below = static_cast<float>(m_threshold);
        if (static_cast<double>(below) > m_threshold) below = std::nextafter(below, -HUGE_VALF);
        uint32_t bits = 0;
        for (int l = 0; l < count; ++l) bits |= static_cast<uint32_t>(totals[l] > below) << l;
        return bits;
    }

private:
    const float* m_sums = nullptr;
    int m_block = 1, m_blocks = 0;
    double m_slack = 1.0, m_absolute = 0.0, m_relative = 1.0, m_threshold = 0.0, m_thresholdOf = -1.0;
};

// Sums of |s[k] - s[k + j]| over a <= k < e for the count (up to kGroup) lags, in runs of 64
// differences with eight float lanes a lag, each run's lanes added to the lag's double sum in
// order: the same sums as one lag at a time, with the loads of s[k] shared. A lag whose sum
// passes limit after a run cannot win; it stops there and comes out as HUGE_VAL.
inline __attribute__((always_inline)) void ExactSums(const float* s, int a, int e, const int* lags, int count,
                                                     double limit, double* out) {
    double sum[kGroup] = {};
    bool alive[kGroup];
    int j[kGroup];
    for (int g = 0; g < kGroup; ++g) {
        alive[g] = g < count;
        j[g] = lags[g < count ? g : 0];
    }
    int live = count;
    for (int k = a; k < e && live > 0;) {
        const int end = std::min(e, k + 64);
        Lanes8 l[kGroup] = {};
        int i = k;
        for (; i + 8 <= end; i += 8) {
            Lanes8 x;
            std::memcpy(&x, s + i, sizeof x);
            for (int g = 0; g < kGroup; ++g) AddDistance(l[g], x, s + i + j[g]);
        }
        for (; i < end; ++i)
            for (int g = 0; g < kGroup; ++g) l[g][0] += std::fabs(s[i] - s[i + j[g]]);
        for (int g = 0; g < kGroup; ++g) {
            if (!alive[g]) continue;
            double t = sum[g];
            for (int m = 0; m < 8; ++m) t += l[g][m];
            sum[g] = t;
        }
        k = end;
        if (k < e)
            for (int g = 0; g < kGroup; ++g)
                if (alive[g] && sum[g] > limit) {
                    alive[g] = false;
                    --live;
                }
    }
    for (int g = 0; g < count; ++g) out[g] = alive[g] ? sum[g] : HUGE_VAL;
}

// The same sums for the eight neighbouring lags j0 .. j0 + 7 at once. ExactSums' lane m of a lag
// adds the places k of a run with k - start = m mod 8; here register m holds those sums for all
// eight lags, lane g for lag j0 + g, so that the eight values s[k + j0 + g] are one load. Each
// lane adds the same terms in the same order as ExactSums, and the runs go into the double sums
// lane by lane too; a lane whose sum passes limit after a run comes out as HUGE_VAL. s is read up
// to e + j0 + 7.
inline __attribute__((always_inline)) void WindowSums(const float* s, int a, int e, int j0, double limit,
                                                      double* out) {
    typedef double Doubles4 __attribute__((vector_size(32)));
    // The sums, and those before the last run: a sum that passed limit after a run still passes
    // it after the next one (its terms are not negative), so a lane that passed it at some run
    // before the last is one that had passed it before the last.
    Doubles4 low = {}, high = {}, lowBefore = {}, highBefore = {};
    const float* y = s + j0;
    for (int k = a; k < e;) {
        const int end = std::min(e, k + 64);
        // Named registers: an array of them would be kept in memory.
        Lanes8 l0 = {}, l1 = {}, l2 = {}, l3 = {}, l4 = {}, l5 = {}, l6 = {}, l7 = {};
        const auto add = [&](Lanes8& sum, int i) {
            const float v = s[i];
            const Lanes8 x = {v, v, v, v, v, v, v, v};
            AddDistance(sum, x, y + i);
        };
        int i = k;
        for (; i + 8 <= end; i += 8) {
            add(l0, i);
            add(l1, i + 1);
            add(l2, i + 2);
            add(l3, i + 3);
            add(l4, i + 4);
            add(l5, i + 5);
            add(l6, i + 6);
            add(l7, i + 7);
        }
        for (; i < end; ++i) add(l0, i);
        lowBefore = low;
        highBefore = high;
        const auto fold = [&](const Lanes8& run) {
            low += __builtin_convertvector(__builtin_shufflevector(run, run, 0, 1, 2, 3), Doubles4);
            high += __builtin_convertvector(__builtin_shufflevector(run, run, 4, 5, 6, 7), Doubles4);
        };
        fold(l0);
        fold(l1);
        fold(l2);
        fold(l3);
        fold(l4);
        fold(l5);
        fold(l6);
        fold(l7);
        k = end;
        // Once every lane has passed limit none can win: the rest is not summed. Most often the
        // first lane tells that some has not.
        if (k < e) {
            const Doubles4 least = low < high ? low : high;
            if (least[0] > limit && least[1] > limit && least[2] > limit && least[3] > limit) {
                for (int g = 0; g < 8; ++g) out[g] = HUGE_VAL;
                return;
            }
        }
    }
    for (int g = 0; g < 4; ++g) {
        out[g] = lowBefore[g] > limit ? HUGE_VAL : low[g];
        out[g + 4] = highBefore[g] > limit ? HUGE_VAL : high[g];
    }
}

#if defined(__x86_64__) && defined(__GNUC__)
// WindowSums with the differences and the sums of the runs taken as x - 1 y and d + 1 t by the
// multiply-add units: a product with 1 is exact and the one rounding of the sum is the plain
// difference's or sum's, so the values are the same bits, while the additions are shared out
// between both kinds of unit. Only where the processor has them.
#define STRETCH_FUSED __attribute__((target("avx2,fma")))

STRETCH_FUSED inline __attribute__((always_inline)) void AddDistanceFused(__m256& sum, const float* x, const float* y) {
    const __m256 d = _mm256_fnmadd_ps(_mm256_loadu_ps(y), _mm256_set1_ps(1.0f), _mm256_set1_ps(*x));
    sum = _mm256_add_ps(sum, _mm256_and_ps(d, _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff))));
}

STRETCH_FUSED inline __attribute__((always_inline)) void FoldFused(__m256d& low, __m256d& high, __m256 run) {
    const __m256d one = _mm256_set1_pd(1.0);
    low = _mm256_fmadd_pd(_mm256_cvtps_pd(_mm256_castps256_ps128(run)), one, low);
    high = _mm256_fmadd_pd(_mm256_cvtps_pd(_mm256_extractf128_ps(run, 1)), one, high);
}

STRETCH_FUSED void WindowSumsFused(const float* s, int a, int e, int j0, double limit,
                                                         double* out) {
    __m256d low = _mm256_setzero_pd(), high = low, lowBefore = low, highBefore = low;
    const float* y = s + j0;
    for (int k = a; k < e;) {
        const int end = std::min(e, k + 64);
        __m256 l0 = _mm256_setzero_ps(), l1 = l0, l2 = l0, l3 = l0, l4 = l0, l5 = l0, l6 = l0, l7 = l0;
        int i = k;
        for (; i + 8 <= end; i += 8) {
            AddDistanceFused(l0, s + i, y + i);
            AddDistanceFused(l1, s + i + 1, y + i + 1);
            AddDistanceFused(l2, s + i + 2, y + i + 2);
            AddDistanceFused(l3, s + i + 3, y + i + 3);
            AddDistanceFused(l4, s + i + 4, y + i + 4);
            AddDistanceFused(l5, s + i + 5, y + i + 5);
            AddDistanceFused(l6, s + i + 6, y + i + 6);
            AddDistanceFused(l7, s + i + 7, y + i + 7);
        }
        for (; i < end; ++i) AddDistanceFused(l0, s + i, y + i);
        lowBefore = low;
        highBefore = high;
        for (__m256 run : {l0, l1, l2, l3, l4, l5, l6, l7}) FoldFused(low, high, run);
        k = end;
        if (k < e) {
            const __m256d bound = _mm256_set1_pd(limit);
            const int over = _mm256_movemask_pd(_mm256_cmp_pd(low, bound, _CMP_GT_OQ)) &
                             _mm256_movemask_pd(_mm256_cmp_pd(high, bound, _CMP_GT_OQ));
            if (over == 0xf) {
                for (int g = 0; g < 8; ++g) out[g] = HUGE_VAL;
                return;
            }
        }
    }
    double sums[8], before[8];
    _mm256_storeu_pd(sums, low);
    _mm256_storeu_pd(sums + 4, high);
    _mm256_storeu_pd(before, lowBefore);
    _mm256_storeu_pd(before + 4, highBefore);
    for (int g = 0; g < 8; ++g) out[g] = before[g] > limit ? HUGE_VAL : sums[g];
}

STRETCH_FUSED void BlockBound::TotalsFused(int j, float* out) const {
    __m256 t0 = _mm256_setzero_ps(), t1 = t0, t2 = t0, t3 = t0, t4 = t0, t5 = t0, t6 = t0, t7 = t0;
    const float* other = m_sums + j;
    for (int b = 0; b < m_blocks; ++b) {
        const float* own = m_sums + b * m_block;
        const float* o = other + b * m_block;
        AddDistanceFused(t0, own, o);
        AddDistanceFused(t1, own, o + 8);
        AddDistanceFused(t2, own, o + 16);
        AddDistanceFused(t3, own, o + 24);
        AddDistanceFused(t4, own, o + 32);
        AddDistanceFused(t5, own, o + 40);
        AddDistanceFused(t6, own, o + 48);
        AddDistanceFused(t7, own, o + 56);
    }
    _mm256_storeu_ps(out, t0);
    _mm256_storeu_ps(out + 8, t1);
    _mm256_storeu_ps(out + 16, t2);
    _mm256_storeu_ps(out + 24, t3);
    _mm256_storeu_ps(out + 32, t4);
    _mm256_storeu_ps(out + 40, t5);
    _mm256_storeu_ps(out + 48, t6);
    _mm256_storeu_ps(out + 56, t7);
}

#undef STRETCH_FUSED

bool HasFusedUnits() {
    static const bool has = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    return has;
}
#else
void WindowSumsFused(const float*, int, int, int, double, double*) {}
void BlockBound::TotalsFused(int, float*) const {}
bool HasFusedUnits() { return false; }
#endif

struct BoundUse {
    int coarseTried = 0, coarseExcluded = 0, fineTried = 0, fineExcluded = 0;
};

// The first lag a <= j < e of least sum of |s[k] - s[k + j]| over a <= k < e. s is read up to
// a + SearchReach(e); work holds SearchWork(e) floats. The seed (the last call's lag) and then the
// lag of least coarse bound are summed first: between them they usually come close to the least
// sum, so that the bounds rule out most other lags and the rest stop after a run or two. A lag is
// only ever ruled out when its exact sum is above one already found, and ties go to the first
// lag, so the order of the sums does not change the lag found. The wider build where the
// processor has it adds in the same order and finds the same lag. The blocks (up to kMaxBlock; 1
// or one not below the coarse block for none) are those of the two bounds; without useCoarse the
// coarse bound is left out and the fine one stays. use counts the lags each bound was worked out
// for and those it ruled out.
STRETCH_WIDE_CLONES
int SearchLag(const float* s, int a, int e, int seed, int coarseBlock, int fineBlock, bool useCoarse, float* work,
              BoundUse* use) {
    int lag = 0;
    double best = 1e10;
    const auto take = [&](int j, double sum) __attribute__((always_inline)) {
        if (sum < best || (sum == best && j < lag)) {
            best = sum;
            lag = j;
        }
    };
    // Inlined, so that the wider build's sums are wide too.
    const auto sumAndTake = [&](const int* lags, int count, double limit) __attribute__((always_inline)) {
        double sums[kGroup];
        ExactSums(s, a, e, lags, count, limit, sums);
        for (int g = 0; g < count; ++g) take(lags[g], sums[g]);
    };
    if (seed >= a && seed < e) sumAndTake(&seed, 1, HUGE_VAL);
    if (e <= a) return lag;
    const int n = e - a;
    const int reach = SearchReach(e);
    float* coarseTotals = work;
    float* fineTotals = work + n + kChunk;
    float* x = fineTotals + kChunk;
    float* y = x + reach;
    float* kept = y + reach;
    // In eight float lanes: within n / 8 x 2^-24 of the exact sum, far inside the bounds' margin.
    float lanes[8] = {};
    int k = a;
    for (; k + 8 <= 2 * e; k += 8)
        for (int l = 0; l < 8; ++l) lanes[l] += std::fabs(s[k + l]);
    double magnitude = 0.0;
    for (; k < 2 * e; ++k) magnitude += std::fabs(s[k]);
    for (float v : lanes) magnitude += v;
    // Silence (a flush's block, a pause in a take): every sum is 0, so the first lag has the least.
    if (magnitude == 0.0) return a;
    // Block sums of 2, 4, ... from a on, each level the sum of two places of the one below.
    const float* level = s + a;
    const float* fineSums = nullptr;
    const int top = useCoarse ? coarseBlock : std::min(fineBlock, coarseBlock);
    for (int width = 1; width < top; width *= 2) {
        float* next = level == x ? y : x;
        const int count = reach - 2 * width;
        for (int i = 0; i < count; ++i) next[i] = level[i] + level[i + width];
        level = next;
        if (2 * width == fineBlock) {
            std::copy(next, next + count, kept);
            fineSums = kept;
        }
    }
    // Float sums of n terms at or above 0 are within n x 2^-24 of their exact value; the bounds
    // are loosened by four times that before they rule a lag out.
    const double slack = 1.0 - 4.0 * n * 0x1p-24;
    BlockBound coarse, fine;
    if (useCoarse) coarse.Set(level, a, e, coarseBlock, magnitude, slack);
    if (fineSums) fine.Set(fineSums, a, e, fineBlock, magnitude, slack);
    int first = -1;
    const bool fused = HasFusedUnits();
    if (coarse.Active()) {
        int j = 0;
        if (fused)
            for (const int whole = (n + kChunk - 1) / kChunk * kChunk; j + 2 * kChunk <= whole; j += 2 * kChunk)
                coarse.TotalsFused(a + j, coarseTotals + j);
        for (; j < n; j += kChunk) coarse.Totals(a + j, coarseTotals + j);
        // The least bound other than the seed's and then the first lag that has it, as the first
        // lag of a bound below all before it is. Lanes of least values, which no order changes
        // (the bounds are never -0; a NaN is never less).
        const float seedTotal = seed >= a && seed < e ? coarseTotals[seed - a] : 0.0f;
        if (seed >= a && seed < e) coarseTotals[seed - a] = HUGE_VALF;
        Lanes8 lanes = {HUGE_VALF, HUGE_VALF, HUGE_VALF, HUGE_VALF, HUGE_VALF, HUGE_VALF, HUGE_VALF, HUGE_VALF};
        int i = 0;
        for (; i + 8 <= n; i += 8) {
            Lanes8 v;
            LoadLanes(v, coarseTotals + i);
            lanes = v < lanes ? v : lanes;
        }
        float least = HUGE_VALF;
        for (; i < n; ++i) least = coarseTotals[i] < least ? coarseTotals[i] : least;
        for (int l = 0; l < 8; ++l) least = lanes[l] < least ? lanes[l] : least;
        if (least < HUGE_VALF)
            for (i = 0; i < n; ++i)
                if (coarseTotals[i] == least) {
                    first = a + i;
                    break;
                }
        if (seed >= a && seed < e) coarseTotals[seed - a] = seedTotal;
        if (first >= 0 && !coarse.Excludes(least, best)) sumAndTake(&first, 1, best);
    }
    int pending[kGroup];
    int count = 0;
    for (int c = 0; c < n; c += kChunk) {
        const int m = std::min(kChunk, n - c);
        uint32_t open = m == kChunk ? ~0u : (1u << m) - 1;
        if (coarse.Active()) {
            const int before = __builtin_popcount(open);
            open &= ~coarse.Excluded(coarseTotals + c, m, best);
            use->coarseTried += before;
            use->coarseExcluded += before - __builtin_popcount(open);
        }
        if (!open) continue;
        if (fine.Active()) {
            fine.Totals(a + c, fineTotals);
            const int before = __builtin_popcount(open);
            open &= ~fine.Excluded(fineTotals, m, best);
            use->fineTried += before;
            use->fineExcluded += before - __builtin_popcount(open);
        }
        for (int l = 0; l < m; ++l) {
            const int j = a + c + l;
            if (j == seed || j == first) open &= ~(1u << l);
        }
        // Where most of eight neighbouring lags are left, the eight are summed side by side.
        for (int w = 0; w < m; w += 8) {
            const uint32_t eight = open >> w & 0xffu;
            if (__builtin_popcount(eight) < kWindowLags) continue;
            double sums[8];
            if (fused)
                WindowSumsFused(s, a, e, a + c + w, best, sums);
            else
                WindowSums(s, a, e, a + c + w, best, sums);
            for (int g = 0; g < 8; ++g)
                if (eight >> g & 1u) take(a + c + w + g, sums[g]);
            open &= ~(0xffu << w);
        }
        for (int l = 0; l < m; ++l) {
            const int j = a + c + l;
            if (!(open >> l & 1u)) continue;
            pending[count++] = j;
            if (count == kGroup) {
                sumAndTake(pending, count, best);
                count = 0;
            }
        }
    }
    if (count) sumAndTake(pending, count, best);
    return lag;
}


inline __attribute__((always_inline)) void StoreLanes(float* p, const Lanes8& v) { std::memcpy(p, &v, sizeof v); }

// g[j] = sine[j] (v[j] + v[K - j]) + (v[j] - v[K - j]) / 2 for 0 < j < K, g[0] = 0, with v
// the values at x times scale, each pair (g[2i], g[2i + 1]) stored at complex place order[i]: the
// transform's bit-reversed order, so that it needs no pass of its own. Eight values at a time,
// v[K - j] reversed in a register; a scale of 1 changes no value. x holds K values (K >= 8).
STRETCH_WIDE_CLONES
void SinePack(const float* __restrict x, float scale, const float* __restrict sine, const int* __restrict order,
              float* __restrict g, int K) {
    const auto store = [&](int j, const Lanes8& pairs) {
        float p[8];
        StoreLanes(p, pairs);
        for (int m = 0; m < 4; ++m) std::memcpy(g + 2 * order[j / 2 + m], p + 2 * m, 2 * sizeof(float));
    };
    {
        // The first eight: v[K] is taken as 0, and g[0] is set apart in any case.
        float pairs[8];
        pairs[0] = 0.0f;
        for (int l = 1; l < 8; ++l) {
            const float a = x[l] * scale, b = x[K - l] * scale;
            pairs[l] = sine[l] * (a + b) + 0.5f * (a - b);
        }
        Lanes8 first;
        LoadLanes(first, pairs);
        store(0, first);
    }
    const Lanes8 half = {0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f};
    for (int j = 8; j < K; j += 8) {
        Lanes8 a, r, w;
        LoadLanes(a, x + j);
        LoadLanes(r, x + K - j - 7);
        LoadLanes(w, sine + j);
        a *= scale;
        r *= scale;
        const Lanes8 b = __builtin_shufflevector(r, r, 7, 6, 5, 4, 3, 2, 1, 0);
        const Lanes8 pairs = w * (a + b) + half * (a - b);
        store(j, pairs);
    }
    g[0] = 0.0f;
}

// From Z, the H-point transform of g's pairs: v[2k] = -Im G[k], v[2k + 1] = Re G[k] (v[1] the
// whole of Re G[0], v[0] = 0), where G[k] = E[k] + e^(-2 pi i k / 2H) O[k] with E, O the
// transforms of g's even and odd values. Bin k pairs with bin H - k: both come out of one pass,
// bin H - k with the halves' sums of bin k and their differences negated (exact in floats), so
// that each bin is read once; eight bins of the lower half and their eight partners at a time,
// the partners reversed in registers.
STRETCH_WIDE_CLONES
void SineUnpack(const float* __restrict z, const float* __restrict cosine, const float* __restrict sine,
                float* __restrict v, int H) {
    v[0] = 0.0f;
    v[1] = z[0] + z[1];
    const int half = H / 2;
    const Lanes8 halves = {0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f};
    int k = 1;
    for (; k + 8 <= half; k += 8) {
        Lanes8 p0, p1, q0, q1, cw, sw, cr, sr;
        LoadLanes(p0, z + 2 * k);
        LoadLanes(p1, z + 2 * k + 8);
        LoadLanes(q0, z + 2 * (H - k - 7));
        LoadLanes(q1, z + 2 * (H - k - 3));
        LoadLanes(cw, cosine + k);
        LoadLanes(sw, sine + k);
        LoadLanes(cr, cosine + H - k - 7);
        LoadLanes(sr, sine + H - k - 7);
        const Lanes8 a = __builtin_shufflevector(p0, p1, 0, 2, 4, 6, 8, 10, 12, 14);
        const Lanes8 b = __builtin_shufflevector(p0, p1, 1, 3, 5, 7, 9, 11, 13, 15);
        const Lanes8 c = __builtin_shufflevector(q0, q1, 14, 12, 10, 8, 6, 4, 2, 0);
        const Lanes8 d = __builtin_shufflevector(q0, q1, 15, 13, 11, 9, 7, 5, 3, 1);
        const Lanes8 er = halves * (a + c), ei = halves * (b - d);
        const Lanes8 orr = halves * (b + d), oi = -halves * (a - c);
        const Lanes8 lowEven = sw * orr - ei - cw * oi;
        const Lanes8 lowOdd = er + cw * orr + sw * oi;
        StoreLanes(v + 2 * k, __builtin_shufflevector(lowEven, lowOdd, 0, 8, 1, 9, 2, 10, 3, 11));
        StoreLanes(v + 2 * k + 8, __builtin_shufflevector(lowEven, lowOdd, 4, 12, 5, 13, 6, 14, 7, 15));
        // Bins H - k - l: er and orr the same, ei and oi negated.
        const Lanes8 cm = __builtin_shufflevector(cr, cr, 7, 6, 5, 4, 3, 2, 1, 0);
        const Lanes8 sm = __builtin_shufflevector(sr, sr, 7, 6, 5, 4, 3, 2, 1, 0);
        const Lanes8 upEven = sm * orr + ei + cm * oi;
        const Lanes8 upOdd = er + cm * orr - sm * oi;
        StoreLanes(v + 2 * (H - k - 7), __builtin_shufflevector(upEven, upOdd, 7, 15, 6, 14, 5, 13, 4, 12));
        StoreLanes(v + 2 * (H - k - 3), __builtin_shufflevector(upEven, upOdd, 3, 11, 2, 10, 1, 9, 0, 8));
    }
    // The rest of the lower half, and bin H / 2, which pairs with itself.
    for (; k <= half && k < H; ++k) {
        const int m = H - k;
        const float a = z[2 * k], b = z[2 * k + 1], c = z[2 * m], d = z[2 * m + 1];
        const float er = 0.5f * (a + c), ei = 0.5f * (b - d);
        const float orr = 0.5f * (b + d), oi = -0.5f * (a - c);
        v[2 * k] = sine[k] * orr - ei - cosine[k] * oi;
        v[2 * k + 1] = er + cosine[k] * orr + sine[k] * oi;
        if (m == k) continue;
        v[2 * m] = sine[m] * orr + ei + cosine[m] * oi;
        v[2 * m + 1] = er + cosine[m] * orr - sine[m] * oi;
    }
}

// out[r] = sum of rows[r][j] b[j] over j < n (n a multiple of 16) for four rows, each in 16 float
// lanes added in the same order with either vector width; each load of b serves the four rows.
STRETCH_WIDE_CLONES
void Dots(const float* const* rows, const float* __restrict b, int n, float* out) {
    const float* __restrict r0 = rows[0];
    const float* __restrict r1 = rows[1];
    const float* __restrict r2 = rows[2];
    const float* __restrict r3 = rows[3];
    float l0[16] = {}, l1[16] = {}, l2[16] = {}, l3[16] = {};
    for (int j = 0; j < n; j += 16)
        for (int l = 0; l < 16; ++l) {
            const float x = b[j + l];
            l0[l] += r0[j + l] * x;
            l1[l] += r1[j + l] * x;
            l2[l] += r2[j + l] * x;
            l3[l] += r3[j + l] * x;
        }
    float s0 = 0.0f, s1 = 0.0f, s2 = 0.0f, s3 = 0.0f;
    for (int l = 0; l < 16; ++l) {
        s0 += l0[l];
        s1 += l1[l];
        s2 += l2[l];
        s3 += l3[l];
    }
    out[0] = s0;
    out[1] = s1;
    out[2] = s2;
    out[3] = s3;
}

// acc[j] += the sum of c[r] rows[r][j] over four rows, for j < n; where first, acc is taken as
// zeros and not read (0 + the sum, as adding onto zeros gives).
STRETCH_WIDE_CLONES
void AddRows(float* __restrict acc, const float* const* rows, const float* c, int n, bool first) {
    const float* __restrict r0 = rows[0];
    const float* __restrict r1 = rows[1];
    const float* __restrict r2 = rows[2];
    const float* __restrict r3 = rows[3];
    const float c0 = c[0], c1 = c[1], c2 = c[2], c3 = c[3];
    if (first)
        for (int j = 0; j < n; ++j) acc[j] = 0.0f + ((c0 * r0[j] + c1 * r1[j]) + (c2 * r2[j] + c3 * r3[j]));
    else
        for (int j = 0; j < n; ++j) acc[j] += (c0 * r0[j] + c1 * r1[j]) + (c2 * r2[j] + c3 * r3[j]);
}

// The rows sin(pi j k / K), j < K/2, k < CBandFilter::kPrunedBins, made once for each K and kept
// for the process: every band's filter of every stream at that K reads the same values, and they
// are made only while a stream is set up. Null when there is no memory for them.
const float* SineRows(int K) {
    static std::mutex lock;
    static std::map<int, std::vector<float>> made;
    const std::lock_guard<std::mutex> hold(lock);
    const auto it = made.find(K);
    if (it != made.end()) return it->second.data();
    const int H = K / 2;
    try {
        std::vector<float> rows(static_cast<size_t>(CBandFilter::kPrunedBins) * H);
        for (int k = 0; k < CBandFilter::kPrunedBins; ++k)
            for (int j = 0; j < H; ++j)  // the angle reduced exactly, below 2 pi
                rows[static_cast<size_t>(k) * H + j] =
                    static_cast<float>(std::sin(M_PI * static_cast<double>((static_cast<int64_t>(j) * k) % (2 * K)) / K));
        return made.emplace(K, std::move(rows)).first->second.data();
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

}  // namespace

int CBandFilter::Init(float sampleRate, int maxCount) {
    if (!(sampleRate > 0.0f)) return -4;
    m_rate = sampleRate;
    m_K = RoundToPowerOfTwo(static_cast<int>(sampleRate / 44100.0f * 2048));
    if (int rc = m_fft.SetSize(m_K / 2)) return rc;
    try {
        m_work.Zero(2 * m_K);
        m_complex.Zero(2 * m_K);
        m_mirror.Zero(m_K);
        m_window.Zero(m_K);
        m_rotation.Zero(2 * m_K);
        m_hamming.Zero(std::max(maxCount, 1));
        m_hammingInverse.Zero(std::max(maxCount, 1));
    } catch (const std::bad_alloc&) {
        return -1;
    }
    m_hammingCount = 0;
    // Below 32 sums a row the transforms are as cheap.
    m_sines = m_K >= 64 ? SineRows(m_K) : nullptr;
    for (int i = 0; i < m_K; ++i) {
        m_window[i] = static_cast<float>(0.5 - 0.5 * std::cos(2 * M_PI * i / m_K));
        m_rotation[i] = static_cast<float>(std::sin(M_PI * i / m_K));
        if (i < m_K / 2) {
            m_rotation[m_K + i] = static_cast<float>(std::cos(2 * M_PI * i / m_K));
            m_rotation[m_K + m_K / 2 + i] = static_cast<float>(std::sin(2 * M_PI * i / m_K));
        }
    }
    return 0;
}

void CBandFilter::SineTransform(const float* x, float scale, float* v) {
    const int K = m_K, H = K / 2;
    float* z = m_complex.data();
    const float* rot = m_rotation.data();
    // With v = x times scale, v[0] = v[K] = 0:
    // g[j] = sin(pi j / K) (v[j] + v[K - j]) + (v[j] - v[K - j]) / 2 is
    // real; its K-point transform G, taken from the H-point one of its values packed in pairs,
    // gives the sine transform: the even values are -Im G[k], the odd ones the running sum of
    // Re G (V[1] = Re G[0] / 2, V[2k + 1] = V[2k - 1] + Re G[k]).
    SinePack(x, scale, rot, m_fft.Reversed(), z, K);
    m_fft.ForwardOfReversed(z);
    SineUnpack(z, rot + K, rot + K + H, v, H);
    v[1] *= 0.5f;
    // The running sum over the odd places in four quarters side by side, so that four sums are
    // under way at a time; each quarter then takes the totals before it.
    const int q = H / 4;
    float total[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    for (int k = 0; k < q; ++k)
        for (int part = 0; part < 4; ++part) {
            float& x = v[2 * (part * q + k) + 1];
            total[part] += x;
            x = total[part];
        }
    float carry = 0.0f;
    for (int part = 1; part < 4; ++part) {
        carry += total[part - 1];
        for (int k = 0; k < q; ++k) v[2 * (part * q + k) + 1] += carry;
    }
}

// sin(pi (K - j) k / K) = -(-1)^k sin(pi j k / K): the upper half's products fold onto the lower
// half's rows, v[j] + v[K - j] for odd bins and v[j] - v[K - j] for even ones, and v[K/2] adds to
// the odd bins alone, with the sign of sin(pi k / 2).
void CBandFilter::SineBins(const float* v, int kb, int ke, float* bins) {
    const int K = m_K, H = K / 2;
    float* sum = m_complex.data();
    float* difference = sum + H;
    sum[0] = difference[0] = 0.0f;
    for (int j = 1; j < H; ++j) {
        sum[j] = v[j] + v[K - j];
        difference[j] = v[j] - v[K - j];
    }
    // Four bins of one parity at a time; past ke the rows are those of bin 0, all zeros.
    for (int parity = 0; parity < 2; ++parity)
        for (int k = kb + ((kb & 1) != parity); k < ke; k += 8) {
            const float* rows[4];
            for (int r = 0; r < 4; ++r) rows[r] = m_sines + static_cast<size_t>(k + 2 * r < ke ? k + 2 * r : 0) * H;
            float x[4];
            Dots(rows, parity ? sum : difference, H, x);
            for (int r = 0; r < 4 && k + 2 * r < ke; ++r) {
                const int bin = k + 2 * r;
                bins[bin - kb] = x[r] + (parity ? ((bin & 2) ? -v[H] : v[H]) : 0.0f);
            }
        }
}

// The even bins' sum E[j] and the odd bins' O[j] over j < K/2 give v[j] = E[j] + O[j] and
// v[K - j] = O[j] - E[j]; v[K/2] is the odd bins' sum with the signs of sin(pi k / 2).
void CBandFilter::FromSineBins(const float* bins, int kb, int ke, float* v) {
    const int K = m_K, H = K / 2;
    float* even = m_complex.data();
    float* odd = even + H;
    float middle = 0.0f;
    for (int parity = 0; parity < 2; ++parity) {
        float* acc = parity ? odd : even;
        const int start = kb + ((kb & 1) != parity);
        if (start >= ke) std::fill(acc, acc + H, 0.0f);
        for (int k = start; k < ke; k += 8) {
            const float* rows[4];
            float c[4];
            for (int r = 0; r < 4; ++r) {
                const bool in = k + 2 * r < ke;
                rows[r] = m_sines + static_cast<size_t>(in ? k + 2 * r : 0) * H;
                c[r] = in ? bins[k + 2 * r - kb] : 0.0f;
            }
            AddRows(acc, rows, c, H, k == start);
        }
    }
    for (int k = kb | 1; k < ke; k += 2) middle += (k & 2) ? -bins[k - kb] : bins[k - kb];
    for (int j = 0; j < H; ++j) v[j] = even[j] + odd[j];
    for (int j = 1; j < H; ++j) v[K - j] = odd[j] - even[j];
    v[H] = middle;
}

// Its loops over the frames, window and ramps are wider where the processor has it.
STRETCH_WIDE_CLONES
void CBandFilter::Filter(float* in, float* out, int count, float lo, float hi, double ratio, float* result) {
    if (m_K == 0 || count <= 0) return;
    const int K = m_K;
    const double s = 2.0 * K / m_rate;
    const int g = static_cast<int>(lo * s);
    const int u = static_cast<int>(hi * s);
    const int q = std::fabs(ratio - 1.0) >= 0.1 ? 6 : 10;
    if (count > static_cast<int>(m_hamming.size())) {
        std::fill(out, out + count + K / 2, 0.0f);
        return;
    }
    // Each band filters blocks of one length, so the window is worked out once for it.
    if (count != m_hammingCount) {
        for (int i = 0; i < count; ++i) {
            const double h = 0.54 - 0.46 * std::cos(2 * M_PI * i / count);
            m_hamming[i] = static_cast<float>(h);
            m_hammingInverse[i] = static_cast<float>(1.0 / h);
        }
        m_hammingCount = count;
    }
    const float* hamming = m_hamming.data();
    for (int i = 0; i < count; ++i) in[i] *= hamming[i];
    const int frames = std::max(1, count / (K / 2) - 1);
    // 1/K with the K/2 of the two transforms leaves the band at half level at every rate.
    const float scale = 1.0f / K;
    float* w = m_work.data();
    // The bins the ramps leave: from g - B (above bin 0, which the transform holds at zero) to u.
    const int E = u / q, B = g / q;
    const int kb = std::max(1, g - B), ke = std::min(u, K);
    // Measured: the sums over the bins take less time than the transforms up to about 2.3 K log2 K
    // products, so up to 4 log2 K bins; the table then still lies in the processor's cache.
    int log2K = 0;
    while ((1 << (log2K + 1)) <= K) ++log2K;
    const bool pruned = m_sines && kb < ke && ke <= kPrunedBins && ke - kb <= 4 * log2K;
    for (int f = 0; f < frames; ++f) {
        const int o = f * (K / 2);
        if (std::all_of(in + o, in + o + K, [](float v) { return v == 0.0f; })) {
            // A frame of silence transforms to zeros both ways: it adds nothing to the half the
            // frame before left and leaves zeros in its own.
            float* at = out + o;
            std::fill(f == 0 ? at : at + K / 2, at + K, 0.0f);
            continue;
        }
        if (pruned) {
            for (int j = 0; j < K; ++j) w[j] = in[o + j] * scale;
            w[0] = 0.0f;
            // Only the band's bins are worked out; the ramps below clear every other place.
            SineBins(w, kb, ke, m_mirror.data());
            std::copy(m_mirror.begin(), m_mirror.begin() + (ke - kb), w + kb);
        } else {
            // The frame's values scaled as the transform reads them.
            SineTransform(in + o, scale, w);
            w[0] *= 0.5f;
        }
        // The ramps' places within the frame worked out first, so that their loops vectorise.
        for (int m = std::max(0, E - u), end = std::min(E, K - u + E); m < end; ++m)
            w[u - E + m] *= 1.0f - static_cast<float>(m) / E;
        for (int k = std::max(0, std::min(u, K)); k < K; ++k) w[k] = 0.0f;
        for (int m = std::max(0, B - g), end = std::min(B, K - g + B); m < end; ++m)
            w[g - B + m] *= static_cast<float>(m) / B;
        for (int k = 0; k < std::min(g - B, K); ++k) w[k] = 0.0f;
        w[0] = 0.0f;
        if (pruned) {
            std::copy(w + kb, w + ke, m_mirror.begin());
            FromSineBins(m_mirror.data(), kb, ke, w);
        } else {
            SineTransform(w, 1.0f, w);
        }
        // A single frame adds unwindowed, the first of several its first half; the rest windowed.
        // Places no frame before reached take 0 + the value, which is what adding onto zeros
        // gives, so out needs no clearing first.
        float* at = out + o;
        const float* window = m_window.data();
        if (f == 0) {
            const int plain = frames == 1 ? K : K / 2;
            for (int j = 0; j < plain; ++j) at[j] = 0.0f + w[j];
            for (int j = plain; j < K; ++j) at[j] = 0.0f + w[j] * window[j];
        } else {
            for (int j = 0; j < K / 2; ++j) at[j] += w[j] * window[j];
            for (int j = K / 2; j < K; ++j) at[j] = 0.0f + w[j] * window[j];
        }
    }
    const int reached = (frames - 1) * (K / 2) + K;
    if (reached < count + K / 2) std::fill(out + reached, out + count + K / 2, 0.0f);
    const float* unweight = m_hammingInverse.data();
    float* to = result ? result : out;
    for (int i = 0; i < count; ++i) to[i] = out[i] * unweight[i];
}

int CBandStretcher::Init(int qualityCode, int channels, float sampleRate) {
    if (channels < 1 || !(sampleRate > 0.0f)) return -4;
    m_code = qualityCode;
    m_channels = channels;
    m_rate = sampleRate;
    m_rs = sampleRate / 44100.0f;
    m_grain = static_cast<int>(m_rs * 1024);
    m_jump = static_cast<int>(m_rs * 150);
    m_slotCapacity = 3 * static_cast<int>(m_rs * 4096);
    m_target = 0.0;
    m_start = 0;
    m_lag = 0;
    m_fineRest = 0;
    m_coarseRest = 0;
    const int maxC = RoundToPowerOfTwo(m_slotCapacity);
    m_haveFilter = m_filter.Init(sampleRate, maxC) == 0;
    if (!m_haveFilter) return -1;
    const int K = m_filter.FrameLength();
    try {
        // The period search reads past the frame's half-length lags as far as its first lag
        // and its reach beyond them.
        const int searchEnd = static_cast<int>(m_rs * 200) + SearchReach(m_slotCapacity / 2) + 1;
        m_scratch.Zero(std::max({maxC + K / 2, K, searchEnd}) + 2);
        m_filtered.Zero(maxC + K / 2 + 2);
        m_blockSums.Zero(SearchWork(m_slotCapacity / 2));
    } catch (const std::bad_alloc&) {
        return -1;
    }
    return 0;
}

int CBandStretcher::Decimation(float hi) const {
    switch (m_code) {
    case 202: return 32;
    case 205: return 8;
    case 204: {
        const int t = hi > 0.0f ? static_cast<int>(0.5 * m_rate / hi) : 0;
        return t > 0 ? t : 1;
    }
    default: return 1;
    }
}

int CBandStretcher::Locate(double ratio, int L, float* const* slots, int* position, float lo, float hi, bool filter,
                           int* grainLength) {
    if (!m_haveFilter) return -3;
    if (!slots || !position || !grainLength || !(ratio > 0.0) || L <= 0) return -4;
    const int K = m_filter.FrameLength();
    const int C = RoundToPowerOfTwo(L);
    // The filter reads a whole frame of K past short blocks.
    if (L > m_slotCapacity || C > static_cast<int>(m_filtered.size()) - K / 2 - 2 || Reach(L) > m_slotCapacity)
        return -4;
    const int H = m_grain / 2;
    const double f = H / ratio;
    if (filter) {
        for (int c = 0; c < m_channels; ++c) {
            m_filter.Filter(slots[c], m_filtered.data(), C, lo, hi, ratio, slots[c]);
        }
    }
    const int t = Decimation(hi);
    const int F = static_cast<int>(m_rs * (lo == 0.0f ? 100 : 200));
    const int a = F / t;
    const int e = (L / 2) / t;
    float* s = m_scratch.data();
    // The search reads zeros past the C samples, also where a longer frame before left others.
    const int end = std::max(C + 1, a + SearchReach(e));
    if (t == 1) {
        std::fill(s + C, s + end, 0.0f);
        // Each sample to its own place: no rounding of places, no division for them. Channel by
        // channel, the first onto zeros (0 + the sample) and the last divided by the count, each
        // place's sum in the same order, so that the loops vectorise.
        const float channels = static_cast<float>(m_channels);
        for (int c = 0; c < m_channels; ++c) {
            const float* __restrict x = slots[c];
            float* __restrict mix = s;
            const bool first = c == 0, last = c == m_channels - 1;
            if (first && last)
                for (int i = 0; i < C; ++i) mix[i] = (0.0f + x[i]) / channels;
            else if (first)
                for (int i = 0; i < C; ++i) mix[i] = 0.0f + x[i];
            else if (last)
                for (int i = 0; i < C; ++i) mix[i] = (mix[i] + x[i]) / channels;
            else
                for (int i = 0; i < C; ++i) mix[i] += x[i];
        }
    } else {
        std::fill(s, s + end, 0.0f);
        for (int i = 0; i < C; ++i) {
            float sum = 0.0f;
            for (int c = 0; c < m_channels; ++c) sum += slots[c][i];
            s[static_cast<int>(i / static_cast<double>(t) + 0.5)] += sum / m_channels;
        }
    }
    const int Ld = L / t;
    const int R = 128 / t;
    if (R > 0) {
        // Ramps over the first R + 1 and the last R - 1 places; where they meet the first wins.
        for (int i = 0; i <= R && i < Ld; ++i) s[i] *= static_cast<float>(i) / R;
        for (int i = std::max(R + 1, Ld - R + 1); i < Ld; ++i) s[i] *= static_cast<float>(Ld - i) / R;
    }
    // The coarse bound's block is the longest (decimated) one spanning at most half the band's
    // shortest period, at least 16; the fine one's half of that, from 8 to 16, or 4 on a band
    // whose half period is shorter than 8: measured on noise and tones, longer blocks rule out
    // too little on the upper bands, shorter ones cost more than they rule out on the lower.
    const auto spansMore = [&](int block) { return 2.0f * hi * t * block > m_rate; };
    int half = 1;
    while (half < kMaxBlock && !spansMore(2 * half)) half *= 2;
    const int coarse = std::max(half, 16);
    // On a band of noise a bound can rule out almost nothing, while its sums cost a good part of
    // the exact ones (the fine bound's a quarter): a bound that ruled out under one lag in 16 of
    // those it was worked out for rests for the next kBoundRest searches. The bounds only ever
    // skip lags that cannot win, so the lag found is the same.
    int fine = half >= 8 ? std::clamp(half / 2, 8, 16) : 4;
    if (m_fineRest > 0) {
        --m_fineRest;
        fine = 1;
    }
    const bool useCoarse = m_coarseRest == 0;
    if (!useCoarse) --m_coarseRest;
    BoundUse use;
    const int lag = SearchLag(s, a, e, m_lag, coarse, fine, useCoarse, m_blockSums.data(), &use);
    if (use.fineTried > 0 && 16 * use.fineExcluded < use.fineTried) m_fineRest = kBoundRest;
    if (use.coarseTried > 0 && 16 * use.coarseExcluded < use.coarseTried) m_coarseRest = kBoundRest;
    m_lag = lag;
    m_period = t * (lag > 0 ? lag : 1);
    // The new position is the next grain's, so it is compared with the next grain's target: a
    // comparison with this grain's would keep every grain a hop of input behind.
    m_target += f;
    const int p = *position + H;
    const int d = static_cast<int>(m_target - (p - m_start));
    const int x = m_period * (d / m_period);
    *position = (m_code == 206 || std::abs(x) > m_jump) ? p + x : p;
    *grainLength = m_grain;
    return 0;
}

}  // namespace stretch
