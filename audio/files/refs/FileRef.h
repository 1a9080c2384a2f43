// Audio file references: one CFileRef per audio file in use, shared by every clip that plays the
// file, on one list searched by full path without regard to case. A reference owns the file's
// open IFile, its waveform overview (a ".WOV" file in the picture cache, built in the background)
// and the in-memory zoom levels that answer peak requests.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "audio/engine/AudWorkerThread.h"
#include "audio/files/Interfaces.h"
#include "audio/files/refs/Interfaces.h"
#include "audio/files/refs/PeakScan.h"
#include "audio/streams/LockedMemBuf.h"
#include "foundation/CritSec.h"
#include "foundation/RangeSet.h"
#include "platform/win/Types.h"

class CAudConfig;
class CFileRefTable;

// The picture-cache settings of the engine's "Aud" section, as the references use them.
struct FileRefSettings {
    LONG picCacheMB = 500;
    LONG picCacheZoom = 128;   // Z: frames per overview peak
    LONG picCacheLevels = 2;   // zoom levels kept per reference
    std::u16string pictureDir; // the cache folder
};
FileRefSettings FileRefSettingsFrom(const CAudConfig& config);

// One zoom level of a reference: peak cells of the whole file at one frames-per-cell value.
struct OverviewLevel {
    double framesPerCell = 0.0;
    BYTE* cells = nullptr;
    DWORD capacity = 0;
    DWORD lastUse = 0;
    CRangeSet computedChunks;
};

class CFileRef {
public:
    class CRenderer;

    CFileRef(CFileRefTable& table, LPCWSTR path, BOOL deleteOnRelease, IFile* file);
    ~CFileRef();
    CFileRef(const CFileRef&) = delete;
    CFileRef& operator=(const CFileRef&) = delete;

    // Plain counts, user-interface thread only; the holder that drops the count to 0 destroys it.
    LONG AddRef() { return ++m_refs; }
    LONG Release();
    LONG GetRefCount() const { return m_refs; }

    // ---- finding and creating references
    // The reference of a file for a project, with one count for the caller; null when the
    // document does not accept the file's rate.
    static CFileRef* Open(CFileRefTable& table, IFileRefDocument* document, LPCWSTR path, BOOL deleteOnRelease);
    static CFileRef* CreateNewFile(CFileRefTable& table, LPCWSTR path, DWORD frameBytes, LONG count, BOOL direct);
    // No count added. With a buffer the name is first made a full path into it.
    static CFileRef* Find(CFileRefTable& table, LPCWSTR name, LPWSTR buffer, LONG length);
    static CFileRef* LoadFromClip(CFileRefTable& table, IClipNameReader* context, BOOL resetMissing);

    // ---- stored names
    HRESULT WriteName(IClipNameWriter* stream);
    static HRESULT ResolveName(CFileRefTable& table, LPCWSTR name, LPCWSTR folder, IClipNameReader* context,
                               LPWSTR output, LONG capacity);
    static BOOL ReadNames(CFileRefTable& table, IClipNameReader* context, std::u16string* path,
                          std::u16string* second, LPCWSTR folder);
    static BOOL IsInProjectFolder(IFileRefDocument* document, LPCWSTR path);

    BOOL Rename(LPCWSTR newPath);
    static void CloseAllFiles(CFileRefTable& table);
    static void ShutdownAll(CFileRefTable& table);
    // Opens the file object again at the path when it exists and is closed (mode 9).
    HRESULT Reopen();

    // ---- the waveform overview
    HRESULT MakeOverviewName();
    // 1: the overview is open or being built; 0: no overview (no file, empty, too short) or a
    // build was just queued; negative: failure.
    HRESULT OpenOverview();
    // The overview waits in the build queue (a row drawn without it waits for it).
    BOOL IsOverviewQueued();
    // The worker's build steps (also run directly by the benchmark).
    HRESULT CreateOverview();
    HRESULT StepOverview();
    HRESULT TrimOverviewCache();
    HRESULT DeleteOverview();

    // ---- peaks
    // 0: cells written; 1: not ready (being built); negative: failure.
    HRESULT GetPeaks(LONG first, LONG end, double framesPerCell, void** cursor, LONG count);
    HRESULT ComputePeaks(IFile* file, LONG first, LONG end, void* cells, LONG peakCount, BOOL reset,
                         void* cellLimit);
    // count cells of [first, end) read from the audio itself whether or not an overview is being
    // built (cells and results as GetPeaks'): for callers that must not wait for a build.
    HRESULT GetAudioPeaks(LONG first, LONG end, void** cursor, LONG count);

    LPCWSTR GetPath() const { return m_path.c_str(); }
    IFile* GetFile() const { return m_file; }
    const std::u16string& GetOverviewPath() const { return m_overviewPath; }
    LONG GetOverviewPeakCount() const { return m_peakCount; }
    bool HasBuildState() const { return m_build != nullptr; }
    bool IsBuildMapped() const { return m_view != nullptr; }
    BOOL IsExternal() const { return m_external; }
    void SetExternal(BOOL on) { m_external = on; }
    // A file a clip uses where it lies, outside the project's audio folder, is stored by its
    // full path: by name alone it would be looked for in that folder.
    void MarkExternalUnlessInProjectFolder(IFileRefDocument* document) {
        if (!m_placeholder && !IsInProjectFolder(document, m_path.c_str())) m_external = TRUE;
    }
    BOOL IsFromProject() const { return m_fromProject; }
    BOOL DeletesOnRelease() const { return m_deleteOnRelease; }
    BOOL IsPlaceholder() const { return m_placeholder; }
    void SetPlaceholder(BOOL on) { m_placeholder = on; }
    // Whether this reference holds the overview file open (building, or reading it).
    bool HoldsOverview() const { return m_view != nullptr || m_peakReader != nullptr; }
    CFileRef* Next() const { return m_next; }

    // ---- preloaded ranges: frames held in page-locked memory, each block followed by a guard
    // frame that copies its first frame; 24 and 32-bit integer audio is held as 32-bit float
    // (Preload.cpp)
    BOOL PreloadRange(LONG first, LONG end);
    // The block holding frame, its first frame and length; null (and 0s) when none holds it.
    const BYTE* GetPreloadedRange(LONG frame, LONG* length, LONG* start) const;
    // One preloaded range holds first and reaches at least last.
    BOOL IsRangePreloaded(LONG first, LONG last) const;
    void RemovePreloadedRange(int index);
    int GetPreloadedCount() const { return m_preloaded.GetCount(); }
    // Bytes of one frame in memory; 0 without a file.
    DWORD GetPreloadedFrameBytes() const;

private:
    friend class CFileRefTable;
    void CloseBuildHandles();
    // Waits for the build's read ahead, if one runs.
    void EndBuildReadAhead();
    void ReleaseReaders();
    std::u16string BuildPath() const;  // where a build writes before it is renamed into place
    HRESULT FinishBuild(bool failed);
    HRESULT EnsureLevels();

    CFileRefTable& m_table;
    LONG m_refs = 0;
    std::u16string m_path;
    std::unique_ptr<PeakScanState> m_build;
    LONG m_peakCount = 0;
    std::u16string m_overviewPath;
    HANDLE m_buildFile = nullptr;
    HANDLE m_mapping = nullptr;
    BYTE* m_view = nullptr;
    DWORD m_viewBytes = 0;
    bool m_noOverviewFile = false;  // too short for an overview, or a layout without one
    LONG m_buildFrames = 0;  // F of the build
    DWORD m_buildAlign = 0;  // block align of the audio being built
    // The build reads spans of several blocks into a ring of page-aligned buffers: one is
    // scanned, a block a step, while the next spans are read into the others.
    BYTE* m_buildBlocks = nullptr;
    const BYTE* m_spanData = nullptr;  // the frames of the span being scanned
    LONG m_spanFrames = 0;
    LONG m_spanUsed = 0;               // of them scanned
    int m_spanBlock = 0;               // its buffer; the reads ahead fill the ones after it
    int m_aheadCount = 0;              // reads ahead running
    LONG m_aheadNext = 0;              // the frame after the last of them
    IFile* m_file = nullptr;
    CFileRef* m_next = nullptr;
    BOOL m_external = FALSE;
    BOOL m_fromProject = FALSE;
    BOOL m_deleteOnRelease = FALSE;
    BOOL m_placeholder = FALSE;
    IFile* m_audioReader = nullptr;
    IFile* m_peakReader = nullptr;
    std::vector<OverviewLevel> m_levels;
    CRangeSet m_preloaded;
    std::map<LONG, std::unique_ptr<CLockedMemBuf>> m_preloadBlocks;  // by range start
};

// The build worker: a queue of references whose overviews are to be built, served one block at a
// time by a worker thread that waits while the engine is busy.
class CFileRef::CRenderer final : public IAudThreadClient {
public:
    explicit CRenderer(CFileRefTable& table);
    ~CRenderer();

    BOOL Enqueue(CFileRef* ref);
    BOOL StartThread();
    BOOL Dequeue(CFileRef* ref);
    BOOL IsQueued(CFileRef* ref);
    void StopThread();
    DWORD Run() override;
    void FinishOverview(CFileRef* ref, BOOL failed);

    // The lock over the queue and each queued reference's overview state.
    CCritSec& GetQueueLock() { return m_queueLock; }

private:
    CFileRefTable& m_table;
    std::unique_ptr<CAudWorkerThread> m_worker;
    std::vector<CFileRef*> m_queue;
    CCritSec m_queueLock;
};

// The process-wide state of the references, made once by the engine root: the list, the shared
// 128 KiB read buffer every peak scan reads through, the peak lock, the overview renderer and the
// services they use.
class CFileRefTable {
public:
    // unclosed: asked about each file that was never closed when a reference first opens it;
    // null: such files open as they stand.
    CFileRefTable(IFileSys& fileSys, IEngineActivity& activity, const FileRefSettings& settings,
                  IUnclosedFileHandler* unclosed = nullptr);
    ~CFileRefTable();
    CFileRefTable(const CFileRefTable&) = delete;
    CFileRefTable& operator=(const CFileRefTable&) = delete;

    IFileSys& FileSys() { return m_fileSys; }
    IEngineActivity& Activity() { return *m_activity; }
    IUnclosedFileHandler* UnclosedFileHandler() const { return m_unclosed; }
    const FileRefSettings& Settings() const { return m_settings; }
    CFileRef* Head() const { return m_head; }
    BYTE* ReadBuffer() { return m_readBuffer.get(); }
    CCritSec& PeakLock() { return m_peakLock; }
    CFileRef::CRenderer& Renderer() { return *m_renderer; }
    BOOL& SkipMissing() { return m_skipMissing; }
    // Whether a reference of this table holds the overview file open (paths without case).
    bool OverviewInUse(LPCWSTR path) const;
    // The owner lets go of the table. With no reference left it is to be destroyed now (true);
    // else the build worker stops, the table holds the file system and is destroyed with the
    // last reference, and nothing more is asked of the activity or the unclosed-file handler.
    bool Orphan();
    bool IsOrphaned() const { return m_orphaned; }

    static constexpr DWORD kReadBufferBytes = 131072;
    // The read buffer is page-aligned with this room behind the 128 KiB, so an unbuffered file
    // can read the whole sectors around a block straight into it.
    static constexpr DWORD kReadBufferRoom = 2 * 4096;

private:
    friend class CFileRef;
    IFileSys& m_fileSys;
    IEngineActivity* m_activity;
    IUnclosedFileHandler* m_unclosed;
    FileRefSettings m_settings;
    CFileRef* m_head = nullptr;
    struct ReadBufferFree {
        void operator()(BYTE* p) const;
    };
    std::unique_ptr<BYTE, ReadBufferFree> m_readBuffer;
    CCritSec m_peakLock;
    std::unique_ptr<CFileRef::CRenderer> m_renderer;
    BOOL m_skipMissing = FALSE;
    bool m_orphaned = false;
};
