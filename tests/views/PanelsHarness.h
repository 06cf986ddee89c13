#pragma once
// Shared helpers of the panel view tests (header only: each view test is one executable): one
// offscreen window around one view over a real LibraryModel with fake services, a record of every
// QML warning, item look-up by objectName, clicks by item, and grabs saved under /tmp.
#include "AppTestSupport.h"
#include "LibraryFakes.h"

#include "library/LibraryModel.h"
#include "shell/QmlEngineSetup.h"

#include <QApplication>
#include <QImage>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace kestrane::testing {

// The common main() of the panel view tests.
inline int runPanelTests(int argc, char** argv) { return runWindowTests(argc, argv); }

class ViewWindow {
public:
    // `view` is the view's QML (it may use `testLibrary`), placed in a dark window of that size.
    ViewWindow(app::LibraryModel& model, const QString& view, int width, int height)
    {
        configureQmlEngine(m_engine);
        const QString source = QStringLiteral(R"(
import QtQuick
import QtQuick.Controls
import Kestrane
ApplicationWindow {
    id: testWindow
    property LibraryModel testLibrary
    width: %1
    height: %2
    visible: true
    color: Theme.background
    palette.window: Theme.background
    palette.windowText: Theme.primaryText
    palette.base: "#232427"
    palette.text: Theme.primaryText
    palette.button: Theme.controlBackground
    palette.buttonText: Theme.primaryText
    palette.highlight: Theme.accent
    palette.highlightedText: "black"
    palette.placeholderText: Theme.tertiaryText
    %3
}
)")
                                   .arg(width)
                                   .arg(height)
                                   .arg(view);
        QQmlComponent component(&m_engine);
        component.setData(source.toUtf8(), QUrl(QStringLiteral("qrc:/PanelsTest.qml")));
        if (component.isError()) {
            ADD_FAILURE() << component.errorString().toStdString();
            return;
        }
        QObject* root = component.createWithInitialProperties({{"testLibrary", QVariant::fromValue(&model)}});
        if (!root) {
            ADD_FAILURE() << component.errorString().toStdString();
            return;
        }
        m_window.reset(qobject_cast<QQuickWindow*>(root));
        m_window->requestActivate();
        if (!QTest::qWaitForWindowActive(m_window.get()))
            ADD_FAILURE() << "window not active";
    }
    ~ViewWindow() { m_window.reset(); }
    ViewWindow(const ViewWindow&) = delete;
    ViewWindow& operator=(const ViewWindow&) = delete;

    QQuickWindow* window() const { return m_window.get(); }

    QObject* object(const char* name) const
    {
        if (!m_window)
            return nullptr;
        if (QObject* found = m_window->findChild<QObject*>(QLatin1String(name)))
            return found;
        // Popup content lives under the window's overlay, a child of the content item.
        return m_window->contentItem()->findChild<QObject*>(QLatin1String(name));
    }

    // The item named `name`, or null without a failure (for polling).
    QQuickItem* find(const char* name) const
    {
        return findNamedItem(m_window ? m_window->contentItem() : nullptr, QLatin1String(name));
    }

    QQuickItem* item(const char* name) const
    {
        QQuickItem* found = findNamedItem(m_window ? m_window->contentItem() : nullptr, QLatin1String(name));
        if (!found)
            ADD_FAILURE() << "no item named " << name;
        return found;
    }

    void click(QQuickItem* target) const
    {
        if (!target)
            return;
        const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
        QTest::mouseClick(m_window.get(), Qt::LeftButton, Qt::NoModifier, centre.toPoint());
    }

    QImage grab(const char* name) const
    {
        if (!m_window)
            return {};
        // Let pending polish and canvas paints reach a frame before the grab.
        QCoreApplication::processEvents();
        QImage image = m_window->grabWindow();
        image.save(QStringLiteral("/tmp/kestrane-panels-%1.png").arg(QLatin1String(name)));
        return image;
    }

    // A pixel of the grab at the item's point (item coordinates).
    static QColor pixelAt(const QImage& grab, QQuickItem* item, QPointF at)
    {
        const QPointF scene = item->mapToScene(at);
        return grab.pixelColor(scene.toPoint());
    }

private:
    QQmlEngine m_engine;
    std::unique_ptr<QQuickWindow> m_window;
};

// Fails the test on any QML warning seen since the last call, and forgets them.
inline void expectNoQmlWarnings()
{
    const QStringList warnings = takeQmlWarnings();
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join(QLatin1Char('\n')).toStdString();
}

} // namespace kestrane::testing
