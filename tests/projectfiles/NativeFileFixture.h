// A project set up for the native project file: fake engine parts where the engine is not
// linked (sections of a tag and a word, engine children of one word each), the model's own
// objects where they exist (folders, bags, sound-font banks, system-exclusive banks, notation
// layouts), and a scratch folder with its own settings file.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "foundation/persist/PersistArchive.h"
#include "foundation/persist/PersistStream.h"
#include "model/Event.h"
#include "model/EventKinds.h"
#include "model/FolderTrack.h"
#include "model/MarkerMap.h"
#include "model/PercLayout.h"
#include "model/PitchSnapper.h"
#include "model/ProjMetrics.h"
#include "model/Seq.h"
#include "model/SeqBagSet.h"
#include "model/SeqEngineSettings.h"
#include "model/SeqFileParts.h"
#include "model/SeqProjectFiles.h"
#include "model/SoundFontBanks.h"
#include "model/Stream.h"
#include "model/StreamImp.h"
#include "model/TabLayout.h"
#include "model/Track.h"
#include "platform/mfc/File.h"
#include "projectfiles/ProjectFile.h"
#include "projectfiles/ProjectOpen.h"
#include "tests/projectfiles/OpenProject.h"
#include "resources/Resources.h"
#include "seqengine/SysxBank.h"
#include "tests/model/FakeProjectHost.h"
#include "tests/model/FakeSeqProject.h"
#include "tests/model/FakeStripParts.h"
#include "tests/model/FakeTrackParts.h"
#include "tests/support/TempDir.h"
#include "tests/support/FileFaults.h"

namespace nativefile {

using Bytes = std::vector<BYTE>;

inline ULONGLONG U64(const Bytes& b, size_t at) {
    ULONGLONG v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | b[at + static_cast<size_t>(i)];
    return v;
}
inline DWORD U32(const Bytes& b, size_t at) {
    return static_cast<DWORD>(b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<DWORD>(b[at + 3]) << 24);
}
inline Bytes ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
inline void WriteAll(const std::string& path, const Bytes& b) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}
// Equal bytes, or the first place they differ.
inline ::testing::AssertionResult SameBytes(const Bytes& a, const Bytes& b) {
    if (a.size() != b.size()) return ::testing::AssertionFailure() << "sizes " << a.size() << " and " << b.size();
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i]) return ::testing::AssertionFailure() << "they differ at byte " << i;
    return ::testing::AssertionSuccess();
}
inline bool Exists(const std::string& path) { return std::ifstream(path).good(); }
inline CString Wide(const std::string& s) { return CString(std::u16string(s.begin(), s.end()).c_str()); }

// One word in its own chunk: stands in for an engine object the body writes as a child.
class FakeBlob : public COVKPersistObject {
public:
    explicit FakeBlob(WORD id) : COVKPersistObject(MakePersistTag(id, 0)) {}
    STDMETHOD(Serialize)(DWORD, CPersistArchive* ar) override { return ar->SerializeDWord(&value); }
    DWORD value = 0;
};

// The engine's parts of the project body. Each section is a tag and a word (the audio data its
// u32 flag alone); the bags, sound-font banks, folders and system-exclusive banks are the
// model's own objects, every other child a word of its own.
class FakeFileParts : public ISeqFileParts {
public:
    IPersistStreamInit* GetChild(CSeq* seq, SeqFileChild kind, LONG index) override {
        switch (kind) {
        case SeqFileChild::SeqBags: return Bags(seq)->GetPersistStreamInitFace();
        case SeqFileChild::SoundFonts: return SoundFonts(seq)->GetPersistStreamInitFace();
        case SeqFileChild::Folders:
            return seq->GetFolders() && !noFolders ? seq->GetFolders()->GetPersistStreamInitFace() : nullptr;
        default: break;
        }
        auto& slot = children[{seq, static_cast<int>(kind), index}];
        if (!slot) {
            slot = std::make_unique<FakeBlob>(static_cast<WORD>(0x3000 + static_cast<int>(kind)));
            slot->value = 0x100 + static_cast<DWORD>(kind);
        }
        return slot->GetPersistStreamInitFace();
    }
    void ReleaseChild(SeqFileChild, IPersistStreamInit*) override {}
    LONG GetLegacyAuxCount() override { return 0; }
    HRESULT SerializeSection(CSeq* seq, SeqFileSection section, CPersistArchive* ar, LONG* code) override {
        DWORD& value = sections[{seq, static_cast<int>(section)}];
        *code = 22;
        if (ar->IsStoring() && section == failOnSave) return STG_E_MEDIUMFULL;
        if (section == SeqFileSection::AudioData) return ar->SerializeDWord(&value);
        DWORD tag = 0x5EC00000u + static_cast<DWORD>(section);
        HRESULT hr = ar->SerializeDWord(&tag);
        if (SUCCEEDED(hr)) hr = ar->SerializeDWord(&value);
        if (SUCCEEDED(hr) && tag != 0x5EC00000u + static_cast<DWORD>(section)) hr = STG_E_READFAULT;
        return hr;
    }
    HRESULT CheckEngineState(CSeq*, LONG* code) override {
        *code = 22;
        return S_OK;
    }
    BOOL GetAudioFolderSource(CSeq*, CString*, CString*) override { return FALSE; }
    HRESULT SetAudioDataFolder(CSeq*, const CString&) override { return S_OK; }
    HRESULT RunStep(CSeq*, SeqFileStep) override { return S_OK; }
    void OpenProgress(CSeq*, UINT, LONG) override {}
    void AdvanceProgress(CSeq*) override {}
    void CloseProgress(CSeq*) override {}
    CSysxBank* CreateSysxBank(CSeq* seq, SHORT key) override {
        CSysxBank* bank = CSysxBank::Create(seq, key);  // entered in the project's table
        if (bank) banks.push_back(bank);
        return bank;
    }
    IPersistStreamInit* GetSysxBankChild(CSysxBank* bank) override { return bank->GetPersistStreamInitFace(); }

    // The project's own set, as the program's parts hand it over: the project keeps some of its
    // data (its notes) in it while it is saved.
    CSeqBagSet* Bags(CSeq* seq) { return seq->GetBagSet(); }
    CSoundFontBanks* SoundFonts(CSeq* seq) {
        auto& slot = soundFonts[seq];
        if (!slot) slot.reset(CSoundFontBanks::Create());
        return slot.get();
    }

    std::map<std::pair<CSeq*, int>, DWORD> sections;
    SeqFileSection failOnSave = static_cast<SeqFileSection>(-1);
    std::map<std::tuple<CSeq*, int, LONG>, std::unique_ptr<FakeBlob>> children;
    std::map<CSeq*, std::unique_ptr<CSoundFontBanks>> soundFonts;
    std::vector<CSysxBank*> banks;  // as made, owned by their projects
    bool noFolders = false;         // a program without a folder object
};

class FakeGatherer : public IProjMetricsGatherer {
public:
    HRESULT Gather(CSeq*, ProjMetricsSource* source) override {
        source->attached = TRUE;
        source->busCount = 3;
        source->nextAudioFileNumber = 7;
        source->tracks = {{-2, FALSE}, {1, FALSE}};
        return S_OK;
    }
};

// One audio graph per project; the folders and system-exclusive banks are real.
class TwoDocEngine : public FakeEngineObjects {
public:
    ITopologyManager* GetTopologyManager(CAudDocument* doc) override { return &topologies[doc]; }
    // A later document may be made at the same address: it must not find this one's graph.
    void DeleteAudioDocument(CAudDocument* doc) override {
        topologies.erase(doc);
        FakeEngineObjects::DeleteAudioDocument(doc);
    }
    CFolderTrackColl* CreateFolders(CSeq* seq) override { return new CFolderTrackColl(seq); }
    void DeleteFolders(CFolderTrackColl* folders) override { delete folders; }
    HRESULT RefreshFolders(CFolderTrackColl* folders) override { return folders->Refresh(); }
    void DeleteSysxBank(CSysxBank* bank) override { delete bank; }
    std::map<CAudDocument*, FakeTopology> topologies;
};

// A notation object of the model as a track holds it.
template <class T>
class Notation final : public ITrackNotation {
public:
    explicit Notation(T* object) : object(object) {}
    ~Notation() { delete object; }
    IPersistStreamInit* GetPersistFace() override { return object->GetPersistStreamInitFace(); }
    void Free() override { delete this; }
    T* object;
};

template <class T>
T* NotationOf(ITrackNotation* n) {
    auto* held = dynamic_cast<Notation<T>*>(n);
    return held ? held->object : nullptr;
}

// New tracks join the audio graph of their project and get the model's notation layouts.
class GraphTrackLink : public FakeTrackLink {
public:
    explicit GraphTrackLink(TwoDocEngine* eng) : eng(eng) {}
    void AddTrackToBridge(CSeq* seq, CTrack* track, LONG) override {
        if (track->GetId() != CTrack::kSystemTrackId) eng->topologies[seq->GetAudioDocument()].order.push_back(track->GetId());
    }
    ITrackNotation* CreatePercLayout() override { return Make(CPercLayout::Create()); }
    ITrackNotation* CreateTabLayout() override { return Make(CTabLayout::Create()); }
    ITrackNotation* CreatePitchSnapper() override { return Make(CPitchSnapper::Create()); }
    TwoDocEngine* eng;

private:
    template <class T>
    static ITrackNotation* Make(T* object) {
        return object ? new Notation<T>(object) : nullptr;
    }
};

// The project's header object saved as a project save does it (shared stores numbered afresh).
inline HRESULT SaveProjectHeader(CSeq* seq, IStream* stream, IProjMetricsGatherer* metrics) {
    CStreamImp::ClearLoadRegistries();
    HRESULT hr;
    {
        CTalvoFile header(seq, metrics);
        hr = header.Save(stream, TRUE);
    }
    CStreamImp::ClearLoadRegistries();
    return hr;
}

class NativeFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        TalvoRegisterResources();
        const std::string ini = dir.file("REDOZO.INI");
        iniPath.assign(ini.begin(), ini.end());
        SetSeqSettingsPath(iniPath.c_str());
        projectServices.engineObjects = &eng;
        projectServices.hostParts = &hostFactory;
        projectServices.trackLink = &link;
        projectServices.stripLink = &stripLink;
        projectServices.fileParts = &parts;
        projectServices.projectFiles = &formats;
    }
    void TearDown() override {
        for (CSeq* seq : made) EXPECT_EQ(CSeq::Close(seq), S_OK);
        talvotest::ClearFaultForNewFiles();
        SetSeqSettingsPath(nullptr);
    }
    CSeq* Keep(CSeq* seq) {
        if (seq) made.push_back(seq);
        return seq;
    }
    // A project with a title, a marker and one track holding one note.
    CSeq* Project() {
        CSeq* seq = Keep(CSeq::CreateProject(projectServices, nullptr, FALSE, 0));
        if (!seq) return nullptr;
        seq->m_title = u"Song";
        seq->m_info[0] = u"by me";
        seq->SetPlayState(3);
        MarkerEntry m;
        m.time = 3840 * 65536LL;
        m.name = u"Chorus";
        seq->GetMarkerMap()->InsertMarker(m);
        CTrack* bass = CTrack::Create(seq, 4, 0, 0);
        if (!bass) return nullptr;
        bass->SetName(u"Bass");
        CStream* clip = CStream::Create(bass, 4, 0);
        if (!clip) return nullptr;
        CEvent note(EventKind::NOTE, 40, 100);
        note.SetTicks(480);
        note.SetDuration(240);
        clip->GetStore()->InsertEvents(0, note, 1, FALSE);
        return seq;
    }
    // Opens the file into a new project; *seq is replaced only on success.
    LONG Open(const std::string& path, CSeq** seq, LONG* type) {
        const LONG status = OpenProjectAt(projectServices, Wide(path), seq, type);
        if (status >= 9) Keep(*seq);
        return status;
    }

    talvotest::TempDir dir;
    std::u16string iniPath;
    TwoDocEngine eng;
    ProjectServices projectServices;
    FakeHostFactory hostFactory;
    GraphTrackLink link{&eng};
    FakeStripLink stripLink;
    FakeFileParts parts;
    FakeGatherer gatherer;
    CProjectFileFormats formats{&gatherer};
    std::vector<CSeq*> made;
};

}  // namespace nativefile
