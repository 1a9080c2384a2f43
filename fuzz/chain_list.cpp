// Feeds arbitrary bytes to the three effect-chain list readers of project chunks and legacy song
// files: each must stop at its terminator or at the end of the data.
#include "model/SeqAudioLink.h"
#include "platform/mfc/MemFile.h"
#include "tests/midiplugins/ChainListHost.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
    for (int kind = 0; kind < 3; ++kind) {
        CMemFile file(const_cast<BYTE*>(data), static_cast<UINT>(size));
        ChainListHost host;
        if (kind == 0) CSeqAudioLink::ReadAuxChainList(&file, 1, &host);
        else if (kind == 1) CSeqAudioLink::ReadBusChainList(&file, 1, &host);
        else CSeqAudioLink::ReadTrackChainList(&file, 1, &host);
    }
    return 0;
}
