/*
 * Supplies XMP text for tests: a minimal packet built around the caller's attributes and children,
 * and a fixed set of seven packets shaped like the output of different programs. Each fixture
 * pairs its text with the rating and label it carries in the XMP basic namespace, and with
 * fragments that occur in it unchanged. That lets a test check both what is read from a packet and
 * what survives when it is edited. Two helpers, for line ends and for padding, shape the fixture
 * texts while the set is being built.
 */
#include "XmpFixtures.h"

namespace kestrane::testing {
namespace {

// Turns each line feed into a carriage return and line feed, so fixtures can be written with plain
// \n in the source. The input must not contain CRLF already: an existing "\r\n" would come out as
// "\r\r\n".
std::string crlf(const std::string& text)
{
    std::string out;
    for (char c : text) {
        // The carriage return goes in ahead of the line feed, which the common append below then
        // adds. "a\nb" therefore grows from three characters to four.
        if (c == '\n')
            out += '\r';
        out += c;
    }
    return out;
}

// Produces the white space that XMP writers leave before the closing xpacket instruction, so that
// a packet can grow in place without moving the data behind it. The fixtures that use it put it
// after the closing x:xmpmeta tag, outside the XML root element, where white space is allowed.
std::string padding()
{
    std::string pad;
    // Each line is 99 spaces and a line feed, 100 bytes, so the whole padding is 2000 bytes. It
    // keeps that size because neither of the fixtures that use it passes through crlf().
    for (int line = 0; line < 20; ++line)
        pad += std::string(99, ' ') + '\n';
    return pad;
}

} // namespace

// Wraps the arguments in one rdf:Description without escaping or checking them, so both must
// already be well-formed XML fragments. The prefixes x, rdf and xmp are in scope; any other prefix
// has to be declared in the attributes or in the children themselves. The result has no XML
// declaration and no xpacket wrapper, and it uses plain line feeds.
std::string xmpPacket(const std::string& descriptionAttributes, const std::string& descriptionChildren)
{
    // The description's start tag is left open after a trailing space, so attributes can be joined
    // on directly. Adjacent literals are merged before the + applies, so the attributes land
    // behind all of this text and not inside it.
    std::string start = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n"
                        " <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
                        "  <rdf:Description rdf:about=\"\" xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" "
        + descriptionAttributes;
    const std::string end = "  </rdf:Description>\n </rdf:RDF>\n</x:xmpmeta>\n";
    // The ">" that closes the start tag is added here, so descriptionAttributes must not bring its
    // own. Passing xmp:Rating="3" with no children gives a description with that single attribute
    // and a blank line as its content. A child such as <xmp:Label>Red</xmp:Label> ends up on a
    // line of its own.
    return start + ">\n" + descriptionChildren + "\n" + end;
}

// Returns the same set on each call. The order is fixed, and each entry starts with a short name
// that can identify it in a failure message.
const std::vector<XmpFixture>& xmpFixtures()
{
    // The lambda runs once, on the first call, and the language makes that initialisation
    // thread-safe. The vector then lives until the program ends, so callers may keep references to
    // it or to its elements.
    static const std::vector<XmpFixture> fixtures = [] {
        // Each entry lists a name, the packet text, the expected rating, the expected label and
        // the fragments. The rating counts only in the XMP basic namespace, whatever its prefix:
        // the packet with bopt:rating="3" expects 0, and the one that also has a 25 in another
        // namespace expects 2. A rating may be an attribute or an element, and in one packet the
        // element's 4 is surrounded by line breaks and spaces. Packets without a rating expect 0,
        // while -1 is a real value and must stay distinct from it.
        std::vector<XmpFixture> all;

        // Lightroom: xpacket wrapper with trailing padding, x:xmptk, many namespaces on one
        // description, attribute-form fields, tab indentation, rdf:Alt and rdf:Seq children.
        all.push_back({"lightroom",
                       "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
                       "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\" x:xmptk=\"Adobe XMP Core 5.6-c140 79.160451\">\n"
                       "\t<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
                       "\t\t<rdf:Description rdf:about=\"\" xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" "
                       "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
                       "xmlns:crs=\"http://ns.adobe.com/camera-raw-settings/1.0/\" "
                       "xmlns:xmpMM=\"http://ns.adobe.com/xap/1.0/mm/\" "
                       "xmlns:stEvt=\"http://ns.adobe.com/xap/1.0/sType/ResourceEvent#\" "
                       "xmp:CreatorTool=\"Adobe Photoshop Lightroom 6.1 (Windows)\" xmp:Rating=\"3\" "
                       "xmp:Label=\"Red\" crs:Exposure2012=\"+0.50\" crs:RawFileName=\"DSC_0001.NEF\">\n"
                       "\t\t\t<dc:title>\n\t\t\t\t<rdf:Alt>\n"
                       "\t\t\t\t\t<rdf:li xml:lang=\"x-default\">Atardecer en Málaga &amp; más</rdf:li>\n"
                       "\t\t\t\t</rdf:Alt>\n\t\t\t</dc:title>\n"
                       "\t\t\t<xmpMM:History>\n\t\t\t\t<rdf:Seq>\n"
                       "\t\t\t\t\t<rdf:li stEvt:action=\"derived\" stEvt:parameters=\"converted from image/x-nikon-nef\"/>\n"
                       "\t\t\t\t</rdf:Seq>\n\t\t\t</xmpMM:History>\n"
                       "\t\t</rdf:Description>\n\t</rdf:RDF>\n</x:xmpmeta>\n"
                           + padding() + "<?xpacket end=\"w\"?>",
                       3,
                       "Red",
                       {"Adobe Photoshop Lightroom 6.1 (Windows)", "+0.50", "Atardecer en Málaga &amp; más",
                        "converted from image/x-nikon-nef", "<?xpacket end=\"w\"?>"}});

        // darktable (written through Exiv2): XML declaration, a rejected rating of -1,
        // multi-line attribute lists, rdf:Bag, an empty rdf:Seq, character references.
        all.push_back({"darktable",
                       "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                       "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\" x:xmptk=\"XMP Core 4.4.0-Exiv2\">\n"
                       " <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
                       "  <rdf:Description rdf:about=\"\"\n"
                       "    xmlns:exif=\"http://ns.adobe.com/exif/1.0/\"\n"
                       "    xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\"\n"
                       "    xmlns:dc=\"http://purl.org/dc/elements/1.1/\"\n"
                       "    xmlns:darktable=\"http://darktable.sf.net/\"\n"
                       "   exif:DateTimeOriginal=\"2007:09:11 13:53:33\"\n"
                       "   xmp:Rating=\"-1\"\n"
                       "   darktable:xmp_version=\"4\"\n"
                       "   darktable:history_end=\"9\">\n"
                       "   <dc:rights>\n    <rdf:Alt>\n"
                       "     <rdf:li xml:lang=\"x-default\">Creative Commons &#xA;Paternité</rdf:li>\n"
                       "    </rdf:Alt>\n   </dc:rights>\n"
                       "   <dc:publisher>\n    <rdf:Bag>\n     <rdf:li>pascal@obry.net</rdf:li>\n"
                       "    </rdf:Bag>\n   </dc:publisher>\n"
                       "   <darktable:masks_history>\n    <rdf:Seq/>\n   </darktable:masks_history>\n"
                       "  </rdf:Description>\n </rdf:RDF>\n</x:xmpmeta>\n",
                       -1,
                       "",
                       {"2007:09:11 13:53:33", "pascal@obry.net", "darktable:xmp_version=\"4\""}});

        // digiKam: CRLF line ends, xpacket with BOM, tag hierarchy in rdf:Seq/rdf:Bag,
        // MicrosoftPhoto rating next to ours.
        all.push_back({"digikam",
                       crlf("<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
                            "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\" x:xmptk=\"XMP Core 4.4.0-Exiv2\">\n"
                            " <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
                            "  <rdf:Description rdf:about=\"\"\n"
                            "    xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\"\n"
                            "    xmlns:digiKam=\"http://www.digikam.org/ns/1.0/\"\n"
                            "    xmlns:MicrosoftPhoto=\"http://ns.microsoft.com/photo/1.0/\"\n"
                            "    xmlns:lr=\"http://ns.adobe.com/lightroom/1.0/\"\n"
                            "   xmp:Rating=\"2\"\n"
                            "   MicrosoftPhoto:Rating=\"25\">\n"
                            "   <digiKam:TagsList>\n    <rdf:Seq>\n     <rdf:li>Lugares/España</rdf:li>\n"
                            "    </rdf:Seq>\n   </digiKam:TagsList>\n"
                            "   <lr:hierarchicalSubject>\n    <rdf:Bag>\n     <rdf:li>Lugares|España</rdf:li>\n"
                            "    </rdf:Bag>\n   </lr:hierarchicalSubject>\n"
                            "  </rdf:Description>\n </rdf:RDF>\n</x:xmpmeta>\n"
                            "<?xpacket end=\"w\"?>"),
                       2,
                       "",
                       {"Lugares/España", "Lugares|España", "MicrosoftPhoto:Rating=\"25\""}});

        // ExifTool: element-form fields, the XMP basic namespace declared on the description.
        all.push_back({"exiftool",
                       "<?xpacket begin='\xEF\xBB\xBF' id='W5M0MpCehiHzreSzNTczkc9d'?>\n"
                       "<x:xmpmeta xmlns:x='adobe:ns:meta/' x:xmptk='Image::ExifTool 12.57'>\n"
                       "<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>\n\n"
                       " <rdf:Description rdf:about=''\n  xmlns:xmp='http://ns.adobe.com/xap/1.0/'>\n"
                       "  <xmp:Label>Blue</xmp:Label>\n"
                       "  <xmp:Rating>\n   4\n  </xmp:Rating>\n"
                       " </rdf:Description>\n\n"
                       " <rdf:Description rdf:about=''\n  xmlns:tiff='http://ns.adobe.com/tiff/1.0/'>\n"
                       "  <tiff:Make>NIKON CORPORATION</tiff:Make>\n"
                       " </rdf:Description>\n</rdf:RDF>\n</x:xmpmeta>\n"
                           + padding() + "<?xpacket end='w'?>",
                       4,
                       "Blue",
                       {"Image::ExifTool 12.57", "NIKON CORPORATION"}});

        // jPhotoTagger (Adobe XMP Core 4.1): no wrapper PI, the XMP basic namespace under
        // the prefix xap, one description per schema, CRLF, no rating yet.
        all.push_back({"jphototagger",
                       crlf("<x:xmpmeta xmlns:x=\"adobe:ns:meta/\" x:xmptk=\"Adobe XMP Core 4.1.1\">\n"
                            "  <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
                            "    <rdf:Description rdf:about=\"\"\n"
                            "        xmlns:xap=\"http://ns.adobe.com/xap/1.0/\">\n"
                            "      <xap:CreateDate>2006-05-24T15:06:26</xap:CreateDate>\n"
                            "    </rdf:Description>\n"
                            "    <rdf:Description rdf:about=\"\"\n"
                            "        xmlns:dc=\"http://purl.org/dc/elements/1.1/\">\n"
                            "      <dc:subject>\n        <rdf:Bag>\n          <rdf:li>Urlaub</rdf:li>\n"
                            "          <rdf:li>Orte</rdf:li>\n        </rdf:Bag>\n      </dc:subject>\n"
                            "    </rdf:Description>\n"
                            "  </rdf:RDF>\n</x:xmpmeta>\n"),
                       0,
                       "",
                       {"2006-05-24T15:06:26", "<rdf:li>Urlaub</rdf:li>", "<rdf:li>Orte</rdf:li>"}});

        // Photoshop CS2: the XMP basic namespace under the prefix xap, declared only on a later
        // description; a description about another resource; a comment and a CDATA section.
        all.push_back({"photoshop",
                       "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
                       "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\" x:xmptk=\"3.1.1-111\">\n"
                       "<!-- written by Photoshop -->\n"
                       "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
                       "<rdf:Description rdf:about=\"\" xmlns:photoshop=\"http://ns.adobe.com/photoshop/1.0/\" "
                       "photoshop:ColorMode=\"3\">\n"
                       "<photoshop:Instructions><![CDATA[a < b & c]]></photoshop:Instructions>\n"
                       "</rdf:Description>\n"
                       "<rdf:Description rdf:about=\"\" xmlns:xap=\"http://ns.adobe.com/xap/1.0/\" "
                       "xap:CreatorTool=\"Adobe Photoshop CS2 Macintosh\"/>\n"
                       "<rdf:Description rdf:about=\"uuid:9A3B7F62-3F2A-11DA-B6F0-000A95C7C1C8\" "
                       "xmlns:xapMM=\"http://ns.adobe.com/xap/1.0/mm/\" "
                       "xapMM:DocumentID=\"adobe:docid:photoshop:9a3b7f60\"/>\n"
                       "</rdf:RDF>\n</x:xmpmeta>\n<?xpacket end=\"r\"?>",
                       0,
                       "",
                       {"<!-- written by Photoshop -->", "Adobe Photoshop CS2 Macintosh", "<![CDATA[a < b & c]]>",
                        "adobe:docid:photoshop:9a3b7f60"}});

        // Bibble/old darktable: no wrapper at all, rdf:RDF as the root element.
        all.push_back({"bibble",
                       "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
                       "  <rdf:Description rdf:about=\"\" xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\"\n"
                       "      xmlns:bopt=\"http://www.bibblelabs.com/BibbleOpt/5.0/\" bopt:rating=\"3\">\n"
                       "    <xmp:Label>Yellow</xmp:Label>\n"
                       "  </rdf:Description>\n</rdf:RDF>\n",
                       0,
                       "Yellow",
                       {"bopt:rating=\"3\""}});
        // When adding an entry, copy its fragments exactly as they stand in the packet, with
        // entities such as &amp; left undecoded, because they are raw text and not parsed values.
        // Keep line breaks out of them: crlf() changes the packet but not the fragments, so a
        // fragment spanning two lines would no longer match. The byte order mark is spelled as hex
        // escapes, and each one must be followed by a character that is not a hex digit, as the
        // closing quote is here, or the escape would swallow it.
        return all;
    }();
    // The set is const and shared by all callers, so a test that wants to alter a packet has to
    // work on its own copy of the text.
    return fixtures;
}

} // namespace kestrane::testing
