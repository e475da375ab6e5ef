// The credential store as another program sees it: libsecret's secret-tool
// on the test desktop's session bus.
#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace korvel::test {

struct SecretToolResult {
    int exitCode = -1;
    QByteArray output;
};

inline SecretToolResult secretTool(QStringList const& arguments)
{
    QProcess p;
    p.start(QStringLiteral("secret-tool"), arguments);
    p.closeWriteChannel();
    SecretToolResult r;
    if (!p.waitForFinished(30000)) {
        p.kill();
        p.waitForFinished();
        return r;
    }
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.output = p.readAllStandardOutput();
    return r;
}

// The bytes stored under `target` (secret-tool prints them as they are).
inline SecretToolResult lookupTarget(QString const& target)
{
    return secretTool({QStringLiteral("lookup"), QStringLiteral("target"), target});
}

// Deletes what is stored under `target`, as a user would outside the program.
inline bool clearTarget(QString const& target)
{
    return secretTool({QStringLiteral("clear"), QStringLiteral("target"), target}).exitCode == 0;
}

} // namespace korvel::test
