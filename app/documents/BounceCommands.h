// The mixdown's settings and the rules that follow from them: output channels and wave format,
// the names of the files a bounce writes, and the external encoders an export hands its wave
// file to (a registered program started from an argument vector, never through a shell).
#pragma once

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "platform/com/Guid.h"
#include "platform/mfc/String.h"
#include "platform/mm/WaveFormat.h"
#include "platform/win/Types.h"

enum : UINT { kCmdAudMixdown = 32938 };

// Every option of one bounce.
struct BounceSettings {
    DWORD m_eTarget = 0;  // 0 abstract, 1 file, 2 new tracks, 3 clips
    std::set<LONG> m_setSources;
    LONG m_iDestTrack = -1;
    CString m_strFileName;
    DWORD m_eFileType = 0;  // 0, 1 wave; 2 Broadcast Wave; 4 Windows Media; 5 MP3; 6 external encoder
    LONG m_nSampleRate = -1;
    LONG m_nBitDepth = -1;
    DWORD m_eChannelFormat = 3;  // 0 mono, 1 stereo, 2 a mono file per channel, 3 as the source
    DWORD m_eSourceKind = 1;
    BOOL m_bForceExtensible = FALSE;
    DWORD m_abMixOptions[14] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    BOOL m_bSoloSelectedOnly = FALSE;
    GUID m_clsidEncoder = GUID_NULL;
    DWORD m_nRenderFlags = 0;

    // The settings chunk's payload of a version (0: the 21 words, 1: the encoder's class id). A
    // stored file type 3 is 1 in memory afterwards.
    std::vector<BYTE> StorePayload(WORD version);
    // E_INVALIDARG for another version or too few bytes.
    HRESULT LoadPayload(WORD version, const BYTE* bytes, size_t size);
};

// The three concrete bounces' defaults.
BounceSettings BounceToFileDefaults();
BounceSettings BounceToTrackDefaults();
BounceSettings BounceToClipDefaults();
// A freeze's render: Bounce to Clip's defaults with the freeze's own mix options (fast bounce and
// the track's effects are the freeze's to set).
BounceSettings FreezeRenderDefaults();

LONG BounceOutputChannelCount(const BounceSettings& settings, LONG sourceChannels);
// The output format for sources of that many channels; channelMask: the speakers of the
// project's surround channels (used only for the extensible form).
void ComputeBounceOutputFormat(const BounceSettings& settings, LONG sourceChannels, DWORD channelMask,
                               WAVEFORMATEXTENSIBLE* format);

// Every character that is no letter or digit and none of " $%'-_@~`!(){}^#&+,;=[]" becomes '_'.
void SanitizeFileNameChars(CString& name);
// Each '*' of the name becomes the suffix of the file: "-<source>" (sources other than the
// summed tracks), "-<n>" over several sources or split channels. sourceName may be null.
void ExpandBounceFileName(CString& name, const BounceSettings& settings, LPCWSTR sourceName, size_t sourceCount,
                          LONG fileIndex);
// The name with its last extension (whatever its case) replaced; the folder stays as it is.
CString ReplaceFileExtension(const CString& path, LPCWSTR extension);

// ---- External encoders ----------------------------------------------------------------------

struct ExtEncoderInfo {
    CString name, description, path, extension, commandLine;
    DWORD inProcess = 0, keepWaveFile = 0;
};

LONG GetExtEncoderCount();
// S_FALSE without the encoders' key; E_FAIL for an unknown id or an unreadable text.
HRESULT ReadExtEncoder(const GUID& id, ExtEncoderInfo* info);
HRESULT EnumExtEncoder(LONG index, GUID* id, ExtEncoderInfo* info);

// The project texts an encoder's command line may ask for.
struct EncoderTexts {
    CString title, author, copyright, description;
};
// The program and its arguments: "CommandLine" split into words (double quotes group a word),
// the first word taken in the encoder's folder, and in every word %I, %O, %T, %A, %C and %D
// replaced by the input, the output and the texts as they are (an empty text gives nothing).
// Each path or text stays one argument whatever it holds. FALSE without %I or %O, or with no
// program.
BOOL BuildEncoderArguments(const ExtEncoderInfo& encoder, const CString& input, const CString& output,
                           const EncoderTexts& texts, std::vector<std::string>* argv);

enum class EncoderRun { kDone, kFailed, kNotStarted, kCancelled, kTimedOut };
// Starts the program (posix_spawn, no shell) and waits for it, calling pump between checks of
// about 10 ms; pump answers false to cancel. The program is stopped on a cancel or once
// timeoutMs have passed. *exitCode: its exit status when it ended by itself.
EncoderRun RunEncoderProgram(const std::vector<std::string>& argv, const std::function<bool()>& pump, DWORD timeoutMs,
                             int* exitCode);
