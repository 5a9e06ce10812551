#include "vcl/ComCtrls.h"

#include "vcl/Dialogs.h"
#include "vcl/ImgList.h"

#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHeaderView>
#include <QMouseEvent>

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
        }
        return QTreeWidgetItem::data(Column, Role);
    }
    void setData(int Column, int Role, const QVariant& Value) override {
        if (Column == 0 && Role == TTreeView::ImageIndexRole) {
            FImageIndex = Value.toInt();
            emitDataChanged();
            return;
        }
        QTreeWidgetItem::setData(Column, Role, Value);
    }
    QTreeWidgetItem* clone() const override { return new TImageNode(text(0), FImageIndex, FImages); }

private:
    int FImageIndex;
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

bool TTreeView::AcceptsDrag(QDropEvent* Event, TDragState State) {
    bool Accept = false;
    if (FOnDragOver) {
        Accept = true;
        const QPoint P = Event->position().toPoint();
        RunGuarded([&] { FOnDragOver(this, DragSource(Event), P.x(), P.y(), State, Accept); });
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
