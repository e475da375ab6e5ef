#include "phone.h"

#include "wait.h"
#include "tree_paths.h"

#include <QJsonDocument>

TestPhone::TestPhone()
    : TestPhone(QStringList())
{
}

TestPhone::TestPhone(QStringList const& launcher)
    : m_child({korveltest::qTreePath(KORVEL_PHONESIM), korveltest::qTreePath(KORVEL_DECK_PROTOCOL)}, [this](QJsonObject const& event) {
        if (event.value("ev").toString() == QLatin1String("ready"))
            m_ready = true;
        else
            m_events << event;
    }, launcher)
{
    waitFor([this] { return m_ready || !m_child.running(); }, 20000);
}

TestPhone::~TestPhone() = default;

void TestPhone::command(QJsonObject const& cmd) { m_child.command(cmd); }

bool TestPhone::connect(QString const& name, QString const& host, int port, QString const& local, bool deaf)
{
    QJsonObject cmd {{"op", "connect"}, {"name", name}, {"url", QStringLiteral("ws://%1:%2/").arg(host).arg(port)}};
    if (!local.isEmpty())
        cmd["local"] = local;
    if (deaf)
        cmd["deaf"] = true;
    command(cmd);
    bool opened = false;
    waitFor([&] {
        for (QJsonObject const& e : std::as_const(m_events)) {
            if (e.value("name").toString() != name)
                continue;
            QString const ev = e.value("ev").toString();
            if (ev == QLatin1String("open")) {
                opened = true;
                return true;
            }
            if (ev == QLatin1String("failed"))
                return true;
        }
        return false;
    });
    return opened;
}

void TestPhone::send(QString const& name, QString const& text) { command({{"op", "send"}, {"name", name}, {"text", text}}); }

void TestPhone::seal(QString const& name, QString const& inner, QString const& how)
{
    QJsonObject cmd {{"op", "seal"}, {"name", name}, {"inner", inner}};
    if (!how.isEmpty())
        cmd["how"] = how;
    command(cmd);
}

void TestPhone::cmd(QString const& name, QString const& action, QJsonValue const& id, QJsonObject const& args)
{
    QJsonObject c {{"op", "cmd"}, {"name", name}, {"a", action}, {"args", args}};
    if (!id.isUndefined())
        c["id"] = id;
    command(c);
}

void TestPhone::setKey(QString const& name, QByteArray const& key)
{
    command({{"op", "key"},
             {"name", name},
             {"key", QString::fromLatin1(key.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals))}});
}

QList<QJsonObject> TestPhone::frames(QString const& name) const
{
    QList<QJsonObject> out;
    for (QJsonObject const& e : m_events) {
        if (e.value("name").toString() == name && e.value("ev").toString() == QLatin1String("frame"))
            out << e;
    }
    return out;
}

QList<QJsonObject> TestPhone::messages(QString const& name) const
{
    QList<QJsonObject> out;
    for (QJsonObject const& f : frames(name)) {
        QString const text = f.contains("inner") ? f.value("inner").toString() : f.value("text").toString();
        out << QJsonDocument::fromJson(text.toUtf8()).object();
    }
    return out;
}

QList<QJsonObject> TestPhone::messages(QString const& name, QString const& type) const
{
    QList<QJsonObject> out;
    for (QJsonObject const& m : messages(name)) {
        if (m.value("t").toString() == type)
            out << m;
    }
    return out;
}

QJsonObject TestPhone::event(QString const& name, QString const& ev) const
{
    for (auto it = m_events.crbegin(); it != m_events.crend(); ++it) {
        if (it->value("name").toString() == name && it->value("ev").toString() == ev)
            return *it;
    }
    return QJsonObject();
}

QJsonObject TestPhone::closed(QString const& name) const
{
    for (QJsonObject const& e : m_events) {
        if (e.value("name").toString() == name && e.value("ev").toString() == QLatin1String("closed"))
            return e;
    }
    return QJsonObject();
}

bool TestPhone::waitFor(std::function<bool()> const& done, int ms) { return korvel::test::waitFor(done, ms); }

bool TestPhone::waitFrames(QString const& name, int count, int ms)
{
    return waitFor([&] { return frames(name).size() >= count; }, ms);
}

bool TestPhone::waitClosed(QString const& name, int ms)
{
    return waitFor([&] { return !closed(name).isEmpty(); }, ms);
}
