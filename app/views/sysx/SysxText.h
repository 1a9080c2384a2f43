// The librarian's texts and files: dump-request macros turned into the bytes a device is sent
// before it dumps, the size limit of a bank's hexadecimal text, and a bank filled from a file.
#pragma once

#include <functional>
#include <vector>

#include "platform/mfc/String.h"
#include "platform/win/Types.h"

class CFile;
class CSysxBank;

enum class SysxMacroStatus { Ok, Cancelled, BadChar };

// The value a macro asks for: FD a number from 1 to 128 (sent as the number - 1), FE one from
// 0 to 127. The callback answers the number typed, or false when the user cancelled.
using SysxMacroAsk = std::function<bool(BYTE kind, LONG* number)>;

// The request bytes of a macro text: hexadecimal values between blanks, a ";" starting a comment,
// FC OR-ing the next two values into one byte, FD and FE asking; a value directly followed by N
// or S and a decimal number is dropped with it. On BadChar *errorPos is the offending character.
SysxMacroStatus ParseDumpRequestMacro(const CString& text, std::vector<BYTE>* bytes, const SysxMacroAsk& ask,
                                      int* errorPos = nullptr);

// The macro texts the librarian takes; a longer one is refused, never cut to a different request.
constexpr int kMaxDumpRequestMacroChars = 511;

// Characters of a bank's text at 18 bytes a line, as the edit field gets it, terminator included.
ULONGLONG SysxEditTextChars(ULONGLONG bytes);
// The edit field holds less than 32767 characters: longer banks are not edited as text.
constexpr ULONGLONG kMaxSysxEditChars = 32766;
inline bool SysxBankEditable(ULONGLONG bytes) { return SysxEditTextChars(bytes) <= kMaxSysxEditChars; }

// Files a bank takes whole; a larger one is refused before anything is read.
constexpr ULONGLONG kMaxSysxFileBytes = 16ull << 20;
// SYSX_APPEND_* of CSysxBank::AppendFromFile, or this for a file past the cap.
constexpr LONG kSysxFileTooLarge = 5;
// Appends the rest of the file to the bank; on any failure the bank is as it was.
LONG AppendSysxFile(CSysxBank* bank, CFile* file);
