// Collects the URLs handed to the desktop's handlers while it exists,
// instead of opening them: those of files, or of the schemes it is given.
#pragma once

#include <QDesktopServices>
#include <QList>
#include <QObject>
#include <QStringList>
#include <QUrl>

#include <utility>

namespace korvel::test {

class UrlCatcher : public QObject {
    Q_OBJECT
public:
    explicit UrlCatcher(QStringList schemes = {QStringLiteral("file")}) : m_schemes(std::move(schemes))
    {
        for (QString const& scheme : m_schemes)
            QDesktopServices::setUrlHandler(scheme, this, "open");
    }
    ~UrlCatcher() override
    {
        for (QString const& scheme : m_schemes)
            QDesktopServices::unsetUrlHandler(scheme);
    }
    QList<QUrl> urls;
public slots:
    void open(QUrl const& url) { urls << url; }

private:
    QStringList m_schemes;
};

} // namespace korvel::test
