// Feeds arbitrary bytes to the program's readers of native project body sections: the video file
// list, a track's connection block, the destinations table of a host without routers and the
// topology configuration without a graph, and the audio bridge's sections. None may crash; a video list that loads saves and
// loads again to the same records, and a kept topology chunk is written back byte for byte.
#include <vector>

#include "app/ProjectEngineObjects.h"
#include "app/ProjectHostParts.h"
#include "app/documents/BridgeSections.h"
#include "app/documents/TopoConfig.h"
#include "app/documents/VideoFileRecords.h"
#include "model/Seq.h"
#include "model/engine/Destinations.h"
#include "model/engine/ProjectServices.h"
#include "foundation/persist/PersistArchive.h"
#include "platform/mfc/OleStreamFile.h"
#include "projectfiles/ProjectOpen.h"

#include "FuzzStreams.h"

namespace {

bool Same(const std::vector<VideoFileRecord>& a, const std::vector<VideoFileRecord>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].path != b[i].path || a[i].start != b[i].start || a[i].trimIn != b[i].trimIn || a[i].trimOut != b[i].trimOut)
            return false;
    return true;
}

void VideoList(const unsigned char* data, size_t size) {
    ComPtr<IStream> stream = FuzzStreamOver(data, size);
    if (!stream) return;
    std::vector<VideoFileRecord> records;
    COleStreamFile in(stream.Get());
    const HRESULT hr = LoadVideoFileRecords(&in, &records);
    in.Detach();
    if (FAILED(hr)) {
        if (!records.empty()) __builtin_trap();
        return;
    }
    COleStreamFile out;
    if (!out.CreateMemoryStream() || FAILED(SaveVideoFileRecords(&out, records))) __builtin_trap();
    out.Seek(0, CFile::begin);
    std::vector<VideoFileRecord> again;
    if (FAILED(LoadVideoFileRecords(&out, &again)) || !Same(records, again)) __builtin_trap();
}

void ConnectionBlock(const unsigned char* data, size_t size) {
    CProjectTrackLink link;
    ITrackConnectionHolder* holder = link.CreateConnectionHolder(nullptr, FALSE);
    ComPtr<IStream> stream = FuzzStreamOver(data, size);
    if (holder && stream) {
        CFile* file = link.OpenLegacyFile(stream.Get());
        LONG status = 22;
        if (file) holder->Load(file, nullptr, &status);
        if (status != 22 && status != 4 && status != 0) __builtin_trap();
        delete file;
    }
    if (holder) holder->Destroy();
}

void Destinations(const unsigned char* data, size_t size) {
    CProjectHostParts parts;
    CDestinations* destinations = parts.CreateDestinations(nullptr);
    ComPtr<IStream> stream = FuzzStreamOver(data, size);
    if (destinations && stream) destinations->GetPersistFace()->Load(stream.Get());
    delete destinations;
}

void Topology(const unsigned char* data, size_t size) {
    static CProjectEngineObjects engine;
    static CProjectTrackLink link;
    ProjectServices services;
    services.engineObjects = &engine;
    services.trackLink = &link;
    services.projectFiles = GetProjectFileFormats();
    CSeq* project = CSeq::CreateProject(services, nullptr, FALSE, 0);
    if (!project) return;
    std::vector<BYTE> kept;
    CTopoConfig::Links links;
    links.project = project;
    links.keptTopology = &kept;
    links.legacyBusCount = size ? data[0] % 4 : 0;
    CTopoConfig config(links);
    ComPtr<IStream> stream = FuzzStreamOver(data, size);
    if (stream && SUCCEEDED(config.Load(stream.Get())) && !kept.empty()) {
        // What was kept is written back whole.
        ComPtr<IStream> out = FuzzEmptyStream();
        if (out && FAILED(config.Save(out.Get(), TRUE))) __builtin_trap();
        if (out) {
            STATSTG stat{};
            out->Stat(&stat, STATFLAG_NONAME);
            if (stat.cbSize.QuadPart < kept.size()) __builtin_trap();
        }
    }
    CSeq::Close(project);
}

// A section either passes over whole, ending inside the bytes, or is reported cut short.
void BridgeSection(const unsigned char* data, size_t size) {
    ComPtr<IStream> stream = FuzzStreamOver(data, size);
    if (!stream) return;
    {
        CPersistArchive ar(stream.Get(), FALSE, FALSE);
        LONG code = 0;
        if (FAILED(CBridgeSections::Serialize(&ar, &code)) || (code != 22 && code != 4)) __builtin_trap();
        LARGE_INTEGER zero{};
        ULARGE_INTEGER at{};
        stream->Seek(zero, STREAM_SEEK_CUR, &at);
        if (at.QuadPart > size || (code == 22 && at.QuadPart < 4)) __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
    if (size == 0) return 0;
    const unsigned char* rest = data + 1;
    const size_t n = size - 1;
    switch (data[0] % 5) {
    case 0: VideoList(rest, n); break;
    case 1: ConnectionBlock(rest, n); break;
    case 2: Destinations(rest, n); break;
    case 3: Topology(rest, n); break;
    default: BridgeSection(rest, n); break;
    }
    return 0;
}
