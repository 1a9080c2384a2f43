// An engine thread says in the sequencer's log what scheduling it really got.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/DebugLog.h"
#include "model/SeqEngineThread.h"
#include "platform/com/Unknown.h"
#include "platform/win/Errors.h"
#include "platform/win/Thread.h"

namespace {

class LineClient : public IOVKLogClient {
public:
    STDMETHOD(QueryInterface)(REFIID, void** object) override {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHOD_(ULONG, AddRef)() override { return 2; }
    STDMETHOD_(ULONG, Release)() override { return 1; }
    STDMETHOD(IsEnabled)(LONG, LONG) override { return S_OK; }
    STDMETHOD(GetSourceName)(LONG, WCHAR** name) override {
        *name = nullptr;
        return E_NOTIMPL;
    }
    STDMETHOD(Write)(LONG, LONG, const WCHAR* text) override {
        lines.emplace_back(text);
        return S_OK;
    }
    STDMETHOD(WriteText)(const WCHAR* text, LONG) override {
        lines.emplace_back(text);
        return S_OK;
    }
    STDMETHOD(GetReportCount)(LONG, LONG* count) override {
        *count = 0;
        return S_OK;
    }
    STDMETHOD(DisableReports)() override { return S_OK; }
    STDMETHOD(Stop)() override { return S_OK; }

    std::vector<std::u16string> lines;
};

DWORD Quit(CSeqEngineThread*, void*) { return 0; }

TEST(SeqEngineThreadLog, StartSaysWhatSchedulingTheThreadGot) {
    LineClient client;
    g_sequencerEngineLog.Connect(&client, 1, 0);
    CSeqEngineThread thread;
    ASSERT_TRUE(thread.Start(&Quit, nullptr, THREAD_PRIORITY_TIME_CRITICAL));
    thread.Stop();
    g_sequencerEngineLog.OnShutdown();
    ASSERT_EQ(client.lines.size(), 1u);
    const std::u16string& line = client.lines[0];
    EXPECT_EQ(line.rfind(u"engine thread: SCHED_", 0), 0u) << std::string(line.begin(), line.end());
}

}  // namespace
