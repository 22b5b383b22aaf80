// Items of a QML scene found by object name, through the visual tree:
// delegates and popups have no QObject parent within the document.
#pragma once

#include <vector>

#include <QQuickItem>
#include <QQuickView>
#include <QString>

namespace views_test {

inline void FindItems(QQuickItem* from, const QString& name, std::vector<QQuickItem*>& found)
{
    if (!from) return;
    if (from->objectName() == name) found.push_back(from);
    for (QQuickItem* child : from->childItems()) FindItems(child, name, found);
}

inline QQuickItem* FindVisibleItem(QQuickView* view, const QString& name)
{
    std::vector<QQuickItem*> found;
    FindItems(view->contentItem(), name, found);
    for (QQuickItem* item : found)
        if (item->isVisible() && item->width() > 0 && item->height() > 0) return item;
    return nullptr;
}

} // namespace views_test
