// Instrument definition files (.INS): the name-list sections and the instrument definitions,
// read into and written from the registries of the name lists and instruments. UI thread only.
#pragma once

#include <vector>

#include "platform/mfc/String.h"
#include "platform/win/Types.h"

// Where a load stopped early: the file and the line (1-based; 0 when the file could not be read).
struct DefinitionLoadError {
    CString path;
    LONG line = 0;
};

// FALSE when the file cannot be read or the load had to stop (error says where); what was read
// before stays.
BOOL LoadDefinitions(LPCWSTR path, DefinitionLoadError* error = nullptr);
// The whole set over the file; on failure the old file stays as it was and FALSE is returned.
BOOL SaveAllDefinitions(LPCWSTR path);
BOOL ExportInstrument(LPCWSTR path, LPCWSTR instrumentName);
BOOL ListInstrumentNames(LPCWSTR path, std::vector<CString>* names);
void ImportDefinitions(LPCWSTR path, const std::vector<CString>& chosenNames);

// The same reader over lines already in memory (the fuzz target and the tests use it).
BOOL LoadDefinitionBytes(const std::string& bytes, DefinitionLoadError* error = nullptr);
// The text SaveAllDefinitions writes, with "\n" line ends.
std::u16string FormatAllDefinitions();
