// The node under every panel value (widget, variable, expression, formula, action): its links to
// the nodes it reads and that read it, and the two-phase update waves that carry a change along.
#pragma once

#include <vector>

#include "platform/win/Types.h"

class CPanel;
class CVariable;

class CDependent {
public:
    // Seen from the node that holds the link.
    enum EDependencyType { Input = 1, Output = 2, Mutual = 3 };

    // Kinds answered by GetKind.
    enum { KindVariable = 0, KindExpression = 1, KindFormula = 2, KindAction = 3, KindWidget = 4 };

    // A run that keeps finding work after this many waves is a cycle that never settles.
    static const int kMaxWaves = 1000;

    explicit CDependent(CPanel* owner) : m_owner(owner) {}
    virtual ~CDependent();
    CDependent(const CDependent&) = delete;
    CDependent& operator=(const CDependent&) = delete;

    virtual int OnLinked() { return TRUE; }
    virtual int OnUnlinked() { return TRUE; }
    virtual BOOL QueryReserved() { return TRUE; }
    virtual BOOL SetValue(int value, BOOL notify, CDependent* origin, BOOL force);
    virtual CDependent* GetAssignTarget() { return nullptr; }
    virtual CDependent* IsShared() { return nullptr; }
    virtual BOOL IsConstant() { return FALSE; }
    virtual BOOL IsVariable() { return FALSE; }
    virtual int GetKind() = 0;
    virtual const WCHAR* GetName();
    virtual BOOL BeginUpdate();
    virtual BOOL Update(DWORD now);
    virtual int GetValue() { return m_value; }
    // A variable this node reads changed to value (pushed by the variable). Widgets take the value
    // when the variable is their source; everything else waits for the next wave.
    virtual void OnVariablePushed(CVariable* variable, int value, BOOL force) { MarkDirty(); }

    int AddLink(CDependent* other, EDependencyType type);
    void Link(CDependent* other, EDependencyType type);
    int RemoveLink(CDependent* other);
    // Removes the link at a 1-based position and the other node's link back.
    void RemoveLinkAt(int position);
    void Unlink(CDependent* other);
    CDependent* GetLink(int position, EDependencyType* type = nullptr) const;
    CDependent* GetInput(int position) const;
    CDependent* GetOutput(int position) const;
    int GetLinkCount() const { return static_cast<int>(m_links.size()); }

    void MarkDirty();
    void MarkOutputsDirty();
    static BOOL Propagate(CPanel* panel, CDependent* origin);

    BOOL IsDirty() const { return m_dirty; }
    BOOL IsUpdating() const { return m_updating; }
    CPanel* GetOwner() const { return m_owner; }
    int GetStoredValue() const { return m_value; }

    // The process-wide dirty list, for checks; null slots are nodes destroyed during a run.
    static const std::vector<CDependent*>& DirtyList();
    static BOOL IsPropagating();

protected:
    BOOL m_dirty = FALSE;
    BOOL m_updating = FALSE;
    std::vector<CDependent*> m_links;
    std::vector<EDependencyType> m_linkTypes;
    CPanel* m_owner;
    int m_value = 0;

private:
    static void AbortRun();
    BOOL m_listed = FALSE;
};
