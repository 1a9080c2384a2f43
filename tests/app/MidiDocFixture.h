// A project document opened from a MIDI file made by csvmidi from a test's own midicsv text, for
// the tests of the edit commands: saves read back byte for byte, and a command run with its undo
// and redo checked against the unedited and the edited saves.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "app/ProjectEngineObjects.h"
#include "app/ProjectStripLink.h"
#include "app/documents/FenwirthDoc.h"
#include "commands/edit/ClipboardHolder.h"
#include "commands/selection/TrkEvtSelection.h"
#include "model/Seq.h"
#include "model/Track.h"
#include "platform/win/Module.h"
#include "platform/win/Resource.h"
#include "projectfiles/ProjectOpen.h"
#include "tests/app/SongFiles.h"
#include "tests/support/MessageBoxScript.h"
#include "tests/support/NothrowNewFault.h"
#include "tests/support/RunTool.h"
#include "tests/support/TempDir.h"

namespace talvotest {

using songfiles::HaveMidicsv;
inline std::u16string WideText(const std::string& s) { return songfiles::Wide(s); }
inline std::string FileBytes(const std::string& path) { return songfiles::Bytes(path); }

class MidiDocFixture : public ::testing::Test {
protected:
    explicit MidiDocFixture(const char* songCsv) : m_csv(songCsv) {}
    void SetUp() override {
        library = LoadLibraryW(u"ZIZIZU14.dll");
        ASSERT_NE(library, nullptr);
        AfxSetResourceHandle(library);
        services.engineObjects = &engine;
        services.trackLink = &link;
        services.projectFiles = GetProjectFileFormats();
        song = dir.file("song.mid");
        if (!HaveMidicsv()) return;
        std::ofstream(dir.file("song.csv")) << m_csv;
        ASSERT_TRUE(RunTool("csvmidi '" + dir.file("song.csv") + "' '" + song + "'").Ok());
    }
    void TearDown() override {
        doc.reset();
        AfxSetResourceHandle(nullptr);
        FreeLibrary(library);
    }
    void Open() {
        doc.reset(new CFenwirthMFCDoc(services));
        doc->m_bAutoDelete = FALSE;
        ASSERT_TRUE(doc->OnOpenDocument(WideText(song).c_str()));
        // The unedited save: what every undo has to give back.
        original = Save("original.mid");
    }
    std::string Save(const std::string& name) {
        const std::string path = dir.file(name);
        EXPECT_TRUE(doc->OnSaveDocument(WideText(path).c_str()));
        last = path;
        return FileBytes(path);
    }
    // Runs the command, then checks that undo gives the unedited save and redo the edited one;
    // `last` is the edited save.
    void RunUndoRedo(CFenwCommand* command, const std::string& name) {
        ASSERT_TRUE(doc->RunCommand(command));
        const std::string edited = Save(name + ".mid");
        ASSERT_TRUE(doc->GetUndoHistory().Undo());
        EXPECT_EQ(Save(name + "-undone.mid"), original) << name;
        ASSERT_TRUE(doc->GetUndoHistory().Redo());
        EXPECT_EQ(Save(name + "-redone.mid"), edited) << name;
        last = dir.file(name + ".mid");
    }

    CProjectEngineObjects engine;
    ProjectServices services;
    CProjectTrackLink link;
    TempDir dir;
    std::string song, original, last;
    std::unique_ptr<CFenwirthMFCDoc> doc;
    HMODULE library = nullptr;

private:
    const char* m_csv;
};

// The fixture of the clipboard commands' tests: the song open from the start (where midicsv is
// there to make it) and the program's clipboard emptied after each test.
class ClipboardDocFixture : public MidiDocFixture {
protected:
    explicit ClipboardDocFixture(const char* songCsv) : MidiDocFixture(songCsv) {}
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(MidiDocFixture::SetUp());
        if (HaveMidicsv()) {
            ASSERT_NO_FATAL_FAILURE(Open());
        }
    }
    void TearDown() override {
        ResetClipboardHolder();
        MidiDocFixture::TearDown();
    }
    // The edit run once for each allocation made to fail in turn: a run that fails must leave the
    // project as it was and file nothing; one the shortage passed is undone. check runs after each
    // (with the allocation's number). The number of runs that failed. With nothrowOnly only the
    // allocations that answer null fail (for code that is not made to meet a throwing one).
    int RunShortOfMemory(const std::function<BOOL()>& run, const std::function<void(int)>& check = {},
                         bool nothrowOnly = false) {
        int failures = 0;
        for (int allowed = 0; allowed < 20000; allowed = allowed < 16 ? allowed + 1 : allowed * 3 / 2) {
            if (nothrowOnly)
                talvotest::FailOneNothrowNewAfter(allowed);
            else
                talvotest::FailOneNewAfter(allowed);
            const BOOL ok = run();
            talvotest::ClearNothrowNewFault();
            if (ok) {
                EXPECT_TRUE(doc->GetUndoHistory().Undo()) << allowed;
            } else {
                ++failures;
                EXPECT_FALSE(doc->GetUndoHistory().CanUndo()) << allowed;
            }
            EXPECT_EQ(Save("after.mid"), original) << allowed;
            if (check) check(allowed);
        }
        return failures;
    }
    // RunShortOfMemory over a run that tells the user in message boxes: one that goes through
    // shows none, one that fails at most one, with the shortage's text. The number of failed runs
    // that said so.
    int RunShortOfMemoryTold(const std::function<BOOL()>& run) {
        const std::u16string shortage = u"There is not enough memory to finish this; the project is left as it was.";
        int said = 0;
        MessageBoxClearLog();  // the log is made here, before any allocation fails
        const int failures = RunShortOfMemory([&] {
            MessageBoxClearLog();
            const BOOL ok = run();
            talvotest::ClearNothrowNewFault();  // the log's copy below is the test's, not the run's
            const std::vector<MessageBoxRecord> boxes = MessageBoxLog();
            if (ok) {
                EXPECT_TRUE(boxes.empty());
            } else if (!boxes.empty()) {
                EXPECT_EQ(boxes.size(), 1u);
                EXPECT_EQ(boxes[0].text, shortage);
                ++said;
            }
            return ok;
        });
        EXPECT_GT(failures, 0);
        return said;
    }
    // The first track that holds clips: the notes' track of a song of one such track.
    CTrack* NoteTrack() {
        CSeq* seq = doc->GetSeq();
        for (LONG i = 0; i < seq->GetTrackCount(FALSE); ++i) {
            CTrack* t = nullptr;
            if (SUCCEEDED(seq->GetTrack(i, &t)) && t && t->GetClipCount() > 0) return t;
        }
        return nullptr;
    }
    // Every track over from..thru (ticks), as Select by Time does with nothing selected.
    void SelectRange(LONG from, LONG thru) {
        CSeq* seq = doc->GetSeq();
        CTrkEvtSelection* sel = doc->GetSelection();
        sel->Clear();
        for (LONG i = 0; i < seq->GetTrackCount(FALSE); ++i) sel->SelectTrack(seq->TrackIndexToId(i), TRUE);
        sel->SelectTracksInRange(static_cast<LONGLONG>(from) << 16, static_cast<LONGLONG>(thru) << 16);
    }
};

}  // namespace talvotest
