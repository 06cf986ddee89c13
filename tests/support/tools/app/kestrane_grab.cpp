// kestrane_grab: starts the real application offscreen, runs a short list of actions and writes a
// PNG of each open window, so that a window state can be looked at without a display.
//
//   kestrane_grab [--folder DIR] [--out DIR] [--size WxH] [ACTION ...]
//
// Actions, run in order: "open PATH", "select N" (the N-th visible photo), "run ACTION" (an
// action's raw value, as the dispatcher takes it), "resize WxH" (every open window), "preview"
// (the large-preview window), "settings" (the settings window), "wait-ready" (until the scan and
// the preparation are over, at most 30 s), "grab NAME" (write the windows now, as NAME-<window>.png).
// At the end every open window is written as <window>.png into the output folder (default
// /tmp/kestrane-grab). Settings are isolated in a temporary folder; quit alerts answer "Cancelar".
#include "AppTestSupport.h"
#include "SessionHarness.h"

#include "library/LibraryModel.h"
#include "shell/KestraneCullingApp.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QLocale>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTest>

#include <cstdio>
#include <filesystem>

using namespace kestrane::app;

namespace {

bool parseSize(const QString& text, QSize& size)
{
    const QStringList parts = text.split(QLatin1Char('x'));
    bool okWidth = false, okHeight = false;
    if (parts.size() == 2)
        size = QSize(parts[0].toInt(&okWidth), parts[1].toInt(&okHeight));
    return okWidth && okHeight && size.width() > 0 && size.height() > 0 && size.width() <= 8192 && size.height() <= 8192;
}

void settle()
{
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::processEvents();
        QTest::qWait(20);
    }
}

bool writeWindows(KestraneCullingApp& app, const QDir& out, const QString& prefix)
{
    settle();
    bool ok = true;
    for (QQuickWindow* window : {app.mainWindow(), app.previewWindow(), app.settingsWindow()}) {
        if (!window || !window->isVisible())
            continue;
        const QString file = out.filePath(prefix + window->objectName() + QStringLiteral(".png"));
        const bool saved = window->grabWindow().save(file);
        std::printf("%s %s\n", saved ? "wrote" : "FAILED", qPrintable(file));
        ok = ok && saved;
    }
    return ok;
}

int usage()
{
    std::fprintf(stderr, "usage: kestrane_grab [--folder DIR] [--out DIR] [--size WxH] "
                         "[open PATH | select N | run ACTION | search TEXT | resize WxH | preview | settings | wait-ready | grab NAME]...\n");
    return 2;
}

} // namespace

int main(int argc, char* argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Kestrane"));
    QApplication::setApplicationName(QStringLiteral("Kestrane Culling"));
    QApplication::setQuitOnLastWindowClosed(false);
    QLocale::setDefault(QLocale(QLocale::Spanish, QLocale::Spain));
    QQuickStyle::setStyle(QStringLiteral("Fusion"));
    kestrane::testing::isolateSettings();

    QStringList arguments = QApplication::arguments();
    QString outPath = QStringLiteral("/tmp/kestrane-grab");
    QSize size(1380, 880);
    QStringList startArguments{arguments.value(0)};
    QStringList actions;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        if (argument == QLatin1String("--folder") && i + 1 < arguments.size()) {
            startArguments << argument << arguments[++i];
        } else if (argument == QLatin1String("--out") && i + 1 < arguments.size()) {
            outPath = arguments[++i];
        } else if (argument == QLatin1String("--size") && i + 1 < arguments.size()) {
            if (!parseSize(arguments[++i], size))
                return usage();
        } else if (argument == QLatin1String("--help")) {
            return usage();
        } else {
            actions << argument;
        }
    }
    QDir out(outPath);
    if (!out.mkpath(QStringLiteral("."))) {
        std::fprintf(stderr, "kestrane_grab: cannot create %s\n", qPrintable(outPath));
        return 1;
    }

    KestraneCullingApp::Options options;
    options.arguments = startArguments;
    options.currentDirectory = QDir::currentPath();
    options.alerts = std::make_unique<kestrane::testing::CancellingAlerts>();
    options.exit = [] {};
    KestraneCullingApp app(std::move(options));
    if (!app.start())
        return 1;
    app.mainWindow()->resize(size);
    LibraryModel& library = *app.library();

    for (qsizetype i = 0; i < actions.size(); ++i) {
        const QString& action = actions[i];
        const bool hasValue = i + 1 < actions.size();
        if (action == QLatin1String("open") && hasValue) {
            library.open(std::filesystem::path(QDir(QDir::currentPath()).absoluteFilePath(actions[++i]).toStdString()));
        } else if (action == QLatin1String("select") && hasValue) {
            library.selectRow(actions[++i].toInt());
        } else if (action == QLatin1String("run") && hasValue) {
            library.runAction(actions[++i]);
        } else if (action == QLatin1String("search") && hasValue) {
            library.setSearch(actions[++i]);
        } else if (action == QLatin1String("resize") && hasValue) {
            QSize newSize;
            if (!parseSize(actions[++i], newSize))
                return usage();
            for (QQuickWindow* window : {app.mainWindow(), app.previewWindow(), app.settingsWindow()})
                if (window)
                    window->resize(newSize);
        } else if (action == QLatin1String("preview")) {
            app.openPreviewWindow();
            if (app.previewWindow())
                app.previewWindow()->resize(size);
        } else if (action == QLatin1String("settings")) {
            app.openSettingsWindow();
        } else if (action == QLatin1String("wait-ready")) {
            if (!QTest::qWaitFor([&] { return !library.isScanning() && !library.isPreparing(); }, 30000))
                std::fprintf(stderr, "kestrane_grab: still busy after 30 s\n");
        } else if (action == QLatin1String("grab") && hasValue) {
            writeWindows(app, out, actions[++i] + QLatin1Char('-'));
        } else {
            std::fprintf(stderr, "kestrane_grab: unknown action %s\n", qPrintable(action));
            return usage();
        }
        settle();
    }
    return writeWindows(app, out, QString()) ? 0 : 1;
}
