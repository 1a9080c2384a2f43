/*
 * Formats diagnostic text and hands it to a log client, and measures elapsed time. A CDebugLog is
 * a log source: Connect gives it a counted client, the Report methods write through that client
 * and OnShutdown lets it go. Assertion and verify reports first pass CheckFlood, which offers to
 * turn logging off when too many arrive. The LogClient functions take a client directly and need
 * no source. All message buffers are cut at a fixed length and terminated by hand.
 */
#include "foundation/DebugLog.h"

#include <cstdarg>
#include <cstring>
#include <mutex>
#include <string>

#include "platform/mfc/Wnd.h"
#include "platform/user/Input.h"
#include "platform/user/MessageBox.h"
#include "platform/user/Window.h"
#include "platform/win/Debug.h"
#include "platform/win/Text.h"
#include "platform/win/Time.h"

const IID IID_IOVKLogClientAdvise = {0xE3369462, 0x2F19, 0x43DB, {0xB1, 0xD1, 0xB7, 0x2A, 0xBB, 0xF7, 0xBF, 0xA9}};

CDebugLog g_audioEngineLog;
CDebugLog g_sequencerEngineLog;

namespace {

const size_t kMessageChars = 512;

// Formats an ANSI format into at most 511 characters and hands a copy to Write.
int WriteFormatted(IOVKLogClient* client, LONG category, LONG level, const char* format, va_list args) {
    // The format is widened for the wide printf, where a plain %s means wide text; narrow
    // arguments therefore need %hs.
    std::u16string wideFormat = AnsiToUtf16(format ? format : "");
    WCHAR message[kMessageChars];
    _vsnwprintf(message, kMessageChars - 1, wideFormat.c_str(), args);
    // _vsnwprintf writes no terminator when the text fills the space it was given.
    message[kMessageChars - 1] = 0;
    size_t length = wcslen(message);
    WCHAR* copy = new (std::nothrow) WCHAR[length + 1];
    if (!copy) return 0;
    std::memcpy(copy, message, (length + 1) * sizeof(WCHAR));
    // The copy is freed as soon as Write returns, so the client must not keep the pointer.
    client->Write(category, level, copy);
    delete[] copy;
    return static_cast<int>(length);
}

int PrintfTo(IOVKLogClient* client, LONG category, LONG level, const char* format, va_list args) {
    // The client's filter is asked before any formatting, so disabled messages cost little. Only
    // S_OK counts as enabled; S_FALSE, though a success code, does not.
    if (!client || client->IsEnabled(category, level) != S_OK) return 0;
    return WriteFormatted(client, category, level, format, args);
}

// The main window's attention flash: the application's main window, else the top-level owner of
// this thread's active window (or the foreground one); without a window nothing is flashed.
void FlashMainWindow() {
    CWnd* main = AfxGetMainWnd();
    HWND window = main ? main->GetSafeHwnd() : nullptr;
    if (!window) window = GetActiveWindow();
    if (!window) window = GetForegroundWindow();
    if (!window) return;
    HWND root = GetAncestor(window, GA_ROOTOWNER);
    if (root) window = root;
    FLASHWINFO info{};
    info.cbSize = sizeof info;
    info.hwnd = window;
    info.dwFlags = FLASHW_ALL;
    info.uCount = 8;
    info.dwTimeout = 75;
    FlashWindowEx(&info);
}

}  // namespace

// A new source has no client, so its reports do nothing until Connect. m_quietVerify starts TRUE,
// which also silences ReportVerify and ReportFailure until it is cleared.
CDebugLog::CDebugLog()
    : m_attached(FALSE),
      m_client(nullptr),
      m_sourceCookie(-1),
      m_category(-1),
      m_floodInterval(1000),
      m_floodLimit(5),
      m_lastReportCount(0),
      m_lastFloodCheck(0),
      m_refCount(1),
      m_messageBox(FALSE),
      m_quietVerify(TRUE) {}

STDMETHODIMP CDebugLog::QueryInterface(REFIID riid, void** object) {
    if (!object) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IOVKLogClientAdvise) {
        *object = static_cast<IOVKLogClientAdvise*>(this);
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

// The sources are static: the count never destroys anything.
STDMETHODIMP_(ULONG) CDebugLog::AddRef() { return static_cast<ULONG>(++m_refCount); }
STDMETHODIMP_(ULONG) CDebugLog::Release() { return static_cast<ULONG>(--m_refCount); }

// Stops the client before dropping the reference Connect took. Clearing both members makes a
// second call harmless.
STDMETHODIMP CDebugLog::OnShutdown() {
    if (m_attached && m_client) {
        m_client->Stop();
        m_client->Release();
    }
    m_client = nullptr;
    m_attached = FALSE;
    return S_OK;
}

LONG CDebugLog::Attach(LPCWSTR) { return 0; }

// Replaces the current client; a null client just disconnects. The old reference is released
// before the new one is taken, so the caller must hold its own reference to client during the
// call.
void CDebugLog::Connect(IOVKLogClient* client, LONG sourceCookie, LONG category) {
    OnShutdown();
    if (!client) return;
    client->AddRef();
    m_client = client;
    m_sourceCookie = sourceCookie;
    m_category = category;
    m_attached = TRUE;
}

// Compares the client's report count with the one seen at the last check, at most once per
// interval. With the initial limit of 5, going from 10 to 15 passes and going to 16 asks the user.
// The caller has already checked m_client.
void CDebugLog::CheckFlood() {
    DWORD now = GetTickCount();
    // Unsigned subtraction stays right when the tick count wraps to 0 after about 49.7 days.
    if (now - m_lastFloodCheck <= m_floodInterval) return;
    // Starting from the old count makes a call that leaves it untouched read as no new reports.
    LONG count = m_lastReportCount;
    m_client->GetReportCount(1, &count);
    if (count - m_lastReportCount > m_floodLimit) {
        int answer = MessageBoxW(nullptr,
                                 u"A large number of assertions were logged in a very short time frame.\n"
                                 u"This may indicate an fatal error condition in the application.\n"
                                 u"Do you wish to retry or cancel error logging?",
                                 u"Too many logged assertions", MB_ICONEXCLAMATION | MB_RETRYCANCEL);
        if (answer == IDCANCEL) m_client->DisableReports();
    }
    m_lastFloodCheck = now;
    m_lastReportCount = count;
}

// The format must take file, line, source name and expression, in that order and as %hs, %d, %ls
// and %hs. The parameters come in a different order.
void CDebugLog::WriteReport(const char* format, const char* expression, const char* file, LONG line) {
    WCHAR* name = nullptr;
    // The name is allocated for the caller and freed with CoTaskMemFree, which accepts null. A
    // failed lookup prints an empty name.
    if (FAILED(m_client->GetSourceName(m_sourceCookie, &name))) name = nullptr;
    std::u16string wideFormat = AnsiToUtf16(format);
    WCHAR message[kMessageChars];
    _snwprintf(message, kMessageChars - 1, wideFormat.c_str(), file ? file : "", static_cast<int>(line),
               name ? name : u"", expression ? expression : "");
    message[kMessageChars - 1] = 0;
    CoTaskMemFree(name);
    m_client->Write(m_category, 1, message);
}

void CDebugLog::ReportAssertion(const char* expression, const char* file, LONG line) {
    if (!m_client) return;
    // Checked before writing, so the user can turn logging off before this report goes out.
    CheckFlood();
    WriteReport("%hs(%d)['%ls']: Assertion '%hs' failed.\r\n", expression, file, line);
    if (!m_messageBox) FlashMainWindow();
}

void CDebugLog::ReportVerify(const char* expression, const char* file, LONG line) {
    if (!m_client || m_quietVerify) return;
    CheckFlood();
    // The same format serves the wide printf in WriteReport and the narrow one below; %hs and %ls
    // fix each argument's width in both.
    const char* format = "%hs(%d)['%ls']: Verify '%hs' failed.\r\n";
    WriteReport(format, expression, file, line);
    if (m_messageBox) {
        WCHAR* name = nullptr;
        if (FAILED(m_client->GetSourceName(m_sourceCookie, &name))) name = nullptr;
        // The box shows at most 255 characters, fewer than the log line may hold.
        char text[256];
        _snprintf(text, sizeof text - 1, format, file ? file : "", static_cast<int>(line), name ? name : u"",
                  expression ? expression : "");
        text[sizeof text - 1] = 0;
        CoTaskMemFree(name);
        MessageBoxW(nullptr, AnsiToUtf16(text).c_str(), u"VERIFY failed!", MB_TASKMODAL | MB_ICONEXCLAMATION);
    } else {
        FlashMainWindow();
    }
}

// Only writes the line: no flood check, no message box and no flash.
void CDebugLog::ReportFailure(const char* expression, const char* file, LONG line) {
    if (!m_client || m_quietVerify) return;
    WriteReport("%hs(%d)['%ls']: '%hs' failed.\r\n", expression, file, line);
}

// Passes the text on without formatting it or asking IsEnabled. Null text is written as an empty
// string, and a null client counts as success.
HRESULT LogClientWrite(IOVKLogClient* client, LPCWSTR text, LONG level) {
    if (!client) return 0;
    size_t length = text ? wcslen(text) : 0;
    WCHAR* copy = new (std::nothrow) WCHAR[length + 1];
    if (!copy) return E_OUTOFMEMORY;
    if (length) std::memcpy(copy, text, length * sizeof(WCHAR));
    copy[length] = 0;
    HRESULT hr = client->WriteText(copy, level);
    delete[] copy;
    return hr;
}

int LogClientPrintf(IOVKLogClient* client, LONG level, const char* format, ...) {
    if (!client) return 0;
    va_list args;
    va_start(args, format);
    int n = PrintfTo(client, 0, level, format, args);
    va_end(args);
    return n;
}

void LogAbsentOnce(std::atomic<bool>& logged, const CDebugLog& source, const char* line) {
    // The exchange lets a single caller through even when several threads arrive together. The
    // flag is set even if there is no client or the level is disabled, so the line is not tried
    // again later. Passing line as an argument keeps its percent signs literal.
    if (!logged.exchange(true, std::memory_order_acq_rel)) LogClientPrintf(source.GetClient(), 1, "%hs", line);
}

int LogClientPrintfCategory(IOVKLogClient* client, LONG category, LONG level, const char* format, ...) {
    if (!client) return 0;
    va_list args;
    va_start(args, format);
    int n = PrintfTo(client, category, level, format, args);
    va_end(args);
    return n;
}

// Timing starts here, at the end of construction.
CStopwatch::CStopwatch(LPCWSTR name, double thresholdSeconds, BOOL enabled)
    : m_name(name), m_threshold(thresholdSeconds), m_enabled(enabled != FALSE), m_start(0), m_stop(0), m_frequency(0) {
    LARGE_INTEGER value;
    QueryPerformanceFrequency(&value);
    m_frequency = value.QuadPart;
    QueryPerformanceCounter(&value);
    m_start = value.QuadPart;
}

// Measures from construction, and a further call measures from there again. With a threshold of
// 0.5, a run of 0.4 seconds prints nothing and one of exactly 0.5 is printed.
void CStopwatch::Stop() {
    LARGE_INTEGER value;
    QueryPerformanceCounter(&value);
    m_stop = value.QuadPart;
    if (m_frequency <= 0) return;
    double elapsed = static_cast<double>(m_stop - m_start) / static_cast<double>(m_frequency);
    if (elapsed >= m_threshold && m_enabled) {
        WCHAR text[kMessageChars];
        _snwprintf(text, kMessageChars - 1, u"%s Took %.8f Sec\n", m_name ? m_name : u"", elapsed);
        text[kMessageChars - 1] = 0;
        OutputDebugStringW(text);
    }
}

LONGLONG GetPerfMilliseconds() {
    // The counter's own milliseconds, with no start of our own: a start taken at the first call
    // made 0 a real reading (colliding with the 0 callers store for "none yet") and left these
    // values apart from the tick count's, which other writers of the same fields use.
    static const LONGLONG frequency = [] {
        LARGE_INTEGER value;
        QueryPerformanceFrequency(&value);
        return value.QuadPart;
    }();
    if (frequency <= 0) return 0;
    LARGE_INTEGER now;
    // For a 10 MHz counter at 25000123 the result is 2000 + 500 = 2500; the part below a
    // millisecond is dropped.
    QueryPerformanceCounter(&now);
    // Whole seconds apart from the rest: exact, and no product that could overflow.
    return now.QuadPart / frequency * 1000 + now.QuadPart % frequency * 1000 / frequency;
}
