// A drum map's persistent bytes written into a file, as the user's drum map folder holds them.
#pragma once

#include <string>

#include "foundation/persist/FileStream.h"
#include "platform/com/Persist.h"
#include "platform/mfc/File.h"
#include "platform/win/NativePath.h"

namespace drummaptest {

inline bool SaveDrumMap(IUnknown* map, const std::string& path) {
    IPersistStreamInit* persist = nullptr;
    if (FAILED(map->QueryInterface(IID_IPersistStreamInit, reinterpret_cast<void**>(&persist))) || !persist) return false;
    CFile file;
    bool ok = file.Open(TalvoWidePath(path).c_str(), CFile::modeCreate | CFile::modeWrite) != FALSE;
    if (ok) {
        CFileStream stream(&file);
        ok = SUCCEEDED(persist->Save(&stream, TRUE));
        file.Close();
    }
    persist->Release();
    return ok;
}

}  // namespace drummaptest
