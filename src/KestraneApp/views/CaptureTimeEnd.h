// CaptureTimeEnd: one end ("Desde" or "Hasta") of the model's capture-time window, as the
// capture-time editor reads and writes it: the UTC calendar fields of `timeFrom` or `timeTo`, and
// the one write that composes new fields into an instant keeping its seconds. An impossible date
// is refused: nothing is written and `set` returns false.
//
// Main thread only (it reads and writes the LibraryModel). Without a library it shows the fields
// of 1970-01-01 00:00 and refuses every write.
#pragma once

#include "library/LibraryModel.h"
#include "views/CaptureTimeFields.h"

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

namespace kestrane::app {

class CaptureTimeEnd : public QObject {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(kestrane::app::LibraryModel* library READ library WRITE setLibrary NOTIFY libraryChanged)
    // false: the start of the window (`timeFrom`); true: its end (`timeTo`).
    Q_PROPERTY(bool upper READ upper WRITE setUpper NOTIFY upperChanged)
    Q_PROPERTY(int day READ day NOTIFY valueChanged)
    Q_PROPERTY(int month READ month NOTIFY valueChanged)
    Q_PROPERTY(int year READ year NOTIFY valueChanged)
    Q_PROPERTY(int hour READ hour NOTIFY valueChanged)
    Q_PROPERTY(int minute READ minute NOTIFY valueChanged)
    // The window is inverted: `timeFrom` is strictly later than `timeTo`.
    Q_PROPERTY(bool reversed READ reversed NOTIFY valueChanged)

public:
    explicit CaptureTimeEnd(QObject* parent = nullptr);

    LibraryModel* library() const { return m_library; }
    void setLibrary(LibraryModel* library);
    bool upper() const { return m_upper; }
    void setUpper(bool upper);

    int day() const { return fields().day; }
    int month() const { return fields().month; }
    int year() const { return fields().year; }
    int hour() const { return fields().hour; }
    int minute() const { return fields().minute; }
    bool reversed() const;

    // Writes the instant with these UTC fields and the current seconds; false (nothing written)
    // for an impossible date or time.
    Q_INVOKABLE bool set(int day, int month, int year, int hour, int minute);

signals:
    void libraryChanged();
    void upperChanged();
    void valueChanged();

private:
    double current() const;
    CaptureTimeFields fields() const;

    QPointer<LibraryModel> m_library;
    bool m_upper = false;
    QMetaObject::Connection m_fromConnection;
    QMetaObject::Connection m_toConnection;
};

} // namespace kestrane::app
