// A loading project for the chain-list readers: each chain in the file is a u32 plug-in count
// followed by one u32 result code per plug-in (22 loaded, 9 or more a notice, below 9 an error);
// the chain's result is the worst code of its plug-ins. Tracks below 100 have graph nodes.
#pragma once

#include <string>
#include <vector>

#include "foundation/persist/StreamIO.h"
#include "model/SeqAudioLink.h"
#include "platform/mfc/File.h"

struct ChainListHost final : IChainListHost {
    LONG majorVersion = 12;
    std::vector<std::string> log;
    std::vector<LONG> notices;

    void SetupAux(LONG aux, DWORD setting) override {
        log.push_back("aux " + std::to_string(aux) + " setting " + std::to_string(setting));
    }
    IFxChain* GetAuxChain(LONG) override { return nullptr; }
    IFxChain* GetBusChain(DWORD key) override {
        log.push_back("bus key " + std::to_string(key));
        return nullptr;
    }
    BOOL GetTrackChain(LONG id, IFxChain** chain) override {
        *chain = nullptr;
        return id >= 0 && id < 100;
    }
    LONG GetFileMajorVersion() override { return majorVersion; }
    LONG ReadChain(CFile* file, IFxChain*, UINT stringId, LONG number, LONG kind, LONG option, LONG versionFlag) override {
        log.push_back("chain " + std::to_string(stringId) + " " + std::to_string(number) + " kind " + std::to_string(kind) +
                      " option " + std::to_string(option) + " v" + std::to_string(versionFlag));
        BYTE b[4];
        if (file->Read(b, 4) != 4) return kChainListShortRead;
        LONG worst = kChainListOk;
        for (DWORD n = persistio::GetU32(b); n > 0; --n) {
            if (file->Read(b, 4) != 4) return kChainListShortRead;
            const LONG code = static_cast<LONG>(persistio::GetU32(b));
            if (code != kChainListOk && (worst == kChainListOk || code < worst)) worst = code;
        }
        return worst;
    }
    LONG AddLoadNotice(LONG code) override {
        if (code >= 9 && code != kChainListOk) {
            notices.push_back(code);
            return kChainListOk;
        }
        return code;
    }
};
