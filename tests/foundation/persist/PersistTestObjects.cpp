#include "tests/foundation/persist/PersistTestObjects.h"

#include <cstring>

namespace persisttest {

IStream* NewStream() {
    IStream* s = nullptr;
    if (FAILED(CreateStreamOnHGlobal(nullptr, TRUE, &s))) return nullptr;
    return s;
}

IStream* StreamOf(const std::vector<BYTE>& bytes) {
    IStream* s = NewStream();
    ULONG n = 0;
    if (!bytes.empty()) s->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &n);
    Rewind(s);
    return s;
}

void Rewind(IStream* s) {
    LARGE_INTEGER zero;
    zero.QuadPart = 0;
    ULARGE_INTEGER p;
    s->Seek(zero, STREAM_SEEK_SET, &p);
}

ULONGLONG PositionOf(IStream* s) {
    LARGE_INTEGER zero;
    zero.QuadPart = 0;
    ULARGE_INTEGER p;
    p.QuadPart = ~0ull;
    s->Seek(zero, STREAM_SEEK_CUR, &p);
    return p.QuadPart;
}

std::vector<BYTE> BytesOf(IStream* s) {
    ULONGLONG keep = PositionOf(s);
    LARGE_INTEGER zero;
    zero.QuadPart = 0;
    ULARGE_INTEGER end;
    s->Seek(zero, STREAM_SEEK_END, &end);
    std::vector<BYTE> out(static_cast<size_t>(end.QuadPart));
    Rewind(s);
    ULONG n = 0;
    if (!out.empty()) s->Read(out.data(), static_cast<ULONG>(out.size()), &n);
    LARGE_INTEGER back;
    back.QuadPart = static_cast<LONGLONG>(keep);
    s->Seek(back, STREAM_SEEK_SET, &end);
    return out;
}

CNode::~CNode() {
    for (CLeaf* c : m_owned) delete c;
}

STDMETHODIMP CNode::Serialize(DWORD tag, CPersistArchive* ar) {
    const WORD v = PersistTagVersion(tag);
    HRESULT hr = S_OK;
    if (v == 0) {
        hr = ar->SerializeWord(&m_word);
        if (FAILED(hr)) return hr;
        WCHAR* text = ar->m_bStoring ? const_cast<WCHAR*>(m_name.c_str()) : nullptr;
        hr = ar->SerializeWideString(&text);
        if (SUCCEEDED(hr) && !ar->m_bStoring) {
            m_name = text;
            CoTaskMemFree(text);
        }
        return hr;
    }
    if (v == 1) return S_OK;
    hr = ar->SerializeDWord(&m_extra[v]);
    if (FAILED(hr) || v != 2) return hr;
    DWORD count = static_cast<DWORD>(m_children.size());
    hr = ar->SerializeDWord(&count);
    if (FAILED(hr)) return hr;
    if (!ar->m_bStoring) {
        hr = ar->CheckRemaining(count, 12);
        if (FAILED(hr)) return hr;
        m_children.clear();
        for (DWORD i = 0; i < count; ++i) {
            CLeaf* c = m_makeChild ? m_makeChild() : new CLeaf();
            m_owned.push_back(c);
            m_children.push_back(c);
        }
    }
    for (CLeaf* c : m_children) {
        hr = ar->SerializeChild(c->GetPersistStreamInitFace());
        if (FAILED(hr)) return hr;
    }
    return S_OK;
}

}  // namespace persisttest

namespace persisttest {

std::vector<BYTE> Hex(const char* text) {
    std::vector<BYTE> out;
    for (const char* p = text; *p;) {
        if (*p == ' ' || *p == '|' || *p == '\n') {
            ++p;
            continue;
        }
        out.push_back(static_cast<BYTE>(std::stoi(std::string(p, 2), nullptr, 16)));
        p += 2;
    }
    return out;
}

std::vector<BYTE> U16(WORD v) { return {static_cast<BYTE>(v), static_cast<BYTE>(v >> 8)}; }
std::vector<BYTE> U32(DWORD v) {
    std::vector<BYTE> b;
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<BYTE>(v >> (8 * i)));
    return b;
}
std::vector<BYTE> U64(ULONGLONG v) {
    std::vector<BYTE> b;
    for (int i = 0; i < 8; ++i) b.push_back(static_cast<BYTE>(v >> (8 * i)));
    return b;
}

std::vector<BYTE> Cat(std::initializer_list<std::vector<BYTE>> parts) {
    std::vector<BYTE> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

std::vector<BYTE> Chunk(WORD id, WORD version, const std::vector<BYTE>& payload) {
    return Cat({U64(12 + payload.size()), U16(version), U16(id), payload});
}

}  // namespace persisttest
