// MCI command strings, for the waveaudio subset a file preview uses: open a wave file under an
// alias, play it with or without notify, stop it, close it. The file plays through the wave
// output (WAVE_MAPPER). Every other command and device type answers
// MCIERR_UNSUPPORTED_FUNCTION: command texts also come from project and panel files, which have
// no business opening devices, recording or writing files.
//
// Notifications go to the callback window as MM_MCINOTIFY (wParam the MCI_NOTIFY_ code,
// lParam the device id) through the window layer's poster.
#pragma once

#include "platform/win/Types.h"

#define MM_MCINOTIFY 0x03B9
#define MCI_NOTIFY_SUCCESSFUL 0x0001
#define MCI_NOTIFY_SUPERSEDED 0x0002
#define MCI_NOTIFY_ABORTED 0x0004
#define MCI_NOTIFY_FAILURE 0x0008

typedef DWORD MCIERROR;
#define MCIERR_BASE 256
#define MCIERR_INVALID_DEVICE_ID (MCIERR_BASE + 1)
#define MCIERR_UNRECOGNIZED_KEYWORD (MCIERR_BASE + 3)
#define MCIERR_UNRECOGNIZED_COMMAND (MCIERR_BASE + 5)
#define MCIERR_HARDWARE (MCIERR_BASE + 6)
#define MCIERR_INVALID_DEVICE_NAME (MCIERR_BASE + 7)
#define MCIERR_OUT_OF_MEMORY (MCIERR_BASE + 8)
#define MCIERR_MISSING_COMMAND_STRING (MCIERR_BASE + 11)
#define MCIERR_PARAM_OVERFLOW (MCIERR_BASE + 12)
#define MCIERR_UNSUPPORTED_FUNCTION (MCIERR_BASE + 18)
#define MCIERR_FILE_NOT_FOUND (MCIERR_BASE + 19)
#define MCIERR_DUPLICATE_ALIAS (MCIERR_BASE + 33)
#define MCIERR_MISSING_DEVICE_NAME (MCIERR_BASE + 36)
#define MCIERR_NO_CLOSING_QUOTE (MCIERR_BASE + 38)
#define MCIERR_INVALID_FILE (MCIERR_BASE + 40)
#define MCIERR_FILENAME_REQUIRED (MCIERR_BASE + 48)
#define MCIERR_EXTRA_CHARACTERS (MCIERR_BASE + 49)
#define MCIERR_WAVE_OUTPUTSINUSE (MCIERR_BASE + 64)
#define MCIERR_WAVE_OUTPUTSUNSUITABLE (MCIERR_BASE + 68)

// The subset:
//   open waveaudio!<file> alias <name> [notify]      open "<file>" type waveaudio alias <name>
//   play <name> [notify]      stop <name> [notify]      close <name> [notify]      close all
// Words are separated by blanks; a file name with blanks is quoted. Case is ignored but for the
// file name. The return string, when given, is emptied.
MCIERROR mciSendStringW(LPCWSTR command, LPWSTR returnString, UINT returnLength, HWND callback);
inline MCIERROR mciSendString(LPCWSTR command, LPWSTR returnString, UINT returnLength, HWND callback) {
    return mciSendStringW(command, returnString, returnLength, callback);
}
// "open <type>!<path> alias <alias> [notify]" for the types waveaudio and sequencer (a MIDI file
// played through the MIDI mapper) with the path handed over as it stands, never
// parsed out of a command text (a name with blanks, quotes or MCI words stays one name). The
// alias then takes the string commands above.
MCIERROR TalvoMciOpenFile(LPCWSTR type, LPCWSTR path, LPCWSTR alias, HWND callback, BOOL notify = FALSE);
