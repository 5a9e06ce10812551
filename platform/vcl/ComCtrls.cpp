#include "vcl/ComCtrls.h"

#include "vcl/Dialogs.h"
#include "vcl/ImgList.h"

#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHeaderView>
#include <QMouseEvent>
#include <QScrollBar>
#include <QSignalBlocker>

#include <exception>

// ---------------------------------------------------------------------------------------------
// TTreeViewDragData

TTreeViewDragData::TTreeViewDragData(QObject* Source, const QString& Caption)
    : FSource(Source) {
    setData(QLatin1String(MimeType), Caption.toUtf8());
    setText(Caption);
}

// ---------------------------------------------------------------------------------------------
// TTreeModel

// The rows of a tree view. A top-level row is a caption, an image and two marks until code asks for
// its node, so that a tree of many rows stores little more than the captions it was given; the
// view asks for rows by position and only the rows drawn are read. An index's internal pointer is
// its parent node (null at the top level).
class TTreeModel final : public QAbstractItemModel {
public:
    enum : quint8 { stPending = 1, stExpanded = 2, stDimmed = 4, stShown = 8 };

    explicit TTreeModel(TTreeView* Tree)
        : QAbstractItemModel(Tree)
        , FTree(Tree) {}
    ~TTreeModel() override { Clear(); }

    // The top-level rows, one entry per row in each: the caption (shared with the list the tree was
    // filled from, and kept equal to a made node's caption), the node once made (it holds the row's
    // state from then on), the image index and the pending and open marks.
    QStringList Captions;
    std::vector<TTreeNode*> Nodes;
    std::vector<int> Images;
    std::vector<quint8> States;

    int Count() const { return int(Nodes.size()); }

    // A filter shows only some top-level rows: Shown holds their positions, in order, and the
    // view's row N is top-level row Shown[N]. Without one the two are the same.
    bool Filtered = false;
    std::vector<int> Shown;
    std::function<bool(int)> Keep;
    int ViewRows() const { return Filtered ? int(Shown.size()) : Count(); }
    int Under(int ViewRow) const { return Filtered ? Shown[size_t(ViewRow)] : ViewRow; }
    // The view's row of top-level row Row, or -1 when the filter leaves it out.
    int ViewRow(int Row) const {
        if (!Filtered) return Row;
        const auto It = std::lower_bound(Shown.begin(), Shown.end(), Row);
        return It != Shown.end() && *It == Row ? int(It - Shown.begin()) : -1;
    }
    // Whether Node's row is in the view (its top-level ancestor passes the filter).
    bool InView(const TTreeNode* Node) const {
        while (Node->FParent)
            Node = Node->FParent;
        return !Filtered || ViewRow(RowOf(Node)) >= 0;
    }
    void Refilter() {
        Shown.clear();
        if (!(Filtered = bool(Keep))) return;
        for (int Row = 0; Row < Count(); ++Row)
            if (Keep(Row)) Shown.push_back(Row);
    }
    // Whether top-level row Row has no node yet.
    bool Bare(int Row) const { return !Nodes[size_t(Row)]; }
    // The node of top-level row Row, made from the row when it has none yet.
    TTreeNode* Top(int Row) {
        TTreeNode*& Node = Nodes[size_t(Row)];
        if (!Node) {
            Node = new TTreeNode(Captions[Row], Images[size_t(Row)]);
            Node->FPending = States[size_t(Row)] & stPending;
            Node->FExpanded = States[size_t(Row)] & stExpanded;
            Node->FDimmed = States[size_t(Row)] & stDimmed;
            Node->FTree = FTree;
            Node->FRow = Row;
        }
        return Node;
    }
    void InsertRows(int Row, const QList<TTreeNode*>& Made) {
        for (qsizetype I = 0; I < Made.size(); ++I)
            Captions.insert(Row + I, Made[I]->FText);
        Nodes.insert(Nodes.begin() + Row, Made.begin(), Made.end());
        Images.insert(Images.begin() + Row, size_t(Made.size()), -1);
        States.insert(States.begin() + Row, size_t(Made.size()), 0);
    }
    void EraseRow(int Row) {
        Captions.removeAt(Row);
        Nodes.erase(Nodes.begin() + Row);
        Images.erase(Images.begin() + Row);
        States.erase(States.begin() + Row);
    }
    QString Caption(int Row) const { return Captions[Row]; }
    // Where Node stands among its siblings: where it was last seen, or found from there outwards.
    int RowOf(const TTreeNode* Node) const {
        const int Count = Node->FParent ? Node->FParent->childCount() : int(Nodes.size());
        auto At = [&](int Row) { return Node->FParent ? Node->FParent->FChildren[Row] : Nodes[size_t(Row)]; };
        const int Hint = Node->FRow;
        for (int D = 0; D <= Count; ++D) {
            bool Inside = false;
            for (const int Row : {Hint + D, Hint - D - 1})
                if (Row >= 0 && Row < Count) {
                    Inside = true;
                    if (At(Row) == Node) return Node->FRow = Row;
                }
            if (!Inside) break;
        }
        return -1;
    }
    QModelIndex IndexOf(const TTreeNode* Node) const {
        if (!Node || Node->FTree != FTree) return {};
        int Row = RowOf(Node);
        if (Row >= 0 && !Node->FParent) Row = ViewRow(Row);
        if (Row >= 0 && Node->FParent && !InView(Node->FParent)) Row = -1;
        return Row < 0 ? QModelIndex() : createIndex(Row, 0, Node->FParent);
    }
    TTreeNode* NodeOf(const QModelIndex& Index) {
        if (!Index.isValid() || Index.model() != this) return nullptr;
        auto* Parent = static_cast<TTreeNode*>(Index.internalPointer());
        if (Parent) return Parent->child(Index.row());
        return Index.row() < ViewRows() ? Top(Under(Index.row())) : nullptr;
    }
    void Inserting(const QModelIndex& Parent, int First, int Last) { beginInsertRows(Parent, First, Last); }
    void Inserted() { endInsertRows(); }
    void Removing(const QModelIndex& Parent, int Row) { beginRemoveRows(Parent, Row, Row); }
    void Removed() { endRemoveRows(); }
    void Changed(const QModelIndex& Index) { Q_EMIT dataChanged(Index, Index); }
    // Frees every node without a notice for each.
    void Clear() {
        for (TTreeNode* Node : Nodes)
            if (Node) {
                Node->FTree = nullptr;
                delete Node;
            }
        Captions.clear();
        Nodes.clear();
        Images.clear();
        States.clear();
    }
    void Resetting() { beginResetModel(); }
    void WasReset() { endResetModel(); }
    void Reset() {
        beginResetModel();
        Clear();
        endResetModel();
    }

    QModelIndex index(int Row, int Column, const QModelIndex& Parent) const override {
        if (Column != 0 || Row < 0) return {};
        if (!Parent.isValid()) return Row < ViewRows() ? createIndex(Row, 0, nullptr) : QModelIndex();
        TTreeNode* P = const_cast<TTreeModel*>(this)->NodeOf(Parent);
        return P && Row < P->childCount() ? createIndex(Row, 0, P) : QModelIndex();
    }
    QModelIndex parent(const QModelIndex& Child) const override {
        if (!Child.isValid()) return {};
        return IndexOf(static_cast<TTreeNode*>(Child.internalPointer()));
    }
    int rowCount(const QModelIndex& Parent) const override {
        if (!Parent.isValid()) return ViewRows();
        if (Parent.column() != 0) return 0;
        if (!Parent.internalPointer() && Bare(Under(Parent.row()))) return 0;
        const TTreeNode* P = const_cast<TTreeModel*>(this)->NodeOf(Parent);
        return P ? P->childCount() : 0;
    }
    int columnCount(const QModelIndex&) const override { return 1; }
    bool hasChildren(const QModelIndex& Parent) const override {
        if (!Parent.isValid()) return ViewRows() > 0;
        if (!Parent.internalPointer() && Bare(Under(Parent.row())))
            return States[size_t(Under(Parent.row()))] & stPending;
        const TTreeNode* P = const_cast<TTreeModel*>(this)->NodeOf(Parent);
        return P && (P->childCount() > 0 || P->FPending);
    }
    QVariant data(const QModelIndex& Index, int Role) const override {
        if (!Index.isValid()) return {};
        if (!Index.internalPointer() && Bare(Under(Index.row()))) {
            const int Row = Under(Index.row());
            switch (Role) {
            case Qt::DisplayRole:
            case Qt::EditRole:
                return Captions[Row];
            case Qt::DecorationRole:
                return FTree->Images() ? FTree->Images()->Icon(Images[size_t(Row)]) : QVariant();
            case TTreeView::ImageIndexRole:
                return Images[size_t(Row)];
            case TTreeView::PendingRole:
                return bool(States[size_t(Row)] & stPending);
            case Qt::ForegroundRole:
                return States[size_t(Row)] & stDimmed ? FTree->DimmedBrush() : QVariant();
            case Qt::AccessibleTextRole:
                return States[size_t(Row)] & stDimmed ? Captions[Row] + FTree->FDimmedNote : QVariant();
            default:
                return {};
            }
        }
        const TTreeNode* Node = const_cast<TTreeModel*>(this)->NodeOf(Index);
        if (!Node) return {};
        if (Role == Qt::DecorationRole) return Node->icon(0);
        return Node->data(0, Role);
    }
    bool setData(const QModelIndex& Index, const QVariant& Value, int Role) override {
        TTreeNode* Node = NodeOf(Index);
        if (!Node) return false;
        Node->setData(0, Role, Value);
        return true;
    }
    Qt::ItemFlags flags(const QModelIndex& Index) const override {
        if (!Index.isValid()) return Qt::ItemIsDropEnabled;
        if (!Index.internalPointer() && Bare(Under(Index.row())))
            return Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled;
        const TTreeNode* Node = const_cast<TTreeModel*>(this)->NodeOf(Index);
        return Node ? Node->flags() : Qt::NoItemFlags;
    }
    Qt::DropActions supportedDropActions() const override { return Qt::CopyAction; }

private:
    TTreeView* FTree;
};

// ---------------------------------------------------------------------------------------------
// TTreeNode

TTreeNode::TTreeNode(const QString& Caption, int ImageIndex)
    : FText(Caption)
    , FImageIndex(ImageIndex) {}

TTreeNode::~TTreeNode() {
    if (FTree) {
        TTreeModel* Model = FTree->FModel;
        const int Row = Model->RowOf(this);
        // A row the filter leaves out goes without a notice: the view never had it.
        const int ViewRow = FParent ? (Model->InView(FParent) ? Row : -1) : Model->ViewRow(Row);
        if (Row >= 0) {
            if (ViewRow >= 0) Model->Removing(Model->IndexOf(FParent), ViewRow);
            if (FParent) {
                FParent->FChildren.removeAt(Row);
            } else {
                Model->EraseRow(Row);
                if (Model->Filtered) {
                    auto It = std::lower_bound(Model->Shown.begin(), Model->Shown.end(), Row);
                    if (ViewRow >= 0) It = Model->Shown.erase(It);
                    for (; It != Model->Shown.end(); ++It)
                        --*It;
                }
            }
            if (ViewRow >= 0) Model->Removed();
        }
    } else if (FParent) {
        FParent->FChildren.removeOne(this);
    }
    for (TTreeNode* Child : std::as_const(FChildren)) {
        Child->FParent = nullptr;
        Child->FTree = nullptr;
        delete Child;
    }
}

void TTreeNode::SetTree(TTreeView* Tree) {
    FTree = Tree;
    for (TTreeNode* Child : std::as_const(FChildren))
        Child->SetTree(Tree);
}

void TTreeNode::Changed() {
    if (!FTree) return;
    const QModelIndex Index = FTree->FModel->IndexOf(this);
    if (Index.isValid()) FTree->FModel->Changed(Index);
}

void TTreeNode::setText(int Column, const QString& Text) {
    if (Column == 0) setData(0, Qt::DisplayRole, Text);
}

int TTreeNode::indexOfChild(const TTreeNode* Child) const {
    return Child && Child->FParent == this ? (FTree ? FTree->FModel->RowOf(Child) : FChildren.indexOf(Child))
                                           : -1;
}

void TTreeNode::insertChildren(int Index, const QList<TTreeNode*>& Children) {
    QList<TTreeNode*> Free;
    for (TTreeNode* Child : Children)
        if (Child && !Child->FParent && !Child->FTree && Child != this) Free.append(Child);
    if (Free.isEmpty()) return;
    Index = qBound(0, Index, childCount());
    const bool Told = FTree && FTree->FModel->InView(this);
    if (Told) FTree->FModel->Inserting(FTree->FModel->IndexOf(this), Index, Index + int(Free.size()) - 1);
    for (qsizetype I = 0; I < Free.size(); ++I) {
        Free[I]->FParent = this;
        Free[I]->FRow = Index + int(I);
        Free[I]->SetTree(FTree);
    }
    FChildren.insert(Index, Free.size(), nullptr);
    std::copy(Free.begin(), Free.end(), FChildren.begin() + Index);
    if (!FTree) return;
    if (Told) FTree->FModel->Inserted();
    FTree->ShowExpanded(this);
    for (TTreeNode* Child : std::as_const(Free))
        if (Child->FHidden) Child->setHidden(true);
    for (TTreeNode* Child : std::as_const(Free))
        if (Child->childCount() > 0) FTree->ShowExpanded(Child);
}

void TTreeNode::setExpanded(bool Value) {
    FExpanded = Value;
    if (FTree) FTree->ShowExpanded(this);
}

bool TTreeNode::isSelected() const {
    return FTree && FTree->selectionModel()->isSelected(FTree->indexFromItem(this));
}

void TTreeNode::setSelected(bool Value) {
    if (!FTree) return;
    if (Value)
        FTree->setCurrentItem(this);
    else if (isSelected())
        FTree->selectionModel()->clearSelection();
}

QIcon TTreeNode::icon(int Column) const {
    if (Column != 0) return {};
    if (FRoles && FRoles->contains(Qt::DecorationRole))
        return FRoles->value(Qt::DecorationRole).value<QIcon>();
    return FTree && FTree->Images() ? FTree->Images()->Icon(FImageIndex) : QIcon();
}

QVariant TTreeNode::data(int Column, int Role) const {
    if (Column != 0) return {};
    switch (Role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        return FText;
    case Qt::DecorationRole:
        return icon(0);
    case TTreeView::ImageIndexRole:
        return FImageIndex;
    case TTreeView::PendingRole:
        return FPending;
    default:
        if (FRoles && FRoles->contains(Role)) return FRoles->value(Role);
        if (FDimmed && FTree && Role == Qt::ForegroundRole) return FTree->DimmedBrush();
        if (FDimmed && FTree && Role == Qt::AccessibleTextRole) return FText + FTree->FDimmedNote;
        return {};
    }
}

void TTreeNode::setData(int Column, int Role, const QVariant& Value) {
    if (Column != 0) return;
    switch (Role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        FText = Value.toString();
        if (FTree && !FParent) FTree->FModel->Captions[FTree->FModel->RowOf(this)] = FText;
        break;
    case TTreeView::ImageIndexRole:
        FImageIndex = Value.toInt();
        break;
    case TTreeView::PendingRole:
        FPending = Value.toBool();
        // Whether the row shows that it has children is read when the view lays out.
        if (FTree) FTree->scheduleDelayedItemsLayout();
        return;
    default:
        if (!FRoles) FRoles = std::make_unique<QHash<int, QVariant>>();
        FRoles->insert(Role, Value);
    }
    Changed();
}

void TTreeNode::setHidden(bool Value) {
    FHidden = Value;
    if (!FTree) return;
    const QModelIndex Index = FTree->indexFromItem(this);
    if (Index.isValid()) FTree->setRowHidden(Index.row(), Index.parent(), Value);
}

void TTreeNode::setFlags(Qt::ItemFlags Flags) {
    FFlags = Flags;
    Changed();
}

// ---------------------------------------------------------------------------------------------
// TTreeView

TTreeView::TTreeView(QWidget* Parent)
    : QTreeView(Parent)
    , FModel(new TTreeModel(this)) {
    setModel(FModel);
    setHeaderHidden(true);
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
    SetReadOnly(false);
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { Q_EMIT Change(Selected()); });
    // Opening and closing by mouse or key is the node's state too; a pending node opened so is filled.
    connect(this, &QTreeView::expanded, this, [this](const QModelIndex& Index) {
        TTreeNode* Node = FShowing ? nullptr : itemFromIndex(Index);
        if (!Node) return;
        Node->FExpanded = true;
        if (IsPending(Node) && !FFilling) RunGuarded([&] { FillNode(Node); });
    });
    connect(this, &QTreeView::collapsed, this, [this](const QModelIndex& Index) {
        if (TTreeNode* Node = FShowing ? nullptr : itemFromIndex(Index)) Node->FExpanded = false;
    });
}

TTreeView::~TTreeView() {
    // No notices while going: the form that listens may be half gone.
    const QSignalBlocker Blocker(this);
    const QSignalBlocker ModelBlocker(FModel);
    FModel->Clear();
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

void TTreeView::SetImages(TImageList* Value) {
    FImages = Value;
    viewport()->update();
}

void TTreeView::SetDragMode(TDragMode Value) {
    FDragMode = Value;
    setDragEnabled(Value == dmAutomatic);
}

TTreeNode* TTreeView::Selected() const {
    const QModelIndex Current = currentIndex();
    return Current.isValid() && selectionModel()->isSelected(Current) ? itemFromIndex(Current) : nullptr;
}

void TTreeView::SetSelected(TTreeNode* Node) {
    if (!Node) {
        selectionModel()->clearSelection();
        return;
    }
    setCurrentItem(Node);
    scrollToItem(Node);
}

TTreeNode* TTreeView::NewNode(const QString& Caption, int ImageIndex) const {
    return new TTreeNode(Caption, ImageIndex);
}

TTreeNode* TTreeView::AddNode(TTreeNode* Parent, const QString& Caption, int ImageIndex) {
    TTreeNode* Node = NewNode(Caption, ImageIndex);
    if (Parent)
        Parent->addChild(Node);
    else
        addTopLevelItem(Node);
    return Node;
}

void TTreeView::AddTopLevelNodes(const QStringList& Captions, int ImageIndex, bool Pending) {
    if (Captions.isEmpty()) return;
    const int First = topLevelItemCount();
    const size_t Count = size_t(First) + size_t(Captions.size());
    const bool Filtered = FModel->Filtered;
    if (Filtered)
        FModel->Resetting();
    else
        FModel->Inserting(QModelIndex(), First, int(Count) - 1);
    FFresh = FFresh || First == 0;
    if (First == 0)
        FModel->Captions = Captions; // shared, not copied
    else
        FModel->Captions.append(Captions);
    FModel->Nodes.resize(Count, nullptr);
    FModel->Images.resize(Count, ImageIndex);
    FModel->States.resize(Count, Pending ? TTreeModel::stPending : 0);
    if (Filtered) {
        FModel->Refilter();
        FModel->WasReset();
        AfterReset(nullptr);
    } else {
        FModel->Inserted();
    }
}

QString TTreeView::TopLevelCaption(int Row) const {
    return FModel->Captions.value(Row);
}

QStringList TTreeView::TopLevelCaptions() const {
    return FModel->Captions;
}

void TTreeView::SetTopLevelFilter(const std::function<bool(int Row)>& Keep) {
    TTreeNode* WasSelected = Selected();
    FModel->Resetting();
    FModel->Keep = Keep;
    FModel->Refilter();
    FModel->WasReset();
    AfterReset(WasSelected);
}

void TTreeView::AfterReset(TTreeNode* WasSelected) {
    // The view forgot which rows were open and which was selected.
    for (TTreeNode* Node : FModel->Nodes)
        if (Node) {
            std::function<void(TTreeNode*)> Show = [&](TTreeNode* N) {
                if (N->childCount() == 0) return;
                ShowExpanded(N);
                for (TTreeNode* Child : std::as_const(N->FChildren))
                    Show(Child);
            };
            Show(Node);
        }
    if (WasSelected && indexFromItem(WasSelected).isValid())
        setCurrentItem(WasSelected);
    else
        Q_EMIT Change(Selected());
}

bool TTreeView::IsFilteredOut(int Row) const {
    return FModel->ViewRow(Row) < 0;
}

void TTreeView::SetTopLevelPending(bool Value) {
    for (int Row = 0; Row < FModel->Count(); ++Row)
        if (TTreeNode* Node = FModel->Nodes[size_t(Row)])
            Node->FPending = Value;
        else if (Value)
            FModel->States[size_t(Row)] |= TTreeModel::stPending;
        else
            FModel->States[size_t(Row)] &= ~TTreeModel::stPending;
    scheduleDelayedItemsLayout();
}

int TTreeView::topLevelItemCount() const {
    return FModel->Count();
}

TTreeNode* TTreeView::topLevelItem(int Index) const {
    return Index >= 0 && Index < topLevelItemCount() ? FModel->Top(Index) : nullptr;
}

int TTreeView::indexOfTopLevelItem(const TTreeNode* Node) const {
    return Node && Node->FTree == this && !Node->FParent ? FModel->RowOf(Node) : -1;
}

void TTreeView::insertTopLevelItems(int Index, const QList<TTreeNode*>& Nodes) {
    QList<TTreeNode*> Free;
    for (TTreeNode* Node : Nodes)
        if (Node && !Node->FParent && !Node->FTree) Free.append(Node);
    if (Free.isEmpty()) return;
    Index = qBound(0, Index, topLevelItemCount());
    const bool Filtered = FModel->Filtered;
    TTreeNode* WasSelected = Filtered ? Selected() : nullptr;
    if (Filtered)
        FModel->Resetting();
    else
        FModel->Inserting(QModelIndex(), Index, Index + int(Free.size()) - 1);
    for (qsizetype I = 0; I < Free.size(); ++I) {
        Free[I]->FRow = Index + int(I);
        Free[I]->SetTree(this);
    }
    FModel->InsertRows(Index, Free);
    if (Filtered) {
        FModel->Refilter();
        FModel->WasReset();
        AfterReset(WasSelected);
    } else {
        FModel->Inserted();
    }
    for (TTreeNode* Node : std::as_const(Free))
        if (Node->FHidden) Node->setHidden(true);
    for (TTreeNode* Node : std::as_const(Free))
        if (Node->childCount() > 0) ShowExpanded(Node);
}

void TTreeView::clear() {
    selectionModel()->clear();
    FModel->Reset();
    FModel->Refilter();
    FFresh = true;
}

void TTreeView::scrollToItem(const TTreeNode* Node, ScrollHint Hint) {
    const QModelIndex Index = indexFromItem(Node);
    if (!Index.isValid()) return;
    for (TTreeNode* P = Node->FParent; P; P = P->FParent)
        if (!P->FExpanded) P->setExpanded(true);
    scrollTo(Index, Hint);
}

TTreeNode* TTreeView::itemFromIndex(const QModelIndex& Index) const {
    return FModel->NodeOf(Index);
}

QModelIndex TTreeView::indexFromItem(const TTreeNode* Node) const {
    return FModel->IndexOf(Node);
}

QList<TTreeNode*> TTreeView::findItems(const QString& Text, Qt::MatchFlags Flags) const {
    QList<TTreeNode*> Found;
    std::function<void(TTreeNode*)> Below = [&](TTreeNode* Node) {
        for (TTreeNode* Child : std::as_const(Node->FChildren)) {
            if (Child->FText == Text) Found.append(Child);
            Below(Child);
        }
    };
    for (int Row = 0; Row < topLevelItemCount(); ++Row) {
        if (FModel->Caption(Row) == Text) Found.append(FModel->Top(Row));
        if ((Flags & Qt::MatchRecursive) && !FModel->Bare(Row)) Below(FModel->Top(Row));
    }
    return Found;
}

QList<TTreeNode*> TTreeView::selectedItems() const {
    TTreeNode* Node = Selected();
    return Node ? QList<TTreeNode*>{Node} : QList<TTreeNode*>{};
}

void TTreeView::ShowExpanded(TTreeNode* Node) {
    const QModelIndex Index = indexFromItem(Node);
    if (!Index.isValid()) return;
    const bool Open = Node->FExpanded && Node->childCount() > 0;
    if (Open == isExpanded(Index)) return;
    // Opened after the next layout rather than now: opening a row of a long tree at once moves
    // every row below it.
    scheduleDelayedItemsLayout();
    FShowing = true;
    setExpanded(Index, Open);
    FShowing = false;
}

QVariant TTreeView::DimmedBrush() const {
    return palette().brush(QPalette::Disabled, QPalette::Text);
}

void TTreeView::SetDimmed(int Row, bool Value) {
    if (Row < 0 || Row >= topLevelItemCount()) return;
    if (TTreeNode* Node = FModel->Nodes[size_t(Row)]) return SetDimmed(Node, Value);
    quint8& Marks = FModel->States[size_t(Row)];
    if (bool(Marks & TTreeModel::stDimmed) == Value) return;
    Marks = Value ? Marks | TTreeModel::stDimmed : Marks & ~TTreeModel::stDimmed;
    if (FModel->ViewRow(Row) >= 0) FModel->Changed(FModel->index(FModel->ViewRow(Row), 0, QModelIndex()));
}

void TTreeView::ShowRowsAgain() {
    for (quint8& Marks : FModel->States)
        Marks &= ~TTreeModel::stShown;
    viewport()->update();
}

bool TTreeView::IsDimmed(int Row) const {
    if (Row < 0 || Row >= topLevelItemCount()) return false;
    if (const TTreeNode* Node = FModel->Nodes[size_t(Row)]) return IsDimmed(Node);
    return FModel->States[size_t(Row)] & TTreeModel::stDimmed;
}

void TTreeView::SetDimmed(TTreeNode* Node, bool Value) {
    if (!Node || Node->FDimmed == Value) return;
    Node->FDimmed = Value;
    Node->Changed();
}

bool TTreeView::IsDimmed(const TTreeNode* Node) {
    return Node && Node->FDimmed;
}

void TTreeView::ShowRows() {
    if (!FOnShowRows || !isVisible() || topLevelItemCount() == 0) return;
    QList<int> Rows;
    const int Bottom = viewport()->height();
    for (QModelIndex Index = indexAt(QPoint(1, 1)); Index.isValid(); Index = indexBelow(Index)) {
        if (visualRect(Index).top() > Bottom) break;
        if (Index.parent().isValid()) continue;
        const int Row = FModel->Under(Index.row());
        quint8& Marks = FModel->States[size_t(Row)];
        if (Marks & TTreeModel::stShown) continue;
        Marks |= TTreeModel::stShown;
        Rows.append(Row);
    }
    if (Rows.isEmpty()) return;
    try {
        FOnShowRows(this, Rows);
    } catch (...) {
        QMetaObject::invokeMethod(
            this, [Error = std::current_exception()] { RunGuarded([&] { std::rethrow_exception(Error); }); },
            Qt::QueuedConnection);
    }
}

void TTreeView::SetImageIndex(TTreeNode* Node, int Index) const {
    Node->setData(0, ImageIndexRole, Index);
}

int TTreeView::ImageIndex(const TTreeNode* Node) {
    return Node ? Node->FImageIndex : -1;
}

void TTreeView::FullExpand() {
    std::function<void(TTreeNode*)> Open = [&](TTreeNode* Node) {
        for (TTreeNode* Child : std::as_const(Node->FChildren))
            if (Child->childCount() > 0 || Child->FPending) {
                Child->FExpanded = true;
                Open(Child);
            }
    };
    for (int Row = 0; Row < FModel->Count(); ++Row)
        if (TTreeNode* Node = FModel->Nodes[size_t(Row)]) {
            Node->FExpanded = true;
            Open(Node);
        } else {
            FModel->States[size_t(Row)] |= TTreeModel::stExpanded;
        }
    // Then the rows with children in the view, all in one layout.
    std::function<void(TTreeNode*)> Show = [&](TTreeNode* Node) {
        if (Node->childCount() == 0) return;
        ShowExpanded(Node);
        for (TTreeNode* Child : std::as_const(Node->FChildren))
            Show(Child);
    };
    for (TTreeNode* Node : FModel->Nodes)
        if (Node) Show(Node);
}

void TTreeView::collapseAll() {
    std::function<void(TTreeNode*)> Close = [&](TTreeNode* Node) {
        Node->FExpanded = false;
        for (TTreeNode* Child : std::as_const(Node->FChildren))
            Close(Child);
    };
    for (int Row = 0; Row < FModel->Count(); ++Row)
        if (TTreeNode* Node = FModel->Nodes[size_t(Row)])
            Close(Node);
        else
            FModel->States[size_t(Row)] &= ~TTreeModel::stExpanded;
    QTreeView::collapseAll();
}

void TTreeView::SetPending(TTreeNode* Node, bool Value) {
    Node->setData(0, PendingRole, Value);
}

bool TTreeView::IsPending(const TTreeNode* Node) {
    return Node && Node->FPending;
}

void TTreeView::FillNodes(const QList<TTreeNode*>& Nodes) {
    QList<TTreeNode*> Pending;
    for (TTreeNode* Node : Nodes)
        if (Node && IsPending(Node)) {
            Node->FPending = false;
            Pending.append(Node);
        }
    if (Pending.isEmpty() || !FOnFillNodes) return;
    ++FFills;
    // One layout for all the children added.
    scheduleDelayedItemsLayout();
    FOnFillNodes(this, Pending);
}

void TTreeView::FillAll() {
    // One level at a time, so that one call of OnFillNodes fills all pending nodes of a level. A
    // top-level row without a node has no children: only the pending ones are made nodes.
    QList<TTreeNode*> Level;
    for (int I = 0; I < topLevelItemCount(); ++I) {
        if (!FModel->Bare(I) || (FModel->States[size_t(I)] & TTreeModel::stPending))
            Level.append(topLevelItem(I));
    }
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
        // Rows that are not pending are passed by without making their nodes.
        if (!Index.data(PendingRole).toBool()) return;
        TTreeNode* Node = itemFromIndex(Index);
        if (!Node->isExpanded()) return;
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
        QTreeView::scrollTo(Anchor, PositionAtTop);
        if (verticalScrollMode() == ScrollPerPixel)
            verticalScrollBar()->setValue(verticalScrollBar()->value() - TopRect.top());
    }
    FFilling = false;
}

void TTreeView::scrollTo(const QModelIndex& Index, ScrollHint Hint) {
    for (int Pass = 0; Pass < 4; ++Pass) {
        const quint64 Fills = FFills;
        QTreeView::scrollTo(Index, Hint);
        FillAroundView(true);
        if (FFills == Fills) return;
    }
}

void TTreeView::doItemsLayout() {
    if (FFresh && isVisible() && FOnFillNodes && !FFilling && verticalScrollBar()->value() == 0) {
        // Rows just given, at the top: the first rows are the top-level rows, so the open pending
        // ones of the first pages are filled before the one layout, not after it in a second.
        FFresh = false;
        const int Page = viewport()->height() / qMax(1, fontMetrics().height()) + 1;
        QList<TTreeNode*> Nodes;
        for (int ViewRow = 0; ViewRow < qMin(4 * Page, FModel->ViewRows()); ++ViewRow) {
            const int Row = FModel->Under(ViewRow);
            const quint8 Marks = FModel->Bare(Row) ? FModel->States[size_t(Row)] : quint8(0);
            if (FModel->Bare(Row)
                    ? (Marks & TTreeModel::stPending) && (Marks & TTreeModel::stExpanded)
                    : IsPending(FModel->Nodes[size_t(Row)]) && FModel->Nodes[size_t(Row)]->isExpanded())
                Nodes.append(FModel->Top(Row));
        }
        FFilling = true;
        try {
            FillNodes(Nodes);
        } catch (...) {
            QMetaObject::invokeMethod(
                this,
                [Error = std::current_exception()] { RunGuarded([&] { std::rethrow_exception(Error); }); },
                Qt::QueuedConnection);
        }
        FFilling = false;
        // This layout, with what the fill added.
        scheduleDelayedItemsLayout();
        executeDelayedItemsLayout();
        return;
    }
    FFresh = false;
    QTreeView::doItemsLayout();
}
int TTreeView::sizeHintForColumn(int Column) const {
    // A hidden tree is not laid out for its header: it is sized when it is shown.
    return isVisible() ? QTreeView::sizeHintForColumn(Column) : 0;
}

void TTreeView::showEvent(QShowEvent* Event) {
    QTreeView::showEvent(Event);
    updateGeometries();
    header()->resizeSections(QHeaderView::ResizeToContents);
}

void TTreeView::updateGeometries() {
    // A hidden tree is laid out when it is shown, not for its scroll bars now.
    if (!isVisible()) return;
    QTreeView::updateGeometries();
}
void TTreeView::paintEvent(QPaintEvent* Event) {
    FillAroundView(false);
    ShowRows();
    QTreeView::paintEvent(Event);
}

void TTreeView::verticalScrollbarValueChanged(int Value) {
    QTreeView::verticalScrollbarValueChanged(Value);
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
    TTreeView* Tree = Node->treeWidget();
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
    QTreeView::mouseDoubleClickEvent(Event);
    if (Event->button() == Qt::LeftButton) Q_EMIT DblClick();
}
