#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "model/AutomationIds.h"
#include "model/StripEchoRoute.h"
#include "tests/model/MixerFixture.h"

// Keys beyond 0..127 keep their pitch class in the lowest or the top octave.
TEST(TrackRecordOffsets, TransposeKeyAndOffsetVelocity) {
    struct Key {
        int key, offset, want;
    } keys[] = {{120, 10, 118}, {3, -5, 10}, {60, 0, 60}, {60, 12, 72}, {127, 1, 116}, {0, -1, 11},
                {0, -127, 5}, {127, 127, 122}, {200, 0, 200}};
    for (const Key& k : keys) EXPECT_EQ(TransposeKey(k.key, k.offset), k.want) << k.key << " " << k.offset;
    struct Velocity {
        int velocity, offset, want;
    } velocities[] = {{0, 20, 0}, {120, 20, 127}, {5, -20, 1}, {64, 0, 64}, {64, -10, 54}};
    for (const Velocity& v : velocities)
        EXPECT_EQ(OffsetVelocity(v.velocity, v.offset), v.want) << v.velocity << " " << v.offset;
}

namespace {

class Record : public MixerFixture {
protected:
    CStrip& Strip() { return track->GetStrip(); }
    FakeInputFilter* Filter() { return static_cast<FakeInputFilter*>(Strip().GetInputFilter()); }
};

DWORD Msg(DWORD status, DWORD d1, DWORD d2) { return status | (d1 << 8) | (d2 << 16); }

}  // namespace

// An armed MIDI track without an input listens to every channel of every device.
TEST_F(Record, ArmingOpensTheMidiInputs) {
    Strip().SetRecordArm(TRUE);
    EXPECT_TRUE(Strip().GetRecordArm());
    EXPECT_EQ(Filter()->masks, (std::map<LONG, WORD>{{3, 0xFFFF}, {8, 0xFFFF}}));
    EXPECT_EQ(seq->GetCounter(1), 1);
    Strip().SetRecordArm(TRUE);  // no change, no count
    EXPECT_EQ(seq->GetCounter(1), 1);
    Strip().SetRecordArm(FALSE);
    EXPECT_EQ(seq->GetCounter(1), 0);
}

// An audio track without an input takes one by its pan, or stays disarmed when there is none.
TEST_F(Record, ArmingAnAudioTrackChoosesItsInput) {
    Strip().SetOutputRaw(-1);
    struct Case {
        double pan;
        LONG audioInputs;
        LONG input;  // -1: stays disarmed
    } cases[] = {{0.0, 2, 0}, {1.0, 2, 1}, {0.5, 3, 2}, {0.5, 2, -1}, {0.0, 0, -1}};
    for (const Case& c : cases) {
        services.audioInputs = c.audioInputs;
        Strip().SetInput(-1);
        Strip().SetRecordArm(FALSE);
        track->EraseRememberedValue(&PARAM_TYPE_PAN, kAnyParamNumber);
        track->SetRememberedValue(&PARAM_TYPE_PAN, kAnyParamNumber, c.pan, 0.5, 1);
        const LONG before = seq->GetCounter(1);
        Strip().SetRecordArm(TRUE);
        EXPECT_EQ(Strip().GetInput(), c.input) << c.pan << " " << c.audioInputs;
        EXPECT_EQ(Strip().GetRecordArm() != FALSE, c.input != -1) << c.pan << " " << c.audioInputs;
        EXPECT_EQ(seq->GetCounter(1) - before, c.input != -1 ? 1 : 0);
    }
    EXPECT_EQ(Bridge().log.back(), "arm 1 0");
}

// Inputs wrap around the project's inputs; without any the strip has none and is disarmed.
TEST_F(Record, InputsAreKeptToTheProjectsInputs) {
    Strip().SetOutputRaw(-1);
    struct Case {
        LONG given, want;
    } cases[] = {{0, 0}, {3, -3}, {4, 0}, {5, 1}, {-2, -2}, {-4, 0}, {-1, -1}};
    for (const Case& c : cases) {
        Strip().SetInput(c.given);
        EXPECT_EQ(Strip().GetInput(), c.want) << c.given;
    }
    Strip().SetInput(1);
    Strip().SetRecordArm(TRUE);
    services.audioInputs = services.rackInputs = 0;
    Strip().SetInput(1);
    EXPECT_EQ(Strip().GetInput(), -1);
    EXPECT_FALSE(Strip().GetRecordArm());
    EXPECT_EQ(Bridge().log.back(), "input 1 -1");
}

// The rack's input entries are in use exactly while an unarchived track takes their output.
TEST_F(Record, RackInputsInUse) {
    const GUID input = {0xbe42edab, 0xa455, 0x4f0a, {0xaf, 0x85, 0xaf, 0x27, 0x68, 0x59, 0x0c, 0xaa}};
    rack.classes = {input, GUID_NULL};
    CTrack* a = Audio(2, -2);  // the output of entry 0
    EXPECT_EQ(rack.inputInUse, (std::map<LONG, BOOL>{{0, TRUE}}));
    a->GetStrip().SetArchived(TRUE);
    a->GetStrip().SetInput(-2);
    EXPECT_EQ(rack.inputInUse, (std::map<LONG, BOOL>{{0, FALSE}}));
}

// Echo with the track's channel and offsets, only through a valid output and only for channels
// the input port and the filter let through.
TEST_F(Record, EchoThroughTheOutput) {
    Strip().SetChannel(9);
    Strip().SetKeyOffset(12);
    Strip().SetVelocityOffset(-10);
    Filter()->SetChannelMask(3, 0x0008);  // channel 3 of device 3
    Strip().SetInputEcho(1);
    const DWORD noteOn = Msg(0x93, 60, 5);
    struct Case {
        const char* what;
        std::function<void()> set;
        DWORD message;
        std::vector<std::pair<LONG, DWORD>> sent;
    } cases[] = {
        {"echoed with channel and offsets", [] {}, noteOn, {{0, Msg(0x99, 72, 1)}}},
        {"a note-off keeps its velocity", [] {}, Msg(0x83, 60, 40), {{0, Msg(0x89, 72, 40)}}},
        {"the port keeps channel 3 from echo", [&] { services.echoMasks[3] = 0x0008; }, noteOn, {}},
        {"the reserved channel", [&] { services.reservedChannel = 3; }, noteOn, {}},
        {"a channel the filter does not pass", [] {}, Msg(0x94, 60, 5), {}},
        {"no valid output", [&] { Strip().SetOutputRaw(5); }, noteOn, {}},
        {"the MIDI effects take it", [&] { plugIns.fxCounts[1] = 1; }, noteOn, {}},
        {"echo off", [&] { Strip().SetInputEcho(0); }, noteOn, {}},
        {"the current track echoes", [&] {
             Strip().SetInputEcho(0);
             services.currentTrack = 1;
         },
         noteOn, {{0, Msg(0x99, 72, 1)}}},
        {"... anything when it has no filter", [&] {
             Strip().SetInputEcho(0);
             services.currentTrack = 1;
             Filter()->Reset();
         },
         Msg(0xB4, 7, 100), {{0, Msg(0xB9, 7, 100)}}},
    };
    for (const Case& c : cases) {
        services.sent.clear();
        services.echoMasks.clear();
        services.reservedChannel = -1;
        services.currentTrack = -1;
        plugIns.fxCounts.clear();
        Strip().SetOutputRaw(0);
        Strip().SetInputEcho(1);
        Filter()->SetChannelMask(3, 0x0008);
        c.set();
        Strip().EchoShortMsg(c.message, 3);
        EXPECT_EQ(services.sent, c.sent) << c.what;
    }
}

// The filter as the engine's threads read it, keyed by the inputs' device ids (3 and 8 are open):
// everything passes only while every open input has all sixteen channels, whatever other
// devices hold.
TEST_F(Record, EchoSettingsCopyTheFilterByDeviceId) {
    struct Case {
        std::map<LONG, WORD> masks;
        bool passesAll;
        std::vector<std::pair<std::pair<LONG, LONG>, bool>> passes;  // (port, channel) -> passes
    } cases[] = {
        {{{3, 0xFFFF}, {8, 0xFFFF}}, true, {{{5, 2}, true}, {{0, -1}, true}}},
        {{{0, 0xFFFF}, {1, 0xFFFF}, {8, 0x0001}}, false,
         {{{8, 0}, true}, {{8, 1}, false}, {{3, 0}, false}, {{0, 4}, true}, {{8, -1}, true}, {{3, -1}, false}}},
        {{{3, 0xFFFF}}, false, {{{3, 15}, true}, {{8, 0}, false}, {{47, 0}, false}, {{48, 0}, false}}},
        {{}, false, {{{3, -1}, false}}},
    };
    for (const Case& c : cases) {
        Filter()->Reset();
        for (const auto& [device, mask] : c.masks) Filter()->SetChannelMask(device, mask);
        StripEchoRoute route;
        Strip().GetEchoSettings(&route);
        EXPECT_EQ(route.passesAll, c.passesAll) << c.masks.size();
        for (const auto& [at, want] : c.passes)
            EXPECT_EQ(route.Passes(at.first, at.second), want) << c.masks.size() << " " << at.first << " " << at.second;
    }
    // With no input open everything passes.
    stripLink.inputDevices.clear();
    Filter()->Reset();
    StripEchoRoute route;
    Strip().GetEchoSettings(&route);
    EXPECT_TRUE(route.passesAll);
}

// Echo on a track with no input opens them; an audio track picks one and tells its engine track.
TEST_F(Record, EchoOpensAnInput) {
    Strip().SetInputEcho(1);
    EXPECT_EQ(Filter()->masks, (std::map<LONG, WORD>{{3, 0xFFFF}, {8, 0xFFFF}}));
    CTrack* a = Audio(2, -1);
    Bridge().engineTracks[2];
    a->GetStrip().SetInputEcho(1);
    EXPECT_EQ(a->GetStrip().GetInput(), 0);  // no pan known: 0.0, the first input
    EXPECT_EQ(Bridge().engineTracks[2].echoes, std::vector<BOOL>{TRUE});
}

// The channel mask common to every input device as one channel number, and back.
TEST_F(Record, MidiInputChannel) {
    struct Case {
        WORD mask3, mask8;
        LONG want;
    } cases[] = {{0x0003, 0x0002, 2}, {0x0001, 0x0002, -1}, {0xFFFF, 0xFFFF, 0}, {0x0000, 0x0000, -1},
                 {0x8000, 0xFFFF, 16}};
    for (const Case& c : cases) {
        Filter()->Reset();
        Filter()->SetChannelMask(3, c.mask3);
        Filter()->SetChannelMask(8, c.mask8);
        EXPECT_EQ(track->GetMidiInputChannel(), c.want) << c.mask3 << " " << c.mask8;
    }
    for (LONG ch : {0, 1, 16, -1}) {
        track->SetMidiInputChannel(ch);
        EXPECT_EQ(track->GetMidiInputChannel(), ch);
    }
    EXPECT_TRUE(Filter()->masks.empty());
}
