// One event of one clip inserted, replaced (in place or moved, to the same clip or another) or
// removed, or many events of one clip replaced in place or moved, each as one undo action. The clips the action touches, and those sharing their events,
// are exchanged through an undo record: undo gives back the event, the hidden events that a widened
// clip window uncovered and every linked clip's window, and an edit that fails half-way has only
// touched the record's copies. Event times are absolute (a clip's start plus its stored time).
#pragma once

#include <utility>
#include <vector>

#include "commands/FenwCommand.h"
#include "model/Event.h"

class CStream;

// The base of the three: no menu item, no audition, the clips registered by the action itself.
class CEventAction : public CFenwCommand {
public:
    UINT GetCommandId() override { return 0; }
    BOOL HasCustomSnapshot() override { return TRUE; }
    BOOL CanAudition() override { return FALSE; }

protected:
    // The event placed at index of the copy of a clip; a window that does not reach over it
    // widens to take it, and hidden events it then uncovers leave the clip. FALSE when refused.
    static BOOL PlaceWidening(CStream* clip, LONG index, CEvent event);
};

class CInsertEvent final : public CEventAction {
public:
    // Inserted at once at index (the first event at or after its time, or the one after the last
    // at or before it); null, nothing changed, when it cannot be.
    static CInsertEvent* Create(CTrkEvtSelection* selection, CStream* stream, LONG index, const CEvent& event);

protected:
    BOOL Prepare(CTrkEvtSelection* selection, CDuperSwapper* record) override;
    BOOL Execute(CTrkEvtSelection* work) override;

private:
    CInsertEvent(CStream* stream, LONG index, const CEvent& event) : m_stream(stream), m_index(index), m_event(event) {}
    CStream* m_stream;
    CStream* m_copy = nullptr;
    LONG m_index;
    CEvent m_event;
};

class CModifyEvent final : public CEventAction {
public:
    // The event at oldIndex of oldStream replaced by newEvent in newStream (the same stream for an
    // edit in place); a changed time goes after the events of equal time with afterEqual, before
    // them without. The new index in *newIndex. Null, nothing changed, when refused: an audio
    // event never moves to another clip.
    static CModifyEvent* Create(CTrkEvtSelection* selection, CStream* oldStream, LONG oldIndex, CStream* newStream,
                                const CEvent& newEvent, BOOL afterEqual, LONG* newIndex);

protected:
    BOOL Prepare(CTrkEvtSelection* selection, CDuperSwapper* record) override;
    BOOL Execute(CTrkEvtSelection* work) override;

private:
    CModifyEvent(CStream* oldStream, LONG oldIndex, CStream* newStream, const CEvent& event, BOOL afterEqual)
        : m_old(oldStream), m_oldIndex(oldIndex), m_new(newStream), m_event(event), m_afterEqual(afterEqual) {}
    CStream* m_old;
    LONG m_oldIndex;
    CStream* m_new;
    CEvent m_event;
    BOOL m_afterEqual;
    CStream* m_oldCopy = nullptr;
    CStream* m_newCopy = nullptr;
    LONG m_newIndex = -1;
};

class CReplaceEvents final : public CEventAction {
public:
    // Each (index, event) of one clip replaced where it is, in one copy of the clip: every new
    // event keeps its old one's time (kind, key, velocity, length may change). A window that no
    // longer reaches a lengthened event's end widens, and the hidden events it uncovers leave the
    // clip. Null, nothing changed, when refused (a time that changes, an index out of range).
    static CReplaceEvents* Create(CTrkEvtSelection* selection, CStream* stream,
                                  std::vector<std::pair<LONG, CEvent>> events);

protected:
    BOOL Prepare(CTrkEvtSelection* selection, CDuperSwapper* record) override;
    BOOL Execute(CTrkEvtSelection* work) override;

private:
    CReplaceEvents(CStream* stream, std::vector<std::pair<LONG, CEvent>> events)
        : m_stream(stream), m_events(std::move(events)) {}
    CStream* m_stream;
    CStream* m_copy = nullptr;
    std::vector<std::pair<LONG, CEvent>> m_events;
};

class CMoveEvents final : public CEventAction {
public:
    // In one copy of one clip: the events at the indexes removed, then the added events (absolute
    // times) placed at their times, after the events of equal time and in the order given among
    // themselves. A window that does not reach over the added events widens once to take them all,
    // and hidden events it then uncovers leave the clip. Null, nothing changed, when refused (an
    // index out of range or given twice, an audio event, nothing to do).
    static CMoveEvents* Create(CTrkEvtSelection* selection, CStream* stream, std::vector<LONG> removed,
                               std::vector<CEvent> added);

protected:
    BOOL Prepare(CTrkEvtSelection* selection, CDuperSwapper* record) override;
    BOOL Execute(CTrkEvtSelection* work) override;

private:
    CMoveEvents(CStream* stream, std::vector<LONG> removed, std::vector<CEvent> added)
        : m_stream(stream), m_removed(std::move(removed)), m_added(std::move(added)) {}
    CStream* m_stream;
    CStream* m_copy = nullptr;
    std::vector<LONG> m_removed;  // ascending
    std::vector<CEvent> m_added;
};

class CRemoveEvent final : public CEventAction {
public:
    // Removed at once; with removeClip a clip left empty leaves the project too. Null, nothing
    // changed, when it cannot be.
    static CRemoveEvent* Create(CTrkEvtSelection* selection, CStream* stream, LONG index, BOOL removeClip);

protected:
    BOOL Prepare(CTrkEvtSelection* selection, CDuperSwapper* record) override;
    BOOL Execute(CTrkEvtSelection* work) override;

private:
    CRemoveEvent(CStream* stream, LONG index, BOOL removeClip) : m_stream(stream), m_index(index), m_removeClip(removeClip) {}
    CStream* m_stream;
    CStream* m_copy = nullptr;
    LONG m_index;
    BOOL m_removeClip;
};
