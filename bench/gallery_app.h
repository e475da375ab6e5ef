// The stand-in for the controller that the studio benchmarks give QML as
// "app": an object whose one property, gallery, is the catalogue.
#pragma once

#include <QObject>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QUrl>
#include <QVariant>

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

} // namespace bench
