#include "platform/win/ModuleFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/win/Errors.h"

namespace talvo::win {

namespace {

constexpr size_t kHeaderSize = 64;          // ELF64 file header
constexpr size_t kSectionHeaderSize = 64;   // ELF64 section header
constexpr ULONGLONG kMaxSectionBytes = 64u << 20;
constexpr ULONGLONG kMaxNameTableBytes = 16u << 20;
constexpr DWORD kStringTable = 3, kProgBits = 1;

ULONGLONG Le(const BYTE* p, int bytes) {
    ULONGLONG v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}

bool Fits(ULONGLONG offset, ULONGLONG size, ULONGLONG limit) { return offset <= limit && size <= limit - offset; }

struct Section {
    DWORD name, type;
    ULONGLONG offset, size;
};

bool ReadSectionHeader(const FileBytes& read, ULONGLONG fileSize, ULONGLONG table, ULONGLONG index, Section* s) {
    BYTE h[kSectionHeaderSize];
    ULONGLONG at = table + index * kSectionHeaderSize;
    if (!Fits(at, kSectionHeaderSize, fileSize) || !read(at, h, sizeof h)) return false;
    s->name = static_cast<DWORD>(Le(h, 4));
    s->type = static_cast<DWORD>(Le(h + 4, 4));
    s->offset = Le(h + 24, 8);
    s->size = Le(h + 32, 8);
    return true;
}

bool Bad(DWORD* error) {
    *error = ERROR_BAD_EXE_FORMAT;
    return false;
}

}  // namespace

bool ReadElfSection(const FileBytes& read, ULONGLONG fileSize, const char* name, std::vector<BYTE>* bytes,
                    bool* found, DWORD* error) {
    *found = false;
    BYTE h[kHeaderSize];
    if (fileSize < kHeaderSize || !read(0, h, sizeof h)) return Bad(error);
    if (h[0] != 0x7F || h[1] != 'E' || h[2] != 'L' || h[3] != 'F' || h[4] != 2 /* 64-bit */ ||
        h[5] != 1 /* little-endian */ || h[6] != 1)
        return Bad(error);
    ULONGLONG table = Le(h + 0x28, 8);
    ULONGLONG entrySize = Le(h + 0x3A, 2), count = Le(h + 0x3C, 2), names = Le(h + 0x3E, 2);
    if (table == 0) return true;  // no sections at all
    if (entrySize != kSectionHeaderSize) return Bad(error);
    Section first;
    if (count == 0 || names == 0xFFFF) {
        // More sections than the header can count: the first section header holds the numbers.
        if (!ReadSectionHeader(read, fileSize, table, 0, &first)) return Bad(error);
        BYTE link[4];
        if (count == 0) count = first.size;
        if (names == 0xFFFF) {
            if (!read(table + 40, link, sizeof link)) return Bad(error);
            names = Le(link, 4);
        }
    }
    if (count > (fileSize - std::min(fileSize, table)) / kSectionHeaderSize || names >= count) return Bad(error);
    Section nameTable;
    if (!ReadSectionHeader(read, fileSize, table, names, &nameTable) || nameTable.type != kStringTable ||
        nameTable.size > kMaxNameTableBytes || !Fits(nameTable.offset, nameTable.size, fileSize))
        return Bad(error);
    std::vector<char> text(static_cast<size_t>(nameTable.size));
    if (!text.empty() && !read(nameTable.offset, text.data(), text.size())) return Bad(error);
    const size_t wanted = std::strlen(name);
    for (ULONGLONG i = 1; i < count; ++i) {
        Section s;
        if (!ReadSectionHeader(read, fileSize, table, i, &s)) return Bad(error);
        if (s.name >= text.size() || text.size() - s.name <= wanted ||
            std::memcmp(text.data() + s.name, name, wanted + 1) != 0)
            continue;
        if (s.type != kProgBits || s.size > kMaxSectionBytes || !Fits(s.offset, s.size, fileSize)) return Bad(error);
        bytes->assign(static_cast<size_t>(s.size), 0);
        if (!bytes->empty() && !read(s.offset, bytes->data(), bytes->size())) return Bad(error);
        *found = true;
        return true;
    }
    return true;
}

bool ReadElfSectionOfFile(const std::string& nativePath, const char* name, std::vector<BYTE>* bytes, bool* found,
                          DWORD* error) {
    int fd = open(nativePath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        *error = ERROR_MOD_NOT_FOUND;
        return false;
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        bool folder = fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
        close(fd);
        *error = folder ? ERROR_ACCESS_DENIED : ERROR_BAD_EXE_FORMAT;
        return false;
    }
    auto read = [fd](ULONGLONG offset, void* out, size_t size) {
        size_t done = 0;
        while (done < size) {
            ssize_t n = pread(fd, static_cast<char*>(out) + done, size - done, static_cast<off_t>(offset + done));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            done += static_cast<size_t>(n);
        }
        return true;
    };
    bool ok = ReadElfSection(read, static_cast<ULONGLONG>(st.st_size), name, bytes, found, error);
    close(fd);
    return ok;
}

bool ParseResourceSection(const BYTE* section, size_t size, std::vector<ModuleResourceRecord>* resources,
                          std::vector<ModuleStringRecord>* strings) {
    static const char kMagic[8] = {'T', 'A', 'L', 'V', 'O', 'R', 'S', '1'};
    if (size < 16 || std::memcmp(section, kMagic, 8) != 0) return false;
    ULONGLONG resourceCount = Le(section + 8, 4), stringCount = Le(section + 12, 4);
    if ((resourceCount + stringCount) > (size - 16) / 12) return false;
    const BYTE* record = section + 16;
    resources->clear();
    strings->clear();
    for (ULONGLONG i = 0; i < resourceCount; ++i, record += 12) {
        ModuleResourceRecord r;
        r.type = static_cast<WORD>(Le(record, 2));
        r.id = static_cast<WORD>(Le(record + 2, 2));
        r.offset = static_cast<size_t>(Le(record + 4, 4));
        r.size = static_cast<size_t>(Le(record + 8, 4));
        if (r.type == 0 || r.id == 0 || !Fits(r.offset, r.size, size)) return false;
        resources->push_back(r);
    }
    for (ULONGLONG i = 0; i < stringCount; ++i, record += 12) {
        ModuleStringRecord s;
        s.id = static_cast<UINT>(Le(record, 4));
        ULONGLONG offset = Le(record + 4, 4), units = Le(record + 8, 4);
        if (!Fits(offset, units * 2, size)) return false;
        s.text.resize(static_cast<size_t>(units));
        for (size_t k = 0; k < s.text.size(); ++k)
            s.text[k] = static_cast<char16_t>(Le(section + offset + 2 * k, 2));
        strings->push_back(std::move(s));
    }
    return true;
}

}  // namespace talvo::win
