/*
 * Tries a list of sample formats on the inputs in use and stores how many frames the driver hands
 * over at a time. RunWaveProfiler asks the user, opens the log and the progress window, and lets a
 * CProfilerRun walk the input rows. For each driver entry the run fills a working copy with
 * measured sizes and hands it back to the configuration at the end, so an abort in the middle
 * leaves that entry's stored values alone. Everything happens on the calling thread: the dialog's
 * methods pump the message queue between probes, and that is where a Cancel is noticed. The probes
 * overwrite the device set's rate and bit depth, which are put back after the run.
 */
#include "audio/engine/WaveProfiler.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>

#include "audio/engine/Config.h"
#include "audio/engine/WaveDev.h"
#include "audio/engine/WaveDevSet.h"
#include "audio/engine/drivers/WaveCore.h"
#include "platform/mm/WaveFormat.h"
#include "platform/user/Controls.h"
#include "platform/user/Dialog.h"
#include "platform/user/Display.h"
#include "platform/user/Message.h"
#include "platform/user/MessageBox.h"
#include "platform/user/ResourceImage.h"
#include "platform/user/Window.h"
#include "platform/user/WindowMessages.h"
#include "platform/win/File.h"
#include "platform/win/Profile.h"
#include "platform/win/Registry.h"
#include "platform/win/Resource.h"
#include "platform/win/Sync.h"
#include "platform/win/Text.h"
#include "platform/win/Thread.h"

namespace {

// Divisible by the frame size of each probed format, so the buffer holds whole frames: 6-byte
// frames (packed 24-bit stereo) give 10752, 8-byte frames 8064.
constexpr LONG kProbeBytes = 64512;

// An id without a string gives an empty text, and a text is cut at 255 characters.
std::u16string ProfilerString(UINT id) {
    WCHAR text[256] = {};
    const int n = LoadStringW(AfxGetResourceHandle(), id, text, 256);
    return n > 0 ? std::u16string(text, size_t(n)) : std::u16string();
}

// Joins a message that is split over consecutive string ids, last included; an id without a string
// adds nothing.
std::u16string ProfilerStrings(UINT first, UINT last) {
    std::u16string s;
    for (UINT id = first; id <= last; ++id) s += ProfilerString(id);
    return s;
}

// Maps byte by byte, which is right for ASCII such as the rate lines but not for UTF-8. The cast
// keeps bytes above 0x7F from being sign-extended.
std::u16string Widen(const char* text) {
    std::u16string s;
    for (const char* p = text; *p; ++p) s += char16_t(static_cast<unsigned char>(*p));
    return s;
}

bool IsHeadlessDisplay() { return std::strcmp(Display().Name(), "headless") == 0; }

// One run's state: the log file, the counters and the entry being measured.
class CProfilerRun {
public:
    // The log handle is borrowed: RunWaveProfiler closes it after the last LogText.
    CProfilerRun(CConfig& config, CWaveDevSet& set, CWaveCore& core, CWaveProfilerDialog& dialog, HANDLE log)
        : m_config(config), m_set(set), m_core(core), m_dialog(dialog), m_log(log),
          m_model(set.Driver().Model()) {}

    // Every active input row, each driver entry once; ends early at an abort or an error.
    void ProfileAll();
    // 0 when nothing failed, a count of failures above 0, or -1 after the user's abort.
    LONG Errors() const { return m_errors; }
    // The attribute counts the hidden this as argument 1, so the format is 2 and the values start
    // at 3.
    void Log(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void LogText(const std::u16string& text);

private:
    // Returns 0 to end the whole run and 1 to go on with the next row, also when the device was
    // skipped.
    int ProfileDriverEntry(LONG row, const DriverEntry& entry, const std::u16string& deviceName);
    // Sets *opened once a probe opens and leaves it alone otherwise, so the caller must clear it
    // first. Returns 0 on an abort or a failed buffer allocation.
    int MeasureInputFormats(LONG row, BOOL* opened);
    // False means just that the output buffer could not be allocated. An output that is absent or
    // does not open leaves *size as it was.
    bool MeasureOutput(const WAVEFORMATEXTENSIBLE& format, LONG inputEntry, LONG* size);
    // Every core offers its inputs as stereo devices (a kernel-streaming or ASIO pair opens the
    // card's multi-channel pin or channels itself), so the device passes are stereo.
    LONG DeviceChannels() const { return 2; }

    CConfig& m_config;
    CWaveDevSet& m_set;
    CWaveCore& m_core;
    CWaveProfilerDialog& m_dialog;
    HANDLE m_log;
    int m_model;
    LONG m_warnings = 0;
    LONG m_errors = 0;
    // Packing mode of the last probe above 16 bits that opened; starts at 0 for each entry.
    LONG m_packing = 0;
    // The entry being measured; it goes back to the configuration after all its rates are done.
    DriverEntry m_working;
};

void CProfilerRun::Log(const char* format, ...) {
    char text[512];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    // vsnprintf returns the length the whole text would have had, so a 600-character line gives
    // 600 while the buffer holds 511; the minimum below keeps the write inside it.
    if (n <= 0 || m_log == INVALID_HANDLE_VALUE) return;
    DWORD written = 0;
    WriteFile(m_log, text, DWORD(std::min<int>(n, int(sizeof text) - 1)), &written, nullptr);
    // Flushed line by line, so the log shows how far a run came even if a driver takes the process
    // down.
    FlushFileBuffers(m_log);
}

// Names and resource texts go to the log in the ANSI code page.
void CProfilerRun::LogText(const std::u16string& text) {
    if (text.empty() || m_log == INVALID_HANDLE_VALUE) return;
    // The first call asks for the size, the second converts. The length is passed explicitly, so
    // no terminating zero is counted or written to the log.
    const int n = WideCharToMultiByte(CP_ACP, 0, text.c_str(), int(text.size()), nullptr, 0, nullptr, nullptr);
    if (n <= 0) return;
    std::string bytes(size_t(n), '\0');
    WideCharToMultiByte(CP_ACP, 0, text.c_str(), int(text.size()), bytes.data(), n, nullptr, nullptr);
    DWORD written = 0;
    WriteFile(m_log, bytes.data(), DWORD(bytes.size()), &written, nullptr);
    FlushFileBuffers(m_log);
}

// Several rows can share one entry, and the first of them does the measuring. A failed caps query
// ends the run here, but entries finished before it keep their new values.
void CProfilerRun::ProfileAll() {
    std::set<LONG> done;
    const LONG rows = m_config.GetActiveInputCount();
    for (LONG row = 0; row < rows; ++row) {
        const LONG index = m_config.GetActiveInputEntry(row);  // 0 for a row of no entry
        if (!done.insert(index).second) continue;  // that entry was measured through another input
        if (index >= LONG(m_config.Entries().size())) continue;
        DriverDeviceCaps caps;
        const DWORD r = m_core.GetInputCaps(m_config.GetActiveInputDevice(row), &caps);
        if (r != 0) {
            Log("Error %u getting waveIn caps\r\n", unsigned(r));
            ++m_errors;
            return;
        }
        const DriverEntry entry = m_config.Entries()[size_t(index)];
        LogText(u"\r\n[" + entry.sectionName + u"]\r\nName=" + caps.name + u"\r\n");
        if (!ProfileDriverEntry(row, entry, caps.name)) return;
    }
}

// Loads the entry, measures it, fills the gaps and stores it. The two early returns come before
// the store, so an abort or a device that opened in no format changes nothing in the settings.
int CProfilerRun::ProfileDriverEntry(LONG row, const DriverEntry& entry, const std::u16string& deviceName) {
    ShowWindow(m_dialog.GetWindow(), SW_SHOW);
    m_dialog.BeginDevice(entry.sectionName.c_str());
    m_working = DriverEntry{};
    m_working.sectionName = entry.sectionName;
    m_working.displayName = entry.displayName;
    m_config.ExchangeDriverEntry(m_working, FALSE);
    // Old sizes are cleared so that a 0 after the passes marks a format without a measurement.
    for (auto& record : m_working.dma) record.second.dmaFrames = 0;
    BOOL opened = FALSE;
    if (!MeasureInputFormats(row, &opened)) return 0;
    if (!opened) {
        Log("\r\n--- Skipping device since it couldn't be opened for any known format ---\r\n");
        return 1;
    }
    // Formats without a measurement take the largest size found: 480, 1024 and 0 become 480, 1024
    // and 1024.
    LONG largest = 0;
    for (const auto& record : m_working.dma) largest = std::max(largest, record.second.dmaFrames);
    for (auto& record : m_working.dma)
        if (record.second.dmaFrames == 0) record.second.dmaFrames = largest;
    // With ASIO the driver's own buffer sizes stand in the entry: nothing is written there.
    if (m_model != kDriverModelASIO) {
        LogText(u"\r\n--- Write to " + std::u16string(m_config.GetPath()) + u" ---\r\n");
        WritePrivateProfileStringW(m_working.sectionName.c_str(), u"Name", deviceName.c_str(), m_config.GetPath());
    }
    m_working.packingMode = m_packing;
    m_config.ExchangeDriverEntry(m_working, TRUE);
    return 1;
}

// Runs each rate through the channel passes and the four probes: open, record into one buffer,
// measure, close. A failed open or start moves on to the next probe, while an abort or a failed
// allocation ends the run.
int CProfilerRun::MeasureInputFormats(LONG row, BOOL* opened) {
    static const struct {
        LONG bits;
        LONG bytes;
    } kProbes[4] = {{16, 2}, {24, 3}, {24, 4}, {32, 4}};
    CWaveInDev input;
    input.m_driver = &m_set.Driver();
    if (FAILED(input.CreateHandle(1, 0, kProbeBytes)) || !input.m_handle) {
        Log("Failed allocating waveIn memory\r\n");
        ++m_errors;
        return 0;
    }
    DriverStreamHandle* h = input.m_handle;
    h->trace = m_config.m_traceISR;
    const LONG device = m_config.GetActiveInputDevice(row);
    const LONG inputEntry = m_config.GetActiveInputEntry(row);
    const bool mme = m_model == kDriverModelMME;
    // The stereo pass runs twice; both write to the same records, so a later result replaces the
    // earlier one.
    const LONG passes[3] = {1, DeviceChannels(), DeviceChannels()};
    m_packing = 0;
    for (LONG rate : m_config.SampleRates()) {
        m_dialog.ShowRate(rate);
        BOOL anyOpened = FALSE;
        for (LONG channels : passes) {
            for (const auto& probe : kProbes) {
                // Tick pumps the messages, so a Cancel takes effect between two probes and does
                // not interrupt one under way. The -1 replaces any errors counted so far, which
                // makes the run end as aborted.
                if (!m_dialog.Tick()) {
                    Log("Aborted by user\r\n");
                    m_errors = -1;
                    return 0;  // the device object releases its buffer
                }
                WAVEFORMATEXTENSIBLE& x = h->format;
                std::memset(&x, 0, sizeof x);
                WAVEFORMATEX& f = x.Format;
                f.nChannels = WORD(channels);
                f.nSamplesPerSec = DWORD(rate);
                LONG container = probe.bits;
                // Up to 16 bits, or for an entry not marked extensible, the plain PCM header is
                // used. There the container size shows just in nBlockAlign: 24 bits in 4 bytes,
                // stereo, gives 8.
                if (probe.bits <= 16 || !m_working.extensible) {
                    f.wFormatTag = WAVE_FORMAT_PCM;
                    f.wBitsPerSample = WORD(probe.bits);
                    f.nBlockAlign = WORD(probe.bytes * channels);
                } else {
                    container = (probe.bits + 7) / 8 * 8;
                    f.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
                    f.wBitsPerSample = WORD(container);
                    f.nBlockAlign = WORD(container * channels / 8);
                    // The bytes that follow WAVEFORMATEX in the extensible form: 2 for the samples
                    // field, 4 for the channel mask, 16 for the subformat.
                    f.cbSize = 22;
                    x.Samples.wValidBitsPerSample = WORD(container);
                    // Bits 1 and 2 are front left and front right, so stereo is 3 and mono goes to
                    // front left.
                    x.dwChannelMask = channels == 2 ? 3 : 1;
                    x.SubFormat = KSDATAFORMAT_SUBTYPE_PCM;
                }
                f.nAvgBytesPerSec = f.nBlockAlign * DWORD(rate);
                // These belong to the shared device set; RunWaveProfiler saved the rate and the
                // bits and restores them.
                m_set.m_sampleRate = rate;
                m_set.m_bitsPerSample = container;
                m_set.m_bufferFrames = kProbeBytes / f.nBlockAlign;
                Log("%d bit (%d byte) %lu Hz (%d channel) ", int(probe.bits), int(probe.bytes), (unsigned long)rate,
                    int(channels));
                // One millisecond of frames, the lower limit for a measured size: 44 at 44100 Hz,
                // 96 at 96000 Hz.
                const LONG minimum = rate / 1000;
                DWORD r = m_core.OpenInput(h, device, CORE_OPEN_FUNCTION);
                // A refused format is normal here and counts as a warning. The continue leaves its
                // record untouched, to be filled in by ProfileDriverEntry if it stays 0.
                if (r != 0) {
                    Log("Warning: Open waveIn returned %u\r\n", unsigned(r));
                    ++m_warnings;
                    continue;
                }
                *opened = TRUE;
                // Each opened probe above 16 bits overwrites the mode, so the last one wins: if
                // all open under MME, the mode goes 0, 1, 3. The 16-bit probe leaves it alone.
                if (probe.bits > 16) {
                    if (probe.bytes == 3) m_packing = 0;
                    else if (probe.bits == 32) m_packing = mme ? 3 : 4;
                    else m_packing = mme ? 1 : 2;
                }
                // A constant pattern: words the device does not write stay identical, and
                // LowByteNeverChanges answers false for words that are all the same.
                std::memset(h->dataPointers[0], 0x7F, size_t(kProbeBytes));
                LONG size = 0;
                bool started = true;
                bool added = false;
                // Under MME the buffer has to be prepared and queued by hand before recording
                // starts; the other models go straight to the measurement.
                if (mme) {
                    h->bufferWords[0] = DWORD(kProbeBytes / f.nBlockAlign);
                    if ((r = m_core.StopInput(h)) != 0) {
                        Log("Error %d pausing waveIn device\r\n", int(r));
                        started = false;
                    } else if ((r = m_core.PrepareInputBuffer(h, 0)) != 0) {
                        Log("Error %d preparing waveIn header\r\n", int(r));
                        started = false;
                    } else if ((r = m_core.AddInputBuffer(h, 0)) != 0) {
                        Log("Error %u adding waveIn buffer\r\n", unsigned(r));
                        started = false;
                    } else {
                        added = true;
                        // Cleared after the buffer is queued and before the start, so the counts
                        // begin with this probe and not with the one before.
                        h->totalFinished = 0;
                        h->startPosition = h->runningPosition = 0;
                        h->doneIndex = 0;
                        if ((r = m_core.StartInput(h)) != 0) {
                            Log("Error %u starting record\r\n", unsigned(r));
                            started = false;
                        }
                    }
                    // Counted once whichever step failed. The probing goes on, but the run will
                    // end as not done.
                    if (!started) ++m_errors;
                }
                if (started) {
                    m_core.MeasureBlockFrames(h, &size);
                    anyOpened = TRUE;
                    // The early return must close the input itself, as it bypasses the common
                    // close below.
                    if (m_model == kDriverModelKS && !MeasureOutput(h->format, inputEntry, &size)) {
                        m_core.CloseInput(h);
                        return 0;
                    }
                    size = std::max(size, minimum);
                }
                if (mme) {
                    // Stopping alone can leave the buffer queued; the reset makes the driver give
                    // it back. A header still in the queue cannot be unprepared, hence the wait of
                    // up to two seconds in steps of 10 ms.
                    m_core.StopInput(h);
                    m_core.ResetInput(h);
                    if (added && m_core.IsBufferBusy(h, 0) == 1) {
                        for (int waited = 0; waited < 2000 && m_core.IsBufferBusy(h, 0) == 1; waited += 10) Sleep(10);
                        if (m_core.IsBufferBusy(h, 0) == 1)
                            Log("Warning: Timed out waiting for waveIn buffer to come back\r\n");
                    }
                    // Read once the device has stopped writing: the first words recorded.
                    if (started && probe.bytes == 4) {
                        // size counts frames and is used here as a number of words, so in stereo
                        // the first half of the block is looked at. The limit is the 16128 words
                        // the buffer holds.
                        const size_t words = std::min<size_t>(size_t(size), size_t(kProbeBytes) / 4);
                        // A low byte that stands still while the rest moves means the samples fill
                        // just the upper three bytes, so the mode becomes 4 in place of the 1 or 3
                        // set above.
                        if (LowByteNeverChanges(reinterpret_cast<const DWORD*>(h->dataPointers[0]), words) &&
                            (m_packing == 3 || m_packing == 1))
                            m_packing = 4;
                    }
                    if ((r = m_core.UnprepareInputBuffer(h, 0)) != 0) {
                        Log("Warning: Error %d unpreparing waveIn header\r\n", int(r));
                        ++m_warnings;
                    }
                }
                const DWORD closed = m_core.CloseInput(h);
                if (closed != 0) {
                    Log("Warning: Error %u closing waveIn device\r\n", unsigned(closed));
                    ++m_warnings;
                }
                // The key is rate, channels and bits without the container size, so both 24-bit
                // probes share a record and the later one that opened stands. A combination
                // without a record is logged but not stored.
                if (DmaRecord* record = m_working.FindDmaRecord(rate, channels, probe.bits)) record->dmaFrames = size;
                if (closed == 0) Log("Size = %u\r\n", unsigned(size));
            }
        }
        m_dialog.ShowRateResult(anyOpened);
    }
    return 1;
}

// Kernel streaming: the card's output in the same format, whose packets the input's size is
// rounded up to.
bool CProfilerRun::MeasureOutput(const WAVEFORMATEXTENSIBLE& format, LONG inputEntry, LONG* size) {
    CWaveOutDev output;
    output.m_driver = &m_set.Driver();
    if (FAILED(output.CreateHandle(1, 0, kProbeBytes)) || !output.m_handle) {
        Log("Failed allocating waveOut memory\r\n");
        ++m_errors;
        return false;
    }
    output.m_handle->format = format;
    for (LONG i = 0; i < m_config.GetActiveOutputCount(); ++i) {
        // The first active output of the same driver entry decides; further ones are not tried.
        if (m_config.GetActiveOutputEntry(i) != inputEntry) continue;
        const DWORD r = m_core.OpenOutput(output.m_handle, m_config.GetActiveOutputDevice(i), CORE_OPEN_PROBE);
        if (r != 0) {
            Log("Warning: Open waveOut returned %u\r\n", unsigned(r));
            ++m_warnings;
            break;
        }
        LONG outputSize = 0;
        m_core.MeasureBlockFrames(output.m_handle, &outputSize);
        m_core.CloseOutput(output.m_handle);
        // Rounds up to whole output packets: an input of 441 with packets of 256 gives (441 + 255)
        // / 256 * 256 = 512. A packet as large as the input's size or larger changes nothing.
        if (outputSize > 0 && outputSize < *size) *size = (*size + outputSize - 1) / outputSize * outputSize;
        break;
    }
    return true;
}

}  // namespace

bool LowByteNeverChanges(const DWORD* words, size_t count) {
    // One word has no neighbour to compare with, so it proves nothing.
    if (!words || count < 2) return false;
    DWORD same = 0xFFFFFFFFu;
    // Keeps the bits that were equal in all neighbouring pairs. 0x12345600 and 0x12FF5600 differ
    // by 0x00CB0000, which leaves 0xFF34FFFF: the low byte stood still, others moved, so the
    // answer is true. The low byte may hold any constant, not just zero. All bits still set means
    // constant data, such as silence, and gives false.
    for (size_t i = 1; i < count; ++i) same &= ~(words[i] ^ words[i - 1]);
    return (same & 0xFFu) == 0xFFu && same != 0xFFFFFFFFu;
}

CWaveProfilerDialog::CWaveProfilerDialog(HWND parent) : CAudConfigDialog(AfxGetResourceHandle(), kTemplate, parent) {
    // The six animation frames have consecutive icon ids from kFirstIcon on.
    for (int i = 0; i < 6; ++i) m_icons[i] = LoadIconW(AfxGetResourceHandle(), MAKEINTRESOURCEW(kFirstIcon + i));
}

// Clears the flag and leaves the window open. During the run the next Tick reports it; after
// Finish has relabelled the same button, it ends the wait there.
void CWaveProfilerDialog::OnCommand(int id, HWND, UINT) {
    if (id == IDCANCEL) m_running = FALSE;
}

void CWaveProfilerDialog::AppendLog(LPCWSTR text) {
    HWND view = GetDlgItem(GetWindow(), kLog);
    if (!view) return;
    // Puts the caret at the end as long as the log is shorter than 0x7FFF characters; replacing
    // the empty selection then inserts the text there.
    SendMessageW(view, EM_SETSEL, 0x7FFF, 0x7FFF);
    SendMessageW(view, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(text));
}

void CWaveProfilerDialog::BeginDevice(LPCWSTR name) {
    SetItemText(kCaption, ProfilerString(27615).c_str());
    SetItemText(kDevice, name);
    AppendLog((u"==== " + std::u16string(name) + u" ====\r\n").c_str());
    m_frame = 0;
    // Set before the pump, so a Cancel waiting in the queue is not lost. A quit that was posted
    // again earlier is met by the same pump and clears the flag once more.
    m_running = TRUE;
    PumpMessages();
}

void CWaveProfilerDialog::ShowRate(LONG rate) {
    char text[32];
    std::snprintf(text, sizeof text, "%d Hz: ", int(rate));
    AppendLog(Widen(text).c_str());
    PumpMessages();
}

void CWaveProfilerDialog::ShowRateResult(BOOL anyOpened) {
    AppendLog((ProfilerString(anyOpened ? 27617 : 27618) + u"\r\n").c_str());
    PumpMessages();
}

// The flag is read after the pump, so a Cancel dispatched in this very call is already reported.
BOOL CWaveProfilerDialog::Tick() {
    m_frame = (m_frame + 1) % 6;
    SendDlgItemMessageW(GetWindow(), kAnimation, STM_SETICON, reinterpret_cast<WPARAM>(m_icons[m_frame]), 0);
    PumpMessages();
    return m_running;
}

void CWaveProfilerDialog::Finish() {
    SetItemText(kCaption, ProfilerString(27534).c_str());
    SetItemText(IDCANCEL, ProfilerString(27616).c_str());
    SetItemText(kDevice, ProfilerString(27619).c_str());
    ShowWindow(GetDlgItem(GetWindow(), kAnimation), SW_HIDE);
    PumpMessages();
    // Nobody can press Close on the headless display: the window does not wait there.
    if (IsHeadlessDisplay()) m_running = FALSE;
    // After a Cancel, or when no device was begun, the flag is already FALSE and there is no wait.
    // IsWindow ends the loop if the window is gone or was not created. Each pump empties the queue
    // before WaitMessage sleeps, so no pending message is slept through.
    while (m_running && IsWindow(GetWindow())) {
        WaitMessage();
        PumpMessages();
    }
}

void CWaveProfilerDialog::PumpMessages() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        // PM_REMOVE has taken the quit out of the queue, so it must be posted again; without the
        // return this loop would fetch it again without end.
        if (msg.message == WM_QUIT) {
            // The application is ending: leave the quit for its own loop and stop the run.
            PostQuitMessage(int(msg.wParam));
            m_running = FALSE;
            return;
        }
        // IsDialogMessageW handles Tab, Enter and Esc and dispatches what it takes, so such a
        // message must not be dispatched a second time.
        if (GetWindow() && IsDialogMessageW(GetWindow(), &msg)) continue;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

// Blocks until the run is over and the window closed. Up to the Yes nothing is changed, neither
// the log file nor the set.
int RunWaveProfiler(CWaveDevSet& set, BOOL askAtStart, HWND parent) {
    CConfig* config = set.Config();
    CWaveCore* core = set.Driver().Core();
    if (!config || !core) return kProfilerNotDone;
    const LONG savedRate = set.m_sampleRate, savedBits = set.m_bitsPerSample;
    const int model = set.Driver().Model();
    const std::u16string title = ProfilerString(model == kDriverModelKS     ? 27524
                                                : model == kDriverModelASIO ? 27627
                                                                            : 27526);
    const std::u16string question = askAtStart ? ProfilerStrings(27528, 27531) : ProfilerStrings(27532, 27533);
    if (MessageBoxW(parent, question.c_str(), title.c_str(), MB_YESNO | MB_ICONINFORMATION) != IDYES)
        return kProfilerDeclined;

    // Beside AUD.INI; a bare settings file name is one of the settings folder.
    std::u16string logPath = config->GetPath();
    // The folder keeps its separator: conf/AUD.INI gives conf/ and the log conf/WaveProf.Txt.
    const size_t slash = logPath.find_last_of(u"/\\");
    const std::u16string folder =
        slash == std::u16string::npos ? Utf8ToUtf16(talvo::SettingsFolder()) + u"/" : logPath.substr(0, slash + 1);
    logPath = folder + u"WaveProf.Txt";
    // Replaces the log of the previous run and is not shared while open. Without a log file
    // nothing is measured.
    HANDLE log = CreateFileW(logPath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (log == INVALID_HANDLE_VALUE) return kProfilerNotDone;

    CWaveProfilerDialog dialog(parent);
    // A window that could not be created does not stop the run; the results still go to the
    // settings and the log.
    if (dialog.Create()) SetWindowTextW(dialog.GetWindow(), title.c_str());
    CProfilerRun run(*config, set, *core, dialog, log);
    run.ProfileAll();
    dialog.Finish();
    if (HWND window = dialog.GetWindow()) {
        ShowWindow(window, SW_HIDE);
        DestroyWindow(window);
    }

    const LONG errors = run.Errors();
    const std::u16string text = errors == 0 ? ProfilerString(27534)
                                : errors < 0 ? ProfilerString(27537)
                                             : ProfilerStrings(27535, 27536);
    // Shown after errors or an abort; a run without errors has already put its text in the
    // window's caption.
    if (errors != 0) MessageBoxW(parent, text.c_str(), title.c_str(), MB_OK | MB_ICONINFORMATION);
    run.LogText(text);
    CloseHandle(log);
    set.m_sampleRate = savedRate;
    set.m_bitsPerSample = savedBits;
    // An abort counts as not done, though the entries finished before it are already stored.
    return errors == 0 ? kProfilerDone : kProfilerNotDone;
}
