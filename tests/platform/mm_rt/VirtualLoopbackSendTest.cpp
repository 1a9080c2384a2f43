// A real-time thread sends to a virtual output that loops back into a started input while another
// thread keeps opening and closing the other virtual devices, plugging new ones in and setting the
// output's volume: the sender takes no lock, allocates nothing, and every message reaches the
// input in order.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "platform/mm/MidiBackend.h"
#include "platform/mm/VirtualMidi.h"
#include "tests/support/RealTimeCounts.h"
#include "tests/support/WaitUntil.h"

namespace {

using talvo::mm::InputKind;
using talvo::mm::MidiInPort;
using talvo::mm::MidiInSink;
using talvo::mm::MidiOutPort;

// Keeps what arrives in room reserved before the sender runs; only the sender's thread writes.
struct Heard final : MidiInSink {
    std::vector<DWORD> messages = std::vector<DWORD>(400000);
    std::atomic<size_t> count{0};
    std::atomic<long> overflow{0};
    void Arrive(ULONGLONG, InputKind, const BYTE* data, size_t size) override {
        const size_t at = count.load(std::memory_order_relaxed);
        if (at == messages.size() || size != 3) {
            overflow.fetch_add(1);
            return;
        }
        messages[at] = DWORD(data[0]) | DWORD(data[1]) << 8 | DWORD(data[2]) << 16;
        count.store(at + 1, std::memory_order_release);
    }
};

DWORD Message(size_t i) { return 0xB0u | DWORD(i % 16) | DWORD(i / 16 % 128) << 8 | DWORD(i / 2048 % 128) << 16; }

TEST(VirtualLoopbackSendTest, SendsIntoAStartedInputTakeNoLockWhileOtherDevicesOpenAndClose) {
    std::unique_ptr<talvo::mm::MidiBackend> devices = talvo::mm::MakeVirtualBackendWith(TalvoMidiDefaultSetup());
    std::unique_ptr<MidiOutPort> out;
    std::unique_ptr<MidiInPort> in;
    Heard heard;
    ASSERT_EQ(devices->OpenOut(0, out), MMSYSERR_NOERROR);
    ASSERT_EQ(devices->OpenIn(0, &heard, in), MMSYSERR_NOERROR);
    in->Start(0);

    constexpr size_t kWarmUp = 200;
    constexpr size_t kAtLeast = 100000;
    constexpr long kRounds = 300;  // of the other thread, while the sender is counted
    std::atomic<bool> warm{false};
    std::atomic<bool> go{false};
    std::atomic<bool> stop{false};
    std::atomic<long> rounds{0};
    std::atomic<long> failures{0};
    std::atomic<size_t> sent{0};
    std::atomic<UINT> added{0};
    std::thread sender([&] {
        const auto send = [&](size_t i) {
            const DWORD m = Message(i);
            const BYTE bytes[3] = {BYTE(m), BYTE(m >> 8), BYTE(m >> 16)};
            if (out->Send(bytes, 3, false) != MMSYSERR_NOERROR) failures.fetch_add(1);
        };
        size_t i = 0;
        for (; i < kWarmUp; ++i) send(i);
        warm.store(true);
        while (!go.load()) {
        }
        talvotest::CountAllocationsOnThisThread(true);
        for (; i < kAtLeast || rounds.load() < kRounds; ++i) send(i);
        talvotest::CountAllocationsOnThisThread(false);
        sent.store(i);
    });
    // Opens and closes output 1 and input 1 (started and stopped between), and sets output 0's volume.
    std::thread churn([&] {
        Heard other;
        for (long r = 0; !stop.load(); ++r) {
            std::unique_ptr<MidiOutPort> o;
            std::unique_ptr<MidiInPort> i;
            other.count.store(0);
            if (devices->OpenOut(1, o) != MMSYSERR_NOERROR || devices->OpenIn(1, &other, i) != MMSYSERR_NOERROR)
                failures.fetch_add(1);
            if (i) i->Start(0);
            const BYTE note[3] = {0x91, 0x3C, 0x40};
            if (o) o->Send(note, 3, false);
            if (other.count.load() != 1) failures.fetch_add(1);
            if (i) i->Stop();
            if (out->SetVolume(DWORD(r) * 0x10001u) != MMSYSERR_NOERROR) failures.fetch_add(1);
            DWORD volume = 0;
            if (out->GetVolume(&volume) != MMSYSERR_NOERROR || volume != DWORD(r) * 0x10001u) failures.fetch_add(1);
            // Devices plugged in: the list the sender reads is swapped under it.
            if (r % 4 == 0) {
                TalvoMidiOutDesc plugged;
                plugged.name = u"Plugged";
                if (TalvoMidiAddVirtualOutput(plugged) != MMSYSERR_NOERROR ||
                    TalvoMidiAddVirtualInput(TalvoMidiInDesc{u"Plugged"}) != MMSYSERR_NOERROR)
                    failures.fetch_add(1);
                added.fetch_add(1);
            }
            rounds.store(r + 1);
        }
    });
    ASSERT_TRUE(talvotest::WaitUntil([&] { return warm.load(); }));

    talvotest::CountingPause pause;
    const talvotest::RealTimeCounts counts = talvotest::CountWhile([&] {
        rounds.store(0);
        go.store(true);
        sender.join();
        return true;
    });
    stop.store(true);
    churn.join();
    EXPECT_EQ(counts, talvotest::RealTimeCounts{}) << counts;
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(devices->OutCount(), 2 + added.load());
    EXPECT_EQ(devices->InCount(), 2 + added.load());
    EXPECT_EQ(heard.overflow.load(), 0);
    ASSERT_EQ(heard.count.load(), sent.load());
    for (size_t i = 0; i < sent.load(); ++i) ASSERT_EQ(heard.messages[i], Message(i)) << "message " << i;
    in->Stop();
}

}  // namespace
