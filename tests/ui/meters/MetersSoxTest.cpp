// The meters against the real meter server, fed with files that sox made and measured.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "audio/graph/meters/VUMeterServer.h"
#include "platform/dshow/TimeFormats.h"
#include "tests/audio/graph/meters/MeterTestSupport.h"
#include "tests/support/GdiTextLog.h"
#include "tests/support/RequireTool.h"
#include "tests/support/TempDir.h"
#include "tests/ui/controls/ControlHost.h"
#include "ui/meters/NWBarMeter.h"
#include "ui/meters/NWMeterTextDisplay.h"

namespace {

constexpr LONG kRate = 44100;
constexpr LONG kBuffer = 512;  // frames per engine buffer

// Joins a real server, one client of it and a window for the controls. Audio goes in through Feed,
// and the meter under test reads it back through the client when Update is called.
class MeterSox : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(host.Make(0, 0, 400, 200));
        server = new CVUMeterServer(400000, &TIME_FORMAT_MEDIA_TIME, nullptr, nullptr);
        // The fixture's own reference, which TearDown gives back.
        server->NonDelegatingAddRef();
        WAVEFORMATEX f = metertest::Format(WAVE_FORMAT_PCM, 2, kRate, 16);
        ASSERT_EQ(S_OK, server->SetFormat(&f));
        ASSERT_EQ(S_OK, server->SetClock(&clock));
        ASSERT_EQ(S_OK, server->CreateMeter(&client));
    }
    void TearDown() override {
        // The controls go first, while the client and the server they read from still exist. The
        // client is released before its server.
        host.RemoveAllControls();
        if (client) client->Release();
        server->NonDelegatingRelease();
        host.DestroyWindow();
        nwtest::Pump();
        CWnd::DeleteTempMap();
    }
    CNWHorizBarVUMeter* AddBar(int width) {
        auto* meter = new CNWHorizBarVUMeter(&host);
        host.AddControl(meter, FALSE, FALSE);
        meter->Show(TRUE);
        meter->MoveTo(POINT{10, 10}, FALSE);
        meter->SetSize(SIZE{width, 22}, FALSE);
        // The colours are read first so that just two of them change. Plain green and yellow
        // (0x00ffff, as a COLORREF has blue on top) make the bar's high zone easy to find by
        // pixel.
        CNWControlColors c;
        meter->GetColors(&c);
        c.background = 0x00ff00;
        c.pressedBackground = 0x00ffff;
        meter->SetColors(&c);
        return meter;
    }
    // Makes a 16-bit stereo file with the sox arguments, feeds it in engine buffers and moves the
    // clock to its end. Returns sox's "Pk lev dB" of the whole file.
    double Feed(const std::string& synth) {
        const std::string wav = dir.file("in" + std::to_string(files) + ".wav");
        // The counter goes up here, on the second use, so both files of a call share a number and
        // later calls don't overwrite them.
        const std::string raw = dir.file("in" + std::to_string(files++) + ".raw");
        metertest::Run("sox -n -r 44100 -c 2 -b 16 " + wav + " " + synth);
        // The raw form has no header, so the bytes are bare samples: 4 to a frame, two channels of
        // 16 bits.
        metertest::Run("sox " + wav + " -t raw " + raw);
        std::vector<BYTE> bytes = metertest::ReadAll(raw);
        const LONG frames = static_cast<LONG>(bytes.size() / 4);
        for (LONG at = 0; at < frames; at += kBuffer) {
            // The last buffer is cut to the frames that are left.
            const LONG n = std::min(kBuffer, frames - at);
            // Start time in units of 100 ns, worked out from the total frame count so that
            // rounding can't add up. The second buffer of a test starts at 512 x 10000000 / 44100
            // = 116099.
            metertest::BufferSample sample(bytes.data() + at * 4, n * 4, (position + at) * 10000000LL / kRate);
            EXPECT_TRUE(SUCCEEDED(server->MeterSample(&sample)));
        }
        // The position runs on across calls, so a second Feed continues the stream and does not
        // start again at time zero.
        position += frames;
        clock.SetSamples(position, kRate);
        std::vector<double> pk = metertest::StatsRow(metertest::Run("sox " + wav + " -n stats"), "Pk lev dB");
        // The first figure of the row is for both channels together. Without that row the result
        // is 0.0.
        return pk.empty() ? 0.0 : pk[0];
    }

    talvotest::TempDir dir;
    nwtest::Skins skins;
    nwtest::Host host;
    metertest::CounterClock clock;
    CVUMeterServer* server = nullptr;
    IVUMeter* client = nullptr;
    LONGLONG position = 0;
    int files = 0;
};

// The expected pixels come from the peak sox measured, not from the nominal volume. Half scale is
// 20 x log10(0.5) = -6.02 dB, just under the colour change at -6.
TEST_F(MeterSox, ToneReadsOnTheBarAndTheReadout) {
    TALVO_REQUIRE_TOOL(metertest::HaveSox(), "sox is not installed");
    CNWHorizBarVUMeter* meter = AddBar(205);  // L = 200
    auto* readout = new CNWMeterTextDisplay(&host, 0, 0, 0, TRUE, 0);
    host.AddControl(readout, FALSE, FALSE);
    readout->Show(TRUE);
    readout->MoveTo(POINT{10, 40}, FALSE);
    readout->SetSize(SIZE{60, 16}, FALSE);
    meter->SetRange(4);
    meter->SetDisplayOptions(0);  // no hold marker over the bar's end
    meter->SetReadout(readout);
    meter->SetMeter(client);

    const double pk = Feed("synth 3 sine 1000 vol 0.5");
    ASSERT_NEAR(-6.02, pk, 0.01);
    meter->Update();
    EXPECT_EQ(CString(u"-6.0"), readout->GetText());

    nwtest::Canvas canvas(300, 80);
    auto log = std::make_shared<GdiTextLog>();
    GdiSetTextLog(canvas.dc.GetSafeHdc(), log);
    meter->Draw(&canvas.dc);
    readout->Draw(&canvas.dc);
    // One text in the log means that the bar drew no labels and the readout drew its text once.
    ASSERT_EQ(1u, log->records.size());
    EXPECT_EQ(u"-6.0", log->records[0].text);
    EXPECT_EQ(COLORREF(0xffffff), log->records[0].color);

    const int x0 = 11, L = 200;
    // (-24 + 6.02) / -24 = 0.749, times 200 = 149.8, and + 0.5 cut to a whole number gives 150.
    const int end = static_cast<int>(L * ((-24.0 - pk) / -24.0) + 0.5);  // 150 for -6.02
    const int split = static_cast<int>(L * 0.75);                        // -6 dB: 150 from the left
    // Pixel 161 is the first unlit one. It lies right of the -6 dB point at 160, so it has the
    // dark shade of the high zone.
    EXPECT_EQ(meter->UnlitHigh(), canvas.At(x0 + end, 15));
    EXPECT_NE(meter->UnlitHigh(), canvas.At(x0 + end - 1, 15));
    // The lit part left of -6 dB is the gradient, the high colour from there to the bar's end.
    EXPECT_EQ(COLORREF(0x00ffff), canvas.At(10 + split, 15));
    // The bar covers 11 to 160, so pixel 160 alone shows the high colour, and its left neighbour
    // still belongs to the gradient.
    EXPECT_NE(COLORREF(0x00ffff), canvas.At(10 + split - 1, 15));
    EXPECT_EQ(10 + split, meter->GetMinus6());
    EXPECT_EQ(kNWBarClipUnlit, canvas.At(10 + 205 - 3, 15));
}

TEST_F(MeterSox, HardClipLightsTheBoxUntilAClick) {
    TALVO_REQUIRE_TOOL(metertest::HaveSox(), "sox is not installed");
    CNWHorizBarVUMeter* meter = AddBar(105);
    meter->SetClipThreshold(-0.01f);  // as the strips set it: a 16-bit stream peaks just under 0 dB
    meter->SetMeter(client);
    // Takes in the new levels and draws on a fresh canvas, so the colour read can't be left over
    // from an earlier call.
    auto clipBox = [&] {
        meter->Update();
        nwtest::Canvas canvas(200, 60);
        meter->Draw(&canvas.dc);
        return canvas.At(10 + 105 - 3, 15);
    };
    // Half scale is far below the threshold, so the box must stay dark.
    Feed("synth 0.5 sine 1000 vol 0.5");
    EXPECT_EQ(kNWBarClipUnlit, clipBox());
    // The gain drives the sine far past full scale, so its tops are cut flat at the largest 16-bit
    // value.
    Feed("synth 0.5 sine 1000 gain 12");
    EXPECT_EQ(kNWBarClipLit, clipBox());
    // The level is gone, yet the box must stay lit: it shows that a clip has happened, not that
    // one is going on.
    Feed("synth 1 sine 1000 vol 0");
    EXPECT_EQ(kNWBarClipLit, clipBox());
    POINT p{20, 15};
    meter->OnLButtonDown(0, &p);
    // Silence after the click gives the meter new levels to read, and none of them may light the
    // box again.
    Feed("synth 0.5 sine 1000 vol 0");
    EXPECT_EQ(kNWBarClipUnlit, clipBox());
}

}  // namespace
