// The engine's file system: path rules, the current folder and its enumerator, free space,
// deleting and renaming, and the factory of open audio files. One belongs to the engine root,
// whose IUnknown it forwards to; others made without an owner serve callers that need the file
// services without the engine (they are not reference counted).
#pragma once

#include <string>

#include "audio/files/Interfaces.h"
#include "platform/win/File.h"

class CAudConfig;

// Lists every entry of a folder ("." and ".." and folders included); callers choose by the
// attributes and the is-audio flag.
class CAudEnumFiles {
public:
    explicit CAudEnumFiles(LPCWSTR folder);
    virtual ~CAudEnumFiles();
    CAudEnumFiles(const CAudEnumFiles&) = delete;
    CAudEnumFiles& operator=(const CAudEnumFiles&) = delete;

    // 1 when an entry was found (and is now the current one), else 0.
    virtual int FindFirst();
    virtual int FindNext();

    LPCWSTR GetName() const { return m_name; }
    DWORD GetAttributes() const { return m_attributes; }
    // The extension is "WAV" or "WA~", in any case.
    BOOL IsAudio() const { return m_isAudio; }
    const WIN32_FIND_DATAW& GetFindData() const { return m_findData; }
    LPCWSTR GetPattern() const { return m_pattern.c_str(); }
    int GetFolderLength() const { return m_folderLength; }

private:
    void Take();
    void CloseSearch();

    WCHAR m_name[MAX_PATH] = {};
    DWORD m_attributes = 0;
    BOOL m_isAudio = FALSE;
    WIN32_FIND_DATAW m_findData{};
    HANDLE m_search = INVALID_HANDLE_VALUE;
    std::u16string m_pattern;
    int m_folderLength = 0;
};

class CDosFileSys final : public IFileSys {
public:
    // owner: the engine root, or null. config: where the audio data folder is read (null: none).
    // files: makes the file objects of OpenFile.
    CDosFileSys(IUnknown* owner, const CAudConfig* config, IWaveFileFactory& files);
    ~CDosFileSys();
    CDosFileSys(const CDosFileSys&) = delete;
    CDosFileSys& operator=(const CDosFileSys&) = delete;

    STDMETHOD(QueryInterface)(REFIID iid, void** out) override;
    STDMETHOD_(ULONG, AddRef)() override;
    STDMETHOD_(ULONG, Release)() override;

    STDMETHOD(GetDiskSpace)(LPCWSTR path, ULONGLONG* totalBytes, ULONGLONG* freeBytes) override;
    STDMETHOD(GetDataFolder)(LPWSTR buffer, LONG length) override;
    STDMETHOD(SetCurrentFolder)(LPCWSTR path) override;
    STDMETHOD(GetCurrentFolder)(LPWSTR buffer, LONG length) override;
    STDMETHOD(CreateFileEnum)(CAudEnumFiles** enumerator) override;
    STDMETHOD(DeleteFileEnum)(CAudEnumFiles* enumerator) override;
    STDMETHOD_(LONG, GetMaxPathLength)() override;
    STDMETHOD_(LONG, GetMaxNameLength)() override;
    STDMETHOD(DeleteFile)(LPCWSTR name) override;
    STDMETHOD(RenameFile)(LPCWSTR oldName, LPCWSTR newName) override;
    STDMETHOD(GetFullPath)(LPCWSTR name, LPWSTR buffer, LONG length) override;
    STDMETHOD(SplitPath)(LPCWSTR path, LPWSTR folder, LONG folderLength, LPWSTR name, LONG nameLength) override;
    STDMETHOD_(BOOL, FileExists)(LPCWSTR name) override;
    STDMETHOD(OpenFile)(LPCWSTR name, DWORD mode, DWORD frameBytes, LONG countOrOffset, IFile** file) override;
    STDMETHOD_(GUID*, GetFileSysId)(GUID* id) override;

    // The folder (with a drive, a share, or of this system) whose volume GetDiskSpace measures.
    std::u16string VolumeRoot(LPCWSTR path) const;

private:
    std::u16string DataFolder() const;

    IUnknown* m_owner;
    const CAudConfig* m_config;
    IWaveFileFactory& m_files;
    WCHAR m_currentFolder[MAX_PATH] = {};
};
