#pragma once

/// @file
/// A tree of items for web forms, which reads children when a branch opens.

#include "orvo/iw/IWControls.h"

#include <QHash>
#include <QString>

#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

class TIWTreeView;
class TIWTreeViewItems;

/// The display states of a tree item, each of which may show its own image.
enum TIWTreeItemState { tisNormal, tisExpanded, tisSelected };

/// How an item looks: its font colour, the image of each display state (empty: the normal one) and
/// a note for assistive technology (see TIWTreeViewItem::Note).
struct TIWTreeItemLook {
    TIWColor FontColor = iwclNone; ///< the caption's colour; iwclNone inherits the tree's
    QString Images[3];             ///< by TIWTreeItemState
    QString Note;                  ///< read after the caption by screen readers only; "" none
};

/// One item of a tree view: a parent (none at the top level), a caption that is page mark-up, the
/// plain name it stands for, a font colour, an image per display state and a name unique in the
/// page. The item lives in its tree's item list; this object is a view of it, made the first time
/// the item is asked for and kept until the item is removed, so a pointer to it stays valid as
/// long as the item does.
class TIWTreeViewItem {
public:
    /// The tree view the item belongs to.
    TIWTreeView* TreeView() const { return FTreeView; }
    /// The parent item, or null at the top level.
    TIWTreeViewItem* Parent() const;
    /// The position in the tree's flat list of items.
    int Index() const { return FIndex; }
    /// Whether the item has children, reading them first when they are pending.
    bool HasChildren() const;

    /// Mark-up, rendered as it is: whoever sets it escapes the texts it is made of.
    QString Caption() const;
    /// Sets Caption.
    void SetCaption(const QString& Value);
    /// The text the item stands for (a user's or a group's name), which searches match.
    QString PlainName() const;
    /// Sets PlainName.
    void SetPlainName(const QString& Value);
    /// The caption's colour; iwclNone inherits the tree's.
    TIWColor FontColor() const;
    /// Sets FontColor.
    void SetFontColor(TIWColor Value);
    /// The image shown in State; a state without an image of its own shows the normal one.
    QString ImageFile(TIWTreeItemState State = tisNormal) const;
    /// Sets ImageFile.
    void SetImageFile(TIWTreeItemState State, const QString& Path);
    /// Shows the image at Path in every display state.
    void SetImageFiles(const QString& Path);
    /// The tree's name followed by the item's number, unless a page has named the item itself (the
    /// name is the id of the item's element).
    QString Name() const;
    /// Names the item (and so its element) itself; "" restores the tree's naming.
    void SetName(const QString& Value);
    /// A whole number the page keeps with the item; the toolkit does not read it.
    int Tag() const;
    /// Sets Tag.
    void SetTag(int Value);
    /// A plain text for assistive technology only, read after the caption as part of the item's row
    /// (a state such as "(disabled)"), outside what a click reaches; escaped when rendered.
    QString Note() const;
    /// Sets Note; "" takes it away.
    void SetNote(const QString& Value);
    /// Whether the item shows its children, in a tree that loads on demand (the others show all).
    bool Expanded() const;
    /// Sets Expanded.
    void SetExpanded(bool Value);

private:
    friend class TIWTreeViewItems;
    TIWTreeViewItem(TIWTreeView* TreeView, TIWTreeViewItems* Items, int Index);

    TIWTreeView* FTreeView;
    TIWTreeViewItems* FItems;
    int FIndex;
};

/// The items of a tree view in one flat list, top-level items and children alike, in the order in
/// which they were added. A tree may hold millions of items, so the list keeps each in a few
/// bytes (texts and looks shared) and makes item objects only for the items asked for by Item.
class TIWTreeViewItems {
public:
    /// An empty list of TreeView's items; the tree view owns it.
    explicit TIWTreeViewItems(TIWTreeView* TreeView);
    ~TIWTreeViewItems();
    TIWTreeViewItems(const TIWTreeViewItems&) = delete;
    TIWTreeViewItems& operator=(const TIWTreeViewItems&) = delete;

    /// The items in the list, children not read yet left out.
    int Count() const { return static_cast<int>(FEntries.size()); }
    /// The item object for the item at Index, made on first use and owned by the list (it stays
    /// valid until the item is removed); null outside 0..Count-1.
    TIWTreeViewItem* Item(int Index) const;
    /// Appends an item under Parent (null: top level). Its name is the tree's name followed by the
    /// number of items added since the list was last cleared, which equals its index in a list
    /// that lost no item, and never repeats a name while the list lives.
    TIWTreeViewItem* Add(TIWTreeViewItem* Parent = nullptr);
    /// Add for filling large trees: appends an item under the item at ParentIndex (outside the
    /// list: top level) with its plain name, caption and look, without making an item object.
    /// Returns its index.
    int Append(int ParentIndex, const QString& PlainName, const QString& Caption,
               const TIWTreeItemLook& Look);
    /// The same with the escaped plain name as the caption, as most items show, escaped only when
    /// rendered. Distinct: the name is kept without looking for an equal text among those held, for
    /// names that do not repeat (a table's user names), where the look-up would only cost.
    int AppendNamed(int ParentIndex, const QString& PlainName, const TIWTreeItemLook& Look,
                    bool Distinct = false);
    /// AppendNamed(-1, Name, Look, true) for each of Names in turn, each item marked pending when
    /// Pending: a tree's whole top level at once. The list keeps Names shared instead of copying
    /// them, so trees that list the same names hold them once. Returns the index of the first.
    int AppendTopLevel(const QList<QString>& Names, const TIWTreeItemLook& Look, bool Pending = false);
    /// Gives the item at Index that look (its colour, images and note), without making an item object:
    /// for marking many items of a large tree.
    void SetItemLook(int Index, const TIWTreeItemLook& Look);
    /// The parent's index of the item at Index (-1: top level or outside the list). This and the
    /// four below read the list without making an item object.
    int ParentIndex(int Index) const;
    /// The plain name of the item at Index.
    QString PlainName(int Index) const;
    /// The caption (mark-up) of the item at Index.
    QString Caption(int Index) const;
    /// Whether the item at Index has children, reading pending ones first.
    bool HasChildren(int Index) const;
    /// Whether the item at Index shows its children.
    bool Expanded(int Index) const;
    /// Sets Expanded.
    void SetExpanded(int Index, bool Value);
    /// Takes the item and its descendants out of the list; the items after it move up.
    void Remove(TIWTreeViewItem* Item);
    /// Takes every item out. In a tree that loads on demand, the items added next under the same
    /// names as expanded ones (top-level name, then each parent's) are expanded again, so a refill
    /// keeps what the user opened.
    void Clear();
    /// Gives back the memory held for filling (room for more items); a filled tree calls it once.
    void Squeeze();

    /// Children read when first needed, so that a tree of a million items costs what it shows. An
    /// item marked pending has children the list has not read yet: the reader appends them (Append
    /// under each index it is given, each item's children in their order) when something needs
    /// them: the item's HasChildren, expanding it, its row coming into the window, a search, a tree
    /// sent whole, or ReadAll. Children read so come after every item already in the list, so no
    /// index or name given before changes.
    using TChildrenReader = std::function<void(const std::vector<int>& Parents)>;
    /// Sets the reader of pending children; the list keeps it.
    void SetChildrenReader(TChildrenReader Reader) { FReader = std::move(Reader); }
    /// Marks the item at Index as having children that the reader has not appended yet.
    void SetChildrenPending(int Index);
    /// Whether the item at Index has children not read yet.
    bool ChildrenPending(int Index) const {
        return Valid(Index) && (FEntries[static_cast<size_t>(Index)].Bits & PendingBit);
    }
    /// Whether any item has children not read yet.
    bool ChildrenPendingAny() const { return FPending > 0; }
    /// Reads the pending children of those items, or of every item.
    void ReadChildren(const std::vector<int>& Indexes) const;
    /// Reads the pending children of every item, in one call of the reader.
    void ReadAll() const;
    /// A search's helper, given the typed text folded to ASCII lower case: it reads (ReadChildren)
    /// the pending children of at least every item that has a child whose plain name contains that
    /// text, ASCII letter case ignored, so that a search need not read them all; and it adds to
    /// AlsoMatching the items that match by a text of their own besides the plain name (a user's full
    /// name), which the search then shows as matches.
    using TSearchReader = std::function<void(const QString& Folded, std::vector<int>& AlsoMatching)>;
    /// Sets the search's helper; without one, a search reads every pending child (ReadAll).
    void SetSearchReader(TSearchReader Reader) { FSearchReader = std::move(Reader); }

private:
    friend class TIWTreeViewItem;
    friend class TIWTreeView;

    enum : quint32 {
        LookBits = 24,
        LookMask = (1u << LookBits) - 1,
        CaptionShift = LookBits, // two bits: TCaptionKind
        CaptionMask = 3u << CaptionShift,
        HasChildrenBit = 1u << 26,
        ExpandedBit = 1u << 27,
        ReopenBit = 1u << 28,  // has a node in FReopenOf
        PendingBit = 1u << 29, // children not read yet
    };
    enum TCaptionKind : quint32 { ckEmpty = 0, ckEscapedName = 1, ckOwn = 2 };
    /// One item: its parent, its plain name (a text of the pool), its look and flags.
    struct TEntry {
        qint32 Parent = -1;
        quint32 Name = 0;
        quint32 Bits = 0;
    };
    struct TLook {
        TIWColor FontColor = iwclNone;
        quint32 Images[3] = {0, 0, 0};
        quint32 Note = 0;
        bool operator==(const TLook& O) const {
            return FontColor == O.FontColor && Images[0] == O.Images[0] && Images[1] == O.Images[1] &&
                   Images[2] == O.Images[2] && Note == O.Note;
        }
    };
    struct TLookHash {
        size_t operator()(const TLook& L) const noexcept;
    };
    /// Names of expanded items before a Clear, as a tree of names.
    struct TReopen {
        bool Expanded = false;
        QHash<QString, int> Children; // name -> node
    };

    bool Valid(int Index) const { return Index >= 0 && Index < Count(); }
    quint32 Intern(const QString& Text);
    int AppendEntry(int ParentIndex, quint32 Name, const TIWTreeItemLook& Look);
    const QString& Text(quint32 Id) const { return FTexts[Id]; }
    quint32 LookId(const TLook& Look);
    /// The look's id, remembering the look given last (a tree is filled with a few looks over and over).
    quint32 LookIdOf(const TIWTreeItemLook& Look);
    const TLook& LookOf(int Index) const {
        return FLooks[FEntries[static_cast<size_t>(Index)].Bits & LookMask];
    }
    void SetLook(int Index, const TLook& Look);
    void SetCaption(int Index, const QString& Value);
    void SetPlainName(int Index, const QString& Value);
    int Serial(int Index) const;
    /// The item's name, or "" where it has the tree's naming.
    QString OwnName(int Index) const { return FNames.value(Index); }
    void Reopen(int Index);
    void Changed() { ++FVersion; }

    TIWTreeView* FTreeView;
    std::vector<TEntry> FEntries;
    /// The pool of texts, in blocks that never move: a tree of a million names grows without copying
    /// them. Id 0 is the empty text.
    class TTextPool {
    public:
        TTextPool() { Reset(); }
        const QString& operator[](quint32 Id) const { return FBlocks[Id >> BlockBits][Id & BlockMask]; }
        size_t size() const { return FSize; }
        void push_back(const QString& Text) {
            if ((FSize & BlockMask) == 0) {
                FOwned.push_back(std::make_unique<QString[]>(BlockMask + 1));
                FBlocks.push_back(FOwned.back().get());
            }
            FOwned.back()[FSize & BlockMask] = Text;
            ++FSize;
        }
        /// Takes Texts in as they are, sharing the list's whole blocks instead of copying them; the
        /// id of the first is returned (the pool may skip ids before it, which read as empty).
        quint32 Adopt(const QList<QString>& Texts);
        void Reset() {
            FBlocks.clear();
            FOwned.clear();
            FShared.clear();
            FSize = 0;
            push_back(QString());
        }

    private:
        static constexpr int BlockBits = 12;
        static constexpr size_t BlockMask = (size_t(1) << BlockBits) - 1;
        std::vector<const QString*> FBlocks;
        std::vector<std::unique_ptr<QString[]>> FOwned; ///< the blocks written here; the last one grows
        std::vector<QList<QString>> FShared;            ///< the lists whose blocks are adopted
        size_t FSize = 0;
    };
    TTextPool FTexts;
    /// Pool ids by text, so that repeated names share one (names appended as distinct are not here).
    QHash<QString, quint32> FTextIds;
    std::vector<TLook> FLooks{TLook()};
    std::unordered_map<TLook, quint32, TLookHash> FLookIds{{TLook(), 0}};
    /// The look Append was given last and its id: a tree is filled with a few looks over and over.
    TIWTreeItemLook FLastLook;
    quint32 FLastLookId = 0;
    QHash<int, QString> FCaptions; ///< by index: captions other than the escaped plain name
    /// By index, for the few items a page names or tags itself (most have neither).
    QHash<int, QString> FNames;
    QHash<int, int> FTags;
    /// The note of the item at Index as the row renders it after the item ("" without one).
    QString RenderedNote(int Index) const;
    /// (first index, serial - index), ascending: the serials of a list that lost items.
    std::vector<std::pair<int, int>> FSerialSteps;
    int FAdded = 0;
    std::vector<TReopen> FReopenNodes; ///< [0] is the top level
    QHash<int, int> FReopenOf;         ///< index -> node, for the items expanded again
    mutable std::unordered_map<int, std::unique_ptr<TIWTreeViewItem>> FViews; ///< by index
    quint64 FVersion = 0; ///< changes of the items' structure, names or expansion
    TChildrenReader FReader;
    TSearchReader FSearchReader;
    int FPending = 0;      ///< items marked pending
    bool FReading = false; ///< the reader is appending: the rows change only under expanded items
};

/// The handler of a click on a tree item: the tree view and the item clicked.
using TIWTreeItemClickEvent = std::function<void(QObject* Sender, TIWTreeViewItem* ATreeViewItem)>;

/// A tree of items; a click on an item is a post that reaches OnTreeItemClick with the item.
///
/// By default every item is sent, fully expanded. With LoadOnDemand the tree sends only what can be
/// seen: the top-level items, the children of the items the user expanded, and of those rows only
/// a window around the scroll position, which follows as the user scrolls. A search box above the
/// rows narrows the tree to the items whose name contains the typed text (ASCII letter case
/// ignored), shown under their parents. Expanding, collapsing, scrolling, searching and clicks are
/// then async events, and the scroll position goes with every post, so it stays where it was.
class TIWTreeView : public TIWControl {
    Q_OBJECT
    Q_PROPERTY(
        TIWTreeItemClickEvent OnTreeItemClick READ OnTreeItemClick WRITE SetOnTreeItemClick STORED false)
    Q_PROPERTY(TNotifyEvent OnDblClick READ OnDblClick WRITE SetOnDblClick STORED false)
    Q_PROPERTY(int ItemImageSize READ ItemImageSize WRITE SetItemImageSize)
    Q_PROPERTY(bool LoadOnDemand READ LoadOnDemand WRITE SetLoadOnDemand)
public:
    /// The height of a row of a tree that loads on demand, in pixels: a pointer's target of 24 x 24
    /// at least, at every width.
    static constexpr int RowHeight = 24;
    /// The height of that tree's search box, in pixels.
    static constexpr int SearchBoxHeight = 24;
    /// Rows sent before the first row in view.
    static constexpr int RowsBefore = 20;
    /// Rows sent after the first row in view.
    static constexpr int RowsAfter = 40;

    /// An empty tree owned by AOwner, sent whole until LoadOnDemand is set.
    explicit TIWTreeView(QObject* AOwner = nullptr);
    /// Frees the items and the item objects made for them.
    ~TIWTreeView() override;

    /// The tree's items; owned by the tree.
    TIWTreeViewItems* Items() const { return FItems.get(); }
    /// The item selected by the last click or by SetSelectedItem, or null.
    TIWTreeViewItem* SelectedItem() const { return FSelectedItem; }
    /// In a tree that loads on demand, the item's ancestors are expanded so that it can be seen.
    void SetSelectedItem(TIWTreeViewItem* Value);
    /// The handler a click on an item runs on the server, with the item.
    TIWTreeItemClickEvent OnTreeItemClick() const { return FOnTreeItemClick; }
    /// Sets OnTreeItemClick.
    void SetOnTreeItemClick(const TIWTreeItemClickEvent& Value) { FOnTreeItemClick = Value; }
    /// What a double-click on an item, or Enter on it, does after the click has selected it.
    TNotifyEvent OnDblClick() const { return FOnDblClick; }
    /// Sets OnDblClick.
    void SetOnDblClick(const TNotifyEvent& Value) { FOnDblClick = Value; }
    /// The width and height of the items' images, in pixels.
    int ItemImageSize() const { return FItemImageSize; }
    /// Sets ItemImageSize.
    void SetItemImageSize(int Value) { FItemImageSize = Value; }
    /// Whether the tree sends only what can be seen, with a search box (see the class).
    bool LoadOnDemand() const { return FLoadOnDemand; }
    /// Sets LoadOnDemand.
    void SetLoadOnDemand(bool Value);

    /// The search box of a tree that loads on demand, owned by the tree; null otherwise.
    TIWEdit* SearchBox() const { return FSearchBox; }
    /// The text the search box narrows the tree by; empty without one.
    QString SearchText() const;
    /// The scroll position of the rows, in pixels from the top.
    int ScrollTop() const { return FScrollTop; }
    /// Sets ScrollTop.
    void SetScrollTop(int Value) { FScrollTop = std::max(0, Value); }

    /// Runs the item-click event for the item at that index.
    void ClickItem(int Index);
    /// click:INDEX and dblclick:INDEX, and for a tree that loads on demand expand:INDEX,
    /// collapse:INDEX, scroll, and the keyboard's row:ROW (the item at that position of the rows)
    /// and parent:INDEX (the item's parent), which select the item and scroll it into view.
    bool HandleEvent(const QString& Kind, const QString& Argument) override;
    /// The scroll position, which the page posts for a tree that loads on demand.
    void SetPostedValue(const QString& Value) override;
    bool HasAsyncEvents() const override { return FLoadOnDemand; }

protected:
    void RenderOpen(TIWRenderContext& Context, QString& Out) override;
    /// The items, whole or the window of rows in view.
    void RenderChildren(TIWRenderContext& Context, QString& Out) override;
    /// The end of the tree's element.
    void RenderClose(TIWRenderContext& Context, QString& Out) override;

private:
    friend class TIWTreeViewItems;
    void ItemRemoved(TIWTreeViewItem* Item);
    void RenderWhole(TIWRenderContext& Context, QString& Out);
    void RenderRows(TIWRenderContext& Context, QString& Out);
    /// The rows in view order (indexes of items), made again when the items or the search changed.
    void UpdateRows();
    /// The number of rows, the item of row R, its place among its siblings' rows and their
    /// number, and the row of an item (-1: none), as of the last UpdateRows.
    int RowCount() const { return FFlatRows >= 0 ? FFlatRows : static_cast<int>(FRows.size()); }
    int RowItem(int R) const { return FFlatRows >= 0 ? R : FRows[static_cast<size_t>(R)]; }
    std::pair<int, int> RowSet(int R) const {
        return FFlatRows >= 0 ? std::pair<int, int>(R + 1, FFlatRows) : FRowSets[static_cast<size_t>(R)];
    }
    int RowOf(int Item) const;
    void MakeRows(const QString& Search);
    int Depth(int Index) const;
    /// The rows the scrolling box shows at once, and a scroll position that shows the row.
    int RowsInView() const;
    void ShowRow(int Row);
    /// The id of the element of the item at Index (escaped), given the tree's escaped id.
    QString ItemElementId(const QString& EscapedTreeId, int Index) const;

    std::unique_ptr<TIWTreeViewItems> FItems;
    TIWTreeViewItem* FSelectedItem = nullptr;
    TIWTreeItemClickEvent FOnTreeItemClick;
    TNotifyEvent FOnDblClick;
    int FItemImageSize = 16;
    bool FLoadOnDemand = false;
    TIWEdit* FSearchBox = nullptr;
    int FScrollTop = 0;
    QString FRowsSearch;          ///< the search the rows were made for
    quint64 FRowsVersion = ~0ull; ///< the items' version they were made from
    std::vector<int> FRows;
    /// >= 0: the rows are the first FFlatRows items, all of the top level, in list order (the rows of
    /// a tree just filled, which are not listed one by one); FRows and FRowSets are then empty.
    int FFlatRows = -1;
    /// Per row, its place among the rows shown under the same parent and their number, for
    /// assistive technology, which sees only the window of rows in the page.
    std::vector<std::pair<int, int>> FRowSets;
    /// For the rows of a search, per item: a match, the way to one, or under one.
    std::vector<quint8> FSearchMarks;
};
