// Writes legacy song files from a text description, for tests and fuzz seeds: no song file of the
// old program exists to test with, so these bytes follow the format's byte tables.
//
//   magic [version]          "FENWIRTH", 0x1A and the u16 version (default 0x0300); must come first
//   chunk ID FIELD...        u8 id, u32 length of the fields, the fields
//   chunk ID len=N FIELD...  the same with the length field written as N
//   raw HEX                  bytes as they are
//   fields FIELD...          the fields alone (a block held inside a chunk, such as a plug-in chain)
//   end                      the end byte 0xFF
//
// Fields: u8:V i8:V u16:V i16:V u32:V i32:V i64:V (little-endian), n8:V n16:V n32:V (counts:
// recorded with the chunk lengths and string lengths as fields a test may overwrite),
// str:TEXT or str:"TEXT" (u8 length and the bytes), text:"TEXT" (u32 length and the bytes),
// hex:F04310F7, zeros:N, tag:NAME (the name zero-padded to 32 bytes), chars:TEXT (the bytes alone),
// f32:V and f64:V (IEEE little-endian).
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

struct LegacyField {
    size_t offset;
    int width;  // bytes
};

struct LegacySongFile {
    std::vector<uint8_t> bytes;
    std::vector<LegacyField> counts;  // chunk lengths, string lengths and nN fields
};

namespace legacysong {

inline void Put(std::vector<uint8_t>* out, unsigned long long v, int width) {
    for (int i = 0; i < width; ++i) out->push_back(static_cast<uint8_t>(v >> (8 * i)));
}

inline std::vector<std::string> Tokens(const std::string& line) {
    std::vector<std::string> out;
    std::string cur;
    bool quoted = false;
    bool any = false;
    for (char ch : line) {
        if (ch == '"') {
            quoted = !quoted;
            any = true;
        } else if (!quoted && (ch == ' ' || ch == '\t')) {
            if (any) out.push_back(cur);
            cur.clear();
            any = false;
        } else {
            cur += ch;
            any = true;
        }
    }
    if (quoted) throw std::runtime_error("unclosed quote: " + line);
    if (any) out.push_back(cur);
    return out;
}

inline unsigned long long Number(const std::string& s) {
    if (!s.empty() && s[0] == '-') return static_cast<unsigned long long>(std::stoll(s, nullptr, 0));
    return std::stoull(s, nullptr, 0);
}

inline std::vector<uint8_t> Hex(const std::string& s) {
    std::vector<uint8_t> out;
    for (size_t i = 0; i + 1 < s.size(); i += 2) out.push_back(static_cast<uint8_t>(std::stoul(s.substr(i, 2), nullptr, 16)));
    return out;
}

// One field into the body; counts are recorded relative to the body.
inline void Field(const std::string& token, std::vector<uint8_t>* body, std::vector<LegacyField>* counts) {
    const size_t colon = token.find(':');
    if (colon == std::string::npos) throw std::runtime_error("field without a type: " + token);
    const std::string type = token.substr(0, colon);
    const std::string value = token.substr(colon + 1);
    struct Width {
        const char* name;
        int bytes;
        bool count;
    };
    static const Width kWidths[] = {{"u8", 1, false},  {"i8", 1, false},  {"u16", 2, false}, {"i16", 2, false},
                                    {"u32", 4, false}, {"i32", 4, false}, {"i64", 8, false}, {"n8", 1, true},
                                    {"n16", 2, true},  {"n32", 4, true}};
    for (const Width& w : kWidths) {
        if (type != w.name) continue;
        if (w.count) counts->push_back({body->size(), w.bytes});
        Put(body, Number(value), w.bytes);
        return;
    }
    if (type == "f32" || type == "f64") {
        const double d = std::stod(value);
        if (type == "f32") {
            const float f = static_cast<float>(d);
            uint32_t bits = 0;
            std::memcpy(&bits, &f, sizeof bits);
            Put(body, bits, 4);
        } else {
            uint64_t bits = 0;
            std::memcpy(&bits, &d, sizeof bits);
            Put(body, bits, 8);
        }
    } else if (type == "str" || type == "text") {
        const int width = type == "str" ? 1 : 4;
        counts->push_back({body->size(), width});
        Put(body, value.size(), width);
        body->insert(body->end(), value.begin(), value.end());
    } else if (type == "tag") {
        if (value.size() > 32) throw std::runtime_error("tag longer than 32 bytes: " + token);
        body->insert(body->end(), value.begin(), value.end());
        body->insert(body->end(), 32 - value.size(), 0);
    } else if (type == "chars") {
        body->insert(body->end(), value.begin(), value.end());
    } else if (type == "hex") {
        const std::vector<uint8_t> b = Hex(value);
        body->insert(body->end(), b.begin(), b.end());
    } else if (type == "guid") {
        // XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX: the first three groups little-endian, the rest as written.
        if (value.size() != 36) throw std::runtime_error("guid of another form: " + token);
        Put(body, std::stoull(value.substr(0, 8), nullptr, 16), 4);
        Put(body, std::stoull(value.substr(9, 4), nullptr, 16), 2);
        Put(body, std::stoull(value.substr(14, 4), nullptr, 16), 2);
        const std::vector<uint8_t> b = Hex(value.substr(19, 4) + value.substr(24));
        body->insert(body->end(), b.begin(), b.end());
    } else if (type == "zeros") {
        body->insert(body->end(), static_cast<size_t>(Number(value)), 0);
    } else {
        throw std::runtime_error("unknown field type: " + token);
    }
}

}  // namespace legacysong

inline LegacySongFile BuildLegacySong(const std::string& description) {
    using namespace legacysong;
    LegacySongFile f;
    std::istringstream in(description);
    std::string line;
    while (std::getline(in, line)) {
        const size_t hash = line.find('#');
        if (hash != std::string::npos) line.resize(hash);
        const std::vector<std::string> t = Tokens(line);
        if (t.empty()) continue;
        if (t[0] == "magic") {
            const char* m = "FENWIRTH\x1A";
            f.bytes.insert(f.bytes.end(), m, m + 9);
            Put(&f.bytes, t.size() > 1 ? Number(t[1]) : 0x0300, 2);
        } else if (t[0] == "end") {
            f.bytes.push_back(0xFF);
        } else if (t[0] == "raw") {
            for (size_t i = 1; i < t.size(); ++i) {
                const std::vector<uint8_t> b = Hex(t[i]);
                f.bytes.insert(f.bytes.end(), b.begin(), b.end());
            }
        } else if (t[0] == "fields") {
            std::vector<uint8_t> body;
            std::vector<LegacyField> counts;
            for (size_t i = 1; i < t.size(); ++i) Field(t[i], &body, &counts);
            for (const LegacyField& c : counts) f.counts.push_back({f.bytes.size() + c.offset, c.width});
            f.bytes.insert(f.bytes.end(), body.begin(), body.end());
        } else if (t[0] == "chunk" && t.size() >= 2) {
            f.bytes.push_back(static_cast<uint8_t>(Number(t[1])));
            std::vector<uint8_t> body;
            std::vector<LegacyField> counts;
            long long length = -1;
            for (size_t i = 2; i < t.size(); ++i) {
                if (t[i].rfind("len=", 0) == 0) length = static_cast<long long>(Number(t[i].substr(4)));
                else Field(t[i], &body, &counts);
            }
            f.counts.push_back({f.bytes.size(), 4});
            Put(&f.bytes, length >= 0 ? static_cast<unsigned long long>(length) : body.size(), 4);
            for (const LegacyField& c : counts) f.counts.push_back({f.bytes.size() + c.offset, c.width});
            f.bytes.insert(f.bytes.end(), body.begin(), body.end());
        } else {
            throw std::runtime_error("unknown line: " + line);
        }
    }
    return f;
}
