#include "uIWEffectiveTab.h"

#include "IWPageKit.h"

#include "uEffectivePermissions.h"

#include "db/DataSet.h"
#include "iw/IWHtml.h"
#include "rtl/AsciiCase.h"

#include <utility>
#include <vector>

using namespace IWPageKit;

namespace {

const auto SEffective = QStringLiteral("Effective");
const auto SUsers = QStringLiteral("Users");
const auto SPermissions = QStringLiteral("Permissions");
const auto SPickHint = QStringLiteral("Pick a user or a permission.");
const auto SPermissionsOf = QStringLiteral("Permissions of %1");
const auto SHoldersOf = QStringLiteral("Holders of %1");
const auto SHoldsNothing = QStringLiteral("%1 holds no permission.");
const auto SHeldByNobody = QStringLiteral("No user holds %1.");
const auto SDisabled = QStringLiteral(" (disabled)");
const auto SSourceDash = QStringLiteral(" \u2014 ");

// Page geometry, as the other tabs: trees 200 high from y 26, labels above them.
constexpr int LabelY = 6, TreeY = 26, TreeHeight = 200;
constexpr int UsersX = 10, PickerWidth = 200, PermissionsX = 218, AnswerX = 426, AnswerWidth = 245;

TIWTreeItemLook LookOf(const QString& Image, bool Disabled = false) {
    TIWTreeItemLook Look;
    for (QString& I : Look.Images)
        I = Image;
    if (Disabled) Look.FontColor = MarkedColor;
    return Look;
}

// Whether an enabled cell, read as text, lets a login in (a Boolean column true, any other 1).
bool EnabledText(QStringView Text, TFieldType Type) {
    if (Type == ftBoolean) return Text == u"True";
    bool Ok = false;
    return Text.trimmed().toLongLong(&Ok) == 1 && Ok;
}

// "name — direct, via Staff", the name escaped, " (disabled)" after a disabled user's name.
QString Caption(const QString& Name, bool Disabled, const QString& Sources) {
    QString Text = HtmlEscape(Name);
    if (Disabled) Text += SDisabled;
    if (!Sources.isEmpty()) Text += SSourceDash + HtmlEscape(Sources);
    return Text;
}

} // namespace

TIWEffectiveTab::TIWEffectiveTab(TIWAppForm* Form, TIWTabControl* Tabs)
    : QObject(Form)
    , FTabs(Tabs) {
    setObjectName(QStringLiteral("EffectiveTab"));
    IWTabControl1Page3 = Make<TIWTabPage>(Form, "IWTabControl1Page3", Tabs, 0, 0);
    IWTabControl1Page3->SetTitle(SEffective);
    IWTabControl1Page3->SetColor(iwclWhite);
    TIWTabPage* P = IWTabControl1Page3;
    auto MakeTree = [&](const char* Name, int Left, int Width) {
        auto* Tree = Make<TIWTreeView>(Form, Name, P, Left, TreeY, Width, TreeHeight);
        Tree->SetItemImageSize(16);
        Tree->SetLoadOnDemand(true);
        return Tree;
    };
    lbEffectiveUsers = MakeLabel(Form, "lbEffectiveUsers", P, UsersX, LabelY, SUsers);
    tvEffectiveUsers = MakeTree("tvEffectiveUsers", UsersX, PickerWidth);
    lbEffectiveUsersCount =
        MakeLabel(Form, "lbEffectiveUsersCount", P, UsersX, TreeY + TreeHeight + 4, QString(), PickerWidth);
    lbEffectivePermissions = MakeLabel(Form, "lbEffectivePermissions", P, PermissionsX, LabelY, SPermissions);
    tvEffectivePermissions = MakeTree("tvEffectivePermissions", PermissionsX, PickerWidth);
    lbEffective = MakeLabel(Form, "lbEffective", P, AnswerX, LabelY, SPickHint, AnswerWidth);
    tvEffective = MakeTree("tvEffective", AnswerX, AnswerWidth);
    lbEffectiveUsers->SetFocusControl(tvEffectiveUsers);
    lbEffectivePermissions->SetFocusControl(tvEffectivePermissions);
    lbEffective->SetFocusControl(tvEffective);
    tvEffectiveUsers->SetOnTreeItemClick(
        [this](QObject* Sender, TIWTreeViewItem* Item) { tvEffectiveUsersTreeItemClick(Sender, Item); });
    tvEffectivePermissions->SetOnTreeItemClick([this](QObject* Sender, TIWTreeViewItem* Item) {
        tvEffectivePermissionsTreeItemClick(Sender, Item);
    });
    tvEffectiveUsers->Items()->SetSearchReader(
        [this](const QString& Folded, std::vector<int>& Also) { MatchFullNames(Folded, Also); });
}

void TIWEffectiveTab::SetMarks(const TMarks& Value) {
    if (Value.SearchFullNames != FMarks.SearchFullNames ||
        Value.MarkDisabledUsers != FMarks.MarkDisabledUsers)
        FListsRead = false;
    FMarks = Value;
    lbEffectiveUsersCount->SetVisible(Value.ShowCounts);
}

bool TIWEffectiveTab::Shown() const {
    return IWTabControl1Page3->Visible() && FTabs->ShownPage() == IWTabControl1Page3;
}

void TIWEffectiveTab::RefreshEffective() {
    FListsRead = false;
    FAnswerRead = false;
    if (Shown()) Render();
}

void TIWEffectiveTab::Render() {
    if (!Shown() || !FManager) return;
    if (!FListsRead) FillLists();
    if (!FAnswerRead) FillAnswer();
}

void TIWEffectiveTab::tvEffectiveUsersTreeItemClick(QObject*, TIWTreeViewItem* ATreeViewItem) {
    if (ATreeViewItem) PickUser(ATreeViewItem->PlainName());
}

void TIWEffectiveTab::tvEffectivePermissionsTreeItemClick(QObject*, TIWTreeViewItem* ATreeViewItem) {
    if (ATreeViewItem) PickPermission(ATreeViewItem->PlainName());
}

void TIWEffectiveTab::PickUser(const QString& UserName) {
    FPick = pkUser;
    FPicked = UserName;
    FAnswerRead = false;
    Render();
}

void TIWEffectiveTab::PickPermission(const QString& Permission) {
    FPick = pkPermission;
    FPicked = Permission;
    FAnswerRead = false;
    Render();
}

// The user names (disabled users marked as in the page's trees) and the catalogue, as scans of the
// two tables give them.
void TIWEffectiveTab::FillLists() {
    FListsRead = true;
    TIWTreeViewItems* Users = tvEffectiveUsers->Items();
    TIWTreeViewItems* Catalogue = tvEffectivePermissions->Items();
    Users->Clear();
    Catalogue->Clear();
    FFullNames.clear();
    FFullNamesRead = false;
    TzorUserBindary* U = FManager->UserBindary();
    TDataSet* UserTable = U->RequireDataSet();
    const TField* Enabled = FMarks.MarkDisabledUsers && !U->EnabledField().isEmpty()
                                ? UserTable->FindField(U->EnabledField())
                                : nullptr;
    const TIWTreeItemLook User = LookOf(SUserImage), Disabled = Marked(User, SDisabledNote);
    qsizetype DisabledCount = 0;
    if (Enabled) {
        const TFieldType Type = Enabled->DataType();
        UserTable->ForEachRowText(
            {U->GetUserNameField(), Enabled->FieldName()}, [&](const QStringView* Texts) {
                const bool IsEnabled = EnabledText(Texts[1], Type);
                DisabledCount += IsEnabled ? 0 : 1;
                Users->AppendNamed(-1, Texts[0].toString(), IsEnabled ? User : Disabled, true);
            });
    } else {
        UserTable->ForEachRowText({U->GetUserNameField()}, [&](const QStringView* Texts) {
            Users->AppendNamed(-1, Texts[0].toString(), User, true);
        });
    }
    FUserCount = Users->Count();
    lbEffectiveUsersCount->SetCaption(UsersCount(FUserCount, DisabledCount, FMarks.MarkDisabledUsers));
    TzorPermissionBindary* P = FManager->PermissionBindary();
    const TIWTreeItemLook Permission = LookOf(SPermissionImage);
    P->RequireDataSet()->ForEachRowText({P->GetPermissionField()}, [&](const QStringView* Texts) {
        Catalogue->AppendNamed(-1, Texts[0].toString(), Permission);
    });
    Users->Squeeze();
    Catalogue->Squeeze();
}

// A search's matches by full name, the full names read at the first search after a fill.
void TIWEffectiveTab::MatchFullNames(const QString& Folded, std::vector<int>& Also) {
    if (!FMarks.SearchFullNames || !FManager) return;
    if (!FFullNamesRead) {
        FFullNamesRead = true;
        TzorUserBindary* U = FManager->UserBindary();
        TDataSet* Users = U->RequireDataSet();
        if (!U->FullNameField().isEmpty() && Users->FindField(U->FullNameField()))
            Users->ForEachRowText({U->FullNameField()},
                                  [&](const QStringView* Texts) { FFullNames.append(Texts[0].toString()); });
        // Read after the names: a table changed since then is for the next fill to show.
        if (FFullNames.size() != FUserCount) FFullNames.clear();
    }
    for (int I = 0; I < FFullNames.size(); ++I)
        if (AsciiContainsFolded(FFullNames[I], Folded)) Also.push_back(I);
}

void TIWEffectiveTab::FillAnswer() {
    FAnswerRead = true;
    TIWTreeViewItems* Answer = tvEffective->Items();
    Answer->Clear();
    tvEffective->SetScrollTop(0);
    const TzorEffectivePermissions Effective(FManager);
    if (FPick == pkUser) {
        const TzorEffectiveUser User = Effective.OfUser(FPicked);
        const TIWTreeItemLook Look = LookOf(SPermissionImage);
        for (const TzorEffectivePermission& P : User.Permissions)
            Answer->Append(-1, P.Permission, Caption(P.Permission, false, P.Sources.Text()), Look);
        const QString Name = User.Exists && !User.Enabled ? FPicked + SDisabled : FPicked;
        lbEffective->SetCaption(User.Permissions.isEmpty() ? SHoldsNothing.arg(Name)
                                                           : SPermissionsOf.arg(Name));
    } else if (FPick == pkPermission) {
        const QList<TzorPermissionHolder> Holders = Effective.HoldersOf(FPicked);
        const TIWTreeItemLook User = LookOf(SUserImage), Disabled = LookOf(SUserImage, true);
        // Tens of thousands of holders share a few sources: each text is made and escaped once.
        std::vector<std::pair<const TzorPermissionSources*, QString>> Texts;
        auto SourcesText = [&](const TzorPermissionSources& S) -> const QString& {
            for (const auto& [Known, Text] : Texts)
                if (Known->Direct == S.Direct && Known->Groups == S.Groups) return Text;
            if (Texts.size() == 16) Texts.erase(Texts.begin());
            Texts.emplace_back(&S, SSourceDash + HtmlEscape(S.Text()));
            return Texts.back().second;
        };
        for (const TzorPermissionHolder& H : Holders) {
            QString Text = HtmlEscape(H.UserName);
            if (!H.Enabled) Text += SDisabled;
            if (H.Sources.Direct || !H.Sources.Groups.isEmpty()) Text += SourcesText(H.Sources);
            Answer->Append(-1, H.UserName, Text, H.Enabled ? User : Disabled);
        }
        lbEffective->SetCaption(Holders.isEmpty() ? SHeldByNobody.arg(FPicked) : SHoldersOf.arg(FPicked));
    } else {
        lbEffective->SetCaption(SPickHint);
    }
    Answer->Squeeze();
}
