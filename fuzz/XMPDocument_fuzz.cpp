// Any bytes into the packet model: construction, values and applying a patch
// must never crash, hang, leak or reach outside; a patched packet must pass the
// model's own checks again when it is read back.
#include "FuzzSeeds.h"
#include "sidecars/XMPDocument.h"
#include "XmpFixtures.h"

#include <cstdlib>

using namespace kestrane;

void kestraneWriteSeeds(const std::filesystem::path& folder)
{
    // The first byte chooses the patch; the rest is the packet.
    fuzz::writeSeed(folder, "template", "\x07" + XMPDocument::empty().toStdString());
    for (const auto& fixture : testing::xmpFixtures())
        fuzz::writeSeed(folder, fixture.name, "\x2B" + fixture.bytes);
    fuzz::writeSeed(folder, "element-form",
                    "\x13" + testing::xmpPacket("", "<xmp:Rating> 3 </xmp:Rating><xmp:Label>R&amp;D</xmp:Label>"));
    fuzz::writeSeed(folder, "entity", "\x01<!DOCTYPE a [<!ENTITY e SYSTEM \"file:///etc/passwd\">]><a>&e;</a>");
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const uint8_t choice = data[0];
    const QByteArray bytes(reinterpret_cast<const char*>(data + 1), static_cast<qsizetype>(size - 1));

    auto document = XMPDocument::create(bytes);
    if (!document.ok())
        return 0;
    (void)document->values();
    (void)document->semantic({"Rating"});

    static const QString labels[] = {QString(), QStringLiteral("Red"), QStringLiteral("R&D <x> \"q\""),
                                     QStringLiteral("Ñandú")};
    XMPPatch patch;
    if (choice & 1)
        patch.rating = static_cast<int>((choice >> 1) % 7) - 1; // -1...5
    if (choice & 0x10)
        patch.label = labels[(choice >> 5) % 4];
    auto result = document->applying(patch);
    if (!result.ok())
        return 0;

    // What applying returned must read back as what was asked, and patch again alike.
    auto reread = XMPDocument::create(*result);
    if (!reread.ok())
        std::abort();
    auto values = reread->values();
    if (!values.ok() || (patch.rating && values->first != *patch.rating)
        || (patch.label && values->second != *patch.label))
        std::abort();
    if (!reread->applying(patch).ok())
        std::abort();
    return 0;
}
