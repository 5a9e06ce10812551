#include "WebFixture.h"

#include "db/DataSource.h"
#include "db/MemTable.h"

#include "support/HttpClient.h"

namespace {

// Staff: alice, bob, carol, granting Orders.View; Admins: alice, granting Orders.Delete.
TSecurityRows ImpactRows() {
    TSecurityRows R;
    R.Users = {UserRow("alice", "a"), UserRow("bob", "b"), UserRow("carol", "c")};
    R.Groups = {{"Staff", QVariant()}, {"Admins", QVariant()}};
    R.GroupPermissions = {{"Orders.View", "Staff"}, {"Orders.Delete", "Admins"}};
    R.Membership = {{"alice", "Staff"}, {"bob", "Staff"}, {"carol", "Staff"}, {"alice", "Admins"}};
    R.Permissions = {{"Orders.View", QVariant(), QVariant(), QVariant()},
                     {"Orders.Delete", QVariant(), QVariant(), QVariant()},
                     {"Reports.View", QVariant(), QVariant(), QVariant()}};
    return R;
}

class IWSecImpactTest : public TWebFixture {
protected:
    void SetUp() override {
        BuildWeb(ImpactRows());
        if (HasFatalFailure() || IsSkipped()) return;
        Dialog->SetOnSecurityChange([this](QObject*, const TzorSecurityChange& Change) {
            Changes.append(Change.Changed ? "changed" : "unchanged");
        });
    }
    QString Line() const { return App->Feedback(); }
    QList<QList<QStringList>> Grants() {
        return {Rows(GroupPermissions, {"Permission", "UserName"}),
                Rows(Membership, {"UserName", "GroupName"}), Rows(Groups, {"GroupName"})};
    }
    QStringList Changes;
};

} // namespace

INSTANTIATE_TEST_SUITE_P(Backends, IWSecImpactTest, ::testing::ValuesIn(AllBackends()), BackendName);

TEST_P(IWSecImpactTest, BelowTheThresholdEachChangeActsAndSaysWhomItReached) {
    Open();
    const struct {
        const char* Step;
        std::function<void()> Command;
        QString Line;
    } Steps[] = {
        {"grant to a group",
         [&] {
             Click(Page->tvGroups, "Staff");
             Click(Page->tvPermGroups, "Reports.View");
             Page->btAddPermGroupClick(Page);
         },
         "Granted Reports.View to the group Staff. Granting Reports.View to Staff gives it to 3 users."},
        {"withdraw from a group",
         [&] {
             Click(Page->tvGroups, "Staff/Orders.View");
             Page->btRemovePermGroupClick(Page);
         },
         "Withdrew Orders.View from the group Staff. Withdrawing Orders.View from Staff takes it from 3 "
         "users."},
        {"add a member",
         [&] {
             Click(Page->tvUserMembers, "bob");
             Click(Page->tvGroupMembers, "Admins");
             Page->btAddPermMembersClick(Page);
         },
         "Added bob to Admins. Adding bob to Admins gives bob 1 permission: Orders.Delete."},
        {"remove a member",
         [&] {
             Click(Page->tvGroupMembers, "Staff/carol");
             // One user's loss is cheap to count, so the browser's question says it at once.
             EXPECT_EQ(
                 Page->btRemovePermMembers->Confirmation(),
                 "Are you sure you want to remove the selected User?\ncarol from Staff\n\nRemoving carol "
                 "from Staff takes 1 permission from carol: Reports.View.");
             Page->btRemovePermMembersClick(Page);
         },
         "Removed carol from Staff. Removing carol from Staff takes 1 permission from carol: Reports.View."},
        {"remove a group",
         [&] {
             Click(Page->tvGroups, "Admins");
             Page->btRemovePermGroupClick(Page);
         },
         "Removed the group Admins; its 1 grant and 2 memberships went with it. Removing Admins takes "
         "Orders.Delete from 2 users."},
    };
    for (const auto& S : Steps) {
        SCOPED_TRACE(S.Step);
        S.Command();
        EXPECT_EQ(Line(), S.Line);
        EXPECT_EQ(Changes.value(Changes.size() - 1), "changed");
    }
}

TEST_P(IWSecImpactTest, AboveTheThresholdTheFirstPressAsksAndChangesNothing) {
    Dialog->SetImpactThreshold(2);
    Open();
    const auto Tables = Grants();
    Click(Page->tvGroups, "Staff");
    Click(Page->tvPermGroups, "Reports.View");
    Page->btAddPermGroupClick(Page);
    EXPECT_EQ(
        Line(),
        "Granting Reports.View to Staff gives it to 3 users. Press \"Add Permisson\" again to go ahead.");
    EXPECT_EQ(Changes, QStringList{"unchanged"});
    EXPECT_EQ(Grants(), Tables);
    Page->IWAppFormRender(Page);
    EXPECT_EQ(Page->btAddPermGroup->Confirmation(),
              "Granting Reports.View to Staff gives it to 3 users.\nGo ahead?");

    // Another selection drops the question: the press asks anew, for what is selected now.
    Click(Page->tvPermGroups, "Orders.Delete");
    EXPECT_EQ(Page->btAddPermGroup->Confirmation(), "");
    Page->btAddPermGroupClick(Page);
    EXPECT_EQ(Grants(), Tables);
    Page->IWAppFormRender(Page);
    // The browser asked with this text; the confirmed press makes the change.
    Page->btAddPermGroupClick(Page);
    EXPECT_EQ(Line(),
              "Granted Orders.Delete to the group Staff. Granting Orders.Delete to Staff gives it to 3 "
              "users (1 holds it already).");
    EXPECT_EQ(Changes.value(Changes.size() - 1), "changed");
    EXPECT_EQ(Rows(GroupPermissions, {"Permission", "UserName"}).size(), Tables[0].size() + 1);

    // A question the page asks already gains the impact.
    Click(Page->tvGroups, "Staff");
    Page->btRemovePermGroupClick(Page);
    EXPECT_EQ(Rows(Groups, {"GroupName"}).size(), 2) << "the group went without a confirmed press";
    Page->IWAppFormRender(Page);
    EXPECT_EQ(
        Page->btRemoveGroup->Confirmation(),
        "Are you sure you want to remove the selected Group?\nStaff\n\nRemoving Staff takes Orders.View from "
        "3 users, Orders.Delete from 2 users.\nGo ahead?");
    Page->btRemovePermGroupClick(Page);
    EXPECT_EQ(Rows(Groups, {"GroupName"}), QList<QStringList>{{"Admins"}});
}

TEST_P(IWSecImpactTest, SwitchedOffThePageActsAtOnceWithItsBareLines) {
    Dialog->SetShowImpact(false);
    Dialog->SetImpactThreshold(0);
    Open();
    Click(Page->tvGroups, "Staff");
    Click(Page->tvPermGroups, "Reports.View");
    Page->btAddPermGroupClick(Page);
    EXPECT_EQ(Line(), "Granted Reports.View to the group Staff.");
    Page->IWAppFormRender(Page);
    EXPECT_EQ(Page->btAddPermGroup->Confirmation(), "");
}

namespace {

// The security page served by a real server on memory tables: Staff with three members.
QObject* StaffData() {
    auto* Root = new TDataModule;
    auto Table = [Root](const QStringList& Columns, const QList<QVariantList>& Rows) {
        auto* T = new TMemTable(Root);
        for (const QString& C : Columns)
            T->AddFieldDef(C, C == QLatin1String("Enabled") ? ftBoolean : ftString);
        for (const QVariantList& Row : Rows)
            T->AppendRecord(Row);
        auto* S = new TDataSource(Root);
        S->SetDataSet(T);
        return S;
    };
    auto* M = new TzorSecurityManager(Root);
    M->SetName(QStringLiteral("SecurityManager"));
    M->UserBindary()->SetDataSource(
        Table({"UserName", "FullName", "Password", "Enabled"},
              {{"alice", "", "pw", true}, {"bob", "", "pw", true}, {"carol", "", "pw", true}}));
    M->UserBindary()->UserPermissions()->SetDataSource(Table({"Permission", "UserName"}, {}));
    M->GroupBindary()->SetDataSource(Table({"GroupName", "Description"}, {{"Staff", ""}}));
    M->GroupBindary()->GroupPermissions()->SetDataSource(Table({"Permission", "UserName"}, {}));
    M->GroupBindary()->GroupMembershipBindary()->SetDataSource(
        Table({"UserName", "GroupName"}, {{"alice", "Staff"}, {"bob", "Staff"}, {"carol", "Staff"}}));
    M->PermissionBindary()->SetDataSource(Table({"Permission"}, {{"Orders.View"}}));
    return Root;
}

class WebImpactHttpTest : public ::testing::Test {
protected:
    void SetUp() override {
        Controller.SetPort(0);
        Controller.SetOnNewSession([](TIWApplication* App) { App->SetData(StaffData()); });
        Controller.SetMainFormFactory([] {
            auto* Host = new TIWAppForm;
            auto* Dialog = new TzorIWSecurityDlg(Host);
            Dialog->SetSecurityManager(TIWApplication::Current()->Data()->findChild<TzorSecurityManager*>());
            Dialog->SetImpactThreshold(2);
            Host->Show();
            Dialog->Execute();
            return Host;
        });
        Controller.Start();
        Client = std::make_unique<THttpClient>(Controller.BoundPort());
    }
    QString Get() {
        const THttpAnswer R = Client->Get("/", Headers());
        EXPECT_TRUE(R) << R.Error.constData();
        Keep(R);
        const QString Html = QString::fromUtf8(R.Body);
        const auto Field = [&](const char* Name) {
            const QRegularExpression E(
                QStringLiteral("name=\"%1\" value=\"([^\"]*)\"").arg(QLatin1String(Name)));
            return E.match(Html).captured(1);
        };
        Token = Field("__token");
        Form = Field("__form");
        Seq = Field("__seq");
        return Html;
    }
    QString Post(const QString& Event) {
        const QByteArray Body =
            ("__token=" + Token + "&__form=" + Form + "&__seq=" + Seq + "&__event=").toUtf8() +
            FormEncode(Event.toUtf8());
        const THttpAnswer R = Client->Post("/", Body, Headers());
        EXPECT_EQ(R.Status, 303) << Event.toStdString();
        Keep(R);
        return Get();
    }
    void Keep(const THttpAnswer& R) {
        if (!R.Has("Set-Cookie")) return;
        const QByteArray C = R.Header("Set-Cookie");
        Cookie = C.left(C.indexOf(';'));
    }
    THttpHeaderList Headers() const {
        return Cookie.isEmpty() ? THttpHeaderList{} : THttpHeaderList{{"Cookie", Cookie}};
    }
    static QString Feedback(const QString& Html) {
        static const QRegularExpression E(QStringLiteral("<div id=\"iw-feedback\"[^>]*>([^<]*)</div>"));
        return E.match(Html).captured(1);
    }
    // The confirmation text the browser would show for the button, as the page sends it.
    static QString ConfirmationOf(const QString& Html, const QString& Button) {
        const QRegularExpression E(QStringLiteral("id=\"%1\"[^>]*data-confirm=\"([^\"]*)\"").arg(Button));
        return E.match(Html).captured(1);
    }

    TIWServerController Controller;
    std::unique_ptr<THttpClient> Client;
    QByteArray Cookie;
    QString Token, Form, Seq;
};

} // namespace

TEST_F(WebImpactHttpTest, TheConfirmedSecondPressGrants) {
    Get();
    Post("tabPermissions:tab:1");
    Post("tvGroups:click:0");
    QString Page = Post("tvPermGroups:click:0");
    EXPECT_EQ(ConfirmationOf(Page, "btAddPermGroup"), "");
    Page = Post("btAddPermGroup:click");
    EXPECT_EQ(Feedback(Page),
              "Granting Orders.View to Staff gives it to 3 users. Press &quot;Add Permisson&quot; "
              "again to go ahead.");
    EXPECT_EQ(ConfirmationOf(Page, "btAddPermGroup"),
              "Granting Orders.View to Staff gives it to 3 users.\nGo ahead?");
    Page = Post("btAddPermGroup:click");
    EXPECT_EQ(Feedback(Page),
              "Granted Orders.View to the group Staff. Granting Orders.View to Staff gives it to 3 "
              "users.");
    EXPECT_EQ(ConfirmationOf(Page, "btAddPermGroup"), "");
}
