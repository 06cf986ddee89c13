// The dispatcher: one user action, whichever key, mouse button or button produced it.
#include "library/LibraryModel.h"

#include <algorithm>

namespace kestrane::app {
namespace {

// An action first passes the gate and is then handed to one of the model's own methods. Toggles
// and zoom steps are worked out from the model's state at that moment, so repeating an action
// builds on the previous result. Ratings and labels share one branch, which reads the value out of
// the action's name. A zoom of 0 stands for fit, not for a scale, and both zoom steps treat it
// apart.
constexpr double zoomStep = 1.5;
constexpr double smallestZoom = 0.1;
constexpr double largestZoom = 4.0;

// The star count or the colour label an action's raw value names ("rating3", "labelRed").
struct MarkAction {
    // At most one of the two is set; an unrecognised name leaves both empty, and run then does
    // nothing.
    std::optional<int> rating;
    std::optional<SessionLabel> label;
};

// Tries the name as a number once "rating" is removed: "rating3" gives 3. "labelRed" is no number,
// so it is read again without "label" and lowercased to "red" for the label lookup.
MarkAction markOfAction(ActionID action)
{
    QString rest = rawValue(action);
    rest.remove(QStringLiteral("rating"));
    bool isNumber = false;
    const int rating = rest.toInt(&isNumber, 10);
    if (isNumber)
        return {rating, std::nullopt};
    rest = rawValue(action);
    rest.remove(QStringLiteral("label"));
    return {std::nullopt, sessionLabelFromRawValue(rest.toLower())};
}

} // namespace

void LibraryModel::run(ActionID action)
{
    // With the gate closed, even save is dropped; opening and reloading stay available.
    if (gateClosed() && action != ActionID::openFolder && action != ActionID::reload)
        return;
    switch (action) {
    case ActionID::next:
        move(+1);
        return;
    case ActionID::previous:
        move(-1);
        return;
    case ActionID::openFolder:
        chooseFolder();
        return;
    case ActionID::reload:
        reload();
        return;
    case ActionID::save:
        savePending();
        return;
    case ActionID::sheet:
        setShowSheet(!m_showSheet);
        return;
    case ActionID::preview:
        // A counter, not a flag, so a repeated request still changes the value.
        setPreviewRequest(m_previewRequest + 1);
        return;
    case ActionID::selectAll:
        selectAll();
        return;
    case ActionID::copy:
        chooseTransfer(TransferKind::copy);
        return;
    case ActionID::move:
        chooseTransfer(TransferKind::move);
        return;
    case ActionID::clearMarks:
        clearSelectedMarks();
        return;
    case ActionID::rating0:
    case ActionID::rating1:
    case ActionID::rating2:
    case ActionID::rating3:
    case ActionID::rating4:
    case ActionID::rating5:
    case ActionID::labelNone:
    case ActionID::labelRed:
    case ActionID::labelYellow:
    case ActionID::labelGreen:
    case ActionID::labelBlue:
    case ActionID::labelPurple: {
        // Presence is tested, not the number, so rating0 still sets a rating of 0.
        const MarkAction mark = markOfAction(action);
        if (mark.rating)
            setRating(*mark.rating);
        else if (mark.label)
            setLabel(*mark.label);
        return;
    }
    case ActionID::focus:
        setFocusEnabled(!m_focusEnabled);
        return;
    case ActionID::fit:
        setZoom(0);
        return;
    case ActionID::actual:
        setZoom(1);
        return;
    case ActionID::zoomIn:
        // Multiplying fit's 0 would stay at 0, so zooming in from fit starts at 1.0, then goes
        // 1.5, 2.25, 3.375 and stops at 4.0.
        setZoom(std::min(m_zoom == 0 ? 1.0 : m_zoom * zoomStep, largestZoom));
        return;
    case ActionID::zoomOut:
        // From fit the first step is 0.5, then about 0.33, 0.22, 0.15 and finally 0.1. The floor
        // also keeps the zoom from nearing 0, which means fit.
        setZoom(std::max(m_zoom == 0 ? 0.5 : m_zoom / zoomStep, smallestZoom));
        return;
    }
}

} // namespace kestrane::app
