// The audio files of a project's clips with the program's own engine objects: listing them,
// relinking moved files and consolidating audio from outside the project's audio folder, checked
// against sox.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "app/AudioEngineOpen.h"
#include "model/EngineError.h"
#include "model/LoopMarkerManager.h"
#include "model/SeqAudioLink.h"
#include "model/StreamLoopRemix.h"
#include "tests/app_audio/DocumentFolder.h"
#include "tests/app_audio/ModelClips.h"
#include "tests/app_audio/RegisteredAutomationServer.h"
#include "tests/support/RunTool.h"

namespace {

namespace fs = std::filesystem;

constexpr LONG kSecond = 44100;

// New files are named after the project and track ("..., Consolidated (2).wav"): quoted for sh.
std::string Quoted(const std::string& path) { return "'" + path + "'"; }

class AudioLinkFiles : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(folder.SetUp());
        fs::create_directories(folder.dir.file("data"));
        fs::create_directories(folder.dir.file("outside"));
    }
    void TearDown() override {
        session.reset();
        server.reset();
        EXPECT_EQ(GetAudioEngineOpenCount(), 0);
        while (GetAudioEngineOpenCount() > 0) CloseAudioEngine();
        folder.TearDown();
    }
    // The automation server registered and a project of the program's engine objects whose audio
    // folder is the data folder, as a saved project's is.
    void Start() {
        server = std::make_unique<RegisteredAutomationServer>();
        ASSERT_TRUE(server->registered);
        AppAudioParts parts;
        parts.audIniPath = folder.audIni.c_str();
        session = std::make_unique<clipstest::ModelSession>(parts);
        ASSERT_EQ(session->opened, kAudioOpenOk);
        ASSERT_NE(session->project, nullptr);
        ASSERT_NE(session->Document(), nullptr);
        session->Document()->SetDataFolder(TalvoWidePath(folder.dir.file("data")).c_str());
    }
    std::string File(const std::string& name) const { return folder.dir.file(name); }
    // Three seconds of a 440 Hz sine outside the project (ext) and the seconds from 1 to 3 of
    // it as sox cuts them (cut), which the clips below play.
    void MakeOutsideSine() {
        ASSERT_TRUE(talvotest::CheckPasses("sox -n -r 44100 -c 2 -b 16 " + ext + " synth 3 sine 440"));
        ASSERT_TRUE(talvotest::CheckPasses("sox " + ext + " " + cut + " trim 1 2"));
    }
    // Files of the audio folder that were not in before.
    std::set<std::string> AddedSince(const std::set<std::string>& before) const {
        std::set<std::string> added;
        for (const std::string& f : DataFiles())
            if (!before.count(f)) added.insert(f);
        return added;
    }
    // Maximum amplitude of a minus b as sox's stat gives it; -1 when it says nothing.
    static double NullTest(const std::string& a, const std::string& b) {
        const std::string stat = talvotest::ToolOutput("sox -m -v 1 " + Quoted(a) + " -v -1 " + Quoted(b) + " -n stat 2>&1");
        const size_t at = stat.find("Maximum amplitude:");
        return at == std::string::npos ? -1.0 : std::atof(stat.c_str() + at + 18);
    }
    // A clip of the whole file on the track, with its first trim frames cut away.
    static CStream* TrimmedClip(clipstest::ModelSession& s, LONG track, const std::string& path, LONG at, LONG trim) {
        CStream* clip = s.Import(track, path, at);
        CAudClip* audio = clipstest::AudioOf(clip);
        if (!audio || (trim > 0 && !audio->RemoveRange(0, trim))) return nullptr;
        return clip;
    }
    std::set<std::string> DataFiles() const {
        std::set<std::string> files;
        for (const auto& e : fs::directory_iterator(File("data"))) files.insert(e.path().string());
        return files;
    }
    static std::string PathOf(CStream* clip) {
        CAudClip* audio = clipstest::AudioOf(clip);
        LPCWSTR path = audio && audio->GetSegmentCount() == 1 ? audio->GetSegmentFilePath(0) : nullptr;
        return path ? TalvoNativePath(path) : std::string();
    }
    static std::vector<std::string> Listed(CSeq* project, CStream* only = nullptr) {
        std::vector<CString> paths;
        CSeqAudioLink(project).CollectAudioFiles(&paths, only);
        std::vector<std::string> out;
        for (const CString& p : paths) out.push_back(TalvoNativePath(p.GetString()));
        return out;
    }
    static std::string Bytes(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // The clip's 16-bit frames, to compare with a raw file sox wrote.
    static std::string ClipFrames(CStream* clip) {
        CAudClip* audio = clipstest::AudioOf(clip);
        if (!audio) return {};
        std::string frames(size_t(audio->GetLength()) * 4, '\0');
        if (!audio->ReadFrames(0, audio->GetLength(), frames.data())) return {};
        return frames;
    }

    doctest::DocumentFolder folder;
    const std::string ext = File("outside/ext.wav"), cut = File("cut.wav");
    std::unique_ptr<RegisteredAutomationServer> server;
    std::unique_ptr<clipstest::ModelSession> session;
};

// One region played by two clips is copied once, sample for sample as sox cuts it; another region
// of the same file gets a file of its own; the file is listed once while the clips share it.
TEST_F(AudioLinkFiles, OutsideAudioIsCopiedIntoTheAudioFolderOncePerRegion) {
    TALVO_REQUIRE_COMMAND("sox");
    ASSERT_NO_FATAL_FAILURE(MakeOutsideSine());
    ASSERT_NO_FATAL_FAILURE(Start());
    clipstest::ModelSession& s = *session;
    const LONG one = s.NewAudioTrack(), two = s.NewAudioTrack();
    CStream* a = TrimmedClip(s, one, ext, 0, kSecond);
    CStream* b = TrimmedClip(s, two, ext, 4 * kSecond, kSecond);
    CStream* whole = TrimmedClip(s, two, ext, 8 * kSecond, 0);
    ASSERT_TRUE(a && b && whole);
    ASSERT_EQ(clipstest::AudioOf(a)->GetLength(), 2 * kSecond);

    EXPECT_EQ(Listed(s.project), std::vector<std::string>{ext});
    CSeqAudioLink link(s.project);
    for (CStream* clip : {a, b, whole}) EXPECT_TRUE(link.StreamUsesExternalAudio(clip));

    const std::set<std::string> before = DataFiles();
    ASSERT_TRUE(link.ConsolidateExternalAudio(FALSE));
    const std::set<std::string> added = AddedSince(before);
    ASSERT_EQ(added.size(), 2u);
    const std::string copy = PathOf(a);
    EXPECT_TRUE(added.count(copy)) << copy;
    EXPECT_EQ(PathOf(b), copy);
    EXPECT_NE(PathOf(whole), copy);
    EXPECT_TRUE(added.count(PathOf(whole)));

    EXPECT_EQ(talvotest::ToolOutput("soxi -s " + Quoted(copy)), "88200\n");
    EXPECT_EQ(NullTest(cut, copy), 0.0);
    EXPECT_EQ(talvotest::ToolOutput("soxi -s " + Quoted(PathOf(whole))), "132300\n");

    for (CStream* clip : {a, b, whole}) EXPECT_FALSE(link.StreamUsesExternalAudio(clip));
    const std::vector<std::string> listed = Listed(s.project);
    EXPECT_EQ(std::set<std::string>(listed.begin(), listed.end()), added);
    EXPECT_EQ(listed.size(), 2u);
    EXPECT_EQ(Listed(s.project, whole), std::vector<std::string>{PathOf(whole)});
    // Nothing is outside any more.
    EXPECT_FALSE(link.ConsolidateExternalAudio(FALSE));
    EXPECT_EQ(DataFiles().size(), before.size() + 2);
}

// With Broadcast Wave export every clip gets its own file, each with its description chunk.
TEST_F(AudioLinkFiles, BroadcastWaveExportGivesEachClipItsOwnDescribedFile) {
    TALVO_REQUIRE_COMMAND("sox");
    ASSERT_NO_FATAL_FAILURE(MakeOutsideSine());
    ASSERT_NO_FATAL_FAILURE(Start());
    clipstest::ModelSession& s = *session;
    const LONG track = s.NewAudioTrack();
    CStream* a = TrimmedClip(s, track, ext, 0, kSecond);
    CStream* b = TrimmedClip(s, track, ext, 4 * kSecond, kSecond);
    ASSERT_TRUE(a && b);
    ASSERT_TRUE(CSeqAudioLink(s.project).ConsolidateExternalAudio(TRUE));
    ASSERT_NE(PathOf(a), PathOf(b));
    for (CStream* clip : {a, b}) {
        const std::string path = PathOf(clip);
        EXPECT_EQ(fs::path(path).parent_path(), fs::path(File("data")));
        EXPECT_NE(Bytes(path).find("bext"), std::string::npos) << path;
        EXPECT_EQ(talvotest::ToolOutput("soxi -s " + Quoted(path)), "88200\n");
    }
}

// A clip whose new file cannot be written keeps playing its outside file, and nothing is left in
// the audio folder.
TEST_F(AudioLinkFiles, AFailedWriteLeavesTheClipAsItWas) {
    TALVO_REQUIRE_COMMAND("sox");
    const std::string mono = File("outside/mono.wav");
    ASSERT_TRUE(talvotest::CheckPasses("sox -n -r 44100 -c 1 -b 16 " + mono + " synth 1 sine 440"));
    ASSERT_NO_FATAL_FAILURE(Start());
    clipstest::ModelSession& s = *session;
    CStream* clip = TrimmedClip(s, s.NewAudioTrack(), mono, 0, 100);
    ASSERT_NE(clip, nullptr);
    const std::string frames = ClipFrames(clip);
    // A sliced loop beside it.
    ASSERT_NO_FATAL_FAILURE(MakeOutsideSine());
    CStream* loop = TrimmedClip(s, s.NewAudioTrack(), ext, 0, kSecond);
    ASSERT_NE(loop, nullptr);
    ASSERT_EQ(loop->GetLoopRemix()->EnableBeatMode(4), 1);
    loop->GetLoopRemix()->SetSliceResolution(4);
    loop->GetLoopRemix()->Rebuild(TRUE);
    ASSERT_EQ(loop->GetEventCount(), 8);
    // The audio folder's place is taken by a plain file: no file can be made in it.
    fs::remove_all(File("data"));
    std::ofstream(File("data")) << "x";
    EXPECT_FALSE(CSeqAudioLink(s.project).ConsolidateExternalAudio(FALSE));
    EXPECT_EQ(PathOf(clip), mono);
    EXPECT_EQ(clipstest::AudioOf(clip)->GetSegmentFileStart(0), 100);
    EXPECT_EQ(ClipFrames(clip), frames);
    for (LONG i = 0; i < 8; ++i) {
        auto* slice = dynamic_cast<CAudClip*>(loop->GetEventAt(i)->GetAudEvent());
        ASSERT_NE(slice, nullptr);
        EXPECT_EQ(TalvoNativePath(slice->GetSegmentFilePath(0)), ext) << i;
        EXPECT_EQ(slice->GetSegmentFileStart(0), kSecond + 11025 * i) << i;
    }
    EXPECT_TRUE(fs::is_regular_file(File("data")));
}

// Two paths of one file (a symbolic link beside it) are one region: it is listed once and copied
// once, and both clips play the copy, sample for sample the region sox cuts.
TEST_F(AudioLinkFiles, OneFileIsKnownByItsDeviceAndInodeNotItsName) {
    TALVO_REQUIRE_COMMAND("sox");
    const std::string alias = File("outside/alias.wav");
    ASSERT_NO_FATAL_FAILURE(MakeOutsideSine());
    fs::create_symlink(ext, alias);
    ASSERT_NO_FATAL_FAILURE(Start());
    clipstest::ModelSession& s = *session;
    const LONG track = s.NewAudioTrack();
    CStream* a = TrimmedClip(s, track, ext, 0, kSecond);
    CStream* b = TrimmedClip(s, track, alias, 4 * kSecond, kSecond);
    ASSERT_TRUE(a && b);
    ASSERT_EQ(PathOf(b), alias);
    EXPECT_EQ(Listed(s.project).size(), 1u);

    const std::set<std::string> before = DataFiles();
    ASSERT_TRUE(CSeqAudioLink(s.project).ConsolidateExternalAudio(FALSE));
    EXPECT_EQ(AddedSince(before).size(), 1u);
    EXPECT_EQ(PathOf(a), PathOf(b));
    EXPECT_EQ(NullTest(cut, PathOf(b)), 0.0);
}

// Engine tracks are made with the flags the audio link's rules give: bit 0 only for an audio
// track other than 2047 while the project is not being loaded and an engine is attached, bit 2
// for a track that is not an audio track (which this program makes no engine track for).
TEST_F(AudioLinkFiles, EngineTracksAreMadeWithTheLinksCreationFlags) {
    ASSERT_NO_FATAL_FAILURE(Start());
    clipstest::ModelSession& s = *session;
    struct Case {
        const char* what;
        LONG id;
        LONG output;
        LONG asked;
        BOOL loading;
        LONG made;  // -1: no engine track
    } const cases[] = {
        {"a new audio track", 40, -1, 1, FALSE, 1},
        {"asked without bit 0", 41, -1, 0, FALSE, 0},
        {"other bits stay", 42, -1, 3, FALSE, 3},
        {"track 2047", CSeq::kSystemTrackId, -1, 1, FALSE, 0},
        {"while the project loads", 43, -1, 1, TRUE, 0},
        {"a MIDI track", 44, 0, 1, FALSE, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        s.project->SetBeingLoaded(c.loading);
        CTrack* track = CTrack::Create(s.project, c.id, c.output, c.asked);
        s.project->SetBeingLoaded(FALSE);
        ASSERT_NE(track, nullptr);
        CAudDocTrack* engine = s.Document()->FindTrack(c.id);
        if (c.made < 0) {
            EXPECT_EQ(engine, nullptr);
        } else {
            ASSERT_NE(engine, nullptr);
            EXPECT_EQ(engine->m_creationFlags, c.made);
            EXPECT_FALSE(engine->m_excludeFromScan);
        }
        s.project->SetBeingLoaded(c.loading);
        EXPECT_EQ(CSeqAudioLink::EngineTrackFlags(track, c.asked, TRUE), c.made < 0 ? (c.asked & ~1) | 4 : c.made);
        s.project->SetBeingLoaded(FALSE);
        // Without an engine no track keeps bit 0.
        EXPECT_EQ(CSeqAudioLink::EngineTrackFlags(track, c.asked, FALSE) & 1, 0);
    }
    EXPECT_EQ(CSeqAudioLink::EngineTrackFlags(nullptr, 1, TRUE), 4);
}

// The audio files a saved project's audio data names, read back without loading it: each file
// once in the case it has, as the folder resolves the names; empty data lists nothing, damaged
// data fails and lists nothing.
TEST_F(AudioLinkFiles, TheSavedAudioDataListsEachFileItNamesOnce) {
    TALVO_REQUIRE_COMMAND("sox");
    const std::string inside = File("data/Inside.wav"), mixed = File("outside/Mixed Case.WAV");
    ASSERT_TRUE(talvotest::CheckPasses("sox -n -r 44100 -c 1 -b 16 " + Quoted(inside) + " synth 1 sine 220"));
    ASSERT_TRUE(talvotest::CheckPasses("sox -n -r 44100 -c 2 -b 16 " + Quoted(mixed) + " synth 2 sine 440"));
    ASSERT_NO_FATAL_FAILURE(Start());
    clipstest::ModelSession& s = *session;
    const LONG track = s.NewAudioTrack();
    CStream* clips[] = {s.Import(track, mixed, 0), s.Import(track, inside, 3 * kSecond),
                        s.Import(track, mixed, 5 * kSecond)};
    std::vector<CAudEvent*> events;
    for (CStream* c : clips) {
        ASSERT_NE(c, nullptr);
        events.push_back(clipstest::AudioOf(c));
    }
    IStream* saved = nullptr;
    ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &saved), S_OK);
    ASSERT_EQ(s.clips->SaveClipData(saved, events.data(), events.size()), S_OK);
    auto list = [&](LPCWSTR folder, BOOL companions, std::vector<std::string>* out, LONG* result) {
        LARGE_INTEGER zero{};
        saved->Seek(zero, STREAM_SEEK_SET, nullptr);
        std::vector<CString> names{CString(u"kept")};
        const HRESULT hr = ListProjectAudioEntries(*s.events, saved, &names, result, companions, folder);
        out->clear();
        for (size_t i = 1; i < names.size(); ++i) out->push_back(TalvoNativePath(names[i].GetString()));
        EXPECT_EQ(names.front(), CString(u"kept"));  // appended to, never emptied
        return hr;
    };
    const std::u16string data = TalvoWidePath(File("data"));
    std::vector<std::string> names;
    LONG result = 0;
    for (BOOL companions : {FALSE, TRUE}) {
        ASSERT_EQ(list(data.c_str(), companions, &names, &result), S_OK);
        EXPECT_EQ(result, 22);
        EXPECT_EQ(std::set<std::string>(names.begin(), names.end()), (std::set<std::string>{inside, mixed}));
        EXPECT_EQ(names.size(), 2u);
    }
    // Without a folder the names resolve to the files the engine has open.
    ASSERT_EQ(list(nullptr, FALSE, &names, &result), S_OK);
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()), (std::set<std::string>{inside, mixed}));

    // Data of a project without clips.
    IStream* empty = nullptr;
    ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &empty), S_OK);
    ASSERT_EQ(s.clips->SaveClipData(empty, nullptr, 0), S_OK);
    std::swap(saved, empty);
    EXPECT_EQ(list(nullptr, TRUE, &names, &result), S_OK);
    EXPECT_TRUE(names.empty());
    std::swap(saved, empty);
    empty->Release();

    // The chunk's tag damaged, and the data cut inside its file table.
    STATSTG stat{};
    ASSERT_EQ(saved->Stat(&stat, 1), S_OK);
    std::vector<BYTE> bytes(size_t(stat.cbSize.QuadPart));
    LARGE_INTEGER zero{};
    saved->Seek(zero, STREAM_SEEK_SET, nullptr);
    ULONG got = 0;
    ASSERT_EQ(saved->Read(bytes.data(), ULONG(bytes.size()), &got), S_OK);
    saved->Release();
    std::vector<BYTE> tag = bytes, cut(bytes.begin(), bytes.end() - 6);
    tag[4] ^= 0x20;
    for (const std::vector<BYTE>* damaged : {&tag, &cut}) {
        ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &saved), S_OK);
        ULONG put = 0;
        ASSERT_EQ(saved->Write(damaged->data(), ULONG(damaged->size()), &put), S_OK);
        result = 22;
        const HRESULT hr = list(nullptr, TRUE, &names, &result);
        EXPECT_TRUE(FAILED(hr)) << std::hex << hr;
        EXPECT_LT(result, 9);
        EXPECT_TRUE(names.empty());
        saved->Release();
    }
}

// A loop clip sliced at eighth notes keeps its slices through consolidation: each stretch of one
// file its slices play becomes one new file, and every slice plays the same frames from it.
// Loops on the same stretch share the copy; with ExportBwf each gets its own described file.
TEST_F(AudioLinkFiles, SlicedLoopsAreCopiedStretchByStretchAndKeepTheirSlices) {
    TALVO_REQUIRE_COMMAND("sox");
    ASSERT_NO_FATAL_FAILURE(MakeOutsideSine());
    const std::string other = File("outside/other.wav");
    ASSERT_TRUE(talvotest::CheckPasses("sox -n -r 44100 -c 2 -b 16 " + other + " synth 2 sine 660"));
    ASSERT_NO_FATAL_FAILURE(Start());
    clipstest::ModelSession& s = *session;
    auto slicedLoop = [&](LONG track, const std::string* appended) -> CStream* {
        CStream* clip = TrimmedClip(s, track, ext, 0, kSecond);
        if (!clip) return nullptr;
        if (appended) {
            // Two seconds of another file after the first two: 4 beats at 60 a minute.
            CStream* piece = s.Import(s.NewAudioTrack(), *appended, 0);
            if (!piece) return nullptr;
            CAudEvent* audio = clip->GetEventAt(0)->GetAudEvent();
            const BOOL joined = audio->AppendClip(piece->GetEventAt(0)->GetAudEvent(), audio->GetLength());
            CStream::Destroy(piece);
            if (!joined) return nullptr;
            clip->SetLength(clipstest::SampleTime(s.project, audio->GetLength()), 0);
        }
        CStreamLoopRemix* loop = clip->GetLoopRemix();
        if (loop->EnableBeatMode(4) != 1) return nullptr;
        loop->SetSliceResolution(4);
        loop->SetTransientSensitivity(0);
        loop->Rebuild(TRUE);
        return clip->GetEventCount() == 8 ? clip : nullptr;
    };
    auto slice = [](CStream* clip, LONG i) { return dynamic_cast<CAudClip*>(clip->GetEventAt(i)->GetAudEvent()); };
    auto frames = [&](CStream* clip) {
        std::vector<std::string> out;
        for (LONG i = 0; i < clip->GetEventCount(); ++i) {
            CAudClip* a = slice(clip, i);
            std::string f(size_t(a ? a->GetLength() : 0) * 4, '\0');
            if (!a || !a->ReadFrames(0, a->GetLength(), f.data())) f = "unreadable";
            out.push_back(f);
        }
        return out;
    };
    CStream* a = slicedLoop(s.NewAudioTrack(), nullptr);
    CStream* b = slicedLoop(s.NewAudioTrack(), nullptr);
    CStream* two = slicedLoop(s.NewAudioTrack(), &other);
    ASSERT_TRUE(a && b && two);
    const auto framesA = frames(a), framesB = frames(b), framesTwo = frames(two);
    ASSERT_EQ(framesA.size(), 8u);

    CSeqAudioLink link(s.project);
    const std::set<std::string> before = DataFiles();
    ASSERT_TRUE(link.ConsolidateExternalAudio(FALSE));
    const std::set<std::string> added = AddedSince(before);
    // The sine's stretch once for all three loops, the other file's stretch of the third.
    ASSERT_EQ(added.size(), 2u);
    const std::string copy = TalvoNativePath(slice(a, 0)->GetSegmentFilePath(0));
    EXPECT_TRUE(added.count(copy));
    EXPECT_EQ(talvotest::ToolOutput("soxi -s " + Quoted(copy)), "88200\n");
    EXPECT_EQ(NullTest(cut, copy), 0.0);
    for (CStream* clip : {a, b}) {
        ASSERT_EQ(clip->GetEventCount(), 8);
        for (LONG i = 0; i < 8; ++i) {
            SCOPED_TRACE(i);
            ASSERT_EQ(slice(clip, i)->GetSegmentCount(), 1);
            EXPECT_EQ(TalvoNativePath(slice(clip, i)->GetSegmentFilePath(0)), copy);
            EXPECT_EQ(slice(clip, i)->GetSegmentFileStart(0), 11025 * i);
        }
    }
    EXPECT_EQ(frames(a), framesA);
    EXPECT_EQ(frames(b), framesB);
    EXPECT_EQ(frames(two), framesTwo);
    // The third loop: slices 0-3 from the copy of the sine's stretch, 4-7 from the other file's.
    const std::string first = TalvoNativePath(slice(two, 0)->GetSegmentFilePath(0));
    const std::string second = TalvoNativePath(slice(two, 4)->GetSegmentFilePath(0));
    EXPECT_EQ(first, copy);
    EXPECT_NE(first, second);
    EXPECT_TRUE(added.count(second));
    EXPECT_EQ(talvotest::ToolOutput("soxi -s " + Quoted(second)), "88200\n");
    EXPECT_EQ(NullTest(other, second), 0.0);
    for (LONG i = 0; i < 8; ++i) {
        EXPECT_EQ(TalvoNativePath(slice(two, i)->GetSegmentFilePath(0)), i < 4 ? first : second) << i;
        EXPECT_EQ(slice(two, i)->GetSegmentFileStart(0), 22050 * (i % 4)) << i;
    }
    for (CStream* clip : {a, b, two}) EXPECT_FALSE(link.StreamUsesExternalAudio(clip));
    EXPECT_FALSE(link.ConsolidateExternalAudio(FALSE));

    // With ExportBwf two loops on one stretch get a described file each.
    CStream* c = slicedLoop(s.NewAudioTrack(), nullptr);
    CStream* d = slicedLoop(s.NewAudioTrack(), nullptr);
    ASSERT_TRUE(c && d);
    const std::set<std::string> beforeBwf = DataFiles();
    ASSERT_TRUE(link.ConsolidateExternalAudio(TRUE));
    ASSERT_EQ(AddedSince(beforeBwf).size(), 2u);
    const std::string pathC = TalvoNativePath(slice(c, 7)->GetSegmentFilePath(0));
    const std::string pathD = TalvoNativePath(slice(d, 7)->GetSegmentFilePath(0));
    EXPECT_NE(pathC, pathD);
    for (const std::string& path : {pathC, pathD}) {
        EXPECT_NE(Bytes(path).find("bext"), std::string::npos) << path;
        EXPECT_EQ(NullTest(cut, path), 0.0);
    }
    EXPECT_EQ(frames(c), framesA);
}

// Two seconds of a file as a 4-beat loop sliced at eighth notes; turning the loop off joins the
// slices into one new file of the audio folder, sample for sample the region sox cuts.
TEST_F(AudioLinkFiles, LeavingALoopJoinsItsSlicesIntoOneNewFile) {
    TALVO_REQUIRE_COMMAND("sox");
    ASSERT_NO_FATAL_FAILURE(MakeOutsideSine());
    ASSERT_NO_FATAL_FAILURE(Start());
    clipstest::ModelSession& s = *session;
    CStream* clip = TrimmedClip(s, s.NewAudioTrack(), ext, 0, kSecond);
    ASSERT_NE(clip, nullptr);
    ASSERT_EQ(clipstest::AudioOf(clip)->GetLength(), 2 * kSecond);

    CStreamLoopRemix* loop = clip->GetLoopRemix();
    ASSERT_EQ(loop->EnableBeatMode(4), 1);
    EXPECT_DOUBLE_EQ(loop->GetSourceTempo(), 120.0);
    EXPECT_EQ(loop->GetLoopLength(), 3840LL * 65536);
    loop->SetSliceResolution(4);
    loop->SetTransientSensitivity(0);
    loop->Rebuild(TRUE);
    ASSERT_EQ(clip->GetEventCount(), 8);
    for (LONG i = 0; i < 8; ++i) {
        const CAudEvent* slice = clip->GetEventAt(i)->GetAudEvent();
        ASSERT_NE(slice, nullptr);
        EXPECT_EQ(slice->GetLength(), 11025) << i;
        EXPECT_EQ(slice->GetSourcePosition(), 480LL * 65536 * i) << i;
    }

    const std::set<std::string> before = DataFiles();
    ASSERT_EQ(loop->DisableBeatMode(), 1);
    ASSERT_EQ(clip->GetEventCount(), 1);
    const std::set<std::string> added = AddedSince(before);
    ASSERT_EQ(added.size(), 1u);
    EXPECT_EQ(PathOf(clip), *added.begin());
    EXPECT_EQ(clipstest::AudioOf(clip)->GetSegmentFileStart(0), 0);
    EXPECT_EQ(talvotest::ToolOutput("soxi -s " + Quoted(PathOf(clip))), "88200\n");
    EXPECT_EQ(NullTest(cut, PathOf(clip)), 0.0);
}

// Where no new file can be written, leaving the loop joins the slices in memory: the clip plays
// the outside file's frames as before and nothing is left in the audio folder's place.
TEST_F(AudioLinkFiles, ALoopLeftWhereNoFileCanBeWrittenStaysJoinedInMemory) {
    TALVO_REQUIRE_COMMAND("sox");
    ASSERT_NO_FATAL_FAILURE(MakeOutsideSine());
    ASSERT_NO_FATAL_FAILURE(Start());
    clipstest::ModelSession& s = *session;
    CStream* clip = TrimmedClip(s, s.NewAudioTrack(), ext, 0, kSecond);
    ASSERT_NE(clip, nullptr);
    const std::string frames = ClipFrames(clip);
    CStreamLoopRemix* loop = clip->GetLoopRemix();
    ASSERT_EQ(loop->EnableBeatMode(4), 1);
    loop->SetSliceResolution(4);
    loop->Rebuild(TRUE);
    ASSERT_EQ(clip->GetEventCount(), 8);
    fs::remove_all(File("data"));
    std::ofstream(File("data")) << "x";
    ASSERT_EQ(loop->DisableBeatMode(), 1);
    ASSERT_EQ(clip->GetEventCount(), 1);
    CAudClip* audio = clipstest::AudioOf(clip);
    EXPECT_EQ(audio->GetLength(), 2 * kSecond);
    EXPECT_EQ(TalvoNativePath(audio->GetSegmentFilePath(0)), ext);
    EXPECT_EQ(ClipFrames(clip), frames);
    EXPECT_TRUE(fs::is_regular_file(File("data")));
}

// Relinking opens every new file before a clip changes: a missing or too short file changes
// nothing; then the clips of the moved file play the new one, the others stay.
TEST_F(AudioLinkFiles, RelinkingChangesNothingUnlessEveryNewFileCanBePlayed) {
    TALVO_REQUIRE_COMMAND("sox");
    const std::string a = File("outside/a.wav"), b = File("outside/b.wav");
    const std::string other = File("other.wav"), shortFile = File("short.wav"), raw = File("other.raw");
    ASSERT_TRUE(talvotest::CheckPasses("sox -n -r 44100 -c 2 -b 16 " + a + " synth 1 sine 440"));
    ASSERT_TRUE(talvotest::CheckPasses("sox -n -r 44100 -c 2 -b 16 " + b + " synth 1 sine 660"));
    ASSERT_TRUE(talvotest::CheckPasses("sox -n -r 44100 -c 2 -b 16 " + other + " synth 1 square 100 gain -6"));
    ASSERT_TRUE(talvotest::CheckPasses("sox -n -r 44100 -c 2 -b 16 " + shortFile + " synth 0.5 sine 100"));
    ASSERT_TRUE(talvotest::CheckPasses("sox " + other + " -t raw " + raw + " trim 100s"));
    ASSERT_NO_FATAL_FAILURE(Start());
    clipstest::ModelSession& s = *session;
    const LONG track = s.NewAudioTrack();
    CStream* first = TrimmedClip(s, track, a, 0, 100);
    CStream* second = TrimmedClip(s, track, a, kSecond * 2, 100);
    CStream* third = TrimmedClip(s, track, b, kSecond * 4, 0);
    ASSERT_TRUE(first && second && third);
    const std::string thirdFrames = ClipFrames(third);
    CSeqAudioLink link(s.project);
    const std::vector<CString> old{TalvoWidePath(a).c_str(), TalvoWidePath(b).c_str()};
    auto wide = [](const std::string& p) { return CString(TalvoWidePath(p).c_str()); };

    struct Case {
        const char* what;
        std::vector<CString> newPaths;
    };
    const Case refused[] = {
        {"lists of different lengths", {wide(other)}},
        {"one new file missing", {wide(other), wide(File("missing.wav"))}},
        {"one new file shorter than its clips", {wide(shortFile), CString()}},
    };
    for (const Case& c : refused) {
        EXPECT_FALSE(link.RelinkAudioFiles(old, c.newPaths)) << c.what;
        EXPECT_EQ(PathOf(first), a) << c.what;
        EXPECT_EQ(PathOf(second), a) << c.what;
        EXPECT_EQ(PathOf(third), b) << c.what;
    }

    ASSERT_TRUE(link.RelinkAudioFiles(old, {wide(other), CString()}));
    EXPECT_EQ(PathOf(first), other);
    EXPECT_EQ(PathOf(second), other);
    EXPECT_EQ(PathOf(third), b);
    // The window stays where it was in the file: sox's samples from frame 100 on.
    const std::string expected = Bytes(raw);
    EXPECT_EQ(ClipFrames(first), expected);
    EXPECT_EQ(ClipFrames(second), expected);
    EXPECT_EQ(ClipFrames(third), thirdFrames);
    const std::vector<std::string> listed = Listed(s.project);
    EXPECT_EQ(std::set<std::string>(listed.begin(), listed.end()), (std::set<std::string>{other, b}));
}

}  // namespace
