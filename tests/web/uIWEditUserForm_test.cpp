#include "WebFixture.h"

#include "db/DataSet.h"
#include "db/SqlConnection.h"
#include "iw/IWHtml.h"
#include "support/NameRuleCases.h"

using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

const QString SRetype = QStringLiteral("The password was not stored: type it again in both boxes.");

TSecurityRows EditorRows() {
    TSecurityRows R;
    R.Users = {UserRow(QStringLiteral("alice"), QStringLiteral("alice-pw")),
               UserRow(QStringLiteral("bob"), QStringLiteral("bob-pw"))};
    R.Groups = {{QStringLiteral("Admins"), QStringLiteral("Administrators")},
                {QStringLiteral("Staff"), QStringLiteral("Everybody")}};
    return R;
}

QString Unescape(QString S) {
    return S.replace(QLatin1String("&quot;"), QLatin1String("\""))
        .replace(QLatin1String("&#39;"), QLatin1String("'"))
        .replace(QLatin1String("&lt;"), QLatin1String("<"))
        .replace(QLatin1String("&gt;"), QLatin1String(">"))
        .replace(QLatin1String("&amp;"), QLatin1String("&"));
}

// The editors as a browser uses them: every post carries what the page last rendered shows (a
// masked entry shows nothing, whatever was typed into it before), with what the administrator
// changed on top.
class IWEditorTest : public TWebFixture {
protected:
    // What a browser posts for the shown page when Button is pressed after the changes in Typed.
    TIWResponse Press(const TIWButton* Button, const TIWPost& Typed = {}) {
        TIWPost Post;
        static const QRegularExpression Input(QStringLiteral("<input ([^>]*)>"));
        static const QRegularExpression Attribute(QStringLiteral(R"re(([\w-]+)(?:="([^"]*)")?)re"));
        for (auto It = Input.globalMatch(Html); It.hasNext();) {
            QHash<QString, QString> A;
            for (auto At = Attribute.globalMatch(It.next().captured(1)); At.hasNext();) {
                const auto M = At.next();
                A.insert(M.captured(1), Unescape(M.captured(2)));
            }
            if (A.contains(QStringLiteral("disabled")) || !A.contains(QStringLiteral("name"))) continue;
            if (A.value(QStringLiteral("type")) == QLatin1String("checkbox") &&
                !A.contains(QStringLiteral("checked")))
                continue;
            Post.insert(A.value(QStringLiteral("name")), A.value(QStringLiteral("value")));
        }
        for (auto It = Typed.constBegin(); It != Typed.constEnd(); ++It)
            Post.insert(It.key(), It.value());
        Post.insert(QStringLiteral("__event"), Button->ClickEventValue());
        // The post is answered with a redirect; the page is what the browser then fetches.
        TIWResponse Response = App->HandlePost(Post);
        EXPECT_EQ(Response.Status, 303);
        Response = App->HandleGet();
        Html = QString::fromUtf8(Response.Body);
        return Response;
    }
    // The editor of a new user, or of an existing one, shown in the browser.
    TIWEditUserForm* EditUser(const QString& Name = QString()) {
        if (Name.isEmpty()) {
            Page->btAddUserClick(Page);
        } else {
            Click(Page->tvUsers, Name);
            Page->btEditUserClick(Page);
        }
        Render();
        return Active<TIWEditUserForm>();
    }
    bool LetsIn(const QString& User, const QString& Password) {
        bool In = false;
        try {
            In = Manager->Login(User, Password);
        } catch (const EDatabaseError&) {
            // a value the login cannot read lets nobody in
        }
        Manager->Logout();
        return In;
    }
    bool Shown(const QString& Text) const { return Html.contains(HtmlEscape(Text)); }
    bool EnabledTicked() const {
        static const QRegularExpression Box(
            QStringLiteral("<input type=\"checkbox\" id=\"cbEnabled_box\"[^>]*>"));
        return Box.match(Html).captured(0).contains(QLatin1String(" checked"));
    }
    // Adds a user row behind the editor's back, as another administrator would.
    void AddElsewhere(const QString& Name) {
        TSqlConnection* C = Db->Connection();
        C->ExecSql(QStringLiteral("INSERT INTO %1 (%2) VALUES (?)")
                       .arg(C->QuoteIdentifier(QStringLiteral("Users")),
                            C->QuoteIdentifier(QStringLiteral("UserName"))),
                   {Name});
    }
    void MakeUserNamesUnique() {
        TSqlConnection* C = Db->Connection();
        C->ExecSql(QStringLiteral("CREATE UNIQUE INDEX %1 ON %2 (%3)")
                       .arg(C->QuoteIdentifier(QStringLiteral("UsersByName")),
                            C->QuoteIdentifier(QStringLiteral("Users")),
                            C->QuoteIdentifier(QStringLiteral("UserName"))));
    }
};

} // namespace

INSTANTIATE_TEST_SUITE_P(Backends, IWEditorTest, ::testing::ValuesIn(AllBackends()), BackendName);

TEST_P(IWEditorTest, AfterARefusedPostANewUsersPasswordMustBeTypedAgain) {
    // Why the first post is refused: a configured column the table lacks (on every engine), or, on
    // the SQL engines, a name that another administrator has taken meanwhile on a unique index.
    struct TCase {
        const char* Why;
        bool SqlOnly;
        std::function<void()> Refuse, Mend;
    };
    TzorUserBindary* U = nullptr;
    const QList<TCase> Cases{
        {"a missing column", false, [&] { U->SetPasswordField(QStringLiteral("NoSuchColumn")); },
         [&] { U->SetPasswordField(QStringLiteral("Password")); }},
        {"a unique index", true,
         [&] {
             MakeUserNamesUnique();
             AddElsewhere(QStringLiteral("zed"));
         },
         [] {}},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Why);
        if (C.SqlOnly && GetParam() == TBackend::Memory) continue; // a memory table refuses no post
        BuildWeb(EditorRows());
        U = Manager->UserBindary();
        QStringList Added;
        Dialog->SetOnUserAdded([&](QObject*, const QString& Name) { Added << Name; });
        Open();
        TIWEditUserForm* Editor = EditUser();
        ASSERT_NE(Editor, nullptr);
        C.Refuse();
        const TIWPost Typed{{QStringLiteral("edUserName"), QStringLiteral("zed")},
                            {QStringLiteral("edPassword"), QStringLiteral("zed-pw")},
                            {QStringLiteral("edVerify"), QStringLiteral("zed-pw")}};
        Press(Editor->cbOK, Typed);
        EXPECT_TRUE(Shown(SRetype));
        ASSERT_EQ(App->ActiveForm(), Editor);
        EXPECT_EQ(Users->State(), dsInsert);
        EXPECT_FALSE(Html.contains(QLatin1String("zed-pw")));
        C.Mend();

        // The name corrected; the browser sends the password entries as it shows them: empty.
        EXPECT_EQ(Press(Editor->cbOK, {{QStringLiteral("edUserName"), QStringLiteral("zoe")}}).Status, 200);
        EXPECT_TRUE(Shown(SRetype));
        ASSERT_EQ(App->ActiveForm(), Editor) << "an empty password is not stored for a typed one";
        EXPECT_EQ(Users->State(), dsInsert);
        // Filled but different: the usual refusal.
        Press(Editor->cbOK, {{QStringLiteral("edPassword"), QStringLiteral("zoe-pw")},
                             {QStringLiteral("edVerify"), QStringLiteral("x")}});
        EXPECT_TRUE(Shown(QStringLiteral("Passwords do not match.")));

        Press(Editor->cbOK, {{QStringLiteral("edPassword"), QStringLiteral("zoe-pw")},
                             {QStringLiteral("edVerify"), QStringLiteral("zoe-pw")}});
        EXPECT_EQ(App->ActiveForm(), Page);
        EXPECT_EQ(Added, QStringList{QStringLiteral("zoe")});
        EXPECT_TRUE(LetsIn(QStringLiteral("zoe"), QStringLiteral("zoe-pw")));
        EXPECT_FALSE(LetsIn(QStringLiteral("zoe"), QString()));
    }
}

TEST_P(IWEditorTest, AfterARefusedPostAnEmptyPasswordStillKeepsTheStoredOne) {
    if (GetParam() == TBackend::Memory) GTEST_SKIP() << "a memory table refuses no post";
    BuildWeb(EditorRows());
    Open();
    TIWEditUserForm* Editor = EditUser(QStringLiteral("bob"));
    ASSERT_NE(Editor, nullptr);
    MakeUserNamesUnique();
    AddElsewhere(QStringLiteral("zed"));
    Press(Editor->cbOK, {{QStringLiteral("edUserName"), QStringLiteral("zed")},
                         {QStringLiteral("edPassword"), QStringLiteral("new-pw")},
                         {QStringLiteral("edVerify"), QStringLiteral("new-pw")}});
    EXPECT_TRUE(Shown(SRetype));
    EXPECT_EQ(Users->State(), dsEdit);
    // Renamed again and the entries left empty: the stored password stays, not the one typed before.
    Press(Editor->cbOK, {{QStringLiteral("edUserName"), QStringLiteral("robert")}});
    EXPECT_EQ(App->ActiveForm(), Page);
    EXPECT_TRUE(LetsIn(QStringLiteral("robert"), QStringLiteral("bob-pw")));
    EXPECT_FALSE(LetsIn(QStringLiteral("robert"), QStringLiteral("new-pw")));
}

TEST_P(IWEditorTest, EditorsRefuseNamesThatCannotBeStoredOrExistAlreadyAndChangeNothing) {
    const QString Rule =
        QStringLiteral("A %1 name cannot be empty or blanks only, nor hold a line break or another control "
                       "character.");
    struct TCase {
        const char* Why;
        bool Group;
        QString Edited; // empty: a new row
        QString Name;
        QString Refusal; // empty: accepted
        bool CaseSensitiveUsername = false;
    };
    const QList<TCase> Cases{
        {"empty", false, {}, {}, Rule.arg(QStringLiteral("user"))},
        {"blanks only", false, {}, QStringLiteral("   "), Rule.arg(QStringLiteral("user"))},
        {"a line break", false, {}, QStringLiteral("new\nline"), Rule.arg(QStringLiteral("user"))},
        {"a user of another letter case",
         false,
         {},
         QStringLiteral("ALICE"),
         QStringLiteral("A user named \"ALICE\" exists already.")},
        {"case-sensitive user names", false, {}, QStringLiteral("ALICE"), {}, true},
        {"renamed to another user", false, QStringLiteral("bob"), QStringLiteral("Alice"),
         QStringLiteral("A user named \"Alice\" exists already.")},
        {"its own name in other letters", false, QStringLiteral("bob"), QStringLiteral("BOB"), {}},
        {"a group of control characters",
         true,
         {},
         QStringLiteral("\t\r"),
         Rule.arg(QStringLiteral("group"))},
        {"a group of another letter case",
         true,
         {},
         QStringLiteral("staff"),
         QStringLiteral("A group named \"staff\" exists already.")},
        {"a group renamed to another", true, QStringLiteral("Admins"), QStringLiteral("STAFF"),
         QStringLiteral("A group named \"STAFF\" exists already.")},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Why);
        BuildWeb(EditorRows());
        Manager->UserBindary()->SetCaseSensitiveUsername(C.CaseSensitiveUsername);
        int Events = 0;
        Dialog->SetOnUserAdded([&](QObject*, const QString&) { ++Events; });
        Dialog->SetOnUserEdited([&](QObject*, const QString&) { ++Events; });
        Dialog->SetOnGroupAdded([&](QObject*, const QString&) { ++Events; });
        Dialog->SetOnGroupEdited([&](QObject*, const QString&) { ++Events; });
        Open();
        TDataSet* Table = C.Group ? Groups : Users;
        const QString Column = C.Group ? QStringLiteral("GroupName") : QStringLiteral("UserName");
        const auto Before = Rows(Table, {Column});
        TIWAppForm* Editor = nullptr;
        const TIWButton* Ok = nullptr;
        if (C.Group) {
            if (C.Edited.isEmpty()) {
                Page->btAddGroupClick(Page);
            } else {
                Click(Page->tvGroups, C.Edited);
                Page->btEditGroupClick(Page);
            }
            Render();
            Editor = Active<TIWEditGroupForm>();
            ASSERT_NE(Editor, nullptr);
            Ok = Active<TIWEditGroupForm>()->cbOK;
        } else {
            Editor = EditUser(C.Edited);
            ASSERT_NE(Editor, nullptr);
            Ok = Active<TIWEditUserForm>()->cbOK;
        }
        Press(Ok, {{C.Group ? QStringLiteral("edGroupName") : QStringLiteral("edUserName"), C.Name}});
        if (C.Refusal.isEmpty()) {
            EXPECT_EQ(App->ActiveForm(), Page);
            EXPECT_EQ(Events, 1);
            EXPECT_TRUE(Rows(Table, {Column}).contains(QStringList{C.Name}));
            continue;
        }
        EXPECT_TRUE(Shown(C.Refusal));
        ASSERT_EQ(App->ActiveForm(), Editor);
        EXPECT_EQ(Events, 0);
        Press(C.Group ? Active<TIWEditGroupForm>()->btCancel : Active<TIWEditUserForm>()->btCancel);
        EXPECT_EQ(Rows(Table, {Column}), Before);
        EXPECT_EQ(Table->State(), dsBrowse);
    }
}

TEST_P(IWEditorTest, TheEnabledBoxShowsWhatTheLoginDecidesAndATickEnables) {
    struct TCase {
        TFieldType Type;
        QVariant Enabled;
    };
    const QList<TCase> Cases{{ftInteger, 1},
                             {ftInteger, 2},
                             {ftInteger, QVariant()},
                             {ftBoolean, true},
                             {ftBoolean, false},
                             {ftString, QStringLiteral("1")},
                             {ftString, QStringLiteral(" 1")},
                             {ftString, QStringLiteral("true")},
                             {ftString, QStringLiteral("0")}};
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Enabled.toString().toStdString() + " in a column of type " + std::to_string(C.Type));
        TSecurityRows R = EditorRows();
        R.Users = {UserRow(QStringLiteral("dora"), QStringLiteral("pw"), C.Enabled)};
        BuildWeb(R, C.Type);
        Open();
        const bool Enabled = LetsIn(QStringLiteral("dora"), QStringLiteral("pw"));
        const QString Stored = UserColumns(QStringLiteral("dora"), {QStringLiteral("Enabled")}).value(0);

        TIWEditUserForm* Editor = EditUser(QStringLiteral("dora"));
        ASSERT_NE(Editor, nullptr);
        EXPECT_EQ(EnabledTicked(), Enabled);
        Press(Editor->cbOK);
        EXPECT_EQ(UserColumns(QStringLiteral("dora"), {QStringLiteral("Enabled")}).value(0), Stored);

        Editor = EditUser(QStringLiteral("dora"));
        Press(Editor->cbOK,
              {{QStringLiteral("cbEnabled"), Enabled ? QStringLiteral("false") : QStringLiteral("true")}});
        EXPECT_EQ(LetsIn(QStringLiteral("dora"), QStringLiteral("pw")), !Enabled);
    }
}

// The core's one name rule in both web editors: a refused name says why and changes nothing.
TEST_P(IWEditorTest, BothEditorsApplyTheOneNameRule) {
    BuildWeb(EditorRows());
    Open();
    for (const TNameRuleCase& C : NameRuleCases())
        for (const bool Group : {false, true}) {
            SCOPED_TRACE(std::string(C.Why) + (Group ? " (group)" : " (user)"));
            TDataSet* Table = Group ? Groups : Users;
            const QString Column = Group ? QStringLiteral("GroupName") : QStringLiteral("UserName");
            const auto Before = Rows(Table, {Column});
            const TIWButton* Ok = nullptr;
            const TIWButton* Cancel = nullptr;
            if (Group) {
                Page->btAddGroupClick(Page);
                Render();
                ASSERT_NE(Active<TIWEditGroupForm>(), nullptr);
                Ok = Active<TIWEditGroupForm>()->cbOK;
                Cancel = Active<TIWEditGroupForm>()->btCancel;
            } else {
                ASSERT_NE(EditUser(), nullptr);
                Ok = Active<TIWEditUserForm>()->cbOK;
                Cancel = Active<TIWEditUserForm>()->btCancel;
            }
            Press(Ok, {{Group ? QStringLiteral("edGroupName") : QStringLiteral("edUserName"), C.Name},
                       {QStringLiteral("edPassword"), QStringLiteral("river candle orbit")},
                       {QStringLiteral("edVerify"), QStringLiteral("river candle orbit")}});
            if (C.Refusal.isEmpty()) {
                EXPECT_EQ(App->ActiveForm(), Page);
                EXPECT_TRUE(Rows(Table, {Column}).contains(QStringList{C.Name}));
            } else {
                EXPECT_TRUE(Shown(C.Refusal.arg(Group ? "group" : "user") + "."));
                EXPECT_NE(App->ActiveForm(), Page);
                Press(Cancel);
                EXPECT_EQ(Rows(Table, {Column}), Before);
            }
        }
}

// The password rule in the user editor: a new user's password, or a typed new one; an empty entry
// on an existing user keeps the stored password.
TEST_P(IWEditorTest, TheUserEditorAppliesThePasswordRule) {
    PasswordRule = true;
    BuildWeb(EditorRows());
    Open();
    TIWEditUserForm* Editor = EditUser();
    ASSERT_NE(Editor, nullptr);
    const QString Short =
        "The password is too short. Use at least 8 characters; a few unrelated words make a strong password.";
    Press(Editor->cbOK, {{QStringLiteral("edUserName"), QStringLiteral("gina")}});
    EXPECT_TRUE(Shown(Short)) << "no empty password for a new user";
    Press(Editor->cbOK, {{QStringLiteral("edUserName"), QStringLiteral("gina")},
                         {QStringLiteral("edPassword"), QStringLiteral("gina-gina-gina")},
                         {QStringLiteral("edVerify"), QStringLiteral("gina-gina-gina")}});
    EXPECT_TRUE(Shown("The password contains the user name. Choose one that does not; a few unrelated words "
                      "make a strong password."));
    Press(Editor->cbOK, {{QStringLiteral("edUserName"), QStringLiteral("gina")},
                         {QStringLiteral("edPassword"), QStringLiteral("river candle orbit")},
                         {QStringLiteral("edVerify"), QStringLiteral("river candle orbit")}});
    EXPECT_EQ(App->ActiveForm(), Page);
    EXPECT_TRUE(LetsIn(QStringLiteral("gina"), QStringLiteral("river candle orbit")));

    Editor = EditUser(QStringLiteral("bob"));
    ASSERT_NE(Editor, nullptr);
    Press(Editor->cbOK, {{QStringLiteral("edPassword"), QStringLiteral("short")},
                         {QStringLiteral("edVerify"), QStringLiteral("short")}});
    EXPECT_TRUE(Shown(Short));
    Press(Editor->cbOK);
    EXPECT_EQ(App->ActiveForm(), Page);
    EXPECT_TRUE(LetsIn(QStringLiteral("bob"), QStringLiteral("bob-pw")))
        << "an empty entry keeps the password";
}

// A new user or group under a name that rows name already: said before OK; OK again keeps them,
// "Clear and add" clears them first.
TEST_P(IWEditorTest, AddingUnderANameWithLeftoversSaysSoFirst) {
    TSecurityRows R = EditorRows();
    R.UserPermissions = {{QStringLiteral("Orders.Edit"), QStringLiteral("gina")}};
    R.Membership = {{QStringLiteral("Gina"), QStringLiteral("Staff")},
                    {QStringLiteral("ivan"), QStringLiteral("Auditors")}};
    R.GroupPermissions = {{QStringLiteral("Orders.View"), QStringLiteral("auditors")}};
    for (const bool Clear : {false, true}) {
        SCOPED_TRACE(Clear ? "cleared" : "kept");
        BuildWeb(R);
        Open();
        TIWEditUserForm* Editor = EditUser();
        ASSERT_NE(Editor, nullptr);
        const TIWPost Typed{{QStringLiteral("edUserName"), QStringLiteral("gina")},
                            {QStringLiteral("edPassword"), QStringLiteral("pw")},
                            {QStringLiteral("edVerify"), QStringLiteral("pw")}};
        EXPECT_FALSE(Editor->btClearLeftovers->Visible());
        Press(Editor->cbOK, Typed);
        EXPECT_TRUE(
            Shown("The name \"gina\" still holds 1 grant and 1 membership, left from before: a new user "
                  "of that name would hold them at once. Type the password again in both boxes, then "
                  "\"OK\" adds the user and keeps them, or \"Clear and add\" clears them first; "
                  "\"Cancel\" adds nothing."));
        EXPECT_TRUE(Editor->btClearLeftovers->Visible());
        EXPECT_EQ(Users->State(), dsInsert) << "nothing added yet";
        Press(Clear ? Editor->btClearLeftovers : Editor->cbOK, Typed);
        EXPECT_EQ(App->ActiveForm(), Page);
        EXPECT_EQ(Rows(UserPermissions, {QStringLiteral("UserName")}).size(), Clear ? 0 : 1);
        EXPECT_EQ(Rows(Membership, {QStringLiteral("UserName")}).size(), Clear ? 1 : 2);
        EXPECT_TRUE(LetsIn(QStringLiteral("gina"), QStringLiteral("pw")));
    }
    // The group editor likewise.
    Page->btAddGroupClick(Page);
    Render();
    TIWEditGroupForm* Group = Active<TIWEditGroupForm>();
    ASSERT_NE(Group, nullptr);
    Press(Group->cbOK, {{QStringLiteral("edGroupName"), QStringLiteral("Auditors")}});
    EXPECT_TRUE(Shown("The name \"Auditors\" still holds 1 grant and 1 membership, left from before"));
    Press(Group->btClearLeftovers, {{QStringLiteral("edGroupName"), QStringLiteral("Auditors")}});
    EXPECT_EQ(App->ActiveForm(), Page);
    EXPECT_EQ(Rows(GroupPermissions, {QStringLiteral("UserName")}).size(), 0);
    EXPECT_TRUE(
        Rows(Groups, {QStringLiteral("GroupName")}).contains(QStringList{QStringLiteral("Auditors")}));
}
