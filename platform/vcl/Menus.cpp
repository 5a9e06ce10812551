#include "vcl/Menus.h"

#include <QAbstractScrollArea>

TPopupMenu::TPopupMenu(QWidget* Parent)
    : QMenu(Parent) {}

void TPopupMenu::AttachTo(QWidget* Control) {
    // A scroll area reports positions in its viewport.
    auto* Area = qobject_cast<QAbstractScrollArea*>(Control);
    QWidget* Surface = Area ? Area->viewport() : Control;
    Control->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(Control, &QWidget::customContextMenuRequested, this,
            [this, Surface](const QPoint& At) { popup(Surface->mapToGlobal(At)); });
}

QAction* TPopupMenu::AddItem(const QString& Caption, const char* Name) {
    // Owned by the menu's parent: a popup menu is a window of its own, and the items of a form
    // must be found by name on the form.
    QObject* Owner = parentWidget() ? static_cast<QObject*>(parentWidget()) : this;
    auto* Item = new QAction(Caption, Owner);
    addAction(Item);
    Item->setObjectName(QLatin1String(Name));
    return Item;
}

void TPopupMenu::AddSeparator(const char* Name) {
    QObject* Owner = parentWidget() ? static_cast<QObject*>(parentWidget()) : this;
    auto* Item = new QAction(Owner);
    Item->setSeparator(true);
    Item->setObjectName(QLatin1String(Name));
    addAction(Item);
}
