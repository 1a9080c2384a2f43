/*
 * Design clears the old result, and DesignInto places the prototype's poles and zeros in the s
 * plane, maps them to the z plane and pairs them into sections, which are then copied to fixed
 * point. The prototype lists hold one root for each conjugate pair; the mapping adds the partners
 * next to each other, and the pairing relies on that order. The resonator skips all this and
 * computes its one section directly. A failed design leaves both result vectors empty.
 */
#include "stretch/engine/IirDesigner.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace stretch {

namespace {

using Complex = std::complex<double>;

constexpr double kRippleDb = 0.5;

Complex Invert(Complex x) {
    // Gives 1 / conj(x): the size is inverted and the angle kept, so a pole in the left half plane
    // stays there. x must not be 0.
    const double m = std::norm(x);
    return Complex(x.real() / m, x.imag() / m);
}

// The roots z of (1 - h s) z^2 - 2 d z + (1 + h s) = 0, as the band mappings add them.
void MapBand(Complex s, double h, double d, std::vector<Complex>& out) {
    const Complex a = 1.0 - h * s;
    const Complex c = 1.0 + h * s;
    const Complex root = std::sqrt(Complex(d * d, 0.0) - a * c);
    const Complex z1 = (d + root) / a;
    const Complex z2 = (d - root) / a;
    // A complex s stands for a pair and yields four roots, a real one two. For a real s with
    // complex z1, z2 is already conj(z1), so adding it would count it twice.
    const bool complexS = s.imag() != 0.0;
    out.push_back(z1);
    if (z1.imag() != 0.0) out.push_back(std::conj(z1));
    if (complexS || z1.imag() == 0.0) {
        out.push_back(z2);
        if (z2.imag() != 0.0) out.push_back(std::conj(z2));
    }
}

// The pair's polynomial: a conjugate pair gives a1 = 2 Re p, a2 = -|p|^2 (and b1 = -2 Re z,
// b2 = |z|^2); two real roots give their product, so that a real pair is filtered as two
// first-order factors rather than as one root in the z^-2 place.
void StoreSection(IirSection& sec, Complex p1, Complex p2, Complex z1, Complex z2) {
    // Poles 0.5 +- 0.5i give a1 = 1 and a2 = -0.5.
    sec.a1 = (p1 + p2).real();
    sec.a2 = -(p1 * p2).real();
    sec.b1 = -(z1 + z2).real();
    sec.b2 = (z1 * z2).real();
}

}  // namespace

int32_t CIirDesigner::ToFixed16(double x) {
    const double m = std::fabs(x);
    if (!std::isfinite(m)) return 0;
    const double ip = std::floor(m);
    // Sizes of 65536 and more wrap, and the fraction is cut off, not rounded. -1.25 becomes whole
    // 1 and bits 0x4000, so 81920, negated to -81920.
    uint32_t whole = static_cast<uint32_t>(std::fmod(ip, 65536.0));
    double frac = m - ip;
    uint32_t bits = 0;
    for (int i = 0; i < 16; ++i) {
        frac *= 2.0;
        bits <<= 1;
        if (frac >= 1.0) {
            bits |= 1;
            frac -= 1.0;
        }
    }
    const uint32_t v = (whole << 16) | bits;
    return x < 0 ? static_cast<int32_t>(0u - v) : static_cast<int32_t>(v);
}

void CIirDesigner::Release() {
    m_sections.clear();
    m_sections.shrink_to_fit();
    m_fixed.clear();
    m_fixed.shrink_to_fit();
}

bool CIirDesigner::Design(unsigned sampleRate, const IirRequest& request) {
    Release();
    try {
        if (DesignInto(static_cast<double>(sampleRate), request)) return true;
    } catch (const std::bad_alloc&) {
    }
    // Sections may already have been stored when an allocation failed.
    Release();
    return false;
}

bool CIirDesigner::DesignInto(double fs, const IirRequest& request) {
    const int n = request.sections * 2;
    if (request.sections <= 0 || request.sections > kMaxSections || fs <= 0.0) return false;
    // Both edges are checked for every response, even where edge2 is not used.
    if (request.edge1 < 0 || request.edge2 < 0 || request.edge1 > fs / 2 || request.edge2 > fs / 2) return false;
    const int response = request.response;
    if (response < 0 || response > 3) return false;
    double lower = 0.0;
    double upper = request.edge1;
    if (response >= 2) {
        lower = std::min(request.edge1, request.edge2);
        upper = std::max(request.edge1, request.edge2);
    }
    // A band of no width has no mapping.
    if (upper <= lower) return false;
    const double gain = std::pow(10.0, request.gainDb / 20.0);
    const double stop = std::pow(10.0, request.stopbandDb / 20.0);

    if (request.prototype == 3) {
        IirSection sec;
        sec.b1 = 0.0;
        sec.b2 = -1.0;
        // Zeros at z = 1 and -1, poles with squared radius 2r. A narrower band makes t smaller and
        // brings r closer to 0.5, so the resonance sharpens; the factor 0.5 - r makes the gain at
        // theta exactly 1 before the requested gain.
        const double theta = M_PI * (upper + lower) / fs;
        const double t = std::tan(theta / (std::sqrt(0.5) * (upper + lower) / (upper - lower)));
        const double r = 0.5 * (1.0 - t) / (1.0 + t);
        sec.a1 = 2.0 * std::cos(theta) * (r + 0.5);
        sec.a2 = -2.0 * r;
        sec.gain = (0.5 - r) * gain;
        m_sections.push_back(sec);
    } else {
        const bool butterworth = request.prototype == 1;
        const double f = std::pow(10.0, kRippleDb / 20.0);
        double sh = 1.0, ch = 1.0;
        if (!butterworth) {
            // For n = 4 this gives h = 1.558, sh = 0.458 and ch = 1.100; Butterworth keeps 1 and
            // 1, a circle.
            const double h = std::pow((f + 1.0) / std::sqrt(f * f - 1.0), 1.0 / n);
            sh = (h - 1.0 / h) / 2.0;
            ch = (h + 1.0 / h) / 2.0;
        }
        std::vector<Complex> poles, zeros;
        poles.reserve(n / 2);
        zeros.reserve(n);
        // Only the upper half plane's poles: Butterworth with n = 4 has -0.924 + 0.383i and -0.383
        // + 0.924i.
        for (int i = 0; i < n / 2; ++i) {
            const double angle = M_PI * (2 * i + 1) / (2.0 * n);
            poles.emplace_back(-sh * std::cos(angle), ch * std::sin(angle));
        }
        if (stop > 1e-16) {
            // Each zero lies on its pole's ray, farther out for a lower stop: -96 dB with n = 4
            // gives k = 0.251, so 3.98 times the distance.
            const double k = std::pow(stop, 1.0 / (2.0 * n));
            for (int i = 0; i < n / 2; ++i) zeros.push_back(poles[i] / k);
        }
        if (response == 0 || response == 3) {
            // Inverting s turns low-pass into high-pass, and zeros at infinity become zeros at s =
            // 0, added here. They map to z = 1 for a high-pass and to the notch frequency on the
            // unit circle for a band-stop.
            for (auto& p : poles) p = Invert(p);
            for (auto& z : zeros) z = Invert(z);
            const size_t want = response == 0 ? n / 2 : n;
            while (zeros.size() < want) zeros.emplace_back(0.0, 0.0);
        }

        // Prewarped so that the prototype's edge s = i lands on the requested one: a low-pass at
        // fs / 4 has e = 1 and z = (1 + i) / (1 - i) = i, a quarter turn.
        const double e = std::tan(M_PI * (upper - lower) / fs);
        const double a = response == 0 ? fs / 2.0 : upper;
        const double d = std::cos(M_PI * (a + lower) / fs) / std::cos(M_PI * (upper - lower) / fs);
        double hb = e;
        // With w = 2 pi upper / fs, d equals cos w + e sin w, so this is e again apart from
        // rounding.
        if (request.prototype == 2) hb = (d - std::cos(2.0 * M_PI * upper / fs)) / std::sin(2.0 * M_PI * upper / fs);

        std::vector<Complex> mappedPoles, mappedZeros;
        mappedPoles.reserve(4 * n);
        mappedZeros.reserve(4 * n);
        auto map = [&](const std::vector<Complex>& roots, std::vector<Complex>& out) {
            for (const Complex& s : roots) {
                if (response <= 1) {
                    const Complex z = (1.0 + e * s) / (1.0 - e * s);
                    out.push_back(z);
                    if (s.imag() != 0.0) out.push_back(std::conj(z));
                } else {
                    MapBand(s, hb, d, out);
                }
            }
        };
        map(poles, mappedPoles);
        map(zeros, mappedZeros);
        // Fills up with zeros at 0 Hz for a high-pass and at half the rate otherwise; a band-pass
        // alternates, so a section filled wholly here gets one of each.
        bool plus = response == 0;
        while (mappedZeros.size() < mappedPoles.size()) {
            mappedZeros.emplace_back(plus ? 1.0 : -1.0, 0.0);
            if (response == 2) plus = !plus;
        }
        mappedZeros.resize(mappedPoles.size());

        // The point where gain is set: half the rate for a high-pass, 0 Hz for a low-pass,
        // mid-band for a band-pass, and for a band-stop whichever end is farther from the band.
        Complex ref(1.0, 0.0);
        if (response == 0) ref = Complex(-1.0, 0.0);
        else if (response == 2) ref = std::polar(1.0, M_PI * (upper + lower) / fs);
        else if (response == 3) ref = Complex(fs / 4.0 > (upper + lower) / 2.0 ? -1.0 : 1.0, 0.0);
        const double poleCount = static_cast<double>(mappedPoles.size());
        // Over poleCount / 2 sections the factors multiply to f, which puts the reference point
        // 0.5 dB down, at the bottom of the ripple.
        const double q = (butterworth || response == 2) ? 1.0 : std::pow(f, 2.0 / poleCount);

        for (size_t i = 0; i + 1 < mappedPoles.size(); i += 2) {
            IirSection sec;
            const Complex p1 = mappedPoles[i], p2 = mappedPoles[i + 1];
            const Complex z1 = mappedZeros[i], z2 = mappedZeros[i + 1];
            StoreSection(sec, p1, p2, z1, z2);
            const double den = std::abs(ref - z1) * std::abs(ref - z2) * q;
            // A zero exactly on the reference point would divide by 0, so the section gets gain 0.
            sec.gain = den > 0.0 ? std::abs(ref - p1) * std::abs(ref - p2) / den : 0.0;
            m_sections.push_back(sec);
        }
        if (m_sections.empty()) return false;
        m_sections.back().gain *= gain;
    }

    m_fixed.reserve(m_sections.size() * kValuesPerSection);
    for (const IirSection& s : m_sections) {
        // The same order as in GetSections; callers index by it.
        for (double v : {s.a1, s.a2, s.b1, s.b2, s.gain, s.w1, s.w2}) m_fixed.push_back(ToFixed16(v));
    }
    return true;
}

bool CIirDesigner::GetSections(double** sections, int* count) const {
    if (!sections || !count || m_sections.empty()) return false;
    // The outputs are written only after this succeeds, so on false they keep their values.
    double* out = new (std::nothrow) double[m_sections.size() * kValuesPerSection];
    if (!out) return false;
    for (size_t i = 0; i < m_sections.size(); ++i) {
        const IirSection& s = m_sections[i];
        double* o = out + i * kValuesPerSection;
        o[0] = s.a1;
        o[1] = s.a2;
        o[2] = s.b1;
        o[3] = s.b2;
        o[4] = s.gain;
        o[5] = s.w1;
        o[6] = s.w2;
    }
    *sections = out;
    *count = static_cast<int>(m_sections.size());
    return true;
}

}  // namespace stretch
