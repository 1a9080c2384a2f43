/*
 * Keeps plug-in names sorted by linear insertion and copies entries out into records the caller
 * owns; no lock is taken, so adding must not overlap a lookup.
 */
#include "audio/fx/DxPlugInInventory.h"

#include <algorithm>

#include "audio/engine/EngineError.h"
#include "platform/win/Text.h"

void CDxPlugInInventory::Add(REFCLSID clsid, LPCWSTR name) {
    CString text = name ? CString(name) : CString();
    if (text.IsEmpty()) {
        // The braced id text is 38 characters, plus the terminator.
        WCHAR id[39];
        StringFromGUID2(clsid, id, 39);
        text = id;
    }
    if (text.GetLength() > 127) text = text.Left(127);
    if (text.IsEmpty()) {
        SetLastEngineErrorWord(E_OUTOFMEMORY);
        return;
    }
    // Among equal names the newest comes first, since the search stops at the first name not
    // smaller.
    auto at = std::find_if(m_entries.begin(), m_entries.end(),
                           [&](const Entry& e) { return _wcsicmp(e.name.GetString(), text.GetString()) >= 0; });
    m_entries.insert(at, Entry{text, clsid});
}

void CDxPlugInInventory::Fill(const Entry& entry, DxPlugInInfo* info) {
    info->clsid = entry.clsid;
    WideCharToMultiByte(CP_ACP, 0, entry.name.GetString(), -1, info->name, int(sizeof(info->name)), nullptr, nullptr);
    // 127 wide characters can need more than 128 bytes in a multibyte code page; the conversion
    // then fails without a terminator.
    info->name[sizeof(info->name) - 1] = 0;
    info->flags[0] = 1;
    info->flags[1] = 1;
}

void CDxPlugInInventory::GetInfo(int index, DxPlugInInfo* info) const {
    if (!info || index < 0 || size_t(index) >= m_entries.size()) return;
    Fill(m_entries[size_t(index)], info);
}

BOOL CDxPlugInInventory::FindByClsid(REFCLSID clsid, DxPlugInInfo* info) const {
    for (const Entry& e : m_entries)
        if (e.clsid == clsid) {
            // A null info just asks whether the class is listed.
            if (info) Fill(e, info);
            return TRUE;
        }
    return FALSE;
}
