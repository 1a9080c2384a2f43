// The project's SoundFont files by bank number.
#pragma once

#include <map>

#include "foundation/persist/PersistStream.h"
#include "platform/mfc/String.h"
#include "platform/win/Types.h"

class CSoundFontBanks : public COVKPersistObject {
public:
    static CSoundFontBanks* Create();
    ~CSoundFontBanks() override;

    // Replaces the bank's file; a null path is ignored.
    void SetBankFile(LONG bank, LPCWSTR path);
    // TRUE and the stored path (valid until the bank changes) when the bank has one.
    BOOL GetBankFile(LONG bank, LPCWSTR* path) const;
    void RemoveBankFile(LONG bank);
    LONG GetCount() const { return static_cast<LONG>(m_banks.size()); }
    const std::map<LONG, CString>& GetBanks() const { return m_banks; }

    // Version 0: u32 count, then per bank in ascending order u32 bank and the path. A damaged
    // chunk fails and changes nothing.
    STDMETHOD(Serialize)(DWORD tag, CPersistArchive* archive) override;

private:
    CSoundFontBanks();
    CSoundFontBanks(const CSoundFontBanks&) = delete;
    CSoundFontBanks& operator=(const CSoundFontBanks&) = delete;

    std::map<LONG, CString> m_banks;
};
