/*
 * Runs WriteField and ReadField through tables of cases, each on a new in-memory stream, and
 * checks the result code, the bytes and the count of bytes moved. A sized field is a four-byte
 * length, low byte first, followed by that many data bytes; a plain field is the data alone. The
 * stream's settings decide whether a call succeeds, comes up short or fails with a chosen code.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "automation/PersistFields.h"

namespace fwauto {
namespace {

// A byte stream that can take only so many bytes, or fail every call with its own error.
struct ScriptedStream final : IStream {
    std::vector<uint8_t> bytes;
    size_t pos = 0;
    // Limit on the total the stream holds, not on one call; SIZE_MAX means no limit.
    size_t writeCap = SIZE_MAX;
    // When this is a failure code, Read and Write return it before they touch the data or the
    // caller's count.
    HRESULT failure = S_OK;

    STDMETHODIMP QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    // The stream lives on the test's stack, so counting is a constant and Release never deletes.
    STDMETHODIMP_(ULONG) AddRef() override { return 1; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP Read(void* pv, ULONG cb, ULONG* pcbRead) override {
        if (FAILED(failure)) return failure;
        // pos never passes the end, because it moves only by this clamped amount, so the
        // subtraction cannot wrap.
        const ULONG n = static_cast<ULONG>(std::min<size_t>(cb, bytes.size() - pos));
        std::memcpy(pv, bytes.data() + pos, n);
        pos += n;
        *pcbRead = n;
        // S_FALSE is a success code: the caller must compare the count to see that data ran out.
        return n < cb ? S_FALSE : S_OK;
    }
    STDMETHODIMP Write(const void* pv, ULONG cb, ULONG* pcbWritten) override {
        if (FAILED(failure)) return failure;
        // The inner min keeps the subtraction from wrapping below zero. With a cap of 6 and 4
        // bytes held, a 4-byte write takes 2 and still returns S_OK.
        const ULONG n = static_cast<ULONG>(std::min<size_t>(cb, writeCap - std::min(writeCap, bytes.size())));
        bytes.insert(bytes.end(), static_cast<const uint8_t*>(pv), static_cast<const uint8_t*>(pv) + n);
        *pcbWritten = n;
        return S_OK;
    }
    STDMETHODIMP Seek(LARGE_INTEGER, DWORD, ULARGE_INTEGER*) override { return E_NOTIMPL; }
    STDMETHODIMP SetSize(ULARGE_INTEGER) override { return E_NOTIMPL; }
    STDMETHODIMP CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*, ULARGE_INTEGER*) override { return E_NOTIMPL; }
    STDMETHODIMP Commit(DWORD) override { return E_NOTIMPL; }
    STDMETHODIMP Revert() override { return E_NOTIMPL; }
    STDMETHODIMP LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
    STDMETHODIMP UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
    STDMETHODIMP Stat(STATSTG*, DWORD) override { return E_NOTIMPL; }
    STDMETHODIMP Clone(IStream**) override { return E_NOTIMPL; }
};

TEST(PersistFields, WriterTable) {
    const uint32_t seven = 7;
    const struct {
        const char* what;
        ULONG size;
        bool sized;
        size_t cap;
        HRESULT failure;
        HRESULT expected;
        std::vector<uint8_t> bytes;
        // Includes the length prefix and whatever went in before a failure: the short write row
        // expects 4 + 2 = 6.
        ULONG moved;
    } cases[] = {
        {"sized u32", 4, true, SIZE_MAX, S_OK, S_OK, {4, 0, 0, 0, 7, 0, 0, 0}, 8},
        {"plain u32", 4, false, SIZE_MAX, S_OK, S_OK, {7, 0, 0, 0}, 4},
        {"sized, size 0", 0, true, SIZE_MAX, S_OK, S_OK, {0, 0, 0, 0}, 4},
        {"short write", 4, true, 6, S_OK, STG_E_WRITEFAULT, {4, 0, 0, 0, 7, 0}, 6},
        {"failing stream", 4, true, SIZE_MAX, STG_E_ACCESSDENIED, STG_E_ACCESSDENIED, {}, 0},
    };
    for (const auto& c : cases) {
        ScriptedStream s;
        s.writeCap = c.cap;
        s.failure = c.failure;
        ULONG moved = 0;
        EXPECT_EQ(c.expected, WriteField(&s, c.size, &seven, c.sized, &moved)) << c.what;
        EXPECT_EQ(c.bytes, s.bytes) << c.what;
        EXPECT_EQ(c.moved, moved) << c.what;
    }
}

TEST(PersistFields, ReaderTable) {
    const struct {
        const char* what;
        std::vector<uint8_t> bytes;
        ULONG size;
        bool sized;
        HRESULT failure;
        HRESULT expected;
        uint32_t value;
    } cases[] = {
        {"sized u32", {4, 0, 0, 0, 7, 0, 0, 0}, 4, true, S_OK, S_OK, 7},
        {"plain u32", {9, 0, 0, 0}, 4, false, S_OK, S_OK, 9},
        {"size 0 where 0 is expected", {0, 0, 0, 0}, 0, true, S_OK, S_OK, 0},
        {"size 0 where 4 is expected", {0, 0, 0, 0}, 4, true, S_OK, STG_E_INVALIDHEADER, 0},
        {"16-byte field stored as 4", {4, 0, 0, 0, 1, 2, 3, 4}, 16, true, S_OK, STG_E_INVALIDHEADER, 0},
        {"count cut short", {4, 0}, 4, true, S_OK, STG_E_READFAULT, 0},
        {"bytes cut short", {4, 0, 0, 0, 7, 0}, 4, true, S_OK, STG_E_READFAULT, 0},
        {"failing stream", {4, 0, 0, 0, 7, 0, 0, 0}, 4, true, STG_E_ACCESSDENIED, STG_E_ACCESSDENIED, 0},
    };
    for (const auto& c : cases) {
        ScriptedStream s;
        s.bytes = c.bytes;
        s.failure = c.failure;
        uint8_t buffer[16] = {};
        ULONG moved = 0;
        EXPECT_EQ(c.expected, ReadField(&s, c.size, buffer, c.sized, &moved)) << c.what;
        // Failed rows are checked by result code only; their value of 0 is never compared.
        if (c.expected == S_OK) {
            uint32_t v = 0;
            // Copies at most the four bytes v can hold; a size of 0 copies nothing and leaves v at
            // 0.
            std::memcpy(&v, buffer, c.size < 4 ? c.size : 4);
            EXPECT_EQ(c.value, v) << c.what;
            EXPECT_EQ(c.bytes.size(), moved) << c.what;
        }
    }
}

}  // namespace
}  // namespace fwauto
