// The fixture of the tests that save and open projects with audio through the project document:
// the audio engine open on the virtual devices, the engine's own documents behind the projects,
// the program's file formats; and the bundle the tests open.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <set>
#include <string>

#include "app/AudioEngineOpen.h"
#include "app/ProjectAudioDocument.h"
#include "app/documents/FenwirthDoc.h"
#include "app/documents/OmfImportNotices.h"
#include "audio/clips/AudClip.h"
#include "audio/engine/AudDocument.h"
#include "audio/engine/EngineRoot.h"
#include "audio/engine/EngineError.h"
#include "audio/files/refs/FileRef.h"
#include "model/Event.h"
#include "model/Seq.h"
#include "model/Stream.h"
#include "model/Track.h"
#include "model/engine/AudEventServices.h"
#include "platform/win/NativePath.h"
#include "projectfiles/ProjectOpen.h"
#include "tests/app_audio/DocumentFolder.h"
#include "tests/app_audio/RegisteredAutomationServer.h"
#include "tests/audio/engine_root/EngineRootFakes.h"
#include "tests/projectfiles/NativeFileFixture.h"
#include "tests/support/RunTool.h"
#include "tests/support/TestDeviceSet.h"

namespace audiodata {

using nativefile::Bytes;
using nativefile::ReadAll;
using nativefile::SameBytes;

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
        MakeEngineDocumentCurrent(audio, doc);
        return doc;
    }
    void DeleteAudioDocument(CAudDocument* doc) override {
        if (!real.erase(doc)) return TwoDocEngine::DeleteAudioDocument(doc);
        topologies.erase(doc);  // a later document may be made at this address
        if (doc->IsCurrent()) MakeEngineDocumentCurrent(audio, nullptr);
        delete doc;
    }
    static CAudDocument* Same(CAudDocument* doc) { return doc; }
    CAppAudioEngine* audio;
    std::set<CAudDocument*> real;
};

class ProjectAudioData : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(folder.SetUp());
        AppAudioParts parts;
        parts.graphs = &graphs;
        parts.audIniPath = folder.audIni.c_str();
        audio = std::make_unique<CAppAudioEngine>(TheWaveDevSet(), parts);
        objects = std::make_unique<EngineDocuments>(audio.get());
        ASSERT_EQ(audio->Open(kDriverModeMME, nullptr, nullptr), kAudioOpenOk);
        services.engineObjects = objects.get();
        services.hostParts = &hostFactory;
        link = std::make_unique<nativefile::GraphTrackLink>(objects.get());
        services.trackLink = link.get();
        services.stripLink = &stripLink;
        services.projectFiles = &formats;
        // What the program has no engine for yet.
        services.fileParts = &rest;
    }
    void TearDown() override {
        if (objects) {
            EXPECT_TRUE(objects->real.empty());
            EXPECT_EQ(objects->alive, 0);
        }
        if (audio && audio->IsOpen()) audio->Close();
        link.reset();
        objects.reset();
        audio.reset();
        folder.TearDown();
    }
    std::unique_ptr<CFenwirthMFCDoc> NewDoc() {
        auto doc = std::make_unique<CFenwirthMFCDoc>(services, audio.get(), &EngineDocuments::Same);
        doc->m_bAutoDelete = FALSE;
        return doc;
    }
    static CAudDocument* EngineDocument(CFenwirthMFCDoc& doc) { return doc.GetSeq()->GetAudioDocument(); }
    // The clip as the one event of a new audio track 4, where FirstClip finds it.
    static void PutOnTrack(CFenwirthMFCDoc& doc, CAudEvent* clip) {
        CTrack* track = CTrack::Create(doc.GetSeq(), 4, 0, 0);
        ASSERT_NE(track, nullptr);
        CStream* stream = CStream::Create(track, 4, 0);
        ASSERT_NE(stream, nullptr);
        CEvent wave;
        ASSERT_TRUE(wave.InitAsAudio(clip));
        stream->AppendEvent(wave);
    }
    // The clip plays the whole of the one wave file: 4410 frames of its samples.
    static void ExpectPlays(CAudClip* clip, const std::string& wav, const Bytes& samples) {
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
    }
    static CAudClip* FirstClip(CFenwirthMFCDoc& doc) {
        CTrack* track = doc.GetTrack(4);
        CStream* stream = track && track->GetClipCount() ? track->GetClipAt(0) : nullptr;
        CEvent* event = stream && stream->GetEventCount() ? stream->GetEventAt(0) : nullptr;
        return event ? dynamic_cast<CAudClip*>(event->GetAudEvent()) : nullptr;
    }

    // A bundle at path: the wave part made by sox with one wave appended to it, then the project's
    // own file as its "fwp1" chunk, whose one clip (track 4) names the bundle's two waves. samples:
    // what the clip plays, as 16-bit stereo frames.
    void MakeBundle(const std::string& bundle, Bytes* samples) {
        const std::string raw = dir.file("w.raw");
        ASSERT_TRUE(talvotest::CheckPasses("sox -n -r 44100 -b 16 -c 2 -t wav '" + bundle + "' synth 0.1 sine 440"));
        ASSERT_TRUE(talvotest::CheckPasses("sox -t wav '" + bundle + "' -t raw '" + raw + "'"));
        Bytes& expected = *samples;
        expected = ReadAll(raw);
        ASSERT_EQ(expected.size(), 4410u * 4);
        {
            // The appended wave laid out by hand: a "LIST" form of type "WAVE" inside the bundle's
            // RIFF form, whose size then covers it.
            Bytes appended(300 * 4);
            for (size_t i = 0; i < appended.size(); ++i) appended[i] = BYTE(i * 7 + 3);
            auto u32 = [](Bytes& b, DWORD v) {
                for (int i = 0; i < 4; ++i) b.push_back(BYTE(v >> (8 * i)));
            };
            auto u16 = [](Bytes& b, WORD v) {
                b.push_back(BYTE(v));
                b.push_back(BYTE(v >> 8));
            };
            Bytes list{'L', 'I', 'S', 'T'};
            u32(list, DWORD(4 + 8 + 16 + 8 + appended.size()));
            for (char c : std::string("WAVEfmt ")) list.push_back(BYTE(c));
            u32(list, 16);
            u16(list, 1);
            u16(list, 2);
            u32(list, 44100);
            u32(list, 44100 * 4);
            u16(list, 4);
            u16(list, 16);
            for (char c : std::string("data")) list.push_back(BYTE(c));
            u32(list, DWORD(appended.size()));
            list.insert(list.end(), appended.begin(), appended.end());
            Bytes wave = ReadAll(bundle);
            if (wave.size() & 1) wave.push_back(0);
            wave.insert(wave.end(), list.begin(), list.end());
            const DWORD riff = DWORD(wave.size() - 8);
            for (int i = 0; i < 4; ++i) wave[4 + size_t(i)] = BYTE(riff >> (8 * i));
            std::ofstream out(bundle, std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char*>(wave.data()), std::streamsize(wave.size()));
            ASSERT_TRUE(out.good());
            expected.insert(expected.end(), appended.begin(), appended.end());
        }

        const std::string project = dir.file("bundled-part.tvp");
        {
            std::unique_ptr<CFenwirthMFCDoc> doc = NewDoc();
            ASSERT_TRUE(doc->InitEmptyProject());
            IAudEventServices* events = doc->GetSeq()->GetServices().audioEvents;
            std::unique_ptr<CAudEvent> made(events->CreateAudEvent());
            ASSERT_TRUE(events->FindFileRefByName(made.get(), EngineDocument(*doc), TalvoWidePath(bundle).c_str()));
            CAudClip* channels = dynamic_cast<CAudClip*>(made.get());
            ASSERT_EQ(channels->GetLength(), 4410);
            CAudSegment second = *channels->GetSegment(0);
            second.fileRef->SetPlaceholder(TRUE);
            second.presetIndex = 1;
            second.length = 300;
            ASSERT_TRUE(channels->GetImp()->InsertSegment(second, 4410));
            ASSERT_NO_FATAL_FAILURE(PutOnTrack(*doc, made.get()));
            made.reset();
            ASSERT_TRUE(doc->OnSaveDocument(TalvoWidePath(project).c_str())) << doc->GetLastFileResult();
        }
        {
            const Bytes part = ReadAll(project);
            std::ofstream out(bundle, std::ios::binary | std::ios::app);
            const DWORD size = DWORD(part.size());
            out.write("fwp1", 4);
            out.write(reinterpret_cast<const char*>(&size), 4);
            out.write(reinterpret_cast<const char*>(part.data()), std::streamsize(part.size()));
            if (part.size() & 1) out.put('\0');
            ASSERT_TRUE(out.good());
        }
    }

    doctest::DocumentFolder folder;
    talvotest::TempDir& dir = folder.dir;
    // The engine's documents make their automation document through the server, as the
    // program's start-up registers it.
    RegisteredAutomationServer automationServer;
    enginefakes::FakeGraphs graphs;
    std::unique_ptr<CAppAudioEngine> audio;
    std::unique_ptr<EngineDocuments> objects;
    ProjectServices services;
    FakeHostFactory hostFactory;
    std::unique_ptr<nativefile::GraphTrackLink> link;
    FakeStripLink stripLink;
    nativefile::FakeFileParts rest;
    nativefile::FakeGatherer gatherer;
    // An OMF import's messages reach the user as the program's message boxes.
    CProgramOmfNotices omfNotices;
    CProjectFileFormats formats{&gatherer, nullptr, nullptr, nullptr, nullptr, &omfNotices};
};


}  // namespace audiodata
