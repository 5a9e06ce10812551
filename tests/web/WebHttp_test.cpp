#include "uIWSecDlg.h"

#include "iw/IWApplication.h"
#include "iw/IWServerController.h"

#include "db/DataSource.h"
#include "db/MemTable.h"

#include <gtest/gtest.h>

#include "support/HttpClient.h"

#include <QRegularExpression>

namespace {

const QString SAttack = QStringLiteral("<img src=x onerror=alert(1)>");
const std::string SEscaped = "&lt;img src=x onerror=alert(1)&gt;";

// The session's tables in memory, every name the same hostile text, and a manager on them.
QObject* HostileData() {
    auto* Root = new TDataModule;
    auto Table = [Root](const QStringList& Columns, const QVariantList& Row) {
        auto* T = new TMemTable(Root);
        for (const QString& C : Columns)
            T->AddFieldDef(C, C == QLatin1String("Enabled") ? ftBoolean : ftString);
        T->AppendRecord(Row);
        auto* S = new TDataSource(Root);
        S->SetDataSet(T);
        return S;
    };
    auto* M = new TzorSecurityManager(Root);
    M->SetName(QStringLiteral("SecurityManager"));
    M->UserBindary()->SetDataSource(Table({"UserName", "FullName", "Password", "Enabled"},
                                          {SAttack, SAttack, QStringLiteral("pw"), true}));
    M->UserBindary()->UserPermissions()->SetDataSource(Table({"Permission", "UserName"}, {SAttack, SAttack}));
    M->GroupBindary()->SetDataSource(Table({"GroupName", "Description"}, {SAttack, SAttack}));
    M->GroupBindary()->GroupPermissions()->SetDataSource(
        Table({"Permission", "UserName"}, {SAttack, SAttack}));
    M->GroupBindary()->GroupMembershipBindary()->SetDataSource(
        Table({"UserName", "GroupName"}, {SAttack, SAttack}));
    M->PermissionBindary()->SetDataSource(Table({"Permission"}, {SAttack}));
    return Root;
}

// The security page served by a real server; each session gets the hostile tables.
class WebHttpTest : public ::testing::Test {
protected:
    void SetUp() override {
        Controller.SetPort(0);
        Controller.SetOnNewSession([](TIWApplication* App) { App->SetData(HostileData()); });
        Controller.SetMainFormFactory([] {
            auto* Host = new TIWAppForm;
            auto* Dialog = new TzorIWSecurityDlg(Host);
            Dialog->SetSecurityManager(TIWApplication::Current()->Data()->findChild<TzorSecurityManager*>());
            Host->Show();
            Dialog->Execute();
            return Host;
        });
        Controller.Start();
        Client = std::make_unique<THttpClient>(Controller.BoundPort());
    }

    std::string Get() {
        const THttpAnswer R = Client->Get("/", Headers());
        EXPECT_TRUE(R) << R.Error.constData();
        Keep(R);
        Remember(R.Body.toStdString());
        return R.Body.toStdString();
    }
    std::string Post(const std::string& Event) {
        const std::string Body = "__token=" + Token + "&__form=" + Form + "&__seq=" + Seq +
                                 "&__event=" + FormEncode(Event).toStdString();
        const THttpAnswer R = Client->Post("/", QByteArray::fromStdString(Body), Headers());
        // Answered with a redirect to the page, which the browser then fetches; the first post of
        // the page begins the session.
        EXPECT_EQ(R.Status, 303) << Event;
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
    void Remember(const std::string& Html) {
        auto Field = [&](const char* Name) {
            const QRegularExpression E(
                QStringLiteral("name=\"%1\" value=\"([^\"]*)\"").arg(QLatin1String(Name)));
            return E.match(QString::fromStdString(Html)).captured(1).toStdString();
        };
        Token = Field("__token");
        Form = Field("__form");
        Seq = Field("__seq");
    }
    static int Count(const std::string& Html, const std::string& Text) {
        int N = 0;
        for (size_t At = Html.find(Text); At != std::string::npos; At = Html.find(Text, At + 1))
            ++N;
        return N;
    }

    TIWServerController Controller;
    std::unique_ptr<THttpClient> Client;
    QByteArray Cookie;
    std::string Token, Form, Seq;
};

} // namespace

TEST_F(WebHttpTest, AHostileNameIsEscapedInEveryTreeAndEntry) {
    std::string Page = Get();
    ASSERT_NE(Page.find("Edit Permissions"), std::string::npos);
    const struct {
        const char* Event;
        int AtLeast; // tree items showing the name on that tab (children are sent once expanded)
    } Tabs[] = {{"tabPermissions:tab:0", 2},
                {"tabPermissions:tab:1", 2},
                {"tabPermissions:tab:2", 2},
                {"tabPermissions:tab:3", 2}};
    for (const auto& Tab : Tabs) {
        Page = Post(Tab.Event);
        EXPECT_EQ(Page.find("<img src=x"), std::string::npos) << Tab.Event;
        EXPECT_GE(Count(Page, SEscaped), Tab.AtLeast) << Tab.Event;
    }
    // The Effective tab's answers: the user's permission and the permission's holder, each with its
    // sources.
    Page = Post("tvEffectiveUsers:click:0");
    EXPECT_EQ(Page.find("<img src=x"), std::string::npos);
    EXPECT_NE(Page.find(SEscaped + " \u2014 direct, via " + SEscaped), std::string::npos);
    Page = Post("tvEffectivePermissions:click:0");
    EXPECT_EQ(Page.find("<img src=x"), std::string::npos);
    EXPECT_NE(Page.find("Holders of " + SEscaped), std::string::npos);
    EXPECT_NE(Page.find(SEscaped + " \u2014 direct, via " + SEscaped), std::string::npos);
    Page = Post("tabPermissions:tab:0");
    Page = Post("tvUsers:click:0");
    EXPECT_NE(Page.find("<span style=\"background-color:blue\">" + SEscaped + "</span>"), std::string::npos);
    Page = Post("btEditUser:click");
    EXPECT_NE(Page.find("Edit User"), std::string::npos);
    EXPECT_EQ(Page.find("<img src=x"), std::string::npos);
    EXPECT_EQ(Count(Page, "value=\"" + SEscaped + "\""), 2); // user name and full name
    EXPECT_EQ(Page.find("value=\"pw\""), std::string::npos);
    // The images the pages refer to are served.
    const THttpAnswer Gif = Client->Get("/files/groups.gif");
    EXPECT_EQ(Gif.Status, 200);
    EXPECT_EQ(Gif.Header("Content-Type"), "image/gif");
    EXPECT_EQ(Gif.Body.left(6), "GIF89a");
}
