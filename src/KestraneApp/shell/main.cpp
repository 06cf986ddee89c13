// Program entry: the Spanish, dark Qt application and the one KestraneCullingApp. The raw
// arguments are kept before QApplication removes the options it knows.
#include "navigator/FolderText.h"
#include "shell/CommandLine.h"
#include "shell/KestraneCullingApp.h"

#include <QApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QLocale>
#include <QQuickStyle>
#include <QTranslator>

#include <filesystem>
#include <system_error>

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
    // In the same lossless text as the arguments, so that "--folder ." keeps a folder's bytes.
    std::error_code noDirectory;
    const std::filesystem::path current = std::filesystem::current_path(noDirectory);
    options.currentDirectory = noDirectory ? QDir::currentPath() : kestrane::app::escapedText(current.native());
    options.handleSignals = true;
    kestrane::app::KestraneCullingApp culling(std::move(options));
    if (!culling.start())
        return 1;
    application.exec();
    return 0;
}
