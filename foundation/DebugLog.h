// Diagnostic channel: named log sources that hand text to an external log service, assertion
// and verify reports with a guard against report floods, and a stopwatch. A source without a
// client costs one pointer test per call.
#pragma once

#include <atomic>

#include "platform/com/Unknown.h"

// The external log service's client (the service is not part of the program).
struct IOVKLogClient : public IUnknown {
    // S_OK when output at that category and level is wanted.
    STDMETHOD(IsEnabled)(LONG category, LONG level) PURE;
    // *name is a CoTaskMem string the caller frees.
    STDMETHOD(GetSourceName)(LONG cookie, WCHAR** name) PURE;
    STDMETHOD(Write)(LONG category, LONG level, const WCHAR* text) PURE;
    STDMETHOD(WriteText)(const WCHAR* text, LONG level) PURE;
    STDMETHOD(GetReportCount)(LONG kind, LONG* count) PURE;
    STDMETHOD(DisableReports)() PURE;
    STDMETHOD(Stop)() PURE;
};

// {E3369462-2F19-43DB-B1D1-B72ABBF7BFA9}
extern const IID IID_IOVKLogClientAdvise;

struct IOVKLogClientAdvise : public IUnknown {
    STDMETHOD(OnShutdown)() PURE;
};

class CDebugLog : public IOVKLogClientAdvise {
public:
    CDebugLog();
    CDebugLog(const CDebugLog&) = delete;
    CDebugLog& operator=(const CDebugLog&) = delete;

    STDMETHOD(QueryInterface)(REFIID riid, void** object) override;
    STDMETHOD_(ULONG, AddRef)() override;
    STDMETHOD_(ULONG, Release)() override;
    STDMETHOD(OnShutdown)() override;

    // No log service is part of this program: attaching does nothing.
    LONG Attach(LPCWSTR sourceName);
    // Connects the source to a client directly (tests, or a log sink of our own). The source
    // holds a reference until OnShutdown.
    void Connect(IOVKLogClient* client, LONG sourceCookie, LONG category);

    IOVKLogClient* GetClient() const { return m_client; }

    void ReportAssertion(const char* expression, const char* file, LONG line);
    void ReportVerify(const char* expression, const char* file, LONG line);
    void ReportFailure(const char* expression, const char* file, LONG line);

    void SetMessageBoxMode(BOOL on) { m_messageBox = on; }
    void SetQuietVerify(BOOL on) { m_quietVerify = on; }

private:
    void CheckFlood();
    // Formats the report line for this source (the expression, file and line go in).
    void WriteReport(const char* format, const char* expression, const char* file, LONG line);

    BOOL m_attached;
    IOVKLogClient* m_client;
    LONG m_sourceCookie;
    LONG m_category;
    DWORD m_floodInterval;
    LONG m_floodLimit;
    LONG m_lastReportCount;
    DWORD m_lastFloodCheck;
    LONG m_refCount;
    BOOL m_messageBox;
    BOOL m_quietVerify;
};

// The program's two sources: the audio engine's ("AudioEngine") and the sequencer's
// ("SequencerEngine").
extern CDebugLog g_audioEngineLog;
extern CDebugLog g_sequencerEngineLog;

// WriteText with a copy of text; 0 for a null client.
HRESULT LogClientWrite(IOVKLogClient* client, LPCWSTR text, LONG level);
// Write(0 or category, level, text) when the client wants that level. The format is ANSI text;
// the message is cut to 511 characters. Returns the length written, 0 when nothing was written.
int LogClientPrintf(IOVKLogClient* client, LONG level, const char* format, ...);
int LogClientPrintfCategory(IOVKLogClient* client, LONG category, LONG level, const char* format, ...);
// What an absent service (one the program has not built) says: the line goes to the source's log
// at level 1 the first time the flag is found clear, and never again for that flag.
void LogAbsentOnce(std::atomic<bool>& logged, const CDebugLog& source, const char* line);

class CStopwatch {
public:
    CStopwatch(LPCWSTR name, double thresholdSeconds, BOOL enabled);
    // Sends "<name> Took <seconds> Sec" to the debugger output when at least the threshold
    // elapsed and the stopwatch is enabled.
    void Stop();

private:
    LPCWSTR m_name;
    double m_threshold;
    bool m_enabled;
    LONGLONG m_start;
    LONGLONG m_stop;
    LONGLONG m_frequency;
};

// Milliseconds of the performance counter: the clock GetTickCount64 reads, so that values from
// either compare (0 is never a reading once the machine has run a millisecond).
LONGLONG GetPerfMilliseconds();
