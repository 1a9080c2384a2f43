// A virtual MIDI device list is handed through the wrap its own setup names, and only that one.
#include <gtest/gtest.h>

#include <memory>
#include <utility>

#include "platform/mm/MidiBackend.h"
#include "tests/platform/mm/MmFixture.h"

namespace {

using talvo::mm::MidiBackend;

int g_ownWraps = 0;

std::unique_ptr<MidiBackend> CountWrap(std::unique_ptr<MidiBackend> devices) {
    ++g_ownWraps;
    return devices;
}

TEST_F(MmTest, AListMadeWithItsOwnWrapLeavesTheToolsOnTheListTheyWrapped) {
    HMIDIOUT out = nullptr;
    ASSERT_EQ(midiOutOpen(&out, 0, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
    ASSERT_EQ(midiOutShortMsg(out, 0x403C90), MMSYSERR_NOERROR);

    g_ownWraps = 0;
    TalvoMidiSetup own = TalvoMidiDefaultSetup();
    own.wrap = &CountWrap;
    std::unique_ptr<MidiBackend> second = talvo::mm::MakeVirtualBackendWith(own);
    TalvoMidiSetup bare = TalvoMidiDefaultSetup();
    std::unique_ptr<MidiBackend> third = talvo::mm::MakeVirtualBackendWith(bare);
    ASSERT_TRUE(second && third);
    EXPECT_EQ(g_ownWraps, 1);
    EXPECT_EQ(second->OutCount(), 2u);

    // The tools still answer for the list the process plays through: the lists made meanwhile
    // were not handed to them.
    const std::vector<TalvoMidiSent> sent = TalvoMidiOutCaptured(0);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].bytes, (std::vector<BYTE>{0x90, 0x3C, 0x40}));
    EXPECT_EQ(midiOutClose(out), MMSYSERR_NOERROR);
}

}  // namespace
