// The rendered gain of a 0-to-1 ramp over one second, applied to a 1 kHz sine, against sox's
// own linear fade-in of the same sine.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <sstream>

#include "tests/automation/RenderFixture.h"
#include "tests/support/RunTool.h"
#include "tests/support/TempDir.h"

namespace fwauto::test {
namespace {

constexpr int kRate = 44100;

void Put16(FILE* f, uint16_t v) {
    const unsigned char b[2] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8)};
    std::fwrite(b, 1, 2, f);
}
void Put32(FILE* f, uint32_t v) {
    Put16(f, static_cast<uint16_t>(v));
    Put16(f, static_cast<uint16_t>(v >> 16));
}

// Mono 16-bit PCM.
bool WriteWav(const std::string& path, const std::vector<double>& samples) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const uint32_t bytes = static_cast<uint32_t>(samples.size() * 2);
    std::fwrite("RIFF", 1, 4, f);
    Put32(f, 36 + bytes);
    std::fwrite("WAVEfmt ", 1, 8, f);
    Put32(f, 16);
    Put16(f, 1);
    Put16(f, 1);
    Put32(f, kRate);
    Put32(f, kRate * 2);
    Put16(f, 2);
    Put16(f, 16);
    std::fwrite("data", 1, 4, f);
    Put32(f, bytes);
    for (double s : samples) Put16(f, static_cast<uint16_t>(static_cast<int16_t>(std::lround(s * 32767.0))));
    return std::fclose(f) == 0;
}

double StatValue(const std::string& stat, const std::string& name) {
    std::istringstream in(stat);
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(name, 0) == 0) return std::stod(line.substr(line.find(':') + 1));
    return NAN;
}

using EnvelopeSox = RenderFixture;

TEST_F(EnvelopeSox, RenderedRampOnASineMatchesSoxFade) {
    TALVO_REQUIRE_COMMAND("sox");
    Join({Segment(0, kSecond, 0.0f, 1.0f)});
    ASSERT_EQ(S_OK, renderer->Begin(0));
    // 256-sample periods, as the engine would send them.
    for (LONGLONG s = 0; s < kRate; s += 256) {
        const LONGLONG b = s * kSecond / kRate, e = std::min<LONGLONG>(s + 256, kRate) * kSecond / kRate;
        ASSERT_EQ(S_OK, renderer->SendEx(b, e, b, SEND));
    }
    ASSERT_EQ(S_OK, renderer->End());
    const auto segs = sink->Received();
    ASSERT_FALSE(segs.empty());
    // The member's gain at each sample: the received segment that covers its time.
    std::vector<double> out(kRate);
    size_t at = 0;
    for (int n = 0; n < kRate; ++n) {
        const LONGLONG rt = static_cast<LONGLONG>(n) * kSecond / kRate;
        while (at + 1 < segs.size() && segs[at].rtEnd < rt) ++at;
        const double gain = CConnectionGroup::EvaluateSegment(segs[at], rt);
        out[n] = gain * std::sin(2.0 * M_PI * 1000.0 * n / kRate);
    }
    talvotest::TempDir dir;
    const std::string ours = dir.file("ours.wav"), ref = dir.file("ref.wav");
    ASSERT_TRUE(WriteWav(ours, out));
    // The rate goes before -n: sox then makes the sine at 44,100 Hz itself rather than at its
    // default 48,000 Hz and resampling it, which costs 3 dB.
    ASSERT_TRUE(talvotest::RunTool("sox -r 44100 -n '" + ref + "' synth 1 sine 1000 fade t 1 2>&1").Ok());
    const auto stat = talvotest::RunTool("sox -m -v 1 '" + ours + "' -v -1 '" + ref + "' -n stat 2>&1");
    ASSERT_TRUE(stat.Ok()) << stat.out;
    const double top = StatValue(stat.out, "Maximum amplitude"), bottom = StatValue(stat.out, "Minimum amplitude");
    EXPECT_LT(std::max(std::fabs(top), std::fabs(bottom)), 0.002) << stat.out;
}

}  // namespace
}  // namespace fwauto::test
