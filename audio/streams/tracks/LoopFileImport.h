// A loop track's file brought into a clip of its own: imported into the project as a loop (the
// whole file held in memory, the settings of its loop record, else one loop of its whole length);
// a file the import cannot read is decoded into new wave files instead, and its first clip taken.
#pragma once

#include <atomic>

#include "audio/streams/tracks/Interfaces.h"

class CFileRefTable;
struct DecodedImportServices;
struct IAudFileNamer;
struct IFileRefDocument;
struct IFileSys;

struct LoopFileImportServices {
    IFileSys* fileSys = nullptr;           // the document's file system
    IAudFileNamer* names = nullptr;        // new file names in the audio folder
    CFileRefTable* table = nullptr;        // the engine's file references
    IFileRefDocument* document = nullptr;  // the audio document
    LONG rate = 44100;                     // the document's sample rate
    // The decoding import for files the import cannot read; null: absent ("cannot decode").
    const DecodedImportServices* decoded = nullptr;
};

class CLoopFileImport final : public ILoopFileLoader {
public:
    explicit CLoopFileImport(const LoopFileImportServices& services) : m_services(services) {}
    CAudClip* LoadLoopFile(LPCWSTR name) override;

private:
    CAudClip* Decode(LPCWSTR name);
    LoopFileImportServices m_services;
    std::atomic<bool> m_decodeLogged{false};
};
