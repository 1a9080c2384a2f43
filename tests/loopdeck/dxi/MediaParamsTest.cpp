// The streaming filter's media parameters: no parameter for a host to automate, envelopes taken
// and dropped, and the plug-in's control moves passed on to the host's callback.
#include "tests/loopdeck/dxi/DxiTestSupport.h"

using namespace dxitest;

namespace {

// Checks the filter's media-parameter faces from the host's side. HostCallback is the receiving
// end: control moves enter through the filter's IMediaParamsUICallback and come out at the
// callback given to SetUICallback, which counts them. It lives on the test's stack, so Release
// lowers a number and deletes nothing. Query fetches a face whose reference the test must release,
// and the order of those releases is part of what is tested.
class HostCallback final : public IMediaParamsUICallback {
public:
    STDMETHODIMP QueryInterface(REFIID, void** object) override {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ULONG(++refs); }
    STDMETHODIMP_(ULONG) Release() override { return ULONG(--refs); }
    STDMETHODIMP BeginCapture(DWORD*, DWORD) override { return ++calls, S_OK; }
    STDMETHODIMP ValuesChanged(DWORD*, DWORD, MP_DATA*) override { return ++calls, S_OK; }
    STDMETHODIMP EndCapture(DWORD*, DWORD) override { return ++calls, S_OK; }
    // Starts at 0 because the test takes no reference itself; the value is therefore what the
    // filter holds, 1 once the callback is set and 0 after the filter goes.
    LONG refs = 0;
    int calls = 0;
};

// The cast hides the type from the compiler, so riid must be the identifier of Face.
template <class Face>
Face* Query(IUnknown* unknown, REFIID riid) {
    Face* face = nullptr;
    EXPECT_EQ(unknown->QueryInterface(riid, reinterpret_cast<void**>(&face)), S_OK);
    return face;
}

}  // namespace

TEST(DxiMediaParams, NoParameterIsOfferedAndEnvelopesLeaveTheValueAlone) {
    auto made = std::make_unique<TestSynth>();
    IUnknown* unknown = nullptr;
    ASSERT_EQ(loopdeck::CFilter::Create(std::move(made), GUID_NULL, GUID_NULL, nullptr, &unknown), S_OK);
    auto* info = Query<IMediaParamInfo>(unknown, IID_IMediaParamInfo);
    auto* params = Query<IMediaParams>(unknown, IID_IMediaParams);
    DWORD count = 7;
    EXPECT_EQ(info->GetParamCount(&count), S_OK);
    EXPECT_EQ(count, 0u);
    MP_PARAMINFO pi{};
    EXPECT_EQ(info->GetParamInfo(0, &pi), E_INVALIDARG);
    GUID format{};
    EXPECT_EQ(info->GetSupportedTimeFormat(0, &format), S_OK);
    EXPECT_EQ(format, GUID_TIME_REFERENCE);
    EXPECT_EQ(info->GetSupportedTimeFormat(1, &format), E_INVALIDARG);

    // Two different start values keep the later comparison from passing when GetParam writes
    // nothing.
    MP_DATA before = -1.0f, after = -2.0f;
    ASSERT_EQ(params->GetParam(0, &before), S_OK);
    MP_ENVELOPE_SEGMENT segments[2] = {{0, 10, 0.0f, 1.0f, MP_CURVE_JUMP, 0}, {10, 20, 1.0f, 0.0f, MP_CURVE_JUMP, 0}};
    // Envelopes are accepted for DWORD_ALLPARAMS but not for index 0, although GetParam does
    // answer for that index.
    EXPECT_EQ(params->AddEnvelope(0, 2, segments), E_INVALIDARG);
    EXPECT_EQ(params->AddEnvelope(DWORD_ALLPARAMS, 2, segments), S_OK);
    ASSERT_EQ(params->GetParam(0, &after), S_OK);
    EXPECT_EQ(before, after);
    EXPECT_EQ(params->SetParam(1, 0.5f), E_INVALIDARG);
    // The range is refused because it ends at 10, before its start at 20.
    EXPECT_EQ(params->FlushEnvelope(DWORD_ALLPARAMS, 20, 10), E_INVALIDARG);
    EXPECT_EQ(params->SetTimeFormat(GUID_NULL, 0), E_INVALIDARG);

    // Its faces lead back to the filter.
    IBaseFilter* filter = nullptr;
    EXPECT_EQ(params->QueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(&filter)), S_OK);
    filter->Release();
    info->Release();
    // A host still holding a face when the filter goes keeps a working object without its filter.
    unknown->Release();
    EXPECT_EQ(params->QueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(&filter)), E_NOINTERFACE);
    IUnknown* own = nullptr;
    EXPECT_EQ(params->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&own)), S_OK);
    own->Release();
    // Without its filter the object has no value to give, so the read fails while identity queries
    // still work.
    EXPECT_EQ(params->GetParam(0, &after), E_FAIL);
    params->Release();
}

TEST(DxiMediaParams, ControlMovesReachTheHostUnlessTheParameterIsUnknown) {
    auto made = std::make_unique<TestSynth>();
    IUnknown* unknown = nullptr;
    ASSERT_EQ(loopdeck::CFilter::Create(std::move(made), GUID_NULL, GUID_NULL, nullptr, &unknown), S_OK);
    loopdeck::CFilter* filter = AsFilter(unknown);
    auto* ui = Query<IMediaParamsUICallback>(unknown, IID_IMediaParamsUICallback);
    DWORD zero = 0, three = 3;
    MP_DATA value = 0.5f;
    EXPECT_EQ(ui->BeginCapture(&zero, 1), S_OK);  // no host callback yet
    // The capture is recorded in the filter even though no host was there to be told.
    EXPECT_TRUE(filter->Parameters().Record(0).captured);

    auto* set = Query<IMediaParamsSetUICallback>(unknown, IID_IMediaParamsSetUICallback);
    HostCallback host;
    ASSERT_EQ(set->SetUICallback(&host), S_OK);
    EXPECT_EQ(host.refs, 1);
    // Index 3 is refused before the host hears of it, so its call count stays at 0.
    EXPECT_EQ(ui->ValuesChanged(&three, 1, &value), E_INVALIDARG);
    EXPECT_EQ(host.calls, 0);
    EXPECT_EQ(ui->ValuesChanged(&zero, 1, &value), S_OK);
    EXPECT_EQ(ui->EndCapture(&zero, 1), S_OK);
    // The two calls are the accepted ValuesChanged and EndCapture; BeginCapture came before the
    // callback was set.
    EXPECT_EQ(host.calls, 2);
    EXPECT_FALSE(filter->Parameters().Record(0).captured);
    set->Release();
    ui->Release();
    unknown->Release();
    EXPECT_EQ(host.refs, 0);
}
