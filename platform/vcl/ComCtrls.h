#pragma once

#include "orvo/vcl/ImgList.h"

#include <QMimeData>
#include <QPointer>
#include <QTreeWidget>

#include <functional>

/// @file
/// The tree view of desktop forms, with lazily filled nodes and drag and drop between controls.

/// A node of a tree view: its caption is column 0's text, its image index a role of its own.
using TTreeNode = QTreeWidgetItem;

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
/// A node can be left pending: its children are added by OnFillNodes when they are first needed,
/// that is when the node is open in view or a page from it, or when code asks with FillNodes. So a
/// tree of many nodes costs what is seen, not what it holds.
class TTreeView : public QTreeWidget {
    Q_OBJECT
    Q_PROPERTY(bool ReadOnly READ ReadOnly WRITE SetReadOnly)
    Q_PROPERTY(bool HideSelection READ HideSelection WRITE SetHideSelection)
    Q_PROPERTY(int Indent READ Indent WRITE SetIndent)
    Q_PROPERTY(TImageList* Images READ Images WRITE SetImages)
    Q_PROPERTY(TDragMode DragMode READ DragMode WRITE SetDragMode)
    Q_PROPERTY(TDragOverEvent OnDragOver READ OnDragOver WRITE SetOnDragOver STORED false)
    Q_PROPERTY(TDragDropEvent OnDragDrop READ OnDragDrop WRITE SetOnDragDrop STORED false)
    Q_PROPERTY(TTreeFillEvent OnFillNodes READ OnFillNodes WRITE SetOnFillNodes STORED false)
public:
    /// The item data role that holds a node's image index.
    static constexpr int ImageIndexRole = Qt::UserRole + 1;
    /// The item data role that marks a pending node.
    static constexpr int PendingRole = Qt::UserRole + 2;

    /// An empty tree owned by Parent.
    explicit TTreeView(QWidget* Parent = nullptr);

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
    void SetImages(TImageList* Value) { FImages = Value; }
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

    /// The selected node, or null: the current node when it is selected.
    TTreeNode* Selected() const;
    /// Selects Node (null clears the selection) and shows it, expanding its parents.
    void SetSelected(TTreeNode* Node);

    /// A new node with Caption and Index as image and selected image, under Parent or at the top.
    TTreeNode* AddNode(TTreeNode* Parent, const QString& Caption, int ImageIndex);
    /// A node not yet in any tree, for filling a tree in one step with addTopLevelItems. It shows the
    /// picture of this tree's image list.
    TTreeNode* NewNode(const QString& Caption, int ImageIndex) const;
    /// Shows picture Index of the image list on Node (selected or not).
    void SetImageIndex(TTreeNode* Node, int Index) const;
    /// The image index of Node, or -1.
    static int ImageIndex(const TTreeNode* Node);
    /// The node at a point of the viewport, or null.
    TTreeNode* GetNodeAt(int X, int Y) const;
    /// Opens every top-level node and every node below that has children or pending children;
    /// children that are filled later stay closed.
    void FullExpand();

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

Q_SIGNALS:
    /// The selection changed; Node is the selected node or null.
    void Change(TTreeNode* Node);
    /// Double-click anywhere on the control.
    void DblClick();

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
    void verticalScrollbarValueChanged(int Value) override;
    /// @}

private:
    /// Fills the open pending nodes in view and a few pages below it, and with Above above it too,
    /// keeping the row at the top of the view where it was. Errors are shown after the event.
    void FillAroundView(bool Above);
    QObject* DragSource(const QDropEvent* Event) const;
    bool AcceptsDrag(QDropEvent* Event, TDragState DragState);

    bool FReadOnly = false;
    bool FHideSelection = true;
    TImageList* FImages = nullptr;
    TDragMode FDragMode = dmManual;
    TDragOverEvent FOnDragOver;
    TDragDropEvent FOnDragDrop;
    TTreeFillEvent FOnFillNodes;
    bool FFilling = false;
    quint64 FFills = 0; ///< calls of OnFillNodes so far
};
