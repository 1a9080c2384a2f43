// The engine's object for one audio file on disk: opens, creates and appends RIFF WAVE files in
// the layout of WaveFormat.h, reads and writes their frames, and records many files at once
// through page-locked double buffers whose full halves a background writer flushes with direct,
// overlapped I/O. Streaming reads go through the engine's read cache (WaveStreamCache.h).
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "audio/files/Interfaces.h"
#include "audio/files/VirtualPages.h"
#include "audio/files/WaveFileIo.h"
#include "platform/win/File.h"

class CBroadcastWave;
struct StreamReadRequest;
struct IStreamReadCallback;

extern const IID IID_IStreamingFile;

// The face the engine's disk reader streams a file through.
struct IStreamingFile : public IUnknown {
    // The handle that names the file in the read cache: a duplicate of the file handle, made on
    // the first request; INVALID_HANDLE_VALUE when the file is closed or the duplicate fails.
    STDMETHOD_(HANDLE, GetStreamHandle)() PURE;
    // Delivers frames from framePosition through the callback, piece by piece (from the read cache
    // where it holds them); the frames delivered, or -1 when the callback fails.
    STDMETHOD_(LONG, ReadStream)(LONG framePosition, DWORD unused, StreamReadRequest* request,
                                 IStreamReadCallback* callback) PURE;
};

// One slice of a loop's slice list: its frame position.
struct WaveSliceList {
    DWORD count = 0;
    const LONGLONG* positions = nullptr;
};

class CRiffWaveFile : public IFile, public IStreamingFile {
public:
    explicit CRiffWaveFile(const WaveFileServices& services);
    // Runs IFile::Open with these arguments; IsOpen tells whether it succeeded.
    CRiffWaveFile(const WaveFileServices& services, LPCWSTR name, DWORD mode, DWORD frameBytes, LONG countOrOffset);
    virtual ~CRiffWaveFile();

    // IUnknown
    STDMETHODIMP QueryInterface(REFIID riid, void** object) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;

    // IFile
    STDMETHODIMP Open(LPCWSTR name, DWORD mode, DWORD frameBytes, LONG countOrOffset) override;
    STDMETHODIMP Close() override;
    STDMETHODIMP_(BOOL) IsOpen() override { return m_file != INVALID_HANDLE_VALUE; }
    STDMETHODIMP_(HANDLE) GetHandle() override { return m_file; }
    STDMETHODIMP_(WAVEFORMATEX*) GetWaveFormat() override;
    STDMETHODIMP CopyWaveFormat(WAVEFORMATEX* buffer, DWORD size) override;
    STDMETHODIMP WriteHeader(const WAVEFORMATEX* format) override;
    STDMETHODIMP_(LONG) GetLength() override;
    STDMETHODIMP_(LONG) Seek(LONG frames, int origin) override;
    STDMETHODIMP_(LONG) Read(LONG frames, int origin, void* buffer, LONG count) override;
    STDMETHODIMP_(LONG) Write(const void* buffer, LONG count) override;
    STDMETHODIMP_(BOOL) HasLoopInfo() override { return m_hasLoop; }
    STDMETHODIMP GetLoopInfo(void* buffer, DWORD size) override;
    STDMETHODIMP_(DWORD) GetLoopInfoSize() override { return static_cast<DWORD>(m_acid.size()); }
    STDMETHODIMP GetSliceInfo(void* buffer, DWORD size) override;
    STDMETHODIMP_(DWORD) GetSliceInfoSize() override { return static_cast<DWORD>(m_strc.size()); }

    // IStreamingFile
    STDMETHODIMP_(HANDLE) GetStreamHandle() override;
    STDMETHODIMP_(LONG) ReadStream(LONG framePosition, DWORD unused, StreamReadRequest* request,
                                   IStreamReadCallback* callback) override;

    // The header reader: parses the wave at byteOffset of the file into this object.
    HRESULT ReadHeader(LPCWSTR name, DWORD byteOffset);
    // Points this open object at the index-th wave appended to the container file.
    bool OpenEmbeddedWave(LPCWSTR containerName, DWORD index);
    HRESULT SetBroadcastWave(const CBroadcastWave* record);
    const CBroadcastWave* GetBroadcastWave() const { return m_bext.get(); }
    // Loop kinds a and b, the root-note flag, beats, key (counted from A) and the slice list; a
    // null slice list clears the loop information. The tempo is worked out again at close, from
    // the frames really written.
    HRESULT SetLoopInfo(LONG loopA, LONG loopB, BOOL rootSet, DWORD beats, LONG key, const WaveSliceList* slices);

    // Recording: the frames go into the write buffer; a full half waits for FlushPendingWrites.
    // A call that needs a half still waiting is refused whole (0 frames, nothing copied) and
    // counted as an overrun.
    LONG WriteAsync(const void* buffer, LONG frames);
    // On: joins the background writer (the pending half it had is returned and cleared);
    // off: leaves it.
    int SetWriterRegistration(bool on);
    // Writes the half marked pending; without wait an overlapped write is left running and the
    // writer's step finishes it.
    HRESULT WritePendingHalf(bool wait);
    // The background writer's step over every registered file.
    static HRESULT FlushPendingWrites(const WaveFileSettings& settings);
    // Halves marked and not yet taken by the writer, over all files.
    static LONG GetPendingHalfCount();

    // Bytes of the write buffer (both halves): "DiskRecBufSize" x 2048.
    static DWORD GetWriteBufferBytes(const WaveFileSettings& settings);
    // Whether the file really uses unbuffered I/O (the direct bit survived the settings and the
    // file system).
    bool IsDirect() const { return (m_mode & AUDFILE_DIRECT) != 0; }
    LONG GetOverrunCount() const { return m_overruns.load(); }
    // Reading ahead: starts reading up to count frames from frame (of the data) into buffer in
    // the background, so the caller can work on an earlier block meanwhile; up to
    // kMaxReadsAhead run at once. An unbuffered file reads whole sectors straight into the
    // buffer, which then must be sector-aligned with room for the frames plus up to two sectors.
    // FALSE when it cannot start (too many run, a write mode, too small a buffer): then Read.
    static constexpr int kMaxReadsAhead = 4;
    bool BeginReadAhead(LONG frame, void* buffer, DWORD capacity, LONG count);
    // Waits for the oldest read begun: the frames it brought (0 when it failed; -1 without
    // one) and where in its buffer they start.
    LONG EndReadAhead(const BYTE** frames);
    // A stand-alone file that was never closed (a crash while recording) states no samples
    // although bytes follow its header: those bytes (0 for any other file).
    DWORD GetUnclosedBytes() const { return m_unclosedBytes; }
    // A file cut short (its header states more samples than follow it, as after a copy that
    // stopped or a full disk): the sample bytes missing, 0 for a whole file. It opens with the
    // frames it holds, and the open tells the error object (0xC0000104).
    DWORD GetMissingBytes() const { return m_missingBytes; }
    // For such a file open for reading: sets its data size to the whole frames behind the header
    // (bounded by the file's length) and its RIFF size to match, flushes, and reads it again.
    // The data size is written first, so a failure leaves the file as it was or readable. On
    // failure the object stays open as before (0x8CA00106 when a write fails, E_FAIL when the
    // file is not such a file).
    HRESULT RepairUnclosed();
    DWORD GetDataOffset() const { return m_dataOffset; }
    DWORD GetWaveStart() const { return m_waveStart; }
    // The stream handle as it stands (INVALID_HANDLE_VALUE until GetStreamHandle made it).
    HANDLE PeekStreamHandle() const { return m_stream; }

private:
    HRESULT Fail(HRESULT hr);
    void Report(DWORD code, const std::u16string& text);
    void ReportFile(DWORD code, const std::u16string& name);
    void ReportError(HRESULT hr, LPCWSTR name);
    HRESULT CreateNew(DWORD preallocation);
    HRESULT PrepareAppend(DWORD preallocation);
    HRESULT OpenWorkingHandle(bool writing, bool direct);
    bool WriteAt(const void* buffer, DWORD bytes, DWORD offset, bool wait);
    bool ReadAt(void* buffer, DWORD bytes, DWORD offset, DWORD* done);
    bool FinishInFlight();
    HRESULT WriteTail(DWORD tailStart, DWORD tailBytes);
    HRESULT WriteLoopChunks();
    HRESULT PatchHeaders();
    // False when the file's own handle did not close cleanly.
    bool ReleaseHandles();
    void RefreshLoopTempo();
    DWORD BlockAlign() const;
    void SetFormat(const WAVEFORMATEXTENSIBLE& format) {
        m_format = format;
        m_hasFormat = true;
    }
    void ClearFormat() {
        m_format = WAVEFORMATEXTENSIBLE{};
        m_hasFormat = false;
    }
    DWORD HalfBytes() const { return m_half; }
    // Reads hold their cache's lock (every file of the engine shares it), else the file's own.
    std::recursive_mutex& ReadLock();

    WaveFileServices m_services;
    IWaveFileIo& m_io;
    IErrorUI* m_errorUI = nullptr;  // one reference, taken at the open
    std::atomic<LONG> m_refs{1};
    HANDLE m_file = INVALID_HANDLE_VALUE;
    HANDLE m_stream = INVALID_HANDLE_VALUE;
    DWORD m_mode = 0;
    DWORD m_dataOffset = 0;
    DWORD m_dataLength = 0;
    DWORD m_unclosedBytes = 0;
    DWORD m_missingBytes = 0;
    DWORD m_position = 0;
    // The format in its memory form (WaveFormatCopy), the extensible fields zero for a plain one.
    WAVEFORMATEXTENSIBLE m_format{};
    bool m_hasFormat = false;
    CVirtualPages m_writeBuffer;
    // The bounce buffer of direct reads, and the lock of reads, when the file was given no cache.
    std::unique_ptr<CVirtualPages> m_bounce;
    std::recursive_mutex m_readLock;
    DWORD m_half = 0;  // bytes in each half of the write buffer
    DWORD m_fill = 0;
    std::unique_ptr<OVERLAPPED> m_overlapped;
    DWORD m_waveStart = 0;
    std::atomic<int> m_pendingHalf{0};
    struct ReadAhead {
        OVERLAPPED record;
        DWORD bytes;  // sample bytes it wants
        DWORD skip;   // bytes before them in its buffer
        BYTE* buffer;
    };
    std::vector<std::unique_ptr<ReadAhead>> m_ahead;  // oldest first
    HANDLE m_aheadFile = INVALID_HANDLE_VALUE;        // a buffered file's overlapped handle for them
    HANDLE m_cachedFile = INVALID_HANDLE_VALUE;       // an unbuffered file's buffered handle (offline reads)
    int m_inFlight = 0;  // the half of an overlapped write not yet finished
    HRESULT m_writeError = S_OK;
    bool m_registered = false;
    std::atomic<LONG> m_overruns{0};
    BOOL m_hasLoop = FALSE;
    std::vector<BYTE> m_acid, m_strc;
    DWORD m_loopBeats = 0;
    std::unique_ptr<CBroadcastWave> m_bext;
    std::u16string m_name;
};
