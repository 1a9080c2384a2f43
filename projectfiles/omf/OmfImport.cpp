/*
 * Brings an OMF arrangement into a project: each media in use becomes a WAVE file in the audio
 * folder, and each placement becomes a clip on a track. COMF::ImportFile opens a toolkit session
 * and the file, has ReadArrangement flatten it, passes the result to CImport, then closes
 * everything and turns the outcome into a status and a message. CImport makes tracks on demand and
 * extracts a media at its first placement. Internally 22 is the result of a step that went well.
 * IsOmfFile and ProbeOmfFile only inspect a file and leave projects alone.
 */
#include "projectfiles/omf/OmfImport.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <new>

#include "foundation/DebugLog.h"
#include "foundation/PathUtil.h"
#include "foundation/ResString.h"
#include "foundation/TimeConvert.h"
#include "model/AudEvent.h"
#include "model/Event.h"
#include "model/Seq.h"
#include "model/SeqEngineObjects.h"
#include "model/Stream.h"
#include "model/TempoMap.h"
#include "model/Track.h"
#include "model/XTime.h"
#include "model/engine/AudTrack.h"
#include "model/engine/AudEventServices.h"
#include "model/engine/ProjectServices.h"
#include "model/engine/TopologyManager.h"
#include "platform/win/NativePath.h"
#include "platform/win/Text.h"

namespace {

// The import's own codes lie above 100, which is how Extract tells them from the toolkit's.
constexpr LONG kMemory = 170;
constexpr LONG kCancelled = 209;
constexpr LONG kWriteFailed = 210;
constexpr size_t kMaxPath = 260;
// Frames copied at a time, which bounds the buffer: 16 channels of 32 bits need 16384 * 64 bytes,
// or 1 MB.
constexpr LONG kBlockFrames = 16384;

// The notices of the program: progress goes on, messages are logged.
class CLoggedNotices final : public IOmfImportNotices {
public:
    BOOL Progress(LONG, LONG) override { return TRUE; }
    void Message(DWORD message, const CString& path, const CString& text) override {
        LogClientPrintf(g_sequencerEngineLog.GetClient(), 1, "OMF import 0x%08X %s: %s", unsigned(message),
                        Utf16ToUtf8(path.GetString()).c_str(), Utf16ToUtf8(text.GetString()).c_str());
    }
};
CLoggedNotices g_loggedNotices;

CString ResText(UINT id, const char16_t* fallback) {
    // A missing or empty resource gives the fallback, so a message always has text.
    LPCWSTR s = LoadResString(id);
    return s && *s ? CString(s) : CString(fallback);
}

// The callback the toolkit asks for media it cannot find: the first locator of the preferred
// kinds names the file, and the import's handler (if any) is asked for it.
class CMissingMedia final : public IOmfMissingMedia {
public:
    explicit CMissingMedia(COMFMissingFileHandler* handler) : m_handler(handler) {}
    BOOL FindMedia(const std::vector<OmfLocator>& locators, const CString& mobName, CString* path) override {
        COMFMissingFileHandler* handler = m_handler;
        // The handler can change m_mode through the pointer it is given. Once it is 2, no more
        // questions are asked for the life of this object, which is one import or probe.
        if (!handler || m_mode == 2) return FALSE;
        CString name = PreferredOmfLocatorName(locators);
        if (name.IsEmpty()) name = mobName;
        // The handler is told whether this is its first question; the flag is cleared before the
        // call, whatever the answer.
        const BOOL first = m_firstAsk;
        m_firstAsk = FALSE;
        // A negative result and an empty path both count as not found.
        return handler->AskForFile(name, &m_mode, first, path) >= 0 && !path->IsEmpty();
    }

private:
    COMFMissingFileHandler* m_handler;
    LONG m_mode = 0;
    BOOL m_firstAsk = TRUE;
};

void PutU16(BYTE* p, DWORD v) { p[0] = BYTE(v), p[1] = BYTE(v >> 8); }
void PutU32(BYTE* p, DWORD v) { p[0] = BYTE(v), p[1] = BYTE(v >> 8), p[2] = BYTE(v >> 16), p[3] = BYTE(v >> 24); }

}  // namespace

// Writes the media as a PCM WAVE file with a 44-byte header. The rate comes from the caller, as
// the media's own may be unusable. A file left incomplete by an error is removed.
LONG ExtractOmfMedia(IOmfMedia& media, const std::string& path, LONG rate) {
    const OmfMediaInfo& info = media.GetInfo();
    const DWORD bytesPerSample = DWORD((info.bits + 7) / 8);
    const DWORD block = bytesPerSample * DWORD(info.channels);
    const ULONGLONG dataBytes = ULONGLONG(info.samples) * block;
    // The RIFF size field has 32 bits and covers 36 header bytes plus the data. Longer media is
    // refused before a file is made.
    if (dataBytes > 0xFFFFFFFFull - 36) return kOmfErrBadMedia;
    std::unique_ptr<BYTE[]> buffer(new (std::nothrow) BYTE[size_t(block) * kBlockFrames]);
    if (!buffer) return kMemory;
    // The x makes the call fail if the file exists, so nothing is overwritten even if the name was
    // taken after the caller looked. This return comes before the removal below, so a file found
    // in place is left alone.
    std::FILE* f = std::fopen(path.c_str(), "wbx");
    if (!f) return kWriteFailed;
    BYTE h[44];
    std::memcpy(h, "RIFF", 4);
    // 44 header bytes less the 8 of "RIFF" and this field: 1000 frames of 16-bit stereo give 4000
    // data bytes and 4036 here.
    PutU32(h + 4, DWORD(36 + dataBytes));
    std::memcpy(h + 8, "WAVEfmt ", 8);
    PutU32(h + 16, 16);
    // Format 1 is uncompressed PCM.
    PutU16(h + 20, 1);
    PutU16(h + 22, DWORD(info.channels));
    PutU32(h + 24, DWORD(rate));
    PutU32(h + 28, DWORD(rate) * block);
    PutU16(h + 32, block);
    PutU16(h + 34, DWORD(info.bits));
    std::memcpy(h + 36, "data", 4);
    PutU32(h + 40, DWORD(dataBytes));
    LONG result = std::fwrite(h, 1, sizeof h, f) == sizeof h ? kOmfOk : kWriteFailed;
    // The last block is the remainder: 40000 frames go as 16384, 16384 and 7232. The first failure
    // ends the loop.
    for (LONG at = 0; result == kOmfOk && at < info.samples; at += kBlockFrames) {
        const LONG n = std::min(kBlockFrames, info.samples - at);
        result = media.ReadFrames(at, n, buffer.get());
        if (result == kOmfOk && std::fwrite(buffer.get(), 1, size_t(n) * block, f) != size_t(n) * block) result = kWriteFailed;
    }
    // Buffered bytes may reach the disk only now, so a full disk can first show here. An earlier
    // error keeps its code.
    if (std::fclose(f) != 0 && result == kOmfOk) result = kWriteFailed;
    if (result != kOmfOk) std::remove(path.c_str());
    return result;
}

namespace {

// What became of one media of the arrangement. The path is the file the clips use, which need not
// be the one first written; made tells later placements that the work is done.
struct MediaFile {
    CString path;
    CString clipName;
    LONG channels = 0;
    bool made = false;
};

class CImport {
public:
    CImport(CSeq* project, const CString& title, IOmfImportNotices& notices, LONG bitDepth)
        : m_project(project), m_title(title), m_notices(notices), m_bitDepth(bitDepth) {}

    // 22, or the import's own code.
    LONG Apply(OmfArrangement& a) {
        // Runs parallel to a.media, so the media index of a placement must be valid for both.
        m_files.assign(a.media.size(), MediaFile());
        for (size_t i = 0; i < a.placements.size(); ++i) {
            const OmfPlacement& p = a.placements[i];
            // Cancelling takes effect between placements; tracks and clips made before it are
            // kept.
            if (!m_notices.Progress(LONG(i * 100 / a.placements.size()), 100)) return kCancelled;
            const CString& trackName = size_t(p.track) < a.trackNames.size() ? a.trackNames[size_t(p.track)] : p.trackName;
            MediaFile& file = m_files[p.media];
            // The channel count matters only when the track is new, so the first placement on it
            // decides its width.
            CTrack* track = GetOrCreateTrack(p.track, trackName, a.media[p.media].media->GetInfo().channels);
            if (!track) return kMemory;
            if (!file.made) {
                const LONG code = Extract(a.media[p.media], track, p.track, trackName, &file);
                if (code != 22) return code;
            }
            if (const LONG code = PlaceClip(track, file, p); code != 22) return code;
        }
        // A negative format leaves the project's tempo map untouched.
        if (a.smpteFormat >= 0)
            if (CTempoMap* map = m_project->GetTempoMap()) {
                map->SetSmpteFormat(a.smpteFormat);
                // Held to the 32-bit range before the cast.
                map->SetSmpteOffset(LONG(std::min<LONGLONG>(a.smpteOffset, 0x7FFFFFFF)));
            }
        return 22;
    }

    CString m_failedPath;  // the file a write failed on

private:
    IAudEventServices* Events() { return m_project->GetServices().audioEvents; }

    // Returns the track at this index, making it and any missing ones before it. Null means
    // failure, which Apply reports as kMemory.
    CTrack* GetOrCreateTrack(LONG index, const CString& name, LONG channels) {
        CTrack* track = nullptr;
        // A track the project already has keeps its name, width, pan and mute state.
        if (index < m_project->GetTrackCount(FALSE)) {
            m_project->GetTrack(index, &track);
            return track;
        }
        IProjectEngineObjects* engine = m_project->GetServices().engineObjects;
        ITopologyManager* topology = engine ? engine->GetTopologyManager(m_project->GetAudioDocument()) : nullptr;
        // With 2 tracks and index 4, tracks 2, 3 and 4 are made, but only the last gets a name and
        // the settings below. The loop counts on CTrack::Create raising the project's track count.
        while (m_project->GetTrackCount(FALSE) <= index) {
            LONG id = -1;
            if (!topology || FAILED(topology->AllocateTrackId(&id, TRUE))) return nullptr;
            track = CTrack::Create(m_project, id, -1, 0);
            if (!track) return nullptr;
            track->SetOutput(-1);
            // A track the graph cannot route stays silent but is kept with its clips.
            (void)topology->ConnectTrackToDefaultOutput(id);
        }
        if (FAILED(m_project->GetTrack(index, &track)) || !track) return nullptr;
        if (!name.IsEmpty()) track->SetName(name.GetString());
        // Tracks are one or two channels wide; media with more channels gets two.
        if (CAudTrack* engineTrack = track->GetTrackStream()) engineTrack->Rebuild(channels > 1 ? 2 : 1);
        track->GetStrip().SetPan(0.5);
        track->SetMute(FALSE);
        return track;
    }

    // A name from the file as one part of a file name: nothing in it may leave the folder.
    static CString FilePart(const CString& text) {
        CString s = text;
        SanitizeFileName(&s, FALSE);
        s.Trim();
        // Starting from true makes empty text and text of dots alone both come out empty, as "."
        // and ".." would name folders.
        bool dots = true;
        for (int i = 0; i < s.GetLength(); ++i) dots = dots && s[i] == u'.';
        return dots ? CString() : s;
    }

    // Picks a free file name, writes the media there and converts it if the project's format
    // differs. The file entry is marked as made only at the end, so a failure leaves it unmade.
    LONG Extract(OmfMediaUse& use, CTrack* track, LONG index, const CString& omfTrackName, MediaFile* file) {
        IAudEventServices* events = Events();
        CAudDocument* document = m_project->GetAudioDocument();
        // The project track's name comes first, then the one from the OMF file, then a number
        // counted from 1.
        CString base = track->GetName(TRUE);
        if (base.IsEmpty()) base = omfTrackName;
        if (base.IsEmpty()) base.Format(ResText(26827, u"Track %d").GetString(), int(index + 1));
        CString folder;
        if (!events->GetAudioFolder(document, &folder) || folder.IsEmpty()) return kWriteFailed;
        StrPathAddBackslash(folder);
        std::error_code made;
        // The error is not looked at: if the folder cannot be made, opening the file in it fails
        // and is reported as a write failure.
        std::filesystem::create_directories(TalvoNativePath(folder.GetString()), made);
        // The title and the track joined, shortened (the title to 20, the track to 24
        // characters at least) to leave room for a number and the extension within 64.
        CString parts[2] = {FilePart(m_title), FilePart(base)};
        auto join = [&] {
            CString joined;
            for (const CString& part : parts) {
                // An empty part is left out together with its separator.
                if (part.IsEmpty()) continue;
                if (!joined.IsEmpty()) joined += u", ";
                joined += part;
            }
            return joined;
        };
        CString stem = join();
        // Ten characters are held back, so the stem may have 54. A title of 40 and a track of 30
        // join to 72, which is 18 too many; the title gives up 18, and 22 + 2 + 30 is 54. The
        // track is cut only if the title cannot give enough.
        for (int i = 0, keep = 20; i < 2 && stem.GetLength() + 10 > 64; ++i, keep = 24) {
            const int cut = std::min(stem.GetLength() + 10 - 64, parts[i].GetLength() - keep);
            if (cut > 0) parts[i] = parts[i].Left(parts[i].GetLength() - cut).TrimRight();
            stem = join();
        }
        if (stem.IsEmpty()) stem = u"OMF";
        CString path;
        // The first free name wins: "Song, Bass.wav", then "Song, Bass (2).wav" and so on.
        for (int n = 1;; ++n) {
            CString candidate;
            if (n == 1) candidate.Format(u"%s%s.wav", folder.GetString(), stem.GetString());
            else candidate.Format(u"%s%s (%d).wav", folder.GetString(), stem.GetString(), n);
            // Refused rather than cut: a shortened name could name another file.
            if (size_t(candidate.GetLength()) > kMaxPath) return m_failedPath = candidate, kWriteFailed;
            std::error_code ec;
            // An error while looking counts as free; opening the file then settles it.
            if (!std::filesystem::exists(TalvoNativePath(candidate.GetString()), ec)) {
                path = candidate;
                break;
            }
        }
        const std::string native = TalvoNativePath(path.GetString());
        const OmfMediaInfo& info = use.media->GetInfo();
        // Whole-number division: 48000 over 1 stays 48000, while 2997 over 100 becomes 29 and is
        // replaced below.
        LONG rate = info.rateNum / (info.rateDen < 1 ? 1 : info.rateDen);
        // A rate below 100 a second is no sample rate: the project's is taken.
        if (rate < 100) rate = m_project->GetTimeServer()->GetSampleRate();
        if (const LONG code = ExtractOmfMedia(*use.media, native, rate); code != kOmfOk) {
            m_failedPath = path;
            // Toolkit codes are moved up by 1000, so they cannot be mistaken for 22 or the
            // import's own codes: 7 travels as 1007, and ImportFile takes the 1000 off again.
            return code >= 100 ? code : 1000 + code;
        }
        file->channels = info.channels;
        file->path = path;
        if (info.bits != m_bitDepth || rate != m_project->GetTimeServer()->GetSampleRate()) {
            // The audio layer brings the file into the project's format; the copy it made stays.
            std::unique_ptr<CAudEvent> probe(events->CreateAudEvent());
            std::vector<AudSegmentFile> segments;
            if (!probe || !events->ImportAudioFile(probe.get(), document, path.GetString(), m_bitDepth) ||
                !events->GetSegmentFiles(probe.get(), &segments) || segments.empty()) {
                // Without a converted file the extracted one has no use; the import then ends as
                // if it had been cancelled.
                std::remove(native.c_str());
                return kCancelled;
            }
            // The extracted file was only a step on the way if the event refers to another one. If
            // the path is the same, the clips need it.
            if (segments[0].path != path) std::remove(native.c_str());
            file->path = segments[0].path;
        }
        // Clips are named after the mob where it has a name, otherwise after the track.
        file->clipName = use.mob ? use.mob->name : CString();
        if (file->clipName.IsEmpty()) file->clipName = base;
        if (file->clipName.IsEmpty()) file->clipName.Format(u"%s Trk: %d", m_title.GetString(), int(index + 1));
        file->made = true;
        return 22;
    }

    // Takes frames at the project's rate, the one ImportFile passes to ReadArrangement.
    CXTime Samples(LONGLONG n) {
        CXTime t;
        t.InitSeconds(m_project->GetTimeServer(), 0.0);
        t.SetSamples(LONG(n), m_project->GetTimeServer()->GetSampleRate());
        return t;
    }

    // Puts one clip on the track, holding a single event that refers to the whole extracted file.
    // The file must already be in place, since it is looked up by name.
    LONG PlaceClip(CTrack* track, const MediaFile& file, const OmfPlacement& p) {
        IAudEventServices* events = Events();
        std::unique_ptr<CAudEvent> made(events->CreateAudEvent());
        if (!made || !events->FindFileRefByName(made.get(), m_project->GetAudioDocument(), file.path.GetString())) return kMemory;
        CStream* clip = CStream::Create(track, 4, 0);
        if (!clip) return kMemory;
        clip->SetName(file.clipName.GetString());
        CEvent wave;
        if (!wave.InitAsAudio(made.get())) return kMemory;
        // Where frame 0 of the media would fall, so a clip starting inside its media lands
        // correctly: position 1000 with media start 300 puts the wave at 700, and the clip opens
        // 300 later. The value is negative when the media start is greater than the position.
        wave.SetSampleTime(m_project->GetTimeServer(), p.position - p.mediaStart);
        if (!clip->AppendEvent(wave)) return kMemory;
        // The wave's start is the clip's origin; the clip shows it from the media start on.
        clip->SetStart(Samples(p.mediaStart));
        clip->SetLength(Samples(p.length), 0);
        return 22;
    }

    CSeq* m_project;
    CString m_title;
    IOmfImportNotices& m_notices;
    LONG m_bitDepth;
    std::vector<MediaFile> m_files;
};

// The last part of the path without its extension: "in/Song.v2.omf" gives "Song.v2". A leading dot
// is not taken as the start of an extension, so ".omf" stays whole.
CString TitleOf(LPCWSTR path) {
    std::u16string s = path;
    const size_t slash = s.find_last_of(u"/\\");
    if (slash != std::u16string::npos) s = s.substr(slash + 1);
    const size_t dot = s.rfind(u'.');
    if (dot != std::u16string::npos && dot > 0) s = s.substr(0, dot);
    return s.c_str();
}

}  // namespace

// Goes by the extension, in any case, and by the container trailer; the rest of the file plays no
// part in the answer.
BOOL IsOmfFile(LPCWSTR path, LONG* rateNum, LONG* rateDen, LONG* bits) {
    if (!path) return FALSE;
    const std::u16string s = path;
    if (s.size() < 4 || _wcsicmp(s.c_str() + s.size() - 4, u".omf") != 0) return FALSE;
    std::FILE* f = TalvoOpenRegularStream(TalvoNativePath(path));
    if (!f) return FALSE;
    BYTE t[8] = {};
    // The seek fails for a file shorter than 24 bytes, which then counts as not found.
    const bool found = fseeko(f, -24, SEEK_END) == 0 && std::fread(t, 1, 8, f) == 8 &&
                       std::memcmp(t, kOmfContainerMagic, sizeof kOmfContainerMagic) == 0;
    std::fclose(f);
    if (!found) return FALSE;
    // Probing opens the whole file, so it is done only if a value is wanted. If it fails, the
    // answer is still TRUE, with a rate of 44100 and 0 bits.
    if (rateNum || rateDen || bits) {
        LONG n = 44100, d = 1, b = 0;
        if (!ProbeOmfFile(path, &n, &d, &b)) n = 44100, d = 1, b = 0;
        if (rateNum) *rateNum = n;
        if (rateDen) *rateDen = d;
        if (bits) *bits = b;
    }
    return TRUE;
}

// Looks for the highest sample rate and bit depth among the sound clips of the master mobs. FALSE
// means no session, a file that did not open, or a cancel; the outputs are then left alone. A
// readable file without usable sound gives TRUE with a rate of 1 and 0 bits.
BOOL ProbeOmfFile(LPCWSTR path, LONG* rateNum, LONG* rateDen, LONG* bits, IOmfToolkit* toolkit, IOmfImportNotices* notices,
                  COMFMissingFileHandler* missingFiles) {
    if (!path || !*path) return FALSE;
    IOmfToolkit& kit = toolkit ? *toolkit : GetOmfToolkit();
    if (!notices) notices = &g_loggedNotices;
    if (kit.BeginSession() != kOmfOk) return FALSE;
    BOOL ok = FALSE;
    std::unique_ptr<IOmfFile> file;
    CMissingMedia missing(missingFiles);
    if (kit.OpenFile(path, &missing, &file) == kOmfOk) {
        const LONG sound = file->LookupDataKind("omfi:data:Sound");
        LONG bestNum = 0, bestDen = 1, bestBits = 0, step = 0;
        ok = TRUE;
        // Stops once a depth of 24 or more is seen, so the rate is the best of the media looked at
        // up to then.
        for (LONG m = 0; ok && m < file->GetMobCount(OmfMobKind::Master) && bestBits <= 23; ++m) {
            const OmfMob* mob = file->GetMob(OmfMobKind::Master, m);
            for (const OmfTrack& t : mob->tracks) {
                if (t.segment.kind != OmfClass::SourceClip || t.segment.dataKind != sound) continue;
                // The total is not known beforehand, so the display counts up and then stays at
                // 99.
                if (!notices->Progress(std::min<LONG>(++step, 99), 100)) {
                    ok = FALSE;
                    break;
                }
                std::unique_ptr<IOmfMedia> media;
                // Media that cannot be opened is passed over and does not fail the probe.
                if (file->OpenMedia(mob, &media) != kOmfOk) continue;
                const OmfMediaInfo& i = media->GetInfo();
                const LONG num = i.rateNum > 0 ? i.rateNum : 1, den = i.rateDen > 0 ? i.rateDen : 1;
                // Rates are compared as whole numbers; between equals the first one found stays.
                if (bestNum == 0 || num / den > bestNum / bestDen) bestNum = num, bestDen = den;
                bestBits = std::max<LONG>(bestBits, i.bits ? i.bits : 16);
                if (bestBits > 23) break;
            }
        }
        if (ok) {
            if (rateNum) *rateNum = bestNum ? bestNum : 1;
            if (rateDen) *rateDen = bestDen;
            if (bits) *bits = bestBits;
        }
    }
    // Closed by hand because the file must be gone before the session ends, not at the end of the
    // function.
    file.reset();
    kit.EndSession();
    return ok;
}

COMF::COMF(CSeq* project, LONG* status, IOmfToolkit* toolkit, IOmfImportNotices* notices,
           COMFMissingFileHandler* missingFiles)
    : m_project(project),
      m_toolkit(toolkit ? toolkit : &GetOmfToolkit()),
      m_notices(notices ? notices : &g_loggedNotices),
      m_missingFiles(missingFiles) {
    if (status) *status = 22;
}

COMF::~COMF() = default;

void COMF::ResetStatus(LPCWSTR, LONG* status) {
    if (status) *status = 22;
}

// Runs the whole import. The status is 22 on success, 11 if some media was missing, 3 for an empty
// path, 1 without a project or its audio side, and 4 for failures and cancelling, which also send
// a message.
void COMF::ImportFile(LPCWSTR path, LONG* status, LONG bitDepth) {
    LONG local = 22;
    // A local stands in for a null status, so the code below can write without testing.
    if (!status) status = &local;
    *status = 22;
    if (!path || !*path) {
        *status = 3;
        return;
    }
    // Nothing can be imported without the project's audio side.
    if (!m_project || !m_project->GetAudioDocument()) {
        *status = 1;
        return;
    }
    const CString title = TitleOf(path);
    if (!m_notices->Progress(0, 100)) {
        m_notices->Message(kOmfMessageFailed, path, ResText(18048, u"The OMF import was cancelled."));
        *status = 4;
        return;
    }
    // The length is tested before the session begins, so the early return below has no session to
    // close.
    LONG code = std::u16string_view(path).size() > kMaxPath ? LONG(kOmfErrOpen) : m_toolkit->BeginSession();
    if (code != kOmfOk) {
        m_notices->Message(kOmfMessageFailed, path, m_toolkit->GetErrorText(code));
        *status = 4;
        return;
    }
    std::unique_ptr<IOmfFile> file;
    CMissingMedia missing(m_missingFiles);
    code = m_toolkit->OpenFile(path, &missing, &file);
    OmfArrangement arrangement;
    if (code == kOmfOk) code = ReadArrangement(*file, m_project->GetTimeServer()->GetSampleRate(), &arrangement, m_notices);
    LONG result = 22;
    // Names the OMF file unless Apply recorded the output file it could not write.
    CString failedPath = path;
    if (code == kOmfOk) {
        CImport import(m_project, title, *m_notices, bitDepth);
        result = import.Apply(arrangement);
        if (!import.m_failedPath.IsEmpty()) failedPath = import.m_failedPath;
        // Undoes the shift made in Extract, so the toolkit can supply the text for its own code.
        if (result >= 1000) code = result - 1000, result = 22;
    } else if (code == kCancelled) {
        // Moved from code to result, because the toolkit has no text for a cancel that came from
        // the notices.
        result = kCancelled;
        code = kOmfOk;
    }
    m_notices->Progress(100, 100);
    // Taken down from the inside out: the open media, then the file, then the session. Failures
    // after OpenFile pass through here too, so each session begun is ended.
    arrangement.media.clear();
    file.reset();
    m_toolkit->EndSession();
    if (code != kOmfOk) {
        m_notices->Message(kOmfMessageFailed, path, m_toolkit->GetErrorText(code));
        *status = 4;
        return;
    }
    if (result == kCancelled || result == kMemory) {
        m_notices->Message(kOmfMessageFailed, path, result == kCancelled ? ResText(18048, u"The OMF import was cancelled.") : CString(u"Out of memory"));
        *status = 4;
        return;
    }
    if (result == kWriteFailed) {
        m_notices->Message(kOmfMessageWriteFailed, failedPath, CString(u"The extracted media could not be written"));
        *status = 4;
        return;
    }
    // Missing media does not undo the import: what could be found has been placed, and the rest is
    // named in one message.
    if (!arrangement.missing.empty()) {
        // The media that could not be found are listed, and the load carries a warning.
        CString list;
        for (const CString& name : arrangement.missing) list += name + u"\r\n";
        m_notices->Message(kOmfMessageFailed, path, CString(u"Media not found:\r\n") + list);
        *status = 11;
    }
    // Reached only when the arrangement was applied, with or without missing media.
    m_project->SetPlayState(3);
}
