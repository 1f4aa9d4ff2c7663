#pragma once
// Reads one workbook part as XML through libxml2's SAX interface: each element's start and end
// and each piece of text go to a handler as the parser meets them, and nothing of the document
// is kept. (libxml2's tree reader keeps the nodes between two tags until it hands the next tag
// back: an item of a million comments in an 11 KB workbook held 300 MB.) The parser's work is
// bounded as well as its memory, whatever markup the part holds; the bounds are below.
#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

namespace quillon::XmlPartParser {

// libxml2 reads a whole start tag before anything can look at it, in time that grows with the
// square of its attribute count (one element of 50,000 attributes took 35 s): so no piece of
// markup may hold the parser past this many bytes (checked before each piece of input it is
// given), no element may have more attributes (namespace declarations among them), and the open
// elements together no more, since every later name is looked up among their namespaces.
inline constexpr std::size_t kMaxMarkupBytes = 64 * 1024;
inline constexpr int kMaxAttributesPerElement = 64;
inline constexpr int kMaxOpenAttributes = 256;
// libxml2 keeps every distinct name it meets (of elements, attributes, namespace prefixes,
// namespaces and processing instructions) in one table, whose chains stop multiplying at 16,384: each new name costs more
// than the last, and the 900,000 names an 8 MB part can hold took 21 s. A workbook's parts use
// a few dozen.
inline constexpr int kMaxNames = 10'000;
// Elements open at once. libxml2 takes a deeper document for malformed when it builds a tree, and
// so does this reading.
inline constexpr int kMaxDepth = 256;

struct Attribute {
    std::string_view localName;
    bool prefixed = false;
    std::string_view value;
};

// An element as it starts. The views are the parser's and last for the call only.
struct Element {
    std::string_view localName;
    int depth = 0;  // 0 for the root
    std::span<const Attribute> attributes;

    // The value of the attribute `name` written without a namespace prefix; nothing without
    // one. An ampersand in a value stays written as "&#38;" (libxml2 leaves that to a tree
    // builder): no attribute a workbook is read by can hold one.
    std::optional<std::string_view> attribute(std::string_view name) const;
};

class Handler {
public:
    virtual ~Handler() = default;
    virtual void start(const Element& element) = 0;
    // The element of `localName` that started at `depth` ends.
    virtual void end(std::string_view localName, int depth) = 0;
    // A piece of the character data (text, CDATA or white space) inside the current element; one
    // text may come in several pieces.
    virtual void text(std::string_view piece) = 0;
    // True once the handler wants nothing more of the part: the reading ends there.
    virtual bool done() const = 0;
};

enum class Outcome { read, malformed, tooComplex, tooManyNames };

// Reads `xml`, UTF-8 without a declaration (ImportEncoding), to its end or until the handler is
// done. Whatever encoding the document names is ignored, so no converter sits between the
// bounds and the parser; the network and the disk are never touched, only the predefined
// entities and character references are expanded, and a document type declaration is refused,
// so a part cannot declare entities of its own. malformed when the part is not well-formed XML
// (or has a document type declaration, or is nested deeper than kMaxDepth), tooManyNames past
// kMaxNames, tooComplex past another bound above.
Outcome parse(std::string_view xml, Handler& handler);

}  // namespace quillon::XmlPartParser
