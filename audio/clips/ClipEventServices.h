// The model's audio event services served by the engine's clips: new clips, clip records read
// against the project's clip chunk, clips pointed at files of a document, the engine's file
// system and the class of its last error word. One per engine, user-interface thread only.
#pragma once

#include "model/engine/AudEventServices.h"

class CClipChunkArchive;
class CFileRefTable;
struct IClipDocuments;
struct IWaveDevOwner;

class CClipEventServices final : public CAbsentAudEventServices {
public:
    // archive: the engine's clip chunk; table: its file references; documents (may be null: the
    // requests about a document answer absent); devices: the engine whose record inputs and takes
    // these are (may be null: none). All must outlive the services.
    CClipEventServices(CClipChunkArchive& archive, CFileRefTable& table, IClipDocuments* documents,
                       const IWaveDevOwner* devices);
    ~CClipEventServices() = default;
    CClipEventServices(const CClipEventServices&) = delete;
    CClipEventServices& operator=(const CClipEventServices&) = delete;

    CAudEvent* CreateAudEvent() override;
    BOOL LoadAudEvent(IStream* stream, CAudEvent** out, BYTE* velocity) override;
    // The clip's segments are replaced by one over the whole file.
    BOOL FindFileRefByName(CAudEvent* audioEvent, CAudDocument* document, const WCHAR* name) override;
    // Through the file converter; the copy is named after the file given.
    BOOL ImportAudioFile(CAudEvent* audioEvent, CAudDocument* document, const WCHAR* path, LONG bits) override;
    BOOL ImportAudioFileSplit(CAudEvent* left, CAudEvent* right, CAudDocument* document, const WCHAR* path,
                              LONG bits) override;
    IFileSys* GetDocumentFileSys(CAudDocument* document) override;
    BOOL CreateAudioFileName(CAudDocument* document, CString* out, LONG kind, LONG trackId) override;
    LONG GetLastErrorClass() override;
    void ClearLastError() override;
    BOOL GetSegmentFiles(const CAudEvent* audioEvent, std::vector<AudSegmentFile>* out) override;
    BOOL GetAudioFolder(CAudDocument* document, CString* out) override;
    IAudFileHold* OpenAudioFile(CAudDocument* document, const WCHAR* path) override;
    BOOL SetSegmentFile(CAudEvent* audioEvent, LONG index, IAudFileHold* file, LONG fileOffset) override;
    // The open engine's record inputs and their takes (each a clip over its part of the file).
    LONG GetRecordInputCount() override;
    BOOL TakeRecordedClips(CAudDocument* document, LONG input, std::vector<RecordedAudioClip>* out) override;
    // The engine document's take-offset hold.
    void SetRecordCommit(CAudDocument* document, BOOL committing) override;
    // The file table of the clip chunk, through the chunk archive.
    BOOL ListAudioFileReferences(IStream* stream, LPCWSTR folder, std::vector<CString>* names,
                                 std::vector<CString>* companions) override;
    // Readies the clip chunk for the bundle's project: the document takes the bundle's rate and
    // the "**" entries name the bundle's own waves, read where they lie, so nothing is written.
    // argument: the bundle mode; without it the names would come from the file renderer's
    // channel listing, which is not built (FALSE, E_NOTIMPL, logged once).
    BOOL ExtractBundleAudio(CAudDocument* document, LPCWSTR bundlePath, LONG argument) override;

protected:
    void Absent() override;

private:
    CClipChunkArchive& m_archive;
    CFileRefTable& m_table;
    IClipDocuments* m_documents;
    const IWaveDevOwner* m_devices;
    LONG m_importNameCounter = 0;  // of the imported files' names
};
