// The engine's parts of a project body as this program has them: the automation document (the
// engine document's, or one of the project's own made from the automation server while no engine
// document exists), the topology configuration over the project's audio graph, the project's
// audio data through its clip composition, the model's own records (metronome, MIDI echo, bags,
// folders, sound-font banks, preset host, system-exclusive banks), the remote-control
// connections of the per-project host, the video file list and the audio bridge's two sections.
// Without a per-project host a body is neither written nor read (MissingParts says why).
#pragma once

#include <memory>
#include <vector>

#include "app/documents/VideoFileRecords.h"
#include "model/SeqFileParts.h"
#include "platform/mfc/String.h"

class CAudDocument;
class CClipComposition;
class CLegacyAuxConfig;
class CLegacyBuses;
class CTopoConfig;
struct IPersistStream;

class CProjectFileParts final : public ISeqFileParts {
public:
    // The engine's document behind a project's audio document; null when it has none.
    using EngineDocumentOf = CAudDocument* (*)(CAudDocument* projectDocument);

    // clips must outlive the parts.
    CProjectFileParts(CClipComposition& clips, EngineDocumentOf engineDocument);
    ~CProjectFileParts();
    CProjectFileParts(const CProjectFileParts&) = delete;
    CProjectFileParts& operator=(const CProjectFileParts&) = delete;

    // What keeps a native body of the project from being written or read whole, as a sentence
    // for the user; empty when nothing does.
    CString MissingParts(CSeq* project) const;

    IPersistStreamInit* GetChild(CSeq* project, SeqFileChild kind, LONG index) override;
    void ReleaseChild(SeqFileChild kind, IPersistStreamInit* child) override;
    // The aux bus count of the last project metrics: the file's on a load, the one computed for
    // the header on a save (none: the current program keeps its buses in the graph).
    LONG GetLegacyAuxCount() override;
    HRESULT SerializeSection(CSeq* project, SeqFileSection section, CPersistArchive* ar, LONG* code) override;
    // The clips' last error word as the file result of the last audio data written or read.
    HRESULT CheckEngineState(CSeq* project, LONG* code) override;
    // The loader's file path and folder text while it reads a native file into the project;
    // FALSE while the loader keeps the project's folder. A folder outside the file's own folder
    // is taken only when the user agrees to it; else the project records beside its file.
    BOOL GetAudioFolderSource(CSeq* project, CString* filePath, CString* folderText) override;
    HRESULT SetAudioDataFolder(CSeq* project, const CString& folder) override;
    HRESULT RunStep(CSeq* project, SeqFileStep step) override;
    void OpenProgress(CSeq*, UINT, LONG) override {}
    void AdvanceProgress(CSeq*) override {}
    void CloseProgress(CSeq*) override {}
    CSysxBank* CreateSysxBank(CSeq* project, SHORT key) override;
    IPersistStreamInit* GetSysxBankChild(CSysxBank* bank) override;

    const std::vector<VideoFileRecord>& VideoFiles() const { return m_videoFiles; }

private:
    HRESULT SerializeAudioData(CSeq* project, CPersistArchive* ar);
    HRESULT SerializeAutomation(CSeq* project, CPersistArchive* ar);
    HRESULT SerializeRemoteConnections(CSeq* project, CPersistArchive* ar, LONG* code);
    HRESULT SerializeFileList(CSeq* project, CPersistArchive* ar);
    // The project's automation document's stream face with one reference, or the failure.
    HRESULT AutomationOf(CSeq* project, IPersistStream** out);
    IPersistStreamInit* TopologyOf(CSeq* project);
    CLegacyBuses* LegacyBusesOf(CSeq* project);
    // The engine's own document behind the project's, or null.
    CAudDocument* EngineOf(CSeq* project) const;

    CClipComposition& m_clips;
    EngineDocumentOf m_engineDocument;
    BOOL m_storing = FALSE;
    IUnknown* m_ownAutomation = nullptr;  // one reference; made while no engine document exists
    std::unique_ptr<CTopoConfig> m_topoConfig;  // the one a body is writing or reading
    std::unique_ptr<CLegacyAuxConfig> m_auxConfig;
    IPersistStreamInit* m_topology = nullptr;    // one reference, while m_topoConfig lives
    std::vector<BYTE> m_keptTopology;
    std::vector<VideoFileRecord> m_videoFiles;
};
