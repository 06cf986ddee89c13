/*
 * Resolves an input event's trigger to an action and runs it on the model, with the returned bool
 * telling the caller whether the event was used up.
 */
#include "shell/WindowShortcuts.h"

#include "shortcuts/ShortcutProfile.h"
#include "shortcuts/ShortcutStore.h"

namespace kestrane::app {

WindowShortcuts::WindowShortcuts(QObject* parent) : QObject(parent) {}

void WindowShortcuts::setLibrary(LibraryModel* library)
{
    m_library = library;
    emit libraryChanged();
}

bool WindowShortcuts::handle(KeyboardInputEvent* event)
{
    return event && handleTrigger(event->trigger());
}

bool WindowShortcuts::handleTrigger(const InputTrigger& trigger)
{
    if (!m_library)
        return false;
    const ShortcutStore* store = m_library->shortcuts();
    // An existing store has the last word: a trigger it leaves unbound does not fall back to the
    // default profile.
    const std::optional<ActionID> action = store ? store->actionFor(trigger) : ShortcutProfile::defaults().action(trigger);
    if (!action)
        return false;
    emit actionRouted(rawValue(*action));
    m_library->run(*action);
    return true;
}

} // namespace kestrane::app
