// The built-in synth in a rack entry plays a General MIDI file as the library's own renderer does:
// the entry's queue is filled a block ahead, as the playback pump fills it, and the audio is
// pulled block by block from the synth's render face, which allocates nothing once warmed up.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>

#include "midiplugins/events/MidiEventQueue.h"
#include "midiplugins/synth/BuiltInSynth.h"
#include "midiplugins/synth/SynthRack.h"
#include "platform/com/ClassRegistry.h"
#include "platform/mm/FluidSynth.h"
#include "tests/midiplugins/synth/RackFakes.h"
#include "tests/support/CountingAllocator.h"
#include "tests/support/GmReference.h"
#include "tests/support/ProbeWav.h"
#include "tests/support/RequireTool.h"
#include "tests/support/TempDir.h"

namespace {

const char* const kGmFile = "/usr/share/games/openttd/baseset/openmsx/coconut_run2.mid";

// The file's messages as project events at 1 tick per millisecond: note pairs become notes with
// their durations, the other channel messages records of their kinds.
std::vector<MfxEvent> AsEvents(const std::vector<talvotest::TimedMessage>& messages) {
    std::vector<MfxEvent> events;
    std::map<int, std::vector<size_t>> sounding;  // channel * 128 + note -> open notes, oldest first
    for (const auto& m : messages) {
        MfxEvent e;
        e.time = static_cast<LONG>(std::llround(m.ms));
        e.channel = m.bytes[0] & 0x0F;
        const BYTE status = m.bytes[0] & 0xF0;
        const int key = e.channel * 128 + (m.bytes.size() > 1 ? m.bytes[1] : 0);
        if (status == 0x90 && m.bytes[2] > 0) {
            e.kind = kMfxNote;
            e.SetByte(0, m.bytes[1]);
            e.SetByte(1, m.bytes[2]);
            e.SetByte(2, 64);
            sounding[key].push_back(events.size());
        } else if (status == 0x80 || status == 0x90) {
            auto& open = sounding[key];
            if (open.empty()) continue;
            MfxEvent& note = events[open.front()];
            note.SetDword(3, static_cast<DWORD>(e.time - note.time));
            open.erase(open.begin());
            continue;
        } else if (status == 0xB0) {
            e.kind = kMfxController;
            e.SetByte(0, m.bytes[1]);
            e.SetByte(1, m.bytes[2]);
        } else if (status == 0xC0) {
            e.kind = kMfxPatch;
            e.SetByte(0, m.bytes[1]);
            e.SetWord(2, 0xFFFF);  // no bank: the controllers before it chose one
        } else if (status == 0xE0) {
            e.kind = kMfxWheel;
            e.SetWord(0, static_cast<WORD>(static_cast<SHORT>((m.bytes[1] | m.bytes[2] << 7) - 8192)));
        } else if (status == 0xD0) {
            e.kind = kMfxChannelAftertouch;
            e.SetByte(1, m.bytes[1]);
        } else if (status == 0xA0) {
            e.kind = kMfxKeyAftertouch;
            e.SetByte(0, m.bytes[1]);
            e.SetByte(1, m.bytes[2]);
        } else {
            continue;
        }
        events.push_back(e);
    }
    return events;
}

TEST(BuiltInSynthRender, AGeneralMidiFileThroughARackEntrySoundsAsTheLibrarysRenderer) {
    TALVO_REQUIRE_TOOL(talvotest::HaveCommand("fluidsynth") && talvotest::HaveCommand("sox") &&
                           talvotest::HaveCommand("midicsv"),
                       "fluidsynth, sox and midicsv are needed");
    TALVO_REQUIRE_TOOL(std::ifstream(kGmFile).good(), "openttd-openmsx is not installed");
    std::string reason;
    TALVO_REQUIRE_TOOL(!talvo::mm::FindGeneralMidiSoundFont(&reason).empty(), reason);
    const std::vector<MfxEvent> events = AsEvents(talvotest::ReadWithMidicsv(kGmFile));
    ASSERT_GT(events.size(), 500u);

    racktest::FakeNodes nodes;
    CSynthRack rack(SynthRackServices{&nodes, nullptr, nullptr});
    ASSERT_EQ(S_OK, racktest::AddBuiltInSynth(rack, u"GM"));
    ComPtr<CMidiEventQueue> queue = rack.GetEventQueue(0);
    ASSERT_TRUE(queue);
    ComPtr<ISoftSynthRender> render;
    ASSERT_EQ(S_OK, rack.GetSynthObject(0)->QueryInterface(IID_ISoftSynthRender, reinterpret_cast<void**>(&render)));
    auto* synth = static_cast<CBuiltInSynth*>(render.Get());

    const ULONG kBlock = 441;  // 10 ms, 10 ticks
    std::vector<float> left(kBlock), right(kBlock), out;
    size_t next = 0;
    LONG tick = 0;
    long allocations = 0;
    long silentBlocks = -1;
    const LONG lastTick = events.back().time;
    while (silentBlocks < 200) {  // two seconds after the last voice
        // The pump's pass: this block's events go into the queue ahead of the render.
        while (next < events.size() && events[next].time < tick + 10) ASSERT_EQ(S_OK, queue->InsertEvent(&events[next++]));
        const bool counting = tick > 3000;
        if (counting) talvotest::CountAllocationsOnThisThread(true);
        ASSERT_EQ(S_OK, render->Render(queue.Get(), tick, tick + 10, left.data(), right.data(), kBlock));
        if (counting) {
            talvotest::CountAllocationsOnThisThread(false);
            allocations = talvotest::CountedAllocations();
        }
        for (ULONG i = 0; i < kBlock; ++i) {
            out.push_back(left[i]);
            out.push_back(right[i]);
        }
        tick += 10;
        if (silentBlocks >= 0) ++silentBlocks;
        else if (tick > lastTick && synth->ActiveVoices() == 0) silentBlocks = 0;
        ASSERT_LT(tick, lastTick + 60000) << "the voices never fell silent";
    }
    EXPECT_EQ(0, allocations);

    talvotest::TempDir dir;
    const std::string ours = dir.file("rack.wav");
    probewav::Wav wav = probewav::FloatWav(out, 2);
    wav.rate = 44100;
    ASSERT_TRUE(probewav::Write(ours, wav));
    const talvo::mm::FluidSynthSettings defaults;
    const std::string reference = dir.file("ref.wav");
    ASSERT_TRUE(talvotest::FluidsynthRender(synth->SoundFont(), kGmFile, reference, defaults.gain, defaults.reverb,
                                            defaults.chorus));
    EXPECT_NEAR(talvotest::SoxSeconds(ours), talvotest::SoxSeconds(reference), 0.050);
    EXPECT_NEAR(talvotest::SoxRmsDb(ours), talvotest::SoxRmsDb(reference), 1.0);
}

}  // namespace
