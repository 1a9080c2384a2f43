// Feeds arbitrary bytes to the chunk reader: a small tree of versioned objects loaded from a
// memory stream, and the same loaded through a table-of-contents file stream over a file holding
// the bytes; then to the automation document's load, which is saved again when it succeeds.
// Any outcome but a crash, a sanitizer report or a hang is fine.
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "automation/AutomationDoc.h"
#include "foundation/persist/DocCompatibility.h"
#include "foundation/persist/FileStream.h"
#include "foundation/persist/PersistArchive.h"
#include "foundation/persist/PersistIds.h"
#include "foundation/persist/PersistStream.h"
#include "platform/mfc/File.h"
#include "platform/win/Text.h"

#include "FuzzStreams.h"
#include "fuzz/FuzzTemp.h"

namespace {

// A leaf holds a number or a string, depending on the version its data carries. The flag given at
// construction only decides the IsInlineOnly answer, so one tree can mix both kinds.
class CFuzzLeaf : public COVKPersistObject {
public:
    explicit CFuzzLeaf(bool indexed) : COVKPersistObject(MakePersistTag(0x2100, 1)), m_indexed(indexed) {}
    BOOL IsInlineOnly() override { return m_indexed ? FALSE : TRUE; }
    STDMETHOD(Serialize)(DWORD tag, CPersistArchive* ar) override {
        if (PersistTagVersion(tag) == 0) return ar->SerializeDWord(&m_value);
        return ar->SerializeString(&m_text);
    }
    DWORD m_value = 0;
    CString m_text;
    bool m_indexed;
};

// Version 0: word and wide string; 1: bool; 2: child count and the children; 3: the
// compatibility record as a child.
class CFuzzRoot : public COVKPersistObject {
public:
    CFuzzRoot() : COVKPersistObject(MakePersistTag(0x1000, 3)) {}
    ~CFuzzRoot() override {
        // The root owns its leaves through raw pointers, including one whose load failed, since it
        // joins the list before it is read.
        for (CFuzzLeaf* c : m_children) delete c;
    }
    BOOL IsInlineOnly() override { return FALSE; }
    STDMETHOD(Serialize)(DWORD tag, CPersistArchive* ar) override {
        switch (PersistTagVersion(tag)) {
        case 0: {
            HRESULT hr = ar->SerializeWord(&m_word);
            WCHAR* text = nullptr;
            if (SUCCEEDED(hr)) hr = ar->SerializeWideString(&text);
            // The text is read but not kept, so the block it came in goes back to the COM
            // allocator at once.
            if (SUCCEEDED(hr)) CoTaskMemFree(text);
            return hr;
        }
        case 1: return ar->SerializeBool(&m_flag);
        case 2: {
            DWORD count = 0;
            HRESULT hr = ar->SerializeDWord(&count);
            // The count comes straight from the data. A failure here leaves the loop unentered, so
            // no leaf is made for a count that is refused.
            if (SUCCEEDED(hr)) hr = ar->CheckRemaining(count, 12);
            for (DWORD i = 0; SUCCEEDED(hr) && i < count; ++i) {
                // Even positions get an indexed leaf and odd ones an inline-only leaf: a count of
                // 3 gives indexed, inline, indexed.
                m_children.push_back(new CFuzzLeaf(i % 2 == 0));
                hr = ar->SerializeChild(m_children.back()->GetPersistStreamInitFace());
            }
            return hr;
        }
        case 3: return ar->SerializeChild(m_compat.GetPersistStreamInitFace());
        // A version above 3 is accepted and reads nothing here.
        default: return S_OK;
        }
    }
    WORD m_word = 0;
    BOOL m_flag = FALSE;
    std::vector<CFuzzLeaf*> m_children;
    CDocCompatibility m_compat;
};

std::string ScratchFile() {
    static int made = 0;
    return fuzztemp::NewFile("scratch-" + std::to_string(++made));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The lowest bit of the first byte picks the setting, and that byte is still part of the data
    // read below: 0x01 turns it on, 0x02 off. Setting it on every run, off for empty input, keeps
    // one input's choice from reaching the next.
    SetKeepEmptyVersionChunks(data && size && (data[0] & 1));

    if (ComPtr<IStream> mem = FuzzStreamOver(data, size)) {
        {
            CFuzzRoot root;
            root.Load(mem.Get());
        }
        // The load may stop anywhere, so the stream is rewound for Skip to meet the same bytes.
        mem->Seek(LARGE_INTEGER{}, STREAM_SEEK_SET, nullptr);
        CFuzzRoot skipped;
        skipped.Skip(mem.Get());
        mem->Seek(LARGE_INTEGER{}, STREAM_SEEK_SET, nullptr);
        fwauto::IAutomationDoc* doc = nullptr;
        if (SUCCEEDED(fwauto::CAutomationDoc::CreateInstance(nullptr, fwauto::IID_IAutomationDoc,
                                                             reinterpret_cast<void**>(&doc)))) {
            IPersistStream* persist = nullptr;
            fwauto::IAutomationDocClose* closer = nullptr;
            doc->QueryInterface(IID_IPersistStream, reinterpret_cast<void**>(&persist));
            doc->QueryInterface(fwauto::IID_IAutomationDocClose, reinterpret_cast<void**>(&closer));
            // Only a document that loaded is saved, into a stream that is then dropped; the save's
            // result doesn't matter.
            if (persist && SUCCEEDED(persist->Load(mem.Get())))
                if (ComPtr<IStream> again = FuzzEmptyStream()) persist->Save(again.Get(), TRUE);
            // Close comes while the references are still held. Either query may have left its
            // pointer null, hence the separate checks.
            if (closer) closer->Close();
            if (closer) closer->Release();
            if (persist) persist->Release();
            doc->Release();
        }
    }

    // The name is made once per process, and each run rewrites that same file.
    static const std::string path = ScratchFile();
    static const std::u16string wpath = Utf8ToUtf16(path);
    {
        // The inner scope closes the writer before the file is opened again for reading.
        CFile out(wpath.c_str(), CFile::modeCreate | CFile::modeWrite);
        if (!out.IsOpen() || (size && !out.Write(data, static_cast<UINT>(size)))) return 0;
    }
    CFile file(wpath.c_str(), CFile::modeRead);
    if (!file.IsOpen()) return 0;
    // Starting from a failure means the stream is used only if its constructor reports success.
    HRESULT opened = E_FAIL;
    CFileStreamTOC stream(&file, FALSE, 0x1000, &opened);
    if (SUCCEEDED(opened)) {
        CFuzzRoot root;
        root.Load(&stream);
        // There is no rewind here: the record is read from wherever the root's load left the
        // stream.
        CDocCompatibility compat;
        compat.LoadInstance(&stream, 0, TRUE);
    }
    return 0;
}
