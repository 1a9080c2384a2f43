// The registry, kept in a file store of our own: one text file per root in the settings folder
// ($TALVO_HOME, else $XDG_CONFIG_HOME/talvo, else ~/.config/talvo). Every change is written to
// disk before the call returns (temporary file, fsync, rename), so settings survive a crash; a
// change that cannot be written is undone and reported. Another process's changes are picked up
// when the file on disk changes. HKEY_CLASSES_ROOT is a root of its own here, not a merged view.
//
// A store file (HKEY_CURRENT_USER.registry, ...) is UTF-8 text: the line "talvo-registry 1", then
// every key, parents before children, as a line  key "Software" "Vendor" [class "text"]  followed
// by its values, indented, in creation order:  "Name" sz "text"  (expand_sz, multi_sz "a" "b",
// dword 0x0000002a, qword 0x..., binary 01ff, none, hex(N) 01ff for anything else). Texts escape
// \" \\ \n \r \t and \uXXXX (other controls, lone surrogates); the empty name is the default value.
// Volatile keys are never written. A file that does not read back exactly is set aside as damaged.
#pragma once

#include <string>
#include <string_view>

#include "platform/win/Errors.h"
#include "platform/win/Types.h"

typedef DWORD REGSAM;
struct _SECURITY_ATTRIBUTES;

#define HKEY_CLASSES_ROOT (reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000000u)))
#define HKEY_CURRENT_USER (reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000001u)))
#define HKEY_LOCAL_MACHINE (reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000002u)))
#define HKEY_USERS (reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000003u)))

#define REG_NONE 0u
#define REG_SZ 1u
#define REG_EXPAND_SZ 2u
#define REG_BINARY 3u
#define REG_DWORD 4u
#define REG_DWORD_LITTLE_ENDIAN 4u
#define REG_DWORD_BIG_ENDIAN 5u
#define REG_LINK 6u
#define REG_MULTI_SZ 7u
#define REG_QWORD 11u
#define REG_QWORD_LITTLE_ENDIAN 11u

#define REG_OPTION_RESERVED 0x00000000u
#define REG_OPTION_NON_VOLATILE 0x00000000u
#define REG_OPTION_VOLATILE 0x00000001u
#define REG_OPTION_CREATE_LINK 0x00000002u
#define REG_OPTION_BACKUP_RESTORE 0x00000004u
#define REG_OPTION_OPEN_LINK 0x00000008u

#define REG_CREATED_NEW_KEY 0x00000001u
#define REG_OPENED_EXISTING_KEY 0x00000002u

#ifndef DELETE
#define DELETE 0x00010000u
#endif
#ifndef READ_CONTROL
#define READ_CONTROL 0x00020000u
#endif
#ifndef WRITE_DAC
#define WRITE_DAC 0x00040000u
#endif
#ifndef WRITE_OWNER
#define WRITE_OWNER 0x00080000u
#endif
#ifndef SYNCHRONIZE
#define SYNCHRONIZE 0x00100000u
#endif
#ifndef STANDARD_RIGHTS_READ
#define STANDARD_RIGHTS_READ READ_CONTROL
#define STANDARD_RIGHTS_WRITE READ_CONTROL
#define STANDARD_RIGHTS_EXECUTE READ_CONTROL
#define STANDARD_RIGHTS_REQUIRED 0x000F0000u
#define STANDARD_RIGHTS_ALL 0x001F0000u
#endif
#ifndef MAXIMUM_ALLOWED
#define MAXIMUM_ALLOWED 0x02000000u
#endif
#ifndef GENERIC_READ
#define GENERIC_READ 0x80000000u
#define GENERIC_WRITE 0x40000000u
#define GENERIC_EXECUTE 0x20000000u
#define GENERIC_ALL 0x10000000u
#endif

#define KEY_QUERY_VALUE 0x0001u
#define KEY_SET_VALUE 0x0002u
#define KEY_CREATE_SUB_KEY 0x0004u
#define KEY_ENUMERATE_SUB_KEYS 0x0008u
#define KEY_NOTIFY 0x0010u
#define KEY_CREATE_LINK 0x0020u
#define KEY_WOW64_64KEY 0x0100u
#define KEY_WOW64_32KEY 0x0200u
#define KEY_READ ((STANDARD_RIGHTS_READ | KEY_QUERY_VALUE | KEY_ENUMERATE_SUB_KEYS | KEY_NOTIFY) & ~SYNCHRONIZE)
#define KEY_WRITE ((STANDARD_RIGHTS_WRITE | KEY_SET_VALUE | KEY_CREATE_SUB_KEY) & ~SYNCHRONIZE)
#define KEY_EXECUTE (KEY_READ & ~SYNCHRONIZE)
#define KEY_ALL_ACCESS                                                                                   \
    ((STANDARD_RIGHTS_ALL | KEY_QUERY_VALUE | KEY_SET_VALUE | KEY_CREATE_SUB_KEY | KEY_ENUMERATE_SUB_KEYS | \
      KEY_NOTIFY | KEY_CREATE_LINK) &                                                                    \
     ~SYNCHRONIZE)

#ifndef ERROR_CHILD_MUST_BE_VOLATILE
#define ERROR_CHILD_MUST_BE_VOLATILE 1021L
#endif

// Results are Win32 error codes. Handles are checked: an unknown or closed handle gives
// ERROR_INVALID_HANDLE; a handle whose key was deleted gives ERROR_KEY_DELETED.
LONG RegOpenKeyW(HKEY key, LPCWSTR subKey, PHKEY result);
LONG RegOpenKeyExW(HKEY key, LPCWSTR subKey, DWORD options, REGSAM desired, PHKEY result);
LONG RegCreateKeyW(HKEY key, LPCWSTR subKey, PHKEY result);
LONG RegCreateKeyExW(HKEY key, LPCWSTR subKey, DWORD reserved, LPWSTR keyClass, DWORD options, REGSAM desired,
                     const _SECURITY_ATTRIBUTES* security, PHKEY result, LPDWORD disposition);
LONG RegCloseKey(HKEY key);
LONG RegQueryValueExW(HKEY key, LPCWSTR valueName, LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD dataBytes);
LONG RegSetValueExW(HKEY key, LPCWSTR valueName, DWORD reserved, DWORD type, const BYTE* data, DWORD dataBytes);
LONG RegDeleteValueW(HKEY key, LPCWSTR valueName);
// Fails with ERROR_ACCESS_DENIED on a key that has subkeys.
LONG RegDeleteKeyW(HKEY key, LPCWSTR subKey);
// A null subKey empties the key itself (values and subkeys) and keeps it.
LONG RegDeleteTreeW(HKEY key, LPCWSTR subKey);
// Subkeys come in the order of their upper-cased names, values in the order they were created.
LONG RegEnumKeyExW(HKEY key, DWORD index, LPWSTR name, LPDWORD nameChars, LPDWORD reserved, LPWSTR keyClass,
                   LPDWORD classChars, LPFILETIME lastWriteTime);
LONG RegEnumValueW(HKEY key, DWORD index, LPWSTR valueName, LPDWORD valueNameChars, LPDWORD reserved, LPDWORD type,
                   LPBYTE data, LPDWORD dataBytes);
LONG RegQueryInfoKeyW(HKEY key, LPWSTR keyClass, LPDWORD classChars, LPDWORD reserved, LPDWORD subKeys,
                      LPDWORD maxSubKeyChars, LPDWORD maxClassChars, LPDWORD values, LPDWORD maxValueNameChars,
                      LPDWORD maxValueBytes, LPDWORD securityDescriptorBytes, LPFILETIME lastWriteTime);
LONG RegFlushKey(HKEY key);

namespace talvo {

// The folder that holds the user's settings (created on first write), UTF-8.
std::string SettingsFolder();

// Forgets the store held in memory, so the next call reads it from disk again. Open handles stay
// valid for keys that still exist afterwards.
void RegistryReloadFromDisk();

// While one is open, changes (by any thread of this process, through this copy of the store) are
// kept in memory and each store file is written once, when the last open batch ends, instead of
// at every call: for a run of many changes (a layout saved at exit, a server's registration).
// Reads see the changes at once. A store file that cannot be written then loses the batch's
// changes (it is read again) and End says ERROR_CANTWRITE; End is also called by the destructor.
class RegistryWriteBatch {
public:
    RegistryWriteBatch();
    ~RegistryWriteBatch();
    RegistryWriteBatch(const RegistryWriteBatch&) = delete;
    RegistryWriteBatch& operator=(const RegistryWriteBatch&) = delete;
    LONG End();

private:
    bool m_ended = false;
};

// Case-insensitive comparison of names as the registry and profile files do it.
std::u16string FoldNameCase(std::u16string_view name);

// An exclusive lock on a folder, so that writers of the files in it take turns, across processes
// too. The lock is per object: a thread must not take a second one on the same folder.
class FolderLock {
public:
    explicit FolderLock(const std::string& folder);
    ~FolderLock();
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;
    // ENOENT or ENOTDIR when the folder is missing, else 0 (a folder we may not open goes unlocked).
    int Error() const { return m_error; }

private:
    int m_fd = -1;
    int m_error = 0;
};

// Reads the whole regular file at path (UTF-8) of at most maxBytes: 0, or the errno (EISDIR for
// something that is not a regular file, EFBIG when it is too large).
int ReadFileBytes(const std::string& path, std::string& out, size_t maxBytes);

// Replaces the file at path (UTF-8) with the bytes: temporary file in the same folder, fsync,
// rename, fsync of the folder. The mode of an existing file is kept, a new one gets 0666 less the
// umask. A symbolic link is followed. Returns ERROR_SUCCESS or the Win32 error; on failure the old
// file is untouched.
LONG ReplaceFileAtomically(const std::string& path, const std::string& bytes);

}  // namespace talvo
