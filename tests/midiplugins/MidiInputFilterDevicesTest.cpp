// The input filter over the virtual MIDI inputs as the engine opens them: the lists it is handed
// are the engine's own (its opened inputs, and every installed one with whether it is open).
#include "midiplugins/MidiInputFilter.h"

#include <vector>

#include "seqengine/MidiDevices.h"
#include "tests/seqengine/SeqFixture.h"

namespace {

constexpr WCHAR kIn[] = u"MIDI Input Devices";

class InputFilterOnDevices : public SeqDeviceTest {
protected:
    void SetUp() override {
        SeqDeviceTest::SetUp();
        WriteKey(u"Options", u"SendLocalOff", u"0");
        Enumerate();
        ASSERT_EQ(inputs->GetCount(), 2);
        first = static_cast<LONG>(inputs->GetAt(0)->GetDeviceId());
        second = static_cast<LONG>(inputs->GetAt(1)->GetDeviceId());
    }
    // Opens the inputs named, in this order.
    void Open(std::initializer_list<const char16_t*> names) {
        CloseMidiInDevices();
        WritePrivateProfileStringW(kIn, nullptr, nullptr, ini.c_str());
        char16_t key[2] = {u'0', 0};
        for (const char16_t* name : names) {
            WriteKey(kIn, key, name);
            ++key[0];
        }
        ASSERT_TRUE(OpenMidiInDevices());
        ASSERT_EQ(GetMidiInDevCount(), static_cast<int>(names.size()));
    }
    // Over the engine's opened inputs, in port order.
    static BOOL PassesAll(CMidiInputFilter& f) {
        const std::vector<LONG> open = GetOpenMidiInDeviceIds();
        return f.PassesAll(open.data(), static_cast<int>(open.size()));
    }
    static BOOL IsChannelEnabled(CMidiInputFilter& f, LONG device, int channel) {
        const std::vector<LONG> open = GetOpenMidiInDeviceIds();
        return f.IsChannelEnabled(device, channel, open.data(), static_cast<int>(open.size()));
    }
    static void EnableAllDevices(CMidiInputFilter& f) {
        const std::vector<LONG> open = GetOpenMidiInDeviceIds();
        f.EnableAllDevices(open.data(), static_cast<int>(open.size()));
    }
    // Every installed input and whether the engine has it open.
    void ApplyToOpenDevices(CMidiInputFilter& f) {
        std::vector<CMidiInputFilter::InputState> installed;
        for (int i = 0; i < inputs->GetCount(); ++i)
            if (CMidiInDev* dev = inputs->GetAt(i)) installed.push_back({static_cast<LONG>(dev->GetDeviceId()), dev->IsOpen()});
        f.ApplyToOpenDevices(installed.data(), static_cast<int>(installed.size()));
    }
    LONG first = -1, second = -1;
};

TEST_F(InputFilterOnDevices, WhatPassesFollowsTheOpenInputs) {
    CMidiInputFilter f;
    f.SetChannelMask(first, 0x0001);
    EXPECT_TRUE(PassesAll(f));  // nothing open: everything passes
    EXPECT_TRUE(IsChannelEnabled(f, first, 5));

    Open({u"Virtual MIDI In 1", u"Virtual MIDI In 2"});
    f.SetChannelMask(first, 0xFFFF);
    f.SetChannelMask(second, 0x0001);
    EXPECT_FALSE(PassesAll(f));
    struct Case {
        LONG device;
        int channel;
        BOOL passes;
    } cases[] = {{second, 0, TRUE}, {second, 1, FALSE}, {second, -1, TRUE}, {first, 15, TRUE}, {first, -1, TRUE}};
    for (const Case& c : cases) EXPECT_EQ(IsChannelEnabled(f, c.device, c.channel), c.passes) << c.device << "/" << c.channel;
    f.SetChannelMask(second, 0x1FFFF);  // kept as 16 channels: every open input takes all
    EXPECT_EQ(f.GetChannelMask(second), 0xFFFF);
    EXPECT_TRUE(PassesAll(f));
    EXPECT_TRUE(IsChannelEnabled(f, 77, 3));

    // With only the second open, the first's mask no longer counts.
    Open({u"Virtual MIDI In 2"});
    f.SetChannelMask(first, 0x0001);
    EXPECT_TRUE(PassesAll(f));
    f.SetChannelMask(second, 0x0010);
    EXPECT_FALSE(PassesAll(f));
    EXPECT_TRUE(IsChannelEnabled(f, second, 4));
    EXPECT_FALSE(IsChannelEnabled(f, second, 0));
}

TEST_F(InputFilterOnDevices, AllDevicesAndTheCommonChannelsGoToTheOpenInputs) {
    Open({u"Virtual MIDI In 2"});
    CMidiInputFilter f;
    EnableAllDevices(f);
    EXPECT_EQ(f.GetMasks(), (std::map<LONG, DWORD>{{second, 0xFFFF}}));

    // The closed input's entry goes and does not narrow the open one.
    f.SetChannelMask(first, 0x0001);
    f.SetChannelMask(second, 0x00F0);
    ApplyToOpenDevices(f);
    EXPECT_EQ(f.GetMasks(), (std::map<LONG, DWORD>{{second, 0x00F0}}));

    Open({u"Virtual MIDI In 1", u"Virtual MIDI In 2"});
    f.SetChannelMask(first, 0x00FF);
    f.SetChannelMask(second, 0x0F0F);
    ApplyToOpenDevices(f);
    EXPECT_EQ(f.GetChannelMask(first), 0x000F);
    EXPECT_EQ(f.GetChannelMask(second), 0x000F);
    // No channel in common: each keeps its own.
    f.SetChannelMask(first, 0x00F0);
    f.SetChannelMask(second, 0x000F);
    ApplyToOpenDevices(f);
    EXPECT_EQ(f.GetChannelMask(first), 0x00F0);
    EXPECT_EQ(f.GetChannelMask(second), 0x000F);
}

}  // namespace
