/*
 * Reads a tagged-record file, from disk or from memory, into lists of mobs and media records, and
 * hands out PCM by frame range. A Source supplies the bytes, CFixtureFile::Parse checks header and
 * trailer and walks the records, and a Cursor decodes each record body with a bounds check at
 * every read. PCM stays in the source until CFixtureMedia reads it; that object shares ownership
 * of the source, so it can outlive the file object. Mobs and media records are tied together by
 * uid alone. OpenFile refuses to work without a BeginSession before it, while ParseOmfFixture
 * needs no session.
 */
#include "projectfiles/omf/OmfFixtureToolkit.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <string_view>

#include "platform/win/NativePath.h"
#include "platform/win/Text.h"

bool OmfUid::operator==(const OmfUid& o) const { return std::memcmp(bytes, o.bytes, sizeof bytes) == 0; }

namespace {

constexpr BYTE kMagic[8] = {'O', 'M', 'F', 'X', 'F', 'I', 'X', '1'};
// The 8 magic bytes, then a 4-byte version and a 4-byte record count.
constexpr size_t kHeaderBytes = 16;
// Found by counting back from the end of the file, so the records must end exactly where it
// begins.
constexpr size_t kTrailerBytes = 24;
// Segment lengths and starts above 2^40 are refused, so the sum of a start and a length stays far
// below the LONGLONG limit.
constexpr LONGLONG kMaxLength = 1ll << 40;
// Bounds the recursion of ReadSegment, so a deeply nested file cannot exhaust the stack.
constexpr int kMaxDepth = 64;
// Mob records are read whole; media PCM stays in the file.
constexpr DWORD kMaxMobBytes = 64u << 20;
// One byte of kind, one of data kind and eight of length: what ReadSegment reads before anything
// that depends on the kind.
constexpr DWORD kMinSegmentBytes = 10;
// A media record's fixed part with 65535 locators of the longest path.
constexpr DWORD kMaxMediaHeadBytes = 31 + 65535u * (4 + 2 + 1024);

// The first character goes into the lowest byte, the order in which Cursor::U32 reads, so a tag
// from the file compares directly with a literal: "MOBC" gives 0x43424F4D.
constexpr DWORD Tag(const char (&s)[5]) {
    return DWORD(BYTE(s[0])) | DWORD(BYTE(s[1])) << 8 | DWORD(BYTE(s[2])) << 16 | DWORD(BYTE(s[3])) << 24;
}

// Bytes with a read position; every read checks what is left.
class Cursor {
public:
    // The bytes are borrowed, so they must outlive the cursor.
    Cursor(const BYTE* data, size_t size) : m_data(data), m_size(size) {}
    // Cannot wrap below zero: m_pos moves only after a check against this value.
    size_t Left() const { return m_size - m_pos; }
    size_t Pos() const { return m_pos; }
    bool Skip(size_t n) {
        if (n > Left()) return Fail();
        m_pos += n;
        return true;
    }
    bool Bytes(void* out, size_t n) {
        if (n > Left()) return Fail();
        std::memcpy(out, m_data + m_pos, n);
        m_pos += n;
        return true;
    }
    bool U8(BYTE* v) { return Bytes(v, 1); }
    // Numbers are put together byte by byte, lowest first, so the result does not depend on the
    // host's byte order or on alignment.
    bool U16(WORD* v) {
        BYTE b[2];
        if (!Bytes(b, 2)) return false;
        *v = WORD(b[0] | b[1] << 8);
        return true;
    }
    bool U32(DWORD* v) {
        BYTE b[4];
        if (!Bytes(b, 4)) return false;
        *v = DWORD(b[0]) | DWORD(b[1]) << 8 | DWORD(b[2]) << 16 | DWORD(b[3]) << 24;
        return true;
    }
    bool I64(LONGLONG* v) {
        BYTE b[8];
        if (!Bytes(b, 8)) return false;
        ULONGLONG u = 0;
        // Runs from the last byte down, so b[7] ends up in the top eight bits.
        for (int i = 7; i >= 0; --i) u = u << 8 | b[i];
        *v = LONGLONG(u);
        return true;
    }
    // A 2-byte count, then that many bytes of UTF-8 with no terminator. The limit is in bytes, not
    // characters. When the count is refused, its own two bytes have already been consumed.
    bool Str(CString* out, size_t limit) {
        WORD n = 0;
        if (!U16(&n) || n > limit || n > Left()) return Fail();
        *out = Utf8ToUtf16(std::string_view(reinterpret_cast<const char*>(m_data + m_pos), n)).c_str();
        m_pos += n;
        return true;
    }
    // Returns false so that a check can record the failure and leave in one expression.
    bool Fail() {
        m_failed = true;
        return false;
    }
    bool Failed() const { return m_failed; }

private:
    const BYTE* m_data;
    size_t m_size;
    size_t m_pos = 0;
    bool m_failed = false;
};

// Reads one segment and, depth first, its children: a head common to all kinds, then fields that
// depend on the kind. On false the segment may be half filled, and the callers give up the whole
// record.
bool ReadSegment(Cursor& c, OmfSegment* s, int depth) {
    if (depth > kMaxDepth) return c.Fail();
    BYTE kind = 0, data = 0;
    if (!c.U8(&kind) || !c.U8(&data) || !c.I64(&s->length)) return false;
    // Timecode is taken as the highest kind a file may hold, so a class numbered above it would be
    // refused here. The data kinds 1 to 3 are the numbers LookupDataKind returns.
    if (kind > BYTE(OmfClass::Timecode) || data > 3 || s->length < 0 || s->length > kMaxLength) return c.Fail();
    s->kind = OmfClass(kind);
    s->dataKind = data;
    auto children = [&](DWORD count) {
        // Each child takes at least kMinSegmentBytes, so a count is held to what is left.
        if (count > c.Left() / kMinSegmentBytes) return c.Fail();
        s->components.resize(count);
        for (auto& child : s->components)
            if (!ReadSegment(c, &child, depth + 1)) return false;
        return true;
    };
    DWORD count = 0;
    switch (s->kind) {
        case OmfClass::Sequence:
        case OmfClass::NestedScope:
            // A count of zero is valid and gives an empty component list.
            return c.U32(&count) && children(count);
        case OmfClass::SourceClip: {
            DWORD label = 0;
            if (!c.Bytes(s->mob.bytes, 12) || !c.U32(&label) || !c.I64(&s->start)) return false;
            s->trackLabel = LONG(label);
            // Only the range of the start is checked; whether the source mob exists or is long
            // enough is not known at this point.
            return s->start >= 0 && s->start <= kMaxLength ? true : c.Fail();
        }
        case OmfClass::Transition:
            if (!c.I64(&s->cutPoint)) return false;
            // The cut must fall within the transition; both of its ends are allowed.
            return s->cutPoint >= 0 && s->cutPoint <= s->length ? true : c.Fail();
        case OmfClass::Effect: {
            BYTE has = 0;
            // The flag doubles as the child count: an effect holds either nothing or exactly one
            // segment.
            if (!c.U8(&has) || has > 1) return c.Fail();
            return has ? children(1) : true;
        }
        case OmfClass::Timecode: {
            WORD fps = 0;
            BYTE drop = 0;
            if (!c.I64(&s->timecodeStart) || !c.U16(&fps) || !c.U8(&drop)) return false;
            if (s->timecodeStart < 0 || s->timecodeStart > kMaxLength || drop > 1) return c.Fail();
            s->fps = fps;
            s->drop = drop;
            return true;
        }
        default:
            // The remaining kinds have no fields beyond the common head.
            return true;
    }
}

// Reads the uid, the name and the tracks, each with one segment tree. Bytes left over are not an
// error here; Parse checks for them.
bool ReadMob(Cursor& c, OmfMobKind kind, OmfMob* mob) {
    mob->kind = kind;
    WORD tracks = 0;
    if (!c.Bytes(mob->uid.bytes, 12) || !c.Str(&mob->name, 128) || !c.U16(&tracks)) return false;
    // A track takes at least 30 bytes.
    if (tracks > c.Left() / 30) return c.Fail();
    mob->tracks.resize(tracks);
    for (OmfTrack& t : mob->tracks) {
        DWORD label = 0, num = 0, den = 0;
        if (!c.U32(&label) || !c.U32(&num) || !c.U32(&den) || !c.I64(&t.origin) || !c.Str(&t.name, 1024)) return false;
        // A track's rate must have a numerator of at least 1. A zero denominator passes and is
        // stored as 1 below.
        if (num < 1 || num > 0x7FFFFFFF || den > 0x7FFFFFFF) return c.Fail();
        t.label = LONG(label);
        t.rateNum = LONG(num);
        t.rateDen = den < 1 ? 1 : LONG(den);
        if (!ReadSegment(c, &t.segment, 0)) return false;
    }
    return true;
}

struct MediaRecord {
    OmfUid uid;
    OmfMediaInfo info;
    std::vector<OmfLocator> locators;
    bool embedded = false;
    // Set by Parse, which knows where the record lies. It points at PCM only when embedded is
    // true.
    ULONGLONG dataOffset = 0;  // of the PCM in the file
};

// The fixed part and the locators of a media record; pcmLeft: the body's bytes after what c holds.
bool ReadMediaHead(Cursor& c, ULONGLONG bodySize, MediaRecord* m) {
    DWORD num = 0, den = 0, frames = 0;
    WORD bits = 0, channels = 0, locators = 0;
    BYTE embedded = 0;
    if (!c.Bytes(m->uid.bytes, 12) || !c.U32(&num) || !c.U32(&den) || !c.U16(&bits) || !c.U16(&channels) ||
        !c.U32(&frames) || !c.U16(&locators))
        return false;
    if (bits != 8 && bits != 16 && bits != 24 && bits != 32) return c.Fail();
    // Unlike a track's rate, the numerator may be 0 here; users of the media have to cope with a
    // rate of zero.
    if (channels < 1 || channels > 16 || frames > 0x7FFFFFFF || num > 0x7FFFFFFF || den > 0x7FFFFFFF) return c.Fail();
    // A locator takes at least 6 bytes: 4 for its kind and 2 for the length of its path.
    if (locators > c.Left() / 6) return c.Fail();
    m->info.rateNum = LONG(num);
    m->info.rateDen = den < 1 ? 1 : LONG(den);
    m->info.bits = bits;
    m->info.channels = channels;
    m->info.samples = LONG(frames);
    m->locators.resize(locators);
    for (OmfLocator& l : m->locators)
        if (!c.U32(&l.kind) || !c.Str(&l.path, 1024)) return false;
    if (!c.U8(&embedded) || embedded > 1) return c.Fail();
    m->embedded = embedded == 1;
    // Widened before multiplying, since the product can pass 32 bits. 1000 frames of 24-bit stereo
    // give 1000 * 2 * 3 = 6000 bytes. A record that is not embedded must end right after its flag.
    const ULONGLONG pcm = m->embedded ? ULONGLONG(frames) * channels * ((bits + 7) / 8) : 0;
    // The PCM is exactly the rest of the body.
    return bodySize >= c.Pos() && bodySize - c.Pos() == pcm ? true : c.Fail();
}

// Where the file's bytes come from: a file kept open, or a block in memory.
struct Source {
    virtual ~Source() = default;
    virtual ULONGLONG Size() const = 0;
    // All n bytes or false; a partial read counts as a failure.
    virtual bool ReadAt(ULONGLONG offset, void* out, size_t n) = 0;
};

class FileSource final : public Source {
public:
    // Takes over the stream, which must stand at its start because m_pos begins at 0; OpenSource
    // rewinds it first.
    explicit FileSource(std::FILE* f, ULONGLONG size) : m_file(f), m_size(size) {}
    ~FileSource() override { std::fclose(m_file); }
    ULONGLONG Size() const override { return m_size; }
    bool ReadAt(ULONGLONG offset, void* out, size_t n) override {
        // Compared by subtraction, so a huge offset or n cannot wrap round and pass.
        if (offset > m_size || n > m_size - offset) return false;
        // The seek is left out when the stream already stands at the offset, as in block-by-block
        // reading.
        if (offset != m_pos && fseeko(m_file, off_t(offset), SEEK_SET) != 0) return false;
        const size_t got = std::fread(out, 1, n, m_file);
        // Counts what really arrived, so m_pos stays in step with the stream after a short read.
        m_pos = offset + got;
        return got == n;
    }

private:
    std::FILE* m_file;
    ULONGLONG m_size;
    ULONGLONG m_pos = 0;
};

class MemorySource final : public Source {
public:
    // The block is borrowed: it must stay valid as long as the file or any media opened from it is
    // in use.
    MemorySource(const BYTE* data, size_t size) : m_data(data), m_size(size) {}
    ULONGLONG Size() const override { return m_size; }
    bool ReadAt(ULONGLONG offset, void* out, size_t n) override {
        if (offset > m_size || n > m_size - offset) return false;
        std::memcpy(out, m_data + offset, n);
        return true;
    }

private:
    const BYTE* m_data;
    size_t m_size;
};

class CFixtureMedia final : public IOmfMedia {
public:
    CFixtureMedia(std::shared_ptr<Source> source, const MediaRecord& record) : m_source(std::move(source)), m_record(record) {}
    const OmfMediaInfo& GetInfo() const override { return m_record.info; }
    LONG ReadFrames(LONG first, LONG count, BYTE* buffer) override {
        const OmfMediaInfo& i = m_record.info;
        // The range must lie wholly inside the media; a count of 0 is accepted, even at the very
        // end.
        if (first < 0 || count < 0 || first > i.samples || count > i.samples - first) return kOmfErrRead;
        // Channels are interleaved, so a 16-bit stereo frame is 4 bytes and frame 100 begins 400
        // bytes into the PCM.
        const ULONGLONG frameBytes = ULONGLONG(i.channels) * ((i.bits + 7) / 8);
        return m_source->ReadAt(m_record.dataOffset + ULONGLONG(first) * frameBytes, buffer, size_t(count * frameBytes))
                   ? kOmfOk
                   : kOmfErrRead;
    }

private:
    std::shared_ptr<Source> m_source;
    MediaRecord m_record;
};

class CFixtureFile final : public IOmfFile {
public:
    LONG LookupDataKind(const char* name) override {
        if (!name) return 0;
        if (std::strcmp(name, "omfi:data:Sound") == 0) return 1;
        if (std::strcmp(name, "omfi:data:Timecode") == 0) return 2;
        if (std::strcmp(name, "omfi:data:Picture") == 0) return 3;
        return 0;
    }
    LONG GetMobCount(OmfMobKind kind) override { return LONG(List(kind).size()); }
    const OmfMob* GetMob(OmfMobKind kind, LONG index) override {
        const auto& list = List(kind);
        // The pointer stays good for the life of the file object, as the lists are filled by Parse
        // and not changed afterwards.
        return index >= 0 && size_t(index) < list.size() ? &list[size_t(index)] : nullptr;
    }
    const OmfMob* ResolveMob(const OmfUid& uid) override {
        // Compositions come first, so one wins over a master with the same uid; within a list the
        // earliest record wins.
        for (const auto* list : {&m_compositions, &m_masters})
            for (const OmfMob& m : *list)
                if (m.uid == uid) return &m;
        return nullptr;
    }
    const std::vector<OmfLocator>* GetLocators(const OmfMob* master) override {
        // Null means there is no media record for the mob; a record without locators gives an
        // empty list instead.
        const MediaRecord* r = master ? Find(master->uid) : nullptr;
        return r ? &r->locators : nullptr;
    }
    LONG OpenMedia(const OmfMob* master, std::unique_ptr<IOmfMedia>* out) override;

    LONG Parse(std::shared_ptr<Source> source);
    const MediaRecord* Find(const OmfUid& uid) const {
        for (const MediaRecord& r : m_media)
            if (r.uid == uid) return &r;
        return nullptr;
    }
    std::shared_ptr<Source> m_source;
    // Not owned, and may be null; it must live as long as OpenMedia can be called.
    IOmfMissingMedia* m_missing = nullptr;
    COmfFixtureToolkit* m_toolkit = nullptr;
    CString m_folder;  // of the file, with its last separator; empty for a file in memory

private:
    std::vector<OmfMob>& List(OmfMobKind kind) { return kind == OmfMobKind::Composition ? m_compositions : m_masters; }
    std::vector<OmfMob> m_compositions;
    std::vector<OmfMob> m_masters;
    std::vector<MediaRecord> m_media;
};

bool HasContainerTrailer(Source& s) {
    BYTE t[8] = {};
    return s.Size() >= kTrailerBytes && s.ReadAt(s.Size() - kTrailerBytes, t, sizeof t) &&
           std::memcmp(t, kOmfContainerMagic, sizeof kOmfContainerMagic) == 0;
}

// Fills the lists from the source, which is kept for later PCM reads. Any code but kOmfOk leaves
// the object partly filled, and the callers then discard it.
LONG CFixtureFile::Parse(std::shared_ptr<Source> source) {
    m_source = source;
    Source& s = *source;
    BYTE header[kHeaderBytes] = {};
    if (s.Size() < kHeaderBytes + kTrailerBytes || !s.ReadAt(0, header, sizeof header) ||
        std::memcmp(header, kMagic, sizeof kMagic) != 0)
        return HasContainerTrailer(s) ? kOmfErrContainer : kOmfErrNotOmf;
    // The magic is there but the trailer is not, as when a file was cut short: damaged rather than
    // foreign.
    if (!HasContainerTrailer(s)) return kOmfErrBadData;
    Cursor h(header + 8, 8);
    DWORD version = 0, records = 0;
    h.U32(&version);
    h.U32(&records);
    if (version != 1) return kOmfErrBadData;
    const ULONGLONG end = s.Size() - kTrailerBytes;
    ULONGLONG at = kHeaderBytes;
    // Each record takes at least its 8-byte head.
    if (records > (end - at) / 8) return kOmfErrBadData;
    std::vector<BYTE> body;
    for (DWORD r = 0; r < records; ++r) {
        BYTE head[8];
        if (end - at < 8 || !s.ReadAt(at, head, 8)) return kOmfErrBadData;
        at += 8;
        Cursor hc(head, 8);
        DWORD tag = 0, size = 0;
        hc.U32(&tag);
        hc.U32(&size);
        if (size > end - at) return kOmfErrBadData;
        // Records with other tags are stepped over by their size and do not fail the file.
        const bool mob = tag == Tag("MOBC") || tag == Tag("MOBM");
        if (mob || tag == Tag("MDAT")) {
            // Media PCM is not read here: only the record's fixed part and locators.
            const DWORD want = mob ? size : std::min<DWORD>(size, kMaxMediaHeadBytes);
            // Tested before the buffer grows, so a large size field cannot ask for that much
            // memory.
            if (mob && size > kMaxMobBytes) return kOmfErrBadData;
            try {
                body.resize(want);
            } catch (const std::bad_alloc&) {
                return kOmfErrBadData;
            }
            if (want && !s.ReadAt(at, body.data(), want)) return kOmfErrBadData;
            if (mob) {
                Cursor c(body.data(), body.size());
                OmfMob m;
                // The record must be used up exactly; trailing bytes count as damage.
                if (!ReadMob(c, tag == Tag("MOBC") ? OmfMobKind::Composition : OmfMobKind::Master, &m) || c.Left() != 0)
                    return kOmfErrBadData;
                List(m.kind).push_back(std::move(m));
            } else {
                Cursor c(body.data(), body.size());
                MediaRecord m;
                // Gets the size of the whole record, not of the part loaded, so the length of the
                // unread PCM can be checked too.
                if (!ReadMediaHead(c, size, &m)) return kOmfErrBadData;
                // The cursor has stopped just behind the embedded flag, where the PCM begins: 31
                // bytes into a record without locators.
                m.dataOffset = at + c.Pos();
                // One record per uid, so Find has no second match to choose from.
                if (Find(m.uid)) return kOmfErrBadData;
                m_media.push_back(std::move(m));
            }
        }
        // Moves by the stored size, not by what was read, which steps over the PCM.
        at += size;
    }
    // Bytes between the last record and the trailer mean that the count or a size was wrong.
    return at == end ? kOmfOk : kOmfErrBadData;
}


// Null on any failure. The stream is closed by hand until the FileSource owns it.
std::shared_ptr<Source> OpenSource(const CString& path) {
    std::FILE* f = TalvoOpenRegularStream(TalvoNativePath(path.GetString()));
    if (!f) return nullptr;
    if (fseeko(f, 0, SEEK_END) != 0) {
        std::fclose(f);
        return nullptr;
    }
    const off_t size = ftello(f);
    if (size < 0 || fseeko(f, 0, SEEK_SET) != 0) {
        std::fclose(f);
        return nullptr;
    }
    return std::make_shared<FileSource>(f, ULONGLONG(size));
}

// Tries the record's own PCM, then the locators, then the callback. The output is cleared first,
// so it is empty whenever a failure code comes back.
LONG CFixtureFile::OpenMedia(const OmfMob* master, std::unique_ptr<IOmfMedia>* out) {
    if (!out) return kOmfErrBadMedia;
    out->reset();
    if (!master || master->kind != OmfMobKind::Master) return kOmfErrBadMedia;
    const MediaRecord* r = Find(master->uid);
    if (r && r->embedded) {
        out->reset(new CFixtureMedia(m_source, *r));
        return kOmfOk;
    }
    // Elsewhere: a file of this form holding the media, first where a locator names it beside
    // this file (only its last part: a locator never leads out of the folder), then where the
    // callback says.
    auto tryFile = [&](const CString& path) {
        auto source = OpenSource(path);
        if (!source) return false;
        // The parsed file is dropped after the lookup, while its source lives on in the media
        // object. The media must be embedded there; references are not followed further, so two
        // files naming each other cannot loop.
        CFixtureFile other;
        if (other.Parse(source) != kOmfOk) return false;
        const MediaRecord* o = other.Find(master->uid);
        if (!o || !o->embedded) return false;
        out->reset(new CFixtureMedia(source, *o));
        return true;
    };
    if (r && !m_folder.IsEmpty()) {
        for (const OmfLocator& l : r->locators) {
            // ReverseFind gives -1 when nothing is found, so the larger value is the last
            // separator of either kind: "C:\audio\take.omf" gives "take.omf".
            const int slash = std::max(l.path.ReverseFind(u'/'), l.path.ReverseFind(u'\\'));
            const CString name = slash >= 0 ? l.path.Mid(slash + 1) : l.path;
            if (!name.IsEmpty() && name != u"." && name != u".." && tryFile(m_folder + name)) return kOmfOk;
        }
    }
    CString path;
    static const std::vector<OmfLocator> kNone;
    // Asked even when the mob has no media record. The path it returns is used as it is and may
    // lie in any folder.
    if (m_missing && m_missing->FindMedia(r ? r->locators : kNone, master->name, &path) && !path.IsEmpty() &&
        tryFile(path))
        return kOmfOk;
    return kOmfErrNoMedia;
}

}  // namespace

LONG COmfFixtureToolkit::BeginSession() {
    ++m_sessions;
    return kOmfOk;
}

void COmfFixtureToolkit::EndSession() {
    // An unmatched call is ignored, so the count cannot go below zero.
    if (m_sessions > 0) --m_sessions;
}

LONG COmfFixtureToolkit::OpenFile(const CString& path, IOmfMissingMedia* missing, std::unique_ptr<IOmfFile>* out) {
    if (!out) return kOmfErrOpen;
    out->reset();
    if (m_sessions == 0) return kOmfErrNoSession;
    auto source = OpenSource(path);
    if (!source) return kOmfErrOpen;
    auto file = std::make_unique<CFixtureFile>();
    file->m_missing = missing;
    const int slash = std::max(path.ReverseFind(u'/'), path.ReverseFind(u'\\'));
    // A bare file name gets "./", because an empty folder would turn off the search through the
    // locators.
    file->m_folder = slash >= 0 ? path.Left(slash + 1) : CString(u"./");
    if (const LONG code = file->Parse(source); code != kOmfOk) return code;
    *out = std::move(file);
    return kOmfOk;
}

CString COmfFixtureToolkit::GetErrorText(LONG code) {
    switch (code) {
        case kOmfOk: return u"OMFI: no error";
        case kOmfErrOpen: return u"OMFI_ERR: The file cannot be opened";
        case kOmfErrNotOmf: return u"OMFI_ERR: Not an OMF file";
        case kOmfErrBadData: return u"OMFI_ERR: The file is damaged";
        case kOmfErrContainer:
            return u"OMFI_ERR: This OMF container cannot be read: only the fixture form is supported, no OMF toolkit is installed";
        case kOmfErrNoSession: return u"OMFI_ERR: No toolkit session";
        case kOmfErrBadMedia: return u"OMFI_ERR: Media descriptor not supported";
        case kOmfErrRead: return u"OMFI_ERR: Media data cannot be read";
        case kOmfErrNoMedia: return u"OMFI_ERR: Cannot locate media data";
        default: return u"OMFI_ERR: Unknown error";
    }
}

// The output pointer must not be null here, unlike in OpenFile. With neither folder nor callback
// set, media that is not embedded ends in kOmfErrNoMedia.
LONG ParseOmfFixture(const BYTE* data, size_t size, std::unique_ptr<IOmfFile>* out) {
    out->reset();
    auto file = std::make_unique<CFixtureFile>();
    if (const LONG code = file->Parse(std::make_shared<MemorySource>(data, size)); code != kOmfOk) return code;
    *out = std::move(file);
    return kOmfOk;
}

IOmfToolkit& GetOmfToolkit() {
    // One instance for the whole program, so its callers share the session count.
    static COmfFixtureToolkit toolkit;
    return toolkit;
}
