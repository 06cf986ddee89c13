/*
 * Reads an XMP packet into a libxml2 tree, reports its rating and label, and writes new values for
 * these two while checking that the rest survived. create() is the gate: it refuses bytes that are
 * not UTF-8, DTD markup, deep nesting and a missing or repeated RDF container, and the other
 * methods build on that. descriptions() finds where to look, nodes() the fields there, and
 * values() turns them into a number and a text. applying() edits the tree, serialises it, parses
 * the result again and compares fingerprints from semantic() taken before and after.
 */
#include "sidecars/XMPDocument.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>
#include <libxml/xmlsave.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <mutex>

namespace kestrane {
namespace {

const QString notUtf8 = QStringLiteral("El XMP debe ser XML UTF-8 sin DTD ni entidades");
const QString unsupportedStructure = QStringLiteral("Estructura XMP no compatible");
// libxml2's own default limit, lifted by XML_PARSE_HUGE.
constexpr int maximumDepth = 256;

// Node kinds as the fingerprint numbers them.
enum Kind { documentKind = 1, elementKind = 2, attributeKind = 3, namespaceKind = 4, instructionKind = 5,
            commentKind = 6, textKind = 7, otherKind = 8 };

int kindOf(const xmlNode* node)
{
    switch (node->type) {
    case XML_DOCUMENT_NODE: return documentKind;
    case XML_ELEMENT_NODE: return elementKind;
    case XML_ATTRIBUTE_NODE: return attributeKind;
    case XML_NAMESPACE_DECL: return namespaceKind;
    case XML_PI_NODE: return instructionKind;
    case XML_COMMENT_NODE: return commentKind;
    case XML_TEXT_NODE:
    case XML_CDATA_SECTION_NODE: return textKind; // CDATA counts as text
    default: return otherKind;
    }
}

// Turns libxml2's null strings into "", so the result can go straight into a std::string.
const char* text(const xmlChar* value)
{
    return value ? reinterpret_cast<const char*>(value) : "";
}

bool sameName(const xmlChar* a, const char* b)
{
    return a && std::strcmp(reinterpret_cast<const char*>(a), b) == 0;
}

// Compares the namespace URI, never the prefix, so xap:Rating and xmp:Rating are the same field
// when both prefixes are bound to the same URI.
bool inNamespace(const xmlNode* node, const char* uri)
{
    return node->ns && sameName(node->ns->href, uri);
}

// The string value: an attribute's value, the text of all descendants of an element.
std::string stringValue(const xmlNode* node, bool* present = nullptr)
{
    // xmlNodeGetContent returns a new allocation that must go back through xmlFree; both text()
    // and xmlFree accept null here.
    xmlChar* content = xmlNodeGetContent(node);
    if (present)
        *present = content != nullptr;
    std::string value = text(content);
    xmlFree(content);
    return value;
}

// The length in front keeps neighbouring pieces from running together whatever characters they
// contain: "ab" becomes 2:ab, so a value holding brackets or colons cannot imitate the
// fingerprint's own punctuation.
void appendPiece(std::string& out, const std::string& piece)
{
    out += std::to_string(piece.size());
    out += ':';
    out += piece;
}

// A real function is needed even though it does nothing: with a null structured handler libxml2
// falls back to its generic one, which prints to stderr.
void silence(void*, xmlErrorPtr) {}

// While alive, libxml2 reports errors on this thread only to the parser context
// (read back with xmlCtxtGetLastError), never to stderr; the previous handler
// (thread-local in libxml2) comes back afterwards.
class QuietLibxml {
public:
    // Instances may nest, as when applying() calls create(): the inner one saves silence as the
    // previous handler and puts it back, so the outer one stays in force until its own destructor
    // runs.
    QuietLibxml()
    {
        static std::once_flag once;
        std::call_once(once, [] { xmlInitParser(); });
        m_handler = xmlStructuredError;
        m_context = xmlStructuredErrorContext;
        xmlSetStructuredErrorFunc(nullptr, silence);
    }
    ~QuietLibxml() { xmlSetStructuredErrorFunc(m_context, m_handler); }
    QuietLibxml(const QuietLibxml&) = delete;
    QuietLibxml& operator=(const QuietLibxml&) = delete;

private:
    xmlStructuredErrorFunc m_handler;
    void* m_context;
};

// Whether elements nest deeper than `limit`, found without recursion.
bool nestedDeeperThan(const xmlNode* root, int limit)
{
    // The root counts as depth 1, so with a limit of 256 a chain of 256 elements passes and the
    // 257th is refused. The explicit stack keeps a hostile depth from using up the call stack
    // before it has been measured.
    std::vector<std::pair<const xmlNode*, int>> pending{{root, 1}};
    while (!pending.empty()) {
        const auto [node, depth] = pending.back();
        pending.pop_back();
        if (depth > limit)
            return true;
        for (const xmlNode* child = node->children; child; child = child->next)
            if (child->type == XML_ELEMENT_NODE)
                pending.emplace_back(child, depth + 1);
    }
    return false;
}

// The parser's refusal in our own words: libxml2's texts are English. Where the
// packet breaks off is what helps the person who opens the file.
SystemError parserError(const xmlError* error)
{
    // Having no error record at all is reported like an empty document.
    const int code = error ? error->code : XML_ERR_DOCUMENT_EMPTY;
    if (code == XML_ERR_DOCUMENT_EMPTY)
        return SystemError::withMessage(code, QStringLiteral("XML vacío"));
    QString message = QStringLiteral("El XMP no es XML bien formado");
    if (error && error->line > 0) {
        message += QStringLiteral(" (línea ") + QString::number(error->line);
        if (error->int2 > 0) // the column, for parser errors
            message += QStringLiteral(", columna ") + QString::number(error->int2);
        message += QLatin1Char(')');
    }
    return SystemError::withMessage(code, message);
}

// A failure of libxml2 itself while building or writing a packet (memory, most likely).
SystemError libraryError(const xmlError* error)
{
    // The code is libxml2's own when there is one, but the reason in the text is the one for
    // ENOMEM in either case.
    return SystemError::withMessage(error ? error->code : XML_ERR_NO_MEMORY,
                                    QStringLiteral("No se pudo generar el XMP: ") + systemReason(ENOMEM));
}

bool startsWithDeclaration(const QByteArray& bytes)
{
    // A byte order mark may precede the declaration. The white space after "<?xml" matters because
    // <?xml-stylesheet ...?> begins with the same five bytes and is an ordinary processing
    // instruction; asking for six bytes makes the read of that next character valid.
    qsizetype at = bytes.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    if (bytes.size() < at + 6 || std::memcmp(bytes.constData() + at, "<?xml", 5) != 0)
        return false;
    const char next = bytes[at + 5];
    return next == ' ' || next == '\t' || next == '\r' || next == '\n';
}

// A decimal integer: an optional single sign, then ASCII digits only, no overflow.
std::optional<long long> parseInteger(const QString& value)
{
    // toLatin1() may replace or drop characters it cannot represent. A dropped one shows in the
    // size comparison, a replaced one fails the digit test below.
    const QByteArray digits = value.toLatin1();
    if (value.isEmpty() || digits.size() != value.size())
        return std::nullopt;
    qsizetype at = 0;
    bool negative = false;
    if (digits[0] == '+' || digits[0] == '-') {
        negative = digits[0] == '-';
        at = 1;
    }
    if (at == digits.size())
        return std::nullopt;
    long long result = 0;
    for (; at < digits.size(); ++at) {
        const char c = digits[at];
        if (c < '0' || c > '9')
            return std::nullopt;
        // Tests before multiplying, since signed overflow is undefined. With 922337203685477580
        // read so far, a 7 is accepted and gives LLONG_MAX, while an 8 is refused because
        // (LLONG_MAX - 8) / 10 is one less. The magnitude never passes LLONG_MAX, so the negation
        // at the end cannot overflow either, and LLONG_MIN itself is refused.
        if (result > (LLONG_MAX - (c - '0')) / 10)
            return std::nullopt;
        result = result * 10 + (c - '0');
    }
    return negative ? -result : result;
}

// The prefix the packet already gives the XMP basic namespace, if it can serve on
// `description`. Adobe's XMP Toolkit (and so exiv2) rejects a packet that binds one
// namespace to two prefixes, so a packet that says xap: must get xap:Rating, not
// xmp:Rating. Returns the declaration in scope, or a declaration elsewhere whose
// prefix is still free here (the caller then declares it), or nothing; only then
// the search xmp, xmpp, xmppp... decides.
std::optional<std::string> reusablePrefix(xmlDoc* document, xmlNode* description)
{
    // A default declaration has no prefix and cannot serve: an attribute without a prefix belongs
    // to no namespace, and a missing field is added as an attribute.
    if (xmlNs* ns = xmlSearchNsByHref(document, description, BAD_CAST xmpBasicNamespace); ns && ns->prefix)
        return std::string(text(ns->prefix));
    std::vector<xmlNode*> pending{xmlDocGetRootElement(document)};
    while (!pending.empty()) {
        xmlNode* node = pending.back();
        pending.pop_back();
        for (xmlNs* ns = node->nsDef; ns; ns = ns->next) {
            if (!ns->prefix || !sameName(ns->href, xmpBasicNamespace))
                continue;
            // Null means that the prefix is unbound at the description, so declaring it there
            // hides no other meaning of it.
            if (!xmlSearchNs(document, description, ns->prefix))
                return std::string(text(ns->prefix));
        }
        std::vector<xmlNode*> children;
        for (xmlNode* child = node->children; child; child = child->next)
            if (child->type == XML_ELEMENT_NODE)
                children.push_back(child);
        pending.insert(pending.end(), children.rbegin(), children.rend()); // document order
    }
    return std::nullopt;
}

} // namespace

// Strict decoding: besides broken sequences it refuses overlong forms, surrogates and code points
// above U+10FFFF. C3 A9 gives (0x03 << 6) | 0x29 = 0xE9 and passes; C0 80 gives 0, below the
// two-byte minimum of 0x80, and fails. Empty input is valid.
bool isValidUtf8(const char* data, std::size_t size)
{
    const auto* p = reinterpret_cast<const unsigned char*>(data);
    std::size_t i = 0;
    while (i < size) {
        const unsigned char c = p[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        std::size_t length;
        std::uint32_t code;
        std::uint32_t minimum;
        if ((c & 0xE0) == 0xC0) {
            length = 2, code = c & 0x1F, minimum = 0x80;
        } else if ((c & 0xF0) == 0xE0) {
            length = 3, code = c & 0x0F, minimum = 0x800;
        } else if ((c & 0xF8) == 0xF0) {
            length = 4, code = c & 0x07, minimum = 0x10000;
        } else {
            return false;
        }
        // A sequence cut off by the end of the data. Written as a subtraction because i is less
        // than size here, so nothing can wrap around.
        if (size - i < length)
            return false;
        for (std::size_t k = 1; k < length; ++k) {
            if ((p[i + k] & 0xC0) != 0x80)
                return false;
            code = (code << 6) | (p[i + k] & 0x3F);
        }
        if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return false;
        i += length;
    }
    return true;
}

void XMPDocument::DocFree::operator()(_xmlDoc* doc) const
{
    xmlFreeDoc(doc);
}

XMPDocument::XMPDocument(std::unique_ptr<_xmlDoc, DocFree> document, bool declared)
    : m_document(std::move(document)), m_declared(declared)
{
}

XMPDocument::XMPDocument(XMPDocument&&) noexcept = default;
XMPDocument& XMPDocument::operator=(XMPDocument&&) noexcept = default;
XMPDocument::~XMPDocument() = default;

// The order of the checks matters: UTF-8 validity comes before QString::fromUtf8, which would
// quietly replace bad bytes, and the text search for DTD markup comes before the parser sees
// anything.
Result<XMPDocument> XMPDocument::create(const QByteArray& bytes)
{
    if (!isValidUtf8(bytes.constData(), static_cast<std::size_t>(bytes.size())))
        return WorkflowError::invalid(notUtf8);
    // On the raw text, in any letter case: also inside comments and values.
    const QString upper = QString::fromUtf8(bytes).toUpper();
    if (upper.contains(QLatin1String("<!DOCTYPE")) || upper.contains(QLatin1String("<!ENTITY")))
        return WorkflowError::invalid(notUtf8);
    // xmlCtxtReadMemory takes its length as an int, so a larger packet would be cut or turned
    // negative by the cast below.
    if (bytes.size() > INT_MAX)
        return WorkflowError::invalid(unsupportedStructure);

    QuietLibxml quiet;
    std::unique_ptr<xmlParserCtxt, void (*)(xmlParserCtxtPtr)> context(xmlNewParserCtxt(), xmlFreeParserCtxt);
    if (!context)
        return libraryError(nullptr);
    // Never NOENT or DTDLOAD; HUGE lets 16 MiB packets parse, which is safe
    // because DTDs and entities never reach the parser.
    const int options = XML_PARSE_NONET | XML_PARSE_HUGE | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;
    // Naming UTF-8 here overrides an encoding given in the XML declaration, so the parser reads
    // the bytes by the same rule that they were checked against.
    std::unique_ptr<_xmlDoc, DocFree> document(
        xmlCtxtReadMemory(context.get(), bytes.constData(), static_cast<int>(bytes.size()), nullptr, "UTF-8",
                          options));
    if (!document || !context->wellFormed)
        return parserError(xmlCtxtGetLastError(context.get()));
    if (document->intSubset || document->extSubset)
        return WorkflowError::invalid(unsupportedStructure);
    // The fingerprint walks the tree recursively; real packets nest a few levels.
    if (xmlNode* root = xmlDocGetRootElement(document.get()); root && nestedDeeperThan(root, maximumDepth))
        return WorkflowError::invalid(unsupportedStructure);

    // Whether the packet began with an XML declaration is taken from the bytes and kept, so that
    // serialised() writes one just when the input had one.
    XMPDocument model(std::move(document), startsWithDeclaration(bytes));
    auto found = model.descriptions();
    if (!found.ok())
        return found.error();
    // At least one usable description is guaranteed from here on; applying() takes the first one
    // without checking when it has to add a field.
    if (found->empty())
        return WorkflowError::invalid(unsupportedStructure);
    return model;
}

// Looks for the RDF container at the root and among its direct children, no deeper, and requires
// exactly one. An rdf:RDF root with another rdf:RDF directly inside it therefore counts as two and
// is refused. The pointers returned belong to the tree and are in document order.
Result<std::vector<xmlNode*>> XMPDocument::descriptions() const
{
    xmlNode* root = xmlDocGetRootElement(m_document.get());
    if (!root)
        return WorkflowError::invalid(QStringLiteral("XML vacío"));

    auto isRdf = [](const xmlNode* node) {
        return node->type == XML_ELEMENT_NODE && sameName(node->name, "RDF") && inNamespace(node, rdfNamespace);
    };
    xmlNode* container = nullptr;
    int found = 0;
    if (isRdf(root)) {
        container = root;
        ++found;
    }
    for (xmlNode* child = root->children; child; child = child->next) {
        if (isRdf(child)) {
            container = child;
            ++found;
        }
    }
    if (found != 1)
        return WorkflowError::invalid(QStringLiteral("Se esperaba un único contenedor RDF"));

    std::vector<xmlNode*> result;
    for (xmlNode* child = container->children; child; child = child->next) {
        if (child->type != XML_ELEMENT_NODE || !sameName(child->name, "Description")
            || !inNamespace(child, rdfNamespace))
            continue;
        // Only descriptions of the packet's own subject count: rdf:about absent or empty. One that
        // names another resource is skipped, so its rating is neither read nor changed.
        // xmlGetNsProp returns a copy, which is freed after the test.
        xmlChar* about = xmlGetNsProp(child, BAD_CAST "about", BAD_CAST rdfNamespace);
        const bool top = !about || *about == 0;
        xmlFree(about);
        if (top)
            result.push_back(child);
    }
    return result;
}

// A simple XMP property may be written as an attribute of the description or as a child element,
// so both forms are collected, across the descriptions found. The result mixes xmlAttr and xmlNode
// pointers: the two structs share their leading members, including type and ns, but an attribute
// has no properties member, so callers must look at the type before going further.
Result<std::vector<xmlNode*>> XMPDocument::nodes(const char* localName) const
{
    auto found = descriptions();
    if (!found.ok())
        return found.error();
    std::vector<xmlNode*> result;
    for (xmlNode* description : *found) {
        for (xmlAttr* attribute = description->properties; attribute; attribute = attribute->next) {
            if (sameName(attribute->name, localName) && attribute->ns
                && sameName(attribute->ns->href, xmpBasicNamespace))
                result.push_back(reinterpret_cast<xmlNode*>(attribute));
        }
        for (xmlNode* child = description->children; child; child = child->next) {
            if (child->type == XML_ELEMENT_NODE && sameName(child->name, localName)
                && inNamespace(child, xmpBasicNamespace))
                result.push_back(child);
        }
    }
    return result;
}

Result<std::pair<int, QString>> XMPDocument::values() const
{
    auto ratings = nodes("Rating");
    if (!ratings.ok())
        return ratings.error();
    auto labels = nodes("Label");
    if (!labels.ok())
        return labels.error();
    // The attribute and element forms count together: xmp:Rating="3" beside an <xmp:Rating>
    // element makes two, even if their values agree, because there is no telling which one other
    // programs would read.
    if (ratings->size() > 1 || labels->size() > 1)
        return WorkflowError::invalid(QStringLiteral("Valoración o etiqueta XMP duplicada y ambigua"));

    // A packet without a rating reads as 0. The default also stays when libxml2 returns no
    // content, but an empty string replaces it and is then refused, because parseInteger() needs
    // at least one digit.
    QString ratingText = QStringLiteral("0");
    if (!ratings->empty()) {
        bool present = false;
        const std::string value = stringValue(ratings->front(), &present);
        if (present)
            ratingText = QString::fromUtf8(value);
    }
    // White space around the number is accepted, so " 3 " is 3, while "3.0" and "6" are refused.
    // The label below is kept exactly as written, spaces included.
    const auto rating = parseInteger(ratingText.trimmed());
    if (!rating || *rating < -1 || *rating > 5)
        return WorkflowError::invalid(QStringLiteral("Valoración XMP no compatible"));

    QString label;
    if (!labels->empty())
        label = QString::fromUtf8(stringValue(labels->front()));
    return std::pair<int, QString>(static_cast<int>(*rating), label);
}

// Gives one node's fingerprint as a separate string; attributes need this because they are sorted
// before being joined.
std::string XMPDocument::semantic(const xmlNode* node, const std::set<std::string>& excluding)
{
    std::string out;
    appendSemantic(out, node, excluding);
    return out;
}

// Writes straight into one buffer: children are appended in place, so the cost is
// linear in the size of the document whatever its depth.
void XMPDocument::appendSemantic(std::string& out, const xmlNode* node, const std::set<std::string>& excluding)
{
    // Namespace declarations leave no trace and names are recorded by URI, so declaring a prefix
    // for a new field does not alter the fingerprint.
    if (node->type == XML_NAMESPACE_DECL)
        return;
    // The document node arrives here cast to xmlNode, though its struct has no ns member; the type
    // test must come before ns is read.
    const bool named = node->type == XML_ELEMENT_NODE || node->type == XML_ATTRIBUTE_NODE;
    // An excluded field adds nothing at all, at any depth, so the fingerprint is the same whether
    // the field is absent, present or has a new value.
    if (named && inNamespace(node, xmpBasicNamespace) && excluding.contains(text(node->name)))
        return;

    std::string name = "{";
    if (named && node->ns)
        name += text(node->ns->href);
    name += '}';
    if (named || node->type == XML_PI_NODE)
        name += text(node->name);
    const bool container = node->type == XML_ELEMENT_NODE || node->type == XML_DOCUMENT_NODE;

    // The layout is kind:name:value[attributes][children]. An attribute a in namespace u with
    // value 3 becomes 3:4:{u}a:1:3[][]. Elements and the document record an empty value, since
    // their text already appears through their children.
    out += std::to_string(kindOf(node));
    out += ':';
    appendPiece(out, name);
    out += ':';
    appendPiece(out, container ? std::string() : stringValue(node));
    out += '[';
    if (node->type == XML_ELEMENT_NODE) {
        std::vector<std::string> parts;
        for (const xmlAttr* attribute = node->properties; attribute; attribute = attribute->next)
            parts.push_back(semantic(reinterpret_cast<const xmlNode*>(attribute), excluding));
        // Attribute order means nothing in XML, so sorting makes two orders compare equal.
        // Children are left in place because their order does count.
        std::sort(parts.begin(), parts.end());
        for (const auto& part : parts)
            out += part;
    }
    out += "][";
    if (container) {
        for (const xmlNode* child = node->children; child; child = child->next)
            appendSemantic(out, child, excluding);
    }
    out += ']';
}

// Starts at the document node, not the root element, so that comments and processing instructions
// outside the root are covered too.
std::string XMPDocument::semantic(const std::set<std::string>& excluding) const
{
    return semantic(reinterpret_cast<const xmlNode*>(m_document.get()), excluding);
}

Result<QByteArray> XMPDocument::serialised() const
{
    std::unique_ptr<xmlBuffer, void (*)(xmlBufferPtr)> buffer(xmlBufferCreate(), xmlBufferFree);
    if (!buffer)
        return libraryError(nullptr);
    // An encoding keeps non-ASCII text as UTF-8 instead of character references.
    xmlSaveCtxtPtr save = xmlSaveToBuffer(buffer.get(), "UTF-8", m_declared ? 0 : XML_SAVE_NO_DECL);
    if (!save)
        return libraryError(xmlGetLastError());
    const long written = xmlSaveDoc(save, m_document.get());
    // xmlSaveClose flushes the remaining output into the buffer and frees the save context, so it
    // must run before the buffer is read. It stands first in the condition so that it also runs
    // when xmlSaveDoc failed.
    if (xmlSaveClose(save) < 0 || written < 0)
        return libraryError(xmlGetLastError());
    // QByteArray copies the bytes, which the xmlBuffer releases on return.
    return QByteArray(reinterpret_cast<const char*>(xmlBufferContent(buffer.get())), xmlBufferLength(buffer.get()));
}

// Fields not set in the patch are left untouched. The edits go into the held tree itself, ahead of
// the checks on the written bytes, and those bytes are returned only if the checks pass.
Result<QByteArray> XMPDocument::applying(const XMPPatch& patch)
{
    QuietLibxml quiet;
    // Refuses a packet with duplicate or unreadable values before anything is edited; after this,
    // nodes() finds at most one place for each field, so front() below is the only one.
    if (auto current = values(); !current.ok())
        return current.error();

    std::set<std::string> excluded;
    if (patch.rating)
        excluded.insert("Rating");
    if (patch.label)
        excluded.insert("Label");
    // Must be taken before the first edit. Just the patched fields are excluded, so when only the
    // rating is set, a changed label would also be noticed.
    const std::string before = semantic(excluded);

    struct Field {
        const char* name;
        std::optional<std::string> value;
    } fields[] = {
        {"Rating", patch.rating ? std::optional<std::string>(std::to_string(*patch.rating)) : std::nullopt},
        {"Label", patch.label ? std::optional<std::string>(patch.label->toStdString()) : std::nullopt},
    };
    for (const Field& field : fields) {
        if (!field.value)
            continue;
        auto found = nodes(field.name);
        if (!found.ok())
            return found.error();
        const xmlChar* value = BAD_CAST field.value->c_str();
        if (found->empty()) {
            auto all = descriptions();
            if (!all.ok())
                return all.error();
            xmlNode* description = all->front();
            std::string prefix = reusablePrefix(m_document.get(), description).value_or("xmp");
            xmlNs* bound = nullptr;
            // Ends with a prefix that is either already bound to the XMP namespace or free at this
            // description. If xmp stands for another URI here, xmpp is tried next; as only
            // finitely many prefixes are bound, a free one is reached.
            for (;;) {
                bound = xmlSearchNs(m_document.get(), description, BAD_CAST prefix.c_str());
                if (!bound || sameName(bound->href, xmpBasicNamespace))
                    break;
                prefix += 'p';
            }
            if (!bound)
                bound = xmlNewNs(description, BAD_CAST xmpBasicNamespace, BAD_CAST prefix.c_str());
            if (!bound || !xmlNewNsProp(description, bound, BAD_CAST field.name, value))
                return libraryError(xmlGetLastError());
            continue;
        }
        xmlNode* node = found->front();
        // Must come before the element handling below, which reads properties. Setting by the
        // attribute's own namespace and name replaces its value and keeps its prefix.
        if (node->type == XML_ATTRIBUTE_NODE) {
            if (!xmlSetNsProp(node->parent, node->ns, node->name, value))
                return libraryError(xmlGetLastError());
            continue;
        }
        // An element with attributes, such as xml:lang, or with child elements or comments holds
        // more than a plain value, and replacing its content would lose that. Namespace
        // declarations are not in properties and so do not count.
        bool complex = node->properties != nullptr;
        for (const xmlNode* child = node->children; child && !complex; child = child->next)
            complex = child->type != XML_TEXT_NODE && child->type != XML_CDATA_SECTION_NODE;
        if (complex)
            return WorkflowError::invalid(QStringLiteral("El campo XMP complejo ") + QLatin1String(field.name)
                                          + QStringLiteral(" no se puede reemplazar de forma segura"));
        // Never xmlNodeSetContent: it would parse entity references in the text.
        while (xmlNode* child = node->children) {
            xmlUnlinkNode(child);
            xmlFreeNode(child);
        }
        xmlNode* replacement = xmlNewDocTextLen(m_document.get(), value, static_cast<int>(field.value->size()));
        if (!replacement || !xmlAddChild(node, replacement)) {
            // The text node belongs to the tree only once xmlAddChild succeeds; until then it has
            // to be freed here. xmlFreeNode accepts null, which covers a failed allocation.
            xmlFreeNode(replacement);
            return libraryError(xmlGetLastError());
        }
    }

    auto bytes = serialised();
    if (!bytes.ok())
        return bytes.error();
    // Checks what was written rather than the tree in memory: the bytes pass the same gate as any
    // packet, so text that XML cannot carry is caught here.
    auto reparsed = create(*bytes);
    if (!reparsed.ok())
        return reparsed.error();
    if (reparsed->semantic(excluded) != before)
        return WorkflowError::invalid(
            QStringLiteral("Los metadatos ajenos cambiaron al generar el XML; guardado rechazado"));
    // Also applies the rating range to the patch, which is not checked earlier: a rating of 7 is
    // written as "7" and refused here, as values() accepts -1 to 5.
    auto readBack = reparsed->values();
    if (!readBack.ok())
        return readBack.error();
    if ((patch.rating && readBack->first != *patch.rating) || (patch.label && readBack->second != *patch.label))
        return WorkflowError::invalid(QStringLiteral("La validación del XMP después de guardar ha fallado"));
    return bytes;
}

// A minimal packet that create() accepts: one RDF container and one description with an empty
// rdf:about. It reads as rating 0 with an empty label. Since xmp is already declared on the
// description, applying() adds xmp:Rating there as an attribute without a new declaration.
const QByteArray& XMPDocument::empty()
{
    static const QByteArray bytes = QByteArrayLiteral(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">"
        "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
        "<rdf:Description rdf:about=\"\" xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\"/>"
        "</rdf:RDF>"
        "</x:xmpmeta>");
    return bytes;
}

} // namespace kestrane
