// The real controller and root document attached to the colour-grid
// stand-in game of tests/capture, in this process, for the benchmarks that
// measure the program at work on a game. Needs the test session (X server,
// window manager); KORVEL_CAPTURE_TEST_GAME names the game's program.
#pragma once

#include "program_run.h"

#include "app/appcontroller.h"
#include "app/nativetypes.h"
#include "capture/exportcapture.h"
#include "capture/gameview.h"
#include "platform/backend_registry.h"
#include "platform/platform.h"
#include "tree_paths.h"

#include <QProcess>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QRegularExpression>
#include <QThreadPool>
#include <QtQml/qqml.h>

#include <cstdio>
#include <memory>

namespace bench {

class ProgramOnGame {
public:
    ProgramOnGame() = default;
    ProgramOnGame(ProgramOnGame const&) = delete;
    ProgramOnGame& operator=(ProgramOnGame const&) = delete;

    // Starts the game with `gameArgs`, then the controller and the root
    // document, and attaches; false (with a line on standard error) when
    // any of it fails.
    bool start(QStringList const& gameArgs)
    {
        game.start(korveltest::qTreePath(KORVEL_CAPTURE_TEST_GAME), gameArgs);
        QString id;
        QByteArray out;
        if (!waitUntil([&] {
                out += game.readAllStandardOutput();
                auto const m =
                    QRegularExpression(QStringLiteral("ready 0x([0-9a-f]+)")).match(QString::fromLatin1(out));
                if (m.hasMatch())
                    id = m.captured(1);
                return !id.isEmpty();
            }, 20000)) {
            std::fprintf(stderr, "the stand-in game did not come up\n");
            return false;
        }
        korvel::platform::register_backends(registry);
        // The native QML types as the program registers them.
        GameView::setRegistry(&registry);
        korvel::registerNativeTypes();
        controller = std::make_unique<AppController>(korvel::platform::make_window_system());
        controller->initCapture(&registry);
        engine = std::make_unique<QQmlApplicationEngine>();
        engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
        engine->rootContext()->setContextProperty(QStringLiteral("app"), controller.get());
        engine->load(QUrl(QStringLiteral("qrc:/qt/qml/Korvel/Main.qml")));
        controller->refreshWindows();
        if (engine->rootObjects().isEmpty() || !controller->attach(id)) {
            std::fprintf(stderr, "could not attach to the stand-in game\n");
            return false;
        }
        return true;
    }

    ~ProgramOnGame()
    {
        if (controller) {
            controller->detach();
            engine.reset();
            GameView::setRegistry(nullptr);
            controller->exportCapture()->shutdown();
            controller.reset();
        }
        QThreadPool::globalInstance()->waitForDone();
        game.kill();
        game.waitForFinished(5000);
    }

    QProcess game;
    korvel::BackendRegistry registry;
    std::unique_ptr<AppController> controller;
    std::unique_ptr<QQmlApplicationEngine> engine;
};

} // namespace bench
