#include "IWTreeView.h"

#include "rtl/AsciiCase.h"

#include <QHashFunctions>

#include <algorithm>

namespace {

const auto SSearchPlaceholder = QStringLiteral("Search");
const auto SRowsSuffix = QStringLiteral("_rows");
const auto SSearchSuffix = QStringLiteral("Search");
const auto SExpandGlyph = QStringLiteral("\u25B8");
const auto SCollapseGlyph = QStringLiteral("\u25BE");

// The search box above the rows of a tree that loads on demand: an entry whose typed text the
// tree follows, labelled for those who cannot see the placeholder.
class TIWTreeSearchBox : public TIWEdit {
public:
    explicit TIWTreeSearchBox(TIWTreeView* Tree)
        : TIWEdit(Tree) {
        SetParent(Tree);
        // The typed text comes with the post; the tree follows it when it renders.
        SetOnAsyncKeyUp([](QObject*) {});
    }

protected:
    void RenderOpen(TIWRenderContext& Context, QString& Out) override {
        TIWEdit::RenderOpen(Context, Out);
        QString Extra = QLatin1String(" placeholder=\"") + SSearchPlaceholder +
                        QLatin1String("\" aria-label=\"") + SSearchPlaceholder + QLatin1Char('"');
        // Beside another tree's box the label of its own tree tells them apart: "Search Users".
        const TIWControl* Tree = Parent();
        if (const TIWLabel* Label = Tree ? Tree->LabelledBy() : nullptr; Label && Label->Showing())
            Extra += QLatin1String(" aria-labelledby=\"") + HtmlEscape(HtmlId()) + QLatin1Char(' ') +
                     HtmlEscape(Label->HtmlId()) + QLatin1Char('"');
        Out.insert(Out.size() - 1, Extra);
    }
};

inline char16_t FoldAscii(char16_t C) {
    return (C >= u'A' && C <= u'Z') ? char16_t(C + (u'a' - u'A')) : C;
}

QString AsciiFolded(const QString& S) {
    QString Result = S;
    for (qsizetype I = 0; I < Result.size(); ++I) {
        const char16_t C = Result.at(I).unicode();
        if (FoldAscii(C) != C) Result[I] = QChar(FoldAscii(C));
    }
    return Result;
}

// The same text object (or two empty ones): what a caller filling a tree passes again and again.
bool SameText(const QString& A, const QString& B) {
    return A.size() == B.size() && (A.isEmpty() || A.constData() == B.constData());
}

// A side table by item index after a removal: the removed items' entries go, the others move.
template <typename T> QHash<int, T> Renumbered(const QHash<int, T>& Table, const std::vector<int>& NewIndex) {
    QHash<int, T> Result;
    for (auto It = Table.constBegin(); It != Table.constEnd(); ++It)
        if (const int To = NewIndex[static_cast<size_t>(It.key())]; To >= 0) Result.insert(To, It.value());
    return Result;
}

// Marks of the rows made for a search.
enum : quint8 { smMatch = 1, smLeadsToMatch = 2, smRevealed = 4 };

} // namespace

// ---------------------------------------------------------------------------------------------
// TIWTreeViewItem

TIWTreeViewItem::TIWTreeViewItem(TIWTreeView* TreeView, TIWTreeViewItems* Items, int Index)
    : FTreeView(TreeView)
    , FItems(Items)
    , FIndex(Index) {}

TIWTreeViewItem* TIWTreeViewItem::Parent() const {
    return FItems->Item(FItems->ParentIndex(FIndex));
}

bool TIWTreeViewItem::HasChildren() const {
    return FItems->HasChildren(FIndex);
}

QString TIWTreeViewItem::Caption() const {
    return FItems->Caption(FIndex);
}

void TIWTreeViewItem::SetCaption(const QString& Value) {
    FItems->SetCaption(FIndex, Value);
}

QString TIWTreeViewItem::PlainName() const {
    return FItems->PlainName(FIndex);
}

void TIWTreeViewItem::SetPlainName(const QString& Value) {
    FItems->SetPlainName(FIndex, Value);
}

TIWColor TIWTreeViewItem::FontColor() const {
    return FItems->LookOf(FIndex).FontColor;
}

void TIWTreeViewItem::SetFontColor(TIWColor Value) {
    TIWTreeViewItems::TLook Look = FItems->LookOf(FIndex);
    Look.FontColor = Value;
    FItems->SetLook(FIndex, Look);
}

QString TIWTreeViewItem::ImageFile(TIWTreeItemState State) const {
    const TIWTreeViewItems::TLook& Look = FItems->LookOf(FIndex);
    const quint32 Own = Look.Images[State];
    return FItems->Text(Own ? Own : Look.Images[tisNormal]);
}

void TIWTreeViewItem::SetImageFile(TIWTreeItemState State, const QString& Path) {
    TIWTreeViewItems::TLook Look = FItems->LookOf(FIndex);
    Look.Images[State] = FItems->Intern(Path);
    FItems->SetLook(FIndex, Look);
}

void TIWTreeViewItem::SetImageFiles(const QString& Path) {
    TIWTreeViewItems::TLook Look = FItems->LookOf(FIndex);
    const quint32 Id = FItems->Intern(Path);
    for (quint32& Image : Look.Images)
        Image = Id;
    FItems->SetLook(FIndex, Look);
}

QString TIWTreeViewItem::Name() const {
    const QString Own = FItems->OwnName(FIndex);
    return Own.isEmpty() ? FTreeView->HtmlId() + QString::number(FItems->Serial(FIndex)) : Own;
}

void TIWTreeViewItem::SetName(const QString& Value) {
    if (Value == FItems->OwnName(FIndex)) return;
    if (Value.isEmpty())
        FItems->FNames.remove(FIndex);
    else
        FItems->FNames.insert(FIndex, Value);
    FItems->Changed();
}

int TIWTreeViewItem::Tag() const {
    return FItems->FTags.value(FIndex);
}

void TIWTreeViewItem::SetTag(int Value) {
    if (Value == 0)
        FItems->FTags.remove(FIndex);
    else
        FItems->FTags.insert(FIndex, Value);
}

QString TIWTreeViewItem::Note() const {
    return FItems->Text(FItems->LookOf(FIndex).Note);
}

void TIWTreeViewItem::SetNote(const QString& Value) {
    TIWTreeViewItems::TLook Look = FItems->LookOf(FIndex);
    Look.Note = FItems->Intern(Value);
    FItems->SetLook(FIndex, Look);
}

QString TIWTreeViewItems::RenderedNote(int Index) const {
    const quint32 Note = LookOf(Index).Note;
    return Note ? QLatin1String("<span class=\"iw-sr-only\"> ") + HtmlEscape(Text(Note)) +
                      QLatin1String("</span>")
                : QString();
}

void TIWTreeViewItems::SetItemLook(int Index, const TIWTreeItemLook& Look) {
    if (!Valid(Index)) return;
    quint32& Bits = FEntries[static_cast<size_t>(Index)].Bits;
    Bits = (Bits & ~LookMask) | LookIdOf(Look);
}

bool TIWTreeViewItem::Expanded() const {
    return FItems->Expanded(FIndex);
}

void TIWTreeViewItem::SetExpanded(bool Value) {
    FItems->SetExpanded(FIndex, Value);
}

// ---------------------------------------------------------------------------------------------
// TIWTreeViewItems

TIWTreeViewItems::TIWTreeViewItems(TIWTreeView* TreeView)
    : FTreeView(TreeView) {}

TIWTreeViewItems::~TIWTreeViewItems() = default;

TIWTreeViewItem* TIWTreeViewItems::Item(int Index) const {
    if (!Valid(Index)) return nullptr;
    std::unique_ptr<TIWTreeViewItem>& View = FViews[Index];
    if (!View) View.reset(new TIWTreeViewItem(FTreeView, const_cast<TIWTreeViewItems*>(this), Index));
    return View.get();
}

TIWTreeViewItem* TIWTreeViewItems::Add(TIWTreeViewItem* Parent) {
    const int ParentAt = Parent && Parent->TreeView() == FTreeView ? Parent->Index() : -1;
    return Item(Append(ParentAt, QString(), QString(), TIWTreeItemLook()));
}

quint32 TIWTreeViewItems::Intern(const QString& Value) {
    if (Value.isEmpty()) return 0;
    const auto It = FTextIds.constFind(Value);
    if (It != FTextIds.constEnd()) return It.value();
    FTexts.push_back(Value);
    const auto Id = static_cast<quint32>(FTexts.size() - 1);
    FTextIds.insert(Value, Id);
    return Id;
}

size_t TIWTreeViewItems::TLookHash::operator()(const TLook& L) const noexcept {
    return qHashMulti(0, L.FontColor, L.Images[0], L.Images[1], L.Images[2], L.Note);
}

quint32 TIWTreeViewItems::LookId(const TLook& Look) {
    const auto It = FLookIds.find(Look);
    if (It != FLookIds.end()) return It->second;
    // Beyond LookMask looks (an item of its own colour each) the last one is shared.
    if (FLooks.size() > LookMask) return LookMask;
    const auto Id = static_cast<quint32>(FLooks.size());
    FLooks.push_back(Look);
    FLookIds.emplace(Look, Id);
    return Id;
}

void TIWTreeViewItems::SetLook(int Index, const TLook& Look) {
    quint32& Bits = FEntries[static_cast<size_t>(Index)].Bits;
    Bits = (Bits & ~LookMask) | LookId(Look);
}

int TIWTreeViewItems::Append(int ParentIndex, const QString& PlainName, const QString& Caption,
                             const TIWTreeItemLook& Look) {
    const int Index = AppendEntry(ParentIndex, Intern(PlainName), Look);
    SetCaption(Index, Caption);
    return Index;
}

int TIWTreeViewItems::AppendNamed(int ParentIndex, const QString& PlainName, const TIWTreeItemLook& Look,
                                  bool Distinct) {
    quint32 Name = 0;
    if (!PlainName.isEmpty()) {
        if (Distinct) {
            FTexts.push_back(PlainName);
            Name = static_cast<quint32>(FTexts.size() - 1);
        } else {
            Name = Intern(PlainName);
        }
    }
    const int Index = AppendEntry(ParentIndex, Name, Look);
    if (Name) FEntries[static_cast<size_t>(Index)].Bits |= quint32(ckEscapedName) << CaptionShift;
    return Index;
}

quint32 TIWTreeViewItems::LookIdOf(const TIWTreeItemLook& Look) {
    if (Look.FontColor != FLastLook.FontColor || !SameText(Look.Images[0], FLastLook.Images[0]) ||
        !SameText(Look.Images[1], FLastLook.Images[1]) || !SameText(Look.Images[2], FLastLook.Images[2]) ||
        !SameText(Look.Note, FLastLook.Note)) {
        TLook Own;
        Own.FontColor = Look.FontColor;
        for (int S = 0; S < 3; ++S)
            Own.Images[S] = Intern(Look.Images[S]);
        Own.Note = Intern(Look.Note);
        FLastLook = Look;
        FLastLookId = LookId(Own);
    }
    return FLastLookId;
}

quint32 TIWTreeViewItems::TTextPool::Adopt(const QList<QString>& Texts) {
    // Whole blocks are shared from the list, so the run starts at a block of its own.
    while ((FSize & BlockMask) != 0)
        push_back(QString());
    const auto First = static_cast<quint32>(FSize);
    const size_t Whole = static_cast<size_t>(Texts.size()) >> BlockBits;
    if (Whole > 0) {
        FShared.push_back(Texts);
        const QString* Data = FShared.back().constData();
        for (size_t B = 0; B < Whole; ++B)
            FBlocks.push_back(Data + (B << BlockBits));
        FSize += Whole << BlockBits;
    }
    for (qsizetype I = static_cast<qsizetype>(Whole << BlockBits); I < Texts.size(); ++I)
        push_back(Texts[I]);
    return First;
}

int TIWTreeViewItems::AppendTopLevel(const QList<QString>& Names, const TIWTreeItemLook& Look, bool Pending) {
    const int Start = Count();
    if (Names.isEmpty()) return Start;
    const quint32 Bits = LookIdOf(Look) | (Pending ? quint32(PendingBit) : 0u);
    const quint32 First = FTexts.Adopt(Names);
    FEntries.reserve(FEntries.size() + static_cast<size_t>(Names.size()));
    for (qsizetype I = 0; I < Names.size(); ++I) {
        TEntry Entry;
        if (!Names[I].isEmpty()) {
            Entry.Name = First + static_cast<quint32>(I);
            Entry.Bits = Bits | (quint32(ckEscapedName) << CaptionShift);
        } else {
            Entry.Bits = Bits;
        }
        FEntries.push_back(Entry);
    }
    // The serials go on as AppendEntry numbers them: one step at most, at the run's start.
    const int Offset = FAdded - Start;
    if (Offset != (FSerialSteps.empty() ? 0 : FSerialSteps.back().second))
        FSerialSteps.emplace_back(Start, Offset);
    FAdded += static_cast<int>(Names.size());
    if (Pending) FPending += static_cast<int>(Names.size());
    if (!FReopenNodes.empty())
        for (int I = Start; I < Count(); ++I)
            Reopen(I);
    if (!FReading) Changed();
    return Start;
}

int TIWTreeViewItems::AppendEntry(int ParentIndex, quint32 Name, const TIWTreeItemLook& Look) {
    TEntry Entry;
    Entry.Parent = Valid(ParentIndex) ? ParentIndex : -1;
    Entry.Name = Name;
    Entry.Bits = LookIdOf(Look);
    if (Entry.Parent >= 0) FEntries[static_cast<size_t>(Entry.Parent)].Bits |= HasChildrenBit;
    const int Index = Count();
    FEntries.push_back(Entry);
    const int Offset = FAdded++ - Index;
    if (Offset != (FSerialSteps.empty() ? 0 : FSerialSteps.back().second))
        FSerialSteps.emplace_back(Index, Offset);
    if (!FReopenNodes.empty()) Reopen(Index);
    if (!FReading) Changed();
    return Index;
}

void TIWTreeViewItems::SetChildrenPending(int Index) {
    if (!Valid(Index) || ChildrenPending(Index)) return;
    FEntries[static_cast<size_t>(Index)].Bits |= PendingBit;
    ++FPending;
}

void TIWTreeViewItems::ReadChildren(const std::vector<int>& Indexes) const {
    if (FPending == 0) return;
    auto* Self = const_cast<TIWTreeViewItems*>(this);
    std::vector<int> Parents;
    bool Shown = false; // an expanded item gets children: the rows change
    for (const int I : Indexes) {
        if (!ChildrenPending(I)) continue;
        Self->FEntries[static_cast<size_t>(I)].Bits &= ~PendingBit;
        --Self->FPending;
        Parents.push_back(I);
        Shown = Shown || Expanded(I);
    }
    if (Parents.empty() || !FReader) return;
    struct TReading {
        TIWTreeViewItems* Items;
        bool Was;
        ~TReading() { Items->FReading = Was; }
    } Reading{Self, FReading};
    Self->FReading = true;
    const qsizetype Before = FEntries.size();
    FReader(Parents);
    Self->FReading = Reading.Was;
    // Items under collapsed items change no row: the rows made before stay.
    if (Shown && static_cast<qsizetype>(FEntries.size()) != Before) Self->Changed();
}

void TIWTreeViewItems::ReadAll() const {
    if (FPending == 0) return;
    std::vector<int> All;
    All.reserve(static_cast<size_t>(FPending));
    for (int I = 0; I < Count(); ++I)
        if (ChildrenPending(I)) All.push_back(I);
    ReadChildren(All);
}

void TIWTreeViewItems::Reopen(int Index) {
    const TEntry& Entry = FEntries[static_cast<size_t>(Index)];
    int Node = 0;
    if (Entry.Parent >= 0) {
        if (!(FEntries[static_cast<size_t>(Entry.Parent)].Bits & ReopenBit)) return;
        Node = FReopenOf.value(Entry.Parent, -1);
        if (Node < 0) return;
    }
    const auto Child = FReopenNodes[static_cast<size_t>(Node)].Children.constFind(Text(Entry.Name));
    if (Child == FReopenNodes[static_cast<size_t>(Node)].Children.constEnd()) return;
    FReopenOf.insert(Index, Child.value());
    quint32& Bits = FEntries[static_cast<size_t>(Index)].Bits;
    Bits |= ReopenBit;
    if (FReopenNodes[static_cast<size_t>(Child.value())].Expanded) Bits |= ExpandedBit;
}

int TIWTreeViewItems::ParentIndex(int Index) const {
    return Valid(Index) ? FEntries[static_cast<size_t>(Index)].Parent : -1;
}

QString TIWTreeViewItems::PlainName(int Index) const {
    return Valid(Index) ? Text(FEntries[static_cast<size_t>(Index)].Name) : QString();
}

QString TIWTreeViewItems::Caption(int Index) const {
    if (!Valid(Index)) return QString();
    const TEntry& Entry = FEntries[static_cast<size_t>(Index)];
    switch ((Entry.Bits & CaptionMask) >> CaptionShift) {
    case ckEscapedName:
        return HtmlEscape(Text(Entry.Name));
    case ckOwn:
        return FCaptions.value(Index);
    default:
        return QString();
    }
}

void TIWTreeViewItems::SetCaption(int Index, const QString& Value) {
    quint32& Bits = FEntries[static_cast<size_t>(Index)].Bits;
    quint32 Kind = ckEmpty;
    FCaptions.remove(Index);
    if (!Value.isEmpty()) {
        // Most captions are their item's escaped name: those are made again when rendered.
        const QString& Name = Text(FEntries[static_cast<size_t>(Index)].Name);
        if (Value == Name ? HtmlEscape(Name) == Name : Value == HtmlEscape(Name)) {
            Kind = ckEscapedName;
        } else {
            Kind = ckOwn;
            FCaptions.insert(Index, Value);
        }
    }
    Bits = (Bits & ~CaptionMask) | (Kind << CaptionShift);
}

void TIWTreeViewItems::SetPlainName(int Index, const QString& Value) {
    const QString Shown = Caption(Index);
    FEntries[static_cast<size_t>(Index)].Name = Intern(Value);
    SetCaption(Index, Shown);
    // An item added before it was named (Add, then SetPlainName) may be one to expand again.
    if (!FReopenNodes.empty() && !(FEntries[static_cast<size_t>(Index)].Bits & ReopenBit)) Reopen(Index);
    Changed();
}

bool TIWTreeViewItems::HasChildren(int Index) const {
    if (ChildrenPending(Index)) ReadChildren({Index});
    return Valid(Index) && (FEntries[static_cast<size_t>(Index)].Bits & HasChildrenBit);
}

bool TIWTreeViewItems::Expanded(int Index) const {
    return Valid(Index) && (FEntries[static_cast<size_t>(Index)].Bits & ExpandedBit);
}

void TIWTreeViewItems::SetExpanded(int Index, bool Value) {
    if (!Valid(Index) || Expanded(Index) == Value) return;
    if (Value) ReadChildren({Index});
    FEntries[static_cast<size_t>(Index)].Bits ^= ExpandedBit;
    Changed();
}

int TIWTreeViewItems::Serial(int Index) const {
    const auto Step = std::upper_bound(FSerialSteps.begin(), FSerialSteps.end(), Index,
                                       [](int I, const std::pair<int, int>& S) { return I < S.first; });
    return Index + (Step == FSerialSteps.begin() ? 0 : std::prev(Step)->second);
}

void TIWTreeViewItems::Remove(TIWTreeViewItem* Item) {
    if (!Item || Item->TreeView() != FTreeView || !Valid(Item->Index())) return;
    const auto Own = FViews.find(Item->Index());
    if (Own == FViews.end() || Own->second.get() != Item) return;
    const size_t N = FEntries.size();
    // Descendants come after their ancestors in the list, so one pass from the item finds them.
    std::vector<bool> Gone(N, false);
    Gone[static_cast<size_t>(Item->Index())] = true;
    for (size_t I = static_cast<size_t>(Item->Index()) + 1; I < N; ++I) {
        const int P = FEntries[I].Parent;
        Gone[I] = P >= 0 && Gone[static_cast<size_t>(P)];
    }
    for (const auto& [Index, View] : FViews)
        if (Gone[static_cast<size_t>(Index)]) FTreeView->ItemRemoved(View.get());

    std::vector<int> NewIndex(N, -1);
    std::vector<std::pair<int, int>> Steps;
    size_t Kept = 0;
    for (size_t I = 0; I < N; ++I) {
        if (Gone[I]) continue;
        const int Offset = Serial(static_cast<int>(I)) - static_cast<int>(Kept);
        if (Offset != (Steps.empty() ? 0 : Steps.back().second))
            Steps.emplace_back(static_cast<int>(Kept), Offset);
        NewIndex[I] = static_cast<int>(Kept);
        FEntries[Kept++] = FEntries[I];
    }
    FEntries.resize(Kept);
    FSerialSteps = std::move(Steps);
    for (TEntry& Entry : FEntries) {
        if (Entry.Parent >= 0) Entry.Parent = NewIndex[static_cast<size_t>(Entry.Parent)];
        Entry.Bits &= ~HasChildrenBit;
    }
    for (const TEntry& Entry : FEntries)
        if (Entry.Parent >= 0) FEntries[static_cast<size_t>(Entry.Parent)].Bits |= HasChildrenBit;
    FPending = 0;
    for (const TEntry& Entry : FEntries)
        if (Entry.Bits & PendingBit) ++FPending;
    FCaptions = Renumbered(FCaptions, NewIndex);
    FNames = Renumbered(FNames, NewIndex);
    FTags = Renumbered(FTags, NewIndex);
    std::unordered_map<int, std::unique_ptr<TIWTreeViewItem>> Views;
    for (auto& [Index, View] : FViews) {
        const int To = NewIndex[static_cast<size_t>(Index)];
        if (To < 0) continue;
        View->FIndex = To;
        Views.emplace(To, std::move(View));
    }
    FViews = std::move(Views); // the views of the removed items go
    FReopenNodes.clear();
    FReopenOf.clear();
    Changed();
}

void TIWTreeViewItems::Clear() {
    FTreeView->ItemRemoved(nullptr);
    FReopenNodes.clear();
    FReopenOf.clear();
    if (FTreeView->LoadOnDemand()) {
        // The names leading to each expanded item, so that the refill can expand them again.
        std::vector<int> Path;
        for (size_t I = 0; I < FEntries.size(); ++I) {
            if (!(FEntries[I].Bits & ExpandedBit)) continue;
            if (FReopenNodes.empty()) FReopenNodes.emplace_back();
            Path.clear();
            for (int A = static_cast<int>(I); A >= 0; A = FEntries[static_cast<size_t>(A)].Parent)
                Path.push_back(A);
            int Node = 0;
            for (auto A = Path.rbegin(); A != Path.rend(); ++A) {
                const QString& Name = Text(FEntries[static_cast<size_t>(*A)].Name);
                auto It = FReopenNodes[static_cast<size_t>(Node)].Children.find(Name);
                if (It == FReopenNodes[static_cast<size_t>(Node)].Children.end()) {
                    const int Made = static_cast<int>(FReopenNodes.size());
                    FReopenNodes[static_cast<size_t>(Node)].Children.insert(Name, Made);
                    FReopenNodes.emplace_back();
                    Node = Made;
                } else {
                    Node = It.value();
                }
            }
            FReopenNodes[static_cast<size_t>(Node)].Expanded = true;
        }
    }
    FViews.clear();
    FEntries.clear();
    FTexts.Reset();
    FTextIds.clear();
    FLooks.assign(1, TLook());
    FLookIds = {{TLook(), 0}};
    FLastLook = TIWTreeItemLook();
    FLastLookId = 0;
    FCaptions.clear();
    FNames.clear();
    FTags.clear();
    FSerialSteps.clear();
    FAdded = 0;
    FPending = 0;
    Changed();
}

void TIWTreeViewItems::Squeeze() {
    FEntries.shrink_to_fit();
    // Texts stay shared: children read later (a window's, a search's) repeat the same few names.
    FTextIds.squeeze();
    FReopenNodes.clear();
    FReopenOf.clear();
}

// ---------------------------------------------------------------------------------------------
// TIWTreeView

TIWTreeView::TIWTreeView(QObject* AOwner)
    : TIWControl(AOwner)
    , FItems(std::make_unique<TIWTreeViewItems>(this)) {}

TIWTreeView::~TIWTreeView() = default;

void TIWTreeView::SetLoadOnDemand(bool Value) {
    if (Value == FLoadOnDemand) return;
    FLoadOnDemand = Value;
    if (!Value) {
        delete FSearchBox;
        FSearchBox = nullptr;
        disconnect(this, &QObject::objectNameChanged, this, nullptr);
        return;
    }
    FSearchBox = new TIWTreeSearchBox(this);
    auto Rename = [this] {
        // Named after the tree, so that its element has an id of the page's own.
        FSearchBox->SetName(Name().isEmpty() ? QString() : Name() + SSearchSuffix);
    };
    Rename();
    connect(this, &QObject::objectNameChanged, this, Rename);
    FRowsVersion = ~0ull;
}

QString TIWTreeView::SearchText() const {
    return FSearchBox ? FSearchBox->Text() : QString();
}

void TIWTreeView::SetSelectedItem(TIWTreeViewItem* Value) {
    FSelectedItem = Value;
    if (FLoadOnDemand && Value)
        for (int P = FItems->ParentIndex(Value->Index()); P >= 0; P = FItems->ParentIndex(P))
            FItems->SetExpanded(P, true);
}

void TIWTreeView::ItemRemoved(TIWTreeViewItem* Item) {
    if (!Item || Item == FSelectedItem) FSelectedItem = nullptr;
}

void TIWTreeView::ClickItem(int Index) {
    TIWTreeViewItem* Item = FItems->Item(Index);
    if (Item && FOnTreeItemClick) FOnTreeItemClick(this, Item);
}

bool TIWTreeView::HandleEvent(const QString& Kind, const QString& Argument) {
    if (FLoadOnDemand && Kind == QLatin1String("scroll")) return Argument.isEmpty(); // the post moved it
    bool Ok = false;
    const int Index = Argument.toInt(&Ok);
    if (!Ok) return false;
    if (FLoadOnDemand && Kind == QLatin1String("row")) {
        // The keyboard's moves name a position, which the page may not hold the row of.
        UpdateRows();
        if (!FOnTreeItemClick || Index < 0 || Index >= RowCount()) return false;
        ShowRow(Index);
        ClickItem(RowItem(Index));
        return true;
    }
    if (!FItems->Valid(Index)) return false;
    if (Kind == QLatin1String("click")) {
        if (!FOnTreeItemClick) return false;
        ClickItem(Index);
        return true;
    }
    if (Kind == QLatin1String("dblclick")) {
        if (!FOnDblClick) return false;
        if (FOnTreeItemClick) ClickItem(Index);
        FOnDblClick(this);
        return true;
    }
    if (FLoadOnDemand && Kind == QLatin1String("parent")) {
        const int Parent = FItems->ParentIndex(Index);
        if (!FOnTreeItemClick || Parent < 0) return false;
        UpdateRows();
        const int Row = RowOf(Parent);
        if (Row < 0) return false;
        ShowRow(Row);
        ClickItem(Parent);
        return true;
    }
    if (!FLoadOnDemand || !FItems->HasChildren(Index)) return false;
    if (Kind == QLatin1String("expand")) {
        FItems->SetExpanded(Index, true);
        return true;
    }
    if (Kind == QLatin1String("collapse")) {
        FItems->SetExpanded(Index, false);
        return true;
    }
    return false;
}

void TIWTreeView::SetPostedValue(const QString& Value) {
    bool Ok = false;
    const int Top = Value.toInt(&Ok);
    if (FLoadOnDemand && Ok) SetScrollTop(Top);
}

int TIWTreeView::RowsInView() const {
    return Height() > SearchBoxHeight + RowHeight ? (Height() - SearchBoxHeight) / RowHeight : 1;
}

void TIWTreeView::ShowRow(int Row) {
    const int InView = RowsInView();
    if (Row * RowHeight < FScrollTop)
        FScrollTop = Row * RowHeight;
    else if ((Row + 1) * RowHeight > FScrollTop + InView * RowHeight)
        FScrollTop = (Row + 1 - InView) * RowHeight;
}

int TIWTreeView::Depth(int Index) const {
    int D = 0;
    for (int P = FItems->ParentIndex(Index); P >= 0; P = FItems->ParentIndex(P))
        ++D;
    return D;
}

void TIWTreeView::UpdateRows() {
    const QString Search = SearchText();
    if (Search != FRowsSearch) FScrollTop = 0; // a new search shows its first matches
    if (FRowsVersion != FItems->FVersion || Search != FRowsSearch) MakeRows(Search);
}

int TIWTreeView::RowOf(int Item) const {
    if (FFlatRows >= 0) return Item >= 0 && Item < FFlatRows ? Item : -1;
    const auto It = std::find(FRows.begin(), FRows.end(), Item);
    return It == FRows.end() ? -1 : static_cast<int>(It - FRows.begin());
}

void TIWTreeView::MakeRows(const QString& Search) {
    using TEntry = TIWTreeViewItems::TEntry;
    // A search looks at every item's name, and at the children that its reader finds matching (all
    // of them without one); otherwise the rows need the children of the expanded items.
    std::vector<int> AlsoMatching;
    if (!Search.isEmpty()) {
        if (FItems->FSearchReader)
            FItems->FSearchReader(AsciiFolded(Search), AlsoMatching);
        else
            FItems->ReadAll();
    } else {
        std::vector<int> Open;
        for (int I = 0; FItems->FPending > 0 && I < FItems->Count(); ++I)
            if (FItems->ChildrenPending(I) && FItems->Expanded(I)) Open.push_back(I);
        FItems->ReadChildren(Open);
    }
    const std::vector<TEntry>& Entries = FItems->FEntries;
    const size_t N = Entries.size();
    auto Expanded = [&](size_t I) { return (Entries[I].Bits & TIWTreeViewItems::ExpandedBit) != 0; };

    std::vector<quint8> Marks;
    if (!Search.isEmpty()) {
        // Each text is compared once, however many items share it.
        const QString Folded = AsciiFolded(Search);
        std::vector<bool> TextMatches(FItems->FTexts.size());
        for (size_t T = 1; T < TextMatches.size(); ++T)
            TextMatches[T] = AsciiContainsFolded(FItems->FTexts[T], Folded);
        Marks.assign(N, 0);
        for (size_t I = 0; I < N; ++I)
            if (TextMatches[Entries[I].Name]) Marks[I] = smMatch;
        for (const int I : AlsoMatching)
            if (I >= 0 && static_cast<size_t>(I) < N) Marks[static_cast<size_t>(I)] = smMatch;
        // Children come after their parents: backwards, each item has heard from its children.
        for (size_t I = N; I-- > 0;)
            if (Marks[I] && Entries[I].Parent >= 0)
                Marks[static_cast<size_t>(Entries[I].Parent)] |= smLeadsToMatch;
        for (size_t I = 0; I < N; ++I) {
            const int P = Entries[I].Parent;
            if ((Marks[I] & smMatch) || (P >= 0 && (Marks[static_cast<size_t>(P)] & smRevealed)))
                Marks[I] |= smRevealed;
        }
    }
    if (Marks.empty() && std::none_of(Entries.begin(), Entries.end(), [](const TEntry& E) {
            return E.Bits & TIWTreeViewItems::ExpandedBit;
        })) {
        // Nothing opened (as when a page is first shown): the rows are the top level, in list order;
        // when that is the first items of the list, as after a fill, they need no list of their own.
        size_t Tops = 0;
        while (Tops < N && Entries[Tops].Parent < 0)
            ++Tops;
        bool Flat = true;
        for (size_t I = Tops; I < N && Flat; ++I)
            Flat = Entries[I].Parent >= 0;
        FRows.clear();
        FRowSets.clear();
        FFlatRows = -1;
        if (Flat) {
            FFlatRows = static_cast<int>(Tops);
        } else {
            for (size_t I = 0; I < N; ++I)
                if (Entries[I].Parent < 0) FRows.push_back(static_cast<int>(I));
            const int Count = static_cast<int>(FRows.size());
            FRowSets.resize(FRows.size());
            for (int R = 0; R < Count; ++R)
                FRowSets[static_cast<size_t>(R)] = {R + 1, Count};
        }
        FRows.shrink_to_fit();
        FRowSets.shrink_to_fit();
        FSearchMarks.clear();
        FRowsSearch = Search;
        FRowsVersion = FItems->FVersion;
        return;
    }
    // Whether the item at I shows under its parent (-1: the top level).
    auto Shown = [&](size_t I, int P) {
        if (Marks.empty()) return P < 0 || Expanded(static_cast<size_t>(P));
        // A match, or the way to one; under a match or what it revealed, all children when expanded.
        if (Marks[I] & (smMatch | smLeadsToMatch)) return true;
        return P >= 0 && (Marks[static_cast<size_t>(P)] & smRevealed) && Expanded(static_cast<size_t>(P));
    };
    // The shown children of each item, in list order: slot 0 is the top level, slot I + 1 item I.
    std::vector<int> Offsets(N + 2, 0);
    for (size_t I = 0; I < N; ++I)
        if (Shown(I, Entries[I].Parent)) ++Offsets[static_cast<size_t>(Entries[I].Parent + 1) + 1];
    for (size_t S = 1; S < Offsets.size(); ++S)
        Offsets[S] += Offsets[S - 1];
    std::vector<int> Children(static_cast<size_t>(Offsets.back()));
    {
        std::vector<int> Next(Offsets.begin(), Offsets.end() - 1);
        for (size_t I = 0; I < N; ++I)
            if (Shown(I, Entries[I].Parent))
                Children[static_cast<size_t>(Next[static_cast<size_t>(Entries[I].Parent + 1)]++)] =
                    static_cast<int>(I);
    }
    FRows.clear();
    FRowSets.clear();
    FFlatRows = -1;
    std::vector<std::pair<size_t, int>> Stack{{0, Offsets[0]}}; // slot, next position
    while (!Stack.empty()) {
        const size_t Slot = Stack.back().first;
        const int At = Stack.back().second;
        if (At == Offsets[Slot + 1]) {
            Stack.pop_back();
            continue;
        }
        ++Stack.back().second;
        const int I = Children[static_cast<size_t>(At)];
        FRows.push_back(I);
        FRowSets.emplace_back(At - Offsets[Slot] + 1, Offsets[Slot + 1] - Offsets[Slot]);
        const size_t Own = static_cast<size_t>(I) + 1;
        if (Offsets[Own + 1] > Offsets[Own]) Stack.emplace_back(Own, Offsets[Own]);
    }
    FRows.shrink_to_fit();
    FRowSets.shrink_to_fit();
    FSearchMarks = std::move(Marks);
    FRowsSearch = Search;
    FRowsVersion = FItems->FVersion;
}

void TIWTreeView::RenderOpen(TIWRenderContext& Context, QString& Out) {
    if (!FLoadOnDemand) {
        RenderWhole(Context, Out);
        return;
    }
    if (Usable()) {
        Context.AllowEvents(this);
        Context.AcceptValues(this);
    }
    Out += QLatin1String("<div") + CommonAttributes(QStringLiteral("iw-tree iw-tree-ondemand")) +
           QLatin1Char('>');
}

void TIWTreeView::RenderChildren(TIWRenderContext& Context, QString& Out) {
    if (!FLoadOnDemand) {
        TIWControl::RenderChildren(Context, Out);
        return;
    }
    FSearchBox->SetBounds(0, 0, std::max(0, Width() - 2), SearchBoxHeight);
    FSearchBox->Render(Context, Out);
    Out += QLatin1String("<div class=\"iw-tree-scroll\" style=\"top:") + QString::number(SearchBoxHeight) +
           QLatin1String("px\">");
    RenderRows(Context, Out);
    Out += QLatin1String("</div>");
}

void TIWTreeView::RenderClose(TIWRenderContext&, QString& Out) {
    if (FLoadOnDemand) Out += QLatin1String("</div>");
}

QString TIWTreeView::ItemElementId(const QString& EscapedTreeId, int Index) const {
    const QString Own = FItems->OwnName(Index);
    return Own.isEmpty() ? EscapedTreeId + QString::number(FItems->Serial(Index)) : HtmlEscape(Own);
}

void TIWTreeView::RenderRows(TIWRenderContext& Context, QString& Out) {
    FItems->FReopenNodes.clear(); // the refill, if any, is over
    FItems->FReopenOf.clear();
    UpdateRows();
    const int Total = RowCount();
    // Past the end of fewer rows (a search, a collapse) the view stands at the last rows.
    const int InView = RowsInView();
    const int Last = std::max(0, Total - InView);
    FScrollTop = std::min(FScrollTop, Last * RowHeight);
    const int FirstInView = FScrollTop / RowHeight;
    const int From = std::max(0, FirstInView - RowsBefore);
    const int To = std::min(Total, FirstInView + RowsAfter);
    // Whether the rows in the window have children: those not read yet are read together.
    if (FItems->FPending > 0) {
        std::vector<int> Window;
        for (int R = From; R < To; ++R)
            Window.push_back(RowItem(R));
        FItems->ReadChildren(Window);
    }

    const bool Usable = this->Usable();
    const bool Clickable = Usable && FOnTreeItemClick;
    const QString Id = HtmlEscape(HtmlId());
    const QString ImageSize = QString::number(FItemImageSize);
    const qsizetype Start = Out.size();
    Out.reserve(Out.size() + qsizetype(To - From) * 360 + 512);
    Out += QLatin1String("<div id=\"") + Id + SRowsSuffix +
           QStringLiteral("\" class=\"iw-tree-rows\" style=\"padding-top:%1px;padding-bottom:%2px\" "
                          "data-first=\"%3\" data-count=\"%4\" data-rows=\"%5\" data-row-height=\"%6\" "
                          "data-scroll-top=\"%7\">")
               .arg(From * RowHeight)
               .arg((Total - To) * RowHeight)
               .arg(From)
               .arg(To - From)
               .arg(Total)
               .arg(RowHeight)
               .arg(FScrollTop);
    if (Usable)
        Out += QLatin1String("<input type=\"hidden\" name=\"") + Id + QLatin1String("\" value=\"") +
               QString::number(FScrollTop) + QLatin1String("\">");
    Out += QLatin1String("<ul role=\"tree\"") + NameAttributes();
    if (Usable && FOnDblClick) Out += QLatin1String(" data-dblclick=\"1\"");
    Out += QLatin1Char('>');
    const bool Searching = !FSearchMarks.empty();
    // The one row of the tree that Tab reaches: the selected one, else the first in view.
    int FocusRow = std::clamp(FirstInView, From, std::max(From, To - 1));
    for (int R = From; R < To; ++R)
        if (FSelectedItem && FSelectedItem->Index() == RowItem(R)) FocusRow = R;
    for (int R = From; R < To; ++R) {
        const int I = RowItem(R);
        const int Level = Depth(I);
        const bool Has = FItems->HasChildren(I);
        const bool Open = FItems->Expanded(I);
        const quint8 Marks = Searching ? FSearchMarks[static_cast<size_t>(I)] : 0;
        // What the row shows of its children, and whether the user can change it.
        bool ShowsChildren = Has && Open;
        bool Toggles = Has;
        if (Searching) {
            const bool Revealed = Marks & smRevealed;
            ShowsChildren = Has && ((Revealed && Open) || (Marks & smLeadsToMatch));
            Toggles = Has && Revealed;
        }
        const bool Selected = FSelectedItem && FSelectedItem->Index() == I;
        Out += QLatin1String("<li role=\"treeitem\" aria-level=\"") + QString::number(Level + 1) +
               QLatin1Char('"');
        if (Has)
            Out += ShowsChildren ? QLatin1String(" aria-expanded=\"true\"")
                                 : QLatin1String(" aria-expanded=\"false\"");
        const auto [Position, SetSize] = RowSet(R);
        Out += QStringLiteral(" aria-setsize=\"%1\" aria-posinset=\"%2\"").arg(SetSize).arg(Position);
        if (Clickable)
            Out += Selected ? QLatin1String(" aria-selected=\"true\"")
                            : QLatin1String(" aria-selected=\"false\"");
        const QString ItemId = ItemElementId(Id, I);
        Out += QLatin1String(" id=\"") + ItemId + QLatin1String("_row\" tabindex=\"") +
               (R == FocusRow ? QLatin1String("0") : QLatin1String("-1")) + QLatin1String("\" data-row=\"") +
               QString::number(R) + QLatin1String("\" data-item=\"") + QString::number(I) +
               QLatin1String("\" class=\"iw-tree-row\" style=\"padding-left:") +
               QString::number(Level * RowHeight) + QLatin1String("px\">");
        if (Has && Toggles && Usable) {
            Out += QLatin1String("<button type=\"submit\" name=\"__event\" value=\"") + Id +
                   (Open ? QLatin1String(":collapse:") : QLatin1String(":expand:")) + QString::number(I) +
                   QLatin1String("\" id=\"") + ItemElementId(Id, I) +
                   QLatin1String("_toggle\" class=\"iw-tree-toggle\" tabindex=\"-1\" aria-hidden=\"true\">") +
                   (Open ? SCollapseGlyph : SExpandGlyph) + QLatin1String("</button>");
        } else {
            Out += QLatin1String("<span class=\"iw-tree-toggle\" aria-hidden=\"true\">");
            if (Has) Out += ShowsChildren ? SCollapseGlyph : SExpandGlyph;
            Out += QLatin1String("</span>");
        }
        const char* Tag = Clickable ? "button" : "span";
        Out += QLatin1Char('<') + QLatin1String(Tag);
        if (Clickable)
            Out += QLatin1String(" type=\"submit\" name=\"__event\" value=\"") + Id +
                   QLatin1String(":click:") + QString::number(I) + QLatin1Char('"');
        Out += QLatin1String(" id=\"") + ItemId + QLatin1String("\" class=\"iw-tvitem\"");
        if (Clickable) Out += QLatin1String(" tabindex=\"-1\"");
        const TIWTreeViewItems::TLook& Look = FItems->LookOf(I);
        if (Look.FontColor >= 0)
            Out += QLatin1String(" style=\"color:") + HtmlColor(Look.FontColor) + QLatin1Char('"');
        Out += QLatin1Char('>');
        const TIWTreeItemState State = Selected ? tisSelected : (ShowsChildren ? tisExpanded : tisNormal);
        const quint32 ImageId = Look.Images[State] ? Look.Images[State] : Look.Images[tisNormal];
        if (ImageId)
            Out += QLatin1String("<img src=\"") + HtmlEscape(FItems->Text(ImageId)) +
                   QLatin1String("\" alt=\"\" width=\"") + ImageSize + QLatin1String("\" height=\"") +
                   ImageSize + QLatin1String("\">");
        Out += FItems->Caption(I) + QLatin1String("</") + QLatin1String(Tag) + QLatin1String(">") +
               FItems->RenderedNote(I) + QLatin1String("</li>");
    }
    Out += QLatin1String("</ul></div>");
    if (Context.TrackHashes())
        Context.Record(this, HtmlId() + SRowsSuffix, qHash(QStringView(Out).mid(Start)), {Start, Out.size()});
}

void TIWTreeView::RenderWhole(TIWRenderContext& Context, QString& Out) {
    const bool Clickable = Usable() && FOnTreeItemClick;
    const bool DblClickable = Usable() && FOnDblClick;
    if (Clickable || DblClickable) Context.AllowEvents(this);
    FItems->ReadAll();
    const int N = FItems->Count();
    const std::vector<TIWTreeViewItems::TEntry>& Entries = FItems->FEntries;
    // Children of each item, and the top level, in list order: slot 0 the top level, I + 1 item I.
    std::vector<int> Offsets(static_cast<size_t>(N) + 2, 0);
    for (const auto& Entry : Entries)
        ++Offsets[static_cast<size_t>(Entry.Parent + 1) + 1];
    for (size_t S = 1; S < Offsets.size(); ++S)
        Offsets[S] += Offsets[S - 1];
    std::vector<int> Children(static_cast<size_t>(N));
    {
        std::vector<int> Next(Offsets.begin(), Offsets.end() - 1);
        for (int I = 0; I < N; ++I)
            Children[static_cast<size_t>(
                Next[static_cast<size_t>(Entries[static_cast<size_t>(I)].Parent + 1)]++)] = I;
    }
    const QString ImageSize = QString::number(FItemImageSize);
    const QString TreeId = HtmlEscape(HtmlId());
    const QString EventPrefix = HtmlEscape(HtmlId()) + QLatin1String(":click:");
    Out.reserve(Out.size() + qsizetype(N) * 160);
    Out += QLatin1String("<div") + CommonAttributes(QStringLiteral("iw-tree")) + QLatin1Char('>');

    // One list of rows, each with its level, as a tree that loads on demand sends them: assistive
    // technology reads both alike, and an item's text is its own, not its children's too.
    std::vector<std::pair<size_t, int>> Stack{{0, Offsets[0]}}; // slot, next position
    Out += QLatin1String("<ul role=\"tree\"") + NameAttributes();
    if (DblClickable) Out += QLatin1String(" data-dblclick=\"1\"");
    Out += QLatin1Char('>');
    // The one item that Tab reaches: the selected one, else the first.
    const int FocusItem = FSelectedItem ? FSelectedItem->Index() : (N > 0 ? Children[0] : -1);
    while (!Stack.empty()) {
        const size_t Slot = Stack.back().first;
        const int At = Stack.back().second;
        if (At == Offsets[Slot + 1]) {
            Stack.pop_back();
            continue;
        }
        ++Stack.back().second;
        const int Level = static_cast<int>(Stack.size());
        const int I = Children[static_cast<size_t>(At)];
        const TIWTreeViewItems::TLook& Look = FItems->LookOf(I);
        const bool Selected = FSelectedItem && FSelectedItem->Index() == I;
        const TIWTreeItemState State =
            Selected ? tisSelected : (FItems->HasChildren(I) ? tisExpanded : tisNormal);
        const quint32 ImageId = Look.Images[State] ? Look.Images[State] : Look.Images[tisNormal];
        const char* Tag = Clickable ? "button" : "span";
        const QString ItemId = ItemElementId(TreeId, I);
        const size_t Own = static_cast<size_t>(I) + 1;
        // Every row is in the page, so its level says enough; the rest stays lean, as a tree of
        // thousands of items is sent whole (the script gives the focus to the other items).
        Out +=
            QLatin1String("<li role=\"treeitem\" aria-level=\"") + QString::number(Level) + QLatin1Char('"');
        if (Offsets[Own + 1] > Offsets[Own])
            Out += QLatin1String(" aria-expanded=\"true\""); // a whole tree shows every item
        if (Selected && Clickable) Out += QLatin1String(" aria-selected=\"true\"");
        if (I == FocusItem) Out += QLatin1String(" tabindex=\"0\"");
        if (!Clickable && DblClickable)
            Out += QLatin1String(" data-item=\"") + QString::number(I) + QLatin1Char('"');
        if (Level > 1)
            Out += QLatin1String(" style=\"padding-left:") + QString::number((Level - 1) * RowHeight) +
                   QLatin1String("px\"");
        Out += QLatin1String("><") + QLatin1String(Tag);
        if (Clickable)
            Out += QLatin1String(" type=\"submit\" name=\"__event\" value=\"") + EventPrefix +
                   QString::number(I) + QLatin1Char('"');
        Out += QLatin1String(" id=\"") + ItemId + QLatin1String("\" class=\"iw-tvitem\"");
        if (Clickable) Out += QLatin1String(" tabindex=\"-1\"");
        if (Look.FontColor >= 0)
            Out += QLatin1String(" style=\"color:") + HtmlColor(Look.FontColor) + QLatin1Char('"');
        Out += QLatin1Char('>');
        if (ImageId)
            Out += QLatin1String("<img src=\"") + HtmlEscape(FItems->Text(ImageId)) +
                   QLatin1String("\" alt=\"\" width=\"") + ImageSize + QLatin1String("\" height=\"") +
                   ImageSize + QLatin1String("\">");
        Out += FItems->Caption(I) + QLatin1String("</") + QLatin1String(Tag) + QLatin1String(">") +
               FItems->RenderedNote(I) + QLatin1String("</li>");
        if (Offsets[Own + 1] > Offsets[Own]) Stack.emplace_back(Own, Offsets[Own]);
    }
    Out += QLatin1String("</ul>");
    Out += QLatin1String("</div>");
}
