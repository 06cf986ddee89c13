// ActionID: the closed list of the 28 things a user can do from the keyboard
// or an extra mouse button, with their Spanish titles.
//
// The raw value of each action is its own name ("rating3", "labelRed"); it is
// the stored form in shortcut profiles and a contract with the library model,
// which reads the star count and the colour label out of it. Plain values.
#pragma once

#include <QString>

#include <array>
#include <optional>

namespace kestrane {

enum class ActionID {
    next,
    previous,
    openFolder,
    reload,
    save,
    sheet,
    preview,
    selectAll,
    copy,
    move,
    clearMarks,
    rating0,
    rating1,
    rating2,
    rating3,
    rating4,
    rating5,
    labelNone,
    labelRed,
    labelYellow,
    labelGreen,
    labelBlue,
    labelPurple,
    focus,
    fit,
    actual,
    zoomIn,
    zoomOut,
};

// Declaration order, which is also the row order of the shortcut settings.
inline constexpr std::array<ActionID, 28> allActionIDs = {
    ActionID::next,       ActionID::previous,    ActionID::openFolder, ActionID::reload,    ActionID::save,
    ActionID::sheet,      ActionID::preview,     ActionID::selectAll,  ActionID::copy,      ActionID::move,
    ActionID::clearMarks, ActionID::rating0,     ActionID::rating1,    ActionID::rating2,   ActionID::rating3,
    ActionID::rating4,    ActionID::rating5,     ActionID::labelNone,  ActionID::labelRed,  ActionID::labelYellow,
    ActionID::labelGreen, ActionID::labelBlue,   ActionID::labelPurple, ActionID::focus,    ActionID::fit,
    ActionID::actual,     ActionID::zoomIn,      ActionID::zoomOut};

QString rawValue(ActionID action);
// Exact, case-sensitive: "Rating3" gives nothing.
std::optional<ActionID> actionIDFromRawValue(const QString& raw);
// The Spanish title shown in the settings and quoted in the profile's messages.
QString title(ActionID action);

} // namespace kestrane
