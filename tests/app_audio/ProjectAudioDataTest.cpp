// A project's audio clip saved through the project document and opened again: the file's audio
// data is the chunk the clips write for that clip, the same after a second save, and the opened
// clip plays the wave file's samples as sox reads them.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/AudioEngineOpen.h"
#include "app/AutomationValues.h"
#include "app/ProjectAudioDocument.h"
#include "app/documents/FenwirthDoc.h"
#include "app/documents/OmfImportNotices.h"
#include "tests/support/MessageBoxScript.h"
#include "audio/clips/AudClip.h"
#include "audio/clips/ClipComposition.h"
#include "audio/engine/AudDocument.h"
#include "audio/engine/EngineRoot.h"
#include "audio/files/refs/FileRef.h"
#include "audio/engine/Engine.h"
#include "audio/engine/EngineError.h"
#include "model/ProjMetrics.h"
#include "model/engine/AudEventServices.h"
#include "platform/com/Stream.h"
#include "platform/mm/WaveVirtual.h"
#include "platform/win/Module.h"
#include "platform/win/NativePath.h"
#include "platform/win/Text.h"
#include "projectfiles/Bundle.h"
#include "tests/audio/devset_support/DevSetTestSupport.h"
#include "tests/audio/engine_root/EngineRootFakes.h"
#include "tests/projectfiles/LegacySongBuilder.h"
#include "tests/projectfiles/NativeFileFixture.h"
#include "tests/app_audio/DocumentFolder.h"
#include "tests/app_audio/ProjectAudioDataFixture.h"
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

Bytes Slice(const Bytes& b, ULONGLONG at, size_t n) {
    if (at > b.size() || b.size() - at < n) return {};
    return Bytes(b.begin() + std::ptrdiff_t(at), b.begin() + std::ptrdiff_t(at + n));
}

using audiodata::ProjectAudioData;
using audiodata::EngineDocuments;

// The message boxes shown since the log was cleared, as UTF-8 "caption: text".
std::vector<std::string> ShownBoxes() {
    std::vector<std::string> out;
    for (const MessageBoxRecord& r : MessageBoxLog())
        out.push_back(Utf16ToUtf8((r.caption + u": " + r.text).c_str()));
    return out;
}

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
    ASSERT_NO_FATAL_FAILURE(PutOnTrack(*doc, made.get()));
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
    ASSERT_NO_FATAL_FAILURE(ExpectPlays(FirstClip(*opened), wav, samples));

    const std::string second = dir.file("second.tvp");
    ASSERT_TRUE(opened->OnSaveDocument(TalvoWidePath(second).c_str())) << opened->GetLastFileResult();
    EXPECT_TRUE(SameBytes(Slice(ReadAll(second), AudioDataOffset(second), chunk.size()), chunk));
}

// A bundle: the wave part made by sox with one wave appended to it, then the
// project's own file as its "fwp1" chunk. The project's clip names the bundle's channels; opened
// in bundle mode its clip plays sox's samples and then the appended wave's, read in the bundle.
// Without a program allowing per-project audio the open has no bundle mode to give, and the other
// way to name the channels is not built: it refuses with 4 and loads nothing.
TEST_F(ProjectAudioData, ABundlesProjectPlaysTheAudioItsWavePartHolds) {
    TALVO_REQUIRE_COMMAND("sox");
    const std::string bundle = dir.file("song.fwb");
    Bytes expected;
    ASSERT_NO_FATAL_FAILURE(MakeBundle(bundle, &expected));
    const Bytes bundleBytes = ReadAll(bundle);

    {
        std::unique_ptr<CFenwirthMFCDoc> refused = NewDoc();
        EXPECT_FALSE(refused->OnOpenDocument(TalvoWidePath(bundle).c_str()));
        EXPECT_EQ(refused->GetLastFileResult(), 4);
        EXPECT_EQ(FirstClip(*refused), nullptr);
    }

    std::unique_ptr<CFenwirthMFCDoc> opened = NewDoc();
    LONG status = 0;
    ASSERT_TRUE(OpenBundle(opened->GetSeq(), TalvoWidePath(bundle).c_str(), 1, &status)) << status;
    EXPECT_EQ(status, 22);
    CAudClip* clip = FirstClip(*opened);
    ASSERT_NE(clip, nullptr);
    ASSERT_EQ(clip->GetLength(), 4710);
    ASSERT_EQ(clip->GetSegmentCount(), 2);
    for (int i = 0; i < 2; ++i) {
        ASSERT_NE(clip->GetSegment(i)->fileRef, nullptr);
        ASSERT_EQ(clip->GetSegment(i)->fileRef->Reopen(), S_OK);
    }
    Bytes read(expected.size());
    ASSERT_TRUE(clip->ReadFrames(0, 4710, read.data())) << std::hex << PeekLastEngineErrorWord();
    EXPECT_TRUE(SameBytes(read, expected));
    opened.reset();
    EXPECT_TRUE(SameBytes(ReadAll(bundle), bundleBytes)) << "the bundle is read, never written or deleted";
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

#include "model/SeqBag.h"
#include "model/SeqBagSet.h"

namespace {

// midicsv's reading of a MIDI file as sorted events, times in quarter notes.
std::string MidiEvents(const std::string& path) {
    return talvotest::ToolOutput("/usr/bin/python3 '" TALVO_TEST_DATA "/app/midicsv_events.py' '" + path + "' all 2>/dev/null");
}

// The lines only one of the two texts has, "-" for a, "+" for b, at most 20.
std::string LineDifference(const std::string& a, const std::string& b) {
    auto lines = [](const std::string& text) {
        std::multiset<std::string> set;
        size_t at = 0;
        while (at < text.size()) {
            const size_t end = text.find('\n', at);
            set.insert(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
            at = end == std::string::npos ? text.size() : end + 1;
        }
        return set;
    };
    const std::multiset<std::string> x = lines(a), y = lines(b);
    std::vector<std::string> onlyA, onlyB;
    std::set_difference(x.begin(), x.end(), y.begin(), y.end(), std::back_inserter(onlyA));
    std::set_difference(y.begin(), y.end(), x.begin(), x.end(), std::back_inserter(onlyB));
    std::string out;
    int shown = 0;
    for (const std::string& l : onlyA)
        if (shown++ < 20) out += "-" + l + "\n";
    for (const std::string& l : onlyB)
        if (shown++ < 20) out += "+" + l + "\n";
    return out;
}

// A project written natively, opened and written again: the same model and the same bytes but
// for the file statistics (each document counts its own editing time).
TEST_F(ProjectAudioData, ANativeFileOpenedAndSavedAgainIsTheSameProject) {
    std::unique_ptr<CFenwirthMFCDoc> doc = NewDoc();
    ASSERT_TRUE(doc->InitEmptyProject());
    CSeq* seq = doc->GetSeq();
    seq->m_title = u"Round trip";
    for (LONG id : {4, 9}) {
        CTrack* track = CTrack::Create(seq, id, 0, 0);
        ASSERT_NE(track, nullptr);
        track->SetName(id == 4 ? u"Bass" : u"Keys");
        CStream* clip = CStream::Create(track, 4, 0);
        ASSERT_NE(clip, nullptr);
        for (int i = 0; i < 3; ++i) {
            CEvent note(EventKind::NOTE, BYTE(40 + id + i), 100);
            note.SetTicks(480 * i);
            note.SetDuration(240);
            clip->GetStore()->InsertEvents(0, note, 1, FALSE);
        }
    }
    CSeqBag* bag = CSeqBag::Create();
    bag->SetName(u"Console View Control Configs");
    const BYTE configs[] = {1, 2, 3};
    bag->SetData(configs, sizeof configs);
    ASSERT_TRUE(seq->GetBagSet()->Add(bag));
    const std::string first = dir.file("first.tvp");
    ASSERT_TRUE(doc->OnSaveDocument(TalvoWidePath(first).c_str())) << doc->GetLastFileResult();
    doc.reset();

    std::unique_ptr<CFenwirthMFCDoc> opened = NewDoc();
    ASSERT_TRUE(opened->OnOpenDocument(TalvoWidePath(first).c_str())) << opened->GetLastFileResult();
    CSeq* back = opened->GetSeq();
    EXPECT_EQ(std::u16string(back->m_title.GetString()), u"Round trip");
    EXPECT_TRUE(back->HasTrackId(CSeq::kSystemTrackId));
    EXPECT_EQ(back->GetTrackCount(FALSE), 2);
    for (LONG id : {4, 9}) {
        CTrack* track = opened->GetTrack(id);
        ASSERT_NE(track, nullptr) << id;
        ASSERT_EQ(track->GetClipCount(), 1) << id;
        EXPECT_EQ(track->GetClipAt(0)->GetEventCount(), 3) << id;
    }
    CSeqBag* found = nullptr;
    EXPECT_FALSE(back->GetBagSet()->Find(u"Console View Control Configs", &found));

    const std::string second = dir.file("second.tvp");
    ASSERT_TRUE(opened->OnSaveDocument(TalvoWidePath(second).c_str())) << opened->GetLastFileResult();
    opened.reset();
    std::unique_ptr<CFenwirthMFCDoc> again = NewDoc();
    ASSERT_TRUE(again->OnOpenDocument(TalvoWidePath(second).c_str())) << again->GetLastFileResult();
    const std::string third = dir.file("third.tvp");
    ASSERT_TRUE(again->OnSaveDocument(TalvoWidePath(third).c_str())) << again->GetLastFileResult();
    doctest::ExpectSameButFileStats(second, third);
}

// An engine error word an earlier edit left behind (a failed process command, a refused plug-in)
// is not the result of a later save or open: both go through whatever word is left.
TEST_F(ProjectAudioData, AnEngineErrorLeftByAnEarlierEditFailsNeitherASaveNorAnOpen) {
    std::unique_ptr<CFenwirthMFCDoc> doc = NewDoc();
    ASSERT_TRUE(doc->InitEmptyProject());
    CTrack* track = CTrack::Create(doc->GetSeq(), 4, 0, 0);
    ASSERT_NE(track, nullptr);
    track->SetName(u"Keys");
    for (HRESULT left : {AUDERR_FILE_105, AUDERR_ENGINE, E_OUTOFMEMORY, HRESULT(0x80004004)}) {
        SCOPED_TRACE(testing::Message() << std::hex << left);
        const std::string path = dir.file("left.tvp");
        SetLastEngineErrorWord(left);
        ASSERT_TRUE(doc->OnSaveDocument(TalvoWidePath(path).c_str())) << doc->GetLastFileResult();
        SetLastEngineErrorWord(left);
        std::unique_ptr<CFenwirthMFCDoc> opened = NewDoc();
        ASSERT_TRUE(opened->OnOpenDocument(TalvoWidePath(path).c_str())) << opened->GetLastFileResult();
        ASSERT_NE(opened->GetTrack(4), nullptr);
        EXPECT_EQ(std::u16string(opened->GetTrack(4)->GetName()), u"Keys");
    }
    SetLastEngineErrorWord(S_OK);
}

// Without the track controller connections (whose groups in the automation document hold them)
// the starting volume, pan and sends live only in each track's remembered values, which the
// native file does not hold: those lines are left out of the comparison.
std::string WithoutStartingControllers(const std::string& events) {
    std::string out;
    size_t at = 0;
    while (at < events.size()) {
        size_t end = events.find('\n', at);
        if (end == std::string::npos) end = events.size();
        const std::string line = events.substr(at, end - at);
        std::istringstream fields(line);
        std::string time, kind, channel;
        int number = -1;
        fields >> time >> kind >> channel >> number;
        const bool starting = time == "0" && kind == "control" && (number == 7 || number == 10 || number == 91 || number == 93);
        if (!starting) out += line + "\n";
        at = end + 1;
    }
    return out;
}

// A MIDI file through the native project file and back: every track's notes, controllers,
// programs and tempos at their times, as midicsv reads them (but for the starting controllers,
// above).
TEST_F(ProjectAudioData, AMidiFileThroughTheNativeFileKeepsItsMusic) {
    TALVO_REQUIRE_COMMAND("midicsv");
    TALVO_REQUIRE_COMMAND("csvmidi");
    const std::string made = dir.file("made.mid");
    {
        std::ofstream csv(dir.file("made.csv"));
        csv << "0, 0, Header, 1, 3, 96\n"
               "1, 0, Start_track\n1, 0, Tempo, 500000\n1, 192, Tempo, 400000\n1, 384, End_track\n"
               "2, 0, Start_track\n2, 0, Control_c, 2, 7, 90\n2, 0, Control_c, 2, 10, 30\n"
               "2, 0, Program_c, 2, 5\n2, 0, Note_on_c, 2, 60, 100\n2, 96, Note_off_c, 2, 60, 0\n"
               "2, 192, Note_on_c, 2, 64, 80\n2, 288, Note_off_c, 2, 64, 0\n2, 288, End_track\n"
               "3, 0, Start_track\n3, 0, Control_c, 9, 7, 127\n3, 0, Control_c, 9, 10, 100\n"
               "3, 48, Note_on_c, 9, 36, 120\n3, 96, Note_off_c, 9, 36, 0\n3, 96, End_track\n"
               "0, 0, End_of_file\n";
    }
    ASSERT_TRUE(talvotest::CheckPasses("csvmidi '" + dir.file("made.csv") + "' '" + made + "'"));
    std::vector<std::string> songs = {made};
    const std::string debian = "/usr/share/games/openttd/baseset/openmsx/flying_scotsman.mid";
    if (std::ifstream(debian).good()) songs.push_back(debian);
    for (const std::string& song : songs) {
        const std::string native = dir.file("through.tvp"), out = dir.file("out.mid");
        {
            std::unique_ptr<CFenwirthMFCDoc> doc = NewDoc();
            ASSERT_TRUE(doc->OnOpenDocument(TalvoWidePath(song).c_str())) << song;
            ASSERT_TRUE(doc->OnSaveDocument(TalvoWidePath(native).c_str())) << song << " " << doc->GetLastFileResult();
        }
        std::unique_ptr<CFenwirthMFCDoc> doc = NewDoc();
        ASSERT_TRUE(doc->OnOpenDocument(TalvoWidePath(native).c_str())) << song << " " << doc->GetLastFileResult();
        ASSERT_TRUE(doc->OnSaveDocument(TalvoWidePath(out).c_str())) << song;
        const std::string want = MidiEvents(song);
        ASSERT_GT(want.size(), 100u) << song;
        EXPECT_EQ(LineDifference(MidiEvents(out), WithoutStartingControllers(want)), "") << song;
    }
}

// A zero-length file opens as an empty project under its path, with the system track.
TEST_F(ProjectAudioData, AnEmptyNativeFileIsAnEmptyProject) {
    const std::string empty = dir.file("empty.tvp");
    { std::ofstream touch(empty); }
    std::unique_ptr<CFenwirthMFCDoc> doc = NewDoc();
    ASSERT_TRUE(doc->OnOpenDocument(TalvoWidePath(empty).c_str()));
    EXPECT_TRUE(doc->GetSeq()->HasTrackId(CSeq::kSystemTrackId));
    EXPECT_EQ(doc->GetSeq()->GetTrackCount(FALSE), 0);
}

}  // namespace

namespace {

// A template opens into a document as a new, untitled project with the template's tracks; the
// built-in default's name where no file is, a missing template and a damaged one each give the
// empty default project.
TEST_F(ProjectAudioData, ATemplateOpensAsAnUntitledProject) {
    const std::string made = dir.file("Song.tvt");
    {
        std::unique_ptr<CFenwirthMFCDoc> doc = NewDoc();
        ASSERT_TRUE(doc->InitEmptyProject());
        CTrack* track = CTrack::Create(doc->GetSeq(), 4, 0, 0);
        ASSERT_NE(track, nullptr);
        track->SetName(u"Bass");
        ASSERT_TRUE(doc->OnSaveDocument(TalvoWidePath(made).c_str())) << doc->GetLastFileResult();
    }
    { std::ofstream(dir.file("Broken.tvt"), std::ios::binary) << "not a project at all"; }
    struct Case {
        std::string path;
        LONG tracks;  // besides the system track
    } cases[] = {
        {made, 1},
        {dir.file("Normal.tvt"), 0},
        {dir.file("Default.tvt"), 0},
        {dir.file("Other.tvt"), 0},
        {dir.file("Broken.tvt"), 0},
    };
    for (const Case& c : cases) {
        std::unique_ptr<CFenwirthMFCDoc> doc = NewDoc();
        ASSERT_TRUE(doc->OpenFromTemplate(TalvoWidePath(c.path).c_str())) << c.path;
        CSeq* seq = doc->GetSeq();
        ASSERT_NE(seq, nullptr) << c.path;
        EXPECT_EQ(seq->GetTrackCount(FALSE), c.tracks) << c.path;
        EXPECT_TRUE(seq->HasTrackId(CSeq::kSystemTrackId)) << c.path;
        EXPECT_TRUE(doc->GetPathName().IsEmpty()) << c.path;
        EXPECT_FALSE(doc->IsModified()) << c.path;
        EXPECT_FALSE(doc->IsOpeningTemplate()) << c.path;
        if (c.tracks) {
            EXPECT_EQ(std::u16string(doc->GetTrack(4)->GetName()), u"Bass");
        }
    }
}

}  // namespace

#include "app/ProjectGraphParts.h"
#include "model/engine/ParamConnection.h"
#include "model/AutomationIds.h"
#include "model/EnvelopeParamConnection.h"
#include "platform/mfc/OleStreamFile.h"
#include "surfaces/TrackConnectionSet.h"

namespace {

// A MIDI track's connection set over an automation document of the server: the four built-in
// controllers (and nothing else) are found; when the set goes, each group's value, offset and
// enabled state stay with the track, and a set made again starts its groups from them; the saved
// block holds no built-in connection, and a cut record or count, or a stored input connection, is
// refused.
TEST_F(ProjectAudioData, TrackConnectionsKeepTheirValuesAcrossATeardown) {
    ASSERT_TRUE(automationServer.registered);
    std::unique_ptr<CFenwirthMFCDoc> doc = NewDoc();
    ASSERT_TRUE(doc->InitEmptyProject());
    CTrack* track = CTrack::Create(doc->GetSeq(), 4, 0, 0);
    ASSERT_NE(track, nullptr);
    IUnknown* automation = nullptr;
    ASSERT_EQ(CreateAutomationServerDoc(&automation), S_OK);
    fwauto::IAutomationDoc* face = nullptr;
    ASSERT_EQ(automation->QueryInterface(fwauto::IID_IAutomationDoc, reinterpret_cast<void**>(&face)), S_OK);
    ITimeConvert* convert = nullptr;
    ASSERT_EQ(doc->GetSeq()->GetTimeServer()->QueryInterface(IID_ITimeConvert, reinterpret_cast<void**>(&convert)), S_OK);
    ASSERT_EQ(face->SetTimeServer(convert), S_OK);

    auto groupOf = [](CTrackConnectionSet* set, DWORD number) {
        IParamConnection* c = nullptr;
        IParamConnectionGroup* g = nullptr;
        if (set->FindConnection(0, &PARAM_TYPE_CONTROLLER, number, &c) == S_OK && c) {
            c->GetConnectionGroup(&g);
            c->Release();
        }
        return g;
    };
    struct Value {
        DWORD number;
        double value;
        bool enabled;
    } values[] = {{7, 0.25, true}, {10, 0.75, true}, {93, 0.4, false}, {91, 0.6, true}};
    CTrackConnectionSet* set = CTrackConnectionSet::Create(track, automation);
    ASSERT_NE(set, nullptr);
    for (const Value& v : values) {
        IParamConnectionGroup* g = groupOf(set, v.number);
        ASSERT_NE(g, nullptr) << v.number;
        EXPECT_EQ(g->EnableGroup(v.enabled), S_OK);
        EXPECT_TRUE(SUCCEEDED(g->Notify(nullptr, v.value, FALSE))) << v.number;
        g->Release();
    }
    IParamConnection* none = nullptr;
    EXPECT_EQ(set->FindConnection(0, &PARAM_TYPE_CONTROLLER, 11, &none), S_FALSE);
    EXPECT_EQ(set->FindConnection(1, &PARAM_TYPE_CONTROLLER, 7, &none), S_FALSE);
    set->Destroy();
    for (const Value& v : values) {
        double value = -1, offset = -1;
        DWORD flag = 99;
        track->GetRememberedValue(&PARAM_TYPE_CONTROLLER, v.number, &value, &offset, &flag);
        EXPECT_DOUBLE_EQ(value, v.value) << v.number;
        EXPECT_EQ(flag, v.enabled ? 1u : 0u) << v.number;
    }

    set = CTrackConnectionSet::Create(track, automation);
    ASSERT_NE(set, nullptr);
    for (const Value& v : values) {
        IParamConnectionGroup* g = groupOf(set, v.number);
        ASSERT_NE(g, nullptr) << v.number;
        double value = -1;
        EXPECT_TRUE(SUCCEEDED(g->GetValue(&value)));
        EXPECT_DOUBLE_EQ(value, v.value) << v.number;
        if (v.enabled) {
            EXPECT_EQ(g->IsGroupEnabled(), S_OK) << v.number;
        }
        g->Release();
    }

    IStream* stream = nullptr;
    ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &stream), S_OK);
    {
        COleStreamFile file(stream);
        LONG status = 22;
        set->Save(&file, doc->GetSeq(), &status);
        EXPECT_EQ(status, 22);
        EXPECT_EQ(file.GetLength(), 8u);
        file.Detach();
    }
    const struct {
        std::vector<BYTE> block;
        LONG status;
    } loads[] = {{{0, 0, 0, 0, 0, 0, 0, 0}, 22},
                 // An output connection whose record is cut short; an input connection, which
                 // this program cannot make.
                 {{1, 0, 0, 0, 0, 0, 0, 0}, 4},
                 {{0, 0, 0, 0, 1, 0, 0, 0}, 0},
                 {{0, 0, 0, 0, 0, 0}, 4},
                 {{}, 4}};
    for (const auto& l : loads) {
        IStream* in = nullptr;
        ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &in), S_OK);
        ULONG put = 0;
        if (!l.block.empty()) in->Write(l.block.data(), ULONG(l.block.size()), &put);
        LARGE_INTEGER zero{};
        in->Seek(zero, STREAM_SEEK_SET, nullptr);
        COleStreamFile file(in);
        LONG status = 22;
        set->Load(&file, doc->GetSeq(), &status);
        EXPECT_EQ(status, l.status) << l.block.size();
        file.Detach();
        in->Release();
        IParamConnection* kept = nullptr;
        EXPECT_EQ(set->FindConnection(0, &PARAM_TYPE_CONTROLLER, 7, &kept), S_OK);  // built-ins stay
        if (kept) kept->Release();
    }
    stream->Release();
    set->Destroy();
    face->SetTimeServer(nullptr);
    convert->Release();
    face->Release();
    automation->Release();
}

}  // namespace

#include "app/documents/FileProblems.h"

namespace {

std::vector<BYTE> LegacyWords(std::initializer_list<double> words, std::initializer_list<int> floats = {}) {
    std::vector<BYTE> out;
    int i = 0;
    for (double w : words) {
        DWORD bits = 0;
        if (std::find(floats.begin(), floats.end(), i++) != floats.end()) {
            const float f = static_cast<float>(w);
            std::memcpy(&bits, &f, 4);
        } else {
            bits = static_cast<DWORD>(static_cast<LONG>(w));
        }
        for (int b = 0; b < 4; ++b) out.push_back(static_cast<BYTE>(bits >> (8 * b)));
    }
    return out;
}

// Tracks 4 and 5 of a project with their connections in an automation document of the
// registered server, on the project's time.
struct TwoTrackAutomation {
    IUnknown* automation = nullptr;
    fwauto::IAutomationDoc* face = nullptr;
    ITimeConvert* convert = nullptr;
    CTrackConnectionSet* sets[2] = {};
    void Make(CSeq* seq) {
        CTrack* tracks[2] = {CTrack::Create(seq, 4, 0, 0), CTrack::Create(seq, 5, 0, 0)};
        ASSERT_TRUE(tracks[0] && tracks[1]);
        ASSERT_EQ(CreateAutomationServerDoc(&automation), S_OK);
        ASSERT_EQ(automation->QueryInterface(fwauto::IID_IAutomationDoc, reinterpret_cast<void**>(&face)), S_OK);
        ASSERT_EQ(seq->GetTimeServer()->QueryInterface(IID_ITimeConvert, reinterpret_cast<void**>(&convert)), S_OK);
        ASSERT_EQ(face->SetTimeServer(convert), S_OK);
        for (int i = 0; i < 2; ++i) ASSERT_TRUE(sets[i] = CTrackConnectionSet::Create(tracks[i], automation));
    }
    ~TwoTrackAutomation() {
        for (CTrackConnectionSet* s : sets)
            if (s) s->Destroy();
        if (face) {
            EXPECT_EQ(face->SetTimeServer(nullptr), S_OK);
        }
        if (convert) convert->Release();
        if (face) face->Release();
        if (automation) automation->Release();
    }
};

// A legacy console-group record becomes the automation document's gangs: each gang its mapping
// mode, each member the group of its track's controller with its range over 127; controls with
// nothing to attach or unknown to the table are passed over, and the record goes.
TEST_F(ProjectAudioData, LegacyConsoleGroupsBecomeGangsOfTheTracksControllers) {
    ASSERT_TRUE(automationServer.registered);
    std::unique_ptr<CFenwirthMFCDoc> doc = NewDoc();
    ASSERT_TRUE(doc->InitEmptyProject());
    CSeq* seq = doc->GetSeq();
    TwoTrackAutomation two;
    ASSERT_NO_FATAL_FAILURE(two.Make(seq));
    IUnknown* automation = two.automation;
    CTrackConnectionSet* const* sets = two.sets;
    fwauto::IParamGangs* gangs = nullptr;
    ASSERT_EQ(automation->QueryInterface(fwauto::IID_IParamGangs, reinterpret_cast<void**>(&gangs)), S_OK);
    // A gang lives while it is held.
    IParamGang* created[2] = {};
    for (IParamGang*& g : created) ASSERT_EQ(gangs->Create(nullptr, nullptr, &g), S_OK);
    // The record's gangs are the document's in the order it lists them.
    IParamGang* made[2] = {};
    {
        fwauto::IEnumParamGangs* e = nullptr;
        ASSERT_EQ(gangs->Enum(&e), S_OK);
        ULONG n = 0;
        for (IParamGang*& g : made) ASSERT_EQ(e->Next(1, &g, &n), S_OK);
        e->Release();
    }

    const LONG i4 = seq->TrackIdToIndex(4), i5 = seq->TrackIdToIndex(5);
    // Two gangs and a third the document does not have: gang 1 relative with volume of track 4
    // (0 to 127), pan of track 5 (10 to 100) and control 545 (unknown); gang 2 absolute with
    // control 1100 (nothing to attach) and the volume of track 5 (32 to 64); gang 3 not read.
    std::vector<BYTE> record = LegacyWords({3, 0});
    auto gang = [&](int kind, int members) {
        const auto g = LegacyWords({0, 0, 0, 0, 0, double(kind), double(members)});
        record.insert(record.end(), g.begin(), g.end());
    };
    auto member = [&](int code, LONG index, int stripKind, double low, double high) {
        const auto m = LegacyWords({double(code), double(index), double(stripKind), low, high}, {3, 4});
        record.insert(record.end(), m.begin(), m.end());
    };
    gang(1, 3);
    member(541, i4, 0, 0, 127);
    member(543, i5, 0, 10, 100);
    member(545, i4, 0, 0, 1);
    gang(0, 2);
    member(1100, i4, 0, 0, 1);
    member(541, i5, 0, 32, 64);
    gang(2, 1);
    member(541, i4, 0, 1, 2);
    CSeqBag* bag = CSeqBag::Create();
    bag->SetName(u"Console View Groups");
    bag->SetData(record.data(), static_cast<DWORD>(record.size()));
    ASSERT_TRUE(seq->GetBagSet()->Add(bag));

    ASSERT_EQ(ImportConsoleViewGroups(seq, automation), S_OK);
    CSeqBag* left = nullptr;
    EXPECT_FALSE(seq->GetBagSet()->Find(u"Console View Groups", &left));
    EXPECT_EQ(ImportConsoleViewGroups(seq, automation), S_FALSE);

    // Each gang's groups, as (controller, mapped min, mapped max).
    auto members = [&](IParamGang* g) {
        std::vector<std::tuple<DWORD, LONG, double, double>> out;
        fwauto::IEnumParamConnectionGroups* e = nullptr;
        if (g->EnumParamConnectionGroups(&e) != S_OK || !e) return out;
        IParamConnectionGroup* group = nullptr;
        ULONG n = 0;
        while (e->Next(1, &group, &n) == S_OK && n == 1) {
            double lo = -1, hi = -1;
            group->GetMappedMin(&lo);
            group->GetMappedMax(&hi);
            for (LONG list = 0; list < 2; ++list) {
                for (DWORD cc : {7u, 10u}) {
                    IParamConnection* c = nullptr;
                    IParamConnectionGroup* owner = nullptr;
                    if (sets[list]->FindConnection(0, &PARAM_TYPE_CONTROLLER, cc, &c) == S_OK && c) {
                        c->GetConnectionGroup(&owner);
                        if (owner == group) out.emplace_back(cc, list == 0 ? 4 : 5, lo, hi);
                        if (owner) owner->Release();
                        c->Release();
                    }
                }
            }
            group->Release();
        }
        e->Release();
        std::sort(out.begin(), out.end());
        return out;
    };
    using M = std::tuple<DWORD, LONG, double, double>;
    EXPECT_EQ(members(made[0]), (std::vector<M>{{7, 4, 0.0, 1.0}, {10, 5, 10.0 / 127, 100.0 / 127}}));
    EXPECT_EQ(members(made[1]), (std::vector<M>{{7, 5, 32.0 / 127, 64.0 / 127}}));
    fwauto::GANG_MAPPINGMODE mode[2] = {};
    made[0]->GetMappingMode(&mode[0]);
    made[1]->GetMappingMode(&mode[1]);
    EXPECT_EQ(mode[0], fwauto::GANG_MAPPINGMODE_RELATIVE);
    EXPECT_EQ(mode[1], fwauto::GANG_MAPPINGMODE_ABSOLUTE);

    // The table's answers without a group to attach.
    fwauto::IParamConnectionGroups* groups = nullptr;
    ASSERT_EQ(automation->QueryInterface(fwauto::IID_IParamConnectionGroups, reinterpret_cast<void**>(&groups)), S_OK);
    const struct {
        LONG code, kind;
        HRESULT result;
    } table[] = {{541, 0, S_OK},   {1100, 1, S_FALSE}, {542, 4, S_FALSE}, {545, 0, E_UNEXPECTED},
                 {541, 5, E_FAIL}, {700, 2, S_FALSE},  {503, 0, E_UNEXPECTED}};
    for (const auto& t : table) {
        IParamConnectionGroup* g = nullptr;
        EXPECT_EQ(FindLegacyControlGroup(t.code, t.kind, 4, groups, &g), t.result) << t.code << " kind " << t.kind;
        EXPECT_EQ(g != nullptr, t.result == S_OK) << t.code;
        if (g) g->Release();
    }
    EXPECT_EQ(FindLegacyControlGroup(541, 0, 4, nullptr, nullptr), E_INVALIDARG);
    groups->Release();

    for (IParamGang* g : made) g->Release();
    for (IParamGang* g : created) g->Release();
    gangs->Release();
}

// A value pushed to a track's controller groups reaches every group of that track (any controller
// number) and no other track's; the first group's value and offset read back; a container with no
// group leaves the outputs as they were.
TEST_F(ProjectAudioData, ParameterValuesGoToEveryGroupOfTheirContainer) {
    ASSERT_TRUE(automationServer.registered);
    std::unique_ptr<CFenwirthMFCDoc> doc = NewDoc();
    ASSERT_TRUE(doc->InitEmptyProject());
    CSeq* seq = doc->GetSeq();
    TwoTrackAutomation two;
    ASSERT_NO_FATAL_FAILURE(two.Make(seq));
    IUnknown* automation = two.automation;
    CTrackConnectionSet* const* sets = two.sets;
    fwauto::IParamConnectionGroups* groups = nullptr;
    ASSERT_EQ(automation->QueryInterface(fwauto::IID_IParamConnectionGroups, reinterpret_cast<void**>(&groups)), S_OK);

    // The value each controller's group holds, read through the track's own connection.
    auto groupValue = [&](int set, DWORD cc) {
        double v = -1.0;
        IParamConnection* c = nullptr;
        IParamConnectionGroup* g = nullptr;
        if (sets[set]->FindConnection(0, &PARAM_TYPE_CONTROLLER, cc, &c) == S_OK && c && c->GetConnectionGroup(&g) == S_OK &&
            g)
            g->GetValue(&v);
        if (g) g->Release();
        if (c) c->Release();
        return v;
    };
    const double before = groupValue(1, 7), panBefore = groupValue(1, 10);
    ASSERT_NE(before, 0.25);
    ASSERT_NE(panBefore, 0.25);
    EXPECT_EQ(NotifyParamGroups(groups, &CONTAINER_TRACK, &PARAM_TYPE_CONTROLLER, 0.25, 4), S_OK);
    EXPECT_EQ(groupValue(0, 7), 0.25);
    EXPECT_EQ(groupValue(0, 10), 0.25);
    EXPECT_EQ(groupValue(1, 7), before);
    EXPECT_EQ(groupValue(1, 10), panBefore);

    double value = -1.0, offset = -1.0;
    EXPECT_EQ(GetParamGroupValue(groups, &CONTAINER_TRACK, 4, &PARAM_TYPE_CONTROLLER, &value, &offset), S_OK);
    EXPECT_EQ(value, 0.25);
    EXPECT_GE(offset, 0.0);
    value = -1.0;
    EXPECT_EQ(GetParamGroupValue(groups, &CONTAINER_TRACK, 5, &PARAM_TYPE_CONTROLLER, &value, nullptr), S_OK);
    EXPECT_EQ(value, before);
    // No group of track 9: the outputs stay.
    value = offset = -7.0;
    EXPECT_TRUE(SUCCEEDED(GetParamGroupValue(groups, &CONTAINER_TRACK, 9, &PARAM_TYPE_CONTROLLER, &value, &offset)));
    EXPECT_EQ(value, -7.0);
    EXPECT_EQ(offset, -7.0);
    EXPECT_EQ(NotifyParamGroups(groups, &CONTAINER_TRACK, &PARAM_TYPE_CONTROLLER, 0.5, 9), S_OK);
    EXPECT_EQ(groupValue(1, 7), before);

    EXPECT_EQ(NotifyParamGroups(nullptr, &CONTAINER_TRACK, &PARAM_TYPE_CONTROLLER, 0.5, 4), E_INVALIDARG);
    EXPECT_EQ(NotifyParamGroups(groups, nullptr, &PARAM_TYPE_CONTROLLER, 0.5, 4), E_INVALIDARG);
    EXPECT_EQ(NotifyParamGroups(groups, &CONTAINER_TRACK, nullptr, 0.5, 4), E_INVALIDARG);
    EXPECT_EQ(GetParamGroupValue(groups, nullptr, 4, &PARAM_TYPE_CONTROLLER, &value, nullptr), E_INVALIDARG);
    EXPECT_EQ(SendEnvelopeValueAtNow(nullptr), S_FALSE);

    groups->Release();
}


// A legacy song whose audio document chunk is the clips' audio data for one take and whose
// headered stream holds that take's audio event record, both as the program's own clips write
// them: opened by the program, the song's clip plays sox's samples.
TEST_F(ProjectAudioData, ALegacySongsAudioRecordPlaysTheFileItsAudioDocumentNames) {
    TALVO_REQUIRE_COMMAND("sox");
    const std::string wav = dir.file("take.wav"), raw = dir.file("take.raw");
    ASSERT_TRUE(talvotest::CheckPasses("sox -n -r 44100 -b 16 -c 2 '" + wav + "' synth 0.1 sine 440 sine 660"));
    ASSERT_TRUE(talvotest::CheckPasses("sox '" + wav + "' -t raw '" + raw + "'"));
    const Bytes samples = ReadAll(raw);
    ASSERT_EQ(samples.size(), 4410u * 4);

    Bytes chunk, record;
    {
        std::unique_ptr<CFenwirthMFCDoc> doc = NewDoc();
        ASSERT_TRUE(doc->InitEmptyProject());
        // The audio data and the record out of one set of clips, as a project writes them.
        CClipComposition clips(*audio->FileRefs(), nullptr);
        std::unique_ptr<CAudEvent> own(clips.Events().CreateAudEvent());
        ASSERT_TRUE(own);
        ASSERT_TRUE(clips.Events().FindFileRefByName(own.get(), EngineDocument(*doc), TalvoWidePath(wav).c_str()));
        IStream* stream = nullptr;
        ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &stream), S_OK);
        CAudEvent* list[] = {own.get()};
        ASSERT_EQ(clips.SaveClipData(stream, list, 1), S_OK);
        STATSTG data{};
        stream->Stat(&data, STATFLAG_NONAME);
        chunk.resize(size_t(data.cbSize.QuadPart));
        LARGE_INTEGER start{};
        stream->Seek(start, STREAM_SEEK_SET, nullptr);
        ULONG read = 0;
        stream->Read(chunk.data(), ULONG(chunk.size()), &read);
        stream->Release();
        ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &stream), S_OK);
        ASSERT_TRUE(own->Save(stream));
        STATSTG stat{};
        stream->Stat(&stat, STATFLAG_NONAME);
        record.resize(size_t(stat.cbSize.QuadPart));
        LARGE_INTEGER zero{};
        stream->Seek(zero, STREAM_SEEK_SET, nullptr);
        ULONG got = 0;
        stream->Read(record.data(), ULONG(record.size()), &got);
        stream->Release();
    }
    auto hex = [](const Bytes& b) {
        static const char* digits = "0123456789ABCDEF";
        std::string out;
        for (BYTE v : b) out += std::string{digits[v >> 4], digits[v & 15]};
        return out;
    };
    // The stream at 480 ticks a quarter, its one record at its origin (480, so 960 at 960).
    const std::string song =
        "magic\nchunk 0x0a u16:480\nchunk 0x21 hex:" + hex(chunk) +
        "\nchunk 0x59 i32:1 u32:1 u32:1 i64:0xFFFF000001E00000 u32:1 i64:0xFFFF000000000000 u32:1 "
        "i64:0xFFFF000007800000 guid:0A0B0C0D-0102-0304-0506-0708090A0B0C u32:0 str:Take u32:7 i32:0 "
        "guid:F35A36A3-276D-11D4-8550-009027DC745A guid:11111111-2222-3333-4444-555555555555 u32:1 u32:0 zeros:16 "
        "n32:1 i64:0xFFFF000001E00000 u8:4 hex:" + hex(record) + "\nend\n";
    const std::string path = dir.file("song.wrk");
    const std::vector<uint8_t> bytes = BuildLegacySong(song).bytes;
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));

    std::unique_ptr<CFenwirthMFCDoc> opened = NewDoc();
    ASSERT_TRUE(opened->OnOpenDocument(TalvoWidePath(path).c_str())) << opened->GetLastFileResult();
    CSeq* seq = opened->GetSeq();
    CTrack* track = nullptr;
    ASSERT_EQ(seq->GetTrack(0, &track), S_OK);
    ASSERT_EQ(track->GetClipCount(), 1);
    CStream* stream = track->GetClipAt(0);
    ASSERT_EQ(stream->GetEventCount(), 1);
    EXPECT_EQ(stream->GetAbsoluteStart().GetFixedTicks(), 960LL * 65536);
    ASSERT_NO_FATAL_FAILURE(ExpectPlays(dynamic_cast<CAudClip*>(stream->GetEventAt(0)->GetAudEvent()), wav, samples));

    // Without the audio document chunk the record names a file the song does not hold: damage.
    const std::string without = song.substr(0, song.find("chunk 0x21")) + song.substr(song.find("\nchunk 0x59") + 1);
    const std::vector<uint8_t> cut = BuildLegacySong(without).bytes;
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(cut.data()), std::streamsize(cut.size()));
    std::unique_ptr<CFenwirthMFCDoc> damaged = NewDoc();
    EXPECT_FALSE(damaged->OnOpenDocument(TalvoWidePath(path).c_str()));
    EXPECT_EQ(damaged->GetLastFileResult(), 4);
    // The song's pre-scan figures outlive its load; the projects of later tests start without them.
    GetLastProjMetrics().Reset();
}

}  // namespace

#include "model/TempoMap.h"
#include "projectfiles/omf/OmfImport.h"
#include "tests/projectfiles/OmfFixtureWriter.h"

namespace {

// What the OMF import tells the application.
struct RecordedNotices final : IOmfImportNotices {
    BOOL Progress(LONG, LONG) override { return TRUE; }
    void Message(DWORD message, const CString& path, const CString& text) override {
        messages.push_back({message, Utf16ToUtf8(path.GetString()) + ": " + Utf16ToUtf8(text.GetString())});
    }
    std::vector<std::pair<DWORD, std::string>> messages;
};

std::string SoxInfo(const std::string& option, const std::string& path) {
    std::string out = talvotest::ToolOutput("soxi " + option + " '" + path + "' 2>/dev/null");
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    return out;
}

// The import run on the document's project, its messages recorded; the status.
LONG ImportInto(CFenwirthMFCDoc& doc, const std::string& path, RecordedNotices* notices,
               COMFMissingFileHandler* missingFiles = nullptr) {
    LONG status = 0;
    COMF import(doc.GetSeq(), &status, nullptr, notices, missingFiles);
    import.ImportFile(TalvoWidePath(path).c_str(), &status);
    return status;
}

LONGLONG SamplesOf(CSeq* seq, const CXTime& t) { return t.GetSamples(nullptr, seq->GetTimeServer()->GetSampleRate()); }

TEST_F(ProjectAudioData, AnOmfMasterMobOpensAsATrackWithOneClipInTheProjectsFormat) {
    TALVO_REQUIRE_COMMAND("soxi");
    // 2 s of stereo 16-bit media at 48000 Hz, in a file named x.omf, opened into a 44100 Hz project.
    auto [mob, media] = omffix::Master(1, "Take1", 48000, 2, 96000, "Gtr");
    const std::string path = dir.file("x.omf");
    ASSERT_TRUE(omffix::Save(path, omffix::Write({mob}, {media})));

    std::unique_ptr<CFenwirthMFCDoc> doc = NewDoc();
    ASSERT_TRUE(doc->OnOpenDocument(TalvoWidePath(path).c_str())) << doc->GetLastFileResult();
    EXPECT_EQ(doc->GetLastFileResult(), 22);
    CSeq* seq = doc->GetSeq();
    ASSERT_EQ(seq->GetTimeServer()->GetSampleRate(), 44100);
    EXPECT_EQ(seq->GetFileType(), 0);  // saved as a native project from now on
    ASSERT_EQ(seq->GetTrackCount(FALSE), 1);
    CTrack* track = nullptr;
    ASSERT_EQ(seq->GetTrack(0, &track), S_OK);
    EXPECT_EQ(CString(track->GetName(TRUE)), CString(u"Gtr"));
    ASSERT_EQ(track->GetClipCount(), 1);
    CStream* clip = track->GetClipAt(0);
    EXPECT_EQ(CString(clip->GetName()), CString(u"Take1"));
    EXPECT_EQ(SamplesOf(seq, clip->GetAbsStart()), 0);
    EXPECT_EQ(SamplesOf(seq, clip->GetLength()), 88200);
    ASSERT_EQ(clip->GetEventCount(), 1);
    CAudClip* audio = dynamic_cast<CAudClip*>(clip->GetEventAt(0)->GetAudEvent());
    ASSERT_NE(audio, nullptr);
    ASSERT_EQ(audio->GetSegmentCount(), 1);
    const std::string wav = TalvoNativePath(audio->GetSegment(0)->fileRef->GetPath());
    // In the project's audio folder, named after the file and the track; what sox reads of it is
    // the project's format.
    CString folder;
    ASSERT_TRUE(seq->GetServices().audioEvents->GetAudioFolder(seq->GetAudioDocument(), &folder));
    EXPECT_TRUE(std::filesystem::equivalent(std::filesystem::path(wav).parent_path(), TalvoNativePath(folder.GetString())))
        << wav;
    EXPECT_EQ(std::filesystem::path(wav).filename().string().rfind("x, Gtr", 0), 0u) << wav;
    EXPECT_EQ(SoxInfo("-c", wav), "2");
    EXPECT_EQ(SoxInfo("-r", wav), "44100");
    EXPECT_EQ(SoxInfo("-b", wav), "16");
    EXPECT_EQ(SoxInfo("-s", wav), "88200");
    // The extracted 48000 Hz file made way for the converted one.
    size_t waves = 0;
    for (const auto& e : std::filesystem::directory_iterator(std::filesystem::path(wav).parent_path()))
        if (e.path().extension() == ".wav") ++waves;
    EXPECT_EQ(waves, 1u);
}

// The sample size a load is given is the one an OMF file's 16-bit media lands in; each load has
// its own, whatever the one before asked for.
TEST_F(ProjectAudioData, AnOmfLoadBringsItsMediaToTheBitDepthTheLoadIsGiven) {
    TALVO_REQUIRE_COMMAND("soxi");
    auto [mob, media] = omffix::Master(1, "Take1", 44100, 1, 4410, "Gtr");
    const std::string path = dir.file("x.omf");
    ASSERT_TRUE(omffix::Save(path, omffix::Write({mob}, {media})));
    for (const LONG bits : {24L, 16L}) {
        SCOPED_TRACE(bits);
        std::unique_ptr<CFenwirthMFCDoc> doc = NewDoc();
        ASSERT_TRUE(doc->InitEmptyProject());
        CSeq* seq = doc->GetSeq();
        CFile file;
        ASSERT_TRUE(file.Open(TalvoWidePath(path).c_str(), CFile::modeRead));
        ProjectReadOptions read;
        read.omfBitDepth = bits;
        EXPECT_EQ(seq->LoadFile(&file, TalvoWidePath(path).c_str(), FALSE, read), 22);
        CTrack* track = nullptr;
        ASSERT_EQ(seq->GetTrack(seq->GetTrackCount(FALSE) - 1, &track), S_OK);
        ASSERT_EQ(track->GetClipCount(), 1);
        CAudClip* audio = dynamic_cast<CAudClip*>(track->GetClipAt(0)->GetEventAt(0)->GetAudEvent());
        ASSERT_NE(audio, nullptr);
        ASSERT_EQ(audio->GetSegmentCount(), 1);
        const std::string wav = TalvoNativePath(audio->GetSegment(0)->fileRef->GetPath());
        EXPECT_EQ(SoxInfo("-b", wav), std::to_string(bits)) << wav;
        EXPECT_EQ(SoxInfo("-s", wav), "4410") << wav;
    }
}

TEST_F(ProjectAudioData, AnOmfCompositionsClipsLandWhereItsSequencesPutThem) {
    TALVO_REQUIRE_COMMAND("sox");
    // At 25/1: Take1 for 50 units, 25 of filler, then Take2 from its 10th unit for 25, with a
    // transition of 20 units cut at 10 before Take1's second use; and a 29.97 drop timecode track.
    std::vector<omffix::Mob> mobs;
    std::vector<omffix::Media> media;
    for (int i = 1; i <= 2; ++i) {
        auto [m, d] = omffix::Master(i, "Take" + std::to_string(i), 44100, 1, 441000);
        mobs.push_back(m);
        media.push_back(d);
    }
    omffix::Mob edit;
    edit.composition = true;
    edit.uid = omffix::MakeUid(900);
    edit.name = "Edit";
    omffix::Track t;
    t.name = "Dialog";
    t.segment = omffix::Sequence({omffix::Clip(mobs[0].uid, 50), omffix::Filler(25), omffix::Clip(mobs[1].uid, 25, 10),
                                  omffix::Transition(20, 10), omffix::Clip(mobs[0].uid, 50, 100)});
    edit.tracks.push_back(t);
    omffix::Track tc;
    tc.label = 2;
    tc.num = 2997;
    tc.den = 100;
    tc.segment = omffix::Sequence({omffix::Timecode(1800, 30, true)}, omffix::kTimecodeData);
    edit.tracks.push_back(tc);
    mobs.insert(mobs.begin(), edit);
    const std::string path = dir.file("edit.omf");
    ASSERT_TRUE(omffix::Save(path, omffix::Write(mobs, media)));

    std::unique_ptr<CFenwirthMFCDoc> doc = NewDoc();
    ASSERT_TRUE(doc->OnOpenDocument(TalvoWidePath(path).c_str())) << doc->GetLastFileResult();
    CSeq* seq = doc->GetSeq();
    ASSERT_EQ(seq->GetTrackCount(FALSE), 1);
    CTrack* track = nullptr;
    ASSERT_EQ(seq->GetTrack(0, &track), S_OK);
    EXPECT_EQ(CString(track->GetName(TRUE)), CString(u"Dialog"));
    ASSERT_EQ(track->GetClipCount(), 3);
    const LONGLONG u = 1764;  // samples a unit at 25/1 in 44100
    struct Want {
        const char16_t* name;
        LONGLONG start, length, mediaStart;
    } want[] = {
        {u"Take1", 0, 50 * u, 0},
        // Ends 10 units early: the transition's cut point.
        {u"Take2", 75 * u, 15 * u, 10 * u},
        // Starts 10 earlier than without the transition, its media 10 later.
        {u"Take1", 90 * u, 40 * u, 110 * u},
    };
    std::set<std::string> files;
    for (LONG i = 0; i < 3; ++i) {
        CStream* clip = track->GetClipAt(i);
        ASSERT_NE(clip, nullptr);
        EXPECT_EQ(CString(clip->GetName()), CString(want[i].name)) << i;
        EXPECT_EQ(SamplesOf(seq, clip->GetAbsStart()), want[i].start) << i;
        EXPECT_EQ(SamplesOf(seq, clip->GetLength()), want[i].length) << i;
        ASSERT_EQ(clip->GetEventCount(), 1);
        // The clip shows its media from the media start on: its window starts that far into the
        // wave, which starts the clip's content.
        EXPECT_EQ(SamplesOf(seq, clip->GetStart()), want[i].mediaStart) << i;
        EXPECT_EQ(SamplesOf(seq, clip->GetEventAt(0)->GetTime(seq->GetTimeServer())), 0) << i;
        auto* audio = dynamic_cast<CAudClip*>(clip->GetEventAt(0)->GetAudEvent());
        ASSERT_TRUE(audio && audio->GetSegmentCount() == 1);
        files.insert(TalvoNativePath(audio->GetSegment(0)->fileRef->GetPath()));
    }
    EXPECT_EQ(files.size(), 2u) << "a media used twice is extracted once";
    // At the project's rate the extracted file is the media as it is: sox reads its PCM back.
    std::set<omffix::Bytes> pcm;
    for (const std::string& wav : files) {
        const std::string raw = wav + ".raw";
        ASSERT_TRUE(talvotest::CheckPasses("sox '" + wav + "' -t raw '" + raw + "'"));
        const Bytes got = ReadAll(raw);
        pcm.insert(omffix::Bytes(got.begin(), got.end()));
        std::filesystem::remove(raw);
    }
    EXPECT_EQ(pcm, (std::set<omffix::Bytes>{media[0].pcm, media[1].pcm}));
    EXPECT_EQ(seq->GetTempoMap()->GetSmpteFormat(), 4);
    EXPECT_EQ(seq->GetTempoMap()->GetSmpteOffset(), 1800);
}

TEST_F(ProjectAudioData, OmfMediaThatCannotBeFoundIsListedInAWarning) {
    auto [gone, goneMedia] = omffix::Master(1, "Gone", 44100, 1, 4410, "A");
    auto [here, hereMedia] = omffix::Master(2, "Here", 44100, 1, 4410, "B");
    goneMedia.embedded = false;
    goneMedia.locators = {{"UNXL", "/elsewhere/gone.wav"}, {"WINL", "D:\\Takes\\gone.wav"}};
    const std::string path = dir.file("two.omf");
    ASSERT_TRUE(omffix::Save(path, omffix::Write({gone, here}, {goneMedia, hereMedia})));
    {
        MessageBoxClearLog();
        std::unique_ptr<CFenwirthMFCDoc> doc = NewDoc();
        ASSERT_TRUE(doc->OnOpenDocument(TalvoWidePath(path).c_str())) << doc->GetLastFileResult();
        // One box, under the import's caption, naming the file and the media it could not find.
        const std::vector<std::string> boxes = ShownBoxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].rfind("OMF Import: ", 0), 0u) << boxes[0];
        EXPECT_NE(boxes[0].find("two.omf"), std::string::npos) << boxes[0];
        EXPECT_NE(boxes[0].find("D:\\Takes\\gone.wav"), std::string::npos) << boxes[0];
        EXPECT_EQ(MessageBoxLog()[0].type, UINT(MB_OK | MB_ICONEXCLAMATION));
        CSeq* seq = doc->GetSeq();
        bool warned = false;
        for (int i = 0; i < seq->GetFileResultCount(); ++i) warned = warned || seq->GetFileResultAt(i) == 11;
        EXPECT_TRUE(warned);
        // The found media still comes in, on the second track.
        ASSERT_EQ(seq->GetTrackCount(FALSE), 2);
        CTrack* track = nullptr;
        ASSERT_EQ(seq->GetTrack(1, &track), S_OK);
        ASSERT_EQ(track->GetClipCount(), 1);
        EXPECT_EQ(CString(track->GetClipAt(0)->GetName()), CString(u"Here"));
    }
    std::unique_ptr<CFenwirthMFCDoc> doc = NewDoc();
    ASSERT_TRUE(doc->InitEmptyProject());
    RecordedNotices notices;
    const LONG status = ImportInto(*doc, path, &notices);
    EXPECT_EQ(status, 11);
    ASSERT_EQ(notices.messages.size(), 1u);
    EXPECT_EQ(notices.messages[0].first, kOmfMessageFailed);
    EXPECT_NE(notices.messages[0].second.find("D:\\Takes\\gone.wav"), std::string::npos) << notices.messages[0].second;

    // Given a handler, the import asks it for the media by its Windows locator and reads the
    // media from the file it names: both tracks come in and nothing is missing.
    goneMedia.embedded = true;
    goneMedia.locators.clear();
    const std::string other = dir.file("takes.omf");
    ASSERT_TRUE(omffix::Save(other, omffix::Write({}, {goneMedia})));
    struct Finder final : COMFMissingFileHandler {
        std::string answer;
        std::vector<std::string> asked;
        LONG AskForFile(const CString& fileName, LONG*, BOOL, CString* found) override {
            asked.push_back(Utf16ToUtf8(fileName.GetString()));
            *found = TalvoWidePath(answer).c_str();
            return 0;
        }
    } finder;
    finder.answer = other;
    std::unique_ptr<CFenwirthMFCDoc> found = NewDoc();
    ASSERT_TRUE(found->InitEmptyProject());
    RecordedNotices quiet;
    EXPECT_EQ(ImportInto(*found, path, &quiet, &finder), 22);
    EXPECT_EQ(finder.asked, (std::vector<std::string>{"D:\\Takes\\gone.wav"}));
    EXPECT_TRUE(quiet.messages.empty()) << quiet.messages[0].second;
    ASSERT_EQ(found->GetSeq()->GetTrackCount(FALSE), 2);
    CTrack* first = nullptr;
    ASSERT_EQ(found->GetSeq()->GetTrack(0, &first), S_OK);
    ASSERT_EQ(first->GetClipCount(), 1);
    EXPECT_EQ(CString(first->GetClipAt(0)->GetName()), CString(u"Gone"));
}

TEST_F(ProjectAudioData, ARealOmfFileFailsToOpenAsAToolkitErrorSayingWhy) {
    // Bytes of another layout that end in the interchange container's trailer.
    omffix::Bytes real(2048, 0x33);
    const omffix::Bytes trailer = omffix::Trailer();
    real.insert(real.end(), trailer.begin(), trailer.end());
    const std::string path = dir.file("session.omf");
    ASSERT_TRUE(omffix::Save(path, real));
    {
        MessageBoxClearLog();
        std::unique_ptr<CFenwirthMFCDoc> doc = NewDoc();
        EXPECT_FALSE(doc->OnOpenDocument(TalvoWidePath(path).c_str()));
        EXPECT_EQ(doc->GetLastFileResult(), 4);
        // The toolkit's text reaches the user; the open's own failure box may follow it.
        const std::vector<std::string> boxes = ShownBoxes();
        ASSERT_FALSE(boxes.empty());
        EXPECT_EQ(boxes[0].rfind("OMF Import: ", 0), 0u) << boxes[0];
        EXPECT_NE(boxes[0].find("only the fixture form"), std::string::npos) << boxes[0];
    }
    std::unique_ptr<CFenwirthMFCDoc> doc = NewDoc();
    ASSERT_TRUE(doc->InitEmptyProject());
    RecordedNotices notices;
    const LONG status = ImportInto(*doc, path, &notices);
    EXPECT_EQ(status, 4);
    ASSERT_EQ(notices.messages.size(), 1u);
    EXPECT_EQ(notices.messages[0].first, DWORD(0xC000010F));
    EXPECT_NE(notices.messages[0].second.find("only the fixture form"), std::string::npos) << notices.messages[0].second;
    EXPECT_EQ(doc->GetSeq()->GetTrackCount(FALSE), 0);
    // An empty path is status 3.
    LONG empty = 0;
    COMF(doc->GetSeq(), &empty).ImportFile(u"", &empty);
    EXPECT_EQ(empty, 3);
}

TEST_F(ProjectAudioData, NamesFromAnOmfFileStayInsideTheAudioFolder) {
    // Track and mob names that would climb out of the folder or name a path.
    auto [mob, media] = omffix::Master(1, "../../../mob", 44100, 1, 441, "../../outside/x:y");
    omffix::Bytes file = omffix::Write({mob}, {media});
    const std::string path = dir.file("names.omf");
    ASSERT_TRUE(omffix::Save(path, file));
    {
        std::unique_ptr<CFenwirthMFCDoc> doc = NewDoc();
        ASSERT_TRUE(doc->OnOpenDocument(TalvoWidePath(path).c_str())) << doc->GetLastFileResult();
        CSeq* seq = doc->GetSeq();
        CTrack* track = nullptr;
        ASSERT_EQ(seq->GetTrack(0, &track), S_OK);
        ASSERT_EQ(track->GetClipCount(), 1);
        auto* audio = dynamic_cast<CAudClip*>(track->GetClipAt(0)->GetEventAt(0)->GetAudEvent());
        ASSERT_NE(audio, nullptr);
        const std::filesystem::path wav = TalvoNativePath(audio->GetSegment(0)->fileRef->GetPath());
        CString folder;
        ASSERT_TRUE(seq->GetServices().audioEvents->GetAudioFolder(seq->GetAudioDocument(), &folder));
        EXPECT_TRUE(std::filesystem::equivalent(wav.parent_path(), TalvoNativePath(folder.GetString()))) << wav;
        EXPECT_EQ(wav.filename().string().find('/'), std::string::npos);
        EXPECT_FALSE(std::filesystem::exists(dir.file("outside")));
    }
    // A folder so deep that the file's path passes 260 characters: refused, nothing written.
    std::string deep = dir.file("deep");
    while (deep.size() < 250) deep += "/folder";
    ASSERT_TRUE(std::filesystem::create_directories(deep));
    std::unique_ptr<CFenwirthMFCDoc> doc = NewDoc();
    ASSERT_TRUE(doc->InitEmptyProject());
    EngineDocument(*doc)->SetDataFolder(TalvoWidePath(deep).c_str());
    RecordedNotices notices;
    EXPECT_EQ(ImportInto(*doc, path, &notices), 4);
    ASSERT_EQ(notices.messages.size(), 1u);
    EXPECT_EQ(notices.messages[0].first, kOmfMessageWriteFailed);
    EXPECT_TRUE(std::filesystem::is_empty(deep));
}

}  // namespace
