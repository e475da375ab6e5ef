// CaptureCrop: the one crop rectangle of the capture, the part of the game
// that clips, Instant Replay, screenshots, Go Live and the Link record and
// share.
//
// The rectangle is a share of the game's client area, so it follows when the
// window is resized. CaptureCrop keeps it with an aspect-ratio preset, the
// switch that turns cropping on, four display and use switches and the state
// of the on-game crop editor, persists them among the overlay values
// ("crop_*" keys) through the callbacks it is given, and announces the
// rectangle the capture must use through requestChanged(QRectF).
//
// GUI thread only.
#pragma once

#include <QObject>
#include <QRectF>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>

namespace crop {

// A normalised crop rectangle: x, y of the top-left corner, width and height,
// each a share (0..1) of the game's client area.
struct Rect {
    double x = 0.0;
    double y = 0.0;
    double w = 1.0;
    double h = 1.0;

    friend bool operator==(Rect const& a, Rect const& b)
    {
        return a.x == b.x && a.y == b.y && a.w == b.w && a.h == b.h;
    }
    friend bool operator!=(Rect const& a, Rect const& b) { return !(a == b); }
};

// Smallest width and height of a crop.
constexpr double kMinSide = 0.08;

// x <= 0, y <= 0, width >= 1 and height >= 1: the whole game.
bool isWhole(Rect const& r);

// Width and height clamped to kMinSide..1, x to 0..1-width, y to 0..1-height;
// any non-finite value gives the whole game (0, 0, 1, 1).
Rect normalized(Rect const& r);

Rect fromQRectF(QRectF const& r);
QRectF toQRectF(Rect const& r);

// The "crop_rect" text: four numbers with five decimals and a point as the
// decimal separator, whatever the process locale ("0.12500,0.12500,...").
QString toSettingText(Rect const& r);
// Parses that text: four comma-separated numbers (blanks around each are
// allowed, a point is the decimal separator). False when it is not four
// numbers. Non-finite numbers ("nan", "inf") parse; the caller clamps.
bool parseSettingText(QString const& text, Rect* out);

} // namespace crop

class CaptureCrop : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool enabled READ enabled WRITE setEnabled NOTIFY changed)
    Q_PROPERTY(QRectF rect READ rect NOTIFY changed)
    Q_PROPERTY(QRectF savedRect READ savedRect NOTIFY changed)
    Q_PROPERTY(QString ratio READ ratio WRITE setRatio NOTIFY changed)
    Q_PROPERTY(double ratioValue READ ratioValue NOTIFY changed)
    Q_PROPERTY(QString label READ label NOTIFY changed)
    Q_PROPERTY(QStringList ratios READ ratios CONSTANT)
    Q_PROPERTY(bool cardsInside READ cardsInside WRITE setCardsInside NOTIFY changed)
    Q_PROPERTY(bool showLine READ showLine WRITE setShowLine NOTIFY changed)
    Q_PROPERTY(bool dimOutside READ dimOutside WRITE setDimOutside NOTIFY changed)
    Q_PROPERTY(bool output READ output WRITE setOutput NOTIFY changed)
    Q_PROPERTY(bool vertical READ vertical WRITE setVertical NOTIFY changed)
    Q_PROPERTY(bool editing READ editing WRITE setEditing NOTIFY editingChanged)
    Q_PROPERTY(QSize gameSize READ gameSize NOTIFY gameSizeChanged)
    Q_PROPERTY(QSize pixelSize READ pixelSize NOTIFY changed)

public:
    using ReadValue = std::function<QVariant(QString const& key, QVariant const& fallback)>;
    using WriteValue = std::function<void(QString const& key, QVariant const& value)>;
    using CanEdit = std::function<bool()>;

    // The read and write callbacks are required; an empty can-edit callback
    // lets the editor always open. Loads the stored values; emits nothing.
    CaptureCrop(ReadValue read, WriteValue write, CanEdit canEdit, QObject* parent = nullptr);

    bool enabled() const { return m_enabled; }
    // The stored rectangle while cropping is on, else the whole game.
    QRectF rect() const;
    QRectF savedRect() const { return crop::toQRectF(m_rect); }
    QString ratio() const { return m_ratio; }
    double ratioValue() const;
    QString label() const { return ratioName(m_ratio); }
    QStringList ratios() const;
    bool cardsInside() const { return m_cardsInside; }
    bool showLine() const { return m_showLine; }
    bool dimOutside() const { return m_dimOutside; }
    bool output() const { return m_output; }
    bool vertical() const { return m_vertical; }
    bool editing() const { return m_editing; }
    QSize gameSize() const { return m_gameSize; }
    // The stored rectangle in game pixels (even, at least 16 each way).
    QSize pixelSize() const;
    bool custom() const { return m_custom; }

    void setEnabled(bool on);
    void setRatio(QString const& ratio);
    void setCardsInside(bool on);
    void setShowLine(bool on);
    void setDimOutside(bool on);
    void setOutput(bool on);
    void setVertical(bool on);
    void setEditing(bool on);

    Q_INVOKABLE void setRect(double x, double y, double w, double h);
    Q_INVOKABLE void setPixelRect(int x, int y, int w, int h);
    Q_INVOKABLE void center();
    Q_INVOKABLE void largest();
    Q_INVOKABLE void reset();
    Q_INVOKABLE QString ratioName(QString const& r) const;

    void setGameSize(QSize const& size);
    // The rectangle used until one is chosen: the largest rectangle of the
    // ratio in the middle 75 % of the game, centred.
    crop::Rect defaultRect() const;

public slots:
    // An overlay value changed: reloads when it is one of the crop's keys
    // and not the echo of this object's own write.
    void reload(QString const& key);

signals:
    void changed();
    void requestChanged(QRectF rect);
    void editingChanged();
    void gameSizeChanged();

private:
    void load();
    void store(crop::Rect r);
    void announce(QRectF const& before);
    void write(QString const& key, QVariant const& value);
    void setSwitch(bool* field, bool on, char const* key);
    // The stored rectangle refitted to ratio r at the current game size,
    // keeping its area in pixels and its centre.
    crop::Rect refit(double r) const;
    double gameWidth() const;
    double gameHeight() const;
    void closeEditor();

    ReadValue m_read;
    WriteValue m_write;
    CanEdit m_canEdit;
    bool m_storing = false;
    bool m_enabled = false;
    crop::Rect m_rect {0.125, 0.125, 0.75, 0.75};
    bool m_custom = false;
    QString m_ratio = QStringLiteral("16:9");
    bool m_cardsInside = true;
    bool m_showLine = true;
    bool m_dimOutside = true;
    bool m_output = true;
    bool m_vertical = true;
    bool m_editing = false;
    QSize m_gameSize {-1, -1};
};
