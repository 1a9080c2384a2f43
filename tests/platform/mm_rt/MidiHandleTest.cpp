// A handle names the device it was opened as, never another: ports opened and closed one after
// another in the memory earlier ones had (the allocator hands freed blocks back) each get a handle
// of their own, so a handle kept past its close (in a queued play entry, say) is refused, never
// taken for a port opened since.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <set>
#include <thread>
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

// The calls a real-time thread makes borrow the device inside the handle list's read section and
// take no reference to it (a reference taken there could be the last one after a close, and the
// device would be freed on that thread): while another thread makes each call over and over, the
// device's reference count never rises above what it is at rest.
TEST_F(MidiHandleTest, RealTimeCallsTakeNoReferenceToTheirDevice) {
    HMIDIOUT out = nullptr;
    HMIDIIN in = nullptr;
    ASSERT_EQ(midiOutOpen(&out, 0, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
    ASSERT_EQ(midiInOpen(&in, 0, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
    BYTE outData[4] = {0xF0, 0x7D, 0x01, 0xF7};
    BYTE inData[64] = {};
    MIDIHDR outHeader{}, inHeader{};
    outHeader.lpData = reinterpret_cast<LPSTR>(outData);
    outHeader.dwBufferLength = sizeof outData;
    inHeader.lpData = reinterpret_cast<LPSTR>(inData);
    inHeader.dwBufferLength = sizeof inData;
    ASSERT_EQ(midiInPrepareHeader(in, &inHeader, sizeof inHeader), MMSYSERR_NOERROR);
    ASSERT_EQ(midiInAddBuffer(in, &inHeader, sizeof inHeader), MMSYSERR_NOERROR);
    struct Call {
        const char* name;
        std::function<long()> holders;  // the device's count, read from another thread
        std::function<MMRESULT()> call;
    };
    const auto outHolders = [&] { return TalvoMidiOutHolders(out); };
    const auto inHolders = [&] { return TalvoMidiInHolders(in); };
    const std::vector<Call> calls = {
        {"short send", outHolders, [&] { return midiOutShortMsg(out, 0x00FE); }},
        {"output header prepared and unprepared", outHolders,
         [&] {
             const MMRESULT r = midiOutPrepareHeader(out, &outHeader, sizeof outHeader);
             return r ? r : midiOutUnprepareHeader(out, &outHeader, sizeof outHeader);
         }},
        // The buffer is queued already: the call looks it over in the device and refuses it.
        {"input buffer handed back", inHolders,
         [&] { return midiInAddBuffer(in, &inHeader, sizeof inHeader) == MIDIERR_STILLPLAYING ? 0 : 1; }},
        {"input header prepared", inHolders, [&] { return midiInPrepareHeader(in, &inHeader, sizeof inHeader); }},
    };
    constexpr long kCalls = 200000;
    for (const Call& c : calls) {
        const long atRest = c.holders();
        ASSERT_GT(atRest, 0) << c.name;
        std::atomic<long> made{0}, failed{0};
        std::thread caller([&] {
            for (long i = 0; i < kCalls; ++i) {
                if (c.call() != MMSYSERR_NOERROR) failed.fetch_add(1);
                made.store(i + 1, std::memory_order_release);
            }
        });
        long most = atRest;
        while (made.load(std::memory_order_acquire) < kCalls) most = std::max(most, c.holders());
        caller.join();
        EXPECT_EQ(failed.load(), 0) << c.name;
        EXPECT_EQ(most, atRest) << c.name << ": a reference was taken during the call";
    }
    EXPECT_EQ(midiInReset(in), MMSYSERR_NOERROR);
    EXPECT_EQ(midiInUnprepareHeader(in, &inHeader, sizeof inHeader), MMSYSERR_NOERROR);
    EXPECT_EQ(midiInClose(in), MMSYSERR_NOERROR);
    EXPECT_EQ(midiOutClose(out), MMSYSERR_NOERROR);
}

}  // namespace
