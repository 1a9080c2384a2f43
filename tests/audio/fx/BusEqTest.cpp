// The built-in EQ of a bus's effects bin: it stays at its end of the chain while user plug-ins
// come and go, moving it moves nothing else, switching it off bypasses it, the chain's bypass
// leaves it playing, and a saved bin brings it back with its settings and place.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "audio/fx/BuiltInEq.h"
#include "audio/streams/AudMemAllocator.h"
#include "tests/audio/fx/BusBin.h"
#include "tests/audio/fx/EqBand.h"
#include "tests/support/ProbeWav.h"
#include "tests/support/RequireTool.h"
#include "tests/support/RunTool.h"
#include "tests/support/TempDir.h"

namespace {

using bustest::BusBin;

TEST(BusEq, TheEqKeepsItsEndAndOnlyItMoves) {
    CEffectsBin track(nullptr);
    EXPECT_EQ(track.EnableEq(TRUE), S_FALSE);  // a track's bin has no built-in EQ
    EXPECT_EQ(track.GetCount(), 0);

    BusBin b;
    ASSERT_NE(b.bin, nullptr);
    ASSERT_EQ(b.bin->InsertPlugIn(-1, kPassThroughFilterClass, 0), S_OK);
    ASSERT_EQ(b.bin->InsertPlugIn(-1, kGainTwoFilterClass, 0), S_OK);
    IEqProxy* proxy = reinterpret_cast<IEqProxy*>(1);
    EXPECT_EQ(b.bin->GetEqProxy(&proxy), S_FALSE);
    EXPECT_EQ(proxy, nullptr);
    EXPECT_EQ(b.bin->EnableEq(FALSE), S_FALSE);
    // Without the EQ a new placement only changes where it will go: no user plug-in moves.
    EXPECT_EQ(b.bin->SetEqPosition(1), S_OK);
    EXPECT_EQ(b.Order(), "p2");
    EXPECT_EQ(b.bin->GetEqPosition(), 1u);

    ASSERT_EQ(b.bin->EnableEq(TRUE), S_OK);
    EXPECT_EQ(b.Order(), "p2E");
    FxEntryInfo info{};
    ASSERT_TRUE(b.bin->GetFxChain()->GetEntryInfo(2, &info));
    EXPECT_EQ(std::u16string(info.name), u"Built In Eq");
    EXPECT_FALSE(info.bypassed);
    EXPECT_TRUE(b.bin->IsEqEnabled());

    struct Step {
        const char* what;
        std::function<bool(CEffectsBin&)> edit;
        const char* order;
    };
    const Step steps[] = {
        {"append", [](CEffectsBin& c) { return c.InsertPlugIn(-1, kHoldBackFilterClass, 0) == S_OK; }, "p2hE"},
        {"to the head", [](CEffectsBin& c) { return c.SetEqPosition(0) == S_OK; }, "Ep2h"},
        {"the head again", [](CEffectsBin& c) { return c.SetEqPosition(0) == S_OK; }, "Ep2h"},
        {"insert at 0", [](CEffectsBin& c) { return c.InsertPlugIn(0, kGainFilterClass, 0) == S_OK; }, "Egp2h"},
        {"move the EQ", [](CEffectsBin& c) { return !c.MovePlugIn(0, nullptr, 3); }, "Egp2h"},
        {"move before it", [](CEffectsBin& c) { return c.MovePlugIn(4, nullptr, 0) == TRUE; }, "Ehgp2"},
        {"a placement of 2", [](CEffectsBin& c) { return c.SetEqPosition(2) == E_INVALIDARG; }, "Ehgp2"},
        {"to the tail", [](CEffectsBin& c) { return c.SetEqPosition(1) == S_OK; }, "hgp2E"},
        {"remove the last user one", [](CEffectsBin& c) { return c.RemovePlugIn(3) == TRUE; }, "hgpE"},
    };
    for (const Step& s : steps) {
        EXPECT_TRUE(s.edit(*b.bin)) << s.what;
        EXPECT_EQ(b.Order(), s.order) << s.what;
    }
    EXPECT_EQ(b.bin->GetEqPosition(), 1u);

    // Off bypasses it in place; the chain's bypass passes every other node and leaves it playing.
    EXPECT_EQ(b.bin->EnableEq(FALSE), S_OK);
    EXPECT_EQ(b.Order(), "hgpE");
    EXPECT_TRUE(b.bin->GetPlugInBypass(3));
    EXPECT_FALSE(b.bin->IsEqEnabled());
    EXPECT_EQ(b.bin->EnableEq(TRUE), S_OK);
    b.bin->SetChainBypass(TRUE);
    EXPECT_FALSE(b.bin->GetPlugInNode(3)->IsPassing());
    for (LONG i = 0; i < 3; ++i) EXPECT_TRUE(b.bin->GetPlugInNode(i)->IsPassing()) << i;
    b.bin->SetChainBypass(FALSE);

    // Taken out with the rest, it takes its proxy along.
    EXPECT_EQ(b.bin->RemoveAllPlugIns(), S_OK);
    EXPECT_EQ(b.bin->GetEqProxy(&proxy), S_FALSE);
    EXPECT_EQ(b.bin->EnableEq(FALSE), S_FALSE);
    ASSERT_EQ(b.bin->EnableEq(TRUE), S_OK);
    EXPECT_EQ(b.Order(), "E");
}

TEST(BusEq, ASavedBinBringsBackItsEqWithItsSettingsAndPlace) {
    for (DWORD place : {0u, 1u}) {
        BusBin a;
        ASSERT_NE(a.bin, nullptr);
        ASSERT_EQ(a.bin->InsertPlugIn(-1, kGainTwoFilterClass, 0), S_OK);
        ASSERT_EQ(a.bin->SetEqPosition(place), S_OK);
        ASSERT_EQ(a.bin->EnableEq(TRUE), S_OK);
        IEqProxy* proxy = nullptr;
        ASSERT_EQ(a.bin->GetEqProxy(&proxy), S_OK);
        ASSERT_EQ(eqband::Set(proxy, 1, kEqPeak, 1000, 12, 2), S_OK);
        ASSERT_EQ(eqband::Set(proxy, 3, kEqHighShelf, 6000, -8, 1), S_OK);
        proxy->Release();
        const std::vector<float> curve = a.Curve();
        const std::vector<BYTE> saved = binrig::Save(a.bin->GetPersistObject());
        ASSERT_FALSE(saved.empty());

        BusBin b;
        ASSERT_NE(b.bin, nullptr);
        ASSERT_EQ(binrig::Load(b.bin->GetPersistObject(), saved), S_OK) << place;
        EXPECT_EQ(b.Order(), place == 0 ? "E2" : "2E");
        EXPECT_EQ(b.bin->GetEqPosition(), place);
        EXPECT_TRUE(b.bin->IsEqEnabled());
        // The loaded state is the EQ's: the proxy does not write its start values over it.
        EXPECT_EQ(b.Curve(), curve) << place;
        EXPECT_GT(*std::max_element(curve.begin(), curve.end()), 11.0f);
        EXPECT_EQ(binrig::Save(b.bin->GetPersistObject()), saved) << place;
        // A later insertion still keeps it at its end.
        ASSERT_EQ(b.bin->InsertPlugIn(place == 0 ? 0 : -1, kPassThroughFilterClass, 0), S_OK);
        EXPECT_EQ(b.Order(), place == 0 ? "Ep2" : "2pE");
    }
}

// A bus in a 48 kHz project filters at 48 kHz: a tone through its EQ changes level as the
// design at that rate says (the design from numpy, the levels from sox), where the EQ left at
// 44.1 kHz puts a narrow peak's centre 9% higher.
TEST(BusEq, TheEqFiltersAtTheProjectsRate) {
    TALVO_REQUIRE_COMMAND("sox");
    TALVO_REQUIRE_COMMAND("/usr/bin/python3");
    constexpr DWORD kRate = 48000;
    constexpr int kPoints = 1001;
    // The grid point nearest 1 kHz, played exactly.
    const int k = int(std::lround(std::log10(1000.0 / 20.0) / 3.0 * (kPoints - 1)));
    const double tone = 20.0 * std::pow(10.0, 3.0 * k / (kPoints - 1));
    BusBin b;
    ASSERT_NE(b.bin, nullptr);
    ASSERT_EQ(b.bus->SetSampleRate(kRate), S_OK);
    ASSERT_EQ(b.bin->EnableEq(TRUE), S_OK);
    IEqProxy* proxy = nullptr;
    ASSERT_EQ(b.bin->GetEqProxy(&proxy), S_OK);
    ASSERT_EQ(eqband::Set(proxy, 1, kEqPeak, 1150, 12, 4), S_OK);
    IMediaParamValueMap* map = nullptr;
    IMediaParams* params = nullptr;
    ASSERT_EQ(proxy->QueryInterface(IID_IMediaParamValueMap, reinterpret_cast<void**>(&map)), S_OK);
    ASSERT_EQ(proxy->QueryInterface(IID_IMediaParams, reinterpret_cast<void**>(&params)), S_OK);
    std::ostringstream band;
    band.precision(9);
    band << kEqPeak;
    for (DWORD index : {5u, 1u, 9u}) {
        float n = 0, v = 0;
        ASSERT_EQ(params->GetParam(index, &n), S_OK);
        ASSERT_EQ(map->MapNormalizedToValue(index, n, &v), S_OK);
        band << ":" << v;
    }
    map->Release();
    params->Release();
    const talvotest::ToolRun design = talvotest::RunTool("/usr/bin/python3 " + std::string(TALVO_TEST_DATA) +
                                                         "/fx/eq_reference.py " + std::to_string(kRate) + " " +
                                                         std::to_string(kPoints) + " " + band.str());
    ASSERT_TRUE(design.Ok()) << design.out;
    const std::vector<std::string> lines = talvotest::SplitLines(design.out);
    ASSERT_EQ(lines.size(), size_t(kPoints));
    const double want = std::stod(lines[size_t(k)]);

    talvotest::TempDir dir;
    const std::string in = dir.file("in.wav"), out = dir.file("out.wav");
    std::ostringstream make;
    make.precision(12);
    make << "sox -n -r " << kRate << " -c 2 -b 32 -e floating-point " << in << " synth 1 sine " << tone << " vol 0.25 2>&1";
    ASSERT_TRUE(talvotest::RunTool(make.str()).Ok());
    probewav::Wav wav;
    ASSERT_TRUE(probewav::Read(in, &wav));
    const std::vector<float> frames = probewav::Floats(wav);
    CAudMemAllocator* allocator = nullptr;
    ASSERT_EQ(CAudMemAllocator::Create(u"eq rate test", &allocator), S_OK);
    IMemAllocator* memory = static_cast<IMemAllocator*>(static_cast<CBaseAllocator*>(allocator));
    ALLOCATOR_PROPERTIES wantProps{4, 1 << 16, 1, 0}, got{};
    ASSERT_EQ(memory->SetProperties(&wantProps, &got), S_OK);
    ASSERT_EQ(memory->Commit(), S_OK);
    const DWORD bytes = MixSampleBytes(b.bin->MixWidth());
    std::vector<float> result;
    IAudioProcessor* node = b.bin->Processor();
    for (size_t at = 0; at < frames.size(); at += 480 * 2) {
        const size_t values = std::min<size_t>(480 * 2, frames.size() - at);
        IMediaSample* sample = nullptr;
        ASSERT_EQ(memory->GetBuffer(&sample, nullptr, nullptr, 0), S_OK);
        BYTE* data = nullptr;
        sample->GetPointer(&data);
        for (size_t i = 0; i < values; ++i) {
            if (bytes == 8) reinterpret_cast<double*>(data)[i] = frames[at + i];
            else reinterpret_cast<float*>(data)[i] = frames[at + i];
        }
        sample->SetActualDataLength(LONG(values * bytes));
        ASSERT_EQ(node->ProcessInput(0, sample), S_OK);
        sample->Release();
        IMediaSample* done = nullptr;
        ASSERT_EQ(node->ProcessOutput(0, &done), S_OK);
        ASSERT_NE(done, nullptr);
        const std::vector<double> back = dxrig::Rig::Read(done, b.bin->MixWidth());
        done->Release();
        for (double v : back) result.push_back(float(v));
    }
    memory->Decommit();
    allocator->Release();
    ASSERT_EQ(result.size(), frames.size());
    probewav::Wav filtered = probewav::FloatWav(result, 2);
    filtered.rate = kRate;
    ASSERT_TRUE(probewav::Write(out, filtered));
    const double gain = 20 * std::log10(binrig::SoxRms(out) / binrig::SoxRms(in));
    EXPECT_NEAR(gain, want, 0.1) << "at " << tone << " Hz";
    // The curve the user sees is drawn at the rate it filters at.
    std::vector<float> dB(kPoints);
    float maxAbs = 0;
    ASSERT_EQ(proxy->GetResponseCurve(dB.data(), kPoints, &maxAbs), S_OK);
    EXPECT_NEAR(dB[size_t(k)], want, 0.01);
    proxy->Release();
}

}  // namespace
