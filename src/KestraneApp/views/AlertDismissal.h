// AlertDismissal: the closing half of the in-window alerts. A dialog empties the model property
// that presented it only while that property still holds the value the dialog was opened for:
// Qt emits accepted/rejected before closed, and a button's operation (resolveConflict) may have
// replaced the value meanwhile, which then belongs to the next presentation.
//
// Main thread only; a singleton without state. A null library is ignored.
#pragma once

#include "library/LibraryModel.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace kestrane::app {

class AlertDismissal final : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;
    // Empties `folderError` if it still holds `shownText`.
    Q_INVOKABLE void dismissFolderError(kestrane::app::LibraryModel* library, const QString& shownText) const;
    // Empties `conflictURL` if it still names `shownPath`.
    Q_INVOKABLE void dismissConflict(kestrane::app::LibraryModel* library, const QString& shownPath) const;
};

} // namespace kestrane::app
