// The names of the files an offline plug-in run writes.
#pragma once

#include <string>
#include <utility>

#include "audio/dxframework/offline/AudFx.h"
#include "audio/files/Interfaces.h"
#include "platform/win/File.h"

// The offline plug-in run's renderer names its files with no text of its own: the processed clip's
// track gives one, so the new file is named as the project's other audio and lands in its audio folder.
// A project not saved yet has no folder of its own: its new audio goes to the engine's data
// folder, as recorded and imported audio does.
class CPlugInRunNames final : public IAudFxFileNames {
public:
    CPlugInRunNames(IAudFxFileNames& names, IFileSys* fileSys, std::u16string text)
        : m_names(names), m_fileSys(fileSys), m_text(std::move(text)) {}
    BOOL MakeFileName(LONG kind, LPCWSTR nameText, LPCWSTR prefix, std::u16string* path) override {
        LPCWSTR text = nameText && *nameText ? nameText : m_text.c_str();
        for (int attempt = 0; attempt < 64; ++attempt) {
            if (!m_names.MakeFileName(kind, text, prefix, path)) return FALSE;
            if (path->find_first_of(u"\\/") != std::u16string::npos) return TRUE;
            WCHAR folder[MAX_PATH] = {};
            if (!m_fileSys || FAILED(m_fileSys->GetDataFolder(folder, MAX_PATH)) || !folder[0]) return TRUE;
            std::u16string placed = folder;
            if (placed.back() != u'\\' && placed.back() != u'/') placed += u'\\';
            placed += *path;
            if (_waccess(placed.c_str(), 0) != 0) {
                *path = std::move(placed);
                return TRUE;
            }
        }
        return FALSE;
    }

private:
    IAudFxFileNames& m_names;
    IFileSys* m_fileSys;
    std::u16string m_text;
};

