/*
 * Tests CTimeServer as the hub between ticks, seconds, samples, SMPTE and measure positions, with
 * a fake engine standing in for playback. The server owns a tempo map and a meter map; edits to
 * the tempo map flow out through the engine link, and the current time flows in through it. The
 * fixture's link reports no bound server until UseLink is called, so earlier edits and queries run
 * as if the engine belonged to another project. The play position cache lives outside the server
 * and is cleared after a test.
 */
#include "model/TimeServer.h"

#include <climits>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "model/BaseSeqCont.h"
#include "model/MeterMap.h"
#include "model/PlayPositionCache.h"
#include "model/TempoMap.h"
#include "model/XTime.h"
#include "tests/support/RunTool.h"

namespace {

// One quarter in fixed ticks, which carry 16 fraction bits below the tick: 960 x 65536 = 62914560.
// The LL suffix keeps later products in 64 bits.
constexpr LONGLONG kQuarter = 960LL * 65536;

TempoEntry Entry(LONG tick, LONG tempo) {
    TempoEntry e;
    MakeTempoEntry(&e, tick, tempo);
    return e;
}

// The engine as the time base sees it.
class FakeEngineLink : public ISeqEngineTimeLink {
public:
    BOOL IsSequencerBusy() override { return busy; }
    ITimeServer* GetEngineTimeServer() override { return bound; }
    LONG GetEnginePosition() override { return position; }
    void GetEnginePositionRecord(LONG* clockTicks, LONG* pumpTicks) override {
        *clockTicks = clock;
        *pumpTicks = pump;
    }
    BOOL GetEngineNowCache(LONGLONG* fixedTicks) override {
        *fixedTicks = nowCache;
        return hasNowCache;
    }
    LONG GetEnginePlayState() override { return playState; }
    LONG GetEngineNowTicks() override { return nowTicks; }
    void SetCoreTempo(LONG tempo) override { coreTempos.push_back(tempo); }
    void SetTimerPreset(ITimeServer* server, LONG value) override {
        // Records a preset only when the caller is the bound server, so an entry in presets also
        // proves that the server passed itself.
        if (server == bound) presets.push_back(value);
    }
    void RefreshRegionTimes(CBaseSeqCont*) override { ++regionRefreshes; }

    BOOL busy = FALSE;
    ITimeServer* bound = nullptr;
    LONG position = 0, clock = 0, pump = 0, playState = 0, nowTicks = 0;
    BOOL hasNowCache = FALSE;
    LONGLONG nowCache = 0;
    std::vector<LONG> coreTempos, presets;
    int regionRefreshes = 0;
};

class TimeServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        server = CreateTimeServer(&link);  // the engine has no project bound until UseLink
        ASSERT_NE(server, nullptr);
        tempo = server->GetTempoMap();
    }
    void TearDown() override {
        // The cache is reached through free functions and would outlive this server, so an index
        // published by one test could otherwise reach the next.
        ClearPlayPositionCache();
        server->Release();
    }
    // 120.00 BPM, 90.00 from beat 2.5 of bar 1, 150.00 from beat 2.5 of bar 2.
    void MidBarMap() {
        ASSERT_TRUE(tempo->SetTempoEntry(nullptr, Entry(0, 12000), nullptr));
        ASSERT_TRUE(tempo->SetTempoEntry(nullptr, Entry(1440, 9000), nullptr));
        ASSERT_TRUE(tempo->SetTempoEntry(nullptr, Entry(5280, 15000), nullptr));
    }
    void UseLink() { link.bound = server; }

    CTimeServer* server = nullptr;
    CTempoMap* tempo = nullptr;
    // The server gets a pointer to this member. TearDown releases the server before the fixture
    // and its link are destroyed, so the pointer stays good for the server's life.
    FakeEngineLink link;
};

TEST_F(TimeServerTest, FacesAndReferences) {
    struct {
        const IID* iid;
        void* face;
    } table[] = {
        {&IID_IUnknown, static_cast<ITimeServer*>(server)},
        {&IID_ITimeConvert, static_cast<ITimeServer*>(server)},
        {&IID_ITimeServer, static_cast<ITimeServer*>(server)},
        {&IID_IMfxTempoMap, static_cast<IMfxTempoMap*>(server)},
        {&IID_IMfxMeterMap, static_cast<IMfxMeterMap*>(server)},
        {&IID_IMfxTimeConverter, static_cast<IMfxTimeConverter*>(server)},
    };
    // With several base interfaces the faces have different addresses, so a row compares against
    // the exact cast. IUnknown must give the ITimeServer face, since COM identifies an object by
    // that pointer.
    for (const auto& row : table) {
        void* p = nullptr;
        ASSERT_EQ(server->QueryInterface(*row.iid, &p), S_OK);
        EXPECT_EQ(p, row.face);
        // Back from a secondary face to the primary one.
        IUnknown* face = static_cast<IUnknown*>(p);
        void* primary = nullptr;
        EXPECT_EQ(face->QueryInterface(IID_ITimeServer, &primary), S_OK);
        EXPECT_EQ(primary, static_cast<ITimeServer*>(server));
        // The count is 1 from creation, 2 after the first query and 3 after the second. Both
        // releases go through the row's face and must act on the one shared count.
        EXPECT_EQ(face->Release(), 2u);
        EXPECT_EQ(face->Release(), 1u);
    }
    // A non-null start value shows that a failed query clears the result and does not just leave
    // it alone.
    void* p = reinterpret_cast<void*>(1);
    EXPECT_EQ(server->QueryInterface(IID_IClassFactory, &p), E_NOINTERFACE);
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(server->QueryInterface(IID_IUnknown, nullptr), E_POINTER);
    EXPECT_EQ(tempo->GetTimeServer(), static_cast<ITimeServer*>(server));
    EXPECT_EQ(server->GetMeterMap()->GetTimeServer(), static_cast<ITimeServer*>(server));
}

TEST_F(TimeServerTest, DefaultMapConversions) {
    // The first argument is a length and the second the time it starts from. At one constant tempo
    // the start makes no difference, so the call with a start of 0.6 gives the same result.
    EXPECT_EQ(server->ToUTicks(0.6, 0.0), 62914560);
    EXPECT_DOUBLE_EQ(server->ToSeconds(62914560, 0), 0.6);
    EXPECT_EQ(server->ToUTicks(0.6, 0.6), 62914560);
    // Times far outside the map saturate rather than overflow (a file can hold any seconds).
    EXPECT_EQ(server->ToUTicks(-1e300, 0.6), LLONG_MIN);
    EXPECT_EQ(server->ToUTicks(1e300, -1e300), LLONG_MAX);
    EXPECT_DOUBLE_EQ(server->ToSeconds(kQuarter, kQuarter), 0.6);
    EXPECT_EQ(server->GetSampleRate(), 44100);
    EXPECT_EQ(server->RefTime2Sample(10000000), 44100);
    EXPECT_EQ(server->RefTime2Sample(864000000000LL), 0x7FFFFFFF);
    // A refused rate must leave the old one in force, which the next line checks.
    EXPECT_EQ(server->SetSampleRate(0), E_INVALIDARG);
    EXPECT_EQ(server->GetSampleRate(), 44100);
    EXPECT_EQ(server->SetSampleRate(48000), S_OK);
    EXPECT_EQ(server->RefTime2Sample(10000000), 48000);
    // Half a sample before zero rounds away from zero.
    CXTime t;
    t.InitSeconds(server, -0.5 / 48000);
    EXPECT_EQ(t.GetSamples(nullptr, 0), -1);
}

TEST_F(TimeServerTest, TimebaseIsOnlyShown) {
    // The accepted rows fit a range of 48 to 960 in steps of 24. 50 lies inside the range but off
    // the step, and 984 is 41 x 24 but above the top.
    struct {
        LONG ppq;
        HRESULT hr;
    } table[] = {{48, S_OK},         {72, S_OK},         {480, S_OK},        {960, S_OK},
                 {47, E_INVALIDARG}, {50, E_INVALIDARG}, {984, E_INVALIDARG}, {0, E_INVALIDARG}};
    for (const auto& row : table) EXPECT_EQ(server->SetTimebase(row.ppq), row.hr) << row.ppq;
    ASSERT_EQ(server->SetTimebase(480), S_OK);
    EXPECT_EQ(server->GetTimebase(), 480);
    // Internal ticks stay 960 a quarter.
    EXPECT_EQ(server->GetTicksPerQuarter(), 960);
    EXPECT_DOUBLE_EQ(server->ToSeconds(kQuarter, 0), 0.6);
    // Bar 2 beat 1 stays at 4 x 960 = 3840 ticks. With the timebase of 480 it would be 1920.
    EXPECT_EQ(server->MbtToTicks(2, 1, 0), 3840);
    EXPECT_EQ(tempo->TicksToSamples(960, 0), 26460);
}

// Seconds from the entries (500000 and 666667 us a quarter, entry 2 at 3.416668 s); samples at
// 44100 Hz rounded half away from zero.
TEST_F(TimeServerTest, ConversionsThroughTempoChangesMidBar) {
    MidBarMap();
    struct {
        LONG ticks;
        double seconds;
        LONGLONG samples;
    } table[] = {
        {0, 0.0, 0},           {960, 0.5, 22050},         {1440, 0.75, 33075},       {2400, 1.416667, 62475},
        {3840, 2.4166675, 106575}, {5280, 3.416668, 150675}, {6240, 3.816668, 168315},
    };
    for (const auto& row : table) {
        LONGLONG fixed = row.ticks * 65536LL;
        EXPECT_DOUBLE_EQ(server->ToSeconds(fixed, 0), row.seconds) << row.ticks;
        // One fixed tick of slack, 1/65536 of a tick, covers the rounding of seconds held in a
        // double.
        EXPECT_NEAR(server->ToUTicks(row.seconds, 0.0), fixed, 1) << row.ticks;
        CXTime musical(server, fixed);
        EXPECT_EQ(musical.GetSamples(nullptr, 0), row.samples) << row.ticks;
        EXPECT_EQ(musical.GetRefTime(nullptr), SecondsToRefTime(row.seconds)) << row.ticks;
        CXTime real;
        real.InitSeconds(server, row.seconds);
        EXPECT_EQ(real.GetRoundedTicks(nullptr), row.ticks) << row.ticks;
    }
    // Lengths measured from a start.
    EXPECT_NEAR(server->ToSeconds(960 * 65536LL, 1440 * 65536LL), 0.666667, 1e-12);
    EXPECT_EQ(server->ToUTicks(0.5, 0.75), 47185896);  // 500000 / 666667 x 62914560, rounded
    // A sub-tick fraction: half a tick past 1440 at 90 BPM is 347.2 us.
    EXPECT_NEAR(server->ToSeconds(1440 * 65536LL + 32768, 0), 0.75 + 666667e-6 / 1920, 1e-12);
}

// The play position's entry is taken only for times inside its span.
TEST_F(TimeServerTest, PlayPositionCacheOnlyWithinItsEntry) {
    MidBarMap();
    std::vector<double> seconds;
    std::vector<LONGLONG> ticks;
    // The four times cover the three entries: 0 and 1000 lie in entry 0, 2400 in entry 1 and 6000
    // in entry 2. Reference values are taken before an index is published.
    for (LONG t : {0, 1000, 2400, 6000}) {
        seconds.push_back(server->ToSeconds(t * 65536LL, 0));
        ticks.push_back(server->ToUTicks(seconds.back(), 0.0));
    }
    // Most pairs of index and time do not match, and 99 and -1 are no entries at all, so the
    // server has to check the index before using it. Results are compared exactly: a hit in the
    // cache must not change even the last bit.
    for (LONG cached : {0, 1, 2, 99, -1}) {
        PublishPlayPositionCache(cached, 0);
        size_t k = 0;
        for (LONG t : {0, 1000, 2400, 6000}) {
            EXPECT_EQ(server->ToSeconds(t * 65536LL, 0), seconds[k]) << cached << " " << t;
            EXPECT_EQ(server->ToUTicks(seconds[k], 0.0), ticks[k]) << cached << " " << t;
            ++k;
        }
    }
}

// Reference figures from an independent MIDI library's tick2second, per tempo section.
TEST_F(TimeServerTest, SecondsAgreeWithMidiLibrary) {
    std::string script = std::string(TALVO_TEST_DATA) + "/tempo_reference.py";
    std::string python = "/usr/bin/python3";
    // Opening the file merely tests whether it exists; without it, python3 is looked up through
    // the PATH.
    if (FILE* f = std::fopen(python.c_str(), "r"))
        std::fclose(f);
    else
        python = "python3";
    struct Map {
        std::vector<std::pair<LONG, LONG>> entries;  // tick, tempo x 100
    };
    std::vector<Map> maps = {
        {{{0, 12000}}},
        {{{0, 12000}, {1440, 9000}, {5280, 15000}}},
        {{{0, 9731}, {100, 6001}, {2879, 24000}, {2880, 3333}, {30001, 14159}}},
    };
    Map many;
    // Sixty sections 733 ticks apart, at 40.00 to 239.99 BPM. The last starts at 43247, so the
    // probe at 44000 lies beyond it.
    for (LONG i = 0; i < 60; ++i) many.entries.push_back({i * 733, 4000 + (i * 7919) % 20000});
    maps.push_back(many);
    const std::vector<LONG> probes = {0, 1, 480, 960, 1439, 1440, 2879, 2880, 5000, 17321, 30001, 44000};
    for (const Map& m : maps) {
        // The map is reused from one round to the next; the reset drops the entries of the round
        // before.
        ASSERT_TRUE(tempo->ResetToEntry(nullptr, Entry(0, m.entries[0].second)));
        std::string arg;
        for (const auto& [tick, bpm100] : m.entries) {
            ASSERT_TRUE(tempo->SetTempoEntry(nullptr, Entry(tick, bpm100), nullptr));
            if (!arg.empty()) arg += ",";
            // The script gets the same whole microseconds a quarter that the map uses. A
            // difference in the result then comes from adding up the sections, not from rounding
            // the tempo.
            arg += std::to_string(tick) + ":" + std::to_string(MicrosPerQuarter(bpm100));
        }
        std::string command = python + " '" + script + "' 960 " + arg;
        for (LONG p : probes) command += " " + std::to_string(p);
        const talvotest::ToolRun run = talvotest::RunTool(command);
        TALVO_REQUIRE_TOOL(run.Ok(), "the MIDI library for Python (python3-mido) is not installed");
        std::vector<double> reference;
        for (const std::string& line : talvotest::SplitLines(run.out)) reference.push_back(std::strtod(line.c_str(), nullptr));
        // Must hold before the loop, which indexes both lists with one counter.
        ASSERT_EQ(reference.size(), probes.size());
        for (size_t i = 0; i < probes.size(); ++i) {
            double ours = server->ToSeconds(probes[i] * 65536LL, 0);
            EXPECT_NEAR(ours, reference[i], 1e-9 + reference[i] * 1e-14) << probes[i] << " in map " << arg;
            EXPECT_NEAR(server->ToUTicks(reference[i], 0.0), probes[i] * 65536LL, 1) << probes[i];
        }
    }
}

TEST_F(TimeServerTest, CurrentTimeFollowsTheEngineOnlyWhenBoundAndBusy) {
    MidBarMap();
    LONGLONG ticks = 0, ref = 0;
    // With no bound engine the server answers from its own stored time: 0.75 s is tick 1440.
    ASSERT_EQ(server->SetNowSeconds(0.75), S_OK);
    EXPECT_EQ(server->GetMidiUTicks(&ticks), S_OK);
    EXPECT_EQ(ticks, 1440 * 65536LL);
    EXPECT_EQ(server->GetMidiRefTime(&ref), S_OK);
    EXPECT_EQ(ref, 7500000);
    EXPECT_EQ(server->GetMidiUTicks(nullptr), E_POINTER);

    UseLink();
    link.position = 2400;
    server->GetMidiUTicks(&ticks);
    EXPECT_EQ(ticks, 1440 * 65536LL);  // not busy
    link.busy = TRUE;
    link.bound = nullptr;
    server->GetMidiUTicks(&ticks);
    EXPECT_EQ(ticks, 1440 * 65536LL);  // another project is bound
    link.bound = server;
    server->GetMidiUTicks(&ticks);
    EXPECT_EQ(ticks, 2400 * 65536LL);
    // The project's cached time, rounded to whole ticks, when its engine data is prepared; then
    // through whole samples: tick 3841 is sample 106606 at 44100 Hz.
    link.hasNowCache = TRUE;
    link.nowCache = 3840 * 65536LL + 32768;
    server->GetMidiRefTime(&ref);
    // 3840.5 rounds up to tick 3841, at 2.417362 s. That is sample 106606, and 106606 / 44100 s
    // cut to 100 ns is 24173696.
    EXPECT_EQ(ref, 24173696);
    link.busy = FALSE;
    server->GetMidiUTicks(&ticks);
    // The cached time holds although the sequencer is idle again; neither the stored 0.75 s nor
    // the engine's position of 2400 is used.
    EXPECT_EQ(ticks, 3841 * 65536LL);

    link.clock = 960;
    link.pump = 1440;
    LONGLONG clock = 0, pump = 0;
    EXPECT_EQ(server->GetMidiClockTimes(&clock, &pump), S_OK);
    EXPECT_EQ(clock, 5000000);
    EXPECT_EQ(pump, 7500000);
    // A null pointer for one of the two times is accepted and the other is still delivered, unlike
    // GetMidiUTicks, which returns E_POINTER.
    EXPECT_EQ(server->GetMidiClockTimes(nullptr, &pump), S_OK);
}

TEST_F(TimeServerTest, TempoChangesReachThePlayingEngine) {
    MidBarMap();
    UseLink();
    link.busy = TRUE;
    // Tick 2000 lies in the entry from 1440 to 5280, so a change to that entry alters the tempo
    // being played and is sent at once.
    link.nowTicks = 2000;
    ASSERT_TRUE(tempo->SetTempoEntry(nullptr, Entry(1440, 8000), nullptr));
    ASSERT_TRUE(tempo->SetTempoEntry(nullptr, Entry(5280, 16000), nullptr));  // not at the play position
    EXPECT_EQ(link.coreTempos, std::vector<LONG>{8000});
    // The next two edits hit the current entry again but must not be sent: the first because the
    // play state is not 0, the second because the sequencer is not busy.
    link.playState = 1;
    ASSERT_TRUE(tempo->SetTempoEntry(nullptr, Entry(1440, 8100), nullptr));
    link.playState = 0;
    link.busy = FALSE;
    ASSERT_TRUE(tempo->SetTempoEntry(nullptr, Entry(1440, 8200), nullptr));
    EXPECT_EQ(link.coreTempos, std::vector<LONG>{8000});

    // Presets go to the timer when this is the bound project.
    tempo->SetPreset(1, 99);
    tempo->SelectPreset(2);
    EXPECT_EQ(link.presets, (std::vector<LONG>{99, 128}));

    // A project's edits re-time it.
    CBaseSeqCont project(server);
    ASSERT_TRUE(tempo->SetTempoEntry(&project, Entry(3000, 11000), nullptr));
    // The count is exactly 1, so the edits above, made with a null project, caused no refresh.
    EXPECT_EQ(link.regionRefreshes, 1);
}

TEST_F(TimeServerTest, ConvertTimeFormat) {
    MidBarMap();
    MfxTimeValue v{};
    v.format = MFX_TIME_TICKS;
    v.ticks = 2400;
    // The same record is converted from step to step, so a step starts from the rounded result of
    // the one before.
    ASSERT_EQ(server->ConvertTimeFormat(&v, MFX_TIME_SECONDS), S_OK);
    EXPECT_EQ(v.format, MFX_TIME_SECONDS);
    EXPECT_DOUBLE_EQ(v.seconds, 1.416667);
    ASSERT_EQ(server->ConvertTimeFormat(&v, MFX_TIME_SAMPLES), S_OK);
    EXPECT_EQ(v.samples, 62475);
    ASSERT_EQ(server->ConvertTimeFormat(&v, MFX_TIME_FIXEDTICKS), S_OK);
    // Half a tick is allowed. At 90.00 BPM a tick is about 30.6 samples, so rounding to a sample
    // moves the time far less than that.
    EXPECT_NEAR(v.fixedTicks, 2400 * 65536LL, 32768);  // through whole samples
    ASSERT_EQ(server->ConvertTimeFormat(&v, MFX_TIME_MBT), S_OK);
    EXPECT_EQ(v.mbt.measure, 1);
    EXPECT_EQ(v.mbt.beat, 3);
    // Sample 62475 lies a fraction of a microsecond before tick 2400. Reading 480 and not 479
    // shows that the position is rounded to the nearest tick.
    EXPECT_EQ(v.mbt.tick, 480);
    ASSERT_EQ(server->ConvertTimeFormat(&v, MFX_TIME_TICKS), S_OK);
    EXPECT_EQ(v.ticks, 2400);
    ASSERT_EQ(server->ConvertTimeFormat(&v, MFX_TIME_NONE), S_OK);
    EXPECT_EQ(v.fixedTicks, 0);

    EXPECT_EQ(server->ConvertTimeFormat(nullptr, MFX_TIME_TICKS), E_POINTER);
    v.format = MFX_TIME_TICKS;
    v.ticks = 7;
    EXPECT_EQ(server->ConvertTimeFormat(&v, MFX_TIME_TICKS), S_OK);
    EXPECT_EQ(v.ticks, 7);
    // An unknown target format is refused before the record is touched: format and value are still
    // those of the line above.
    EXPECT_EQ(server->ConvertTimeFormat(&v, 10), E_INVALIDARG);
    EXPECT_EQ(v.format, MFX_TIME_TICKS);
    EXPECT_EQ(v.ticks, 7);
}

// 29.97 drop frame at 100.00 BPM: tick 96100 is 60.0625 s, real frame 1800.07 = label 00:01:00;02.
TEST_F(TimeServerTest, ConvertTimeFormatSmpte) {
    tempo->SetSmpteFormat(4);
    struct {
        DWORD format;
        LONG offset;
        BYTE h, m, s, f;
        LONG count;
        LONG back;  // a frame count drops the part of a frame: frame 1800 is tick 96096
    } table[] = {
        {MFX_TIME_SMPTE_ABS, 0, 0, 1, 0, 2, 0, 96100},
        {MFX_TIME_SMPTE, 1800, 0, 2, 0, 4, 0, 96100},  // one minute of real frames later: 00:02:00;04
        {MFX_TIME_FRAMES_ABS, 0, 0, 0, 0, 0, 1800, 96096},
        {MFX_TIME_FRAMES, 1800, 0, 0, 0, 0, 3600, 96096},
    };
    // Going out adds the offset and coming back takes it off again, so the offset has to stay the
    // same across both conversions. The SMPTE records return to tick 96100 exactly and so keep the
    // part of a frame that a plain count loses.
    for (const auto& row : table) {
        tempo->SetSmpteOffset(row.offset);
        MfxTimeValue v{};
        v.format = MFX_TIME_TICKS;
        v.ticks = 96100;
        ASSERT_EQ(server->ConvertTimeFormat(&v, row.format), S_OK);
        EXPECT_EQ(v.smpte.rate, MFX_SMPTE_2997_DROP) << row.format;
        // Relies on the order of the format constants: the two SMPTE formats are not below
        // MFX_TIME_SMPTE, the two frame counts are.
        if (row.format >= MFX_TIME_SMPTE) {
            EXPECT_EQ(v.smpte.hours, row.h) << row.format;
            EXPECT_EQ(v.smpte.minutes, row.m) << row.format;
            EXPECT_EQ(v.smpte.seconds, row.s) << row.format;
            EXPECT_EQ(v.smpte.frames, row.f) << row.format;
        } else {
            EXPECT_EQ(v.frames.count, row.count) << row.format;
        }
        ASSERT_EQ(server->ConvertTimeFormat(&v, MFX_TIME_TICKS), S_OK);
        EXPECT_EQ(v.ticks, row.back) << row.format;
    }
    // The record's own rate code decides how it is read: 25 fps, 00:00:01:05 = 1.2 s = 1920 ticks.
    MfxTimeValue v{};
    v.format = MFX_TIME_SMPTE_ABS;
    v.smpte.rate = MFX_SMPTE_25;
    v.smpte.seconds = 1;
    v.smpte.frames = 5;
    // The map is still set to 29.97 drop with an offset of 1800 from the last row. The result is
    // exactly 1.2 s, so the absolute format uses neither.
    ASSERT_EQ(server->ConvertTimeFormat(&v, MFX_TIME_TICKS), S_OK);
    EXPECT_EQ(v.ticks, 1920);
}

TEST_F(TimeServerTest, PlugInFaces) {
    EXPECT_EQ(server->TicksToMs(960), 600);
    EXPECT_EQ(server->MsToTicks(600), 960);
    // Times before the start are cut to 0 on this interface, not returned as negative
    // milliseconds.
    EXPECT_EQ(server->TicksToMs(-960), 0);
    MidBarMap();
    EXPECT_EQ(server->GetTempoCount(), 3);
    EXPECT_EQ(server->GetTempoIndexAt(1439), 0);
    EXPECT_EQ(server->GetTempoIndexAt(1440), 1);
    LONG tick = 0, bpm = 0;
    EXPECT_EQ(server->GetTempoAt(2, &tick, &bpm), S_OK);
    EXPECT_EQ(tick, 5280);
    EXPECT_EQ(bpm, 15000);
    EXPECT_EQ(server->GetTempoAt(3, &tick, &bpm), E_INVALIDARG);
    EXPECT_EQ(server->GetTempoAt(-1, &tick, &bpm), E_INVALIDARG);
    EXPECT_EQ(server->GetTempoAt(0, nullptr, &bpm), E_POINTER);

    LONG m = 0, b = 0, t = 0;
    EXPECT_EQ(server->TicksToMbt(4800, &m, &b, &t), S_OK);
    // 4800 is one bar of 3840 ticks plus one quarter of 960, so bar 2, beat 2, tick 0.
    EXPECT_EQ((std::vector<LONG>{m, b, t}), (std::vector<LONG>{2, 2, 0}));
    EXPECT_EQ(server->TicksToMbt(4800, &m, nullptr, &t), E_POINTER);
    EXPECT_EQ(server->MbtToTicks(2, 1, 0), 3840);
    EXPECT_EQ(server->GetMeterCount(), 1);
    // The change is at measure 3, tick 2 x 3840 = 7680. The note value is held as a power of two:
    // 6 means 64, as 2 means 4 below.
    MeterEntry odd{3, 6, 6, 0, 0, 0, 0};  // 6/64
    ASSERT_TRUE(server->GetMeterMap()->SetMeterEntry(odd));
    EXPECT_EQ(server->GetMeterIndexAt(7679), 0);
    EXPECT_EQ(server->GetMeterIndexAt(7680), 1);
    LONG beats = 0, unit = -7;
    tick = 0;
    // A 64th unit cannot be reported here. The call fails but still fills in tick and beats, and
    // unit keeps the -7 it was given.
    EXPECT_EQ(server->GetMeterAt(1, &tick, &beats, &unit), E_FAIL);
    EXPECT_EQ(tick, 7680);
    EXPECT_EQ(beats, 6);
    EXPECT_EQ(unit, -7);
    EXPECT_EQ(server->GetMeterAt(0, &tick, &beats, &unit), S_OK);
    EXPECT_EQ(unit, 2);
    EXPECT_EQ(server->GetMeterAt(2, &tick, &beats, &unit), E_INVALIDARG);
}

TEST_F(TimeServerTest, CopyOfAnotherServer) {
    MidBarMap();
    tempo->SetSmpteFormat(1);
    ASSERT_EQ(server->SetSampleRate(96000), S_OK);
    ASSERT_EQ(server->SetTimebase(192), S_OK);
    ASSERT_EQ(server->SetNowSeconds(0.75), S_OK);
    // Rate, timebase, current time and both maps go over by value, and the copied maps must name
    // the new server as their owner and not the source.
    CTimeServer* copy = CreateTimeServerCopy(server);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->GetSampleRate(), 96000);
    EXPECT_EQ(copy->GetTimebase(), 192);
    LONGLONG now = 0;
    copy->GetMidiUTicks(&now);
    EXPECT_EQ(now, 1440 * 65536LL);
    ASSERT_NE(copy->GetTempoMap(), tempo);
    EXPECT_FALSE(copy->GetTempoMap()->IsDifferent(*tempo));
    EXPECT_EQ(copy->GetTempoMap()->GetTimeServer(), static_cast<ITimeServer*>(copy));
    EXPECT_EQ(copy->GetMeterMap()->GetTimeServer(), static_cast<ITimeServer*>(copy));
    // A rate of 0 asks the owning server: 0.5 s x 96000 = 48000. The default of 44100 would give
    // 22050.
    EXPECT_EQ(copy->GetTempoMap()->TicksToSamples(960, 0), 48000);
    // A count of 0 shows that the copy's maps hold no reference to their server, which would keep
    // it alive.
    EXPECT_EQ(copy->Release(), 0u);
    EXPECT_EQ(CreateTimeServerCopy(nullptr), nullptr);
}

}  // namespace
