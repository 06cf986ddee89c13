/*
 * Exercises XMPDocument from raw packet bytes to patched bytes. A packet goes through create(),
 * which refuses what it cannot handle; the document is then read with values(), compared through
 * semantic(), or rewritten with applying(). Most patch tests parse the result again, so they check
 * what a reader would find as well as the text written. Refusals are compared by their Spanish
 * message, which makes those messages part of the tested behaviour. The helpers below carry these
 * steps, and no state passes from one test to another.
 */
#include "sidecars/XMPDocument.h"
#include "XmpFixtures.h"

#include <gtest/gtest.h>

using namespace kestrane;
using kestrane::testing::xmpFixtures;
using kestrane::testing::xmpPacket;

namespace {

// Passes the length explicitly, so a packet with NUL bytes, such as the UTF-16 case below, arrives
// whole instead of ending at its first NUL.
QByteArray bytesOf(const std::string& text)
{
    return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

// Gives the text a user would read, whichever kind of error the EngineError holds.
QString messageOf(const EngineError& error)
{
    return describe(error);
}

// Returns the semantic() text without the fields named in excluding, which are local names such as
// "Rating", with no prefix. A refused packet yields an empty string and a failed expectation, so
// two refused packets cannot pass as equal unnoticed.
std::string fingerprint(const std::string& packet, std::set<std::string> excluding = {})
{
    auto document = XMPDocument::create(bytesOf(packet));
    EXPECT_TRUE(document.ok()) << packet;
    return document.ok() ? document->semantic(excluding) : std::string();
}

// Parses and patches in one step. A parse error is returned just like a patch error, so a test
// that expects a refusal by applying() should use a packet known to parse.
Result<QByteArray> applyPatch(const std::string& packet, const XMPPatch& patch)
{
    auto document = XMPDocument::create(bytesOf(packet));
    if (!document.ok())
        return document.error();
    return document->applying(patch);
}

// For packets that are expected to parse and to hold a readable rating and label. Tests of
// refusals call create() and values() themselves to look at the error.
std::pair<int, QString> valuesOf(const QByteArray& bytes)
{
    auto document = XMPDocument::create(bytes);
    EXPECT_TRUE(document.ok());
    auto values = document->values();
    EXPECT_TRUE(values.ok()) << messageOf(values.error()).toStdString();
    return *values;
}

// Mostly counts namespace declarations, where contains() could not tell one from two.
int occurrences(const QByteArray& haystack, const char* needle)
{
    return static_cast<int>(haystack.count(needle));
}

} // namespace

// The empty template is a complete packet in itself: it has one description, and missing fields
// read as rating 0 and an empty label.
TEST(XMPDocumentTemplate, Is234BytesAndReadsAsNoRatingNoLabel)
{
    const QByteArray& empty = XMPDocument::empty();
    EXPECT_EQ(empty.size(), 234);
    EXPECT_TRUE(empty.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<x:xmpmeta"));
    EXPECT_TRUE(empty.endsWith("</x:xmpmeta>"));
    auto document = XMPDocument::create(empty);
    ASSERT_TRUE(document.ok());
    EXPECT_EQ(document->descriptions()->size(), 1u);
    EXPECT_EQ(valuesOf(empty), std::make_pair(0, QString()));
}

// Zero and an empty label are values to write, unlike std::nullopt. They read back the same as
// missing fields, so the attributes are looked for in the text as well.
TEST(XMPDocumentTemplate, PatchAddsAttributesUnderTheBoundPrefix)
{
    auto result = applyPatch(XMPDocument::empty().toStdString(), XMPPatch{0, QString()});
    ASSERT_TRUE(result.ok()) << messageOf(result.error()).toStdString();
    EXPECT_TRUE(result->contains("xmp:Rating=\"0\""));
    EXPECT_TRUE(result->contains("xmp:Label=\"\""));
    // The template already binds xmp, so a second declaration would mean the bound prefix was not
    // reused.
    EXPECT_EQ(occurrences(*result, "xmlns:xmp="), 1);
    EXPECT_EQ(valuesOf(*result), std::make_pair(0, QString()));
}

// Two stages refuse here. Bytes that are not valid UTF-8, or that contain a DOCTYPE or ENTITY
// opening, get the first message; a well-formed packet of the wrong shape gets one of the others.
// The comment case shows that the search ignores case and does not care where the opening stands.
TEST(XMPDocumentConstruction, RefusesWhatItCannotHandle)
{
    const QString dtd = QStringLiteral("El XMP debe ser XML UTF-8 sin DTD ni entidades");
    const QString rdf = QStringLiteral("Se esperaba un único contenedor RDF");
    const std::string rdfOpen = "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">";
    // C0 AF is a two-byte spelling of "/" (2F), and ED A0 80 would decode to the surrogate D800;
    // UTF-8 forbids both. The UTF-16 packet gives its length, 6, because the literal contains
    // NULs.
    struct Case {
        const char* what;
        std::string packet;
        QString message;
    } cases[] = {
        {"invalid byte", xmpPacket("xmp:Label=\"\xFF\""), dtd},
        {"overlong slash", xmpPacket("xmp:Label=\"\xC0\xAF\""), dtd},
        {"UTF-8 encoded surrogate", xmpPacket("xmp:Label=\"\xED\xA0\x80\""), dtd},
        {"UTF-16 with BOM", std::string("\xFF\xFE<\0x\0", 6), dtd},
        {"doctype in a comment, lower case", "<!-- <!doctype x> -->" + xmpPacket(""), dtd},
        {"entity declaration in a value", xmpPacket("xmp:Label=\"&lt;!Entity\" a=\"<!ENTITY\""), dtd},
        {"internal subset with an entity",
         "<!DOCTYPE x [<!ENTITY e SYSTEM \"file:///etc/passwd\">]>" + xmpPacket("xmp:Label=\"&e;\""), dtd},
        {"no RDF container", "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"/>", rdf},
        {"two RDF containers", "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">" + rdfOpen + "</rdf:RDF>" + rdfOpen
             + "</rdf:RDF></x:xmpmeta>", rdf},
        {"RDF two levels down", "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><x:inner>" + rdfOpen
             + "<rdf:Description rdf:about=\"\"/></rdf:RDF></x:inner></x:xmpmeta>", rdf},
        {"RDF under another namespace", "<x:a xmlns:x=\"adobe:ns:meta/\"><RDF xmlns=\"urn:other\"/></x:a>", rdf},
        {"only descriptions about other resources",
         rdfOpen + "<rdf:Description rdf:about=\"uuid:1\"/></rdf:RDF>", QStringLiteral("Estructura XMP no compatible")},
    };
    for (const auto& c : cases) {
        auto document = XMPDocument::create(bytesOf(c.packet));
        ASSERT_FALSE(document.ok()) << c.what;
        // These refusals are workflow errors of kind invalid, while malformed XML in the next test
        // is a SystemError.
        EXPECT_TRUE(isWorkflowError(document.error(), WorkflowError::Kind::invalid)) << c.what;
        EXPECT_EQ(messageOf(document.error()), c.message) << c.what;
    }
}

// The parser's refusal, said in Spanish with where the packet breaks (libxml2's texts are English).
TEST(XMPDocumentConstruction, MalformedXmlFailsWithWhereItBreaks)
{
    // A repeated attribute and an undeclared entity break well-formedness, so the parser itself
    // rejects them. An empty packet has no position to report and gets its own message.
    const struct {
        std::string packet;
        const char* message; // its beginning: the column is the parser's count
    } cases[] = {
        {std::string(), "XML vacío"},
        {std::string("<x:xmpmeta"), "El XMP no es XML bien formado (línea 1, columna "},
        {xmpPacket("a=\"1\" a=\"2\""), "El XMP no es XML bien formado (línea 3, columna "},
        {std::string("<a>&undefined;</a>"), "El XMP no es XML bien formado (línea 1, columna "},
    };
    for (const auto& c : cases) {
        auto document = XMPDocument::create(bytesOf(c.packet));
        ASSERT_FALSE(document.ok()) << c.packet;
        EXPECT_TRUE(std::holds_alternative<SystemError>(document.error())) << c.packet;
        // Only the beginning is compared, which leaves the column number open. The expected text
        // has accents, hence fromUtf8.
        EXPECT_TRUE(messageOf(document.error()).startsWith(QString::fromUtf8(c.message)))
            << c.packet << ": " << messageOf(document.error()).toStdString();
    }
}

// The x:xmpmeta wrapper is optional. The description here has no rdf:about either, and its rating
// still counts as the photo's.
TEST(XMPDocumentConstruction, AcceptsRdfAsTheRootElement)
{
    const std::string packet = "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\" "
                               "xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\"><rdf:Description xmp:Rating=\"5\"/>"
                               "</rdf:RDF>";
    EXPECT_EQ(valuesOf(bytesOf(packet)).first, 5);
}

// Ratings run from -1 to 5, so -2 and 6 are refused. A single sign, leading zeros and surrounding
// white space are accepted: "+3" and "03" both read as 3. A missing field reads as 0, but one that
// is present and empty is refused.
TEST(XMPDocumentValues, ReadsAndRefusesRatingTexts)
{
    const QString refused = QStringLiteral("Valoración XMP no compatible");
    struct Case {
        std::string packet;
        std::optional<int> rating; // absent: refused
    } cases[] = {
        {xmpPacket("xmp:Rating=\"-1\""), -1},
        {xmpPacket("xmp:Rating=\"+3\""), 3},
        {xmpPacket("xmp:Rating=\"03\""), 3},
        {xmpPacket("", "<xmp:Rating>\n   4 \n</xmp:Rating>"), 4},
        {xmpPacket(""), 0},
        {xmpPacket("xmp:Rating=\"6\""), std::nullopt},
        {xmpPacket("xmp:Rating=\"-2\""), std::nullopt},
        {xmpPacket("xmp:Rating=\"2.5\""), std::nullopt},
        {xmpPacket("xmp:Rating=\"three\""), std::nullopt},
        {xmpPacket("xmp:Rating=\"\""), std::nullopt},
        {xmpPacket("xmp:Rating=\"+-1\""), std::nullopt},
        {xmpPacket("xmp:Rating=\"99999999999999999999999\""), std::nullopt},
        {xmpPacket("", "<xmp:Rating/>"), std::nullopt},
    };
    for (const auto& c : cases) {
        auto document = XMPDocument::create(bytesOf(c.packet));
        // A bad rating does not stop the packet from being parsed; the refusal comes later, from
        // values().
        ASSERT_TRUE(document.ok()) << c.packet;
        auto values = document->values();
        if (c.rating) {
            ASSERT_TRUE(values.ok()) << c.packet;
            EXPECT_EQ(values->first, *c.rating) << c.packet;
        } else {
            ASSERT_FALSE(values.ok()) << c.packet;
            EXPECT_EQ(messageOf(values.error()), refused) << c.packet;
        }
    }
}

// The fields may be spread over several descriptions of the photo, so a duplicate has to be looked
// for across all of them, in attribute and element form alike.
TEST(XMPDocumentValues, DuplicatedFieldsAreAmbiguousButOtherResourcesAreIgnored)
{
    const std::string rdfOpen = "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\" "
                                "xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\">";
    // Both labels say Red, yet the pair is still refused: equal values do not make a duplicate
    // acceptable.
    const std::string twoLabels = rdfOpen + "<rdf:Description xmp:Label=\"Red\"/>"
                                            "<rdf:Description rdf:about=\"\"><xmp:Label>Red</xmp:Label>"
                                            "</rdf:Description></rdf:RDF>";
    auto document = XMPDocument::create(bytesOf(twoLabels));
    ASSERT_TRUE(document.ok());
    ASSERT_FALSE(document->values().ok());
    EXPECT_EQ(messageOf(document->values().error()), QStringLiteral("Valoración o etiqueta XMP duplicada y ambigua"));
    // The patch sets just the rating, and the duplicated label is enough to refuse it.
    auto patched = document->applying(XMPPatch{1, std::nullopt});
    ASSERT_FALSE(patched.ok());

    // A description about uuid:2 belongs to another resource, so its Red neither counts as a
    // duplicate nor hides Blue.
    const std::string otherResource = rdfOpen + "<rdf:Description rdf:about=\"uuid:2\" xmp:Label=\"Red\"/>"
                                                "<rdf:Description rdf:about=\"\" xmp:Label=\"Blue\"/></rdf:RDF>";
    EXPECT_EQ(valuesOf(bytesOf(otherResource)).second, QStringLiteral("Blue"));
}

// Each node is written as type, name length, {namespace}name, value length and value, then its
// attributes and its children in brackets. For u:b="7" that is 3:8:{urn:x}b:1:7[][], where 8 is
// the length of "{urn:x}b" and 1 that of "7". The lengths keep a value that contains brackets or
// colons from being taken for structure.
TEST(XMPDocumentFingerprint, FollowsTheCanonicalForm)
{
    const std::string whole = fingerprint(xmpPacket("xmlns:u=\"urn:x\" u:b=\"7\"", "<u:e u:f=\"g\">h</u:e>"));
    // rfind with position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(whole.rfind("1:2:{}:0:[][", 0), 0u) << whole; // the document node
    EXPECT_NE(whole.find("3:8:{urn:x}b:1:7[][]"), std::string::npos) << whole;
    EXPECT_NE(whole.find("2:8:{urn:x}e:0:[3:8:{urn:x}f:1:g[][]][7:2:{}:1:h[][]]"), std::string::npos) << whole;
}

// Each case changes one thing in the base packet and says whether the fingerprint may stay the
// same. Element order counts, attribute order does not, and a prefix matters only through the
// namespace it stands for.
TEST(XMPDocumentFingerprint, IgnoresPrefixesAndAttributeOrderOnly)
{
    const std::string base = xmpPacket("xmlns:u=\"urn:x\" u:a=\"1\" u:b=\"2\"", "<u:c>t</u:c><u:d/><!--n-->");
    struct Case {
        const char* what;
        std::string other;
        bool same;
    } cases[] = {
        {"attributes reordered", xmpPacket("xmlns:u=\"urn:x\" u:b=\"2\" u:a=\"1\"", "<u:c>t</u:c><u:d/><!--n-->"), true},
        {"prefix renamed", xmpPacket("xmlns:v=\"urn:x\" v:a=\"1\" v:b=\"2\"", "<v:c>t</v:c><v:d/><!--n-->"), true},
        {"declaration added", xmpPacket("xmlns:u=\"urn:x\" xmlns:w=\"urn:w\" u:a=\"1\" u:b=\"2\"",
                                        "<u:c>t</u:c><u:d/><!--n-->"), true},
        {"attribute value", xmpPacket("xmlns:u=\"urn:x\" u:a=\"1\" u:b=\"3\"", "<u:c>t</u:c><u:d/><!--n-->"), false},
        {"text", xmpPacket("xmlns:u=\"urn:x\" u:a=\"1\" u:b=\"2\"", "<u:c>T</u:c><u:d/><!--n-->"), false},
        {"comment", xmpPacket("xmlns:u=\"urn:x\" u:a=\"1\" u:b=\"2\"", "<u:c>t</u:c><u:d/><!--m-->"), false},
        {"child order", xmpPacket("xmlns:u=\"urn:x\" u:a=\"1\" u:b=\"2\"", "<u:d/><u:c>t</u:c><!--n-->"), false},
        {"namespace of a child", xmpPacket("xmlns:u=\"urn:x\" xmlns:v=\"urn:y\" u:a=\"1\" u:b=\"2\"",
                                           "<v:c>t</v:c><u:d/><!--n-->"), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(fingerprint(base) == fingerprint(c.other), c.same) << c.what;
    // Excluded fields drop out wherever they are, attribute or element.
    EXPECT_NE(fingerprint(xmpPacket("xmp:Rating=\"1\"")), fingerprint(xmpPacket("")));
    // Without the exclusion these two packets differ, as the line above shows, so it is the
    // exclusion that makes them equal.
    EXPECT_EQ(fingerprint(xmpPacket("xmp:Rating=\"1\""), {"Rating"}), fingerprint(xmpPacket(""), {"Rating"}));
    // An excluded element goes with its whole content, so a structured label and a plain one leave
    // the same remainder.
    EXPECT_EQ(fingerprint(xmpPacket("", "<xmp:Label><rdf:Alt/></xmp:Label>"), {"Label"}),
              fingerprint(xmpPacket("", "<xmp:Label>Red</xmp:Label>"), {"Label"}));
}

// A field stored as an element stays an element, and one stored as an attribute stays an
// attribute. Reading back must give the exact label: "<b>&amp;</b>" returns with its tags and its
// five-character "&amp;" intact.
TEST(XMPDocumentApplying, WritesFieldsInTheirOwnFormAndKeepsTextLiteral)
{
    // The old rating has white space around it; the exact match below shows that it is replaced
    // along with the number.
    const std::string elementForm = xmpPacket("", "<xmp:Rating>\n 2 \n</xmp:Rating><xmp:Label>Old</xmp:Label>");
    // Entity-like and markup text must be written as text, never parsed.
    for (const QString& label : {QStringLiteral("R&D"), QStringLiteral("<b>&amp;</b>"), QStringLiteral("Ünïcödé \"q\""),
                                QString()}) {
        auto element = applyPatch(elementForm, XMPPatch{5, label});
        ASSERT_TRUE(element.ok()) << label.toStdString();
        EXPECT_TRUE(element->contains("<xmp:Rating>5</xmp:Rating>"));
        EXPECT_EQ(valuesOf(*element), std::make_pair(5, label));

        auto attribute = applyPatch(xmpPacket("xmp:Rating=\"1\" xmp:Label=\"Old\""), XMPPatch{-1, label});
        ASSERT_TRUE(attribute.ok()) << label.toStdString();
        EXPECT_TRUE(attribute->contains("xmp:Rating=\"-1\""));
        EXPECT_EQ(valuesOf(*attribute), std::make_pair(-1, label));
    }
}

// A prefix already bound to the XMP namespace is reused, and otherwise a free one is made up
// without disturbing existing bindings.
TEST(XMPDocumentApplying, ChoosesAFreePrefixOrReusesTheBoundOne)
{
    // Both xmp and xmpp are taken by other namespaces, so one more p gives xmppp. The existing
    // xmp:Rating="x" is a foreign field: it must survive, and it must not be read as a rating,
    // since "x" would be refused.
    const std::string foreignXmp =
        "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\" xmlns:xmp=\"urn:not-xmp\" xmlns:xmpp=\"urn:not-xmp-either\">"
        "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description rdf:about=\"\" "
        "xmp:Rating=\"x\"/></rdf:RDF></x:xmpmeta>";
    auto patched = applyPatch(foreignXmp, XMPPatch{3, QStringLiteral("Green")});
    ASSERT_TRUE(patched.ok()) << messageOf(patched.error()).toStdString();
    EXPECT_TRUE(patched->contains("xmlns:xmppp=\"http://ns.adobe.com/xap/1.0/\""));
    EXPECT_TRUE(patched->contains("xmppp:Rating=\"3\""));
    EXPECT_TRUE(patched->contains("xmp:Rating=\"x\""));
    EXPECT_EQ(valuesOf(*patched), std::make_pair(3, QStringLiteral("Green")));

    // The binding sits on the outer element and is in scope for the description, so no second
    // declaration is needed.
    const std::string boundOnWrapper =
        "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\" xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\">"
        "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description rdf:about=\"\"/>"
        "</rdf:RDF></x:xmpmeta>";
    patched = applyPatch(boundOnWrapper, XMPPatch{2, std::nullopt});
    ASSERT_TRUE(patched.ok());
    EXPECT_EQ(occurrences(*patched, "xmlns:xmp="), 1);
    EXPECT_TRUE(patched->contains("xmp:Rating=\"2\""));
}

// Replacing a field that holds more than plain text would drop the rest, so applying() refuses.
// Reading such a label still works, and so does a patch that leaves it alone.
TEST(XMPDocumentApplying, RefusesComplexFieldsItWouldHaveToReplace)
{
    const std::string altLabel = xmpPacket(
        "", "<xmp:Label><rdf:Alt><rdf:li xml:lang=\"x-default\">Rojo</rdf:li></rdf:Alt></xmp:Label>");
    EXPECT_TRUE(valuesOf(bytesOf(altLabel)).second.contains(QStringLiteral("Rojo")));
    auto refused = applyPatch(altLabel, XMPPatch{std::nullopt, QStringLiteral("Red")});
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(messageOf(refused.error()),
              QStringLiteral("El campo XMP complejo Label no se puede reemplazar de forma segura"));
    // The label is std::nullopt here, so its language alternatives stay as they were.
    auto ratingOnly = applyPatch(altLabel, XMPPatch{4, std::nullopt});
    ASSERT_TRUE(ratingOnly.ok());
    EXPECT_TRUE(ratingOnly->contains("<rdf:li xml:lang=\"x-default\">Rojo</rdf:li>"));

    // A comment, an attribute on the element or a processing instruction is each enough to make a
    // rating complex, even though the text is a plain 3.
    for (const std::string& rating : {std::string("<xmp:Rating>3<!-- c --></xmp:Rating>"),
                                      std::string("<xmp:Rating rdf:parseType=\"Literal\">3</xmp:Rating>"),
                                      std::string("<xmp:Rating><?pi x?>3</xmp:Rating>")}) {
        refused = applyPatch(xmpPacket("", rating), XMPPatch{1, std::nullopt});
        ASSERT_FALSE(refused.ok()) << rating;
        EXPECT_EQ(messageOf(refused.error()),
                  QStringLiteral("El campo XMP complejo Rating no se puede reemplazar de forma segura"));
    }
}

TEST(XMPDocumentApplying, UnwritableLabelsAreRefusedNotWritten)
{
    // Control characters and NUL cannot be carried by XML 1.0: the re-parse or the
    // read-back refuses them.
    for (const QString& label : {QString(QChar(1)), QStringLiteral("a") + QChar(0) + QStringLiteral("b")}) {
        auto result = applyPatch(xmpPacket("xmp:Rating=\"1\""), XMPPatch{std::nullopt, label});
        // No message is compared, because the refusal may come from either of the two steps named
        // above.
        EXPECT_FALSE(result.ok());
    }
}

// Runs packets in the styles of several programs through three patches: one that sets both fields,
// one that writes zero and an empty label, and one that changes nothing.
TEST(XMPDocumentApplying, EveryProgramsPacketKeepsItsOtherData)
{
    for (const auto& fixture : xmpFixtures()) {
        // Checks the fixture's own rating and label first, since the expectations after patching
        // fall back on them.
        EXPECT_EQ(valuesOf(bytesOf(fixture.bytes)), std::make_pair(fixture.rating, QString::fromStdString(fixture.label)))
            << fixture.name;
        for (const XMPPatch& patch : {XMPPatch{5, QStringLiteral("Purple")}, XMPPatch{0, QString()},
                                      XMPPatch{std::nullopt, std::nullopt}}) {
            auto result = applyPatch(fixture.bytes, patch);
            ASSERT_TRUE(result.ok()) << fixture.name << ": " << messageOf(result.error()).toStdString();
            for (const std::string& kept : fixture.kept)
                EXPECT_TRUE(result->contains(kept.c_str())) << fixture.name << " lost " << kept;
            const auto [rating, label] = valuesOf(*result);
            // value_or falls back only for std::nullopt. A patch with rating 0 expects 0, whatever
            // the fixture held, and the patch without values expects the fixture's own.
            EXPECT_EQ(rating, patch.rating.value_or(fixture.rating)) << fixture.name;
            EXPECT_EQ(label, patch.label.value_or(QString::fromStdString(fixture.label))) << fixture.name;
        }
    }
}

// The fields go into the first description, but the prefix is declared on the second, where it is
// out of scope for the first.
TEST(XMPDocumentApplying, ReusesThePrefixThePacketGivesTheXmpNamespace)
{
    // Adobe's XMP Toolkit (exiv2) refuses one namespace under two prefixes: a packet
    // that says xap elsewhere gets xap:Rating, declared where it is needed.
    const std::string packet =
        "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
        "<rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\" dc:format=\"image/jpeg\"/>"
        "<rdf:Description rdf:about=\"\" xmlns:xap=\"http://ns.adobe.com/xap/1.0/\" xap:CreatorTool=\"t\"/>"
        "</rdf:RDF></x:xmpmeta>";
    auto patched = applyPatch(packet, XMPPatch{3, QStringLiteral("Red")});
    ASSERT_TRUE(patched.ok()) << messageOf(patched.error()).toStdString();
    EXPECT_FALSE(patched->contains("xmlns:xmp="));
    // One declaration was there already; the other is added to the first description.
    EXPECT_EQ(occurrences(*patched, "xmlns:xap=\"http://ns.adobe.com/xap/1.0/\""), 2);
    // New attributes follow the existing ones, rating before label.
    EXPECT_TRUE(patched->contains("dc:format=\"image/jpeg\" xap:Rating=\"3\" xap:Label=\"Red\""));
    EXPECT_EQ(valuesOf(*patched), std::make_pair(3, QStringLiteral("Red")));
}

TEST(XMPDocumentConstruction, ParsesValuesBeyondLibxmlsDefaultLimit)
{
    // libxml2 refuses text nodes over 10,000,000 bytes unless told otherwise (XML_PARSE_HUGE);
    // a sidecar may hold 16 MiB.
    const std::string big(10'500'000, 'a');
    // The value has 10,500,000 bytes: over the parser's default limit and under 16 MiB
    // (16,777,216), so a refusal could not be put down to the size of the file.
    auto patched = applyPatch(xmpPacket("", "<dc:description xmlns:dc=\"http://purl.org/dc/elements/1.1/\">" + big
                                                + "</dc:description>"),
                              XMPPatch{2, std::nullopt});
    ASSERT_TRUE(patched.ok()) << messageOf(patched.error()).toStdString();
    // The result must be longer than the value alone, which rules out a truncated text.
    EXPECT_GT(patched->size(), static_cast<qsizetype>(big.size()));
}

TEST(XMPDocumentConstruction, RefusesDeepNestingInsteadOfOverflowingTheStack)
{
    // Deep nesting fits easily in 16 MiB; it must be refused, not overflow the stack.
    auto nested = [](size_t depth) {
        // Each level adds 7 bytes, 3 to open and 4 to close, so 200,000 levels take about 1.4 MB.
        std::string open, close;
        for (size_t i = 0; i < depth; ++i) {
            open += "<a>";
            close += "</a>";
        }
        return xmpPacket("", open + close);
    };
    for (size_t depth : {size_t(300), size_t(200000)}) {
        auto document = XMPDocument::create(bytesOf(nested(depth)));
        ASSERT_FALSE(document.ok()) << depth;
        // The packet is well formed, so the refusal must speak of its structure and not of broken
        // XML.
        EXPECT_EQ(messageOf(document.error()), QStringLiteral("Estructura XMP no compatible"));
    }
    // Forty levels must still be accepted: the limit lies between that and 300, leaving room for
    // ordinary nested metadata.
    EXPECT_TRUE(XMPDocument::create(bytesOf(nested(40))).ok());
}
