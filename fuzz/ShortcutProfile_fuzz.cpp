// Any bytes given to the shortcut profile decoder give a profile or a refusal,
// never a crash, a hang or a leak; whatever is read writes back to the same
// profile, and the stored-document path never yields a profile it would refuse.
#include "FuzzSeeds.h"
#include "shortcuts/ShortcutProfile.h"

#include <cstdlib>

using namespace kestrane;

namespace {

// Every input takes three independent routes: the plain decoder, the stored-document decoder and
// the single-trigger decoder. A refusal ends only its own route. A profile accepted by the first
// is encoded, decoded again and compared here position by position, so a changed order counts as a
// difference. A broken promise is reported by aborting.
bool sameBindings(const ShortcutProfile& a, const ShortcutProfile& b)
{
    // Equal sizes are settled first, which keeps the loop's index inside both lists.
    if (a.version != b.version || a.bindings.size() != b.bindings.size())
        return false;
    for (std::size_t i = 0; i < a.bindings.size(); ++i) {
        // The display text is compared on its own, so losing it in the round trip is noticed even
        // where trigger equality does not look at it.
        if (a.bindings[i].action != b.bindings[i].action || !(a.bindings[i].trigger == b.bindings[i].trigger)
            || a.bindings[i].trigger.display != b.bindings[i].trigger.display)
            return false;
    }
    return true;
}

} // namespace

void kestraneWriteSeeds(const std::filesystem::path& folder)
{
    using kestrane::fuzz::writeSeed;
    writeSeed(folder, "defaults.json", ShortcutProfile::defaults().toJson().toStdString());
    writeSeed(folder, "defaults-indented.json", ShortcutProfile::defaults().toJson(true).toStdString());
    ShortcutProfile custom = ShortcutProfile::defaults();
    (void)custom.bind({InputTrigger::Kind::mouse, 3, commandModifier, QStringLiteral("⌘Ratón 4")}, ActionID::copy, false);
    (void)custom.bind({InputTrigger::Kind::key, 0x8000 + 107, 0, QStringLiteral("Tecla 107")}, ActionID::move, false);
    writeSeed(folder, "custom.json", custom.toJson().toStdString());
    writeSeed(folder, "empty.json", R"({"version":1,"bindings":[]})");
    // The code 70000 does not fit in 16 bits, where it would be cut to 4464, and the modifiers are
    // negative.
    writeSeed(folder, "narrowing.json",
              R"({"version":1,"bindings":[{"action":"copy","trigger":{"kind":"key","code":70000,"modifiers":-1,"display":"x"}}]})");
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const auto decoded = ShortcutProfile::fromJson(bytes);
    if (decoded.ok()) {
        const auto again = ShortcutProfile::fromJson(decoded->toJson());
        if (!again.ok() || !sameBindings(*again, *decoded))
            std::abort();
        // The answers are discarded; the point is that looking up every accepted trigger survives.
        for (const auto& binding : decoded->bindings)
            (void)decoded->action(binding.trigger);
    }
    const auto stored = ShortcutProfile::fromStoredJson(bytes);
    // A stored profile must validate and hold at least as many bindings as the defaults, so an
    // empty binding list has to be refused or come back filled up.
    if (stored.ok() && (!stored->validated().ok() || stored->bindings.size() < ShortcutProfile::defaults().bindings.size()))
        std::abort();
    (void)inputTriggerFromJson(bytes);
    return 0;
}
