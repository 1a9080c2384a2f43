// Counted name lists of one MIDI number space (patches, notes, controllers, RPNs, NRPNs), their
// process-wide registries and defaults. UI thread only, except AddRef and Release.
#pragma once

#include <atomic>
#include <vector>

#include "platform/mfc/String.h"
#include "platform/win/Types.h"

// Room for the decimal text of any value; numeric lists write their texts here, so that a text
// handed out stays valid for the caller whatever other threads ask.
struct NameTextBuf {
    WCHAR text[16];
};

class CNameList {
public:
    CNameList(const CNameList&) = delete;
    CNameList& operator=(const CNameList&) = delete;

    virtual CNameList* Clone(LPCWSTR newListName) const = 0;
    virtual BOOL IsGenerated() const = 0;
    virtual BOOL HasName(LONG value, BOOL followBasedOn) const;
    virtual BOOL HasAnyName(BOOL followBasedOn) const;
    virtual BOOL IsNoteNameList() const;
    virtual LONG GetSize() const = 0;
    virtual BOOL IsSameList(const CNameList* other) const;
    virtual BOOL SetName(LONG value, LPCWSTR text) = 0;
    virtual CString GetName(LONG value) const;
    virtual BOOL FindValue(LPCWSTR text, LONG* value) const;
    virtual BOOL GetNextName(LONG* position, LONG* value, CString* name) const;
    virtual void RemoveAll() = 0;
    // The list's own text for the value, or the empty text; owned by the list or by buf.
    virtual LPCWSTR GetNameText(LONG value, NameTextBuf& buf) const = 0;

    LONG AddRef();
    LONG Release();
    void Destroy();

    void SetListName(LPCWSTR name);
    LPCWSTR GetListName() const { return m_listName.GetString(); }
    void SetBasedOn(CNameList* list);
    CNameList* GetBasedOn() const;  // a new counted reference, or null
    // The based-on list without a reference, for walks and the writer.
    const CNameList* PeekBasedOn() const { return m_basedOn; }

    DWORD m_transient = 0;

protected:
    CNameList() = default;
    virtual ~CNameList();

private:
    CString m_listName;
    std::atomic<LONG> m_refs{0};
    CNameList* m_basedOn = nullptr;
};

// Keeps a counted reference to the list in the slot (null clears it), letting the old one go.
inline void HoldNameList(CNameList*& slot, CNameList* list) {
    if (list) list->AddRef();
    CNameList* old = slot;
    slot = list;
    if (old) old->Release();
}

// Each name-list kind keeps one registry, ordered by list name (case-insensitive), no two equal.
using CNameListRegistry = std::vector<CNameList*>;

CNameListRegistry* GetPatchNameLists();
CNameListRegistry* GetNoteNameLists();
CNameListRegistry* GetControllerNameLists();
CNameListRegistry* GetRPNNameLists();
CNameListRegistry* GetNRPNNameLists();

BOOL FindNameList(const CNameListRegistry* registry, LPCWSTR name, CNameList** list);
BOOL AddNameList(CNameListRegistry* registry, CNameList* list);
BOOL RemoveNameList(CNameListRegistry* registry, CNameList* list);

CNameList* GetDefaultPatchNames();
CNameList* GetDefaultNoteNames();
CNameList* GetDefaultControllerNames();
CNameList* GetDefaultRPNNames();
CNameList* GetDefaultNRPNNames();
// The defaults without a reference, for identity tests.
const CNameList* PeekDefaultPatchNames();
const CNameList* PeekDefaultNoteNames();
const CNameList* PeekDefaultControllerNames();
const CNameList* PeekDefaultRPNNames();
const CNameList* PeekDefaultNRPNNames();
void SetDefaultPatchNames(CNameList* list);
void SetDefaultNoteNames(CNameList* list);
void SetDefaultControllerNames(CNameList* list);
void SetDefaultRPNNames(CNameList* list);
void SetDefaultNRPNNames(CNameList* list);

// The program's note name (its octave offset the display setting's) for the note, spelling and key.
void FormatPitchName(CString* text, int note, int spelling, int key);

// List and instrument names must stand in section headers and key=value lines.
CString CleanDefinitionName(LPCWSTR name);

CNameList* NewRealNameList(LONG size, LPCWSTR name);

// Used by the instrument start-up: the registries with their start-up lists, and their end.
void InitNameLists();
void FreeNameLists();
