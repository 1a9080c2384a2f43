// The payload of a CHORD event: the chord's name and, per string, the finger and the fret.
#pragma once

#include "platform/mfc/String.h"
#include "platform/win/Types.h"

class CPersistArchive;

class CChordDiagram {
public:
    // More strings than this are refused (no instrument has them; a damaged file may claim them).
    static constexpr DWORD kMaxStrings = 256;
    static constexpr signed char kNone = -1;  // finger: string not played; fret: none

    // A new diagram named "C" with no strings; null when memory is short.
    static CChordDiagram* Create();
    CChordDiagram* Clone() const;  // null when memory is short
    ~CChordDiagram();
    CChordDiagram(const CChordDiagram&) = delete;
    CChordDiagram& operator=(const CChordDiagram&) = delete;

    const CString& GetName() const { return m_name; }
    BOOL SetName(LPCWSTR name);  // FALSE when memory is short (the name is then unchanged)

    DWORD GetStringCount() const { return m_count; }
    // Frees the old pairs and makes n new ones, each "not played, no fret". FALSE when memory
    // runs out or n is above kMaxStrings; no pairs are left then.
    BOOL SetStringCount(DWORD n);
    // Strings outside the diagram read as kNone and are not written.
    int GetFinger(DWORD i) const { return i < m_count ? static_cast<signed char>(m_pairs[2 * i]) : kNone; }
    int GetFret(DWORD i) const { return i < m_count ? static_cast<signed char>(m_pairs[2 * i + 1]) : kNone; }
    void SetFinger(DWORD i, int v) {
        if (i < m_count) m_pairs[2 * i] = static_cast<BYTE>(v);
    }
    void SetFret(DWORD i, int v) {
        if (i < m_count) m_pairs[2 * i + 1] = static_cast<BYTE>(v);
    }

    // Version 0: name (ANSI string), u32 string count, then finger and fret byte per string.
    // Another version gives 0x8CA20008.
    HRESULT Serialize(WORD version, CPersistArchive* archive);

private:
    CChordDiagram() = default;

    CString m_name;
    DWORD m_count = 0;
    BYTE* m_pairs = nullptr;
};
