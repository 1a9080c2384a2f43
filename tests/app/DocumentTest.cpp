// The project document in this process: safe saves under write faults, the save on closing a
// modified project, and what every load leaves in the project.
#include <gtest/gtest.h>

#include <dirent.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "app/ProjectEngineObjects.h"
#include "app/ProjectStripLink.h"
#include "app/documents/FenwirthDoc.h"
#include "model/Seq.h"
#include "model/SeqProjectFiles.h"
#include "platform/mfc/File.h"
#include "tests/support/DisplayLogs.h"
#include "tests/support/MessageBoxScript.h"
#include "platform/win/Module.h"
#include "platform/win/Resource.h"
#include "platform/win/Text.h"
#include "tests/support/RequireTool.h"
#include "projectfiles/ProjectOpen.h"
#include "seqengine/SysxBank.h"
#include "tests/app/AppProgram.h"
#include "tests/support/RunTool.h"
#include "tests/support/FileFaults.h"
#include "tests/support/TempDir.h"

namespace {

std::u16string Wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

std::string Sha256(const std::string& path) { return talvotest::FileSha256(path); }

size_t Entries(const std::string& folder) {
    size_t n = 0;
    if (DIR* d = opendir(folder.c_str())) {
        while (dirent* e = readdir(d)) n += e->d_name[0] != '.' || (e->d_name[1] && e->d_name[1] != '.');
        closedir(d);
    }
    return n;
}

class Document : public ::testing::Test {
protected:
    void SetUp() override {
        projectServices.engineObjects = &engine;
        projectServices.trackLink = &link;
        projectServices.projectFiles = GetProjectFileFormats();
        MessageBoxClearLog();
        MessageBoxClearScript();
        song = dir.file("in.mid");
        const unsigned char smf[] = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, 1, 0, 96, 'M', 'T', 'r', 'k', 0, 0, 0, 20,
                                     0, 0xB2, 7, 90, 0, 0xB2, 10, 30, 0, 0x92, 60, 100, 96, 0x82, 60, 0, 0, 0xFF, 0x2F, 0};
        std::ofstream(song, std::ios::binary).write(reinterpret_cast<const char*>(smf), sizeof smf);
    }
    void TearDown() override {
        talvotest::ClearFaultForNewFiles();
        MessageBoxClearScript();
        EXPECT_EQ(engine.LiveDocuments(), 0);
    }
    CFenwirthMFCDoc* Open(const std::string& path) {
        auto* doc = new CFenwirthMFCDoc(projectServices);
        doc->m_bAutoDelete = FALSE;
        if (!doc->OnOpenDocument(Wide(path).c_str())) {
            delete doc;
            return nullptr;
        }
        doc->SetPathName(Wide(path).c_str(), FALSE);
        return doc;
    }
    CProjectEngineObjects engine;
    ProjectServices projectServices;
    CProjectTrackLink link;
    talvotest::TempDir dir;
    std::string song;
};

TEST_F(Document, EveryLoadHasTheSystemTrackAndAnEmptyFileIsAnEmptyProject) {
    std::unique_ptr<CFenwirthMFCDoc> doc(Open(song));
    ASSERT_TRUE(doc);
    EXPECT_TRUE(doc->GetSeq()->HasTrackId(CSeq::kSystemTrackId));
    EXPECT_EQ(doc->GetSeq()->GetTrackCount(FALSE), 1);
    EXPECT_EQ(CFenwirthDoc::FromSeq(doc->GetSeq()), doc.get());

    const std::string empty = dir.file("empty.mid");
    { std::ofstream touch(empty); }
    std::unique_ptr<CFenwirthMFCDoc> blank(Open(empty));
    ASSERT_TRUE(blank);
    EXPECT_TRUE(blank->GetSeq()->HasTrackId(CSeq::kSystemTrackId));
    EXPECT_EQ(blank->GetSeq()->GetTrackCount(FALSE), 0);
    EXPECT_EQ(blank->GetPathName(), CString(Wide(empty).c_str()));
    EXPECT_FALSE(blank->IsModified());
}

// A fault after N bytes of the writer, as a full disk or an I/O error: a message, a failed
// save, the old file as it was and no temporary file beside it.
TEST_F(Document, AFailedSaveLeavesTheOldFileAndNoTemporary) {
    TALVO_REQUIRE_TOOL(access("/usr/bin/sha256sum", X_OK) == 0, "sha256sum is missing");
    std::unique_ptr<CFenwirthMFCDoc> doc(Open(song));
    ASSERT_TRUE(doc);
    const std::string out = dir.file("saved.mid");
    ASSERT_TRUE(doc->OnSaveDocument(Wide(out).c_str()));
    const std::string before = Sha256(out);
    ASSERT_EQ(before.size(), 64u);
    const size_t files = Entries(dir.path());
    struct Case {
        ULONGLONG after;
        int cause;
        const char16_t* says;
    } cases[] = {{0, CFileException::diskFull, u"disk is full"},
                 {10, CFileException::diskFull, u"disk is full"},
                 {30, CFileException::hardIO, u"Could not save"}};
    for (const Case& c : cases) {
        MessageBoxClearLog();
        talvotest::SetWriteFaultForNewFiles(c.after, c.cause);
        doc->SetModifiedFlag(TRUE);
        EXPECT_FALSE(doc->OnSaveDocument(Wide(out).c_str())) << c.after;
        talvotest::ClearFaultForNewFiles();
        EXPECT_EQ(Sha256(out), before) << c.after;
        EXPECT_EQ(Entries(dir.path()), files) << c.after;
        EXPECT_TRUE(doc->IsModified());
        const auto boxes = MessageBoxLog();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_NE(boxes[0].text.find(c.says), std::u16string::npos) << c.after;
    }
}

// Closing a modified project and answering Yes writes it.
TEST_F(Document, YesOnClosingAModifiedProjectWritesIt) {
    std::unique_ptr<CFenwirthMFCDoc> doc(Open(song));
    ASSERT_TRUE(doc);
    const std::string out = dir.file("kept.mid");
    doc->SetPathName(Wide(out).c_str(), FALSE);
    doc->SetModifiedFlag(TRUE);
    MessageBoxScriptAnswer(IDYES);
    EXPECT_TRUE(doc->SaveModified());
    EXPECT_FALSE(doc->IsModified());
    EXPECT_EQ(apptest::ReadFile(out).substr(0, 4), "MThd");
    // No keeps the file as it was; Cancel keeps the project open.
    doc->SetModifiedFlag(TRUE);
    MessageBoxScriptAnswer(IDCANCEL);
    EXPECT_FALSE(doc->SaveModified());
}

// Without the audio engine a document has no engine parts for the native file: a native save
// says so and leaves an existing file as it was, while a MIDI save of the same project still
// works.
TEST_F(Document, ANativeSaveWithoutTheEnginePartsSaysSoAndWritesNothing) {
    std::unique_ptr<CFenwirthMFCDoc> doc(Open(song));
    ASSERT_TRUE(doc);
    ASSERT_TRUE(IsAbsentFileParts(doc->GetSeq()->GetServices().fileParts));
    const std::string out = dir.file("song.tvp");
    std::ofstream(out, std::ios::binary) << "old bytes";
    const size_t files = Entries(dir.path());
    doc->SetModifiedFlag(TRUE);
    MessageBoxClearLog();
    EXPECT_FALSE(doc->OnSaveDocument(Wide(out).c_str()));
    EXPECT_EQ(apptest::ReadFile(out), "old bytes");
    EXPECT_EQ(Entries(dir.path()), files);
    EXPECT_TRUE(doc->IsModified());
    const auto boxes = MessageBoxLog();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].text.find(u"the native project file needs the engine's parts"), std::u16string::npos)
        << std::string(boxes[0].text.begin(), boxes[0].text.end());
    EXPECT_TRUE(doc->OnSaveDocument(Wide(dir.file("song.mid")).c_str()));
}

TEST_F(Document, TheSaveFormatFollowsTheExtension) {
    std::unique_ptr<CFenwirthMFCDoc> doc(Open(song));
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc->FileTypeForPath(u"a.mid"), kFileTypeSmf1);
    EXPECT_EQ(doc->FileTypeForPath(u"a.MIDI"), kFileTypeSmf1);
    EXPECT_EQ(doc->FileTypeForPath(u"a.rmi"), kFileTypeRiffMidi1);
    EXPECT_EQ(doc->FileTypeForPath(u"a.tvp"), kFileTypeNative);
    EXPECT_EQ(doc->FileTypeForPath(u"mid"), kFileTypeNative);
}

}  // namespace

#include <ctime>

#include "app/FileStatsDlg.h"
#include "app/documents/FileProblems.h"
#include "model/LoadFinishing.h"
#include "projectfiles/LegacyMixerUpgrade.h"
#include "projectfiles/SmfReader.h"
#include "tests/support/ModalScript.h"
#include "model/SeqBag.h"
#include "model/SeqBagSet.h"
#include "model/Track.h"
#include "platform/win/Time.h"

namespace {

void PutBag(CSeq* seq, const char16_t* name, const std::vector<BYTE>& bytes) {
    CSeqBag* bag = CSeqBag::Create();
    bag->SetName(name);
    bag->SetData(bytes.data(), static_cast<DWORD>(bytes.size()));
    ASSERT_TRUE(seq->GetBagSet()->Add(bag));
}

TEST_F(Document, FileStatisticsAreSixteenBytesAndCountEachDocumentsOwnTime) {
    std::unique_ptr<CFenwirthMFCDoc> doc(Open(song));
    ASSERT_TRUE(doc);
    CSeqBag* bag = nullptr;
    ASSERT_TRUE(doc->GetSeq()->GetBagSet()->Find(u"FILESTATS", &bag));
    ASSERT_EQ(bag->GetSize(), 16u);
    const BYTE* d = bag->GetData();
    EXPECT_EQ(d[0] | d[1] << 8 | d[2] << 16 | d[3] << 24, 16);
    FileStats stats;
    ASSERT_TRUE(ReadFileStats(doc->GetSeq(), &stats));
    EXPECT_LE(std::labs(static_cast<long>(stats.created) - static_cast<long>(std::time(nullptr))), 5L);
    EXPECT_EQ(stats.editSeconds, 0u);
    EXPECT_EQ(stats.counter, 0u);

    // Two documents: the time one of them was open is its own, however the other is used.
    DWORD stampA = 1000, stampB = 1000;
    std::unique_ptr<CFenwirthMFCDoc> other(Open(song));
    FileStats a0, b0;
    ASSERT_TRUE(ReadFileStats(doc->GetSeq(), &a0));
    ASSERT_TRUE(ReadFileStats(other->GetSeq(), &b0));
    stampA = GetTickCount() - 3500;  // open for 3.5 s
    stampB = GetTickCount() - 1200;
    UpdateFileStats(doc->GetSeq(), &stampA, FALSE, FALSE);
    UpdateFileStats(other->GetSeq(), &stampB, FALSE, FALSE);
    FileStats a1, b1;
    ASSERT_TRUE(ReadFileStats(doc->GetSeq(), &a1));
    ASSERT_TRUE(ReadFileStats(other->GetSeq(), &b1));
    EXPECT_EQ(a1.editSeconds - a0.editSeconds, 3u);
    EXPECT_EQ(b1.editSeconds - b0.editSeconds, 1u);
    // The half second left over is not lost: it counts with the next update.
    stampA -= 600;
    UpdateFileStats(doc->GetSeq(), &stampA, TRUE, TRUE);
    ASSERT_TRUE(ReadFileStats(doc->GetSeq(), &a1));
    EXPECT_EQ(a1.editSeconds - a0.editSeconds, 4u);
    EXPECT_EQ(a1.counter, 1u);
}

TEST_F(Document, ADamagedStatisticsRecordIsReplaced) {
    std::unique_ptr<CFenwirthMFCDoc> doc(Open(song));
    ASSERT_TRUE(doc);
    doc->GetSeq()->GetBagSet()->Remove(u"FILESTATS", TRUE);
    PutBag(doc->GetSeq(), u"FILESTATS", {16, 0, 0, 0, 1});  // 5 bytes
    EXPECT_FALSE(ReadFileStats(doc->GetSeq(), nullptr));
    DWORD stamp = 0;
    UpdateFileStats(doc->GetSeq(), &stamp, FALSE, FALSE);
    FileStats stats;
    EXPECT_TRUE(ReadFileStats(doc->GetSeq(), &stats));
    EXPECT_EQ(stats.editSeconds, 0u);
}

std::vector<BYTE> Words(std::initializer_list<LONG> words) {
    std::vector<BYTE> out;
    for (LONG w : words)
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<BYTE>(static_cast<DWORD>(w) >> (8 * i)));
    return out;
}

TEST_F(Document, AFileOfTracksOpenedAloneSaysWhatItIs) {
    HMODULE library = LoadLibraryW(u"ZIZIZU14.dll");
    ASSERT_NE(library, nullptr);
    AfxSetResourceHandle(library);
    CString notAProject;
    ASSERT_TRUE(notAProject.LoadString(18364));
    const struct {
        const char* name;
        bool tracksFile;
    } cases[] = {{"a.FWX", true}, {"b.fwx", true}, {"c.dat", false}, {"d.fwx.mid", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Bytes of no kind the reader knows.
        std::ofstream(dir.file(c.name), std::ios::binary) << "not a file of any kind this program reads";
        MessageBoxClearLog();
        EXPECT_EQ(Open(dir.file(c.name)), nullptr);
        const auto boxes = MessageBoxLog();
        ASSERT_EQ(boxes.size(), 1u);
        if (c.tracksFile) {
            EXPECT_EQ(boxes[0].text, std::u16string(notAProject.GetString()));
            EXPECT_EQ(boxes[0].type & MB_TYPEMASK, MB_OK);
        } else {
            EXPECT_EQ(Utf16ToUtf8(boxes[0].text).rfind("Could not open ", 0), 0u) << Utf16ToUtf8(boxes[0].text);
        }
    }
    AfxSetResourceHandle(nullptr);
    FreeLibrary(library);
}

TEST_F(Document, BanksMarkedForAutomaticSendingAreAskedAboutOncePerDocument) {
    HMODULE library = LoadLibraryW(u"ZIZIZU14.dll");
    ASSERT_NE(library, nullptr);
    AfxSetResourceHandle(library);
    struct Bank {
        SHORT number;
        BOOL marked;
    };
    const struct {
        const char* name;
        std::vector<Bank> banks;
        BOOL ask;
        int answer;  // 0: nothing is asked
        BOOL send;
    } cases[] = {
        {"no banks", {}, TRUE, 0, FALSE},
        {"none marked", {{3, FALSE}, {40, FALSE}}, TRUE, 0, FALSE},
        {"the last bank marked, OK", {{3, FALSE}, {8191, TRUE}}, TRUE, IDOK, TRUE},
        {"the first bank marked, Cancel", {{0, TRUE}}, TRUE, IDCANCEL, FALSE},
        {"marked, not to be asked", {{7, TRUE}}, FALSE, 0, TRUE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<CFenwirthMFCDoc> doc(Open(song));
        ASSERT_TRUE(doc);
        for (const Bank& b : c.banks) {
            CSysxBank* bank = CSysxBank::Create(doc->GetSeq(), b.number);
            ASSERT_NE(bank, nullptr);
            bank->SetAutoSend(b.marked);
        }
        // The question is its own dialog, answered by its buttons; a script that finds no
        // dialog ends the loop through a quit, which fails below.
        auto decide = [&](BOOL ask, int answer, int* asked) {
            BOOL decided = FALSE;
            talvotest::ModalScript script;
            script.steps = {[&] {
                HWND d = FindWindowW(nullptr, u"Send System Exclusive");
                if (!d) return;
                ++*asked;
                PostMessageW(d, WM_COMMAND, WPARAM(answer ? answer : IDCANCEL), 0);
            }};
            script.Run([&] {
                decided = doc->DecideSysxAutoSend(ask);
                return 0;
            });
            EXPECT_FALSE(script.quitLeft) << "the question did not close by its button";
            return decided;
        };
        int asked = 0;
        EXPECT_EQ(decide(c.ask, c.answer, &asked), c.send);
        EXPECT_EQ(doc->GetSysxAutoSendDecision(), c.send ? 2 : 1);
        EXPECT_EQ(asked, c.answer ? 1 : 0);
        // Decided: asked no more.
        asked = 0;
        EXPECT_EQ(decide(TRUE, IDCANCEL, &asked), c.send);
        EXPECT_EQ(asked, 0);
    }
    AfxSetResourceHandle(nullptr);
    FreeLibrary(library);
}

// What the statistics dialog of the document shows in its text field, read while it is open
// (found by its own title, whatever other window is active), then closed with OK; "<none>" when
// no dialog came up.
std::string ShownStatistics(CFenwirthMFCDoc* doc) {
    std::string shown = "<none>";
    // A quit waiting in the queue ends any modal loop at once, as it ends the program's.
    MSG waiting;
    EXPECT_FALSE(PeekMessageW(&waiting, nullptr, WM_QUIT, WM_QUIT, PM_NOREMOVE))
        << "an earlier test left a quit in this thread's queue";
    talvotest::ModalScript script;
    script.steps = {[&] {
        HWND d = FindWindowW(nullptr, u"File Statistics");
        if (!d) return;
        char16_t text[kFileStatsMaxText + 8] = {};
        GetWindowTextW(GetDlgItem(d, kFileStatsText), text, kFileStatsMaxText + 8);
        shown = Utf16ToUtf8(text);
        PostMessageW(d, WM_COMMAND, IDOK, 0);
    }};
    script.Run([&] {
        doc->ShowFileStats();
        return 0;
    });
    EXPECT_FALSE(script.quitLeft) << "the dialog did not close by its OK";
    return shown;
}

TEST_F(Document, TheStatisticsTextShowsTheRecordAndTheProjectsEvents) {
    TALVO_REQUIRE_COMMAND("midicsv");
    HMODULE library = LoadLibraryW(u"ZIZIZU14.dll");
    ASSERT_NE(library, nullptr);
    AfxSetResourceHandle(library);
    // Two tracks of three and two notes.
    const std::string path = dir.file("five.mid");
    std::vector<unsigned char> f = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, 2, 0, 96};
    for (int notes : {3, 2}) {
        std::vector<unsigned char> body;
        for (int n = 0; n < notes; ++n)
            body.insert(body.end(), {0, 0x90, static_cast<unsigned char>(60 + n), 100, 48, 0x80, static_cast<unsigned char>(60 + n), 0});
        body.insert(body.end(), {0, 0xFF, 0x2F, 0});
        f.insert(f.end(), {'M', 'T', 'r', 'k', 0, 0, 0, static_cast<unsigned char>(body.size())});
        f.insert(f.end(), body.begin(), body.end());
    }
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(f.data()), static_cast<std::streamsize>(f.size()));
    // Every note of the file, as an outside reader sees it, is one event of the project.
    const std::string notes =
        talvotest::ToolFirstLine("midicsv '" + path + "' | awk -F', *' '$3==\"Note_on_c\" && $6>0' | wc -l");
    ASSERT_EQ(notes, "5");
    std::unique_ptr<CFenwirthMFCDoc> doc(Open(path));
    ASSERT_TRUE(doc);
    EXPECT_EQ(CountProjectEvents(doc->GetSeq()), 5);

    // 3,725 seconds of editing are 1 hour, 2 minutes and 5 seconds; the creation time is the
    // local time as date(1) gives it.
    doc->GetSeq()->GetBagSet()->Remove(u"FILESTATS", TRUE);
    constexpr LONG kCreated = 1700000000;
    PutBag(doc->GetSeq(), u"FILESTATS", Words({16, kCreated, 3725, 4}));
    const std::string created =
        talvotest::ToolFirstLine("LC_ALL=C date -d @" + std::to_string(kCreated) + " '+%a %b %d %X %Y'");
    const std::string expected = "Created: " + created +
                                 "\nEditing time: 1 hours, 2 minutes, 5 seconds\nRevisions: 4\nEvents: 5\n"
                                 "Ticks per quarter note: " + std::to_string(doc->GetSeq()->GetTimebase()) +
                                 "\nAudio bit depth: 0\nSaved by version: ";
    MessageBoxClearLog();
    EXPECT_EQ(ShownStatistics(doc.get()), expected);
    EXPECT_TRUE(MessageBoxLog().empty());
    // Shown again, the same text: the dialog kept nothing of its last run.
    EXPECT_EQ(ShownStatistics(doc.get()), expected);

    // A record without its data beeps; no record shows nothing.
    DisplayClearBeepLog();
    doc->GetSeq()->GetBagSet()->Remove(u"FILESTATS", TRUE);
    PutBag(doc->GetSeq(), u"FILESTATS", {16, 0, 0, 0, 1});
    MessageBoxClearLog();
    doc->ShowFileStats();
    EXPECT_EQ(DisplayBeepLog().size(), 1u);
    doc->GetSeq()->GetBagSet()->Remove(u"FILESTATS", TRUE);
    doc->ShowFileStats();
    EXPECT_EQ(DisplayBeepLog().size(), 1u);
    EXPECT_TRUE(MessageBoxLog().empty());
    AfxSetResourceHandle(nullptr);
    FreeLibrary(library);
}


TEST(ConsoleViewGroups, CountsAreCheckedAgainstTheRecord) {
    std::vector<LegacyGang> gangs;
    // One gang of kind 1 with one member.
    auto good = Words({1, 0, 0, 0, 0, 0, 0, 1, 1, 541, 3, 0});
    const float low = 0.25f, high = 0.75f;
    for (float f : {low, high}) {
        DWORD w;
        std::memcpy(&w, &f, 4);
        for (int i = 0; i < 4; ++i) good.push_back(static_cast<BYTE>(w >> (8 * i)));
    }
    ASSERT_EQ(ParseConsoleViewGroups(good.data(), static_cast<DWORD>(good.size()), &gangs), S_OK);
    ASSERT_EQ(gangs.size(), 1u);
    EXPECT_EQ(gangs[0].mappingKind, 1);
    ASSERT_EQ(gangs[0].members.size(), 1u);
    EXPECT_EQ(gangs[0].members[0].controlCode, 541);
    EXPECT_EQ(gangs[0].members[0].trackIndex, 3);
    EXPECT_FLOAT_EQ(gangs[0].members[0].high, 0.75f);

    const std::vector<std::vector<BYTE>> bad = {
        Words({-1, 0}),                                // negative gang count
        Words({0, -5}),
        Words({0x7FFFFFFF, 0x7FFFFFFF}),               // counts the record cannot hold
        Words({2, 0, 0, 0, 0, 0, 0, 1, 0}),            // the second gang is missing
        Words({1, 0, 0, 0, 0, 0, 0, 1, -3}),           // negative member count
        Words({1, 0, 0, 0, 0, 0, 0, 1, 1000}),         // members past the end
        {1, 0, 0},                                     // no header
    };
    for (size_t i = 0; i < bad.size(); ++i) {
        EXPECT_EQ(ParseConsoleViewGroups(bad[i].data(), static_cast<DWORD>(bad[i].size()), &gangs), STG_E_READFAULT) << i;
        EXPECT_TRUE(gangs.empty()) << i;
    }
}

TEST(FileResults, CodesHaveTheirTexts) {
    const std::pair<LONG, UINT> exceptions[] = {{0, 16411}, {1, 16413}, {2, 16414}, {3, 16417}, {4, 16419},
                                                {5, 16420}, {6, 17088}, {7, 16413}, {8, 16414}, {99, 16413}};
    for (auto [code, id] : exceptions) EXPECT_EQ(CSeqFileException::StringIdForCode(code), id) << code;
    CSeqFileException withText(3, CString(u"my own words"));
    WCHAR buf[8];
    UINT help = 77;
    EXPECT_TRUE(withText.GetErrorMessage(buf, 8, &help));
    EXPECT_EQ(std::u16string(buf), u"my own ");  // 7 characters and the terminator
    EXPECT_EQ(help, 0u);
    const std::pair<LONG, UINT> problems[] = {{9, 17147},  {10, 17148}, {11, 0},     {12, 0},     {13, 0},
                                              {14, 17331}, {15, 17363}, {16, 18352}, {17, 18358}, {18, 18359},
                                              {19, 17548}, {20, 0},     {21, 17114}, {8, 0},      {22, 0}};
    for (auto [code, id] : problems) EXPECT_EQ(FileProblemStringId(code), id) << code;
}

// The warnings told with their notes: each says what happened in its first line and lists its
// own notes only, whatever order the load made them in.
TEST_F(Document, WarningsWithNotesSayWhatHappenedAndNameTheirOwnFiles) {
    std::unique_ptr<CFenwirthMFCDoc> doc(Open(song));
    ASSERT_TRUE(doc);
    CSeq* seq = doc->GetSeq();
    seq->ClearFileResults();
    seq->AddLoadNote(kLoadWarningSegmentFormat, u"take2.wav");
    seq->AddLoadNote(kLoadWarningMixerMovesLeft, u"Special track: 3 events of controller 91 were kept");
    seq->AddLoadNote(kLoadWarningVideoLeftOut, u"/films/intro.avi");
    seq->AddLoadNote(kLoadWarningSegmentFormat, u"take7.wav");
    const struct {
        LONG code;
        const char16_t* text;
    } cases[] = {
        {kLoadWarningSegmentFormat, u"These audio files have a format other than their clip's. They were kept and play in "
                                    u"their own format:\r\ntake2.wav\r\ntake7.wav"},
        {kLoadWarningMixerMovesLeft, u"Some mixer moves of this older project could not be made envelopes and were kept as "
                                     u"they were:\r\nSpecial track: 3 events of controller 91 were kept"},
        {kLoadWarningVideoLeftOut, u"The project's video track could not be read (a start time or a file name in it is "
                                   u"damaged), so the project was opened without it:\r\n/films/intro.avi"},
        {kLoadWarningMidiFileNotes, u""},  // its notes alone are its message, and it has none
        {9, u""},                          // told by its own string
    };
    for (const auto& c : cases) EXPECT_EQ(std::u16string(FileProblemNotesText(seq, c.code).GetString()), c.text) << c.code;
    seq->AddLoadNote(kLoadWarningMidiFileNotes, u"in.mid: the file's header counts 2 tracks; 1 were read.");
    EXPECT_EQ(std::u16string(FileProblemNotesText(seq, kLoadWarningMidiFileNotes).GetString()),
              u"in.mid: the file's header counts 2 tracks; 1 were read.");
}

TEST_F(Document, AnOpenedProjectLosesOldControlConfigsAndDamagedGroups) {
    std::unique_ptr<CFenwirthMFCDoc> doc(Open(song));
    ASSERT_TRUE(doc);
    CSeq* seq = doc->GetSeq();
    PutBag(seq, u"Console View Control Configs", {1, 2, 3});
    PutBag(seq, u"Console View Groups", Words({-1, 0}));
    PutBag(seq, u"Kept", {9});
    doc->FinishLoad();
    CSeqBag* bag = nullptr;
    EXPECT_FALSE(seq->GetBagSet()->Find(u"Console View Control Configs", &bag));
    EXPECT_FALSE(seq->GetBagSet()->Find(u"Console View Groups", &bag));
    EXPECT_TRUE(seq->GetBagSet()->Find(u"Kept", &bag));
    EXPECT_TRUE(seq->HasTrackId(CSeq::kSystemTrackId));
}

}  // namespace

#include "app/TrackStreams.h"
#include "midiplugins/events/MidiFxChain.h"
#include "model/Stream.h"

namespace {

// The MIDI-effects switch of the current track: asking creates no chain; toggling makes one and
// bypasses it, toggling again takes the bypass off.
TEST_F(Document, TheMidiEffectsSwitchIsAskedWithoutMakingAnything) {
    std::unique_ptr<CFenwirthMFCDoc> doc(Open(song));
    ASSERT_TRUE(doc);
    CSeq* seq = doc->GetSeq();
    BOOL any = -1, state = -1;
    EXPECT_EQ(doc->ToggleTracksMidiFxFlag(-1, &any, &state), E_INVALIDARG);
    // No current track: nothing to switch.
    ASSERT_EQ(doc->ToggleTracksMidiFxFlag(-1, &any, nullptr), S_OK);
    EXPECT_FALSE(any);
    const LONG id = doc->TrackIndexToId(0);
    ASSERT_GE(id, 0);
    doc->SetCurrentTrack(id, FALSE);
    ASSERT_EQ(doc->ToggleTracksMidiFxFlag(-1, &any, nullptr), S_OK);
    EXPECT_TRUE(any);
    ASSERT_EQ(doc->ToggleTracksMidiFxFlag(-1, nullptr, &state), S_OK);
    EXPECT_FALSE(state);
    EXPECT_FALSE(seq->HasMidiFxInsert(id));
    // Toggled: the chain is made and bypassed; asked again, the next toggle turns it off.
    ASSERT_EQ(doc->ToggleTracksMidiFxFlag(-1, nullptr, nullptr), S_OK);
    ASSERT_TRUE(seq->HasMidiFxInsert(id));
    EXPECT_EQ(seq->GetMidiFxInsert(id)->GetChain()->GetChainBypass(), 1u);
    ASSERT_EQ(doc->ToggleTracksMidiFxFlag(-1, nullptr, &state), S_OK);
    EXPECT_TRUE(state);
    ASSERT_EQ(doc->ToggleTracksMidiFxFlag(-1, nullptr, nullptr), S_OK);
    EXPECT_EQ(seq->GetMidiFxInsert(id)->GetChain()->GetChainBypass(), 0u);
    // A folder that is not there: the lookup's failure, nothing answered.
    any = -1;
    EXPECT_TRUE(FAILED(doc->ToggleTracksMidiFxFlag(4000, &any, nullptr)));
    EXPECT_EQ(any, -1);
}

// The project takes its file's name, without folder and extension, as its audio document's name.
TEST_F(Document, TheFilesNameNamesTheProjectsAudio) {
    std::unique_ptr<CFenwirthMFCDoc> doc(Open(song));
    ASSERT_TRUE(doc);
    EXPECT_EQ(std::u16string(doc->GetSeq()->GetAudioDocumentText()), u"in");
    for (auto [path, name] : {std::pair{u"/songs/My Song.v2.tvp", u"My Song.v2"}, {u"Plain", u"Plain"}, {u"/a.b/c", u"c"}}) {
        doc->SetPathName(path, FALSE);
        EXPECT_EQ(std::u16string(doc->GetSeq()->GetAudioDocumentText()), name);
    }
}

TEST_F(Document, AClipToWriteIntoIsFoundOrMade) {
    std::unique_ptr<CFenwirthMFCDoc> doc(Open(song));
    ASSERT_TRUE(doc);
    CSeq* seq = doc->GetSeq();
    BOOL created = -1;
    // A track that is not there: made with its clip.
    CStream* s = GetOrCreateTrackStream(seq, 40, 0, FALSE, TRUE, &created);
    ASSERT_NE(s, nullptr);
    EXPECT_TRUE(created);
    CTrack* track = nullptr;
    ASSERT_EQ(seq->GetTrackById(40, &track), S_OK);
    EXPECT_EQ(track->GetClipCount(), 1);
    // Asked again: the same clip, nothing made.
    EXPECT_EQ(GetOrCreateTrackStream(seq, 40, 0, FALSE, TRUE, &created), s);
    EXPECT_FALSE(created);
    EXPECT_EQ(track->GetClipCount(), 1);
    // An id no track can have: nothing, and no half-made track.
    EXPECT_EQ(GetOrCreateTrackStream(seq, -3, 0, TRUE, FALSE, &created), nullptr);
    EXPECT_FALSE(seq->HasTrackId(-3));
}

}  // namespace

namespace {

TEST_F(Document, TrackAccessAndTheRegistryOfOpenProjects) {
    std::unique_ptr<CFenwirthMFCDoc> doc(Open(song));
    ASSERT_TRUE(doc);
    EXPECT_TRUE(doc->IsDocumentReady());
    EXPECT_EQ(doc->GetTrackCount(FALSE), 1);
    EXPECT_EQ(doc->GetTrackCount(TRUE), 2);
    const LONG id = doc->TrackIndexToId(0);
    ASSERT_GE(id, 0);
    EXPECT_EQ(doc->TrackIdToIndex(id), 0);
    EXPECT_EQ(doc->GetTrackAt(0), doc->GetTrack(id));
    EXPECT_TRUE(doc->HasTrack(id));
    EXPECT_FALSE(doc->HasTrack(999));
    EXPECT_EQ(doc->GetTrack(999), nullptr);
    ASSERT_NE(doc->GetReservedTrack(), nullptr);
    // The current track: the reserved track and unknown ids change nothing.
    doc->SetCurrentTrack(id, FALSE);
    EXPECT_EQ(doc->GetCurrentTrack(), id);
    doc->SetCurrentTrack(CSeq::kSystemTrackId, FALSE);
    doc->SetCurrentTrack(999, FALSE);
    EXPECT_EQ(doc->GetCurrentTrack(), id);
    EXPECT_EQ(FindDocByAudioDocument(doc->GetSeq()->GetAudioDocument()), doc.get());
    EXPECT_EQ(FindDocByAudioDocument(nullptr), nullptr);
    CSeq* seq = doc->GetSeq();
    doc.reset();
    EXPECT_EQ(CFenwirthDoc::FromSeq(seq), nullptr);  // gone from the registry with its project
}

}  // namespace

namespace {

// Which tracks a recording takes: armed ones with some input, unarmed ones only where allowed and
// then only the current MIDI track.
TEST_F(Document, ARecordingTakesArmedTracksWithInputAndTheCurrentTrackWhereAllowed) {
    CProjectStripLink strips;  // the program's, with real MIDI input filters
    projectServices.stripLink = &strips;
    std::unique_ptr<CFenwirthMFCDoc> doc(Open(song));
    ASSERT_TRUE(doc);
    const LONG midiId = doc->TrackIndexToId(0);
    CTrack* midi = doc->GetTrack(midiId);
    ASSERT_NE(midi, nullptr);
    ASSERT_GE(midi->GetStrip().GetOutput(), 0);
    CTrack* other = CTrack::Create(doc->GetSeq(), 40, 0, 0);
    CTrack* audio = CTrack::Create(doc->GetSeq(), 41, 0, 0);
    ASSERT_TRUE(other && audio);
    other->SetOutput(0);
    audio->SetOutput(-1);
    ASSERT_LT(audio->GetStrip().GetOutput(), 0);
    EXPECT_FALSE(doc->WillTrackRecord(nullptr, TRUE));
    struct Case {
        CTrack* track;
        CTrack* current;
        BOOL armed;
        LONG input;
        BOOL allow;
        bool records;
    } cases[] = {
        {midi, midi, TRUE, 0, FALSE, true},      // armed with a port
        {midi, midi, TRUE, -1, FALSE, false},    // armed with no input at all
        {midi, midi, FALSE, 0, FALSE, false},    // unarmed, not allowed
        {midi, midi, FALSE, 0, TRUE, true},      // unarmed current MIDI track, allowed
        {other, midi, FALSE, 0, TRUE, false},    // unarmed, not the current track
        {audio, audio, FALSE, 0, TRUE, false},   // unarmed current track that plays no MIDI port
        {audio, audio, TRUE, 0, FALSE, true},    // armed audio track with an input
        {other, midi, TRUE, 2, FALSE, true},     // armed, current or not
    };
    for (const Case& c : cases) {
        doc->SetCurrentTrack(c.current->GetId(), FALSE);
        ASSERT_EQ(doc->GetCurrentTrack(), c.current->GetId());
        c.track->SetInput(c.input);
        c.track->SetRecordArm(c.armed);
        ASSERT_EQ(c.track->GetStrip().GetRecordArm(), c.armed);
        ASSERT_EQ(c.track->GetStrip().GetInput(), c.input);
        EXPECT_EQ(doc->WillTrackRecord(c.track, c.allow) != FALSE, c.records)
            << "track " << c.track->GetId() << " armed " << c.armed << " input " << c.input << " allowed " << c.allow;
    }
    // An armed track with no port still records what its MIDI input filter lets in.
    midi->SetInput(-1);
    midi->SetRecordArm(TRUE);
    IStripInputFilter* filter = midi->GetStrip().GetInputFilter();
    ASSERT_NE(filter, nullptr);
    filter->SetChannelMask(0, 0x0001);
    EXPECT_TRUE(doc->WillTrackRecord(midi, FALSE));
    filter->Reset();
    EXPECT_FALSE(doc->WillTrackRecord(midi, FALSE));
}

}  // namespace
