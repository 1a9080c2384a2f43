#include "platform/wm/ProfileText.h"

#include <cstring>
#include <map>

#include "platform/dshow/VideoInfo.h"

namespace {

constexpr size_t kMaxFormat = 65536;
constexpr size_t kMaxStreams = 63;


std::u16string Guid(const GUID& g) {
    WCHAR buffer[40] = {};
    StringFromGUID2(g, buffer, 40);
    return buffer;
}

std::u16string Number(long long v) {
    const std::string s = std::to_string(v);
    return std::u16string(s.begin(), s.end());
}

std::u16string Escaped(const std::u16string& text) {
    std::u16string out;
    for (char16_t c : text) {
        switch (c) {
            case u'&': out += u"&amp;"; break;
            case u'<': out += u"&lt;"; break;
            case u'>': out += u"&gt;"; break;
            case u'"': out += u"&quot;"; break;
            default: out += c;
        }
    }
    return out;
}

LONG ReadLong(const std::vector<BYTE>& b, size_t at) {
    LONG v = 0;
    std::memcpy(&v, b.data() + at, sizeof v);
    return v;
}

// ---- Reading ----------------------------------------------------------------------------------

struct Element {
    std::u16string name;
    std::map<std::u16string, std::u16string> attributes;
    bool closing = false;      // </name>
    bool selfClosing = false;  // <name .../>
};

class Reader {
public:
    Reader(const char16_t* text, size_t length) : m_p(text), m_end(text + length) {}

    // The next element; false at the end of the text or on malformed text (failed() tells).
    bool Next(Element* e) {
        *e = Element{};
        SkipSpace();
        if (m_p >= m_end) return false;
        if (*m_p != u'<') return Fail();
        ++m_p;
        if (m_p < m_end && *m_p == u'/') {
            e->closing = true;
            ++m_p;
        }
        if (!Name(&e->name)) return Fail();
        for (;;) {
            SkipSpace();
            if (m_p >= m_end) return Fail();
            if (*m_p == u'>') {
                ++m_p;
                return true;
            }
            if (*m_p == u'/' && !e->closing) {
                ++m_p;
                if (m_p >= m_end || *m_p != u'>') return Fail();
                ++m_p;
                e->selfClosing = true;
                return true;
            }
            std::u16string key, value;
            if (e->closing || !Name(&key)) return Fail();
            SkipSpace();
            if (m_p >= m_end || *m_p != u'=') return Fail();
            ++m_p;
            SkipSpace();
            if (m_p >= m_end || *m_p != u'"') return Fail();
            ++m_p;
            if (!Value(&value)) return Fail();
            if (!e->attributes.emplace(key, value).second) return Fail();
        }
    }
    bool Failed() const { return m_failed; }

private:
    bool Fail() {
        m_failed = true;
        return false;
    }
    void SkipSpace() {
        while (m_p < m_end && (*m_p == u' ' || *m_p == u'\t' || *m_p == u'\r' || *m_p == u'\n')) ++m_p;
    }
    bool Name(std::u16string* out) {
        const char16_t* start = m_p;
        while (m_p < m_end && ((*m_p >= u'a' && *m_p <= u'z') || (*m_p >= u'A' && *m_p <= u'Z') ||
                               (*m_p >= u'0' && *m_p <= u'9') || *m_p == u'_'))
            ++m_p;
        if (m_p == start || m_p - start > 64) return false;
        out->assign(start, m_p);
        return true;
    }
    bool Value(std::u16string* out) {
        while (m_p < m_end && *m_p != u'"') {
            if (*m_p == u'<') return false;
            if (*m_p == u'&') {
                static const struct {
                    const char16_t* entity;
                    char16_t c;
                } kEntities[] = {{u"&amp;", u'&'}, {u"&lt;", u'<'}, {u"&gt;", u'>'}, {u"&quot;", u'"'}};
                bool known = false;
                for (const auto& k : kEntities) {
                    const size_t n = std::char_traits<char16_t>::length(k.entity);
                    if (size_t(m_end - m_p) >= n && std::u16string(m_p, m_p + n) == k.entity) {
                        *out += k.c;
                        m_p += n;
                        known = true;
                        break;
                    }
                }
                if (!known) return false;
                continue;
            }
            *out += *m_p++;
            if (out->size() > 2 * kMaxFormat + 16) return false;
        }
        if (m_p >= m_end) return false;
        ++m_p;
        return true;
    }

    const char16_t* m_p;
    const char16_t* m_end;
    bool m_failed = false;
};

bool ParseUnsigned(const std::u16string& text, unsigned long long max, unsigned long long* out) {
    if (text.empty() || text.size() > 20) return false;
    unsigned long long v = 0;
    for (char16_t c : text) {
        if (c < u'0' || c > u'9') return false;
        v = v * 10 + unsigned(c - u'0');
        if (v > max) return false;
    }
    *out = v;
    return true;
}

bool ParseSigned(const std::u16string& text, LONG* out) {
    const bool negative = !text.empty() && text[0] == u'-';
    unsigned long long v = 0;
    if (!ParseUnsigned(negative ? text.substr(1) : text, negative ? 2147483648ull : 2147483647ull, &v)) return false;
    *out = negative ? LONG(-(long long)v) : LONG(v);
    return true;
}

bool ParseGuid(const std::u16string& text, GUID* out) {
    return text.size() == 38 && SUCCEEDED(CLSIDFromString(text.c_str(), out));
}

bool ParseHex(const std::u16string& text, std::vector<BYTE>* out) {
    if (text.size() % 2 || text.size() / 2 > kMaxFormat) return false;
    auto digit = [](char16_t c) -> int {
        if (c >= u'0' && c <= u'9') return c - u'0';
        if (c >= u'a' && c <= u'f') return c - u'a' + 10;
        if (c >= u'A' && c <= u'F') return c - u'A' + 10;
        return -1;
    };
    out->clear();
    for (size_t i = 0; i < text.size(); i += 2) {
        const int hi = digit(text[i]), lo = digit(text[i + 1]);
        if (hi < 0 || lo < 0) return false;
        out->push_back(BYTE(hi * 16 + lo));
    }
    return true;
}

const std::u16string* Attribute(const Element& e, const char16_t* name) {
    auto it = e.attributes.find(name);
    return it == e.attributes.end() ? nullptr : &it->second;
}

bool ReadStreamConfig(const Element& e, ProfileTextStream* s) {
    unsigned long long number = 0;
    const std::u16string* major = Attribute(e, u"majortype");
    const std::u16string* n = Attribute(e, u"streamnumber");
    if (!major || !ParseGuid(*major, &s->major) || !n || !ParseUnsigned(*n, 63, &number) || number == 0) return false;
    s->number = WORD(number);
    if (const std::u16string* name = Attribute(e, u"streamname")) s->name = name->substr(0, 255);
    if (const std::u16string* input = Attribute(e, u"inputname")) s->connection = input->substr(0, 255);
    return true;
}

bool ReadMediaType(const Element& e, ProfileTextStream* s) {
    unsigned long long v = 0;
    const std::u16string* a = nullptr;
    if (!(a = Attribute(e, u"subtype")) || !ParseGuid(*a, &s->subtype)) return false;
    if (!(a = Attribute(e, u"formattype")) || !ParseGuid(*a, &s->formattype)) return false;
    if (!(a = Attribute(e, u"bfixedsizesamples")) || !ParseUnsigned(*a, 1, &v)) return false;
    s->fixedSizeSamples = BOOL(v);
    if (!(a = Attribute(e, u"btemporalcompression")) || !ParseUnsigned(*a, 1, &v)) return false;
    s->temporalCompression = BOOL(v);
    if (!(a = Attribute(e, u"lsamplesize")) || !ParseUnsigned(*a, 0xFFFFFFFFull, &v)) return false;
    s->sampleSize = ULONG(v);
    if ((a = Attribute(e, u"format")) && !ParseHex(*a, &s->format)) return false;
    return true;
}

bool ReadFrameSize(const Element& e, ProfileTextStream* s) {
    if (s->formattype != FORMAT_VideoInfo || s->format.size() < kVideoInfoMinimum) return false;
    LONG width = 0, height = 0;
    const std::u16string* w = Attribute(e, u"biwidth");
    const std::u16string* h = Attribute(e, u"biheight");
    if (!w || !h || !ParseSigned(*w, &width) || !ParseSigned(*h, &height)) return false;
    std::memcpy(s->format.data() + kVideoInfoSizeOffset, &width, sizeof width);
    std::memcpy(s->format.data() + kVideoInfoSizeOffset + 4, &height, sizeof height);
    return true;
}

}  // namespace

std::u16string WriteProfileText(const std::vector<ProfileTextStream>& streams, const std::u16string& name) {
    std::u16string t = u"<profile version=\"589824\"";
    if (!name.empty()) t += u" name=\"" + Escaped(name.substr(0, 255)) + u"\"";
    t += u">\r\n";
    static const char16_t kHex[] = u"0123456789ABCDEF";
    for (const ProfileTextStream& s : streams) {
        t += u" <streamconfig majortype=\"" + Guid(s.major) + u"\" streamnumber=\"" + Number(s.number) +
             u"\" streamname=\"" + Escaped(s.name) + u"\" inputname=\"" + Escaped(s.connection) + u"\">\r\n";
        t += u"  <wmmediatype subtype=\"" + Guid(s.subtype) + u"\" formattype=\"" + Guid(s.formattype) +
             u"\" bfixedsizesamples=\"" + Number(s.fixedSizeSamples ? 1 : 0) + u"\" btemporalcompression=\"" +
             Number(s.temporalCompression ? 1 : 0) + u"\" lsamplesize=\"" + Number(s.sampleSize) + u"\" format=\"";
        for (BYTE b : s.format) {
            t += kHex[b >> 4];
            t += kHex[b & 15];
        }
        t += u"\"/>\r\n";
        if (s.formattype == FORMAT_VideoInfo && s.format.size() >= kVideoInfoMinimum)
            t += u"  <bitmapinfoheader biwidth=\"" + Number(ReadLong(s.format, kVideoInfoSizeOffset)) + u"\" biheight=\"" +
                 Number(ReadLong(s.format, kVideoInfoSizeOffset + 4)) + u"\"/>\r\n";
        t += u" </streamconfig>\r\n";
    }
    t += u"</profile>\r\n";
    return t;
}

HRESULT ReadProfileText(const char16_t* text, size_t length, std::vector<ProfileTextStream>* streams,
                        std::u16string* name) {
    if (!streams) return E_POINTER;
    streams->clear();
    if (name) name->clear();
    std::u16string named;
    if (!text) return E_POINTER;
    // A text that ends at its terminator before the given length ends there.
    length = std::char_traits<char16_t>::length(text) < length ? std::char_traits<char16_t>::length(text) : length;
    Reader reader(text, length);
    Element e;
    std::vector<ProfileTextStream> read;
    enum { kStart, kInProfile, kInStream, kEnd } where = kStart;
    bool typed = false, sized = false;
    auto fail = [&] {
        streams->clear();
        return NS_E_INVALID_DATA;
    };
    while (reader.Next(&e)) {
        switch (where) {
            case kStart:
                if (e.name != u"profile" || e.closing) return fail();
                if (const std::u16string* n = Attribute(e, u"name")) named = n->substr(0, 255);
                where = e.selfClosing ? kEnd : kInProfile;
                break;
            case kInProfile:
                if (e.name == u"profile" && e.closing) {
                    where = kEnd;
                } else if (e.name == u"streamconfig" && !e.closing && !e.selfClosing) {
                    if (read.size() >= kMaxStreams) return fail();
                    ProfileTextStream s;
                    if (!ReadStreamConfig(e, &s)) return fail();
                    for (const ProfileTextStream& other : read)
                        if (other.number == s.number) return fail();
                    read.push_back(std::move(s));
                    typed = sized = false;
                    where = kInStream;
                } else {
                    return fail();
                }
                break;
            case kInStream:
                if (e.name == u"streamconfig" && e.closing) {
                    if (!typed) return fail();
                    where = kInProfile;
                } else if (e.name == u"wmmediatype" && e.selfClosing && !typed) {
                    if (!ReadMediaType(e, &read.back())) return fail();
                    typed = true;
                } else if (e.name == u"bitmapinfoheader" && e.selfClosing && typed && !sized) {
                    if (!ReadFrameSize(e, &read.back())) return fail();
                    sized = true;
                } else {
                    return fail();
                }
                break;
            case kEnd:
                return fail();
        }
    }
    if (reader.Failed() || where != kEnd) return fail();
    *streams = std::move(read);
    if (name) *name = std::move(named);
    return S_OK;
}
