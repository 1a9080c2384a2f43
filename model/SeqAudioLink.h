// A project's audio files as its clips use them: the listing of the files, relinking moved or
// missing files, and the consolidation of audio that lies outside the project's audio folder into
// new files of that folder. The link holds no state between calls; it works on the clips as they
// stand, through the project's audio-event services, and tells the audio bridge of every clip it
// changed.
#pragma once

#include <vector>

#include "platform/mfc/String.h"
#include "platform/win/Types.h"

class CSeq;
class CStream;
class CTrack;
struct CAudioExportDescription;
struct RecordedAudioClip;

// The take numbers of the recorded clips of one track, clip by clip: 0 for the first and for one
// wholly before or after all before it, else one more than the last. Ends are exclusive.
class CRecordedTakeNumbers {
public:
    LONG Next(LONGLONG start, LONGLONG end);

private:
    bool m_any = false;
    LONGLONG m_low = 0, m_high = 0;
    LONG m_take = 0;
};

// A clip made of a recorded take, with its take number on its track.
struct RecordedClipStream {
    CStream* stream = nullptr;
    LONG take = 0;
};

class CSeqAudioLink {
public:
    explicit CSeqAudioLink(CSeq* project) : m_project(project) {}

    // The flags an engine track is made with for the track, from the flags asked: bit 0 stays
    // only for an audio track other than the system track (2047), of a project that is not being
    // loaded, while an engine is attached; bit 2 is added for a track that is not an audio track.
    static LONG EngineTrackFlags(CTrack* track, LONG flags, BOOL engineAttached);

    // Adds the path of every file a segment of the project's audio clips (of one clip when
    // given) plays, each file once: two paths are one file when they name one device and inode,
    // or, for a file that cannot be found, when their texts are equal. TRUE when the list holds
    // a path afterwards.
    BOOL CollectAudioFiles(std::vector<CString>* paths, CStream* only);
    // For each index with a non-empty new path, every segment playing the old path (compared
    // without regard to case) plays the new file instead. Every new file is opened and checked
    // against the windows that will play it before any segment changes: FALSE, and nothing
    // changed, when the lists differ in length or one file cannot be opened or is too short.
    BOOL RelinkAudioFiles(const std::vector<CString>& oldPaths, const std::vector<CString>& newPaths);

    // TRUE when a segment of the stream's first audio event plays a file outside the project's
    // audio folder.
    BOOL StreamUsesExternalAudio(CStream* stream);
    // Every audio clip of the regular tracks that plays outside audio gets it written into a new
    // file of the audio folder and plays that. Clips playing one region of one file share one
    // new file, unless exportBwf asks for a file of its own for each, with a Broadcast Wave
    // description. A clip whose file cannot be written or attached stays as it was. TRUE when a
    // clip changed. Loop clips cut into slices are left as they are.
    BOOL ConsolidateExternalAudio(BOOL exportBwf);

    // After a recording: the takes of every engine record input become clips, each at the sample
    // its take began at, on every audio track armed on that input (in display order), listed in
    // made. Take numbers count the clips of a track that overlap the ones before them (0 again
    // for a clip wholly before or after those). FALSE when a request failed; what could be made
    // is made.
    BOOL CreateRecordedClipStreams(std::vector<RecordedClipStream>* made);

private:
    struct Region;
    BOOL ConsolidateStream(CStream* stream, BOOL exportBwf, std::vector<Region>* copied);
    CStream* PlaceRecordedClip(CTrack* track, const RecordedAudioClip& clip);

    CSeq* m_project;
};

// The stream's first audio event written into a new file of the project's audio folder (its
// path in path), with the description when given; the event is left as it is. FALSE when no
// file could be written.
BOOL WriteStreamAudioToNewFile(CStream* stream, const CAudioExportDescription* description, CString* path);
// The stream's first audio event plays the whole file instead of its segments; it changes only
// once the file is found. The clip's audio is held meanwhile.
BOOL PointStreamAudioAtFile(CStream* stream, const WCHAR* path);
// Held, the audio bridge lets go of the clip's audio (its files may change); let go, the bridge
// takes every audio event of the clip again, whatever was changed meanwhile.
void HoldStreamAudio(CStream* stream, BOOL hold);
