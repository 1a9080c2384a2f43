// The device lists that the output driver's worker and the real-time callers read while other
// threads open and close devices: the worker walks the open outputs, and long sends and buffers
// handed back find their device, without allocating or freeing on those threads, however the
// lists change meanwhile.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/mm/Midi.h"
#include "platform/mm/VirtualMidi.h"
#include "tests/support/RealTimeCounts.h"
#include "tests/support/WaitUntil.h"

namespace {

struct Done {
    std::atomic<long> count{0};
    std::atomic<std::thread::id> thread{};
};

void CALLBACK OnDone(HMIDIOUT, UINT message, DWORD_PTR instance, DWORD_PTR, DWORD_PTR) {
    if (message != MOM_DONE) return;
    auto* done = reinterpret_cast<Done*>(instance);
    done->thread.store(std::this_thread::get_id());
    done->count.fetch_add(1);
}

// The counts that tell a copy or a release on the calling thread; the long send and the worker's
// pass over an output take that output's own lock, which these calls leave as it was.
talvotest::RealTimeCounts AllocationsAndFrees(talvotest::RealTimeCounts c) {
    c.blocking = 0;
    c.firstBlocking.clear();
    c.futexWaits = 0;
    return c;
}

constexpr int kOthers = 40;

class DeviceListsTest : public ::testing::Test {
protected:
    void SetUp() override {
        TalvoMidiSetup setup;
        for (int i = 0; i <= kOthers; ++i) {
            TalvoMidiOutDesc out;
            out.name = u"Out " + std::u16string(1, char16_t(u'A' + i));
            out.loopbackInput = -1;
            setup.outputs.push_back(out);
        }
        for (int i = 0; i < 2; ++i) {
            TalvoMidiInDesc in;
            in.name = i ? u"In B" : u"In A";
            setup.inputs.push_back(in);
        }
        ASSERT_EQ(TalvoMidiSetupVirtual(setup), MMSYSERR_NOERROR);
        ASSERT_EQ(midiOutOpen(&probe, 0, reinterpret_cast<DWORD_PTR>(OnDone), reinterpret_cast<DWORD_PTR>(&done),
                              CALLBACK_FUNCTION),
                  MMSYSERR_NOERROR);
        header.lpData = reinterpret_cast<LPSTR>(sysex);
        header.dwBufferLength = sizeof sysex;
        ASSERT_EQ(midiOutPrepareHeader(probe, &header, sizeof header), MMSYSERR_NOERROR);
    }
    void TearDown() override {
        for (HMIDIOUT out : others) EXPECT_EQ(midiOutClose(out), MMSYSERR_NOERROR);
        EXPECT_EQ(midiOutClose(probe), MMSYSERR_NOERROR);
        EXPECT_EQ(TalvoMidiSetupVirtual(TalvoMidiDefaultSetup()), MMSYSERR_NOERROR);
    }

    // A long buffer on the probe, back through the worker: a pass over the list as it is now.
    bool RoundTrip() {
        const long before = done.count.load();
        if (midiOutLongMsg(probe, &header, sizeof header) != MMSYSERR_NOERROR) return false;
        return talvotest::WaitUntil([&] { return done.count.load() > before; });
    }

    Done done;
    HMIDIOUT probe = nullptr;
    std::vector<HMIDIOUT> others;
    MIDIHDR header{};
    BYTE sysex[6] = {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7};
};

// Outputs opened one after another (the list the worker walks grows past any room it kept) and
// closed again, the worker passing over each version: it neither copies the list nor lets go of
// the last hold on an output closed under it.
TEST_F(DeviceListsTest, TheOutputWorkerWalksAGrowingAndShrinkingListWithoutAllocatingOrFreeing) {
    talvotest::CountingPause pause;
    ASSERT_TRUE(RoundTrip());  // the warm-up, and the worker's id
    talvotest::CountAllocationsOfThread(done.thread.load());
    bool passed = true;
    const talvotest::RealTimeCounts counts = talvotest::CountWhile([&] {
        for (UINT i = 1; i <= kOthers && passed; ++i) {
            HMIDIOUT out = nullptr;
            passed = midiOutOpen(&out, i, 0, 0, CALLBACK_NULL) == MMSYSERR_NOERROR && RoundTrip();
            if (out) others.push_back(out);
        }
        while (passed && !others.empty()) {
            passed = midiOutClose(others.back()) == MMSYSERR_NOERROR;
            others.pop_back();
            passed = passed && RoundTrip();
        }
        return passed;
    });
    talvotest::CountAllocationsOfThread(std::thread::id());
    EXPECT_TRUE(counts.ran);
    EXPECT_EQ(AllocationsAndFrees(counts), talvotest::RealTimeCounts{}) << counts;
}

// A counted thread sends long buffers and hands an input buffer back to whichever output and
// input are current, while the other side keeps replacing both with new ones and closing the old
// (the calls then meet a device being closed under them, or its handle refused): nothing is
// allocated or freed on the calling thread, and no call touches a device after it went.
TEST_F(DeviceListsTest, LongSendsAndBuffersHandedBackWhileTheirDevicesAreClosedHoldNothing) {
    std::atomic<HMIDIOUT> currentOut{nullptr};
    std::atomic<HMIDIIN> currentIn{nullptr};
    HMIDIOUT out = nullptr;
    HMIDIIN in = nullptr;
    ASSERT_EQ(midiOutOpen(&out, 1, reinterpret_cast<DWORD_PTR>(OnDone), reinterpret_cast<DWORD_PTR>(&done),
                          CALLBACK_FUNCTION),
              MMSYSERR_NOERROR);
    ASSERT_EQ(midiInOpen(&in, 0, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
    currentOut = out;
    currentIn = in;
    char inData[64] = {};
    MIDIHDR inHeader{};
    inHeader.lpData = inData;
    inHeader.dwBufferLength = sizeof inData;
    ASSERT_EQ(midiInPrepareHeader(in, &inHeader, sizeof inHeader), MMSYSERR_NOERROR);

    std::atomic<bool> stop{false};
    std::atomic<long> calls{0};
    std::atomic<long> unexpected{0};
    talvotest::RealTimeCounts counts;
    std::thread caller([&] {
        const auto once = [&] {
            const long before = done.count.load();
            const MMRESULT sent = midiOutLongMsg(currentOut.load(), &header, sizeof header);
            if (sent == MMSYSERR_NOERROR) {
                while (done.count.load() == before && !stop.load()) {
                }
            } else if (sent != MMSYSERR_INVALHANDLE) {
                unexpected.fetch_add(1);
            }
            // Handed back as the input thread does once the buffer came back (a reset on the
            // other side returns it): prepared again for the input, then added.
            const HMIDIIN to = currentIn.load();
            MMRESULT added = MIDIERR_STILLPLAYING;
            if (!(__atomic_load_n(&inHeader.dwFlags, __ATOMIC_ACQUIRE) & MHDR_INQUEUE))
                added = midiInUnprepareHeader(to, &inHeader, sizeof inHeader);
            if (added == MMSYSERR_NOERROR) added = midiInPrepareHeader(to, &inHeader, sizeof inHeader);
            if (added == MMSYSERR_NOERROR) added = midiInAddBuffer(to, &inHeader, sizeof inHeader);
            if (added != MMSYSERR_NOERROR && added != MIDIERR_STILLPLAYING && added != MMSYSERR_INVALHANDLE)
                unexpected.fetch_add(1);
            calls.fetch_add(1);
        };
        once();  // the warm-up, uncounted
        talvotest::CountAllocationsOnThisThread(true);
        counts = talvotest::CountWhile([&] {
            while (!stop.load()) once();
            return true;
        });
        talvotest::CountAllocationsOnThisThread(false);
    });
    // Each device is closed once nothing of the caller's is queued in it: a long buffer comes
    // back by itself, an input buffer with a reset.
    const auto closeOut = [&](HMIDIOUT old) {
        return talvotest::WaitUntil([&] { return midiOutClose(old) != MIDIERR_STILLPLAYING; });
    };
    const auto closeIn = [&](HMIDIIN old) {
        return talvotest::WaitUntil([&] {
            midiInReset(old);
            return midiInClose(old) != MIDIERR_STILLPLAYING;
        });
    };
    for (int i = 0; i < 300; ++i) {
        HMIDIOUT nextOut = nullptr;
        HMIDIIN nextIn = nullptr;
        ASSERT_EQ(midiOutOpen(&nextOut, i % 2 ? 1 : 2, reinterpret_cast<DWORD_PTR>(OnDone),
                              reinterpret_cast<DWORD_PTR>(&done), CALLBACK_FUNCTION),
                  MMSYSERR_NOERROR);
        ASSERT_EQ(midiInOpen(&nextIn, i % 2 ? 0 : 1, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
        EXPECT_TRUE(closeOut(currentOut.exchange(nextOut)));
        EXPECT_TRUE(closeIn(currentIn.exchange(nextIn)));
        if (i % 30 == 0)
            for (const long seen = calls.load(); calls.load() == seen;) std::this_thread::yield();
    }
    stop = true;
    caller.join();
    EXPECT_EQ(unexpected.load(), 0);
    EXPECT_EQ(AllocationsAndFrees(counts), talvotest::RealTimeCounts{}) << counts;
    EXPECT_TRUE(closeOut(currentOut.load()));
    EXPECT_TRUE(closeIn(currentIn.load()));
}

}  // namespace
