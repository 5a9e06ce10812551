#include "DialogFixture.h"

#include "uEditUserForm.h"

#include <QDir>

namespace {

// Renders the dialog with demo data on each of its pages, and the user editor, to PNG files in
// the build folder (ORVO_SCREENSHOT_DIR), for the README. The test fails when a file cannot be
// written; what the pictures show is for a person to judge.
class DialogScreens : public DialogTest {};

TSecurityRows ScreenRows() {
    TSecurityRows R;
    R.Users = {UserRow("alice", "x"), UserRow("bob", "x"), UserRow("carol", "x"), UserRow("dave", "x"),
               UserRow("erin", "x")};
    R.Users[0][1] = QStringLiteral("Alice Archer");
    R.Users[0][3] = 42;
    R.Users[0][4] = QDate(2024, 3, 18);
    R.Users[0][7] = QDate(2025, 6, 2);
    R.UserPermissions = {{"Orders.Edit", "alice"},
                         {"Orders.View", "alice"},
                         {"Reports.View", "bob"},
                         {"Users.Manage", "alice"},
                         {"Orders.View", "dave"}};
    R.Groups = {{"Admins", "Administrators"}, {"Sales", "Sales team"}, {"Staff", "Everyone"}};
    R.GroupPermissions = {{"Users.Manage", "Admins"},
                          {"Reports.View", "Admins"},
                          {"Orders.Edit", "Sales"},
                          {"Orders.View", "Staff"}};
    R.Membership = {{"alice", "Admins"}, {"bob", "Sales"},   {"carol", "Sales"}, {"alice", "Staff"},
                    {"bob", "Staff"},    {"carol", "Staff"}, {"dave", "Staff"}};
    R.Permissions = {{"Orders.Edit", "", 0, ""},
                     {"Orders.View", "", 0, ""},
                     {"Reports.View", "", 0, ""},
                     {"Reports.Export", "", 0, ""},
                     {"Users.Manage", "", 0, ""}};
    return R;
}

void Save(QWidget* W, const QString& Name) {
    const QDir Dir(QStringLiteral(ORVO_SCREENSHOT_DIR));
    ASSERT_TRUE(Dir.mkpath(QStringLiteral(".")));
    QApplication::processEvents();
    ASSERT_TRUE(W->grab().save(Dir.filePath(Name))) << Dir.filePath(Name).toStdString();
}

TEST_P(DialogScreens, RendersEachPageAndTheUserEditor) {
    Open(ScreenRows());
    Select(Dlg->tvUsersUsers, "alice/Orders.View");
    Select(Dlg->tvUsersPermissions, "Reports.Export");
    Save(Dlg.get(), "dialog-users.png");

    Dlg->pcPermissions->SetActivePage(Dlg->tsGroups);
    Select(Dlg->tvGroupsGroups, "Admins");
    Select(Dlg->tvGroupsPermissions, "Orders.View");
    Save(Dlg.get(), "dialog-groups.png");

    Dlg->pcPermissions->SetActivePage(Dlg->tsMembership);
    Select(Dlg->tvMembershipGroups, "Staff/bob");
    Select(Dlg->tvMembershipUsers, "erin");
    Save(Dlg.get(), "dialog-membership.png");

    Dlg->pcPermissions->SetActivePage(Dlg->tsUsers);
    Select(Dlg->tvUsersUsers, "alice");
    Dialogs.OnShowModal([](QDialog* Form) {
        auto* Editor = qobject_cast<TfrmEditUser*>(Form);
        ASSERT_NE(Editor, nullptr);
        QTest::keyClicks(Editor->txtPassword, QStringLiteral("secret"));
        Editor->txtUsername->setFocus();
        Save(Editor, "edit-user.png");
        Editor->btnCancel->click();
    });
    Dlg->btnEditUserClick(Dlg->btnEditUser);
    EXPECT_EQ(Dialogs.Unexpected(), 0);
}

INSTANTIATE_TEST_SUITE_P(Memory, DialogScreens, ::testing::Values(TBackend::Memory), BackendName);

} // namespace
