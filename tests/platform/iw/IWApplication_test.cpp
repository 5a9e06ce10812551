#include "IWTestForms.h"

#include "db/DataSource.h"
#include "db/MemTable.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// One session's application with TTestForm as its main form; requests go straight to it.
class IWApplicationTest : public ::testing::Test {
protected:
    IWApplicationTest() {
        Controller.SetMainForm<TTestForm>();
        Page = App.HandleGet();
    }

    TTestForm* Main() { return static_cast<TTestForm*>(App.Forms().value(0)); }

    // GET, then a post of the page's own fields plus Extra.
    TIWResponse Post(const TIWPost& Extra) {
        TIWPost Fields = PageFields(Text(Page));
        for (auto It = Extra.constBegin(); It != Extra.constEnd(); ++It)
            Fields.insert(It.key(), It.value());
        Page = App.HandlePost(Fields);
        return Page;
    }
    TIWResponse Click(const QString& Event, TIWPost Extra = {}) {
        Extra.insert(QStringLiteral("__event"), Event);
        return Post(Extra);
    }

    TIWServerController Controller;
    TIWApplication App{&Controller};
    TIWResponse Page;
};

} // namespace

TEST_F(IWApplicationTest, FirstRequestShowsTheMainFormWithItsToken) {
    ASSERT_EQ(Page.Status, 200);
    ASSERT_NE(Main(), nullptr);
    EXPECT_EQ(App.ActiveForm(), Main());
    const TIWPost Fields = PageFields(Text(Page));
    EXPECT_EQ(Fields.value(QStringLiteral("__token")), App.Token());
    EXPECT_EQ(App.Token().size(), 32);
    EXPECT_TRUE(Text(Page).contains(QLatin1String("<title>Test form</title>")));
    EXPECT_FALSE(Text(Page).contains(QLatin1String("<script>"))); // only the external script
    // Enter presses the default button.
    EXPECT_TRUE(Text(Page).contains(QLatin1String("value=\"btSave:click\" class=\"iw-default\"")));
}

TEST_F(IWApplicationTest, PostAppliesTheEntriesThenRunsTheEvent) {
    Click(QStringLiteral("btSave:click"), {{QStringLiteral("edName"), QStringLiteral("a & b")}});
    EXPECT_EQ(Page.Status, 200);
    EXPECT_EQ(Main()->Log, QStringList{QStringLiteral("save:a & b")});
    EXPECT_TRUE(Text(Page).contains(QLatin1String("value=\"a &amp; b\"")));
    // A post without an event keeps what was typed and runs nothing.
    Post({{QStringLiteral("edName"), QStringLiteral("c")}});
    EXPECT_EQ(Main()->edName->Text(), QStringLiteral("c"));
    EXPECT_EQ(Main()->Log.size(), 1);
}

TEST_F(IWApplicationTest, RefusedPostsChangeNothing) {
    const TIWPost Good = PageFields(Text(Page));
    const struct {
        const char* Why;
        QString Field, Value, Event;
        int Status;
    } Cases[] = {
        {"no token", QStringLiteral("__token"), QString(), QStringLiteral("btSave:click"), 403},
        {"another session's token", QStringLiteral("__token"), QString(32, QLatin1Char('0')),
         QStringLiteral("btSave:click"), 403},
        {"an older rendering", QStringLiteral("__seq"), QStringLiteral("0"), QStringLiteral("btSave:click"),
         409},
        {"another form", QStringLiteral("__form"), QStringLiteral("99"), QStringLiteral("btSave:click"), 409},
        {"a control on a page out of view", {}, {}, QStringLiteral("btOnPage1:click"), 409},
        {"a control that does not exist", {}, {}, QStringLiteral("btNothing:click"), 409},
        {"an event without a control", {}, {}, QStringLiteral("click"), 409},
    };
    for (const auto& C : Cases) {
        TIWPost Fields = Good;
        if (!C.Field.isEmpty()) Fields.insert(C.Field, C.Value);
        Fields.insert(QStringLiteral("edName"), QStringLiteral("typed"));
        Fields.insert(QStringLiteral("__event"), C.Event);
        const TIWResponse R = App.HandlePost(Fields);
        EXPECT_EQ(R.Status, C.Status) << C.Why;
        EXPECT_TRUE(Main()->Log.isEmpty()) << C.Why;
        EXPECT_EQ(Main()->edName->Text(), QString()) << C.Why;
        EXPECT_TRUE(Text(R).contains(QLatin1String("Nothing was changed."))) << C.Why;
    }
    // The page itself is still good.
    Click(QStringLiteral("btSave:click"));
    EXPECT_EQ(Main()->Log, QStringList{QStringLiteral("save:")});
}

TEST_F(IWApplicationTest, AControlSecuredAfterRenderingTakesNoEvent) {
    // A policy runs between renderings (after a login, say): the old page's button is refused.
    Main()->btSave->SetEnabled(false);
    EXPECT_EQ(Click(QStringLiteral("btSave:click")).Status, 409);
    EXPECT_TRUE(Main()->Log.isEmpty());
    Page = App.HandleGet();
    EXPECT_TRUE(Text(Page).contains(QLatin1String("value=\"btSave:click\" id=\"btSave\"")));
    EXPECT_FALSE(Text(Page).contains(QLatin1String("value=\"btSave:click\" class=\"iw-default\"")));
    EXPECT_EQ(Click(QStringLiteral("btSave:click")).Status, 409);
}

TEST_F(IWApplicationTest, ReadOnlyAndMaskedEntries) {
    Main()->edName->SetReadOnly(true);
    Main()->edName->SetText(QStringLiteral("kept"));
    Page = App.HandleGet();
    Click(QStringLiteral("btSave:click"), {{QStringLiteral("edName"), QStringLiteral("forged")},
                                           {QStringLiteral("edSecret"), QStringLiteral("s3cret")}});
    EXPECT_EQ(Main()->Log, QStringList{QStringLiteral("save:kept")});
    EXPECT_EQ(Main()->edSecret->Text(), QStringLiteral("s3cret"));
    EXPECT_FALSE(Text(Page).contains(QLatin1String("s3cret")));
}

TEST_F(IWApplicationTest, TreeClicksAndTabsGoThroughThePage) {
    TIWTreeViewItem* Item = Main()->tvItems->Items()->Add();
    Item->SetPlainName(QStringLiteral("first"));
    Page = App.HandleGet();
    Click(QStringLiteral("tvItems:click:0"));
    EXPECT_EQ(Main()->Log, QStringList{QStringLiteral("item:first")});
    // An index past the end posts nothing.
    EXPECT_EQ(Click(QStringLiteral("tvItems:click:1")).Status, 200);
    EXPECT_EQ(Main()->Log.size(), 1);

    Click(QStringLiteral("tabs:tab:1"));
    EXPECT_EQ(Main()->tabs->ActivePage(), 1);
    Click(QStringLiteral("btOnPage1:click"));
    EXPECT_EQ(Main()->Log.last(), QStringLiteral("page1"));
}

TEST_F(IWApplicationTest, ReleasingTheActiveFormShowsTheOneBeforeIt) {
    QPointer<TTestForm> Second, Third;
    Main()->btSave->SetOnClick([&](QObject*) {
        Second = new TTestForm;
        Second->Show();
    });
    Click(QStringLiteral("btSave:click"));
    ASSERT_TRUE(Second);
    EXPECT_EQ(App.ActiveForm(), Second.data());
    Second->btSave->SetOnClick([&](QObject*) {
        Third = new TTestForm;
        Third->Show();
        Second->Release(); // not the active one: it just goes
    });
    Click(QStringLiteral("btSave:click"));
    EXPECT_FALSE(Second);
    EXPECT_EQ(App.ActiveForm(), Third.data());
    Third->btSave->SetOnClick([&](QObject*) {
        Third->Release();
        Third->Log << QStringLiteral("still here"); // freed only after the request
    });
    Click(QStringLiteral("btSave:click"));
    EXPECT_FALSE(Third);
    EXPECT_EQ(App.ActiveForm(), Main());
    EXPECT_EQ(App.Forms().size(), 1);
}

TEST_F(IWApplicationTest, AnErrorInAHandlerIsShownEscapedOnThePage) {
    Click(QStringLiteral("btFail:click"));
    EXPECT_EQ(Page.Status, 500);
    EXPECT_TRUE(Text(Page).contains(QLatin1String("Broke &lt;b&gt;here&lt;/b&gt;")));
    EXPECT_TRUE(Text(Page).contains(QLatin1String("class=\"iw-message\"")));
    // The message is shown once.
    Page = App.HandleGet();
    EXPECT_FALSE(Text(Page).contains(QLatin1String("Broke")));
}

TEST_F(IWApplicationTest, AsyncEventSendsOnlyWhatTheHandlerChanged) {
    TIWPost Fields = PageFields(Text(Page));
    Fields.insert(QStringLiteral("edTyped"), QStringLiteral("abc"));
    Fields.insert(QStringLiteral("edName"), QStringLiteral("typed too"));
    Fields.insert(QStringLiteral("__event"), QStringLiteral("edTyped:asynckeyup"));
    const TIWResponse R = App.HandleAsync(Fields);
    ASSERT_EQ(R.Status, 200);
    EXPECT_EQ(R.ContentType, QByteArray("application/json"));
    const QJsonObject Answer = QJsonDocument::fromJson(R.Body).object();
    const QJsonArray Updates = Answer.value(QStringLiteral("updates")).toArray();
    ASSERT_EQ(Updates.size(), 1) << R.Body.toStdString();
    EXPECT_EQ(Updates[0].toObject().value(QStringLiteral("id")).toString(), QStringLiteral("lbEcho"));
    EXPECT_TRUE(
        Updates[0].toObject().value(QStringLiteral("html")).toString().contains(QLatin1String(">ABC<")));
    EXPECT_EQ(Main()->edName->Text(), QStringLiteral("typed too"));

    // The answer's sequence number is the page's new one; the old one is stale now.
    const QString Old = Fields.value(QStringLiteral("__seq"));
    EXPECT_NE(Answer.value(QStringLiteral("seq")).toString(), Old);
    Fields.insert(QStringLiteral("__event"), QStringLiteral("btSave:click"));
    EXPECT_EQ(App.HandlePost(Fields).Status, 409);
    Fields.insert(QStringLiteral("__seq"), Answer.value(QStringLiteral("seq")).toString());
    EXPECT_EQ(App.HandlePost(Fields).Status, 200);
    EXPECT_EQ(Main()->Log, QStringList{QStringLiteral("save:typed too")});
}

TEST_F(IWApplicationTest, AsyncEventsOnlyReachAsyncControls) {
    TIWPost Fields = PageFields(Text(Page));
    Fields.insert(QStringLiteral("__event"), QStringLiteral("btSave:click"));
    const TIWResponse R = App.HandleAsync(Fields);
    EXPECT_EQ(R.Status, 409);
    EXPECT_TRUE(QJsonDocument::fromJson(R.Body).object().value(QStringLiteral("reload")).toBool());
    EXPECT_TRUE(Main()->Log.isEmpty());
}
