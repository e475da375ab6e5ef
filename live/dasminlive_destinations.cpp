// The destination rows as a list model for the settings page, the phone
// remote and the running stream.
#include "live/dasminlive.h"

#include <QMetaType>

namespace {
const int kRegistered = qRegisterMetaType<DasminLiveDestinations*>("DasminLiveDestinations*");
}

DasminLiveDestinations::DasminLiveDestinations(QObject* parent) : QAbstractListModel(parent) { (void)kRegistered; }

int DasminLiveDestinations::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QString DasminLiveDestinations::statusWord(int status)
{
    switch (status) {
    case 1:
        return QStringLiteral("connecting");
    case 2:
        return QStringLiteral("live");
    case 3:
        return QStringLiteral("reconnecting");
    case 4:
        return QStringLiteral("error");
    default:
        return QStringLiteral("idle");
    }
}

QVariant DasminLiveDestinations::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.parent().isValid() || index.column() != 0 || index.row() < 0
        || index.row() >= int(m_rows.size()))
        return {};
    const Row& r = m_rows[size_t(index.row())];
    switch (role) {
    case DestIdRole:
        return r.id;
    case PlatformRole:
        return r.platform;
    case DestEnabledRole:
        return r.enabled;
    case ServerRole:
        return r.server;
    case KeySavedRole:
        return r.keySaved;
    case VideoBitrateRole:
        return r.videoKbps;
    case AudioBitrateRole:
        return r.audioKbps;
    case CodecRole:
        return r.codec;
    case VerticalRole:
        return r.vertical;
    case MaxHeightRole:
        return r.maxHeight;
    case MaxFpsRole:
        return r.maxFps;
    case StatusRole:
        return statusWord(r.status);
    case StatusTextRole:
        return r.statusText;
    default:
        return {};
    }
}

QHash<int, QByteArray> DasminLiveDestinations::roleNames() const
{
    return {
        {DestIdRole, "destId"},        {PlatformRole, "platform"},         {DestEnabledRole, "destEnabled"},
        {ServerRole, "server"},        {KeySavedRole, "keySaved"},         {VideoBitrateRole, "videoBitrate"},
        {AudioBitrateRole, "audioBitrate"}, {CodecRole, "codec"},          {VerticalRole, "vertical"},
        {MaxHeightRole, "maxHeight"},  {MaxFpsRole, "maxFps"},             {StatusRole, "status"},
        {StatusTextRole, "statusText"},
    };
}

int DasminLiveDestinations::indexOf(const QString& id) const
{
    for (size_t i = 0; i < m_rows.size(); ++i)
        if (m_rows[i].id == id)
            return int(i);
    return -1;
}

DasminLiveDestinations::Row* DasminLiveDestinations::find(const QString& id)
{
    int const i = indexOf(id);
    return i < 0 ? nullptr : &m_rows[size_t(i)];
}

bool DasminLiveDestinations::update(const QString& id, const std::function<void(Row&)>& fn)
{
    int const i = indexOf(id);
    if (i < 0)
        return false;
    fn(m_rows[size_t(i)]);
    QModelIndex const at = index(i, 0);
    emit dataChanged(at, at, {});
    return true;
}

void DasminLiveDestinations::append(const Row& row)
{
    int const at = int(m_rows.size());
    beginInsertRows(QModelIndex(), at, at);
    m_rows.push_back(row);
    endInsertRows();
    emit countChanged();
}

void DasminLiveDestinations::remove(const QString& id)
{
    int const i = indexOf(id);
    if (i < 0)
        return;
    beginRemoveRows(QModelIndex(), i, i);
    m_rows.erase(m_rows.begin() + i);
    endRemoveRows();
    emit countChanged();
}

void DasminLiveDestinations::reset(std::vector<Row> rows)
{
    size_t const before = m_rows.size();
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
    if (m_rows.size() != before)
        emit countChanged();
}
