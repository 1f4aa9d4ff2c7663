#pragma once
// Writes a small workbook the way a spreadsheet program saves one: the terms in column A of
// the first sheet as shared strings, a note in column B of the first row.
#include <zip.h>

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
