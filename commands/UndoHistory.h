// A project's undo history: the actions done so far, oldest first, with a cursor between the
// done part (below it) and the undone part that can be redone. It owns every action it holds.
// Interface thread only, but for the live-records counter.
#pragma once

#include <atomic>
#include <vector>

#include "platform/mfc/String.h"
#include "platform/win/Types.h"

class CUndoAction;

// Strings of the Undo and Redo items: the prefixes the action's name follows, and what ends Redo.
constexpr UINT kUndoMenuPrefix = 17158;
constexpr UINT kRedoMenuPrefix = 17160;
constexpr UINT kRedoMenuSuffix = 17161;
// The number of steps kept when the user set none.
constexpr LONG kDefaultMaxUndoSteps = 128;

class CUndoHistory {
public:
    explicit CUndoHistory(LONG maxSteps = kDefaultMaxUndoSteps) : m_max(maxSteps) {}
    // What is still held is deleted.
    ~CUndoHistory();
    CUndoHistory(const CUndoHistory&) = delete;
    CUndoHistory& operator=(const CUndoHistory&) = delete;

    int GetCount() const { return static_cast<int>(m_actions.size()); }
    CUndoAction* GetAt(int index) const;
    // The number of done actions.
    int GetCursor() const { return m_cursor; }
    LONG GetMaxSteps() const { return m_max; }
    // A new maximum: the oldest actions go until the count is within it.
    void SetMaxSteps(LONG maxSteps);

    // Appends an action that has just been carried out: the undone actions go first, then the
    // oldest when the maximum would be passed. FALSE, with the history as it was and the action
    // still the caller's, when there is no memory to hold it.
    BOOL Add(CUndoAction* action);
    // Room for one more action, so that the next Add cannot fail: FALSE without memory for it.
    BOOL MakeRoom();
    // How many actions were ever added (the auto-save counts changes by it).
    LONG GetAddedCount() const { return m_added; }

    BOOL GetUndoIndex(int* index) const;
    BOOL GetRedoIndex(int* index) const;
    // The action the next Undo (Redo) would take; null when there is none.
    CUndoAction* GetUndoAction() const;
    CUndoAction* GetRedoAction() const;
    BOOL CanUndo() const;
    BOOL CanRedo() const;
    // One step back or forward; the cursor moves only when the action succeeded. An exception
    // the action throws is caught: the step fails and GetFailureText says why.
    BOOL Undo();
    BOOL Redo();
    // The string id of what the last failed Undo or Redo tells the user (an exception's), else 0.
    UINT GetFailureText() const { return m_failureText; }
    // The state in which the newest `undone` actions are undone, stepped to one action at a
    // time; it stops at the first step that fails. FALSE then (or for a target out of range).
    BOOL StepTo(int undone);

    CString GetUndoMenuText() const;
    CString GetRedoMenuText() const;

    BOOL DropOldest();
    // Every step goes, those set aside to be freed too.
    void Clear();

    // With this on, the undone steps a new step replaces are set aside rather than freed there and
    // then (an edit's copy of a large project takes a while to free): FreeSetAside frees them, as
    // the program's idle pass does, and so do Clear and the history's end.
    void SetFreeingLater(BOOL later) { m_freeLater = later ? TRUE : FALSE; }
    void FreeSetAside();
    int GetSetAsideCount() const { return static_cast<int>(m_setAside.size()); }

    // Undo records alive for this history's project (any thread).
    void AddLiveRecord() { m_liveRecords.fetch_add(1); }
    void ReleaseLiveRecord() { m_liveRecords.fetch_sub(1); }
    LONG GetLiveRecords() const { return m_liveRecords.load(); }

private:
    BOOL Step(CUndoAction* action, BOOL redo);

    std::vector<CUndoAction*> m_actions;
    // Undone steps a new step replaced, in the order they were let go, still to be freed.
    std::vector<CUndoAction*> m_setAside;
    BOOL m_freeLater = FALSE;
    UINT m_failureText = 0;
    int m_cursor = 0;
    LONG m_added = 0;
    LONG m_max;
    std::atomic<LONG> m_liveRecords{0};
};
