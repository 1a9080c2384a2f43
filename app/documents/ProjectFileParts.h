// The engine's parts of a project body as this program has them: the project's audio data (the
// flag and clip chunk of its audio clips) through the project's clip composition, the model's own
// records (metronome, MIDI echo, bags, folders), the system-exclusive banks and the engine's state
// from the clips' error word. The parts not built here go to the ones the project's record was
// given; in the program those are absent, so a body that needs them is not written or read.
#pragma once

#include "model/SeqFileParts.h"

class CAudDocument;
class CClipComposition;

class CProjectFileParts final : public ISeqFileParts {
public:
    // The engine's document behind a project's audio document; null when it has none.
    using EngineDocumentOf = CAudDocument* (*)(CAudDocument* projectDocument);

    // clips and rest must outlive the parts.
    CProjectFileParts(CClipComposition& clips, ISeqFileParts& rest, EngineDocumentOf engineDocument);
    CProjectFileParts(const CProjectFileParts&) = delete;
    CProjectFileParts& operator=(const CProjectFileParts&) = delete;

    IPersistStreamInit* GetChild(CSeq* project, SeqFileChild kind, LONG index) override;
    void ReleaseChild(SeqFileChild kind, IPersistStreamInit* child) override;
    LONG GetLegacyAuxCount() override;
    HRESULT SerializeSection(CSeq* project, SeqFileSection section, CPersistArchive* ar, LONG* code) override;
    // The clips' last error word as the file result of the last audio data written or read.
    HRESULT CheckEngineState(CSeq* project, LONG* code) override;
    BOOL GetAudioFolderSource(CSeq* project, CString* filePath, CString* folderText) override;
    HRESULT SetAudioDataFolder(CSeq* project, const CString& folder) override;
    HRESULT RunStep(CSeq* project, SeqFileStep step) override;
    void OpenProgress(CSeq* project, UINT stringId, LONG total) override;
    void AdvanceProgress(CSeq* project) override;
    void CloseProgress(CSeq* project) override;
    CSysxBank* CreateSysxBank(CSeq* project, SHORT key) override;
    IPersistStreamInit* GetSysxBankChild(CSysxBank* bank) override;

private:
    HRESULT SerializeAudioData(CSeq* project, CPersistArchive* ar);

    CClipComposition& m_clips;
    ISeqFileParts& m_rest;
    EngineDocumentOf m_engineDocument;
    BOOL m_storing = FALSE;
};
