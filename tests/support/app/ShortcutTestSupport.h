#pragma once
// Helpers of the shortcut tests: triggers in one line, and a file picker that
// answers when the test says so.
#include "shortcuts/ShortcutFilePicker.h"
#include "shortcuts/InputTrigger.h"

#include <QString>

#include <cstdint>
#include <memory>

namespace kestrane::testing {

InputTrigger keyTrigger(std::uint16_t code, std::uint64_t modifiers = 0, QString display = {});
InputTrigger mouseTrigger(std::uint16_t button, std::uint64_t modifiers = 0);

// Records what the store asked for; answer() runs the pending callback as the
// dialog would when it closes (an empty path = cancelled).
class ShortcutFakePicker final : public ShortcutFilePicker {
public:
    struct State {
        int importRequests = 0;
        int exportRequests = 0;
        QString suggestedName;
        Done pending;
    };

    explicit ShortcutFakePicker(std::shared_ptr<State> state) : m_state(std::move(state)) {}

    void chooseFileToImport(Done done) override;
    void chooseFileToExport(const QString& suggestedName, Done done) override;

private:
    std::shared_ptr<State> m_state;
};

// Runs and clears the pending callback; false when none was pending.
bool answer(ShortcutFakePicker::State& state, const QString& path);

} // namespace kestrane::testing
