// The rig of the settings pages' tests on the test session's X server: the
// real controller with the Linux window system, the root document and its
// settings window and picker, and helpers that find the pages' items, click
// and type through the X server, grab windows into the build's test-shots
// and capture the screen with the "dxgidup" source.
#pragma once

#include "app/appcontroller.h"

#include "qt_print.h"

#include "platform/backend_registry.h"
#include "platform/linux/capture_exclusion.h"
#include "platform/platform.h"

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQmlExpression>
#include <QQmlExtensionPlugin>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

// Last: Xlib's macros (None, Bool, True, ...) would break the headers above.
#include "capture_test_client.h"
#include "screen_capture_check.h"
#include "x11_display.h"
#include "tree_paths.h"

#include <X11/keysym.h>

namespace configpages {

using x11test::waitFor;

// The folder of the pictures the tests leave for a look (made on first use).
inline QString shotsDir()
{
    QString const dir = korveltest::qTreePath(KORVEL_TEST_SHOTS_DIR);
    QDir().mkpath(dir);
    return dir;
}

// Pixels of `image` within `tolerance` of `colour` on every channel.
inline int countNear(QImage const& image, QColor const& colour, int tolerance = 6)
{
    QImage const img = image.convertToFormat(QImage::Format_RGB32);
    int n = 0;
    for (int y = 0; y < img.height(); ++y) {
        auto const* line = reinterpret_cast<QRgb const*>(img.constScanLine(y));
        for (int x = 0; x < img.width(); ++x) {
            QRgb const p = line[x];
            if (std::abs(qRed(p) - colour.red()) <= tolerance && std::abs(qGreen(p) - colour.green()) <= tolerance
                && std::abs(qBlue(p) - colour.blue()) <= tolerance)
                ++n;
        }
    }
    return n;
}

using x11test::balloonTexts;

// Every file under the test's home and configuration folders that holds
// `needle`.
inline QStringList filesHolding(QString const& needle)
{
    QStringList found;
    for (QString const& root : {qEnvironmentVariable("HOME"), qEnvironmentVariable("XDG_CONFIG_HOME"),
                                qEnvironmentVariable("XDG_DATA_HOME")}) {
        if (root.isEmpty())
            continue;
        QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile f(it.next());
            if (f.open(QIODevice::ReadOnly) && f.readAll().contains(needle.toUtf8()))
                found << f.fileName();
        }
    }
    return found;
}

class ConfigPages : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!x.d)
            FAIL() << "needs the test session's X server";
        QSettings().clear();
        QDir(QDir::homePath()).removeRecursively();
        QDir().mkpath(QDir::homePath());
    }
    void TearDown() override
    {
        engine.reset();
        controller.reset();
        QSettings().clear();
    }
    void start()
    {
        controller = std::make_unique<AppController>(korvel::platform::make_window_system());
        controller->initCapture(&registry);
        engine = std::make_unique<QQmlApplicationEngine>();
        engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
        engine->rootContext()->setContextProperty(QStringLiteral("app"), controller.get());
        engine->load(QUrl(QStringLiteral("qrc:/qt/qml/Korvel/Main.qml")));
        ASSERT_EQ(engine->rootObjects().size(), 1);
        root = engine->rootObjects().first();
        config = qobject_cast<QQuickWindow*>(root->property("config").value<QObject*>());
        picker = qobject_cast<QQuickWindow*>(root->property("picker").value<QObject*>());
        ASSERT_NE(config, nullptr);
        ASSERT_NE(picker, nullptr);
    }
    // Attaches the window of the process `pid` once the controller lists it.
    bool attachProcess(qint64 pid)
    {
        return waitFor([&] {
            controller->refreshWindows();
            QVariantList const windows = controller->property("windows").toList();
            for (QVariant const& w : windows) {
                QVariantMap const m = w.toMap();
                if (m.value(QStringLiteral("pid")).toLongLong() == pid)
                    return controller->attach(m.value(QStringLiteral("id")).toString());
            }
            return false;
        }, 20000);
    }
    // Brings the settings window up on `page` at `size`, placed at 100,100.
    void open(int page, QSize size = QSize(1040, 720))
    {
        controller->openConfigPage(page);
        ASSERT_TRUE(waitFor([&] { return config->isVisible() && x.viewable(config->winId()); }));
        config->resize(size);
        config->setPosition(100, 100);
        ASSERT_TRUE(waitFor([&] {
            QRect const r = x.screenRect(config->winId());
            return r.topLeft() == QPoint(100, 100) && r.size() == size;
        }, 10000)) << "the window manager did not place the window";
        ASSERT_TRUE(waitFor([&] { return x.activeWindow() == Window(config->winId()); }));
        settle();
    }
    // Lets the scene draw what changed (animations of 120 ms included).
    void settle(int ms = 300)
    {
        waitFor([] { return false; }, ms);
    }
    // Waits for `window` (the settings window when null) to draw a frame
    // from now on: what was pending is then laid out (positioners and
    // layouts place their items just before a frame), so items are where
    // they will be clicked.
    void nextFrame(QQuickWindow* window = nullptr)
    {
        QQuickWindow* const w = window ? window : config;
        QObject guard;
        bool swapped = false;
        QObject::connect(w, &QQuickWindow::frameSwapped, &guard, [&] { swapped = true; }, Qt::QueuedConnection);
        w->update();
        waitFor([&] { return swapped; }, 2000);
    }
    // The first item named `name` under `under` (the window's content when
    // null), through visual children too (the items a repeater made have no
    // object parent); null when there is none.
    QQuickItem* findItem(QString const& name, QQuickItem* under = nullptr)
    {
        std::function<QQuickItem*(QQuickItem*)> walk = [&](QQuickItem* at) -> QQuickItem* {
            for (QQuickItem* c : at->childItems()) {
                if (c->objectName() == name)
                    return c;
                if (QQuickItem* found = walk(c))
                    return found;
            }
            return nullptr;
        };
        return walk(under ? under : config->contentItem());
    }
    // The same, failing the test when there is none.
    QQuickItem* item(QString const& name, QQuickItem* under = nullptr)
    {
        QQuickItem* found = findItem(name, under);
        if (!found)
            ADD_FAILURE() << "no item " << name.toStdString();
        return found;
    }
    // Evaluates JavaScript in the context of `page`'s document (its ids in
    // scope) with `scope` as the scope object.
    QVariant eval(QQuickItem* page, QString const& js, QObject* scope = nullptr)
    {
        // The page's own document: that of an item it declares (the page
        // object itself belongs to the window's document too).
        QQuickItem* inner = item(QStringLiteral("pageColumn"), page);
        QQmlExpression e(qmlContext(inner ? inner : page), scope ? scope : page, js);
        QVariant const v = e.evaluate();
        if (e.hasError())
            ADD_FAILURE() << e.error().toString().toStdString();
        return v;
    }
    // Scrolls `page` so that `target` is inside its view.
    void reveal(QQuickItem* page, QQuickItem* target)
    {
        auto* flick = page->property("contentItem").value<QQuickItem*>();
        ASSERT_NE(flick, nullptr);
        auto* content = flick->property("contentItem").value<QQuickItem*>();
        QPointF const at = target->mapToItem(content, QPointF(0, 0));
        double const maxY = std::max(0.0, flick->property("contentHeight").toDouble() - flick->height());
        flick->setProperty("contentY", std::clamp(at.y() - 40.0, 0.0, maxY));
        settle(100);
    }
    static QRect sceneRect(QQuickItem* target)
    {
        return target->mapRectToScene(QRectF(0, 0, target->width(), target->height())).toAlignedRect();
    }
    QPoint centre(QQuickItem* target)
    {
        return target->mapToGlobal(QPointF(target->width() / 2, target->height() / 2)).toPoint();
    }
    // Clicks the middle of `target`, scrolled into view first when it lies
    // on a page outside the page's view.
    void click(QQuickItem* target)
    {
        for (QQuickItem* up = target->parentItem(); up; up = up->parentItem()) {
            if (up->objectName().endsWith(QLatin1String("Page"))) {
                QPointF const top = target->mapToItem(up, QPointF(0, 0));
                if (top.y() < 0 || top.y() + target->height() > up->height())
                    reveal(up, target);
                break;
            }
        }
        // The window the item is in: a hidden settings window draws no
        // frame, and a click in the picker would wait for one in vain.
        nextFrame(target->window());
        x.click(centre(target), 1);
        EXPECT_TRUE(x.delivered(target->window()->winId())) << "the click did not reach the program";
        settle(150);
    }
    void moveTo(QPoint p)
    {
        XTestFakeMotionEvent(x.d, -1, p.x(), p.y(), CurrentTime);
        XFlush(x.d);
    }
    void type(std::vector<KeySym> const& keys)
    {
        for (KeySym k : keys)
            x.chord({k});
        settle(150);
    }
    QImage grab(QQuickWindow* window, QString const& name)
    {
        QImage const image = window->grabWindow();
        QDir().mkpath(shotsDir());
        image.save(shotsDir() + QStringLiteral("/") + name + QStringLiteral(".png"));
        return image;
    }
    // The description of a setting row (its explanation under the name).
    static QString rowText(QQuickItem* row, int line)
    {
        auto* names = row->childItems().value(0);
        return names ? names->childItems().value(line)->property("text").toString() : QString();
    }
    // Captures `window`'s area of the screen with the "dxgidup" source and
    // waits until the last `need` pictures all show the window (`shown`) or
    // all leave it out, judged by the pixel at `probe` against the window's
    // own picture.
    bool captureShows(QQuickWindow* window, QPoint probe, bool shown)
    {
        QRgb const own = window->grabWindow().pixel(probe) & 0xffffffu;
        return screenCaptureShows(
            registry, window,
            [&](capture_test::Captured const& c) {
                return c.frame.width > probe.x() && c.frame.height > probe.y()
                    && (c.at(probe.x(), probe.y()) & 0xffffffu) == own;
            },
            shown);
    }

    x11test::X x;
    korvel::BackendRegistry registry;
    std::unique_ptr<AppController> controller;
    std::unique_ptr<QQmlApplicationEngine> engine;
    QObject* root = nullptr;
    QQuickWindow* config = nullptr;
    QQuickWindow* picker = nullptr;
};

// The keys that type `text` on the test server's US keyboard.
inline void typeText(x11test::X& x, QString const& text)
{
    for (QChar const c : text) {
        if (c == QLatin1Char('@'))
            x.chord({XK_Shift_L, XK_2});
        else if (c == QLatin1Char(':'))
            x.chord({XK_Shift_L, XK_semicolon});
        else if (c == QLatin1Char(' '))
            x.chord({XK_space});
        else if (c == QLatin1Char('-'))
            x.chord({XK_minus});
        else if (c == QLatin1Char('/'))
            x.chord({XK_slash});
        else if (c == QLatin1Char('.'))
            x.chord({XK_period});
        else
            x.chord({XStringToKeysym(QString(c).toLatin1().constData())});
    }
}

inline QColor const kPink(0xe9, 0x54, 0xb5);
inline QColor const kGreen(0x2f, 0xcf, 0x7a);

} // namespace configpages

