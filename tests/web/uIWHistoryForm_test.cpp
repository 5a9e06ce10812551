#include "WebFixture.h"

#include "uIWEditGroupForm.h"
#include "uIWEditUserForm.h"
#include "uIWHistoryForm.h"

namespace {

// The security page on tables with an audit table: the editors link the history of what they edit
// (the rows as listed from the address on: time and who vary).
class IWHistoryTest : public TWebFixture {
protected:
    void SetUp() override {
        TWebFixture::SetUp();
        if (HasFatalFailure() || IsSkipped()) return;
        TSecurityRows R;
        R.Users = {UserRow("alice", "a"), UserRow("bob", "b")};
        R.Groups = {{"Staff", "Everybody"}};
        R.Membership = {{"bob", "Staff"}};
        R.Permissions = {{"Orders.Edit", QVariant(), QVariant(), QVariant()}};
        BuildWeb(R);
        QList<TColumn> Columns;
        for (const char* C : {"LoggedAt", "Actor", "Origin", "Action", "Subject", "Object", "Details"})
            Columns.append({QLatin1String(C), ftString});
        Manager->AuditBindary()->SetDataSource(
            Source(Db->CreateTable("SecurityLog", Columns, {}, Root.get())));
        App->SetClientAddress("192.0.2.9");
    }
    QStringList HistoryRows() {
        auto* History = Active<TIWHistoryForm>();
        EXPECT_NE(History, nullptr);
        QStringList Result;
        if (History)
            for (int I = 0; I < History->tvHistory->Items()->Count(); ++I)
                Result.append(History->tvHistory->Items()->Item(I)->PlainName().section(" | ", 2));
        return Result;
    }
};

TEST_P(IWHistoryTest, TheEditorsOpenTheHistoryOfWhatTheyEditAcrossItsRenames) {
    Open();
    Click(Page->tvUsers, "bob");
    Click(Page->tvPermissions, "Orders.Edit");
    Page->btAddPermissonClick(Page);
    // bob becomes robert in the editor; his history keeps what happened to bob.
    Page->btEditUserClick(Page);
    auto* Editor = Active<TIWEditUserForm>();
    ASSERT_NE(Editor, nullptr);
    EXPECT_TRUE(Editor->btHistory->Visible());
    Editor->edUserName->SetText("robert");
    Editor->cbOKClick(Editor);
    EXPECT_EQ(App->Feedback(), "Saved the user robert; its 1 grant and 1 membership went with it.");
    Click(Page->tvUsers, "robert");
    Page->btEditUserClick(Page);
    Editor = Active<TIWEditUserForm>();
    Editor->btHistoryClick(Editor);
    EXPECT_EQ(HistoryRows(),
              (QStringList{"192.0.2.9 | user-renamed | user bob | user robert | UserName: \"bob\" -> "
                           "\"robert\"; 1 grant and 1 membership went with it",
                           "192.0.2.9 | permission-granted | user bob | permission Orders.Edit"}));
    Active<TIWHistoryForm>()->btCloseClick(nullptr);
    EXPECT_EQ(Active<TIWEditUserForm>(), Editor) << "back to the editor, the row still being edited";
    Editor->btCancelClick(Editor);

    // A new user has no history yet; the switch takes the button away.
    Page->btAddUserClick(Page);
    EXPECT_FALSE(Active<TIWEditUserForm>()->btHistory->Visible());
    Active<TIWEditUserForm>()->btCancelClick(nullptr);
    Page->ShowHistory = false;
    Click(Page->tvGroups, "Staff");
    Page->btEditGroupClick(Page);
    EXPECT_FALSE(Active<TIWEditGroupForm>()->btHistory->Visible());
}

INSTANTIATE_TEST_SUITE_P(Backends, IWHistoryTest, ::testing::ValuesIn(AllBackends()), BackendName);

} // namespace
