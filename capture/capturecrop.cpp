#include "capture/capturecrop.h"

#include <QCoreApplication>

#include <algorithm>
#include <cmath>

// ---------------------------------------------------------------------------
// crop::Rect helpers

namespace crop {

bool isWhole(Rect const& r) { return r.x <= 0.0 && r.y <= 0.0 && r.w >= 1.0 && r.h >= 1.0; }

Rect normalized(Rect const& r)
{
    if (!std::isfinite(r.x) || !std::isfinite(r.y) || !std::isfinite(r.w) || !std::isfinite(r.h))
        return Rect {};
    Rect out;
    out.w = std::min(std::max(r.w, kMinSide), 1.0);
    out.h = std::min(std::max(r.h, kMinSide), 1.0);
    out.x = std::min(std::max(r.x, 0.0), 1.0 - out.w);
    out.y = std::min(std::max(r.y, 0.0), 1.0 - out.h);
    return out;
}

Rect fromQRectF(QRectF const& r) { return Rect {r.x(), r.y(), r.width(), r.height()}; }

QRectF toQRectF(Rect const& r) { return QRectF(r.x, r.y, r.w, r.h); }

QString toSettingText(Rect const& r)
{
    // QString::number always writes the C form (a point, no grouping).
    return QStringLiteral("%1,%2,%3,%4")
        .arg(QString::number(r.x, 'f', 5), QString::number(r.y, 'f', 5), QString::number(r.w, 'f', 5),
             QString::number(r.h, 'f', 5));
}

bool parseSettingText(QString const& text, Rect* out)
{
    QStringList const parts = text.split(QLatin1Char(','));
    if (parts.size() != 4)
        return false;
    double v[4] = {};
    for (int i = 0; i < 4; ++i) {
        QString const part = parts[i].trimmed();
        bool ok = false;
        // QString::toDouble reads the C form independent of the locale and
        // accepts "nan" and "inf".
        v[i] = part.toDouble(&ok);
        if (!ok)
            return false;
    }
    if (out)
        *out = Rect {v[0], v[1], v[2], v[3]};
    return true;
}

} // namespace crop

// ---------------------------------------------------------------------------

namespace {

struct RatioEntry {
    char const* key;
    double value;
};

// In menu order; the display name comes from ratioName.
constexpr RatioEntry kRatios[] = {
    {"free", 0.0},        {"16:9", 16.0 / 9.0}, {"21:9", 21.0 / 9.0}, {"32:9", 32.0 / 9.0},
    {"4:3", 4.0 / 3.0},   {"1:1", 1.0},         {"9:16", 9.0 / 16.0},
};

bool isRatioKey(QString const& r)
{
    for (RatioEntry const& e : kRatios) {
        if (r == QLatin1String(e.key))
            return true;
    }
    return false;
}

// The toolkit's fuzzy comparison of one coordinate.
bool fuzzyEqual(double a, double b)
{
    if (a == 0.0 || b == 0.0)
        return std::abs(a - b) <= 1e-12;
    return std::abs(a - b) * 1e12 <= std::min(std::abs(a), std::abs(b));
}

bool fuzzyEqual(QRectF const& a, QRectF const& b)
{
    return fuzzyEqual(a.x(), b.x()) && fuzzyEqual(a.y(), b.y()) && fuzzyEqual(a.width(), b.width())
        && fuzzyEqual(a.height(), b.height());
}

// True when every value differs by less than 1e-4.
bool nearlySame(crop::Rect const& a, crop::Rect const& b)
{
    return std::abs(a.x - b.x) < 1e-4 && std::abs(a.y - b.y) < 1e-4 && std::abs(a.w - b.w) < 1e-4
        && std::abs(a.h - b.h) < 1e-4;
}

int evenAtLeast16(long v)
{
    long const even = v - (v % 2);
    return int(std::max(even, 16L));
}

} // namespace

CaptureCrop::CaptureCrop(ReadValue read, WriteValue write, CanEdit canEdit, QObject* parent)
    : QObject(parent)
    , m_read(std::move(read))
    , m_write(std::move(write))
    , m_canEdit(std::move(canEdit))
{
    load();
}

QRectF CaptureCrop::rect() const { return m_enabled ? crop::toQRectF(m_rect) : QRectF(0, 0, 1, 1); }

double CaptureCrop::ratioValue() const
{
    QStringList const parts = m_ratio.split(QLatin1Char(':'));
    if (parts.size() != 2)
        return 0.0;
    bool okA = false;
    bool okB = false;
    int const a = parts[0].toInt(&okA);
    int const b = parts[1].toInt(&okB);
    if (!okA || !okB || a <= 0 || b <= 0)
        return 0.0;
    return double(a) / double(b);
}

QStringList CaptureCrop::ratios() const
{
    QStringList out;
    for (RatioEntry const& e : kRatios)
        out << QString::fromLatin1(e.key);
    return out;
}

QString CaptureCrop::ratioName(QString const& r) const
{
    if (r == QLatin1String("free"))
        return tr("Free");
    return r;
}

double CaptureCrop::gameWidth() const { return m_gameSize.width() > 0 ? m_gameSize.width() : 1920.0; }

double CaptureCrop::gameHeight() const { return m_gameSize.height() > 0 ? m_gameSize.height() : 1080.0; }

QSize CaptureCrop::pixelSize() const
{
    return QSize(evenAtLeast16(std::lround(gameWidth() * m_rect.w)),
                 evenAtLeast16(std::lround(gameHeight() * m_rect.h)));
}

crop::Rect CaptureCrop::defaultRect() const
{
    double const g = gameWidth() / gameHeight();
    double const r = ratioValue();
    if (r <= 0.0)
        return crop::Rect {0.125, 0.125, 0.75, 0.75};
    crop::Rect out;
    if (g > r) {
        out.w = (r / g) * 0.75;
        out.h = 0.75;
        out.x = (1.0 - out.w) / 2.0;
        out.y = 0.125;
        out.w = std::max(out.w, crop::kMinSide);
    } else {
        out.w = 0.75;
        out.h = (g / r) * 0.75;
        out.x = 0.125;
        out.y = (1.0 - out.h) / 2.0;
        out.h = std::max(out.h, crop::kMinSide);
    }
    out.w = std::min(out.w, 1.0);
    out.h = std::min(out.h, 1.0);
    out.x = std::min(std::max(out.x, 0.0), 1.0 - out.w);
    out.y = std::min(std::max(out.y, 0.0), 1.0 - out.h);
    return out;
}

crop::Rect CaptureCrop::refit(double r) const
{
    double const gw = gameWidth();
    double const gh = gameHeight();
    double const area = (m_rect.w * gw) * (m_rect.h * gh);
    double const pw = std::sqrt(area * r);
    double const ph = pw / r;
    double const s = std::min({1.0, gw / pw, gh / ph});
    crop::Rect out;
    out.w = pw * s / gw;
    out.h = ph * s / gh;
    out.x = m_rect.x + m_rect.w / 2.0 - out.w / 2.0;
    out.y = m_rect.y + m_rect.h / 2.0 - out.h / 2.0;
    if (!std::isfinite(out.x) || !std::isfinite(out.y))
        return crop::Rect {};
    return crop::normalized(out);
}

void CaptureCrop::write(QString const& key, QVariant const& value)
{
    // The store reports the change back synchronously; the flag tells
    // reload() that it is this object's own write.
    m_storing = true;
    if (m_write)
        m_write(key, value);
    m_storing = false;
}

void CaptureCrop::load()
{
    auto read = [this](char const* key, QVariant const& fallback) {
        return m_read ? m_read(QString::fromLatin1(key), fallback) : fallback;
    };
    m_enabled = read("crop_on", false).toBool();
    QString const ratio = read("crop_ratio", QStringLiteral("16:9")).toString();
    m_ratio = isRatioKey(ratio) ? ratio : QStringLiteral("16:9");
    // An INI store hands back a comma-separated text it did not quote as a
    // list.
    QVariant const stored = read("crop_rect", QString());
    QString const text = stored.typeId() == QMetaType::QStringList ? stored.toStringList().join(QLatin1Char(','))
                                                                    : stored.toString();
    crop::Rect parsed;
    if (crop::parseSettingText(text, &parsed)) {
        m_rect = crop::normalized(parsed);
        m_custom = true;
    } else {
        m_custom = false;
        m_rect = defaultRect();
    }
    m_cardsInside = read("crop_cards", true).toBool();
    m_showLine = read("crop_line", true).toBool();
    m_dimOutside = read("crop_dim", true).toBool();
    m_output = read("crop_output", true).toBool();
    m_vertical = read("crop_vertical", true).toBool();
}

void CaptureCrop::store(crop::Rect r)
{
    QRectF const before = rect();
    m_rect = crop::normalized(r);
    m_custom = true;
    write(QStringLiteral("crop_rect"), crop::toSettingText(m_rect));
    emit changed();
    announce(before);
}

void CaptureCrop::announce(QRectF const& before)
{
    QRectF const now = rect();
    if (fuzzyEqual(now, before))
        return;
    if (m_enabled) {
        QSize const px = pixelSize();
        qInfo("crop: on %s %dx%d at %.3f,%.3f (game %dx%d)", qUtf8Printable(label()), px.width(), px.height(),
              m_rect.x, m_rect.y, m_gameSize.width(), m_gameSize.height());
    } else {
        qInfo("crop: off (whole game)");
    }
    emit requestChanged(now);
}

void CaptureCrop::reload(QString const& key)
{
    if (m_storing || !key.startsWith(QLatin1String("crop_")))
        return;
    QRectF const before = rect();
    load();
    emit changed();
    announce(before);
}

void CaptureCrop::setSwitch(bool* field, bool on, char const* key)
{
    if (*field == on)
        return;
    *field = on;
    write(QString::fromLatin1(key), on);
    emit changed();
}

void CaptureCrop::setCardsInside(bool on) { setSwitch(&m_cardsInside, on, "crop_cards"); }
void CaptureCrop::setShowLine(bool on) { setSwitch(&m_showLine, on, "crop_line"); }
void CaptureCrop::setDimOutside(bool on) { setSwitch(&m_dimOutside, on, "crop_dim"); }
void CaptureCrop::setOutput(bool on) { setSwitch(&m_output, on, "crop_output"); }

void CaptureCrop::setVertical(bool on)
{
    if (m_vertical == on)
        return;
    setSwitch(&m_vertical, on, "crop_vertical");
    qInfo("crop: 9:16 uses %s", on ? "the crop" : "the whole game");
}

void CaptureCrop::closeEditor()
{
    if (!m_editing)
        return;
    m_editing = false;
    qInfo("crop: editor %s", "closed");
    emit editingChanged();
}

void CaptureCrop::setEnabled(bool on)
{
    if (on == m_enabled)
        return;
    QRectF const before = rect();
    m_enabled = on;
    write(QStringLiteral("crop_on"), on);
    if (on) {
        if (m_custom)
            emit changed();
        else
            store(defaultRect());
        announce(before);
        return;
    }
    emit changed();
    announce(before);
    closeEditor();
}

void CaptureCrop::setEditing(bool on)
{
    bool const allowed = on && (!m_canEdit || m_canEdit());
    if (allowed) {
        if (m_editing)
            return;
        if (!m_enabled)
            setEnabled(true);
        m_editing = true;
        qInfo("crop: editor %s", "open");
        emit editingChanged();
        return;
    }
    closeEditor();
}

void CaptureCrop::setRect(double x, double y, double w, double h)
{
    crop::Rect const r = crop::normalized(crop::Rect {x, y, w, h});
    if (!m_enabled)
        setEnabled(true);
    if (nearlySame(r, m_rect))
        return;
    store(r);
}

void CaptureCrop::setPixelRect(int x, int y, int w, int h)
{
    double const r = ratioValue();
    if (r > 0.0) {
        double const pixelRatio = double(w) / double(h > 0 ? h : 1);
        if (std::abs(pixelRatio - r) > 0.01)
            setRatio(QStringLiteral("free"));
    }
    double const gw = gameWidth();
    double const gh = gameHeight();
    setRect(x / gw, y / gh, w / gw, h / gh);
}

void CaptureCrop::center()
{
    crop::Rect const r = crop::normalized(crop::Rect {(1.0 - m_rect.w) / 2.0, (1.0 - m_rect.h) / 2.0, m_rect.w, m_rect.h});
    if (!m_enabled)
        setEnabled(true);
    if (nearlySame(r, m_rect))
        return;
    store(r);
}

void CaptureCrop::largest()
{
    double const r = ratioValue();
    double const g = gameWidth() / gameHeight();
    crop::Rect out;
    if (r <= 0.0) {
        out = crop::Rect {};
    } else if (r < g) {
        out.w = std::min(std::max(r / g, crop::kMinSide), 1.0);
        out.h = 1.0;
        out.x = (1.0 - r / g) / 2.0;
        out.y = 0.0;
    } else {
        out.w = 1.0;
        out.h = std::min(std::max(g / r, crop::kMinSide), 1.0);
        out.x = 0.0;
        out.y = (1.0 - g / r) / 2.0;
    }
    out.x = std::min(std::max(out.x, 0.0), 1.0 - out.w);
    out.y = std::min(std::max(out.y, 0.0), 1.0 - out.h);
    if (!m_enabled)
        setEnabled(true);
    if (nearlySame(out, m_rect))
        return;
    store(out);
}

void CaptureCrop::setRatio(QString const& ratio)
{
    if (!isRatioKey(ratio) || ratio == m_ratio)
        return;
    m_ratio = ratio;
    write(QStringLiteral("crop_ratio"), ratio);
    if (ratio == QLatin1String("free")) {
        emit changed();
        return;
    }
    store(refit(ratioValue()));
}

void CaptureCrop::setGameSize(QSize const& size)
{
    if (size == m_gameSize || size.width() < 1 || size.height() < 1)
        return;
    m_gameSize = size;
    emit gameSizeChanged();
    double const r = ratioValue();
    if (m_custom && r > 0.0) {
        crop::Rect const fitted = refit(r);
        if (!nearlySame(fitted, m_rect))
            store(fitted);
        else
            emit changed();
        return;
    }
    if (m_custom) {
        emit changed();
        return;
    }
    // The default rectangle follows the size; the capture follows it too.
    QRectF const before = rect();
    m_rect = defaultRect();
    emit changed();
    announce(before);
}

void CaptureCrop::reset()
{
    bool ratioChanged = false;
    if (m_ratio != QLatin1String("16:9")) {
        m_ratio = QStringLiteral("16:9");
        write(QStringLiteral("crop_ratio"), m_ratio);
        ratioChanged = true;
    }
    crop::Rect const d = defaultRect();
    bool const willStore = !nearlySame(crop::normalized(d), m_rect);
    setRect(d.x, d.y, d.w, d.h);
    if (ratioChanged && !willStore)
        emit changed();
}
