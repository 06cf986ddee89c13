/*
 * Builds input triggers and plays a file dialog in two halves: a request stores its callback in
 * state shared with the test, and a later answer runs it.
 */
#include "ShortcutTestSupport.h"

#include "shortcuts/InputTrigger.h"

namespace kestrane::testing {

InputTrigger keyTrigger(std::uint16_t code, std::uint64_t modifiers, QString display)
{
    return InputTrigger{InputTrigger::Kind::key, code, modifiers, std::move(display)};
}

InputTrigger mouseTrigger(std::uint16_t button, std::uint64_t modifiers)
{
    // Buttons count from zero but are shown from one, so button 2 reads "Ratón 3".
    return InputTrigger{InputTrigger::Kind::mouse, button, modifiers,
                        modifierSymbols(modifiers) + QStringLiteral("Ratón ") + QString::number(button + 1)};
}

void ShortcutFakePicker::chooseFileToImport(Done done)
{
    ++m_state->importRequests;
    m_state->pending = std::move(done);
}

void ShortcutFakePicker::chooseFileToExport(const QString& suggestedName, Done done)
{
    ++m_state->exportRequests;
    m_state->suggestedName = suggestedName;
    m_state->pending = std::move(done);
}

bool answer(ShortcutFakePicker::State& state, const QString& path)
{
    if (!state.pending)
        return false;
    // The slot is emptied before the call, so a callback that makes a new request does not have it
    // wiped afterwards.
    auto done = std::move(state.pending);
    state.pending = nullptr;
    done(path);
    return true;
}

} // namespace kestrane::testing
