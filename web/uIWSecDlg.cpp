#include "uIWSecDlg.h"

#include "db/DataSet.h"
#include "db/DataSource.h"
#include "rtl/Exception.h"

namespace {

const auto SFormCaption = QStringLiteral("Security Settings");
const auto SUsersCaption = QStringLiteral("Users");
const auto SGroupsCaption = QStringLiteral("Groups");
const auto SMembershipCaption = QStringLiteral("Membership");
const auto SNoManager = QStringLiteral("You must specify a Security Controller");
const auto SNoDataSource = QStringLiteral("You must specify a DataSource for the SecurityManager's %1.");
const auto SNoDataSet =
    QStringLiteral("You must specify a DataSet for the DataSource of the SecurityManager's %1.");

TDataSet* Require(const TzorBindary* Bindary, const char* Path) {
    if (!Bindary->DataSource()) throw Exception(SNoDataSource.arg(QLatin1String(Path)));
    if (!Bindary->DataSource()->DataSet()) throw Exception(SNoDataSet.arg(QLatin1String(Path)));
    return Bindary->DataSource()->DataSet();
}

} // namespace

QList<TDataSet*> RequireSecurityDataSets(TzorSecurityManager* Manager, bool UsersOnly) {
    if (!Manager) throw Exception(SNoManager);
    TzorUserBindary* U = Manager->UserBindary();
    QList<TDataSet*> Result{Require(U, "UserBindary")};
    if (UsersOnly) return Result;
    TzorGroupBindary* G = Manager->GroupBindary();
    Result.append(Require(U->UserPermissions(), "UserBindary.UserPermissions"));
    Result.append(Require(Manager->PermissionBindary(), "PermissionBindary"));
    Result.append(Require(G, "GroupBindary"));
    Result.append(Require(G->GroupPermissions(), "GroupBindary.GroupPermissions"));
    Result.append(Require(G->GroupMembershipBindary(), "GroupBindary.GroupMembershipBindary"));
    return Result;
}

TzorIWSecurityDlg::TzorIWSecurityDlg(QObject* AOwner)
    : TComponent(AOwner)
    , FFormCaption(SFormCaption)
    , FUsersCaption(SUsersCaption)
    , FGroupsCaption(SGroupsCaption)
    , FMembershipCaption(SMembershipCaption) {}

TzorIWSecurityDlg::~TzorIWSecurityDlg() = default;

void TzorIWSecurityDlg::Loaded() {
    TComponent::Loaded();
}

void TzorIWSecurityDlg::SetSecurityManager(TzorSecurityManager* Value) {
    if (Value != FSecurityManager) FSecurityManager = Value;
}

void TzorIWSecurityDlg::Notification(QObject* AComponent, TOperation Operation) {
    TComponent::Notification(AComponent, Operation);
    if (Operation == opRemove && AComponent && AComponent == FSecurityManager) FSecurityManager = nullptr;
}

bool TzorIWSecurityDlg::Execute() {
    // Checked and opened before the page exists, so a failure shows nothing and leaves no page.
    for (TDataSet* DataSet : RequireSecurityDataSets(SecurityManager()))
        DataSet->Open();
    auto* Form = new TIWSecDlgForm(nullptr);
    Form->SecurityManager = SecurityManager();
    // The page keeps calling this component; one that has gone is skipped.
    const QPointer<TzorIWSecurityDlg> Self(this);
    auto Relay = [Self](void (TzorIWSecurityDlg::*Trigger)(QObject*, const QString&)) {
        return [Self, Trigger](QObject* Sender, const QString& Name) {
            if (Self) (Self.data()->*Trigger)(Sender, Name);
        };
    };
    Form->SetOnUserAdded(Relay(&TzorIWSecurityDlg::TriggerUserAdded));
    Form->SetOnUserDeleted(Relay(&TzorIWSecurityDlg::TriggerUserDeleted));
    Form->SetOnUserEdited(Relay(&TzorIWSecurityDlg::TriggerUserEdited));
    Form->SetOnGroupAdded(Relay(&TzorIWSecurityDlg::TriggerGroupAdded));
    Form->SetOnGroupDeleted(Relay(&TzorIWSecurityDlg::TriggerGroupDeleted));
    Form->SetOnGroupEdited(Relay(&TzorIWSecurityDlg::TriggerGroupEdited));
    Form->SetOnSecurityChange([Self](QObject*, const TzorSecurityChange& Change) {
        if (Self && Self->FOnSecurityChange) Self->FOnSecurityChange(Self.data(), Change);
    });
    Form->IWTabControl1Page1->SetVisible(FShowGroups);
    Form->IWTabControl1Page2->SetVisible(FShowGroups);
    Form->IWTabControl1Page0->SetTitle(FUsersCaption);
    Form->IWTabControl1Page1->SetTitle(FGroupsCaption);
    Form->IWTabControl1Page2->SetTitle(FMembershipCaption);
    Form->SetTitle(FFormCaption);
    Form->btAddUser->SetEnabled(FCanAddUser);
    Form->btEditUser->SetEnabled(FCanEditUser);
    Form->btRemove->SetEnabled(FCanDeleteUser);
    Form->btAddGroup->SetEnabled(FCanAddGroup);
    Form->btEditGroup->SetEnabled(FCanEditGroup);
    Form->btRemoveGroup->SetEnabled(FCanDeleteGroup);
    Form->CanEditUser = FCanEditUser;
    Form->CanDeleteUser = FCanDeleteUser;
    Form->CanEditGroup = FCanEditGroup;
    Form->CanDeleteGroup = FCanDeleteGroup;
    Form->ShowHistory = FShowHistory;
    Form->SetShowEffective(FShowEffective);
    Form->ShowImpact = FShowImpact;
    Form->ImpactThreshold = FImpactThreshold;
    Form->FollowChanges = FFollowChanges;
    Form->SearchFullNames = FSearchFullNames;
    Form->MarkDisabledUsers = FMarkDisabledUsers;
    Form->ShowCounts = FShowCounts;
    Form->MarkUnheldPermissions = FMarkUnheldPermissions;
    Form->Show();
    return false;
}

void TzorIWSecurityDlg::TriggerUserAdded(QObject*, const QString& UserName) {
    if (FOnUserAdded) FOnUserAdded(this, UserName);
}

void TzorIWSecurityDlg::TriggerUserDeleted(QObject*, const QString& UserName) {
    if (FOnUserDeleted) FOnUserDeleted(this, UserName);
}

void TzorIWSecurityDlg::TriggerUserEdited(QObject*, const QString& UserName) {
    if (FOnUserEdited) FOnUserEdited(this, UserName);
}

void TzorIWSecurityDlg::TriggerGroupAdded(QObject*, const QString& GroupName) {
    if (FOnGroupAdded) FOnGroupAdded(this, GroupName);
}

void TzorIWSecurityDlg::TriggerGroupDeleted(QObject*, const QString& GroupName) {
    if (FOnGroupDeleted) FOnGroupDeleted(this, GroupName);
}

void TzorIWSecurityDlg::TriggerGroupEdited(QObject*, const QString& GroupName) {
    if (FOnGroupEdited) FOnGroupEdited(this, GroupName);
}
