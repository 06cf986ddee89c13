// SessionLabel and SessionMark: the culling mark a photo gets while culling.
// Plain values, safe to hand between threads.
#pragma once

#include <QString>

#include <array>
#include <optional>

namespace kestrane {

enum class SessionLabel { none, red, yellow, green, blue, purple };

// In the order of every list of labels in the user interface.
inline constexpr std::array<SessionLabel, 6> allSessionLabels = {
    SessionLabel::none, SessionLabel::red, SessionLabel::yellow,
    SessionLabel::green, SessionLabel::blue, SessionLabel::purple};

QString rawValue(SessionLabel label);
// Exact, case-sensitive: "Red" gives nothing.
std::optional<SessionLabel> sessionLabelFromRawValue(const QString& raw);

struct SessionMark {
    int rating = 0;
    SessionLabel label = SessionLabel::none;

    bool operator==(const SessionMark&) const = default;
};

} // namespace kestrane
