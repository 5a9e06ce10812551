#include "IWTreeView.h"

#include <algorithm>

// ---------------------------------------------------------------------------------------------
// TIWTreeViewItem

TIWTreeViewItem::TIWTreeViewItem(TIWTreeView* TreeView, TIWTreeViewItem* Parent, int Serial)
    : FTreeView(TreeView)
    , FParent(Parent)
    , FSerial(Serial) {}

QString TIWTreeViewItem::Name() const {
    return FName.isEmpty() ? FTreeView->HtmlId() + QString::number(FSerial) : FName;
}

void TIWTreeViewItem::SetName(const QString& Value) {
    FName = Value;
}

QString TIWTreeViewItem::ImageFile(TIWTreeItemState State) const {
    const QString& Own = FImages[State];
    return Own.isEmpty() ? FImages[tisNormal] : Own;
}

void TIWTreeViewItem::SetImageFile(TIWTreeItemState State, const QString& Path) {
    FImages[State] = Path;
}

void TIWTreeViewItem::SetImageFiles(const QString& Path) {
    for (QString& Image : FImages)
        Image = Path;
}

// ---------------------------------------------------------------------------------------------
// TIWTreeViewItems

TIWTreeViewItems::TIWTreeViewItems(TIWTreeView* TreeView)
    : FTreeView(TreeView) {}

TIWTreeViewItems::~TIWTreeViewItems() = default;

TIWTreeViewItem* TIWTreeViewItems::Item(int Index) const {
    if (Index < 0 || Index >= Count()) return nullptr;
    return FItems[static_cast<size_t>(Index)].get();
}

TIWTreeViewItem* TIWTreeViewItems::Add(TIWTreeViewItem* Parent) {
    if (Parent && Parent->TreeView() != FTreeView) Parent = nullptr;
    auto* Item = new TIWTreeViewItem(FTreeView, Parent, FAdded++);
    Item->FIndex = Count();
    if (Parent) ++Parent->FChildCount;
    FItems.emplace_back(Item);
    return Item;
}

void TIWTreeViewItems::Remove(TIWTreeViewItem* Item) {
    if (!Item || Item->TreeView() != FTreeView || Item->Index() >= Count() ||
        FItems[static_cast<size_t>(Item->Index())].get() != Item)
        return;
    // Descendants come after their ancestors in the list, so one pass from the item finds them.
    std::vector<bool> Gone(FItems.size(), false);
    Gone[static_cast<size_t>(Item->Index())] = true;
    for (size_t I = static_cast<size_t>(Item->Index()) + 1; I < FItems.size(); ++I) {
        TIWTreeViewItem* P = FItems[I]->Parent();
        Gone[I] = P && Gone[static_cast<size_t>(P->Index())];
    }
    if (TIWTreeViewItem* P = Item->Parent()) --P->FChildCount;
    for (size_t I = 0; I < FItems.size(); ++I)
        if (Gone[I]) FTreeView->ItemRemoved(FItems[I].get());
    size_t Kept = 0;
    for (size_t I = 0; I < FItems.size(); ++I) {
        if (Gone[I]) continue;
        FItems[Kept] = std::move(FItems[I]);
        FItems[Kept]->FIndex = static_cast<int>(Kept);
        ++Kept;
    }
    FItems.resize(Kept);
}

void TIWTreeViewItems::Clear() {
    FTreeView->ItemRemoved(nullptr);
    FItems.clear();
    FAdded = 0;
}

// ---------------------------------------------------------------------------------------------
// TIWTreeView

TIWTreeView::TIWTreeView(QObject* AOwner)
    : TIWControl(AOwner)
    , FItems(std::make_unique<TIWTreeViewItems>(this)) {}

TIWTreeView::~TIWTreeView() = default;

void TIWTreeView::ItemRemoved(TIWTreeViewItem* Item) {
    if (!Item || Item == FSelectedItem) FSelectedItem = nullptr;
}

void TIWTreeView::ClickItem(int Index) {
    TIWTreeViewItem* Item = FItems->Item(Index);
    if (Item && FOnTreeItemClick) FOnTreeItemClick(this, Item);
}

bool TIWTreeView::HandleEvent(const QString& Kind, const QString& Argument) {
    if (Kind != QLatin1String("click") || !FOnTreeItemClick) return false;
    bool Ok = false;
    const int Index = Argument.toInt(&Ok);
    if (!Ok || !FItems->Item(Index)) return false;
    ClickItem(Index);
    return true;
}

void TIWTreeView::RenderOpen(TIWRenderContext& Context, QString& Out) {
    const bool Clickable = Usable() && FOnTreeItemClick;
    if (Clickable) Context.AllowEvents(this);
    const int N = FItems->Count();
    // Children of each item, and the top level, in list order.
    std::vector<std::vector<int>> Children(static_cast<size_t>(N) + 1);
    for (int I = 0; I < N; ++I) {
        const TIWTreeViewItem* P = FItems->Item(I)->Parent();
        Children[P ? static_cast<size_t>(P->Index()) + 1 : 0].push_back(I);
    }
    const QString ImageSize = QString::number(FItemImageSize);
    const QString TreeId = HtmlEscape(HtmlId());
    const QString EventPrefix = HtmlEscape(HtmlId()) + QLatin1String(":click:");
    Out.reserve(Out.size() + qsizetype(N) * 160);
    Out += QLatin1String("<div") + CommonAttributes(QStringLiteral("iw-tree")) + QLatin1Char('>');

    struct TLevel {
        const std::vector<int>* List;
        size_t Next;
    };
    std::vector<TLevel> Stack{{&Children[0], 0}};
    Out += QLatin1String("<ul role=\"tree\">");
    while (!Stack.empty()) {
        TLevel& Level = Stack.back();
        if (Level.Next >= Level.List->size()) {
            Stack.pop_back();
            Out += Stack.empty() ? QLatin1String("</ul>") : QLatin1String("</ul></li>");
            continue;
        }
        const int I = (*Level.List)[Level.Next++];
        const TIWTreeViewItem* Item = FItems->Item(I);
        const TIWTreeItemState State =
            Item == FSelectedItem ? tisSelected : (Item->HasChildren() ? tisExpanded : tisNormal);
        const QString Image = Item->ImageFile(State);
        const char* Tag = Clickable ? "button" : "span";
        Out += QLatin1String("<li role=\"treeitem\"><") + QLatin1String(Tag);
        if (Clickable)
            Out += QLatin1String(" type=\"submit\" name=\"__event\" value=\"") + EventPrefix +
                   QString::number(I) + QLatin1Char('"');
        Out += QLatin1String(" id=\"");
        if (Item->FName.isEmpty())
            Out += TreeId + QString::number(Item->FSerial);
        else
            Out += HtmlEscape(Item->FName);
        Out += QLatin1String("\" class=\"iw-tvitem\"");
        if (Item->FontColor() >= 0)
            Out += QLatin1String(" style=\"color:") + HtmlColor(Item->FontColor()) + QLatin1Char('"');
        Out += QLatin1Char('>');
        if (!Image.isEmpty())
            Out += QLatin1String("<img src=\"") + HtmlEscape(Image) + QLatin1String("\" alt=\"\" width=\"") +
                   ImageSize + QLatin1String("\" height=\"") + ImageSize + QLatin1String("\">");
        Out += Item->Caption() + QLatin1String("</") + QLatin1String(Tag) + QLatin1Char('>');
        const std::vector<int>& Kids = Children[static_cast<size_t>(I) + 1];
        if (Kids.empty()) {
            Out += QLatin1String("</li>");
        } else {
            Out += QLatin1String("<ul role=\"group\">");
            Stack.push_back({&Kids, 0});
        }
    }
    Out += QLatin1String("</div>");
}
