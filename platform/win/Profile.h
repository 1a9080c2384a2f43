// Private-profile (INI) files with the system's read and write rules: section and key names
// compare case-insensitively, blanks around names and values are trimmed, a value in matching
// quotes loses them on reading, and a write keeps comments, blank lines and every other entry in
// place with its spelling.
//
// File names: a name without a folder, which the system looks up in its Windows folder, is taken
// from the settings folder ($TALVO_HOME, see Registry.h) here; a null name is "win.ini" there.
// Any other name is a path (Windows forms are translated as the file functions do).
//
// Files are read as UTF-16 with a byte-order mark, else as UTF-8 (with or without a mark), where
// bytes that are not UTF-8 are taken as Windows-1252. A UTF-16 file is written back as UTF-16;
// everything else is written as UTF-8, without a mark unless the file had one. Writes replace the
// file atomically and keep its mode; a write that would change nothing leaves the file alone.
// Names with a line break, a key with '=' or a section name with ']' are refused
// (ERROR_INVALID_PARAMETER), since they would corrupt the file.
#pragma once

#include <memory>

#include "platform/win/Types.h"

// With a null section the buffer receives the section names, with a null key the key names of
// the section, each NUL-terminated and the list ended by a second NUL; a list that does not fit is
// cut and ends in two NULs, and the result is size - 2. A single value that does not fit is cut
// and the result is size - 1. A missing value gives the default without its trailing blanks.
DWORD GetPrivateProfileStringW(LPCWSTR section, LPCWSTR key, LPCWSTR defaultValue, LPWSTR buffer, DWORD size,
                               LPCWSTR fileName);
DWORD GetPrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR defaultValue, LPSTR buffer, DWORD size,
                               LPCSTR fileName);
// Leading blanks, an optional sign, then decimal digits; "0x", "0o" and "0b" introduce
// hexadecimal, octal and binary ones, as the system's text-to-integer conversion with base 0 has
// it. The value wraps as a 32-bit number. An absent or empty value gives the default; other text 0.
UINT GetPrivateProfileIntW(LPCWSTR section, LPCWSTR key, INT defaultValue, LPCWSTR fileName);
UINT GetPrivateProfileIntA(LPCSTR section, LPCSTR key, INT defaultValue, LPCSTR fileName);
// The section's entries as "key=value" strings, listed as above.
DWORD GetPrivateProfileSectionW(LPCWSTR section, LPWSTR buffer, DWORD size, LPCWSTR fileName);
DWORD GetPrivateProfileSectionNamesW(LPWSTR buffer, DWORD size, LPCWSTR fileName);
// A null value deletes the key, a null key the whole section; file, section and key are created
// as needed (not the folder).
BOOL WritePrivateProfileStringW(LPCWSTR section, LPCWSTR key, LPCWSTR value, LPCWSTR fileName);
BOOL WritePrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR value, LPCSTR fileName);
// Replaces the section's contents with the "key=value" strings of the double-NUL-ended list.
BOOL WritePrivateProfileSectionW(LPCWSTR section, LPCWSTR entries, LPCWSTR fileName);
// Binary data as hexadecimal digits followed by a checksum byte (the sum of the bytes).
BOOL GetPrivateProfileStructW(LPCWSTR section, LPCWSTR key, LPVOID data, UINT size, LPCWSTR fileName);
BOOL WritePrivateProfileStructW(LPCWSTR section, LPCWSTR key, LPCVOID data, UINT size, LPCWSTR fileName);

// While one lives on a thread, that thread's string writes to the named file are held back and
// reach the file together at Commit (or at the end): one replace and sync in place of one for each
// value. Reads on the thread see them; any other write to the file takes them first. Other files,
// and other threads, go to their files at once as ever.
class ProfileWriteBatch {
public:
    explicit ProfileWriteBatch(LPCWSTR fileName);
    ~ProfileWriteBatch();
    ProfileWriteBatch(const ProfileWriteBatch&) = delete;
    ProfileWriteBatch& operator=(const ProfileWriteBatch&) = delete;
    // Writes what is held back; FALSE (with the last error) when the file could not take it. The
    // batch goes on holding the writes that follow.
    BOOL Commit();

private:
    struct State;
    std::unique_ptr<State> m_state;
};
