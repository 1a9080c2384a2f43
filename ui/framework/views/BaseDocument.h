// What the framework's views, layouts and frames use of the project document (a mix-in beside
// CDocument) and of its template (a multi-document template whose frame and view classes can be
// swapped, so one template serves every view type).
#pragma once

#include <vector>

#include "platform/mfc/DocTemplate.h"
#include "platform/win/Types.h"

class CDocument;
class CMDIChildWnd;
class CMDIFrameWnd;
class CSeq;
class CBaseDocTemplate;

class CBaseDocument {
public:
    CBaseDocument() = default;
    virtual ~CBaseDocument() = default;

    virtual LONG GetCurrentTrack() = 0;
    // 2047, ids the project does not have and the current id change nothing.
    virtual void SetCurrentTrack(LONG trackId, BOOL notify) = 0;
    virtual LONG TrackIndexToId(LONG index) = 0;
    virtual LONG TrackIdToIndex(LONG trackId) = 0;
    virtual CDocument* GetDocument() = 0;
    virtual CSeq* GetSeq() = 0;
    virtual CBaseDocTemplate* GetDocTemplate() = 0;

    void RecordRestoredFrame(CMDIChildWnd* frame) { m_restoredFrames.push_back(frame); }
    // Brings the listed frames to the top in list order, activates the last one, empties the list.
    void RestackRestoredFrames(CMDIFrameWnd* main);
    size_t GetRestoredFrameCount() const { return m_restoredFrames.size(); }

    BOOL GetLayoutFlag() const { return m_layoutFlag; }
    void SetLayoutFlag(BOOL flag) { m_layoutFlag = flag; }

private:
    std::vector<CMDIChildWnd*> m_restoredFrames;
    BOOL m_layoutFlag = TRUE;
};

class CBaseDocTemplate : public CMultiDocTemplate {
    DECLARE_DYNAMIC(CBaseDocTemplate)
public:
    CBaseDocTemplate(UINT resourceId, CRuntimeClass* docClass, CRuntimeClass* frameClass, CRuntimeClass* viewClass);
    void SwapFrameAndViewClass(CRuntimeClass* frameClass, CRuntimeClass* viewClass, CRuntimeClass** oldFrame,
                               CRuntimeClass** oldView);
};
