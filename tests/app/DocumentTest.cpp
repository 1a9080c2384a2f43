// The project document in this process: safe saves under write faults, the save on closing a
// modified project, and what every load leaves in the project.
#include <gtest/gtest.h>

#include <dirent.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "app/ProjectEngineObjects.h"
#include "app/documents/FenwirthDoc.h"
#include "model/Seq.h"
#include "model/SeqProjectFiles.h"
#include "platform/mfc/File.h"
#include "platform/user/MessageBox.h"
#include "projectfiles/ProjectOpen.h"
#include "tests/app/AppProgram.h"
#include "tests/support/RequireTool.h"
#include "tests/support/TempDir.h"

namespace {

std::u16string Wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

std::string Sha256(const std::string& path) {
    std::string out;
    FILE* p = popen(("/usr/bin/sha256sum '" + path + "'").c_str(), "r");
    if (!p) return out;
    char buf[256];
    if (fgets(buf, sizeof buf, p)) out = buf;
    pclose(p);
    return out.substr(0, 64);
}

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
        SetProjectEngineObjects(&engine);
        SetTrackLink(&link);
        SetSeqProjectFiles(GetProjectFileFormats());
        MessageBoxClearLog();
        MessageBoxClearScript();
        song = dir.file("in.mid");
        const unsigned char smf[] = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, 1, 0, 96, 'M', 'T', 'r', 'k', 0, 0, 0, 20,
                                     0, 0xB2, 7, 90, 0, 0xB2, 10, 30, 0, 0x92, 60, 100, 96, 0x82, 60, 0, 0, 0xFF, 0x2F, 0};
        std::ofstream(song, std::ios::binary).write(reinterpret_cast<const char*>(smf), sizeof smf);
    }
    void TearDown() override {
        CFile::ClearFaultForNewFiles();
        MessageBoxClearScript();
        SetSeqProjectFiles(nullptr);
        SetTrackLink(nullptr);
        SetProjectEngineObjects(nullptr);
        EXPECT_EQ(engine.LiveDocuments(), 0);
    }
    CFenwirthMFCDoc* Open(const std::string& path) {
        auto* doc = new CFenwirthMFCDoc;
        doc->m_bAutoDelete = FALSE;
        if (!doc->OnOpenDocument(Wide(path).c_str())) {
            delete doc;
            return nullptr;
        }
        doc->SetPathName(Wide(path).c_str(), FALSE);
        return doc;
    }
    CProjectEngineObjects engine;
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
        CFile::SetWriteFaultForNewFiles(c.after, c.cause);
        doc->SetModifiedFlag(TRUE);
        EXPECT_FALSE(doc->OnSaveDocument(Wide(out).c_str())) << c.after;
        CFile::ClearFaultForNewFiles();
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
