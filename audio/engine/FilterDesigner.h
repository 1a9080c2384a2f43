// IIR filter designer: a filter request becomes a cascade of second-order sections, computed in
// double precision, with a 16.16 fixed-point copy kept beside the doubles.
#pragma once

#include <complex>
#include <memory>

#include "platform/win/Types.h"

// Seven 32-bit words, in this order.
struct FilterRequest {
    LONG prototype;    // 1 Butterworth, 3 band-pass resonator, others Chebyshev I (0.5 dB ripple)
    LONG bandType;     // 0 high-pass, 1 low-pass, 2 band-pass, 3 band-stop
    DWORD frequency1;  // Hz
    DWORD frequency2;  // Hz, band-pass and band-stop only
    LONG order;        // 2 x order prototype poles
    LONG gainDb;       // applied to the last section
    LONG floorDb;      // stopband shelf; -320 dB or below gives true zeros at z = +-1
};

// a1, a2, b1, b2, g, 0, 0:
// y[n] = g * (x[n] + b1 x[n-1] + b2 x[n-2]) + a1 y[n-1] + a2 y[n-2].
struct FilterSection {
    double a1, a2, b1, b2, g, s0, s1;
};
static_assert(sizeof(FilterSection) == 7 * sizeof(double));

// The same seven values in 16.16 fixed point (sign times floor(|v| * 65536)).
struct FilterSectionFixed {
    LONG a1, a2, b1, b2, g, s0, s1;
};

class CFilterDesigner {
public:
    // Orders above this are rejected: they would only give sections no fixed-point copy can run.
    static constexpr LONG kMaxOrder = 1024;

    CFilterDesigner();
    ~CFilterDesigner();
    CFilterDesigner(const CFilterDesigner&) = delete;
    CFilterDesigner& operator=(const CFilterDesigner&) = delete;

    // 1 on success; 0 when the request is rejected (no poles, a frequency above half the rate, a
    // design that would not be stable or finite) or memory runs out, leaving no sections.
    int DesignFilter(DWORD sampleRate, const FilterRequest& request);
    // A new array of *count x 7 doubles, owned by the caller (delete[]); 0 for a null pointer or
    // when there are no sections.
    int GetFilterSections(double** sections, int* count) const;

    int SectionCount() const { return m_sectionCount; }
    const FilterSection* Sections() const { return m_sections.get(); }
    const FilterSectionFixed* FixedSections() const { return m_fixed.get(); }

private:
    using Complex = std::complex<double>;

    void Free();
    void Prototype();
    void ToZPlane();
    void AppendBilinear(Complex s);
    void AppendBand(Complex s);
    void BuildSections();
    void Resonator();
    bool Stable() const;
    void FixedCopy();

    double m_fs = 0;
    double m_fl = 0;
    double m_fh = 0;
    int m_n = 0;
    int m_p = 0;
    int m_z = 0;
    int m_nz = 0;
    int m_roots = 0;
    double m_gain = 1;
    double m_r = 0;
    double m_ripple = 1;
    double m_alpha = 0;
    double m_k = 0;
    LONG m_prototype = 0;
    LONG m_band = 0;
    int m_sectionCount = 0;
    std::unique_ptr<Complex[]> m_proto;  // 4N
    std::unique_ptr<Complex[]> m_root;   // 8N
    std::unique_ptr<FilterSectionFixed[]> m_fixed;
    std::unique_ptr<FilterSection[]> m_sections;
};

// One band of an equaliser, seven 32-bit words; a list of bands ends with family 0.
struct EqBand {
    LONG family;      // 1 graphic, 2 parametric (through the designer above), 3 one peaking section
    LONG kind;        // families 1 and 2: the designer's band type (0 high-pass ... 3 band-stop)
    LONG frequency1;  // Hz: corner, lower edge or (family 3) centre
    LONG frequency2;  // Hz: upper edge; family 3: the bandwidth (0: Q of 1)
    LONG order;
    LONG gain1Db;     // families 1 and 2: the designer's gain; family 3: the peak's gain
    LONG gain2Db;     // families 1 and 2: the stopband floor
};

// The sections of one designed band, in the designer's fixed-point layout (a1, a2, b1, b2, g as
// the equaliser applies them: w = x + a1 s0 + a2 s1, y = g (w + b1 s0 + b2 s1)).
struct EqFilterDesign {
    int count = 0;
    std::unique_ptr<FilterSectionFixed[]> sections;
};

// FALSE (nothing held) for an order of 0 or less, a frequency above half the rate, an unknown
// family or a design that fails.
BOOL DesignFilterSections(EqFilterDesign* design, DWORD sampleRate, const EqBand& band);
void ReleaseFilterDesign(EqFilterDesign* design);
