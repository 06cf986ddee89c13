// Small XMP packets that mimic the structure each program writes: the xpacket
// wrapper with padding, x:xmptk, several namespaces, rdf:Alt/rdf:Bag/rdf:Seq,
// attribute- and element-form fields, CRLF line ends, no wrapper at all. Each
// fixture carries the rating and label another reader must find in it and a
// few byte fragments of other programs' data that a patch must keep.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace kestrane::testing {

struct XmpFixture {
    std::string name;  // what the packet mimics
    std::string bytes;
    int rating;        // xmp:Rating in it (0 when absent)
    std::string label; // xmp:Label in it ("" when absent)
    // Values of other programs that must survive a patch (as they read back).
    std::vector<std::string> kept;
};

// One packet per program family; all patchable.
const std::vector<XmpFixture>& xmpFixtures();

// A packet with `body` (attributes and children) in one top-level description
// of an x:xmpmeta/rdf:RDF wrapper that declares the XMP basic namespace as xmp.
std::string xmpPacket(const std::string& descriptionAttributes, const std::string& descriptionChildren = {});

} // namespace kestrane::testing
