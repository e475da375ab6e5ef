#include "support.h"

#include "app/processend.h"

#include "private_home.h"

#include <QApplication>
#include <QMetaMethod>
#include <QSettings>

#include <gtest/gtest.h>

SignalLog::SignalLog(QObject* source)
{
    QMetaObject const* meta = source->metaObject();
    int const slot = metaObject()->indexOfSlot("hit()");
    for (int i = QObject::staticMetaObject.methodCount(); i < meta->methodCount(); ++i) {
        if (meta->method(i).methodType() == QMetaMethod::Signal)
            QMetaObject::connect(source, i, this, slot);
    }
}

void SignalLog::hit()
{
    names << QString::fromLatin1(sender()->metaObject()->method(senderSignalIndex()).name());
}

void clearSettings()
{
    QSettings s;
    s.clear();
    s.sync();
}

namespace {

int runTests(int argc, char** argv)
{
    // Private settings and data, no windows on screen.
    korvel::test::PrivateHome const home;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("KORVEL"));
    QCoreApplication::setApplicationName(QStringLiteral("KORVEL-unit"));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

} // namespace

// The process ends after the tests' own teardown, without the libraries'
// exit-time teardown (app/processend.h).
int main(int argc, char** argv) { korvel::startup::endProcess(runTests(argc, argv)); }
