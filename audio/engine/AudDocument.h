// The engine-side half of a project: its engine tracks, its audio graph (shared with clones by
// reference count), its automation collections, sample rate and bit depths, loop range, data
// folder and the project objects the engine calls back.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "audio/engine/EngineServices.h"
#include "audio/engine/VideoFileList.h"
#include "platform/win/Types.h"

struct IAudioRenderEngine;
struct IErrorUI;

// One engine track of a document: its graph node, its entry in the graph's entry table, and what
// the render engine and the bit-depth scan read of it.
class CAudDocTrack {
public:
    explicit CAudDocTrack(LONG id) : m_id(id) {}
    LONG GetId() const { return m_id; }

    CAudDocument* m_document = nullptr;
    LONG m_nodeId = -1;
    LONG m_entry = -1;
    BOOL m_excludeFromScan = FALSE;
    LONG m_creationFlags = 0;  // as the track was made (bit 2 excluded from scans)
    BOOL m_graphModeMarker = FALSE;
    BOOL m_active = FALSE;
    BOOL m_armed = FALSE;
    LONG m_recordInput = -1;
    LONG m_clipEnd = 0;
    // Bits per sample of each file of each clip (0: a clip without a file).
    std::vector<LONG> m_clipFileBits;

private:
    LONG m_id;
};

// What the document asks of the open engine and the project; all may be null.
struct AudDocumentLinks {
    IAudioRenderEngine* renderEngine = nullptr;
    // The engine's rate check (IWaveDev::IsValidSampleRate); null while the engine is closed.
    BOOL (*isValidSampleRate)(LONG rate) = nullptr;
    LONG defaultSampleRate = 44100;  // IAudConfig::GetDefaultSampleRate
    LONG fileBitDepth = 16;          // IAudConfig::GetFileBitDepth
    // How often the engine object the document was made with had closed by then, and where that
    // object counts its closes (it outlives the document); null: the render engine outlives the
    // document.
    LONG engineCloses = 0;
    const std::atomic<LONG>* currentEngineCloses = nullptr;
};

struct ITimeConvertRate {
    virtual void SetSampleRate(LONG rate) = 0;

protected:
    ~ITimeConvertRate() = default;
};

class CAudDocument {
public:
    // automation: the collections to share (their references are added), or null for new ones.
    // rate -1 asks the settings' default rate. Null on any failure, nothing left behind.
    static CAudDocument* Create(const EngineServices& services, const AudDocumentLinks& links,
                                const AutomationCollections* automation, LONG rate, LONG firstNodeId);
    CAudDocument* Clone();
    void CopySettingsTo(CAudDocument* target) const;
    virtual ~CAudDocument();
    CAudDocument(const CAudDocument&) = delete;
    CAudDocument& operator=(const CAudDocument&) = delete;

    // ---- Tracks ----
    // The held track, or a new one (create set) bound to the graph; a track whose graph binding
    // fails is taken out again and none is answered.
    CAudDocTrack* CreateTrack(LONG id, BOOL create, LONG flags);
    void AddTrack(LONG id, CAudDocTrack* track);
    BOOL DeleteTrack(LONG id);
    CAudDocTrack* FindTrack(LONG id) const;
    LONG GetTrackCount() const { return LONG(m_tracks.size()); }
    template <typename F>
    void ForEachTrack(F f) const {
        for (auto& [id, t] : m_tracks) f(*t);
    }
    BOOL RecountMarkedTracks();
    LONG UpdateMaxTrackValue();

    // ---- Format ----
    BOOL SetSampleRate(LONG rate, BOOL force);
    LONG GetSampleRate() const { return m_sampleRate; }
    BOOL IsRateLocked() const { return m_rateLocked; }
    BOOL SetBitDepthRange(LONG smallest, LONG largest);
    LONG GetMinBitDepth() const { return m_minBits; }
    LONG GetBitDepth() const { return m_maxBits; }
    BOOL ScanBitDepths();

    // ---- Transport ----
    // Both refuse with E_UNEXPECTED, changing nothing, once the engine the document was made
    // with has closed (its render engine is gone; the document is never played again).
    HRESULT SetLoopRange(LONG start, LONG end);
    LONG GetLoopStart() const { return LoopStartOf(m_loopRange.load(std::memory_order_acquire)); }
    LONG GetLoopEnd() const { return LoopEndOf(m_loopRange.load(std::memory_order_acquire)); }
    // Both ends as one setting left them: the reference clock reads them on its own threads.
    void GetLoopRange(LONG* start, LONG* end) const {
        const ULONGLONG range = m_loopRange.load(std::memory_order_acquire);
        *start = LoopStartOf(range);
        *end = LoopEndOf(range);
    }
    HRESULT SetTakeOffsetHold(BOOL flag);
    BOOL GetTakeOffsetHold() const { return m_takeOffsetHold; }
    // Whether the engine the document was made with has closed since.
    BOOL IsEngineGone() const {
        return m_links.currentEngineCloses &&
               m_links.currentEngineCloses->load(std::memory_order_acquire) != m_links.engineCloses;
    }
    // The render engine the document was made with (null: none); ask IsEngineGone first.
    IAudioRenderEngine* GetRenderEngine() const { return m_links.renderEngine; }
    // The current document is the one the render engine plays.
    void SetCurrent(BOOL current) { m_current = current; }
    BOOL IsCurrent() const { return m_current; }

    // ---- Project links ----
    void SetTimeServer(ITimeConvertRate* timeServer);
    IRenderGraph* GetGraph() const { return m_graph; }
    BOOL IsGraphOwned() const { return m_graphOwned; }
    HRESULT GetParamConnections(IUnknown** out);
    HRESULT GetParamConnectionGroups(IUnknown** out);
    HRESULT GetParamGangs(IUnknown** out);
    HRESULT GetEffectCount(LONG* count);
    void SetLegacyId(WORD first, WORD second, LONG value);
    LONG GetLegacyId(WORD first, WORD second) const;
    size_t GetLegacyIdCount() const { return m_legacyIds.size(); }
    void SetDataFolder(LPCWSTR folder) { m_dataFolder = folder ? folder : u""; }
    LPCWSTR GetDataFolder() const { return m_dataFolder.c_str(); }
    // The "Aud" settings of the engine the document was made in (the defaults, with no folders,
    // for one made without them).
    const CAudConfig& AudSettings() const;
    // The document's own folder, else its engine's audio data folder: a project not saved yet has
    // no folder of its own. Empty when neither is set.
    LPCWSTR GetDataFolderOrEngine() const;
    void SetProjectName(LPCWSTR name) { m_projectName = name ? name : u""; }
    LPCWSTR GetProjectName() const { return m_projectName.c_str(); }
    // The document's own error object (files opened while it is current report to it); null when
    // it could not be made. No reference added.
    IErrorUI* GetErrorSink() const { return m_errorSink; }
    // Where the document's long operations report their progress (the absent sink goes on).
    CAudProgressAdvise* GetProgressSink() const { return m_services.progress; }
    // The project's video track, whose files open through the services' video media opener.
    CVideoFileList& GetVideoFiles() { return m_videoFiles; }
    const CVideoFileList& GetVideoFiles() const { return m_videoFiles; }
    // The video object the services made for the document (its video graph); null without one.
    // No reference added.
    IUnknown* GetVideoObject() const { return m_video; }

    // ---- Dropouts ----
    // A dropout counted (count TRUE) stays unacknowledged until every dropout counted so far is
    // acknowledged (count FALSE). Interface thread.
    void CountDropout(BOOL count) {
        if (count) ++m_dropouts;
        else m_dropoutsAcknowledged = m_dropouts;
    }
    BOOL HasUnackedDropout() const { return m_dropouts != m_dropoutsAcknowledged ? TRUE : FALSE; }
    LONG GetDropoutCount() const { return m_dropouts; }

    // The stream-break handshake with the render engine (plain words of the UI and audio threads).
    std::atomic<LONG> m_breakRequests{0};
    std::atomic<LONG> m_breakAcknowledged{0};
    std::atomic<BOOL> m_recordStopRequest{FALSE};
    // Clip audio that played as silence because the disk had not delivered it in time (missing
    // blocks, blocks lost for want of a slot); the audio source adds to it.
    std::atomic<LONG> m_diskUnderruns{0};

private:
    CAudDocument(const EngineServices& services, const AudDocumentLinks& links);
    HRESULT BindTrack(CAudDocTrack* track, LONG flags);
    static HRESULT GetCollection(IUnknown* held, IUnknown** out);

    EngineServices m_services;
    AudDocumentLinks m_links;
    std::map<LONG, std::unique_ptr<CAudDocTrack>> m_tracks;
    IRenderGraph* m_graph = nullptr;  // one reference; a clone shares its source's
    BOOL m_graphOwned = FALSE;        // the document that made the graph edits its nodes
    IUnknown* m_video = nullptr;
    BOOL m_videoOwned = FALSE;
    BOOL m_current = FALSE;
    LONG m_dropouts = 0, m_dropoutsAcknowledged = 0;
    // The loop's start in the high word, its end in the low one, stored whole.
    static ULONGLONG PackLoopRange(LONG start, LONG end) { return (ULONGLONG(DWORD(start)) << 32) | DWORD(end); }
    static LONG LoopStartOf(ULONGLONG range) { return LONG(DWORD(range >> 32)); }
    static LONG LoopEndOf(ULONGLONG range) { return LONG(DWORD(range)); }
    std::atomic<ULONGLONG> m_loopRange{PackLoopRange(-1, -1)};
    LONG m_range2Start = -1, m_range2End = -1;
    LONG m_audioEnd = 0;
    LONG m_reserved = 0;
    // Read by the reference clock from any thread.
    std::atomic<LONG> m_sampleRate{-1};
    BOOL m_rateLocked = FALSE;
    LONG m_minBits = 16, m_maxBits = 16;
    std::map<DWORD, LONG> m_legacyIds;
    LONG m_markedTracks = 0;
    std::u16string m_dataFolder;
    std::u16string m_projectName;
    LONG m_renderSetting = 16;
    LONG m_reservedWord = 0;
    BOOL m_takeOffsetHold = FALSE;
    ITimeConvertRate* m_timeServer = nullptr;
    IErrorUI* m_errorSink = nullptr;  // one reference
    AutomationCollections m_automation;
    CVideoFileList m_videoFiles;
    LONG m_further1 = 0, m_further2 = 0;
};
