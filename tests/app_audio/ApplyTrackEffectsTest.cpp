// Apply Track Effects over two audio tracks, each with a clip and the test's gain in its bin, with
// a renderer that puts a sox file on the track where the render would go (or fails at the call
// it is told): a render failing at either track, the first track's render made already in the
// second case, leaves no command, both tracks' clips and bins as they were (the gains with their
// state) and the project saving byte for byte as before. Succeeding, the renders stay in the
// clips' place (a delete over the range took them too) and undo gives the project back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/documents/ApplyTrackEffects.h"
#include "app/documents/AudioFileImport.h"
#include "app/documents/FenwirthDoc.h"
#include "app/documents/TrackFreeze.h"
#include "app/views/strips/StripEffectsBin.h"
#include "audio/fx/EffectsBin.h"
#include "audio/fx/PlugInState.h"
#include "commands/UndoAction.h"
#include "commands/selection/TrkEvtSelection.h"
#include "commands/undo/UndoComposite.h"
#include "model/Seq.h"
#include "model/Stream.h"
#include "model/Track.h"
#include "model/XTime.h"
#include "platform/com/ComPtr.h"
#include "platform/mfc/String.h"
#include "platform/win/NativePath.h"
#include "tests/app_audio/ModelSession.h"
#include "tests/app_audio/ProgramProjectTest.h"
#include "tests/plugins/GainFilterIds.h"
#include "tests/support/ProbeRegister.h"
#include "tests/support/ProjectSaves.h"
#include "tests/support/RequireTool.h"
#include "tests/support/RunTool.h"

namespace {

// The "render": the prepared file as a clip on the track at from, through the import; the call
// numbered failAt fails instead.
class FileRenderer final : public IFreezeRenderer {
public:
    FileRenderer(CFenwirthMFCDoc* doc, std::string file) : m_doc(doc), m_file(std::move(file)) {}
    HRESULT RenderTrackRange(CTrack* track, LONGLONG from, LONGLONG, LONG, BOOL, BOOL, CUndoComposite* group,
                             CStream** made) override {
        ++calls;
        *made = nullptr;
        if (calls == failAt) return E_ABORT;
        LONG index = track->GetIndex();
        CXTime at(m_doc->GetSeq()->GetTimeServer(), from);
        if (!ImportAudioFile(group, m_doc->GetSeq(), m_doc, &index, &at, FALSE, 0, TalvoWidePath(m_file).c_str(), FALSE,
                             nullptr))
            return E_ABORT;
        for (LONG c = 0; c < track->GetClipCount(); ++c)
            if (CString(track->GetClipAt(c)->GetName()) == CString(u"render")) *made = track->GetClipAt(c);
        return *made ? S_OK : E_ABORT;
    }
    int calls = 0;
    int failAt = 0;

private:
    CFenwirthMFCDoc* m_doc;
    std::string m_file;
};

class ApplyTrackEffects : public doctest::ProgramProjectTest {
protected:
    void SetUp() override {
        ProgramProjectTest::SetUp();
        if (HasFatalFailure()) return;
        TALVO_REQUIRE_COMMAND("sox");
        ASSERT_TRUE(probereg::Register(kParamGainFilterClass, TALVO_GAIN_FILTER));
        doc = NewDoc();
        ASSERT_TRUE(doc->InitEmptyProject());
        seq = doc->GetSeq();
        engine->SetEngineSeq(seq);
        for (const char* name : {"one", "two", "render"})
            ASSERT_TRUE(talvotest::CheckPasses("sox -n -r 44100 -c 2 -b 16 '" + dir.file(std::string(name) + ".wav") +
                                               "' synth 0.25 sine 440"));
        for (const char* name : {"one", "two"}) {
            const LONG id = clipstest::NewAudioTrack(*engine, seq);
            ASSERT_GE(id, 0);
            tracks.push_back(id);
            auto group = std::make_unique<CUndoComposite>(kImportAudioUndoName);
            LONG index = seq->TrackIdToIndex(id);
            CXTime at = clipstest::SampleTime(seq, 0);
            ASSERT_TRUE(ImportAudioFile(group.get(), seq, doc.get(), &index, &at, FALSE, 0,
                                        TalvoWidePath(dir.file(std::string(name) + ".wav")).c_str(), FALSE, nullptr));
            ASSERT_TRUE(doc->GetUndoHistory().Add(group.release()));
            CStripFxBinCore core(doc.get(), id);
            ASSERT_NE(core.Bin(), nullptr);
            PlugInInfo info;
            info.clsid = kParamGainFilterClass;
            std::strcpy(info.name, "Param Gain");
            ASSERT_EQ(S_OK, core.InsertPlugIn(info, -1));
        }
        renderer = std::make_unique<FileRenderer>(doc.get(), dir.file("render.wav"));
    }
    void TearDown() override {
        renderer.reset();
        doc.reset();
        ProgramProjectTest::TearDown();
    }
    // Both tracks and their material from 0 to the end.
    CTrkEvtSelection* Selection() {
        CTrkEvtSelection* s = doc->GetSelection();
        s->Clear();
        LONGLONG end = 0;
        for (LONG id : tracks) {
            s->SelectTrack(id, TRUE);
            CXTime e;
            doc->GetTrack(id)->GetEnd(&e, TRUE);
            end = std::max(end, e.GetFixedTicks());
        }
        s->SelectTracksInRange(0, end);
        return s;
    }
    std::vector<std::string> Clips(LONG id) {
        std::vector<std::string> out;
        CTrack* track = doc->GetTrack(id);
        for (LONG c = 0; track && c < track->GetClipCount(); ++c) {
            const CString name(track->GetClipAt(c)->GetName());
            out.emplace_back(name.GetString(), name.GetString() + name.GetLength());
        }
        std::sort(out.begin(), out.end());
        return out;
    }
    // Each bin's plug-ins' saved states, in order.
    std::vector<std::vector<BYTE>> BinStates(LONG id) {
        std::vector<std::vector<BYTE>> states;
        CStripFxBinCore core(doc.get(), id);
        for (LONG i = 0; core.Bin() && i < core.GetCount(); ++i) {
            ComPtr<IUnknown> object;
            object.Attach(core.GetPlugInObject(i));
            std::vector<BYTE> bytes;
            if (object) {
                EXPECT_EQ(S_OK, SavePlugInState(object.Get(), &bytes, 1 << 20));
            }
            states.push_back(std::move(bytes));
        }
        return states;
    }
    std::string Saved(const std::string& name) {
        const std::string path = dir.file(name);
        EXPECT_TRUE(doc->OnSaveDocument(TalvoWidePath(path).c_str())) << doc->GetLastFileResult();
        return talvotest::ProjectBytesWithoutEditTime(path);
    }

    std::unique_ptr<CFenwirthMFCDoc> doc;
    CSeq* seq = nullptr;
    std::vector<LONG> tracks;
    std::unique_ptr<FileRenderer> renderer;
    using Names = std::vector<std::string>;
};

TEST_F(ApplyTrackEffects, ARenderFailingAtEitherTrackTakesBackTheWholeStepAndTheBinsStay) {
    const std::string before = Saved("before.tvp");
    ASSERT_FALSE(before.empty());
    const auto statesOne = BinStates(tracks[0]), statesTwo = BinStates(tracks[1]);
    ASSERT_EQ(statesOne.size(), 1u);
    ASSERT_EQ(statesTwo.size(), 1u);
    for (int failAt : {1, 2}) {
        SCOPED_TRACE("the render that fails: " + std::to_string(failAt));
        renderer->calls = 0;
        renderer->failAt = failAt;
        EXPECT_EQ(CreateCmdApplyTrackEffects(doc.get(), Selection(), renderer.get(), TRUE), nullptr);
        EXPECT_EQ(renderer->calls, failAt);
        EXPECT_EQ(Clips(tracks[0]), (Names{"one"}));
        EXPECT_EQ(Clips(tracks[1]), (Names{"two"}));
        EXPECT_EQ(BinStates(tracks[0]), statesOne);
        EXPECT_EQ(BinStates(tracks[1]), statesTwo);
        EXPECT_TRUE(Saved("failed.tvp") == before) << "the failed step left something in the project";
    }

    // Succeeding, the renders take the clips' place (named after them) and stay: they lie over
    // the same range on the same tracks as the clips that go. The bins are empty; undo gives the
    // clips and the gains back.
    std::vector<CStream*> originals;
    for (LONG id : tracks) originals.push_back(doc->GetTrack(id)->GetClipAt(0));
    renderer->calls = 0;
    renderer->failAt = 0;
    auto applied = CreateCmdApplyTrackEffects(doc.get(), Selection(), renderer.get(), TRUE);
    ASSERT_NE(applied, nullptr);
    EXPECT_EQ(renderer->calls, 2);
    for (size_t t = 0; t < tracks.size(); ++t) {
        CTrack* track = doc->GetTrack(tracks[t]);
        ASSERT_EQ(track->GetClipCount(), 1) << "track " << t << ": the render went with the clip";
        EXPECT_NE(track->GetClipAt(0), originals[t]);
        EXPECT_TRUE(BinStates(tracks[t]).empty());
    }
    EXPECT_EQ(Clips(tracks[0]), (Names{"one"}));
    EXPECT_EQ(Clips(tracks[1]), (Names{"two"}));
    ASSERT_TRUE(applied->Undo());
    EXPECT_TRUE(Saved("undone.tvp") == before) << "undo did not give the project back";
    EXPECT_EQ(BinStates(tracks[0]), statesOne);
    EXPECT_EQ(BinStates(tracks[1]), statesTwo);
}

}  // namespace
