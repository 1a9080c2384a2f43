/*
 * Saves sets of audio segments and the files they use as one tagged chunk, and loads them back for
 * the clip records that refer to them by key. A save gathers sets between BeginCollect and Save.
 * Save numbers the sets, writes them, then writes the "fref" table of files that writing them
 * filled; clip records can be written only afterwards, because they store those numbers. Load
 * works the other way round: it reads the file table first, then the sets that index into it, and
 * ReadAudEventRecord builds clips from the loaded sets. The version found by Load also decides
 * which fields a clip record has, so a chunk must be loaded before its records are read.
 */
#include "audio/clips/ClipChunk.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <set>

#include "audio/clips/AudClip.h"
#include "audio/engine/EngineError.h"
#include "audio/files/refs/FileRef.h"
#include "audio/files/refs/RangeCollection.h"
#include "platform/win/Text.h"

namespace {

// The position of a tag is the chunk's version, 0 for "evnt" up to 3 for "aud3"; Save writes
// "aud1".
const BYTE kChunkTags[4][4] = {{'e', 'v', 'n', 't'}, {'a', 'u', 'd', '1'}, {'a', 'u', 'd', '2'}, {'a', 'u', 'd', '3'}};
const BYTE kChunkFref[4] = {'f', 'r', 'e', 'f'};

// Words are stored as they lie in memory. Write reports success but Read reports a byte count, so
// a short read counts as a failure.
bool ChunkPutU32(IAudChunkStream* s, DWORD v) { return s->Write(&v, 4) != FALSE; }
bool ChunkGetU32(IAudChunkStream* s, DWORD* v) { return s->Read(v, 4) == 4; }

// The smallest stored set: key and first word.
constexpr ULONGLONG kChunkMinSet = 8;
// The smallest file entry: two empty strings.
constexpr ULONGLONG kChunkMinEntry = 8;
// Channels of one bundle a chunk can name; a channel word beyond is damage, not a slot count.
constexpr size_t kChunkMaxBundleSlots = 4096;

// The chunk's tag, its length L and the "fref" table's count M; leaves the file at the table's
// first entry. FALSE (with the engine's last error for a damaged layout) otherwise.
BOOL ReadChunkHeader(IClipChunkFile* file, int* version, ULONGLONG* start, DWORD* length, DWORD* fileCount) {
    const ULONGLONG size = file->GetSize();
    BYTE tag[4];
    if (file->Read(tag, 4) != 4) return FALSE;
    *version = FindAudEventTag(tag);
    if (*version < 0) return EngineFail(AUDERR_FILE_109), FALSE;
    *start = file->GetPosition();
    if (!ChunkGetU32(file, length)) return FALSE;
    // L is counted from its own first byte and covers itself and the set count, so 8 means a chunk
    // with no sets. The sum is 64-bit and can't wrap.
    if (*length < 8 || *start + *length > size) return EngineFail(AUDERR_FILE_109), FALSE;
    if (!file->Seek(*start + *length)) return EngineFail(AUDERR_FILE_107), FALSE;
    if (file->Read(tag, 4) != 4 || std::memcmp(tag, kChunkFref, 4) != 0) return EngineFail(AUDERR_FILE_109), FALSE;
    if (!ChunkGetU32(file, fileCount)) return FALSE;
    // Bounds the count by what the rest of the file could hold, before a loop runs on it: with 20
    // bytes left, at most 2 entries are accepted.
    if (*fileCount > (size - file->GetPosition()) / kChunkMinEntry) return EngineFail(AUDERR_FILE_109), FALSE;
    return TRUE;
}

// The file names of one save, in table order, written as the references store them.
struct ChunkNameWriter final : IClipNameWriter {
    explicit ChunkNameWriter(IAudChunkStream* s) : stream(s) {}
    BOOL WriteClipString(LPCWSTR text) override { return WriteArchiveString(stream, text ? text : u""); }
    IAudChunkStream* stream;
};

// The "**" entries name channels of a bundle: its prepared names, by slot.
struct ChunkNameReader final : IClipNameReader {
    ChunkNameReader(IAudChunkStream* s, IFileRefDocument* d, const std::vector<std::u16string>* names, BOOL keep)
        : stream(s), document(d), bundleNames(names), keepsFiles(keep) {}
    IFileRefDocument* GetAudioDocument() override { return document; }
    BOOL ReadClipString(std::u16string* text) override { return ReadArchiveString(stream, text); }
    BOOL GetEmbeddedFile(LONG index, std::u16string* path) override {
        // Fails for an index past the prepared names, and so for each index when no bundle was
        // prepared.
        if (!bundleNames || index < 0 || size_t(index) >= bundleNames->size()) return FALSE;
        *path = (*bundleNames)[size_t(index)];
        return TRUE;
    }
    // The bundle mode's names are waves inside the bundle itself, never to be deleted.
    BOOL KeepsEmbeddedFiles() override { return keepsFiles; }
    IAudChunkStream* stream;
    IFileRefDocument* document;
    const std::vector<std::u16string>* bundleNames;
    BOOL keepsFiles;
};

}  // namespace

// Stores a byte count that includes the closing NUL, then the ANSI bytes: "kick" becomes the word
// 5 and five bytes. An empty text is the word 0 alone, without a NUL. The limit applies to the
// converted bytes, not to the UTF-16 length.
BOOL WriteArchiveString(IAudChunkStream* file, const std::u16string& text) {
    if (text.empty()) return ChunkPutU32(file, 0);
    const std::string bytes = Utf16ToAnsi(text);
    const size_t n = bytes.size() + 1;
    if (n > CLIPCHUNK_MAX_STRING) return EngineFail(E_INVALIDARG), FALSE;
    return ChunkPutU32(file, DWORD(n)) && file->Write(bytes.c_str(), LONG(n));
}

BOOL ReadArchiveString(IAudChunkStream* file, std::u16string* text) {
    DWORD n = 0;
    // The length is checked before it sizes a buffer; a failure here leaves the caller's text as
    // it was, while a short read further down leaves it empty.
    if (!ChunkGetU32(file, &n) || n > CLIPCHUNK_MAX_STRING) return FALSE;
    text->clear();
    if (n == 0) return TRUE;
    std::string bytes(n, '\0');
    if (file->Read(bytes.data(), LONG(n)) != LONG(n)) return FALSE;
    // The text ends at its NUL (a missing NUL takes all bytes).
    bytes.resize(std::strlen(bytes.c_str()));
    *text = AnsiToUtf16(bytes);
    return TRUE;
}

int FindAudEventTag(const BYTE tag[4]) {
    for (int v = 0; v < 4; ++v)
        if (std::memcmp(tag, kChunkTags[v], 4) == 0) return v;
    return -1;
}

// The "fref" table of one save: references in slot order, or one load's entries by index.
class CClipChunkArchive::CFileTable final : public IAudSegmentFiles {
public:
    explicit CFileTable(const std::vector<CFileRef*>* loaded) : m_loaded(loaded) {}
    // A bundle channel is registered by its channel: channel 0 is the bundle's own slot 0, a
    // further channel c leaves slot c empty (its name comes from the bundle on loading) and is
    // index c + 1. A slot another file holds already is not given away: 0.
    LONG IndexOfFile(CFileRef* ref, LONG channel) override {
        // Index 0 stands for no file, so real indices start at 1.
        if (!ref) return 0;
        if (ref->IsPlaceholder()) {
            const size_t slot = channel > 0 ? size_t(channel) : 0;
            if (slot >= kChunkMaxBundleSlots) return 0;
            // Slots skipped by the resize stay null and still count as table entries. If channel 3
            // comes first, the table grows to four slots, the call returns 4, and an ordinary file
            // registered next becomes index 5.
            if (m_slots.size() <= slot) m_slots.resize(slot + 1, nullptr);
            CFileRef* wanted = slot == 0 ? ref : nullptr;
            // For a further channel wanted is null, so registering the same channel again passes,
            // while a slot taken by an ordinary file is refused.
            if (m_slots[slot] && m_slots[slot] != wanted) return 0;
            m_slots[slot] = wanted;
            m_bundleSlots.insert(slot);
            return LONG(slot + 1);
        }
        // A file used by several segments keeps its first index and is written to the table once.
        auto it = m_index.find(ref);
        if (it != m_index.end()) return it->second;
        m_slots.push_back(ref);
        const LONG index = LONG(m_slots.size());
        m_index[ref] = index;
        return index;
    }
    // TRUE can come with a null reference: the entry exists but its file could not be loaded.
    // FALSE means the index is outside the table.
    BOOL FileAt(LONG index, CFileRef** ref) override {
        if (!m_loaded || index < 1 || size_t(index) > m_loaded->size()) return FALSE;
        *ref = (*m_loaded)[size_t(index) - 1];
        return TRUE;
    }
    const std::vector<CFileRef*>& Slots() const { return m_slots; }
    bool IsBundleSlot(size_t slot) const { return m_bundleSlots.count(slot) != 0; }

private:
    const std::vector<CFileRef*>* m_loaded;
    std::vector<CFileRef*> m_slots;  // null: an empty slot
    // Tells Save that slot 0 belongs to a bundle, which its non-null reference alone would not
    // show.
    std::set<size_t> m_bundleSlots;
    std::map<CFileRef*, LONG> m_index;
};

CClipChunkArchive::CClipChunkArchive(CFileRefTable& refs) : m_refs(refs) {}

CClipChunkArchive::~CClipChunkArchive() { Reset(); }

// Gives back the counts that Load took on its references. It also ends a running collection and
// forgets the saved keys, so KeyOf returns 0 for each set afterwards.
void CClipChunkArchive::Reset() {
    m_collecting = false;
    m_collected.clear();
    m_savedKeys.clear();
    m_loaded.clear();
    for (CFileRef* ref : m_loadedFiles)
        if (ref) ref->Release();
    m_loadedFiles.clear();
}

BOOL CClipChunkArchive::BeginCollect() {
    if (m_collecting) return FALSE;
    m_collecting = true;
    m_collected.clear();
    return TRUE;
}

// Keeps the sets in the order of their first arrival, which becomes their key order; a repeated
// set is accepted but not stored twice. The pointers are only borrowed, so the sets must live
// until Save has written them.
BOOL CClipChunkArchive::Collect(CAudEventImp* set) {
    if (!set || !m_collecting) return FALSE;
    for (CAudEventImp* s : m_collected)
        if (s == set) return TRUE;
    m_collected.push_back(set);
    return TRUE;
}

// Returns 0 for a set that the last successful Save did not write; real keys start at 1.
DWORD CClipChunkArchive::KeyOf(const CAudEventImp* set) const {
    auto it = m_savedKeys.find(set);
    return it == m_savedKeys.end() ? 0 : it->second;
}

// Without a preceding BeginCollect this writes nothing and returns TRUE.
BOOL CClipChunkArchive::Save(IClipChunkFile* file, BOOL bundlePlaceholders) {
    if (!m_collecting) return TRUE;
    std::vector<CAudEventImp*> sets;
    // The collection is taken over and closed before anything can fail, so whatever the outcome,
    // the next save needs a new BeginCollect and no old keys remain.
    sets.swap(m_collected);
    m_collecting = false;
    m_savedKeys.clear();
    if (!file) return EngineFail(E_INVALIDARG), FALSE;
    m_version = 1;
    CFileTable table(nullptr);
    if (!file->Write(kChunkTags[1], 4)) return EngineFail(AUDERR_FILE_106), FALSE;
    const ULONGLONG start = file->GetPosition();
    // Room for the length and the set count, both known only after the sets are written and filled
    // in by seeking back.
    if (!ChunkPutU32(file, 0) || !ChunkPutU32(file, 0)) return EngineFail(AUDERR_FILE_106), FALSE;
    // Keys are running numbers: addresses would not fit 32 bits.
    std::map<const CAudEventImp*, DWORD> keys;
    DWORD key = 0;
    for (CAudEventImp* set : sets) {
        ++key;
        // Writing a set registers its files in the table, which is why the "fref" part can only
        // follow the last set.
        if (!ChunkPutU32(file, key) || !set->Write(file, &table)) return FALSE;
        keys[set] = key;
    }
    const ULONGLONG end = file->GetPosition();
    if (end - start > 0xFFFFFFFFull) return EngineFail(E_FAIL), FALSE;
    // With the tag at 0, start is 4; sets of 100 bytes end at 112, so the length is 108 and a
    // reader finds "fref" at 4 + 108. The last seek returns to the end so that the table does not
    // overwrite the sets.
    if (!file->Seek(start) || !ChunkPutU32(file, DWORD(end - start)) || !ChunkPutU32(file, key) || !file->Seek(end))
        return EngineFail(AUDERR_FILE_107), FALSE;
    if (!file->Write(kChunkFref, 4) || !ChunkPutU32(file, DWORD(table.Slots().size())))
        return EngineFail(E_FAIL), FALSE;
    ChunkNameWriter names(file);
    for (size_t slot = 0; slot < table.Slots().size(); ++slot) {
        CFileRef* ref = table.Slots()[slot];
        // In this mode empty slots and bundle slots are stored by number, slot 2 as "**2",
        // including slot 0 although it has a reference. Each branch must produce exactly two
        // strings, since the loader steps through the table in pairs.
        if (bundlePlaceholders && (!ref || table.IsBundleSlot(slot))) {
            WCHAR text[16];
            swprintf(text, u"**%d", int(slot));
            if (!names.WriteClipString(text) || !names.WriteClipString(u"")) return EngineFail(E_FAIL), FALSE;
        } else if (!ref) {
            if (!names.WriteClipString(u"**Stereo Data") || !names.WriteClipString(u"")) return EngineFail(E_FAIL), FALSE;
        } else if (FAILED(ref->WriteName(&names))) {
            // The reference writes both strings of its entry.
            return EngineFail(E_FAIL), FALSE;
        }
    }
    // The keys become visible only once the whole chunk is written; after a failed save no clip
    // record can be written.
    m_savedKeys = std::move(keys);
    return TRUE;
}

BOOL CClipChunkArchive::Load(IClipChunkFile* file, IFileRefDocument* document) {
    // A bundle's channel names serve the one load that follows them, whatever its outcome: a
    // later project's "**" entries never resolve into an earlier bundle.
    struct ForgetBundleNames {
        CClipChunkArchive* archive;
        ~ForgetBundleNames() {
            archive->m_bundleNames.clear();
            archive->m_bundleMode = FALSE;
        }
    } forget{this};
    if (!file) return EngineFail(E_INVALIDARG), FALSE;
    // A load ends in Reset, which would throw away the collection in progress.
    if (m_collecting) return FALSE;
    int version = 0;
    ULONGLONG start = 0;
    DWORD length = 0, fileCount = 0;
    if (!ReadChunkHeader(file, &version, &start, &length, &fileCount)) return FALSE;

    // Built aside: a failure keeps the previous load.
    std::vector<CFileRef*> files;
    std::map<DWORD, std::unique_ptr<CAudEventImp>> sets;
    // The vector holds one count for each non-null reference until it is handed to m_loadedFiles,
    // so each failing exit from here on has to call this first.
    auto dropFiles = [&files] {
        for (CFileRef* ref : files)
            if (ref) ref->Release();
    };
    ChunkNameReader names(file, document, &m_bundleNames, m_bundleMode);
    HRESULT entryError = S_OK;
    for (DWORD i = 0; i < fileCount; ++i) {
        const ULONGLONG before = file->GetPosition();
        // Cleared for each entry so that an error found below belongs to this entry and not to an
        // earlier call.
        SetLastEngineErrorWord(S_OK);
        // The reference comes without a count: the table takes one.
        CFileRef* ref = CFileRef::LoadFromClip(m_refs, &names, i == 0);
        if (ref) ref->AddRef();
        // A file that can't be loaded does not fail the load. Its error is remembered, with a
        // later one replacing an earlier one, and reported at the end.
        if (!ref) {
            if (FAILED(PeekLastEngineErrorWord())) entryError = PeekLastEngineErrorWord();
            // Step over the entry's two strings whatever the reference made of them.
            std::u16string skip;
            if (!file->Seek(before) || !ReadArchiveString(file, &skip) || !ReadArchiveString(file, &skip)) {
                dropFiles();
                return FALSE;
            }
        }
        // The null of a failed entry is stored too: segments name files by position, and leaving
        // it out would shift each later index by one.
        files.push_back(ref);
    }
    // The sets lie before the table but need it, so the file goes back for them and later returns
    // here, leaving it just past the chunk.
    const ULONGLONG tableEnd = file->GetPosition();
    DWORD setCount = 0;
    // The set count follows the length word, which occupies the 4 bytes at start.
    if (!file->Seek(start + 4) || !ChunkGetU32(file, &setCount)) {
        dropFiles();
        return FALSE;
    }
    // A length of 40 leaves 32 bytes for sets, so a count above 4 is rejected before any set is
    // read.
    if (setCount > (length - 8) / kChunkMinSet) {
        dropFiles();
        return EngineFail(AUDERR_FILE_109), FALSE;
    }
    CFileTable table(&files);
    HRESULT repaired = S_OK;
    std::vector<const CAudEventImp*> loops;
    for (DWORD i = 0; i < setCount; ++i) {
        DWORD key = 0;
        std::unique_ptr<CAudEventImp> set(new (std::nothrow) CAudEventImp);
        if (!set) {
            dropFiles();
            return EngineFail(E_OUTOFMEMORY), FALSE;
        }
        SetLastEngineErrorWord(S_OK);
        BOOL loopsFlag = FALSE;
        // The position check catches a set that read on past its section into the file table.
        if (!ChunkGetU32(file, &key) || !set->Read(file, &table, &loopsFlag) || file->GetPosition() > start + length) {
            dropFiles();
            return EngineFail(AUDERR_FILE_109), FALSE;
        }
        // A set can be read successfully and still report a missing segment; the load goes on and
        // passes this on as its final error word.
        if (PeekLastEngineErrorWord() == AUDERR_SEGMENT_MISSING) repaired = AUDERR_SEGMENT_MISSING;
        if (loopsFlag) loops.push_back(set.get());
        // When two sets have the same key, the later one replaces and destroys the earlier.
        sets[key] = std::move(set);
    }
    if (!file->Seek(tableEnd)) {
        dropFiles();
        return EngineFail(AUDERR_FILE_107), FALSE;
    }
    // Nothing below returns failure, so the previous load is given up only here.
    Reset();
    m_version = version;
    m_loaded = std::move(sets);
    m_loadedFiles = std::move(files);
    // A set replaced by a later one of the same key is not among the loaded ones any more.
    for (const CAudEventImp* set : loops) {
        // The pointer is only compared until it is found among the loaded sets, as a replaced set
        // no longer exists.
        bool kept = false;
        for (const auto& entry : m_loaded) kept = kept || entry.second.get() == set;
        const CAudSegment* first = kept && set->GetCount() > 0 ? set->At(0) : nullptr;
        // Only the first segment of a loop is recorded, as the range from its file start to that
        // start plus its length.
        if (m_residency && first && first->fileRef && first->length > 0)
            m_residency->Record(first->fileRef, first->fileStart, first->fileStart + first->length);
    }
    // TRUE may still leave an error word: a missing segment takes precedence over a file that
    // failed to load, and S_OK means neither happened.
    SetLastEngineErrorWord(repaired != S_OK ? repaired : entryError);
    return TRUE;
}

// Reads only the table's names, leaving the loaded sets and their references alone. Unlike Load it
// keeps the prepared bundle names, so it can run between PrepareBundleNames and Load. On failure
// after the argument check both lists are empty; otherwise they have one item per entry, at
// matching positions.
BOOL CClipChunkArchive::ListFiles(IClipChunkFile* file, std::vector<std::u16string>* names,
                                  std::vector<std::u16string>* seconds, LPCWSTR folder) {
    if (!file || !names || !seconds) return EngineFail(E_INVALIDARG), FALSE;
    names->clear();
    seconds->clear();
    int version = 0;
    ULONGLONG start = 0;
    DWORD length = 0, fileCount = 0;
    if (!ReadChunkHeader(file, &version, &start, &length, &fileCount)) return FALSE;
    ChunkNameReader reader(file, nullptr, &m_bundleNames, m_bundleMode);
    for (DWORD i = 0; i < fileCount; ++i) {
        std::u16string name, second;
        if (!CFileRef::ReadNames(m_refs, &reader, &name, &second, folder)) {
            names->clear();
            seconds->clear();
            return FALSE;
        }
        names->push_back(std::move(name));
        seconds->push_back(std::move(second));
    }
    return TRUE;
}

// Must come before the Load that is to resolve "**" entries, as that Load uses up the names. The
// bundle is opened only to read its format and let the document accept or refuse its sample rate;
// a failure up to that point leaves earlier names in place.
BOOL CClipChunkArchive::PrepareBundleNames(IFileRefDocument* document, LPCWSTR path, BOOL bundleMode) {
    if (!document || !path) return EngineFail(E_INVALIDARG), FALSE;
    IFile* file = nullptr;
    HRESULT hr = m_refs.FileSys().OpenFile(path, AUDFILE_READ, 2, 0, &file);
    if (FAILED(hr) || !file) return EngineFail(FAILED(hr) ? hr : AUDERR_FILE_103), FALSE;
    WAVEFORMATEX format{};
    hr = file->CopyWaveFormat(&format, 18);
    file->Close();
    file->Release();
    if (FAILED(hr)) return EngineFail(hr), FALSE;
    if (!document->AcceptSampleRate(format.nSamplesPerSec)) return FALSE;
    m_bundleMode = bundleMode;
    m_bundleNames.clear();
    if (!bundleMode) return EngineFail(E_NOTIMPL), FALSE;
    for (int i = 0; i < 16; ++i) {
        WCHAR number[16];
        // The number in a name is one below its slot: slot 0 gets "*?-1," and slot 3 gets "*?2,",
        // each followed by the path.
        swprintf(number, u"%d", i - 1);
        m_bundleNames.push_back(u"*?" + std::u16string(number) + u"," + path);
    }
    return TRUE;
}

// The pointer refers into the prepared list and is valid only until the next Load or
// PrepareBundleNames changes it.
LPCWSTR CClipChunkArchive::GetBundleChannelName(LONG index) const {
    if (index < 0 || size_t(index) >= m_bundleNames.size()) return nullptr;
    return m_bundleNames[size_t(index)].c_str();
}

// ---- clip records -------------------------------------------------------------------------------

namespace {
// On a scale where 32767 is full, this reads back as 103: (26575 * 127 + 16383) / 32767, cut to a
// whole number. That is also the value ReadAudEventRecord presets.
constexpr DWORD kChunkRecordVelocity = 26575;
}  // namespace

// Writes the version 1 layout: two zero words, the name, the velocity and the key. This matches
// the tag Save writes, and the clip's set must have been part of that Save.
BOOL CClipChunkArchive::WriteAudEventRecord(IAudChunkStream* file, const CAudClip& clip) {
    if (!file) return EngineFail(E_INVALIDARG), FALSE;
    const DWORD key = KeyOf(clip.GetImp());
    // Key 0 names no set: the record could never load.
    if (key == 0) return EngineFail(E_INVALIDARG), FALSE;
    if (!ChunkPutU32(file, 0) || !ChunkPutU32(file, 0) || !WriteArchiveString(file, clip.GetName()) ||
        !ChunkPutU32(file, kChunkRecordVelocity) || !ChunkPutU32(file, key))
        return EngineFail(AUDERR_FILE_106), FALSE;
    return TRUE;
}

BOOL CClipChunkArchive::ReadAudEventRecord(IAudChunkStream* file, CAudClip** clip, BYTE* velocity) {
    if (!clip) return EngineFail(E_INVALIDARG), FALSE;
    *clip = nullptr;
    // Preset before anything can fail, so a caller gets a usable velocity even when no clip is
    // made.
    if (velocity) *velocity = 103;
    if (!file) return EngineFail(E_INVALIDARG), FALSE;
    DWORD reserved = 0, word = 0, value = 0, sourceType = 0, key = 0, extra = 0;
    std::u16string name;
    if (!ChunkGetU32(file, &reserved) || !ChunkGetU32(file, &word) || !ReadArchiveString(file, &name))
        return EngineFail(E_FAIL), FALSE;
    // The fields depend on the chunk's version: the velocity word exists from version 1, the
    // source type only in version 2, and a further word after the key only in version 3. That last
    // word is read to keep the stream in step and then dropped.
    if (m_version >= 1 && !ChunkGetU32(file, &value)) return EngineFail(E_FAIL), FALSE;
    if (m_version == 2 && !ChunkGetU32(file, &sourceType)) return EngineFail(E_FAIL), FALSE;
    if (!ChunkGetU32(file, &key)) return EngineFail(E_FAIL), FALSE;
    if (m_version == 3 && !ChunkGetU32(file, &extra)) return EngineFail(E_FAIL), FALSE;
    const CAudEventImp* set = FindLoaded(key);
    // An unknown key or a set of zero length makes no clip.
    if (!set || set->GetLength() == 0) return EngineFail(E_FAIL), FALSE;
    CAudClip* made = CreateAudClip(this);
    if (!made) return FALSE;
    // The clip is filled from the loaded set, which stays in the archive, so further records may
    // name the same key.
    if (!made->GetImp()->CopyConstruct(*set)) {
        delete made;
        return EngineFail(E_OUTOFMEMORY), FALSE;
    }
    made->SetRecordWord(word);
    made->SetName(name);
    if (m_version >= 2) made->SetSourceType(LONG(sourceType));
    // MulDiv(value, 127, 32767), rounded; a stored value beyond full scale stays a MIDI velocity.
    const LONGLONG scaled = (LONGLONG(LONG(value)) * 127 + 16383) / 32767;
    if (velocity) *velocity = BYTE(std::clamp<LONGLONG>(scaled, 0, 127));
    *clip = made;
    return TRUE;
}

// The set stays owned by the archive; the pointer ends with the next Reset or successful Load.
const CAudEventImp* CClipChunkArchive::FindLoaded(DWORD key) const {
    auto it = m_loaded.find(key);
    return it == m_loaded.end() ? nullptr : it->second.get();
}
