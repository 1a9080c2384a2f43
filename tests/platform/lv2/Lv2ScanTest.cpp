// The scan of the machine's LV2 effects: the swh effects are entered in the category by name,
// with class ids that Python's uuid5 of their URIs gives as well; each is made by its class id and
// describes its controls; after the registration goes they are listed and made no more. A bundle
// whose description is damaged and one whose library is missing are listed unavailable with the
// reason, and entered nowhere.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>

#include "platform/com/ClassRegistry.h"
#include "platform/dshow/Filter.h"
#include "platform/dshow/MediaParams.h"
#include "platform/lv2/Lv2PlugIns.h"
#include "platform/win/Registry.h"
#include "platform/win/Text.h"
#include "tests/support/RequireTool.h"
#include "tests/support/RunTool.h"
#include "tests/support/TempDir.h"

namespace lv2scantest {

// {6B1E2C07-3D1A-4E8B-9F5C-2A7D4C1E0B94}
constexpr GUID kCategory = {0x6B1E2C07, 0x3D1A, 0x4E8B, {0x9F, 0x5C, 0x2A, 0x7D, 0x4C, 0x1E, 0x0B, 0x94}};
// The first test finds the amplifier in the scanned list by this URI. The deferred tests compute
// its class id from it, so they can ask for the class before any scan has run.
constexpr char kAmpUri[] = "http://plugin.org.uk/swh-plugins/amp";

// The braced form of a GUID is 38 characters, so 39 leaves room for the terminator. The text
// serves as the key for comparing ids with Python's output and with the CLSID values read from the
// registry, so letter case and braces have to agree in all three.
std::string Braced(REFGUID id) {
    char text[39] = {};
    StringFromGUID2A(id, text, 39);
    return text;
}

// The rows under the category's Instance key: CLSID value -> FriendlyName.
std::map<std::string, std::u16string> Rows() {
    std::map<std::string, std::u16string> rows;
    const std::u16string path = u"CLSID\\" + Utf8ToUtf16(Braced(kCategory)) + u"\\Instance";
    HKEY root = nullptr;
    // A category without an Instance key gives an empty map, the same as one with no rows. The
    // tests rely on this when they check that nothing is entered.
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &root) != ERROR_SUCCESS) return rows;
    for (DWORD i = 0;; ++i) {
        WCHAR name[256] = {};
        // The call takes the buffer's size here and overwrites it with the length of the name, so
        // it is set afresh for each subkey.
        DWORD chars = 256;
        if (RegEnumKeyExW(root, i, name, &chars, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        HKEY key = nullptr;
        if (RegOpenKeyExW(root, name, 0, KEY_READ, &key) != ERROR_SUCCESS) continue;
        WCHAR friendly[512] = {}, id[64] = {};
        // Two bytes are held back so that the last WCHAR stays zero: at most 1022 of the 1024
        // bytes of 'friendly' are filled, and the text ends even if the stored value has no
        // terminator. The results of the queries are not checked; a value that is absent leaves
        // its zeroed buffer, and so an empty string.
        DWORD bytes = sizeof(friendly) - 2, type = 0;
        RegQueryValueExW(key, u"FriendlyName", nullptr, &type, reinterpret_cast<BYTE*>(friendly), &bytes);
        // The first query left the size of the friendly name in 'bytes', so it is set again for
        // the smaller buffer.
        bytes = sizeof(id) - 2;
        RegQueryValueExW(key, u"CLSID", nullptr, &type, reinterpret_cast<BYTE*>(id), &bytes);
        RegCloseKey(key);
        // Rows are keyed by their CLSID value, not by the subkey's name. Two rows with the same
        // class id would show as one, the later replacing the earlier.
        rows[Utf16ToUtf8(id)] = friendly;
    }
    RegCloseKey(root);
    return rows;
}

// Scans the bundles under 'path' and hands the registration to the caller; its entries last as
// long as that object. LV2_PATH stays set for the process afterwards, so each test sets its own
// before scanning. A failure is only recorded here, since a function that returns a value cannot
// use ASSERT, and callers therefore check the pointer themselves.
std::unique_ptr<talvo::lv2::Registration> Register(const std::string& path) {
    setenv("LV2_PATH", path.c_str(), 1);
    std::unique_ptr<talvo::lv2::Registration> reg;
    EXPECT_EQ(talvo::lv2::RegisterPlugIns(kCategory, &reg), S_OK);
    return reg;
}

TEST(Lv2Scan, TheSwhEffectsAreListedByNameWithIdsFromTheirUris) {
    TALVO_REQUIRE_COMMAND("python3");
    auto reg = Register("/usr/lib/lv2");
    ASSERT_TRUE(reg);
    // Points into the list that 'reg' owns, so it is good only until the registration is reset.
    const talvo::lv2::PlugInDesc* amp = nullptr;
    talvotest::TempDir dir;
    std::ofstream uris(dir.file("uris.txt"));
    size_t usable = 0;
    for (const auto& d : reg->PlugIns()) {
        if (d.uri == kAmpUri) amp = &d;
        if (!d.usable) continue;
        uris << d.uri << "\n";
        ++usable;
    }
    // Closing writes out what is still buffered, so that Python reads the whole list.
    uris.close();
    // Whether the amplifier is installed is known only from the scan, so the test is skipped here
    // and not at its start.
    TALVO_REQUIRE_TOOL(amp, "swh-lv2 is not installed");
    ASSERT_TRUE(amp->usable) << amp->reason;
    EXPECT_EQ(amp->name, u"Simple amplifier");
    EXPECT_GT(usable, size_t(40));

    // Python's own name-based UUIDs of the same URIs, in the same order.
    const std::string ids = talvotest::RunTool("python3 -c \"import sys,uuid\nfor l in open(sys.argv[1]): "
                                               "print('{'+str(uuid.uuid5(uuid.NAMESPACE_URL,l.rstrip(chr(10)))).upper()+'}')\" " +
                                               dir.file("uris.txt")).out;
    // Python prints one id for each line of the file, that is, one for each usable plug-in. The
    // sizes are compared first because the loop below indexes 'expected' without a check.
    const std::vector<std::string> expected = talvotest::SplitLines(ids);
    ASSERT_EQ(expected.size(), usable);
    const auto rows = Rows();
    // Counts usable plug-ins only, as the file was written. If the second of three were unusable,
    // the third would be compared with expected[1].
    size_t k = 0;
    for (const auto& d : reg->PlugIns()) {
        if (!d.usable) continue;
        EXPECT_EQ(Braced(d.clsid), expected[k]) << d.uri;
        const auto row = rows.find(expected[k]);
        ASSERT_NE(row, rows.end()) << d.uri;
        EXPECT_EQ(row->second, d.name) << d.uri;
        ++k;
    }

    IBaseFilter* filter = nullptr;
    ASSERT_EQ(CoCreateInstance(amp->clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, reinterpret_cast<void**>(&filter)), S_OK);
    IMediaParamInfo* info = nullptr;
    ASSERT_EQ(filter->QueryInterface(IID_IMediaParamInfo, reinterpret_cast<void**>(&info)), S_OK);
    DWORD count = 0;
    EXPECT_EQ(info->GetParamCount(&count), S_OK);
    // The one parameter is the gain control; the plug-in's audio ports are not counted as
    // parameters. Index 1 is therefore the first that GetParamInfo refuses below.
    EXPECT_EQ(count, 1u);
    MP_PARAMINFO p{};
    ASSERT_EQ(info->GetParamInfo(0, &p), S_OK);
    EXPECT_EQ(std::u16string(p.szLabel), u"Amps gain (dB)");
    EXPECT_EQ(p.mpType, MPT_FLOAT);
    EXPECT_EQ(p.mpdMinValue, -70.0f);
    EXPECT_EQ(p.mpdMaxValue, 70.0f);
    EXPECT_EQ(p.mpdNeutralValue, 0.0f);
    EXPECT_EQ(info->GetParamInfo(1, &p), E_INVALIDARG);
    info->Release();
    filter->Release();

    // The id is copied out because the reset on the next line destroys the description 'amp'
    // points to.
    const CLSID ampId = amp->clsid;
    reg.reset();
    EXPECT_TRUE(Rows().empty());
    EXPECT_EQ(CoCreateInstance(ampId, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, reinterpret_cast<void**>(&filter)),
              REGDB_E_CLASSNOTREG);
}

// The stream is a temporary, so the file is flushed and closed when the statement ends and is
// complete before a scan reads it.
void Write(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

TEST(Lv2Scan, ADamagedDescriptionAndAMissingLibraryAreListedUnavailable) {
    talvotest::TempDir dir;
    const std::string prefixes = "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
                                 "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n"
                                 "@prefix doap: <http://usefulinc.com/ns/doap#> .\n";
    // The directories come first, since opening a stream for writing does not create them.
    ASSERT_EQ(system(("mkdir -p " + dir.file("broken.lv2") + " " + dir.file("nolib.lv2")).c_str()), 0);
    // The manifest itself is well formed, so the plug-in's URI can be learnt from it. The damage
    // is in the file it refers to, where a string is not closed and the brackets are left open.
    Write(dir.file("broken.lv2/manifest.ttl"), prefixes + "<urn:talvo-test:broken> a lv2:Plugin ;\n"
                                               "  lv2:binary <broken.so> ; rdfs:seeAlso <broken.ttl> .\n");
    Write(dir.file("broken.lv2/broken.ttl"), prefixes + "<urn:talvo-test:broken> doap:name \"Broken ;\n lv2:port [ a [[[ .\n");
    // Here the manifest and the description are both sound, with one audio input and one output.
    // Only the library file was never written, so that alone can be the reason given.
    Write(dir.file("nolib.lv2/manifest.ttl"), prefixes + "<urn:talvo-test:nolib> a lv2:Plugin ;\n"
                                              "  lv2:binary <missing.so> ; rdfs:seeAlso <nolib.ttl> .\n");
    Write(dir.file("nolib.lv2/nolib.ttl"),
          prefixes + "<urn:talvo-test:nolib> a lv2:Plugin ; doap:name \"No library\" ;\n"
                     "  lv2:port [ a lv2:InputPort, lv2:AudioPort ; lv2:index 0 ; lv2:symbol \"in\" ; lv2:name \"In\" ] ,\n"
                     "           [ a lv2:OutputPort, lv2:AudioPort ; lv2:index 1 ; lv2:symbol \"out\" ; lv2:name \"Out\" ] .\n");
    auto reg = Register(dir.path());
    ASSERT_TRUE(reg);
    std::map<std::string, std::string> reasons;
    for (const auto* d : reg->Unavailable()) reasons[d->uri] = d->reason;
    // The count is checked before the lookup, because operator[] would add an empty reason for a
    // URI that was not listed.
    ASSERT_EQ(reasons.count("urn:talvo-test:nolib"), 1u);
    EXPECT_NE(reasons["urn:talvo-test:nolib"].find("library does not load"), std::string::npos) << reasons["urn:talvo-test:nolib"];
    ASSERT_EQ(reasons.count("urn:talvo-test:broken"), 1u);
    // Only the presence of a reason is checked for the damaged bundle, not its wording.
    EXPECT_FALSE(reasons["urn:talvo-test:broken"].empty());
    EXPECT_TRUE(Rows().empty());
    for (const auto& d : reg->PlugIns()) {
        IBaseFilter* filter = nullptr;
        EXPECT_EQ(CoCreateInstance(d.clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, reinterpret_cast<void**>(&filter)),
                  REGDB_E_CLASSNOTREG)
            << d.uri;
    }
}

// The deferred scan enters nothing until the amplifier's class is asked for, which it then makes at
// that first ask; another id asked for (not name-based) starts no scan. Gone, it revokes what it
// entered.
TEST(Lv2Scan, TheDeferredScanRunsAtTheFirstAskForAPlugInsClass) {
    // Looks for the bundle's manifest on disk, because a scan made to find out would defeat a test
    // about when the scan runs.
    TALVO_REQUIRE_TOOL(bool(std::ifstream("/usr/lib/lv2/amp-swh.lv2/manifest.ttl")), "swh-lv2 is not installed");
    setenv("LV2_PATH", "/usr/lib/lv2", 1);
    const CLSID ampId = talvo::lv2::ClassIdOfUri(kAmpUri);
    IBaseFilter* filter = nullptr;
    {
        talvo::lv2::DeferredRegistration deferred(kCategory);
        // The third group, 0x4222, starts with the version digit 4, which marks a random UUID. Ids
        // made by uuid5 have a 5 there, so this one cannot belong to a plug-in.
        const CLSID random = {0x1a2b3c4d, 0x1111, 0x4222, {0x81, 2, 3, 4, 5, 6, 7, 8}};
        EXPECT_EQ(CoCreateInstance(random, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, reinterpret_cast<void**>(&filter)),
                  REGDB_E_CLASSNOTREG);
        EXPECT_EQ(deferred.Scanned(), nullptr);
        EXPECT_TRUE(Rows().empty());
        // The same call that sets off the scan must also succeed; the caller does not have to ask
        // twice.
        ASSERT_EQ(CoCreateInstance(ampId, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, reinterpret_cast<void**>(&filter)), S_OK);
        filter->Release();
        ASSERT_NE(deferred.Scanned(), nullptr);
        EXPECT_EQ(Rows().count(Braced(ampId)), 1u);
    }
    EXPECT_TRUE(Rows().empty());
    EXPECT_EQ(CoCreateInstance(ampId, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, reinterpret_cast<void**>(&filter)),
              REGDB_E_CLASSNOTREG);
}

// A deferred scan that never ran is forgotten with its object: a later ask starts nothing.
TEST(Lv2Scan, ADeferredScanNotRunIsForgottenWithItsObject) {
    TALVO_REQUIRE_TOOL(bool(std::ifstream("/usr/lib/lv2/amp-swh.lv2/manifest.ttl")), "swh-lv2 is not installed");
    setenv("LV2_PATH", "/usr/lib/lv2", 1);
    { talvo::lv2::DeferredRegistration unused(kCategory); }
    IBaseFilter* filter = nullptr;
    EXPECT_EQ(CoCreateInstance(talvo::lv2::ClassIdOfUri(kAmpUri), nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                               reinterpret_cast<void**>(&filter)),
              REGDB_E_CLASSNOTREG);
    // Even this direct call, made once the object is gone, must leave the category empty.
    TalvoEnterDeferredClasses();
    EXPECT_TRUE(Rows().empty());
}

}  // namespace lv2scantest
