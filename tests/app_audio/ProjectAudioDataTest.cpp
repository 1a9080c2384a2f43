// A project's audio clip saved through the project document and opened again: the file's audio
// data is the chunk the clips write for that clip, the same after a second save, and the opened
// clip plays the wave file's samples as sox reads them.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/AudioEngineOpen.h"
#include "app/ProjectAudioDocument.h"
#include "app/documents/FenwirthDoc.h"
#include "audio/clips/AudClip.h"
#include "audio/clips/ClipComposition.h"
#include "audio/engine/AudDocument.h"
#include "audio/files/refs/FileRef.h"
#include "audio/engine/Engine.h"
#include "audio/engine/EngineError.h"
#include "model/engine/AudEventServices.h"
#include "platform/com/Stream.h"
#include "platform/mm/WaveVirtual.h"
#include "platform/win/Module.h"
#include "platform/win/NativePath.h"
#include "tests/audio/devset_support/DevSetTestSupport.h"
#include "tests/audio/engine_root/EngineRootFakes.h"
#include "tests/projectfiles/NativeFileFixture.h"
#include "tests/app_audio/RegisteredAutomationServer.h"
#include "tests/support/RunTool.h"

namespace {

using nativefile::Bytes;
using nativefile::ReadAll;
using nativefile::SameBytes;

// Where a saved project's audio data starts, from the file's own header.
ULONGLONG AudioDataOffset(const std::string& path) {
    const Bytes bytes = ReadAll(path);
    IStream* stream = nullptr;
    EXPECT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &stream), S_OK);
    ULONG put = 0;
    stream->Write(bytes.data(), ULONG(bytes.size()), &put);
    LARGE_INTEGER zero{};
    stream->Seek(zero, STREAM_SEEK_SET, nullptr);
    CTalvoFile header(nullptr);
    header.SetLoadMode(CTalvoFile::kSeekToAudioEvents);
    EXPECT_EQ(header.Load(stream), S_OK);
    stream->Release();
    return header.GetAudioEventOffset();
}

// What the clips write as audio data for the one clip, outside any project.
Bytes ChunkOf(CFileRefTable& refs, CAudEvent* clip) {
    CClipComposition clips(refs, nullptr);
    IStream* stream = nullptr;
    EXPECT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &stream), S_OK);
    EXPECT_EQ(clips.SaveClipData(stream, &clip, 1), S_OK);
    STATSTG stat{};
    stream->Stat(&stat, STATFLAG_NONAME);
    Bytes bytes(size_t(stat.cbSize.QuadPart));
    LARGE_INTEGER zero{};
    stream->Seek(zero, STREAM_SEEK_SET, nullptr);
    ULONG got = 0;
    stream->Read(bytes.data(), ULONG(bytes.size()), &got);
    stream->Release();
    return bytes;
}

// The open engine's own documents behind the model's fake engine objects, whose project host
// parts (effects and synth contexts) and track order the program's engine objects cannot make yet. The newest
// document is the one the engine plays, so its files open. With the engine closed a project gets
// a fake document.
class EngineDocuments : public nativefile::TwoDocEngine {
public:
    explicit EngineDocuments(CAppAudioEngine* audio) : audio(audio) {}
    CAudDocument* CreateAudioDocument(CSeq* source, LONG argument, LONG word) override {
        CAudDocument* doc = CreateProjectEngineDocument(audio, nullptr, 1);
        if (!doc) return TwoDocEngine::CreateAudioDocument(source, argument, word);
        real.insert(doc);
        MakeEngineDocumentCurrent(doc);
        return doc;
    }
    void DeleteAudioDocument(CAudDocument* doc) override {
        if (!real.erase(doc)) return TwoDocEngine::DeleteAudioDocument(doc);
        if (doc->IsCurrent()) MakeEngineDocumentCurrent(nullptr);
        delete doc;
    }
    static CAudDocument* Same(CAudDocument* doc) { return doc; }
    CAppAudioEngine* audio;
    std::set<CAudDocument*> real;
};

Bytes Slice(const Bytes& b, ULONGLONG at, size_t n) {
    if (at > b.size() || b.size() - at < n) return {};
    return Bytes(b.begin() + std::ptrdiff_t(at), b.begin() + std::ptrdiff_t(at + n));
}

class ProjectAudioData : public ::testing::Test {
protected:
    void SetUp() override {
        TalvoRegisterResources();
        library = LoadLibraryW(u"ZIZIZU14.dll");
        ASSERT_NE(library, nullptr);
        AfxSetResourceHandle(library);
        audIni = TalvoWidePath(dir.file("AUD.INI"));
        std::ofstream(dir.file("AUD.INI")) << "[Wave]\nProfiledMME=1\nDefaultSampleRate=44100\nBitsPerSample=16\n"
                                              "LatencyMsec=50\n[Aud]\nDataDir=" << dir.file("data") << "\n";
        seqIni = TalvoWidePath(dir.file("REDOZO.INI"));
        SetSeqSettingsPath(seqIni.c_str());
        ASSERT_TRUE(TalvoWaveSetVirtualDevices(devsettest::TwoWaySetup(dir.file("out.wav"))));
        AppAudioParts parts;
        parts.graphs = &graphs;
        parts.audIniPath = audIni.c_str();
        audio = std::make_unique<CAppAudioEngine>(parts);
        objects = std::make_unique<EngineDocuments>(audio.get());
        ASSERT_EQ(audio->Open(kDriverModeMME, nullptr, nullptr), kAudioOpenOk);
        services.engineObjects = objects.get();
        services.hostParts = &hostFactory;
        link = std::make_unique<nativefile::GraphTrackLink>(objects.get());
        services.trackLink = link.get();
        services.stripLink = &stripLink;
        services.projectFiles = GetProjectFileFormats();
        // What the program has no engine for yet.
        services.fileParts = &rest;
        SetProjMetricsGatherer(&gatherer);
    }
    void TearDown() override {
        if (objects) {
            EXPECT_TRUE(objects->real.empty());
            EXPECT_EQ(objects->alive, 0);
        }
        SetProjMetricsGatherer(nullptr);
        SetSeqSettingsPath(nullptr);
        if (audio && audio->IsOpen()) audio->Close();
        link.reset();
        objects.reset();
        audio.reset();
        TalvoWaveResetVirtualDevices();
        AfxSetResourceHandle(nullptr);
        if (library) FreeLibrary(library);
    }
    std::unique_ptr<CFenwirthMFCDoc> NewDoc() {
        auto doc = std::make_unique<CFenwirthMFCDoc>(services, audio.get(), &EngineDocuments::Same);
        doc->m_bAutoDelete = FALSE;
        return doc;
    }
    static CAudDocument* EngineDocument(CFenwirthMFCDoc& doc) { return doc.GetSeq()->GetAudioDocument(); }
    static CAudClip* FirstClip(CFenwirthMFCDoc& doc) {
        CTrack* track = doc.GetTrack(4);
        CStream* stream = track && track->GetClipCount() ? track->GetClipAt(0) : nullptr;
        CEvent* event = stream && stream->GetEventCount() ? stream->GetEventAt(0) : nullptr;
        return event ? dynamic_cast<CAudClip*>(event->GetAudEvent()) : nullptr;
    }

    talvotest::TempDir dir;
    // The engine's documents make their automation document through the server, as the
    // program's start-up registers it.
    RegisteredAutomationServer automationServer;
    HMODULE library = nullptr;
    std::u16string audIni, seqIni;
    enginefakes::FakeGraphs graphs;
    std::unique_ptr<CAppAudioEngine> audio;
    std::unique_ptr<EngineDocuments> objects;
    ProjectServices services;
    FakeHostFactory hostFactory;
    std::unique_ptr<nativefile::GraphTrackLink> link;
    FakeStripLink stripLink;
    nativefile::FakeFileParts rest;
    nativefile::FakeGatherer gatherer;
};

TEST_F(ProjectAudioData, AClipSavedAndOpenedAgainKeepsItsChunkAndSamples) {
    TALVO_REQUIRE_COMMAND("sox");
    // A take in the audio data folder, as recordings lie.
    std::filesystem::create_directories(dir.file("data"));
    const std::string wav = dir.file("data/take.wav");
    ASSERT_TRUE(talvotest::CheckPasses("sox -n -r 44100 -b 16 -c 2 '" + wav + "' synth 0.1 sine 440 sine 660"));
    const std::string raw = dir.file("take.raw");
    ASSERT_TRUE(talvotest::CheckPasses("sox '" + wav + "' -t raw '" + raw + "'"));
    const Bytes samples = ReadAll(raw);
    ASSERT_EQ(samples.size(), 4410u * 4);

    std::unique_ptr<CFenwirthMFCDoc> doc = NewDoc();
    ASSERT_TRUE(doc->GetSeq());
    ASSERT_TRUE(doc->InitEmptyProject());
    IAudEventServices* events = doc->GetSeq()->GetServices().audioEvents;
    ASSERT_NE(EngineDocument(*doc), nullptr);
    std::unique_ptr<CAudEvent> made(events->CreateAudEvent());
    ASSERT_TRUE(made);
    ASSERT_TRUE(events->FindFileRefByName(made.get(), EngineDocument(*doc), TalvoWidePath(wav).c_str()));
    CTrack* track = CTrack::Create(doc->GetSeq(), 4, 0, 0);
    ASSERT_NE(track, nullptr);
    CStream* stream = CStream::Create(track, 4, 0);
    ASSERT_NE(stream, nullptr);
    CEvent wave;
    ASSERT_TRUE(wave.InitAsAudio(made.get()));
    stream->AppendEvent(wave);
    {
        Bytes before(samples.size());
        ASSERT_TRUE(FirstClip(*doc)->ReadFrames(0, 4410, before.data())) << std::hex << PeekLastEngineErrorWord();
        EXPECT_TRUE(SameBytes(before, samples));
    }
    const Bytes chunk = ChunkOf(*audio->FileRefs(), FirstClip(*doc));
    ASSERT_GT(chunk.size(), 8u);
    made.reset();

    const std::string first = dir.file("first.tvp");
    ASSERT_TRUE(doc->OnSaveDocument(TalvoWidePath(first).c_str())) << doc->GetLastFileResult();
    EXPECT_TRUE(SameBytes(Slice(ReadAll(first), AudioDataOffset(first), chunk.size()), chunk));
    doc.reset();

    std::unique_ptr<CFenwirthMFCDoc> opened = NewDoc();
    ASSERT_TRUE(opened->OnOpenDocument(TalvoWidePath(first).c_str())) << opened->GetLastFileResult();
    CAudClip* clip = FirstClip(*opened);
    ASSERT_NE(clip, nullptr);
    ASSERT_EQ(clip->GetLength(), 4410);
    ASSERT_EQ(clip->GetSegmentCount(), 1);
    ASSERT_NE(clip->GetSegmentFilePath(0), nullptr);
    EXPECT_EQ(std::u16string(clip->GetSegmentFilePath(0)), TalvoWidePath(wav));
    // The engine opens a project's files when it plays; reading here comes before any start.
    ASSERT_NE(clip->GetSegment(0)->fileRef, nullptr);
    ASSERT_EQ(clip->GetSegment(0)->fileRef->Reopen(), S_OK);
    Bytes read(samples.size());
    ASSERT_TRUE(clip->ReadFrames(0, 4410, read.data())) << std::hex << PeekLastEngineErrorWord();
    EXPECT_TRUE(SameBytes(read, samples));

    const std::string second = dir.file("second.tvp");
    ASSERT_TRUE(opened->OnSaveDocument(TalvoWidePath(second).c_str())) << opened->GetLastFileResult();
    EXPECT_TRUE(SameBytes(Slice(ReadAll(second), AudioDataOffset(second), chunk.size()), chunk));
}

// Without the engine's file references a document's project has no clips: its audio events are
// absent and the native save says what it lacks through the record's own parts.
TEST_F(ProjectAudioData, WithTheEngineClosedAProjectHasNoClips) {
    audio->Close();
    std::unique_ptr<CFenwirthMFCDoc> doc = NewDoc();
    ASSERT_TRUE(doc->GetSeq());
    EXPECT_EQ(doc->GetSeq()->GetServices().fileParts, &rest);
    EXPECT_EQ(doc->GetSeq()->GetServices().audioEvents->CreateAudEvent(), nullptr);
}

}  // namespace
