// The parameter connections of a bin's plug-ins in the project's automation document: an
// envelope that the document's group sends moves the plug-in's parameter, and the sound with it;
// a move in the plug-in's own editor reaches the group; each instance has a group of its own;
// switching the connections off takes them away.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "tests/audio/fx/BinRig.h"
#include "tests/audio/fx/BusBin.h"
#include "tests/audio/fx/EqBand.h"
#include "tests/audio/fx/FxAutomationDoc.h"

namespace {

constexpr LONGLONG kOneSecond = 10000000;

// The level a constant input comes out at.
double LevelThrough(binrig::Bin& b) {
    std::vector<double> out;
    EXPECT_EQ(b.Process(std::vector<double>(256 * 2, 0.25), &out), S_OK);
    return out.empty() ? -1.0 : out.back() / 0.25;
}

// The test gain's control moved in its own editor.
HRESULT MoveInEditor(CDxPlugIn* node, float value) {
    IUnknown* object = node->GetPlugInObject();
    if (!object) return E_POINTER;
    ITestGainProbe* probe = nullptr;
    HRESULT hr = object->QueryInterface(IID_ITestGainProbe, reinterpret_cast<void**>(&probe));
    object->Release();
    if (FAILED(hr)) return hr;
    hr = probe->MoveControl(value);
    probe->Release();
    return hr;
}

TEST(PlugInAutomation, AnEnvelopeOfTheDocumentMovesTheParameterOfEachInstanceAlone) {
    IUnknown* doc = fxautodoc::NewDocument();
    ASSERT_NE(doc, nullptr);
    {
        binrig::Bin b;
        ASSERT_EQ(b.bin.InsertPlugIn(-1, kParamGainFilterClass, 0), S_OK);
        ASSERT_EQ(b.bin.InsertPlugIn(-1, kPassThroughFilterClass, 0), S_OK);  // no parameters
        CDxPlugIn* gain = b.bin.GetPlugInNode(0);
        EXPECT_EQ(gain->GetParamConnectionCount(), 0u);
        EXPECT_EQ(b.bin.EnableParamConnections(nullptr, TRUE), E_INVALIDARG);
        ASSERT_EQ(b.bin.EnableParamConnections(doc, TRUE), S_OK);
        ASSERT_EQ(gain->GetParamConnectionCount(), 1u);
        EXPECT_EQ(b.bin.GetPlugInNode(1)->GetParamConnectionCount(), 0u);
        IUnknown* connection = gain->GetParamConnection(0);
        ASSERT_NE(connection, nullptr);
        EXPECT_EQ(fxautodoc::GroupMemberCount(connection), 1u);
        EXPECT_NEAR(LevelThrough(b), 0.5, 1e-6);  // the gain's default

        // The test plug-in holds an envelope's last value.
        ASSERT_EQ(fxautodoc::SendGroupEnvelope(connection, 0, kOneSecond, 0.5f, 1.0f), S_OK);
        float value = 0;
        ASSERT_EQ(gain->GetParamValue(0, &value), S_OK);
        EXPECT_NEAR(value, 1.0f, 1e-6);
        EXPECT_NEAR(LevelThrough(b), 1.0, 1e-6);

        // A move in the plug-in's own editor reaches the group through the node's UI callback.
        IUnknown* object = gain->GetPlugInObject();
        ITestGainProbe* probe = nullptr;
        ASSERT_EQ(object->QueryInterface(IID_ITestGainProbe, reinterpret_cast<void**>(&probe)), S_OK);
        object->Release();
        EXPECT_TRUE(probe->HasCallback());
        EXPECT_EQ(probe->MoveControl(0.75f), S_OK);
        EXPECT_NEAR(fxautodoc::GroupValue(connection), 0.75, 1e-6);
        probe->Release();

        // A plug-in added while the connections are on gets its own, in a group of its own.
        ASSERT_EQ(b.bin.InsertPlugIn(-1, kParamGainFilterClass, 0), S_OK);
        CDxPlugIn* second = b.bin.GetPlugInNode(2);
        ASSERT_EQ(second->GetParamConnectionCount(), 1u);
        EXPECT_EQ(fxautodoc::GroupMemberCount(second->GetParamConnection(0)), 1u);
        ASSERT_EQ(fxautodoc::SendGroupEnvelope(second->GetParamConnection(0), 0, kOneSecond, 1.0f, 0.25f), S_OK);
        ASSERT_EQ(second->GetParamValue(0, &value), S_OK);
        EXPECT_NEAR(value, 0.25f, 1e-6);
        ASSERT_EQ(gain->GetParamValue(0, &value), S_OK);
        EXPECT_NEAR(value, 0.75f, 1e-6);  // where the editor left it
        EXPECT_NEAR(LevelThrough(b), 0.75 * 0.25, 1e-6);

        // Off: the connections go.
        ASSERT_EQ(b.bin.EnableParamConnections(nullptr, FALSE), S_OK);
        EXPECT_EQ(gain->GetParamConnectionCount(), 0u);
        EXPECT_EQ(second->GetParamConnectionCount(), 0u);
        ASSERT_EQ(b.bin.InsertPlugIn(-1, kParamGainFilterClass, 0), S_OK);
        EXPECT_EQ(b.bin.GetPlugInNode(3)->GetParamConnectionCount(), 0u);
    }
    // A bin that goes with its connections on, after the last other reference to the document.
    {
        binrig::Bin b;
        ASSERT_EQ(b.bin.InsertPlugIn(-1, kParamGainFilterClass, 0), S_OK);
        ASSERT_EQ(b.bin.EnableParamConnections(doc, TRUE), S_OK);
        EXPECT_EQ(b.bin.GetPlugInNode(0)->GetParamConnectionCount(), 1u);
        doc->Release();
    }
}

// The plug-in's editor holding a control punches the parameter's group in for the hold and out
// at its end, once however often the editor repeats itself; an end without a begin is no punch.
TEST(PlugInAutomation, AnEditorsCapturePunchesTheGroupInAndOutOnce) {
    IUnknown* doc = fxautodoc::NewDocument();
    ASSERT_NE(doc, nullptr);
    {
        binrig::Bin b;
        ASSERT_EQ(b.bin.InsertPlugIn(-1, kParamGainFilterClass, 0), S_OK);
        ASSERT_EQ(b.bin.EnableParamConnections(doc, TRUE), S_OK);
        CDxPlugIn* gain = b.bin.GetPlugInNode(0);
        IUnknown* connection = gain->GetParamConnection(0);
        ASSERT_NE(connection, nullptr);
        fxautodoc::GroupWatch seen;
        ASSERT_TRUE(fxautodoc::WatchGroup(connection, &seen));
        IUnknown* object = gain->GetPlugInObject();
        ITestGainProbe* probe = nullptr;
        ASSERT_EQ(object->QueryInterface(IID_ITestGainProbe, reinterpret_cast<void**>(&probe)), S_OK);
        object->Release();

        // A move: begin, the value, end.
        ASSERT_EQ(probe->MoveControl(0.75f), S_OK);
        EXPECT_EQ(seen.punchIns, 1);
        EXPECT_EQ(seen.values, 1);
        EXPECT_EQ(seen.punchOuts, 1);
        EXPECT_NEAR(fxautodoc::GroupValue(connection), 0.75, 1e-6);
        // A held control: two begins, one punch in; the end punches out; a second end nothing.
        ASSERT_EQ(probe->Capture(TRUE), S_OK);
        ASSERT_EQ(probe->Capture(TRUE), S_OK);
        EXPECT_EQ(seen.punchIns, 2);
        EXPECT_EQ(seen.punchOuts, 1);
        ASSERT_EQ(probe->Capture(FALSE), S_OK);
        ASSERT_EQ(probe->Capture(FALSE), S_OK);
        EXPECT_EQ(seen.punchIns, 2);
        EXPECT_EQ(seen.punchOuts, 2);
        // Without connections the editor's captures reach no group.
        fxautodoc::UnwatchGroup(connection);
        fxautodoc::GroupWatch after;
        ASSERT_TRUE(fxautodoc::WatchGroup(connection, &after));
        ASSERT_EQ(b.bin.EnableParamConnections(nullptr, FALSE), S_OK);
        EXPECT_EQ(gain->GetParamConnectionCount(), 0u);
        probe->Capture(TRUE);
        probe->MoveControl(0.5f);
        probe->Capture(FALSE);
        EXPECT_EQ(after.punchIns + after.punchOuts + after.values, 0);
        probe->Release();
    }
    doc->Release();
}

// A bus's built-in EQ is automated through its proxy: each of the proxy's twenty parameters has
// a connection in a group of its own (the hosted effect's 31 have none), an envelope on the
// band's gain moves the band and the curve it draws, and the connections come and go with the
// switch and with the EQ itself.
TEST(PlugInAutomation, TheBuiltInEqIsAutomatedThroughItsProxysParameters) {
    IUnknown* doc = fxautodoc::NewDocument();
    ASSERT_NE(doc, nullptr);
    {
        bustest::BusBin b;
        ASSERT_EQ(b.bin->InsertPlugIn(-1, kParamGainFilterClass, 0), S_OK);
        ASSERT_EQ(b.bin->EnableEq(TRUE), S_OK);
        ASSERT_TRUE(IsEqualGUID(b.bin->GetPlugInNode(0)->ClassId(), CLSID_HostedEqA));  // the EQ at the head
        EXPECT_EQ(b.bin->GetEqParamConnectionCount(), 0u);
        ASSERT_EQ(b.bin->EnableParamConnections(doc, TRUE), S_OK);
        ASSERT_EQ(b.bin->GetEqParamConnectionCount(), 20u);
        EXPECT_EQ(b.bin->GetPlugInNode(0)->GetParamConnectionCount(), 0u);
        EXPECT_EQ(b.bin->GetPlugInNode(1)->GetParamConnectionCount(), 1u);
        for (DWORD i = 0; i < 20; ++i) {
            ASSERT_NE(b.bin->GetEqParamConnection(i), nullptr) << i;
            EXPECT_EQ(fxautodoc::GroupMemberCount(b.bin->GetEqParamConnection(i)), 1u) << i;
        }
        IEqProxy* proxy = nullptr;
        ASSERT_EQ(b.bin->GetEqProxy(&proxy), S_OK);
        ASSERT_EQ(eqband::Set(proxy, 0, kEqPeak, 1000, 0, 2), S_OK);
        float most = 0;
        std::vector<float> before(512), after(512);
        ASSERT_EQ(proxy->GetResponseCurve(before.data(), int(before.size()), &most), S_OK);
        // Band 1's gain (parameter 0) to the top of its range: the peak at 1 kHz rises by 18 dB.
        ASSERT_EQ(fxautodoc::SendGroupEnvelope(b.bin->GetEqParamConnection(0), 0, kOneSecond, 0.5f, 1.0f), S_OK);
        float normalized = 0;
        ASSERT_EQ(proxy->GetNormalizedValue(0, &normalized), S_OK);
        EXPECT_NEAR(normalized, 1.0f, 1e-6);
        ASSERT_EQ(proxy->GetResponseCurve(after.data(), int(after.size()), &most), S_OK);
        float rise = -100;
        for (size_t i = 0; i < after.size(); ++i) rise = std::max(rise, after[i] - before[i]);
        EXPECT_GT(rise, 17.0f);
        EXPECT_LE(rise, 18.01f);
        proxy->Release();

        ASSERT_EQ(b.bin->EnableParamConnections(nullptr, FALSE), S_OK);
        EXPECT_EQ(b.bin->GetEqParamConnectionCount(), 0u);
        ASSERT_EQ(b.bin->EnableParamConnections(doc, TRUE), S_OK);
        EXPECT_EQ(b.bin->GetEqParamConnectionCount(), 20u);
        // The EQ taken out takes its connections along.
        ASSERT_TRUE(b.bin->RemovePlugIn(0));
        EXPECT_EQ(b.bin->GetEqParamConnectionCount(), 0u);
    }
    {
        // Switched on while the connections are on, the EQ gets its own at once.
        bustest::BusBin b;
        ASSERT_EQ(b.bin->EnableParamConnections(doc, TRUE), S_OK);
        ASSERT_EQ(b.bin->EnableEq(TRUE), S_OK);
        EXPECT_EQ(b.bin->GetEqParamConnectionCount(), 20u);
    }
    doc->Release();
}

// A plug-in moved to another bus's bin of the same document takes its connections along: the
// same connection in the same group, its value kept, now stamped with the new bus.
// Between documents the connections are made again in the new one, and the plug-in keeps its
// state there: its groups start from its values.
// A bus whose automation is switched on connects the plug-ins of its bin to the automation
// document the bin belongs to (the graph's automation host), so an envelope of the document moves
// them; switched off, they let their connections go. (The bin answered success and connected
// nothing, so no plug-in of a project's bus was ever automated.)
TEST(PlugInAutomation, ABusWhoseAutomationIsSwitchedOnConnectsItsBinsPlugIns) {
    IUnknown* doc = fxautodoc::NewDocument();
    ASSERT_NE(doc, nullptr);
    {
        bustest::BusBin b;
        ASSERT_EQ(b.bin->InsertPlugIn(-1, kParamGainFilterClass, 0), S_OK);
        CDxPlugIn* gain = b.bin->GetPlugInNode(0);
        // Without a document the bin has nothing to connect to.
        b.bin->SetDocument(nullptr);
        EXPECT_EQ(b.bin->ConnectAutomation(nullptr, TRUE), S_FALSE);
        EXPECT_EQ(gain->GetParamConnectionCount(), 0u);
        b.bin->SetDocument(doc);
        ASSERT_EQ(b.rig.Connect(*b.bus), S_OK);
        ASSERT_EQ(gain->GetParamConnectionCount(), 1u);
        IUnknown* connection = gain->GetParamConnection(0);
        EXPECT_TRUE(fxautodoc::HasContainer(connection, doc, b.bin->ContainerId(), b.bin->ContainerNumber()));
        ASSERT_EQ(fxautodoc::SendGroupEnvelope(connection, 0, kOneSecond, 0.5f, 0.25f), S_OK);
        float value = 0;
        ASSERT_EQ(gain->GetParamValue(0, &value), S_OK);
        EXPECT_NEAR(value, 0.25f, 1e-6);
        // A plug-in added afterwards is connected as it comes.
        ASSERT_EQ(b.bin->InsertPlugIn(-1, kParamGainFilterClass, 0), S_OK);
        EXPECT_EQ(b.bin->GetPlugInNode(1)->GetParamConnectionCount(), 1u);
        bustest::Rig& rig = b.rig;
        ASSERT_EQ(b.bus->ConnectAutomation(&rig.topology, &rig.doc, FALSE), S_OK);
        EXPECT_EQ(gain->GetParamConnectionCount(), 0u);
        EXPECT_EQ(b.bin->GetPlugInNode(1)->GetParamConnectionCount(), 0u);
        b.bin->SetDocument(nullptr);
    }
    doc->Release();
}

TEST(PlugInAutomation, AMovedPlugInKeepsItsGroupsUnderTheNewBus) {
    IUnknown* doc = fxautodoc::NewDocument();
    IUnknown* other = fxautodoc::NewDocument();
    ASSERT_NE(doc, nullptr);
    ASSERT_NE(other, nullptr);
    for (bool sameDocument : {true, false}) {
        SCOPED_TRACE(sameDocument ? "same document" : "another document");
        bustest::BusBin from, to;
        to.bin->SetContainerNumber(from.bin->ContainerNumber() + 5);
        ASSERT_EQ(from.bin->InsertPlugIn(-1, kParamGainFilterClass, 0), S_OK);
        ASSERT_EQ(from.bin->EnableParamConnections(doc, TRUE), S_OK);
        ASSERT_EQ(to.bin->EnableParamConnections(sameDocument ? doc : other, TRUE), S_OK);
        CDxPlugIn* node = from.bin->GetPlugInNode(0);
        IUnknown* connection = node->GetParamConnection(0);
        ASSERT_NE(connection, nullptr);
        IUnknown* group = fxautodoc::GroupOf(connection);
        ASSERT_NE(group, nullptr);
        // Held, so that a new group cannot take the old one's address once it is let go.
        group->AddRef();
        EXPECT_TRUE(fxautodoc::HasContainer(connection, doc, from.bin->ContainerId(), from.bin->ContainerNumber()));
        // A move in the plug-in's own editor gives the group its value.
        ASSERT_EQ(MoveInEditor(node, 0.875f), S_OK);
        EXPECT_NEAR(fxautodoc::GroupValue(connection), 0.875, 1e-6);

        ASSERT_TRUE(from.bin->MovePlugIn(0, to.bin, -1));
        ASSERT_EQ(to.bin->GetPlugInNode(0), node);
        ASSERT_EQ(node->GetParamConnectionCount(), 1u);
        IUnknown* now = node->GetParamConnection(0);
        if (sameDocument) {
            EXPECT_EQ(now, connection);
            EXPECT_EQ(fxautodoc::GroupOf(now), group);
            EXPECT_EQ(fxautodoc::GroupMemberCount(now), 1u);
            EXPECT_NEAR(fxautodoc::GroupValue(now), 0.875, 1e-6);
            EXPECT_TRUE(fxautodoc::HasContainer(now, doc, to.bin->ContainerId(), to.bin->ContainerNumber()));
            EXPECT_FALSE(fxautodoc::HasContainer(now, doc, from.bin->ContainerId(), from.bin->ContainerNumber()));
        } else {
            // A group of the other document, told the plug-in's value.
            EXPECT_TRUE(fxautodoc::HasContainer(now, other, to.bin->ContainerId(), to.bin->ContainerNumber()));
            EXPECT_NE(fxautodoc::GroupOf(now), group);
            EXPECT_NEAR(fxautodoc::GroupValue(now), 0.875, 1e-6);
        }
        float value = 0;
        ASSERT_EQ(node->GetParamValue(0, &value), S_OK);
        EXPECT_NEAR(value, 0.875f, 1e-6);  // the plug-in keeps its state either way
        group->Release();
    }
    other->Release();
    doc->Release();
}

// A bus read from a save takes its saved kind and id before its bin reads its plug-ins: the graph
// makes every bus it loads as kind 0, and a track bus's plug-ins (and its EQ) connected under that
// kind's container, where none of the groups the document keeps under their own are found (a
// reopened project played them without their envelopes). Connected before the load or after it,
// they carry the saved kind and id. A new id (a move to another graph) restamps the same
// connections in the same groups, their values kept.
TEST(PlugInAutomation, ALoadedBusConnectsItsPlugInsUnderItsSavedKindAndId) {
    for (bool connectedFirst : {true, false}) {
        SCOPED_TRACE(connectedFirst ? "connected before the load" : "connected after the load");
        IUnknown* doc = fxautodoc::NewDocument();
        ASSERT_NE(doc, nullptr);
        std::vector<BYTE> saved;
        GUID container = GUID_NULL;
        {
            bustest::BusBin track(1, 7);
            ASSERT_EQ(track.bin->EnableEq(TRUE), S_OK);
            ASSERT_EQ(track.bin->InsertPlugIn(-1, kParamGainFilterClass, 0), S_OK);
            container = track.bin->ContainerId();
            saved = bustest::Save(*track.bus);
            ASSERT_FALSE(saved.empty());
        }

        bustest::BusBin loaded(0, 12);
        ASSERT_FALSE(IsEqualGUID(loaded.bin->ContainerId(), container));
        loaded.bin->SetDocument(doc);
        if (connectedFirst) {
            ASSERT_EQ(loaded.rig.Connect(*loaded.bus), S_OK);
        }
        ASSERT_EQ(bustest::Load(*loaded.bus, saved), S_OK);
        if (!connectedFirst) {
            ASSERT_EQ(loaded.rig.Connect(*loaded.bus), S_OK);
        }
        EXPECT_EQ(loaded.bus->GetBusKind(), 1);
        EXPECT_EQ(loaded.bus->GetBusId(), 7);
        EXPECT_TRUE(IsEqualGUID(loaded.bin->ContainerId(), container));
        EXPECT_EQ(loaded.bin->ContainerNumber(), 7);
        ASSERT_EQ(loaded.bin->GetCount(), 2);
        CDxPlugIn* gain = loaded.bin->GetPlugInNode(1);
        ASSERT_EQ(gain->GetParamConnectionCount(), 1u);
        ASSERT_EQ(loaded.bin->GetEqParamConnectionCount(), 20u);
        IUnknown* connection = gain->GetParamConnection(0);
        IUnknown* eq = loaded.bin->GetEqParamConnection(0);
        ASSERT_TRUE(connection && eq);
        EXPECT_TRUE(fxautodoc::HasContainer(connection, doc, container, 7));
        EXPECT_TRUE(fxautodoc::HasContainer(eq, doc, container, 7));

        // A move in the plug-in's own editor gives the group its value.
        ASSERT_EQ(MoveInEditor(gain, 0.25f), S_OK);
        ASSERT_NEAR(fxautodoc::GroupValue(connection), 0.25, 1e-6);
        const double eqValue = fxautodoc::GroupValue(eq);
        IUnknown* gainGroup = fxautodoc::GroupOf(connection);
        IUnknown* eqGroup = fxautodoc::GroupOf(eq);
        ASSERT_TRUE(gainGroup && eqGroup);
        // Held, so that a new group cannot take an old one's address.
        gainGroup->AddRef();
        eqGroup->AddRef();
        ASSERT_EQ(loaded.bus->SetBusId(9), S_OK);
        EXPECT_EQ(loaded.bin->ContainerNumber(), 9);
        ASSERT_EQ(gain->GetParamConnection(0), connection);
        ASSERT_EQ(loaded.bin->GetEqParamConnection(0), eq);
        EXPECT_EQ(fxautodoc::GroupOf(connection), gainGroup);
        EXPECT_EQ(fxautodoc::GroupOf(eq), eqGroup);
        EXPECT_TRUE(fxautodoc::HasContainer(connection, doc, container, 9));
        EXPECT_FALSE(fxautodoc::HasContainer(connection, doc, container, 7));
        EXPECT_TRUE(fxautodoc::HasContainer(eq, doc, container, 9));
        EXPECT_NEAR(fxautodoc::GroupValue(connection), 0.25, 1e-6);
        EXPECT_EQ(fxautodoc::GroupValue(eq), eqValue);
        float value = 0;
        ASSERT_EQ(gain->GetParamValue(0, &value), S_OK);
        EXPECT_NEAR(value, 0.25f, 1e-6);
        loaded.bin->SetDocument(nullptr);
        gainGroup->Release();
        eqGroup->Release();
        doc->Release();
    }
}

// The hosted EQ's own editor reaches automation through the proxy: a move of a hosted control
// that an exposed parameter drives gives that parameter's group the exposed value (the hosted
// value mapped back through the parameter's curve), a hidden control reaches no group, and once
// the EQ leaves the chain its editor no longer calls the proxy.
TEST(PlugInAutomation, AMoveInTheEqsOwnEditorGivesTheGroupOfItsProxyParameterItsValue) {
    IUnknown* doc = fxautodoc::NewDocument();
    ASSERT_NE(doc, nullptr);
    {
        const CEqProxyData& data = GetEqProxyData();
        // The hosted value that stands for band 1's gain at 0.75 of its range, read from a
        // proxy of its own.
        MP_DATA hostedValue = 0;
        {
            IUnknown* effect = nullptr;
            ASSERT_EQ(CreateHostedEq(&effect), S_OK);
            IEqProxy* proxy = nullptr;
            ASSERT_EQ(CreateEqProxy(effect, &proxy), S_OK);
            IMediaParams* exposed = nullptr;
            IMediaParams* hosted = nullptr;
            ASSERT_EQ(proxy->QueryInterface(IID_IMediaParams, reinterpret_cast<void**>(&exposed)), S_OK);
            ASSERT_EQ(effect->QueryInterface(IID_IMediaParams, reinterpret_cast<void**>(&hosted)), S_OK);
            const MP_PARAMINFO& info = data.params[0].info;
            ASSERT_EQ(exposed->SetParam(0, info.mpdMinValue + 0.75f * (info.mpdMaxValue - info.mpdMinValue)), S_OK);
            ASSERT_EQ(hosted->GetParam(data.params[0].Primary(), &hostedValue), S_OK);
            hosted->Release();
            exposed->Release();
            proxy->Release();
            effect->Release();
        }
        bustest::BusBin b;
        ASSERT_EQ(b.bin->EnableEq(TRUE), S_OK);
        ASSERT_EQ(b.bin->EnableParamConnections(doc, TRUE), S_OK);
        ASSERT_EQ(b.bin->GetEqParamConnectionCount(), 20u);
        std::vector<double> before;
        for (DWORD i = 0; i < 20; ++i) before.push_back(fxautodoc::GroupValue(b.bin->GetEqParamConnection(i)));
        IUnknown* effect = b.bin->GetPlugInNode(0)->GetPlugInObject();
        ASSERT_NE(effect, nullptr);
        IHostedEqProcess* editor = nullptr;
        ASSERT_EQ(effect->QueryInterface(IID_IHostedEqProcess, reinterpret_cast<void**>(&editor)), S_OK);
        effect->Release();

        ASSERT_EQ(editor->MoveControl(data.params[0].Primary(), hostedValue), S_OK);
        EXPECT_NEAR(fxautodoc::GroupValue(b.bin->GetEqParamConnection(0)), 0.75, 1e-4);
        EXPECT_GT(std::abs(before[0] - 0.75), 0.1);  // it did move
        for (DWORD i = 1; i < 20; ++i)
            EXPECT_EQ(fxautodoc::GroupValue(b.bin->GetEqParamConnection(i)), before[i]) << i;
        // A hidden band's control (band 5's switch) is no parameter of the proxy's.
        ASSERT_EQ(editor->MoveControl(4, 1.0f), S_OK);
        for (DWORD i = 1; i < 20; ++i)
            EXPECT_EQ(fxautodoc::GroupValue(b.bin->GetEqParamConnection(i)), before[i]) << i;

        // The EQ taken out: its editor, still held here, calls no proxy any more.
        ASSERT_TRUE(b.bin->RemovePlugIn(0));
        EXPECT_EQ(editor->MoveControl(data.params[0].Primary(), 0.5f), S_OK);
        editor->Release();
    }
    doc->Release();
}

}  // namespace
