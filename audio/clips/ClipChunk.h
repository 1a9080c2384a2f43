// The clip data chunk of a project: every clip's segment set written once ("aud1": length, set
// count, the sets), then the "fref" table of the audio files the segments name by index. A save
// collects the sets, writes the chunk and keeps each set's key for the clip records that follow;
// a load reads the chunk into sets by key. One archive per engine, user-interface thread only.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "audio/clips/AudEventImp.h"
#include "platform/win/Types.h"

class CAudClip;
class CFileRefTable;
class CRangeCollection;
struct IFileRefDocument;

// The file a chunk is read from or written to, at its current position.
struct IClipChunkFile : public IAudChunkStream {
    virtual BOOL Seek(ULONGLONG position) = 0;
    virtual ULONGLONG GetPosition() = 0;
    // Bytes in the file (a reader does not look past them).
    virtual ULONGLONG GetSize() = 0;

protected:
    ~IClipChunkFile() = default;
};

// Longest stored string, its terminating NUL counted.
#define CLIPCHUNK_MAX_STRING 65535u

BOOL WriteArchiveString(IAudChunkStream* file, const std::u16string& text);
// n = 0 gives an empty text. FALSE on a short read or a length over CLIPCHUNK_MAX_STRING.
BOOL ReadArchiveString(IAudChunkStream* file, std::u16string* text);
// 0..3 for "evnt", "aud1", "aud2", "aud3"; -1 for anything else.
int FindAudEventTag(const BYTE tag[4]);

class CClipChunkArchive {
public:
    explicit CClipChunkArchive(CFileRefTable& refs);
    ~CClipChunkArchive();
    CClipChunkArchive(const CClipChunkArchive&) = delete;
    CClipChunkArchive& operator=(const CClipChunkArchive&) = delete;

    // ---- saving
    // FALSE while a save is being collected.
    BOOL BeginCollect();
    // Adds a set once; FALSE for null or without BeginCollect.
    BOOL Collect(CAudEventImp* set);
    // Writes the chunk of the collected sets; ends the save either way. bundlePlaceholders (for a
    // document whose two bit depths differ): the empty slots and the bundle channels are written
    // as "**" and their slot number, for the bundle's own names to take their place on loading.
    BOOL Save(IClipChunkFile* file, BOOL bundlePlaceholders = FALSE);
    // The key the last save gave a set (clip records store it); 0 when it was not saved.
    DWORD KeyOf(const CAudEventImp* set) const;

    // ---- loading
    // Reads a chunk at the file's position and leaves the file just past its "fref" table. On
    // failure the sets of the previous load stay.
    BOOL Load(IClipChunkFile* file, IFileRefDocument* document);
    // A set of the last load, owned by the archive; null for an unknown key.
    const CAudEventImp* FindLoaded(DWORD key) const;
    int GetVersion() const { return m_version; }
    // The residency batch of a project load (may be null): sets stored as loops have their
    // first segment's range recorded in it.
    void SetResidencyCollection(CRangeCollection* collection) { m_residency = collection; }

    // The channel names a load resolves the "**" entries of a bundle with: the file at path (its
    // rate taken by the document, FALSE when refused) and, in bundle mode, its main wave and the
    // 15 waves appended to it, as "*?" number "," path for the numbers -1 to 14. Without bundle
    // mode the names are the channels the audio file renderer lists, which is not built: FALSE
    // (E_NOTIMPL) and no names.
    BOOL PrepareBundleNames(IFileRefDocument* document, LPCWSTR path, BOOL bundleMode);
    // Null outside the table.
    LPCWSTR GetBundleChannelName(LONG index) const;

    // The file table of a chunk at the file's position without loading it: each entry's name as
    // the references resolve it against folder (may be null), and its second string. Leaves the
    // file just past the table; FALSE (both lists empty) for a damaged chunk.
    BOOL ListFiles(IClipChunkFile* file, std::vector<std::u16string>* names, std::vector<std::u16string>* seconds,
                   LPCWSTR folder);

    // ---- clip records (each names its set by the key of the last save or load)
    // FALSE when the clip's set was not in the last save, or writing fails.
    BOOL WriteAudEventRecord(IAudChunkStream* file, const CAudClip& clip);
    // A new clip whose set is a copy of the loaded one; velocity (may be null) scaled to 0-127.
    // FALSE for an unknown key, an empty set or a short read.
    BOOL ReadAudEventRecord(IAudChunkStream* file, CAudClip** clip, BYTE* velocity);
    int GetLoadedCount() const { return int(m_loaded.size()); }

    void Reset();

private:
    class CFileTable;
    CFileRefTable& m_refs;
    CRangeCollection* m_residency = nullptr;
    int m_version = 1;
    bool m_collecting = false;
    std::vector<CAudEventImp*> m_collected;
    std::map<const CAudEventImp*, DWORD> m_savedKeys;
    std::map<DWORD, std::unique_ptr<CAudEventImp>> m_loaded;
    std::vector<CFileRef*> m_loadedFiles;  // one count each; null for entries not found
    std::vector<std::u16string> m_bundleNames;
    BOOL m_bundleMode = FALSE;
};
