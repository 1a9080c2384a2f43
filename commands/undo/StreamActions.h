// A clip that a view made or is about to destroy outside a command, as an undo action: the clip
// leaves the project by moving, with its events and identity, onto a copy of its track in a
// holding project, and comes back from there. Only the clip moves: whatever else changed on its
// track meanwhile stays as it is.
#pragma once

#include "commands/UndoAction.h"

class CDuperSwapper;
class CStream;
class CTrkEvtSelection;

class CParkedStreamAction : public CUndoAction {
public:
    ~CParkedStreamAction() override;
    BOOL Undo() override { return Move(kDone, kUndone); }
    BOOL Redo() override { return Move(kUndone, kDone); }

protected:
    explicit CParkedStreamAction(CStream* stream) : m_stream(stream) {}
    // The holding project and the clip registered to move on the next exchange.
    BOOL Prepare(CTrkEvtSelection* selection);
    // The clip to the other project; the state from one to the other.
    BOOL Move(LONG from, LONG to);
    CStream* m_stream;

private:
    CDuperSwapper* m_record = nullptr;
};

// A clip just made on a track of the selection's project: undo takes it out, redo puts it back.
class CCreateStream final : public CParkedStreamAction {
public:
    explicit CCreateStream(CStream* stream) : CParkedStreamAction(stream) {}
    // The action done as the clip stands; FALSE without a track or memory.
    BOOL Commit(CTrkEvtSelection* selection);
};

// A clip to destroy: Do takes it out of the project, undo puts it back, redo takes it out again.
class CDestroyStream final : public CParkedStreamAction {
public:
    explicit CDestroyStream(CStream* stream) : CParkedStreamAction(stream) {}
    BOOL Do(CTrkEvtSelection* selection);
};
