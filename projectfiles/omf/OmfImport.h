// OMF import: the sound of an OMF file becomes audio tracks and clips of a new project, its media
// extracted to wave files in the project's audio folder. The file is read through IOmfToolkit.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/mfc/String.h"
#include "platform/win/Types.h"
#include "projectfiles/omf/OmfToolkit.h"

class CSeq;

// The messages the import tells the application (the path and a text with each).
enum : DWORD { kOmfMessageFailed = 0xC000010F, kOmfMessageWriteFailed = 0xC0000120 };

// What the import shows and asks: progress (FALSE: the user cancelled) and its messages.
struct IOmfImportNotices {
    virtual BOOL Progress(LONG step, LONG total) = 0;
    virtual void Message(DWORD message, const CString& path, const CString& text) = 0;

protected:
    ~IOmfImportNotices() = default;
};

// Asked for the file of a media that cannot be found: its file name, the answer mode and
// whether this is the first question of the import. A result of 0 or more with *path set
// names the file to read it from; mode 2 means stop asking.
struct COMFMissingFileHandler {
    virtual LONG AskForFile(const CString& fileName, LONG* mode, BOOL firstAsk, CString* path) = 0;

protected:
    ~COMFMissingFileHandler() = default;
};

// TRUE when the path ends in ".omf" (any case) and the 8 bytes 24 before the file's end begin
// with the container magic. Given out arguments get the probe's figures (44100, 1, 0 when the
// probe fails).
BOOL IsOmfFile(LPCWSTR path, LONG* rateNum, LONG* rateDen, LONG* bits);
// The highest sample rate and largest sample size of the file's sound media. missingFiles is asked
// for media the toolkit cannot find (null: nobody is asked, the media count as missing).
BOOL ProbeOmfFile(LPCWSTR path, LONG* rateNum, LONG* rateDen, LONG* bits, IOmfToolkit* toolkit = nullptr,
                  IOmfImportNotices* notices = nullptr, COMFMissingFileHandler* missingFiles = nullptr);

// The file name a media's locators give, by kind in the order WINL, DOSL, UNXL, NETL (its last
// part, unescaped), MACL, TXTL; empty when none has one.
CString PreferredOmfLocatorName(const std::vector<OmfLocator>& locators);

// The media as a new PCM wave file at a native path, at the sample rate given (an existing file is
// not replaced); a failed write leaves no file. kOmfOk, a toolkit code, 170 (no memory) or 210 (a
// write failed).
LONG ExtractOmfMedia(IOmfMedia& media, const std::string& nativePath, LONG rate);

// n units at the edit rate num/den in samples at rate.
LONGLONG OmfToProjectSamples(LONGLONG n, LONG num, LONG den, LONG rate);

// The sound of the file as it lands on the project, before anything is written: every clip on
// its project track, in samples of the project's rate.
struct OmfPlacement {
    LONG track = 0;       // project track index
    size_t media = 0;     // into OmfArrangement::media
    LONGLONG position = 0;
    LONGLONG mediaStart = 0;
    LONGLONG length = 0;
    CString trackName;    // the OMF track the clip comes from
};
struct OmfMediaUse {
    const OmfMob* mob = nullptr;
    std::unique_ptr<IOmfMedia> media;
};
struct OmfArrangement {
    std::vector<OmfPlacement> placements;
    std::vector<OmfMediaUse> media;
    std::vector<CString> trackNames;  // by project track index, as the OMF tracks name them
    LONG tracks = 0;                  // project tracks the sound goes to
    LONG smpteFormat = -1;            // -1: no timecode track
    LONGLONG smpteOffset = 0;
    LONG timecodeTracks = 0;
    std::vector<CString> missing;     // media that could not be found, by file or mob name
};

class COMF {
public:
    // toolkit and notices may be null: the program's toolkit, and notices that log. missingFiles is
    // asked for media that cannot be found (null: nobody is asked).
    COMF(CSeq* project, LONG* status, IOmfToolkit* toolkit = nullptr, IOmfImportNotices* notices = nullptr,
         COMFMissingFileHandler* missingFiles = nullptr);
    ~COMF();
    COMF(const COMF&) = delete;
    COMF& operator=(const COMF&) = delete;

    // Imports the file into the project, media of another sample size brought to bitDepth;
    // *status 22, a warning, or the failure.
    void ImportFile(LPCWSTR path, LONG* status, LONG bitDepth = 16);
    static void ResetStatus(LPCWSTR path, LONG* status);

    // Only the reading: the arrangement of an open file at the project rate. kOmfOk, a toolkit
    // code, or 209 when the progress was declined.
    static LONG ReadArrangement(IOmfFile& file, LONG rate, OmfArrangement* out, IOmfImportNotices* notices = nullptr);

private:
    CSeq* m_project;
    IOmfToolkit* m_toolkit;
    IOmfImportNotices* m_notices;
    COMFMissingFileHandler* m_missingFiles;
};
