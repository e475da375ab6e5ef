// What the person cut-out tests share: pictures drawn in chosen reds (the
// stand-in model's person value is (R - 100) / 100: red 230 a person, red 80
// the ground) and the answers of a job, caught in order.
#pragma once

#include "cover/covercutout.h"

#include <QColor>
#include <QImage>
#include <QList>
#include <QPainter>
#include <QRect>
#include <QString>

namespace korvel::test {

struct CutoutAnswer {
    QString src;
    QString out;
    QString error;
};

// Every `finished` of a job, in order.
class CutoutCatcher {
public:
    explicit CutoutCatcher(CoverCutout& job)
    {
        QObject::connect(&job, &CoverCutout::finished, &job,
                         [this](QString src, QString out, QString error) { answers.push_back({ src, out, error }); });
    }
    QList<CutoutAnswer> answers;
};

// A picture of `size` in `ground`, with `person` filled in `personColor`.
inline QImage twoTonePicture(QSize size, QColor ground, QRect person = {}, QColor personColor = {})
{
    QImage picture(size, QImage::Format_RGB32);
    picture.fill(ground);
    if (!person.isNull()) {
        QPainter painter(&picture);
        painter.fillRect(person, personColor);
    }
    return picture;
}

} // namespace korvel::test
