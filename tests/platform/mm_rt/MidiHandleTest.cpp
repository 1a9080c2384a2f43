// A handle names the device it was opened as, never another: ports opened and closed one after
// another in the memory earlier ones had (the allocator hands freed blocks back) each get a handle
// of their own, so a handle kept past its close (in a queued play entry, say) is refused, never
// taken for a port opened since.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "platform/mm/Midi.h"
#include "platform/mm/VirtualMidi.h"
#include "tests/support/CountingAllocator.h"

namespace {

constexpr int kOpens = 20;

// Opens and closes kOpens times, the blocks of each close handed to the opens after it, and keeps
// the last one open; the handles in the order they were given.
template <class Handle, class Open, class Close>
std::vector<Handle> OpenInFreedMemory(Open open, Close close) {
    std::vector<Handle> handles;
    handles.reserve(kOpens);
    talvotest::RecordBlocksOnThisThread(true);
    talvotest::ReuseRecordedBlocks();
    for (int i = 0; i < kOpens; ++i) {
        Handle h = nullptr;
        if (open(&h) != MMSYSERR_NOERROR) break;
        handles.push_back(h);
        if (i + 1 < kOpens && close(h) != MMSYSERR_NOERROR) break;
    }
    talvotest::RecordBlocksOnThisThread(false);
    talvotest::ReleaseKeptBlocks();
    return handles;
}

// Every handle distinct, each closed one refused by `use`, the open one taken.
template <class Handle, class Use>
void ExpectOnlyTheOpenHandleTaken(const std::vector<Handle>& handles, Use use, const char* what) {
    ASSERT_EQ(handles.size(), size_t(kOpens)) << what;
    EXPECT_EQ(std::set<Handle>(handles.begin(), handles.end()).size(), size_t(kOpens))
        << "a closed " << what << "'s handle came back";
    const Handle open = handles.back();
    for (int i = 0; i + 1 < kOpens; ++i) {
        if (handles[i] != open) {
            EXPECT_EQ(use(handles[i]), MMSYSERR_INVALHANDLE) << what << " " << i;
        }
    }
    EXPECT_EQ(use(open), MMSYSERR_NOERROR) << what;
}

class MidiHandleTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(TalvoMidiSetupVirtual(TalvoMidiDefaultSetup()), MMSYSERR_NOERROR); }
};

TEST_F(MidiHandleTest, AnOutputsHandleIsRefusedOnceClosedAndNeverNamesALaterOutput) {
    const std::vector<HMIDIOUT> handles = OpenInFreedMemory<HMIDIOUT>(
        [](HMIDIOUT* out) { return midiOutOpen(out, 0, 0, 0, CALLBACK_NULL); },
        [](HMIDIOUT out) { return midiOutClose(out); });
    ExpectOnlyTheOpenHandleTaken(handles, [](HMIDIOUT out) { return midiOutShortMsg(out, 0x403C90); }, "output");
    if (!handles.empty()) {
        EXPECT_EQ(midiOutShortMsg(handles.back(), 0x003C80), MMSYSERR_NOERROR);
        EXPECT_EQ(midiOutClose(handles.back()), MMSYSERR_NOERROR);
    }
}

TEST_F(MidiHandleTest, AnInputsHandleIsRefusedOnceClosedAndNeverNamesALaterInput) {
    const std::vector<HMIDIIN> handles =
        OpenInFreedMemory<HMIDIIN>([](HMIDIIN* in) { return midiInOpen(in, 0, 0, 0, CALLBACK_NULL); },
                                   [](HMIDIIN in) { return midiInClose(in); });
    ExpectOnlyTheOpenHandleTaken(handles, [](HMIDIIN in) { return midiInStart(in); }, "input");
    if (!handles.empty()) {
        EXPECT_EQ(midiInStop(handles.back()), MMSYSERR_NOERROR);
        EXPECT_EQ(midiInClose(handles.back()), MMSYSERR_NOERROR);
    }
}

}  // namespace
