// Bundle entries of the clip chunk: channels of a bundle are registered by channel (an empty
// slot for each further one), empty slots and channels are written as the Part's placeholder
// names, and a load resolves them through the bundle's names into the waves the bundle holds,
// without ever deleting the bundle with its references.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "audio/clips/AudClip.h"
#include "audio/clips/ClipChunk.h"
#include "audio/engine/EngineError.h"
#include "audio/files/Interfaces.h"
#include "tests/audio/clips/ClipFixture.h"
#include "tests/support/RequireTool.h"

namespace {

using filereftest::TestFormat;
using filereftest::W;

// The "fref" table's strings of a chunk at the start of the file.
std::vector<std::u16string> TableStrings(cliptest::MemChunkFile& chunk) {
    std::vector<std::u16string> out;
    DWORD length = 0, count = 0;
    chunk.pos = 4;
    EXPECT_EQ(chunk.Read(&length, 4), 4);
    chunk.pos = 4 + size_t(length) + 4;
    EXPECT_EQ(chunk.Read(&count, 4), 4);
    for (DWORD i = 0; i < 2 * count; ++i) {
        std::u16string text;
        EXPECT_TRUE(ReadArchiveString(&chunk, &text));
        out.push_back(text);
    }
    chunk.pos = 0;
    return out;
}

class ClipBundleTest : public cliptest::ClipFileTest {
protected:
    // The bundle's own wave and two waves appended to it, each of its own frames.
    void SetUp() override {
        ClipFileTest::SetUp();
        bundle = dir.file("song.bundle.wav");
        const WAVEFORMATEX f = TestFormat(2, 16, false, 44100);
        const LONG frames[3] = {1000, 600, 400};
        for (int i = 0; i < 3; ++i) {
            IFile* file = nullptr;
            ASSERT_EQ(fs.OpenFile(W(bundle).c_str(), i == 0 ? AUDFILE_CREATE : AUDFILE_APPEND, 4, 0, &file), S_OK);
            audio[i] = filereftest::TestAudio(f, frames[i], unsigned(i + 1));
            ASSERT_EQ(file->WriteHeader(&f), S_OK);
            ASSERT_EQ(file->Write(audio[i].data(), frames[i]), frames[i]);
            ASSERT_EQ(file->Close(), S_OK);
            file->Release();
        }
    }
    // A clip of bundle channels: the channel and the frames of each segment.
    CAudClip* BundleClip(CFileRef* ref, std::vector<std::pair<LONG, LONG>> parts) {
        CAudClip* clip = CreateAudClip(nullptr);
        LONG at = 0;
        for (auto [channel, length] : parts) {
            CAudSegment s;
            s.SetFileRef(ref);
            s.presetIndex = channel;
            s.length = length;
            EXPECT_TRUE(clip->GetImp()->InsertSegment(s, at));
            at += length;
        }
        return clip;
    }
    std::string bundle;
    std::vector<BYTE> audio[3];
};

TEST_F(ClipBundleTest, ChannelsTakeTheirSlotsAndEmptySlotsAreNamedAsPlaceholders) {
    const std::string plain = MakeWave("take.wav", TestFormat(2, 16, false, 44100), 50);
    CFileRef* channels = OpenRef(bundle);
    CFileRef* take = OpenRef(plain);
    ASSERT_TRUE(channels && take);
    channels->SetPlaceholder(TRUE);
    CAudClip* clip = BundleClip(channels, {{0, 1000}, {2, 400}});
    CAudSegment s;
    s.SetFileRef(take);
    s.length = 50;
    ASSERT_TRUE(clip->GetImp()->InsertSegment(s, 1400));
    channels->Release();
    take->Release();

    CClipChunkArchive archive(*table);
    for (BOOL placeholders : {FALSE, TRUE}) {
        ASSERT_TRUE(archive.BeginCollect());
        ASSERT_TRUE(archive.Collect(clip->GetImp()));
        cliptest::MemChunkFile chunk;
        ASSERT_TRUE(archive.Save(&chunk, placeholders));
        const std::vector<std::u16string> expected =
            placeholders ? std::vector<std::u16string>{u"**0", u"", u"**1", u"", u"**2", u"", u"take.wav", u""}
                         : std::vector<std::u16string>{u"**", u"", u"**Stereo Data", u"", u"**Stereo Data", u"",
                                                       u"take.wav", u""};
        EXPECT_EQ(TableStrings(chunk), expected) << placeholders;
        // The segments name slots 1, 3 and 4.
        const LONG slots[3] = {1, 3, 4};
        for (int i = 0; i < 3; ++i) EXPECT_EQ(clip->GetImp()->At(i)->fileIndex, slots[i]);
    }

    // A bundle channel whose slot another file holds cannot be written: the save fails.
    CAudClip* clash = ClipOver(plain);
    CFileRef* again = OpenRef(bundle);
    again->SetPlaceholder(TRUE);
    CAudSegment first;
    first.SetFileRef(again);
    first.length = 10;
    ASSERT_TRUE(clash->GetImp()->InsertSegment(first, 50));
    again->Release();
    ASSERT_TRUE(archive.BeginCollect());
    ASSERT_TRUE(archive.Collect(clash->GetImp()));
    cliptest::MemChunkFile chunk;
    EXPECT_FALSE(archive.Save(&chunk));
    delete clash;
    delete clip;
}

TEST_F(ClipBundleTest, PlaceholdersLoadAsTheWavesOfTheBundleAndTheBundleStays) {
    CClipChunkArchive archive(*table);
    EXPECT_EQ(archive.GetBundleChannelName(0), nullptr);
    cliptest::MemChunkFile chunk;
    {
        CFileRef* channels = OpenRef(bundle);
        ASSERT_NE(channels, nullptr);
        channels->SetPlaceholder(TRUE);
        CAudClip* clip = BundleClip(channels, {{0, 1000}, {2, 400}});
        channels->Release();
        ASSERT_TRUE(archive.BeginCollect());
        ASSERT_TRUE(archive.Collect(clip->GetImp()));
        ASSERT_TRUE(archive.Save(&chunk, TRUE));
        delete clip;
    }

    filereftest::FakeDocument document;
    document.folder = W(dir.path());
    // Without bundle mode the names would come from the file renderer's channel list: absent.
    SetLastEngineErrorWord(S_OK);
    EXPECT_FALSE(archive.PrepareBundleNames(&document, W(bundle).c_str(), FALSE));
    EXPECT_EQ(PeekLastEngineErrorWord(), E_NOTIMPL);
    EXPECT_FALSE(archive.PrepareBundleNames(&document, W(dir.file("none.wav")).c_str(), TRUE));
    ASSERT_TRUE(archive.PrepareBundleNames(&document, W(bundle).c_str(), TRUE));
    EXPECT_EQ(document.rate, 44100u);
    EXPECT_EQ(std::u16string(archive.GetBundleChannelName(0)), u"*?-1," + W(bundle));
    EXPECT_EQ(std::u16string(archive.GetBundleChannelName(15)), u"*?14," + W(bundle));
    EXPECT_EQ(archive.GetBundleChannelName(16), nullptr);
    EXPECT_EQ(archive.GetBundleChannelName(-1), nullptr);
    // A bundle at another rate than the document's is refused.
    filereftest::FakeDocument other;
    other.rate = 48000;
    EXPECT_FALSE(archive.PrepareBundleNames(&other, W(bundle).c_str(), TRUE));

    chunk.pos = 0;
    ASSERT_TRUE(archive.Load(&chunk, &document));
    // The names served that load alone.
    EXPECT_EQ(archive.GetBundleChannelName(0), nullptr);
    const CAudEventImp* set = archive.FindLoaded(1);
    ASSERT_NE(set, nullptr);
    CAudClip* loaded = CreateAudClip(&archive);
    ASSERT_TRUE(loaded->GetImp()->CopyConstruct(*set));
    ASSERT_EQ(loaded->GetLength(), 1400);
    std::vector<BYTE> got(1400 * 4);
    ASSERT_TRUE(loaded->ReadFrames(0, 1400, got.data()));
    std::vector<BYTE> expected(audio[0]);
    expected.insert(expected.end(), audio[2].begin(), audio[2].end());
    EXPECT_TRUE(got == expected) << "slot 0 is the bundle's own wave, slot 2 its second appended one";
    delete loaded;
    // A failed load lets them go as well.
    ASSERT_TRUE(archive.PrepareBundleNames(&document, W(bundle).c_str(), TRUE));
    cliptest::MemChunkFile empty;
    EXPECT_FALSE(archive.Load(&empty, &document));
    EXPECT_EQ(archive.GetBundleChannelName(0), nullptr);
    archive.Reset();
    EXPECT_TRUE(std::filesystem::exists(bundle)) << "a bundle's waves are never deleted with their references";
}

// A chunk whose table python's struct module lays out from the byte table: the three "**" forms
// name the bundle's own wave (slot 0), the second channel of a pair (its appended wave 0) and the
// slot given by number (2: its appended wave 1).
TEST_F(ClipBundleTest, ABundleChunkLaidOutByPythonReadsTheWavesItNames) {
    TALVO_REQUIRE_TOOL(wavetest::HavePython(), "python3 is needed");
    const std::string script = dir.file("bundle_chunk.py"), out = dir.file("bundle_chunk.bin");
    const std::string text =
        "import struct, sys\n"
        "def s(t):\n"
        "    b = t.encode() + b'\\0'\n"
        "    return struct.pack('<I', len(b)) + b\n"
        "segs = [(1, 0, 0, 500), (2, 500, 0, 500), (3, 1000, 0, 300)]\n"
        "data = struct.pack('<iI', -1, len(segs)) + b''.join(struct.pack('<Iiii', *g) for g in segs) + b'\\0'\n"
        "body = struct.pack('<II', 1, 9) + data\n"
        "chunk = b'aud1' + struct.pack('<I', 4 + len(body)) + body + b'fref' + struct.pack('<I', 3)\n"
        "for name in ('**', '**Stereo Data', '**2'):\n"
        "    chunk += s(name) + struct.pack('<I', 0)\n"
        "open(sys.argv[1], 'wb').write(chunk)\n";
    ASSERT_TRUE(wavetest::WriteBytes(script, std::vector<BYTE>(text.begin(), text.end())));
    int status = 0;
    wavetest::RunTool("python3 '" + script + "' '" + out + "' 2>&1", &status);
    ASSERT_EQ(status, 0);
    cliptest::MemChunkFile chunk;
    chunk.bytes = wavetest::ReadBytes(out);

    filereftest::FakeDocument document;
    CClipChunkArchive archive(*table);
    ASSERT_TRUE(archive.PrepareBundleNames(&document, W(bundle).c_str(), TRUE));
    SetLastEngineErrorWord(S_OK);
    ASSERT_TRUE(archive.Load(&chunk, &document));
    EXPECT_EQ(PeekLastEngineErrorWord(), S_OK);
    const CAudEventImp* set = archive.FindLoaded(9);
    ASSERT_NE(set, nullptr);
    ASSERT_EQ(set->GetLength(), 1300);
    CAudEventImp copy;
    copy = *set;
    std::vector<LONG> got(1300);
    ASSERT_TRUE(copy.ReadFrames(0, 1300, got.data(), AUDREAD_RAW));
    std::vector<BYTE> expected(audio[0].begin(), audio[0].begin() + 500 * 4);
    expected.insert(expected.end(), audio[1].begin(), audio[1].begin() + 500 * 4);
    expected.insert(expected.end(), audio[2].begin(), audio[2].begin() + 300 * 4);
    EXPECT_EQ(std::memcmp(got.data(), expected.data(), expected.size()), 0);
}

}  // namespace
