#pragma once

#include "IWControls.h"

#include <QString>

#include <functional>
#include <memory>
#include <vector>

class TIWTreeView;

// The display states of a tree item, each of which may show its own image.
enum TIWTreeItemState { tisNormal, tisExpanded, tisSelected };

// One item of a tree view: a parent (none at the top level), a caption that is page mark-up, the
// plain name it stands for, a font colour, an image per display state and a name unique in the
// page. Items belong to their tree's item list.
class TIWTreeViewItem {
public:
    TIWTreeView* TreeView() const { return FTreeView; }
    TIWTreeViewItem* Parent() const { return FParent; }
    // The position in the tree's flat list of items.
    int Index() const { return FIndex; }
    bool HasChildren() const { return FChildCount > 0; }

    // Mark-up, rendered as it is: whoever sets it escapes the texts it is made of.
    QString Caption() const { return FCaption; }
    void SetCaption(const QString& Value) { FCaption = Value; }
    QString PlainName() const { return FPlainName; }
    void SetPlainName(const QString& Value) { FPlainName = Value; }
    TIWColor FontColor() const { return FFontColor; }
    void SetFontColor(TIWColor Value) { FFontColor = Value; }
    // The image shown in State; a state without an image of its own shows the normal one.
    QString ImageFile(TIWTreeItemState State = tisNormal) const;
    void SetImageFile(TIWTreeItemState State, const QString& Path);
    void SetImageFiles(const QString& Path); // every state
    // The tree's name followed by the item's number, unless a page has named the item itself (the
    // name is the id of the item's element).
    QString Name() const;
    void SetName(const QString& Value); // "" restores the tree's naming
    // A whole number the page keeps with the item; the toolkit does not read it.
    int Tag() const { return FTag; }
    void SetTag(int Value) { FTag = Value; }

private:
    friend class TIWTreeViewItems;
    friend class TIWTreeView;
    TIWTreeViewItem(TIWTreeView* TreeView, TIWTreeViewItem* Parent, int Serial);

    TIWTreeView* FTreeView;
    TIWTreeViewItem* FParent;
    int FIndex = 0;
    int FChildCount = 0;
    QString FCaption;
    QString FPlainName;
    TIWColor FFontColor = iwclNone;
    QString FImages[3];
    QString FName;
    int FTag = 0;
    int FSerial; // the name's number, made into the name when asked (large trees have many items)
};

// The items of a tree view in one flat list, top-level items and children alike, in the order in
// which they were added.
class TIWTreeViewItems {
public:
    explicit TIWTreeViewItems(TIWTreeView* TreeView);
    ~TIWTreeViewItems();

    int Count() const { return static_cast<int>(FItems.size()); }
    // Null outside 0..Count-1.
    TIWTreeViewItem* Item(int Index) const;
    // Appends an item under Parent (null: top level). Its name is the tree's name followed by the
    // number of items added since the list was last cleared, which equals its index in a list
    // that lost no item, and never repeats a name while the list lives.
    TIWTreeViewItem* Add(TIWTreeViewItem* Parent = nullptr);
    // Takes the item and its descendants out of the list; the items after it move up.
    void Remove(TIWTreeViewItem* Item);
    void Clear();

private:
    TIWTreeView* FTreeView;
    std::vector<std::unique_ptr<TIWTreeViewItem>> FItems;
    int FAdded = 0;
};

using TIWTreeItemClickEvent = std::function<void(QObject* Sender, TIWTreeViewItem* ATreeViewItem)>;

// A tree of items shown fully expanded; a click on an item is a post that reaches
// OnTreeItemClick with the item.
class TIWTreeView : public TIWControl {
    Q_OBJECT
    Q_PROPERTY(
        TIWTreeItemClickEvent OnTreeItemClick READ OnTreeItemClick WRITE SetOnTreeItemClick STORED false)
    Q_PROPERTY(int ItemImageSize READ ItemImageSize WRITE SetItemImageSize)
public:
    explicit TIWTreeView(QObject* AOwner = nullptr);
    ~TIWTreeView() override;

    TIWTreeViewItems* Items() const { return FItems.get(); }
    TIWTreeViewItem* SelectedItem() const { return FSelectedItem; }
    void SetSelectedItem(TIWTreeViewItem* Value) { FSelectedItem = Value; }
    TIWTreeItemClickEvent OnTreeItemClick() const { return FOnTreeItemClick; }
    void SetOnTreeItemClick(const TIWTreeItemClickEvent& Value) { FOnTreeItemClick = Value; }
    int ItemImageSize() const { return FItemImageSize; }
    void SetItemImageSize(int Value) { FItemImageSize = Value; }

    // Runs the item-click event for the item at that index.
    void ClickItem(int Index);
    bool HandleEvent(const QString& Kind, const QString& Argument) override;

protected:
    void RenderOpen(TIWRenderContext& Context, QString& Out) override;

private:
    friend class TIWTreeViewItems;
    void ItemRemoved(TIWTreeViewItem* Item);

    std::unique_ptr<TIWTreeViewItems> FItems;
    TIWTreeViewItem* FSelectedItem = nullptr;
    TIWTreeItemClickEvent FOnTreeItemClick;
    int FItemImageSize = 16;
};
