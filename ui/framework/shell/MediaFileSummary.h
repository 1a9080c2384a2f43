// The media browser's file types and the one-line summary of a selected wave or MIDI file.
#pragma once

#include "platform/mfc/String.h"
#include "platform/mm/Acm.h"
#include "platform/mm/Mmio.h"
#include "platform/mm/WaveFormat.h"

// The media import's list of audio and video extensions (it belongs to the video and media
// subsystem, above this library).
struct IAudioVideoExtensions {
    virtual BOOL IsAudioVideoFileExtension(LPCWSTR extension) const = 0;

protected:
    ~IAudioVideoExtensions() = default;
};

// Until the media import is there: no extension is an audio or video one (logged once).
const IAudioVideoExtensions& GetAbsentAudioVideoExtensions();

class CWaveFileSummary {
public:
    CWaveFileSummary();

    BOOL Read(LPCWSTR path);
    // The same on an open file (a memory block for the fuzz target); the caller closes it.
    BOOL ReadOpen(HMMIO file);

    WAVEFORMATEX m_format;
    BOOL m_codecNameKnown = FALSE;
    ACMFORMATTAGDETAILSW m_tagDetails;
    int m_bytesPerFrame = 0;
    DWORD m_frames = 0;
    int m_duration = 0;  // hundredths of a second
    int m_tempo = 0;
    BOOL m_oneShot = TRUE;
    BOOL m_rootNoteSet = FALSE;
    int m_rootNote = -1;
};

// "A" for 0 up to "G#" for 11; empty outside.
LPCWSTR NoteNameOfIndex(int index);

BOOL EndsWithNoCase(LPCWSTR text, LPCWSTR suffix);
BOOL IsMidiFileExtension(LPCWSTR extension);
// The extension of the path's last component with its dot; the terminator when it has none, and
// for a name that only starts with a dot (a hidden file, not a type).
LPCWSTR FileExtensionOf(LPCWSTR path);
BOOL IsMediaFileExtension(const IAudioVideoExtensions& media, LPCWSTR extension);
BOOL GetFileInfoText(CString& text, LPCWSTR path);
