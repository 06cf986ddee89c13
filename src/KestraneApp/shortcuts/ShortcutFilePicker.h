// ShortcutFilePicker: how the shortcut store asks the user for the file to
// import from or export to. The store calls it and returns at once; the picker
// later calls `done` on the main thread with the chosen path, or with an empty
// path when the user cancels. Tests give the store a fake that answers at will,
// so no dialog ever opens in a test.
//
// DialogShortcutFilePicker is the real one: a free-standing, non-blocking
// QFileDialog (a window of its own, not an in-window popup, so no catcher sees
// the keys typed into it) limited to JSON files. It needs a QApplication.
// Main thread only; a picker may be destroyed while a dialog is open (the
// dialog then closes and nothing is called).
#pragma once

#include <QList>
#include <QPointer>
#include <QString>

#include <functional>

class QFileDialog;

namespace kestrane {

class ShortcutFilePicker {
public:
    using Done = std::function<void(const QString& path)>;

    virtual ~ShortcutFilePicker() = default;

    // An existing file to read.
    virtual void chooseFileToImport(Done done) = 0;
    // A file to write, `suggestedName` in the name field; the picker asks
    // before an existing file is replaced.
    virtual void chooseFileToExport(const QString& suggestedName, Done done) = 0;
};

class DialogShortcutFilePicker final : public ShortcutFilePicker {
public:
    DialogShortcutFilePicker() = default;
    ~DialogShortcutFilePicker() override;

    void chooseFileToImport(Done done) override;
    void chooseFileToExport(const QString& suggestedName, Done done) override;

private:
    void show(QFileDialog* dialog, Done done);

    QList<QPointer<QFileDialog>> m_dialogs;
};

} // namespace kestrane
