#include "platform/win/SystemMessage.h"

#include "platform/win/Errors.h"

DWORD FormatSystemMessageW(DWORD code, WCHAR* buffer, DWORD length) {
    struct Text {
        DWORD code;
        const char16_t* text;
    };
    static constexpr Text kTexts[] = {
        {ERROR_INVALID_FUNCTION, u"Incorrect function."},
        {ERROR_FILE_NOT_FOUND, u"The system cannot find the file specified."},
        {ERROR_PATH_NOT_FOUND, u"The system cannot find the path specified."},
        {ERROR_TOO_MANY_OPEN_FILES, u"The system cannot open the file."},
        {ERROR_ACCESS_DENIED, u"Access is denied."},
        {ERROR_INVALID_HANDLE, u"The handle is invalid."},
        {ERROR_NOT_ENOUGH_MEMORY, u"Not enough memory resources are available to process this command."},
        {ERROR_OUTOFMEMORY, u"Not enough memory resources are available to complete this operation."},
        {ERROR_WRITE_FAULT, u"The system cannot write to the specified device."},
        {ERROR_READ_FAULT, u"The system cannot read from the specified device."},
        {ERROR_SHARING_VIOLATION, u"The process cannot access the file because it is being used by another process."},
        {ERROR_HANDLE_EOF, u"Reached the end of the file."},
        {ERROR_HANDLE_DISK_FULL, u"The disk is full."},
        {ERROR_NOT_SUPPORTED, u"The request is not supported."},
        {ERROR_FILE_EXISTS, u"The file exists."},
        {ERROR_INVALID_PARAMETER, u"The parameter is incorrect."},
        {ERROR_DISK_FULL, u"There is not enough space on the disk."},
        {ERROR_CALL_NOT_IMPLEMENTED, u"This function is not supported on this system."},
        {ERROR_INVALID_NAME, u"The filename, directory name, or volume label syntax is incorrect."},
        {ERROR_DIR_NOT_EMPTY, u"The directory is not empty."},
        {ERROR_ALREADY_EXISTS, u"Cannot create a file when that file already exists."},
    };
    if (!buffer || length == 0) return 0;
    for (const Text& t : kTexts) {
        if (t.code != code) continue;
        DWORD n = 0;
        while (t.text[n] && n + 1 < length) {
            buffer[n] = t.text[n];
            ++n;
        }
        buffer[n] = 0;
        return n;
    }
    return 0;
}
