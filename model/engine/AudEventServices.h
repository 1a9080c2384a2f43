// What the model asks of the audio layers for its WAVE events: audio events (the audio streams
// layer), the audio document's files (the audio engine) and the class of the audio engine's last
// error word. A project reaches them through the audioEvents slot of its services record; a
// project without them, and anything outside a project, gets the absent ones, which answer every
// request with a failure.
#pragma once

#include <vector>

#include "foundation/DebugLog.h"
#include "platform/mfc/String.h"
#include "platform/win/Types.h"

struct IStream;
struct IFileSys;
class CAudEvent;
class CAudDocument;

// One piece of an audio event that plays a file: where it sits in the event, the window onto
// the file and the file itself. Two files are one when they have one device and inode; a file
// that cannot be found has no identity.
struct AudSegmentFile {
    LONG index = 0;
    LONG start = 0;
    LONG fileOffset = 0;
    LONG length = 0;
    CString path;
    BOOL identified = FALSE;
    ULONGLONG device = 0;
    ULONGLONG inode = 0;
};

// One take the audio engine recorded: a new audio event playing the take's part of its record
// file, and the timeline sample the take began at. Whoever takes it deletes the event.
struct RecordedAudioClip {
    LONG start = 0;
    CAudEvent* event = nullptr;
};

// A file of a document held open, so that segments can be pointed at it; Release lets it go.
struct IAudFileHold {
    // Frames in the file.
    virtual LONG GetLength() = 0;
    virtual void Release() = 0;

protected:
    ~IAudFileHold() = default;
};

struct IAudEventServices {
    // A new empty audio event, null when none can be made.
    virtual CAudEvent* CreateAudEvent() = 0;
    // Reads a stored audio event into a new one, with its velocity scaled to 0-127 (103 when
    // nothing is read); FALSE when reading fails or no event can be made.
    virtual BOOL LoadAudEvent(IStream* stream, CAudEvent** out, BYTE* velocity) = 0;
    // Points the audio event at an existing file of the document by name; FALSE on failure.
    virtual BOOL FindFileRefByName(CAudEvent* audioEvent, CAudDocument* document, const WCHAR* name) = 0;
    // Points the audio event at the wave file brought into the document's format: the
    // document's rate and the given sample size (16, 24 or 32 bits). A file already in that form
    // is used as it is, else a converted copy is written to the document's audio folder and the
    // file given stays. FALSE, the event unchanged, on failure.
    virtual BOOL ImportAudioFile(CAudEvent* audioEvent, CAudDocument* document, const WCHAR* path, LONG bits) = 0;
    // The same for a file of two channels split into two mono events, the first channel into
    // left, the second into right; a mono file fills left alone.
    virtual BOOL ImportAudioFileSplit(CAudEvent* left, CAudEvent* right, CAudDocument* document, const WCHAR* path,
                                      LONG bits) = 0;
    // A file the wave reader cannot take (a compressed one, or more channels than it splits)
    // decoded through the platform's media libraries into new wave files of the document's audio
    // folder, one per channel with perChannel; a new event over each file is appended to out
    // (the caller deletes them). FALSE, nothing appended, on failure, the engine's last error
    // telling why (E_ABORT: the user cancelled); layers without a decoder answer FALSE.
    virtual BOOL ImportDecodedAudioFile(CAudDocument* document, const WCHAR* path, LONG bits, BOOL perChannel,
                                        std::vector<CAudEvent*>* out) = 0;
    // The engine's file system of the document; null when it has none.
    virtual IFileSys* GetDocumentFileSys(CAudDocument* document) = 0;
    // A new unique file name in the project's audio folder (kind 3: a consolidated clip) for a
    // track id (-1: none). FALSE when no name can be made.
    virtual BOOL CreateAudioFileName(CAudDocument* document, CString* out, LONG kind, LONG trackId) = 0;
    // The class (0 to 19) of the audio engine's last error word, which audio-event operations
    // leave behind, and the word's reset.
    virtual LONG GetLastErrorClass() = 0;
    virtual void ClearLastError() = 0;
    // The event's segments that play a file, in order; FALSE when the event cannot be read.
    virtual BOOL GetSegmentFiles(const CAudEvent* audioEvent, std::vector<AudSegmentFile>* out) = 0;
    // The folder of the document's own audio files; FALSE when it has none.
    virtual BOOL GetAudioFolder(CAudDocument* document, CString* out) = 0;
    // Opens the file for the document; null when it cannot be opened.
    virtual IAudFileHold* OpenAudioFile(CAudDocument* document, const WCHAR* path) = 0;
    // Points segment index of the event at the held file, its window starting fileOffset frames
    // into it (its length kept); FALSE, the segment as it was, when the window does not fit.
    virtual BOOL SetSegmentFile(CAudEvent* audioEvent, LONG index, IAudFileHold* file, LONG fileOffset) = 0;
    // The audio engine's record inputs (0 while no engine is open).
    virtual LONG GetRecordInputCount() = 0;
    // Moves the takes of the record input's last recording out of the engine, in the order they
    // were recorded, each an audio event of the document's files (an input that recorded nothing
    // gives none). FALSE and nothing handed out on failure (the record files stay on disk).
    virtual BOOL TakeRecordedClips(CAudDocument* document, LONG input, std::vector<RecordedAudioClip>* out) = 0;
    // Brackets the filing of the takes into the project: while set the recorder keeps its take
    // offset; cleared, the offset starts afresh.
    virtual void SetRecordCommit(CAudDocument* document, BOOL committing) = 0;
    // The audio files a project's audio data names (its u32 flag and, when the flag is set, the
    // clip chunk after it), read at the stream's position without loading anything: each file's
    // name as resolved against folder (null: as stored) and its companion name, by file index.
    // Data without clips lists nothing. FALSE, both lists empty, for damaged data; the engine's
    // last error word tells what was wrong where it knows.
    virtual BOOL ListAudioFileReferences(IStream* stream, LPCWSTR folder, std::vector<CString>* names,
                                         std::vector<CString>* companions) = 0;
    // Unpacks the audio of the bundle file at path (the RIFF form "WAVE" in front of its project
    // part) for the document, argument as the opener gave it; FALSE when it cannot.
    virtual BOOL ExtractBundleAudio(CAudDocument* document, LPCWSTR bundlePath, LONG argument) = 0;
    // The onsets of the event's first segment, its audio brought into memory first: each one's
    // frame from the segment's start and its strength (0 to 100), appended in order. FALSE, nothing
    // appended, when the event's audio cannot be analysed.
    virtual BOOL DetectTransients(CAudEvent* audioEvent, std::vector<LONG>* positions, std::vector<float>* strengths) = 0;

protected:
    ~IAudEventServices() = default;
};

// Every request fails: no audio event can be made, read or pointed at a file. Absent() is told of
// each failed request (the first is logged once); the error class is 0, as there is no engine
// word. A layer that has only part of the services derives from it.
class CAbsentAudEventServices : public IAudEventServices {
public:
    CAudEvent* CreateAudEvent() override {
        Absent();
        return nullptr;
    }
    BOOL LoadAudEvent(IStream*, CAudEvent** out, BYTE* velocity) override {
        Absent();
        if (out) *out = nullptr;
        if (velocity) *velocity = 103;
        return FALSE;
    }
    BOOL FindFileRefByName(CAudEvent*, CAudDocument*, const WCHAR*) override {
        Absent();
        return FALSE;
    }
    BOOL ImportAudioFile(CAudEvent*, CAudDocument*, const WCHAR*, LONG) override {
        Absent();
        return FALSE;
    }
    BOOL ImportDecodedAudioFile(CAudDocument*, const WCHAR*, LONG, BOOL, std::vector<CAudEvent*>*) override {
        Absent();
        return FALSE;
    }
    BOOL ImportAudioFileSplit(CAudEvent*, CAudEvent*, CAudDocument*, const WCHAR*, LONG) override {
        Absent();
        return FALSE;
    }
    IFileSys* GetDocumentFileSys(CAudDocument*) override {
        Absent();
        return nullptr;
    }
    BOOL CreateAudioFileName(CAudDocument*, CString*, LONG, LONG) override {
        Absent();
        return FALSE;
    }
    LONG GetLastErrorClass() override { return 0; }
    void ClearLastError() override {}
    BOOL GetSegmentFiles(const CAudEvent*, std::vector<AudSegmentFile>* out) override {
        Absent();
        if (out) out->clear();
        return FALSE;
    }
    BOOL GetAudioFolder(CAudDocument*, CString*) override {
        Absent();
        return FALSE;
    }
    IAudFileHold* OpenAudioFile(CAudDocument*, const WCHAR*) override {
        Absent();
        return nullptr;
    }
    BOOL SetSegmentFile(CAudEvent*, LONG, IAudFileHold*, LONG) override {
        Absent();
        return FALSE;
    }
    LONG GetRecordInputCount() override { return 0; }
    BOOL TakeRecordedClips(CAudDocument*, LONG, std::vector<RecordedAudioClip>* out) override {
        Absent();
        if (out) out->clear();
        return FALSE;
    }
    // Without an engine there is no recorder offset to keep.
    void SetRecordCommit(CAudDocument*, BOOL) override {}
    BOOL ListAudioFileReferences(IStream*, LPCWSTR, std::vector<CString>* names, std::vector<CString>* companions) override {
        Absent();
        if (names) names->clear();
        if (companions) companions->clear();
        return FALSE;
    }
    BOOL ExtractBundleAudio(CAudDocument*, LPCWSTR, LONG) override {
        Absent();
        return FALSE;
    }
    BOOL DetectTransients(CAudEvent*, std::vector<LONG>*, std::vector<float>*) override {
        Absent();
        return FALSE;
    }

protected:
    // Inline, so that a layer deriving from it needs no link to the model.
    explicit CAbsentAudEventServices(const char* logLine) : m_logLine(logLine) {}
    ~CAbsentAudEventServices() = default;
    virtual void Absent() { LogAbsentOnce(m_logged, g_audioEngineLog, m_logLine); }

private:
    const char* m_logLine;
    std::atomic<bool> m_logged{false};
};

// The ones of no audio layer at all.
IAudEventServices* AbsentAudEventServices();
class CSeq;
// The project's own (its clips); the absent ones for null. Never null.
IAudEventServices* AudEventServicesOf(const CSeq* project);
