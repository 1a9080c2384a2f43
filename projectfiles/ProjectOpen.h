// Opening a file into a project: the format is told by its first bytes, the reader of that
// format fills the project, and one file result comes back (22 success, below 9 failure, other
// codes warnings kept in the project's warning set).
#pragma once

#include "model/SeqProjectFiles.h"
#include "model/engine/ProjectServices.h"
#include "platform/mfc/String.h"
#include "platform/win/Types.h"

class CFile;
class CSeq;
struct ILegacyAudioReaders;
struct ILegacyBusRouting;
struct ILegacyMixerServices;
struct ILoadFinishingEngine;
struct IOmfImportNotices;
struct COMFMissingFileHandler;
struct IProjMetricsGatherer;

// The project's file types; the save dispatch switches on them.
enum ProjectFileType : LONG {
    kFileTypeNative = 0,
    kFileTypeLegacySong = 1,
    kFileTypeSmf0 = 2,
    kFileTypeSmf1 = 3,
    kFileTypeSmf1Loops = 4,
    kFileTypeRiffMidi0 = 5,
    kFileTypeRiffMidi1 = 6,
    kFileTypeOmf = 7,
    kFileTypeDmStyle = 8,
    kFileTypeDmSegment = 9,
};

enum class ProjectFormat { None, LegacySong, Native, Smf, RiffMidi, DmStyle, DmSegment, Omf };

// The first probe that matches, in the order legacy song, native, Standard MIDI File, RIFF MIDI,
// DirectMusic style, DirectMusic segment. The file is put back where it was. *status gets 4 when
// the legacy magic is there but the file ends before its version, else 22.
ProjectFormat DetectProjectFormat(CFile* file, LONG* status, LONG* smfFormat = nullptr);

// The readers and writers of this library, for the project's own file operations
// (CSeq::ReadFile, CSeq::LoadFile, CSeq::LoadMidiFile, CSeq::SaveFile): the program hands them
// to its projects as the services' projectFiles. CSeq::ReadFile finds the format by the file's first bytes, and the
// project keeps the type the reader decided as its file type; the path (may be null) names the
// project for its metrics; a file no probe knows opens as a bundle when a path is given.
// An OMF file (told by its path) is imported through the OMF toolkit; readers this program does not
// have (DirectMusic) answer 2. CSeq::LoadMidiFile reads a Standard MIDI File only: 2 for any other
// file, 4 for a legacy song file cut short after its magic. A native save asks the metrics
// gatherer the formats were made with; without one it fails.
class CProjectFileFormats final : public ISeqProjectFiles {
public:
    // legacyBuses: where an older song's buses are built (null: nowhere, its audio tracks stay on
    // the first output). loadFinishing: the engine's document as the end of a load reads it
    // (null: only the model's side of the load is finished). legacyMixer: the engine's curves and
    // progress question for an older song's mixer (null: its strips keep their older values).
    // legacyAudio: the audio layers' readers of an older song's audio chunks (null: absent).
    // omfNotices: what an OMF import shows the user (null: its messages are logged).
    // omfMissingFiles: asked for an OMF file's media that cannot be found (null: nobody is asked).
    explicit CProjectFileFormats(IProjMetricsGatherer* metrics, ILegacyBusRouting* legacyBuses = nullptr,
                                 ILoadFinishingEngine* loadFinishing = nullptr,
                                 ILegacyMixerServices* legacyMixer = nullptr, ILegacyAudioReaders* legacyAudio = nullptr,
                                 IOmfImportNotices* omfNotices = nullptr,
                                 COMFMissingFileHandler* omfMissingFiles = nullptr)
        : m_metrics(metrics),
          m_legacyBuses(legacyBuses),
          m_loadFinishing(loadFinishing),
          m_legacyMixer(legacyMixer),
          m_legacyAudio(legacyAudio),
          m_omfNotices(omfNotices),
          m_omfMissingFiles(omfMissingFiles) {}
    LONG ReadFile(CSeq* project, CFile* file, LPCWSTR path, BOOL metricsFlag, const ProjectReadOptions& options) override;
    LONG LoadMidiFile(CSeq* project, CFile* file) override;
    LONG SaveFile(CSeq* project, CFile* file) override;

private:
    IProjMetricsGatherer* m_metrics;
    ILegacyBusRouting* m_legacyBuses;
    ILoadFinishingEngine* m_loadFinishing;
    ILegacyMixerServices* m_legacyMixer;
    ILegacyAudioReaders* m_legacyAudio;
    IOmfImportNotices* m_omfNotices;
    COMFMissingFileHandler* m_omfMissingFiles;
};
// The formats without a metrics gatherer: they read every format and write all but native files.
ISeqProjectFiles* GetProjectFileFormats();
