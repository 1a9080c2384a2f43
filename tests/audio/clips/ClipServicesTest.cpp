// The model's audio event services served by the clips: a clip made through them saves its record
// into a stream that loads back through them as the same audio, clips are pointed at files by
// name, and what is not handed in answers absent.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "audio/clips/AudClip.h"
#include "audio/clips/ClipChunk.h"
#include "audio/clips/ClipEventServices.h"
#include "audio/clips/Interfaces.h"
#include "audio/engine/EngineError.h"
#include "platform/com/Stream.h"
#include "platform/mfc/String.h"
#include "tests/audio/clips/ClipFixture.h"

namespace {

using cliptest::NewStream;
using cliptest::Rewind;
using filereftest::TestFormat;
using filereftest::W;

struct TestDocuments final : IClipDocuments {
    IFileRefDocument* files = nullptr;
    std::u16string next;
    IFileRefDocument* GetFileRefDocument(CAudDocument*) override { return files; }
    BOOL MakeAudioFileName(CAudDocument*, LONG kind, LONG, std::u16string* path) override {
        if (kind != 3) return FALSE;
        *path = next;
        return TRUE;
    }
};

class ClipServicesTest : public cliptest::ClipFileTest {
protected:
    void SetUp() override {
        ClipFileTest::SetUp();
        documents.files = &doc;
    }
    TestDocuments documents;
};

TEST_F(ClipServicesTest, ClipsMadeAndSavedThroughTheServicesLoadBackThroughThem) {
    CClipChunkArchive archive(*table);
    CClipEventServices services(archive, *table, &documents, nullptr);
    IAudEventServices& face = services;
    const std::string path = MakeWave("a.wav", TestFormat(2, 16, false, 8000), 1200);

    CAudEvent* made = face.CreateAudEvent();
    ASSERT_NE(made, nullptr);
    ASSERT_TRUE(face.FindFileRefByName(made, nullptr, W(path).c_str()));
    EXPECT_EQ(made->GetLength(), 1200);
    EXPECT_EQ(made->GetChannelCount(), 2);
    CAudClip* clip = dynamic_cast<CAudClip*>(made);
    ASSERT_NE(clip, nullptr);
    clip->SetName(u"Take");
    clip->SetVolume(0.5f);
    ASSERT_TRUE(clip->DeleteRange(100, 300));
    // Pointing it at the file again keeps its settings and takes the whole file.
    ASSERT_TRUE(face.FindFileRefByName(made, nullptr, W(path).c_str()));
    EXPECT_EQ(made->GetLength(), 1200);
    EXPECT_EQ(clip->GetVolume(), 0.5f);
    ASSERT_TRUE(clip->DeleteRange(100, 300));

    // The project body writes the chunk first, then each event its record.
    ASSERT_TRUE(archive.BeginCollect());
    ASSERT_TRUE(archive.Collect(clip->GetImp()));
    cliptest::MemChunkFile chunk;
    ASSERT_TRUE(archive.Save(&chunk));
    IStream* record = NewStream();
    ASSERT_TRUE(made->Save(record));
    std::vector<BYTE> before(size_t(made->GetLength()) * 4);
    ASSERT_TRUE(clip->ReadFrames(0, made->GetLength(), before.data()));
    delete made;

    chunk.pos = 0;
    ASSERT_TRUE(archive.Load(&chunk, &doc));
    Rewind(record);
    CAudEvent* loaded = nullptr;
    BYTE velocity = 0;
    ASSERT_TRUE(face.LoadAudEvent(record, &loaded, &velocity));
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(velocity, 103);
    EXPECT_EQ(loaded->GetLength(), 1000);
    std::vector<BYTE> after(before.size());
    ASSERT_TRUE(dynamic_cast<CAudClip*>(loaded)->ReadFrames(0, 1000, after.data()));
    EXPECT_EQ(after, before);
    EXPECT_EQ(dynamic_cast<CAudClip*>(loaded)->GetName(), u"Take");
    delete loaded;

    // A record of a set the chunk does not hold fails and gives nothing.
    Rewind(record);
    archive.Reset();
    loaded = reinterpret_cast<CAudEvent*>(1);
    velocity = 0;
    EXPECT_FALSE(face.LoadAudEvent(record, &loaded, &velocity));
    EXPECT_EQ(loaded, nullptr);
    EXPECT_EQ(velocity, 103);
    record->Release();
}

TEST_F(ClipServicesTest, FilesNamesAndTheErrorWordOfTheEngine) {
    CClipChunkArchive archive(*table);
    CClipEventServices services(archive, *table, &documents, nullptr);
    IAudEventServices& face = services;
    EXPECT_EQ(face.GetDocumentFileSys(nullptr), &fs);
    CString name;
    documents.next = u"/x/Consolidated 1.wav";
    ASSERT_TRUE(face.CreateAudioFileName(nullptr, &name, 3, 7));
    EXPECT_EQ(std::u16string(name.GetString()), u"/x/Consolidated 1.wav");
    EXPECT_FALSE(face.CreateAudioFileName(nullptr, &name, 2, 7));

    CAudEvent* clip = face.CreateAudEvent();
    SetLastEngineErrorWord(S_OK);
    EXPECT_FALSE(face.FindFileRefByName(clip, nullptr, W(dir.file("missing.wav")).c_str()));
    EXPECT_EQ(face.GetLastErrorClass(), EngineErrorClass(PeekLastEngineErrorWord()));
    EXPECT_TRUE(FAILED(PeekLastEngineErrorWord()));
    face.ClearLastError();
    EXPECT_EQ(PeekLastEngineErrorWord(), S_OK);
    EXPECT_FALSE(face.FindFileRefByName(nullptr, nullptr, u"x"));

    // Without the documents: absent answers, the engine word says so.
    CClipEventServices bare(archive, *table, nullptr, nullptr);
    const std::string path = MakeWave("b.wav", TestFormat(1, 16, false, 8000), 100);
    EXPECT_FALSE(bare.FindFileRefByName(clip, nullptr, W(path).c_str()));
    EXPECT_EQ(PeekLastEngineErrorWord(), E_NOTIMPL);
    EXPECT_FALSE(bare.CreateAudioFileName(nullptr, &name, 3, -1));
    EXPECT_EQ(bare.GetDocumentFileSys(nullptr), &fs);
    delete clip;
}

}  // namespace
