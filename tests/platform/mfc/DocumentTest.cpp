// Documents, views, frames and templates: archive layout, open/save through Serialize with the
// file replaced only after a complete write, the save prompt, titles and command routing.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "platform/mfc/Archive.h"
#include "platform/mfc/CommandLineInfo.h"
#include "platform/mfc/Dc.h"
#include "platform/mfc/DocTemplate.h"
#include "platform/mfc/Document.h"
#include "platform/mfc/File.h"
#include "platform/mfc/FrameWnd.h"
#include "platform/mfc/MemFile.h"
#include "platform/mfc/RecentFileList.h"
#include "platform/mfc/View.h"
#include "platform/mfc/WinApp.h"
#include "tests/platform/mfc/FrameworkFixture.h"
#include "platform/user/CommDlg.h"
#include "platform/win/File.h"
#include "tests/support/CommonDialogScript.h"
#include "tests/support/TempDir.h"
#include "tests/support/FileFaults.h"
#include "tests/support/MessageBoxScript.h"

namespace {

// Each byte becomes one UTF-16 unit with no UTF-8 decoding, so the path passed in must be ASCII.
std::u16string wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// Reads in binary so that sizes and contents compare byte for byte. A file that can't be opened
// gives an empty string, the same as an empty file.
std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The smallest document with state to save: one number and one string. The dynamic-creation macros
// let a template build it from RUNTIME_CLASS, and the command counter shows when routing gets as
// far as the document.
class NoteDoc : public CDocument {
    DECLARE_DYNCREATE(NoteDoc)
public:
    CString text;
    DWORD number = 0;
    int cmds = 0;
    // The archive holds no field names, so both branches must keep the same order: number first,
    // then text.
    void Serialize(CArchive& ar) override {
        if (ar.IsStoring())
            ar << number << text;
        else
            ar >> number >> text;
    }
    // Resets what Serialize loads and leaves the command counter alone. The damaged-file check
    // below expects an empty text after a failed open.
    void DeleteContents() override {
        text.Empty();
        number = 0;
    }
    void OnEditCopy() { ++cmds; }
    DECLARE_MESSAGE_MAP()
};
IMPLEMENT_DYNCREATE(NoteDoc, CDocument)
BEGIN_MESSAGE_MAP(NoteDoc, CDocument)
    ON_COMMAND(0xE122, &NoteDoc::OnEditCopy)
END_MESSAGE_MAP()

class NoteView : public CView {
    DECLARE_DYNCREATE(NoteView)
public:
    int initial = 0, updates = 0, cmds = 0;
    void OnDraw(CDC*) override {}
    void OnInitialUpdate() override {
        ++initial;
        CView::OnInitialUpdate();
    }
    void OnUpdate(CView*, LPARAM, CObject*) override { ++updates; }
    // Handled by the view itself, while 0xE122 is absent from the view's map and has to travel on
    // to the document.
    void OnEditCut() { ++cmds; }
    DECLARE_MESSAGE_MAP()
};
IMPLEMENT_DYNCREATE(NoteView, CView)
BEGIN_MESSAGE_MAP(NoteView, CView)
    ON_COMMAND(0xE123, &NoteView::OnEditCut)
END_MESSAGE_MAP()

class DocumentTest : public talvotest::FrameworkTest {};

TEST(ArchiveTest, StoresLittleEndianAndFrameworkStringsAndSurvivesDamage) {
    CMemFile mem;
    {
        CArchive ar(&mem, CArchive::store);
        // The 300-character string is longer than a one-byte length can express, so it exercises a
        // longer length form than the two-character one.
        ar << WORD(0x1234) << DWORD(0xA1B2C3D4) << CString(u"h\u00e9") << CString(std::u16string(300, u'x').c_str());
        // Closing inside the block pushes out what the archive still buffers, before the memory
        // file is rewound and read directly.
        EXPECT_TRUE(ar.Close());
    }
    mem.SeekToBegin();
    // 14 bytes cover the WORD (2), the DWORD (4), the string's mark and length (3 + 1) and its two
    // UTF-16 units (4).
    BYTE head[14] = {};
    ASSERT_EQ(mem.Read(head, 14), 14u);
    const BYTE want[14] = {0x34, 0x12, 0xD4, 0xC3, 0xB2, 0xA1, 0xFF, 0xFE, 0xFF, 2, 'h', 0, 0xE9, 0};
    EXPECT_EQ(0, memcmp(head, want, 14));
    mem.SeekToBegin();
    {
        CArchive ar(&mem, CArchive::load);
        WORD w;
        DWORD d;
        CString a, b;
        ar >> w >> d >> a >> b;
        EXPECT_FALSE(ar.IsFailed());
        EXPECT_EQ(w, 0x1234);
        EXPECT_EQ(d, 0xA1B2C3D4u);
        EXPECT_EQ(a, CString(u"h\u00e9"));
        EXPECT_EQ(b.GetLength(), 300);
    }
    // A string whose length runs past the data: a failure, nothing invented.
    CMemFile bad;
    // The length is stored in widening steps: a full byte, a full WORD, then the DWORD 0x7FFFFFFF.
    // Only two bytes follow it, far fewer than it promises.
    const BYTE cut[] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 'a', 'b'};
    bad.Write(cut, sizeof cut);
    bad.SeekToBegin();
    CArchive ar(&bad, CArchive::load);
    CString s;
    EXPECT_FALSE(ar.ReadString(s));
    // In the CArchiveException numbering 3 is the end of the file. The string must stay empty
    // rather than keep the two bytes that were there.
    EXPECT_EQ(ar.GetFailCause(), 3);
    EXPECT_TRUE(s.IsEmpty());
}

TEST_F(DocumentTest, SingleDocumentNewSaveOpenAndTitles) {
    talvotest::TempDir dir;
    CWinApp app(u"Notes");
    app.AddDocTemplate(new CSingleDocTemplate(0x7F01, RUNTIME_CLASS(NoteDoc), RUNTIME_CLASS(CFrameWnd),
                                              RUNTIME_CLASS(NoteView)));
    // Comes before the save, because the recent file list checked further down has to exist by
    // then.
    app.LoadStdProfileSettings(8);
    app.OnFileNew();
    ASSERT_NE(app.m_pMainWnd, nullptr);
    // The cast holds because the template names CFrameWnd as its frame class; the same goes for
    // NoteView and NoteDoc below.
    auto* frame = static_cast<CFrameWnd*>(app.m_pMainWnd);
    auto* view = static_cast<NoteView*>(frame->GetActiveView());
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->initial, 1);
    auto* doc = static_cast<NoteDoc*>(view->GetDocument());
    EXPECT_EQ(doc->GetTitle(), CString(u"Untitled"));
    CString title;
    frame->GetWindowText(title);
    EXPECT_EQ(title, CString(u"Untitled"));

    // Commands: the view's own, then the document's through the view.
    frame->SendMessage(WM_COMMAND, 0xE123);
    frame->SendMessage(WM_COMMAND, 0xE122);
    EXPECT_EQ(view->cmds, 1);
    EXPECT_EQ(doc->cmds, 1);

    doc->text = u"first";
    doc->number = 7;
    doc->SetModifiedFlag();
    std::u16string path = wide(dir.file("a.note"));
    // With a path given, DoSave needs no dialog. Success also clears the modified flag, takes the
    // title from the file name and puts the path first in the recent list.
    ASSERT_TRUE(doc->DoSave(path.c_str()));
    EXPECT_FALSE(doc->IsModified());
    EXPECT_EQ(doc->GetTitle(), CString(u"a.note"));
    ASSERT_NE(app.m_pRecentFileList, nullptr);
    EXPECT_EQ((*app.m_pRecentFileList)[0], CString(path.c_str()));
    std::string bytes = readAll(dir.file("a.note"));
    // Four bytes of number, four of string mark and length, and five UTF-16 units for "first".
    EXPECT_EQ(bytes.size(), 4u + 4u + 10u);

    // Reopening reuses the one document and reads it back.
    doc->text = u"changed";
    // With the flag cleared, opening has no unsaved change to ask about, although the text differs
    // from the file.
    doc->SetModifiedFlag(FALSE);
    ASSERT_EQ(app.OpenDocumentFile(path.c_str()), doc);
    // Both fields are wiped first, so the values checked after the direct open can only have come
    // from the file.
    doc->number = 0;
    doc->text.Empty();
    ASSERT_TRUE(doc->OnOpenDocument(path.c_str()));
    EXPECT_EQ(doc->text, CString(u"first"));
    EXPECT_EQ(doc->number, 7u);

    // A damaged file: reported, the document emptied.
    std::u16string broken = wide(dir.file("b.note"));
    { std::ofstream(dir.file("b.note"), std::ios::binary) << "\x01\x02"; }
    MessageBoxClearLog();
    EXPECT_FALSE(doc->OnOpenDocument(broken.c_str()));
    EXPECT_EQ(MessageBoxLog().size(), 1u);
    EXPECT_TRUE(doc->text.IsEmpty());

    // Save As and Open through the common dialogs.
    doc->text = u"second";
    std::u16string other = wide(dir.file("c.note"));
    // The answer is set before the command is sent, because the dialog runs to its end inside
    // SendMessage.
    CommonDialogScriptPath(CommonDialogKind::Save, other);
    frame->SendMessage(WM_COMMAND, ID_FILE_SAVE_AS);
    EXPECT_EQ(doc->GetPathName(), CString(other.c_str()));
    EXPECT_EQ(doc->GetTitle(), CString(u"c.note"));
    EXPECT_EQ((*app.m_pRecentFileList)[0], CString(other.c_str()));
    CommonDialogScriptPath(CommonDialogKind::Open, path);
    app.OnFileOpen();
    // The text was "second" until now, so "first" shows that a.note was really loaded.
    EXPECT_EQ(doc->text, CString(u"first"));
    EXPECT_EQ(doc->GetPathName(), CString(path.c_str()));
    frame->DestroyWindow();
    EXPECT_EQ(app.m_pMainWnd, nullptr);
    talvotest::pumpMessages();
}

TEST_F(DocumentTest, FailedSaveKeepsTheOldFileAndLeavesNoTemporary) {
    talvotest::TempDir dir;
    CWinApp app(u"Notes");
    NoteDoc* doc = new NoteDoc;
    // The test owns this document and deletes it at the end, so the framework must not delete it
    // as well.
    doc->m_bAutoDelete = FALSE;
    std::u16string path = wide(dir.file("keep.note"));
    doc->text = u"good";
    ASSERT_TRUE(doc->OnSaveDocument(path.c_str()));
    std::string before = readAll(dir.file("keep.note"));
    // 20000 characters take 40000 bytes, well past the 100 set as the fault, so the second save
    // breaks off part-way. The first save ran without a fault and left the good file.
    doc->text = CString(std::u16string(20000, u'z').c_str());
    talvotest::SetWriteFaultForNewFiles(100);
    MessageBoxClearLog();
    EXPECT_FALSE(doc->OnSaveDocument(path.c_str()));
    talvotest::ClearFaultForNewFiles();
    EXPECT_EQ(MessageBoxLog().size(), 1u);
    EXPECT_EQ(readAll(dir.file("keep.note")), before);
    int files = 0;
    WIN32_FIND_DATAW fd;
    std::u16string pattern = wide(dir.file("*"));
    HANDLE h = FindFirstFileW(pattern.c_str(), &fd);
    if (h != INVALID_HANDLE_VALUE) {
        do {
            // Names starting with a dot are skipped, which leaves out the "." and ".." entries.
            // Only keep.note may remain; if the search fails, the count stays 0 and the check
            // fails too.
            if (fd.cFileName[0] != u'.') ++files;
        } while (FindNextFileW(h, &fd));
        FindClose(h);
    }
    EXPECT_EQ(files, 1);
    delete doc;
}

TEST_F(DocumentTest, SaveModifiedFollowsTheAnswer) {
    talvotest::TempDir dir;
    CWinApp app(u"Notes");
    struct Case {
        // Yes saves and lets the caller go on, No goes on without saving, and Cancel stops the
        // caller with nothing written.
        int answer;
        BOOL result;
        bool saved;
    } cases[] = {{IDYES, TRUE, true}, {IDNO, TRUE, false}, {IDCANCEL, FALSE, false}};
    for (const Case& c : cases) {
        NoteDoc doc;
        // The document lives on the stack, so it must never be deleted by the framework.
        doc.m_bAutoDelete = FALSE;
        // The answer's number goes into the name, so each case has its own file and one left by an
        // earlier case can't count as saved.
        std::u16string path = wide(dir.file("s" + std::to_string(c.answer) + ".note"));
        // A path set beforehand lets the Yes case save without a file dialog.
        doc.SetPathName(path.c_str(), FALSE);
        doc.SetModifiedFlag();
        MessageBoxClearLog();
        MessageBoxScriptAnswer(c.answer);
        EXPECT_EQ(doc.SaveModified(), c.result) << c.answer;
        ASSERT_EQ(MessageBoxLog().size(), 1u);
        // The low four bits of the type hold the button set; the icon and other flags lie above
        // them.
        EXPECT_EQ((MessageBoxLog()[0].type & 0xF), MB_YESNOCANCEL);
        EXPECT_EQ(GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES, c.saved) << c.answer;
    }
    MessageBoxClearScript();
}

TEST_F(DocumentTest, MultiDocumentTitlesAndClosingTheLastViewClosesTheDocument) {
    CWinApp app(u"Notes");
    auto* tpl = new CMultiDocTemplate(0x7F02, RUNTIME_CLASS(NoteDoc), RUNTIME_CLASS(CFrameWnd), RUNTIME_CLASS(NoteView));
    app.AddDocTemplate(tpl);
    CDocument* a = tpl->OpenDocumentFile(nullptr);
    CDocument* b = tpl->OpenDocumentFile(nullptr);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->GetTitle(), CString(u"Untitled1"));
    EXPECT_EQ(b->GetTitle(), CString(u"Untitled2"));
    EXPECT_EQ(app.GetOpenDocumentCount(), 2);
    POSITION pos = a->GetFirstViewPosition();
    CView* v = a->GetNextView(pos);
    ASSERT_NE(v, nullptr);
    // Closing the frame takes the only view with it and then the document, so a and v must not be
    // used after this line.
    v->GetParentFrame()->SendMessage(WM_CLOSE);
    EXPECT_EQ(app.GetOpenDocumentCount(), 1);
    app.CloseAllDocuments(FALSE);
    EXPECT_EQ(app.GetOpenDocumentCount(), 0);
    talvotest::pumpMessages();
}

TEST(RecentFileListTest, NewestFirstNoDuplicatesAndBounded) {
    CRecentFileList list(0, u"Recent File List", u"File%d", 3);
    // After three adds the order is /c, /b, /a. Adding /A gives /A, /c, /b, and /d then pushes /b
    // out.
    for (LPCWSTR p : {u"/a", u"/b", u"/c", u"/A", u"/d"}) list.Add(p);
    ASSERT_EQ(list.GetSize(), 3);
    EXPECT_EQ(list[0], CString(u"/d"));
    EXPECT_EQ(list[1], CString(u"/A"));
    EXPECT_EQ(list[2], CString(u"/c"));
    // An index just past the last entry reads as an empty string.
    EXPECT_TRUE(list[3].IsEmpty());
}

TEST(CommandLineInfoTest, ParsesFlagsAndFile) {
    CWinApp app(u"Cmd");
    // A writable array, since m_lpCmdLine is not a pointer to const. The quotes keep the name with
    // its space in one piece.
    WCHAR line[] = u"/nologo \"my file.note\"";
    app.m_lpCmdLine = line;
    CCommandLineInfo info;
    app.ParseCommandLine(info);
    EXPECT_EQ(info.m_nShellCommand, CCommandLineInfo::FileOpen);
    EXPECT_EQ(info.m_strFileName, CString(u"my file.note"));
    EXPECT_FALSE(info.m_bShowSplash);
    // The array is destroyed before app, so the pointer is dropped while both still exist.
    app.m_lpCmdLine = nullptr;
}

}  // namespace
