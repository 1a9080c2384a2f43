/*
 * Designs IIR filters as cascades of second-order sections. DesignFilter checks the request, then
 * either computes a single resonator section or runs Prototype (s-plane poles and zeros), ToZPlane
 * (mapping to z) and BuildSections (pairing roots into coefficients). These steps pass their
 * results through members, so their order is fixed; Stable then guards the result before FixedCopy
 * converts it. DesignFilterSections serves the equaliser: it computes a peaking band directly and
 * sends the other families through a temporary designer.
 */
#include "audio/engine/FilterDesigner.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace {

const double kPi = 3.14159265358979323846;

// Rounds towards zero on both sides, so v and -v give opposite values: -1.5 becomes -98304.
// Magnitudes from 32768 up saturate. The input must not be NaN, which the comparison would let
// through.
LONG ToFixed(double v) {
    double m = std::floor(std::fabs(v) * 65536.0);
    if (m > 2147483647.0) m = 2147483647.0;  // saturate rather than wrap
    LONG f = LONG(m);
    return v < 0 ? -f : f;
}

}  // namespace

CFilterDesigner::CFilterDesigner() = default;
CFilterDesigner::~CFilterDesigner() = default;

void CFilterDesigner::Free() {
    m_proto.reset();
    m_root.reset();
    m_fixed.reset();
    m_sections.reset();
    m_sectionCount = 0;
}

int CFilterDesigner::DesignFilter(DWORD sampleRate, const FilterRequest& request) {
    Free();
    if (request.order <= 0 || request.order > kMaxOrder) return 0;
    // The prototype has m_n poles in conjugate pairs, and m_p counts one per pair: order 2 gives
    // m_n = 4 and m_p = 2.
    m_n = 2 * int(request.order);
    m_p = m_n / 2;
    m_fs = double(sampleRate);
    // Decibels to a linear factor: 20 dB gives 10, -20 dB gives 0.1.
    m_gain = std::pow(10.0, double(request.gainDb) / 20.0);
    m_r = std::pow(10.0, double(request.floorDb) / 20.0);
    m_prototype = request.prototype;
    m_band = request.bandType;
    DWORD half = sampleRate / 2;
    // Both frequencies are checked, even for a high-pass or low-pass that does not use the second.
    if (request.frequency1 > half || request.frequency2 > half) return 0;
    if (m_band == 0 || m_band == 1) {
        // With the lower edge at 0, m_fh - m_fl is the corner itself and the mapping formulas
        // serve these types too.
        m_fl = 0;
        m_fh = double(request.frequency1);
    } else {
        m_fl = double(std::min(request.frequency1, request.frequency2));
        m_fh = double(std::max(request.frequency1, request.frequency2));
    }

    size_t n = size_t(m_n);
    // The trailing () zeroes the array, and that matters: high-pass and band-stop read entries
    // Prototype never wrote as zeros at s = 0. Band-stop uses the most, 3 x m_p = 1.5n prototype
    // entries and at most 6n roots, within the 4n and 8n allocated.
    m_proto.reset(new (std::nothrow) Complex[4 * n]());
    m_root.reset(new (std::nothrow) Complex[8 * n]());
    m_fixed.reset(new (std::nothrow) FilterSectionFixed[n]());
    m_sections.reset(new (std::nothrow) FilterSection[n]());
    if (!m_proto || !m_root || !m_fixed || !m_sections) {
        Free();
        return 0;
    }

    if (m_prototype == 3) {
        Resonator();
    } else {
        Prototype();
        ToZPlane();
        BuildSections();
    }
    // A pole on or outside the unit circle (a corner at 0 Hz or at half the rate, an empty band)
    // would ring or blow up in every path that runs the sections.
    if (!Stable()) {
        Free();
        return 0;
    }
    // Must follow Stable, since converting a non-finite value to LONG is undefined.
    FixedCopy();
    return 1;
}

int CFilterDesigner::GetFilterSections(double** sections, int* count) const {
    if (!sections || !count || m_sectionCount <= 0 || !m_sections) return 0;
    double* copy = new (std::nothrow) double[size_t(m_sectionCount) * 7];
    if (!copy) return 0;
    // A flat copy works because FilterSection is exactly seven doubles, which the header asserts.
    std::memcpy(copy, m_sections.get(), size_t(m_sectionCount) * sizeof(FilterSection));
    *sections = copy;
    *count = m_sectionCount;
    return 1;
}

void CFilterDesigner::Prototype() {
    double a = 1, b = 1;
    m_ripple = 1;
    // Butterworth keeps a = b = 1 and puts the poles on the unit circle. Otherwise they lie on an
    // ellipse whose half-axes a and b follow from the 0.5 dB ripple, a factor of about 1.059.
    if (m_prototype != 1) {
        m_ripple = std::pow(10.0, 0.025);
        double eps = std::sqrt(m_ripple * m_ripple - 1);
        double x = std::pow((1 + m_ripple) / eps, 1.0 / m_n);
        a = (x - 1 / x) / 2;
        b = (x + 1 / x) / 2;
    }
    for (int i = 0; i < m_p; ++i) {
        // Gives the poles above the real axis only; the Append methods add the conjugates. For
        // order 1 the one angle is pi/4 and the pole about -0.707 + 0.707i.
        double theta = (2 * i + 1) * kPi / (2 * m_n);
        m_proto[i] = Complex(-a * std::cos(theta), b * std::sin(theta));
    }
    m_z = 0;
    if (m_r > 1e-16) {
        m_z = m_p;
        // Shelf zeros lie on the same rays as the poles, further out for a negative floor: -40 dB
        // at order 1 gives q = 0.01^(1/4), about 0.316, so 3.16 times as far.
        double q = std::pow(m_r, 1.0 / (2 * m_n));
        for (int i = 0; i < m_p; ++i) m_proto[i + m_p] = m_proto[i] / q;
    }
    if (m_band == 0 || m_band == 3) {
        for (int i = 0; i < m_p + m_z; ++i) {
            double m2 = std::norm(m_proto[i]);
            // Dividing by the squared magnitude inverts the radius and keeps the angle, turning
            // low-pass into high-pass: radius 2 becomes 0.5.
            m_proto[i] = m_proto[i] / m2;
        }
        // Counts the zeroed entries as well, so s = 0 is mapped to z = 1 for high-pass and to the
        // notch for band-stop.
        m_z = m_band == 3 ? m_p + m_n / 2 : m_p;
    }
}

void CFilterDesigner::AppendBilinear(Complex s) {
    // The tangent pre-warps the corner so that it lands on the requested frequency: 12000 Hz at a
    // rate of 48000 gives tan(pi/4) = 1.
    double t = std::tan(kPi * (m_fh - m_fl) / m_fs);
    Complex z = (1.0 + s * t) / (1.0 - s * t);
    m_root[m_roots++] = z;
    if (z.imag() != 0) m_root[m_roots++] = std::conj(z);
}

void CFilterDesigner::AppendBand(Complex s) {
    Complex a = s * m_k;
    // Solves (1 - a)z^2 - 2 alpha z + (1 + a) = 0, so one prototype root yields two in the band.
    Complex d = 4 * m_alpha * m_alpha - 4.0 * (1.0 - a * a);
    Complex root = std::sqrt(d);
    Complex zp = (2 * m_alpha + root) / (2.0 * (1.0 - a));
    Complex zm = (2 * m_alpha - root) / (2.0 * (1.0 - a));
    m_root[m_roots++] = zp;
    if (zp.imag() != 0) m_root[m_roots++] = std::conj(zp);
    // For a real s with complex results, zm is the conjugate just added; adding it again would
    // double the root.
    if (s.imag() != 0 || zp.imag() == 0) {
        m_root[m_roots++] = zm;
        if (zm.imag() != 0) m_root[m_roots++] = std::conj(zm);
    }
}

void CFilterDesigner::ToZPlane() {
    double t = std::tan(kPi * (m_fh - m_fl) / m_fs);
    double u = m_band == 0 ? m_fs / 2 : m_fh;
    m_alpha = std::cos(kPi * (u + m_fl) / m_fs) / std::cos(kPi * (m_fh - m_fl) / m_fs);
    m_k = t;
    if (m_prototype == 2) m_k = (m_alpha - std::cos(2 * kPi * m_fh / m_fs)) / std::sin(2 * kPi * m_fh / m_fs);
    bool band = m_band == 2 || m_band == 3;
    m_roots = 0;
    for (int i = 0; i < m_p; ++i) band ? AppendBand(m_proto[i]) : AppendBilinear(m_proto[i]);
    // The number of poles, and also the index where the zeros start in m_root.
    m_nz = m_roots;
    for (int i = 0; i < m_z; ++i) band ? AppendBand(m_proto[m_p + i]) : AppendBilinear(m_proto[m_p + i]);
    // Pads the zeros until they match the poles: at z = 1 for high-pass, -1 for low-pass and
    // band-stop, and alternating for band-pass so that each section gets one of both.
    for (int i = 0; m_roots < 2 * m_nz; ++i) {
        double z = m_band == 0 ? 1.0 : m_band == 2 ? (i % 2 == 0 ? -1.0 : 1.0) : -1.0;
        m_root[m_roots++] = z;
    }
}

void CFilterDesigner::BuildSections() {
    Complex ref(1, 0);
    // Gains are set to 1 at ref, a point in the passband. The Chebyshev ripple factor is spread
    // over the m_nz / 2 sections, so their corrections multiply to m_ripple.
    double correction = m_prototype == 1 ? 1.0 : std::pow(m_ripple, 2.0 / m_nz);
    if (m_band == 0) {
        ref = -1;
    } else if (m_band == 2) {
        double w0 = kPi * (m_fl + m_fh) / m_fs;
        ref = Complex(std::cos(w0), std::sin(w0));
        correction = 1;
    } else if (m_band == 3) {
        // Takes the end of the spectrum further from the notch: a centre below a quarter of the
        // rate is measured at half the rate.
        ref = (m_fl + m_fh) / 2 < m_fs / 4 ? -1 : 1;
    }
    m_sectionCount = m_nz / 2;
    const Complex* poles = m_root.get();
    const Complex* zeros = m_root.get() + m_nz;
    for (int j = 0; j < m_sectionCount; ++j) {
        // Neighbouring roots are conjugates or both real, so sums and products are real; the
        // Append methods must keep adding pairs side by side.
        Complex pa = poles[2 * j], pb = poles[2 * j + 1];
        Complex za = zeros[2 * j], zb = zeros[2 * j + 1];
        FilterSection& s = m_sections[j];
        s.g = (std::abs(ref - pa) * std::abs(ref - pb)) / (std::abs(ref - za) * std::abs(ref - zb) * correction);
        s.a1 = (pa + pb).real();
        // Negated because the recursion adds its feedback terms: poles at 0.5 +- 0.5i give a1 = 1
        // and a2 = -0.5.
        s.a2 = -(pa * pb).real();
        s.b1 = -(za + zb).real();
        s.b2 = (za * zb).real();
    }
    if (m_sectionCount > 0) m_sections[m_sectionCount - 1].g *= m_gain;
}

void CFilterDesigner::Resonator() {
    double w = kPi * (m_fl + m_fh) / m_fs;
    // Equal edges make q infinite, which leads to a2 = -1 and a rejection by Stable.
    double q = 0.70710678 * ((m_fl + m_fh) / 2) / (m_fh - m_fl);
    double t = std::tan(w / (2 * q));
    double beta = 0.5 * (1 - t) / (1 + t);
    FilterSection& s = m_sections[0];
    s.a1 = 2 * (beta + 0.5) * std::cos(w);
    s.a2 = -2 * beta;
    // These put zeros at z = 1 and z = -1, blocking 0 Hz and half the rate.
    s.b1 = 0;
    s.b2 = -1;
    s.g = (0.5 - beta) * m_gain;
    m_sectionCount = 1;
}

bool CFilterDesigner::Stable() const {
    if (m_sectionCount <= 0) return false;
    for (int j = 0; j < m_sectionCount; ++j) {
        const FilterSection& s = m_sections[j];
        for (double v : {s.a1, s.a2, s.b1, s.b2, s.g})
            if (!std::isfinite(v)) return false;
        // Roots of 1 - a1 z^-1 - a2 z^-2 inside the unit circle.
        if (!(std::fabs(s.a2) < 1) || !(std::fabs(s.a1) < 1 - s.a2)) return false;
    }
    return true;
}

void CFilterDesigner::FixedCopy() {
    for (int j = 0; j < m_sectionCount; ++j) {
        const FilterSection& s = m_sections[j];
        m_fixed[j] = {ToFixed(s.a1), ToFixed(s.a2), ToFixed(s.b1), ToFixed(s.b2), ToFixed(s.g), 0, 0};
    }
}

BOOL DesignFilterSections(EqFilterDesign* design, DWORD sampleRate, const EqBand& band) {
    if (!design) return FALSE;
    // Released before any check, so a failed call leaves a count of 0 rather than the previous
    // band.
    ReleaseFilterDesign(design);
    const LONG half = LONG(sampleRate / 2);
    // Negative values are refused here because the request below casts the frequencies to DWORD.
    if (band.order <= 0 || band.frequency1 < 0 || band.frequency1 > half || band.frequency2 < 0 || band.frequency2 > half)
        return FALSE;
    if (band.family == 3) {
        // One peaking section: the bandwidth sets Q around the centre.
        if (band.frequency1 <= 0) return FALSE;
        const double w0 = 2.0 * kPi * band.frequency1 / double(sampleRate);
        // Q is centre over bandwidth: 2000 Hz with 500 Hz gives 4.
        const double q = band.frequency2 > 0 ? double(band.frequency1) / band.frequency2 : 1.0;
        const double alpha = std::sin(w0) / (2.0 * q);
        // Divided by 40, not 20, because a works in numerator and denominator and the peak gain is
        // a squared: 12 dB gives a of about 2 and a peak of about 4.
        const double a = std::pow(10.0, band.gain1Db / 40.0);
        const double b0 = 1.0 + alpha * a, b1 = -2.0 * std::cos(w0), b2 = 1.0 - alpha * a;
        const double a0 = 1.0 + alpha / a, a1 = -2.0 * std::cos(w0), a2 = 1.0 - alpha / a;
        design->sections.reset(new (std::nothrow) FilterSectionFixed[1]);
        if (!design->sections) return FALSE;
        // The feedforward terms are divided by b0 since g = b0 / a0 multiplies them again; the
        // feedback terms change sign for the adding recursion.
        design->sections[0] = {ToFixed(-a1 / a0), ToFixed(-a2 / a0), ToFixed(b1 / b0), ToFixed(b2 / b0), ToFixed(b0 / a0), 0, 0};
        design->count = 1;
        return TRUE;
    }
    if (band.family != 1 && band.family != 2) return FALSE;
    CFilterDesigner designer;
    const FilterRequest request{1, band.kind, DWORD(band.frequency1), DWORD(band.frequency2), band.order, band.gain1Db,
                                band.gain2Db};
    if (!designer.DesignFilter(sampleRate, request) || designer.SectionCount() <= 0) return FALSE;
    design->sections.reset(new (std::nothrow) FilterSectionFixed[size_t(designer.SectionCount())]);
    if (!design->sections) return FALSE;
    // The designer dies with this function, so its sections are copied out.
    std::copy(designer.FixedSections(), designer.FixedSections() + designer.SectionCount(), design->sections.get());
    design->count = designer.SectionCount();
    return TRUE;
}

void ReleaseFilterDesign(EqFilterDesign* design) {
    if (!design) return;
    design->sections.reset();
    design->count = 0;
}
