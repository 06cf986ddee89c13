// When two file names of one folder count as the same name.
//
// Sidecar lookup and transfer planning ask the same question ("is this entry
// the photo's sidecar, or another file of the photo?") and must give the same
// answer, or moving a photo leaves behind the sidecar it reads. Names that
// decode cleanly as UTF-8 compare without regard to letter case or Unicode
// normalization form (café in NFC and in NFD are one name); names that do
// not compare as bytes, since a lossy decode would make every invalid byte the
// same replacement character and join unrelated files.
//
// Pure functions of their arguments: safe on any thread.
#pragma once

#include <string>
#include <string_view>

namespace kestrane {

// A file name prepared for many comparisons.
class NameMatch {
public:
    explicit NameMatch(std::string_view name);

    // Equal keys mean the same name; usable as a hash or map key.
    const std::string& key() const { return m_key; }
    bool sameAs(const NameMatch& other) const { return m_key == other.m_key; }

    // Whether this name is `prefix` followed by "." and more (IMG_7.NEF.xmp for IMG_7.NEF).
    bool extends(const NameMatch& prefix) const;

private:
    std::string m_raw;
    std::string m_key; // a tag byte, then the folded UTF-8 or the raw bytes
};

} // namespace kestrane
