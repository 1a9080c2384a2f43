#pragma once
// Designs recursive filters as cascades of second-order sections: Butterworth, Chebyshev
// (0.5 dB ripple) or a single resonator, mapped to low-pass, high-pass, band-pass or band-stop
// by the bilinear transform.
#include <complex>
#include <cstdint>
#include <vector>

namespace stretch {

// The design request.
struct IirRequest {
    int32_t prototype = 2;  // 1 Butterworth, 3 resonator, other Chebyshev (2 also warps bands)
    int32_t response = 1;   // 0 high-pass, 1 low-pass, 2 band-pass, 3 band-stop
    int32_t edge1 = 0;      // Hz
    int32_t edge2 = 0;      // Hz, band types
    int32_t sections = 2;   // second-order sections; the prototype order is twice this
    int32_t gainDb = 0;     // on the last section
    int32_t stopbandDb = -96;
};

// gain x (1 + b1 z^-1 + b2 z^-2) / (1 - a1 z^-1 - a2 z^-2), and two state values.
struct IirSection {
    double a1 = 0, a2 = 0, b1 = 0, b2 = 0, gain = 0, w1 = 0, w2 = 0;
};

class CIirDesigner {
public:
    static constexpr int kValuesPerSection = 7;
    static constexpr int kMaxSections = 256;

    // False for an order of 0 or less (or above kMaxSections sections), a negative edge, an
    // edge above half the rate, a band of no width, or a failed allocation.
    bool Design(unsigned sampleRate, const IirRequest& request);
    // A new array of count x 7 doubles the caller frees with delete[]; false when an argument
    // is null or no design succeeded.
    bool GetSections(double** sections, int* count) const;
    void Release();

    const std::vector<IirSection>& Sections() const { return m_sections; }
    // The sections as signed 16.16 fixed-point numbers, seven a section.
    const std::vector<int32_t>& FixedSections() const { return m_fixed; }

    static int32_t ToFixed16(double x);

private:
    using Complex = std::complex<double>;
    bool DesignInto(double fs, const IirRequest& request);

    std::vector<IirSection> m_sections;
    std::vector<int32_t> m_fixed;
};

}  // namespace stretch
