// The engine's opened outputs: port numbers wrap onto them, and the play thread reads whole lists
// without allocating or waiting while the editing thread opens and closes outputs.
#include "seqengine/OpenMidiOutputs.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "tests/seqengine/KeptMidiOut.h"
#include "tests/support/RealTimeCounts.h"

namespace {

TEST(OpenMidiOutputs, PortsPastTheOpenedOutputsWrapOntoThem) {
    COpenMidiOutputs open;
    KeptMidiOut d[3];
    EXPECT_EQ(open.GetCount(), 0);
    EXPECT_EQ(open.GetAt(0), nullptr);
    EXPECT_EQ(open.IndexOf(&d[0]), -1);
    for (KeptMidiOut& o : d) open.Append(&o);
    EXPECT_EQ(open.GetCount(), 3);
    EXPECT_EQ(open.GetAt(2), &d[2]);
    EXPECT_EQ(open.GetAt(4), &d[1]);
    EXPECT_EQ(open.GetAt(-1), nullptr);
    EXPECT_EQ(open.IndexOf(&d[2]), 2);
    EXPECT_EQ(open.IndexOf(nullptr), -1);
    open.Clear();
    EXPECT_EQ(open.GetCount(), 0);
    EXPECT_EQ(open.GetAt(1), nullptr);
}

// The lists a reader can meet are [], [0], [0 1], [0 1 2]: port 0 is output 0 or none, port 2 is
// output 0 (wrapped) or 2 or none; and the reader's side neither allocates nor waits.
TEST(OpenMidiOutputs, AReaderSeesWholeListsWhileTheEditingThreadOpensAndClosesOutputs) {
    COpenMidiOutputs open;
    KeptMidiOut d[3];
    std::atomic<bool> stop{false};
    std::atomic<long> reads{0};
    std::atomic<long> wrong{0};
    talvotest::RealTimeCounts counts;
    std::thread reader([&] {
        talvotest::CountAllocationsOnThisThread(true);
        counts = talvotest::CountWhile([&] {
            while (!stop.load(std::memory_order_relaxed)) {
                const int n = open.GetCount();
                CMidiOutDev* first = open.GetAt(0);
                CMidiOutDev* third = open.GetAt(2);
                if (n < 0 || n > 3 || (first && first != &d[0]) || (third && third != &d[0] && third != &d[2]))
                    wrong.fetch_add(1);
                reads.fetch_add(1, std::memory_order_relaxed);
            }
            return true;
        });
        talvotest::CountAllocationsOnThisThread(false);
    });
    for (int edit = 0; edit < 2000 || reads.load() < 10000; ++edit) {
        open.Clear();
        for (KeptMidiOut& o : d) open.Append(&o);
    }
    stop = true;
    reader.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(counts, talvotest::RealTimeCounts{}) << counts.Describe();
    EXPECT_EQ(open.GetCount(), 3);
}

}  // namespace
