// Bundles (a wave made by sox with a project chunk appended) through the project open, and the
// audio-file listing of project files.
#include <cstdlib>
#include <string>

#include "foundation/persist/FileStream.h"
#include "model/engine/AudEventServices.h"
#include "platform/mfc/MemFile.h"
#include "projectfiles/Bundle.h"
#include "projectfiles/ProjectLoadContext.h"
#include "projectfiles/ProjectSave.h"
#include "tests/projectfiles/LegacySongBuilder.h"
#include "tests/projectfiles/NativeFileFixture.h"
#include "tests/support/RequireTool.h"

namespace {

using namespace nativefile;

// The audio document's side of a bundle, and a listing of audio data in a form of its own: a u32
// count n names "Take 1.WAV" to "Take n.WAV" (more than 16 is damaged data).
class BundleAudio final : public CAbsentAudEventServices {
public:
    BundleAudio() : CAbsentAudEventServices("bundle test: absent audio service") {}
    BOOL ExtractBundleAudio(CAudDocument*, LPCWSTR path, LONG) override {
        asked.push_back(path ? CString(path) : CString());
        return answer;
    }
    BOOL ListAudioFileReferences(IStream* stream, LPCWSTR folder, std::vector<CString>* names,
                                 std::vector<CString>* companions) override {
        folders.push_back(folder ? CString(folder) : CString(u"(none)"));
        BYTE word[4] = {};
        ULONG read = 0;
        if (FAILED(stream->Read(word, 4, &read)) || read != 4) return FALSE;
        const DWORD count = word[0] | word[1] << 8 | word[2] << 16 | static_cast<DWORD>(word[3]) << 24;
        if (count > 16) return FALSE;
        for (DWORD i = 1; i <= count; ++i) {
            names->push_back(Wide("Take " + std::to_string(i) + ".WAV"));
            companions->push_back(CString());
        }
        return TRUE;
    }
    std::vector<CString> asked, folders;
    BOOL answer = TRUE;
};

// The project's audio folder "Audio" beside the file it is saved to (when one is named).
class FolderGatherer final : public IProjMetricsGatherer {
public:
    HRESULT Gather(CSeq* seq, ProjMetricsSource* source) override {
        const HRESULT hr = plain.Gather(seq, source);
        if (!file.IsEmpty()) {
            source->projectFilePath = file;
            source->projectAudioFolder = file.Left(file.ReverseFind(u'/')) + u"/Audio";
        }
        return hr;
    }
    FakeGatherer plain;
    CString file;
};

// A chunk in RIFF form: id, u32 little-endian size, data, a pad byte after an odd size.
Bytes Chunk(const char* id, const Bytes& data, DWORD statedSize) {
    Bytes b(id, id + 4);
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<BYTE>(statedSize >> (8 * i)));
    b.insert(b.end(), data.begin(), data.end());
    if (data.size() & 1) b.push_back(0);
    return b;
}
Bytes Chunk(const char* id, const Bytes& data) { return Chunk(id, data, static_cast<DWORD>(data.size())); }
Bytes Join(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A legacy song with one track that no native fixture has.
const char* const kLegacySong = R"(
magic 0x0300
chunk 0x0a u16:480
chunk 0x01 u16:1 str:Oldtimer str:"" u8:0 i8:0 i8:0 i8:0 u8:0
end
)";

class BundleTest : public NativeFileTest {
protected:
    void SetUp() override {
        NativeFileTest::SetUp();
        projectServices.projectFiles = &folderFormats;
        projectServices.audioEvents = &audio;
    }
    // A one-second sine made by sox, as the bundle's wave part.
    Bytes Wave() {
        const std::string wav = dir.file("w.wav");
        const std::string cmd = "sox -n -r 44100 '" + wav + "' synth 1 sine 440 2>/dev/null";
        if (std::system(cmd.c_str()) != 0) return {};
        return ReadAll(wav);
    }
    // The fixture's project saved by the native writer, its bytes.
    Bytes NativeProject(const std::string& name) {
        CSeq* seq = Project();
        if (!seq) return {};
        const std::string path = dir.file(name);
        if (SaveProjectToPath(seq, Wide(path)) != 22) return {};
        return ReadAll(path);
    }
    // Opens the bytes written at name; the project stays in *seq on success.
    LONG OpenBytes(const std::string& name, const Bytes& bytes, CSeq** seq) {
        const std::string path = dir.file(name);
        WriteAll(path, bytes);
        LONG type = -1;
        return Open(path, seq, &type);
    }
    // The project saved again natively, so two loads compare byte for byte.
    Bytes Resaved(CSeq* seq, const std::string& name) {
        const std::string path = dir.file(name);
        if (SaveProjectToPath(seq, kFileTypeNative, Wide(path)) != 22) return {};
        return ReadAll(path);
    }
    static std::vector<std::string> TrackNames(CSeq* seq) {
        std::vector<std::string> names;
        for (LONG i = 0; i < seq->GetTrackCount(FALSE); ++i) {
            CTrack* t = nullptr;
            if (FAILED(seq->GetTrack(i, &t)) || !t) continue;
            const std::u16string n = t->GetName();
            names.emplace_back(n.begin(), n.end());
        }
        return names;
    }

    FolderGatherer folderGatherer;
    CProjectFileFormats folderFormats{&folderGatherer};
    BundleAudio audio;
};

TEST_F(BundleTest, ANativeProjectInABundleOpensAsItDoesAlone) {
    TALVO_REQUIRE_TOOL(std::system("sox --version >/dev/null 2>&1") == 0, "sox is not installed");
    const Bytes wave = Wave(), project = NativeProject("alone.prj");
    ASSERT_FALSE(wave.empty());
    ASSERT_FALSE(project.empty());

    CSeq* alone = nullptr;
    LONG type = -1;
    ASSERT_EQ(Open(dir.file("alone.prj"), &alone, &type), 22);
    CSeq* bundled = nullptr;
    ASSERT_EQ(OpenBytes("song.bun", Join(wave, Chunk("fwp1", project)), &bundled), 22);
    EXPECT_EQ(bundled->GetFileType(), kFileTypeNative);
    EXPECT_EQ(TrackNames(bundled), TrackNames(alone));
    EXPECT_TRUE(SameBytes(Resaved(bundled, "b.prj"), Resaved(alone, "a.prj")));
    // The project names no audio, so the wave part had nothing to give.
    EXPECT_TRUE(audio.asked.empty());
    EXPECT_FALSE(GetProjectLoadContext().fromBundle);
    EXPECT_EQ(GetLoadingSeq(), nullptr);
}

TEST_F(BundleTest, ANativeProjectThatNamesAudioHasItUnpackedFirst) {
    TALVO_REQUIRE_TOOL(std::system("sox --version >/dev/null 2>&1") == 0, "sox is not installed");
    CSeq* seq = Project();
    ASSERT_NE(seq, nullptr);
    parts.sections[{seq, static_cast<int>(SeqFileSection::AudioData)}] = 1;
    const std::string alone = dir.file("audio.prj");
    ASSERT_EQ(SaveProjectToPath(seq, Wide(alone)), 22);
    const Bytes wave = Wave();
    ASSERT_FALSE(wave.empty());
    const Bytes bundle = Join(wave, Chunk("fwp1", ReadAll(alone)));

    CSeq* opened = nullptr;
    ASSERT_EQ(OpenBytes("audio.bun", bundle, &opened), 22);
    ASSERT_EQ(audio.asked.size(), 1u);
    EXPECT_EQ(audio.asked[0], Wide(dir.file("audio.bun")));
    EXPECT_EQ(TrackNames(opened), TrackNames(seq));

    // Refused audio: 4, and the project does not open.
    audio.answer = FALSE;
    CSeq* refused = nullptr;
    EXPECT_EQ(OpenBytes("audio.bun", bundle, &refused), 4);
    EXPECT_EQ(refused, nullptr);
    // A project chunk that holds no project fails its check: 2, nothing unpacked.
    audio.asked.clear();
    const Bytes junk(64, 0x5A);
    CSeq* none = nullptr;
    EXPECT_EQ(OpenBytes("junk.bun", Join(wave, Chunk("fwp1", junk)), &none), 2);
    EXPECT_EQ(none, nullptr);
    EXPECT_TRUE(audio.asked.empty());
    EXPECT_TRUE(IsBundleFile(Wide(dir.file("junk.bun")).GetString()));
}

TEST_F(BundleTest, WhatIsNotABundleFailsWithTwoAndLeavesNothingOpen) {
    TALVO_REQUIRE_TOOL(std::system("sox --version >/dev/null 2>&1") == 0, "sox is not installed");
    const Bytes wave = Wave(), project = NativeProject("alone.prj");
    ASSERT_FALSE(wave.empty());
    ASSERT_FALSE(project.empty());
    const Bytes fwp1 = Chunk("fwp1", project);
    // The project chunk in front of the wave, or inside it, is not at the top level after it.
    Bytes inside = Join(wave, fwp1);
    const DWORD riff = static_cast<DWORD>(inside.size() - 8);
    for (int i = 0; i < 4; ++i) inside[4 + i] = static_cast<BYTE>(riff >> (8 * i));
    struct Case {
        const char* name;
        Bytes bytes;
    } cases[] = {
        {"a plain wave", wave},
        // Stated one byte past the project and its padding byte, whichever the project's size.
        {"a project chunk larger than the rest of the file",
         Join(wave, Chunk("fwp1", project, static_cast<DWORD>(project.size() + (project.size() & 1) + 1)))},
        {"a size near 4 GiB", Join(wave, Chunk("fwp1", project, 0xFFFFFFF0u))},
        {"a project chunk before the wave", Join(fwp1, wave)},
        {"a project chunk inside the wave form", inside},
        {"a chunk under another id", Join(wave, Chunk("fwp2", project))},
        {"a wave form whose size passes the end", Join(Chunk("RIFF", Bytes{'W', 'A', 'V', 'E'}, 0x7FFFFFFF), fwp1)},
        {"nothing at all", Bytes{}},
    };
    for (const Case& c : cases) {
        CSeq* seq = nullptr;
        EXPECT_EQ(OpenBytes("not.bun", c.bytes, &seq), 2) << c.name;
        EXPECT_EQ(seq, nullptr) << c.name;
        EXPECT_FALSE(IsBundleFile(Wide(dir.file("not.bun")).GetString())) << c.name;
        EXPECT_EQ(GetLoadingSeq(), nullptr) << c.name;
        EXPECT_FALSE(GetProjectLoadContext().fromBundle) << c.name;
    }
    EXPECT_TRUE(audio.asked.empty());
}

TEST_F(BundleTest, WithBothChunksTheLegacySongOpensAfterItsAudioIsUnpacked) {
    TALVO_REQUIRE_TOOL(std::system("sox --version >/dev/null 2>&1") == 0, "sox is not installed");
    const Bytes wave = Wave(), project = NativeProject("alone.prj");
    ASSERT_FALSE(wave.empty());
    ASSERT_FALSE(project.empty());
    const std::vector<uint8_t> song = BuildLegacySong(kLegacySong).bytes;
    // An odd size first: its pad byte must be passed over.
    Bytes odd = project;
    if (odd.size() % 2 == 0) odd.push_back(0);
    const Bytes bundle = Join(Join(wave, Chunk("fwp1", odd)), Chunk("wrk4", Bytes(song.begin(), song.end())));

    CSeq* seq = nullptr;
    ASSERT_EQ(OpenBytes("both.bun", bundle, &seq), 22);
    EXPECT_EQ(TrackNames(seq), std::vector<std::string>{"Oldtimer"});
    ASSERT_EQ(audio.asked.size(), 1u);
    EXPECT_EQ(audio.asked[0], Wide(dir.file("both.bun")));
    EXPECT_TRUE(IsBundleFile(Wide(dir.file("both.bun")).GetString()));

    // The audio that cannot be unpacked fails the open with 4, the project unopened.
    audio.answer = FALSE;
    CSeq* failed = nullptr;
    EXPECT_EQ(OpenBytes("both.bun", bundle, &failed), 4);
    EXPECT_EQ(failed, nullptr);
    EXPECT_EQ(GetLoadingSeq(), nullptr);
    EXPECT_FALSE(GetProjectLoadContext().fromBundle);
}

TEST_F(BundleTest, TheListingReadsANativeFilesNamesAsStoredWithoutLoading) {
    CSeq* seq = Project();
    ASSERT_NE(seq, nullptr);
    // The audio data word is the listing's count: the project names two files.
    parts.sections[{seq, static_cast<int>(SeqFileSection::AudioData)}] = 2;
    const std::string path = dir.file("listed.prj");
    folderGatherer.file = Wide(path);
    ASSERT_EQ(SaveProjectToPath(seq, Wide(path)), 22);
    const LONG tracks = seq->GetTrackCount(FALSE);

    CFile f;
    ASSERT_TRUE(f.Open(Wide(path).GetString(), CFile::modeRead));
    CString folder;
    std::vector<CString> names;
    const LONG listed = ListProjectAudioFiles(audio, &f, &names, &folder, FALSE, TRUE);
    f.Close();
    ASSERT_EQ(listed, 22) << audio.folders.size() << " " << names.size();
    // Once unresolved, once against the folder beside the file; the case as stored.
    const std::vector<CString> expected{u"Take 1.WAV", u"Take 2.WAV", u"Take 1.WAV", u"Take 2.WAV"};
    EXPECT_EQ(names, expected);
    ASSERT_EQ(audio.folders.size(), 2u);
    EXPECT_EQ(audio.folders[0], CString(u"(none)"));
    EXPECT_EQ(folder, ResolveAudioDataFolder(Wide(path), u"Audio"));
    EXPECT_EQ(folder.Right(6), CString(u"\\Audio"));
    EXPECT_EQ(audio.folders[1], folder);
    EXPECT_TRUE(audio.asked.empty());
    EXPECT_EQ(seq->GetTrackCount(FALSE), tracks);

    // A project whose flag is clear lists nothing and reads no block.
    parts.sections[{seq, static_cast<int>(SeqFileSection::AudioData)}] = 0;
    ASSERT_EQ(SaveProjectToPath(seq, Wide(path)), 22);
    CFile g;
    ASSERT_TRUE(g.Open(Wide(path).GetString(), CFile::modeRead));
    names.clear();
    audio.folders.clear();
    EXPECT_EQ(ListProjectAudioFiles(audio, &g, &names, &folder, FALSE, TRUE), 22);
    EXPECT_TRUE(names.empty());
    EXPECT_TRUE(audio.folders.empty());
}

TEST_F(BundleTest, TheListingOfLegacyAndDamagedFiles) {
    // Chunk 0x21 holds the audio document in the listing's form; 0x0200 songs hold none.
    struct Case {
        const char* name;
        std::string description;
        LONG status;
        std::vector<CString> names;
    } cases[] = {
        {"audio chunk", "magic 0x0300\nchunk 0x0a u16:480\nchunk 0x21 u32:1\nend\n", 22, {u"Take 1.WAV"}},
        {"no audio chunk", "magic 0x0300\nchunk 0x0a u16:480\nend\n", 22, {}},
        {"version 2", "magic 0x0200\nchunk 0x21 u32:1\nend\n", 22, {}},
        {"audio chunk too short for its data", "magic 0x0300\nchunk 0x21 u16:1\nend\n", 4, {}},
    };
    for (const Case& c : cases) {
        const std::vector<uint8_t> song = BuildLegacySong(c.description).bytes;
        CMemFile file(const_cast<BYTE*>(song.data()), static_cast<UINT>(song.size()));
        std::vector<CString> names;
        EXPECT_EQ(ListProjectAudioFiles(audio, &file, &names, nullptr, FALSE, FALSE), c.status) << c.name;
        EXPECT_EQ(names, c.names) << c.name;
    }
    struct Raw {
        const char* name;
        std::string bytes;
        LONG status;
    } raws[] = {
        {"magic without its version", "FENWIRTH", 4},
        {"a chunk walk cut in a length", std::string("FENWIRTH\x1A\x00\x03\x0a\x02", 12), 4},
        {"a chunk longer than the file", std::string("FENWIRTH\x1A\x00\x03\x0a\xFF\xFF\xFF\x7F", 15), 4},
        {"no project file", "RIFF\x04\x00\x00\x00WAVE", 2},
        {"empty", "", 2},
    };
    for (const Raw& r : raws) {
        CMemFile file(reinterpret_cast<BYTE*>(const_cast<char*>(r.bytes.data())), static_cast<UINT>(r.bytes.size()));
        std::vector<CString> names;
        EXPECT_EQ(ListProjectAudioFiles(audio, &file, &names, nullptr, FALSE, FALSE), r.status) << r.name;
        EXPECT_TRUE(names.empty()) << r.name;
    }
}

}  // namespace
