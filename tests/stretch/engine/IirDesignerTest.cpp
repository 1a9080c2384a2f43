#include <gtest/gtest.h>

#include <cmath>
#include <array>
#include <complex>
#include <cstdio>
#include <string>
#include <vector>

#include "stretch/engine/IirDesigner.h"
#include "tests/stretch/engine/PythonFloats.h"

using namespace stretch;

namespace {

// |H| of one section at a frequency, from its stored form.
double SectionGain(const IirSection& s, double hz, double fs) {
    const std::complex<double> zi = std::polar(1.0, -2 * M_PI * hz / fs);
    const auto num = 1.0 + s.b1 * zi + s.b2 * zi * zi;
    const auto den = 1.0 - s.a1 * zi - s.a2 * zi * zi;
    return s.gain * std::abs(num / den);
}

IirRequest Request(int prototype, int response, int e1, int e2, int sections, int gainDb = 0, int stopDb = -96) {
    IirRequest s;
    s.prototype = prototype;
    s.response = response;
    s.edge1 = e1;
    s.edge2 = e2;
    s.sections = sections;
    s.gainDb = gainDb;
    s.stopbandDb = stopDb;
    return s;
}

}  // namespace

// The low-pass the stretch filter asks for: each of its two sections passes 0 Hz at -0.25 dB.
TEST(StretchIir, TheFiltersChebyshevRequestGivesTwoSectionsOfAQuarterDecibel) {
    CIirDesigner d;
    ASSERT_TRUE(d.Design(44100, Request(2, 1, 8000, 0, 2)));
    double* sections = nullptr;
    int count = 0;
    ASSERT_TRUE(d.GetSections(&sections, &count));
    ASSERT_EQ(count, 2);
    for (int i = 0; i < 2; ++i) {
        EXPECT_NEAR(SectionGain(d.Sections()[i], 0, 44100), std::pow(10.0, -0.25 / 20), 1e-9) << i;
        EXPECT_EQ(sections[i * 7 + 5], 0.0);
        EXPECT_EQ(sections[i * 7 + 6], 0.0);
    }
    delete[] sections;
}

// The cascade's response through scipy.signal.sosfreqz over the returned sections: low-pass,
// high-pass, band-pass and band-stop, Butterworth and Chebyshev.
TEST(StretchIir, ResponsesAgreeWithScipy) {
    STRETCH_REQUIRE_SCIPY();
    struct Case {
        const char* name;
        IirRequest request;
        // Frequencies (Hz) and the gain (dB) expected there, with a tolerance.
        std::vector<std::array<double, 3>> checks;
    } cases[] = {
        {"chebyshev low-pass", Request(2, 1, 8000, 0, 2), {{0, -0.5, 1e-6}, {4000, -0.25, 0.26}, {20000, -60, 60}}},
        {"butterworth low-pass", Request(1, 1, 5000, 0, 3, 0, -400), {{0, 0, 1e-6}, {5000, -3.0103, 0.01}, {15000, -200, 150}}},
        {"butterworth high-pass", Request(1, 0, 5000, 0, 2, 0, -400), {{22050, 0, 1e-6}, {5000, -3.0103, 0.01}, {500, -200, 120}}},
        {"butterworth band-pass", Request(1, 2, 4000, 2000, 2, 0, -400), {{3000, 0, 1e-6}, {100, -200, 150}, {15000, -200, 170}}},
        {"butterworth band-stop", Request(1, 3, 2000, 4000, 2, 0, -400), {{0, 0, 1e-6}, {20000, 0, 0.1}}},
        {"gain on the last section", Request(1, 1, 5000, 0, 2, 6, -400), {{0, 6, 1e-6}}},
    };
    talvotest::TempDir dir;
    for (const Case& c : cases) {
        CIirDesigner d;
        ASSERT_TRUE(d.Design(44100, c.request)) << c.name;
        double* sections = nullptr;
        int count = 0;
        ASSERT_TRUE(d.GetSections(&sections, &count)) << c.name;
        std::vector<double> flat(sections, sections + count * 7);
        delete[] sections;
        ASSERT_TRUE(stretchtest::WriteDoubles(dir.file("sos.f64"), flat));
        std::string freqs;
        for (const auto& k : c.checks) freqs += std::to_string(k[0]) + ",";
        const auto run = stretchtest::RunPython(dir, "freqs = [" + freqs + "]\n" + R"(
import numpy as np
from scipy.signal import sosfreqz
v = np.fromfile('sos.f64').reshape(-1, 7)
# gain x (1 + b1 z^-1 + b2 z^-2) / (1 - a1 z^-1 - a2 z^-2)
sos = np.array([[g, g * b1, g * b2, 1.0, -a1, -a2] for a1, a2, b1, b2, g, _, _ in v])
w, h = sosfreqz(sos, worN=np.array(freqs), fs=44100)
poles = max(np.max(np.abs(np.roots([1.0, -a1, -a2]))) for a1, a2, *_ in v)
print(' '.join('%.9f' % x for x in 20 * np.log10(np.maximum(np.abs(h), 1e-30))), poles)
)");
        ASSERT_TRUE(run.Ok()) << c.name << ": " << run.out;
        std::vector<double> got;
        const char* p = run.out.c_str();
        for (;;) {
            char* end = nullptr;
            const double v = std::strtod(p, &end);
            if (end == p) break;
            got.push_back(v);
            p = end;
        }
        ASSERT_EQ(got.size(), c.checks.size() + 1) << c.name << ": " << run.out;
        for (size_t i = 0; i < c.checks.size(); ++i)
            EXPECT_NEAR(got[i], c.checks[i][1], c.checks[i][2]) << c.name << " at " << c.checks[i][0] << " Hz";
        EXPECT_LT(got.back(), 1.0) << c.name << ": a pole outside the unit circle";
    }
}

TEST(StretchIir, TheResonatorPeaksAtItsCentre) {
    CIirDesigner d;
    ASSERT_TRUE(d.Design(44100, Request(3, 2, 900, 1100, 1)));
    ASSERT_EQ(d.Sections().size(), 1u);
    const IirSection& s = d.Sections()[0];
    EXPECT_EQ(s.b1, 0.0);
    EXPECT_EQ(s.b2, -1.0);
    EXPECT_GT(SectionGain(s, 1000, 44100), 10 * SectionGain(s, 100, 44100));
    EXPECT_GT(SectionGain(s, 1000, 44100), 10 * SectionGain(s, 10000, 44100));
}

TEST(StretchIir, DesignsThatCannotBeMadeFail) {
    struct Case {
        const char* name;
        IirRequest request;
    } cases[] = {
        {"edge above half the rate", Request(2, 1, 22051, 0, 2)},
        {"band edge above half the rate", Request(1, 2, 1000, 30000, 2)},
        {"no sections", Request(2, 1, 8000, 0, 0)},
        {"negative sections", Request(2, 1, 8000, 0, -3)},
        {"negative edge", Request(2, 1, -5, 0, 2)},
        {"band of no width", Request(1, 2, 3000, 3000, 2)},
        {"unknown response", Request(1, 7, 3000, 0, 2)},
        {"far too many sections", Request(1, 1, 3000, 0, 1 << 28)},
    };
    for (const Case& c : cases) {
        CIirDesigner d;
        EXPECT_FALSE(d.Design(44100, c.request)) << c.name;
        double* sections = nullptr;
        int count = 0;
        EXPECT_FALSE(d.GetSections(&sections, &count)) << c.name;
        EXPECT_EQ(sections, nullptr);
    }
    CIirDesigner d;
    int count = 0;
    EXPECT_FALSE(d.GetSections(nullptr, &count));
    ASSERT_TRUE(d.Design(44100, Request(2, 1, 8000, 0, 2)));
    double* sections = nullptr;
    EXPECT_FALSE(d.GetSections(&sections, nullptr));
    // A failed design after a good one leaves no sections behind.
    EXPECT_FALSE(d.Design(44100, Request(2, 1, 8000, 0, 0)));
    EXPECT_FALSE(d.GetSections(&sections, &count));
}

TEST(StretchIir, FixedPointCopyIsSixteenDotSixteen) {
    EXPECT_EQ(CIirDesigner::ToFixed16(1.5), 0x18000);
    EXPECT_EQ(CIirDesigner::ToFixed16(-1.5), -0x18000);
    EXPECT_EQ(CIirDesigner::ToFixed16(0.25), 0x4000);
    EXPECT_EQ(CIirDesigner::ToFixed16(1.0 / 65536), 1);
    EXPECT_EQ(CIirDesigner::ToFixed16(1.0 / 131072), 0);  // below the last bit: truncated
    CIirDesigner d;
    ASSERT_TRUE(d.Design(44100, Request(2, 1, 8000, 0, 2)));
    ASSERT_EQ(d.FixedSections().size(), 14u);
    EXPECT_EQ(d.FixedSections()[0], CIirDesigner::ToFixed16(d.Sections()[0].a1));
    EXPECT_EQ(d.FixedSections()[11], CIirDesigner::ToFixed16(d.Sections()[1].gain));
}
