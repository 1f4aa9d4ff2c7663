#pragma once
// Writes a small workbook the way a spreadsheet program saves one: the terms in column A of
// the first sheet as shared strings, a note in column B of the first row.
#include <zip.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace quillon::test {

inline std::string xmlEscaped(const std::string& s) {
    std::string out;
    for (char c : s) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            default: out += c;
        }
    }
    return out;
}

// ` xa="" xb="" ...`: `count` distinct attributes with short names (none of them r, s or t),
// the kind of start tag that makes an XML parser slow.
inline std::string manyAttributes(std::size_t count) {
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
    std::string out;
    out.reserve(count * 8);
    for (std::size_t i = 0; i < count; ++i) {
        out += " x";
        std::size_t n = i;
        do {
            out += kLetters[n % 52];
            n /= 52;
        } while (n > 0);
        out += "=\"\"";
    }
    return out;
}

// Markup made to fill the XML parser's table of names, which a workbook's parts fill with a few
// dozen: empty elements of `count` distinct names ("<e0/><e1/>..."), or elements carrying
// `count` distinct attribute names `perElement` at a time, or elements that each declare a
// namespace of their own under a prefix of their own, `count` of them.
inline std::string distinctElementNames(std::size_t count) {
    std::string out;
    for (std::size_t i = 0; i < count; ++i) out += "<e" + std::to_string(i) + "/>";
    return out;
}
inline std::string distinctAttributeNames(std::size_t count, std::size_t perElement) {
    std::string out;
    for (std::size_t i = 0; i < count; i += perElement) {
        out += "<x";
        for (std::size_t k = i; k < std::min(count, i + perElement); ++k) out += " a" + std::to_string(k) + "=\"\"";
        out += "/>";
    }
    return out;
}
inline std::string distinctNamespaces(std::size_t count) {
    std::string out;
    for (std::size_t i = 0; i < count; ++i) {
        const std::string n = std::to_string(i);
        out += "<p" + n + ":e xmlns:p" + n + "=\"urn:" + n + "\"/>";
    }
    return out;
}

// `piece` again and again, `count` times.
inline std::string repeatedPiece(const std::string& piece, std::size_t count) {
    std::string out;
    out.reserve(piece.size() * count);
    for (std::size_t i = 0; i < count; ++i) out += piece;
    return out;
}

// Writes the given members as a zip archive; false when it could not be written.
inline bool writeMembers(const std::string& path, const std::vector<std::pair<std::string, std::string>>& members) {
    int error = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!archive) return false;
    for (const auto& [name, data] : members) {
        zip_source_t* source = zip_source_buffer(archive, data.data(), data.size(), 0);
        if (!source || zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8) < 0) {
            if (source) zip_source_free(source);
            zip_discard(archive);
            return false;
        }
    }
    return zip_close(archive) == 0;  // the member buffers are read here, while still alive
}

// How the end of an archive written by writeEmptyEntriesArchive is written.
struct ArchiveEnd {
    // The counts and sizes in a ZIP64 record (with its locator before the classic record, whose
    // fields are saturated) instead of the classic record.
    bool zip64 = false;
    // In the ZIP64 form, the classic record claims the directory's first entry alone instead of
    // saturated fields: what a reader that misses the locator takes.
    bool classicClaimsOneEntry = false;
    // The classic record gives its disk as the second one (a ZIP64 reader does not look).
    bool otherDisk = false;
    // Zero bytes after the end record, which its comment length does not count: they put the
    // record further from the end of the file.
    std::size_t trailingBytes = 0;
};

// Writes an archive of `count` empty stored entries ("e/0", "e/1", ... padded with "x" to
// `nameBytes` when that is longer) byte by byte, as it goes: libzip would take longer to write
// a million of them than the reader takes to refuse them, and the bytes are never held. The end
// is written as `end` says. False when the file could not be written.
inline bool writeEmptyEntriesArchive(const std::string& path, std::size_t count, const ArchiveEnd& end,
                                     std::size_t nameBytes = 0) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    std::uint64_t written = 0;
    // A little-endian field of 1 to 8 bytes.
    const auto put = [&](std::uint64_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) out.put(static_cast<char>((value >> (8 * i)) & 0xFF));
        written += static_cast<std::uint64_t>(bytes);
    };
    const auto zeros = [&](int bytes) {
        for (int i = 0; i < bytes; ++i) out.put('\0');
        written += static_cast<std::uint64_t>(bytes);
    };
    const auto nameOf = [nameBytes](std::size_t i) {
        std::string name = "e/" + std::to_string(i);
        if (name.size() < nameBytes) name.resize(nameBytes, 'x');
        return name;
    };
    const auto putText = [&](const std::string& text) {
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
        written += text.size();
    };
    for (std::size_t i = 0; i < count; ++i) {
        const std::string name = nameOf(i);
        put(0x04034b50, 4);                // local file header
        put(20, 2);                        // version needed
        zeros(2 + 2 + 2 + 2 + 4 + 4 + 4);  // flags, stored, time, date, CRC and both sizes of nothing
        put(name.size(), 2);
        zeros(2);  // no extra field
        putText(name);
    }
    const std::uint64_t directoryOffset = written;
    std::uint64_t localOffset = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const std::string name = nameOf(i);
        put(0x02014b50, 4);  // central directory header
        put(20, 2);          // version made by
        put(20, 2);          // version needed
        zeros(2 + 2 + 2 + 2 + 4 + 4 + 4);
        put(name.size(), 2);
        zeros(2 + 2 + 2 + 2 + 4);  // extra, comment, disk, internal and external attributes
        put(localOffset, 4);
        putText(name);
        localOffset += 30 + name.size();
    }
    const std::uint64_t directoryBytes = written - directoryOffset;
    if (end.zip64) {
        const std::uint64_t recordOffset = written;
        put(0x06064b50, 4);  // ZIP64 end of central directory record
        put(44, 8);          // its size after this field
        put(45, 2);
        put(45, 2);
        zeros(4 + 4);  // this disk, the directory's disk
        put(count, 8);
        put(count, 8);
        put(directoryBytes, 8);
        put(directoryOffset, 8);
        put(0x07064b50, 4);  // its locator
        zeros(4);
        put(recordOffset, 8);
        put(1, 4);  // one disk
    }
    const bool oneEntry = end.zip64 && end.classicClaimsOneEntry;
    put(0x06054b50, 4);  // end of central directory record
    put(end.otherDisk ? 1 : 0, 2);
    zeros(2);
    for (int i = 0; i < 2; ++i) put(oneEntry ? 1 : end.zip64 ? 0xFFFF : count, 2);
    put(oneEntry ? 46 + nameOf(0).size() : end.zip64 ? 0xFFFFFFFF : directoryBytes, 4);
    put(end.zip64 && !oneEntry ? 0xFFFFFFFF : directoryOffset, 4);
    zeros(2);  // no comment
    for (std::size_t i = 0; i < end.trailingBytes; ++i) out.put('\0');
    out.close();
    return static_cast<bool>(out);
}

// Writes a workbook of a stored sheet and `entries` more entries, all named "e", that all point
// at one local header carrying `extraBytes` of extra fields (empty ones, four bytes each), with
// one end record or two: a directory libzip would check entry by entry against that header.
// False when it could not be written.
inline bool writeSharedHeaderWorkbook(const std::string& path, const std::string& sheet, std::size_t entries,
                                      std::size_t extraBytes, bool twoEndRecords) {
    // The sheet's CRC, as libzip computes it for a member it writes.
    if (!writeMembers(path, {{"sheet", sheet}})) return false;
    zip_t* written = zip_open(path.c_str(), ZIP_RDONLY, nullptr);
    zip_stat_t stat;
    const bool stated = written && zip_stat_index(written, 0, 0, &stat) == 0;
    if (written) zip_discard(written);
    if (!stated) return false;
    const std::uint32_t sheetCrc = stat.crc;
    std::string out;
    const auto put = [&out](std::uint64_t value, int bytes) {  // a little-endian field of 1 to 8 bytes
        for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
    };
    const auto zeros = [&out](std::size_t bytes) { out.append(bytes, '\0'); };
    const auto localHeader = [&](const std::string& name, const std::string& data, std::uint32_t crc,
                                 std::size_t extra) {
        put(0x04034b50, 4);
        put(20, 2);
        zeros(2 + 2 + 2 + 2);  // flags, stored, time, date
        put(crc, 4);
        put(data.size(), 4);
        put(data.size(), 4);
        put(name.size(), 2);
        put(extra, 2);
        out += name;
        for (std::size_t k = 0; k < extra / 4; ++k) {
            put(0x7000 + k % 0x0FFF, 2);
            put(0, 2);
        }
        out += data;
    };
    const std::string sheetName = "xl/worksheets/sheet1.xml";
    localHeader(sheetName, sheet, sheetCrc, 0);
    const std::uint64_t sharedAt = out.size();
    localHeader("e", "", 0, extraBytes);
    const std::uint64_t directoryAt = out.size();
    const auto centralHeader = [&](const std::string& name, std::uint32_t crc, std::size_t size, std::uint64_t at) {
        put(0x02014b50, 4);
        put(20, 2);
        put(20, 2);
        zeros(2 + 2 + 2 + 2);
        put(crc, 4);
        put(size, 4);
        put(size, 4);
        put(name.size(), 2);
        zeros(2 + 2 + 2 + 2 + 4);
        put(at, 4);
        out += name;
    };
    centralHeader(sheetName, sheetCrc, sheet.size(), 0);
    for (std::size_t i = 0; i < entries; ++i) centralHeader("e", 0, 0, sharedAt);
    const std::uint64_t directoryBytes = out.size() - directoryAt;
    const auto endRecord = [&](std::size_t commentBytes) {
        put(0x06054b50, 4);
        zeros(2 + 2);
        put(entries + 1, 2);
        put(entries + 1, 2);
        put(directoryBytes, 4);
        put(directoryAt, 4);
        put(commentBytes, 2);
    };
    // A second record in the first one's comment, as libzip would take either.
    endRecord(twoEndRecords ? 22 : 0);
    if (twoEndRecords) endRecord(0);
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(out.data(), static_cast<std::streamsize>(out.size()));
    file.close();
    return static_cast<bool>(file);
}

// False when the archive could not be written.
inline bool writeWorkbook(const std::string& path, const std::vector<std::string>& columnA) {
    const std::string ns = R"(xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main")";
    std::string strings = "<sst " + ns + "><si><t>说明(可选)</t></si>";
    std::string rows;
    for (std::size_t i = 0; i < columnA.size(); ++i) {
        strings += "<si><t>" + xmlEscaped(columnA[i]) + "</t></si>";
        const std::string r = std::to_string(i + 1);
        rows += "<row r=\"" + r + "\"><c r=\"A" + r + "\" t=\"s\"><v>" + std::to_string(i + 1) + "</v></c>";
        if (i == 0) rows += "<c r=\"B1\" t=\"s\"><v>0</v></c>";
        rows += "</row>";
    }
    strings += "</sst>";
    const std::string sheet = "<worksheet " + ns + "><sheetData>" + rows + "</sheetData></worksheet>";
    const std::vector<std::pair<std::string, std::string>> members{
        {"xl/workbook.xml", "<workbook " + ns + "><sheets><sheet name=\"热词\" sheetId=\"1\"/></sheets></workbook>"},
        {"xl/sharedStrings.xml", strings},
        {"xl/worksheets/sheet1.xml", sheet},
    };
    return writeMembers(path, members);
}

}  // namespace quillon::test
