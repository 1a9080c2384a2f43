/*
 * Checks the filter designer by evaluating the sections it produces, not just by comparing
 * coefficients. Request packs the parameters, DesignFilter turns them into a cascade, and Response
 * multiplies the transfer functions of its sections at one frequency so that a test can compare
 * the gain in dB with filter theory. Two designs are also held against the coefficients that sox
 * prints, when sox is installed. The later tests cover refused requests, ownership of the copied
 * section array, and a sweep over edge frequencies that looks for poles outside the unit circle.
 */
#include "audio/engine/FilterDesigner.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>

#include "tests/support/RunTool.h"

namespace {

const double kPi = 3.14159265358979323846;

// In these tests band 0 passes the highs, 1 the lows, 2 the range between the two frequencies and
// 3 what lies outside it. Prototype 1 is Butterworth, 0 and 2 are the Chebyshev designs and 3 is
// the resonator.
FilterRequest Request(LONG prototype, LONG band, DWORD f1, DWORD f2, LONG order, LONG gain, LONG floorDb) {
    return FilterRequest{prototype, band, f1, f2, order, gain, floorDb};
}

// Magnitude of the cascade at f Hz.
double Response(const CFilterDesigner& d, double f, double fs) {
    std::complex<double> zi = std::polar(1.0, -2 * kPi * f / fs);  // z^-1
    std::complex<double> h = 1;
    for (int j = 0; j < d.SectionCount(); ++j) {
        const FilterSection& s = d.Sections()[j];
        // The feedback terms are subtracted in the denominator, so a1 and a2 have the opposite
        // sign to the textbook 1 + a1 z^-1 + a2 z^-2. The numerator's leading coefficient is 1 and
        // g scales the whole of it.
        h *= s.g * (1.0 + s.b1 * zi + s.b2 * zi * zi) / (1.0 - s.a1 * zi - s.a2 * zi * zi);
    }
    return std::abs(h);
}

double Db(double v) { return 20 * std::log10(v); }

bool SoxPresent() { return std::system("sox --version >/dev/null 2>&1") == 0; }

// The b0 ... a2 line of sox's gnuplot script for a 44.1 kHz biquad effect.
std::map<std::string, double> SoxBiquad(const std::string& effect) {
    // Stays empty when sox prints no such line, so callers check for five entries before using
    // operator[], which would quietly add zeros.
    std::map<std::string, double> out;
    for (const std::string& s : talvotest::ToolLines("sox -r 44100 -n -n --plot gnuplot " + effect + " 2>/dev/null")) {
        if (s.rfind("b0=", 0) != 0) continue;
        std::istringstream in(s);
        std::string item;
        while (std::getline(in, item, ';')) {
            size_t eq = item.find('=');
            if (eq == std::string::npos) continue;
            // Skips the blank after a semicolon: from " b1=2" the key is "b1" and strtod reads
            // from the character after the equals sign.
            size_t start = item.find_first_not_of(" \t");
            out[item.substr(start, eq - start)] = std::strtod(item.c_str() + eq + 1, nullptr);
        }
        break;
    }
    return out;
}

void ExpectDigits(double ours, double theirs, const char* what) {
    // The tolerance is relative: an expected 2 may be missed by 2e-10, while an expected 0 must be
    // met exactly.
    EXPECT_NEAR(ours, theirs, std::fabs(theirs) * 1e-10) << what;
}

TEST(FilterDesigner, ButterworthTrueStopbandMatchesSoxBiquads) {
    TALVO_REQUIRE_TOOL(SoxPresent(), "sox is not installed");
    struct Case {
        LONG band;
        const char* effect;
        double b1, b2;
    } cases[] = {{1, "lowpass 80", 2, 1}, {0, "highpass 80", -2, 1}};
    for (const Case& c : cases) {
        std::map<std::string, double> sox = SoxBiquad(c.effect);
        ASSERT_EQ(sox.size(), 5u) << c.effect;
        CFilterDesigner d;
        // With the floor at -400 the zeros sit right on the unit circle. The low-pass numerator is
        // then (1 + z^-1)^2, giving b1 = 2 and b2 = 1, and the high-pass one is (1 - z^-1)^2,
        // giving -2 and 1.
        ASSERT_EQ(d.DesignFilter(44100, Request(1, c.band, 80, 80, 1, 0, -400)), 1);
        ASSERT_EQ(d.SectionCount(), 1);
        const FilterSection& s = d.Sections()[0];
        ExpectDigits(s.g, sox["b0"], c.effect);
        // sox adds its feedback terms in the denominator, so its a1 and a2 are negated here. Its
        // b1 and b2 already include the gain, which is why ours are multiplied by g below.
        ExpectDigits(s.a1, -sox["a1"], c.effect);
        ExpectDigits(s.a2, -sox["a2"], c.effect);
        ExpectDigits(s.g * s.b1, sox["b1"], c.effect);
        ExpectDigits(s.g * s.b2, sox["b2"], c.effect);
        EXPECT_EQ(s.b1, c.b1);
        EXPECT_EQ(s.b2, c.b2);
        EXPECT_EQ(s.s0, 0.0);
        EXPECT_EQ(s.s1, 0.0);
    }
}

TEST(FilterDesigner, CrossoverSectionWithShelfFloor) {
    CFilterDesigner d;
    ASSERT_EQ(d.DesignFilter(44100, Request(1, 1, 80, 80, 1, 0, -96)), 1);
    ASSERT_EQ(d.SectionCount(), 1);
    const FilterSection& s = d.Sections()[0];
    EXPECT_NEAR(s.a1, 1.983881, 5e-7);
    EXPECT_NEAR(s.a2, -0.98401, 5e-7);
    EXPECT_NEAR(s.b1, -1.746358, 5e-7);
    EXPECT_NEAR(s.b2, 0.775088, 5e-7);
    EXPECT_NEAR(s.g, 0.004486, 5e-7);
    EXPECT_NEAR(Response(d, 0, 44100), 1.0, 1e-12);
    EXPECT_NEAR(Db(Response(d, 80, 44100)), -3.01, 0.01);
    // One octave above the corner a two-pole Butterworth has a power loss of 1 + 2^4 = 17, which
    // is 12.3 dB.
    EXPECT_NEAR(Db(Response(d, 160, 44100)), -12.3, 0.05);
    // The floor of -96 turns up as -48 dB, half the figure, at the far end of this single section.
    EXPECT_NEAR(Db(Response(d, 22050, 44100)), -48, 0.1);

    // The fixed-point copy: sign times floor(|v| * 65536).
    const FilterSectionFixed& f = d.FixedSections()[0];
    EXPECT_EQ(f.a1, LONG(std::floor(s.a1 * 65536)));
    // Rounding is toward zero, so negative values are negated before and after floor. For a2 near
    // -0.98401 the product is about -64488.08 and the result -64488; flooring the signed value
    // would give -64489.
    EXPECT_EQ(f.a2, -LONG(std::floor(-s.a2 * 65536)));
    EXPECT_EQ(f.b1, -LONG(std::floor(-s.b1 * 65536)));
    EXPECT_EQ(f.b2, LONG(std::floor(s.b2 * 65536)));
    EXPECT_EQ(f.g, LONG(std::floor(s.g * 65536)));
    EXPECT_EQ(f.s0, 0);
    EXPECT_EQ(f.s1, 0);

    // The high-pass is the mirror image: unity gain at half the rate and the -48 dB shelf at 0 Hz.
    CFilterDesigner hp;
    ASSERT_EQ(hp.DesignFilter(44100, Request(1, 0, 80, 80, 1, 0, -96)), 1);
    EXPECT_NEAR(Response(hp, 22050, 44100), 1.0, 1e-12);
    EXPECT_NEAR(Db(Response(hp, 80, 44100)), -3.01, 0.01);
    EXPECT_NEAR(Db(Response(hp, 0, 44100)), -48, 0.1);
}

TEST(FilterDesigner, GainGoesToTheLastSection) {
    CFilterDesigner plain, loud;
    ASSERT_EQ(plain.DesignFilter(48000, Request(1, 1, 1000, 0, 3, 0, -400)), 1);
    ASSERT_EQ(loud.DesignFilter(48000, Request(1, 1, 1000, 0, 3, 6, -400)), 1);
    ASSERT_EQ(loud.SectionCount(), 3);
    for (int j = 0; j < 2; ++j) EXPECT_EQ(loud.Sections()[j].g, plain.Sections()[j].g);
    // 6 dB is a factor of 10^(6/20) = 10^0.3, about 1.995. The two sections before it must match
    // the plain design bit for bit.
    EXPECT_DOUBLE_EQ(loud.Sections()[2].g, plain.Sections()[2].g * std::pow(10.0, 0.3));
    EXPECT_NEAR(Db(Response(loud, 0, 48000)), 6, 1e-9);
}

TEST(FilterDesigner, BandPassAndBandStop) {
    const double fs = 44100;
    CFilterDesigner bp, bs;
    // The two band edges are given here in falling order and on the next line in rising order; the
    // designer must take both.
    ASSERT_EQ(bp.DesignFilter(44100, Request(1, 2, 2000, 500, 2, 0, -400)), 1);
    ASSERT_EQ(bs.DesignFilter(44100, Request(1, 3, 500, 2000, 2, 0, -400)), 1);
    // Turning a low-pass into a band filter doubles the number of poles, so order 2 gives four
    // sections.
    EXPECT_EQ(bp.SectionCount(), 4);
    EXPECT_EQ(bs.SectionCount(), 4);
    // The pass gain is pinned at the arithmetic middle of the edges, (500 + 2000) / 2 = 1250 Hz,
    // and not at the warped centre near 1002 Hz where the band-stop has its notch.
    EXPECT_NEAR(Response(bp, 1250, fs), 1.0, 1e-12);
    for (double f : {500.0, 2000.0}) {
        EXPECT_NEAR(Db(Response(bp, f, fs)), -3.01, 0.05) << f;
        EXPECT_NEAR(Db(Response(bs, f, fs)), -3.01, 0.05) << f;
    }
    // Notch where cos(2 pi f / fs) = alpha.
    double alpha = std::cos(kPi * 2500 / fs) / std::cos(kPi * 1500 / fs);
    // 2500 and 1500 are the sum and difference of the edges, halved by using pi in place of 2 pi.
    // alpha comes to about 0.9898, and acos turns it back into a frequency.
    double notch = std::acos(alpha) * fs / (2 * kPi);
    EXPECT_NEAR(notch, 1000, 5.0);  // about 1002 Hz
    EXPECT_LT(Response(bs, notch, fs), 1e-6);
    EXPECT_NEAR(Response(bs, 0, fs), 1.0, 1e-9);
    EXPECT_LT(Response(bp, 0, fs), 1e-9);
    EXPECT_LT(Response(bp, 22050, fs), 1e-9);
}

TEST(FilterDesigner, ChebyshevPassbandRipple) {
    const double fs = 44100;
    for (LONG prototype : {0, 2}) {
        CFilterDesigner d;
        // Order counts two-pole sections, so 4 means eight poles. An even-order Chebyshev response
        // starts at the bottom of its ripple, hence the -0.5 dB expected at 0 Hz.
        ASSERT_EQ(d.DesignFilter(44100, Request(prototype, 1, 2000, 0, 4, 0, -400)), 1);
        EXPECT_EQ(d.SectionCount(), 4);
        double lo = 0, hi = -100;
        for (double f = 0; f <= 2000; f += 5) {
            double db = Db(Response(d, f, fs));
            lo = std::min(lo, db);
            hi = std::max(hi, db);
        }
        EXPECT_NEAR(Db(Response(d, 0, fs)), -0.5, 1e-9);
        EXPECT_GE(lo, -0.5 - 1e-6);
        EXPECT_LE(hi, 1e-6);
        EXPECT_GT(hi, -0.01);  // it does reach 0 dB between the ripples
    }
}

TEST(FilterDesigner, ResonatorIsOneSection) {
    CFilterDesigner d;
    // The requested order of 4 has no effect on this prototype, and the peak lies midway between
    // the edges, at 1000 Hz.
    ASSERT_EQ(d.DesignFilter(44100, Request(3, 2, 900, 1100, 4, 0, -96)), 1);
    ASSERT_EQ(d.SectionCount(), 1);
    const FilterSection& s = d.Sections()[0];
    EXPECT_EQ(s.b1, 0.0);
    // With b1 = 0 and b2 = -1 the numerator is 1 - z^-2, which has zeros at 0 Hz and at half the
    // rate.
    EXPECT_EQ(s.b2, -1.0);
    EXPECT_NEAR(Response(d, 1000, 44100), 1.0, 1e-3);
    EXPECT_LT(Response(d, 100, 44100), 0.2);
}

TEST(FilterDesigner, RejectedRequestsLeaveNoSections) {
    CFilterDesigner d;
    // A good design goes in first, so that the count of 0 after a refusal proves the old sections
    // were dropped.
    ASSERT_EQ(d.DesignFilter(44100, Request(1, 1, 80, 80, 1, 0, -96)), 1);
    struct Case {
        DWORD rate;
        FilterRequest r;
    } cases[] = {
        {44100, Request(1, 1, 22051, 0, 1, 0, -96)},      // above half the rate
        {44100, Request(1, 1, 80, 22051, 1, 0, -96)},     // the unused second frequency is checked too
        {44101, Request(1, 2, 100, 22051, 1, 0, -96)},    // halving is integer
        {44100, Request(1, 1, 80, 80, 0, 0, -96)},        // no poles
        {44100, Request(1, 1, 80, 80, -3, 0, -96)},
        {44100, Request(1, 1, 80, 80, 0x40000000, 0, -96)},
        {44100, Request(1, 1, 80, 80, 1, 100000, -96)},   // gain beyond a double
    };
    for (const Case& c : cases) {
        EXPECT_EQ(d.DesignFilter(c.rate, c.r), 0) << c.r.frequency1 << " " << c.r.order;
        EXPECT_EQ(d.SectionCount(), 0);
        double* out = nullptr;
        int count = -1;
        EXPECT_EQ(d.GetFilterSections(&out, &count), 0);
        // A refused copy must leave the caller with no array to delete.
        EXPECT_EQ(out, nullptr);
    }
}

TEST(FilterDesigner, SectionsCopyBelongsToTheCaller) {
    CFilterDesigner d;
    double* out = nullptr;
    int count = 0;
    EXPECT_EQ(d.GetFilterSections(&out, &count), 0);
    ASSERT_EQ(d.DesignFilter(44100, Request(1, 2, 500, 2000, 2, 0, -96)), 1);
    EXPECT_EQ(d.GetFilterSections(nullptr, &count), 0);
    EXPECT_EQ(d.GetFilterSections(&out, nullptr), 0);
    ASSERT_EQ(d.GetFilterSections(&out, &count), 1);
    ASSERT_EQ(count, 4);
    // The copy is a flat array with seven doubles to a section, a1 at offset 0, a2 at 1 and g at
    // 4.
    for (int j = 0; j < count; ++j) {
        EXPECT_EQ(out[j * 7 + 0], d.Sections()[j].a1);
        EXPECT_EQ(out[j * 7 + 4], d.Sections()[j].g);
    }
    // Saved by value, because the next design replaces the designer's own sections. The caller's
    // copy keeps it at index 3 * 7 + 1 = 22.
    double a2 = d.Sections()[3].a2;
    ASSERT_EQ(d.DesignFilter(44100, Request(1, 1, 80, 80, 1, 0, -96)), 1);
    EXPECT_EQ(out[3 * 7 + 1], a2);  // still ours after the next design
    delete[] out;
}

// Every prototype, band and order at the ends of the range: either a clean rejection or finite
// sections whose poles lie inside the unit circle.
TEST(FilterDesigner, EveryDesignAtTheEdgesIsStableOrRejected) {
    const DWORD fs = 44100;
    struct Freq {
        DWORD f1, f2;
        bool valid;
    } freqs[] = {{0, 0, true},          {fs / 2, fs / 2, true}, {0, fs / 2, true}, {fs / 2, 0, true},
                 {fs / 2 + 1, 100, false}, {100, fs / 2 + 1, false}, {0xFFFFFFFF, 0, false},
                 {1000, 3000, true},    {20, 21, true}};
    // Counts the designs that went through. Without it the 5760 combinations could all be refused
    // and the test would still pass.
    int accepted = 0;
    for (LONG prototype : {0, 1, 2, 3, 7})
        for (LONG band : {0, 1, 2, 3})
            for (LONG order = 1; order <= 16; ++order)
                for (const Freq& f : freqs)
                    for (LONG floorDb : {-96, -400}) {
                        CFilterDesigner d;
                        int ok = d.DesignFilter(fs, Request(prototype, band, f.f1, f.f2, order, 0, floorDb));
                        std::string where = "prototype " + std::to_string(prototype) + " band " + std::to_string(band) +
                                            " order " + std::to_string(order) + " f " + std::to_string(f.f1) + "/" +
                                            std::to_string(f.f2) + " floor " + std::to_string(floorDb);
                        ASSERT_TRUE(ok == 0 || ok == 1) << where;
                        // Frequencies above half the rate must be refused. The valid pairs may
                        // still be refused, for instance where the edges coincide, but then no
                        // sections may remain.
                        if (!f.valid) {
                            EXPECT_EQ(ok, 0) << where;
                        }
                        if (!ok) {
                            EXPECT_EQ(d.SectionCount(), 0) << where;
                            continue;
                        }
                        ++accepted;
                        // Order 3 gives three sections as a low-pass and six as a band-pass; the
                        // resonator has one at whatever order.
                        int expected = prototype == 3 ? 1 : band >= 2 ? 2 * order : order;
                        ASSERT_EQ(d.SectionCount(), expected) << where;
                        for (int j = 0; j < d.SectionCount(); ++j) {
                            const FilterSection& s = d.Sections()[j];
                            for (double v : {s.a1, s.a2, s.b1, s.b2, s.g}) ASSERT_TRUE(std::isfinite(v)) << where;
                            // Poles of z^2 - a1 z - a2.
                            std::complex<double> disc = std::sqrt(std::complex<double>(s.a1 * s.a1 + 4 * s.a2));
                            // The root is complex so that a negative discriminant gives a
                            // conjugate pair. With a1 = 1.983881 and a2 = -0.98401 it is about
                            // 0.016i, and both poles have magnitude sqrt(0.98401), about 0.992.
                            EXPECT_LT(std::abs((s.a1 + disc) / 2.0), 1.0) << where << " section " << j;
                            EXPECT_LT(std::abs((s.a1 - disc) / 2.0), 1.0) << where << " section " << j;
                        }
                    }
    EXPECT_GT(accepted, 0);
}

}  // namespace
