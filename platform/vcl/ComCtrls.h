#pragma once

#include "orvo/vcl/ImgList.h"

#include <QAbstractItemModel>
#include <QBrush>
#include <QIcon>
#include <QMimeData>
#include <QPointer>
#include <QTreeView>

#include <functional>
#include <memory>

/// @file
/// The tree view of desktop forms, with lazily filled nodes and drag and drop between controls.

class TTreeView;
class TTreeModel;

/// A node of a tree view: a caption, an image index, children. Nodes are handles that stay valid
/// while they are in their tree; deleting one takes it and its children out of the tree.
class TTreeNode {
public:
    /// A node with Caption and ImageIndex, in no tree yet.
    explicit TTreeNode(const QString& Caption = QString(), int ImageIndex = -1);
    TTreeNode(const TTreeNode&) = delete;
    TTreeNode& operator=(const TTreeNode&) = delete;
    /// Leaves the tree and frees the children.
    virtual ~TTreeNode();

    /// The caption (column 0; other columns are empty).
    QString text(int Column = 0) const { return Column == 0 ? FText : QString(); }
    /// Sets the caption.
    void setText(int Column, const QString& Text);
    /// The parent node, or null for a top-level node or one in no tree.
    TTreeNode* parent() const { return FParent; }
    /// How many children the node has now (a pending node has none until it is filled).
    int childCount() const { return int(FChildren.size()); }
    /// The child at Index, or null.
    TTreeNode* child(int Index) const {
        return Index >= 0 && Index < childCount() ? FChildren[Index] : nullptr;
    }
    /// The position of Child among the children, or -1.
    int indexOfChild(const TTreeNode* Child) const;
    /// Adds Child (a node in no tree) as the last child.
    void addChild(TTreeNode* Child) { insertChildren(childCount(), {Child}); }
    /// Adds Children (nodes in no tree) after the last child, in one step.
    void addChildren(const QList<TTreeNode*>& Children) { insertChildren(childCount(), Children); }
    /// Inserts Child at Index.
    void insertChild(int Index, TTreeNode* Child) { insertChildren(Index, {Child}); }
    /// Inserts Children at Index, in one step.
    void insertChildren(int Index, const QList<TTreeNode*>& Children);
    /// The tree the node is in, or null.
    TTreeView* treeWidget() const { return FTree; }
    /// Whether the node is open. A node can be open before it has children.
    bool isExpanded() const { return FExpanded; }
    /// Opens or closes the node.
    void setExpanded(bool Value);
    /// Whether the node is the tree's selected node.
    bool isSelected() const;
    /// Selects the node (true) or clears the tree's selection when it is this node (false).
    void setSelected(bool Value);
    /// The picture of the node's image index in its tree's image list.
    QIcon icon(int Column = 0) const;
    /// The caption, image, pending mark or a value stored with setData, by role.
    QVariant data(int Column, int Role) const;
    /// Stores Value under Role (the caption for Qt::DisplayRole and Qt::EditRole).
    void setData(int Column, int Role, const QVariant& Value);
    /// Draws the caption with Brush (Qt::ForegroundRole).
    void setForeground(int Column, const QBrush& Brush) { setData(Column, Qt::ForegroundRole, Brush); }
    /// The brush set with setForeground, or none.
    QBrush foreground(int Column = 0) const { return data(Column, Qt::ForegroundRole).value<QBrush>(); }
    /// Whether the node's row is left out of the view.
    bool isHidden() const { return FHidden; }
    /// Leaves the node's row out of the view (true) or shows it again.
    void setHidden(bool Value);
    /// What can be done with the node: selected, dragged, edited (when Qt::ItemIsEditable).
    Qt::ItemFlags flags() const { return FFlags; }
    /// Sets flags.
    void setFlags(Qt::ItemFlags Flags);

private:
    friend class TTreeView;
    friend class TTreeModel;
    void SetTree(TTreeView* Tree);
    void Changed();

    QString FText;
    int FImageIndex;
    TTreeNode* FParent = nullptr;
    TTreeView* FTree = nullptr;
    QList<TTreeNode*> FChildren;
    mutable int FRow = 0; ///< where the node was last seen among its siblings
    bool FPending = false;
    bool FExpanded = false;
    bool FHidden = false;
    bool FDimmed = false;
    Qt::ItemFlags FFlags =
        Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled;
    std::unique_ptr<QHash<int, QVariant>> FRoles; ///< values stored with setData under other roles
};

Q_DECLARE_METATYPE(TTreeNode*)

/// Whether a control's items are dragged on their own (dmAutomatic) or only by code (dmManual).
enum TDragMode { dmManual, dmAutomatic };
/// Where a drag is: entering the control, leaving it, or moving over it.
enum TDragState { dsDragEnter, dsDragLeave, dsDragMove };

/// Source is the control the drag started from; X and Y are in the target's viewport, as
/// TTreeView::GetNodeAt takes them. Accept starts true; a control without OnDragOver refuses drops.
using TDragOverEvent =
    std::function<void(QObject* Sender, QObject* Source, int X, int Y, TDragState State, bool& Accept)>;
/// Carries out a drop on Sender from Source at X, Y (viewport coordinates), after OnDragOver accepted it.
using TDragDropEvent = std::function<void(QObject* Sender, QObject* Source, int X, int Y)>;
/// Adds the children of Nodes, whose children were left to be filled when first needed.
using TTreeFillEvent = std::function<void(QObject* Sender, const QList<TTreeNode*>& Nodes)>;

/// The top-level rows of Sender, by position, that are drawn for the first time since they were given.
using TTreeRowsEvent = std::function<void(QObject* Sender, const QList<int>& Rows)>;

/// What a tree view drags: the control it comes from (Qt reports a drag's source only while a real
/// drag runs, so the data carries it too) and the caption of the dragged node as text.
class TTreeViewDragData : public QMimeData {
    Q_OBJECT
public:
    /// The MIME type of the dragged data.
    static constexpr auto MimeType = "application/x-orvo-tree-node";
    /// Data dragged from Source (not owned), with Caption as text.
    explicit TTreeViewDragData(QObject* Source, const QString& Caption = QString());
    /// The control the drag comes from, or null when it has gone.
    QObject* Source() const { return FSource; }

private:
    QPointer<QObject> FSource;
};

/// A tree of captioned nodes with images from an image list, one selected node, read-only captions,
/// and drag and drop between controls decided by OnDragOver and carried out by OnDragDrop.
///
/// The rows are made from a model as they come into view, so a tree of a million top-level nodes
/// costs what is shown: AddTopLevelNodes takes the captions alone, and the node of such a row is made
/// only when code asks for it (topLevelItem, Selected, GetNodeAt). A node can be left pending: its
/// children are added by OnFillNodes when they are first needed, that is when the node is open in
/// view or a page from it, or when code asks with FillNodes.
class TTreeView : public QTreeView {
    Q_OBJECT
    Q_PROPERTY(bool ReadOnly READ ReadOnly WRITE SetReadOnly)
    Q_PROPERTY(bool HideSelection READ HideSelection WRITE SetHideSelection)
    Q_PROPERTY(int Indent READ Indent WRITE SetIndent)
    Q_PROPERTY(TImageList* Images READ Images WRITE SetImages)
    Q_PROPERTY(TDragMode DragMode READ DragMode WRITE SetDragMode)
    Q_PROPERTY(TDragOverEvent OnDragOver READ OnDragOver WRITE SetOnDragOver STORED false)
    Q_PROPERTY(TDragDropEvent OnDragDrop READ OnDragDrop WRITE SetOnDragDrop STORED false)
    Q_PROPERTY(TTreeFillEvent OnFillNodes READ OnFillNodes WRITE SetOnFillNodes STORED false)
    Q_PROPERTY(TTreeRowsEvent OnShowRows READ OnShowRows WRITE SetOnShowRows STORED false)
    Q_PROPERTY(QString DimmedNote READ DimmedNote WRITE SetDimmedNote)
public:
    /// The item data role that holds a node's image index.
    static constexpr int ImageIndexRole = Qt::UserRole + 1;
    /// The item data role that marks a pending node.
    static constexpr int PendingRole = Qt::UserRole + 2;

    /// An empty tree owned by Parent.
    explicit TTreeView(QWidget* Parent = nullptr);
    /// Frees the nodes.
    ~TTreeView() override;

    /// Whether the captions cannot be edited in place.
    bool ReadOnly() const { return FReadOnly; }
    /// Sets ReadOnly.
    void SetReadOnly(bool Value);
    /// False keeps the selection drawn as when focused while another control has the focus.
    bool HideSelection() const { return FHideSelection; }
    /// Sets HideSelection.
    void SetHideSelection(bool Value);
    /// The indentation of each level, in pixels.
    int Indent() const { return indentation(); }
    /// Sets Indent.
    void SetIndent(int Value) { setIndentation(Value); }
    /// The image list the nodes' images come from (not owned), or null.
    TImageList* Images() const { return FImages; }
    /// Sets Images.
    void SetImages(TImageList* Value);
    /// Whether nodes are dragged on their own (dmAutomatic) or not at all.
    TDragMode DragMode() const { return FDragMode; }
    /// Sets DragMode.
    void SetDragMode(TDragMode Value);
    /// Decides whether a drag over the tree may be dropped there.
    TDragOverEvent OnDragOver() const { return FOnDragOver; }
    /// Sets OnDragOver.
    void SetOnDragOver(const TDragOverEvent& Value) { FOnDragOver = Value; }
    /// Carries out a drop that OnDragOver accepted.
    TDragDropEvent OnDragDrop() const { return FOnDragDrop; }
    /// Sets OnDragDrop.
    void SetOnDragDrop(const TDragDropEvent& Value) { FOnDragDrop = Value; }
    /// Adds the children of pending nodes.
    TTreeFillEvent OnFillNodes() const { return FOnFillNodes; }
    /// Sets OnFillNodes.
    void SetOnFillNodes(const TTreeFillEvent& Value) { FOnFillNodes = Value; }

    /// Told of top-level rows about to be drawn for the first time, to mark them (SetDimmed).
    TTreeRowsEvent OnShowRows() const { return FOnShowRows; }
    /// Sets OnShowRows.
    void SetOnShowRows(const TTreeRowsEvent& Value) { FOnShowRows = Value; }
    /// What screen readers hear after the caption of a dimmed node.
    QString DimmedNote() const { return FDimmedNote; }
    /// Sets DimmedNote.
    void SetDimmedNote(const QString& Value) { FDimmedNote = Value; }
    /// Draws top-level row Row greyed, DimmedNote after its caption for screen readers (true), or
    /// as usual; its node need not be made.
    void SetDimmed(int Row, bool Value);
    /// OnShowRows is told again of the rows in view, and of the others as they come into view.
    void ShowRowsAgain();
    /// Whether top-level row Row is dimmed.
    bool IsDimmed(int Row) const;
    /// The same for any node.
    static void SetDimmed(TTreeNode* Node, bool Value);
    /// Whether Node is dimmed.
    static bool IsDimmed(const TTreeNode* Node);

    /// The selected node, or null: the current node when it is selected.
    TTreeNode* Selected() const;
    /// Selects Node (null clears the selection) and shows it, expanding its parents.
    void SetSelected(TTreeNode* Node);

    /// A new node with Caption and Index as image and selected image, under Parent or at the top.
    TTreeNode* AddNode(TTreeNode* Parent, const QString& Caption, int ImageIndex);
    /// A node not yet in any tree, for filling a tree in one step with addTopLevelItems.
    TTreeNode* NewNode(const QString& Caption, int ImageIndex) const;
    /// Adds a top-level node per caption, all with ImageIndex, pending when Pending, in one step.
    /// Their nodes are made when code first asks for them.
    void AddTopLevelNodes(const QStringList& Captions, int ImageIndex, bool Pending = false);
    /// The caption of top-level node Row, without making its node.
    QString TopLevelCaption(int Row) const;
    /// The captions of the top-level nodes, in order, without making their nodes.
    QStringList TopLevelCaptions() const;
    /// Shows only the top-level nodes (with what is under them) whose position Keep accepts, or all
    /// of them when Keep is empty. The nodes stay in the tree: positions, topLevelItem and the
    /// other calls by position still count every node. The filter applies again to nodes added later.
    void SetTopLevelFilter(const std::function<bool(int Row)>& Keep);
    /// Whether the filter leaves top-level node Row out of the view.
    bool IsFilteredOut(int Row) const;
    /// Marks every top-level node pending (Value) or not.
    void SetTopLevelPending(bool Value);
    /// Shows picture Index of the image list on Node (selected or not).
    void SetImageIndex(TTreeNode* Node, int Index) const;
    /// The image index of Node, or -1.
    static int ImageIndex(const TTreeNode* Node);
    /// The node at a point of the viewport, or null.
    TTreeNode* GetNodeAt(int X, int Y) const;
    /// Opens every top-level node and every node below that has children or pending children;
    /// children that are filled later stay closed.
    void FullExpand();
    /// Closes every node.
    void collapseAll();

    /// A pending node shows that it has children until OnFillNodes has added them.
    static void SetPending(TTreeNode* Node, bool Value);
    /// Whether Node is pending.
    static bool IsPending(const TTreeNode* Node);
    /// Fills those of Nodes that are pending, in one call of OnFillNodes. Each is no longer pending
    /// from then on, also when OnFillNodes raises; what it raises goes on to the caller.
    void FillNodes(const QList<TTreeNode*>& Nodes);
    /// FillNodes on one node.
    void FillNode(TTreeNode* Node) { FillNodes({Node}); }
    /// Fills every pending node, also those that filling adds.
    void FillAll();
    /// Also fills what comes into view, and scrolls again while that pushes Index out of view.
    void scrollTo(const QModelIndex& Index, ScrollHint Hint = EnsureVisible) override;
    /// The node's top-level ancestor (the node itself when it has no parent).
    static TTreeNode* TopLevel(TTreeNode* Node);
    /// The next node with the same parent, or null.
    static TTreeNode* NextSibling(TTreeNode* Node);

    /// @name Nodes by position, as item views name them
    /// @{

    /// The number of top-level nodes.
    int topLevelItemCount() const;
    /// The top-level node at Index, made now if it was not yet, or null.
    TTreeNode* topLevelItem(int Index) const;
    /// The position of a top-level node, or -1.
    int indexOfTopLevelItem(const TTreeNode* Node) const;
    /// Adds Node (in no tree) at the end of the top level.
    void addTopLevelItem(TTreeNode* Node) { insertTopLevelItems(topLevelItemCount(), {Node}); }
    /// Adds Nodes at the end of the top level, in one step.
    void addTopLevelItems(const QList<TTreeNode*>& Nodes) { insertTopLevelItems(topLevelItemCount(), Nodes); }
    /// Inserts Node at Index of the top level.
    void insertTopLevelItem(int Index, TTreeNode* Node) { insertTopLevelItems(Index, {Node}); }
    /// Inserts Nodes at Index of the top level, in one step.
    void insertTopLevelItems(int Index, const QList<TTreeNode*>& Nodes);
    /// Removes and frees every node.
    void clear();
    /// The current node (selected or not), or null.
    TTreeNode* currentItem() const { return itemFromIndex(currentIndex()); }
    /// Makes Node the current and selected node.
    void setCurrentItem(TTreeNode* Node) { setCurrentIndex(indexFromItem(Node)); }
    /// The node at a point of the viewport, or null.
    TTreeNode* itemAt(const QPoint& P) const { return itemFromIndex(indexAt(P)); }
    /// The node at X, Y of the viewport, or null.
    TTreeNode* itemAt(int X, int Y) const { return itemAt(QPoint(X, Y)); }
    /// Where Node is drawn in the viewport (empty when it is not laid out).
    QRect visualItemRect(const TTreeNode* Node) const { return visualRect(indexFromItem(Node)); }
    /// Scrolls until Node is in view, opening its parents.
    void scrollToItem(const TTreeNode* Node, ScrollHint Hint = EnsureVisible);
    /// Opens Node.
    void expandItem(TTreeNode* Node) {
        if (Node) Node->setExpanded(true);
    }
    /// Closes Node.
    void collapseItem(TTreeNode* Node) {
        if (Node) Node->setExpanded(false);
    }
    /// The node of a model index of this tree, or null.
    TTreeNode* itemFromIndex(const QModelIndex& Index) const;
    /// The model index of Node, or an invalid one when Node is not in this tree.
    QModelIndex indexFromItem(const TTreeNode* Node) const;
    /// The nodes whose caption is Text (Qt::MatchExactly), at the top level or, with
    /// Qt::MatchRecursive, at every level, in tree order.
    QList<TTreeNode*> findItems(const QString& Text, Qt::MatchFlags Flags) const;
    /// The selected node as a list of none or one.
    QList<TTreeNode*> selectedItems() const;
    /// Starts editing Node's caption in place.
    void editItem(TTreeNode* Node) { edit(indexFromItem(Node)); }
    /// @}

Q_SIGNALS:
    /// The selection changed; Node is the selected node or null.
    void Change(TTreeNode* Node);
    /// Double-click anywhere on the control.
    void DblClick();

public:
    /// Rows just given are laid out once, with the open pending rows of the first pages filled first
    /// (public, as Qt's own: a caller that restores a scroll position lays the rows out first).
    void doItemsLayout() override;

protected:
    /// @name Qt's event handlers
    /// @{

    /// Drags and drops go through OnDragOver and OnDragDrop, a double-click raises DblClick, and pending
    /// nodes that come into view are filled.
    void startDrag(Qt::DropActions SupportedActions) override;
    void dragEnterEvent(QDragEnterEvent* Event) override;
    void dragMoveEvent(QDragMoveEvent* Event) override;
    void dragLeaveEvent(QDragLeaveEvent* Event) override;
    void dropEvent(QDropEvent* Event) override;
    void mouseDoubleClickEvent(QMouseEvent* Event) override;
    void paintEvent(QPaintEvent* Event) override;
    /// A hidden tree is neither laid out nor measured; showing it does both.
    int sizeHintForColumn(int Column) const override;
    void showEvent(QShowEvent* Event) override;
    void updateGeometries() override;
    void verticalScrollbarValueChanged(int Value) override;
    /// @}

private:
    friend class TTreeNode;
    friend class TTreeModel;
    /// Fills the open pending nodes in view and a few pages below it, and with Above above it too,
    /// keeping the row at the top of the view where it was. Errors are shown after the event.
    void FillAroundView(bool Above);
    QObject* DragSource(const QDropEvent* Event) const;
    bool AcceptsDrag(QDropEvent* Event, TDragState DragState);
    /// Opens or closes Node's row in the view as its own state says; only rows with children are
    /// opened in the view, so that a million open rows without children cost nothing there.
    void ShowExpanded(TTreeNode* Node);
    /// After the model was reset: opens the rows with children again and selects WasSelected
    /// when it is still in view.
    void AfterReset(TTreeNode* WasSelected);

    /// The brush of dimmed captions.
    QVariant DimmedBrush() const;

    TTreeModel* FModel;
    bool FReadOnly = false;
    bool FHideSelection = true;
    TImageList* FImages = nullptr;
    TDragMode FDragMode = dmManual;
    TDragOverEvent FOnDragOver;
    TDragDropEvent FOnDragDrop;
    TTreeFillEvent FOnFillNodes;
    TTreeRowsEvent FOnShowRows;
    QString FDimmedNote;
    /// Tells OnShowRows of the top-level rows in view not told of yet.
    void ShowRows();
    bool FFilling = false;
    bool FShowing = false; ///< ShowExpanded is opening or closing a row
    bool FFresh = true;    ///< rows were given and not laid out since
    quint64 FFills = 0;    ///< calls of OnFillNodes so far
};
