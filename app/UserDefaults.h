// A user's settings on the first run: the user folders, the built-in presets of the commands and
// dialogs that keep presets, and the built-in scales. Start-up runs it once per user; running it
// again adds the built-in presets that are missing and leaves folders that exist alone.
#pragma once

#include <vector>

#include "platform/com/Guid.h"
#include "platform/mfc/String.h"

class CFenwirthApp;

// One built-in preset: its kind's class id, its name and the bytes its owner saves for it.
struct FactoryPreset {
    GUID classId;
    CString name;
    std::vector<BYTE> bytes;
};

// Every built-in preset in the order they are written; made once.
const std::vector<FactoryPreset>& FactoryPresetTable();

// Each user folder from "UserPaths", or its default when the stored one is missing or gone; the
// chosen folder is made when missing and stored. Without the machine's "ProjectDir" the user is
// warned (string 17108) and the folders stay as the records have them.
void InitUserFolders(CFenwirthApp* app);
// One folder: the value stored under the name, else the default (when empty or gone); made when
// missing; then stored in the record and under "UserPaths".
void SetupUserFolder(CFenwirthApp* app, LPCWSTR valueName, int id, const CString& defaultFolder);
// The table into "Presets\<class id>"; a value of the same name is kept, since it may be the
// user's own; write failures are passed over.
void InstallFactoryPresets();
void InstallUserDefaults(CFenwirthApp* app);
