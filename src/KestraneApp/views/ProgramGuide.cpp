/*
 * Finds the guide file near the program's folder and keeps its address as a file URL.
 */
#include "views/ProgramGuide.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace kestrane::app {

QString shippedGuidePath(const QString& programFolder)
{
    // An empty path would make QDir use the current working directory.
    if (programFolder.isEmpty())
        return {};
    const QDir folder(programFolder);
    for (const QString& candidate : {QStringLiteral("README.md"), QStringLiteral("../share/doc/kestrane/README.md")}) {
        // From /usr/bin the second candidate passes through "..", and cleanPath shortens it to
        // /usr/share/doc/kestrane/README.md.
        const QFileInfo file(folder.absoluteFilePath(candidate));
        if (file.isFile() && file.isReadable())
            return QDir::cleanPath(file.absoluteFilePath());
    }
    return {};
}

ProgramGuide::ProgramGuide(QObject* parent) : QObject(parent)
{
    const QString path = shippedGuidePath(QCoreApplication::applicationDirPath());
    if (!path.isEmpty())
        m_address = QUrl::fromLocalFile(path);
}

} // namespace kestrane::app
