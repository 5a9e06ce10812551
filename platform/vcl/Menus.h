#pragma once

/// @file
/// Popup menus of desktop forms.

#include <QAction>
#include <QMenu>

/// A context menu that opens on its control's right-click; its default item shows in bold, as the
/// item a double-click on the control would run.
class TPopupMenu : public QMenu {
    Q_OBJECT
public:
    /// An empty menu owned by Parent.
    explicit TPopupMenu(QWidget* Parent = nullptr);

    /// Opens this menu where the user right-clicks Control (or presses the menu key over it).
    void AttachTo(QWidget* Control);
    /// A new item with Caption; the caller connects its triggered signal.
    QAction* AddItem(const QString& Caption, const char* Name);
    /// A separator line, named Name.
    void AddSeparator(const char* Name);
    /// Shows Item in bold as the one a double-click runs.
    void SetDefaultItem(QAction* Item) { setDefaultAction(Item); }
};
