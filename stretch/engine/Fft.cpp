#include "stretch/engine/Fft.h"

#include <cmath>
#include <cstring>
#include <new>
#include <utility>

namespace stretch {

namespace {

bool IsPowerOfTwo(int n) { return n > 0 && (n & (n - 1)) == 0; }

int Log2Of(int n) {
    int l = 0;
    while ((1 << (l + 1)) <= n) ++l;
    return l;
}

void BitReverse(float* data, int n) {
    for (int i = 1, j = 0; i < n; ++i) {
        int bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) {
            std::swap(data[2 * i], data[2 * j]);
            std::swap(data[2 * i + 1], data[2 * j + 1]);
        }
    }
}

// Four floats in one register; the butterflies below take two complex values at a time.
typedef float Float4 __attribute__((vector_size(16)));

Float4 Load4(const float* p) {
    Float4 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

void Store4(float* p, Float4 v) { std::memcpy(p, &v, sizeof v); }

// Eight floats, four butterflies: one register where the processor has 256-bit vectors, two
// otherwise, with the same products and sums either way. Never passed or returned, which would
// depend on the vector width.
typedef float Float8 __attribute__((vector_size(32)));

void Butterflies(float* data, int n, const float* twiddles, int sign);

// Four butterflies: a + t and a - t with t = b w, the four twiddles w (cosine, sine) pairs at tw
// and signs flipping the sines as the direction asks. By reference, so that inlined into either
// build it never depends on the vector width.
inline __attribute__((always_inline)) void Butterfly8(Float8& a, Float8& b, const float* tw, const Float8& signs) {
    Float8 t;
    std::memcpy(&t, tw, sizeof t);
    const Float8 c = __builtin_shufflevector(t, t, 0, 0, 2, 2, 4, 4, 6, 6);
    const Float8 s = __builtin_shufflevector(t, t, 1, 1, 3, 3, 5, 5, 7, 7) * signs;
    const Float8 bx = __builtin_shufflevector(b, b, 1, 0, 3, 2, 5, 4, 7, 6);
    const Float8 tv = b * c + bx * s;
    b = a - tv;
    a = a + tv;
}

}  // namespace

CFft::~CFft() {
    delete[] m_table;
    delete[] m_twiddles;
    delete[] m_swaps;
    delete[] m_reversed;
}

int CFft::SetSize(int n) {
    delete[] m_table;
    delete[] m_twiddles;
    delete[] m_swaps;
    delete[] m_reversed;
    m_table = nullptr;
    m_twiddles = nullptr;
    m_swaps = nullptr;
    m_reversed = nullptr;
    m_swapCount = 0;
    m_n = 0;
    m_log2 = 0;
    if (n < 8 || n > (1 << 19) || !IsPowerOfTwo(n)) return -4;
    m_table = new (std::nothrow) float[n / 4 + 1];
    if (!m_table) return -1;
    // Fewer than n / 2 exchanges, each an index pair.
    m_swaps = new (std::nothrow) int[n];
    m_reversed = new (std::nothrow) int[n];
    if (!m_swaps || !m_reversed) {
        delete[] m_table;
        delete[] m_swaps;
        delete[] m_reversed;
        m_table = nullptr;
        m_swaps = nullptr;
        m_reversed = nullptr;
        return -1;
    }
    m_reversed[0] = 0;
    for (int i = 1, j = 0; i < n; ++i) {
        int bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        m_reversed[i] = j;
        if (i < j) {
            m_swaps[2 * m_swapCount] = i;
            m_swaps[2 * m_swapCount + 1] = j;
            ++m_swapCount;
        }
    }
    m_n = n;
    m_log2 = Log2Of(n);
    for (int i = 0; i <= n / 4; ++i) m_table[i] = static_cast<float>(std::cos(2.0 * M_PI * i / n));
    // Each stage's twiddles from the table: the stage of span s uses cos and sin of 2 pi j / (2s),
    // stored from place s - 1 on (n - 1 complex values in all).
    m_twiddles = new (std::nothrow) float[2 * static_cast<size_t>(n)];
    if (!m_twiddles) {
        delete[] m_table;
        delete[] m_swaps;
        delete[] m_reversed;
        m_table = nullptr;
        m_swaps = nullptr;
        m_reversed = nullptr;
        m_swapCount = 0;
        m_n = m_log2 = 0;
        return -1;
    }
    for (int span = 1; span < n; span <<= 1) {
        const int stride = n / (2 * span);
        for (int j = 0; j < span; ++j) {
            float c, si;
            Twiddle(j * stride, c, si);
            m_twiddles[2 * (span - 1 + j)] = c;
            m_twiddles[2 * (span - 1 + j) + 1] = si;
        }
    }
    return 0;
}

void CFft::Twiddle(int k, float& c, float& s) const {
    const int q = m_n / 4;
    const int h = m_n / 2;
    // Fold the angle into the first quadrant of the table.
    if (k <= q) {
        c = m_table[k];
        s = m_table[q - k];
    } else if (k <= h) {
        c = -m_table[h - k];
        s = m_table[k - q];
    } else if (k <= h + q) {
        c = -m_table[k - h];
        s = -m_table[h + q - k];
    } else {
        c = m_table[m_n - k];
        s = -m_table[k - h - q];
    }
}

void CFft::Transform(float* data, int sign) const {
    for (int k = 0; k < m_swapCount; ++k) {
        const int i = m_swaps[2 * k], j = m_swaps[2 * k + 1];
        std::swap(data[2 * i], data[2 * j]);
        std::swap(data[2 * i + 1], data[2 * j + 1]);
    }
    Butterflies(data, m_n, m_twiddles, sign);
}

namespace {

// The stages after the bit reversal; the twiddles of the stage of span s from place s - 1 on.
#if defined(__x86_64__) && defined(__GNUC__)
__attribute__((target_clones("avx2", "default")))
#endif
void Butterflies(float* data, int n, const float* twiddles, int sign) {
    // The first stage pairs neighbours with the twiddle of angle 0.
    {
        const float c = twiddles[0], s = sign * twiddles[1];
        for (int i = 0; i < n; i += 2) {
            float* a = data + 2 * i;
            float* b = a + 2;
            const float br = b[0], bi = b[1];
            const float tr = br * c - bi * s;
            const float ti = br * s + bi * c;
            b[0] = a[0] - tr;
            b[1] = a[1] - ti;
            a[0] += tr;
            a[1] += ti;
        }
    }
    // Later stages with the stage's twiddles side by side, two butterflies at a time: the same
    // products and sums as one at a time (b*c + (-b_im)*s is b*c - b_im*s exactly).
    const Float4 flip = {-1.0f, 1.0f, -1.0f, 1.0f};
    const Float4 signs = flip * static_cast<float>(sign);
    const int wide = n >= 8 ? 4 : n;  // spans of 4 and more go four butterflies at a time
    for (int span = 2; span < wide; span <<= 1) {
        const float* tw = twiddles + 2 * (span - 1);
        for (int i = 0; i < n; i += 2 * span) {
            float* a = data + 2 * i;
            float* b = data + 2 * (i + span);
            for (int j = 0; j < span; j += 2) {
                const Float4 t = Load4(tw + 2 * j);  // c0 s0 c1 s1
                const Float4 c = __builtin_shufflevector(t, t, 0, 0, 2, 2);
                const Float4 s = __builtin_shufflevector(t, t, 1, 1, 3, 3) * signs;
                const Float4 bv = Load4(b + 2 * j);
                const Float4 bx = __builtin_shufflevector(bv, bv, 1, 0, 3, 2);
                const Float4 tv = bv * c + bx * s;
                const Float4 av = Load4(a + 2 * j);
                Store4(b + 2 * j, av - tv);
                Store4(a + 2 * j, av + tv);
            }
        }
    }
    const Float8 flip8 = {-1.0f, 1.0f, -1.0f, 1.0f, -1.0f, 1.0f, -1.0f, 1.0f};
    const Float8 signs8 = flip8 * static_cast<float>(sign);
    // Two stages at a time while two remain: four spans' values go through the stage of span s and
    // then that of 2s while in registers, with the same products and sums as one stage after the
    // other, and half the loads and stores.
    int span = wide;
    for (; 2 * span < n; span <<= 2) {
        const float* tw = twiddles + 2 * (span - 1);
        const float* tw2 = twiddles + 2 * (2 * span - 1);
        for (int i = 0; i < n; i += 4 * span) {
            float* q0 = data + 2 * i;
            float* q1 = q0 + 2 * span;
            float* q2 = q1 + 2 * span;
            float* q3 = q2 + 2 * span;
            for (int j = 0; j < span; j += 4) {
                Float8 v0, v1, v2, v3;
                std::memcpy(&v0, q0 + 2 * j, sizeof v0);
                std::memcpy(&v1, q1 + 2 * j, sizeof v1);
                std::memcpy(&v2, q2 + 2 * j, sizeof v2);
                std::memcpy(&v3, q3 + 2 * j, sizeof v3);
                Butterfly8(v0, v1, tw + 2 * j, signs8);
                Butterfly8(v2, v3, tw + 2 * j, signs8);
                Butterfly8(v0, v2, tw2 + 2 * j, signs8);
                Butterfly8(v1, v3, tw2 + 2 * (span + j), signs8);
                std::memcpy(q0 + 2 * j, &v0, sizeof v0);
                std::memcpy(q1 + 2 * j, &v1, sizeof v1);
                std::memcpy(q2 + 2 * j, &v2, sizeof v2);
                std::memcpy(q3 + 2 * j, &v3, sizeof v3);
            }
        }
    }
    for (; span < n; span <<= 1) {
        const float* tw = twiddles + 2 * (span - 1);
        for (int i = 0; i < n; i += 2 * span) {
            float* a = data + 2 * i;
            float* b = data + 2 * (i + span);
            for (int j = 0; j < span; j += 4) {
                Float8 av, bv;
                std::memcpy(&av, a + 2 * j, sizeof av);
                std::memcpy(&bv, b + 2 * j, sizeof bv);
                Butterfly8(av, bv, tw + 2 * j, signs8);
                std::memcpy(a + 2 * j, &av, sizeof av);
                std::memcpy(b + 2 * j, &bv, sizeof bv);
            }
        }
    }
}

}  // namespace

void CFft::Forward(float* data) const {
    if (m_table) Transform(data, -1);
}

void CFft::ForwardOfReversed(float* data) const {
    if (m_table) Butterflies(data, m_n, m_twiddles, -1);
}

void CFft::Inverse(float* data) const {
    if (!m_table) return;
    Transform(data, +1);
    const float scale = 1.0f / static_cast<float>(m_n);
    for (int i = 0; i < 2 * m_n; ++i) data[i] *= scale;
}

void ComplexFftRadix2(float* data, int direction, int n) {
    if (!IsPowerOfTwo(n)) return;
    BitReverse(data, n);
    const double sign = direction < 0 ? -1.0 : 1.0;
    for (int s = 1; s < n; s <<= 1) {
        const double wr = std::cos(M_PI / s);
        const double wi = sign * std::sin(M_PI / s);
        double tr = 1.0;
        double ti = 0.0;
        for (int j = 0; j < s; ++j) {
            for (int i = j; i < n; i += 2 * s) {
                float* a = data + 2 * i;
                float* b = data + 2 * (i + s);
                const double br = b[0] * tr - b[1] * ti;
                const double bi = b[0] * ti + b[1] * tr;
                b[0] = static_cast<float>(a[0] - br);
                b[1] = static_cast<float>(a[1] - bi);
                a[0] = static_cast<float>(a[0] + br);
                a[1] = static_cast<float>(a[1] + bi);
            }
            const double t = tr * wr - ti * wi;
            ti = tr * wi + ti * wr;
            tr = t;
        }
    }
}

}  // namespace stretch
