// Feeds arbitrary bytes to the bundle reader: both project chunks are looked for in memory, the
// bytes are opened as a bundle from a file into a project (the audio unpack answering yes), and
// the audio-file listing reads them as a project file, its listing reading counted names from the
// block it is given. Any status is fine; a crash, a sanitizer report, a hang or an allocation
// beyond the input's size is a fault.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "model/Seq.h"
#include "model/engine/AudEventServices.h"
#include "platform/mfc/File.h"
#include "platform/mfc/MemFile.h"
#include "projectfiles/Bundle.h"
#include "projectfiles/ProjectOpen.h"
#include "seqengine/SysxBank.h"
#include "tests/model/FakeProjectHost.h"
#include "tests/model/FakeSeqProject.h"
#include "fuzz/FuzzTemp.h"

namespace {

class FuzzAudio final : public CAbsentAudEventServices {
public:
    FuzzAudio() : CAbsentAudEventServices("bundle fuzz: absent audio service") {}
    BOOL ExtractBundleAudio(CAudDocument*, LPCWSTR, LONG) override { return TRUE; }
    // A u8 count of names, each a u8 length and its bytes.
    BOOL ListAudioFileReferences(IStream* stream, LPCWSTR, std::vector<CString>* names,
                                 std::vector<CString>* companions) override {
        BYTE count = 0;
        ULONG read = 0;
        if (FAILED(stream->Read(&count, 1, &read)) || read != 1) return FALSE;
        for (BYTE i = 0; i < count; ++i) {
            BYTE length = 0;
            char16_t text[256] = {};
            BYTE bytes[255];
            if (FAILED(stream->Read(&length, 1, &read)) || read != 1) return FALSE;
            if (FAILED(stream->Read(bytes, length, &read)) || read != length) return FALSE;
            for (BYTE k = 0; k < length; ++k) text[k] = bytes[k] ? bytes[k] : u'_';
            names->push_back(CString(text));
            companions->push_back(CString());
        }
        return TRUE;
    }
};

// The banks a legacy song makes are real ones: the project's teardown deletes them.
class FuzzEngineObjects : public FakeEngineObjects {
public:
    void DeleteSysxBank(CSysxBank* b) override { delete b; }
};

std::u16string Wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static FuzzAudio audio;
    static FuzzEngineObjects eng;
    static FakeHostFactory hosts;
    static const std::string path = fuzztemp::NewFile("bundle");

    std::vector<BYTE> bytes(data, data + size);
    {
        CMemFile file(bytes.data(), static_cast<UINT>(bytes.size()));
        std::vector<BYTE> chunk;
        for (const char* id : {"fwp1", "wrk4"})
            if (ReadBundleChunk(&file, &chunk, id) && chunk.size() > size) __builtin_trap();
    }
    {
        CMemFile file(bytes.data(), static_cast<UINT>(bytes.size()));
        std::vector<CString> names;
        CString folder;
        ListProjectAudioFiles(audio, &file, &names, &folder, TRUE, TRUE);
    }

    CFile out;
    const std::u16string wide = Wide(path);
    if (!out.Open(wide.c_str(), CFile::modeCreate | CFile::modeWrite)) return 0;
    const BOOL written = bytes.empty() || out.Write(bytes.data(), static_cast<UINT>(bytes.size()));
    out.Close();
    if (!written) return 0;
    ProjectServices services;
    services.engineObjects = &eng;
    services.hostParts = &hosts;
    services.audioEvents = &audio;
    services.projectFiles = GetProjectFileFormats();
    CSeq* seq = CSeq::CreateProject(services, nullptr, FALSE, 0);
    if (!seq) return 0;
    LONG status = -1;
    OpenBundle(seq, wide.c_str(), 0, &status);
    CSeq::Close(seq);
    return 0;
}
