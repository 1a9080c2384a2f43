// Edits of an automation envelope as undo actions. Each keeps a copy of every segment the envelope
// had before the edit and is undone and redone by exchanging the envelope's whole content with
// that copy, under the envelope's lock, so the engine never reads a half-filled envelope.
#pragma once

#include <vector>

#include "commands/UndoAction.h"
#include "model/Event.h"

class CStream;

class CUndoShapeEdit : public CUndoAction {
public:
    // The snapshot taken before an edit the caller then makes on the envelope itself; null when
    // the copy cannot be made.
    static CUndoShapeEdit* Create(CStream* stream);
    ~CUndoShapeEdit() override = default;

    BOOL Undo() override;
    BOOL Redo() override;
    CStream* GetStream() const { return m_stream; }

protected:
    explicit CUndoShapeEdit(CStream* stream);
    // The first run: the snapshot, then the edit. FALSE, nothing changed, without memory.
    BOOL Do();
    // The edit of the first run; the plain snapshot makes none.
    virtual BOOL Apply() { return TRUE; }

private:
    static BOOL Snapshot(CStream* stream, std::vector<CEvent>* out);
    // The envelope emptied and given events; FALSE when a segment could not be placed.
    BOOL Fill(const std::vector<CEvent>& events);
    BOOL Exchange();

    CStream* m_stream;
    // What the envelope does not hold at the moment: before the edit while done, after it while
    // undone.
    std::vector<CEvent> m_kept;
};

class CInsertShapeEvent final : public CUndoShapeEdit {
public:
    // The segment inserted at index at once; direct places it joined to its neighbours as usual,
    // otherwise as given. Null, nothing changed, when it cannot be.
    static CInsertShapeEvent* Create(CStream* stream, LONG index, const CEvent& event, BOOL direct);
    CString GetName() override;

protected:
    BOOL Apply() override;

private:
    CInsertShapeEvent(CStream* stream, LONG index, const CEvent& event, BOOL direct)
        : CUndoShapeEdit(stream), m_index(index), m_event(event), m_direct(direct) {}
    LONG m_index;
    CEvent m_event;
    BOOL m_direct;
};

class CModifyShapeEvent final : public CUndoShapeEdit {
public:
    // The segment at index replaced at once. Null, nothing changed, when it cannot be.
    static CModifyShapeEvent* Create(CStream* stream, LONG index, const CEvent& event);
    CString GetName() override;

protected:
    BOOL Apply() override;

private:
    CModifyShapeEvent(CStream* stream, LONG index, const CEvent& event)
        : CUndoShapeEdit(stream), m_index(index), m_event(event) {}
    LONG m_index;
    CEvent m_event;
};
