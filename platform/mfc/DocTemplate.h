// Document templates: which document, frame and view classes go together, under one resource
// id whose string holds the names ("title\ndoc name\nnew name\nfilter\n.ext\ntype id\ntype
// name"). A single-document template reuses its one document; a multi-document one makes a
// new document and frame for every file.
#pragma once

#include <vector>

#include "platform/mfc/CmdTarget.h"
#include "platform/mfc/Collections.h"
#include "platform/mfc/String.h"

class CDocument;
class CFrameWnd;

class CDocTemplate : public CCmdTarget {
    DECLARE_DYNAMIC(CDocTemplate)
public:
    enum DocStringIndex { windowTitle, docName, fileNewName, filterName, filterExt, regFileTypeId, regFileTypeName };
    enum Confidence { noAttempt, maybeAttemptForeign, maybeAttemptNative, yesAttemptForeign, yesAttemptNative,
                      yesAlreadyOpen };

    ~CDocTemplate() override;

    virtual BOOL GetDocString(CString& rString, DocStringIndex index) const;
    virtual void AddDocument(CDocument* pDoc);
    virtual void RemoveDocument(CDocument* pDoc);
    virtual POSITION GetFirstDocPosition() const = 0;
    virtual CDocument* GetNextDoc(POSITION& rPos) const = 0;

    virtual CDocument* CreateNewDocument();
    // A frame for the document, made from the template's frame and view classes; null on failure.
    virtual CFrameWnd* CreateNewFrame(CDocument* pDoc, CFrameWnd* pOther);
    virtual void InitialUpdateFrame(CFrameWnd* pFrame, CDocument* pDoc, BOOL bMakeVisible = TRUE);
    virtual CDocument* OpenDocumentFile(LPCWSTR lpszPathName, BOOL bMakeVisible = TRUE) = 0;
    virtual void SetDefaultTitle(CDocument* pDocument) = 0;
    virtual Confidence MatchDocType(LPCWSTR lpszPathName, CDocument*& rpDocMatch);
    virtual BOOL SaveAllModified();
    virtual void CloseAllDocuments(BOOL bEndSession);

    UINT m_nIDResource;
    CRuntimeClass* m_pDocClass;
    CRuntimeClass* m_pFrameClass;
    CRuntimeClass* m_pViewClass;
    CString m_strDocStrings;

protected:
    CDocTemplate(UINT nIDResource, CRuntimeClass* pDocClass, CRuntimeClass* pFrameClass, CRuntimeClass* pViewClass);
    // The documents in creation order; templates do not own them.
    std::vector<CDocument*> m_docList;
    // A new document with its frame; both null when either cannot be made.
    CFrameWnd* CreateDocumentAndFrame(CDocument*& doc);
    POSITION FirstPos() const;
    CDocument* NextDoc(POSITION& rPos) const;
};

class CMultiDocTemplate : public CDocTemplate {
    DECLARE_DYNAMIC(CMultiDocTemplate)
public:
    CMultiDocTemplate(UINT nIDResource, CRuntimeClass* pDocClass, CRuntimeClass* pFrameClass,
                      CRuntimeClass* pViewClass);
    POSITION GetFirstDocPosition() const override { return FirstPos(); }
    CDocument* GetNextDoc(POSITION& rPos) const override { return NextDoc(rPos); }
    CDocument* OpenDocumentFile(LPCWSTR lpszPathName, BOOL bMakeVisible = TRUE) override;
    // "<doc name><n>", n counting the untitled documents made so far.
    void SetDefaultTitle(CDocument* pDocument) override;
    void RemoveDocument(CDocument* pDoc) override;

    HMENU m_hMenuShared = nullptr;
    HACCEL m_hAccelTable = nullptr;
    UINT m_nUntitledCount = 0;
};

class CSingleDocTemplate : public CDocTemplate {
    DECLARE_DYNAMIC(CSingleDocTemplate)
public:
    CSingleDocTemplate(UINT nIDResource, CRuntimeClass* pDocClass, CRuntimeClass* pFrameClass,
                       CRuntimeClass* pViewClass);
    POSITION GetFirstDocPosition() const override { return FirstPos(); }
    CDocument* GetNextDoc(POSITION& rPos) const override { return NextDoc(rPos); }
    void AddDocument(CDocument* pDoc) override;
    // Reuses the one document (after SaveModified) and its frame.
    CDocument* OpenDocumentFile(LPCWSTR lpszPathName, BOOL bMakeVisible = TRUE) override;
    // "Untitled".
    void SetDefaultTitle(CDocument* pDocument) override;
};
