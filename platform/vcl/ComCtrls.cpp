#include "vcl/ComCtrls.h"

#include "vcl/Dialogs.h"
#include "vcl/ImgList.h"

#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHeaderView>
#include <QMouseEvent>
#include <QScrollBar>

#include <exception>

// ---------------------------------------------------------------------------------------------
// TTreeViewDragData

TTreeViewDragData::TTreeViewDragData(QObject* Source, const QString& Caption)
    : FSource(Source) {
    setData(QLatin1String(MimeType), Caption.toUtf8());
    setText(Caption);
}

// ---------------------------------------------------------------------------------------------
// TTreeView

TTreeView::TTreeView(QWidget* Parent)
    : QTreeWidget(Parent) {
    setHeaderHidden(true);
    setColumnCount(1);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setExpandsOnDoubleClick(false);
    setUniformRowHeights(true); // every row is one caption and one image: lets large trees lay out fast
    // Long captions scroll sideways instead of being cut short.
    header()->setStretchLastSection(false);
    header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    setAcceptDrops(true);
    setDragDropMode(QAbstractItemView::DragDrop);
    setDefaultDropAction(Qt::CopyAction);
    setDragEnabled(false);
    connect(this, &QTreeWidget::itemSelectionChanged, this, [this] { Q_EMIT Change(Selected()); });
}

void TTreeView::SetReadOnly(bool Value) {
    FReadOnly = Value;
    setEditTriggers(Value ? QAbstractItemView::NoEditTriggers
                          : QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked);
}

void TTreeView::SetHideSelection(bool Value) {
    FHideSelection = Value;
    QPalette P = palette();
    const QPalette Default = QPalette();
    for (const QPalette::ColorRole Role : {QPalette::Highlight, QPalette::HighlightedText})
        P.setColor(QPalette::Inactive, Role,
                   Value ? Default.color(QPalette::Inactive, Role) : P.color(QPalette::Active, Role));
    setPalette(P);
}

void TTreeView::SetDragMode(TDragMode Value) {
    FDragMode = Value;
    setDragEnabled(Value == dmAutomatic);
}

TTreeNode* TTreeView::Selected() const {
    TTreeNode* Node = currentItem();
    return Node && Node->isSelected() ? Node : nullptr;
}

void TTreeView::SetSelected(TTreeNode* Node) {
    if (!Node) {
        clearSelection();
        return;
    }
    setCurrentItem(Node);
    scrollToItem(Node);
}

namespace {

// A node made by a tree view: it keeps its image index itself and shows the image list's picture
// for it, so that a tree of many nodes stores one caption per node and nothing more.
class TImageNode final : public QTreeWidgetItem {
public:
    TImageNode(const QString& Caption, int ImageIndex, const TImageList* Images)
        : QTreeWidgetItem(QStringList{Caption})
        , FImageIndex(ImageIndex)
        , FImages(Images) {}

    QVariant data(int Column, int Role) const override {
        if (Column == 0) {
            if (Role == TTreeView::ImageIndexRole) return FImageIndex;
            if (Role == Qt::DecorationRole && FImages) return FImages->Icon(FImageIndex);
            if (Role == TTreeView::PendingRole) return FPending;
        }
        return QTreeWidgetItem::data(Column, Role);
    }
    void setData(int Column, int Role, const QVariant& Value) override {
        if (Column == 0 && Role == TTreeView::ImageIndexRole) {
            FImageIndex = Value.toInt();
            emitDataChanged();
            return;
        }
        if (Column == 0 && Role == TTreeView::PendingRole) {
            FPending = Value.toBool();
            return;
        }
        QTreeWidgetItem::setData(Column, Role, Value);
    }
    QTreeWidgetItem* clone() const override { return new TImageNode(text(0), FImageIndex, FImages); }

private:
    int FImageIndex;
    bool FPending = false;
    const TImageList* FImages;
};

} // namespace

TTreeNode* TTreeView::NewNode(const QString& Caption, int ImageIndex) const {
    return new TImageNode(Caption, ImageIndex, FImages);
}

TTreeNode* TTreeView::AddNode(TTreeNode* Parent, const QString& Caption, int ImageIndex) {
    TTreeNode* Node = NewNode(Caption, ImageIndex);
    if (Parent)
        Parent->addChild(Node);
    else
        addTopLevelItem(Node);
    return Node;
}

void TTreeView::SetImageIndex(TTreeNode* Node, int Index) const {
    Node->setData(0, ImageIndexRole, Index);
    if (FImages && !dynamic_cast<TImageNode*>(Node)) Node->setIcon(0, FImages->Icon(Index));
}

int TTreeView::ImageIndex(const TTreeNode* Node) {
    const QVariant Index = Node->data(0, ImageIndexRole);
    return Index.isValid() ? Index.toInt() : -1;
}

void TTreeView::FullExpand() {
    // Every node to open first, then one layout for all: opening them one by one would lay the
    // whole tree out again for each.
    QModelIndexList ToOpen;
    QModelIndexList Parents{QModelIndex()};
    while (!Parents.isEmpty()) {
        const QModelIndex Parent = Parents.takeLast();
        for (int Row = 0, Rows = model()->rowCount(Parent); Row < Rows; ++Row) {
            const QModelIndex Index = model()->index(Row, 0, Parent);
            if (Parent.isValid() && !model()->hasChildren(Index)) continue;
            if (!isExpanded(Index)) ToOpen.append(Index);
            if (model()->rowCount(Index) > 0) Parents.append(Index);
        }
    }
    if (ToOpen.isEmpty()) return;
    scheduleDelayedItemsLayout();
    for (const QModelIndex& Index : ToOpen)
        expand(Index);
}

void TTreeView::SetPending(TTreeNode* Node, bool Value) {
    Node->setData(0, PendingRole, Value);
    Node->setChildIndicatorPolicy(Value ? QTreeWidgetItem::ShowIndicator
                                        : QTreeWidgetItem::DontShowIndicatorWhenChildless);
}

bool TTreeView::IsPending(const TTreeNode* Node) {
    return Node->data(0, PendingRole).toBool();
}

void TTreeView::FillNodes(const QList<TTreeNode*>& Nodes) {
    QList<TTreeNode*> Pending;
    for (TTreeNode* Node : Nodes)
        if (Node && IsPending(Node)) {
            SetPending(Node, false);
            Pending.append(Node);
        }
    if (Pending.isEmpty() || !FOnFillNodes) return;
    ++FFills;
    FOnFillNodes(this, Pending);
}

void TTreeView::FillAll() {
    // One level at a time, so that one call of OnFillNodes fills all pending nodes of a level.
    QList<TTreeNode*> Level;
    for (int I = 0; I < topLevelItemCount(); ++I)
        Level.append(topLevelItem(I));
    while (!Level.isEmpty()) {
        QList<TTreeNode*> Pending;
        for (TTreeNode* Node : Level)
            if (IsPending(Node)) Pending.append(Node);
        FillNodes(Pending);
        QList<TTreeNode*> Next;
        for (TTreeNode* Node : Level)
            for (int I = 0; I < Node->childCount(); ++I)
                Next.append(Node->child(I));
        Level = std::move(Next);
    }
}

void TTreeView::FillAroundView(bool Above) {
    if (!FOnFillNodes || FFilling || !isVisible() || topLevelItemCount() == 0) return;
    const QModelIndex Top = indexAt(QPoint(qMax(0, header()->sectionViewportPosition(0)), 0));
    if (!Top.isValid()) return;
    const QRect TopRect = visualRect(Top);
    const int Page = viewport()->height() / qMax(1, TopRect.height()) + 1;
    // Asked when a pending node is in view or within a page of it; then filled up to three pages
    // below and two above, so that scrolling asks again only every page or two.
    QList<TTreeNode*> Nodes;
    bool Near = false;
    auto Take = [&](const QModelIndex& Index, bool IsNear) {
        TTreeNode* Node = itemFromIndex(Index);
        if (!IsPending(Node) || !isExpanded(Index)) return;
        Nodes.append(Node);
        Near = Near || IsNear;
    };
    QModelIndex Index = Top;
    for (int Row = 0; Index.isValid() && Row < 4 * Page; ++Row, Index = indexBelow(Index))
        Take(Index, Row < 2 * Page);
    const qsizetype FromHere = Nodes.size();
    if (Above) {
        Index = indexAbove(Top);
        for (int Row = 0; Index.isValid() && Row < 2 * Page; ++Row, Index = indexAbove(Index))
            Take(Index, Row < Page);
    }
    if (!Near) return;

    const QPersistentModelIndex Anchor(Top);
    FFilling = true;
    try {
        FillNodes(Nodes);
    } catch (...) {
        // Shown after the event: a message box inside a paint or a scroll would run an event loop
        // of its own there.
        QMetaObject::invokeMethod(
            this, [Error = std::current_exception()] { RunGuarded([&] { std::rethrow_exception(Error); }); },
            Qt::QueuedConnection);
    }
    // Children added above the view push it down: the row that was at the top goes back there.
    if (Nodes.size() > FromHere && Anchor.isValid()) {
        QTreeWidget::scrollTo(Anchor, PositionAtTop);
        if (verticalScrollMode() == ScrollPerPixel)
            verticalScrollBar()->setValue(verticalScrollBar()->value() - TopRect.top());
    }
    FFilling = false;
}

void TTreeView::scrollTo(const QModelIndex& Index, ScrollHint Hint) {
    for (int Pass = 0; Pass < 4; ++Pass) {
        const quint64 Fills = FFills;
        QTreeWidget::scrollTo(Index, Hint);
        FillAroundView(true);
        if (FFills == Fills) return;
    }
}

void TTreeView::paintEvent(QPaintEvent* Event) {
    FillAroundView(false);
    QTreeWidget::paintEvent(Event);
}

void TTreeView::verticalScrollbarValueChanged(int Value) {
    QTreeWidget::verticalScrollbarValueChanged(Value);
    FillAroundView(true);
}

TTreeNode* TTreeView::GetNodeAt(int X, int Y) const {
    return itemAt(X, Y);
}

TTreeNode* TTreeView::TopLevel(TTreeNode* Node) {
    while (Node && Node->parent())
        Node = Node->parent();
    return Node;
}

TTreeNode* TTreeView::NextSibling(TTreeNode* Node) {
    if (!Node) return nullptr;
    if (TTreeNode* Parent = Node->parent()) return Parent->child(Parent->indexOfChild(Node) + 1);
    QTreeWidget* Tree = Node->treeWidget();
    return Tree ? Tree->topLevelItem(Tree->indexOfTopLevelItem(Node) + 1) : nullptr;
}

void TTreeView::startDrag(Qt::DropActions SupportedActions) {
    Q_UNUSED(SupportedActions);
    TTreeNode* Node = Selected();
    if (!Node) return;
    auto* Drag = new QDrag(this);
    Drag->setMimeData(new TTreeViewDragData(this, Node->text(0)));
    if (FImages) Drag->setPixmap(FImages->Image(ImageIndex(Node)));
    // A copy: the target adds what it was given and the source keeps its node.
    Drag->exec(Qt::CopyAction, Qt::CopyAction);
}

QObject* TTreeView::DragSource(const QDropEvent* Event) const {
    if (QObject* Source = Event->source()) return Source;
    const auto* Data = qobject_cast<const TTreeViewDragData*>(Event->mimeData());
    return Data ? Data->Source() : nullptr;
}

bool TTreeView::AcceptsDrag(QDropEvent* Event, TDragState DragState) {
    bool Accept = false;
    if (FOnDragOver) {
        Accept = true;
        const QPoint P = Event->position().toPoint();
        RunGuarded([&] { FOnDragOver(this, DragSource(Event), P.x(), P.y(), DragState, Accept); });
    }
    if (Accept) {
        Event->setDropAction(Qt::CopyAction);
        Event->accept();
    } else {
        Event->ignore();
    }
    return Accept;
}

void TTreeView::dragEnterEvent(QDragEnterEvent* Event) {
    AcceptsDrag(Event, dsDragEnter);
}

void TTreeView::dragMoveEvent(QDragMoveEvent* Event) {
    AcceptsDrag(Event, dsDragMove);
}

void TTreeView::dragLeaveEvent(QDragLeaveEvent* Event) {
    Event->accept();
}

void TTreeView::dropEvent(QDropEvent* Event) {
    if (!FOnDragDrop || !AcceptsDrag(Event, dsDragMove)) {
        Event->ignore();
        return;
    }
    const QPoint P = Event->position().toPoint();
    RunGuarded([&] { FOnDragDrop(this, DragSource(Event), P.x(), P.y()); });
}

void TTreeView::mouseDoubleClickEvent(QMouseEvent* Event) {
    QTreeWidget::mouseDoubleClickEvent(Event);
    if (Event->button() == Qt::LeftButton) Q_EMIT DblClick();
}
