// The 858-byte Broadcast Wave "bext" record, and how the engine stamps the files it writes with
// it: description, originator and reference, origination date and time, time reference and the
// coding history.
#pragma once

#include "platform/mm/WaveFormat.h"
#include "platform/win/Errors.h"
#include "platform/win/Types.h"

// The program's identity a record names: "<product name> <product version>" (at most 31
// characters, the coding history's "T=") and the file version (at most 11, the reference's
// version). The program builds one from its version resource; an empty one names nothing.
class CBroadcastWaveIdentity {
public:
    CBroadcastWaveIdentity();
    CBroadcastWaveIdentity(LPCWSTR productName, LPCWSTR productVersion, LPCWSTR fileVersion);

    const char* Product() const { return m_product; }
    const char* Version() const { return m_version; }

private:
    char m_product[32];
    char m_version[12];
};

class CBroadcastWave {
public:
    static constexpr DWORD kSize = 858;

    CBroadcastWave();
    CBroadcastWave(const CBroadcastWave& other);
    CBroadcastWave& operator=(const CBroadcastWave& other);
    virtual ~CBroadcastWave();

    // Copies min(size, 858) bytes to the start of the record (nothing for null or 0).
    HRESULT SetFromBytes(const BYTE* bytes, DWORD size);
    HRESULT SetDescription(LPCWSTR text);
    // The originator text and the reference: country, version of the program, a random number.
    // `randomValue` is the engine's pseudo-random draw for this file.
    HRESULT SetOriginator(const CBroadcastWaveIdentity& identity, LPCWSTR text, DWORD randomValue);
    HRESULT SetTimeReference(DWORD low, DWORD high);
    // Date, time and the time digits of the reference from the local clock.
    HRESULT SetOriginationTime();
    // "A=PCM,F=<rate>,W=<bits>,M=<mode>,T=<product>"; plain PCM of that shape.
    HRESULT SetCodingHistory(const CBroadcastWaveIdentity& identity, DWORD sampleRate, WORD bitsPerSample,
                             WORD channels);
    // The same naming the format's real encoding (PCM or float) and channel count.
    HRESULT SetCodingHistory(const CBroadcastWaveIdentity& identity, const WAVEFORMATEX* format);

    const BYTE* Bytes() const { return m_record; }
    BYTE* Bytes() { return m_record; }

private:
    BYTE m_record[kSize];
};
