// The settings object's operations that reach the device set, the render engine, the "Aud"
// section and the wave profiler (all stand-ins here).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "audio/engine/AudConfig.h"
#include "audio/engine/Config.h"
#include "audio/engine/EngineError.h"
#include "audio/engine/WaveDevSet.h"
#include "platform/win/File.h"
#include "platform/win/Profile.h"
#include "tests/audio/engine/FakeEngineParts.h"
#include "tests/audio/engine/FakeWaveCore.h"
#include "tests/audio/engine/Crudini.h"
#include "tests/support/TempDir.h"
#include "tests/support/RequireTool.h"

namespace {

using fakeparts::calls;
using Calls = std::vector<std::string>;

// Widens byte by byte, so only ASCII text comes out right.
std::u16string U16(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// A settings object with one driver entry, one output and one input, backed by a fake core. Tests
// call the interface through i and reach the stored fields through config, which is the same
// object.
class ConfigEngine : public ::testing::Test {
protected:
    void SetUp() override {
        fakeparts::Reset();
        SetLastEngineErrorWord(S_OK);
        path = dir.file("AUD.INI");
        core.outputs = {FakeWaveCore::Mme(u"Card Out")};
        core.inputs = {FakeWaveCore::Mme(u"Card In")};
        current.Serve(config);
        config.SetPath(U16(path).c_str());
        config.SetDeviceCounts(1, 1);
        config.SetActiveRows({{0, 1}}, {{0, 1}});
        config.Entries().push_back(DriverEntry{});
        // Entry 0 is the device that the tests address by index 0, and its section name is the INI
        // section its values are written to and read from.
        config.Entries()[0].sectionName = u"Card (1 in, 1 out)";
        config.Entries()[0].displayName = u"Card (1 in, 1 out)";
    }
    void TearDown() override { fakeparts::Reset(); }

    talvotest::TempDir dir;
    std::string path;
    // Declared before current, which is given its address, and therefore destroyed after it.
    FakeWaveCore core;
    CurrentCore current{&core, kDriverModelMME};
    CConfig config{nullptr, nullptr, fakeparts::Parts()};
    IAudConfig* i = &config;
};

TEST_F(ConfigEngine, CommitAppliesThenWritesAndAnswersTheDeviceSet) {
    config.m_latencyMsec = 64;
    fakeparts::reconfigureResult = HRESULT(0x8CA00006);  // no device: the settings are kept all the same
    // Commit returns the device set's failure, yet the call list shows that the write still
    // followed the reconfiguration.
    EXPECT_EQ(i->Commit(), HRESULT(0x8CA00006));
    EXPECT_EQ(calls, (Calls{"reconfigure", "aud write"}));
    // The checks that need the tool come last, so the result and the order of calls are tested
    // before it is asked for.
    TALVO_REQUIRE_TOOL(talvotest::HaveCrudini(), "crudini is not installed");
    EXPECT_EQ(talvotest::CrudiniGet(path, "Wave", "LatencyMsec"), "64");
    EXPECT_EQ(talvotest::CrudiniGet(path, "Card (1 in, 1 out)", "Interleave"), "2");
}

TEST_F(ConfigEngine, ReleaseDriverOnlyWhileStopped) {
    EXPECT_EQ(i->ReleaseDriver(), S_OK);
    EXPECT_EQ(PeekLastEngineErrorWord(), S_OK);
    // Both states must refuse, prepared as well as running, with the same code in the return value
    // and in the last error word.
    for (LONG state : {CWaveDevSet::kPrepared, CWaveDevSet::kRunning}) {
        current.set.m_state = state;
        EXPECT_EQ(i->ReleaseDriver(), E_UNEXPECTED) << state;
        EXPECT_EQ(PeekLastEngineErrorWord(), E_UNEXPECTED);
        // Cleared so that the next round's check cannot pass on the word left by this one.
        SetLastEngineErrorWord(S_OK);
    }
}

TEST_F(ConfigEngine, FramesFollowTheDeviceSet) {
    CWaveDevSet& set = current.set;
    set.m_bufferFrames = 333;
    LONG v = 0;
    ASSERT_EQ(i->GetBufferFrames(0, &v), S_OK);
    EXPECT_EQ(v, 333);
    ASSERT_EQ(i->GetBounceBufferFrames(0, &v), S_OK);  // no bounce value: the buffer
    EXPECT_EQ(v, 333);

    // Milliseconds = frames x 1000 / device-set rate, half up; the range check follows.
    struct Case {
        LONG rate, frames;
        HRESULT hr;
        // The latency expected in the field afterwards; 0 is the value put there before the call,
        // so it marks a refusal that stored nothing.
        LONG ms;
    } cases[] = {
        {48000, 2400, S_OK, 50}, {48000, 24, S_OK, 1},   {48000, 23, E_INVALIDARG, 0},
        {44100, 2205, S_OK, 50}, {44100, 2227, S_OK, 50}, {44100, 2228, S_OK, 51},
        {22050, 7728, S_OK, 350}, {22050, 7729, E_INVALIDARG, 0},
    };
    config.m_defaultSampleRate = 44100;  // the range is taken at the default rate
    for (const Case& c : cases) {
        // At 48000, 24 frames are 0.5 ms and round up to 1, while 23 round down to 0 and are
        // refused. At 44100, 2227 frames are 50.499 ms and give 50; 2228 are 50.52 and give 51. At
        // 22050, 7728 frames give 350 and are accepted, but 7729 round to 351 and are refused.
        set.m_sampleRate = c.rate;
        config.m_latencyMsec = 0;
        EXPECT_EQ(i->SetLatencyFrames(0, c.frames), c.hr) << c.rate << " " << c.frames;
        EXPECT_EQ(config.m_latencyMsec, c.ms) << c.rate << " " << c.frames;
    }
    // The loop left the set at 22050. At 48000, 21 ms make 1008 frames; the default rate of 44100
    // would give about 926, so the result shows which rate is used.
    set.m_sampleRate = 48000;
    ASSERT_EQ(i->SetBounceBufferMsec(0, 21), S_OK);
    ASSERT_EQ(i->GetBounceBufferFrames(0, &v), S_OK);
    EXPECT_EQ(v, 1008);
}

TEST_F(ConfigEngine, MixThreadsSwitchTheRenderEngine) {
    EXPECT_EQ(i->SetEnableMixThreads(1), S_OK);  // no render engine yet: only stored
    EXPECT_EQ(config.m_enableMixThreads, 1);
    EXPECT_TRUE(calls.empty());

    // From here on a switch reaches the render engine; the earlier call left no entry in the call
    // list.
    fakeparts::haveRenderEngine = true;
    EXPECT_EQ(i->SetEnableMixThreads(0), S_OK);
    fakeparts::mixThreadsResult = E_OUTOFMEMORY;
    EXPECT_EQ(i->SetEnableMixThreads(1), E_OUTOFMEMORY);
    EXPECT_EQ(calls, (Calls{"mix off", "mix on"}));
    // The failed switch does not roll the value back: the field is 1 although the caller got
    // E_OUTOFMEMORY.
    EXPECT_EQ(config.m_enableMixThreads, 1);  // stored before the switch
    EXPECT_EQ(PeekLastEngineErrorWord(), E_OUTOFMEMORY);
}

TEST_F(ConfigEngine, ProfilingRereadsTheDriverEntries) {
    // Puts a value in memory that differs from the file's, so reading 256 afterwards proves that
    // the entry was read again.
    config.Entries()[0].FindDmaRecord(44100, 2, 16)->dmaFrames = 999;
    WritePrivateProfileStringW(u"Card (1 in, 1 out)", u"NT.DMA.44100", u"256 128", U16(path).c_str());
    EXPECT_EQ(i->ProfileDrivers(nullptr), S_OK);
    LONG size = 0;
    ASSERT_EQ(i->GetDmaSize(0, 44100, 16, FALSE, &size), S_OK);
    // The first number in the file answers the FALSE query and the second the TRUE one.
    EXPECT_EQ(size, 256);
    ASSERT_EQ(i->GetDmaSize(0, 44100, 16, TRUE, &size), S_OK);
    EXPECT_EQ(size, 128);
    // A profiler result of 0 turns the answer into S_FALSE, which is still a success code, so
    // callers testing only for failure would not notice it.
    fakeparts::profilerResult = 0;
    EXPECT_EQ(i->ProfileDrivers(nullptr), S_FALSE);
    EXPECT_EQ(calls, (Calls{"profile short", "profile short"}));
}

TEST_F(ConfigEngine, ValuesOfTheAudSection) {
    // The settings object reaches this same section object through its parts, so the fields can be
    // inspected directly, without relying on the getters.
    CAudConfig& aud = fakeparts::Parts()->GetAudConfig();
    using Get = HRESULT (IAudConfig::*)(LONG*);
    using Set = HRESULT (IAudConfig::*)(LONG);
    struct Case {
        const char* name;
        Get get;
        Set set;
        LONG* field;
        // The last good value is the one that must survive the bad ones. An empty bad list means
        // that no refusal is tested for that setting.
        std::vector<LONG> good, bad;
    } cases[] = {
        {"VolMethod", &IAudConfig::GetVolumeMethod, &IAudConfig::SetVolumeMethod, &aud.m_volMethod, {0, 2}, {-1, 3}},
        {"DefaultEqPosition", &IAudConfig::GetDefaultEqPosition, &IAudConfig::SetDefaultEqPosition,
         &aud.m_defaultEqPosition, {1, 0}, {2, -1}},
        {"DiskBufSize", &IAudConfig::GetDiskBufferSize, &IAudConfig::SetDiskBufferSize, &aud.m_diskBufSize,
         {1, 2048}, {0, 2049}},
        {"DitherAlgorithm", &IAudConfig::GetDitherAlgorithm, &IAudConfig::SetDitherAlgorithm,
         &aud.m_ditherAlgorithm, {0, 77}, {}},
        {"ReadCache", &IAudConfig::GetReadCache, &IAudConfig::SetReadCache, &aud.m_readCache, {1}, {}},
        {"WriteCache", &IAudConfig::GetWriteCache, &IAudConfig::SetWriteCache, &aud.m_writeCache, {1}, {}},
        {"CopyOnImport", &IAudConfig::GetCopyOnImport, &IAudConfig::SetCopyOnImport, &aud.m_copyOnImport, {0}, {}},
    };
    for (const Case& c : cases) {
        for (LONG v : c.good) {
            EXPECT_EQ((i->*c.set)(v), S_OK) << c.name << " " << v;
            // A value found in none of the lists, so a getter that succeeds without writing is
            // caught.
            LONG got = -99;
            EXPECT_EQ((i->*c.get)(&got), S_OK) << c.name;
            EXPECT_EQ(got, v) << c.name;
            EXPECT_EQ(*c.field, v) << c.name;
        }
        // Read after the good values have been set: VolMethod stands at 2 here and must still be 2
        // after -1 and 3 are refused.
        LONG kept = *c.field;
        for (LONG v : c.bad) {
            EXPECT_EQ((i->*c.set)(v), E_INVALIDARG) << c.name << " " << v;
            EXPECT_EQ(*c.field, kept) << c.name;
        }
    }
    // The two getters answer a null pointer with different codes, and both are held to.
    EXPECT_EQ(i->GetDefaultEqPosition(nullptr), E_INVALIDARG);
    EXPECT_EQ(i->GetVolumeMethod(nullptr), E_POINTER);

    // The disk buffer bounds the latency: 8 KB at 44100 Hz gives 92 ms.
    ASSERT_EQ(i->SetDiskBufferSize(8), S_OK);
    LONG lo = 0, hi = 0;
    ASSERT_EQ(i->GetLatencyRange(-1, 44100, &lo, &hi), S_OK);
    EXPECT_EQ(lo, 1);
    EXPECT_EQ(hi, 92);
}

TEST_F(ConfigEngine, FoldersMustExistOrBeMade) {
    std::u16string existing = U16(dir.path());
    std::u16string fresh = U16(dir.file("a/b/c"));
    // The temporary stream closes at the end of the statement, so a regular file stands where the
    // next path needs a folder.
    std::ofstream(dir.file("plain")) << "x";
    std::u16string underFile = U16(dir.file("plain/sub"));
    WCHAR buffer[MAX_PATH];

    ASSERT_EQ(i->SetDataDir(existing.c_str()), S_OK);
    ASSERT_EQ(i->GetDataDir(buffer, MAX_PATH), S_OK);
    EXPECT_EQ(std::u16string(buffer), existing);
    ASSERT_EQ(i->SetPictureDir(fresh.c_str()), S_OK);  // every missing level is made
    DWORD attributes = GetFileAttributesW(fresh.c_str());
    EXPECT_TRUE(attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY));
    // A buffer of 4 takes three characters and the terminator, and the shortened path still counts
    // as success.
    ASSERT_EQ(i->GetPictureDir(buffer, 4), S_OK);
    EXPECT_EQ(std::u16string(buffer), fresh.substr(0, 3));  // cut to length - 1

    // A path that cannot be created, an empty one and a null one are all refused with the same
    // code.
    for (LPCWSTR bad : {underFile.c_str(), u"", static_cast<LPCWSTR>(nullptr)}) {
        EXPECT_EQ(i->SetDataDir(bad), E_INVALIDARG);
        EXPECT_EQ(i->SetPictureDir(bad), E_INVALIDARG);
    }
    ASSERT_EQ(i->GetDataDir(buffer, MAX_PATH), S_OK);
    EXPECT_EQ(std::u16string(buffer), existing);  // unchanged by the refusals
    EXPECT_EQ(i->GetDataDir(nullptr, 4), E_POINTER);
    EXPECT_EQ(i->GetDataDir(buffer, 0), E_INVALIDARG);

    // A folder that exists but whose path the field cannot hold is refused, not cut.
    std::string longName = dir.path();
    while (longName.size() < 300) longName += "/" + std::string(40, 'x');
    // The folder is really created, so only its length can be the reason for the refusal. The name
    // is built from 40-character parts because file systems also limit a single component.
    std::filesystem::create_directories(longName);
    EXPECT_EQ(i->SetDataDir(U16(longName).c_str()), E_INVALIDARG);
}

// With ASIO the depth and the packing are the driver's.
struct AsioLikeCore : FakeWaveCore {
    WORD bits = 24;
    LONG packing = 4;
    // The base class fills in the format first and only the depth and packing are then replaced.
    // Either pointer may be null, so each is tested before it is written through.
    void GetNativeFormat(WAVEFORMATEX* format, LONG* packingMode) override {
        CWaveCore::GetNativeFormat(format, packingMode);
        if (format) format->wBitsPerSample = bits;
        if (packingMode) *packingMode = packing;
    }
};

TEST_F(ConfigEngine, AsioDepthAndPackingComeFromTheCore) {
    AsioLikeCore asio;
    // The stored depth of 20 and packing of 1 differ from all that the core reports, so each
    // answer shows where it came from.
    config.m_bitsPerSample = 20;
    config.Entries()[0].packingMode = 1;
    LONG v = 0;
    struct Case {
        int model;
        WORD bits;
        LONG wantBits, wantPacking;
    } cases[] = {
        {kDriverModelMME, 16, 20, 1}, {kDriverModelASIO, 16, 16, 4}, {kDriverModelASIO, 32, 24, 4},
        {kDriverModelASIO, 18, 24, 4},
    };
    for (const Case& c : cases) {
        // Lives for one iteration, so each case installs the core anew under its own driver model.
        CurrentCore installed(&asio, c.model, config);
        asio.bits = c.bits;
        ASSERT_EQ(i->GetBitsPerSample(&v), S_OK);
        // Under MME the stored 20 is returned whatever the core says. Under ASIO a depth of 16
        // stays 16, while 18 and 32 both come back as 24.
        EXPECT_EQ(v, c.wantBits) << c.model << " " << c.bits;
        ASSERT_EQ(i->GetPackingMode(0, &v), S_OK);
        EXPECT_EQ(v, c.wantPacking) << c.model;
    }
}

}  // namespace

namespace {

// Without the root's parts the settings object still keeps and writes its own values; the parts
// not built yet answer with a failure instead of a success.
TEST(ConfigAbsentParts, CommitWritesButReportsTheMissingDeviceSet) {
    talvotest::TempDir dir;
    const std::string path = dir.file("AUD.INI");
    CConfig config{nullptr};
    config.SetPath(std::u16string(path.begin(), path.end()).c_str());
    SetLastEngineErrorWord(S_OK);
    config.m_latencyMsec = 77;
    // The failure tells of the device set alone; the value read back below shows that the file was
    // written all the same.
    EXPECT_EQ(config.Commit(), E_NOTIMPL);
    WCHAR text[16] = {};
    // The default is empty, so a missing key cannot pass for the expected 77.
    GetPrivateProfileStringW(u"Wave", u"LatencyMsec", u"", text, 16, config.GetPath());
    EXPECT_EQ(std::u16string(text), u"77");
    EXPECT_EQ(PeekLastEngineErrorWord(), E_NOTIMPL);

    SetLastEngineErrorWord(S_OK);
    EXPECT_EQ(config.SetEnableMixThreads(1), S_OK);  // no render engine: only stored
    EXPECT_EQ(config.m_enableMixThreads, 1);
    EXPECT_EQ(PeekLastEngineErrorWord(), S_OK);
    // The return value is not a failure code here; the reason is found only in the last error
    // word.
    EXPECT_EQ(config.ProfileDrivers(nullptr), S_FALSE);
    EXPECT_EQ(PeekLastEngineErrorWord(), E_NOTIMPL);
    // The word outlives this test, so it is cleared for whatever runs next.
    SetLastEngineErrorWord(S_OK);
}

}  // namespace
