// The recorder's files as RIFF wave files of the file layer: created without preallocation,
// written frame by frame on the disk thread, named after the document, the track and the kind.
#pragma once

#include <functional>
#include <string>

#include "audio/engine/record/RecordFiles.h"
#include "audio/files/WaveFileIo.h"

class CAudDocument;

class CWaveRecordFileSystem final : public IRecordFileSystem {
public:
    // document: names the files (the recording kind in its data folder); trackName gives the
    // name of the track a record input records onto (may be empty).
    CWaveRecordFileSystem(const WaveFileServices& services, const CAudDocument* document,
                          std::function<std::u16string(LONG recordInput)> trackName);
    // document: asked at each use (the document the engine plays now; null: none).
    CWaveRecordFileSystem(const WaveFileServices& services, std::function<const CAudDocument*()> document,
                          std::function<std::u16string(LONG recordInput)> trackName);

    HRESULT CreateRecordFile(LPCWSTR path, IRecordFile** file) override;
    HRESULT DeleteRecordFile(LPCWSTR path) override;
    HRESULT GetFreeBytes(LPCWSTR folder, ULONGLONG* bytes) override;
    HRESULT MakeRecordFileName(LONG recordInput, std::u16string* path) override;
    // Where files go while the document has no data folder of its own (a project not yet given
    // one): the settings' audio data folder. Without either, no file is named (E_FAIL), rather
    // than one landing in the process's working folder.
    void SetDefaultFolder(std::function<std::u16string()> folder) { m_defaultFolder = std::move(folder); }

private:
    // The document's data folder, else the default one; empty when there is neither.
    std::u16string Folder(const CAudDocument* document) const;

    WaveFileServices m_services;
    std::function<const CAudDocument*()> m_document;
    std::function<std::u16string(LONG)> m_trackName;
    std::function<std::u16string()> m_defaultFolder;
    LONG m_nameCounter = 0;
};
