#include "uSecDlgForm.h"

#include "uEffectiveTab.h"

#include "uEditGroupForm.h"
#include "uEditUserForm.h"
#include "uHistoryForm.h"
#include "uSecAdmin.h"
#include "uSecDlgMarks.h"
#include "uSecImpact.h"

#include "db/SqlConnection.h"
#include "rtl/AsciiCase.h"
#include "rtl/Exception.h"
#include "vcl/TreeViewState.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QHash>
#include <QShowEvent>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>
#include <unordered_map>
#include <vector>

TfrmPermissionsDlg* frmPermissionsDlg = nullptr;

namespace {

const auto SDatabaseBusy =
    QStringLiteral("The security database is busy; nothing was changed. Try again in a moment.");

// A command that met a lock held elsewhere changed nothing (its transaction rolled back): one message
// says so, the log has what the database said, and the dialog stays as it was.
template <class F> void ReportBusy(F&& Command) {
    try {
        Command();
    } catch (const EDatabaseError& E) {
        if (SqlFailureOf(E) != TSqlFailure::sfBusy) throw;
        qWarning("security settings: %s", qUtf8Printable(E.Message()));
        MessageDlg(SDatabaseBusy, mtError, mbOK);
    }
}

const auto SCaption = QStringLiteral("Edit Permissions");
const auto SUsers = QStringLiteral("Users");
const auto SGroups = QStringLiteral("Groups");
const auto SMembership = QStringLiteral("Membership");
const auto SUsersLabel = QStringLiteral("&Users:");
const auto SPermissionsLabel = QStringLiteral("&Permissions:");
const auto SGroupsLabel = QStringLiteral("&Groups:");
const auto SGroupPermissionsLabel = QStringLiteral("P&ermissions:");
const auto SMembershipGroupsLabel = QStringLiteral("G&roups:");
const auto SMembershipUsersLabel = QStringLiteral("U&sers:");
const auto SAddPermissionHint = QStringLiteral("Add permission (Ctrl+A)");
const auto SRemovePermissionHint = QStringLiteral("Remove Permission (Ctrl+R)");
const auto SAddUserHint = QStringLiteral("Add user (Ctrl+A)");
const auto SRemoveUserHint = QStringLiteral("Remove User (Ctrl+R)");
const auto SAddUserButton = QStringLiteral("&Add User");
const auto SEditUserButton = QStringLiteral("&Edit User");
const auto SRemoveUserButton = QStringLiteral("&Remove User");
const auto SAddGroupButton = QStringLiteral("Add Group...");
const auto SEditGroupButton = QStringLiteral("Edit Group...");
const auto SRemove = QStringLiteral("Remove");
const auto SClose = QStringLiteral("Close");
const auto SAddUserItem = QStringLiteral("Add User...");
const auto SEditUserItem = QStringLiteral("Edit User...");
const auto SAddGroupItem = QStringLiteral("Add Group...");
const auto SEditGroupItem = QStringLiteral("Edit Group...");
const auto SCopyPermissions = QStringLiteral("&Copy Permissions");
const auto SPastePermissions = QStringLiteral("&Paste Permissions");
const auto SConfirmDelete = QStringLiteral("Are you sure you want to delete %1?");
const auto SConfirmRemoveMember = QStringLiteral("Are you sure you want to remove %1 from %2?");
// Below the question, on a line of its own: who goes, and what goes with it.
const auto SGoesWith = QStringLiteral("%1, with %2");
const auto SGoAhead = QStringLiteral("Go ahead?");
const auto SUserSaved = QStringLiteral("Saved the user %1.");
const auto SGroupSaved = QStringLiteral("Saved the group %1.");
const auto SNoSecurityManager = QStringLiteral("The security settings dialog has no SecurityManager");

constexpr int ClientWidth = 412;
constexpr int ClientHeight = 258;
constexpr int LeftPanelWidth = 145;
constexpr int SplitterWidth = 5;
constexpr int SpeedPanelWidth = 27;
constexpr int SpeedButtonSize = 25;
constexpr int RightPanelWidth = 84;
constexpr int PanelBorder = 3;
constexpr int TreeIndent = 19;
constexpr int SystemLineHeight = 13;
constexpr int SystemLetterWidth = 6;

// Values per look-up when a whole tree's rows are matched at once: few statements, and well below
// the engines' limits of bound parameters (32,766 on SQLite, 65,535 on PostgreSQL).
constexpr int MatchChunk = 200;

template <class T> T* Make(QWidget* Parent, const char* Name) {
    T* Object = new T(Parent);
    Object->setObjectName(QLatin1String(Name));
    return Object;
}

QString Caption(const TTreeNode* Node) {
    return Node->text(0);
}

// A look-up key for a text: an empty one stays a text, never a null.
QVariant TextKey(const QString& Text) {
    return Text.isEmpty() ? QVariant(QStringLiteral("")) : QVariant(Text);
}

// The texts of NameField of every row, in table order, as a scan reads them; the column is looked
// up only when there is a row, as the scan does.
QStringList NamesOf(TDataSet* DS, const QString& NameField) {
    QStringList Names;
    if (DS->FindField(NameField)) {
        DS->ForEachRowText({NameField}, [&](const QStringView* Texts) { Names.append(Texts[0].toString()); });
        return Names;
    }
    DS->First();
    if (!DS->Eof()) {
        TField* Name = DS->FieldByName(NameField);
        for (; !DS->Eof(); DS->Next())
            Names.append(Name->AsString());
    }
    return Names;
}

// For each of Names: the ValueField values of the rows of DS whose KeyField reads exactly as that
// name (same characters, same letter case), in table order. This is what scanning the whole table
// once per name gives, answered by the data layer's indexed matching: the matched rows are a
// superset (a column's collation may fold case), so each row is kept only when it reads exactly as
// a name of the same chunk, which also keeps every name's rows in table order.
QHash<QString, QStringList> RowsByName(TDataSet* DS, const QString& KeyField, const QString& ValueField,
                                       const QStringList& Names) {
    QHash<QString, QStringList> Result;
    if (Names.isEmpty()) return Result;
    DS->First(); // raises on a closed dataset, as the scan would
    if (DS->Eof()) return Result;
    TField* Key = DS->FieldByName(KeyField);
    TField* Value = DS->FieldByName(ValueField);

    // Each distinct name's slot; its rows are kept from the look-up of its own chunk only.
    QStringList Distinct;
    QHash<QString, int> Slot;
    for (const QString& Name : Names)
        if (!Slot.contains(Name)) {
            Slot.insert(Name, int(Distinct.size()));
            Distinct.append(Name);
        }
    std::vector<QStringList> Lists(Distinct.size());
    if (Key->DataType() != ftString) {
        // Values of other types convert on matching; only the plain scan reads them exactly.
        for (DS->First(); !DS->Eof(); DS->Next())
            if (const int I = Slot.value(Key->AsString(), -1); I >= 0) Lists[I].append(Value->AsString());
    } else {
        for (int From = 0; From < Distinct.size(); From += MatchChunk) {
            const int To = std::min(int(Distinct.size()), From + MatchChunk);
            QVariantList Keys;
            for (int I = From; I < To; ++I) {
                Keys.append(TextKey(Distinct[I]));
                if (Distinct[I].isEmpty()) Keys.append(QVariant()); // a null cell reads as "" too
            }
            DS->ForEachMatchAny(KeyField, Keys, {}, [&] {
                if (const int I = Slot.value(Key->AsString(), -1); I >= From && I < To)
                    Lists[I].append(Value->AsString());
            });
        }
    }
    Result.reserve(Distinct.size());
    for (int I = 0; I < Distinct.size(); ++I)
        if (!Lists[I].isEmpty()) Result.insert(Distinct[I], std::move(Lists[I]));
    return Result;
}

// True when the grants of a holder can be read when its node is first needed, with the rows and the
// errors that reading them now would give: an open table with both columns, the holder a text.
bool ReadableLater(TzorAccessBindary* Grants, const QString& HolderField) {
    TDataSet* DS = Grants->DataSet();
    if (!DS || !DS->Active()) return false;
    const TField* Holder = DS->FindField(HolderField);
    return Holder && Holder->DataType() == ftString && DS->FindField(Grants->GetPermissionField());
}

// A panel of the system's layout: a plain container with a border of Border pixels.
QWidget* Panel(QWidget* Parent, const char* Name, int Border) {
    auto* P = Make<QWidget>(Parent, Name);
    auto* Layout = new QVBoxLayout(P);
    Layout->setContentsMargins(Border, Border, Border, Border);
    Layout->setSpacing(2);
    return P;
}

} // namespace

// The users list as RefreshMembership read it, and where each folded name stands in it.
struct TfrmPermissionsDlg::TListedUsers {
    QStringList Names;
    // Per folded name its first position; per position the next one with the same folded name.
    std::unordered_map<QString, int, TAsciiFoldedHash, TAsciiFoldedEqual> First;
    std::vector<int> Next;
    std::vector<bool> Disabled; ///< per position, whether the user is shown disabled

    explicit TListedUsers(QStringList Names_)
        : Names(std::move(Names_)) {}
    // Made when the first group is filled: until then the list costs one copy of its names.
    void Index() {
        if (!Next.empty() || Names.isEmpty()) return;
        Next.assign(Names.size(), -1);
        First.reserve(Names.size());
        for (int I = int(Names.size()) - 1; I >= 0; --I) {
            auto [It, New] = First.try_emplace(Names[I], I);
            if (!New) {
                Next[I] = It->second;
                It->second = I;
            }
        }
    }
};

// ---------------------------------------------------------------------------------------------
// Construction

TfrmPermissionsDlg::TfrmPermissionsDlg(QWidget* Parent)
    : TForm(Parent) {
    setObjectName(QStringLiteral("frmPermissionsDlg"));
    setWindowTitle(SCaption);
    SetKeyPreview(true);
    SetOnKeyDown(
        [this](QObject* Sender, int& Key, Qt::KeyboardModifiers Shift) { FormKeyDown(Sender, Key, Shift); });

    ilImages = new TImageList(this);
    ilImages->SetName(QStringLiteral("ilImages"));
    for (const char* Image : {"USER", "GROUP", "PERMISSION"})
        ilImages->Add(QPixmap(QStringLiteral(":/dialogs/%1.png").arg(QLatin1String(Image))));
    const QIcon AddGlyph(QStringLiteral(":/dialogs/GLYPH_ADD.png"));
    const QIcon RemoveGlyph(QStringLiteral(":/dialogs/GLYPH_REMOVE.png"));
    const QIcon CloseGlyph = style()->standardIcon(QStyle::SP_DialogCloseButton);

    pcPermissions = Make<TPageControl>(this, "pcPermissions");
    auto* FormLayout = new QVBoxLayout(this);
    FormLayout->setContentsMargins(0, 0, 0, 0);
    FormLayout->addWidget(pcPermissions);
    lblImpact = Make<QLabel>(this, "lblImpact");
    lblImpact->setWordWrap(true);
    lblImpact->setContentsMargins(6, 2, 6, 4);
    lblImpact->hide();
    FormLayout->addWidget(lblImpact);

    // One page: left panel with its tree, splitter, speed-button panel, middle panel with its
    // tree, right panel with the command buttons and a Close button at the bottom.
    struct TPage {
        TTabSheet* Sheet;
        QLabel* LeftLabel;
        TTreeView* Left;
        QSplitter* Splitter;
        TSpeedButton* Add;
        TSpeedButton* Remove;
        QLabel* MiddleLabel;
        TTreeView* Middle;
        QList<TButton*> Commands;
        TBitBtn* Close;
    };
    auto BuildPage = [&](const char* SheetName, const QString& Title, const char* Prefix) {
        TPage P{};
        P.Sheet = Make<TTabSheet>(pcPermissions, SheetName);
        P.Sheet->SetCaption(Title);
        auto Name = [&](const char* Part) { return QByteArray(Prefix) + Part; };
        auto* PageLayout = new QHBoxLayout(P.Sheet);
        PageLayout->setContentsMargins(0, 0, 0, 0);
        PageLayout->setSpacing(0);

        P.Splitter = new QSplitter(Qt::Horizontal, P.Sheet);
        P.Splitter->setHandleWidth(SplitterWidth);
        P.Splitter->setChildrenCollapsible(false);
        QWidget* LeftPanel = Panel(P.Splitter, Name("LeftPanel").constData(), PanelBorder);
        P.LeftLabel = Make<QLabel>(LeftPanel, Name("LeftLabel").constData());
        P.Left = Make<TTreeView>(LeftPanel, Name("LeftTree").constData());
        LeftPanel->layout()->addWidget(P.LeftLabel);
        LeftPanel->layout()->addWidget(P.Left);

        auto* Rest = Make<QWidget>(P.Splitter, Name("MiddlePart").constData());
        auto* RestLayout = new QHBoxLayout(Rest);
        RestLayout->setContentsMargins(0, 0, 0, 0);
        RestLayout->setSpacing(0);
        auto* SpeedPanel = Make<QWidget>(Rest, Name("SpeedPanel").constData());
        SpeedPanel->setFixedWidth(SpeedPanelWidth);
        P.Add = Make<TSpeedButton>(SpeedPanel, Name("Add").constData());
        P.Remove = Make<TSpeedButton>(SpeedPanel, Name("Remove").constData());
        P.Add->setGeometry(1, 72, SpeedButtonSize, SpeedButtonSize);
        P.Remove->setGeometry(1, 104, SpeedButtonSize, SpeedButtonSize);
        P.Add->SetGlyph(AddGlyph);
        P.Remove->SetGlyph(RemoveGlyph);
        QWidget* MiddlePanel = Panel(Rest, Name("MiddlePanel").constData(), PanelBorder);
        P.MiddleLabel = Make<QLabel>(MiddlePanel, Name("MiddleLabel").constData());
        P.Middle = Make<TTreeView>(MiddlePanel, Name("MiddleTree").constData());
        MiddlePanel->layout()->addWidget(P.MiddleLabel);
        MiddlePanel->layout()->addWidget(P.Middle);
        RestLayout->addWidget(SpeedPanel);
        RestLayout->addWidget(MiddlePanel, 1);
        P.Splitter->addWidget(LeftPanel);
        P.Splitter->addWidget(Rest);
        P.Splitter->setStretchFactor(0, 0);
        P.Splitter->setStretchFactor(1, 1);
        LeftPanel->setMinimumWidth(60);
        PageLayout->addWidget(P.Splitter, 1);

        auto* RightPanel = Make<QWidget>(P.Sheet, Name("RightPanel").constData());
        RightPanel->setMinimumWidth(RightPanelWidth);
        auto* RightLayout = new QVBoxLayout(RightPanel);
        // Buttons 25 high at 20, 48 and 76 from the top; Close in the bottom right corner.
        RightLayout->setContentsMargins(4, 20, 5, 8);
        RightLayout->setSpacing(3);
        RightLayout->addStretch(1);
        P.Close = Make<TBitBtn>(RightPanel, Name("Close").constData());
        P.Close->setText(SClose);
        P.Close->SetGlyph(CloseGlyph);
        P.Close->SetModalResult(mrOk);
        P.Close->setFixedHeight(SpeedButtonSize);
        RightLayout->addWidget(P.Close, 0, Qt::AlignRight);
        PageLayout->addWidget(RightPanel);

        for (TTreeView* Tree : {P.Left, P.Middle}) {
            Tree->SetReadOnly(true);
            Tree->SetHideSelection(false);
            Tree->SetImages(ilImages);
            Tree->setIconSize(ilImages->Size());
            Tree->SetIndent(TreeIndent);
        }
        P.Middle->SetDragMode(dmAutomatic);
        P.LeftLabel->setBuddy(P.Left);
        P.MiddleLabel->setBuddy(P.Middle);
        return P;
    };
    // The command buttons of a page's right panel, in order from the top.
    auto AddCommands = [](TPage& P, const QList<QPair<const char*, QString>>& Buttons) {
        auto* Layout = static_cast<QVBoxLayout*>(P.Close->parentWidget()->layout());
        int At = 0;
        for (const auto& [Name, Text] : Buttons) {
            auto* Button = Make<TButton>(P.Close->parentWidget(), Name);
            Button->setText(Text);
            Button->setFixedHeight(SpeedButtonSize);
            Layout->insertWidget(At++, Button);
            P.Commands.append(Button);
        }
        return P.Commands;
    };
    auto Rename = [](QObject* Object, const char* Name) { Object->setObjectName(QLatin1String(Name)); };

    // Users page.
    TPage Users = BuildPage("tsUsers", SUsers, "Users");
    tsUsers = Users.Sheet;
    lblUsersUsers = Users.LeftLabel;
    tvUsersUsers = Users.Left;
    Splitter1 = Users.Splitter;
    btnPermissionToUser = Users.Add;
    btnDelUserPermission = Users.Remove;
    lblUsersPermissions = Users.MiddleLabel;
    tvUsersPermissions = Users.Middle;
    btnOK = Users.Close;
    const QList<TButton*> UserButtons = AddCommands(Users, {{"btnAddUser", SAddUserButton},
                                                            {"btnEditUser", SEditUserButton},
                                                            {"btnDeleteUser", SRemoveUserButton}});
    btnAddUser = UserButtons[0];
    btnEditUser = UserButtons[1];
    btnDeleteUser = UserButtons[2];
    Rename(lblUsersUsers, "lblUsersUsers");
    Rename(tvUsersUsers, "tvUsersUsers");
    Rename(Splitter1, "Splitter1");
    Rename(btnPermissionToUser, "btnPermissionToUser");
    Rename(btnDelUserPermission, "btnDelUserPermission");
    Rename(lblUsersPermissions, "lblUsersPermissions");
    Rename(tvUsersPermissions, "tvUsersPermissions");
    Rename(btnOK, "btnOK");
    lblUsersUsers->setText(SUsersLabel);
    lblUsersPermissions->setText(SPermissionsLabel);
    btnPermissionToUser->SetHint(SAddPermissionHint);
    btnDelUserPermission->SetHint(SRemovePermissionHint);

    // Groups page.
    TPage Groups = BuildPage("tsGroups", SGroups, "Groups");
    tsGroups = Groups.Sheet;
    lblGroupsGroups = Groups.LeftLabel;
    tvGroupsGroups = Groups.Left;
    Splitter2 = Groups.Splitter;
    btnPermissionToGroup = Groups.Add;
    btnDelGroupPermission = Groups.Remove;
    lblGroupsPermissions = Groups.MiddleLabel;
    tvGroupsPermissions = Groups.Middle;
    BitBtn1 = Groups.Close;
    const QList<TButton*> GroupButtons = AddCommands(
        Groups,
        {{"btnAddGroup", SAddGroupButton}, {"btnEditGroup", SEditGroupButton}, {"btnDeleteGroup", SRemove}});
    btnAddGroup = GroupButtons[0];
    btnEditGroup = GroupButtons[1];
    btnDeleteGroup = GroupButtons[2];
    Rename(lblGroupsGroups, "lblGroupsGroups");
    Rename(tvGroupsGroups, "tvGroupsGroups");
    Rename(Splitter2, "Splitter2");
    Rename(btnPermissionToGroup, "btnPermissionToGroup");
    Rename(btnDelGroupPermission, "btnDelGroupPermission");
    Rename(lblGroupsPermissions, "lblGroupsPermissions");
    Rename(tvGroupsPermissions, "tvGroupsPermissions");
    Rename(BitBtn1, "BitBtn1");
    lblGroupsGroups->setText(SGroupsLabel);
    lblGroupsPermissions->setText(SGroupPermissionsLabel);
    btnPermissionToGroup->SetHint(SAddPermissionHint);
    btnDelGroupPermission->SetHint(SRemovePermissionHint);

    // Membership page.
    TPage Membership = BuildPage("tsMembership", SMembership, "Membership");
    tsMembership = Membership.Sheet;
    lblMembershipGroups = Membership.LeftLabel;
    tvMembershipGroups = Membership.Left;
    Splitter3 = Membership.Splitter;
    btnUserToGroup = Membership.Add;
    btnDelUserFromGroup = Membership.Remove;
    lblMembershipUsers = Membership.MiddleLabel;
    tvMembershipUsers = Membership.Middle;
    BitBtn6 = Membership.Close;
    btnRemoveMembership = AddCommands(Membership, {{"btnRemoveMembership", SRemove}})[0];
    Rename(lblMembershipGroups, "lblMembershipGroups");
    Rename(tvMembershipGroups, "tvMembershipGroups");
    Rename(Splitter3, "Splitter3");
    Rename(btnUserToGroup, "btnUserToGroup");
    Rename(btnDelUserFromGroup, "btnDelUserFromGroup");
    Rename(lblMembershipUsers, "lblMembershipUsers");
    Rename(tvMembershipUsers, "tvMembershipUsers");
    Rename(BitBtn6, "BitBtn6");
    lblMembershipGroups->setText(SMembershipGroupsLabel);
    lblMembershipUsers->setText(SMembershipUsersLabel);
    btnUserToGroup->SetHint(SAddUserHint);
    btnDelUserFromGroup->SetHint(SRemoveUserHint);
    btnRemoveMembership->setEnabled(false);

    Effective = new TEffectiveTab(pcPermissions, {ilImages, imgUser, imgPermission});
    Marks = new TSecDlgMarks(this, {tvUsersUsers, tvUsersPermissions, tvGroupsGroups, tvGroupsPermissions,
                                    tvMembershipGroups, tvMembershipUsers});
    Effective->SetMarks(Marks);

    // The popup menus of the two left trees.
    popUsers = Make<TPopupMenu>(this, "popUsers");
    AddUser1 = popUsers->AddItem(SAddUserItem, "AddUser1");
    EditUser1 = popUsers->AddItem(SEditUserItem, "EditUser1");
    Remove1 = popUsers->AddItem(SRemove, "Remove1");
    popUsers->AddSeparator("N1");
    Cut1 = popUsers->AddItem(SCopyPermissions, "Cut1");
    PastePermissions1 = popUsers->AddItem(SPastePermissions, "PastePermissions1");
    popUsers->SetDefaultItem(EditUser1);
    popUsers->AttachTo(tvUsersUsers);
    popGroups = Make<TPopupMenu>(this, "popGroups");
    AddGroup1 = popGroups->AddItem(SAddGroupItem, "AddGroup1");
    EditGroup1 = popGroups->AddItem(SEditGroupItem, "EditGroup1");
    Remove2 = popGroups->AddItem(SRemove, "Remove2");
    popGroups->AddSeparator("N2");
    Cut2 = popGroups->AddItem(SCopyPermissions, "Cut2");
    PastePermissions2 = popGroups->AddItem(SPastePermissions, "PastePermissions2");
    popGroups->SetDefaultItem(EditGroup1);
    popGroups->AttachTo(tvGroupsGroups);

    // Tab order per page: the two trees, the command buttons, Close (speed buttons take no focus).
    for (const TPage* P : {&Users, &Groups, &Membership}) {
        QList<QWidget*> Chain{P->Left, P->Middle};
        for (TButton* Button : P->Commands)
            Chain.append(Button);
        Chain.append(P->Close);
        for (qsizetype I = 1; I < Chain.size(); ++I)
            setTabOrder(Chain[I - 1], Chain[I]);
    }

    // Every trigger runs its handler; what a handler raises is shown by the platform's handler.
    auto On = [this](auto* Source, auto Signal, void (TfrmPermissionsDlg::*Handler)(QObject*)) {
        connect(Source, Signal, this, [this, Source, Handler] {
            ++FCommandDepth;
            RunGuarded([&] { ReportBusy([&] { (this->*Handler)(Source); }); });
            if (--FCommandDepth == 0 && FRefreshAfterCommand) {
                FRefreshAfterCommand = false;
                RunGuarded([this] { RefreshChanged(); });
            }
        });
    };
    On(btnAddUser, &QPushButton::clicked, &TfrmPermissionsDlg::btnAddUserClick);
    On(AddUser1, &QAction::triggered, &TfrmPermissionsDlg::btnAddUserClick);
    On(btnEditUser, &QPushButton::clicked, &TfrmPermissionsDlg::btnEditUserClick);
    On(EditUser1, &QAction::triggered, &TfrmPermissionsDlg::btnEditUserClick);
    On(tvUsersUsers, &TTreeView::DblClick, &TfrmPermissionsDlg::btnEditUserClick);
    On(btnDeleteUser, &QPushButton::clicked, &TfrmPermissionsDlg::btnDeleteUserClick);
    On(btnDelUserPermission, &QToolButton::clicked, &TfrmPermissionsDlg::btnDeleteUserClick);
    On(Remove1, &QAction::triggered, &TfrmPermissionsDlg::btnDeleteUserClick);
    On(Cut1, &QAction::triggered, &TfrmPermissionsDlg::Cut1Click);
    On(PastePermissions1, &QAction::triggered, &TfrmPermissionsDlg::PastePermissions1Click);
    On(btnAddGroup, &QPushButton::clicked, &TfrmPermissionsDlg::btnAddGroupClick);
    On(AddGroup1, &QAction::triggered, &TfrmPermissionsDlg::btnAddGroupClick);
    On(btnEditGroup, &QPushButton::clicked, &TfrmPermissionsDlg::btnEditGroupClick);
    On(EditGroup1, &QAction::triggered, &TfrmPermissionsDlg::btnEditGroupClick);
    On(tvGroupsGroups, &TTreeView::DblClick, &TfrmPermissionsDlg::btnEditGroupClick);
    On(btnDeleteGroup, &QPushButton::clicked, &TfrmPermissionsDlg::btnDeleteGroupClick);
    On(btnDelGroupPermission, &QToolButton::clicked, &TfrmPermissionsDlg::btnDeleteGroupClick);
    On(Remove2, &QAction::triggered, &TfrmPermissionsDlg::btnDeleteGroupClick);
    On(Cut2, &QAction::triggered, &TfrmPermissionsDlg::Cut2Click);
    On(PastePermissions2, &QAction::triggered, &TfrmPermissionsDlg::PastePermissions2Click);
    On(btnPermissionToUser, &QToolButton::clicked, &TfrmPermissionsDlg::btnPermissionToUserClick);
    On(tvUsersPermissions, &TTreeView::DblClick, &TfrmPermissionsDlg::btnPermissionToUserClick);
    On(btnPermissionToGroup, &QToolButton::clicked, &TfrmPermissionsDlg::btnPermissionToGroupClick);
    On(tvGroupsPermissions, &TTreeView::DblClick, &TfrmPermissionsDlg::btnPermissionToGroupClick);
    On(btnUserToGroup, &QToolButton::clicked, &TfrmPermissionsDlg::btnUserToGroupClick);
    On(tvMembershipUsers, &TTreeView::DblClick, &TfrmPermissionsDlg::btnUserToGroupClick);
    On(btnRemoveMembership, &QPushButton::clicked, &TfrmPermissionsDlg::btnRemoveMembershipClick);
    On(btnDelUserFromGroup, &QToolButton::clicked, &TfrmPermissionsDlg::btnRemoveMembershipClick);
    On(Splitter1, &QSplitter::splitterMoved, &TfrmPermissionsDlg::Splitter1Moved);
    On(Splitter2, &QSplitter::splitterMoved, &TfrmPermissionsDlg::Splitter2Moved);
    On(Splitter3, &QSplitter::splitterMoved, &TfrmPermissionsDlg::Splitter3Moved);
    connect(tvMembershipGroups, &TTreeView::Change, this, [this](TTreeNode* Node) {
        RunGuarded([&] { tvMembershipGroupsChange(tvMembershipGroups, Node); });
    });
    tvUsersUsers->SetOnDragOver(
        [this](QObject* Sender, QObject* Source, int X, int Y, TDragState State, bool& Accept) {
            tvUsersUsersDragOver(Sender, Source, X, Y, State, Accept);
        });
    tvGroupsGroups->SetOnDragOver(
        [this](QObject* Sender, QObject* Source, int X, int Y, TDragState State, bool& Accept) {
            tvGroupsGroupsDragOver(Sender, Source, X, Y, State, Accept);
        });
    tvMembershipGroups->SetOnDragOver(
        [this](QObject* Sender, QObject* Source, int X, int Y, TDragState State, bool& Accept) {
            tvMembershipGroupsDragOver(Sender, Source, X, Y, State, Accept);
        });
    const TDragDropEvent Drop = [this](QObject* Sender, QObject* Source, int X, int Y) {
        tvUsersUsersDragDrop(Sender, Source, X, Y);
    };
    for (TTreeView* Tree : {tvUsersUsers, tvGroupsGroups, tvMembershipGroups})
        Tree->SetOnDragDrop(Drop);
    // The children of the two-level trees are read when they come into view or a command needs them.
    tvUsersUsers->SetOnFillNodes([this](QObject*, const QList<TTreeNode*>& Nodes) {
        TzorUserAccessBindary* Grants = this->Users()->UserPermissions();
        FillGrants(tvUsersUsers, Nodes, Grants, Grants->UserNameField());
    });
    tvGroupsGroups->SetOnFillNodes([this](QObject*, const QList<TTreeNode*>& Nodes) {
        TzorGroupAccessBindary* Grants = this->Groups()->GroupPermissions();
        FillGrants(tvGroupsGroups, Nodes, Grants, Grants->GroupNameField());
    });
    tvMembershipGroups->SetOnFillNodes(
        [this](QObject*, const QList<TTreeNode*>& Nodes) { FillMembers(Nodes); });

    // Form creation selects the Users page. The system's sizes are for its 8-point dialog font (13
    // pixels a line, letters 6 wide on average): with a larger font the form and the left panels
    // grow by the same ratio.
    pcPermissions->SetActivePage(tsUsers);
    const QString Alphabet = QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ");
    const double Scale =
        std::max({1.0, fontMetrics().height() / double(SystemLineHeight),
                  fontMetrics().horizontalAdvance(Alphabet) / double(SystemLetterWidth * 52)});
    const int Width = qRound(ClientWidth * Scale);
    const int Left = qRound(LeftPanelWidth * Scale);
    for (QSplitter* Splitter : {Splitter1, Splitter2, Splitter3})
        Splitter->setSizes({Left, Width - Left - SplitterWidth - RightPanelWidth});
    resize(Width, qRound(ClientHeight * Scale));
}

TfrmPermissionsDlg::~TfrmPermissionsDlg() = default;

void TfrmPermissionsDlg::showEvent(QShowEvent* Event) {
    TForm::showEvent(Event);
    if (!Event->spontaneous()) RunGuarded([this] { FormShow(this); });
}

TzorSecurityManager* TfrmPermissionsDlg::Manager() const {
    if (!SecurityManager) throw Exception(SNoSecurityManager);
    return SecurityManager;
}

void TfrmPermissionsDlg::TReleaseForm::operator()(TForm* Form) const {
    // Detached from the table first: until Qt deletes it, its controls must not follow the scans.
    for (TDataSource* Source : Form->findChildren<TDataSource*>())
        Source->SetDataSet(nullptr);
    Form->hide();
    Form->deleteLater();
}

// ---------------------------------------------------------------------------------------------
// Refreshing the trees

void TfrmPermissionsDlg::FormShow(QObject* Sender) {
    Q_UNUSED(Sender);
    FStamps = TzorTableStamps::Take(Manager()); // before reading: a change meanwhile shows next time
    FStampsTaken = true;
    RefreshUsers();
    RefreshGroups();
    RefreshPermissions();
    RefreshMembership();
    RefreshEffective();
}

// ---------------------------------------------------------------------------------------------
// Search, counts and marks

bool TfrmPermissionsDlg::ShowSearch() const {
    return Marks->ShowSearch();
}

void TfrmPermissionsDlg::SetShowSearch(bool Value) {
    Marks->SetShowSearch(Value);
}

bool TfrmPermissionsDlg::MarkDisabledUsers() const {
    return Marks->MarkDisabledUsers();
}

void TfrmPermissionsDlg::SetMarkDisabledUsers(bool Value) {
    Marks->SetMarkDisabledUsers(Value);
}

bool TfrmPermissionsDlg::ShowCounts() const {
    return Marks->ShowCounts();
}

void TfrmPermissionsDlg::SetShowCounts(bool Value) {
    Marks->SetShowCounts(Value);
}

bool TfrmPermissionsDlg::MarkUnheldPermissions() const {
    return Marks->MarkUnheldPermissions();
}

void TfrmPermissionsDlg::SetMarkUnheldPermissions(bool Value) {
    Marks->SetMarkUnheldPermissions(Value);
}

// ---------------------------------------------------------------------------------------------
// The Effective tab

bool TfrmPermissionsDlg::ShowEffective() const {
    return Effective->tsEffective->TabVisible();
}

void TfrmPermissionsDlg::SetShowEffective(bool Value) {
    Effective->tsEffective->SetTabVisible(Value);
}

void TfrmPermissionsDlg::RefreshEffective() {
    Effective->SetManager(SecurityManager);
    Effective->RefreshEffective();
}

void TfrmPermissionsDlg::RefreshUsers() {
    tvUsersUsers->clear();
    tvMembershipUsers->clear();
    TzorUserBindary* UB = Users();
    TzorUserAccessBindary* Grants = UB->UserPermissions();
    TDataSet* DS = UB->RequireDataSet();

    Marks->SetManager(SecurityManager);
    FillHolders(tvUsersUsers, tvMembershipUsers,
                Marks->ReadUserNames([&] { return NamesOf(DS, UB->GetUserNameField()); }), imgUser, Grants,
                Grants->UserNameField());
    Marks->UsersFilled();
}

void TfrmPermissionsDlg::RefreshGroups() {
    tvGroupsGroups->clear();
    tvMembershipGroups->clear();
    TzorGroupBindary* GB = Groups();
    TzorGroupAccessBindary* Grants = GB->GroupPermissions();
    TDataSet* DS = GB->RequireDataSet();

    FillHolders(tvGroupsGroups, tvMembershipGroups, NamesOf(DS, GB->GetGroupNameField()), imgGroup, Grants,
                Grants->GroupNameField());
}

void TfrmPermissionsDlg::FillHolders(TTreeView* Holders, TTreeView* List, const QStringList& Names,
                                     int ImageIndex, TzorAccessBindary* Grants, const QString& HolderField) {
    const bool Later = ReadableLater(Grants, HolderField);
    QHash<QString, QStringList> Held;
    if (!Later) {
        try {
            Held = RowsByName(Grants->RequireDataSet(), HolderField, Grants->GetPermissionField(), Names);
        } catch (const EDatabaseError&) {
            // The trees are filled up to where the row-by-row loop stops, and its error goes on.
            FillLiterally(Holders, List, Names, ImageIndex, Grants, HolderField);
            return;
        }
    }
    List->AddTopLevelNodes(Names, ImageIndex);
    if (Later) {
        // The rows are made from the names as they come into view, their grants read then.
        Holders->AddTopLevelNodes(Names, ImageIndex, true);
    } else {
        QList<TTreeNode*> HolderNodes;
        HolderNodes.reserve(Names.size());
        for (const QString& Name : Names) {
            TTreeNode* Holder = Holders->NewNode(Name, ImageIndex);
            for (const QString& Permission : Held.value(Name))
                Holder->addChild(Holders->NewNode(Permission, imgPermission));
            HolderNodes.append(Holder);
        }
        Holders->addTopLevelItems(HolderNodes);
    }
    Holders->FullExpand();
}

void TfrmPermissionsDlg::FillGrants(TTreeView* Tree, const QList<TTreeNode*>& Holders,
                                    TzorAccessBindary* Grants, const QString& HolderField) {
    QStringList Names;
    Names.reserve(Holders.size());
    for (const TTreeNode* Holder : Holders)
        Names.append(Caption(Holder));
    const QHash<QString, QStringList> Held =
        RowsByName(Grants->RequireDataSet(), HolderField, Grants->GetPermissionField(), Names);
    for (TTreeNode* Holder : Holders) {
        QList<TTreeNode*> Children;
        for (const QString& Permission : Held.value(Caption(Holder)))
            Children.append(Tree->NewNode(Permission, imgPermission));
        Holder->addChildren(Children);
    }
}

void TfrmPermissionsDlg::FillLiterally(TTreeView* Holders, TTreeView* List, const QStringList& Names,
                                       int ImageIndex, TzorAccessBindary* Grants,
                                       const QString& HolderField) {
    Holders->clear();
    List->clear();
    // The loop as written: per holder, a node in the list and one in the tree, then a scan of the
    // whole grant table for the rows naming it exactly. Only for a grant table that the indexed
    // matching cannot read, so that an error comes where this loop meets it, with the nodes before.
    for (const QString& Name : Names) {
        List->AddNode(nullptr, Name, ImageIndex);
        TTreeNode* Holder = Holders->AddNode(nullptr, Name, ImageIndex);
        TDataSet* DS = Grants->RequireDataSet();
        for (DS->First(); !DS->Eof(); DS->Next())
            if (DS->FieldByName(HolderField)->AsString() == Name)
                Holders->AddNode(Holder, DS->FieldByName(Grants->GetPermissionField())->AsString(),
                                 imgPermission);
    }
    Holders->FullExpand();
}

void TfrmPermissionsDlg::RefreshPermissions() {
    tvUsersPermissions->clear();
    tvGroupsPermissions->clear();
    TzorPermissionBindary* PB = Manager()->PermissionBindary();
    TDataSet* DS = PB->RequireDataSet();
    QStringList Names;
    DS->First();
    if (!DS->Eof()) {
        TField* Permission = DS->FieldByName(PB->GetPermissionField());
        for (; !DS->Eof(); DS->Next())
            Names.append(Permission->AsString());
    }
    tvUsersPermissions->AddTopLevelNodes(Names, imgPermission);
    tvGroupsPermissions->AddTopLevelNodes(Names, imgPermission);
}

void TfrmPermissionsDlg::RefreshMembership() {
    // Group nodes still pending from the last run get the members it would have added first.
    if (FListedUsers) tvMembershipGroups->FillAll();
    FListedUsers.reset();
    TzorGroupMembershipBindary* MB = Groups()->GroupMembershipBindary();
    QStringList UserNames = tvMembershipUsers->TopLevelCaptions();
    const int GroupCount = tvMembershipGroups->topLevelItemCount();
    // A membership is shown where the bindary's Locate(user, group) finds a row: both names compared
    // with ASCII letter case ignored, null cells never found. Without a data source it finds none.
    if (!UserNames.isEmpty() && GroupCount > 0 && MB->DataSource()) {
        TDataSet* DS = MB->RequireDataSet();
        const TField* UserField = DS->FieldByName(MB->UserNameField());
        const TField* GroupField = DS->FieldByName(MB->GetGroupNameField());
        if (UserField->DataType() != ftString || GroupField->DataType() != ftString) {
            // Values of other types convert on matching: ask the bindary for each pair.
            const std::vector<bool> Disabled = Marks->ListedDisabled();
            for (int G = 0; G < GroupCount; ++G) {
                TTreeNode* Group = tvMembershipGroups->topLevelItem(G);
                for (qsizetype U = 0; U < UserNames.size(); ++U)
                    if (MB->Locate(QVariantList{UserNames[U], Caption(Group)}))
                        Marks->MarkMember(tvMembershipGroups->AddNode(Group, UserNames[U], imgUser),
                                          size_t(U) < Disabled.size() && Disabled[size_t(U)]);
            }
        } else {
            // The members of a group are read when its node is first needed, among the users
            // listed now.
            FListedUsers = std::make_unique<TListedUsers>(std::move(UserNames));
            FListedUsers->Disabled = Marks->ListedDisabled();
            tvMembershipGroups->SetTopLevelPending(true);
        }
    }
    tvMembershipGroups->FullExpand();
}

void TfrmPermissionsDlg::FillMembers(const QList<TTreeNode*>& GroupNodes) {
    TzorGroupMembershipBindary* MB = Groups()->GroupMembershipBindary();
    if (!FListedUsers || !MB->DataSource()) return;
    TDataSet* DS = MB->RequireDataSet();
    TField* UserField = DS->FieldByName(MB->UserNameField());
    TField* GroupField = DS->FieldByName(MB->GetGroupNameField());
    TListedUsers& Listed = *FListedUsers;
    Listed.Index();

    // Ids of the folded group names; per id, the first list positions of the users of its rows.
    std::unordered_map<QString, int, TAsciiFoldedHash, TAsciiFoldedEqual> GroupId;
    QVariantList Keys;
    for (const TTreeNode* Group : GroupNodes)
        if (GroupId.try_emplace(Caption(Group), int(GroupId.size())).second)
            Keys.append(TextKey(AsciiLowerCase(Caption(Group))));
    std::vector<std::vector<int>> Members(GroupId.size());
    for (qsizetype From = 0; From < Keys.size(); From += MatchChunk)
        DS->ForEachMatchAny(MB->GetGroupNameField(), Keys.mid(From, MatchChunk), loCaseInsensitive, [&] {
            if (UserField->IsNull() || GroupField->IsNull()) return;
            const auto G = GroupId.find(GroupField->AsString());
            const auto U = Listed.First.find(UserField->AsString());
            if (G != GroupId.end() && U != Listed.First.end()) Members[G->second].push_back(U->second);
        });
    for (TTreeNode* Group : GroupNodes) {
        std::vector<int>& Users = Members[GroupId.at(Caption(Group))];
        std::sort(Users.begin(), Users.end());
        Users.erase(std::unique(Users.begin(), Users.end()), Users.end());
        std::vector<int> Positions;
        for (const int First : Users)
            for (int I = First; I >= 0; I = Listed.Next[I])
                Positions.push_back(I);
        std::sort(Positions.begin(), Positions.end());
        QList<TTreeNode*> Children;
        Children.reserve(qsizetype(Positions.size()));
        for (const int I : Positions) {
            Children.append(tvMembershipGroups->NewNode(Listed.Names[I], imgUser));
            Marks->MarkMember(Children.last(),
                              size_t(I) < Listed.Disabled.size() && Listed.Disabled[size_t(I)]);
        }
        Group->addChildren(Children);
    }
}

// ---------------------------------------------------------------------------------------------
// Operations for applications

void TfrmPermissionsDlg::AddUserPermission(const QString& Permission) {
    Users()->UserPermissions()->AddAccess(Permission);
}

void TfrmPermissionsDlg::RemoveUserPermission(const QString& Permission) {
    Users()->UserPermissions()->RemoveAccess(Permission);
}

void TfrmPermissionsDlg::AddGroupPermission(const QString& Permission) {
    Groups()->GroupPermissions()->AddAccess(Permission);
}

void TfrmPermissionsDlg::RemoveGroupPermission(const QString& Permission) {
    Groups()->GroupPermissions()->RemoveAccess(Permission);
}

// ---------------------------------------------------------------------------------------------
// User and group commands

namespace {

// The editor stores the row while it is up (its OnSave): a locked database leaves the row pending
// and the editor open with its entries; any other failure cancels the row and closes the editor,
// and the command raises it then (Failed), as when it stored the row after the editor had closed.
template <class F, class P>
std::function<void()> StoreFromEditor(TDataSet* DS, F Prepare, P Post, std::exception_ptr& Failed) {
    return [DS, Prepare, Post, &Failed] {
        try {
            Prepare();
            Post();
        } catch (const EDatabaseError& E) {
            if (SqlFailureOf(E) == TSqlFailure::sfBusy) throw;
            Failed = std::current_exception();
        } catch (...) {
            Failed = std::current_exception();
        }
        if (Failed && (DS->State() == dsInsert || DS->State() == dsEdit)) DS->Cancel();
    };
}

// The field of a default, when the bindary names one and the table has it.
TField* OptionalField(TDataSet* DS, const QString& Name) {
    return Name.trimmed().isEmpty() ? nullptr : DS->FindField(Name);
}

} // namespace

std::unique_ptr<TfrmEditUser, TfrmPermissionsDlg::TReleaseForm> TfrmPermissionsDlg::NewUserEditor() {
    TzorUserBindary* UB = Users();
    std::unique_ptr<TfrmEditUser, TReleaseForm> Editor(new TfrmEditUser);
    // The password box is not bound: a stored password is never shown, and a typed one is stored
    // in its safe form by the command.
    Editor->txtUsername->SetDataField(UB->GetUserNameField());
    Editor->txtFullName->SetDataField(UB->FullNameField());
    Editor->labAccessCount->SetDataField(UB->AccessCountField());
    Editor->labCreatedDate->SetDataField(UB->CreatedDateField());
    Editor->labLastAccess->SetDataField(UB->LastAccessField());
    Editor->cbEnabled->SetDataField(UB->EnabledField());
    Editor->dsUsers->SetDataSet(UB->RequireDataSet());
    Editor->SecurityManager = SecurityManager; // the name and password rules, the leftovers
    return Editor;
}

std::unique_ptr<TfrmEditGroup, TfrmPermissionsDlg::TReleaseForm> TfrmPermissionsDlg::NewGroupEditor() {
    TzorGroupBindary* GB = Groups();
    std::unique_ptr<TfrmEditGroup, TReleaseForm> Editor(new TfrmEditGroup);
    Editor->txtGroupName->SetDataField(GB->GetGroupNameField());
    Editor->txtGroupDescription->SetDataField(GB->GroupDescriptionField());
    Editor->dsGroups->SetDataSet(GB->RequireDataSet());
    Editor->SecurityManager = SecurityManager; // the name rule, the leftovers
    return Editor;
}

void TfrmPermissionsDlg::btnAddUserClick(QObject* Sender) {
    Q_UNUSED(Sender);
    TzorUserBindary* UB = Users();
    TDataSet* DS = UB->RequireDataSet();
    {
        const auto Editor = NewUserEditor();
        // Read before the row is appended: the scan moves the cursor.
        Editor->NameTaken = [Taken = TzorTakenNames(UB)](const QString& Name) { return Taken.Holds(Name); };
        DS->Append();
        if (TField* F = OptionalField(DS, UB->AccessCountField())) F->SetAsInteger(0);
        if (TField* F = OptionalField(DS, UB->CreatedDateField())) F->SetAsDateTime(CurrentDate());
        if (TField* F = OptionalField(DS, UB->CreatedTimeField())) F->SetAsDateTime(CurrentTime());
        if (TField* F = OptionalField(DS, UB->EnabledField())) {
            if (F->DataType() == ftBoolean)
                F->SetAsBoolean(true);
            else
                F->SetAsInteger(1);
        }
        // Also an empty password is stored in the safe form.
        std::exception_ptr Failed;
        Editor->OnSave = StoreFromEditor(
            DS,
            [&] {
                UB->FieldByName(UB->PasswordField())
                    ->SetAsString(UB->StoredPassword(Editor->txtPassword->text()));
            },
            [&] { TzorSecurityAdmin(Manager()).PostUser({}, true); }, Failed);
        const TModalResult Result = Editor->ShowModal();
        if (Failed) std::rethrow_exception(Failed);
        if (Result == mrOk) {
            if (FOnUserAdded) FOnUserAdded(this, Editor->txtUsername->text());
        } else {
            DS->Cancel();
        }
    }
    RefreshUsers();
}

void TfrmPermissionsDlg::btnEditUserClick(QObject* Sender) {
    Q_UNUSED(Sender);
    TTreeNode* Node = tvUsersUsers->Selected();
    if (!Node) return;
    if (Node->parent()) {
        Node = Node->parent();
        tvUsersUsers->SetSelected(Node);
    }
    TzorUserBindary* UB = Users();
    TzorTakenNames Taken(UB); // read before the look-up: the scan moves the cursor
    if (!UB->Locate(Caption(Node))) return;
    TDataSet* DS = UB->RequireDataSet();
    const TzorRowImage Before = TzorRowImage::Of(DS);
    TzorCarried Carried;
    bool Renamed = false;
    {
        const auto Editor = NewUserEditor();
        Editor->NameTaken = [Taken = std::move(Taken),
                             Own = UB->FieldByName(UB->GetUserNameField())->AsString()](const QString& Name) {
            return Taken.Holds(Name, Own);
        };
        if (FShowHistory && Manager()->AuditBindary()->Configured())
            Editor->OnHistory = [this, Name = Before.Value(UB->GetUserNameField())] {
                TfrmHistory History(Manager(), AuditUser(Name));
                History.ShowModal();
            };
        DS->Edit();
        // An empty password box leaves the stored value as it is, byte for byte, also after an
        // OK that met a locked database with a password typed. A new name takes the grants and
        // memberships along, in the same step as the row.
        const QVariant StoredPassword = UB->FieldByName(UB->PasswordField())->Value();
        QString Typed;
        std::exception_ptr Failed;
        Editor->OnSave = StoreFromEditor(
            DS,
            [&] {
                Typed = Editor->txtPassword->text();
                TField* Password = UB->FieldByName(UB->PasswordField());
                if (Password->Value() != StoredPassword) Password->SetValue(StoredPassword);
                if (!Typed.isEmpty()) Password->SetAsString(UB->StoredPassword(Typed));
            },
            [&] { Carried = TzorSecurityAdmin(Manager()).PostUser(Before, !Typed.isEmpty()); }, Failed);
        const TModalResult Result = Editor->ShowModal();
        if (Failed) std::rethrow_exception(Failed);
        if (Result == mrOk) {
            Renamed = Editor->txtUsername->text() != Before.Value(UB->GetUserNameField());
            if (FOnUserEdited) FOnUserEdited(this, Editor->txtUsername->text());
            if (Carried.Any()) ShowMessage(WithCarried(SUserSaved.arg(Editor->txtUsername->text()), Carried));
        } else {
            DS->Cancel();
        }
    }
    RefreshUsers();
    if (Renamed) {
        // The membership page shows the user under each group by name.
        RefreshGroups();
        RefreshMembership();
    }
}

void TfrmPermissionsDlg::btnDeleteUserClick(QObject* Sender) {
    Q_UNUSED(Sender);
    TTreeNode* Node = tvUsersUsers->Selected();
    if (!Node) return;
    TzorSecurityAdmin Admin(Manager());
    if (TTreeNode* User = Node->parent()) {
        // A permission node: withdraw it from its user; no question, no rebuild.
        if (Admin.RevokeUser(Caption(User), Caption(Node)) == arDone) delete Node;
        return;
    }
    const QString Name = Caption(Node);
    const QString Question = SConfirmDelete.arg(Name) + QStringLiteral("\n\n") +
                             SGoesWith.arg(Name, CarriedText(Admin.RowsOfUser(Name)));
    if (MessageDlg(Question, mtConfirmation, mbYes | mbNo) != mrYes) return;
    // The grants and memberships go with the row, so nobody added later under the name gets them.
    if (Admin.RemoveUser(Name) && FOnUserDeleted) FOnUserDeleted(this, Name);
    RefreshUsers();
    // Its member nodes on the membership page go too.
    RefreshGroups();
    RefreshMembership();
}

void TfrmPermissionsDlg::btnAddGroupClick(QObject* Sender) {
    Q_UNUSED(Sender);
    TDataSet* DS = Groups()->RequireDataSet();
    {
        const auto Editor = NewGroupEditor();
        Editor->NameTaken = [Taken = TzorTakenNames(Groups())](const QString& Name) {
            return Taken.Holds(Name);
        };
        DS->Append();
        std::exception_ptr Failed;
        Editor->OnSave = StoreFromEditor(
            DS, [] {}, [&] { TzorSecurityAdmin(Manager()).PostGroup({}); }, Failed);
        const TModalResult Result = Editor->ShowModal();
        if (Failed) std::rethrow_exception(Failed);
        if (Result == mrOk) {
            if (FOnGroupAdded) FOnGroupAdded(this, Editor->txtGroupName->text());
        } else {
            DS->Cancel();
        }
    }
    RefreshGroups();
    RefreshMembership();
}

void TfrmPermissionsDlg::btnEditGroupClick(QObject* Sender) {
    Q_UNUSED(Sender);
    TTreeNode* Node = tvGroupsGroups->Selected();
    // A permission node does not lead to its group here.
    if (!Node || Node->parent()) return;
    TzorGroupBindary* GB = Groups();
    TzorTakenNames Taken(GB); // read before the look-up: the scan moves the cursor
    if (!GB->Locate(Caption(Node))) return;
    TDataSet* DS = GB->RequireDataSet();
    const TzorRowImage Before = TzorRowImage::Of(DS);
    {
        const auto Editor = NewGroupEditor();
        Editor->NameTaken = [Taken = std::move(Taken),
                             Own = GB->FieldByName(GB->GetGroupNameField())->AsString()](
                                const QString& Name) { return Taken.Holds(Name, Own); };
        if (FShowHistory && Manager()->AuditBindary()->Configured())
            Editor->OnHistory = [this, Name = Before.Value(GB->GetGroupNameField())] {
                TfrmHistory History(Manager(), AuditGroup(Name));
                History.ShowModal();
            };
        DS->Edit();
        TzorCarried Carried;
        std::exception_ptr Failed;
        Editor->OnSave = StoreFromEditor(
            DS, [] {}, [&] { Carried = TzorSecurityAdmin(Manager()).PostGroup(Before); }, Failed);
        const TModalResult Result = Editor->ShowModal();
        if (Failed) std::rethrow_exception(Failed);
        if (Result == mrOk) {
            if (FOnGroupEdited) FOnGroupEdited(this, Editor->txtGroupName->text());
            if (Carried.Any())
                ShowMessage(WithCarried(SGroupSaved.arg(Editor->txtGroupName->text()), Carried));
        } else {
            DS->Cancel();
        }
    }
    RefreshGroups();
    RefreshMembership();
}

bool TfrmPermissionsDlg::ImpactAllows(const std::function<TzorImpact(TzorSecurityImpact&)>& Count,
                                      const QString& Question) {
    if (!FShowImpact)
        return Question.isEmpty() || MessageDlg(Question, mtConfirmation, mbYes | mbNo) == mrYes;
    TzorSecurityImpact Impact(Manager());
    const TzorImpact I = Count(Impact);
    const QString Line = I.Text();
    bool Go = true;
    if (!Question.isEmpty())
        Go = MessageDlg(Line.isEmpty() ? Question : Question + QStringLiteral("\n\n") + Line, mtConfirmation,
                        mbYes | mbNo) == mrYes;
    else if (I.Applies() && I.Users > FImpactThreshold)
        Go = MessageDlg(Line + QStringLiteral("\n\n") + SGoAhead, mtConfirmation, mbYes | mbNo) == mrYes;
    lblImpact->setText(Go ? Line : QString());
    lblImpact->setVisible(!lblImpact->text().isEmpty());
    return Go;
}

void TfrmPermissionsDlg::btnDeleteGroupClick(QObject* Sender) {
    Q_UNUSED(Sender);
    TTreeNode* Node = tvGroupsGroups->Selected();
    if (!Node) return;
    TzorSecurityAdmin Admin(Manager());
    if (TTreeNode* Group = Node->parent()) {
        if (!ImpactAllows(
                [&](TzorSecurityImpact& I) { return I.RevokeGroup(Caption(Group), Caption(Node)); }))
            return;
        // The node goes whatever the table said: the row may have gone elsewhere already.
        if (Admin.RevokeGroup(Caption(Group), Caption(Node)) != arNoHolder) delete Node;
        return;
    }
    const QString Name = Caption(Node);
    const QString Question = SConfirmDelete.arg(Name) + QStringLiteral("\n\n") +
                             SGoesWith.arg(Name, CarriedText(Admin.RowsOfGroup(Name)));
    if (!ImpactAllows([&](TzorSecurityImpact& I) { return I.RemoveGroup(Name); }, Question)) return;
    if (Admin.RemoveGroup(Name) && FOnGroupDeleted) FOnGroupDeleted(this, Name);
    RefreshGroups();
    RefreshMembership();
}

// ---------------------------------------------------------------------------------------------
// Assignment

void TfrmPermissionsDlg::AddChild(TTreeView* Tree, TTreeNode*& Node, const QString& Caption, int ImageIndex) {
    Node = TTreeView::TopLevel(Node);
    for (int I = 0; I < Node->childCount(); ++I)
        if (Node->child(I)->text(0) == Caption) return;
    Node = Tree->AddNode(Node, Caption, ImageIndex);
}

void TfrmPermissionsDlg::btnPermissionToUserClick(QObject* Sender) {
    Q_UNUSED(Sender);
    TTreeNode* Permission = tvUsersPermissions->Selected();
    TTreeNode* Selected = tvUsersUsers->Selected();
    if (!Permission || !Selected) return;
    TTreeNode* N = TTreeView::TopLevel(Selected);
    // Its grants as they stand before this one, so that the new node is the one added here.
    tvUsersUsers->FillNode(N);
    if (TzorSecurityAdmin(Manager()).GrantUser(Caption(N), Caption(Permission)) == arDone)
        AddChild(tvUsersUsers, N, Caption(Permission), imgPermission);
    tvUsersUsers->SetSelected(N);
    // Repeated use grants the catalogue's permissions one after the other.
    if (TTreeNode* Next = TTreeView::NextSibling(Permission)) tvUsersPermissions->SetSelected(Next);
}

void TfrmPermissionsDlg::btnPermissionToGroupClick(QObject* Sender) {
    Q_UNUSED(Sender);
    TTreeNode* Permission = tvGroupsPermissions->Selected();
    TTreeNode* Selected = tvGroupsGroups->Selected();
    if (!Permission || !Selected) return;
    TTreeNode* N = TTreeView::TopLevel(Selected);
    tvGroupsGroups->FillNode(N);
    if (ImpactAllows([&](TzorSecurityImpact& I) { return I.GrantGroup(Caption(N), Caption(Permission)); }) &&
        TzorSecurityAdmin(Manager()).GrantGroup(Caption(N), Caption(Permission)) == arDone)
        AddChild(tvGroupsGroups, N, Caption(Permission), imgPermission);
    tvGroupsGroups->SetSelected(N);
    if (TTreeNode* Next = TTreeView::NextSibling(Permission)) tvGroupsPermissions->SetSelected(Next);
}

void TfrmPermissionsDlg::btnUserToGroupClick(QObject* Sender) {
    Q_UNUSED(Sender);
    TTreeNode* User = tvMembershipUsers->Selected();
    TTreeNode* Selected = tvMembershipGroups->Selected();
    if (!User || !Selected) return;
    TTreeNode* N = TTreeView::TopLevel(Selected);
    tvMembershipGroups->FillNode(N);
    if (ImpactAllows([&](TzorSecurityImpact& I) { return I.AddMember(Caption(User), Caption(N)); }) &&
        TzorSecurityAdmin(Manager()).AddMember(Caption(User), Caption(N)) == arDone)
        AddChild(tvMembershipGroups, N, Caption(User), imgUser);
    if (N->parent()) Marks->MarkMember(N, TTreeView::IsDimmed(User));
    tvMembershipGroups->SetSelected(N);
    if (TTreeNode* Next = TTreeView::NextSibling(User)) tvMembershipUsers->SetSelected(Next);
}

void TfrmPermissionsDlg::btnRemoveMembershipClick(QObject* Sender) {
    Q_UNUSED(Sender);
    TTreeNode* Node = tvMembershipGroups->Selected();
    if (!Node || !Node->parent()) return;
    const QString User = Caption(Node);
    const QString Group = Caption(Node->parent());
    if (ImpactAllows([&](TzorSecurityImpact& I) { return I.RemoveMember(User, Group); },
                     SConfirmRemoveMember.arg(User, Group)))
        TzorSecurityAdmin(Manager()).RemoveMember(User, Group);
    RefreshGroups();
    RefreshMembership();
}

void TfrmPermissionsDlg::tvMembershipGroupsChange(QObject* Sender, TTreeNode* Node) {
    Q_UNUSED(Sender);
    if (Node) btnRemoveMembership->setEnabled(Node->parent() != nullptr);
}

void TfrmPermissionsDlg::tvUsersUsersDragOver(QObject* Sender, QObject* Source, int X, int Y,
                                              TDragState State, bool& Accept) {
    Q_UNUSED(Sender);
    Q_UNUSED(X);
    Q_UNUSED(Y);
    Q_UNUSED(State);
    Accept = Source == tvUsersPermissions;
}

void TfrmPermissionsDlg::tvGroupsGroupsDragOver(QObject* Sender, QObject* Source, int X, int Y,
                                                TDragState State, bool& Accept) {
    Q_UNUSED(Sender);
    Q_UNUSED(X);
    Q_UNUSED(Y);
    Q_UNUSED(State);
    Accept = Source == tvGroupsPermissions;
}

void TfrmPermissionsDlg::tvMembershipGroupsDragOver(QObject* Sender, QObject* Source, int X, int Y,
                                                    TDragState State, bool& Accept) {
    Q_UNUSED(Sender);
    Q_UNUSED(X);
    Q_UNUSED(Y);
    Q_UNUSED(State);
    Accept = Source == tvMembershipUsers;
}

void TfrmPermissionsDlg::tvUsersUsersDragDrop(QObject* Sender, QObject* Source, int X, int Y) {
    auto* Target = qobject_cast<TTreeView*>(Sender);
    auto* From = qobject_cast<TTreeView*>(Source);
    if (!Target) return;
    TTreeNode* T = Target->GetNodeAt(X, Y);
    if (!T) return;
    if (T->parent()) T = T->parent();
    TTreeNode* S = From ? From->Selected() : nullptr;
    if (!S) return;
    Target->FillNode(T);
    TzorSecurityAdmin Admin(Manager());
    if (Target == tvUsersUsers) {
        if (Admin.GrantUser(Caption(T), Caption(S)) == arDone) AddChild(Target, T, Caption(S), imgPermission);
    } else if (Target == tvGroupsGroups) {
        if (ImpactAllows([&](TzorSecurityImpact& I) { return I.GrantGroup(Caption(T), Caption(S)); }) &&
            Admin.GrantGroup(Caption(T), Caption(S)) == arDone)
            AddChild(Target, T, Caption(S), imgPermission);
    } else if (Target == tvMembershipGroups) {
        if (ImpactAllows([&](TzorSecurityImpact& I) { return I.AddMember(Caption(S), Caption(T)); }) &&
            Admin.AddMember(Caption(S), Caption(T)) == arDone)
            AddChild(Target, T, Caption(S), imgUser);
        if (T->parent()) Marks->MarkMember(T, TTreeView::IsDimmed(S));
    }
    Target->FullExpand();
}

void TfrmPermissionsDlg::FormKeyDown(QObject* Sender, int& Key, Qt::KeyboardModifiers Shift) {
    if (!(Shift & Qt::ControlModifier)) return;
    const bool Add = Key == Qt::Key_A;
    const bool Remove = Key == Qt::Key_Delete || Key == Qt::Key_R;
    if (!Add && !Remove) return;
    // The key is not consumed: the focused control sees it as well.
    TTabSheet* Page = pcPermissions->ActivePage();
    if (Page == tsUsers)
        Add ? btnPermissionToUserClick(Sender) : btnDeleteUserClick(Sender);
    else if (Page == tsGroups)
        Add ? btnPermissionToGroupClick(Sender) : btnDeleteGroupClick(Sender);
    else if (Page == tsMembership)
        Add ? btnUserToGroupClick(Sender) : btnRemoveMembershipClick(Sender);
}

void TfrmPermissionsDlg::Splitter1Moved(QObject* Sender) {
    Q_UNUSED(Sender);
    tvUsersPermissions->viewport()->update();
}

void TfrmPermissionsDlg::Splitter2Moved(QObject* Sender) {
    Q_UNUSED(Sender);
    tvGroupsPermissions->viewport()->update();
}

void TfrmPermissionsDlg::Splitter3Moved(QObject* Sender) {
    Q_UNUSED(Sender);
    tvMembershipUsers->viewport()->update();
}

// ---------------------------------------------------------------------------------------------
// Copying permissions

void TfrmPermissionsDlg::Cut1Click(QObject* Sender) {
    Q_UNUSED(Sender);
    if (TTreeNode* Node = tvUsersUsers->Selected()) CurrentCopy = Caption(TTreeView::TopLevel(Node));
}

void TfrmPermissionsDlg::PastePermissions1Click(QObject* Sender) {
    Q_UNUSED(Sender);
    TTreeNode* Node = tvUsersUsers->Selected();
    if (!Node || !CurrentCopy) return;
    TTreeNode* Target = TTreeView::TopLevel(Node);
    if (Caption(Target) == *CurrentCopy) return;
    PasteUserPermissions(*CurrentCopy, Target);
}

void TfrmPermissionsDlg::Cut2Click(QObject* Sender) {
    Q_UNUSED(Sender);
    if (TTreeNode* Node = tvGroupsGroups->Selected()) CurrentGroupCopy = Caption(TTreeView::TopLevel(Node));
}

void TfrmPermissionsDlg::PastePermissions2Click(QObject* Sender) {
    Q_UNUSED(Sender);
    TTreeNode* Node = tvGroupsGroups->Selected();
    if (!Node || !CurrentGroupCopy) return;
    TTreeNode* Target = TTreeView::TopLevel(Node);
    if (Caption(Target) == *CurrentGroupCopy) return;
    PasteGroupPermissions(*CurrentGroupCopy, Target);
}

void TfrmPermissionsDlg::PasteUserPermissions(const QString& Source, TTreeNode* Target) {
    TzorUserBindary* UB = Users();
    TzorUserAccessBindary* Grants = UB->UserPermissions();
    const QString Name = Caption(Target);
    tvUsersUsers->FillNode(Target);
    if (!UB->Locate(Name)) return;
    // The grants as the users tree shows them, read now: the rows naming Source exactly.
    const QStringList Held =
        RowsByName(Grants->RequireDataSet(), Grants->UserNameField(), Grants->GetPermissionField(), {Source})
            .value(Source);
    TzorSecurityAdmin Admin(Manager());
    for (const QString& Permission : Held)
        if (Admin.GrantUser(Name, Permission) == arDone) {
            TTreeNode* N = Target;
            AddChild(tvUsersUsers, N, Permission, imgPermission);
        }
    tvUsersUsers->SetSelected(Target);
    tvUsersUsers->expandItem(Target);
}

void TfrmPermissionsDlg::PasteGroupPermissions(const QString& Source, TTreeNode* Target) {
    TzorGroupBindary* GB = Groups();
    TzorGroupAccessBindary* Grants = GB->GroupPermissions();
    const QString Name = Caption(Target);
    tvGroupsGroups->FillNode(Target);
    if (!GB->Locate(Name)) return;
    const QStringList Held =
        RowsByName(Grants->RequireDataSet(), Grants->GroupNameField(), Grants->GetPermissionField(), {Source})
            .value(Source);
    TzorSecurityAdmin Admin(Manager());
    for (const QString& Permission : Held)
        if (Admin.GrantGroup(Name, Permission) == arDone) {
            TTreeNode* N = Target;
            AddChild(tvGroupsGroups, N, Permission, imgPermission);
        }
    tvGroupsGroups->SetSelected(Target);
    tvGroupsGroups->expandItem(Target);
}

// ---------------------------------------------------------------------------------------------
// Trees that show what the tables hold now. While the dialog was in the background another
// program may have changed the tables: when its window is active again, the tables' change tokens
// say which trees to read again.

void TfrmPermissionsDlg::changeEvent(QEvent* Event) {
    TForm::changeEvent(Event);
    if (Event->type() != QEvent::ActivationChange || !isActiveWindow() || !FStampsTaken) return;
    // An editor or a question of a command closing activates the dialog too: the command finishes
    // with the rows it is working on first.
    if (FCommandDepth > 0)
        FRefreshAfterCommand = true;
    else
        RunGuarded([this] { RefreshChanged(); });
}

bool TfrmPermissionsDlg::RefreshChanged() {
    if (!FFollowChanges || !SecurityManager || !FStampsTaken) return false;
    const TzorTableStamps Now = TzorTableStamps::Take(Manager());
    const TzorChangedTrees Trees = Now.Trees(FStamps);
    if (!Trees.Any()) return false;
    const bool Users = Trees.Users, Members = Trees.Members, Catalogue = Trees.Catalogue;

    std::vector<std::pair<TTreeView*, TTreeViewState>> Kept;
    auto Keep = [&](bool Refilled, TTreeView* Tree) {
        if (Refilled) Kept.emplace_back(Tree, TTreeViewState::Of(Tree));
    };
    Keep(Users, tvUsersUsers);
    Keep(Users, tvMembershipUsers);
    Keep(Members, tvGroupsGroups);
    Keep(Members, tvMembershipGroups);
    Keep(Catalogue, tvUsersPermissions);
    Keep(Catalogue, tvGroupsPermissions);

    FStamps = Now; // taken before reading: a change made while the trees are read shows next time
    if (Users) RefreshUsers();
    if (Members) {
        RefreshGroups();
        RefreshMembership();
    }
    if (Catalogue) RefreshPermissions();
    RefreshEffective();
    ++FChangedRefills;
    for (const auto& [Tree, State] : Kept)
        State.Restore(Tree);
    return true;
}
