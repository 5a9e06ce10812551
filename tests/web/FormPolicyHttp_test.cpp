#include "uIWFormPolicyDesigner.h"
#include "uIWFormPolicyDlg.h"
#include "uSecControl.h"

#include "iw/IWApplication.h"
#include "iw/IWServerController.h"

#include "db/DataSource.h"
#include "db/MemTable.h"

#include "support/HttpClient.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

namespace {

const QString SAttack = QStringLiteral("<img src=x onerror=alert(1)>");
const std::string SEscaped = "&lt;img src=x onerror=alert(1)&gt;";

// A session's permission table in memory, holding one policy of "OrdersForm" whose name and item
// are hostile text, and a manager that stores policies there.
QObject* SessionData() {
    auto* Root = new TDataModule;
    auto* Table = new TMemTable(Root);
    for (const char* C : {"Permission", "Items", "Action", "FormName"})
        Table->AddFieldDef(QLatin1String(C), qstrcmp(C, "Action") == 0 ? ftInteger : ftString);
    Table->AppendRecord({SAttack, SAttack, 1, QStringLiteral("OrdersForm")});
    auto* Source = new TDataSource(Root);
    Source->SetDataSet(Table);
    auto* M = new TzorSecurityManager(Root);
    TzorPermissionBindary* P = M->PermissionBindary();
    P->SetDataSource(Source);
    P->SetItemField(QStringLiteral("Items"));
    P->SetActionField(QStringLiteral("Action"));
    P->SetFormNameField(QStringLiteral("FormName"));
    P->SetStorage(psTable);
    return Root;
}

// The designer served by a real server, opened from a form with one button on the session's data.
class FormPolicyHttpTest : public ::testing::Test {
protected:
    void SetUp() override {
        Controller.SetPort(0);
        Controller.SetOnNewSession([](TIWApplication* App) { App->SetData(SessionData()); });
        Controller.SetMainFormFactory([] {
            auto* Host = new TIWAppForm;
            Host->setObjectName(QStringLiteral("OrdersForm"));
            auto* Save = new TIWButton(Host);
            Save->SetName(QStringLiteral("btSave"));
            auto* Policy = new TzorFormPolicy(Host);
            Policy->SetSecurityManager(TIWApplication::Current()->Data()->findChild<TzorSecurityManager*>());
            auto* Dialog = new TzorIWFormPolicyDlg(Host);
            Dialog->SetFormPolicy(Policy);
            Host->Show();
            Dialog->Execute();
            return Host;
        });
        Controller.Start();
        Client = std::make_unique<THttpClient>(Controller.BoundPort());
    }

    std::string Get() {
        const THttpAnswer R = Client->Get("/", Headers());
        EXPECT_TRUE(R) << R.Error.toStdString();
        Keep(R);
        Remember(R.Body.toStdString());
        return R.Body.toStdString();
    }
    // Posts an event with entry values; Status is the answer's status.
    std::string Post(const std::string& Event, const std::string& Values = "", const char* Path = "/") {
        const std::string Body = "__token=" + Token + "&__form=" + Form + "&__seq=" + Seq +
                                 "&__event=" + FormEncode(QByteArray::fromStdString(Event)).toStdString() +
                                 Values;
        const THttpAnswer R = Client->Post(Path, QByteArray::fromStdString(Body), Headers());
        EXPECT_TRUE(R) << R.Error.toStdString();
        Keep(R); // the first post of the page begins the session
        Status = R.Status;
        // A post is answered with a redirect to the page, which the browser then fetches.
        if (Status == 303) return Get();
        const std::string Answer = R.Body.toStdString();
        if (std::string(Path) == "/") {
            Remember(Answer);
        } else {
            const QRegularExpression E(QStringLiteral("\"seq\":\"(\\d+)\""));
            Seq = E.match(QString::fromStdString(Answer)).captured(1).toStdString();
            // As the page's script does: the answer's token is the session's (the first async
            // event of a page shown before the session began it).
            const QRegularExpression T(QStringLiteral("\"token\":\"([0-9a-f]+)\""));
            if (const auto M = T.match(QString::fromStdString(Answer)); M.hasMatch())
                Token = M.captured(1).toStdString();
        }
        return Answer;
    }
    void Keep(const THttpAnswer& R) {
        if (!R.Has("Set-Cookie")) return;
        const std::string C = R.Header("Set-Cookie").toStdString();
        Cookie = C.substr(0, C.find(';'));
    }
    THttpHeaderList Headers() const {
        return Cookie.empty() ? THttpHeaderList{}
                              : THttpHeaderList{{"Cookie", QByteArray::fromStdString(Cookie)}};
    }
    void Remember(const std::string& Html) {
        auto Field = [&](const char* Name) {
            const QRegularExpression E(
                QStringLiteral("name=\"%1\" value=\"([^\"]*)\"").arg(QLatin1String(Name)));
            return E.match(QString::fromStdString(Html)).captured(1).toStdString();
        };
        if (Html.find("__token") == std::string::npos) return; // a notice page: the form stays
        Token = Field("__token");
        Form = Field("__form");
        Seq = Field("__seq");
    }
    static std::string Param(const char* Name, const QString& Value) {
        return std::string("&") + Name + "=" + FormEncode(Value.toUtf8()).toStdString();
    }

    TIWServerController Controller;
    std::unique_ptr<THttpClient> Client;
    std::string Cookie, Token, Form, Seq;
    int Status = 0;
};

} // namespace

TEST_F(FormPolicyHttpTest, PolicyNamesHoldingMarkUpAreEscaped) {
    std::string Page = Get();
    ASSERT_NE(Page.find("Form Policy"), std::string::npos);
    // The stored policy and its item, from the table.
    EXPECT_EQ(Page.find("<img src=x"), std::string::npos);
    EXPECT_NE(Page.find(">" + SEscaped + "</button>"), std::string::npos);
    // A name typed by the administrator: the key-up makes "Add Policy" available, then it is added.
    const QString Typed = QStringLiteral("<b>bold</b>");
    const std::string Async = Post("edAddPolicy:asynckeyup", Param("edAddPolicy", Typed), "/async");
    EXPECT_EQ(Status, 200);
    EXPECT_NE(Async.find("btAddPolicy"), std::string::npos);
    Page = Post("btAddPolicy:click", Param("edAddPolicy", Typed));
    EXPECT_EQ(Status, 303);
    EXPECT_EQ(Page.find("<b>bold"), std::string::npos);
    EXPECT_NE(Page.find("<span style=\"background-color:blue\">&lt;b&gt;bold&lt;/b&gt;</span>"),
              std::string::npos);
    EXPECT_NE(Page.find("value=\"&lt;b&gt;bold&lt;/b&gt;\""), std::string::npos); // the entry keeps it
    // The same name again, in other letters: the warning, and no second item.
    Page = Post("btAddPolicy:click", Param("edAddPolicy", QStringLiteral("<B>BOLD</B>")));
    EXPECT_NE(Page.find("Policyname already exists."), std::string::npos);
    // The hostile stored policy, selected: the highlight is built around the escaped text.
    Page = Post("tvPolicies:click:0");
    EXPECT_NE(Page.find("<span style=\"background-color:blue\">" + SEscaped + "</span>"), std::string::npos);
    EXPECT_EQ(Page.find("<img src=x"), std::string::npos);
    // The images the page refers to are served.
    for (const char* Path : {"/files/policy.gif", "/files/hide.gif", "/files/component.gif"}) {
        const THttpAnswer Gif = Client->Get(Path);
        ASSERT_TRUE(Gif) << Path;
        EXPECT_EQ(Gif.Status, 200) << Path;
        EXPECT_EQ(Gif.Header("Content-Type"), "image/gif") << Path;
    }
}

TEST_F(FormPolicyHttpTest, APostToAControlThePageDidNotOfferChangesNothing) {
    std::string Page = Get();
    // Nothing is selected: "Delete Policy", "Add Component" and the type selector are not offered.
    ASSERT_NE(Page.find("id=\"btDelPolicy\""), std::string::npos);
    for (const char* Event : {"btDelPolicy:click", "btAddComp:click", "btDelComp:click", "rgPolicyType:click",
                              "btAddPolicy:click"}) {
        Page = Post(Event, Param("rgPolicyType", QStringLiteral("2")) +
                               Param("edAddPolicy", QStringLiteral("Forged")));
        EXPECT_NE(Page.find("That control is not available on the current page. Nothing was changed."),
                  std::string::npos)
            << Event;
    }
    // The stored policy is still there, with its type, and no policy was added.
    const std::string Stored = ">" + SEscaped + "</button>";
    EXPECT_NE(Page.find(Stored), std::string::npos);
    EXPECT_EQ(Page.find("Forged"), std::string::npos);
    // Selected, the policy can be deleted by the same post.
    Post("tvPolicies:click:0");
    EXPECT_EQ(Post("btDelPolicy:click").find(Stored), std::string::npos);
    EXPECT_EQ(Status, 303);
}
