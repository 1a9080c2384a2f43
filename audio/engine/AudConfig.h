// The engine's own section "Aud" of AUD.INI (disk buffers, data and picture folders, picture
// cache, volume and pan methods, dither); the engine's device set holds the one its engine reads.
// The settings object hands several of its values out through IAudConfig.
#pragma once

#include <string>

#include "foundation/IniFile.h"
#include "platform/win/Types.h"

class CAudConfig : public CIniFile {
public:
    explicit CAudConfig(HMODULE module);

    // Every key of "Aud" in order (save TRUE writes); 1, or 0 when a folder could not be settled.
    int Exchange(BOOL save);
    int Serialize(BOOL save) override { return Exchange(save); }
    // Settles one folder key: an empty value becomes the "ProjectDir" registry folder (or the
    // module's folder) plus the default subfolder; a missing folder is created, or chosen by the
    // user. 1, or 0 (E_FAIL in the engine's last error) when no folder could be had.
    int EnsureFolder(BOOL write, UINT promptId, LPCWSTR key, WCHAR* buffer, LPCWSTR defaultSub);
    // The module whose folder the defaults are made in (the program when null).
    void SetModule(HMODULE module) { m_module = module; }

    LONG m_picCacheMB = 500;          // "PicCacheMB"
    LONG m_picCacheZoom = 128;        // "PicCacheZoom"
    LONG m_picCacheLevels = 2;        // "PicCacheLevels"
    WCHAR m_pictureDir[MAX_PATH] = {};  // "PictureDir"
    WCHAR m_dataDir[MAX_PATH] = {};     // "DataDir"
    LONG m_copyOnImport = 1;          // "CopyOnImport"
    LONG m_readCache = 0;             // "ReadCache"
    LONG m_writeCache = 0;            // "WriteCache"
    LONG m_volMethod = 1;             // "VolMethod"
    LONG m_panMethod = 1;             // "PanMethod"
    LONG m_diskBufSize = 128;         // "DiskBufSize", kilobytes
    LONG m_diskRecBufSize = 128;      // "DiskRecBufSize", kilobytes
    LONG m_extraDiskBuffers = 2;      // "ExtraDiskBuffers"
    LONG m_ditherAlgorithm = 4;       // "DitherAlgorithm"
    LONG m_zeroFillMethod = 2;        // "ZeroFillMethod"
    LONG m_recPreAllocSeconds = 240;  // "RecPreAllocSeconds"
    LONG m_zeroFillDB = 300;          // "ZeroFillDB"
    double m_zeroFillFactor = 1e-15;  // 10^(-ZeroFillDB / 20)
    LONG m_flushWriteBeforeRead = 0;  // "FlushWriteBeforeRead"
    LONG m_flushMultiple = 1;         // "FlushMultiple"
    LONG m_defaultEqPosition = 0;     // "DefaultEqPosition"

private:
    HMODULE m_module = nullptr;
};

// AUD.INI beside the module (the program when null).
std::u16string AudIniPath(HMODULE module);
