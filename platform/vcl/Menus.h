#pragma once

#include <QAction>
#include <QMenu>

/// A context menu that opens on its control's right-click; its default item shows in bold, as the
/// item a double-click on the control would run.
class TPopupMenu : public QMenu {
    Q_OBJECT
public:
    explicit TPopupMenu(QWidget* Parent = nullptr);

    /// Opens this menu where the user right-clicks Control (or presses the menu key over it).
    void AttachTo(QWidget* Control);
    /// A new item with Caption; the caller connects its triggered signal.
    QAction* AddItem(const QString& Caption, const char* Name);
    void AddSeparator(const char* Name);
    void SetDefaultItem(QAction* Item) { setDefaultAction(Item); }
};
