// Test base of the project's engine objects: the forwards a test does not observe answer as
// engine objects that cannot do them (nothing happens, null, FALSE, -1 or E_NOTIMPL). The
// interface itself carries no bodies.
#pragma once

#include "model/SeqEngineObjects.h"
#include "platform/win/Errors.h"

// Every method of IProjectEngineObjects with the answer of an object that cannot do it.
struct NullEngineObjects : IProjectEngineObjects {
protected:
    ~NullEngineObjects() = default;

public:
    void FinishDocumentSetup(CAudDocument* doc) override { (void)doc; }
    void SwapDocumentSettings(CAudDocument* a, CAudDocument* b) override { (void)a, (void)b; }
    CAudDocument* CopyAudioDocument(CAudDocument* doc, CSeq* copy, LONG argument) override {
        (void)doc, (void)copy, (void)argument;
        return nullptr;
    }
    CSeqAudBridge* CopyAudioBridge(CSeqAudBridge* bridge, CSeq* copy, CAudDocument* doc) override {
        (void)bridge, (void)copy, (void)doc;
        return nullptr;
    }
    void SetDocumentName(CAudDocument* doc, LPCWSTR name) override { (void)doc, (void)name; }
    LPCWSTR GetDocumentName(CAudDocument* doc) override {
        (void)doc;
        return nullptr;
    }
    BOOL DocumentHasAudioEvents(CAudDocument* doc) override {
        (void)doc;
        return FALSE;
    }
    BOOL DocumentReportsTrackValues(CAudDocument* doc) override {
        (void)doc;
        return FALSE;
    }
    LONG GetDocumentBusForPort(CAudDocument* doc, LONG port) override {
        (void)doc, (void)port;
        return -1;
    }
    BOOL SetDocumentSampleRate(CAudDocument* doc, LONG rate) override {
        (void)doc, (void)rate;
        return FALSE;
    }
    CMidiFxInsert* CreateMidiFxInsert(CSeq* project) override {
        (void)project;
        return nullptr;
    }
    IFxChain* GetMidiFxInsertChain(CMidiFxInsert* insert) override {
        (void)insert;
        return nullptr;
    }
    void BindRackSynth(CSeq* project, LONG rackIndex) override { (void)project, (void)rackIndex; }
    HRESULT AttachSynthHost(ISynthHostContext* context, IUnknown* plugIn) override {
        (void)context, (void)plugIn;
        return E_NOTIMPL;
    }
    HRESULT GetOwnSynthHost(IUnknown* object, ISynthHostContext** host) override {
        (void)object;
        if (host) *host = nullptr;
        return E_NOTIMPL;
    }
    HRESULT ConnectMidiFxHost(IProjectFxContext* context, IUnknown* plugIn) override {
        (void)context, (void)plugIn;
        return E_NOTIMPL;
    }
    HRESULT DisconnectMidiFxHost(IProjectFxContext* context, IUnknown* plugIn) override {
        (void)context, (void)plugIn;
        return E_NOTIMPL;
    }
    HRESULT SendToMidiFxHosts(IProjectFxContext* context, const void* data, LONG a, LONG b) override {
        (void)context, (void)data, (void)a, (void)b;
        return E_NOTIMPL;
    }
};
