/*
 * Keeps the device cards in a flat list and serves them to Qt views by role number and to C++
 * callers by role name. Access by name turns the name into a number through the roleNames table
 * and then goes through data or setData, so both routes share the same checks and change notices.
 * Rows are added at the end or cleared all together, each inside the begin and end calls that keep
 * attached views in step.
 */
#include "DataModel.h"

// Qt::UserRole is 256, so the first role is 258 and the fourteenth 271. Inserting or removing a
// role between them stops the build here.
static_assert(DataModel::CameraID == 258 && DataModel::CLOUD_STATE == 271);

int DataModel::rowCount(const QModelIndex& parent) const
{
    // A valid parent is a card, and cards have no children.
    return parent.isValid() ? 0 : items_.size();
}

QVariant DataModel::data(const QModelIndex& index, int role) const
{
    const DevItem* card = index.isValid() ? item(index.row()) : nullptr;
    if (!card) return {};
    switch (role) {
    case CameraID: return card->CameraID;
    case ChannelID: return card->ChannelID;
    case DevState: return card->DevState;
    case DevName: return card->DevName;
    case GroupHide: return card->GroupHide;
    case ItemHeight: return card->ItemHeight;
    case DevType: return card->DevType;
    case NORMAL_INFO: return card->NORMAL_INFO;
    case ImagePage: return card->ImagePage;
    case WifiDB: return card->WifiDB;
    case NORMAL_READY: return card->NORMAL_READY;
    case SERVER_CHANGE: return card->SERVER_CHANGE;
    case IPC_TYPE: return card->IPC_TYPE;
    case CLOUD_STATE: return card->CLOUD_STATE;
    default: return {};
    }
}

bool DataModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    // Checked here because the write needs a mutable card, while item() hands out a const one.
    if (!index.isValid() || index.row() < 0 || index.row() >= items_.size()) return false;
    DevItem& card = items_[index.row()];
    switch (role) {
    case DevState: card.DevState = value.toInt(); break;
    case GroupHide: card.GroupHide = value.toBool(); break;
    case ItemHeight: card.ItemHeight = value.toInt(); break;
    case NORMAL_INFO: card.NORMAL_INFO = value.toString(); break;
    case ImagePage: card.ImagePage = value.toString(); break;
    case WifiDB: card.WifiDB = value.toInt(); break;
    case NORMAL_READY: card.NORMAL_READY = value.toBool(); break;
    case SERVER_CHANGE: card.SERVER_CHANGE = value.toBool(); break;
    case IPC_TYPE: card.IPC_TYPE = value.toInt(); break;
    case CLOUD_STATE: card.CLOUD_STATE = value.toInt(); break;
    // Leaves before the notice below, so a refused role changes and announces nothing.
    default: return false;
    }
    // Sent even when the new value equals the old one, and names just the one role so that views
    // can refresh that alone.
    Q_EMIT dataChanged(index, index, {role});
    return true;
}

QHash<int, QByteArray> DataModel::roleNames() const
{
    // roleOf searches this table too, so a role left out here cannot be reached by name.
    return {{CameraID, "CameraID"},       {ChannelID, "ChannelID"},     {DevState, "DevState"},
            {DevName, "DevName"},         {GroupHide, "GroupHide"},     {ItemHeight, "ItemHeight"},
            {DevType, "DevType"},         {NORMAL_INFO, "NORMAL_INFO"}, {ImagePage, "ImagePage"},
            {WifiDB, "WifiDB"},           {NORMAL_READY, "NORMAL_READY"}, {SERVER_CHANGE, "SERVER_CHANGE"},
            {IPC_TYPE, "IPC_TYPE"},       {CLOUD_STATE, "CLOUD_STATE"}};
}

void DataModel::append(const DevItem& card)
{
    // First and last new row are both the old size: with 3 cards the new one becomes row 3. The
    // call must come before the list grows.
    beginInsertRows(QModelIndex(), items_.size(), items_.size());
    items_.append(card);
    endInsertRows();
}

void DataModel::clear()
{
    beginResetModel();
    items_.clear();
    endResetModel();
}

// Searches from the top, so among cards with the same id the later ones are not found.
int DataModel::findCamera(int cameraId) const
{
    for (int row = 0; row < items_.size(); ++row)
        if (items_[row].CameraID == cameraId) return row;
    return -1;
}

// Null for a row outside the list. The pointer goes into items_, so do not keep it across append
// or clear.
const DevItem* DataModel::item(int row) const
{
    return row >= 0 && row < items_.size() ? &items_[row] : nullptr;
}

int DataModel::roleOf(const QString& roleName) const
{
    const QHash<int, QByteArray> names = roleNames();
    for (auto it = names.begin(); it != names.end(); ++it)
        if (roleName == QLatin1String(it.value())) return it.key();
    return -1;
}

// A row outside the list gives an invalid index, which setData refuses. A known name can fail as
// well: "DevName" resolves to 261, but setData has no case for it.
bool DataModel::setRoleValue(int row, const QString& roleName, const QVariant& value)
{
    const int role = roleOf(roleName);
    return role >= 0 && setData(index(row), value, role);
}

QVariant DataModel::roleValue(int row, const QString& roleName) const
{
    const int role = roleOf(roleName);
    return role >= 0 ? data(index(row), role) : QVariant();
}
