#include "uSecDlgMarks.h"

#include "rtl/AsciiCase.h"
#include "rtl/Exception.h"
#include "vcl/Dialogs.h"

#include <QBoxLayout>
#include <QKeyEvent>
#include <QLocale>
#include <QSet>

namespace {

const auto SDisabledNote = QStringLiteral(" (disabled)");
const auto SUnheldNote = QStringLiteral(" (held by no one)");
const auto SSearch = QStringLiteral("Search");
const auto SSearchUsers = QStringLiteral("Search users by name or full name");
const auto SSearchGroups = QStringLiteral("Search groups by name");
const auto SOneUser = QStringLiteral("1 user");
const auto SUsers = QStringLiteral("%1 users");
const auto SUsersDisabled = QStringLiteral("%1 users, %2 disabled");
const auto SOneGroup = QStringLiteral("1 group");
const auto SGroups = QStringLiteral("%1 groups");
const auto SOnePermission = QStringLiteral("1 permission");
const auto SPermissions = QStringLiteral("%1 permissions");

QString Number(qsizetype N) {
    return QLocale(QLocale::English, QLocale::UnitedStates).toString(qlonglong(N));
}

// Whether an enabled cell, read as text, lets a login in: a Boolean column true, any other 1.
bool EnabledText(QStringView Text, TFieldType Type) {
    if (Type == ftBoolean) return Text == u"True";
    bool Ok = false;
    return Text.trimmed().toLongLong(&Ok) == 1 && Ok;
}

// Return in a search box searches on instead of pressing the dialog's default button.
class TSearchKeys : public QObject {
public:
    TSearchKeys(QLineEdit* Box, std::function<void()> Next)
        : QObject(Box)
        , FNext(std::move(Next)) {
        Box->installEventFilter(this);
    }
    bool eventFilter(QObject* Watched, QEvent* Event) override {
        if (Event->type() == QEvent::KeyPress || Event->type() == QEvent::ShortcutOverride) {
            const int Key = static_cast<QKeyEvent*>(Event)->key();
            if (Key == Qt::Key_Return || Key == Qt::Key_Enter) {
                if (Event->type() == QEvent::KeyPress) RunGuarded(FNext);
                Event->accept();
                return true;
            }
        }
        return QObject::eventFilter(Watched, Event);
    }

private:
    std::function<void()> FNext;
};

} // namespace

TSecDlgMarks::TSecDlgMarks(QObject* Owner, const TTrees& Trees)
    : QObject(Owner)
    , FTrees(Trees) {
    setObjectName(QStringLiteral("Marks"));
    edUsersSearch = SearchBox(Trees.UsersUsers, "edUsersSearch");
    edUsersSearch->setAccessibleName(SSearchUsers);
    edGroupsSearch = SearchBox(Trees.GroupsGroups, "edGroupsSearch");
    edGroupsSearch->setAccessibleName(SSearchGroups);
    lblUsersUsersCount = CountLabel(Trees.UsersUsers, "lblUsersUsersCount");
    lblUsersPermissionsCount = CountLabel(Trees.UsersPermissions, "lblUsersPermissionsCount");
    lblGroupsGroupsCount = CountLabel(Trees.GroupsGroups, "lblGroupsGroupsCount");
    lblGroupsPermissionsCount = CountLabel(Trees.GroupsPermissions, "lblGroupsPermissionsCount");
    lblMembershipGroupsCount = CountLabel(Trees.MembershipGroups, "lblMembershipGroupsCount");
    lblMembershipUsersCount = CountLabel(Trees.MembershipUsers, "lblMembershipUsersCount");

    for (TTreeView* Tree : {Trees.UsersUsers, Trees.MembershipUsers, Trees.MembershipGroups})
        Tree->SetDimmedNote(SDisabledNote);
    for (TTreeView* Tree : {Trees.UsersPermissions, Trees.GroupsPermissions}) {
        Tree->SetDimmedNote(SUnheldNote);
        Tree->SetOnShowRows([this](QObject* Sender, const QList<int>& Rows) {
            if (FMarkUnheld) MarkHeld(static_cast<TTreeView*>(Sender), Rows);
        });
    }
    // A grant given or withdrawn anywhere may change whether a permission is held.
    for (TTreeView* Holders : {Trees.UsersUsers, Trees.GroupsGroups}) {
        connect(Holders->model(), &QAbstractItemModel::rowsInserted, this, [this] { GrantsChanged(); });
        connect(Holders->model(), &QAbstractItemModel::rowsRemoved, this, [this] { GrantsChanged(); });
        connect(Holders->model(), &QAbstractItemModel::modelReset, this, [this] { GrantsChanged(); });
    }
}

QLineEdit* TSecDlgMarks::SearchBox(TTreeView* Tree, const char* Name) {
    auto* Box = new QLineEdit(Tree->parentWidget());
    Box->setObjectName(QLatin1String(Name));
    Box->setPlaceholderText(SSearch);
    Box->setClearButtonEnabled(true);
    if (auto* Column = qobject_cast<QBoxLayout*>(Tree->parentWidget()->layout()))
        Column->insertWidget(Column->indexOf(Tree), Box);
    connect(Box, &QLineEdit::textChanged, this, [this, Tree] { RunGuarded([&] { Search(Tree); }); });
    // Return takes the first node left, for the commands and the keys of the tree.
    new TSearchKeys(Box, [Tree] {
        if (TTreeNode* First = Tree->itemFromIndex(Tree->model()->index(0, 0))) Tree->SetSelected(First);
    });
    return Box;
}

QLabel* TSecDlgMarks::CountLabel(TTreeView* Tree, const char* Name) {
    auto* Label = new QLabel(Tree->parentWidget());
    Label->setObjectName(QLatin1String(Name));
    if (auto* Column = qobject_cast<QBoxLayout*>(Tree->parentWidget()->layout()))
        Column->insertWidget(Column->indexOf(Tree) + 1, Label);
    // The count follows the top level; children coming and going leave it as it is.
    auto Update = [this, Tree](const QModelIndex& Parent) {
        if (!Parent.isValid()) UpdateCount(Tree);
    };
    connect(Tree->model(), &QAbstractItemModel::rowsInserted, this, Update);
    connect(Tree->model(), &QAbstractItemModel::rowsRemoved, this, Update);
    connect(Tree->model(), &QAbstractItemModel::modelReset, this, [this, Tree] { UpdateCount(Tree); });
    Label->setText(CountText(Tree));
    return Label;
}

void TSecDlgMarks::SetShowSearch(bool Value) {
    FShowSearch = Value;
    edUsersSearch->setHidden(!Value);
    edGroupsSearch->setHidden(!Value);
}

void TSecDlgMarks::SetShowCounts(bool Value) {
    FShowCounts = Value;
    for (QLabel* Label : {lblUsersUsersCount, lblUsersPermissionsCount, lblGroupsGroupsCount,
                          lblGroupsPermissionsCount, lblMembershipGroupsCount, lblMembershipUsersCount})
        Label->setHidden(!Value);
    for (QLabel* Label : std::as_const(FUsersLists))
        if (Label) Label->setHidden(!Value);
}

void TSecDlgMarks::SetMarkUnheldPermissions(bool Value) {
    FMarkUnheld = Value;
    if (Value) return GrantsChanged();
    for (TTreeView* Tree : {FTrees.UsersPermissions, FTrees.GroupsPermissions})
        for (int Row = 0; Row < Tree->topLevelItemCount(); ++Row)
            Tree->SetDimmed(Row, false);
}

// ---------------------------------------------------------------------------------------------
// Disabled users

QStringList TSecDlgMarks::ReadUserNames(const std::function<QStringList()>& Fallback) {
    FFullNames.clear();
    FFullNamesRead = false;
    return ReadUsers(Fallback, FDisabledRows);
}

QStringList TSecDlgMarks::ReadUsers(const std::function<QStringList()>& Fallback,
                                    std::vector<int>& DisabledRows) const {
    DisabledRows.clear();
    if (!FMarkDisabledUsers || !FManager) return Fallback();
    TzorUserBindary* Users = FManager->UserBindary();
    TDataSet* DS = Users->RequireDataSet();
    const TField* Enabled = DS->FindField(Users->EnabledField());
    const TField* Name = DS->FindField(Users->GetUserNameField());
    if (!Enabled || !Name) return Fallback();
    const TFieldType Type = Enabled->DataType();
    if (Name->DataType() == ftString && (Type == ftBoolean || Type == ftInteger || Type == ftString)) {
        std::optional<QStringList> Names = ReadDisabledApart(Fallback, DisabledRows);
        if (Names) return *std::move(Names);
        DisabledRows.clear();
    }
    // The names as the plain read gives them, and in the same scan the cells a login tests.
    QStringList Names;
    DS->ForEachRowText({Name->FieldName(), Enabled->FieldName()}, [&](const QStringView* Texts) {
        if (!EnabledText(Texts[1], Type)) DisabledRows.push_back(int(Names.size()));
        Names.append(Texts[0].toString());
    });
    return Names;
}

// Nearly every user is enabled, and a scan of the names alone is answered from their index: the
// rows not holding the one value that surely reads as enabled are read first (the login's test
// picks the disabled among them), then every row bearing a disabled user's name, so that a name
// several rows share is placed by the order of those rows, then the names. Nothing when the
// rows read do not fit the names (a write in between), and the one scan is made instead.
std::optional<QStringList> TSecDlgMarks::ReadDisabledApart(const std::function<QStringList()>& Fallback,
                                                           std::vector<int>& DisabledRows) const {
    TzorUserBindary* Users = FManager->UserBindary();
    TDataSet* DS = Users->RequireDataSet();
    TField* Enabled = DS->FieldByName(Users->EnabledField());
    TField* Name = DS->FieldByName(Users->GetUserNameField());
    const TFieldType Type = Enabled->DataType();
    const QVariant Surely = Type == ftBoolean   ? QVariant(true)
                            : Type == ftInteger ? QVariant(qlonglong(1))
                                                : QVariant(QStringLiteral("1"));
    QSet<QString> DisabledNames;
    DS->ForEachRowTextExcept({Name->FieldName(), Enabled->FieldName()}, Enabled->FieldName(), {Surely},
                             [&](const QStringView* Texts) {
                                 if (!EnabledText(Texts[1], Type)) DisabledNames.insert(Texts[0].toString());
                             });
    if (DisabledNames.isEmpty()) return Fallback();
    // Past this many names one look-up would not do; the one scan costs no more then.
    constexpr qsizetype MostNames = 500;
    if (DisabledNames.size() > MostNames) return std::nullopt;
    QVariantList Keys;
    for (const QString& N : std::as_const(DisabledNames))
        Keys.append(N);
    // A null name reads as "" and is matched with it.
    struct TNamed {
        QString Name;
        bool Disabled;
    };
    std::vector<TNamed> Bearers;
    DS->ForEachMatchAny(Name->FieldName(), Keys, loNullIsEmpty, [&] {
        QString N = Name->AsString();
        // The engine's collation may match more than the same characters.
        if (DisabledNames.contains(N))
            Bearers.push_back({std::move(N), !EnabledText(Enabled->AsString(), Type)});
    });
    QStringList Names = Fallback();
    // The bearers are all rows of their names, in table order, so each is the next row of its name.
    qsizetype At = 0;
    for (const TNamed& B : Bearers) {
        while (At < Names.size() && Names[At] != B.Name)
            ++At;
        if (At == Names.size()) return std::nullopt;
        if (B.Disabled) DisabledRows.push_back(int(At));
        ++At;
    }
    return Names;
}

QStringList TSecDlgMarks::ReadFullNames(const QStringList& Names) const {
    if (!FManager) return {};
    TzorUserBindary* Users = FManager->UserBindary();
    TDataSet* DS = Users->RequireDataSet();
    if (!DS->FindField(Users->FullNameField()) || !DS->FindField(Users->GetUserNameField())) return {};
    QStringList Full;
    bool Same = true;
    DS->ForEachRowText({Users->GetUserNameField(), Users->FullNameField()}, [&](const QStringView* Texts) {
        Same = Same && Full.size() < Names.size() && Texts[0] == Names[Full.size()];
        Full.append(Texts[1].toString());
    });
    // A table changed since the names were read is for the next refresh to show.
    if (!Same || Full.size() != Names.size()) return {};
    return Full;
}

QLabel* TSecDlgMarks::AddUsersList(TTreeView* Tree, const char* LabelName) {
    Tree->SetDimmedNote(SDisabledNote);
    FUsersLists.insert(Tree, nullptr); // counted as users from the first text on
    QLabel* Label = CountLabel(Tree, LabelName);
    Label->setHidden(!FShowCounts);
    FUsersLists.insert(Tree, Label);
    return Label;
}

void TSecDlgMarks::UsersFilled() {
    for (TTreeView* Tree : {FTrees.UsersUsers, FTrees.MembershipUsers}) {
        for (const int Row : FDisabledRows)
            Tree->SetDimmed(Row, true);
        // The rows' insertion counted them already; counting again is a pass over every user.
        if (!FDisabledRows.empty()) UpdateCount(Tree);
    }
    // The search stays: the full names are read again for the rows read now.
    if (!edUsersSearch->text().trimmed().isEmpty()) Search(FTrees.UsersUsers);
}

std::vector<bool> TSecDlgMarks::ListedDisabled() const {
    const TTreeView* List = FTrees.MembershipUsers;
    std::vector<bool> Disabled;
    if (!FMarkDisabledUsers || FDisabledRows.empty()) return Disabled;
    Disabled.resize(size_t(List->topLevelItemCount()));
    for (int Row = 0; Row < List->topLevelItemCount(); ++Row)
        Disabled[size_t(Row)] = List->IsDimmed(Row);
    return Disabled;
}

void TSecDlgMarks::MarkMember(TTreeNode* Node, bool Disabled) const {
    if (FMarkDisabledUsers && Disabled) TTreeView::SetDimmed(Node, true);
}

// ---------------------------------------------------------------------------------------------
// Counts

QString TSecDlgMarks::CountText(const TTreeView* Tree) const {
    const int Count = Tree->topLevelItemCount();
    if (Tree == FTrees.UsersUsers || Tree == FTrees.MembershipUsers || FUsersLists.contains(Tree)) {
        int Disabled = 0;
        for (int Row = 0; Row < Count; ++Row)
            Disabled += Tree->IsDimmed(Row) ? 1 : 0;
        if (Disabled > 0) return SUsersDisabled.arg(Number(Count), Number(Disabled));
        return Count == 1 ? SOneUser : SUsers.arg(Number(Count));
    }
    if (Tree == FTrees.GroupsGroups || Tree == FTrees.MembershipGroups)
        return Count == 1 ? SOneGroup : SGroups.arg(Number(Count));
    return Count == 1 ? SOnePermission : SPermissions.arg(Number(Count));
}

void TSecDlgMarks::UpdateCount(TTreeView* Tree) {
    const QHash<const TTreeView*, QLabel*> Labels{{FTrees.UsersUsers, lblUsersUsersCount},
                                                  {FTrees.UsersPermissions, lblUsersPermissionsCount},
                                                  {FTrees.GroupsGroups, lblGroupsGroupsCount},
                                                  {FTrees.GroupsPermissions, lblGroupsPermissionsCount},
                                                  {FTrees.MembershipGroups, lblMembershipGroupsCount},
                                                  {FTrees.MembershipUsers, lblMembershipUsersCount}};
    if (QLabel* Label = Labels.value(Tree, FUsersLists.value(Tree))) Label->setText(CountText(Tree));
}

// ---------------------------------------------------------------------------------------------
// Permissions no one holds

void TSecDlgMarks::GrantsChanged() {
    FHeld.clear();
    for (TTreeView* Tree : {FTrees.UsersPermissions, FTrees.GroupsPermissions})
        Tree->ShowRowsAgain();
}

void TSecDlgMarks::MarkHeld(TTreeView* Tree, const QList<int>& Rows) {
    if (!FManager) return;
    TzorAccessBindary* Grants[] = {FManager->UserBindary()->UserPermissions(),
                                   FManager->GroupBindary()->GroupPermissions()};
    const QStringList Captions = Tree->TopLevelCaptions();
    try {
        for (const int Row : Rows) {
            const QString Name = Captions.value(Row);
            const QString Key = AsciiLowerCase(Name);
            auto Held = FHeld.constFind(Key);
            if (Held == FHeld.constEnd()) {
                // Permission names ignore ASCII letter case, as the resolution does.
                bool Found = false;
                for (TzorAccessBindary* G : Grants) {
                    TDataSet* DS = G->DataSet();
                    if (!DS || !DS->Active()) {
                        Found = true; // nothing known: nothing marked
                        break;
                    }
                    if (DS->Locate(G->GetPermissionField(), Name, loCaseInsensitive)) {
                        Found = true;
                        break;
                    }
                }
                Held = FHeld.insert(Key, Found);
            }
            Tree->SetDimmed(Row, !Held.value());
        }
    } catch (const EDatabaseError&) {
        // A grant table that cannot be searched by permission leaves the catalogue unmarked.
    }
}

// ---------------------------------------------------------------------------------------------
// Search

int TSecDlgMarks::Search(TTreeView* Tree) {
    const QLineEdit* Box = Tree == FTrees.UsersUsers ? edUsersSearch : edGroupsSearch;
    const QString Folded = AsciiLowerCase(Box->text().trimmed());
    if (Folded.isEmpty()) {
        Tree->SetTopLevelFilter({});
        return Tree->topLevelItemCount();
    }
    if (Tree == FTrees.UsersUsers && !FFullNamesRead && FManager) {
        // Read when first searched, in the order of the names, which a refresh reads again.
        FFullNamesRead = true;
        FFullNames = ReadFullNames(Tree->TopLevelCaptions());
    }
    const bool WithFullNames = Tree == FTrees.UsersUsers && FFullNames.size() == Tree->topLevelItemCount();
    Tree->SetTopLevelFilter([this, Tree, Folded, WithFullNames](int Row) {
        return AsciiContainsFolded(Tree->TopLevelCaption(Row), Folded) ||
               (WithFullNames && Row < FFullNames.size() && AsciiContainsFolded(FFullNames[Row], Folded));
    });
    return Tree->model()->rowCount();
}
