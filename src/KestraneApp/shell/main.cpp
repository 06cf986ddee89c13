// Program entry: a dark main window that shows the folder it was given.
// The application shell replaces this once the library model exists.
#include <QApplication>
#include <QDir>
#include <QLocale>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQuickStyle>
#include <QTranslator>

#include "shell/QmlEngineSetup.h"

namespace {

// The first "--folder <path>" of the command line counts.
QString folderArgument(const QStringList& arguments)
{
    for (qsizetype i = 1; i + 1 < arguments.size(); ++i)
        if (arguments.at(i) == QLatin1String("--folder"))
            return arguments.at(i + 1);
    return {};
}

} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Kestrane"));
    QApplication::setApplicationName(QStringLiteral("Kestrane Culling"));
    QLocale::setDefault(QLocale(QLocale::Spanish, QLocale::Spain));
    QTranslator qtTranslator;
    if (qtTranslator.load(QLocale(QLocale::Spanish, QLocale::Spain), QStringLiteral("qtbase"), QStringLiteral("_"),
                          QStringLiteral("/usr/share/qt6/translations")))
        QApplication::installTranslator(&qtTranslator);
    QQuickStyle::setStyle(QStringLiteral("Fusion"));

    QQmlApplicationEngine engine;
    kestrane::configureQmlEngine(engine);
    const QString folder = folderArgument(QApplication::arguments());
    engine.rootContext()->setContextProperty(QStringLiteral("initialFolder"),
                                             folder.isEmpty() ? QString() : QDir::cleanPath(QDir(folder).absolutePath()));
    QObject::connect(&engine, &QQmlApplicationEngine::objectCreationFailed, &app,
                     [] { QCoreApplication::exit(1); }, Qt::QueuedConnection);
    engine.load(QUrl(QStringLiteral("qrc:/Kestrane/qml/Main.qml")));
    return app.exec();
}
