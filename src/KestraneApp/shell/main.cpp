// Program entry: the Spanish, dark Qt application and the one KestraneCullingApp. The raw
// arguments are kept before QApplication removes the options it knows.
#include "shell/CommandLine.h"
#include "shell/KestraneCullingApp.h"

#include <QApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QLocale>
#include <QQuickStyle>
#include <QTranslator>

int main(int argc, char* argv[])
{
    const QStringList arguments = kestrane::app::rawArguments(argc, argv);
    QApplication application(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Kestrane"));
    QApplication::setApplicationName(QStringLiteral("Kestrane Culling"));
    QApplication::setQuitOnLastWindowClosed(false);
    const QLocale spanish(QLocale::Spanish, QLocale::Spain);
    QLocale::setDefault(spanish);
    QTranslator qtTranslator;
    if (qtTranslator.load(spanish, QStringLiteral("qtbase"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(&qtTranslator);
    QQuickStyle::setStyle(QStringLiteral("Fusion"));

    kestrane::app::KestraneCullingApp::Options options;
    options.arguments = arguments;
    options.currentDirectory = QDir::currentPath();
    options.handleSignals = true;
    kestrane::app::KestraneCullingApp culling(std::move(options));
    if (!culling.start())
        return 1;
    application.exec();
    return 0;
}
