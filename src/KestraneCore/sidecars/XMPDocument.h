// XMPDocument: the in-memory model of one XMP sidecar packet, on libxml2.
//
// Internal to the sidecar store: only XMPService.cpp, its tests and its fuzz
// target include this header (it lives apart from XMPService.cpp to keep that
// file readable; nothing else in the engine may use it).
//
// It reads the two fields the application owns, xmp:Rating and xmp:Label, and
// rewrites exactly those two in a packet that other programs may also have
// written, proving before anything reaches the disk that every other node
// survives (fingerprint of the re-parsed output). Packets it cannot handle with
// certainty are refused with WorkflowError::invalid and a fixed Spanish text;
// XML that is not well-formed fails with libxml2's own message (SystemError).
// Parsing never loads external entities: DTDs and entity declarations are
// refused on the raw text before libxml2 sees the bytes.
//
// Not thread-safe: one instance lives inside one request of the store.
// applying() changes the held document, so an instance serves one patch.
#pragma once

#include "records/Result.h"
#include "sidecars/XMPSnapshot.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

struct _xmlDoc;
struct _xmlNode;

namespace kestrane {

class XMPDocument {
public:
    static Result<XMPDocument> create(const QByteArray& bytes);

    XMPDocument(XMPDocument&&) noexcept;
    XMPDocument& operator=(XMPDocument&&) noexcept;
    ~XMPDocument();

    // The rdf:Description children of the one rdf:RDF (the root or a child of
    // it) whose rdf:about is absent or empty, in document order.
    Result<std::vector<_xmlNode*>> descriptions() const;
    // Attributes, then child elements, named `localName` in the XMP basic
    // namespace, description by description. Attributes are returned as nodes.
    Result<std::vector<_xmlNode*>> nodes(const char* localName) const;
    // (rating, label).
    Result<std::pair<int, QString>> values() const;

    // Canonical text of a node and everything below it; namespace nodes and
    // XMP basic nodes named in `excluding` count as empty.
    static std::string semantic(const _xmlNode* node, const std::set<std::string>& excluding);
    // The fingerprint of the whole document.
    std::string semantic(const std::set<std::string>& excluding) const;

    // The bytes of the packet with the patch applied, verified by re-parsing.
    Result<QByteArray> applying(const XMPPatch& patch);

    // The 234-byte template of a new sidecar.
    static const QByteArray& empty();

private:
    struct DocFree {
        void operator()(_xmlDoc* doc) const;
    };
    explicit XMPDocument(std::unique_ptr<_xmlDoc, DocFree> document, bool declared);
    static void appendSemantic(std::string& out, const _xmlNode* node, const std::set<std::string>& excluding);
    Result<QByteArray> serialised() const;

    std::unique_ptr<_xmlDoc, DocFree> m_document;
    bool m_declared = false; // the packet began with an XML declaration
};

// Namespace names used by the model.
inline constexpr const char* xmpBasicNamespace = "http://ns.adobe.com/xap/1.0/";
inline constexpr const char* rdfNamespace = "http://www.w3.org/1999/02/22-rdf-syntax-ns#";
inline constexpr const char* xmpMetaNamespace = "adobe:ns:meta/";

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool isValidUtf8(const char* data, std::size_t size);

} // namespace kestrane
