// Instrument definitions, their process-wide registry, the default instrument "<default>" and the
// assignment of an instrument to every MIDI output port and channel. UI thread only.
#pragma once

#include <unordered_map>
#include <vector>

#include "platform/mfc/String.h"
#include "platform/win/Types.h"

class CNameList;

struct IInstrument {
    // The numbers are part of the file format: the reader takes BankSelMethod as a decimal from 0
    // to 3 and the writer puts the value out as it stands, so renumbering would change the meaning
    // of saved files.
    enum BankSelMethod { BankSelNormal = 0, BankSelCtrl0Only = 1, BankSelCtrl32Only = 2, BankSelPatch = 3 };

    virtual LPCWSTR GetName() const = 0;
    virtual BOOL IsTransient() const = 0;
    virtual LONG GetBankSelMethod() const = 0;
    virtual BOOL GetUsesNotesAsControllers() const = 0;
    // The banks of the patch-name map, ascending (-1 for any bank); *banks from CoTaskMemAlloc.
    virtual BOOL GetBanks(LONG** banks, LONG* count) const = 0;
    virtual CNameList* GetPatchNames(SHORT bank) const = 0;
    virtual CNameList* GetNoteNames(SHORT bank, SHORT patch) const = 0;
    virtual BOOL IsDrumPatch(SHORT bank, SHORT patch) const = 0;
    // The caller gets a reference of its own and has to release it; the writer does so even when
    // the list turns out to be the default one. The RPN and NRPN getters are used the same way.
    virtual CNameList* GetControllerNames() const = 0;
    virtual CNameList* GetRPNNames() const = 0;
    virtual CNameList* GetNRPNNames() const = 0;
    virtual BOOL GetNoControllerReset() const = 0;

protected:
    // Protected and not virtual, so an instrument cannot be deleted through the interface; whoever
    // destroys one needs the CInstrument type.
    ~IInstrument() = default;
};

class CInstrument final : public IInstrument {
public:
    explicit CInstrument(LPCWSTR name);
    ~CInstrument();
    CInstrument(const CInstrument&) = delete;
    CInstrument& operator=(const CInstrument&) = delete;

    LPCWSTR GetName() const override { return m_name.GetString(); }
    BOOL IsTransient() const override { return m_transient != 0; }
    LONG GetBankSelMethod() const override { return m_bankSelMethod; }
    BOOL GetUsesNotesAsControllers() const override { return m_usesNotesAsControllers; }
    BOOL GetBanks(LONG** banks, LONG* count) const override;
    CNameList* GetPatchNames(SHORT bank) const override;
    CNameList* GetNoteNames(SHORT bank, SHORT patch) const override;
    BOOL IsDrumPatch(SHORT bank, SHORT patch) const override;
    CNameList* GetControllerNames() const override;
    CNameList* GetRPNNames() const override;
    CNameList* GetNRPNNames() const override;
    BOOL GetNoControllerReset() const override { return m_noControllerReset; }

    void SetName(LPCWSTR name);
    void SetPatchNames(SHORT bank, CNameList* list);
    void SetNoteNames(SHORT bank, SHORT patch, CNameList* list);
    void SetDrumPatch(SHORT bank, SHORT patch, BOOL drum);
    void SetControllerNames(CNameList* list);
    void SetRPNNames(CNameList* list);
    void SetNRPNNames(CNameList* list);
    BOOL UsesNameList(const CNameList* list) const;
    void ForgetNameList(const CNameList* list);

    // A patch-name key has the bank in the low word and 0xFFFF in the high word, the same bits as
    // NoteKey(bank, -1). Bank 2 gives 0xFFFF0002, any bank (-1) gives 0xFFFFFFFF.
    static DWORD PatchKey(SHORT bank) { return 0xFFFF0000u | static_cast<WORD>(bank); }
    static DWORD NoteKey(SHORT bank, SHORT patch) {
        // Both halves go through WORD first, or the sign bits of bank -1 would spill over the
        // patch. Bank -1 with patch 5 gives 0x0005FFFF.
        return static_cast<DWORD>(static_cast<WORD>(patch)) << 16 | static_cast<WORD>(bank);
    }

    // The maps as the writer walks them.
    const std::unordered_map<DWORD, CNameList*>& PatchMap() const { return m_patchNames; }
    const std::unordered_map<DWORD, CNameList*>& NoteMap() const { return m_noteNames; }
    // An entry with value 0 is not the same as no entry, so walk the entries and do not test for
    // nonzero values alone.
    const std::unordered_map<DWORD, DWORD>& DrumMap() const { return m_drums; }

    LONG m_bankSelMethod = BankSelNormal;
    BOOL m_usesNotesAsControllers = FALSE;
    BOOL m_noControllerReset = FALSE;
    // Nonzero keeps the instrument out of the full save, though an export by name still writes it.
    DWORD m_transient = 0;

private:
    CString m_name;
    // Keyed by PatchKey; the two maps below use the bank and patch layout of NoteKey, with -1 in
    // either half as the wildcard.
    std::unordered_map<DWORD, CNameList*> m_patchNames;
    std::unordered_map<DWORD, CNameList*> m_noteNames;
    std::unordered_map<DWORD, DWORD> m_drums;
    CNameList* m_controllerNames = nullptr;
    CNameList* m_rpnNames = nullptr;
    CNameList* m_nrpnNames = nullptr;
};

using CInstrumentRegistry = std::vector<CInstrument*>;

BOOL InitInstrumentDefinitions();
void FreeInstrumentDefinitions();

CInstrumentRegistry* GetInstruments();
CInstrument* GetDefaultInstrument();
BOOL FindInstrument(LPCWSTR name, CInstrument** instrument);
// On FALSE the instrument still belongs to the caller, who has to delete it.
BOOL AddInstrument(CInstrument* instrument);
BOOL RemoveInstrument(CInstrument* instrument);
BOOL IsNameListUsed(const CNameList* list);
void ForgetNameListEverywhere(const CNameList* list);

void AssignInstrument(LONG port, LONG channel, CInstrument* instrument);
CInstrument* GetAssignedInstrument(LONG port, LONG channel);
BOOL IsInstrumentAssigned(const CInstrument* instrument);
void SetPortBankSelMethod(LONG port, LONG channel, LONG method);
LONG GetPortBankSelMethod(LONG port, LONG channel);

// INSTRMAP.INI. A missing file leaves the assignments as they are. Saving replaces the file as a
// whole (the old one stays when writing fails) and returns FALSE when it could not be written.
void LoadInstrumentAssignments(LPCWSTR path);
BOOL SaveInstrumentAssignments(LPCWSTR path);
