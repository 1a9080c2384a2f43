// Structured-exception faces over POSIX signals: the process's unhandled-exception filter runs
// from the handler of a fatal signal (segmentation fault, bus error, illegal instruction,
// arithmetic fault, stack overflow) with the exception code Windows would give and the address of
// the faulting instruction. A signal cannot be continued safely, so after the filter the fault
// goes on to what took the signal before (a sanitizer's report of it, or the default end of the
// process) whatever the filter answered.
#pragma once

#include "platform/win/Types.h"

#define EXCEPTION_EXECUTE_HANDLER 1
#define EXCEPTION_CONTINUE_SEARCH 0
#define EXCEPTION_CONTINUE_EXECUTION (-1)

#define EXCEPTION_ACCESS_VIOLATION 0xC0000005u
#define EXCEPTION_IN_PAGE_ERROR 0xC0000006u
#define EXCEPTION_ILLEGAL_INSTRUCTION 0xC000001Du
#define EXCEPTION_FLT_DIVIDE_BY_ZERO 0xC000008Eu
#define EXCEPTION_FLT_INEXACT_RESULT 0xC000008Fu
#define EXCEPTION_FLT_INVALID_OPERATION 0xC0000090u
#define EXCEPTION_FLT_OVERFLOW 0xC0000091u
#define EXCEPTION_FLT_UNDERFLOW 0xC0000093u
#define EXCEPTION_INT_DIVIDE_BY_ZERO 0xC0000094u
#define EXCEPTION_INT_OVERFLOW 0xC0000095u
#define EXCEPTION_PRIV_INSTRUCTION 0xC0000096u
#define EXCEPTION_STACK_OVERFLOW 0xC00000FDu

typedef struct _EXCEPTION_RECORD {
    DWORD ExceptionCode;
    DWORD ExceptionFlags;
    struct _EXCEPTION_RECORD* ExceptionRecord;
    PVOID ExceptionAddress;
    DWORD NumberParameters;
    ULONG_PTR ExceptionInformation[15];
} EXCEPTION_RECORD, *PEXCEPTION_RECORD;

typedef struct _EXCEPTION_POINTERS {
    PEXCEPTION_RECORD ExceptionRecord;
    PVOID ContextRecord;  // the signal's ucontext_t
} EXCEPTION_POINTERS, *PEXCEPTION_POINTERS, *LPEXCEPTION_POINTERS;

typedef LONG(WINAPI* LPTOP_LEVEL_EXCEPTION_FILTER)(PEXCEPTION_POINTERS info);

// Installs the filter for the fatal signals (with an alternate stack, so a stack overflow is
// reported too) and answers the previous filter. Null uninstalls: the signals' actions from before
// the filter again (their defaults when there were none).
LPTOP_LEVEL_EXCEPTION_FILTER SetUnhandledExceptionFilter(LPTOP_LEVEL_EXCEPTION_FILTER filter);

// The exception code of a signal and its si_code (0 when the signal is not a fatal one).
DWORD ExceptionCodeOfSignal(int signal, int code);

// The module holding an address and where inside it: its full path, the 1-based number of the
// section that holds the address (by the module file's ELF section headers) and the offset in it.
// FALSE when no loaded module holds the address; section 0 when no section does.
BOOL FindAddressSection(const void* address, char* modulePath, size_t pathSize, int* section, ULONG_PTR* offset);
