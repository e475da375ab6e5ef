// Makes the Quick Tests fail on a binding loop or a layout's polish loop that
// one of our own documents reports (the module's under qrc:/qt/qml/Korvel/,
// the 3D controller's under qrc:/pad3d/, and the tests' own documents). Such a
// warning inside a test function fails that function; one outside any (while
// a file loads, between functions) is printed at the end and fails the run.
// Warnings of Qt's own documents are left alone.
//
// It listens to each test engine's own warnings (QQmlEngine::warnings), which
// every QML warning of that engine passes whatever message handlers are in
// place. Call watch() from the setup's qmlEngineAvailable and let main() add
// failedOutside() to its result.
#pragma once

#include <QCoreApplication>
#include <QDir>
#include <QList>
#include <QObject>
#include <QQmlEngine>
#include <QQmlError>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QThread>
#include <QUrl>
#include <QtTest/qtestcase.h>

#include <cstdio>

namespace korveltest {

class LoopWarnings {
public:
    // `sources`: the folder of the test documents (a path, cleaned here).
    static void watch(QQmlEngine* engine, QString const& sources)
    {
        QString const folder = QDir::cleanPath(sources);
        QStringList const places = {QStringLiteral("qrc:/qt/qml/Korvel/"), QStringLiteral("qrc:/pad3d/"),
                                    QUrl::fromLocalFile(folder).toString() + QLatin1Char('/')};
        QObject::connect(engine, &QQmlEngine::warnings, engine, [places](QList<QQmlError> const& warnings) {
            for (QQmlError const& warning : warnings)
                check(warning, places);
        });
    }

    // Whether the warning is a loop that one of the documents under `places`
    // reports.
    static bool isOurLoop(QQmlError const& warning, QStringList const& places)
    {
        static QRegularExpression const loop(QStringLiteral("Binding loop detected|Polish loop detected"),
                                             QRegularExpression::CaseInsensitiveOption);
        if (!warning.description().contains(loop))
            return false;
        QString const url = warning.url().toString();
        for (QString const& place : places) {
            if (url.startsWith(place))
                return true;
        }
        return false;
    }

    // Prints the loops met outside test functions; 1 when there were any.
    static int failedOutside()
    {
        for (QString const& line : outside())
            std::fprintf(stderr, "FAIL: a loop outside the test functions: %s\n", qPrintable(line));
        return outside().isEmpty() ? 0 : 1;
    }

private:
    static QStringList& outside()
    {
        static QStringList lines;
        return lines;
    }

    static void check(QQmlError const& warning, QStringList const& places)
    {
        if (!isOurLoop(warning, places))
            return;
        bool const onGuiThread
            = QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread();
        if (onGuiThread && QTest::currentTestFunction()) {
            QByteArray const text = "A loop in our documents: " + warning.toString().toUtf8();
            QByteArray const file = warning.url().toString().toUtf8();
            QTest::qFail(text.constData(), file.constData(), warning.line());
        } else {
            outside() << warning.toString();
        }
    }
};

} // namespace korveltest
