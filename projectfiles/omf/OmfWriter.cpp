/*
 * Serialises a project's tracks and sound media into the container the import's toolkit interface
 * describes: a header with a record count, one composition record, one master record and one media
 * record per media, then a trailer. Small records are built whole in byte buffers, while PCM is
 * streamed block by block behind its record head. Input is checked and clips are arranged before a
 * file is created. Media either go inside the main file or into files beside it, and ids made from
 * one shared stem tie clips, masters and media data together across all of them.
 */
#include "projectfiles/omf/OmfWriter.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <random>
#include <string>

#include "platform/mfc/MirrorFile.h"
#include "platform/win/Text.h"
#include "projectfiles/omf/OmfToolkit.h"

namespace {

using Bytes = std::vector<BYTE>;

// The class bytes equal OmfClass::Sequence, SourceClip and Filler in the toolkit header and have
// to stay in step with them.
constexpr BYTE kClassSequence = 1, kClassSourceClip = 2, kClassFiller = 3, kSound = 1;
// With the largest layout accepted, 16 channels of 32 bits, a block takes 16384 * 64 bytes, which
// is 1 MiB.
constexpr LONG kBlockFrames = 16384;

void U8(Bytes& b, DWORD v) { b.push_back(BYTE(v)); }
// Low byte first, as in all the number writers here: 0x1234 is stored as 34 12.
void U16(Bytes& b, DWORD v) { U8(b, v), U8(b, v >> 8); }
void U32(Bytes& b, DWORD v) {
    for (int i = 0; i < 4; ++i) U8(b, v >> (8 * i));
}
void I64(Bytes& b, LONGLONG v) {
    for (int i = 0; i < 8; ++i) U8(b, DWORD(ULONGLONG(v) >> (8 * i)));
}
// Byte by byte: the optimiser warns falsely about a range inserted into a vector still empty.
void Tag(Bytes& b, const char* t) {
    for (int i = 0; i < 4; ++i) U8(b, BYTE(t[i]));
}
void Uid(Bytes& b, const OmfUid& u) {
    for (BYTE v : u.bytes) U8(b, v);
}
// A name as UTF-8, cut on a character boundary to what the reader takes.
void Str(Bytes& b, const CString& s, size_t max = 128) {
    std::string u = Utf16ToUtf8(s.GetString());
    if (u.size() > max) {
        // u[cut] is the first byte to be dropped. If it continues a character, the cut moves back
        // to that character's lead byte: 127 ASCII letters and a two-byte letter make 129 bytes,
        // and the cut goes from 128 to 127.
        size_t cut = max;
        while (cut > 0 && (BYTE(u[cut]) & 0xC0) == 0x80) --cut;
        u.resize(cut);
    }
    // The length counts bytes after the cut, and no terminator follows.
    U16(b, DWORD(u.size()));
    for (char c : u) U8(b, BYTE(c));
}

// The count must equal the number of records written after it.
Bytes Header(DWORD records) {
    Bytes b{'O', 'M', 'F', 'X', 'F', 'I', 'X', '1'};
    U32(b, 1);
    U32(b, records);
    return b;
}

// These 24 bytes have to be the last in the file, because IsOmfFile looks for the magic 24 bytes
// before the end.
Bytes Trailer() {
    Bytes b(24, 0);
    for (size_t i = 0; i < sizeof kOmfContainerMagic; ++i) b[i] = kOmfContainerMagic[i];
    return b;
}

// The head common to every segment. The caller appends what the kind needs: a component count for
// a sequence, mob id, track label and start for a source clip, nothing for a filler.
void Segment(Bytes& b, BYTE kind, LONGLONG length) {
    U8(b, kind);
    U8(b, kSound);
    I64(b, length);
}

// Ids of one write: a random stem and a running number, so two exports never share a mob.
struct Ids {
    Ids() {
        std::random_device rd;
        for (int i = 0; i < 8; ++i) stem[i] = BYTE(rd());
    }
    // Number 0 is the composition and index + 1 is a media. A master and its media data are given
    // the same number, which is how they find each other.
    OmfUid Make(DWORD n) const {
        OmfUid u;
        std::memcpy(u.bytes, stem, 8);
        for (int i = 0; i < 4; ++i) u.bytes[8 + i] = BYTE(n >> (8 * i));
        return u;
    }
    BYTE stem[8] = {};
};

struct Placed {
    size_t media;
    LONGLONG position, mediaStart, length;
};

// A track's clips in order, each starting where the one before ends at the earliest (a sequence
// has no overlaps: the later clip's head gives way), none past its media.
std::vector<Placed> Arrange(const OmfWriteTrack& track, const std::vector<OmfWriteMedia>& media) {
    std::vector<Placed> clips;
    for (const OmfWriteClip& c : track.clips) {
        if (c.media >= media.size()) continue;
        const LONGLONG frames = media[c.media].frames;
        // A clip starting at 900 in a media of 1000 frames with length 300 is cut to 100; one
        // starting at or past the end gets length 0 and is dropped.
        LONGLONG start = std::clamp<LONGLONG>(c.mediaStart, 0, frames);
        LONGLONG length = std::min<LONGLONG>(c.length, frames - start);
        if (length > 0 && c.position >= 0) clips.push_back({c.media, c.position, start, length});
    }
    // Stable, so of two clips at the same position the one listed first keeps its head.
    std::stable_sort(clips.begin(), clips.end(), [](const Placed& a, const Placed& b) { return a.position < b.position; });
    std::vector<Placed> out;
    LONGLONG end = 0;
    for (Placed p : clips) {
        // With end at 100, a clip at 60 of length 80 overlaps by 40 and becomes position 100,
        // length 40, its media start moved on by 40 so the sound stays in time. One of length 40
        // or less is covered completely and skipped.
        if (p.position < end) {
            const LONGLONG overlap = end - p.position;
            if (overlap >= p.length) continue;
            p.position += overlap, p.mediaStart += overlap, p.length -= overlap;
        }
        end = p.position + p.length;
        out.push_back(p);
    }
    return out;
}

// arranged must hold one entry per project track, in the same order.
Bytes Composition(const OmfWriteProject& project, const Ids& ids, const std::vector<std::vector<Placed>>& arranged) {
    Bytes b;
    Uid(b, ids.Make(0));
    Str(b, project.title);
    U16(b, DWORD(project.tracks.size()));
    for (size_t t = 0; t < project.tracks.size(); ++t) {
        const std::vector<Placed>& clips = arranged[t];
        U32(b, DWORD(t + 1));
        U32(b, DWORD(project.rate));
        U32(b, 1);
        I64(b, 0);
        Str(b, project.tracks[t].name);
        LONGLONG at = 0;
        DWORD components = 0;
        // The count precedes the components, so this pass must use the same gap test as the
        // writing loop below. Clips at 100 (length 50) and 150 (length 20) give filler, clip,
        // clip: 3 components and a sequence length of 170. An empty track gives 0 for both.
        for (const Placed& p : clips) components += p.position > at ? 2 : 1, at = p.position + p.length;
        Segment(b, kClassSequence, at);
        U32(b, components);
        at = 0;
        for (const Placed& p : clips) {
            if (p.position > at) Segment(b, kClassFiller, p.position - at);
            Segment(b, kClassSourceClip, p.length);
            Uid(b, ids.Make(DWORD(p.media + 1)));
            // The label of the single track that Master writes.
            U32(b, 1);
            I64(b, p.mediaStart);
            at = p.position + p.length;
        }
    }
    return b;
}

Bytes Master(const OmfWriteMedia& m, size_t index, const Ids& ids) {
    Bytes b;
    Uid(b, ids.Make(DWORD(index + 1)));
    Str(b, m.name);
    U16(b, 1);
    U32(b, 1);
    U32(b, DWORD(m.rate));
    U32(b, 1);
    I64(b, 0);
    Str(b, m.name);
    Segment(b, kClassSourceClip, m.frames);
    // The file source it stands for is not written: nothing refers past the master mob.
    Uid(b, OmfUid{});
    U32(b, 1);
    I64(b, 0);
    return b;
}

// Widening the first factor keeps the product in 64 bits, so the size limit can be tested without
// wrapping.
ULONGLONG PcmBytes(const OmfWriteMedia& m) { return ULONGLONG(m.frames) * m.channels * ((m.bits + 7) / 8); }

// Zero frames are accepted and give a media record without PCM.
bool Describable(const OmfWriteMedia& m) {
    return (m.bits == 8 || m.bits == 16 || m.bits == 24 || m.bits == 32) && m.channels >= 1 && m.channels <= 16 &&
           m.frames >= 0 && m.rate > 0 && m.read;
}

Bytes MediaHead(const OmfWriteMedia& m, size_t index, const Ids& ids, bool embedded, const CString& locator) {
    Bytes b;
    Uid(b, ids.Make(DWORD(index + 1)));
    U32(b, DWORD(m.rate));
    U32(b, 1);
    U16(b, DWORD(m.bits));
    U16(b, DWORD(m.channels));
    U32(b, DWORD(m.frames));
    if (locator.IsEmpty()) {
        U16(b, 0);
    } else {
        // The same name goes under two kinds; PreferredOmfLocatorName tries WINL before UNXL and
        // gets the same answer from either.
        U16(b, 2);
        Tag(b, "UNXL");
        Str(b, locator, 1024);
        Tag(b, "WINL");
        Str(b, locator, 1024);
    }
    U8(b, embedded ? 1 : 0);
    return b;
}

bool Put(CFile& file, const Bytes& b) { return b.empty() || file.Write(b.data(), UINT(b.size())); }

// extra is the number of bytes the caller writes straight after this record. The size field must
// include them, although they are not in body.
bool PutRecord(CFile& file, const char* tag, const Bytes& body, ULONGLONG extra = 0) {
    Bytes head;
    Tag(head, tag);
    U32(head, DWORD(body.size() + extra));
    return Put(file, head) && Put(file, body);
}

// The media's PCM, block by block.
LONG PutPcm(CFile& file, const OmfWriteMedia& m) {
    const size_t frameBytes = size_t(m.channels) * size_t((m.bits + 7) / 8);
    std::unique_ptr<BYTE[]> block(new (std::nothrow) BYTE[frameBytes * kBlockFrames]);
    if (!block) return kOmfWriteFailed;
    for (LONG at = 0; at < m.frames; at += kBlockFrames) {
        // The last block may be short: 40000 frames go out as 16384, 16384 and 7232.
        const LONG n = std::min<LONG>(kBlockFrames, m.frames - at);
        if (!m.read(at, n, block.get())) return kOmfWriteBadMedia;
        if (!file.Write(block.get(), UINT(frameBytes * size_t(n)))) return kOmfWriteFailed;
    }
    return kOmfWriteOk;
}

// Success is reported only once Close has succeeded too.
LONG Finish(CMirrorFile& file, LONG code) {
    if (code != kOmfWriteOk) {
        file.Abort();
        return code;
    }
    return file.Close() ? kOmfWriteOk : kOmfWriteFailed;
}

// One media alone in a file of the form, as the import reads media found elsewhere.
LONG WriteMediaFile(const CString& path, const OmfWriteMedia& m, size_t index, const Ids& ids) {
    CMirrorFile file;
    if (!file.Open(path.GetString(), CFile::modeCreate | CFile::modeWrite)) return kOmfWriteFailed;
    // Uses the same id as the main file's record for this media, marked as embedded and without
    // locators.
    const Bytes head = MediaHead(m, index, ids, true, CString());
    LONG code = Put(file, Header(1)) && PutRecord(file, "MDAT", head, PcmBytes(m)) ? kOmfWriteOk : kOmfWriteFailed;
    if (code == kOmfWriteOk) code = PutPcm(file, m);
    if (code == kOmfWriteOk && !Put(file, Trailer())) code = kOmfWriteFailed;
    return Finish(file, code);
}

// Keeps the trailing slash so a file name can be appended directly; without a slash the result is
// empty.
CString FolderOf(const CString& path) {
    const int slash = std::max(path.ReverseFind(u'/'), path.ReverseFind(u'\\'));
    return slash >= 0 ? path.Left(slash + 1) : CString();
}

CString LastPart(const CString& path) {
    const int slash = std::max(path.ReverseFind(u'/'), path.ReverseFind(u'\\'));
    return slash >= 0 ? path.Mid(slash + 1) : path;
}

}  // namespace

// "Song.omf" and media 0 give "Song Audio 1.omf". Both the file on disk and its locator take their
// name from here, so they agree. A leading dot is not treated as an extension.
CString OmfMediaFileName(LPCWSTR path, size_t media) {
    CString title = LastPart(path ? CString(path) : CString());
    const int dot = title.ReverseFind(u'.');
    if (dot > 0) title = title.Left(dot);
    CString name;
    name.Format(u"%s Audio %d.omf", title.GetString(), int(media + 1));
    return name;
}

LONG WriteOmfFile(LPCWSTR path, const OmfWriteProject& project, const OmfWriteOptions& options, CString* failedPath) {
    if (failedPath) *failedPath = path ? path : u"";
    if (!path || !*path || project.rate < 1) return kOmfWriteFailed;
    for (const OmfWriteMedia& m : project.media) {
        // The record size is a 32-bit field, so room is left for the head in front of the PCM; an
        // embedded head takes 31 bytes of the 4096 reserved.
        if (!Describable(m) || PcmBytes(m) > 0xFFFFFFF0ull - 4096) return kOmfWriteBadMedia;
    }
    const Ids ids;
    std::vector<std::vector<Placed>> arranged;
    for (const OmfWriteTrack& t : project.tracks) arranged.push_back(Arrange(t, project.media));

    // Media files first: the OMF never names a file that is not whole.
    const CString folder = FolderOf(path);
    std::vector<CString> written;
    // Holds only completed media files; one that fails midway is aborted by Finish and never
    // enters the list.
    auto dropWritten = [&] {
        for (const CString& w : written) CFile::Remove(w.GetString());
    };
    if (!options.packagedAudio) {
        for (size_t i = 0; i < project.media.size(); ++i) {
            const CString mediaPath = folder + OmfMediaFileName(path, i);
            if (const LONG code = WriteMediaFile(mediaPath, project.media[i], i, ids); code != kOmfWriteOk) {
                dropWritten();
                if (failedPath) *failedPath = mediaPath;
                return code;
            }
            written.push_back(mediaPath);
        }
    }

    CMirrorFile file;
    if (!file.Open(path, CFile::modeCreate | CFile::modeWrite)) {
        dropWritten();
        return kOmfWriteFailed;
    }
    // One composition plus a master and a data record per media: 3 media make 7.
    const DWORD records = DWORD(1 + 2 * project.media.size());
    LONG code = Put(file, Header(records)) && PutRecord(file, "MOBC", Composition(project, ids, arranged))
                    ? kOmfWriteOk
                    : kOmfWriteFailed;
    for (size_t i = 0; code == kOmfWriteOk && i < project.media.size(); ++i)
        if (!PutRecord(file, "MOBM", Master(project.media[i], i, ids))) code = kOmfWriteFailed;
    for (size_t i = 0; code == kOmfWriteOk && i < project.media.size(); ++i) {
        const OmfWriteMedia& m = project.media[i];
        const bool embedded = options.packagedAudio != FALSE;
        // The locator is a bare file name without a folder, matching media files written next to
        // the OMF.
        const Bytes head = MediaHead(m, i, ids, embedded, embedded ? CString() : OmfMediaFileName(path, i));
        if (!PutRecord(file, "MDAT", head, embedded ? PcmBytes(m) : 0)) code = kOmfWriteFailed;
        else if (embedded) code = PutPcm(file, m);
    }
    if (code == kOmfWriteOk && !Put(file, Trailer())) code = kOmfWriteFailed;
    code = Finish(file, code);
    if (code != kOmfWriteOk) dropWritten();
    return code;
}
