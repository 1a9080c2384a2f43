/*
 * Drives a CConfig settings object against INI files in a temporary directory and checks its
 * fields, the text it writes and its interface methods. The fixture supplies a fake core with
 * three outputs and one input; Make hands the file path, device counts and active rows to the
 * object, and Serialize(FALSE) then reads while Serialize(TRUE) writes. Written files are read
 * back through crudini, an independent INI parser, so a mistake shared by the object's own reader
 * and writer still shows. Tests without the fixture check buffer rounding, entry lookup, value
 * ranges and wave formats in memory.
 */
#include "audio/engine/Config.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "tests/audio/engine/FakeEngineParts.h"
#include "tests/audio/engine/FakeWaveCore.h"
#include "tests/audio/engine/Crudini.h"
#include "tests/support/TempDir.h"
#include "tests/support/RequireTool.h"

namespace {

// Copies each char to one UTF-16 unit without decoding, so the result is right for ASCII text
// only.
std::u16string U16(const std::string& s) { return std::u16string(s.begin(), s.end()); }

class ConfigFile : public ::testing::Test {
protected:
    void SetUp() override {
        path = dir.file("AUD.INI");
        // Tests rely on these names and counts: three outputs make 2 the highest output index, and
        // the preselection test needs two names that contain "Wave" and one that does not.
        core.outputs = {FakeWaveCore::Mme(u"Wave Out 1"), FakeWaveCore::Mme(u"Wave Out 2"),
                        FakeWaveCore::Mme(u"Other Card")};
        core.inputs = {FakeWaveCore::Mme(u"Wave In 1")};
    }
    // A settings object on the test's file with the core's devices, all in use.
    void Make(CConfig& c, LONG activeOut = 3, LONG activeIn = 1) {
        current.Serve(c);
        c.SetPath(U16(path).c_str());
        c.SetDeviceCounts(core.GetOutputCount(), core.GetInputCount());
        std::vector<ActiveDeviceRow> out, in;
        // The second value of a row is the driver entry plus one, so these rows all belong to
        // entry 0. The defaults of 3 and 1 match the device counts set up above; passing 0 leaves
        // devices present but none active.
        for (LONG i = 0; i < activeOut; ++i) out.push_back({i, 1});
        for (LONG i = 0; i < activeIn; ++i) in.push_back({i, 1});
        c.SetActiveRows(out, in);
    }
    // The temporary stream truncates the file and closes it at the end of the statement, so the
    // text is on disk before a following Serialize opens it. Embedded NUL bytes are written too,
    // because the string's length decides.
    void Write(const std::string& text) { std::ofstream(path) << text; }
    // A settings object read from a file of this text.
    void Load(CConfig& c, const std::string& text) {
        Write(text);
        Make(c);
        c.Serialize(FALSE);
    }
    // crudini's view of a key; "<none>" when it is not there.
    std::string Crudini(const std::string& section, const std::string& key) {
        return talvotest::CrudiniGet(path, section, key);
    }
    bool HaveCrudini() { return talvotest::HaveCrudini(); }

    talvotest::TempDir dir;
    std::string path;
    FakeWaveCore core;
    // Its initializer takes the address of core, so core has to be declared first; members are
    // destroyed in reverse, so core also outlives it.
    CurrentCore current{&core, kDriverModelMME};
};

TEST_F(ConfigFile, AbsentFileGivesDefaultsAndWritesTheRate) {
    CConfig c(nullptr);
    Make(c);
    EXPECT_EQ(c.Serialize(FALSE), 1);
    EXPECT_EQ(c.m_defaultSampleRate, 44100);  // "Fs" index 2
    EXPECT_EQ(c.m_latencyMsec, 100);
    EXPECT_EQ(c.m_syncMaxDriftMsec, 2);
    EXPECT_EQ(c.m_waveOutBuffersMME, 4);
    EXPECT_EQ(c.m_renderBitDepth, 32);
    EXPECT_EQ(c.m_automationDecimationMsec, 50);
    EXPECT_EQ(c.m_mainOutput, 0);
    EXPECT_EQ(c.m_mainInput, 0);
    EXPECT_TRUE(c.m_outputEnabled[0] && c.m_outputEnabled[2] && c.m_inputEnabled[0]);
    // The eight built-in rates are 11025, 22050, 44100, 48000, 88200, 96000, 176400 and 192000.
    EXPECT_EQ(c.GetSampleRateCount(), 8);
    // Stands after the checks on the fields so that those run on machines without crudini as well.
    TALVO_REQUIRE_TOOL(HaveCrudini(), "crudini is not installed");
    EXPECT_EQ(Crudini("Wave", "DefaultSampleRate"), "44100");
    EXPECT_EQ(Crudini("Wave", "LatencyMsec"), "<none>");  // a read writes nothing else
}

TEST_F(ConfigFile, LoadClamps) {
    Write("[Wave]\nDriverID=7\nWaveInID=-3\nFs=4\nSmpteMode=5\nLatencyMsec=0\nBounceBufSizeMsec=-5\n"
          "WaveInBuffers=0\nWaveOutBuffersMME=1\nWaveOutBuffersKS=1\nSyncMaxDriftMsec=0\nSyncDivisor=0\n"
          "AutomationDecimationMsec=1\nThumbnailCacheSize=5000\nTimingOffsetMsec=2.5\nMixThreadCount=4000000000\n");
    CConfig c(nullptr);
    Make(c);
    c.Serialize(FALSE);
    // DriverID=7 is past the three active outputs and drops to the last index, 2. On the input
    // side, -3 rises to -1, the value that also stands for no device.
    EXPECT_EQ(c.m_mainOutput, 2);
    EXPECT_EQ(c.m_mainInput, -1);
    // The old "Fs" key is an index into a table of its own: 4 gives 96000 here, while position 4
    // of the built-in rate list holds 88200.
    EXPECT_EQ(c.m_defaultSampleRate, 96000);
    EXPECT_EQ(c.m_smpteMode, 1);
    EXPECT_EQ(c.m_latencyMsec, 1);
    // The field keeps the raw -5 and the getter does the correction, so code that needs a usable
    // length has to go through the getter.
    EXPECT_EQ(c.m_bounceBufferMsec, -5);
    EXPECT_EQ(c.GetBounceBufferMsec(), 1);  // below 1: the latency
    EXPECT_EQ(c.m_waveInBuffers, 2);
    // A value below the range does not always move to the nearest bound: 1 becomes 4 for MME but 2
    // for KS.
    EXPECT_EQ(c.m_waveOutBuffersMME, 4);
    EXPECT_EQ(c.m_waveOutBuffersKS, 2);
    // A zero drift is replaced by 10, although an absent key gives 2, so the correction value and
    // the default are two different numbers.
    EXPECT_EQ(c.m_syncMaxDriftMsec, 10);
    EXPECT_EQ(c.m_syncDivisor, 8);
    EXPECT_EQ(c.m_automationDecimationMsec, 2);
    EXPECT_EQ(c.m_thumbnailCacheSize, 1000);
    EXPECT_FLOAT_EQ(c.m_timingOffsetMsec, 2.5f);
    // 4000000000 is above 2147483647, so this key has to be parsed as unsigned; a signed 32-bit
    // parse could not hold it.
    EXPECT_EQ(c.m_mixThreadCount, 4000000000u);

    Write("[Wave]\nLatencyMsec=500\nBounceBufSizeMsec=900\nWaveInID=\nDefaultSampleRate=32000\nFs=-1\n");
    CConfig d(nullptr);
    // The core still reports three outputs and one input, but no row is active. The main devices
    // become -1, which shows that they are limited by the active rows and not by the device
    // counts.
    Make(d, 0, 0);
    d.Serialize(FALSE);
    EXPECT_EQ(d.m_latencyMsec, 350);
    EXPECT_EQ(d.m_bounceBufferMsec, 350);
    EXPECT_EQ(d.m_mainOutput, -1);  // no active output at all
    EXPECT_EQ(d.m_mainInput, -1);
    // DefaultSampleRate wins over the old Fs index when both are present, and 32000 is kept
    // although it is not a built-in rate.
    EXPECT_EQ(d.m_defaultSampleRate, 32000);

    // Buffer counts that size allocations are bounded.
    CConfig f(nullptr);
    Load(f, "[Wave]\nWaveInBuffers=99999999\nWaveOutBuffersMME=17\nWaveOutBuffersKS=2147483647\n"
            "WaveOutExtraBuffers=-1\nExtraPluginBufs=100000\n");
    EXPECT_EQ(f.m_waveInBuffers, 64);
    EXPECT_EQ(f.m_waveOutBuffersMME, 16);
    EXPECT_EQ(f.m_waveOutBuffersKS, 16);
    EXPECT_EQ(f.m_waveOutExtraBuffers, 0);
    EXPECT_EQ(f.m_extraPluginBufs, 64);

    // Rates and depths no setter would take read as the defaults.
    CConfig g(nullptr);
    Load(g, "[Wave]\nDefaultSampleRate=0\nBitsPerSample=8\nFileBitDepth=20\nRenderBitDepth=0\nImportBitDepth=-16\n");
    EXPECT_EQ(g.m_defaultSampleRate, 44100);
    EXPECT_EQ(g.m_bitsPerSample, 16);
    EXPECT_EQ(g.m_fileBitDepth, 16);
    EXPECT_EQ(g.m_renderBitDepth, 32);
    // For imports 0 is a legal depth, which the setter accepts as well, so the negative value
    // falls back to 0 and not to 16.
    EXPECT_EQ(g.m_importBitDepth, 0);

    Write("[Wave]\nFs=-7\n");
    CConfig e(nullptr);
    Make(e);
    e.Serialize(FALSE);
    EXPECT_EQ(e.m_defaultSampleRate, 44100);  // a negative legacy index
}

TEST_F(ConfigFile, DamagedFileGivesDefaults) {
    // Each piece breaks the format in another way: two stray bytes before a section that is never
    // closed, a key without a value, a value without a key, a negative count, a rate and an index
    // that are not numbers, and numbers at or beyond the 32-bit limits.
    std::string junk = "\xff\xfe[Wave\nLatencyMsec\n=\n[SampleRates]\nCount=-5\n0=abc\n[Wave]\nDriverID=x7\n"
                       "SyncDivisor=-2147483648\nWaveInBuffers=99999999999999\n";
    // Appended as a std::string so that all 5000 NUL bytes reach the file as one long line; the
    // text then ends inside a key, with no line break.
    junk += std::string(5000, '\0');
    junk += "\n[NT.DMA\nMigratedDMA";
    Write(junk);
    CConfig c(nullptr);
    Make(c);
    EXPECT_EQ(c.Serialize(FALSE), 1);
    EXPECT_EQ(c.m_latencyMsec, 100);
    EXPECT_EQ(c.m_mainOutput, 0);  // text that is not a number reads as 0
    EXPECT_EQ(c.m_syncDivisor, 8);
    // Only the lower bound is pinned, so the number that an overflowing text turns into stays
    // open.
    EXPECT_GE(c.m_waveInBuffers, 2);
    EXPECT_EQ(c.GetSampleRateCount(), 8);
    EXPECT_EQ(c.m_defaultSampleRate, 44100);
}

TEST_F(ConfigFile, SampleRatesAndDeviceMaps) {
    // Four listed rates add just one: 44100 is a duplicate, 0 and -48000 are not positive, and
    // 32000 is inserted in sorted order. The map keys count from 1, so UseWaveOut2 is output index
    // 1.
    Write("[SampleRates]\nCount=4\n0=44100\n1=32000\n2=0\n3=-48000\n[DriverMap.NT]\nUseWaveOut2=0\nUseWaveIn1=0\n");
    CConfig c(nullptr);
    Make(c);
    c.Serialize(FALSE);
    std::vector<LONG> expect = {11025, 22050, 32000, 44100, 48000, 88200, 96000, 176400, 192000};
    EXPECT_EQ(c.SampleRates(), expect);
    EXPECT_TRUE(c.m_outputEnabled[0]);
    EXPECT_FALSE(c.m_outputEnabled[1]);
    EXPECT_TRUE(c.m_outputEnabled[2]);
    EXPECT_FALSE(c.m_inputEnabled[0]);
    LONG few[3];
    // The list has nine rates and the array three places: 11025, 22050 and 32000 are copied, and
    // S_FALSE tells the caller that the list was cut.
    EXPECT_EQ(c.GetSampleRates(few, 3), S_FALSE);  // the caller's room is respected
    EXPECT_EQ(few[2], 32000);

    // A hostile count reads only what is bounded.
    Write("[SampleRates]\nCount=2000000000\n0=1234\n");
    CConfig d(nullptr);
    Make(d);
    d.Serialize(FALSE);
    // Eight built-in rates plus 1234; the numbered keys that do not exist add nothing.
    EXPECT_EQ(d.GetSampleRateCount(), 9);
}

TEST_F(ConfigFile, FullWriteRoundTripsThroughCrudini) {
    TALVO_REQUIRE_TOOL(HaveCrudini(), "crudini is not installed");
    CConfig c(nullptr);
    Make(c);
    c.Serialize(FALSE);
    c.m_latencyMsec = 73;
    c.m_timingOffsetMsec = -1.25f;
    c.m_mixThreadCount = 3;
    c.m_traceISR = 1;
    c.SetOutputEnabled(1, FALSE);
    // S_FALSE is still success: it reports that the rate was new and has been added to the list,
    // which now has nine entries.
    EXPECT_EQ(c.SetDefaultSampleRate(32000), S_FALSE);
    std::remove(path.c_str());  // so the keys stand in the order of a full write
    c.Serialize(TRUE);

    EXPECT_EQ(Crudini("Debug", "TraceISR"), "1");
    EXPECT_EQ(Crudini("Debug", "RecBufFill"), "0");
    EXPECT_EQ(Crudini("DriverMap.NT", "UseWaveOut1"), "1");
    EXPECT_EQ(Crudini("DriverMap.NT", "UseWaveOut2"), "0");
    EXPECT_EQ(Crudini("DriverMap.NT", "UseWaveOut3"), "1");
    EXPECT_EQ(Crudini("DriverMap.NT", "UseWaveIn1"), "1");
    EXPECT_EQ(Crudini("SampleRates", "Count"), "9");
    // Rate keys count from 0, unlike the device map keys above, so "2" is the third rate and "8"
    // the last of nine.
    EXPECT_EQ(Crudini("SampleRates", "2"), "32000");
    EXPECT_EQ(Crudini("SampleRates", "8"), "192000");
    EXPECT_EQ(Crudini("Wave", "LatencyMsec"), "73");
    // Floats are written with six decimals. -1.25 is exact in binary, so neither the text nor the
    // value read back depends on rounding.
    EXPECT_EQ(Crudini("Wave", "TimingOffsetMsec"), "-1.250000");
    EXPECT_EQ(Crudini("Wave", "MixThreadCount"), "3");
    EXPECT_EQ(Crudini("Wave", "DefaultSampleRate"), "32000");
    EXPECT_EQ(Crudini("Wave", "EnableLiveADCRecalc"), "1");
    EXPECT_EQ(Crudini("Wave", "Fs"), "<none>");

    // Every key of the section, in table order.
    std::string keys = talvotest::CrudiniGet(path, "Wave", "");
    // Pins both the set of keys and their order, so a key that is added, dropped or moved in the
    // table has to be changed here too.
    EXPECT_EQ(keys,
              "DriverID\nWaveInID\nDefaultSampleRate\nOpenInputFirst\nSmpteMode\nTimingOffsetMsec\n"
              "TimingOffsetBuffers\nLatencyMsec\nBounceBufSizeMsec\nFlushOnStop\nEnableMixThreads\n"
              "MixThreadCount\nFreeMemOnUnload\nAlwaysOpenAllDevices\nRemoveDCOffset\nBitsPerSample\n"
              "FileBitDepth\nRenderBitDepth\nImportBitDepth\nExtraPluginBufs\nMixDezipperUsec\n"
              "GapDezipperUsec\nWaveInBuffers\nWaveOutBuffersMME\nWaveOutBuffersKS\nMeterFrameSizeMS\n"
              "SyncMaxDriftMsec\nSyncDivisor\nProfiledMME\nProfiledKS\nLinkSendPan\nLinkPFSendMute\n"
              "StopOnEmptyPlayQueue\nKsUseInputEvent\nWaveOutExtraBuffers\nAutomationDecimationMsec\n"
              "EnableSSEMixing\nThumbnailCacheSize\nEnableLiveADCRecalc\n");

    // And read back into a fresh object.
    CConfig d(nullptr);
    Make(d);
    d.Serialize(FALSE);
    EXPECT_EQ(d.m_latencyMsec, 73);
    EXPECT_FLOAT_EQ(d.m_timingOffsetMsec, -1.25f);
    EXPECT_FALSE(d.m_outputEnabled[1]);
    EXPECT_EQ(d.SampleRates(), c.SampleRates());

    // Removing a rate rewrites the section at once.
    EXPECT_EQ(d.RemoveSampleRate(44100), E_FAIL);
    EXPECT_EQ(d.RemoveSampleRate(12345), S_FALSE);
    EXPECT_EQ(d.RemoveSampleRate(32000), S_OK);
    EXPECT_EQ(Crudini("SampleRates", "Count"), "8");
    EXPECT_EQ(Crudini("SampleRates", "2"), "44100");
    // Nine rates became eight, so the old last key must disappear and not stay behind as a
    // leftover.
    EXPECT_EQ(Crudini("SampleRates", "8"), "<none>");

    EXPECT_EQ(d.ResetProfiled(2000), S_OK);
    EXPECT_EQ(Crudini("Wave", "ProfiledKS"), "0");
}

TEST_F(ConfigFile, DriverEntrySectionsAndDmaMigration) {
    TALVO_REQUIRE_TOOL(HaveCrudini(), "crudini is not installed");
    const std::string sec = "Card (1 in, 2 out)";
    // Old-form keys name the rate by index: NT.2 is 44100 and WDM.0 is 11025. The two NT.DMA keys
    // already have the new form, one with two of its four values and one with four unusable ones.
    Write("[" + sec + "]\nNT.2=1024\nWDM.0=77 88\nNT.DMA.48000=512 256\nNT.DMA.96000=0 x -3 99999999999\n");
    CConfig c(nullptr);
    Make(c);
    c.Entries().push_back(DriverEntry{});
    DriverEntry& e = c.Entries().back();
    e.sectionName = U16(sec);
    // Even a read writes here: it moves the old keys to names that carry the rate, with their
    // values unchanged, and sets MigratedDMA.
    c.ExchangeDriverEntry(e, FALSE);
    EXPECT_EQ(Crudini(sec, "NT.2"), "<none>");
    EXPECT_EQ(Crudini(sec, "NT.DMA.44100"), "1024");
    EXPECT_EQ(Crudini(sec, "WDM.DMA.11025"), "77 88");
    EXPECT_EQ(Crudini(sec, "MigratedDMA"), "1");
    LONG v = 0;
    ASSERT_EQ(c.GetDmaSize(0, 44100, 16, FALSE, &v), S_OK);
    EXPECT_EQ(v, 1024);
    ASSERT_EQ(c.GetDmaSize(0, 44100, 24, TRUE, &v), S_OK);
    EXPECT_EQ(v, 4096);  // one value: the rest default
    struct {
        LONG bits;
        BOOL mono;
        LONG size;
    } at48[] = {{16, FALSE, 512}, {16, TRUE, 256}, {24, FALSE, 4096}, {24, TRUE, 4096}};
    for (auto& a : at48) {
        ASSERT_EQ(c.GetDmaSize(0, 48000, a.bits, a.mono, &v), S_OK);
        EXPECT_EQ(v, a.size);
    }
    ASSERT_EQ(c.GetDmaSize(0, 96000, 16, FALSE, &v), S_OK);
    EXPECT_EQ(v, 4096);  // a damaged key gives the defaults
    // Two channels select the stereo value, 512. It serves as both minimum and granularity, and
    // the maximum is left practically open.
    DmaRecord* r = e.FindDmaRecord(48000, 2, 16);
    EXPECT_EQ(r->minimum, 512);
    EXPECT_EQ(r->maximum, 0x7FFFFFFF);
    EXPECT_EQ(r->granularity, 512);

    // The migration runs once: a new old-form key stays as it is.
    std::ofstream(path, std::ios::app) << "";
    // Quotes keep the shell from splitting the section name, which has spaces and parentheses. If
    // the MigratedDMA mark were ignored, the next read would rename NT.3 as it did NT.2.
    system(("crudini --set '" + path + "' '" + sec + "' NT.3 2048").c_str());
    c.ExchangeDriverEntry(e, FALSE);
    EXPECT_EQ(Crudini(sec, "NT.3"), "2048");

    e.packingMode = 3;
    // 24-bit mono is the fourth value, so 22050 is later written as three defaults followed by
    // 333.
    c.SetDmaSize(0, 22050, 24, TRUE, 333);
    c.ExchangeAllDriverEntries(TRUE);
    EXPECT_EQ(Crudini(sec, "WidePacking"), "3");
    EXPECT_EQ(Crudini(sec, "Interleave"), "2");
    EXPECT_EQ(Crudini(sec, "Use24BitExtensible"), "0");
    EXPECT_EQ(Crudini(sec, "NT.DMA.22050"), "4096 4096 4096 333");
    EXPECT_EQ(Crudini(sec, "NT.DMA.48000"), "512 256 4096 4096");

    // ASIO: no driver-entry section is read or written.
    {
        CurrentCore asio(&core, kDriverModelASIO, c);
        // Changed in memory only: if the ASIO write touched the section, WidePacking would become
        // 1 and the check for 3 below would fail.
        e.packingMode = 1;
        c.ExchangeAllDriverEntries(TRUE);
        c.Serialize(TRUE);
    }
    // Puts c back on the fixture's MME core, since the ASIO object has gone out of scope.
    current.Serve(c);
    EXPECT_EQ(Crudini(sec, "WidePacking"), "3");
    EXPECT_EQ(Crudini("DriverMap.ASIO", "UseWaveOut1"), "0");  // never read in: flags start clear
}

TEST_F(ConfigFile, FirstStartPreselection) {
    TALVO_REQUIRE_TOOL(HaveCrudini(), "crudini is not installed");
    // The lower-case text has to match "Wave Out 1", "Wave Out 2" and "Wave In 1", so the
    // comparison ignores case.
    Write("[TargetHardware]\nExpectedDevice=wave\n");
    CConfig c(nullptr);
    Make(c);
    // Has to be set before the read, which applies the preselection to the flags and writes the
    // resulting map to the file at once.
    c.SetFirstStartPreselection(true);
    c.Serialize(FALSE);
    EXPECT_TRUE(c.m_outputEnabled[0]);
    EXPECT_TRUE(c.m_outputEnabled[1]);
    EXPECT_FALSE(c.m_outputEnabled[2]);  // "Other Card"
    EXPECT_TRUE(c.m_inputEnabled[0]);
    EXPECT_EQ(Crudini("DriverMap.NT", "UseWaveOut3"), "0");
    EXPECT_EQ(Crudini("DriverMap.NT", "UseWaveIn1"), "1");
    // Applied once: a user's later choice is not overridden in the same process.
    system(("crudini --set '" + path + "' DriverMap.NT UseWaveOut3 1").c_str());
    c.ExchangeDeviceMaps(FALSE);
    EXPECT_TRUE(c.m_outputEnabled[2]);
}

// Granularity -1 means powers of two, and the nearer one wins: 100 is 28 from 128 and 36 from 64,
// so 128; 90 is 26 from 64 and 38 from 128, so 64. A positive granularity takes the nearest
// multiple: 200 by 64 gives 192.
TEST(Config, RoundBufferFrames) {
    struct Case {
        // The first three fields are minimum, maximum and granularity. With minimum 0 the limits
        // are not applied, so 999 passes a maximum of 100. Otherwise the result stays within them:
        // 200 rises to the minimum 256.
        DmaRecord r;
        LONG request, result;
    } cases[] = {
        {{1, 0x7FFFFFFF, -1, 0}, 100, 128}, {{1, 0x7FFFFFFF, -1, 0}, 90, 64},
        {{1, 0x7FFFFFFF, -1, 0}, 128, 128}, {{1, 0x7FFFFFFF, 64, 0}, 200, 192},
        {{256, 1024, 64, 0}, 200, 256},     {{1, 0x7FFFFFFF, 4096, 0}, 1000, 4096},  // never 1 frame
        {{1, 0x7FFFFFFF, 4096, 0}, 7000, 8192}, {{0, 100, 4, 0}, 999, 999},
        {{64, 64, 4, 0}, 999, 64},          {{1, 500, 0, 0}, 999, 500},  // granularity 0: clamped request
    };
    for (const Case& c : cases) EXPECT_EQ(RoundBufferFrames(c.r, c.request), c.result) << c.request;
}

TEST(Config, EntryOrdinalsAndRanges) {
    FakeWaveCore core;
    CConfig c(nullptr);
    CurrentCore current(&core, kDriverModelMME, c);
    c.SetActiveRows({}, {{0, 1}, {1, 1}, {2, 4}, {3, 6}, {4, 6}});  // entries 0, 0, 3, 5, 5
    // Ordinals number the distinct entries 0, 3 and 5 as 0, 1 and 2. The unused entry 4 yields 0,
    // the same as the first entry, so 0 does not prove that an entry is in use.
    EXPECT_EQ(c.GetInputEntryOrdinal(3), 1);
    EXPECT_EQ(c.GetInputEntryOrdinal(5), 2);
    EXPECT_EQ(c.GetInputEntryOrdinal(4), 0);
    EXPECT_EQ(c.GetInputEntryAtOrdinal(1), 3);
    EXPECT_EQ(c.GetInputEntryAtOrdinal(2), 5);
    // An ordinal past the end gives the last entry; with no active rows at all the result is -1.
    EXPECT_EQ(c.GetInputEntryAtOrdinal(9), 5);
    EXPECT_EQ(c.GetOutputEntryAtOrdinal(0), -1);
    EXPECT_EQ(c.GetActiveInputEntry(7), 3);  // 7 mod 5
    EXPECT_EQ(c.GetActiveInputDevice(-1), 0);

    LONG lo = 0, hi = 0;
    EXPECT_EQ(c.GetLatencyRange(0, 44100, &lo, &hi), S_OK);  // a disk buffer of 128 KB
    EXPECT_EQ(lo, 1);
    EXPECT_EQ(hi, 350);  // disk limit 1486
    // The upper limit is the smaller of 350 ms and the time the disk buffer lasts at two bytes a
    // frame: 8192 / 88200 s is 92.9 ms, cut to 92. With 131072 bytes it is 1486 ms, so 350
    // applies.
    ASSERT_EQ(c.SetDiskBufferSize(8), S_OK);
    c.GetLatencyRange(0, 44100, &lo, &hi);
    EXPECT_EQ(hi, 92);
    EXPECT_EQ(c.SetLatencyMsec(0, 93), E_INVALIDARG);
    EXPECT_EQ(c.SetLatencyMsec(0, 92), S_OK);
    EXPECT_EQ(c.GetLatencyRange(0, 44100, nullptr, &hi), E_POINTER);
    EXPECT_EQ(c.SetDefaultSampleRate(32000), S_FALSE);
    EXPECT_EQ(c.SetDefaultSampleRate(32000), S_OK);
    EXPECT_EQ(c.SampleRates()[2], 32000);
    EXPECT_EQ(c.SetDefaultSampleRate(99), E_INVALIDARG);
    EXPECT_EQ(c.SetOutputBufferCount(0, 1), E_INVALIDARG);
    EXPECT_EQ(c.SetOutputBufferCount(0, 17), E_INVALIDARG);
    EXPECT_EQ(c.SetOutputBufferCount(0, 6), S_OK);
    EXPECT_EQ(c.GetOutputBufferCountForDriver(), 6);
    current.set.Driver().Choose(&core, kDriverModelASIO);
    // Under ASIO the call succeeds but stores nothing: the count in use is 2, and the MME setting
    // keeps the 6 from before.
    EXPECT_EQ(c.SetOutputBufferCount(0, 8), S_OK);
    EXPECT_EQ(c.GetOutputBufferCountForDriver(), 2);
    EXPECT_EQ(c.m_waveOutBuffersMME, 6);
    EXPECT_EQ(c.SetFileBitDepth(20), E_INVALIDARG);
    EXPECT_EQ(c.SetImportBitDepth(0), S_OK);
}

TEST(Config, WaveFormatsOfAnEntry) {
    DriverEntry e;
    WAVEFORMATEXTENSIBLE x;
    e.BuildWaveFormat(&x, 48000, 16);
    EXPECT_EQ(x.Format.wFormatTag, WAVE_FORMAT_PCM);
    // Two channels of two bytes make 4 bytes a frame, and 48000 * 4 is 192000 bytes a second.
    EXPECT_EQ(x.Format.nBlockAlign, 4);
    EXPECT_EQ(x.Format.nAvgBytesPerSec, 192000u);
    e.BuildWaveFormat(&x, 44100, 24);
    EXPECT_EQ(x.Format.nBlockAlign, 6);
    e.packingMode = 3;
    e.BuildWaveFormat(&x, 44100, 24);
    EXPECT_EQ(x.Format.wBitsPerSample, 32);
    EXPECT_EQ(x.Format.nBlockAlign, 8);
    EXPECT_EQ(e.ContainerBits(24), 32);
    e.extensible = 1;
    e.channels = 1;
    // Asking for 20 bits gives a 24-bit container with 24 valid bits, so one channel takes 3
    // bytes. That holds in packing mode 3 too, where 24-bit samples took 32 bits above.
    e.BuildWaveFormat(&x, 96000, 20);
    EXPECT_EQ(x.Format.wFormatTag, WAVE_FORMAT_EXTENSIBLE);
    EXPECT_EQ(x.Format.wBitsPerSample, 24);
    EXPECT_EQ(x.Samples.wValidBitsPerSample, 24);
    EXPECT_EQ(x.Format.nBlockAlign, 3);
    // The part after WAVEFORMATEX: 2 bytes of valid bits, 4 of channel mask and 16 of subformat
    // GUID.
    EXPECT_EQ(x.Format.cbSize, 22);
    EXPECT_EQ(x.dwChannelMask, 1u);
    EXPECT_TRUE(x.SubFormat == KSDATAFORMAT_SUBTYPE_PCM);
    EXPECT_EQ(WaveFormatEncoding(&x.Format), WAVE_FORMAT_PCM);
    EXPECT_EQ(e.FrameBytes(WAVE_FORMAT_IEEE_FLOAT, 32, 2), 8);
    e.packingMode = 1;
    // A channel count of -1 takes the entry's own count, 1 here, and mode 1 puts 24 bits into 4
    // bytes.
    EXPECT_EQ(e.FrameBytes(WAVE_FORMAT_PCM, 24, -1), 4);
}

}  // namespace

namespace {

// Stands in for the outer object of a COM aggregation. It answers any interface ID with inner and
// counts the reference, and Release never deletes, because the object lives on the test's stack.
struct Owner : IUnknown {
    int refs = 0;
    void* inner = nullptr;
    STDMETHODIMP QueryInterface(REFIID, void** object) override {
        *object = inner;
        ++refs;
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ULONG(++refs); }
    STDMETHODIMP_(ULONG) Release() override { return ULONG(--refs); }
};

TEST_F(ConfigFile, InterfaceFacade) {
    // Declared before c, which holds its address, so that it is destroyed after c.
    Owner owner;
    CConfig c(nullptr, &owner, fakeparts::Parts());
    Make(c);
    c.Entries().push_back(DriverEntry{});
    c.Entries()[0].displayName = u"Virtual Card (1 in, 3 out)";
    c.Entries()[0].sectionName = c.Entries()[0].displayName;
    IAudConfig* i = &c;
    owner.inner = i;
    void* got = nullptr;
    EXPECT_EQ(i->QueryInterface(IID_IAudConfig, &got), S_OK);
    EXPECT_EQ(got, i);
    // The count starts at 0 and QueryInterface made it 1. Reaching 2 here shows that the settings
    // object forwards AddRef to its owner instead of keeping a count of its own.
    EXPECT_EQ(i->AddRef(), 2u);  // the owner counts
    EXPECT_EQ(i->Release(), 1u);

    LONG v = 0;
    EXPECT_EQ(i->GetActiveOutputCount(nullptr), E_POINTER);
    ASSERT_EQ(i->GetActiveOutputCount(&v), S_OK);
    EXPECT_EQ(v, 3);
    WCHAR name[8];
    ASSERT_EQ(i->GetDriverEntryName(0, name, 8), S_OK);
    EXPECT_EQ(std::u16string(name), u"Virtual");  // cut to length - 1
    EXPECT_EQ(i->GetDriverEntryName(1, name, 8), E_INVALIDARG);
    ASSERT_EQ(i->GetOutputDeviceName(2, name, 8), S_OK);
    EXPECT_EQ(std::u16string(name), u"Other C");
    EXPECT_EQ(i->GetOutputDeviceName(9, name, 8), E_INVALIDARG);
    EXPECT_EQ(i->GetOutputDeviceName(0, nullptr, 8), E_POINTER);
    EXPECT_EQ(i->Reserved1(0, name, 1), E_NOTIMPL);
    EXPECT_EQ(i->SetPackingMode(0, 5), E_INVALIDARG);
    EXPECT_EQ(i->SetPackingMode(0, 4), S_OK);
    ASSERT_EQ(i->GetPackingMode(0, &v), S_OK);
    EXPECT_EQ(v, 4);
    EXPECT_EQ(i->SetDmaSize(0, 44100, 16, TRUE, 3), E_INVALIDARG);
    EXPECT_EQ(i->SetDmaSize(0, 44100, 20, TRUE, 64), E_INVALIDARG);
    EXPECT_EQ(i->SetTimeCriticalLatency(1000001), E_INVALIDARG);
    // A null pointer gives E_INVALIDARG here, not the E_POINTER of the getters above.
    EXPECT_EQ(i->GetDefaultEqPosition(nullptr), E_INVALIDARG);
    ASSERT_EQ(i->SetLatencyFrames(0, 2205), S_OK);  // at the default rate
    ASSERT_EQ(i->GetLatencyMsec(0, &v), S_OK);
    // Fixes the rate so that frames convert to a known time: 2205 / 44100 s is 50 ms. The bounce
    // buffer goes the other way: 20 ms * 44100 is 882 frames.
    c.m_defaultSampleRate = 44100;
    ASSERT_EQ(i->SetLatencyFrames(0, 2205), S_OK);
    i->GetLatencyMsec(0, &v);
    EXPECT_EQ(v, 50);
    ASSERT_EQ(i->SetBounceBufferMsec(0, 20), S_OK);
    ASSERT_EQ(i->GetBounceBufferFrames(0, &v), S_OK);
    EXPECT_EQ(v, 882);
    EXPECT_EQ(i->SetBounceBufferMsec(0, 351), E_INVALIDARG);

    TALVO_REQUIRE_TOOL(HaveCrudini(), "crudini is not installed");
    // Commit writes the general settings and the driver entry sections together; no DMA size was
    // set, so all four are 4096.
    ASSERT_EQ(i->Commit(), S_OK);
    EXPECT_EQ(Crudini("Wave", "LatencyMsec"), "50");
    EXPECT_EQ(Crudini("Wave", "BounceBufSizeMsec"), "20");
    EXPECT_EQ(Crudini("Virtual Card (1 in, 3 out)", "WidePacking"), "4");
    EXPECT_EQ(Crudini("Virtual Card (1 in, 3 out)", "NT.DMA.192000"), "4096 4096 4096 4096");
}

}  // namespace
