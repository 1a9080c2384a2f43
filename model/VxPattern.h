// A pattern: a short MIDI phrase kept as MIDI plug-in events with a name, a length in ticks and
// a few settings that only travel with it. Patterns are never edited in place: a pattern file is
// read and turned into a loop clip of a project (CSeq::ImportPattern).
#pragma once
#include <vector>

#include "foundation/persist/PersistStream.h"
#include "model/MfxEvent.h"
#include "platform/mfc/String.h"

class CVxPattern : public COVKPersistObject {
public:
    // E_POINTER without out, E_OUTOFMEMORY; the caller owns (and deletes) the pattern.
    static HRESULT Create(WORD index, DWORD mode, CVxPattern** out);
    ~CVxPattern() override;
    CVxPattern(const CVxPattern&) = delete;
    CVxPattern& operator=(const CVxPattern&) = delete;

    // The name, or "Pattern n" with n the index plus 1 when the pattern has none.
    CString GetName() const;
    DWORD GetMode() const { return m_nMode; }
    WORD GetIndex() const { return m_wIndex; }
    DWORD GetLength() const { return m_nLength; }
    void SetLength(DWORD ticks) { m_nLength = ticks; }
    void SetName(LPCWSTR name) { m_strName = name; }
    const std::vector<CMfxEvent>& GetEvents() const { return m_events; }
    BOOL AddEvent(const CMfxEvent& e);

    // Versions 0 to 5; a later one gives 0x8CA20008. A loaded pattern keeps its own index; a
    // name longer than 80 characters keeps its first 80.
    STDMETHOD(Serialize)(DWORD tag, CPersistArchive* archive) override;

private:
    CVxPattern(WORD index, DWORD mode);

    std::vector<CMfxEvent> m_events;
    DWORD m_nMode;
    WORD m_wIndex;
    DWORD m_nLength = 1;
    CString m_strName;
    DWORD m_nSetting1 = 0;
    DWORD m_nSetting2 = 128;
    DWORD m_nSetting3 = 4;
    DWORD m_nSetting4 = 0xFFFFFFFF;
    DWORD m_nSetting5 = 0;
    CRITICAL_SECTION m_lock;
    CString m_strText2;
    BOOL m_bFlag = FALSE;
};
