// "objectTree" of the Quick Test runners: objects below an item looked up by
// name as TestCase's findChild finds them (the first of the item's visual
// children that has the name, else the first among each child's own, child by
// child; without one, a QObject child of any depth), in C++:
// - child(root, name): that object, or null;
// - find(root, names): the objects in the order of `names` (null for a name
//   without one), in one walk.
// TestCase's findChild walks in JavaScript: on a settings window a look-up
// takes milliseconds, and one for a name that is missing walks the whole
// window.
#pragma once

#include <QList>
#include <QObject>
#include <QQuickItem>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>

namespace korveltest {

class ObjectTree : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    Q_INVOKABLE QObject* child(QObject* root, QString const& name) const
    {
        QList<QObject*> found {nullptr};
        lookUp(root, {name}, found);
        return found.first();
    }

    Q_INVOKABLE QVariantList find(QObject* root, QStringList const& names) const
    {
        QList<QObject*> found(names.size(), nullptr);
        lookUp(root, names, found);
        QVariantList out;
        for (QObject* o : found)
            out.append(QVariant::fromValue(o));
        return out;
    }

private:
    static void lookUp(QObject* root, QStringList const& names, QList<QObject*>& found)
    {
        if (!root)
            return;
        if (auto* item = qobject_cast<QQuickItem*>(root))
            visual(item, names, found);
        for (qsizetype i = 0; i < names.size(); ++i) {
            if (!found.at(i))
                found[i] = root->findChild<QObject*>(names.at(i));
        }
    }

    // Returns whether every name has its object.
    static bool visual(QQuickItem* parent, QStringList const& names, QList<QObject*>& found)
    {
        QList<QQuickItem*> const kids = parent->childItems();
        for (QQuickItem* kid : kids) {
            for (qsizetype i = 0; i < names.size(); ++i) {
                if (!found.at(i) && kid->objectName() == names.at(i))
                    found[i] = kid;
            }
        }
        if (!found.contains(nullptr))
            return true;
        for (QQuickItem* kid : kids) {
            if (visual(kid, names, found))
                return true;
        }
        return false;
    }
};

} // namespace korveltest
