// An engine thread says in the sequencer's log what scheduling it really got.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/DebugLog.h"
#include "model/SeqEngineThread.h"
#include "platform/com/Unknown.h"
#include "platform/win/Errors.h"
#include "platform/win/Thread.h"
#include "tests/support/LogLines.h"

namespace {

// The thread body returns at once: the test needs the thread only to start and report itself.
DWORD Quit(CSeqEngineThread*, void*) { return 0; }

TEST(SeqEngineThreadLog, StartSaysWhatSchedulingTheThreadGot) {
    talvotest::LogLines client;
    // Connected before Start, so the client is already listening when the thread writes its single
    // line.
    g_sequencerEngineLog.Connect(&client, 1, 0);
    CSeqEngineThread thread;
    ASSERT_TRUE(thread.Start(&Quit, nullptr, THREAD_PRIORITY_TIME_CRITICAL));
    thread.Stop();
    g_sequencerEngineLog.OnShutdown();
    ASSERT_EQ(client.lines.size(), 1u);
    const std::u16string& line = client.lines[0];
    // rfind with position 0 can match only at the very start, so this is a prefix test; what
    // follows SCHED_ is left open.
    EXPECT_EQ(line.rfind(u"engine thread: SCHED_", 0), 0u) << std::string(line.begin(), line.end());
}

}  // namespace
