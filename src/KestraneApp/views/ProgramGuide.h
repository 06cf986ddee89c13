// ProgramGuide: the guide that the header's banner opens, the README.md shipped with the program.
// The build copies it beside every program that shows the windows; an installed program finds it
// under <prefix>/share/doc/kestrane/. The banner never links to an address that may not exist: it
// opens this file only when it is there, and is shown without a link otherwise.
//
// Main thread only. The file is looked for once, when the singleton is made; the singleton holds
// nothing else.
#pragma once

#include <QObject>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

namespace kestrane::app {

// The first of <programFolder>/README.md and <programFolder>/../share/doc/kestrane/README.md that
// is a readable regular file (a link to one counts), as a clean absolute path; empty when neither is.
QString shippedGuidePath(const QString& programFolder);

class ProgramGuide final : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    // The guide as a file URL; empty when the program was shipped without it.
    Q_PROPERTY(QUrl address READ address CONSTANT)

public:
    explicit ProgramGuide(QObject* parent = nullptr);

    QUrl address() const { return m_address; }

private:
    QUrl m_address;
};

} // namespace kestrane::app
