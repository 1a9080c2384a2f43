// The native project file: one chunk stream whose root object is the file header CTalvoFile. Its
// version-2 chunk holds the signature, the project metrics, the offset of the project's audio-event
// block, the writer's version text and the project itself; the table of contents follows the root.
#pragma once

#include "model/ProjMetrics.h"
#include "foundation/persist/PersistStream.h"
#include "platform/mfc/String.h"

class CSeq;
struct ProjMetricsSource;

// File results of the native level, as HRESULTs of facility 0xCA2.
inline constexpr HRESULT kFileRefusedVersion = static_cast<HRESULT>(0x8CA20006);
inline constexpr HRESULT kFileNewerVersion = static_cast<HRESULT>(0x8CA20008);
inline bool IsFileResultHr(HRESULT hr) { return (static_cast<DWORD>(hr) >> 16 & 0x7FFF) == 0xCA2; }

// The engine side tells what the metrics of a project are; without it a project cannot be saved.
struct IProjMetricsGatherer {
    virtual HRESULT Gather(CSeq* project, ProjMetricsSource* source) = 0;

protected:
    ~IProjMetricsGatherer() = default;
};
// Every field of the record but its project path and load switches.
void CopyProjMetrics(const CProjMetrics& from, CProjMetrics* to);

// The compatibility record a save stores: 0, the program title, the version text, "5.0.0",
// "5.0.0", "3.0.0".
HRESULT FillDocCompatibility(CDocCompatibility* record, const CString& versionText);

class CTalvoFile : public COVKPersistObject {
public:
    enum LoadMode : LONG { kLoadFull = 0, kStopAfterSignature = 1, kStopAfterMetrics = 2, kSeekToAudioEvents = 3 };

    // Null project: header inspection only. A save asks the gatherer for the project's metrics and
    // fails (E_FAIL) without one.
    explicit CTalvoFile(CSeq* project, IProjMetricsGatherer* metrics = nullptr);

    BOOL IsInlineOnly() override { return FALSE; }
    STDMETHOD(Serialize)(DWORD tag, CPersistArchive* archive) override;
    // Empty version chunks are dropped while the header is written or read; the switch is put back
    // afterwards so other documents keep their own layout.
    STDMETHOD(Load)(IStream* stream) override;
    STDMETHOD(Save)(IStream* stream, BOOL clearDirty) override;

    // Reads the header up to the metrics and puts the stream back where it was; the instance
    // counters of the header, metrics and compatibility record are reset for the full load.
    HRESULT PeekHeader(IStream* stream);
    void SetProjectPath(const CString& path) { m_metrics.m_strProjectPath = path; }
    void SetLoadMode(LONG mode) { m_loadMode = mode; }
    CProjMetrics& GetMetrics() { return m_metrics; }
    const CString& GetVersionText() const { return m_versionText; }
    ULONGLONG GetAudioEventOffset() const { return m_audioEventOffset; }

private:
    void SetVersionText(const CString& text);
    HRESULT Write(CPersistArchive* ar);
    HRESULT Read(CPersistArchive* ar);

    CSeq* m_project;
    IProjMetricsGatherer* m_gatherer;
    CProjMetrics m_metrics;
    LONG m_loadMode = kLoadFull;
    CString m_versionText;
    ULONGLONG m_audioEventOffset = 0;
    BOOL m_layoutRead = FALSE;  // a version 1 or 2 chunk was met by the last load
};

// S_OK when the stream starts with a native project (position kept), else S_FALSE or the failure.
HRESULT IsProjectStream(IStream* stream);
// S_OK when the project in the stream holds no audio events, S_FALSE when it does; the stream is
// put back where it was.
HRESULT IsAudioListEmpty(IStream* stream);
