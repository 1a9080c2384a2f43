// A named blob that some part of the program keeps with a project ("FILESTATS",
// "WindowInstanceData", ...). The project's bag set owns its bags.
#pragma once

#include "platform/win/Types.h"

class CFile;

class CSeqBag {
public:
    enum { kNameChars = 32 };  // 31 used and the terminator

    // An empty bag; null when memory runs out.
    static CSeqBag* Create();
    static void Destroy(CSeqBag* bag);

    // The name (first 32 characters) and a copy of the data; null when memory runs out.
    CSeqBag* Clone() const;

    LPCWSTR GetName() const { return name; }
    // At most 31 characters are kept; a null text gives an empty name.
    void SetName(LPCWSTR text);
    DWORD GetSize() const { return size; }
    const BYTE* GetData() const { return data; }

    void ClearData();
    // Replaces the data with a copy; FALSE (no data) when memory runs out.
    BOOL SetData(const BYTE* bytes, DWORD count);
    // Reads count bytes from the file. FALSE (no data) when fewer are there or memory runs out;
    // a count beyond what the file still holds is refused before anything is allocated.
    BOOL LoadData(CFile* file, DWORD count);

    WCHAR name[kNameChars];
    DWORD size;
    BYTE* data;

private:
    CSeqBag();
    ~CSeqBag();
    CSeqBag(const CSeqBag&) = delete;
    CSeqBag& operator=(const CSeqBag&) = delete;
};
