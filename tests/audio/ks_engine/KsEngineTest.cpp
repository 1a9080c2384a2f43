// The kernel-streaming driver model over the platform's filter layer (each filter on a virtual
// wave device): discovery and the devices a filter offers, the shared pin and its turns, states,
// framing and packets, and the engine opened on it playing a WAV out of one pair of an
// 8-channel card, checked with sox.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <utility>

#include "audio/engine/EngineDeviceAdapters.h"
#include "audio/engine/EngineRoot.h"
#include "audio/engine/RenderEngine.h"
#include "audio/engine/WaveDevSet.h"
#include "audio/engine/drivers/CoreKS.h"
#include "audio/engine/drivers/DeviceList.h"
#include "audio/engine/Config.h"
#include "audio/engine/drivers/KsFilters.h"
#include "platform/ks/KsLayer.h"
#include "platform/mm/WaveVirtual.h"
#include "platform/win/NativePath.h"
#include "tests/audio/asio_engine/AsioEngineFixture.h"
#include "tests/audio/devset_support/DevSetTestSupport.h"
#include "tests/audio/engine/Crudini.h"
#include "tests/support/KsFilters.h"
#include "tests/support/JackServer.h"
#include "tests/support/RequireTool.h"
#include "tests/support/RunTool.h"
#include "tests/support/TempDir.h"

namespace {

namespace ks = talvo::ks;

using asioengine::HaveSox;
using asioengine::Tool;

TalvoWaveDevice Device(const char16_t* name, const std::string& wav = {}) {
    TalvoWaveDevice d;
    d.name = name;
    d.wavPath = wav;
    return d;
}

class KsCore : public ::testing::Test {
protected:
    void TearDown() override {
        FreeKernelStreamingDevices(own);
        TalvoWaveResetVirtualDevices();
    }
    // The core over the given filters, every render filter on virtual output i.
    CCoreKS* Core(std::vector<ks::FilterSetup> filters) {
        std::vector<TalvoWaveDevice> outs;
        for (size_t i = 0; i < filters.size(); ++i)
            outs.push_back(Device(u"Out", dir.file("out" + std::to_string(i) + ".wav")));
        TalvoWaveSetup setup;
        setup.outputs = outs;
        setup.inputs = {Device(u"In")};
        EXPECT_TRUE(TalvoWaveSetVirtualDevices(setup));
        given.Set(std::move(filters));
        EXPECT_EQ(InitKernelStreamingCore(own), S_OK);
        return &own;
    }
    std::vector<std::u16string> OutputNames(CWaveCore* core) {
        std::vector<std::u16string> names;
        for (LONG i = 0; i < core->GetOutputCount(); ++i) {
            DriverDeviceCaps caps;
            EXPECT_EQ(core->GetOutputCaps(i, &caps), 0u);
            names.push_back(caps.name);
        }
        return names;
    }
    DriverStreamHandle* Handle(CWaveCore* core, LONG buffers = 2) {
        DriverStreamHandle* h = core->CreateStreamHandle(buffers, buffers, 441 * 4);
        EXPECT_NE(h, nullptr);
        return h;
    }

    talvotest::TempDir dir;
    talvotest::GivenKsFilters given;  // what the fixture's lists and the tests' sets find
    CKsFilterLists lists{&given};     // the fixture's filter lists and core, as a device set owns them
    CCoreKS own{lists};
};

ks::FilterSetup Filter(const char16_t* name, bool render, UINT device, ULONG channels) {
    ks::FilterSetup f = ks::StandardFilter(name, render, device, channels);
    f.hardwareId = std::u16string(u"PCI\\VEN_1&DEV_") + name;
    return f;
}

// Each filter is one series of stereo devices named by its pairs; a capture filter of the same
// card is grouped with it by hardware id; the devices of the exclusion table, interfaces whose
// alias is removed and pins of only the wildcard subformat give no device.
TEST_F(KsCore, FiltersOfferOneDevicePerChannelPair) {
    ks::FilterSetup removed = Filter(u"Gone", true, 4, 2);
    removed.aliasFlags = ks::kAliasActive | ks::kAliasRemoved;
    ks::FilterSetup wildcard = Filter(u"Any", true, 5, 2);
    wildcard.pins[0].ranges[0].subFormat = GUID{};
    ks::FilterSetup excluded = Filter(u"ATI Rage Fury", true, 6, 2);
    ks::FilterSetup notSource = Filter(u"Source only", true, 7, 2);
    notSource.pins[0].communication = ks::kCommSource;
    CCoreKS* core = Core({Filter(u"Card", true, 0, 8), Filter(u"Deck", true, 1, 2), Filter(u"Odd", true, 2, 3),
                          Filter(u"ATI Radeon", true, 3, 2), removed, wildcard, excluded, notSource,
                          Filter(u"Card", false, 0, 8)});
    EXPECT_EQ(OutputNames(core), (std::vector<std::u16string>{u"Card 1/2", u"Card 3/4", u"Card 5/6", u"Card 7/8",
                                                               u"Deck", u"Odd 1/2", u"Odd 3/4", u"ATI Radeon"}));
    ASSERT_EQ(core->GetInputCount(), 4);
    DriverDeviceCaps out, in;
    ASSERT_EQ(core->GetOutputCaps(2, &out), 0u);
    ASSERT_EQ(core->GetInputCaps(2, &in), 0u);
    EXPECT_EQ(in.name, u"Card 5/6");
    EXPECT_EQ(out.kind, 2);
    EXPECT_EQ(out.flags, 0x20u);
    EXPECT_EQ(in.flags, 0u);
    EXPECT_EQ(out.driver1, u"PCI\\VEN_1&DEV_Card");
    EXPECT_EQ(in.driver1, out.driver1);
    EXPECT_EQ(core->GetOutputCaps(8, &out), 2u);
    EXPECT_EQ(core->GetInputCaps(-1, &in), 2u);
}

// The device list makes one driver entry of a card: its four render and four capture pairs
// have the one hardware id; a card of another id is an entry of its own.
TEST_F(KsCore, ACardsPairsAreOneDriverEntry) {
    TalvoWaveSetup setup;
    setup.outputs = {Device(u"Out"), Device(u"Out 2")};
    setup.inputs = {Device(u"In")};
    ASSERT_TRUE(TalvoWaveSetVirtualDevices(setup));
    given.Set({Filter(u"Card", true, 0, 8), Filter(u"Card", false, 0, 8), Filter(u"Deck", true, 1, 2)});
    CWaveDevSet set(&given);
    ASSERT_EQ(SelectDriverCore(set, kDriverModeKS, nullptr), S_OK);
    CConfig config(nullptr);
    config.SetPath(TalvoWidePath(dir.file("AUD.INI")).c_str());
    ASSERT_EQ(BuildDeviceList(config, set), S_OK);
    std::vector<std::u16string> names;
    for (const DriverEntry& e : config.Entries()) names.push_back(e.displayName);
    EXPECT_EQ(names, (std::vector<std::u16string>{u"Card (4 in, 4 out)", u"Deck (0 in, 1 out)"}));
    ASSERT_EQ(config.GetActiveOutputCount(), 5);
    for (LONG i = 0; i < 4; ++i) {
        EXPECT_EQ(config.GetActiveOutputEntry(i), 0) << i;
        EXPECT_EQ(config.GetActiveInputEntry(i), 0) << i;
    }
    EXPECT_EQ(config.GetActiveOutputEntry(4), 1);
    ReleaseDriverCore(set);
}

// Each device set streams kernel streaming through a core of its own, chosen into that set; a
// second set's release (of its kernel-streaming core or of its MME core) leaves the first set's
// devices and the filters behind them usable, and the last release lets the filters go.
TEST_F(KsCore, EachSetKeepsItsOwnCoreAndItsDevices) {
    TalvoWaveSetup setup;
    setup.outputs = {Device(u"Out", dir.file("out.wav"))};
    setup.inputs = {Device(u"In")};
    ASSERT_TRUE(TalvoWaveSetVirtualDevices(setup));
    given.Set({Filter(u"Card", true, 0, 8), Filter(u"Card", false, 0, 8)});
    CWaveDevSet first(&given), second(&given), mme;
    first.m_bufferFrames = second.m_bufferFrames = 441;
    ASSERT_EQ(SelectDriverCore(first, kDriverModeKS, nullptr), S_OK);
    ASSERT_EQ(SelectDriverCore(second, kDriverModeKS, nullptr), S_OK);
    ASSERT_EQ(SelectDriverCore(mme, kDriverModeMME, nullptr), S_OK);
    CWaveCore* core = first.Driver().Core();
    EXPECT_EQ(core, &first.KsCore());
    EXPECT_EQ(second.Driver().Core(), &second.KsCore());
    EXPECT_NE(core, second.Driver().Core());
    EXPECT_EQ(core->Set(), &first);
    EXPECT_EQ(second.Driver().Core()->Set(), &second);

    ReleaseDriverCore(mme);
    ReleaseDriverCore(second);
    EXPECT_EQ(second.Driver().Core(), nullptr);
    ASSERT_EQ(first.Driver().Core(), core);
    ASSERT_EQ(core->GetOutputCount(), 4);
    ASSERT_EQ(core->GetInputCount(), 4);
    EXPECT_TRUE(first.KsFilterLists().Held());
    DriverStreamHandle* h = Handle(core);
    ASSERT_EQ(core->OpenOutput(h, 1, 0), 0u);
    ASSERT_NE(CCoreKS::PinOf(h), nullptr);
    ASSERT_EQ(core->PauseOutput(h), 0u);
    EXPECT_EQ(core->WriteOutputBuffer(h, 0), 0u);
    EXPECT_EQ(core->CloseOutput(h), 0u);
    core->DestroyStreamHandle(h);

    ReleaseDriverCore(first);
    EXPECT_EQ(first.Driver().Core(), nullptr);
    EXPECT_FALSE(first.KsFilterLists().Held());
}

// Each set lists the machine's filters itself, at its own selection, and keeps its lists: a set
// that selects after the filters changed sees the new ones while the first keeps its own, and the
// first set's release takes only its own lists down.
TEST_F(KsCore, EachSetListsTheFiltersItself) {
    TalvoWaveSetup setup;
    setup.outputs = {Device(u"Out", dir.file("out0.wav")), Device(u"Out", dir.file("out1.wav"))};
    setup.inputs = {Device(u"In"), Device(u"In")};
    ASSERT_TRUE(TalvoWaveSetVirtualDevices(setup));
    given.Set({Filter(u"Card", true, 0, 8), Filter(u"Card", false, 0, 8)});
    CWaveDevSet first(&given), second(&given);
    first.m_bufferFrames = second.m_bufferFrames = 441;
    ASSERT_EQ(SelectDriverCore(first, kDriverModeKS, nullptr), S_OK);
    given.Set({Filter(u"Deck", true, 1, 2), Filter(u"Deck", false, 1, 2)});
    ASSERT_EQ(SelectDriverCore(second, kDriverModeKS, nullptr), S_OK);
    CWaveCore* one = first.Driver().Core();
    CWaveCore* two = second.Driver().Core();
    ASSERT_NE(one, nullptr);
    ASSERT_NE(two, nullptr);
    EXPECT_EQ(one->GetOutputCount(), 4);
    EXPECT_EQ(two->GetOutputCount(), 1);
    EXPECT_EQ(two->GetInputCount(), 1);

    ReleaseDriverCore(first);
    EXPECT_FALSE(first.KsFilterLists().Held());
    EXPECT_TRUE(second.KsFilterLists().Held());
    ASSERT_EQ(two->GetOutputCount(), 1);
    DriverStreamHandle* h = Handle(two);
    ASSERT_EQ(two->OpenOutput(h, 0, 0), 0u);
    ASSERT_NE(CCoreKS::PinOf(h), nullptr);
    EXPECT_EQ(two->CloseOutput(h), 0u);
    two->DestroyStreamHandle(h);
    ReleaseDriverCore(second);
}

// Sets built over different sources, alive at once, each list their own source's filters and
// stream through them side by side; a set given none lists the wave devices' filters, named
// after the devices.
TEST_F(KsCore, EachSetListsTheFiltersOfItsOwnSource) {
    TalvoWaveSetup setup;
    setup.outputs = {Device(u"Desk", dir.file("out0.wav")), Device(u"Booth", dir.file("out1.wav"))};
    setup.inputs = {Device(u"Mic"), Device(u"Line")};
    ASSERT_TRUE(TalvoWaveSetVirtualDevices(setup));
    talvotest::GivenKsFilters card({Filter(u"Card", true, 0, 8), Filter(u"Card", false, 0, 8)});
    talvotest::GivenKsFilters deck({Filter(u"Deck", true, 1, 2), Filter(u"Deck", false, 1, 2)});
    CWaveDevSet first(&card), second(&deck), waves;
    for (CWaveDevSet* set : {&first, &second, &waves}) {
        set->m_bufferFrames = 441;
        ASSERT_EQ(SelectDriverCore(*set, kDriverModeKS, nullptr), S_OK);
    }
    CWaveCore* one = first.Driver().Core();
    CWaveCore* two = second.Driver().Core();
    CWaveCore* three = waves.Driver().Core();
    ASSERT_NE(one, nullptr);
    ASSERT_NE(two, nullptr);
    ASSERT_NE(three, nullptr);
    EXPECT_EQ(OutputNames(one), (std::vector<std::u16string>{u"Card 1/2", u"Card 3/4", u"Card 5/6", u"Card 7/8"}));
    EXPECT_EQ(OutputNames(two), (std::vector<std::u16string>{u"Deck"}));
    EXPECT_EQ(OutputNames(three), (std::vector<std::u16string>{u"Desk", u"Booth"}));
    EXPECT_EQ(one->GetInputCount(), 4);
    EXPECT_EQ(two->GetInputCount(), 1);
    EXPECT_EQ(three->GetInputCount(), 2);

    // Pair 3/4 of the first set's card and the second set's deck play at once, each on its pin.
    DriverStreamHandle* a = Handle(one);
    DriverStreamHandle* b = Handle(two);
    ASSERT_EQ(one->OpenOutput(a, 1, 0), 0u);
    ASSERT_EQ(two->OpenOutput(b, 0, 0), 0u);
    ASSERT_NE(CCoreKS::PinOf(a), nullptr);
    ASSERT_NE(CCoreKS::PinOf(b), nullptr);
    EXPECT_EQ(CCoreKS::PinOf(a)->m_format.Format.nChannels, 8);
    EXPECT_EQ(CCoreKS::PinOf(b)->m_format.Format.nChannels, 2);
    for (auto [core, h] : {std::pair{one, a}, std::pair{two, b}}) {
        h->headers[0].dwBufferLength = 441 * 4;
        ASSERT_EQ(core->PauseOutput(h), 0u);
        ASSERT_EQ(core->WriteOutputBuffer(h, 0), 0u);
        ASSERT_EQ(core->RestartOutput(h), 0u);
    }
    EXPECT_TRUE(talvotest::WaitUntil(
        [&] { return CCoreKS::PinOf(a)->IsPacketDone(0) && CCoreKS::PinOf(b)->IsPacketDone(0); }, 10));
    for (auto [core, h] : {std::pair{one, a}, std::pair{two, b}}) {
        EXPECT_EQ(core->CloseOutput(h), 0u);
        core->DestroyStreamHandle(h);
    }
    for (CWaveDevSet* set : {&first, &second, &waves}) ReleaseDriverCore(*set);
}

TEST(KsSupport, ExclusionTableNeedsBothWords) {
    const struct {
        const char16_t* name;
        bool excluded;
    } cases[] = {{u"ATI Rage 128", true}, {u"ATI Radeon", false}, {u"Rage ATI Pro", true},
                 {u"Pinnacle DV500", true}, {u"Pinnacle Studio", false}, {u"PinnacleDV", false}};
    for (const auto& c : cases) EXPECT_EQ(IsExcludedKsDevice(c.name), c.excluded) << std::string(c.name, c.name + 5);
}

// Render filters without a capture filter: the first ask answers E_FAIL (kernel streaming is not
// usable then), a second before the release answers S_OK with the empty list as it stands.
TEST_F(KsCore, NoCaptureFilterMakesKernelStreamingUnusableOnce) {
    TalvoWaveSetup setup;
    setup.outputs = {Device(u"Out")};
    ASSERT_TRUE(TalvoWaveSetVirtualDevices(setup));
    given.Set({Filter(u"Card", true, 0, 2)});
    EXPECT_FALSE(lists.Usable());
    KsFilterList* render = nullptr;
    KsFilterList* capture = nullptr;
    EXPECT_EQ(lists.GetKsAudioFilterLists(&render, &capture), S_OK);
    ASSERT_NE(capture, nullptr);
    EXPECT_TRUE(capture->empty());
    EXPECT_EQ(render->size(), 1u);
    FreeKernelStreamingDevices(own);
    given.Set({Filter(u"Card", true, 0, 2), Filter(u"Card", false, 0, 2)});
    EXPECT_TRUE(lists.Usable());
}

// Two pairs of one filter share its pin: same packets, a use count of 2; the first write of a
// buffer only counts, the second sends the packet with both pairs' frames in their channels;
// closing one keeps the pin, closing the other closes it.
TEST_F(KsCore, PairsShareOnePinAndThePacketGoesOnTheLastWrite) {
    CCoreKS* core = Core({Filter(u"Card", true, 0, 8), Filter(u"Card", false, 0, 8)});
    DriverStreamHandle* a = Handle(core);
    DriverStreamHandle* b = Handle(core);
    ASSERT_EQ(core->OpenOutput(a, 0, 0), 0u);
    EXPECT_EQ(core->OpenOutput(a, 1, 0), 4u) << "a handle holds one pin";
    ASSERT_EQ(core->OpenOutput(b, 1, 0), 0u);
    CKsPin* pin = CCoreKS::PinOf(a);
    ASSERT_NE(pin, nullptr);
    EXPECT_EQ(CCoreKS::PinOf(b), pin);
    EXPECT_EQ(pin->m_useCount, 2);
    EXPECT_EQ(pin->m_format.Format.nChannels, 8);
    EXPECT_EQ(pin->m_format.Format.nBlockAlign, 16);
    EXPECT_EQ(pin->m_format.Format.nAvgBytesPerSec, 16u * 44100);
    // Unanswered framing: 10 ms of the pin's 16-byte frames; the block is counted in frames.
    EXPECT_EQ(pin->FrameBytes(), 441u * 16);
    EXPECT_EQ(pin->m_packetBytes, 441u * 16);
    LONG frames = 0;
    core->MeasureBlockFrames(a, &frames);
    EXPECT_EQ(frames, 441);

    for (DriverStreamHandle* h : {a, b}) {
        auto* s = reinterpret_cast<int16_t*>(h->dataPointers[0]);
        for (int i = 0; i < 441 * 2; ++i) s[i] = int16_t(h == a ? 1000 + i : -1000 - i);
        h->headers[0].dwBufferLength = 441 * 4;
    }
    ASSERT_EQ(core->PauseOutput(a), 0u);
    ASSERT_EQ(core->WriteOutputBuffer(a, 0), 0u);
    EXPECT_TRUE(pin->IsPacketDone(0)) << "one of two pairs handed in: nothing sent";
    EXPECT_EQ(core->IsBufferBusy(a, 0), 0);
    ASSERT_EQ(core->WriteOutputBuffer(b, 0), 0u);
    EXPECT_FALSE(pin->IsPacketDone(0));
    EXPECT_EQ(core->IsBufferBusy(b, 0), 1);
    // Written in PAUSE: preroll.
    EXPECT_EQ(pin->m_packets[0].header.options, ULONG(ks::kOptionPreroll));
    EXPECT_EQ(pin->m_packets[0].header.dataUsed, 441u * 16);
    const auto* packet = reinterpret_cast<const int16_t*>(pin->m_packets[0].data);
    EXPECT_EQ(packet[0], 1000);
    EXPECT_EQ(packet[1], 1001);
    EXPECT_EQ(packet[2], -1000);
    EXPECT_EQ(packet[3], -1001);
    EXPECT_EQ(packet[4], 0);
    EXPECT_EQ(packet[8 * 440 + 3], -1000 - 881);
    EXPECT_EQ(a->queuedCount, 1);
    EXPECT_EQ(b->queuedCount, 1);
    // The same write in RUN carries no preroll flag.
    ASSERT_EQ(core->RestartOutput(a), 0u);
    ASSERT_EQ(core->WriteOutputBuffer(a, 1), 0u);
    ASSERT_EQ(core->WriteOutputBuffer(b, 1), 0u);
    EXPECT_EQ(pin->m_packets[1].header.options, 0u);
    EXPECT_TRUE(talvotest::WaitUntil([&] { return pin->IsPacketDone(0) && pin->IsPacketDone(1); }, 10));

    EXPECT_EQ(core->CloseOutput(a), 0u);
    EXPECT_EQ(pin->m_useCount, 1);
    EXPECT_NE(pin->m_handle, nullptr);
    EXPECT_EQ(CCoreKS::PinOf(a), nullptr);
    EXPECT_EQ(packet[0], 0) << "the closed pair's channels are silent in the packets kept";
    EXPECT_EQ(core->WriteOutputBuffer(a, 0), 3u);
    EXPECT_EQ(core->CloseOutput(b), 0u);
    EXPECT_EQ(pin->m_handle, nullptr);
    core->DestroyStreamHandle(a);
    core->DestroyStreamHandle(b);
}

// The transport's state steps, as the pin sees them requested; a reset of a stopped pin asks
// nothing; a null handle and a closed one answer 11 and 3.
TEST_F(KsCore, StatesAreSteppedThroughInOrder) {
    CCoreKS* core = Core({Filter(u"Card", true, 0, 2), Filter(u"Card", false, 0, 2)});
    DriverStreamHandle* h = Handle(core);
    EXPECT_EQ(core->PauseOutput(h), 3u);
    EXPECT_EQ(core->ResetOutput(nullptr), 11u);
    ASSERT_EQ(core->OpenOutput(h, 0, 0), 0u);
    CKsPin* pin = CCoreKS::PinOf(h);
    EXPECT_EQ(core->ResetOutput(h), 0u);
    EXPECT_TRUE(ks::PinStateHistory(pin->m_handle).empty());
    EXPECT_EQ(core->PauseOutput(h), 0u);
    EXPECT_EQ(core->PauseOutput(h), 0u);  // already in PAUSE
    EXPECT_EQ(core->RestartOutput(h), 0u);
    EXPECT_EQ(core->ResetOutput(h), 0u);
    EXPECT_EQ(ks::PinStateHistory(pin->m_handle),
              (std::vector<ULONG>{ks::kStateAcquire, ks::kStatePause, ks::kStateRun, ks::kStatePause,
                                  ks::kStateAcquire, ks::kStateStop}));
    EXPECT_EQ(core->CloseOutput(h), 0u);
    core->DestroyStreamHandle(h);
}

// Framing: the allocator's answer first, then the extended one, else 10 ms of frames.
TEST_F(KsCore, PacketsFollowTheAllocatorFraming) {
    const struct {
        ULONG framing, framingEx, frameBytes, packetBytes;
    } cases[] = {{0, 0, 1764, 441 * 4}, {1000, 0, 1000, 2000}, {0, 256, 256, 1792}, {512, 256, 512, 2048}};
    for (const auto& c : cases) {
        ks::FilterSetup f = Filter(u"Card", true, 0, 2);
        f.framingBytes = c.framing;
        f.framingExBytes = c.framingEx;
        CCoreKS* core = Core({f, Filter(u"Card", false, 0, 2)});
        DriverStreamHandle* h = Handle(core);
        ASSERT_EQ(core->OpenOutput(h, 0, 0), 0u);
        EXPECT_EQ(CCoreKS::PinOf(h)->FrameBytes(), c.frameBytes) << c.framing << " " << c.framingEx;
        EXPECT_EQ(CCoreKS::PinOf(h)->m_packetBytes, c.packetBytes) << c.framing << " " << c.framingEx;
        core->CloseOutput(h);
        core->DestroyStreamHandle(h);
        FreeKernelStreamingDevices(own);
    }
}

// A format no range takes answers 32 and leaves no pin behind.
TEST_F(KsCore, AFormatNoRangeTakesIsRefused) {
    ks::FilterSetup f = Filter(u"Card", true, 0, 2);
    f.pins[0].ranges[0].maxRate = 48000;
    CCoreKS* core = Core({f, Filter(u"Card", false, 0, 2)});
    DriverStreamHandle* h = Handle(core);
    h->format.Format.nSamplesPerSec = 96000;
    EXPECT_EQ(core->OpenOutput(h, 0, 0), 32u);
    EXPECT_EQ(CCoreKS::PinOf(h), nullptr);
    h->format.Format.nSamplesPerSec = 44100;
    EXPECT_EQ(core->OpenOutput(h, 0, 0), 0u);
    core->CloseOutput(h);
    core->DestroyStreamHandle(h);
}

// Closing a pin with packets still out cancels them and waits for each before the memory goes
// (AddressSanitizer sees any completion written into freed packets).
TEST_F(KsCore, ClosingCancelsAndWaitsForEveryPacket) {
    CCoreKS* core = Core({Filter(u"Card", true, 0, 2), Filter(u"Card", false, 0, 2)});
    for (int round = 0; round < 20; ++round) {
        DriverStreamHandle* h = Handle(core, 4);
        ASSERT_EQ(core->OpenOutput(h, 0, 0), 0u);
        CKsPin* pin = CCoreKS::PinOf(h);
        ASSERT_EQ(core->PauseOutput(h), 0u);
        for (LONG k = 0; k < 4; ++k) ASSERT_EQ(core->WriteOutputBuffer(h, k), 0u);
        if (round % 2) {
            ASSERT_EQ(core->RestartOutput(h), 0u);
        }
        for (LONG k = 0; k < 4 && !(round % 2); ++k) EXPECT_FALSE(pin->IsPacketDone(k));
        EXPECT_EQ(core->CloseOutput(h), 0u);
        EXPECT_EQ(pin->m_handle, nullptr);
        EXPECT_TRUE(pin->m_packets.empty());
        core->DestroyStreamHandle(h);
    }
}

// A capture pair takes its two channels out of the shared packet: pair 3/4 of an 8-channel
// card recording a sox-made file hears channels 3 and 4 of it, frame for frame.
TEST_F(KsCore, ACapturePairTakesItsChannelsOutOfThePacket) {
    TALVO_REQUIRE_TOOL(HaveSox(), "sox is not installed");
    const std::string wav = dir.file("card8.wav"), raw = dir.file("card8.s16");
    ASSERT_TRUE(talvotest::RunTool("sox -n -r 44100 -c 8 -b 16 " + wav + " synth 0.2 sine 100 sine 200 sine 300 "
                                   "sine 400 sine 500 sine 600 sine 700 sine 800 gain -6 2>&1").Ok());
    ASSERT_TRUE(talvotest::RunTool("sox " + wav + " -t s16 " + raw + " 2>&1").Ok());
    std::ifstream f(raw, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(f)), {});
    std::vector<int16_t> source(bytes.size() / 2);
    std::memcpy(source.data(), bytes.data(), source.size() * 2);
    TalvoWaveSetup setup;
    setup.outputs = {Device(u"Card")};
    setup.inputs = {Device(u"Card", wav)};
    ASSERT_TRUE(TalvoWaveSetVirtualDevices(setup));
    given.Set({Filter(u"Card", true, 0, 8), Filter(u"Card", false, 0, 8)});
    ASSERT_EQ(InitKernelStreamingCore(own), S_OK);
    CWaveCore* core = &own;
    DriverStreamHandle* h = Handle(core, 4);
    ASSERT_EQ(core->OpenInput(h, 1, 0), 0u);
    for (LONG k = 0; k < 4; ++k) ASSERT_EQ(core->AddInputBuffer(h, k), 0u);
    ASSERT_EQ(core->StartInput(h), 0u);
    std::vector<int16_t> heard;
    for (int got = 0; got < 4;) {
        ASSERT_TRUE(talvotest::WaitUntil([&] { return core->IsBufferBusy(h, h->doneIndex) == 0; }, 10));
        const LONG k = h->doneIndex;
        core->OnInputDone(WIM_DATA, h, &h->headers[k]);
        const auto* s = reinterpret_cast<const int16_t*>(h->dataPointers[k]);
        heard.insert(heard.end(), s, s + h->headers[k].dwBytesRecorded / 2);
        ++got;
    }
    EXPECT_EQ(h->doneIndex, 0);
    EXPECT_EQ(h->totalFinished, 4);
    ASSERT_EQ(heard.size(), size_t(4 * 441 * 2));
    for (size_t i = 0; i < heard.size() / 2; ++i) {
        ASSERT_EQ(heard[2 * i], source[8 * i + 2]) << i;
        ASSERT_EQ(heard[2 * i + 1], source[8 * i + 3]) << i;
    }
    EXPECT_EQ(core->StopInput(h), 0u);
    EXPECT_EQ(h->queuedCount, 0);
    EXPECT_EQ(core->CloseInput(h), 0u);
    core->DestroyStreamHandle(h);
}

// Two capture pairs out of step: each packet waits for every pair's own turn of it. Pair b
// handing in buffers 0 and 1 sends neither (a has read neither); a's turns then send each once,
// never one that is still out (a second send is refused, and the packet would look done while
// the device still fills it). A stop brings every packet back, and turns start afresh.
TEST_F(KsCore, EachCapturePacketWaitsForEveryPairsOwnTurn) {
    CCoreKS* core = Core({Filter(u"Card", true, 0, 8), Filter(u"Card", false, 0, 8)});
    CWaveCore* wave = core;
    DriverStreamHandle* a = Handle(core, 4);
    DriverStreamHandle* b = Handle(core, 4);
    ASSERT_EQ(wave->OpenInput(a, 0, 0), 0u);
    ASSERT_EQ(wave->OpenInput(b, 1, 0), 0u);
    CKsPin* pin = CCoreKS::PinOf(a);
    ASSERT_EQ(CCoreKS::PinOf(b), pin);

    ASSERT_EQ(wave->AddInputBuffer(b, 0), 0u);
    ASSERT_EQ(wave->AddInputBuffer(b, 1), 0u);
    EXPECT_TRUE(pin->IsPacketDone(0));
    EXPECT_TRUE(pin->IsPacketDone(1)) << "b's two turns sent packet 1 before a handed it in";
    ASSERT_EQ(wave->AddInputBuffer(a, 0), 0u);
    EXPECT_FALSE(pin->IsPacketDone(0));
    EXPECT_EQ(wave->AddInputBuffer(a, 1), 0u) << "packet 1 sent twice";
    EXPECT_FALSE(pin->IsPacketDone(1)) << "a packet still out looks done";

    ASSERT_EQ(wave->StartInput(a), 0u);
    for (DriverStreamHandle* h : {a, b})
        for (LONG k = 0; k < 2; ++k) {
            ASSERT_TRUE(talvotest::WaitUntil([&] { return wave->IsBufferBusy(h, h->doneIndex) == 0; }, 10));
            wave->OnInputDone(WIM_DATA, h, &h->headers[h->doneIndex]);
            EXPECT_EQ(h->headers[k].dwBytesRecorded, 441u * 4) << k;
        }

    ASSERT_EQ(wave->AddInputBuffer(a, 2), 0u);  // a's turn of a packet b never hands in
    ASSERT_EQ(wave->StopInput(a), 0u);
    ASSERT_EQ(wave->StopInput(b), 0u);
    ASSERT_EQ(wave->AddInputBuffer(a, 2), 0u);
    EXPECT_TRUE(pin->IsPacketDone(2)) << "a turn from before the stop still counted";
    ASSERT_EQ(wave->AddInputBuffer(b, 2), 0u);
    EXPECT_FALSE(pin->IsPacketDone(2));

    EXPECT_EQ(wave->CloseInput(a), 0u);
    EXPECT_EQ(wave->CloseInput(b), 0u);
    core->DestroyStreamHandle(a);
    core->DestroyStreamHandle(b);
}

// ---- The engine on the kernel-streaming model ---------------------------------------------

// The ASIO engine tests' fixture serves here too: its folder, graphs, neighbours and documents;
// the engine opens on a device set of the test's own over the filters it gives.
class KsEngine : public asioengine::AsioEngine {
protected:
    void TearDown() override {
        asioengine::AsioEngine::TearDown();
        TalvoWaveResetVirtualDevices();
    }

    talvotest::GivenKsFilters given;
    CWaveDevSet devices{&given};
};

// A 16-bit WAV on pair 3/4 of an 8-channel card: the card's capture holds it in channels 3 and 4
// sample for sample, the other channels silent.
TEST_F(KsEngine, AWavPlayedOnPairThreeFourOfAnEightChannelCardComesBackInItsChannels) {
    TALVO_REQUIRE_TOOL(HaveSox(), "sox is not installed");
    const std::string in = dir.file("in.wav"), raw = dir.file("in.f32"), out = dir.file("card.wav");
    ASSERT_TRUE(talvotest::RunTool("sox -n -r 44100 -c 2 -b 16 " + in + " synth 0.5 sine 440 sine 661 gain -3 2>&1").Ok());
    ASSERT_TRUE(talvotest::RunTool("sox " + in + " -t f32 " + raw + " 2>&1").Ok());
    std::ifstream f(raw, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(f)), {});
    std::vector<float> pcm(bytes.size() / 4);
    std::memcpy(pcm.data(), bytes.data(), pcm.size() * 4);
    ASSERT_EQ(pcm.size(), 22050u * 2);

    TalvoWaveSetup setup;
    setup.outputs = {Device(u"Card", out)};
    setup.inputs = {Device(u"Card")};
    ASSERT_TRUE(TalvoWaveSetVirtualDevices(setup));
    given.Set({Filter(u"Card", true, 0, 8), Filter(u"Card", false, 0, 8)});
    std::ofstream(dir.file("AUD.INI")) << "[Wave]\nProfiledKS=1\nDefaultSampleRate=44100\nBitsPerSample=16\n"
                                          "LatencyMsec=20\nDriverID=0\nWaveInID=-1\n[DriverMap.WDM]\nUseWaveOut1=0\n"
                                          "UseWaveOut2=1\nUseWaveOut3=0\nUseWaveOut4=0\nUseWaveIn1=0\nUseWaveIn2=0\n"
                                          "UseWaveIn3=0\nUseWaveIn4=0\n[Aud]\nDataDir="
                                       << dir.file("data") << "\n";
    devsettest::PcmGraph graph(pcm, 2, false, devices);
    {
        HRESULT hr = E_FAIL;
        CEngineDeviceStack stack(devices, &graph, &hr, nullptr, gate.get());
        ASSERT_EQ(hr, S_OK);
        asioengine::EngineCloser closer;
        EngineServices services;
        stack.FillServices(services);
        services.graphs = &graphs;
        services.parts = &parts;
        services.audIniPath = ini.c_str();
        gate.Into(services);
        ASSERT_EQ(OpenAudioEngine(kDriverModeKS, nullptr, services), kAudioOpenOk);
        EXPECT_EQ(devices.Driver().Model(), kDriverModelKS);
        CWaveDevSet& set = devices;
        ASSERT_EQ(set.m_outputCount, 1);
        CRenderEngine* render = gate.Render();
        ASSERT_NE(render, nullptr);
        CAudDocument* document = AttachDocument();
        ASSERT_NE(document, nullptr);
        ASSERT_EQ(render->SetState(CRenderEngine::kRunning), S_OK);
        EXPECT_TRUE(talvotest::WaitUntil([&] { return stack.Hosts().EndedCount() > 0; }, 30));
        EXPECT_EQ(render->StopAll(), S_OK);
        EXPECT_EQ(render->SetDocument(nullptr), S_OK);
        delete document;
        CloseAudioEngine();
    }
    EXPECT_EQ(Tool("soxi -c " + out + " 2>&1"), "8\n");
    // Channels 3 and 4 against the source, sample for sample, from the first frame.
    const std::string pair = dir.file("pair.s16"), src = dir.file("src.s16");
    ASSERT_TRUE(talvotest::RunTool("sox " + out + " -t s16 " + pair + " remix 3 4 trim 0 22050s 2>&1").Ok());
    ASSERT_TRUE(talvotest::RunTool("sox " + in + " -t s16 " + src + " 2>&1").Ok());
    EXPECT_EQ(Tool("cmp " + src + " " + pair + " 2>&1 && echo same"), "same\n");
    const auto rms = [&](int channel) {
        const std::string stats = Tool("sox " + out + " -n remix " + std::to_string(channel) + " stats 2>&1");
        const size_t at = stats.find("RMS lev dB");
        return at == std::string::npos ? 0.0 : std::atof(stats.c_str() + at + 10);
    };
    const std::string tone = Tool("sox " + in + " -n remix 1 stats 2>&1");
    const double toneRms = std::atof(tone.c_str() + tone.find("RMS lev dB") + 10);
    EXPECT_NEAR(rms(3), toneRms, 0.5);
    const std::string silent = Tool("sox " + out + " -n remix 5 stats 2>&1");
    const size_t peak = silent.find("Max level");
    ASSERT_NE(peak, std::string::npos) << silent;
    EXPECT_EQ(std::atof(silent.c_str() + peak + 9), 0.0) << silent;
}


// The first open on kernel streaming runs the wave profiler through the engine root: each probe's
// size is the capture pin's framing in frames, rounded up to whole packets of the card's render
// pin when those are smaller, and never below a millisecond of frames. By hand, for a capture
// framing of 1920 bytes and a render framing of 1024: 16-bit stereo 480 frames on 256 gives 512,
// mono 960 on 512 gives 1024; the 24-bit records keep the 32-bit probes, stereo 240 on 128 gives
// 256 and mono 480 on 256 gives 512. For 64 bytes and no render answer (10 ms packets): 16, 32, 8
// and 16 frames, each raised to 44 at 44.1 kHz and the 32-bit stereo 8 to 11 at 11025 Hz.
TEST_F(KsEngine, TheFirstOpenProfilesTheCardIntoItsSection) {
    TALVO_REQUIRE_TOOL(talvotest::HaveCrudini(), "crudini is not installed");
    const struct {
        ULONG captureBytes, renderBytes;
        const char* at44100;
        const char* at11025;
    } cases[] = {{1920, 1024, "512 1024 256 512", "512 1024 256 512"}, {64, 0, "44 44 44 44", "16 32 11 16"}};
    for (const auto& c : cases) {
        TalvoWaveSetup setup;
        setup.outputs = {Device(u"Card", dir.file("card.wav"))};
        setup.inputs = {Device(u"Card")};
        ASSERT_TRUE(TalvoWaveSetVirtualDevices(setup));
        ks::FilterSetup render = Filter(u"Card", true, 0, 2), capture = Filter(u"Card", false, 0, 2);
        render.framingBytes = c.renderBytes;
        capture.framingBytes = c.captureBytes;
        given.Set({render, capture});
        const std::string path = dir.file("AUD.INI");
        std::ofstream(path) << "[Wave]\nProfiledKS=0\nDefaultSampleRate=44100\nBitsPerSample=16\nLatencyMsec=20\n"
                               "[Aud]\nDataDir=" << dir.file("data") << "\n";
        devsettest::PcmGraph graph({0.0f, 0.0f}, 2, false, devices);
        {
            HRESULT hr = E_FAIL;
            CEngineDeviceStack stack(devices, &graph, &hr, nullptr, gate.get());
            ASSERT_EQ(hr, S_OK);
            asioengine::EngineCloser closer;
            EngineServices services;
            stack.FillServices(services);
            services.graphs = &graphs;
            services.parts = &parts;
            services.audIniPath = ini.c_str();
            gate.Into(services);
            ASSERT_EQ(OpenAudioEngine(kDriverModeKS, nullptr, services), kAudioOpenOk);
            CloseAudioEngine();
        }
        EXPECT_EQ(talvotest::CrudiniGet(path, "Wave", "ProfiledKS"), "1") << c.captureBytes;
        const std::string section = talvotest::CrudiniGet(path, "Card (1 in, 1 out)", "");
        EXPECT_EQ(talvotest::CrudiniGet(path, "Card (1 in, 1 out)", "WDM.DMA.44100"), c.at44100) << section;
        EXPECT_EQ(talvotest::CrudiniGet(path, "Card (1 in, 1 out)", "WDM.DMA.11025"), c.at11025) << section;
        EXPECT_EQ(talvotest::CrudiniGet(path, "Card (1 in, 1 out)", "WidePacking"), "4");  // 32-bit words last
        std::ifstream log(dir.file("WaveProf.Txt"), std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(log)), {});
        EXPECT_NE(text.find("Size = "), std::string::npos) << text;
        FreeKernelStreamingDevices(devices.KsCore());
        TalvoWaveResetVirtualDevices();
    }
}

}  // namespace
