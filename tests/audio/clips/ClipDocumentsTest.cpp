// The engine's audio documents behind the clips: a document takes the rate of the first file a
// clip is pointed at and refuses files at another, new audio files are named in its folder after
// the project and the kind, and the project body's audio data (flag and clip chunk) written
// through the composition loads back into clips of the same audio.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "audio/clips/AudClip.h"
#include "audio/clips/ClipComposition.h"
#include "audio/engine/AudConfig.h"
#include "audio/engine/AudDocument.h"
#include "audio/engine/AudioFileName.h"
#include "audio/engine/EngineError.h"
#include "audio/files/WaveFormat.h"
#include "platform/com/Stream.h"
#include "platform/mfc/String.h"
#include "platform/win/Resource.h"
#include "tests/audio/clips/ClipFixture.h"
#include "tests/audio/files/WaveTestFiles.h"
#include "tests/audio/engine_root/EngineRootFakes.h"
#include "tests/support/RequireTool.h"

namespace {

using filereftest::TestFormat;
using cliptest::NewStream;
using cliptest::Rewind;
using filereftest::N;
using filereftest::W;

// The string table's kind text and wave template, as the resource library has them.
void UseNameStrings() {
    static const HINSTANCE module = [] {
        const HINSTANCE m = ResourceModuleHandle(u"ClipDocumentNames");
        const ResourceString strings[] = {{27070, u"Consolidated"}, {27069, u"Recording"}, {27072, u"%s (%d).wav"},
                                          {27079, u"%s_%d.wav"}};
        EXPECT_TRUE(ResourceRegisterStrings(m, strings, 4));
        return m;
    }();
    AfxSetResourceHandle(module);
}

std::vector<BYTE> StreamBytes(IStream* s) {
    STATSTG stat{};
    EXPECT_EQ(s->Stat(&stat, STATFLAG_NONAME), S_OK);
    std::vector<BYTE> bytes(size_t(stat.cbSize.QuadPart));
    Rewind(s);
    ULONG got = 0;
    if (!bytes.empty()) {
        EXPECT_EQ(s->Read(bytes.data(), ULONG(bytes.size()), &got), S_OK);
    }
    return bytes;
}

class ClipDocumentsTest : public cliptest::ClipFileTest {
protected:
    void SetUp() override {
        ClipFileTest::SetUp();
        services.graphs = &graphs;
        services.parts = &parts;
        saved = AfxGetResourceHandle();
        UseNameStrings();
    }
    void TearDown() override {
        AfxSetResourceHandle(saved);
        ClipFileTest::TearDown();
    }
    // rate 0: a document that takes the rate of its first file.
    std::unique_ptr<CAudDocument> MakeDocument(LONG rate) {
        std::unique_ptr<CAudDocument> d(CAudDocument::Create(services, links, nullptr, 44100, 0));
        EXPECT_TRUE(d);
        if (d && rate) {
            EXPECT_TRUE(d->SetSampleRate(rate, FALSE));
        }
        if (d) d->SetDataFolder(W(dir.path()).c_str());
        return d;
    }
    std::u16string Folder() { return W(dir.path()) + u"/"; }

    enginefakes::FakeGraphs graphs;
    enginefakes::FakeNeighbours parts;
    EngineServices services;
    AudDocumentLinks links;
    HINSTANCE saved = nullptr;
};

TEST_F(ClipDocumentsTest, ADocumentTakesTheRateOfItsFirstFileAndRefusesOthers) {
    filereftest::ScriptedMissingFiles missing;
    CClipComposition clips(*table, &missing);
    std::unique_ptr<CAudDocument> document = MakeDocument(0);
    IFileRefDocument* face = clips.Documents().GetFileRefDocument(document.get());
    ASSERT_NE(face, nullptr);
    EXPECT_EQ(clips.Documents().GetFileRefDocument(document.get()), face);
    EXPECT_EQ(clips.Documents().GetFileRefDocument(nullptr), nullptr);
    EXPECT_EQ(face->GetAudioFolder(), W(dir.path()));
    EXPECT_EQ(face->GetMissingFileHandler(), &missing);

    const std::string at48 = MakeWave("a48.wav", TestFormat(1, 16, false, 48000), 480);
    const std::string at44 = MakeWave("a44.wav", TestFormat(1, 16, false, 44100), 441);
    IAudEventServices& events = clips.Events();
    CAudEvent* clip = events.CreateAudEvent();
    ASSERT_NE(clip, nullptr);
    ASSERT_TRUE(events.FindFileRefByName(clip, document.get(), W(at48).c_str()));
    EXPECT_EQ(document->GetSampleRate(), 48000);
    EXPECT_TRUE(document->IsRateLocked());
    EXPECT_EQ(clip->GetLength(), 480);
    // The project runs at 48 kHz now: a 44.1 kHz file is refused and the clip keeps its audio.
    EXPECT_FALSE(events.FindFileRefByName(clip, document.get(), W(at44).c_str()));
    EXPECT_EQ(clip->GetLength(), 480);
    EXPECT_EQ(document->GetSampleRate(), 48000);
    EXPECT_FALSE(face->AcceptSampleRate(0));
    EXPECT_FALSE(face->AcceptSampleRate(0x80000000u));
    delete clip;
    clips.Documents().Forget(document.get());
}

// A clip's audio folder is its document's own, else the data folder of the settings of the engine
// that made the document; a document made without engine settings has none to offer.
TEST_F(ClipDocumentsTest, TheAudioFolderIsTheDocumentsOwnElseItsEnginesDataFolder) {
    CClipComposition clips(*table, nullptr);
    CAudConfig settings(nullptr);
    const std::u16string engineFolder = u"/srv/engine audio";
    std::copy(engineFolder.begin(), engineFolder.end(), settings.m_dataDir);
    services.audSettings = &settings;
    std::unique_ptr<CAudDocument> engined(CAudDocument::Create(services, links, nullptr, 44100, 0));
    services.audSettings = nullptr;
    std::unique_ptr<CAudDocument> bare(CAudDocument::Create(services, links, nullptr, 44100, 0));
    ASSERT_TRUE(engined && bare);
    IAudEventServices& events = clips.Events();

    CString folder;
    ASSERT_TRUE(events.GetAudioFolder(engined.get(), &folder));
    EXPECT_EQ(std::u16string(folder.GetString()), engineFolder);
    // The engine's folder follows a change of its settings.
    const std::u16string moved = u"/srv/moved";
    std::fill(std::begin(settings.m_dataDir), std::end(settings.m_dataDir), 0);
    std::copy(moved.begin(), moved.end(), settings.m_dataDir);
    ASSERT_TRUE(events.GetAudioFolder(engined.get(), &folder));
    EXPECT_EQ(std::u16string(folder.GetString()), moved);
    engined->SetDataFolder(W(dir.path()).c_str());
    ASSERT_TRUE(events.GetAudioFolder(engined.get(), &folder));
    EXPECT_EQ(std::u16string(folder.GetString()), W(dir.path()));

    folder = u"kept";
    EXPECT_FALSE(events.GetAudioFolder(bare.get(), &folder));
    EXPECT_EQ(std::u16string(folder.GetString()), u"kept");
    EXPECT_FALSE(events.GetAudioFolder(nullptr, &folder));
}

TEST_F(ClipDocumentsTest, NewFileNamesJoinProjectAndKindAndSkipNamesInUse) {
    CClipComposition clips(*table, nullptr);
    std::unique_ptr<CAudDocument> document = MakeDocument(44100);
    document->SetProjectName(u"Song");
    CString name;
    IAudEventServices& events = clips.Events();
    ASSERT_TRUE(events.CreateAudioFileName(document.get(), &name, 3, -1));
    EXPECT_EQ(std::u16string(name.GetString()), Folder() + u"Song, Consolidated (1).wav");
    // Every candidate takes a number; one in use is passed over.
    std::filesystem::create_directory(dir.file("Song, Consolidated (3).wav"));
    ASSERT_TRUE(events.CreateAudioFileName(document.get(), &name, 3, 4));
    EXPECT_EQ(std::u16string(name.GetString()), Folder() + u"Song, Consolidated (2).wav");
    ASSERT_TRUE(events.CreateAudioFileName(document.get(), &name, 3, 4));
    EXPECT_EQ(std::u16string(name.GetString()), Folder() + u"Song, Consolidated (4).wav");
    EXPECT_FALSE(events.CreateAudioFileName(nullptr, &name, 3, -1));

    // Figures by hand: 60 + 2 + 12 characters and 10 for the number are 20 over 64, all cut from
    // the project's part; a number suffix of the joined name goes; separators become "_" (the blank
    // inside the joined name stays).
    struct Case {
        std::u16string project, track;
        LONG kind;
        BOOL strict;
        std::u16string expected;
    } cases[] = {
        {std::u16string(60, u'x'), u"", 3, FALSE, std::u16string(40, u'x') + u", Consolidated (1).wav"},
        {u"Take (7)", u"", 0, FALSE, u"Take (1).wav"},
        {u"a/b:c ", u"Bass (2)", 2, FALSE, u"a_b_c , Bass (2), Recording (1).wav"},
        {u"Mix é 1", u"", 0, TRUE, u"Mix___1_1.wav"},
        // 29 over: the project's part gives 10 (it keeps 20), the track's 16 (it keeps 24); 3 are
        // left over, so the name is kept whole.
        {std::u16string(30, u'p'), std::u16string(40, u't'), 2, FALSE,
         std::u16string(30, u'p') + u", " + std::u16string(40, u't') + u", Recording (1).wav"},
    };
    for (const Case& c : cases) {
        AudioFileNameRequest request;
        request.projectName = c.project.c_str();
        request.trackName = c.track.c_str();
        request.kind = c.kind;
        request.strict = c.strict;
        LONG counter = 0;
        EXPECT_EQ(MakeAudioFileName(*document, request, &counter), Folder() + c.expected) << N(c.expected);
        EXPECT_EQ(counter, 1);
    }
}

TEST_F(ClipDocumentsTest, AudioDataWrittenThroughTheCompositionLoadsBackAsTheSameClips) {
    std::unique_ptr<CAudDocument> document = MakeDocument(0);
    const std::string path = MakeWave("take.wav", TestFormat(2, 24, false, 44100), 2000);
    IStream* body = NewStream();
    std::vector<BYTE> before;
    {
        CClipComposition clips(*table, nullptr);
        CAudEvent* a = clips.Events().CreateAudEvent();
        ASSERT_TRUE(clips.Events().FindFileRefByName(a, document.get(), W(path).c_str()));
        ASSERT_TRUE(dynamic_cast<CAudClip*>(a)->DeleteRange(500, 700));
        CAudEvent* b = a->Clone();
        ASSERT_NE(b, nullptr);
        CAudEvent* events[] = {a, b};
        ASSERT_EQ(clips.SaveClipData(body, events, 2), S_OK);
        ASSERT_TRUE(a->Save(body));
        ASSERT_TRUE(b->Save(body));
        before.resize(size_t(a->GetLength()) * 6);
        ASSERT_TRUE(dynamic_cast<CAudClip*>(a)->ReadFrames(0, a->GetLength(), before.data()));
        delete a;
        delete b;
    }
    const std::vector<BYTE> bytes = StreamBytes(body);
    ASSERT_GE(bytes.size(), 12u);
    EXPECT_EQ(bytes[0], 1);
    EXPECT_EQ(std::string(bytes.begin() + 4, bytes.begin() + 8), "aud1");

    // Another session: the document is new and takes the file's rate from the chunk.
    std::unique_ptr<CAudDocument> loaded = MakeDocument(0);
    CClipComposition clips(*table, nullptr);
    Rewind(body);
    EXPECT_EQ(clips.LoadClipData(body, nullptr), E_INVALIDARG);
    Rewind(body);
    ASSERT_EQ(clips.LoadClipData(body, loaded.get()), S_OK);
    EXPECT_EQ(loaded->GetSampleRate(), 44100);
    EXPECT_EQ(clips.Archive().GetLoadedCount(), 2);
    for (int i = 0; i < 2; ++i) {
        CAudEvent* clip = nullptr;
        BYTE velocity = 0;
        ASSERT_TRUE(clips.Events().LoadAudEvent(body, &clip, &velocity)) << i;
        EXPECT_EQ(clip->GetLength(), 1800);
        std::vector<BYTE> after(before.size());
        ASSERT_TRUE(dynamic_cast<CAudClip*>(clip)->ReadFrames(0, 1800, after.data()));
        EXPECT_EQ(after, before);
        delete clip;
    }

    // A project without audio events writes the flag 0 and nothing else; loading it keeps the
    // sets, as does a damaged chunk.
    IStream* empty = NewStream();
    ASSERT_EQ(clips.SaveClipData(empty, nullptr, 0), S_OK);
    EXPECT_EQ(StreamBytes(empty), std::vector<BYTE>(4, 0));
    Rewind(empty);
    EXPECT_EQ(clips.LoadClipData(empty, loaded.get()), S_OK);
    EXPECT_EQ(clips.Archive().GetLoadedCount(), 2);
    // A project without audio loads where no engine document could be made.
    Rewind(empty);
    EXPECT_EQ(clips.LoadClipData(empty, nullptr), S_OK);
    std::vector<BYTE> damaged = bytes;
    damaged[4] = 'x';
    IStream* bad = NewStream();
    ULONG put = 0;
    ASSERT_EQ(bad->Write(damaged.data(), ULONG(damaged.size()), &put), S_OK);
    Rewind(bad);
    EXPECT_EQ(clips.LoadClipData(bad, loaded.get()), AUDERR_FILE_109);
    EXPECT_EQ(clips.Archive().GetLoadedCount(), 2);
    CAudEvent* foreign[] = {nullptr};
    EXPECT_EQ(clips.SaveClipData(bad, foreign, 1), E_INVALIDARG);
    bad->Release();
    empty->Release();
    body->Release();
}

// A clip pointed at a file in the project's audio folder stores the file's name; one pointed at a
// file that lies elsewhere (used in place) stores its full path, so that it is found again.
TEST_F(ClipDocumentsTest, AFileOutsideTheAudioFolderIsStoredByItsFullPath) {
    std::unique_ptr<CAudDocument> document = MakeDocument(0);
    std::filesystem::create_directories(dir.file("elsewhere"));
    const std::string inside = MakeWave("inside.wav", TestFormat(1, 16, false, 44100), 441);
    const std::string outside = MakeWave("elsewhere/outside.wav", TestFormat(1, 16, false, 44100), 441);
    CClipComposition clips(*table, nullptr);
    CAudEvent* a = clips.Events().CreateAudEvent();
    CAudEvent* b = clips.Events().CreateAudEvent();
    ASSERT_TRUE(a && b);
    ASSERT_TRUE(clips.Events().FindFileRefByName(a, document.get(), W(inside).c_str()));
    ASSERT_TRUE(clips.Events().FindFileRefByName(b, document.get(), W(outside).c_str()));
    EXPECT_FALSE(dynamic_cast<CAudClip*>(a)->GetSegment(0)->fileRef->IsExternal());
    EXPECT_TRUE(dynamic_cast<CAudClip*>(b)->GetSegment(0)->fileRef->IsExternal());
    IStream* body = NewStream();
    CAudEvent* events[] = {a, b};
    ASSERT_EQ(clips.SaveClipData(body, events, 2), S_OK);
    const std::vector<BYTE> bytes = StreamBytes(body);
    const std::string text(bytes.begin(), bytes.end());
    // Each name with its terminating NUL, after its length word.
    const std::string byName = std::string("inside.wav") + '\0', byPath = "*" + outside + '\0';
    EXPECT_NE(text.find(byName), std::string::npos);
    EXPECT_EQ(text.find("*" + inside), std::string::npos);
    EXPECT_NE(text.find(byPath), std::string::npos);
    body->Release();
    delete a;
    delete b;
}

// The names of the folder's entries, to show that nothing was written there.
std::vector<std::string> Entries(const std::string& folder) {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::recursive_directory_iterator(folder)) out.push_back(e.path().string());
    std::sort(out.begin(), out.end());
    return out;
}

// A bundle's wave part made by sox with one wave appended by the file layer: a project whose
// clip names the bundle's channels loads, after the bundle is readied, with the audio that went
// in, read where it lies in the bundle; nothing is written and the bundle stays as it was.
TEST_F(ClipDocumentsTest, ABundlesClipsReadTheWavesTheBundleHolds) {
    TALVO_REQUIRE_TOOL(wavetest::HaveSox(), "sox is needed");
    const std::string bundle = dir.file("song.fwb"), plain = dir.file("w.wav"), raw = dir.file("w.raw");
    int status = 0;
    wavetest::RunTool("sox -n -r 44100 -c 2 -b 16 '" + plain + "' synth 0.1 sine 440 && sox '" + plain +
                          "' -t raw '" + raw + "' && cp '" + plain + "' '" + bundle + "' 2>&1",
                      &status);
    ASSERT_EQ(status, 0);
    const std::vector<BYTE> first = wavetest::ReadBytes(raw);
    ASSERT_EQ(first.size(), 4410u * 4);
    const WAVEFORMATEX f = TestFormat(2, 16, false, 44100);
    const std::vector<BYTE> second = filereftest::TestAudio(f, 600, 5);
    {
        IFile* file = nullptr;
        ASSERT_EQ(fs.OpenFile(W(bundle).c_str(), AUDFILE_APPEND, 4, 0, &file), S_OK);
        ASSERT_EQ(file->WriteHeader(&f), S_OK);
        ASSERT_EQ(file->Write(second.data(), 600), 600);
        ASSERT_EQ(file->Close(), S_OK);
        file->Release();
    }
    const std::vector<BYTE> bundleBytes = wavetest::ReadBytes(bundle);

    std::unique_ptr<CAudDocument> document = MakeDocument(0);
    IStream* body = NewStream();
    {
        CClipComposition clips(*table, nullptr);
        CFileRef* channels = OpenRef(bundle);
        ASSERT_NE(channels, nullptr);
        channels->SetPlaceholder(TRUE);
        CAudClip* clip = CreateAudClip(&clips.Archive());
        LONG at = 0;
        for (auto [channel, length] : {std::pair<LONG, LONG>{0, 4410}, {1, 600}}) {
            CAudSegment s;
            s.SetFileRef(channels);
            s.presetIndex = channel;
            s.length = length;
            ASSERT_TRUE(clip->GetImp()->InsertSegment(s, at));
            at += length;
        }
        channels->Release();
        CAudEvent* events[] = {clip};
        ASSERT_EQ(clips.SaveClipData(body, events, 1), S_OK);
        ASSERT_TRUE(clip->Save(body));
        delete clip;
    }
    const std::vector<std::string> before = Entries(dir.path());

    // Refused: no bundle names are prepared (the open then stops with 4) and nothing is written.
    std::vector<BYTE> damaged = bundleBytes;
    std::memcpy(damaged.data() + 12, "xmt ", 4);
    const std::string broken = dir.file("broken.fwb");
    ASSERT_TRUE(wavetest::WriteBytes(broken, damaged));
    struct Refusal {
        const char* what;
        std::string path;
        LONG argument;
        LONG rate;
        HRESULT word;
    } const refusals[] = {
        {"no bundle mode: the channel listing is not built", bundle, 0, 0, E_NOTIMPL},
        {"a wave part without its format", broken, 1, 0, AUDERR_WAVE_UNREADABLE},
        {"no such file", dir.file("none.fwb"), 1, 0, AUDERR_FILE_103},
        {"an empty path", "", 1, 0, E_INVALIDARG},
        {"a document at another rate", bundle, 1, 48000, S_OK},
    };
    const std::vector<std::string> withBroken = Entries(dir.path());
    for (const Refusal& r : refusals) {
        std::unique_ptr<CAudDocument> other = MakeDocument(r.rate);
        CClipComposition clips(*table, nullptr);
        SetLastEngineErrorWord(S_OK);
        EXPECT_FALSE(clips.Events().ExtractBundleAudio(other.get(), W(r.path).c_str(), r.argument)) << r.what;
        if (r.word != S_OK) {
            EXPECT_EQ(PeekLastEngineErrorWord(), r.word) << r.what;
        }
        EXPECT_EQ(clips.Archive().GetBundleChannelName(0), nullptr) << r.what;
        EXPECT_EQ(Entries(dir.path()), withBroken) << r.what;
    }
    std::filesystem::remove(broken);
    {
        CClipComposition clips(*table, nullptr);
        EXPECT_FALSE(clips.Events().ExtractBundleAudio(nullptr, W(bundle).c_str(), 1));
    }

    std::unique_ptr<CAudDocument> loaded = MakeDocument(0);
    {
        CClipComposition clips(*table, nullptr);
        ASSERT_TRUE(clips.Events().ExtractBundleAudio(loaded.get(), W(bundle).c_str(), 1));
        EXPECT_EQ(loaded->GetSampleRate(), 44100);
        Rewind(body);
        ASSERT_EQ(clips.LoadClipData(body, loaded.get()), S_OK);
        CAudEvent* clip = nullptr;
        BYTE velocity = 0;
        ASSERT_TRUE(clips.Events().LoadAudEvent(body, &clip, &velocity));
        ASSERT_EQ(clip->GetLength(), 5010);
        std::vector<BYTE> got(5010 * 4);
        ASSERT_TRUE(dynamic_cast<CAudClip*>(clip)->ReadFrames(0, 5010, got.data()));
        std::vector<BYTE> expected = first;
        expected.insert(expected.end(), second.begin(), second.end());
        EXPECT_TRUE(got == expected) << "sox's samples, then the appended wave's";
        delete clip;
    }
    EXPECT_EQ(Entries(dir.path()), before) << "the bundle's audio is read in place: nothing written";
    EXPECT_EQ(wavetest::ReadBytes(bundle), bundleBytes);
    body->Release();
}

}  // namespace
