// A bin wider than two channels on a 5.1 layout: a plug-in that takes at most two channels runs
// inside the surround linker, one instance per channel group of the layout (front pair, rear pair,
// centre, LFE), each group processed by its own instance; a plug-in that takes six channels is
// hosted as it is. The chain made stereo again gets the plain plug-in back with the linked state.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "audio/dxframework/graph/PlugInFaces.h"
#include "audio/dxframework/linker/Interfaces.h"
#include "audio/engine/SampleInterfaces.h"
#include "audio/graph/surround/SurroundConfig.h"
#include "tests/support/MessageBoxScript.h"
#include "platform/win/Module.h"
#include "platform/win/Resource.h"
#include "tests/audio/fx/BinRig.h"
#include "tests/audio/fx/SurroundBinRig.h"
#include "tests/audio/fx/FxAutomationDoc.h"

namespace {

using surroundbin::kFiveOne;
using surroundbin::kFrames;
using surroundbin::Signal;
using surroundbin::SurroundBin;

TEST(SurroundBin, AStereoPlugInRunsInsideTheLinkerOneInstanceAGroup) {
    SurroundBin s;
    ASSERT_EQ(s.b.bin.InsertPlugIn(-1, kStereoParamGainFilterClass, 0), S_OK);
    CDxPlugIn* node = s.b.bin.GetPlugInNode(0);
    ASSERT_NE(node, nullptr);
    ASSERT_TRUE(node->IsLinked());
    EXPECT_TRUE(IsEqualGUID(node->ClassId(), CLSID_SurroundLinker));
    FxEntryInfo info{};
    ASSERT_TRUE(s.b.bin.GetFxChain()->GetEntryInfo(0, &info));
    EXPECT_TRUE(IsEqualGUID(info.classId, CLSID_SurroundLinker));
    CLSID linked = GUID_NULL;
    ASSERT_EQ(node->Linker()->GetLinkedClsid(&linked), S_OK);
    EXPECT_TRUE(IsEqualGUID(linked, kStereoParamGainFilterClass));
    DWORD instances = 0, width = 0;
    ASSERT_EQ(node->Linker()->GetInstanceCount(&instances), S_OK);
    EXPECT_EQ(instances, 4u) << "front pair, rear pair, centre and LFE";
    ASSERT_EQ(node->GetInputStreamChannels(0, &width), S_OK);
    EXPECT_EQ(width, 6u);
    // Every instance starts at the plug-in's gain of one half.
    s.ExpectGains([](DWORD) { return 0.5; }, "linked");

    // The centre's instance given its own gain: channel 2 alone changes.
    ILinkerProperties* props = nullptr;
    IUnknown* object = node->GetPlugInObject();
    ASSERT_NE(object, nullptr);
    ASSERT_EQ(object->QueryInterface(IID_ILinkerProperties, reinterpret_cast<void**>(&props)), S_OK);
    object->Release();
    ASSERT_EQ(props->UnlinkParam(2, 0), S_OK);
    props->Release();
    DWORD count = 0;
    ASSERT_EQ(node->GetParamCount(&count), S_OK);
    ASSERT_EQ(count, 2u);
    ASSERT_TRUE(SUCCEEDED(node->SetParamValue(1, 1.0f)));
    s.ExpectGains([](DWORD n) { return n == 2 ? 1.0 : 0.5; }, "centre unlinked");
    // The linked parameter moves the other three groups together.
    ASSERT_TRUE(SUCCEEDED(node->SetParamValue(0, 0.25f)));
    s.ExpectGains([](DWORD n) { return n == 2 ? 1.0 : 0.25; }, "linked moved");

    // Stereo again: the plain plug-in is back, with the first instance's gain.
    ASSERT_EQ(s.b.bin.Processor()->SetInputStreamChannels(0, 2), S_OK);
    node = s.b.bin.GetPlugInNode(0);
    ASSERT_NE(node, nullptr);
    EXPECT_FALSE(node->IsLinked());
    EXPECT_TRUE(IsEqualGUID(node->ClassId(), kStereoParamGainFilterClass));
    ASSERT_EQ(node->GetParamCount(&count), S_OK);
    EXPECT_EQ(count, 1u);
    std::vector<double> out;
    ASSERT_EQ(s.b.Process({0.4, -0.8, 0.2, 0.6}, &out), S_OK);
    ASSERT_EQ(out.size(), 4u);
    EXPECT_NEAR(out[0], 0.1, 1e-7);
    EXPECT_NEAR(out[1], -0.2, 1e-7);
    EXPECT_NEAR(out[3], 0.15, 1e-7);

    // And wide once more: linked again, every instance at the carried gain.
    ASSERT_EQ(s.b.bin.Processor()->SetInputStreamChannels(0, 6), S_OK);
    node = s.b.bin.GetPlugInNode(0);
    ASSERT_TRUE(node && node->IsLinked());
    s.ExpectGains([](DWORD) { return 0.25; }, "linked again");
}

TEST(SurroundBin, APlugInThatTakesSixChannelsIsNotWrapped) {
    SurroundBin s;
    ASSERT_EQ(s.b.bin.InsertPlugIn(-1, kParamGainFilterClass, 0), S_OK);
    CDxPlugIn* node = s.b.bin.GetPlugInNode(0);
    ASSERT_NE(node, nullptr);
    EXPECT_FALSE(node->IsLinked());
    EXPECT_TRUE(IsEqualGUID(node->ClassId(), kParamGainFilterClass));
    DWORD width = 0;
    ASSERT_EQ(node->GetInputStreamChannels(0, &width), S_OK);
    EXPECT_EQ(width, 6u);
    s.ExpectGains([](DWORD) { return 0.5; }, "six channels whole");
}

TEST(SurroundBin, ALinkedChainSavesAndLoadsLinkedWithItsGains) {
    std::vector<BYTE> saved;
    {
        SurroundBin s;
        ASSERT_EQ(s.b.bin.InsertPlugIn(-1, kStereoParamGainFilterClass, 0), S_OK);
        CDxPlugIn* node = s.b.bin.GetPlugInNode(0);
        ASSERT_TRUE(node && node->IsLinked());
        ASSERT_TRUE(SUCCEEDED(node->SetParamValue(0, 0.75f)));
        saved = binrig::Save(s.b.bin.GetPersistObject());
        ASSERT_FALSE(saved.empty());
    }
    SurroundBin s;
    ASSERT_EQ(binrig::Load(s.b.bin.GetPersistObject(), saved), S_OK);
    CDxPlugIn* node = s.b.bin.GetPlugInNode(0);
    ASSERT_NE(node, nullptr);
    EXPECT_TRUE(node->IsLinked());
    EXPECT_FALSE(node->IsPlaceholder());
    s.ExpectGains([](DWORD) { return 0.75; }, "loaded");
    EXPECT_EQ(binrig::Save(s.b.bin.GetPersistObject()), saved);
}

// A surround bus's bin is read before the project's layout reaches it: its plug-ins wait for the
// layout, then take their places in their order, the linked one linked with its gain, and the
// chain saves as it was saved. Without the wait they were dropped, and the project lost them.
TEST(SurroundBin, AChainReadBeforeItsLayoutTakesItsPlugInsWhenTheLayoutComes) {
    std::vector<BYTE> saved;
    {
        SurroundBin s;
        ASSERT_EQ(s.b.bin.InsertPlugIn(-1, kPassThroughFilterClass, 0), S_OK);
        ASSERT_EQ(s.b.bin.InsertPlugIn(-1, kStereoParamGainFilterClass, 0), S_OK);
        ASSERT_EQ(s.b.bin.InsertPlugIn(-1, kPassThroughFilterClass, 0), S_OK);
        CDxPlugIn* node = s.b.bin.GetPlugInNode(1);
        ASSERT_TRUE(node && node->IsLinked());
        ASSERT_TRUE(SUCCEEDED(node->SetParamValue(0, 0.75f)));
        saved = binrig::Save(s.b.bin.GetPersistObject());
        ASSERT_FALSE(saved.empty());
    }
    CSurroundConfig config;
    ASSERT_EQ(config.SelectPreset(kFiveOne), S_OK);
    binrig::Bin late(binrig::Bin::Services(nullptr), 6);
    ASSERT_EQ(binrig::Load(late.bin.GetPersistObject(), saved), S_OK);
    EXPECT_EQ(late.bin.GetCount(), 0) << "nothing runs before the layout";
    ASSERT_EQ(late.bin.ApplySurroundConfig(&config), S_OK);
    ASSERT_EQ(late.bin.GetCount(), 3);
    for (LONG i : {0L, 2L}) {
        CDxPlugIn* pass = late.bin.GetPlugInNode(i);
        ASSERT_NE(pass, nullptr) << i;
        EXPECT_TRUE(IsEqualGUID(pass->ClassId(), kPassThroughFilterClass)) << i;
    }
    CDxPlugIn* node = late.bin.GetPlugInNode(1);
    ASSERT_NE(node, nullptr);
    EXPECT_TRUE(node->IsLinked());
    EXPECT_FALSE(node->IsPlaceholder());
    float gain = 0;
    ASSERT_TRUE(SUCCEEDED(node->GetParamValue(0, &gain)));
    EXPECT_FLOAT_EQ(gain, 0.75f);
    EXPECT_EQ(binrig::Save(late.bin.GetPersistObject()), saved);
}

TEST(SurroundBin, ALinkedSynthIsTheBinsOwnAndLosesItsHostContextWhenItLeaves) {
    SurroundBin s;
    ASSERT_EQ(s.b.bin.InsertPlugIn(-1, kStereoSoftSynthFilterClass, 0), S_OK);
    CDxPlugIn* node = s.b.bin.GetPlugInNode(0);
    ASSERT_TRUE(node && node->IsLinked());
    EXPECT_TRUE(node->IsSelfHosted());
    EXPECT_EQ(node->Rack(), nullptr);
    std::vector<ITestSynthProbe*> probes;
    DWORD instances = 0;
    ASSERT_EQ(node->Linker()->GetInstanceCount(&instances), S_OK);
    for (DWORD i = 0; i < instances; ++i) {
        IUnknown* filter = nullptr;
        ASSERT_EQ(node->Linker()->GetInstance(i, &filter), S_OK);
        ITestSynthProbe* probe = nullptr;
        ASSERT_EQ(filter->QueryInterface(IID_ITestSynthProbe, reinterpret_cast<void**>(&probe)), S_OK);
        probes.push_back(probe);
    }
    ASSERT_EQ(probes.size(), 4u);
    ASSERT_TRUE(s.b.bin.RemovePlugIn(0));
    for (ITestSynthProbe* probe : probes) {
        EXPECT_EQ(probe->Detaches(), 1);
        probe->Release();
    }
    // A plain synth in a stereo chain is no bin's own: its context stays.
    binrig::Bin stereo;
    ASSERT_EQ(stereo.bin.InsertPlugIn(-1, kStereoSoftSynthFilterClass, 0), S_OK);
    node = stereo.bin.GetPlugInNode(0);
    ASSERT_TRUE(node && !node->IsLinked() && !node->IsSelfHosted());
    IUnknown* filter = node->GetPlugInObject();
    ITestSynthProbe* probe = nullptr;
    ASSERT_EQ(filter->QueryInterface(IID_ITestSynthProbe, reinterpret_cast<void**>(&probe)), S_OK);
    filter->Release();
    ASSERT_TRUE(stereo.bin.RemovePlugIn(0));
    EXPECT_EQ(probe->Detaches(), 0);
    probe->Release();
}

// The linker's own parameters come and go as the user unlinks and relinks them; each is one
// automation connection of the node, numbered as the linker numbers it.
TEST(SurroundBin, UnlinkedParametersGetConnectionsThatFollowTheLinkersNumbers) {
    constexpr LONGLONG kOneSecond = 10000000;
    IUnknown* doc = fxautodoc::NewDocument();
    ASSERT_NE(doc, nullptr);
    {
        SurroundBin s;
        ASSERT_EQ(s.b.bin.EnableParamConnections(doc, TRUE), S_OK);
        ASSERT_EQ(s.b.bin.InsertPlugIn(-1, kStereoParamGainFilterClass, 0), S_OK);
        CDxPlugIn* node = s.b.bin.GetPlugInNode(0);
        ASSERT_TRUE(node && node->IsLinked());
        ASSERT_EQ(node->GetParamConnectionCount(), 1u);
        ILinkerProperties* props = nullptr;
        IUnknown* object = node->GetPlugInObject();
        ASSERT_EQ(object->QueryInterface(IID_ILinkerProperties, reinterpret_cast<void**>(&props)), S_OK);
        object->Release();
        ASSERT_EQ(props->UnlinkParam(2, 0), S_OK);  // centre: parameter 1
        ASSERT_EQ(props->UnlinkParam(0, 0), S_OK);  // front pair: parameter 2
        ASSERT_EQ(node->GetParamConnectionCount(), 3u);
        IUnknown* front = node->GetParamConnection(2);
        ASSERT_NE(front, nullptr);
        IUnknown* frontGroup = fxautodoc::GroupOf(front);
        EXPECT_NE(frontGroup, fxautodoc::GroupOf(node->GetParamConnection(1)));
        ASSERT_EQ(fxautodoc::SendGroupEnvelope(front, 0, kOneSecond, 0.5f, 1.0f), S_OK);
        s.ExpectGains([](DWORD n) { return n < 2 ? 1.0 : 0.5; }, "front pair's own envelope");
        // The centre linked again: its connection goes and the front pair's moves down to 1,
        // its group and envelope with it.
        ASSERT_EQ(props->RelinkParam(1), S_OK);
        ASSERT_EQ(node->GetParamConnectionCount(), 2u);
        EXPECT_EQ(node->GetParamConnection(1), front);
        EXPECT_EQ(fxautodoc::GroupOf(front), frontGroup);
        ASSERT_EQ(fxautodoc::SendGroupEnvelope(front, 0, kOneSecond, 1.0f, 0.25f), S_OK);
        s.ExpectGains([](DWORD n) { return n < 2 ? 0.25 : 0.5; }, "renumbered front pair");
        ASSERT_EQ(fxautodoc::SendGroupEnvelope(node->GetParamConnection(0), 0, kOneSecond, 0.5f, 0.75f), S_OK);
        s.ExpectGains([](DWORD n) { return n < 2 ? 0.25 : 0.75; }, "the linked rest");
        props->Release();
    }
    doc->Release();
}

// Another six-channel layout with other channel groups: the linker rebuilds its instances for
// them inside the node's edit guard and the node's capsule takes the new set.
TEST(SurroundBin, ANewLayoutGivesTheLinkedPlugInTheLayoutsGroups) {
    SurroundBin s;
    ASSERT_EQ(s.b.bin.InsertPlugIn(-1, kStereoParamGainFilterClass, 0), S_OK);
    CDxPlugIn* node = s.b.bin.GetPlugInNode(0);
    ASSERT_TRUE(node && node->IsLinked());
    ASSERT_TRUE(SUCCEEDED(node->SetParamValue(0, 0.25f)));
    auto groups = [&] {
        std::vector<std::pair<DWORD, DWORD>> out;
        DWORD n = 0;
        node->Linker()->GetInstanceCount(&n);
        for (DWORD i = 0; i < n; ++i) {
            DWORD l = 0, r = 0;
            node->Linker()->GetInstanceChannel(i, 0, &l);
            node->Linker()->GetInstanceChannel(i, 1, &r);
            out.emplace_back(l, r);
        }
        return out;
    };
    const auto before = groups();
    CSurroundConfig other;
    bool changed = false;
    for (DWORD id = 0; id < 36 && !changed; ++id) {
        if (id == kFiveOne || other.SelectPreset(id) != S_OK || other.m_channelCount != 6) continue;
        ASSERT_EQ(s.b.bin.ApplySurroundConfig(&other), S_OK) << id;
        changed = groups() != before;
    }
    ASSERT_TRUE(changed) << "a six-channel layout with other groups";
    // A wider layout makes more instances, a narrower one fewer; the capsule takes each set at
    // its layout's width.
    CSurroundConfig wide;
    bool made = false;
    for (DWORD id = 0; id < 36 && !made; ++id) made = wide.SelectPreset(id) == S_OK && wide.m_channelCount == 8;
    ASSERT_TRUE(made);
    const size_t sixGroups = groups().size();
    ASSERT_EQ(node->SetOwner(&wide), S_OK);
    DWORD width = 0;
    ASSERT_EQ(node->GetInputStreamChannels(0, &width), S_OK);
    EXPECT_EQ(width, 8u);
    EXPECT_GT(groups().size(), sixGroups);
    ASSERT_EQ(node->SetOwner(&other), S_OK);
    ASSERT_EQ(node->GetInputStreamChannels(0, &width), S_OK);
    EXPECT_EQ(width, 6u);
    EXPECT_EQ(groups().size(), sixGroups);
    EXPECT_TRUE(node->IsLinked());
    EXPECT_EQ(node->Owner(), &other);
    // Every channel still passes through an instance: none is silent or doubled.
    IMediaSample* in = s.Wide();
    ASSERT_NE(in, nullptr);
    ASSERT_EQ(s.b.bin.Processor()->ProcessInput(0, in), S_OK);
    in->Release();
    IMediaSample* out = nullptr;
    ASSERT_EQ(s.b.bin.Processor()->ProcessOutput(0, &out), S_OK);
    const std::vector<IMediaSample*> pairs = SurroundBin::Pairs(out);
    ASSERT_EQ(pairs.size(), 3u);
    for (size_t j = 0; j < 3; ++j) {
        const std::vector<double> v = s.b.Read(pairs[j]);
        for (DWORD c = 0; c < 2; ++c) {
            double peak = 0, ratio = 0;
            for (DWORD i = 0; i < kFrames; ++i)
                if (std::fabs(Signal(DWORD(2 * j + c), i)) > peak) {
                    peak = std::fabs(Signal(DWORD(2 * j + c), i));
                    ratio = v[i * 2 + c] / Signal(DWORD(2 * j + c), i);
                }
            EXPECT_GT(ratio, 0.2) << "channel " << 2 * j + c;
            EXPECT_LT(ratio, 0.6) << "channel " << 2 * j + c;
        }
    }
    out->Release();
}

// A linked plug-in moved to a stereo bin arrives there as the plain plug-in, its linked gain
// with it; moved back it is linked again.
TEST(SurroundBin, ALinkedPlugInMovedToAStereoBinIsUnlinkedThere) {
    SurroundBin s;
    binrig::Bin stereo;
    ASSERT_EQ(s.b.bin.InsertPlugIn(-1, kStereoParamGainFilterClass, 0), S_OK);
    CDxPlugIn* node = s.b.bin.GetPlugInNode(0);
    ASSERT_TRUE(node && node->IsLinked());
    ASSERT_TRUE(SUCCEEDED(node->SetParamValue(0, 0.25f)));
    ASSERT_TRUE(s.b.bin.MovePlugIn(0, &stereo.bin, 0));
    EXPECT_EQ(s.b.bin.GetCount(), 0);
    ASSERT_EQ(stereo.bin.GetPlugInNode(0), node);
    EXPECT_FALSE(node->IsLinked());
    EXPECT_TRUE(IsEqualGUID(node->ClassId(), kStereoParamGainFilterClass));
    std::vector<double> out;
    ASSERT_EQ(stereo.Process({0.4, -0.8}, &out), S_OK);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_NEAR(out[0], 0.1, 1e-7);
    EXPECT_NEAR(out[1], -0.2, 1e-7);
    ASSERT_TRUE(stereo.bin.MovePlugIn(0, &s.b.bin, 0));
    ASSERT_EQ(s.b.bin.GetPlugInNode(0), node);
    EXPECT_TRUE(node->IsLinked());
    s.ExpectGains([](DWORD) { return 0.25; }, "moved back");
}

// The linker's instance of each channel of an eight-channel layout, by hand from the layout's
// speakers in channel order and its channel groups: front pair, rear pair, centre, the third
// pair, LFE.
struct EightChannelCase {
    DWORD preset;
    const char* what;
    DWORD instanceOf[8];
};

constexpr EightChannelCase kSevenOne[] = {
    // FL FR FC LFE BL BR SL SR
    {28, "7.1 with sides", {0, 0, 2, 4, 1, 1, 3, 3}},
    // FL FR FC LFE BL BR FLC FRC
    {27, "7.1 with a front centre pair", {0, 0, 2, 4, 1, 1, 3, 3}},
};

TEST(SurroundBin, EveryChannelOfASevenOneBusGoesThroughItsGroupsInstance) {
    for (const EightChannelCase& c : kSevenOne) {
        SCOPED_TRACE(c.what);
        SurroundBin s(c.preset, 8);
        EXPECT_EQ(s.config.m_mainChannelCount, 7u);
        ASSERT_EQ(s.b.bin.InsertPlugIn(-1, kStereoParamGainFilterClass, 0), S_OK);
        CDxPlugIn* node = s.b.bin.GetPlugInNode(0);
        ASSERT_TRUE(node && node->IsLinked());
        DWORD instances = 0, width = 0;
        ASSERT_EQ(node->Linker()->GetInstanceCount(&instances), S_OK);
        ASSERT_EQ(instances, 5u);
        ASSERT_EQ(node->GetInputStreamChannels(0, &width), S_OK);
        EXPECT_EQ(width, 8u);
        s.ExpectGains([](DWORD) { return 0.5; }, "linked");
        // Each instance its own gain: every channel comes out at its group's.
        ILinkerProperties* props = nullptr;
        IUnknown* object = node->GetPlugInObject();
        ASSERT_EQ(object->QueryInterface(IID_ILinkerProperties, reinterpret_cast<void**>(&props)), S_OK);
        object->Release();
        for (DWORD k = 0; k < 5; ++k) ASSERT_EQ(props->UnlinkParam(k, 0), S_OK) << k;
        props->Release();
        DWORD count = 0;
        ASSERT_EQ(node->GetParamConnectionCount(), 0u);
        ASSERT_EQ(node->GetParamCount(&count), S_OK);
        ASSERT_EQ(count, 6u);
        const double gains[5] = {0.1, 0.3, 0.6, 0.8, 1.0};
        for (DWORD k = 0; k < 5; ++k) ASSERT_TRUE(SUCCEEDED(node->SetParamValue(1 + k, float(gains[k])))) << k;
        s.ExpectGains([&](DWORD n) { return gains[c.instanceOf[n]]; }, "one gain an instance");
    }
}

// A plug-in made for at most five main channels takes a 5.1 bus whole; on a bus of seven main
// channels the user is told and it runs in channel pairs, on an insertion as on a layout change.
TEST(SurroundBin, APlugInOfFiveMainChannelsAtMostRunsInPairsOnASevenOneBusAndSaysSo) {
    auto boxes = [] {
        std::vector<MessageBoxRecord> log = MessageBoxLog();
        MessageBoxClearLog();
        return log;
    };
    auto toldOnce = [](const std::vector<MessageBoxRecord>& log) {
        ASSERT_EQ(log.size(), 1u);
        EXPECT_NE(log[0].text.find(u"at most five main channels"), std::u16string::npos);
        EXPECT_NE(log[0].text.find(u"It runs in channel pairs here."), std::u16string::npos)
            << "both texts joined: " << std::string(log[0].text.begin(), log[0].text.end());
        EXPECT_EQ(log[0].type & MB_ICONMASK, MB_ICONEXCLAMATION);
    };
    // The texts come from the resource library as the program loads it.
    HMODULE module = LoadLibraryW(u"ZIZIZU14.dll");
    ASSERT_NE(module, nullptr) << "the resource library is not beside the test program";
    const HINSTANCE previous = AfxGetResourceHandle();
    AfxSetResourceHandle(module);
    struct Restore {
        HMODULE module;
        HINSTANCE previous;
        ~Restore() {
            AfxSetResourceHandle(previous);
            FreeLibrary(module);
        }
    } restore{module, previous};
    MessageBoxClearLog();
    {
        SurroundBin five;
        ASSERT_EQ(five.b.bin.InsertPlugIn(-1, kFiveMainChannelGainClass, 0), S_OK);
        CDxPlugIn* node = five.b.bin.GetPlugInNode(0);
        ASSERT_TRUE(node && !node->IsLinked());
        DWORD width = 0;
        ASSERT_EQ(node->GetInputStreamChannels(0, &width), S_OK);
        EXPECT_EQ(width, 6u);
        EXPECT_TRUE(boxes().empty());

        // The bus becomes 7.1.
        CSurroundConfig wide;
        ASSERT_EQ(wide.SelectPreset(28), S_OK);
        ASSERT_EQ(five.b.bin.ApplySurroundConfig(&wide), S_OK);
        ASSERT_EQ(five.b.bin.Processor()->SetInputStreamChannels(0, 8), S_OK);
        toldOnce(boxes());
        node = five.b.bin.GetPlugInNode(0);
        ASSERT_TRUE(node && node->IsLinked());
        CLSID linked = GUID_NULL;
        ASSERT_EQ(node->Linker()->GetLinkedClsid(&linked), S_OK);
        EXPECT_TRUE(IsEqualGUID(linked, kFiveMainChannelGainClass));
        ASSERT_EQ(node->GetInputStreamChannels(0, &width), S_OK);
        EXPECT_EQ(width, 8u);
        five.channels = 8;
        five.ExpectGains([](DWORD) { return 0.5; }, "in pairs after the layout change");
        // Further edits of the linked chain tell nothing more.
        ASSERT_EQ(five.b.bin.InsertPlugIn(-1, kParamGainFilterClass, 0), S_OK);
        EXPECT_TRUE(boxes().empty());
    }
    SurroundBin seven(28, 8);
    ASSERT_EQ(seven.b.bin.InsertPlugIn(-1, kFiveMainChannelGainClass, 0), S_OK);
    toldOnce(boxes());
    CDxPlugIn* node = seven.b.bin.GetPlugInNode(0);
    ASSERT_TRUE(node && node->IsLinked());
    seven.ExpectGains([](DWORD) { return 0.5; }, "inserted on 7.1");
    // The same plug-in of another class id takes the eight channels whole, unasked.
    ASSERT_TRUE(seven.b.bin.RemovePlugIn(0));
    ASSERT_EQ(seven.b.bin.InsertPlugIn(-1, kParamGainFilterClass, 0), S_OK);
    node = seven.b.bin.GetPlugInNode(0);
    ASSERT_TRUE(node && !node->IsLinked());
    EXPECT_TRUE(boxes().empty());
    seven.ExpectGains([](DWORD) { return 0.5; }, "eight channels whole");
}

}  // namespace
