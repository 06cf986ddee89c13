#include "records/NameMatching.h"

#include <QString>
#include <QStringDecoder>

#include <algorithm>

namespace kestrane {

namespace {

constexpr char foldedTag = 'u';
constexpr char bytesTag = 'b';

bool isAscii(std::string_view name)
{
    return std::all_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// The case-folded NFC text of a clean UTF-8 name, or nothing when the name does not decode cleanly.
bool foldInto(std::string_view name, std::string& folded)
{
    if (isAscii(name)) { // the common case, folded without Qt
        folded.assign(name);
        for (char& c : folded)
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
        return true;
    }
    // A leading byte-order mark is part of the name, not a marker to drop.
    QStringDecoder decoder(QStringConverter::Utf8,
                           QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
    const QString text = decoder(QByteArrayView(name.data(), static_cast<qsizetype>(name.size())));
    if (decoder.hasError())
        return false;
    // Canonical caseless form: names copied from another system often come decomposed (NFD).
    folded = text.normalized(QString::NormalizationForm_D)
                 .toCaseFolded()
                 .normalized(QString::NormalizationForm_C)
                 .toStdString();
    return true;
}

} // namespace

NameMatch::NameMatch(std::string_view name) : m_raw(name)
{
    std::string folded;
    if (foldInto(name, folded)) {
        m_key.reserve(folded.size() + 1);
        m_key += foldedTag;
        m_key += folded;
    } else {
        m_key.reserve(name.size() + 1);
        m_key += bytesTag;
        m_key += name;
    }
}

bool NameMatch::extends(const NameMatch& prefix) const
{
    // Folded texts only when both names decode cleanly; bytes otherwise.
    const bool folded = m_key.front() == foldedTag && prefix.m_key.front() == foldedTag;
    const std::string_view own = folded ? std::string_view(m_key).substr(1) : std::string_view(m_raw);
    const std::string_view start = folded ? std::string_view(prefix.m_key).substr(1) : std::string_view(prefix.m_raw);
    return own.size() > start.size() && own.substr(0, start.size()) == start && own[start.size()] == '.';
}

} // namespace kestrane
