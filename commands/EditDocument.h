// What the edits of this library need of the document a project is open in: the edit pause
// around a change the engines read, and the document's notices. The project document implements
// it; a project open in no window has none.
#pragma once

#include "platform/win/Types.h"

class CSeq;

struct IEditDocument {
    // flags bit 0: the views hear the pause begin and end; bit 1: the audio graph keeps rebuilding.
    // Pauses nest; each Begin has its End.
    virtual void BeginEditPause(CSeq* project, DWORD flags) = 0;
    virtual void EndEditPause() = 0;
    // A view update (hint, value) to every view of the document.
    virtual void OnEditHint(LONG hint, LONG value) = 0;
    virtual void OnEditSelectionChanged() = 0;
    // The project changed and has to be saved.
    virtual void OnEditModified() = 0;

protected:
    ~IEditDocument() = default;
};

// View updates the edits send.
enum : LONG { kEditHintTrackContents = 6, kEditHintTrackChanged = 15, kEditHintTempo = 2, kEditHintMeter = 3,
              kEditHintClipLeaves = 17, kEditHintTracksAdded = 20 };
enum : LONG { kEditHintMarkers = 1, kEditHintTrackLeaves = 19 };
// The views bring the track (value: its id) into sight.
enum : LONG { kEditHintRevealTrack = 40 };

// The edit pause of one step, ended on every way out; nothing without a document or project.
class CEditPause {
public:
    CEditPause(IEditDocument* document, CSeq* project, DWORD flags = 1) : m_document(project ? document : nullptr) {
        if (m_document) m_document->BeginEditPause(project, flags);
    }
    ~CEditPause() {
        if (m_document) m_document->EndEditPause();
    }
    CEditPause(const CEditPause&) = delete;
    CEditPause& operator=(const CEditPause&) = delete;

private:
    IEditDocument* m_document;
};
