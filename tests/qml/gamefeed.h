// "gameFeed" of the QML tests: the "wgc" capture double behind every
// GameView of the test engine, pictures of chosen sizes delivered through
// it, and the reference arithmetic of the capture window's shaders to
// compare its pictures with.
#pragma once

#include "gameview_double.h"

#include <QImage>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

#include <memory>

class GameFeed : public QObject {
    Q_OBJECT
public:
    explicit GameFeed(std::shared_ptr<gameviewtest::DoubleHub> hub, QObject* parent = nullptr);

    // Sources that run now, and the window ids they were started on.
    Q_INVOKABLE int running() const;
    Q_INVOKABLE QStringList targets() const;
    // Delivers a picture of w x h through every running source: a texture
    // with hard edges and smooth ramps (its pixels are kept as the
    // reference's source).
    Q_INVOKABLE void picture(int w, int h);
    // Delivers a half-float picture of one value on every colour channel,
    // with the display's SDR white level (0 for SDR).
    Q_INVOKABLE void hdr(int w, int h, double value, double white);
    // Delivers the stand-in game's picture of w x h (its 4 x 4 grid of
    // known colours) through every running source, and the colour of the
    // grid under a point of such a picture.
    Q_INVOKABLE void grid(int w, int h);
    Q_INVOKABLE QColor gridColour(double x, double y, int w, int h) const;
    // Sets the stand-in game's grid picture of w x h as the frame of a
    // video sink (a phone's picture as a phone window shows it).
    Q_INVOKABLE bool gridVideo(QObject* sink, int w, int h);
    // Every running source reports that its window closed.
    Q_INVOKABLE void closeWindow();

    // The largest difference on any channel (0 to 255) between the window's
    // picture and the upscale shader's arithmetic applied to the last
    // picture, sampled from mipmap level `level` (0, or 1 for the layer's
    // half-size level) at the window's size; the window's picture is saved
    // as test-shots/<name>.png. Returns {diff, x, y, width, height}.
    Q_INVOKABLE QVariantMap compareUpscale(QObject* window, double sharpness, int level, QString const& name);
    // Saves the window's picture as test-shots/<name>.png; its size. The
    // picture is kept for shotPixel().
    Q_INVOKABLE QSize saveGrab(QObject* window, QString const& name);
    // A pixel of the picture the last saveGrab() took (invalid outside).
    Q_INVOKABLE QColor shotPixel(int x, int y) const;
    // The colour of one pixel of the window's picture.
    Q_INVOKABLE QColor pixel(QObject* window, int x, int y);

    // The reference formulas themselves.
    Q_INVOKABLE QVariantList catmullRomWeights(double f) const;
    Q_INVOKABLE double toneMap(double value, double sdrScale) const;

private:
    std::shared_ptr<gameviewtest::DoubleHub> hub_;
    QImage last_;
    QImage shot_;
};
