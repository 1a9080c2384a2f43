// The freeze and thaw commands over a project of the program's own parts, with a renderer that
// puts a sox file on the track where the render would go (or fails when told): a render failing
// part-way leaves clips, flags and freeze state as they were; undo of a freeze whose track has
// left the project fails and steps nothing, so that it works once the track is back; a thaw
// deletes only the clips the freeze rendered, a clip added since stays, and a track never frozen
// is refused.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/AppRegKey.h"
#include "app/documents/AudioFileImport.h"
#include "app/documents/FenwirthDoc.h"
#include "app/documents/TrackFreeze.h"
#include "commands/UndoHistory.h"
#include "commands/edit/TrackKill.h"
#include "commands/selection/TrkEvtSelection.h"
#include "commands/undo/UndoComposite.h"
#include "model/Seq.h"
#include "model/Strip.h"
#include "model/engine/AudTrack.h"
#include "model/Stream.h"
#include "model/Track.h"
#include "model/XTime.h"
#include "platform/win/NativePath.h"
#include "tests/app_audio/ModelSession.h"
#include "tests/app_audio/ProgramProjectTest.h"
#include "tests/support/RequireTool.h"
#include "tests/support/RunTool.h"

namespace {

struct Render {
    LONGLONG from, thru;
    LONG channels;
};

// The "render": the prepared file as a clip on the track at from, through the import the real
// renderer uses; the call numbered failAt fails instead.
class FileRenderer final : public IFreezeRenderer {
public:
    FileRenderer(CFenwirthMFCDoc* doc, std::string file) : m_doc(doc), m_file(std::move(file)) {}
    HRESULT RenderTrackRange(CTrack* track, LONGLONG from, LONGLONG thru, LONG channels, BOOL, CUndoComposite* group,
                             CStream** made) override {
        calls.push_back({from, thru, channels});
        *made = nullptr;
        if (int(calls.size()) == failAt) return E_ABORT;
        const LONG before = track->GetClipCount();
        LONG index = track->GetIndex();
        CXTime at(m_doc->GetSeq()->GetTimeServer(), from);
        if (!ImportAudioFile(group, m_doc->GetSeq(), m_doc, &index, &at, FALSE, 0, TalvoWidePath(m_file).c_str(), FALSE,
                             nullptr))
            return E_ABORT;
        if (track->GetClipCount() != before + 1) return E_ABORT;
        for (LONG c = 0; c < track->GetClipCount(); ++c)
            if (CString(track->GetClipAt(c)->GetName()) == CString(u"render")) *made = track->GetClipAt(c);
        return *made ? S_OK : E_ABORT;
    }
    std::vector<Render> calls;
    int failAt = 0;

private:
    CFenwirthMFCDoc* m_doc;
    std::string m_file;
};

class TrackFreeze : public doctest::ProgramProjectTest {
protected:
    void SetUp() override {
        ProgramProjectTest::SetUp();
        if (HasFatalFailure()) return;
        TALVO_REQUIRE_COMMAND("sox");
        doc = NewDoc();
        ASSERT_TRUE(doc->InitEmptyProject());
        seq = doc->GetSeq();
        engine->SetEngineSeq(seq);
        for (const char* name : {"one", "two", "late", "render"})
            ASSERT_TRUE(talvotest::CheckPasses("sox -n -r 44100 -c 2 -b 16 '" + dir.file(std::string(name) + ".wav") +
                                               "' synth 0.25 sine 440"));
        trackId = clipstest::NewAudioTrack(*engine, seq);
        ASSERT_GE(trackId, 0);
        ASSERT_TRUE(Place("one", 0));
        ASSERT_TRUE(Place("two", 44100));
        renderer = std::make_unique<FileRenderer>(doc.get(), dir.file("render.wav"));
    }
    void TearDown() override {
        {
            CAppRegKey root(nullptr, TRUE);
            root.DeleteSubTree(u"FreezeSettings");
        }
        renderer.reset();
        doc.reset();
        ProgramProjectTest::TearDown();
    }
    // The file as a clip of the track at the sample, one step of the history.
    bool Place(const std::string& name, LONG sample) {
        auto group = std::make_unique<CUndoComposite>(kImportAudioUndoName);
        LONG index = seq->TrackIdToIndex(trackId);
        CXTime at = clipstest::SampleTime(seq, sample);
        return ImportAudioFile(group.get(), seq, doc.get(), &index, &at, FALSE, 0,
                               TalvoWidePath(dir.file(name + ".wav")).c_str(), FALSE, nullptr) &&
               doc->GetUndoHistory().Add(group.release());
    }
    CTrack* Track() { return doc->GetTrack(trackId); }
    // The selection the Track menu makes: the track and its material from 0 to its end.
    CTrkEvtSelection* Selection() {
        CTrkEvtSelection* s = doc->GetSelection();
        s->Clear();
        s->SelectTrack(trackId, TRUE);
        CXTime end;
        Track()->GetEnd(&end, TRUE);
        s->SelectTracksInRange(0, end.GetFixedTicks());
        return s;
    }
    // Each clip of the track by name, with a mark for the hidden ones: "one", "two*".
    std::vector<std::string> Clips() {
        std::vector<std::string> out;
        for (LONG c = 0; Track() && c < Track()->GetClipCount(); ++c) {
            CStream* clip = Track()->GetClipAt(c);
            const CString name(clip->GetName());
            std::string text(name.GetString(), name.GetString() + name.GetLength());
            out.push_back(text + (clip->TestClipFlags(kClipHiddenByFreeze) ? "*" : ""));
        }
        std::sort(out.begin(), out.end());
        return out;
    }
    LONG Mode() { return Track()->GetStrip().GetFreezeMode(); }
    // Saved and opened again as a new document of the same engine.
    void Reopen(const std::string& name) {
        const std::string path = dir.file(name);
        ASSERT_TRUE(doc->OnSaveDocument(TalvoWidePath(path).c_str())) << doc->GetLastFileResult();
        renderer.reset();
        doc = NewDoc();
        ASSERT_TRUE(doc->OnOpenDocument(TalvoWidePath(path).c_str())) << doc->GetLastFileResult();
        seq = doc->GetSeq();
        engine->SetEngineSeq(seq);
        renderer = std::make_unique<FileRenderer>(doc.get(), dir.file("render.wav"));
        ASSERT_NE(Track(), nullptr);
    }
    // The channel mode and phase as the strip keeps them and as the engine plays them.
    void ExpectPlays(LONG mode, LONG phase, const char* when) {
        SCOPED_TRACE(when);
        CAudTrack* engineTrack = Track()->GetTrackStream();
        ASSERT_NE(engineTrack, nullptr);
        EXPECT_EQ(Track()->GetStrip().GetChannelMode(), mode);
        EXPECT_EQ(engineTrack->GetNodeValue(), DWORD(mode));
        EXPECT_EQ(Track()->GetStrip().GetPhase(), phase);
        EXPECT_EQ(engineTrack->GetBusValue(), DWORD(phase));
    }

    std::unique_ptr<CFenwirthMFCDoc> doc;
    CSeq* seq = nullptr;
    LONG trackId = -1;
    std::unique_ptr<FileRenderer> renderer;
    using Names = std::vector<std::string>;
};

TEST_F(TrackFreeze, ARenderFailingPartWayLeavesClipsFlagsAndStateAsTheyWere) {
    // No tail, a render per range: the two clips, a second apart, make two ranges, each from a
    // tick before its clip (0 for the clip at 0).
    {
        CAppRegKey key(u"FreezeSettings", TRUE);
        const double none = 0.0;
        key.WriteBinary(u"FreezeTailDuration", &none, sizeof(none));
        key.WriteDWord(u"SingleBouncePerTrack", 0);
    }
    renderer->failAt = 2;
    EXPECT_EQ(CCmdFreezeTracks::Create(Selection(), renderer.get(), TRUE), nullptr);
    ASSERT_EQ(renderer->calls.size(), 2u);
    const CXTime second = clipstest::SampleTime(seq, 44100);
    EXPECT_EQ(renderer->calls[0].from, 0);
    EXPECT_EQ(renderer->calls[1].from, (LONGLONG(second.GetRoundedTicks()) - 1) << 16);
    EXPECT_EQ(renderer->calls[0].channels, 2);
    EXPECT_EQ(Clips(), (Names{"one", "two"})) << "the first render's clip is taken back";
    EXPECT_EQ(Mode(), 0);
    EXPECT_TRUE(doc->GetSelection()->IsEmpty());

    // The same freeze succeeding renders both ranges and hides what they replace.
    renderer->calls.clear();
    renderer->failAt = 0;
    auto freeze = CCmdFreezeTracks::Create(Selection(), renderer.get(), TRUE);
    ASSERT_NE(freeze, nullptr);
    EXPECT_EQ(renderer->calls.size(), 2u);
    EXPECT_EQ(Clips(), (Names{"one*", "render", "render", "two*"}));
    EXPECT_EQ(Mode(), 1);
}

TEST_F(TrackFreeze, UndoOfAFreezeWhoseTrackLeftFailsAndStepsNothingUntilTheTrackIsBack) {
    auto freeze = CCmdFreezeTracks::Create(Selection(), renderer.get(), TRUE);
    ASSERT_NE(freeze, nullptr);
    ASSERT_EQ(renderer->calls.size(), 1u) << "one range with the tail";
    EXPECT_EQ(Clips(), (Names{"one*", "render", "two*"}));
    ASSERT_TRUE(doc->RunCommand(new CCmdTrackKill(trackId)));
    ASSERT_EQ(Track(), nullptr);
    EXPECT_FALSE(freeze->Undo());
    EXPECT_EQ(freeze->GetState(), CUndoAction::kDone);
    ASSERT_TRUE(doc->GetUndoHistory().Undo()) << "the track comes back";
    ASSERT_NE(Track(), nullptr);
    EXPECT_EQ(Clips(), (Names{"one*", "render", "two*"})) << "nothing was stepped meanwhile";
    ASSERT_TRUE(freeze->Undo());
    EXPECT_EQ(Clips(), (Names{"one", "two"}));
    EXPECT_EQ(Mode(), 0);
    EXPECT_FALSE(freeze->Undo()) << "undone once";
    ASSERT_TRUE(freeze->Redo());
    EXPECT_EQ(Clips(), (Names{"one*", "render", "two*"}));
    EXPECT_EQ(Mode(), 1);
}

TEST_F(TrackFreeze, AThawDeletesOnlyTheRenderedClipsAndANeverFrozenTrackIsRefused) {
    EXPECT_EQ(CCmdThawTracks::Create(Selection(), renderer.get(), TRUE), nullptr) << "never frozen";
    EXPECT_EQ(CCmdThawTracks::Create(Selection(), renderer.get(), FALSE), nullptr) << "never frozen, quick";
    EXPECT_EQ(Clips(), (Names{"one", "two"}));

    auto freeze = CCmdFreezeTracks::Create(Selection(), renderer.get(), TRUE);
    ASSERT_NE(freeze, nullptr);
    ASSERT_TRUE(Place("late", 3 * 44100));
    EXPECT_EQ(Clips(), (Names{"late", "one*", "render", "two*"}));

    // Quick unfreeze and refreeze switch the kept clips; nothing is rendered.
    auto quick = CCmdThawTracks::Create(Selection(), renderer.get(), FALSE);
    ASSERT_NE(quick, nullptr);
    EXPECT_EQ(Clips(), (Names{"late", "one", "render*", "two"}));
    EXPECT_EQ(Mode(), 2);
    EXPECT_NE(CCmdFreezeTracks::Create(Selection(), renderer.get(), FALSE), nullptr);
    EXPECT_EQ(renderer->calls.size(), 1u);
    EXPECT_EQ(Mode(), 1);
    EXPECT_EQ(Clips(), (Names{"late*", "one*", "render", "two*"})) << "a refreeze hides every clip it did not render";

    // The clip added after the freeze is one the thaw keeps.
    auto thaw = CCmdThawTracks::Create(Selection(), renderer.get(), TRUE);
    ASSERT_NE(thaw, nullptr);
    EXPECT_EQ(Clips(), (Names{"late", "one", "two"}));
    EXPECT_EQ(Mode(), 0);
    ASSERT_TRUE(thaw->Undo());
    EXPECT_EQ(Clips(), (Names{"late*", "one*", "render", "two*"}));
    EXPECT_EQ(Mode(), 1);
    ASSERT_TRUE(thaw->Redo());
    EXPECT_EQ(Clips(), (Names{"late", "one", "two"}));
    EXPECT_EQ(CCmdThawTracks::Create(Selection(), renderer.get(), TRUE), nullptr) << "thawed already";
}

// A freeze plays the render in stereo and normal phase; the thaw gives back the channel mode and
// phase the track had, both in the engine and in what the project saves, across a save while
// frozen and one after the thaw.
TEST_F(TrackFreeze, AThawGivesBackTheChannelModeAndPhaseAndTheProjectSavesThem) {
    struct Case {
        const char* name;
        LONG mode, phase;
    };
    const Case cases[] = {{"mono", 1, 1}, {"stereo", 2, 1}, {"mono inverted", 1, 0}, {"stereo inverted", 2, 0}};
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(SUCCEEDED(Track()->GetStrip().SetChannelMode(c.mode)));
        Track()->GetStrip().SetPhase(c.phase);
        ExpectPlays(c.mode, c.phase, "before");

        ASSERT_NE(CCmdFreezeTracks::Create(Selection(), renderer.get(), TRUE), nullptr);
        ASSERT_EQ(Mode(), 1);
        ExpectPlays(2, 1, "frozen");
        ASSERT_NO_FATAL_FAILURE(Reopen("frozen" + std::to_string(n) + ".tvp"));
        ASSERT_EQ(Mode(), 1);
        ExpectPlays(2, 1, "frozen, reopened");

        ASSERT_NE(CCmdThawTracks::Create(Selection(), renderer.get(), TRUE), nullptr);
        ASSERT_EQ(Mode(), 0);
        ExpectPlays(c.mode, c.phase, "thawed");
        ASSERT_NO_FATAL_FAILURE(Reopen("thawed" + std::to_string(n++) + ".tvp"));
        ExpectPlays(c.mode, c.phase, "thawed, reopened");
    }
}

}  // namespace
