/*
 * Builds a file dialog for import or export, shows it without waiting, and passes the outcome to
 * the caller's callback when the dialog finishes.
 */
#include "shortcuts/ShortcutFilePicker.h"

#include "shell/DialogOwner.h"

#include <QFileDialog>

namespace kestrane {

namespace {

const QString jsonFilter = QStringLiteral("JSON (*.json)");

} // namespace

DialogShortcutFilePicker::~DialogShortcutFilePicker()
{
    for (const QPointer<QFileDialog>& dialog : std::as_const(m_dialogs)) {
        // Null once a closed dialog has deleted itself.
        if (dialog) {
            // Cut before deleting, so that nothing emitted during destruction can reach `done`.
            dialog->disconnect();
            delete dialog.data();
        }
    }
}

void DialogShortcutFilePicker::chooseFileToImport(Done done)
{
    auto* dialog = new QFileDialog(nullptr, QStringLiteral("Importar atajos"));
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setNameFilter(jsonFilter);
    show(dialog, std::move(done));
}

void DialogShortcutFilePicker::chooseFileToExport(const QString& suggestedName, Done done)
{
    auto* dialog = new QFileDialog(nullptr, QStringLiteral("Exportar atajos"));
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setNameFilter(jsonFilter);
    // A typed name without a suffix gets one: "atajos" becomes "atajos.json".
    dialog->setDefaultSuffix(QStringLiteral("json"));
    dialog->selectFile(suggestedName);
    show(dialog, std::move(done));
}

void DialogShortcutFilePicker::show(QFileDialog* dialog, Done done)
{
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // Closed dialogs leave null pointers behind; they are dropped here so the list does not grow
    // with each use.
    m_dialogs.removeAll(QPointer<QFileDialog>());
    m_dialogs.append(dialog);
    QObject::connect(dialog, &QDialog::finished, dialog, [dialog, done = std::move(done)](int result) {
        const QStringList files = dialog->selectedFiles();
        // The result is checked first, since a cancelled dialog may still report a highlighted
        // file.
        done(result == QDialog::Accepted && !files.isEmpty() ? files.first() : QString());
    });
    // Not exec(): the windows stay responsive and the caller returns at once.
    app::showOwnedDialog(*dialog, Qt::NonModal);
}

} // namespace kestrane
