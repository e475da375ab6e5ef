#include "app/traymenu.h"

#include "app/version.h"

#include <QAction>
#include <QCoreApplication>
#include <QFile>
#include <QFont>
#include <QHBoxLayout>
#include <QIcon>
#include <QImage>
#include <QImageWriter>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPen>
#include <QPolygonF>
#include <QSaveFile>
#include <QVBoxLayout>
#include <QVariantMap>
#include <QWidget>
#include <QWidgetAction>

namespace {

QString tx(char const* text) { return QCoreApplication::translate("AppController", text); }

// A text for a menu entry: '&' would start a keyboard mnemonic there.
QString entryText(QString const& text)
{
    QString out = text;
    out.replace(QLatin1Char('&'), QStringLiteral("&&"));
    return out;
}

// Frameless, without the system's drop shadow, with a translucent
// background, so the style sheet's rounded frame is all that shows.
void makeFloating(QMenu* menu)
{
    menu->setWindowFlags(menu->windowFlags() | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint);
    menu->setAttribute(Qt::WA_TranslucentBackground);
}

void setCheckedQuietly(QAction* action, bool checked)
{
    bool const wasBlocked = action->blockSignals(true);
    action->setChecked(checked);
    action->blockSignals(wasBlocked);
}

QString const kLogo = QStringLiteral(":/qt/qml/Korvel/res/korvel.svg");

} // namespace

namespace korvel::tray {

QLabel* addSection(QMenu* menu, QString const& text)
{
    auto* label = new QLabel(text.toUpper());
    label->setTextFormat(Qt::PlainText);
    label->setContentsMargins(16, 8, 16, 2);
    auto* action = new QWidgetAction(menu);
    action->setDefaultWidget(label);
    action->setEnabled(false);
    menu->addAction(action);
    return label;
}

QIcon trayIcon(QString const& name) { return QIcon(QStringLiteral(":/qt/qml/Korvel/res/icons/%1.svg").arg(name)); }

QColor sectionColor(QColor const& accent)
{
    return QColor::fromRgbF(float(accent.redF() * 0.45 + 0.55), float(accent.greenF() * 0.45 + 0.55),
                            float(accent.blueF() * 0.45 + 0.55), 1.0f);
}

QString menuStyleSheet(QColor const& accent, QString const& checkPath)
{
    return QStringLiteral(
               "QMenu { background: #141a22; color: #e8edf2; border: 1px solid #2a3441; border-radius: 14px; "
               "padding: 8px 6px; font-size: 10.5pt; }"
               "QMenu::item { padding: 9px 34px 9px 12px; border-radius: 9px; margin: 1px 2px; }"
               "QMenu::item:selected { background: rgba(%1, %2, %3, 0.20); }"
               "QMenu::item:disabled { color: #56616e; }"
               "QMenu::icon { padding-left: 14px; }"
               "QMenu::separator { height: 1px; background: #2a3441; margin: 7px 12px; }"
               "QMenu::indicator { width: 18px; height: 18px; padding-left: 10px; }"
               "QMenu::indicator:checked { image: url(%4); }"
               "QMenu::right-arrow { image: url(:/qt/qml/Korvel/res/icons/chevron.svg); width: 14px; height: 14px; "
               "padding-right: 10px; }")
        .arg(QString::number(accent.red()), QString::number(accent.green()), QString::number(accent.blue()),
             QString(checkPath).replace(QLatin1Char('\\'), QLatin1Char('/')));
}

bool ensureCheckMark(QString const& path, QColor const& accent)
{
    if (QFile::exists(path))
        return true;
    QImage image(48, 48, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(accent, 6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        QPolygonF const line{QPointF(10, 25), QPointF(19, 34), QPointF(38, 15)};
        p.drawPolyline(line);
    }
    // Written whole or not at all: a half-written picture would be reused.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QImageWriter writer(&file, "png");
    if (!writer.write(image)) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

QString phoneEntryText(QString const& name, QString const& via)
{
    QString shown = name.trimmed();
    if (shown.isEmpty())
        shown = tx("Phone");
    if (shown.size() > 40) {
        // Never split a character made of two UTF-16 units.
        qsizetype cut = 39;
        if (shown.at(cut - 1).isHighSurrogate())
            --cut;
        shown = shown.left(cut) + QChar(0x2026);
    }
    QString const route = via == QLatin1String("relay") ? tx("Remote") : tx("Wi-Fi");
    return tx("%1 · %2").arg(shown, route);
}

} // namespace korvel::tray

using korvel::tray::addSection;
using korvel::tray::trayIcon;

TrayMenu::TrayMenu()
{
    m_menu = new QMenu;
    m_menu->setObjectName(QStringLiteral("KorvelTrayMenu"));
    makeFloating(m_menu);

    // Header: logo, title and version over the status line.
    auto* headerWidget = new QWidget;
    auto* row = new QHBoxLayout(headerWidget);
    row->setContentsMargins(14, 8, 14, 10);
    row->setSpacing(12);
    auto* logo = new QLabel;
    logo->setPixmap(QIcon(kLogo).pixmap(QSize(34, 34), headerWidget->devicePixelRatioF()));
    row->addWidget(logo);
    auto* column = new QVBoxLayout;
    column->setSpacing(1);
    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(8);
    titleLabel = new QLabel(QStringLiteral("KORVEL"));
    titleLabel->setTextFormat(Qt::PlainText); // a window title is outside text
    titleLabel->setStyleSheet(QStringLiteral("color:#e8edf2; font-size:12pt; font-weight:800;"));
    versionLabel = new QLabel(QStringLiteral("v") + QString::fromLatin1(korvel::kVersion));
    versionLabel->setTextFormat(Qt::PlainText);
    versionLabel->setStyleSheet(QStringLiteral("color:#8b97a5; font-size:8.5pt; font-weight:600;"));
    titleRow->addWidget(titleLabel, 0, Qt::AlignBaseline);
    titleRow->addWidget(versionLabel, 0, Qt::AlignBaseline);
    titleRow->addStretch();
    column->addLayout(titleRow);
    statusLabel = new QLabel;
    statusLabel->setTextFormat(Qt::PlainText);
    column->addWidget(statusLabel);
    row->addLayout(column, 1);
    header = new QWidgetAction(m_menu);
    header->setDefaultWidget(headerWidget);
    m_menu->addAction(header);
    m_menu->addSeparator();

    sectionLabels << addSection(m_menu, tx("Game"));
    attach = m_menu->addAction(trayIcon(QStringLiteral("attach")), tx("Attach to game…"));
    detach = m_menu->addAction(trayIcon(QStringLiteral("detach")), tx("Detach"));
    m_menu->addSeparator();

    sectionLabels << addSection(m_menu, tx("Capture & share"));
    record = m_menu->addAction(trayIcon(QStringLiteral("record")), tx("Start recording"));
    screenshot = m_menu->addAction(trayIcon(QStringLiteral("screenshot")), tx("Take screenshot"));
    vertical = m_menu->addAction(trayIcon(QStringLiteral("phone")), tx("Record vertical 9:16"));
    replay = m_menu->addAction(trayIcon(QStringLiteral("replay")), tx("Save replay"));
    marker = m_menu->addAction(trayIcon(QStringLiteral("marker")), tx("Add marker"));
    output = m_menu->addAction(trayIcon(QStringLiteral("share")), tx("Sharing window for Discord / OBS"));
    link = m_menu->addAction(trayIcon(QStringLiteral("link")), tx("Invite friends (Link)…"));
    goLive = m_menu->addAction(trayIcon(QStringLiteral("record")), tx("Go Live…"));
    folder = m_menu->addAction(trayIcon(QStringLiteral("folder")), tx("Open recordings folder"));
    m_menu->addSeparator();

    sectionLabels << addSection(m_menu, tx("Phone"));
    m_phoneLabel = m_menu->actions().constLast();
    m_phoneSeparator = m_menu->addSeparator();

    sectionLabels << addSection(m_menu, tx("Overlays"));
    showCards = m_menu->addAction(tx("Show cards") + QStringLiteral("\tCtrl+Shift+H"));
    showCards->setCheckable(true);
    showBar = m_menu->addAction(tx("Show status bar") + QStringLiteral("\tCtrl+Shift+O"));
    showBar->setCheckable(true);
    m_options = m_menu->addMenu(trayIcon(QStringLiteral("layers")), tx("Overlay options"));
    m_options->setIcon(trayIcon(QStringLiteral("layers")));
    makeFloating(m_options);
    editLayout = m_options->addAction(tx("Edit layout"));
    editLayout->setCheckable(true);
    clickThrough = m_options->addAction(tx("Click-through"));
    clickThrough->setCheckable(true);
    hideFromCapture = m_options->addAction(tx("Hide from screen capture"));
    hideFromCapture->setCheckable(true);
    m_menu->addSeparator();

    settings = m_menu->addAction(trayIcon(QStringLiteral("settings")), tx("Settings…"));
    QFont bold = settings->font();
    bold.setWeight(QFont::Weight(700));
    settings->setFont(bold);
    about = m_menu->addAction(QIcon(kLogo), tx("About KORVEL…"));
    quit = m_menu->addAction(trayIcon(QStringLiteral("power")), tx("Quit KORVEL"));
}

TrayMenu::~TrayMenu()
{
    // The submenu, header, sections and entries are the menu's children.
    delete m_menu;
}

QString TrayMenu::apply(TrayState const& s)
{
    bool const recording = s.capture && s.recording;
    QString const statusText = s.attached ? tx("Attached: %1").arg(s.title) : tx("Not attached to a game");

    if (titleLabel) {
        titleLabel->setText(s.attached ? s.title : QStringLiteral("KORVEL"));
        QString status;
        if (s.live)
            status = tx("● LIVE · %1").arg(s.liveSummary);
        else if (recording)
            status = tx("● Recording");
        else if (s.attached)
            status = tx("● Attached");
        else
            status = tx("○ No game attached");
        statusLabel->setText(status);
        goLive->setText(s.live ? tx("Stop live (%1)").arg(entryText(s.liveSummary)) : tx("Go Live…"));
        QString const color = recording ? QStringLiteral("#ff5c5c")
                                        : (s.attached ? QStringLiteral("#3ddc84") : QStringLiteral("#8b97a5"));
        statusLabel->setStyleSheet(QStringLiteral("font-size:9pt; font-weight:600; color:%1;").arg(color));
    }

    attach->setText(s.attached ? tx("Change game…") : tx("Attach to game…"));
    screenshot->setEnabled(s.attached && s.capture);

    if (recording) {
        record->setEnabled(true);
        record->setText(tx("Stop recording"));
    } else {
        record->setEnabled(s.attached && s.capture);
        record->setText(tx("Start recording"));
    }

    if (s.capture && s.replayActive) {
        replay->setEnabled(true);
        replay->setText(tx("Save replay (last %1 s)").arg(s.replaySeconds));
    } else {
        replay->setEnabled(false);
        replay->setText(tx("Save replay (Instant Replay is off)"));
    }

    marker->setEnabled(s.capture && (s.recording || s.replayActive));

    if (s.vertical && s.verticalRecording) {
        vertical->setEnabled(true);
        vertical->setText(tx("Stop vertical 9:16 recording"));
    } else {
        vertical->setEnabled(s.vertical && s.attached);
        vertical->setText(tx("Record vertical 9:16"));
    }

    detach->setEnabled(s.attached);
    output->setEnabled(s.attached);
    editLayout->setEnabled(s.attached);

    setCheckedQuietly(showCards, s.overlayEnabled);
    setCheckedQuietly(showBar, s.statusBarOn);
    setCheckedQuietly(hideFromCapture, s.hideOverlayFromCapture);
    setCheckedQuietly(editLayout, s.editingOverlay);
    setCheckedQuietly(clickThrough, s.clickThrough);

    return QStringLiteral("KORVEL — ") + (recording ? tx("Recording") : statusText);
}

void TrayMenu::setPhones(TrayPhones const& phones)
{
    if (!m_menu || !m_phoneLabel || !m_phoneSeparator)
        return;
    for (QAction* entry : std::as_const(m_phoneEntries)) {
        m_menu->removeAction(entry);
        entry->deleteLater();
    }
    m_phoneEntries.clear();

    if (!phones.deck) {
        m_phoneLabel->setVisible(false);
        m_phoneSeparator->setVisible(false);
        return;
    }
    m_phoneLabel->setVisible(phones.enabled);
    m_phoneSeparator->setVisible(phones.enabled);
    if (!phones.enabled)
        return;

    auto add = [this](QString const& text, QString const& kind, bool enabled) {
        QIcon const icon = kind.isEmpty()
            ? trayIcon(QStringLiteral("phone"))
            : QIcon(QStringLiteral(":/qt/qml/Korvel/res/icons/device-%1.svg").arg(kind));
        auto* entry = new QAction(icon, entryText(text), m_menu);
        entry->setEnabled(enabled);
        QObject::connect(entry, &QAction::triggered, entry, [this] {
            if (onPhoneChosen)
                onPhoneChosen();
        });
        m_menu->insertAction(m_phoneSeparator, entry);
        m_phoneEntries << entry;
    };
    for (QVariant const& device : phones.devices) {
        QVariantMap const map = device.toMap();
        if (!map.value(QStringLiteral("connected")).toBool())
            continue;
        add(korvel::tray::phoneEntryText(map.value(QStringLiteral("name")).toString(),
                                         map.value(QStringLiteral("via")).toString()),
            map.value(QStringLiteral("kind")).toString(), true);
    }
    if (m_phoneEntries.isEmpty())
        add(tx("No phone connected"), QString(), false);
}

void TrayMenu::restyle(QColor const& accent, QString const& checkPath)
{
    QString const sheet = korvel::tray::menuStyleSheet(accent, checkPath);
    m_menu->setStyleSheet(sheet);
    m_options->setStyleSheet(sheet);
    QString const label = QStringLiteral("color:%1; font-size:8pt; font-weight:800; letter-spacing:1.5px;")
                              .arg(korvel::tray::sectionColor(accent).name(QColor::HexRgb));
    for (QLabel* section : std::as_const(sectionLabels))
        section->setStyleSheet(label);
}
