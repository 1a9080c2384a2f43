#include "stretch/engine/Fft.h"

#include <cmath>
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

}  // namespace

CFft::~CFft() {
    delete[] m_table;
    delete[] m_twiddles;
}

int CFft::SetSize(int n) {
    delete[] m_table;
    delete[] m_twiddles;
    m_table = nullptr;
    m_twiddles = nullptr;
    m_n = 0;
    m_log2 = 0;
    if (n < 8 || n > (1 << 19) || !IsPowerOfTwo(n)) return -4;
    m_table = new (std::nothrow) float[n / 4 + 1];
    if (!m_table) return -1;
    m_n = n;
    m_log2 = Log2Of(n);
    for (int i = 0; i <= n / 4; ++i) m_table[i] = static_cast<float>(std::cos(2.0 * M_PI * i / n));
    // Each stage's twiddles from the table: the stage of span s uses cos and sin of 2 pi j / (2s),
    // stored from place s - 1 on (n - 1 complex values in all).
    m_twiddles = new (std::nothrow) float[2 * static_cast<size_t>(n)];
    if (!m_twiddles) {
        delete[] m_table;
        m_table = nullptr;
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
    const int n = m_n;
    BitReverse(data, n);
    // Stage by stage with the stage's twiddles side by side, so that the butterflies of a group
    // run over consecutive values.
    for (int span = 1; span < n; span <<= 1) {
        const float* tw = m_twiddles + 2 * (span - 1);
        for (int i = 0; i < n; i += 2 * span) {
            float* a = data + 2 * i;
            float* b = data + 2 * (i + span);
            for (int j = 0; j < span; ++j) {
                const float c = tw[2 * j], s = sign * tw[2 * j + 1];
                const float br = b[2 * j], bi = b[2 * j + 1];
                const float tr = br * c - bi * s;
                const float ti = br * s + bi * c;
                b[2 * j] = a[2 * j] - tr;
                b[2 * j + 1] = a[2 * j + 1] - ti;
                a[2 * j] += tr;
                a[2 * j + 1] += ti;
            }
        }
    }
}

void CFft::Forward(float* data) const {
    if (m_table) Transform(data, -1);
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
