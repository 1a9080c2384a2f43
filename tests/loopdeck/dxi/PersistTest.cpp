// The streaming filter's saved state: the version header, then the plug-in's own bytes.
#include "tests/loopdeck/dxi/DxiTestSupport.h"

using namespace dxitest;

namespace {

// Saves a filter's state to a memory stream, compares the bytes, and loads streams into fresh
// filters. Made hands its TestSynth to the filter and keeps a raw pointer to it, valid while the
// filter lives, so tests can set and read the plug-in's state directly. StreamOf, BytesOf and
// Utf16 convert between streams and byte vectors.
struct Made {
    Made() {
        auto made = std::make_unique<TestSynth>();
        synth = made.get();
        EXPECT_EQ(loopdeck::CFilter::Create(std::move(made), GUID_NULL, GUID_NULL, nullptr, &unknown), S_OK);
        unknown->QueryInterface(IID_IPersistStream, reinterpret_cast<void**>(&persist));
    }
    ~Made() {
        persist->Release();
        unknown->Release();
    }
    IUnknown* unknown = nullptr;
    IPersistStream* persist = nullptr;
    TestSynth* synth = nullptr;
};

// TRUE gives the memory block to the stream, which frees it on its last release; the caller has
// just the stream to release.
IStream* StreamOf(const std::vector<BYTE>& bytes) {
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes.size());
    std::memcpy(GlobalLock(block), bytes.data(), bytes.size());
    GlobalUnlock(block);
    IStream* stream = nullptr;
    CreateStreamOnHGlobal(block, TRUE, &stream);
    return stream;
}

std::vector<BYTE> BytesOf(IStream* stream) {
    HGLOBAL block = nullptr;
    GetHGlobalFromStream(stream, &block);
    ULARGE_INTEGER size{};
    LARGE_INTEGER zero{};
    // The length comes from seeking to the end, because the block behind the stream can be larger
    // than the data written.
    stream->Seek(zero, STREAM_SEEK_END, &size);
    std::vector<BYTE> out(size_t(size.QuadPart));
    std::memcpy(out.data(), GlobalLock(block), out.size());
    GlobalUnlock(block);
    return out;
}

// Puts a zero after each character, low byte first, which suits ASCII text; no terminator is
// added.
std::vector<BYTE> Utf16(const char* text) {
    std::vector<BYTE> out;
    for (const char* c = text; *c; ++c) {
        out.push_back(BYTE(*c));
        out.push_back(0);
    }
    return out;
}

}  // namespace

TEST(DxiFilterPersist, SaveWritesTheVersionHeaderAndLoadGivesThePlugInItsState) {
    Made first;
    first.synth->state = 0xA1B2C3D4;
    IStream* stream = nullptr;
    ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &stream), S_OK);
    first.synth->state = 0xA1B2C3D4;
    ASSERT_EQ(first.persist->Save(stream, FALSE), S_OK);
    // Save was called with FALSE for clearing the dirty flag, so the filter still reports itself
    // as changed.
    EXPECT_EQ(first.persist->IsDirty(), S_OK);
    const std::vector<BYTE> saved = BytesOf(stream);
    stream->Release();

    // Twelve characters of two bytes make a 24-byte header; the state follows low byte first, for
    // 28 bytes in all.
    std::vector<BYTE> expected = Utf16("00000000000 ");
    for (BYTE b : {0xD4, 0xC3, 0xB2, 0xA1}) expected.push_back(b);
    EXPECT_EQ(saved, expected);
    ULARGE_INTEGER size{};
    ASSERT_EQ(first.persist->GetSizeMax(&size), S_OK);
    EXPECT_EQ(size.QuadPart, saved.size());

    Made second;
    IStream* in = StreamOf(saved);
    EXPECT_EQ(second.persist->Load(in), S_OK);
    in->Release();
    EXPECT_EQ(second.synth->state, 0xA1B2C3D4u);
    EXPECT_EQ(second.persist->IsDirty(), S_FALSE);
}

TEST(DxiFilterPersist, AVersionTextThatIsNoNumberFailsBeforeThePlugInReads) {
    struct Case {
        const char* header;
        HRESULT expected;
    };
    const Case cases[] = {
        {"0000a000000 ", VFW_E_INVALID_FILE_FORMAT},
        {"-12\t", S_OK},
        {"123456789012345678901234567890 ", VFW_E_INVALID_FILE_FORMAT},
        {"0000", VFW_E_INVALID_FILE_FORMAT},  // ends before its terminator
    };
    for (const Case& c : cases) {
        Made made;
        std::vector<BYTE> bytes = Utf16(c.header);
        for (int i = 0; i < 4; ++i) bytes.push_back(BYTE(i + 1));
        // Failing cases lose the four state bytes. Otherwise "0000" would not end the stream, and
        // those bytes would be read as more header text.
        if (c.expected != S_OK) bytes.resize(Utf16(c.header).size());
        IStream* in = StreamOf(bytes);
        EXPECT_EQ(made.persist->Load(in), c.expected) << c.header;
        in->Release();
        EXPECT_EQ(made.synth->reads, c.expected == S_OK ? 1 : 0) << c.header;
    }
}
