// A studio engine on the real catalogue for tests: a temporary capture
// folder watched by a gallery model, its engine, and files copied in and
// listed; the gallery's records of the run go with the fixture.
#pragma once

#include "gallery/gallerymodel.h"
#include "studio/zuzudavazu.h"
#include "studio/zuzudavazu_inspector.h"

#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

class StudioCatalogue : public testing::Test {
protected:
    // The name of the first clip: the catalogue lists the program's names.
    static inline QString const kClipName = QStringLiteral("KORVEL 2026-03-04 10-11-12.mp4");

    // Copies `source` in as `name` and lists it with `game`; its id.
    QString addCopy(QString const& source, QString const& name, QString const& game = {})
    {
        if (!QFile::copy(source, capture.filePath(name)))
            return QString();
        return model->addSaved(capture.filePath(name), game);
    }
    // Makes the catalogue with `source` as its first clip (id in `id`).
    void start(QString const& source, QString const& game = {})
    {
        ASSERT_TRUE(capture.isValid());
        QString const folder = capture.path();
        model = std::make_unique<GalleryModel>([folder] { return QList<QString> {folder}; });
        engine = qobject_cast<ZuzuDavazu*>(model->studio());
        id = addCopy(source, kClipName, game);
        ASSERT_FALSE(id.isEmpty());
    }
    void TearDown() override
    {
        model.reset();
        ZuzuDavazuInspector::setProgramFolder(QString());
        QFile::remove(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) + "/gallery.json");
    }

    QTemporaryDir capture;
    std::unique_ptr<GalleryModel> model;
    ZuzuDavazu* engine = nullptr;
    QString id;
};
