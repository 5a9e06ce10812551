#include "uIWSecDlgForm.h"

#include "IWPageKit.h"
#include "uIWEditGroupForm.h"
#include "uIWEditUserForm.h"
#include "uIWEffectiveTab.h"
#include "uIWImpactCheck.h"
#include "uSecAdmin.h"

#include "db/DataSet.h"
#include "db/SqlConnection.h"
#include "iw/IWApplication.h"
#include "rtl/AsciiCase.h"
#include "rtl/Exception.h"

#include <QHash>
#include <QLocale>
#include <QSet>

#include <unordered_map>

#include <algorithm>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <optional>
#include <utility>
#include <vector>

using namespace IWPageKit;

namespace {

const auto SFormTitle = QStringLiteral("Security Settings");
const auto SHeading = QStringLiteral("Edit Permissions");
const auto SUsers = QStringLiteral("Users");
const auto SGroups = QStringLiteral("Groups");
const auto SMembership = QStringLiteral("Membership");
const auto SPermissions = QStringLiteral("Permissions");
const auto SAddPermisson = QStringLiteral("Add Permisson");
const auto SRemovePermission = QStringLiteral("Remove Permission");
const auto SAddUser = QStringLiteral("Add User");
const auto SEditUser = QStringLiteral("Edit User");
const auto SRemoveUser = QStringLiteral("Remove User");
const auto SClose = QStringLiteral("Close");
const auto SAddGroup = QStringLiteral("Add Group ...");
const auto SEditGroup = QStringLiteral("Edit Group ...");
const auto SRemove = QStringLiteral("Remove");
const auto SConfirmUser = QStringLiteral("Are you sure you want to remove the selected User?");
const auto SConfirmPermission = QStringLiteral("Are you sure you want to remove the selected Permission?");
const auto SConfirmGroup = QStringLiteral("Are you sure you want to remove the selected Group?");
const auto SHighlightOpen = QStringLiteral("<span style=\"background-color:blue\">");
const auto SHighlightClose = QStringLiteral("</span>");
// The feedback line after each command.
const auto SDatabaseBusy =
    QStringLiteral("The security database is busy; nothing was changed. Try again in a moment.");

// A command that met a lock held elsewhere changed nothing (its transaction rolled back): one message
// says so, the log has what the database said, and the page stays as it was.
template <class F> void ReportBusy(TIWApplication* App, F&& Command) {
    try {
        Command();
    } catch (const EDatabaseError& E) {
        if (!App || SqlFailureOf(E) != TSqlFailure::sfBusy) throw;
        qWarning("security settings: %s", qUtf8Printable(E.Message()));
        App->ShowMessage(SDatabaseBusy);
    }
}

const auto SGranted = QStringLiteral("Granted %1 to %2.");
const auto SGrantedGroup = QStringLiteral("Granted %1 to the group %2.");
const auto SHeldAlready = QStringLiteral("%1 holds %2 already.");
const auto SHeldAlreadyGroup = QStringLiteral("The group %1 holds %2 already.");
const auto SWithdrawn = QStringLiteral("Withdrew %1 from %2.");
const auto SWithdrawnGroup = QStringLiteral("Withdrew %1 from the group %2.");
const auto SNotHeld = QStringLiteral("%1 does not hold %2.");
const auto SNotHeldGroup = QStringLiteral("The group %1 does not hold %2.");
const auto SMemberAdded = QStringLiteral("Added %1 to %2.");
const auto SMemberAlready = QStringLiteral("%1 is a member of %2 already.");
const auto SMemberRemoved = QStringLiteral("Removed %1 from %2.");
const auto SNotMember = QStringLiteral("%1 is not a member of %2.");
const auto SUserAdded = QStringLiteral("Added the user %1.");
const auto SUserSaved = QStringLiteral("Saved the user %1.");
const auto SUserRemoved = QStringLiteral("Removed the user %1.");
const auto SUserGone = QStringLiteral("There is no user %1 any more.");
const auto SGroupAdded = QStringLiteral("Added the group %1.");
const auto SGroupSaved = QStringLiteral("Saved the group %1.");
const auto SGroupRemoved = QStringLiteral("Removed the group %1.");
const auto SGroupGone = QStringLiteral("There is no group %1 any more.");
const auto SFromGroup = QStringLiteral(" from %1");
const auto SPermissionGone = QStringLiteral("There is no permission %1 any more.");
// What the trees add to their items and say under them.
const auto SUnheldNote = QStringLiteral("(held by no one)");
const auto SGroupsCount = QStringLiteral("%1 groups");
const auto SOneGroup = QStringLiteral("1 group");
const auto SPermissionsCount = QStringLiteral("%1 permissions");
const auto SOnePermission = QStringLiteral("1 permission");
const auto SUnheldCount = QStringLiteral(", %1 held by no one");

// A command's feedback line followed by whom the change reached.
QString AndImpact(const QString& Text, const QString& Impact) {
    return Impact.isEmpty() ? Text : Text + QLatin1Char(' ') + Impact;
}

// Page geometry: trees 200 x 200, middle buttons 147 wide, right buttons 90, all 25 high.
constexpr int PageWidth = 681;
constexpr int LeftX = 10, MiddleX = 218, RightTreeX = 373, RightButtonsX = 581;
constexpr int LabelY = 6, TreeY = 26, TreeSize = 200;

TIWTreeViewItem* TopOf(TIWTreeViewItem* Item) {
    while (Item && Item->Parent())
        Item = Item->Parent();
    return Item;
}

// A key value that means the text, never a null cell, even when the text is empty.
QVariant TextKey(const QString& Text) {
    return Text.isEmpty() ? QVariant(QStringLiteral("")) : QVariant(Text);
}

// A name compared as the membership and grant look-ups compare names: ASCII letter case ignored.
// Hashing folds as it goes, so a look-up makes no folded copy.
struct TFolded {
    QString Text;
    bool operator==(const TFolded& Other) const { return AsciiSameText(Text, Other.Text); }
};

size_t qHash(const TFolded& Key, size_t Seed = 0) {
    size_t H = Seed ^ 0x9E3779B97F4A7C15ull;
    for (const QChar C : Key.Text) {
        const char16_t U = C.unicode();
        H = (H ^ ((U >= u'A' && U <= u'Z') ? U + (u'a' - u'A') : U)) * 1099511628211ull;
    }
    // The table takes its buckets from the low bits: mix the high ones in.
    H ^= H >> 33;
    H *= 0xFF51AFD7ED558CCDull;
    H ^= H >> 33;
    return H;
}

// The texts of one column, each kept once: a grant table names the same holders and permissions
// over and over.
class TTextPool {
public:
    quint32 Id(const QString& Text) {
        const auto It = FIds.constFind(Text);
        if (It != FIds.constEnd()) return It.value();
        FTexts.append(Text);
        const auto Id = static_cast<quint32>(FTexts.size() - 1);
        FIds.insert(Text, Id);
        return Id;
    }
    // The same for a text valid only during the call: looked up in place, kept as a copy.
    quint32 Id(QStringView Text) {
        const auto It = FIds.constFind(QString::fromRawData(Text.data(), Text.size()));
        if (It != FIds.constEnd()) return It.value();
        return Id(Text.toString());
    }
    // -1 for a text not in the pool.
    qint64 Find(const QString& Text) const {
        const auto It = FIds.constFind(Text);
        return It == FIds.constEnd() ? -1 : qint64(It.value());
    }
    const QString& Text(quint32 Id) const { return FTexts[Id]; }
    qsizetype Size() const { return FTexts.size(); }

private:
    QList<QString> FTexts;
    QHash<QString, quint32> FIds;
};

// The permissions of the grant rows naming a holder exactly, in table order, as the refills' loop
// over the whole grant table finds them: the table is read once, at the first holder. A table that
// cannot be read so (a column it lacks) is scanned for each holder as that loop does, so the trees
// hold what the loop had added when its error comes, and nothing fails that the loop would not.
class TGrantRows {
public:
    template <class FVisit>
    void ForEach(TzorAccessBindary* Grants, const QString& HolderField, const QString& Holder, FVisit Visit) {
        if (!FLiteral && !FRead) {
            try {
                Read(Grants->RequireDataSet(), HolderField, Grants->GetPermissionField());
            } catch (const EDatabaseError&) {
                FLiteral = true;
            }
        }
        if (!FLiteral) {
            const qint64 Id = FHolders.Find(Holder);
            if (Id < 0) return;
            for (quint32 R = FFirst[static_cast<size_t>(Id)]; R < FFirst[static_cast<size_t>(Id) + 1]; ++R)
                Visit(FPermissions.Text(FRows[R]));
            return;
        }
        TDataSet* DS = Grants->RequireDataSet();
        for (DS->First(); !DS->Eof(); DS->Next())
            if (DS->FieldByName(HolderField)->AsString() == Holder)
                Visit(DS->FieldByName(Grants->GetPermissionField())->AsString());
    }

private:
    // Nothing is read (and no field looked up) when the table has no rows, as with the scan. Tables
    // filled holder by holder name one holder many rows in a row.
    void Read(TDataSet* Table, const QString& HolderField, const QString& PermissionField) {
        std::vector<std::pair<quint32, quint32>> Rows; // (holder, permission), in table order
        quint32 LastId = 0;
        if (Table->FindField(HolderField) && Table->FindField(PermissionField)) {
            Table->ForEachRowText({HolderField, PermissionField}, [&](const QStringView* Texts) {
                if (Rows.empty() || Texts[0] != FHolders.Text(LastId)) LastId = FHolders.Id(Texts[0]);
                Rows.emplace_back(LastId, FPermissions.Id(Texts[1]));
            });
        } else {
            TField* Holder = nullptr;
            TField* Permission = nullptr;
            for (Table->First(); !Table->Eof(); Table->Next()) {
                if (!Holder) {
                    Holder = Table->FieldByName(HolderField);
                    Permission = Table->FieldByName(PermissionField);
                }
                const QString Name = Holder->AsString();
                if (Rows.empty() || Name != FHolders.Text(LastId)) LastId = FHolders.Id(Name);
                Rows.emplace_back(LastId, FPermissions.Id(Permission->AsString()));
            }
        }
        // The permissions of each holder together, still in table order.
        FFirst.assign(static_cast<size_t>(FHolders.Size()) + 1, 0);
        for (const auto& Row : Rows)
            ++FFirst[Row.first + 1];
        for (size_t H = 1; H < FFirst.size(); ++H)
            FFirst[H] += FFirst[H - 1];
        FRows.resize(Rows.size());
        std::vector<quint32> Next(FFirst.begin(), FFirst.end() - 1);
        for (const auto& Row : Rows)
            FRows[Next[Row.first]++] = Row.second;
        FRead = true;
    }

    TTextPool FHolders, FPermissions;
    std::vector<quint32> FFirst; // holder -> its first row in FRows; one past the last holder's end
    std::vector<quint32> FRows;  // permissions
    bool FRead = false;
    bool FLiteral = false;
};

// Whether the holder and permission columns of a grant table are there and the holder's texts are
// what its cells hold, so that an indexed look-up of a holder's name finds what the loop compares.
bool ReadableByHolder(TDataSet* Table, const QString& HolderField, const QString& PermissionField) {
    const TField* Holder = Table ? Table->FindField(HolderField) : nullptr;
    return Holder && Holder->DataType() == ftString && Table->FindField(PermissionField);
}

// Look-ups of many names at once, in pieces the engine takes in one statement each; past this many
// holders the whole grant table is read once instead.
constexpr int NamesPerLookup = 200;
constexpr int WholeTableReadFrom = 2'000;

// How the items of each kind look.
struct TLooks {
    TIWTreeItemLook User;       // the user image in every display state
    TIWTreeItemLook Member;     // the user image
    TIWTreeItemLook Group;      // the groups image in every display state
    TIWTreeItemLook Permission; // the permission image
    // The same greyed, with the note for screen readers: disabled users, unheld permissions.
    TIWTreeItemLook DisabledUser, DisabledMember, UnheldPermission;
};

const TLooks& Looks() {
    static const TLooks L = [] {
        TLooks Made;
        for (QString& Image : Made.User.Images)
            Image = SUserImage;
        Made.Member.Images[tisNormal] = SUserImage;
        for (QString& Image : Made.Group.Images)
            Image = SGroupsImage;
        Made.Permission.Images[tisNormal] = SPermissionImage;
        Made.DisabledUser = Marked(Made.User, SDisabledNote);
        Made.DisabledMember = Marked(Made.Member, SDisabledNote);
        Made.UnheldPermission = Marked(Made.Permission, SUnheldNote);
        return Made;
    }();
    return L;
}

} // namespace

// What the page adds to its trees (see "Find and see" below).
struct TIWSecDlgForm::TFindAndSee {
    std::vector<bool> Disabled; // by the users' order (the top-level items of tvUsers, tvUserMembers)
    qsizetype UserCount = 0, DisabledCount = 0;
    QList<QString> FullNames; // by the users' order, read at the first search after a refill
    bool FullNamesRead = false;
    qsizetype GroupCount = 0;
    QSet<QString> Held; // folded names of the permissions somebody is granted
    qsizetype PermissionCount = 0, UnheldCount = 0;
    std::vector<bool> UnheldAt;              // by catalogue item (the same in tvPermissions and tvPermGroups)
    std::unordered_map<int, int> MemberUser; // tvGroupMembers item -> the users' order
};

TIWSecDlgForm::TIWSecDlgForm(QObject* AOwner)
    : TIWAppForm(AOwner) {
    setObjectName(QStringLiteral("IWSecDlgForm"));
    SetTitle(SFormTitle);
    SetWidth(PageWidth);
    SetHeight(330);
    const THeading Heading = MakeHeading(this, PageWidth, SUserPermissionImage, SHeading);
    IWRegion2 = Heading.Band;
    IWImageFile1 = Heading.Image;
    lbFormPolicy = Heading.Label;
    IWRegion1 = Make<TIWRegion>(this, "IWRegion1", nullptr, 0, 25, PageWidth, 300);

    tabPermissions = Make<TIWTabControl>(this, "tabPermissions", IWRegion1, 0, 4, PageWidth, 290);
    tabPermissions->SetActiveTabColor(ActiveTabColor);
    tabPermissions->SetActiveTabFontColor(iwclWhite);
    tabPermissions->SetActiveTabFontBold(true);
    tabPermissions->SetInactiveTabColor(InactiveTabColor);
    tabPermissions->SetInactiveTabFontColor(iwclBlack);
    tabPermissions->SetFontSize(10);
    tabPermissions->SetFontName(QStringLiteral("sans-serif"));
    auto MakePage = [this](const char* Name, const QString& Title) {
        auto* Page = Make<TIWTabPage>(this, Name, tabPermissions, 0, 0);
        Page->SetTitle(Title);
        Page->SetColor(iwclWhite);
        return Page;
    };
    IWTabControl1Page0 = MakePage("IWTabControl1Page0", SUsers);
    IWTabControl1Page1 = MakePage("IWTabControl1Page1", SGroups);
    IWTabControl1Page2 = MakePage("IWTabControl1Page2", SMembership);

    auto MakeTree = [this](const char* Name, TIWControl* Page, int Left) {
        auto* Tree = Make<TIWTreeView>(this, Name, Page, Left, TreeY, TreeSize, TreeSize);
        Tree->SetItemImageSize(16);
        // Thousands of users or grants: the page sends what can be seen, and offers a search.
        Tree->SetLoadOnDemand(true);
        return Tree;
    };
    auto MakeCount = [this](const char* Name, TIWControl* Page, int Left) {
        return MakeLabel(this, Name, Page, Left, TreeY + TreeSize + 4, QString(), TreeSize);
    };
    // Users tab
    TIWTabPage* P = IWTabControl1Page0;
    lbUsers = MakeLabel(this, "lbUsers", P, LeftX, LabelY, SUsers);
    tvUsers = MakeTree("tvUsers", P, LeftX);
    lbUsersCount = MakeCount("lbUsersCount", P, LeftX);
    btAddPermisson = MakeButton(this, "btAddPermisson", P, MiddleX, 90, 147, SAddPermisson);
    btRemovePermission = MakeButton(this, "btRemovePermission", P, MiddleX, 122, 147, SRemovePermission);
    lbPermissions = MakeLabel(this, "lbPermissions", P, RightTreeX, LabelY, SPermissions);
    tvPermissions = MakeTree("tvPermissions", P, RightTreeX);
    lbPermissionsCount = MakeCount("lbPermissionsCount", P, RightTreeX);
    btAddUser = MakeButton(this, "btAddUser", P, RightButtonsX, TreeY, 90, SAddUser);
    btEditUser = MakeButton(this, "btEditUser", P, RightButtonsX, TreeY + 32, 90, SEditUser);
    btRemove = MakeButton(this, "btRemove", P, RightButtonsX, TreeY + 64, 90, SRemoveUser);
    btClose = MakeButton(this, "btClose", P, RightButtonsX, TreeY + 175, 90, SClose);
    // Groups tab
    P = IWTabControl1Page1;
    lbGroups = MakeLabel(this, "lbGroups", P, LeftX, LabelY, SGroups);
    tvGroups = MakeTree("tvGroups", P, LeftX);
    lbGroupsCount = MakeCount("lbGroupsCount", P, LeftX);
    btAddPermGroup = MakeButton(this, "btAddPermGroup", P, MiddleX, 90, 147, SAddPermisson);
    btRemovePermGroup = MakeButton(this, "btRemovePermGroup", P, MiddleX, 122, 147, SRemovePermission);
    lbPermGroups = MakeLabel(this, "lbPermGroups", P, RightTreeX, LabelY, SPermissions);
    tvPermGroups = MakeTree("tvPermGroups", P, RightTreeX);
    lbPermGroupsCount = MakeCount("lbPermGroupsCount", P, RightTreeX);
    btAddGroup = MakeButton(this, "btAddGroup", P, RightButtonsX, TreeY, 90, SAddGroup);
    btEditGroup = MakeButton(this, "btEditGroup", P, RightButtonsX, TreeY + 32, 90, SEditGroup);
    btRemoveGroup = MakeButton(this, "btRemoveGroup", P, RightButtonsX, TreeY + 64, 90, SRemove);
    btCloseGroup = MakeButton(this, "btCloseGroup", P, RightButtonsX, TreeY + 175, 90, SClose);
    // Membership tab
    P = IWTabControl1Page2;
    lbGroupMembers = MakeLabel(this, "lbGroupMembers", P, LeftX, LabelY, SGroups);
    tvGroupMembers = MakeTree("tvGroupMembers", P, LeftX);
    lbGroupMembersCount = MakeCount("lbGroupMembersCount", P, LeftX);
    btAddPermMembers = MakeButton(this, "btAddPermMembers", P, MiddleX, 90, 147, SAddUser);
    btRemovePermMembers = MakeButton(this, "btRemovePermMembers", P, MiddleX, 122, 147, SRemoveUser);
    lbUserMembers = MakeLabel(this, "lbUserMembers", P, RightTreeX, LabelY, SUsers);
    tvUserMembers = MakeTree("tvUserMembers", P, RightTreeX);
    lbUserMembersCount = MakeCount("lbUserMembersCount", P, RightTreeX);
    btRemoveMembers = MakeButton(this, "btRemoveMembers", P, RightButtonsX, TreeY, 90, SRemove);
    btCloseMembers = MakeButton(this, "btCloseMembers", P, RightButtonsX, TreeY + 175, 90, SClose);

    // Each tree is named by the label above it.
    const std::pair<TIWLabel*, TIWTreeView*> Named[] = {
        {lbUsers, tvUsers},           {lbPermissions, tvPermissions},   {lbGroups, tvGroups},
        {lbPermGroups, tvPermGroups}, {lbGroupMembers, tvGroupMembers}, {lbUserMembers, tvUserMembers}};
    for (const auto& [Label, Tree] : Named)
        Label->SetFocusControl(Tree);

    for (TIWButton* B : {btRemove, btRemovePermMembers, btRemoveMembers})
        B->SetConfirmation(SConfirmUser);
    for (TIWButton* B : {btRemovePermission, btRemovePermGroup})
        B->SetConfirmation(SConfirmPermission);
    btRemoveGroup->SetConfirmation(SConfirmGroup);

    auto Tree = [this](void (TIWSecDlgForm::*Handler)(QObject*, TIWTreeViewItem*)) {
        return [this, Handler](QObject* Sender, TIWTreeViewItem* Item) { (this->*Handler)(Sender, Item); };
    };
    tvUsers->SetOnTreeItemClick(Tree(&TIWSecDlgForm::tvUsersTreeItemClick));
    tvPermissions->SetOnTreeItemClick(Tree(&TIWSecDlgForm::tvPermissionsTreeItemClick));
    tvGroups->SetOnTreeItemClick(Tree(&TIWSecDlgForm::tvGroupsTreeItemClick));
    tvPermGroups->SetOnTreeItemClick(Tree(&TIWSecDlgForm::tvPermGroupsTreeItemClick));
    tvGroupMembers->SetOnTreeItemClick(Tree(&TIWSecDlgForm::tvGroupMembersTreeItemClick));
    tvUserMembers->SetOnTreeItemClick(Tree(&TIWSecDlgForm::tvUserMembersTreeItemClick));
    // Enter on a user or a group, or a double-click, edits it as "Edit User" and "Edit Group ..."
    // do, unless that button is switched off or hidden.
    tvUsers->SetOnDblClick([this](QObject* Sender) {
        if (CanEditUser && btEditUser->Visible()) btEditUserClick(Sender);
    });
    tvGroups->SetOnDblClick([this](QObject* Sender) {
        if (CanEditGroup && btEditGroup->Visible()) btEditGroupClick(Sender);
    });

    auto Click = [this](void (TIWSecDlgForm::*Handler)(QObject*)) {
        return [this, Handler](QObject* Sender) {
            ReportBusy(WebApplication(), [&] {
                if (BeforeCommand(Handler)) (this->*Handler)(Sender);
            });
        };
    };
    btAddUser->SetOnClick(Click(&TIWSecDlgForm::btAddUserClick));
    btEditUser->SetOnClick(Click(&TIWSecDlgForm::btEditUserClick));
    btRemove->SetOnClick(Click(&TIWSecDlgForm::btRemoveClick));
    btAddPermisson->SetOnClick(Click(&TIWSecDlgForm::btAddPermissonClick));
    btRemovePermission->SetOnClick(Click(&TIWSecDlgForm::btRemovePermissionClick));
    btAddGroup->SetOnClick(Click(&TIWSecDlgForm::btAddGroupClick));
    btEditGroup->SetOnClick(Click(&TIWSecDlgForm::btEditGroupClick));
    btRemoveGroup->SetOnClick(Click(&TIWSecDlgForm::btRemovePermGroupClick));
    btRemovePermGroup->SetOnClick(Click(&TIWSecDlgForm::btRemovePermGroupClick));
    btAddPermGroup->SetOnClick(Click(&TIWSecDlgForm::btAddPermGroupClick));
    btAddPermMembers->SetOnClick(Click(&TIWSecDlgForm::btAddPermMembersClick));
    btRemovePermMembers->SetOnClick(Click(&TIWSecDlgForm::btRemovePermMembersClick));
    btRemoveMembers->SetOnClick(Click(&TIWSecDlgForm::btRemoveMembersClick));
    for (TIWButton* B : {btClose, btCloseGroup, btCloseMembers})
        B->SetOnClick(Click(&TIWSecDlgForm::btCloseClick));

    Effective = new TIWEffectiveTab(this, tabPermissions);

    SetOnCreate([this](QObject* Sender) { IWAppFormCreate(Sender); });
    SetOnRender([this](QObject* Sender) { IWAppFormRender(Sender); });
    FImpact = std::make_shared<TIWImpactCheck>();
    DoCreate();
}

TzorSecurityManager* TIWSecDlgForm::Manager() const {
    if (!SecurityManager) throw Exception(QStringLiteral("You must specify a Security Controller"));
    return SecurityManager.data();
}

void TIWSecDlgForm::Report(const TzorSecurityChange& Change) {
    if (Change.Changed) RefreshEffective();
    if (TIWApplication* App = WebApplication()) App->SetFeedback(Change.Text);
    if (FOnSecurityChange) FOnSecurityChange(this, Change);
    AfterCommand();
}

void TIWSecDlgForm::ReportUnchanged(TzorSecurityChange Change, const QString& Why) {
    Change.Changed = false;
    Change.Text = Why;
    Report(Change);
}

bool TIWSecDlgForm::CheckImpact(TIWButton* Button,
                                const std::function<TzorImpact(TzorSecurityImpact&)>& Count, QString& Line) {
    FImpact->Enabled = ShowImpact;
    FImpact->Threshold = ImpactThreshold;
    return FImpact->Allows(Manager(), Button,
                           {tvGroupsIndex, tvPermGroupsIndex, tvGroupMembersIndex, tvUserMembersIndex}, Count,
                           Line);
}

TIWTreeViewItem* TIWSecDlgForm::ItemAt(const TIWTreeView* Tree, int Index) {
    return Tree->Items()->Item(Index);
}

int TIWSecDlgForm::AddItem(TIWTreeView* Tree, int Parent, const QString& PlainName,
                           const TIWTreeItemLook& Look, bool Distinct) {
    return Tree->Items()->AppendNamed(Parent, PlainName, Look, Distinct);
}

// ---------------------------------------------------------------------------------------------
// Creation and rendering

void TIWSecDlgForm::IWAppFormCreate(QObject*) {
    tabPermissions->SetActivePage(0);
    IsPostBack = false;
    tvUsersIndex = tvPermissionsIndex = tvPermGroupsIndex = tvGroupsIndex = tvGroupMembersIndex =
        tvUserMembersIndex = -1;
    RegisterImage(this, QStringLiteral("IW_GFX_user"), SUserImage);
    RegisterImage(this, QStringLiteral("IW_GFX_groups"), SGroupsImage);
    RegisterImage(this, QStringLiteral("IW_GFX_permission"), SPermissionImage);
    RegisterImage(this, QStringLiteral("IW_GFX_userpermission"), SUserPermissionImage);
}

void TIWSecDlgForm::IWAppFormRender(QObject*) {
    if (IsPostBack) {
        // A whole page (a reload, a tab switch, the answer to a command) shows the tables as they
        // are; an async update (a scroll, an opened item) goes on with the trees it was asked about.
        if (const TIWApplication* App = WebApplication(); App && App->RenderingWholePage()) RefreshChanged();
    } else {
        FStamps = TzorTableStamps::Take(Manager()); // before reading: a change meanwhile shows next time
        RefreshUsers();
        RefreshGroups();
        RefreshPermissions();
        RefreshMembership();
        IsPostBack = true;
    }
    // Users tab
    const TIWTreeViewItem* User = ItemAt(tvUsers, tvUsersIndex);
    btRemove->SetEnabled(User && !User->Parent());
    btRemovePermission->SetEnabled(User && User->Parent());
    btEditUser->SetEnabled(User != nullptr);
    btAddPermisson->SetEnabled(User && ItemAt(tvPermissions, tvPermissionsIndex));
    // Groups tab
    const TIWTreeViewItem* Group = ItemAt(tvGroups, tvGroupsIndex);
    btRemoveGroup->SetEnabled(Group && !Group->Parent());
    btRemovePermGroup->SetEnabled(Group && Group->Parent());
    btEditGroup->SetEnabled(Group != nullptr);
    btAddPermGroup->SetEnabled(Group && ItemAt(tvPermGroups, tvPermGroupsIndex));
    // Membership tab
    const bool Member = ItemAt(tvUserMembers, tvUserMembersIndex);
    const bool InGroup = ItemAt(tvGroupMembers, tvGroupMembersIndex);
    btRemoveMembers->SetEnabled(Member);
    btRemovePermMembers->SetEnabled(InGroup);
    btAddPermMembers->SetEnabled(Member && InGroup);
    // Each confirmation keeps its question and names, on a line of its own, what would go.
    const auto Named = [](const QString& Question, const TIWTreeViewItem* Item, const QString& Extra = {}) {
        return Item ? Question + QLatin1Char('\n') + Item->PlainName() + Extra : Question;
    };
    const TIWTreeViewItem* Listed = ItemAt(tvUserMembers, tvUserMembersIndex);
    const TIWTreeViewItem* InGroupItem = ItemAt(tvGroupMembers, tvGroupMembersIndex);
    btRemove->SetConfirmation(Named(SConfirmUser, User && !User->Parent() ? User : nullptr));
    btRemovePermission->SetConfirmation(Named(SConfirmPermission, User && User->Parent() ? User : nullptr));
    btRemoveGroup->SetConfirmation(Named(SConfirmGroup, Group && !Group->Parent() ? Group : nullptr));
    btRemovePermGroup->SetConfirmation(Named(SConfirmPermission, Group && Group->Parent() ? Group : nullptr));
    btRemoveMembers->SetConfirmation(Named(SConfirmUser, Listed));
    btRemovePermMembers->SetConfirmation(
        InGroupItem && InGroupItem->Parent()
            ? Named(SConfirmUser, InGroupItem, SFromGroup.arg(InGroupItem->Parent()->PlainName()))
            : SConfirmUser);
    // A membership's removal concerns one user, so its question says at once what the user loses.
    if (ShowImpact && InGroupItem && InGroupItem->Parent())
        btRemovePermMembers->SetConfirmation(
            FImpact->Question(Manager(), btRemovePermMembers->Confirmation(), [&](TzorSecurityImpact& I) {
                return I.RemoveMember(InGroupItem->PlainName(), InGroupItem->Parent()->PlainName());
            }));
    // What the dialog switched off stays off.
    if (!CanEditUser) btEditUser->SetEnabled(false);
    if (!CanDeleteUser) btRemove->SetEnabled(false);
    if (!CanEditGroup) btEditGroup->SetEnabled(false);
    if (!CanDeleteGroup) btRemoveGroup->SetEnabled(false);
    for (TIWButton* B : {btClose, btCloseGroup, btCloseMembers})
        B->SetEnabled(true);
    Effective->SetManager(Manager());
    Effective->SetMarks({SearchFullNames, MarkDisabledUsers, ShowCounts});
    Effective->Render();
    if (FRefilled) {
        FRefilled = false;
        ReleaseWorkingMemory();
    }
    FImpact->Render({tvGroupsIndex, tvPermGroupsIndex, tvGroupMembersIndex, tvUserMembersIndex});
}

// ---------------------------------------------------------------------------------------------
// The Effective tab

bool TIWSecDlgForm::ShowEffective() const {
    return Effective->IWTabControl1Page3->Visible();
}

void TIWSecDlgForm::SetShowEffective(bool Value) {
    Effective->IWTabControl1Page3->SetVisible(Value);
}

void TIWSecDlgForm::RefreshEffective() {
    Effective->SetManager(SecurityManager.data());
    Effective->RefreshEffective();
}

void TIWSecDlgForm::ReleaseWorkingMemory() {
#if defined(__GLIBC__)
    // A refill at 100,000 users frees tens of megabytes of small blocks at once (the names read and
    // looked up), which the allocator would otherwise keep for the process.
    malloc_trim(0);
#endif
}

// ---------------------------------------------------------------------------------------------
// Refills. Each gives the items the plain loops over the tables would give, in the same order, but
// reads only what the trees need: the top level, and the children of the items in view, opened
// or searched, by indexed look-ups of their names. A per-row scan of the grant tables, or a look-up
// per pair of group and user, would cost the product of the table sizes.

void TIWSecDlgForm::RefreshUsers() {
    FRefilled = true;
    // The members of groups not read yet come from the users listed when the membership was
    // refreshed, as they would have been read then.
    if (tvGroupMembers->Items()->ChildrenPendingAny()) MemberUsers();
    tvUsers->Items()->Clear();
    tvUserMembers->Items()->Clear();
    TzorUserBindary* U = Manager()->UserBindary();
    TzorUserAccessBindary* UP = U->UserPermissions();
    TDataSet* Users = U->RequireDataSet();
    TGrantRows Grants;
    // A user's grants are read when the tree needs them (in view, opened, searched), a window of
    // users at a time; a table that cannot be read so is read whole, as the loop reads it.
    const bool OnDemand = Users != UP->DataSet() &&
                          ReadableByHolder(UP->DataSet(), UP->UserNameField(), UP->GetPermissionField());
    if (OnDemand) {
        tvUsers->Items()->SetChildrenReader([this](const std::vector<int>& Parents) {
            TzorUserAccessBindary* Table = Manager()->UserBindary()->UserPermissions();
            ReadGrants(tvUsers, Table, Table->UserNameField(), Parents);
        });
    }
    const auto AddUser = [&](const QString& UserName) {
        // User names seldom repeat: each is kept as read, not looked for among the others.
        AddItem(tvUserMembers, -1, UserName, Looks().Member, true);
        const int UserItem = AddItem(tvUsers, -1, UserName, Looks().User, true);
        if (OnDemand) {
            tvUsers->Items()->SetChildrenPending(UserItem);
            return;
        }
        // The grant table is read when the first user needs it; the user cursor stays put.
        Grants.ForEach(UP, UP->UserNameField(), UserName, [&](const QString& Permission) {
            AddItem(tvUsers, UserItem, Permission, Looks().Permission);
        });
    };
    // The user names alone, read as the scan reads them (a table that lacks the column, or is also the
    // grant table, is scanned as the loop does).
    // With the names, whether each user is enabled, as a login reads it.
    const TField* EnabledAt =
        MarkDisabledUsers && !U->EnabledField().isEmpty() ? Users->FindField(U->EnabledField()) : nullptr;
    const bool BooleanEnabled = EnabledAt && EnabledAt->DataType() == ftBoolean;
    std::vector<bool> Disabled;
    QList<QString> Names;
    if (Users->FindField(U->GetUserNameField()) && Users != UP->DataSet()) {
        if (EnabledAt)
            Users->ForEachRowText({U->GetUserNameField(), U->EnabledField()}, [&](const QStringView* Texts) {
                Names.append(Texts[0].toString());
                Disabled.push_back(BooleanEnabled ? Texts[1] != QLatin1String("True")
                                                  : Texts[1].toLongLong() != 1);
            });
        else
            Users->ForEachRowText({U->GetUserNameField()},
                                  [&](const QStringView* Texts) { Names.append(Texts[0].toString()); });
        if (OnDemand) {
            // Both trees list the names as read, sharing them.
            tvUserMembers->Items()->AppendTopLevel(Names, Looks().Member);
            tvUsers->Items()->AppendTopLevel(Names, Looks().User, true);
        } else {
            for (const QString& Name : std::as_const(Names))
                AddUser(Name);
        }
    } else {
        TField* Name = nullptr;
        for (Users->First(); !Users->Eof(); Users->Next()) {
            if (!Name) Name = Users->FieldByName(U->GetUserNameField());
            Names.append(Name->AsString());
            if (EnabledAt) {
                TField* Enabled = Users->FieldByName(U->EnabledField());
                Disabled.push_back(!(BooleanEnabled ? Enabled->AsBoolean() : Enabled->AsInteger() == 1));
            }
            AddUser(Names.back());
        }
    }
    tvUsers->Items()->Squeeze();
    tvUserMembers->Items()->Squeeze();
    MarkUsers(std::move(Disabled), Names.size());
    // A search matches the users' full names too.
    tvUsers->Items()->SetSearchReader([this, OnDemand](const QString& Folded, std::vector<int>& Also) {
        if (OnDemand) {
            TzorUserAccessBindary* Table = Manager()->UserBindary()->UserPermissions();
            ReadMatchingGrants(tvUsers, Table, Table->UserNameField(), Folded);
        } else {
            tvUsers->Items()->ReadAll();
        }
        MatchFullNames(tvUsers, Folded, Also);
    });
    tvUserMembers->Items()->SetSearchReader([this](const QString& Folded, std::vector<int>& Also) {
        MatchFullNames(tvUserMembers, Folded, Also);
    });
    MarkSelection(tvUsers, tvUsersIndex);
    MarkSelection(tvUserMembers, tvUserMembersIndex);
}

void TIWSecDlgForm::RefreshGroups() {
    FRefilled = true;
    tvGroups->Items()->Clear();
    tvGroupMembers->Items()->Clear();
    TzorGroupBindary* G = Manager()->GroupBindary();
    TzorGroupAccessBindary* GP = G->GroupPermissions();
    TDataSet* Groups = G->RequireDataSet();
    TField* Name = nullptr;
    TGrantRows Grants;
    const bool OnDemand = Groups != GP->DataSet() &&
                          ReadableByHolder(GP->DataSet(), GP->GroupNameField(), GP->GetPermissionField());
    if (OnDemand) {
        tvGroups->Items()->SetChildrenReader([this](const std::vector<int>& Parents) {
            TzorGroupAccessBindary* Table = Manager()->GroupBindary()->GroupPermissions();
            ReadGrants(tvGroups, Table, Table->GroupNameField(), Parents);
        });
        tvGroups->Items()->SetSearchReader([this](const QString& Folded, std::vector<int>&) {
            TzorGroupAccessBindary* Table = Manager()->GroupBindary()->GroupPermissions();
            ReadMatchingGrants(tvGroups, Table, Table->GroupNameField(), Folded);
        });
    }
    for (Groups->First(); !Groups->Eof(); Groups->Next()) {
        if (!Name) Name = Groups->FieldByName(G->GetGroupNameField());
        const QString GroupName = Name->AsString();
        AddItem(tvGroupMembers, -1, GroupName, Looks().Group);
        const int GroupItem = AddItem(tvGroups, -1, GroupName, Looks().Group);
        if (OnDemand) {
            tvGroups->Items()->SetChildrenPending(GroupItem);
            continue;
        }
        Grants.ForEach(GP, GP->GroupNameField(), GroupName, [&](const QString& Permission) {
            AddItem(tvGroups, GroupItem, Permission, Looks().Permission);
        });
    }
    tvGroups->Items()->Squeeze();
    Find().MemberUser.clear();
    Find().GroupCount = tvGroupMembers->Items()->Count();
    MarkSelection(tvGroups, tvGroupsIndex);
    MarkSelection(tvGroupMembers, tvGroupMembersIndex);
    UpdateCounts();
}

void TIWSecDlgForm::RefreshPermissions() {
    FRefilled = true;
    tvPermissions->Items()->Clear();
    tvPermGroups->Items()->Clear();
    TzorPermissionBindary* P = Manager()->PermissionBindary();
    TDataSet* Catalogue = P->RequireDataSet();
    TField* Name = nullptr;
    for (Catalogue->First(); !Catalogue->Eof(); Catalogue->Next()) {
        if (!Name) Name = Catalogue->FieldByName(P->GetPermissionField());
        const QString Permission = Name->AsString();
        AddItem(tvPermissions, -1, Permission, Looks().Permission);
        AddItem(tvPermGroups, -1, Permission, Looks().Permission);
    }
    tvPermissions->Items()->Squeeze();
    tvPermGroups->Items()->Squeeze();
    Find().UnheldAt.clear(); // new items, none marked yet
    MarkPermissions();
    MarkSelection(tvPermissions, tvPermissionsIndex);
    MarkSelection(tvPermGroups, tvPermGroupsIndex);
}

void TIWSecDlgForm::ReadGrants(TIWTreeView* Tree, TzorAccessBindary* Grants, const QString& HolderField,
                               const std::vector<int>& Parents) {
    TIWTreeViewItems* Items = Tree->Items();
    if (static_cast<int>(Parents.size()) > WholeTableReadFrom &&
        Parents.size() * 3 > static_cast<size_t>(Items->Count())) {
        // Most holders at once: one read of the whole table costs less than the look-ups.
        TGrantRows Rows;
        for (const int P : Parents)
            Rows.ForEach(Grants, HolderField, Items->PlainName(P), [&](const QString& Permission) {
                AddItem(Tree, P, Permission, Looks().Permission);
            });
        return;
    }
    TDataSet* Table = Grants->RequireDataSet();
    // The loop compares the holder's text exactly, and a null cell reads as the empty text.
    QHash<QString, QList<QString>> Of; // holder -> permissions, in table order
    QVariantList Keys;
    auto Flush = [&] {
        if (Keys.isEmpty()) return;
        Table->ForEachMatchText(HolderField, Keys, loNullIsEmpty, {HolderField, Grants->GetPermissionField()},
                                [&](const QStringView* Texts) {
                                    const auto Slot =
                                        Of.find(QString::fromRawData(Texts[0].data(), Texts[0].size()));
                                    if (Slot != Of.end()) Slot.value().append(Texts[1].toString());
                                });
        Keys.clear();
    };
    QSet<QString> Asked;
    for (const int P : Parents) {
        const QString Name = Items->PlainName(P);
        if (Asked.contains(Name)) continue;
        Asked.insert(Name);
        Of.insert(Name, {});
        Keys.append(TextKey(Name));
        if (Keys.size() == NamesPerLookup) Flush();
    }
    Flush();
    for (const int P : Parents)
        for (const QString& Permission : Of.value(Items->PlainName(P)))
            AddItem(Tree, P, Permission, Looks().Permission);
}

void TIWSecDlgForm::ReadMatchingGrants(TIWTreeView* Tree, TzorAccessBindary* Grants,
                                       const QString& HolderField, const QString& Folded) {
    TIWTreeViewItems* Items = Tree->Items();
    TDataSet* Table = Grants->RequireDataSet();
    const QString PermissionField = Grants->GetPermissionField();
    const TField* Permission = Table->FindField(PermissionField);
    if (!Permission || Permission->DataType() != ftString) {
        Items->ReadAll(); // a look-up of the texts could find other rows than the loop compares
        return;
    }
    // The permissions that match, each spelling once (found by the permission's index), then the
    // holders of those, then the children of the holders in the tree.
    QVariantList Matching;
    for (const QString& Text : Table->DistinctTexts(PermissionField, loCaseInsensitive))
        if (AsciiContainsFolded(Text, Folded)) Matching.append(Text);
    if (Matching.isEmpty()) return;
    QSet<QString> Holders;
    for (qsizetype From = 0; From < Matching.size(); From += NamesPerLookup)
        Table->ForEachMatchText(PermissionField, Matching.mid(From, NamesPerLookup), loCaseInsensitive,
                                {HolderField},
                                [&](const QStringView* Texts) { Holders.insert(Texts[0].toString()); });
    std::vector<int> Parents;
    for (int I = 0; I < Items->Count(); ++I)
        if (Items->ChildrenPending(I) && Holders.contains(Items->PlainName(I))) Parents.push_back(I);
    Items->ReadChildren(Parents);
}

// The users of the membership tab by name, for finding a group's members among them.
struct TIWSecDlgForm::TMemberUsers {
    QList<QString> Names;        // the users listed, in their order
    QHash<TFolded, int> First;   // name -> first user of that name
    std::vector<int> Next;       // the next item of the same name
    std::vector<int> EmptyNamed; // the look-up itself decides for these
};

const TIWSecDlgForm::TMemberUsers& TIWSecDlgForm::MemberUsers() {
    if (FMemberUsers) return *FMemberUsers;
    auto Made = std::make_shared<TMemberUsers>();
    const TIWTreeViewItems* Members = tvUserMembers->Items();
    const int UserCount = Members->Count();
    Made->Names.reserve(UserCount);
    for (int U = 0; U < UserCount; ++U)
        Made->Names.append(Members->PlainName(U));
    Made->Next.assign(static_cast<size_t>(UserCount), -1);
    std::vector<int> LastUser(static_cast<size_t>(UserCount), -1);
    Made->First.reserve(UserCount);
    for (int U = 0; U < UserCount; ++U) {
        const QString Name = Members->PlainName(U);
        if (Name.isEmpty()) {
            Made->EmptyNamed.push_back(U);
            continue;
        }
        const auto It = Made->First.constFind(TFolded{Name});
        if (It == Made->First.constEnd()) {
            Made->First.insert(TFolded{Name}, U);
            LastUser[static_cast<size_t>(U)] = U;
        } else {
            Made->Next[static_cast<size_t>(LastUser[static_cast<size_t>(It.value())])] = U;
            LastUser[static_cast<size_t>(It.value())] = U;
        }
    }
    FMemberUsers = std::move(Made);
    return *FMemberUsers;
}

void TIWSecDlgForm::ReadMembers(const std::vector<int>& Parents) {
    TIWTreeViewItems* GroupItems = tvGroupMembers->Items();
    TzorGroupMembershipBindary* GM = Manager()->GroupBindary()->GroupMembershipBindary();
    if (!GM->DataSource()) return; // its look-up finds nothing
    TDataSet* Rows = GM->RequireDataSet();
    TField* UserField = Rows->FieldByName(GM->UserNameField());
    TField* GroupField = Rows->FieldByName(GM->GetGroupNameField());
    const TMemberUsers& Users = MemberUsers();
    const QList<QString>& Members = Users.Names;
    const int UserCount = static_cast<int>(Members.size());
    if (UserCount == 0) return;
    // The membership look-up compares both names with ASCII case folding and never matches a null
    // cell with a name: the rows of the groups asked for, each pair of a group and the first user
    // item of the member's name; names that are empty go to the look-up itself.
    QHash<TFolded, std::vector<int>> FirstUsers; // group -> first user items of its members
    QVariantList Keys;
    auto Flush = [&] {
        if (Keys.isEmpty()) return;
        Rows->ForEachMatchAny(GM->GetGroupNameField(), Keys, loCaseInsensitive, [&] {
            if (GroupField->IsNull() || UserField->IsNull()) return;
            const auto Slot = FirstUsers.find(TFolded{GroupField->AsString()});
            if (Slot == FirstUsers.end()) return;
            const auto User = Users.First.constFind(TFolded{UserField->AsString()});
            if (User != Users.First.constEnd()) Slot.value().push_back(User.value());
        });
        Keys.clear();
    };
    for (const int G : Parents) {
        const QString Group = GroupItems->PlainName(G);
        if (Group.isEmpty() || FirstUsers.contains(TFolded{Group})) continue;
        FirstUsers.insert(TFolded{Group}, {});
        Keys.append(Group);
        if (Keys.size() == NamesPerLookup) Flush();
    }
    Flush();
    auto Member = [&](const QString& User, const QString& Group) {
        return GM->Locate(QVariantList{User, Group});
    };
    std::vector<int> Found;
    for (const int G : Parents) {
        const QString Group = GroupItems->PlainName(G);
        Found.clear();
        if (Group.isEmpty()) {
            for (int U = 0; U < UserCount; ++U)
                if (Member(Members[U], Group)) Found.push_back(U);
        } else {
            std::vector<int>& First = FirstUsers[TFolded{Group}];
            std::sort(First.begin(), First.end());
            First.erase(std::unique(First.begin(), First.end()), First.end());
            for (const int F : First)
                for (int U = F; U >= 0; U = Users.Next[static_cast<size_t>(U)])
                    Found.push_back(U);
            for (int U : Users.EmptyNamed)
                if (Member(Members[U], Group)) Found.push_back(U);
            std::sort(Found.begin(), Found.end());
        }
        for (int U : Found) {
            const int Item = AddItem(tvGroupMembers, G, Members[U], Looks().Member);
            MarkMember(Item, U);
        }
    }
}

void TIWSecDlgForm::ReadMatchingMembers(const QString& Folded) {
    TIWTreeViewItems* GroupItems = tvGroupMembers->Items();
    if (!GroupItems->ChildrenPendingAny()) return;
    TzorGroupMembershipBindary* GM = Manager()->GroupBindary()->GroupMembershipBindary();
    if (!GM->DataSource()) return;
    // A member item stands for a user listed in tvUserMembers: the ones whose name or full name
    // contains the text can match, and only the groups with a membership row of such a name can show
    // one (the rows compare names ignoring ASCII letter case, as ReadMembers does).
    const TMemberUsers& Users = MemberUsers();
    const QList<QString>& Full = FullNames();
    QVariantList Names;
    QSet<TFolded> Asked;
    for (qsizetype U = 0; U < Users.Names.size(); ++U) {
        const QString& Name = Users.Names[U];
        if (!AsciiContainsFolded(Name, Folded) && !(U < Full.size() && AsciiContainsFolded(Full[U], Folded)))
            continue;
        if (Asked.contains(TFolded{Name})) continue;
        Asked.insert(TFolded{Name});
        Names.append(TextKey(Name));
    }
    if (Names.size() * 3 > Users.Names.size()) {
        GroupItems->ReadAll(); // most users: the members of every group
        return;
    }
    TDataSet* Rows = GM->RequireDataSet();
    TField* GroupField = Rows->FieldByName(GM->GetGroupNameField());
    QSet<TFolded> Groups;
    for (qsizetype From = 0; From < Names.size(); From += NamesPerLookup)
        Rows->ForEachMatchAny(GM->UserNameField(), Names.mid(From, NamesPerLookup), loCaseInsensitive, [&] {
            if (!GroupField->IsNull()) Groups.insert(TFolded{GroupField->AsString()});
        });
    std::vector<int> Parents;
    for (int G = 0; G < GroupItems->Count(); ++G) {
        if (!GroupItems->ChildrenPending(G)) continue;
        const QString Group = GroupItems->PlainName(G);
        // A group of no name finds its members by a look-up per user (ReadMembers): read it.
        if (Group.isEmpty() || Groups.contains(TFolded{Group})) Parents.push_back(G);
    }
    GroupItems->ReadChildren(Parents);
}

void TIWSecDlgForm::RefreshMembership() {
    FRefilled = true;
    TIWTreeViewItems* GroupItems = tvGroupMembers->Items();
    const int GroupCount = GroupItems->Count();
    const int UserCount = tvUserMembers->Items()->Count();
    if (GroupCount == 0 || UserCount == 0) return;
    TzorGroupMembershipBindary* GM = Manager()->GroupBindary()->GroupMembershipBindary();
    if (!GM->DataSource()) return; // its look-up finds nothing
    TDataSet* Rows = GM->RequireDataSet();
    Rows->FieldByName(GM->UserNameField());
    Rows->FieldByName(GM->GetGroupNameField());
    FMemberUsers.reset(); // the members come from the users listed now
    // The members of a group are read when the tree needs them, a window of groups at a time.
    GroupItems->SetChildrenReader([this](const std::vector<int>& Parents) { ReadMembers(Parents); });
    GroupItems->SetSearchReader([this](const QString& Folded, std::vector<int>& Also) {
        ReadMatchingMembers(Folded);
        MatchFullNames(tvGroupMembers, Folded, Also);
    });
    for (int G = 0; G < GroupCount; ++G)
        if (GroupItems->ParentIndex(G) < 0) GroupItems->SetChildrenPending(G);
    MarkSelection(tvGroupMembers, tvGroupMembersIndex);
}

// ---------------------------------------------------------------------------------------------
// Selection

void TIWSecDlgForm::Select(TIWTreeView* Tree, int& Index, TIWTreeViewItem* Item) {
    if (TIWTreeViewItem* Previous = ItemAt(Tree, Index)) {
        Previous->SetFontColor(Previous->Note().isEmpty() ? iwclBlue : MarkedColor);
        Previous->SetCaption(CaptionOf(Previous, false));
    }
    Index = Item->Index();
    Tree->SetSelectedItem(Item);
    Item->SetFontColor(iwclWhite);
    Item->SetCaption(CaptionOf(Item, true));
}

void TIWSecDlgForm::MarkSelection(TIWTreeView* Tree, int Index) {
    // An index past the items read so far designates a child not read yet: the children are read
    // in list order, a window of parents at a time, until it is there.
    TIWTreeViewItems* Items = Tree->Items();
    for (int From = 0; Index >= Items->Count() && From < Items->Count(); From += TIWTreeView::RowsAfter) {
        std::vector<int> Parents;
        for (int I = From; I < std::min(Items->Count(), From + TIWTreeView::RowsAfter); ++I)
            if (Items->ChildrenPending(I)) Parents.push_back(I);
        Items->ReadChildren(Parents);
    }
    if (TIWTreeViewItem* Item = ItemAt(Tree, Index)) {
        Tree->SetSelectedItem(Item);
        Item->SetFontColor(iwclWhite);
        Item->SetCaption(CaptionOf(Item, true));
    }
}

void TIWSecDlgForm::tvUsersTreeItemClick(QObject*, TIWTreeViewItem* ATreeViewItem) {
    Select(tvUsers, tvUsersIndex, ATreeViewItem);
}

void TIWSecDlgForm::tvPermissionsTreeItemClick(QObject*, TIWTreeViewItem* ATreeViewItem) {
    Select(tvPermissions, tvPermissionsIndex, ATreeViewItem);
}

void TIWSecDlgForm::tvGroupsTreeItemClick(QObject*, TIWTreeViewItem* ATreeViewItem) {
    Select(tvGroups, tvGroupsIndex, ATreeViewItem);
}

void TIWSecDlgForm::tvPermGroupsTreeItemClick(QObject*, TIWTreeViewItem* ATreeViewItem) {
    Select(tvPermGroups, tvPermGroupsIndex, ATreeViewItem);
}

void TIWSecDlgForm::tvGroupMembersTreeItemClick(QObject*, TIWTreeViewItem* ATreeViewItem) {
    Select(tvGroupMembers, tvGroupMembersIndex, ATreeViewItem);
}

void TIWSecDlgForm::tvUserMembersTreeItemClick(QObject*, TIWTreeViewItem* ATreeViewItem) {
    Select(tvUserMembers, tvUserMembersIndex, ATreeViewItem);
}

// ---------------------------------------------------------------------------------------------
// Users

TIWEditUserForm* TIWSecDlgForm::NewUserEditor() {
    TzorUserBindary* U = Manager()->UserBindary();
    auto* Editor = new TIWEditUserForm(nullptr);
    Editor->edUserName->SetDataField(U->GetUserNameField());
    Editor->edFullName->SetDataField(U->FullNameField());
    Editor->lbAccessCount->SetDataField(U->AccessCountField());
    Editor->lbCreatedDate->SetDataField(U->CreatedDateField());
    Editor->lbLastAccess->SetDataField(U->LastAccessField());
    Editor->cbEnabled->SetDataField(U->EnabledField());
    Editor->dsUsers->SetDataSet(U->RequireDataSet());
    Editor->SecurityManager = Manager();
    Editor->SetOnChange(
        [this](QObject* Sender, const QString& UserName) { RefreshFromUserSubForm(Sender, UserName); });
    return Editor;
}

void TIWSecDlgForm::btAddUserClick(QObject*) {
    TzorUserBindary* U = Manager()->UserBindary();
    TIWEditUserForm* Editor = NewUserEditor();
    try {
        // Read before the row is appended: the scan moves the cursor.
        Editor->NameTaken = [Taken = TzorTakenNames(U)](const QString& Name) { return Taken.Holds(Name); };
        TDataSet* Users = U->RequireDataSet();
        Users->Append();
        auto Field = [Users](const QString& Name) {
            return Name.isEmpty() ? nullptr : Users->FindField(Name);
        };
        if (TField* F = Field(U->AccessCountField())) F->SetAsInteger(0);
        if (TField* F = Field(U->CreatedDateField())) F->SetAsDateTime(CurrentDate());
        if (TField* F = Field(U->CreatedTimeField())) F->SetAsDateTime(CurrentTime());
        if (TField* F = Field(U->EnabledField())) {
            if (F->DataType() == ftBoolean)
                F->SetAsBoolean(true);
            else
                F->SetAsInteger(1);
        }
    } catch (...) {
        Editor->Release(); // never shown
        throw;
    }
    FUserState = userAdd;
    Editor->Show();
}

void TIWSecDlgForm::btEditUserClick(QObject*) {
    TIWTreeViewItem* Item = TopOf(ItemAt(tvUsers, tvUsersIndex));
    if (!Item) return;
    TzorUserBindary* U = Manager()->UserBindary();
    TzorTakenNames Taken(U); // read before the look-up: the scan moves the cursor
    if (!U->Locate(Item->PlainName())) return;
    TIWEditUserForm* Editor = NewUserEditor();
    try {
        Editor->NameTaken = [Taken = std::move(Taken),
                             Own = U->FieldByName(U->GetUserNameField())->AsString()](const QString& Name) {
            return Taken.Holds(Name, Own);
        };
        Editor->StoredRow = TzorRowImage::Of(U->RequireDataSet());
        Editor->btHistory->SetVisible(ShowHistory && Manager()->AuditBindary()->Configured());
        U->RequireDataSet()->Edit();
    } catch (...) {
        Editor->Release();
        throw;
    }
    FUserState = userEdit;
    Editor->Show();
}

void TIWSecDlgForm::RefreshFromUserSubForm(QObject* Sender, const QString& UserName) {
    const auto* Editor = qobject_cast<TIWEditUserForm*>(Sender);
    const TzorCarried Carried = Editor ? Editor->Carried : TzorCarried();
    // An editor was up meanwhile: the trees read now show what the tables hold now, the catalogue
    // is read at the next rendering.
    TzorTableStamps Read = TzorTableStamps::Take(Manager());
    Read.Forget(stCatalogue);
    RefreshUsers();
    RefreshGroups();
    RefreshMembership();
    const bool Added = FUserState == userAdd;
    if (Added) {
        if (FOnUserAdded) FOnUserAdded(this, UserName);
    } else if (FOnUserEdited) {
        FOnUserEdited(this, UserName);
    }
    Report({.Action = Added ? QStringLiteral("user-added") : QStringLiteral("user-edited"),
            .User = UserName,
            .Text = WithCarried((Added ? SUserAdded : SUserSaved).arg(UserName), Carried)});
    FStamps = Read;
}

void TIWSecDlgForm::btRemoveClick(QObject*) {
    TIWTreeViewItem* Item = ItemAt(tvUsers, tvUsersIndex);
    if (!Item || Item->Parent()) return;
    DeleteUser(Item->PlainName());
    tvUsersIndex = -1;
}

bool TIWSecDlgForm::DeleteUser(const QString& User) {
    // The grants and memberships go with the row, in one step, so that nobody added later under
    // the name inherits them; every tree that showed the user is refilled.
    TzorCarried Took;
    const bool Removed = Admin().RemoveUser(User, &Took);
    if (Removed && FOnUserDeleted) FOnUserDeleted(this, User);
    RefreshUsers();
    RefreshGroups();
    RefreshMembership();
    if (Removed) MarkPermissions(); // its grants went with it
    Report({.Action = QStringLiteral("user-deleted"),
            .User = User,
            .Changed = Removed,
            .Text = Removed ? WithCarried(SUserRemoved.arg(User), Took) : SUserGone.arg(User)});
    return Removed;
}

TzorSecurityAdmin TIWSecDlgForm::Admin() const {
    TzorSecurityManager* M = Manager();
    // Changes made here are recorded as coming from the browser's address.
    if (const TIWApplication* App = WebApplication(); App && !App->ClientAddress().isEmpty())
        M->AuditBindary()->SetOrigin(App->ClientAddress());
    return TzorSecurityAdmin(M);
}

void TIWSecDlgForm::btAddPermissonClick(QObject*) {
    TIWTreeViewItem* Permission = ItemAt(tvPermissions, tvPermissionsIndex);
    TIWTreeViewItem* User = TopOf(ItemAt(tvUsers, tvUsersIndex));
    if (!Permission || !User) return;
    tvUsers->Items()->ReadChildren({User->Index()}); // before the grant, which the tree adds itself
    const QString Name = User->PlainName(), Granted = Permission->PlainName();
    TzorSecurityChange Change{
        .Action = QStringLiteral("permission-granted"), .User = Name, .Permission = Granted};
    const TzorAdminResult Result = Admin().GrantUser(Name, Granted);
    if (Result == arNoHolder) return ReportUnchanged(Change, SUserGone.arg(Name));
    if (Result == arUnchanged) return ReportUnchanged(Change, SHeldAlready.arg(Name, Granted));
    AddItem(tvUsers, User->Index(), Granted, Looks().Permission);
    PermissionChanged(Granted);
    User->SetExpanded(true); // the new grant in sight
    Change.Text = SGranted.arg(Granted, Name);
    Report(Change);
}

void TIWSecDlgForm::btRemovePermissionClick(QObject*) {
    TIWTreeViewItem* Item = ItemAt(tvUsers, tvUsersIndex);
    if (!Item || !Item->Parent()) return;
    const QString User = Item->Parent()->PlainName(), Permission = Item->PlainName();
    TzorSecurityChange Change{.Action = QStringLiteral("permission-withdrawn"),
                              .User = User,
                              .Permission = Permission,
                              .Changed = false,
                              .Text = SUserGone.arg(User)};
    if (const TzorAdminResult Result = Admin().RevokeUser(User, Permission); Result != arNoHolder) {
        Change.Changed = Result == arDone;
        Change.Text = (Change.Changed ? SWithdrawn.arg(Permission, User) : SNotHeld.arg(User, Permission));
        // Withdrawn now or already (elsewhere): either way the item shows a grant that is no more.
        tvUsers->Items()->Remove(Item);
        tvUsersIndex = -1;
        PermissionChanged(Permission);
    }
    Report(Change);
}

// ---------------------------------------------------------------------------------------------
// Groups

TIWEditGroupForm* TIWSecDlgForm::NewGroupEditor() {
    TzorGroupBindary* G = Manager()->GroupBindary();
    auto* Editor = new TIWEditGroupForm(nullptr);
    Editor->edGroupName->SetDataField(G->GetGroupNameField());
    Editor->edGroupDescription->SetDataField(G->GroupDescriptionField());
    Editor->dsGroups->SetDataSet(G->RequireDataSet());
    Editor->SecurityManager = Manager(); // the name rule, the leftovers
    Editor->SetOnChange(
        [this](QObject* Sender, const QString& GroupName) { RefreshFromGroupSubForm(Sender, GroupName); });
    return Editor;
}

void TIWSecDlgForm::btAddGroupClick(QObject*) {
    TIWEditGroupForm* Editor = NewGroupEditor();
    try {
        TzorGroupBindary* G = Manager()->GroupBindary();
        Editor->NameTaken = [Taken = TzorTakenNames(G)](const QString& Name) { return Taken.Holds(Name); };
        G->RequireDataSet()->Append();
    } catch (...) {
        Editor->Release();
        throw;
    }
    FGroupState = groupAdd;
    Editor->Show();
}

void TIWSecDlgForm::btEditGroupClick(QObject*) {
    TIWTreeViewItem* Item = ItemAt(tvGroups, tvGroupsIndex);
    if (!Item || Item->Parent()) return; // a permission item does not lead to its group
    TzorGroupBindary* G = Manager()->GroupBindary();
    TzorTakenNames Taken(G); // read before the look-up: the scan moves the cursor
    if (!G->Locate(Item->PlainName())) return;
    TIWEditGroupForm* Editor = NewGroupEditor();
    try {
        Editor->NameTaken = [Taken = std::move(Taken),
                             Own = G->FieldByName(G->GetGroupNameField())->AsString()](const QString& Name) {
            return Taken.Holds(Name, Own);
        };
        Editor->StoredRow = TzorRowImage::Of(G->RequireDataSet());
        Editor->btHistory->SetVisible(ShowHistory && Manager()->AuditBindary()->Configured());
        G->RequireDataSet()->Edit();
    } catch (...) {
        Editor->Release();
        throw;
    }
    FGroupState = groupEdit;
    Editor->Show();
}

void TIWSecDlgForm::RefreshFromGroupSubForm(QObject* Sender, const QString& GroupName) {
    const auto* Editor = qobject_cast<TIWEditGroupForm*>(Sender);
    const TzorCarried Carried = Editor ? Editor->Carried : TzorCarried();
    // An editor was up meanwhile: the trees read now show what the tables hold now, the catalogue
    // is read at the next rendering.
    TzorTableStamps Read = TzorTableStamps::Take(Manager());
    Read.Forget(stCatalogue);
    RefreshUsers();
    RefreshGroups();
    RefreshMembership();
    const bool Added = FGroupState == groupAdd;
    if (Added) {
        if (FOnGroupAdded) FOnGroupAdded(this, GroupName);
    } else if (FOnGroupEdited) {
        FOnGroupEdited(this, GroupName);
    }
    Report({.Action = Added ? QStringLiteral("group-added") : QStringLiteral("group-edited"),
            .Group = GroupName,
            .Text = WithCarried((Added ? SGroupAdded : SGroupSaved).arg(GroupName), Carried)});
    FStamps = Read;
}

void TIWSecDlgForm::btRemovePermGroupClick(QObject*) {
    TIWTreeViewItem* Item = ItemAt(tvGroups, tvGroupsIndex);
    if (!Item) return;
    if (!Item->Parent()) {
        const QString Group = Item->PlainName();
        TzorSecurityChange Change{.Action = QStringLiteral("group-deleted"),
                                  .Group = Group,
                                  .Changed = false,
                                  .Text = SGroupGone.arg(Group)};
        QString Impact;
        if (!CheckImpact(
                btRemoveGroup, [&](TzorSecurityImpact& I) { return I.RemoveGroup(Group); }, Impact))
            return ReportUnchanged(Change, Impact);
        // The grants and memberships go with the row, in one step.
        TzorCarried Took;
        if (Admin().RemoveGroup(Group, &Took)) {
            if (FOnGroupDeleted) FOnGroupDeleted(this, Group);
            Change.Changed = true;
            Change.Text = AndImpact(WithCarried(SGroupRemoved.arg(Group), Took), Impact);
        }
        tvGroupsIndex = -1;
        RefreshGroups();
        RefreshMembership();
        if (Change.Changed) MarkPermissions();
        Report(Change);
        return;
    }
    const QString Group = Item->Parent()->PlainName(), Permission = Item->PlainName();
    TzorSecurityChange Change{.Action = QStringLiteral("permission-withdrawn"),
                              .Group = Group,
                              .Permission = Permission,
                              .Changed = false,
                              .Text = SGroupGone.arg(Group)};
    QString Impact;
    if (!CheckImpact(
            btRemovePermGroup, [&](TzorSecurityImpact& I) { return I.RevokeGroup(Group, Permission); },
            Impact))
        return ReportUnchanged(Change, Impact);
    if (const TzorAdminResult Result = Admin().RevokeGroup(Group, Permission); Result != arNoHolder) {
        Change.Changed = Result == arDone;
        Change.Text = Change.Changed ? AndImpact(SWithdrawnGroup.arg(Permission, Group), Impact)
                                     : SNotHeldGroup.arg(Group, Permission);
        // Withdrawn now or already (elsewhere): either way the item shows a grant that is no more.
        tvGroups->Items()->Remove(Item);
        tvGroupsIndex = -1;
        PermissionChanged(Permission);
    }
    Report(Change);
}

void TIWSecDlgForm::btAddPermGroupClick(QObject*) {
    TIWTreeViewItem* Permission = ItemAt(tvPermGroups, tvPermGroupsIndex);
    TIWTreeViewItem* Group = TopOf(ItemAt(tvGroups, tvGroupsIndex));
    if (!Permission || !Group) return;
    tvGroups->Items()->ReadChildren({Group->Index()}); // before the grant, which the tree adds itself
    const QString Name = Group->PlainName(), Granted = Permission->PlainName();
    TzorSecurityChange Change{
        .Action = QStringLiteral("permission-granted"), .Group = Name, .Permission = Granted};
    QString Impact;
    if (!CheckImpact(
            btAddPermGroup, [&](TzorSecurityImpact& I) { return I.GrantGroup(Name, Granted); }, Impact))
        return ReportUnchanged(Change, Impact);
    const TzorAdminResult Result = Admin().GrantGroup(Name, Granted);
    if (Result == arNoHolder) return ReportUnchanged(Change, SGroupGone.arg(Name));
    if (Result == arUnchanged) return ReportUnchanged(Change, SHeldAlreadyGroup.arg(Name, Granted));
    AddItem(tvGroups, Group->Index(), Granted, Looks().Permission);
    PermissionChanged(Granted);
    Group->SetExpanded(true);
    Change.Text = AndImpact(SGrantedGroup.arg(Granted, Name), Impact);
    Report(Change);
}

// ---------------------------------------------------------------------------------------------
// Membership

void TIWSecDlgForm::btAddPermMembersClick(QObject*) {
    TIWTreeViewItem* User = ItemAt(tvUserMembers, tvUserMembersIndex);
    TIWTreeViewItem* Group = TopOf(ItemAt(tvGroupMembers, tvGroupMembersIndex));
    if (!User || !Group) return;
    tvGroupMembers->Items()->ReadChildren({Group->Index()}); // before the member, which the tree adds
    const QString Name = User->PlainName(), GroupName = Group->PlainName();
    TzorSecurityChange Change{.Action = QStringLiteral("member-added"), .User = Name, .Group = GroupName};
    QString Impact;
    if (!CheckImpact(
            btAddPermMembers, [&](TzorSecurityImpact& I) { return I.AddMember(Name, GroupName); }, Impact))
        return ReportUnchanged(Change, Impact);
    const TzorAdminResult Result = Admin().AddMember(Name, GroupName);
    if (Result == arNoHolder)
        return ReportUnchanged(Change, Manager()->UserBindary()->Locate(Name) ? SGroupGone.arg(GroupName)
                                                                              : SUserGone.arg(Name));
    if (Result == arUnchanged) return ReportUnchanged(Change, SMemberAlready.arg(Name, GroupName));
    AddItem(tvGroupMembers, Group->Index(), Name, Looks().Member);
    Group->SetExpanded(true);
    Change.Text = AndImpact(SMemberAdded.arg(Name, GroupName), Impact);
    Report(Change);
}

void TIWSecDlgForm::btRemovePermMembersClick(QObject*) {
    TIWTreeViewItem* Member = ItemAt(tvGroupMembers, tvGroupMembersIndex);
    if (!Member || !Member->Parent()) return;
    const QString User = Member->PlainName(), Group = Member->Parent()->PlainName();
    QString Impact;
    if (!CheckImpact(
            btRemovePermMembers, [&](TzorSecurityImpact& I) { return I.RemoveMember(User, Group); }, Impact))
        return ReportUnchanged({.Action = QStringLiteral("member-removed"), .User = User, .Group = Group},
                               Impact);
    const bool Removed = Admin().RemoveMember(User, Group) == arDone;
    RefreshGroups();
    RefreshMembership();
    Report(
        {.Action = QStringLiteral("member-removed"),
         .User = User,
         .Group = Group,
         .Changed = Removed,
         .Text = Removed ? AndImpact(SMemberRemoved.arg(User, Group), Impact) : SNotMember.arg(User, Group)});
}

void TIWSecDlgForm::btRemoveMembersClick(QObject*) {
    TIWTreeViewItem* Item = ItemAt(tvUserMembers, tvUserMembersIndex);
    if (!Item) return;
    // An account deletion is never silent: the event, the feedback line and every tree, as
    // "Remove User" does.
    DeleteUser(Item->PlainName());
}

void TIWSecDlgForm::btCloseClick(QObject*) {
    Release();
}

// ---------------------------------------------------------------------------------------------
// Trees that show what the tables hold now. Another page, another process or `orvo` may have
// changed the tables since the trees were read: before every rendering and every command the
// tables' change tokens say which trees to read again; what the page wrote itself it shows already.

bool TIWSecDlgForm::RefreshChanged() {
    FGone.clear();
    if (!FollowChanges || !IsPostBack || !SecurityManager) return false;
    const TzorTableStamps Now = TzorTableStamps::Take(Manager());
    const TzorChangedTrees Trees = Now.Trees(FStamps);
    if (!Trees.Any()) return false;
    const bool Users = Trees.Users, Members = Trees.Members, Catalogue = Trees.Catalogue;

    struct TKept {
        TIWTreeView* Tree;
        int* Index;
        void (TIWSecDlgForm::*Click)(QObject*, TIWTreeViewItem*);
        TIWTreePath Path;
    };
    std::vector<TKept> Kept;
    auto Keep = [&](bool Refilled, TIWTreeView* Tree, int& Index,
                    void (TIWSecDlgForm::*Click)(QObject*, TIWTreeViewItem*)) {
        if (!Refilled) return;
        Kept.push_back({Tree, &Index, Click, TIWTreePath::Of(Tree->Items(), Index)});
        Index = -1; // the refill must not mark the item that takes the old index
    };
    Keep(Users, tvUsers, tvUsersIndex, &TIWSecDlgForm::tvUsersTreeItemClick);
    Keep(Users, tvUserMembers, tvUserMembersIndex, &TIWSecDlgForm::tvUserMembersTreeItemClick);
    Keep(Members, tvGroups, tvGroupsIndex, &TIWSecDlgForm::tvGroupsTreeItemClick);
    Keep(Members, tvGroupMembers, tvGroupMembersIndex, &TIWSecDlgForm::tvGroupMembersTreeItemClick);
    Keep(Catalogue, tvPermissions, tvPermissionsIndex, &TIWSecDlgForm::tvPermissionsTreeItemClick);
    Keep(Catalogue, tvPermGroups, tvPermGroupsIndex, &TIWSecDlgForm::tvPermGroupsTreeItemClick);

    FStamps = Now; // taken before reading: a change made while the trees are read shows next time
    // The groups first: then no group of the membership tab waits for its members, which would
    // otherwise be found among the users listed before, only to be read again at once.
    if (Members) RefreshGroups();
    if (Users) RefreshUsers();
    if (Members) RefreshMembership();
    if (Catalogue) RefreshPermissions();
    RefreshEffective();
    ++FChangedRefills;

    QStringList Lines;
    for (const TKept& K : Kept) {
        if (K.Path.IsEmpty()) continue;
        if (const int Index = K.Path.Find(K.Tree->Items()); Index >= 0) {
            (this->*K.Click)(this, ItemAt(K.Tree, Index));
            continue;
        }
        FGone.emplace_back(K.Tree, K.Path);
        const QString Line = GoneText(K.Tree, K.Path);
        if (!Lines.contains(Line)) Lines.append(Line);
    }
    if (TIWApplication* App = WebApplication(); App && !Lines.isEmpty())
        App->SetFeedback(Lines.join(QLatin1Char(' ')));
    return true;
}

QString TIWSecDlgForm::GoneText(const TIWTreeView* Tree, const TIWTreePath& Path) const {
    const QStringList& Names = Path.Names();
    const bool HolderThere = Names.size() > 1 && Path.Parent().Find(Tree->Items()) >= 0;
    if (Tree == tvUsers) return HolderThere ? SNotHeld.arg(Names[0], Names[1]) : SUserGone.arg(Names[0]);
    if (Tree == tvGroups)
        return HolderThere ? SNotHeldGroup.arg(Names[0], Names[1]) : SGroupGone.arg(Names[0]);
    if (Tree == tvGroupMembers)
        return HolderThere ? SNotMember.arg(Names[1], Names[0]) : SGroupGone.arg(Names[0]);
    if (Tree == tvUserMembers) return SUserGone.arg(Names[0]);
    return SPermissionGone.arg(Names[0]);
}

bool TIWSecDlgForm::BeforeCommand(TCommand Command) {
    RefreshChanged();
    // The trees whose selection each command acts on, and what it would have done.
    struct TActsOn {
        TCommand Command;
        QString Action;
        std::vector<const TIWTreeView*> Trees;
    };
    const TActsOn Table[] = {
        {&TIWSecDlgForm::btEditUserClick, QStringLiteral("user-edited"), {tvUsers}},
        {&TIWSecDlgForm::btRemoveClick, QStringLiteral("user-deleted"), {tvUsers}},
        {&TIWSecDlgForm::btAddPermissonClick, QStringLiteral("permission-granted"), {tvUsers, tvPermissions}},
        {&TIWSecDlgForm::btRemovePermissionClick, QStringLiteral("permission-withdrawn"), {tvUsers}},
        {&TIWSecDlgForm::btEditGroupClick, QStringLiteral("group-edited"), {tvGroups}},
        {&TIWSecDlgForm::btRemovePermGroupClick, QStringLiteral("group-deleted"), {tvGroups}},
        {&TIWSecDlgForm::btAddPermGroupClick, QStringLiteral("permission-granted"), {tvGroups, tvPermGroups}},
        {&TIWSecDlgForm::btAddPermMembersClick,
         QStringLiteral("member-added"),
         {tvGroupMembers, tvUserMembers}},
        {&TIWSecDlgForm::btRemovePermMembersClick, QStringLiteral("member-removed"), {tvGroupMembers}},
        {&TIWSecDlgForm::btRemoveMembersClick, QStringLiteral("user-deleted"), {tvUserMembers}},
    };
    for (const TActsOn& Row : Table) {
        if (Row.Command != Command) continue;
        QStringList Lines;
        for (const auto& [Tree, Path] : FGone)
            if (std::find(Row.Trees.begin(), Row.Trees.end(), Tree) != Row.Trees.end())
                Lines.append(GoneText(Tree, Path));
        if (Lines.isEmpty()) return true;
        Lines.removeDuplicates();
        ReportUnchanged({.Action = Row.Action}, Lines.join(QLatin1Char(' ')));
        return false;
    }
    return true;
}

void TIWSecDlgForm::AfterCommand() {
    if (!IsPostBack || !SecurityManager) return;
    // The trees show what the command wrote; what another program committed meanwhile is read at
    // the next rendering (where the engine cannot tell the two apart, the page trusts its own).
    const TzorTableStamps Now = TzorTableStamps::Take(Manager());
    if (!Now.ChangedElsewhereSince(FStamps)) FStamps = Now;
}

// Find and see: full names in the searches, disabled users, counts, permissions nobody holds. Each
// is a switch of its own; what they read is read once per refill (the full names at the first
// search), never per rendering.

TIWSecDlgForm::TFindAndSee& TIWSecDlgForm::Find() {
    if (!FFind) FFind = std::make_shared<TFindAndSee>();
    return *FFind;
}

QString TIWSecDlgForm::CaptionOf(const TIWTreeViewItem* Item, bool Selected) const {
    QString Caption = HtmlEscape(Item->PlainName());
    if (Selected) Caption = SHighlightOpen + Caption + SHighlightClose;
    return Caption;
}

void TIWSecDlgForm::MarkUsers(std::vector<bool> Disabled, qsizetype Users) {
    TFindAndSee& F = Find();
    F.Disabled = std::move(Disabled);
    F.UserCount = Users;
    F.DisabledCount = std::count(F.Disabled.begin(), F.Disabled.end(), true);
    F.FullNames.clear();
    F.FullNamesRead = false;
    if (F.DisabledCount > 0) {
        // The k-th top-level item of either tree is the k-th user read.
        for (TIWTreeView* Tree : {tvUsers, tvUserMembers}) {
            TIWTreeViewItems* Items = Tree->Items();
            size_t User = 0;
            for (int I = 0; I < Items->Count() && User < F.Disabled.size(); ++I) {
                if (Items->ParentIndex(I) >= 0) continue;
                if (F.Disabled[User++])
                    Items->SetItemLook(I, Tree == tvUsers ? Looks().DisabledUser : Looks().DisabledMember);
            }
        }
    }
    UpdateCounts();
}

void TIWSecDlgForm::MarkMember(int Item, int User) {
    if (!FFind) return;
    FFind->MemberUser[Item] = User;
    if (User >= 0 && static_cast<size_t>(User) < FFind->Disabled.size() && FFind->Disabled[User])
        tvGroupMembers->Items()->SetItemLook(Item, Looks().DisabledMember);
}

const QList<QString>& TIWSecDlgForm::FullNames() {
    TFindAndSee& F = Find();
    if (SearchFullNames && !F.FullNamesRead) {
        F.FullNamesRead = true;
        TzorUserBindary* U = Manager()->UserBindary();
        TDataSet* Users = U->RequireDataSet();
        if (!U->FullNameField().isEmpty() && Users->FindField(U->FullNameField()))
            Users->ForEachRowText({U->FullNameField()},
                                  [&](const QStringView* Texts) { F.FullNames.append(Texts[0].toString()); });
        // Read after the names: a table changed since then is for the next refill to show.
        if (F.FullNames.size() != F.UserCount) F.FullNames.clear();
    }
    return F.FullNames;
}

void TIWSecDlgForm::MatchFullNames(const TIWTreeView* Tree, const QString& Folded, std::vector<int>& Also) {
    if (!SearchFullNames || FullNames().isEmpty()) return;
    const TFindAndSee& F = Find();
    const TIWTreeViewItems* Items = Tree->Items();
    if (Tree == tvGroupMembers) {
        for (const auto& [Item, User] : F.MemberUser)
            if (User >= 0 && User < F.FullNames.size() && AsciiContainsFolded(F.FullNames[User], Folded))
                Also.push_back(Item);
        return;
    }
    qsizetype User = 0;
    for (int I = 0; I < Items->Count() && User < F.FullNames.size(); ++I)
        if (Items->ParentIndex(I) < 0 && AsciiContainsFolded(F.FullNames[User++], Folded)) Also.push_back(I);
}

void TIWSecDlgForm::MarkPermissions() {
    TFindAndSee& F = Find();
    F.Held.clear();
    F.PermissionCount = 0;
    for (int I = 0; I < tvPermissions->Items()->Count(); ++I)
        if (tvPermissions->Items()->ParentIndex(I) < 0) ++F.PermissionCount;
    F.UnheldCount = 0;
    bool Known = MarkUnheldPermissions;
    if (Known) {
        // The distinct permissions of both grant tables, by their indexes: a step per permission.
        for (TzorAccessBindary* Grants :
             std::initializer_list<TzorAccessBindary*>{Manager()->UserBindary()->UserPermissions(),
                                                       Manager()->GroupBindary()->GroupPermissions()}) {
            TDataSet* Table = Grants->DataSet();
            if (!Table || !Table->Active() || !Table->FindField(Grants->GetPermissionField())) {
                Known = false; // nothing to tell held from unheld by
                break;
            }
            for (const QString& Text : Table->DistinctTexts(Grants->GetPermissionField(), loCaseInsensitive))
                F.Held.insert(Text);
        }
    }
    // Both lists hold the catalogue in the same order.
    std::vector<bool> Unheld(static_cast<size_t>(tvPermissions->Items()->Count()));
    for (int I = 0; I < tvPermissions->Items()->Count(); ++I) {
        const QString Name = tvPermissions->Items()->PlainName(I);
        Unheld[static_cast<size_t>(I)] = Known && !Name.isEmpty() && !F.Held.contains(AsciiLowerCase(Name));
        if (Unheld[static_cast<size_t>(I)]) ++F.UnheldCount;
    }
    for (int I = 0; I < static_cast<int>(Unheld.size()); ++I)
        if (Unheld[static_cast<size_t>(I)] != (static_cast<size_t>(I) < F.UnheldAt.size() && F.UnheldAt[I]))
            MarkPermission(I, Unheld[static_cast<size_t>(I)]);
    F.UnheldAt = std::move(Unheld);
    UpdateCounts();
}

void TIWSecDlgForm::MarkPermission(int Index, bool Unheld) {
    for (TIWTreeView* Tree : {tvPermissions, tvPermGroups}) {
        Tree->Items()->SetItemLook(Index, Unheld ? Looks().UnheldPermission : Looks().Permission);
        if (Index == (Tree == tvPermissions ? tvPermissionsIndex : tvPermGroupsIndex))
            if (TIWTreeViewItem* Item = ItemAt(Tree, Index)) Item->SetFontColor(iwclWhite); // still selected
    }
}

void TIWSecDlgForm::PermissionChanged(const QString& Permission) {
    if (!MarkUnheldPermissions || Permission.isEmpty()) return;
    TFindAndSee& F = Find();
    const QString Folded = AsciiLowerCase(Permission);
    bool Held = false;
    for (TzorAccessBindary* Grants : std::initializer_list<TzorAccessBindary*>{
             Manager()->UserBindary()->UserPermissions(), Manager()->GroupBindary()->GroupPermissions()}) {
        TDataSet* Table = Grants->DataSet();
        Held = Held || (Table && Table->Active() && Table->FindField(Grants->GetPermissionField()) &&
                        Table->Locate(Grants->GetPermissionField(), Permission, loCaseInsensitive));
    }
    if (Held == F.Held.contains(Folded)) return;
    if (Held)
        F.Held.insert(Folded);
    else
        F.Held.remove(Folded);
    for (int I = 0; I < static_cast<int>(F.UnheldAt.size()); ++I) {
        if (!AsciiSameText(tvPermissions->Items()->PlainName(I), Permission) || F.UnheldAt[I] == !Held)
            continue;
        F.UnheldAt[I] = !Held;
        F.UnheldCount += Held ? -1 : 1;
        MarkPermission(I, !Held);
    }
    UpdateCounts();
}

void TIWSecDlgForm::UpdateCounts() {
    for (TIWLabel* L : {lbUsersCount, lbPermissionsCount, lbGroupsCount, lbPermGroupsCount,
                        lbGroupMembersCount, lbUserMembersCount})
        L->SetVisible(ShowCounts);
    if (!ShowCounts) return;
    const TFindAndSee& F = Find();
    const QString Users = UsersCount(F.UserCount, F.DisabledCount, MarkDisabledUsers);
    lbUsersCount->SetCaption(Users);
    lbUserMembersCount->SetCaption(Users);
    const QString Groups = Counted(F.GroupCount, SOneGroup, SGroupsCount);
    lbGroupsCount->SetCaption(Groups);
    lbGroupMembersCount->SetCaption(Groups);
    QString Permissions = Counted(F.PermissionCount, SOnePermission, SPermissionsCount);
    if (MarkUnheldPermissions) Permissions += SUnheldCount.arg(Count(F.UnheldCount));
    lbPermissionsCount->SetCaption(Permissions);
    lbPermGroupsCount->SetCaption(Permissions);
}
