// The stand-in for the controller that the studio benchmarks give QML as
// "app": an object whose one property, gallery, is the catalogue; the id of
// a catalogue's one clip; an object made from QML text.
#pragma once

#include "quick_wait.h"

#include "gallery/gallerymodel.h"

#include <QObject>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QUrl>
#include <QVariant>

#include <cstdio>
#include <memory>

namespace bench {

inline std::unique_ptr<QObject> galleryApp(QQmlEngine& engine, QObject* gallery)
{
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    QQmlComponent component(&engine);
    component.setData("import QtQml\nQtObject { property QtObject gallery }", QUrl());
    std::unique_ptr<QObject> app(component.create());
    app->setProperty("gallery", QVariant::fromValue<QObject*>(gallery));
    engine.rootContext()->setContextProperty(QStringLiteral("app"), app.get());
    return app;
}

// The id of the one video `gallery` lists, once it lists it (the event loop
// turned meanwhile, up to `ms`); empty, with a message, when it does not.
inline QString onlyVideo(GalleryModel& gallery, int ms)
{
    if (!waitEvents([&] { return gallery.videos(QStringLiteral("all")).size() == 1; }, ms)) {
        std::fprintf(stderr, "the catalogue does not list the clip\n");
        return {};
    }
    return gallery.videos(QStringLiteral("all")).first().toMap().value(QStringLiteral("itemId")).toString();
}

// The object the QML text `qml` makes, named `url`; null, with the errors
// printed, when it makes none.
inline std::unique_ptr<QObject> createQml(QQmlEngine& engine, char const* qml, QString const& url)
{
    QQmlComponent component(&engine);
    component.setData(qml, QUrl(url));
    std::unique_ptr<QObject> made(component.create());
    if (!made)
        std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
    return made;
}

} // namespace bench
