// The OMF export of a project with audio tracks, opened again through the program's OMF import
// (File > Open of the file, the unpack dialog's defaults): the same tracks, clips, times and
// audio, the audio checked against what sox cuts from the source files; archived tracks left out
// when asked. The export dialog's choices, their coupling and what it keeps in "ImportExport".
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/AppRegKey.h"
#include "app/FenwirthApp.h"
#include "app/OmfExportDlg.h"
#include "app/StartupTrace.h"
#include "app/documents/OmfExport.h"
#include "audio/clips/AudClip.h"
#include "model/Event.h"
#include "model/SeqEngineObjects.h"
#include "model/engine/ProjectServices.h"
#include "model/engine/TopologyManager.h"
#include "model/Stream.h"
#include "model/Track.h"
#include "model/XTime.h"
#include "foundation/TimeConvert.h"
#include "model/Seq.h"
#include "platform/user/Controls.h"
#include "platform/user/Input.h"
#include "platform/user/Window.h"
#include "platform/user/WindowMessages.h"
#include "platform/win/Text.h"
#include "tests/app_audio/ProgramWorkFolder.h"
#include "tests/app_audio/ProjectAudioDataFixture.h"
#include "tests/support/CommonDialogScript.h"
#include "tests/support/RequireTool.h"
#include "tests/support/RunTool.h"

namespace {

using audiodata::Bytes;
using audiodata::ReadAll;

// Builds projects whose audio clips are known to the sample, exports them to OMF, opens the file
// in a second document and compares what comes back. The PlacedClip lists do both jobs: AddTrack
// builds the tracks from them, and the checks read them again as the expected result. Plays takes
// a reopened clip's place and audio, Source cuts the same stretch from the original file, and the
// two byte strings must be equal. The last part runs the export dialog under a script, clicks its
// controls while they are up, and then looks at its fields and at the stored choices.
struct PlacedClip {
    const char* wav;     // in the test's folder
    LONGLONG position;   // where the clip starts playing, in samples
    LONGLONG mediaStart; // the first frame of the file it plays
    LONGLONG length;
};

class OmfExport : public audiodata::ProgramWorkFolder {
protected:
    // The tool is asked for before the work folder is set up, since the sources and both sides of
    // the audio comparison come from sox. Each source is one second at 44100 Hz, so a clip may use
    // frames 0 to 44099: the latest one read here ends at 10000 + 8000 = 18000, apart from the
    // clip that plays the whole of low.wav.
    void SetUp() override {
        TALVO_REQUIRE_TOOL(talvotest::CheckPasses("sox --version"), "sox");
        ASSERT_NO_FATAL_FAILURE(ProgramWorkFolder::SetUp());
        ASSERT_TRUE(talvotest::CheckPasses("sox -n -r 44100 -b 16 -c 1 '" + dir.file("low.wav") + "' synth 1 sine 220"));
        // Two channels with a different tone in each, so channels that are swapped, mixed or
        // dropped on the way give other bytes than the source.
        ASSERT_TRUE(talvotest::CheckPasses("sox -n -r 44100 -b 16 -c 2 '" + dir.file("high.wav") +
                                           "' synth 1 sine 880 sine 1320"));
    }

    static CXTime Samples(CSeq* project, LONGLONG n) {
        CXTime t;
        // InitSeconds gives the time its time server; SetSamples then replaces the zero with the
        // count, read at the project's sample rate. The cast narrows n to 32 bits, which at 44100
        // Hz is enough for about 13.5 hours.
        t.InitSeconds(project->GetTimeServer(), 0.0);
        t.SetSamples(LONG(n), project->GetTimeServer()->GetSampleRate());
        return t;
    }

    // A new audio track with the clips, each placed as the OMF import places its clips.
    void AddTrack(CFenwirthMFCDoc& doc, const char16_t* name, const std::vector<PlacedClip>& clips, bool archived = false) {
        CSeq* project = doc.GetSeq();
        IProjectEngineObjects* engine = project->GetServices().engineObjects;
        // A project without engine objects gives a null topology here instead of a call through a
        // null pointer, and the next assertion ends the helper.
        ITopologyManager* topology = engine ? engine->GetTopologyManager(project->GetAudioDocument()) : nullptr;
        ASSERT_NE(topology, nullptr);
        LONG id = -1;
        // The id has to come from the topology first: the track is created with it, and the same
        // id then connects the track to the default output.
        ASSERT_EQ(topology->AllocateTrackId(&id, TRUE), S_OK);
        CTrack* track = CTrack::Create(project, id, -1, 0);
        ASSERT_NE(track, nullptr);
        track->SetOutput(-1);
        (void)topology->ConnectTrackToDefaultOutput(id);
        track->SetName(name);
        if (archived) track->GetStrip().SetArchived(TRUE);
        IAudEventServices* events = project->GetServices().audioEvents;
        for (const PlacedClip& c : clips) {
            // One event object for each clip, owned by this pointer until the end of the pass, so
            // it outlives InitAsAudio and AppendEvent, which work from it.
            std::unique_ptr<CAudEvent> made(events->CreateAudEvent());
            ASSERT_TRUE(events->FindFileRefByName(made.get(), EngineDocument(doc), TalvoWidePath(dir.file(c.wav)).c_str()));
            CStream* stream = CStream::Create(track, 4, 0);
            ASSERT_NE(stream, nullptr);
            CEvent wave;
            ASSERT_TRUE(wave.InitAsAudio(made.get()));
            // The event goes where frame 0 of the file would sound, and the stream's start and
            // length then cut out the part that is heard. For the second Bass clip that is 66150 -
            // 10000 = 56150: frame 10000 falls on sample 66150 and 8000 frames play, up to 74150.
            // A position smaller than mediaStart would put the event before time zero.
            wave.SetSampleTime(project->GetTimeServer(), c.position - c.mediaStart);
            ASSERT_TRUE(stream->AppendEvent(wave));
            stream->SetStart(Samples(project, c.mediaStart));
            stream->SetLength(Samples(project, c.length), 0);
        }
    }

    // What a clip plays: its place, the part of its file and that audio as sox reads it.
    struct Played {
        // The zeros and the empty audio are what Plays returns for an event that holds no audio
        // clip, so the caller's comparisons fail as well instead of reading garbage.
        LONGLONG position = 0, length = 0;
        Bytes audio;
    };
    Played Plays(CStream* stream) {
        Played p;
        CEvent event;
        stream->GetAbsoluteEvent(&event, 0);
        CAudClip* clip = dynamic_cast<CAudClip*>(event.GetAudEvent());
        EXPECT_NE(clip, nullptr);
        if (!clip) return p;
        ITimeConvert* conv = stream->GetAbsoluteStart().PeekConverter();
        const LONGLONG eventStart = event.GetTime(conv).GetSamples();
        // What sounds is the overlap of the stream's window and the event: the later of the two
        // starts, up to the earlier of the two ends. An event of 44100 frames at 56150 ends at
        // 100250; under a window from 66150 to 74150 it gives position 66150 and length 8000.
        p.position = std::max<LONGLONG>(stream->GetAbsStart().GetSamples(), eventStart);
        p.length = std::min<LONGLONG>(stream->GetAbsEnd().GetSamples(), eventStart + clip->GetLength()) - p.position;
        // The cut below reads segment 0 alone, so a clip made of several segments would be
        // compared against the wrong audio.
        EXPECT_EQ(clip->GetSegmentCount(), 1);
        const std::string wav = TalvoNativePath(clip->GetSegmentFilePath(0));
        const std::string raw = dir.file("played.raw");
        // The clip's file cut by sox where the clip plays it.
        const LONGLONG first = p.position - eventStart + clip->GetSegmentFileStart(0);
        // The "s" suffix makes sox count in samples, the first number being the start and the
        // second the length. Raw output has no header, so the bytes read back are sample data and
        // nothing else. The file is overwritten by each call and is therefore read at once.
        EXPECT_TRUE(talvotest::CheckPasses("sox '" + wav + "' -t raw '" + raw + "' trim " + std::to_string(first) + "s " +
                                           std::to_string(p.length) + "s"));
        p.audio = ReadAll(raw);
        return p;
    }
    // Takes the same route through sox as Plays, so the two results differ only when the audio
    // does. It writes to a file name of its own, which keeps it apart from the played cut.
    Bytes Source(const char* wav, LONGLONG first, LONGLONG length) {
        const std::string raw = dir.file("source.raw");
        EXPECT_TRUE(talvotest::CheckPasses("sox '" + dir.file(wav) + "' -t raw '" + raw + "' trim " + std::to_string(first) +
                                           "s " + std::to_string(length) + "s"));
        return ReadAll(raw);
    }

    std::unique_ptr<CFenwirthMFCDoc> Reopen(const std::string& omf) {
        std::unique_ptr<CFenwirthMFCDoc> doc = NewDoc();
        // Must come before the open, which would otherwise put up the unpack dialog with no script
        // there to answer it.
        doc->SetShowUnpackDialogs(FALSE);
        // A plain expectation, as a function that returns a value can't use the asserting kind.
        // The document is handed back after a failed open too, and callers must reckon with a
        // project that is missing or empty.
        EXPECT_TRUE(doc->OnOpenDocument(TalvoWidePath(omf).c_str())) << doc->GetLastFileResult();
        return doc;
    }
};

TEST_F(OmfExport, TwoAudioTracksComeBackThroughTheImportWithTheSameClipsTimesAndAudio) {
    const std::vector<PlacedClip> low = {{"low.wav", 0, 0, 44100}, {"low.wav", 66150, 10000, 8000}};
    const std::vector<PlacedClip> high = {{"high.wav", 22050, 1000, 5000}};
    // Two passes over the same clips: audio packed in the OMF with tracks not split, then audio
    // beside it with tracks split. These are the pairs the dialog's coupling leads to.
    for (const BOOL packaged : {TRUE, FALSE}) {
        SCOPED_TRACE(packaged ? "packaged" : "beside");
        const std::string omf = dir.file(packaged ? "Packed.omf" : "Beside.omf");
        {
            // The exported document lives in a block of its own and is gone before the file is
            // opened, so the result can come only from what was written.
            std::unique_ptr<CFenwirthMFCDoc> doc = NewDoc();
            ASSERT_TRUE(doc->InitEmptyProject());
            // An assertion inside AddTrack leaves AddTrack alone; the wrapper makes the test stop
            // as well, instead of exporting a half-built track.
            ASSERT_NO_FATAL_FAILURE(AddTrack(*doc, u"Bass", low));
            ASSERT_NO_FATAL_FAILURE(AddTrack(*doc, u"Lead", high));
            OmfExportChoices choices;
            choices.packagedAudio = packaged;
            choices.splitTracks = !packaged;
            ASSERT_EQ(ExportProjectToOmf(doc->GetSeq(), TalvoWidePath(omf).c_str(), choices), kOmfWriteOk);
        }
        std::unique_ptr<CFenwirthMFCDoc> doc = Reopen(omf);
        CSeq* project = doc->GetSeq();
        ASSERT_NE(project, nullptr);
        const struct {
            const char16_t* name;
            const std::vector<PlacedClip>* clips;
        } tracks[] = {{u"Bass", &low}, {u"Lead", &high}};
        for (LONG t = 0; t < 2; ++t) {
            SCOPED_TRACE(t);
            CTrack* track = nullptr;
            ASSERT_EQ(project->GetTrack(t, &track), S_OK);
            ASSERT_NE(track, nullptr);
            EXPECT_EQ(CString(track->GetName(TRUE)), CString(tracks[t].name));
            const std::vector<PlacedClip>& want = *tracks[t].clips;
            ASSERT_EQ(track->GetClipCount(), LONG(want.size()));
            for (size_t c = 0; c < want.size(); ++c) {
                SCOPED_TRACE(c);
                const Played p = Plays(track->GetClipAt(LONG(c)));
                EXPECT_EQ(p.position, want[c].position);
                EXPECT_EQ(p.length, want[c].length);
                // Sample for sample: the part of the source file the clip played.
                const Bytes source = Source(want[c].wav, want[c].mediaStart, want[c].length);
                // The sizes are compared first for a readable failure: 8000 mono 16-bit frames are
                // 16000 bytes, 5000 stereo ones 20000. The contents go through a plain truth
                // check, which keeps thousands of bytes out of the message.
                EXPECT_EQ(p.audio.size(), source.size());
                EXPECT_TRUE(p.audio == source);
            }
        }
        // Nothing may come back beyond the two tracks. A third one is accepted if it holds no
        // clips, so the check does not depend on whether the import leaves an empty track.
        CTrack* extra = nullptr;
        EXPECT_TRUE(FAILED(project->GetTrack(2, &extra)) || !extra || extra->GetClipCount() == 0);
    }
}

TEST_F(OmfExport, ArchivedTracksAreLeftOutWhenAsked) {
    const std::string omf = dir.file("Mix.omf");
    // Both passes write the same path, so the second export also has to replace the file of the
    // first. The archived track stands in the middle, which makes the list of names show that the
    // order of its neighbours is kept as well.
    for (const BOOL ignore : {TRUE, FALSE}) {
        SCOPED_TRACE(ignore ? "left out" : "kept");
        {
            std::unique_ptr<CFenwirthMFCDoc> doc = NewDoc();
            ASSERT_TRUE(doc->InitEmptyProject());
            ASSERT_NO_FATAL_FAILURE(AddTrack(*doc, u"Bass", {{"low.wav", 0, 0, 1000}}));
            ASSERT_NO_FATAL_FAILURE(AddTrack(*doc, u"Old", {{"high.wav", 500, 0, 2000}}, true));
            ASSERT_NO_FATAL_FAILURE(AddTrack(*doc, u"Lead", {{"high.wav", 3000, 0, 3000}}));
            OmfExportChoices choices;
            choices.ignoreArchived = ignore;
            ASSERT_EQ(ExportProjectToOmf(doc->GetSeq(), TalvoWidePath(omf).c_str(), choices), kOmfWriteOk);
        }
        std::unique_ptr<CFenwirthMFCDoc> doc = Reopen(omf);
        std::vector<CString> names;
        for (LONG t = 0; t < doc->GetSeq()->GetTrackCount(FALSE); ++t) {
            CTrack* track = nullptr;
            // Tracks without clips are passed over; the test asks which audio was exported, not
            // how many tracks the import makes.
            if (SUCCEEDED(doc->GetSeq()->GetTrack(t, &track)) && track && track->GetClipCount() > 0)
                names.push_back(track->GetName(TRUE));
        }
        const std::vector<CString> want = ignore ? std::vector<CString>{u"Bass", u"Lead"}
                                                 : std::vector<CString>{u"Bass", u"Old", u"Lead"};
        EXPECT_EQ(names, want);
    }
}

// The dialog run as the system dialog runs it here: scripted with the name the user types, the
// clicks of a test made while its controls are up.
class ClickedOmfExportDlg : public COMFExportDlg {
public:
    using COMFExportDlg::COMFExportDlg;
    // Called once the base class has finished its own set-up, with the window that holds the added
    // controls. It must be assigned before DoModal; left empty, it is skipped.
    std::function<void(HWND child)> whileUp;

protected:
    void OnInitDone() override {
        COMFExportDlg::OnInitDone();
        if (whileUp) whileUp(m_hWnd);
    }
};

// ShownIn fills this by position, so the order of the fields must match its list. Both buttons of
// each pair are kept, so a pair with both or neither checked would show.
struct Shown {
    bool packaged, beside, split, wave, other, archived, loops;
    DWORD filter;
};

bool Checked(HWND child, int id) { return SendMessageW(GetDlgItem(child, id), BM_GETCHECK, 0, 0) == BST_CHECKED; }
// As the button takes a click: the automatic button changes its state, then tells its parent.
void Click(HWND child, int id) { SendMessageW(GetDlgItem(child, id), BM_CLICK, 0, 0); }
Shown ShownIn(HWND child, const COMFExportDlg& dialog) {
    return {Checked(child, kOmfPackaged), Checked(child, kOmfNotPackaged), Checked(child, kOmfSplitTracks),
            Checked(child, kOmfWave),     Checked(child, kOmfNotWave),     Checked(child, kOmfIncludeArchived),
            Checked(child, kOmfSeparateLoops), dialog.m_ofn.nFilterIndex};
}
void ChooseFilter(HWND child, int index) {
    HWND frame = GetParent(child);
    HWND types = GetDlgItem(frame, 0x0470);
    // Filter indexes count from 1 and combo box entries from 0, so index 1 selects entry 0.
    // Setting the selection by message sends no notification, so the change has to be reported to
    // the parent by hand.
    SendMessageW(types, CB_SETCURSEL, WPARAM(index - 1), 0);
    SendMessageW(frame, WM_COMMAND, MAKEWPARAM(0x0470, CBN_SELCHANGE), reinterpret_cast<LPARAM>(types));
}

using OmfExportDialog = OmfExport;

// With nothing stored: version 2, packaged Wave audio, archived tracks left out. Choosing audio
// beside the file checks split tracks; unchecking split tracks packages the audio again. What OK
// took is stored and shown next time, "Ignored Archived" the inverse of its box; Cancel stores
// nothing.
TEST_F(OmfExportDialog, TheChoicesStartAtTheirDefaultsAreCoupledAndComeBackNextTime) {
    Shown first{}, second{};
    bool splitAfterBeside = false, packagedAfterUnsplit = false;
    {
        ClickedOmfExportDlg dialog(nullptr);
        dialog.whileUp = [&](HWND c) {
            first = ShownIn(c, dialog);
            Click(c, kOmfNotPackaged);
            splitAfterBeside = Checked(c, kOmfSplitTracks);
            Click(c, kOmfSplitTracks);
            packagedAfterUnsplit = Checked(c, kOmfPackaged) && !Checked(c, kOmfNotPackaged);
            // Then: beside (split with it), other audio, archived tracks kept, loops separate,
            // version 1.
            Click(c, kOmfNotPackaged);
            Click(c, kOmfNotWave);
            Click(c, kOmfIncludeArchived);
            Click(c, kOmfSeparateLoops);
            ChooseFilter(c, 1);
        };
        // The scripted answer has to be in place before DoModal, which takes it.
        CommonDialogScriptPath(CommonDialogKind::Save, TalvoWidePath(dir.file("Mix.omf")));
        ASSERT_EQ(dialog.DoModal(), IDOK);
        EXPECT_EQ(TalvoNativePath(dialog.GetPathName().GetString()), dir.file("Mix.omf"));
        EXPECT_EQ(dialog.omfVersion, 1);
        EXPECT_FALSE(dialog.packagedAudio);
        EXPECT_TRUE(dialog.splitTracks);
        EXPECT_FALSE(dialog.writeWave);
        EXPECT_FALSE(dialog.ignoreArchived);
        EXPECT_TRUE(dialog.separateBeatcells);
    }
    EXPECT_TRUE(first.packaged && !first.beside && !first.split && first.wave && !first.other && !first.archived &&
                !first.loops);
    EXPECT_EQ(first.filter, 2u);
    EXPECT_TRUE(splitAfterBeside);
    EXPECT_TRUE(packagedAfterUnsplit);
    {
        CAppRegKey key(u"ImportExport", FALSE);
        const struct {
            const char16_t* name;
            DWORD value;
        } stored[] = {{u"OMF Version", 1}, {u"Packaged Audio", 0},   {u"Split Tracks", 1},
                      {u"Write Wave", 0},  {u"Ignored Archived", 0}, {u"Separate Beatcells", 1}};
        // 99 is neither 0 nor 1, so a value that was never written fails here instead of passing
        // as a stored 0.
        for (const auto& v : stored) EXPECT_EQ(key.ReadDWord(v.name, 99), v.value) << Utf16ToUtf8(v.name);
    }
    {
        ClickedOmfExportDlg dialog(nullptr);
        dialog.whileUp = [&](HWND c) {
            second = ShownIn(c, dialog);
            // A change made and then cancelled. If Cancel stored it, "Packaged Audio" would read 1
            // at the end of the test instead of the 0 from the first dialog.
            Click(c, kOmfPackaged);
        };
        CommonDialogScriptCancel(CommonDialogKind::Save);
        EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    }
    EXPECT_TRUE(!second.packaged && second.beside && second.split && !second.wave && second.other && second.archived &&
                second.loops);
    EXPECT_EQ(second.filter, 1u);
    CAppRegKey key(u"ImportExport", FALSE);
    EXPECT_EQ(key.ReadDWord(u"Packaged Audio", 99), 0u);
}

}  // namespace
