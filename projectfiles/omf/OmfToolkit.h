// The face the OMF import reads interchange files through: sessions, files, mobs, tracks,
// segments and sound media, by the roles the import needs. The objects of an open file are
// plain records that stay valid until the file is closed.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/mfc/String.h"
#include "platform/win/Types.h"

// The interchange container's magic: an OMF file's 8 bytes that start 24 before its end begin
// with it.
inline constexpr BYTE kOmfContainerMagic[7] = {0xA4, 0x43, 0x4D, 0xA5, 0x48, 0x64, 0x72};

// Toolkit result codes (0 success).
enum : LONG {
    kOmfOk = 0,
    kOmfErrOpen = 1,          // the file cannot be opened or read
    kOmfErrNotOmf = 2,        // not an interchange file
    kOmfErrBadData = 3,       // a damaged file: a count, size or offset past what the file holds
    kOmfErrContainer = 4,     // an interchange container this toolkit cannot read
    kOmfErrNoSession = 5,     // no session begun
    kOmfErrBadMedia = 6,      // a media descriptor the import cannot use
    kOmfErrRead = 7,          // media samples could not be read
    kOmfErrNoMedia = 53,      // the media data cannot be located
};

enum class OmfClass : BYTE { Other = 0, Sequence = 1, SourceClip = 2, Filler = 3, Transition = 4, Effect = 5, NestedScope = 6, Timecode = 7 };
enum class OmfMobKind : BYTE { Composition = 1, Master = 2 };

struct OmfUid {
    BYTE bytes[12] = {};
    bool operator==(const OmfUid& o) const;
};

struct OmfSegment {
    OmfClass kind = OmfClass::Other;
    LONG dataKind = 0;   // as LookupDataKind gives it; 0 for none
    LONGLONG length = 0; // in edit units of the track
    std::vector<OmfSegment> components;  // a sequence's components, a scope's slots, an effect's input (one)
    // Source clip: the mob, the label of its track and the start in it.
    OmfUid mob;
    LONG trackLabel = 0;
    LONGLONG start = 0;
    // Transition: the cut point, from its start.
    LONGLONG cutPoint = 0;
    // Timecode: the first frame, frames a second and the drop flag.
    LONGLONG timecodeStart = 0;
    LONG fps = 0;
    BOOL drop = FALSE;
};

struct OmfTrack {
    LONG label = 0;
    LONG rateNum = 1;
    LONG rateDen = 1;
    LONGLONG origin = 0;
    CString name;
    OmfSegment segment;
};

struct OmfMob {
    OmfMobKind kind = OmfMobKind::Master;
    OmfUid uid;
    CString name;  // at most 128 bytes as stored
    std::vector<OmfTrack> tracks;
};

struct OmfLocator {
    DWORD kind = 0;  // four characters: 'WINL', 'DOSL', 'UNXL', 'NETL', 'MACL', 'TXTL'
    CString path;
};

struct OmfMediaInfo {
    LONG samples = 0;  // sample frames
    LONG rateNum = 0;
    LONG rateDen = 1;
    LONG bits = 0;
    LONG channels = 0;
};

// Media of a master mob, open for reading.
struct IOmfMedia {
    virtual ~IOmfMedia() = default;
    virtual const OmfMediaInfo& GetInfo() const = 0;
    // Frames [first, first + count) as little-endian interleaved PCM of the stored sample size
    // (bytes per sample (bits + 7) / 8) into buffer; kOmfErrRead when the file ends first.
    virtual LONG ReadFrames(LONG first, LONG count, BYTE* buffer) = 0;
};

// Asked by the toolkit for a media whose data it cannot find: the locators of the media and the
// name of its mob; TRUE and *path set to a file to read the media from instead.
struct IOmfMissingMedia {
    virtual BOOL FindMedia(const std::vector<OmfLocator>& locators, const CString& mobName, CString* path) = 0;

protected:
    ~IOmfMissingMedia() = default;
};

struct IOmfFile {
    virtual ~IOmfFile() = default;
    // The id of a data kind by name ("omfi:data:Sound", "omfi:data:Timecode"); 0 when unknown.
    virtual LONG LookupDataKind(const char* name) = 0;
    virtual LONG GetMobCount(OmfMobKind kind) = 0;
    virtual const OmfMob* GetMob(OmfMobKind kind, LONG index) = 0;
    // The mob a source clip refers to; null when the file has none of that id.
    virtual const OmfMob* ResolveMob(const OmfUid& uid) = 0;
    // Opens the sound media of a master mob (the first channel layout); asks the missing-media
    // callback when its data is elsewhere. kOmfErrNoMedia when it still cannot be found.
    virtual LONG OpenMedia(const OmfMob* master, std::unique_ptr<IOmfMedia>* out) = 0;
    virtual const std::vector<OmfLocator>* GetLocators(const OmfMob* master) = 0;
};

struct IOmfToolkit {
    virtual ~IOmfToolkit() = default;
    virtual LONG BeginSession() = 0;
    virtual void EndSession() = 0;
    // Opens path for reading; missing (may be null) is asked for media found elsewhere.
    virtual LONG OpenFile(const CString& path, IOmfMissingMedia* missing, std::unique_ptr<IOmfFile>* out) = 0;
    // The text of a result code.
    virtual CString GetErrorText(LONG code) = 0;
};

// The toolkit of this program: the reader of the fixture form (OmfFixtureForm.txt beside it).
IOmfToolkit& GetOmfToolkit();
