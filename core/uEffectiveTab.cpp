#include "uEffectiveTab.h"

#include "uEffectivePermissions.h"
#include "uSecDlgMarks.h"

#include "db/DataSet.h"
#include "rtl/AsciiCase.h"
#include "vcl/Dialogs.h"

#include <QBrush>
#include <QHBoxLayout>
#include <QPalette>
#include <QVBoxLayout>

namespace {

const auto SEffective = QStringLiteral("Effective");
const auto SSearch = QStringLiteral("Search users and permissions");
const auto SUsersLabel = QStringLiteral("Users:");
const auto SPermissionsLabel = QStringLiteral("Permissions:");
const auto SPickHint = QStringLiteral("Pick a user or a permission.");
const auto SPermissionsOf = QStringLiteral("Permissions of %1");
const auto SHoldersOf = QStringLiteral("Holders of %1");
const auto SHoldsNothing = QStringLiteral("%1 holds no permission.");
const auto SHeldByNobody = QStringLiteral("No user holds %1.");
const auto SDisabled = QStringLiteral(" (disabled)");
const auto SSourceDash = QStringLiteral(" \u2014 ");

template <class T> T* Make(QWidget* Parent, const char* Name) {
    auto* W = new T(Parent);
    W->setObjectName(QLatin1String(Name));
    return W;
}

QString Caption(const QString& Name, bool Disabled, const QString& Sources) {
    QString Text = Name;
    if (Disabled) Text += SDisabled;
    if (!Sources.isEmpty()) Text += SSourceDash + Sources;
    return Text;
}

// A column of the tab: a label above a tree, the label naming the tree for assistive technology.
QWidget* Column(QWidget* Parent, QLabel* Label, TTreeView* Tree) {
    auto* W = new QWidget(Parent);
    auto* L = new QVBoxLayout(W);
    L->setContentsMargins(4, 4, 4, 4);
    L->addWidget(Label);
    L->addWidget(Tree, 1);
    Label->setBuddy(Tree);
    return W;
}

} // namespace

TEffectiveTab::TEffectiveTab(TPageControl* Pages, const TImages& Images)
    : QObject(Pages)
    , FPages(Pages)
    , FImages(Images) {
    setObjectName(QStringLiteral("EffectiveTab"));
    tsEffective = Make<TTabSheet>(Pages, "tsEffective");
    tsEffective->SetCaption(SEffective);
    edEffectiveSearch = Make<QLineEdit>(tsEffective, "edEffectiveSearch");
    edEffectiveSearch->setPlaceholderText(SSearch);
    edEffectiveSearch->setAccessibleName(SSearch);
    edEffectiveSearch->setClearButtonEnabled(true);
    lblEffectiveUsers = Make<QLabel>(tsEffective, "lblEffectiveUsers");
    lblEffectiveUsers->setText(SUsersLabel);
    tvEffectiveUsers = Make<TTreeView>(tsEffective, "tvEffectiveUsers");
    lblEffectivePermissions = Make<QLabel>(tsEffective, "lblEffectivePermissions");
    lblEffectivePermissions->setText(SPermissionsLabel);
    tvEffectivePermissions = Make<TTreeView>(tsEffective, "tvEffectivePermissions");
    lblEffective = Make<QLabel>(tsEffective, "lblEffective");
    lblEffective->setText(SPickHint);
    lblEffective->setWordWrap(true);
    tvEffective = Make<TTreeView>(tsEffective, "tvEffective");
    for (TTreeView* Tree : {tvEffectiveUsers, tvEffectivePermissions, tvEffective}) {
        Tree->SetReadOnly(true);
        Tree->SetHideSelection(false);
        Tree->SetImages(Images.List);
        Tree->setIconSize(Images.List->Size());
        Tree->setRootIsDecorated(false);
    }

    auto* Layout = new QVBoxLayout(tsEffective);
    Layout->setContentsMargins(4, 4, 4, 4);
    Layout->addWidget(edEffectiveSearch);
    auto* Columns = new QHBoxLayout;
    Columns->addWidget(Column(tsEffective, lblEffectiveUsers, tvEffectiveUsers), 1);
    Columns->addWidget(Column(tsEffective, lblEffectivePermissions, tvEffectivePermissions), 1);
    Columns->addWidget(Column(tsEffective, lblEffective, tvEffective), 2);
    Layout->addLayout(Columns, 1);

    connect(tvEffectiveUsers, &TTreeView::Change, this,
            [this](TTreeNode* Node) { tvEffectiveUsersChange(tvEffectiveUsers, Node); });
    connect(tvEffectivePermissions, &TTreeView::Change, this,
            [this](TTreeNode* Node) { tvEffectivePermissionsChange(tvEffectivePermissions, Node); });
    connect(edEffectiveSearch, &QLineEdit::textChanged, this,
            [this] { edEffectiveSearchChange(edEffectiveSearch); });
    connect(Pages, &QTabWidget::currentChanged, this, [this] {
        if (Current()) RunGuarded([this] { Read(); });
    });
}

bool TEffectiveTab::Current() const {
    return FPages->ActivePage() == tsEffective;
}

void TEffectiveTab::RefreshEffective() {
    FStale = true;
    if (Current()) Read();
}

// The commands of the other tabs run while this one is not current: coming back, it reads again.
void TEffectiveTab::Read() {
    if (!FManager) return;
    FillLists();
    FillAnswer();
    FStale = false;
}

void TEffectiveTab::SetMarks(TSecDlgMarks* Value) {
    FMarks = Value;
    lblEffectiveUsersCount = Value->AddUsersList(tvEffectiveUsers, "lblEffectiveUsersCount");
}

void TEffectiveTab::tvEffectiveUsersChange(QObject*, TTreeNode* Node) {
    if (!FFilling && Node) RunGuarded([&] { PickUser(Node->text(0)); });
}

void TEffectiveTab::tvEffectivePermissionsChange(QObject*, TTreeNode* Node) {
    if (!FFilling && Node) RunGuarded([&] { PickPermission(Node->data(0, NameRole).toString()); });
}

void TEffectiveTab::edEffectiveSearchChange(QObject*) {
    Narrow();
}

void TEffectiveTab::PickUser(const QString& UserName) {
    FPick = pkUser;
    FPicked = UserName;
    FillAnswer();
}

void TEffectiveTab::PickPermission(const QString& Permission) {
    FPick = pkPermission;
    FPicked = Permission;
    FillAnswer();
}

// The user names (disabled users greyed and marked, as the dialog's users tree has them) and the
// catalogue, as scans of the two tables give them, each list made in one step.
void TEffectiveTab::FillLists() {
    FFilling = true;
    tvEffectiveUsers->clear();
    tvEffectivePermissions->clear();
    FFullNames.clear();
    FFullNamesRead = false;
    TzorUserBindary* U = FManager->UserBindary();
    const auto NamesOnly = [U] {
        QStringList Names;
        U->RequireDataSet()->ForEachRowText(
            {U->GetUserNameField()}, [&](const QStringView* Texts) { Names.append(Texts[0].toString()); });
        return Names;
    };
    std::vector<int> DisabledRows;
    tvEffectiveUsers->AddTopLevelNodes(FMarks ? FMarks->ReadUsers(NamesOnly, DisabledRows) : NamesOnly(),
                                       FImages.User);
    for (const int Row : DisabledRows)
        tvEffectiveUsers->SetDimmed(Row, true);
    if (FMarks) FMarks->UpdateCount(tvEffectiveUsers);
    QList<TTreeNode*> Nodes;
    TzorPermissionBindary* P = FManager->PermissionBindary();
    P->RequireDataSet()->ForEachRowText({P->GetPermissionField()}, [&](const QStringView* Texts) {
        TTreeNode* N = tvEffectivePermissions->NewNode(Texts[0].toString(), FImages.Permission);
        N->setData(0, NameRole, Texts[0].toString());
        Nodes.append(N);
    });
    tvEffectivePermissions->addTopLevelItems(Nodes);
    FFilling = false;
    Narrow();
}

void TEffectiveTab::FillAnswer() {
    tvEffective->clear();
    if (!FManager) return;
    const TzorEffectivePermissions Effective(FManager);
    QList<TTreeNode*> Nodes;
    if (FPick == pkUser) {
        const TzorEffectiveUser User = Effective.OfUser(FPicked);
        for (const TzorEffectivePermission& P : User.Permissions)
            Nodes.append(
                tvEffective->NewNode(Caption(P.Permission, false, P.Sources.Text()), FImages.Permission));
        const QString Name = User.Exists && !User.Enabled ? FPicked + SDisabled : FPicked;
        lblEffective->setText(User.Permissions.isEmpty() ? SHoldsNothing.arg(Name)
                                                         : SPermissionsOf.arg(Name));
    } else if (FPick == pkPermission) {
        const QBrush Grey = tvEffective->palette().brush(QPalette::Disabled, QPalette::Text);
        const QList<TzorPermissionHolder> Holders = Effective.HoldersOf(FPicked);
        for (const TzorPermissionHolder& H : Holders) {
            TTreeNode* N =
                tvEffective->NewNode(Caption(H.UserName, !H.Enabled, H.Sources.Text()), FImages.User);
            if (!H.Enabled) N->setForeground(0, Grey);
            Nodes.append(N);
        }
        lblEffective->setText(Holders.isEmpty() ? SHeldByNobody.arg(FPicked) : SHoldersOf.arg(FPicked));
    } else {
        lblEffective->setText(SPickHint);
    }
    tvEffective->addTopLevelItems(Nodes);
}

// Narrows both lists to the names that contain the search text, users also to their full names
// (ASCII letter case ignored).
void TEffectiveTab::Narrow() {
    const QString Text = AsciiLowerCase(edEffectiveSearch->text().trimmed());
    if (Text.isEmpty()) {
        tvEffectiveUsers->SetTopLevelFilter({});
    } else {
        if (!FFullNamesRead && FMarks) {
            FFullNamesRead = true;
            FFullNames = FMarks->ReadFullNames(tvEffectiveUsers->TopLevelCaptions());
        }
        TTreeView* Users = tvEffectiveUsers;
        Users->SetTopLevelFilter([this, Users, Text](int Row) {
            return AsciiContainsFolded(Users->TopLevelCaption(Row), Text) ||
                   (Row < FFullNames.size() && AsciiContainsFolded(FFullNames[Row], Text));
        });
    }
    for (int I = 0; I < tvEffectivePermissions->topLevelItemCount(); ++I) {
        TTreeNode* N = tvEffectivePermissions->topLevelItem(I);
        N->setHidden(!Text.isEmpty() && !AsciiContainsFolded(N->data(0, NameRole).toString(), Text));
    }
}
