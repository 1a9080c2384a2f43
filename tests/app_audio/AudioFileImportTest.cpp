// Audio files made by sox imported into a project of the program's own parts: onto the current
// audio track or onto new tracks (a split stereo pair panned apart, the right one first), each
// clip as long as soxi counts, at the time given; undo takes every track and clip out at once and
// redo brings the same ones back; a damaged file fails with the engine's text and changes nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/AppOptions.h"
#include "app/documents/AudioFileImport.h"
#include "app/documents/FenwirthDoc.h"
#include "audio/clips/AudClip.h"
#include "audio/engine/AudConfig.h"
#include "audio/engine/Engine.h"
#include "audio/engine/EngineError.h"
#include "audio/streams/tracks/EngineTrack.h"
#include "commands/EditDocument.h"
#include "commands/macro/Evl.h"
#include "commands/selection/TrkEvtSelection.h"
#include "commands/undo/UndoComposite.h"
#include "foundation/ResString.h"
#include "foundation/TimeConvert.h"
#include "model/FolderTrack.h"
#include "model/Seq.h"
#include "model/Stream.h"
#include "model/TempoMap.h"
#include "model/Track.h"
#include "model/XTime.h"
#include "model/engine/TopologyManager.h"
#include "platform/mm/WaveVirtual.h"
#include "platform/win/NativePath.h"
#include "platform/win/Text.h"
#include "tests/app_audio/ModelClips.h"
#include "tests/app_audio/NativeSave.h"
#include "tests/app_audio/ProgramProjectTest.h"
#include "tests/audio/devset_support/DevSetTestSupport.h"
#include "tests/support/NothrowNewFault.h"
#include "tests/support/RequireTool.h"
#include "tests/support/RunTool.h"

namespace {

// What the engine's progress sink was told: (position, range, text) per call.
struct ProgressRecorder final : CAudProgressAdvise {
    struct Call {
        LONG position, range;
        std::u16string text;
    };
    BOOL OnProgress(LONG position, LONG range, LPCWSTR text, LPCWSTR, DWORD) override {
        calls.push_back({position, range, text ? text : u""});
        return TRUE;
    }
    // The calls of one text, as (position, range) pairs.
    std::vector<std::pair<LONG, LONG>> Of(const std::u16string& text) const {
        std::vector<std::pair<LONG, LONG>> out;
        for (const Call& c : calls)
            if (c.text == text) out.emplace_back(c.position, c.range);
        return out;
    }
    std::vector<Call> calls;
};

class AudioFileImport : public doctest::ProgramProjectTest {
protected:
    CAudProgressAdvise* ProgressSink() override { return &progress; }
    ProgressRecorder progress;
    void SetUp() override {
        ProgramProjectTest::SetUp();
        if (HasFatalFailure()) return;
        doc = NewDoc();
        ASSERT_TRUE(doc->InitEmptyProject());
        seq = doc->GetSeq();
        engine->SetEngineSeq(seq);
        rate = seq->GetTimeServer()->GetSampleRate();
        // Where the decoded files of a project not saved yet go.
        std::filesystem::create_directories(dir.file("data"));
    }
    void TearDown() override {
        doc.reset();
        ProgramProjectTest::TearDown();
    }
    // A file of sox's making at the project's rate; its length in frames as soxi counts them.
    long MakeWav(const std::string& name, int channels, const std::string& seconds) {
        const std::string path = dir.file(name);
        std::string synth = " synth " + seconds + " sine 440";
        if (channels > 1) synth += " sine 660";
        if (!talvotest::CheckPasses("sox -n -r " + std::to_string(rate) + " -c " + std::to_string(channels) +
                                    " -b 16 '" + path + "'" + synth))
            return -1;
        return std::stol(talvotest::ToolFirstLine("soxi -s '" + path + "'"));
    }
    // The engine's clip windows of a track as (start, end) sample pairs.
    std::vector<std::pair<LONG, LONG>> Windows(LONG trackId) {
        std::vector<std::pair<LONG, LONG>> out;
        CTrackGraphSource* source = clipstest::SourceOf(seq);
        const aud::CAudTrack* track = source ? source->FindTrack(trackId) : nullptr;
        for (LONG i = 0; track && i < track->Clips().GetCount(); ++i)
            out.emplace_back(track->Clips().At(i).playStart, track->Clips().At(i).playEnd);
        return out;
    }
    CTrack* TrackAt(LONG index) {
        CTrack* t = nullptr;
        return SUCCEEDED(seq->GetTrack(index, &t)) ? t : nullptr;
    }
    CXTime At(LONG samples) { return clipstest::SampleTime(seq, samples); }
    // The import of the file run once for each allocation made to fail in turn, at the index
    // where() gives: a run that fails leaves the caller's group empty (the caller's to free),
    // says why and files nothing; one that passes is filed and undone. check() sees the project
    // after each run; then it saves as it did before the sweep. Past the import's allocations
    // every run passes; 150 in a row end the sweep.
    void SweepShortOfMemory(const std::string& name, const std::function<LONG()>& where,
                            const std::function<void(BOOL imported)>& check) {
        seq->SetPlayState(3);
        doc->GetUndoHistory().Clear();
        const std::u16string path = TalvoWidePath(dir.file(name));
        const std::string before = dir.file("short-before.tvp"), after = dir.file("short-after.tvp");
        ASSERT_TRUE(doc->OnSaveDocument(TalvoWidePath(before).c_str())) << doc->GetLastFileResult();
        int failures = 0, passes = 0;
        for (int allowed = 0, inARow = 0; allowed < 4000 && inARow < 150; ++allowed) {
            SCOPED_TRACE(allowed);
            LONG index = where();
            auto group = std::make_unique<CUndoComposite>(kImportAudioUndoName);
            CString error, warned;
            CXTime at = At(441);
            talvotest::FailOneNothrowNewAfter(allowed);
            const BOOL imported = ImportAudioFile(group.get(), seq, doc.get(), &index, &at, FALSE, 0, path.c_str(),
                                                  FALSE, &error, &warned, nullptr, &options);
            talvotest::ClearNothrowNewFault();
            ASSERT_NO_FATAL_FAILURE(check(imported));
            if (!imported) {
                ++failures;
                inARow = 0;
                EXPECT_TRUE(group->IsEmpty());
                EXPECT_FALSE(error.IsEmpty()) << "a failure says so";
                group.reset();
                EXPECT_EQ(doc->GetUndoHistory().GetCount(), 0);
            } else {
                ++passes;
                ++inARow;
                ASSERT_TRUE(doc->GetUndoHistory().Add(group.release()));
                ASSERT_TRUE(doc->GetUndoHistory().Undo());
                doc->GetUndoHistory().Clear();
            }
            ASSERT_TRUE(doc->OnSaveDocument(TalvoWidePath(after).c_str()));
            ASSERT_NO_FATAL_FAILURE(doctest::ExpectSameButFileStats(before, after));
            if (HasFailure()) return;
        }
        EXPECT_GT(failures, 0) << "some allocation of the import was failed";
        EXPECT_GE(passes, 150);
    }
    // One import into its own undo group, filed in the history as the program's command does.
    BOOL Import(const std::string& path, LONG* index, LONG samples, CString* error = nullptr,
                const AudioImportFades* fades = nullptr, LONG bits = 0) {
        auto group = std::make_unique<CUndoComposite>(kImportAudioUndoName);
        CString text;
        CXTime at = At(samples);
        if (!ImportAudioFile(group.get(), seq, doc.get(), index, &at, useTimeStamp, bits, TalvoWidePath(path).c_str(),
                             FALSE, &text, &warning, fades, &options)) {
            if (error) *error = text;
            EXPECT_TRUE(group->IsEmpty());
            return FALSE;
        }
        placedAt = at.GetSamples();
        return doc->GetUndoHistory().Add(group.release());
    }
    BOOL useTimeStamp = FALSE;
    // What the program's application keeps for its imports.
    AudioImportOptions options;
    CString warning;
    LONGLONG placedAt = -1;

    std::unique_ptr<CFenwirthMFCDoc> doc;
    CSeq* seq = nullptr;
    LONG rate = 0;
};

TEST_F(AudioFileImport, AMonoFileGoesOntoTheCurrentAudioTrackAtTheTimeAndUndoTakesItOff) {
    TALVO_REQUIRE_COMMAND("sox");
    const long frames = MakeWav("mono.wav", 1, "0.25");
    ASSERT_GT(frames, 0);
    const LONG id = clipstest::NewAudioTrack(*engine, seq);
    ASSERT_GE(id, 0);
    const LONG tracks = seq->GetTrackCount(FALSE);
    LONG index = seq->TrackIdToIndex(id);
    const LONG start = index;
    ASSERT_TRUE(Import(dir.file("mono.wav"), &index, 4410));
    EXPECT_EQ(index, start + 1) << "the next file goes onto the next track";
    EXPECT_EQ(seq->GetTrackCount(FALSE), tracks);
    CTrack* track = doc->GetTrack(id);
    ASSERT_NE(track, nullptr);
    ASSERT_EQ(track->GetClipCount(), 1);
    EXPECT_EQ(CString(track->GetClipAt(0)->GetName()), CString(u"mono"));
    EXPECT_EQ(Windows(id), (std::vector<std::pair<LONG, LONG>>{{4410, LONG(4410 + frames)}}));
    CStream* clip = track->GetClipAt(0);

    ASSERT_TRUE(doc->GetUndoHistory().Undo());
    EXPECT_EQ(doc->GetTrack(id)->GetClipCount(), 0);
    EXPECT_TRUE(Windows(id).empty());
    ASSERT_TRUE(doc->GetUndoHistory().Redo());
    ASSERT_EQ(doc->GetTrack(id)->GetClipCount(), 1);
    EXPECT_EQ(doc->GetTrack(id)->GetClipAt(0), clip) << "redo brings the same clip back";
    EXPECT_EQ(Windows(id), (std::vector<std::pair<LONG, LONG>>{{4410, LONG(4410 + frames)}}));
}

TEST_F(AudioFileImport, NewTracksForAWholeFileAndForASplitPairTheRightOneFirst) {
    TALVO_REQUIRE_COMMAND("sox");
    const long frames = MakeWav("pair.wav", 2, "0.2");
    ASSERT_GT(frames, 0);
    const LONG tracks = seq->GetTrackCount(FALSE);
    struct Case {
        BOOL multichannel;
        std::vector<double> pans;  // of the new tracks, in display order
    };
    for (const Case& c : {Case{FALSE, {0.5}}, Case{TRUE, {1.0, 0.0}}}) {
        SCOPED_TRACE(c.multichannel ? "split" : "whole");
        options.multichannel = c.multichannel;
        LONG index = tracks;
        ASSERT_TRUE(Import(dir.file("pair.wav"), &index, 0));
        const LONG made = LONG(c.pans.size());
        ASSERT_EQ(seq->GetTrackCount(FALSE), tracks + made);
        EXPECT_EQ(index, tracks + made);
        std::vector<LONG> ids;
        for (LONG i = 0; i < made; ++i) {
            CTrack* t = TrackAt(tracks + i);
            ASSERT_NE(t, nullptr);
            ids.push_back(t->GetId());
            EXPECT_TRUE(t->IsAudioTrack());
            EXPECT_EQ(CString(t->GetName()), CString(u"pair"));
            EXPECT_DOUBLE_EQ(t->GetStrip().GetVolume(), 101.0 / 127.0);
            EXPECT_DOUBLE_EQ(t->GetStrip().GetPan(), c.pans[size_t(i)]);
            ASSERT_EQ(t->GetClipCount(), 1);
            EXPECT_EQ(Windows(t->GetId()), (std::vector<std::pair<LONG, LONG>>{{0, LONG(frames)}}));
        }
        // One undo step takes every new track out; redo brings them back where they were.
        ASSERT_TRUE(doc->GetUndoHistory().Undo());
        EXPECT_EQ(seq->GetTrackCount(FALSE), tracks);
        ASSERT_TRUE(doc->GetUndoHistory().Redo());
        ASSERT_EQ(seq->GetTrackCount(FALSE), tracks + made);
        for (LONG i = 0; i < made; ++i) {
            EXPECT_EQ(seq->TrackIndexToId(tracks + i), ids[size_t(i)]);
            EXPECT_DOUBLE_EQ(TrackAt(tracks + i)->GetStrip().GetPan(), c.pans[size_t(i)]);
        }
        ASSERT_TRUE(doc->GetUndoHistory().Undo());
        EXPECT_EQ(seq->GetTrackCount(FALSE), tracks);
    }
}

// Undone, an import leaves the project as the save before it had it: no parameter group of a
// track the undo took out nor of the copy of a track the import added a clip to, no stream id
// of the buses it fed. Onto a new track, onto the current audio track and as a split pair.
// Without the time-stretch plug-in, Length and Fit to Time asked to stretch an imported clip
// refuse with their message and file nothing, rather than move it and call that done; without
// the option they run.
class AudioFileImportNoStretch : public AudioFileImport {
protected:
    bool WithStretch() const override { return false; }
};

TEST_F(AudioFileImportNoStretch, LengthAndFitToTimeRefuseToStretchAudio) {
    TALVO_REQUIRE_COMMAND("sox");
    ASSERT_GT(MakeWav("stretch.wav", 1, "0.5"), 0);
    const LONG tracks = seq->GetTrackCount(FALSE);
    LONG index = tracks;
    ASSERT_TRUE(Import(dir.file("stretch.wav"), &index, 0));
    CTrack* track = TrackAt(tracks);
    ASSERT_TRUE(track && track->GetClipCount() > 0);
    CTrkEvtSelection* selection = doc->GetSelection();
    ASSERT_TRUE(selection->SelectStream(track->GetClipAt(0)));
    ASSERT_GT(selection->GetThru(), selection->GetFrom());
    const LONG end = static_cast<LONG>(selection->GetThru() >> 16) * 2;
    const int steps = doc->GetUndoHistory().GetCount();
    EvlContext context;
    context.selection = selection;
    EXPECT_EQ(EvlCall({u"EditLength40", 200, 1, 1, 1}, context), 0);
    EXPECT_EQ(context.warning, 16398u);
    context.warning = 0;
    EXPECT_EQ(EvlCall({u"EditFitToTime40", end, 1, 1}, context), 0);
    EXPECT_EQ(context.warning, 16398u);
    EXPECT_EQ(doc->GetUndoHistory().GetCount(), steps);
    context.warning = 0;
    EXPECT_EQ(EvlCall({u"EditLength40", 200, 1, 1}, context), 0);
    EXPECT_EQ(context.warning, 0u);
    EXPECT_EQ(doc->GetUndoHistory().GetCount(), steps + 1);
}

TEST_F(AudioFileImport, UndoGivesTheSaveFromBeforeTheImportByteForByte) {
    TALVO_REQUIRE_COMMAND("sox");
    ASSERT_GT(MakeWav("save.wav", 2, "0.1"), 0);
    ASSERT_TRUE(talvotest::CheckPasses("sox -n -r " + std::to_string(rate) + " -c 6 -b 16 '" + dir.file("six.wav") +
                                       "' synth 0.1 sine 200 sine 300 sine 400 sine 500 sine 600 sine 700"));
    const LONG id = clipstest::NewAudioTrack(*engine, seq);
    ASSERT_GE(id, 0);
    // The play state an import gives a project that has none is a setting, which undo leaves.
    seq->SetPlayState(3);
    struct Case {
        const char* what;
        bool ontoTrack;
        BOOL multichannel;
        const char* file = "save.wav";
        LONG made = 1;  // new tracks
    };
    int n = 0;
    for (const Case& c : {Case{"a new track", false, FALSE}, Case{"the current track", true, FALSE, "save.wav", 0},
                          Case{"a split pair", false, TRUE, "save.wav", 2},
                          Case{"a folder of six", false, TRUE, "six.wav", 6}}) {
        SCOPED_TRACE(c.what);
        options.multichannel = c.multichannel;
        const std::string before = dir.file("before" + std::to_string(n) + ".tvp");
        const std::string undone = dir.file("undone" + std::to_string(n++) + ".tvp");
        ASSERT_TRUE(doc->OnSaveDocument(TalvoWidePath(before).c_str())) << doc->GetLastFileResult();
        LONG index = c.ontoTrack ? seq->TrackIdToIndex(id) : seq->GetTrackCount(FALSE);
        const LONG tracks = seq->GetTrackCount(FALSE);
        ASSERT_TRUE(Import(dir.file(c.file), &index, 441));
        EXPECT_EQ(seq->GetTrackCount(FALSE), tracks + c.made);
        ASSERT_TRUE(doc->GetUndoHistory().Undo());
        ASSERT_TRUE(doc->OnSaveDocument(TalvoWidePath(undone).c_str()));
        doctest::ExpectSameButFileStats(before, undone);
    }
}

// An import onto the current audio track short of memory at any one allocation (the clip, its
// event store, the step, the copy of the file's audio into the caller's event) is an error: the
// caller's group stays empty and is the caller's to free (freed once), nothing is filed and the
// project saves as before; one that gets through places the clip with its audio and is undone to
// the same save.
TEST_F(AudioFileImport, AnImportShortOfMemoryAnywhereFailsWholeOrPlacesTheClip) {
    TALVO_REQUIRE_COMMAND("sox");
    ASSERT_GT(MakeWav("short.wav", 2, "0.1"), 0);
    const LONG id = clipstest::NewAudioTrack(*engine, seq);
    ASSERT_GE(id, 0);
    const LONG tracks = seq->GetTrackCount(FALSE);
    SweepShortOfMemory(
        "short.wav", [&] { return seq->TrackIdToIndex(id); },
        [&](BOOL imported) {
            EXPECT_EQ(seq->GetTrackCount(FALSE), tracks);
            ASSERT_EQ(doc->GetTrack(id)->GetClipCount(), imported ? 1 : 0);
            if (imported) {
                EXPECT_EQ(doc->GetTrack(id)->GetClipAt(0)->GetAudioEventCount(), 1);
            }
        });
}

// An import onto a new track, short of memory anywhere (the engine's own part of the new track
// too): it fails whole with its message, or makes the track with its clip in the engine's track;
// either way, once undone, the project saves as before.
TEST_F(AudioFileImport, AnImportOntoANewTrackShortOfMemoryAnywhereFailsWholeOrMakesAPlayingTrack) {
    TALVO_REQUIRE_COMMAND("sox");
    ASSERT_GT(MakeWav("mono.wav", 1, "0.1"), 0);
    ASSERT_GE(clipstest::NewAudioTrack(*engine, seq), 0);
    const LONG tracks = seq->GetTrackCount(FALSE);
    SweepShortOfMemory(
        "mono.wav", [&] { return tracks; },
        [&](BOOL imported) {
            ASSERT_EQ(seq->GetTrackCount(FALSE), tracks + (imported ? 1 : 0));
            if (!imported) return;
            CTrack* made = TrackAt(tracks);
            ASSERT_NE(made, nullptr);
            ASSERT_EQ(made->GetClipCount(), 1);
            EXPECT_EQ(Windows(made->GetId()).size(), 1u) << "the engine's track holds the clip";
        });
}

// Onto a track that holds a clip: the new clip takes the default fade curves, and with automatic
// crossfades it and the clip it overlaps fade across the overlap (by hand: the overlap is the
// old clip's end less the new one's start); undo gives the old clip its fades back, redo the
// crossfade again.
TEST_F(AudioFileImport, AClipOntoATrackTakesTheDefaultFadesAndCrossfadesWhereItOverlaps) {
    TALVO_REQUIRE_COMMAND("sox");
    const long frames = MakeWav("fade.wav", 1, "0.5");
    ASSERT_GT(frames, 0);
    const LONG id = clipstest::NewAudioTrack(*engine, seq);
    ASSERT_GE(id, 0);
    LONG index = seq->TrackIdToIndex(id);
    ASSERT_TRUE(Import(dir.file("fade.wav"), &index, 0));
    CTrack* track = doc->GetTrack(id);
    ASSERT_EQ(track->GetClipCount(), 1);
    CStream* old = track->GetClipAt(0);
    const auto fadesOf = [](CStream* clip) {
        CXTime in, out;
        EXPECT_EQ(clip->GetFadeLengthTimes(&in, &out), S_OK);
        return std::make_pair(in.GetSamples(), out.GetSamples());
    };
    const auto before = fadesOf(old);

    AudioImportFades fades;
    fades.fadeInCurve = 2;
    fades.fadeOutCurve = -2;
    fades.autoCrossfade = TRUE;
    fades.crossOutCurve = -2;
    fades.crossInCurve = 2;
    const LONG start = LONG(frames / 2);
    index = seq->TrackIdToIndex(id);
    ASSERT_TRUE(Import(dir.file("fade.wav"), &index, start, nullptr, &fades));
    ASSERT_EQ(track->GetClipCount(), 2);
    CStream* made = track->GetClipAt(0) == old ? track->GetClipAt(1) : track->GetClipAt(0);
    const LONGLONG overlap = frames - start;
    LONG curveIn = 0, curveOut = 0;
    ASSERT_EQ(made->GetFadeCurves(&curveIn, &curveOut), S_OK);
    EXPECT_EQ(curveIn, 2);
    EXPECT_EQ(curveOut, -2);
    EXPECT_EQ(fadesOf(made).first, overlap) << "the new clip fades in across the overlap";
    EXPECT_EQ(fadesOf(old).second, overlap) << "the old clip fades out across the overlap";
    ASSERT_EQ(old->GetFadeCurves(&curveIn, &curveOut), S_OK);
    EXPECT_EQ(curveOut, -2);

    ASSERT_TRUE(doc->GetUndoHistory().Undo());
    ASSERT_EQ(track->GetClipCount(), 1);
    EXPECT_EQ(track->GetClipAt(0), old);
    EXPECT_EQ(fadesOf(old), before);
    ASSERT_TRUE(doc->GetUndoHistory().Redo());
    EXPECT_EQ(fadesOf(old).second, overlap);
}

// The file sox made with a Broadcast Wave chunk holding the time reference, before its format.
bool AddTimeReference(const std::string& path, unsigned long long reference) {
    std::ifstream in(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    if (bytes.size() < 12 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 4, "WAVE") != 0) return false;
    constexpr size_t kBext = 602, kReferenceAt = 256 + 32 + 32 + 10 + 8;
    std::string chunk = "bext";
    for (int i = 0; i < 4; ++i) chunk.push_back(char(kBext >> (8 * i) & 0xFF));
    std::string body(kBext, '\0');
    for (int i = 0; i < 8; ++i) body[kReferenceAt + size_t(i)] = char(reference >> (8 * i) & 0xFF);
    bytes.insert(12, chunk + body);
    const unsigned long riff = static_cast<unsigned long>(bytes.size() - 8);
    for (int i = 0; i < 4; ++i) bytes[4 + size_t(i)] = char(riff >> (8 * i) & 0xFF);
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    return true;
}

// With the time-stamp option a Broadcast Wave file lands at its time reference (less the SMPTE
// offset with "AddOfsToBwfTimestamps", never before 0), and the caller's time follows it; a
// reference past the 32-bit timeline warns and keeps the caller's time.
TEST_F(AudioFileImport, ABroadcastWaveFileLandsAtItsTimeReference) {
    TALVO_REQUIRE_COMMAND("sox");
    CTempoMap* tempo = seq->GetTempoMap();
    ASSERT_NE(tempo, nullptr);
    const double fps = tempo->GetSmpteFrameRate();
    ASSERT_GT(fps, 0.0);
    // An offset of one second of frames, where the rate has whole frames.
    tempo->SetSmpteOffset(LONG(fps + 0.5));
    const LONGLONG offset = LONGLONG(double(LONG(fps + 0.5)) / fps * rate + 0.5);
    struct Case {
        const char* what;
        unsigned long long reference;
        BOOL subtract;
        LONGLONG placed;  // -1: the caller's time, with a warning
    };
    const LONGLONG caller = 441;
    for (const Case& c : {Case{"at the reference", 88200, FALSE, 88200}, Case{"less the offset", 88200, TRUE, 88200 - offset},
                          Case{"not before 0", 100, TRUE, 0}, Case{"past 32 bits", 0x80000000ull, FALSE, -1}}) {
        SCOPED_TRACE(c.what);
        const std::string name = std::string("stamp") + std::to_string(c.reference) + ".wav";
        ASSERT_GT(MakeWav(name, 1, "0.05"), 0);
        ASSERT_TRUE(AddTimeReference(dir.file(name), c.reference));
        options.subtractSmpteOffset = c.subtract;
        useTimeStamp = TRUE;
        LONG index = seq->GetTrackCount(FALSE);
        ASSERT_TRUE(Import(dir.file(name), &index, caller));
        const LONGLONG expected = c.placed < 0 ? caller : c.placed;
        EXPECT_EQ(placedAt, expected) << "the caller's time follows the stamp";
        CTrack* track = TrackAt(index - 1);
        ASSERT_NE(track, nullptr);
        const auto windows = Windows(track->GetId());
        ASSERT_EQ(windows.size(), 1u);
        EXPECT_EQ(windows[0].first, expected);
        EXPECT_EQ(warning.IsEmpty(), c.placed >= 0 ? TRUE : FALSE);
        ASSERT_TRUE(doc->GetUndoHistory().Undo());
    }
}

// The path of the wave file under the track's first clip.
std::string ClipFile(CTrack* track) {
    const CAudClip* clip = track && track->GetClipCount() > 0 ? clipstest::AudioOf(track->GetClipAt(0)) : nullptr;
    LPCWSTR path = clip ? clip->GetSegmentFilePath(0) : nullptr;
    return path ? TalvoNativePath(path) : std::string();
}

// With the time-stretch plug-in, Length and Fit to Time asked to stretch audio make the clip's
// audio as much longer as its window, and Transpose asked to shift audio moves its pitch: a new
// file in the project's audio folder that sox finds as long and at the pitch asked (440 Hz three
// semitones down is 370 Hz), the saved project naming it; undo gives the save from before byte
// for byte and the clip its file back.
TEST_F(AudioFileImport, LengthFitToTimeAndTransposeStretchTheAudioIntoANewFile) {
    TALVO_REQUIRE_COMMAND("sox");
    const long frames = MakeWav("tone.wav", 1, "1");
    ASSERT_GT(frames, 0);
    struct Case {
        const char* name;
        double ratio;
        LONG semitones;
        double hertz;
    };
    for (const Case& c : {Case{"EditLength40", 1.5, 0, 440.0}, Case{"EditFitToTime40", 0.75, 0, 440.0},
                          Case{"EditTranspose40", 1.0, -3, 440.0 * std::pow(2.0, -3.0 / 12)}}) {
        SCOPED_TRACE(c.name);
        LONG index = seq->GetTrackCount(FALSE);
        const LONG tracks = index;
        ASSERT_TRUE(Import(dir.file("tone.wav"), &index, 0));
        CTrack* track = TrackAt(tracks);
        ASSERT_TRUE(track && track->GetClipCount() > 0);
        const std::string source = ClipFile(track);
        CTrkEvtSelection* selection = doc->GetSelection();
        selection->Clear();
        ASSERT_TRUE(selection->SelectStream(track->GetClipAt(0)));
        const LONG from = LONG(selection->GetFrom() >> 16), thru = LONG(selection->GetThru() >> 16);
        const std::string before = savetest::SaveBytes(*doc, dir.file("before.tvp"));
        const int steps = doc->GetUndoHistory().GetCount();
        EvlContext context;
        context.selection = selection;
        if (std::string(c.name) == "EditLength40")
            EvlCall({u"EditLength40", LONG(c.ratio * 100), 1, 1, 1}, context);
        else if (std::string(c.name) == "EditFitToTime40")
            EvlCall({u"EditFitToTime40", from + LONG((thru - from) * c.ratio), 1, 1}, context);
        else
            EvlCall({u"EditTranspose40", c.semitones, 0, 1}, context);
        EXPECT_EQ(context.warning, 0u);
        ASSERT_EQ(doc->GetUndoHistory().GetCount(), steps + 1);
        track = TrackAt(tracks);
        const std::string made = ClipFile(track);
        ASSERT_FALSE(made.empty());
        EXPECT_NE(made, source);
        EXPECT_EQ(std::filesystem::path(made).parent_path(), std::filesystem::path(dir.file("data")));
        const long expected = std::lround(c.ratio * double(frames));
        EXPECT_NEAR(std::stol(talvotest::ToolFirstLine("soxi -s '" + made + "'")), expected, 2);
        const std::string peak = talvotest::ToolFirstLine("sox '" + made + "' -n stat -freq 2>&1 | awk 'NF == 2 && $2 > m { m = $2; f = $1 } END { print f }'");
        EXPECT_NEAR(std::stod(peak), c.hertz, 6.0) << peak;
        const CAudClip* clip = clipstest::AudioOf(track->GetClipAt(0));
        ASSERT_NE(clip, nullptr);
        EXPECT_NEAR(clip->GetLength(), expected, 2);
        const std::string edited = savetest::SaveBytes(*doc, dir.file("edited.tvp"));
        EXPECT_NE(edited.find(std::filesystem::path(made).filename().string()), std::string::npos)
            << "the saved project does not name the new file";
        ASSERT_TRUE(doc->GetUndoHistory().Undo());
        EXPECT_TRUE(savetest::SaveBytes(*doc, dir.file("undone.tvp")) == before);
        EXPECT_EQ(ClipFile(TrackAt(tracks)), source);
    }
}

// A stretch the plug-in refuses (five times as long: past its ratios) is no step: the command
// says it cannot stretch, the save is as before and no file is left in the audio folder.
TEST_F(AudioFileImport, AStretchThePlugInRefusesChangesNothing) {
    TALVO_REQUIRE_COMMAND("sox");
    ASSERT_GT(MakeWav("tone.wav", 1, "0.5"), 0);
    LONG index = seq->GetTrackCount(FALSE);
    const LONG tracks = index;
    ASSERT_TRUE(Import(dir.file("tone.wav"), &index, 0));
    CTrkEvtSelection* selection = doc->GetSelection();
    ASSERT_TRUE(selection->SelectStream(TrackAt(tracks)->GetClipAt(0)));
    const auto filesIn = [&] {
        std::set<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(dir.file("data"))) names.insert(e.path().string());
        return names;
    };
    const std::set<std::string> files = filesIn();
    const std::string before = savetest::SaveBytes(*doc, dir.file("before.tvp"));
    const int steps = doc->GetUndoHistory().GetCount();
    EvlContext context;
    context.selection = selection;
    EXPECT_EQ(EvlCall({u"EditLength40", 500, 1, 1, 1}, context), 0);
    EXPECT_EQ(context.warning, 16398u);
    EXPECT_EQ(doc->GetUndoHistory().GetCount(), steps);
    EXPECT_TRUE(savetest::SaveBytes(*doc, dir.file("after.tvp")) == before);
    EXPECT_EQ(filesIn(), files);
}

// Files the wave reader does not take come through the media libraries: a FLAC and an MP3
// ffmpeg made from a sox file land on a new track, their sound sox's (the FLAC to the sample,
// the MP3 as long within the codec's padding); a file of six channels makes six tracks, one
// clip for each channel, which sox's remix of that channel equals.
TEST_F(AudioFileImport, CompressedAndSixChannelFilesComeThroughTheDecoder) {
    TALVO_REQUIRE_COMMAND("sox");
    TALVO_REQUIRE_COMMAND("ffmpeg");
    const long frames = MakeWav("source.wav", 1, "0.5");
    ASSERT_GT(frames, 0);
    const std::string source = dir.file("source.wav");
    struct Case {
        const char* name;
        const char* codec;
        long slack;  // frames the length may differ by
        bool exact;
    };
    for (const Case& c : {Case{"tone.flac", "-c:a flac", 0, true}, Case{"tone.mp3", "-c:a libmp3lame -b:a 192k", 2400, false}}) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file(c.name);
        ASSERT_TRUE(talvotest::CheckPasses("ffmpeg -v error -y -i '" + source + "' " + c.codec + " '" + path + "'"));
        LONG index = seq->GetTrackCount(FALSE);
        const LONG tracks = index;
        CString error;
        ASSERT_TRUE(Import(path, &index, 0, &error)) << TalvoNativePath(error.GetString());
        ASSERT_EQ(seq->GetTrackCount(FALSE), tracks + 1);
        CTrack* track = TrackAt(tracks);
        ASSERT_NE(track, nullptr);
        EXPECT_EQ(CString(track->GetName()), CString(u"tone"));
        const std::string file = ClipFile(track);
        ASSERT_FALSE(file.empty());
        const long got = std::stol(talvotest::ToolFirstLine("soxi -s '" + file + "'"));
        EXPECT_NEAR(got, frames, c.slack);
        const auto windows = Windows(track->GetId());
        ASSERT_EQ(windows.size(), 1u);
        EXPECT_EQ(windows[0].second - windows[0].first, got);
        if (c.exact) {
            // The difference of the two is silence.
            const std::string peak = talvotest::ToolFirstLine("sox -m -v 1 '" + source + "' -v -1 '" + file +
                                                              "' -n stat 2>&1 | sed -n 's/^Maximum amplitude: *//p'");
            EXPECT_LT(std::stod(peak), 1e-4) << "sox hears the FLAC's sound differ from its source";
        }
        ASSERT_TRUE(doc->GetUndoHistory().Undo());
        EXPECT_EQ(seq->GetTrackCount(FALSE), tracks);
    }

    // Six channels, each its own tone.
    const std::string six = dir.file("six.wav");
    ASSERT_TRUE(talvotest::CheckPasses("sox -n -r " + std::to_string(rate) + " -c 6 -b 16 '" + six +
                                       "' synth 0.2 sine 200 sine 300 sine 400 sine 500 sine 600 sine 700"));
    const long sixFrames = std::stol(talvotest::ToolFirstLine("soxi -s '" + six + "'"));
    options.multichannel = TRUE;
    LONG index = seq->GetTrackCount(FALSE);
    const LONG tracks = index;
    CString error;
    ASSERT_TRUE(Import(six, &index, 0, &error)) << TalvoNativePath(error.GetString());
    ASSERT_EQ(seq->GetTrackCount(FALSE), tracks + 6);
    EXPECT_EQ(index, tracks + 6);
    // One folder named after the file holds the six, and nothing else.
    CFolderTrackColl* folders = seq->GetFolders();
    ASSERT_NE(folders, nullptr);
    std::vector<LONG> folderIds;
    ASSERT_TRUE(SUCCEEDED(folders->GetFolderIds(&folderIds)));
    ASSERT_EQ(folderIds.size(), 1u);
    CString folderName;
    ASSERT_TRUE(SUCCEEDED(folders->GetFolderName(folderIds[0], &folderName)));
    EXPECT_EQ(folderName, CString(u"six"));
    for (LONG i = 0; i < seq->GetTrackCount(FALSE); ++i) {
        LONG in = -1;
        const bool member = folders->FindFolderOfTrack(seq->TrackIndexToId(i), &in) == S_OK && in == folderIds[0];
        EXPECT_EQ(member, i >= tracks) << "track " << i;
    }
    for (LONG i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        CTrack* track = TrackAt(tracks + i);
        ASSERT_NE(track, nullptr);
        EXPECT_TRUE(track->IsAudioTrack());
        EXPECT_DOUBLE_EQ(track->GetStrip().GetVolume(), 101.0 / 127.0);
        const std::string file = ClipFile(track);
        ASSERT_FALSE(file.empty());
        EXPECT_EQ(std::stol(talvotest::ToolFirstLine("soxi -s '" + file + "'")), sixFrames);
        EXPECT_EQ(talvotest::ToolFirstLine("soxi -c '" + file + "'"), "1");
        // Placed last first: the first track holds the sixth channel.
        const std::string peak = talvotest::ToolFirstLine(
            "sox -m -v 1 \"|sox '" + six + "' -p remix " + std::to_string(6 - i) + "\" -v -1 '" + file +
            "' -n stat 2>&1 | sed -n 's/^Maximum amplitude: *//p'");
        EXPECT_LT(std::stod(peak), 1e-3) << "the clip is not its channel";
    }
    ASSERT_TRUE(doc->GetUndoHistory().Undo());
    EXPECT_EQ(seq->GetTrackCount(FALSE), tracks);
    folderIds.clear();
    ASSERT_TRUE(SUCCEEDED(folders->GetFolderIds(&folderIds)));
    EXPECT_TRUE(folderIds.empty()) << "the undo left the folder";
    ASSERT_TRUE(doc->GetUndoHistory().Redo());
    EXPECT_EQ(seq->GetTrackCount(FALSE), tracks + 6);
    ASSERT_TRUE(SUCCEEDED(folders->GetFolderIds(&folderIds)));
    ASSERT_EQ(folderIds.size(), 1u);
    LONG in = -1;
    EXPECT_EQ(folders->FindFolderOfTrack(seq->TrackIndexToId(tracks), &in), S_OK);
    EXPECT_EQ(in, folderIds[0]);
}

// "CopyOnImport": on, a file already in the project's form is copied into the audio folder (the
// copy sox's sound, the file left as it was); off, the clip plays the file where it lies.
TEST_F(AudioFileImport, CopyOnImportPutsACopyInTheAudioFolder) {
    TALVO_REQUIRE_COMMAND("sox");
    ASSERT_GT(MakeWav("outside.wav", 1, "0.2"), 0);
    const std::string source = dir.file("outside.wav");
    const std::string sum = talvotest::ToolFirstLine("md5sum '" + source + "'");
    CAudConfig& settings = audio->DeviceSet().AudSettings();
    const LONG was = settings.m_copyOnImport;
    for (const LONG copy : {1L, 0L}) {
        SCOPED_TRACE(copy);
        settings.m_copyOnImport = copy;
        LONG index = seq->GetTrackCount(FALSE);
        const LONG tracks = index;
        ASSERT_TRUE(Import(source, &index, 0));
        const std::string file = ClipFile(TrackAt(tracks));
        ASSERT_FALSE(file.empty());
        if (copy) {
            EXPECT_EQ(std::filesystem::path(file).parent_path(), std::filesystem::path(dir.file("data")));
            const std::string peak = talvotest::ToolFirstLine("sox -m -v 1 '" + source + "' -v -1 '" + file +
                                                              "' -n stat 2>&1 | sed -n 's/^Maximum amplitude: *//p'");
            EXPECT_LT(std::stod(peak), 1e-4) << "the copy is not the file's sound";
        } else {
            EXPECT_EQ(file, source);
        }
        EXPECT_EQ(talvotest::ToolFirstLine("md5sum '" + source + "'"), sum) << "the file itself changed";
        ASSERT_TRUE(doc->GetUndoHistory().Undo());
    }
    settings.m_copyOnImport = was;
}

// The copy takes the depth asked for; a depth the engine does not write (8 bits) is the file's own.
TEST_F(AudioFileImport, TheCopysDepthIsTheOneAskedForOrTheFilesOwn) {
    TALVO_REQUIRE_COMMAND("sox");
    ASSERT_GT(MakeWav("depth.wav", 1, "0.1"), 0);
    CAudConfig& settings = audio->DeviceSet().AudSettings();
    const LONG was = settings.m_copyOnImport;
    settings.m_copyOnImport = 1;
    for (const auto& [asked, written] : {std::pair{8L, "16"}, std::pair{0L, "16"}, std::pair{24L, "24"}}) {
        SCOPED_TRACE(asked);
        LONG index = seq->GetTrackCount(FALSE);
        const LONG tracks = index;
        ASSERT_TRUE(Import(dir.file("depth.wav"), &index, 0, nullptr, nullptr, asked));
        const std::string file = ClipFile(TrackAt(tracks));
        ASSERT_FALSE(file.empty());
        EXPECT_EQ(talvotest::ToolFirstLine("soxi -b '" + file + "'"), written);
        ASSERT_TRUE(doc->GetUndoHistory().Undo());
    }
    settings.m_copyOnImport = was;
}

TEST_F(AudioFileImport, ADamagedOrMissingFileFailsWithTheEnginesTextAndChangesNothing) {
    const std::string damaged = dir.file("damaged.wav");
    // A RIFF header whose form holds no format or data chunk.
    const char kDamaged[] = "RIFF\x10\x00\x00\x00WAVEjunk\x04\x00\x00\x00" "abcd";
    std::ofstream(damaged, std::ios::binary).write(kDamaged, sizeof kDamaged - 1);
    const LONG tracks = seq->GetTrackCount(FALSE);
    for (const std::string& path : {damaged, dir.file("missing.wav")}) {
        SCOPED_TRACE(path);
        LONG index = 0;
        CString error;
        EXPECT_FALSE(Import(path, &index, 0, &error));
        EXPECT_FALSE(error.IsEmpty());
        EXPECT_NE(error.Find(u".wav"), -1) << "the text names the file";
        EXPECT_EQ(index, 0);
        EXPECT_EQ(seq->GetTrackCount(FALSE), tracks);
        EXPECT_FALSE(doc->GetUndoHistory().CanUndo());
    }
}

// The placing report (string 27007) opens at 0 of 1, moves forwards a clip at a time to the
// whole and ends; a decoded file reports its decoding (string 27051) through the same sink.
TEST_F(AudioFileImport, ThePlacingReportRunsToTheWholeAndTheDecodeReportsToo) {
    TALVO_REQUIRE_COMMAND("sox");
    TALVO_REQUIRE_COMMAND("ffmpeg");
    const std::u16string placing = LoadResString(27007), decoding = LoadResString(27051);
    ASSERT_FALSE(placing.empty());
    ASSERT_GT(MakeWav("mono.wav", 1, "0.1"), 0);
    ASSERT_TRUE(talvotest::CheckPasses("sox -n -r " + std::to_string(rate) + " -c 6 -b 16 '" + dir.file("six.wav") +
                                       "' synth 0.1 sine 200 sine 300 sine 400 sine 500 sine 600 sine 700"));
    ASSERT_TRUE(talvotest::CheckPasses("ffmpeg -v error -y -i '" + dir.file("mono.wav") + "' -c:a flac '" +
                                       dir.file("tone.flac") + "'"));
    using Steps = std::vector<std::pair<LONG, LONG>>;
    struct Case {
        const char* file;
        BOOL multichannel;
        Steps steps;
        bool decoded;
    } cases[] = {
        {"mono.wav", FALSE, {{0, 1}, {1, 1}, {0, 0}}, false},
        {"six.wav", TRUE, {{0, 1}, {1, 6}, {2, 6}, {3, 6}, {4, 6}, {5, 6}, {6, 6}, {0, 0}}, true},
        {"tone.flac", FALSE, {{0, 1}, {1, 1}, {0, 0}}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        progress.calls.clear();
        options.multichannel = c.multichannel;
        LONG index = seq->GetTrackCount(FALSE);
        CString error;
        ASSERT_TRUE(Import(dir.file(c.file), &index, 0, &error)) << TalvoNativePath(error.GetString());
        EXPECT_EQ(progress.Of(placing), c.steps);
        const Steps decode = progress.Of(decoding);
        EXPECT_EQ(!decode.empty(), c.decoded);
        if (!decode.empty()) {
            EXPECT_EQ(decode.back(), (std::pair<LONG, LONG>{0, 0})) << "the decode's report was not ended";
            EXPECT_EQ(decode[decode.size() - 2].first, decode[decode.size() - 2].second) << "it never got to the whole";
        }
        ASSERT_TRUE(doc->GetUndoHistory().Undo());
    }
}

// Folders hold tracks, not folders: the new tracks of an import started from a track in a folder
// join that folder (a split pair from a MIDI track, six channels from an audio track, the latter
// instead of a folder of their own); the save keeps them there, and undo takes them out again.
TEST_F(AudioFileImport, NewTracksJoinTheFolderOfTheTrackTheImportStartsFrom) {
    TALVO_REQUIRE_COMMAND("sox");
    ASSERT_GT(MakeWav("pair.wav", 2, "0.1"), 0);
    ASSERT_TRUE(talvotest::CheckPasses("sox -n -r " + std::to_string(rate) + " -c 6 -b 16 '" + dir.file("six.wav") +
                                       "' synth 0.1 sine 200 sine 300 sine 400 sine 500 sine 600 sine 700"));
    LONG midi = -1;
    ASSERT_TRUE(SUCCEEDED(engine->GetTopologyManager(seq->GetAudioDocument())->AllocateTrackId(&midi, TRUE)));
    ASSERT_NE(CTrack::Create(seq, midi, 0, 0), nullptr);
    const LONG audioTrack = clipstest::NewAudioTrack(*engine, seq);
    ASSERT_GE(audioTrack, 0);
    ASSERT_FALSE(doc->GetTrack(midi)->IsAudioTrack());
    // A track after the folder, which no import joins.
    const LONG outside = clipstest::NewAudioTrack(*engine, seq);
    ASSERT_GE(outside, 0);
    CFolderTrackColl* folders = seq->GetFolders();
    ASSERT_NE(folders, nullptr);
    LONG band = CFolderTrackColl::kNewId;
    CFolderTrack* folder = nullptr;
    ASSERT_TRUE(SUCCEEDED(folders->AddFolder(&band, &folder)) && folder);
    ASSERT_TRUE(SUCCEEDED(folder->SetName(CString(u"Band"))));
    ASSERT_TRUE(SUCCEEDED(folder->AddTrack(midi)) && SUCCEEDED(folder->AddTrack(audioTrack)));
    folders->Validate();
    options.multichannel = TRUE;

    // The members of Band in a document opened from the save: their names.
    const auto savedMembers = [&](const std::string& name) {
        std::multiset<std::string> names;
        const std::string path = dir.file(name);
        EXPECT_TRUE(doc->OnSaveDocument(TalvoWidePath(path).c_str())) << doc->GetLastFileResult();
        std::unique_ptr<CFenwirthMFCDoc> reopened = NewDoc();
        EXPECT_TRUE(reopened->OnOpenDocument(TalvoWidePath(path).c_str()));
        CSeq* project = reopened->GetSeq();
        // The engine plays the document under test again.
        engine->SetEngineSeq(seq);
        CFolderTrackColl* saved = project ? project->GetFolders() : nullptr;
        std::vector<LONG> ids;
        if (!saved || FAILED(saved->GetFolderIds(&ids))) return names;
        EXPECT_EQ(ids.size(), 1u) << "the import made a folder of its own";
        for (LONG i = 0; i < project->GetTrackCount(FALSE); ++i) {
            LONG in = -1;
            CTrack* track = nullptr;
            if (saved->FindFolderOfTrack(project->TrackIndexToId(i), &in) == S_OK && SUCCEEDED(project->GetTrack(i, &track)))
                names.insert(Utf16ToUtf8(CString(track->GetName()).GetString()));
        }
        return names;
    };
    const std::multiset<std::string> before = savedMembers("before.tvp");
    ASSERT_EQ(before.size(), 2u);
    struct Case {
        const char* file;
        LONG from;
        size_t joined;
    } cases[] = {{"pair.wav", midi, 2}, {"six.wav", audioTrack, 6}};
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        LONG index = seq->TrackIdToIndex(c.from);
        const LONG tracks = seq->GetTrackCount(FALSE);
        CString error;
        ASSERT_TRUE(Import(dir.file(c.file), &index, 0, &error)) << TalvoNativePath(error.GetString());
        ASSERT_EQ(seq->GetTrackCount(FALSE), tracks + LONG(c.joined));
        std::multiset<std::string> expected = before;
        const std::string title = std::string(c.file).substr(0, std::string(c.file).find('.'));
        for (size_t i = 0; i < c.joined; ++i) expected.insert(title);
        EXPECT_EQ(savedMembers("import" + std::to_string(n++) + ".tvp"), expected);
        LONG in = -1;
        EXPECT_EQ(folders->FindFolderOfTrack(outside, &in), S_FALSE) << "a track outside was taken in";
        ASSERT_TRUE(doc->GetUndoHistory().Undo());
        EXPECT_EQ(savedMembers("undone" + std::to_string(n) + ".tvp"), before);
    }
}

// The document's notices of an import, passed on to the document.
struct HintRecorder final : IEditDocument {
    explicit HintRecorder(IEditDocument* to) : target(to) {}
    void BeginEditPause(CSeq* project, DWORD flags) override { target->BeginEditPause(project, flags); }
    void EndEditPause() override { target->EndEditPause(); }
    void OnEditHint(LONG hint, LONG value) override {
        hints.emplace_back(hint, value);
        target->OnEditHint(hint, value);
    }
    void OnEditSelectionChanged() override { target->OnEditSelectionChanged(); }
    void OnEditModified() override {
        ++modified;
        target->OnEditModified();
    }
    IEditDocument* target;
    std::vector<std::pair<LONG, LONG>> hints;
    int modified = 0;
};

TEST_F(AudioFileImport, TheViewsHearOfTheTracksAndAProjectWithoutPlayStateFollowsItsAudio) {
    TALVO_REQUIRE_COMMAND("sox");
    ASSERT_GT(MakeWav("mono.wav", 1, "0.1"), 0);
    ASSERT_TRUE(talvotest::CheckPasses("sox -n -r " + std::to_string(rate) + " -c 6 -b 16 '" + dir.file("six.wav") +
                                       "' synth 0.1 sine 200 sine 300 sine 400 sine 500 sine 600 sine 700"));
    const LONG id = clipstest::NewAudioTrack(*engine, seq);
    ASSERT_GE(id, 0);
    options.multichannel = TRUE;
    struct Case {
        const char* file;
        LONG stateBefore, stateAfter;
        bool ontoTrack;  // the clip goes onto the track: the views bring it into sight
    } cases[] = {{"mono.wav", 0, 3, true}, {"mono.wav", 2, 2, true}, {"six.wav", 0, 3, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " from play state " + std::to_string(c.stateBefore));
        seq->SetPlayState(c.stateBefore);
        HintRecorder notices(doc.get());
        auto group = std::make_unique<CUndoComposite>(kImportAudioUndoName);
        LONG index = c.ontoTrack ? seq->TrackIdToIndex(id) : seq->GetTrackCount(FALSE);
        CXTime at = At(0);
        CString error;
        ASSERT_TRUE(ImportAudioFile(group.get(), seq, &notices, &index, &at, FALSE, 0,
                                    TalvoWidePath(dir.file(c.file)).c_str(), FALSE, &error, nullptr, nullptr, &options))
            << TalvoNativePath(error.GetString());
        ASSERT_TRUE(doc->GetUndoHistory().Add(group.release()));
        EXPECT_EQ(seq->GetPlayState(), c.stateAfter);
        EXPECT_GE(notices.modified, 1);
        const auto count = [&](LONG hint, LONG value) {
            return std::count(notices.hints.begin(), notices.hints.end(), std::make_pair(hint, value));
        };
        EXPECT_EQ(count(40, id), c.ontoTrack ? 1 : 0);
        if (c.ontoTrack)
            EXPECT_EQ(count(20, -1), 0);
        else
            EXPECT_GE(count(20, -1), 1) << "the new folder's tracks";
    }
}

}  // namespace
