// A library read as a file, not loaded: the section of an ELF file in which our libraries keep
// their resources (".talvo_res", written by tools/rescomp.py), and the records in it. Used by
// LoadLibraryExW with the data-file flags, so that no code of the library runs.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/win/Types.h"

namespace talvo::win {

inline constexpr char kResourceSectionName[] = ".talvo_res";

// Reads `size` bytes at `offset` of the file; false when they are not all there.
using FileBytes = std::function<bool(ULONGLONG offset, void* out, size_t size)>;

// The bytes of the named section of a 64-bit little-endian ELF file of `fileSize` bytes.
// ERROR_BAD_EXE_FORMAT for anything that is not such a file or whose headers do not fit in it;
// a file without the section gives TRUE with *found false.
bool ReadElfSection(const FileBytes& read, ULONGLONG fileSize, const char* name, std::vector<BYTE>* bytes,
                    bool* found, DWORD* error);
// The same on a file of the file system (ERROR_MOD_NOT_FOUND when it cannot be opened).
bool ReadElfSectionOfFile(const std::string& nativePath, const char* name, std::vector<BYTE>* bytes, bool* found,
                          DWORD* error);

struct ModuleResourceRecord {
    WORD type, id;
    size_t offset, size;  // within the section
};
struct ModuleStringRecord {
    UINT id;
    std::u16string text;
};
// The records of a resource section; false (ERROR_BAD_EXE_FORMAT) when it is damaged: a wrong
// magic, counts or records pointing outside it.
bool ParseResourceSection(const BYTE* section, size_t size, std::vector<ModuleResourceRecord>* resources,
                          std::vector<ModuleStringRecord>* strings);

}  // namespace talvo::win
