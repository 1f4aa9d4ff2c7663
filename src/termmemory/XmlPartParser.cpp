#include "termmemory/XmlPartParser.h"

#include <libxml/parser.h>

#include <algorithm>
#include <vector>

#include "base/UniqueHandle.h"

namespace quillon::XmlPartParser {

namespace {

using ParserContext = UniqueCPtr<xmlParserCtxt, xmlFreeParserCtxt>;

// How much of the part the parser is given at a time: the markup bound is checked between
// pieces, so a piece is small beside it.
constexpr std::size_t kPieceBytes = 4096;

std::string_view view(const xmlChar* s) {
    return s ? std::string_view(reinterpret_cast<const char*>(s)) : std::string_view();
}

std::string_view view(const xmlChar* begin, const xmlChar* end) {
    return {reinterpret_cast<const char*>(begin), static_cast<std::size_t>(end - begin)};
}

// One reading: the SAX callbacks, the open elements' attribute counts and why it stopped early.
class Reading {
public:
    explicit Reading(Handler& handler) : handler_(handler) {}

    static xmlSAXHandler callbacks() {
        xmlSAXHandler sax{};
        sax.initialized = XML_SAX2_MAGIC;
        sax.startElementNs = &Reading::onStart;
        sax.endElementNs = &Reading::onEnd;
        sax.characters = &Reading::onText;
        sax.ignorableWhitespace = &Reading::onText;
        sax.cdataBlock = &Reading::onText;
        sax.internalSubset = &Reading::onDocumentType;
        return sax;
    }

    void attach(xmlParserCtxt* context) { context_ = context; }
    bool stopped() const { return stopped_.has_value(); }
    std::optional<Outcome> stoppedWith() const { return stopped_; }
    void stop(Outcome outcome) {
        if (!stopped_) stopped_ = outcome;
        xmlStopParser(context_);
    }

private:
    static Reading& of(void* context) { return *static_cast<Reading*>(context); }

    static void onStart(void* context, const xmlChar* localName, const xmlChar*, const xmlChar*, int namespaces,
                        const xmlChar**, int attributes, int, const xmlChar** values) {
        of(context).start(localName, namespaces, attributes, values);
    }
    static void onEnd(void* context, const xmlChar* localName, const xmlChar*, const xmlChar*) {
        of(context).end(localName);
    }
    static void onText(void* context, const xmlChar* text, int length) {
        Reading& self = of(context);
        if (self.stopped() || length <= 0) return;
        self.handler_.text(view(text, text + length));
        if (self.handler_.done()) self.stop(Outcome::read);
    }
    static void onDocumentType(void* context, const xmlChar*, const xmlChar*, const xmlChar*) {
        of(context).stop(Outcome::malformed);
    }

    void start(const xmlChar* localName, int namespaces, int attributeCount, const xmlChar** values) {
        if (stopped()) return;
        const int count = attributeCount + namespaces;
        const int depth = static_cast<int>(openAttributes_.size());
        // The names of this start tag are in the parser's table by now.
        if (xmlDictSize(context_->dict) > kMaxNames) {
            stop(Outcome::tooManyNames);
            return;
        }
        if (count > kMaxAttributesPerElement || openAttributeTotal_ + count > kMaxOpenAttributes) {
            stop(Outcome::tooComplex);
            return;
        }
        if (depth >= kMaxDepth) {
            stop(Outcome::malformed);
            return;
        }
        openAttributes_.push_back(count);
        openAttributeTotal_ += count;
        // Five pointers an attribute: local name, prefix, namespace, value and its end.
        attributes_.clear();
        for (int i = 0; i < attributeCount; ++i) {
            const xmlChar** a = values + 5 * i;
            attributes_.push_back({view(a[0]), a[1] != nullptr, view(a[3], a[4])});
        }
        handler_.start({view(localName), depth, attributes_});
        if (handler_.done()) stop(Outcome::read);
    }

    void end(const xmlChar* localName) {
        if (stopped() || openAttributes_.empty()) return;
        openAttributeTotal_ -= openAttributes_.back();
        openAttributes_.pop_back();
        handler_.end(view(localName), static_cast<int>(openAttributes_.size()));
        if (handler_.done()) stop(Outcome::read);
    }

    Handler& handler_;
    xmlParserCtxt* context_ = nullptr;
    std::vector<int> openAttributes_;
    int openAttributeTotal_ = 0;
    std::vector<Attribute> attributes_;
    std::optional<Outcome> stopped_;
};

// Whether the parser holds more than kMaxMarkupBytes of what it was given without having
// parsed it: a start tag, comment or other piece of markup still unfinished.
bool holdsTooMuchMarkup(xmlParserCtxt* context, std::size_t given) {
    const long consumed = xmlByteConsumed(context);
    return consumed >= 0 && static_cast<std::size_t>(consumed) < given &&
           given - static_cast<std::size_t>(consumed) > kMaxMarkupBytes;
}

}  // namespace

std::optional<std::string_view> Element::attribute(std::string_view name) const {
    for (const Attribute& a : attributes)
        if (!a.prefixed && a.localName == name) return a.value;
    return std::nullopt;
}

Outcome parse(std::string_view xml, Handler& handler) {
    static const bool initialised = (xmlInitParser(), true);
    (void)initialised;
    Reading reading(handler);
    xmlSAXHandler sax = Reading::callbacks();
    ParserContext context(xmlCreatePushParserCtxt(&sax, &reading, nullptr, 0, nullptr));
    if (!context) return Outcome::malformed;
    xmlCtxtUseOptions(context.get(), XML_PARSE_NONET | XML_PARSE_IGNORE_ENC | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    reading.attach(context.get());
    std::size_t given = 0;
    do {
        if (holdsTooMuchMarkup(context.get(), given)) return Outcome::tooComplex;
        const std::size_t length = std::min(kPieceBytes, xml.size() - given);
        const bool last = given + length == xml.size();
        const int error = xmlParseChunk(context.get(), xml.data() + given, static_cast<int>(length), last ? 1 : 0);
        given += length;
        if (reading.stopped()) return *reading.stoppedWith();
        if (error != 0 || context->wellFormed == 0) return Outcome::malformed;
        // Names come in start tags, looked at as each element starts, and in processing
        // instructions, which no callback reports.
        if (xmlDictSize(context->dict) > kMaxNames) return Outcome::tooManyNames;
    } while (given < xml.size());
    return Outcome::read;
}

}  // namespace quillon::XmlPartParser
