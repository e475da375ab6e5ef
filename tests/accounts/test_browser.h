// The desktop's default web browser for one test: a desktop entry in the
// test's data folder ($XDG_DATA_HOME/applications), made the default for
// http and https addresses with xdg-mime, so that xdg-open (and with it the
// desktop services) starts it as it would start the user's browser.
//   Recording: notes the address it was given.
//   Real: Debian's Chromium, headless, loads the address (following
//   redirects) and the page it ends on is kept.
// The entry and the defaults are removed when it goes.
#pragma once

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QtGlobal>

#include "wait.h"

namespace korvel::test {

class TestBrowser {
public:
    enum Mode { Recording, Real };

    explicit TestBrowser(Mode mode = Recording)
        : m_result(m_dir.filePath(QStringLiteral("result")))
        , m_entry(dataHome() + QStringLiteral("/applications/korvel-test-browser.desktop"))
    {
        QString const script = m_dir.filePath(QStringLiteral("browser"));
        QByteArray const result = QFile::encodeName(m_result);
        QByteArray body = "#!/bin/sh\n";
        // What it writes goes under another name first and is moved into
        // place, so a reader never sees half of it.
        if (mode == Recording) {
            body += "printf '%s' \"$1\" > '" + result + ".part' && /bin/mv '" + result + ".part' '" + result + "'\n";
        } else {
            QByteArray const dir = QFile::encodeName(m_dir.path());
            body += "/usr/bin/chromium --headless --no-sandbox --disable-gpu --no-first-run --user-data-dir='" + dir
                + "/profile' --dump-dom \"$1\" > '" + result + ".part' 2> '" + dir + "/chromium.log'\n"
                + "/bin/mv '" + result + ".part' '" + result + "'\n";
        }
        writeFile(script, body, true);
        QDir().mkpath(QFileInfo(m_entry).absolutePath());
        writeFile(m_entry,
                  "[Desktop Entry]\nType=Application\nName=KORVEL test browser\nExec=" + QFile::encodeName(script)
                      + " %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\nNoDisplay=true\n",
                  false);
        m_ready = run({QStringLiteral("default"), QStringLiteral("korvel-test-browser.desktop"),
                       QStringLiteral("x-scheme-handler/http"), QStringLiteral("x-scheme-handler/https")})
            && query(QStringLiteral("x-scheme-handler/https")) == QLatin1String("korvel-test-browser.desktop");
    }
    ~TestBrowser()
    {
        QFile::remove(m_entry);
        QFile::remove(configHome() + QStringLiteral("/mimeapps.list"));
    }
    TestBrowser(TestBrowser const&) = delete;
    TestBrowser& operator=(TestBrowser const&) = delete;

    // Whether xdg-mime names it the default browser.
    bool ready() const { return m_ready; }

    // Runs the event loop until the browser has finished (within `ms`) and
    // returns what it noted or the page it ended on; empty when it never ran.
    QString waitResult(int ms = 60000) const
    {
        if (!waitFor([this] { return QFile::exists(m_result); }, ms))
            return QString();
        QFile file(m_result);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
    bool ran() const { return QFile::exists(m_result); }
    QString chromiumLog() const
    {
        QFile file(m_dir.filePath(QStringLiteral("chromium.log")));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

private:
    static QString dataHome()
    {
        QString const v = qEnvironmentVariable("XDG_DATA_HOME");
        return v.isEmpty() ? QDir::homePath() + QStringLiteral("/.local/share") : v;
    }
    static QString configHome()
    {
        QString const v = qEnvironmentVariable("XDG_CONFIG_HOME");
        return v.isEmpty() ? QDir::homePath() + QStringLiteral("/.config") : v;
    }
    static void writeFile(QString const& path, QByteArray const& bytes, bool executable)
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return;
        file.write(bytes);
        file.close();
        if (executable)
            file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    static bool run(QStringList const& arguments, QByteArray* output = nullptr)
    {
        QProcess p;
        p.start(QStringLiteral("xdg-mime"), arguments);
        if (!p.waitForFinished(30000))
            return false;
        if (output)
            *output = p.readAllStandardOutput();
        return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    }
    static QString query(QString const& type)
    {
        QByteArray out;
        run({QStringLiteral("query"), QStringLiteral("default"), type}, &out);
        return QString::fromUtf8(out).trimmed();
    }

    QTemporaryDir m_dir;
    QString const m_result;
    QString const m_entry;
    bool m_ready = false;
};

} // namespace korvel::test
