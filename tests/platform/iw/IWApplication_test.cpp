#include "IWTestForms.h"

#include "db/DataSource.h"
#include "db/MemTable.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

namespace {

// One session's application with TTestForm as its main form; requests go straight to it.
class IWApplicationTest : public ::testing::Test {
protected:
    IWApplicationTest() {
        Controller.SetMainForm<TTestForm>();
        Page = App.HandleGet();
    }

    TTestForm* Main() { return static_cast<TTestForm*>(App.Forms().value(0)); }

    // A post of the page's own fields plus Extra. Its answer is returned; after a redirect Page is
    // the page the browser then fetches.
    TIWResponse Post(const TIWPost& Extra) {
        TIWPost Fields = PageFields(Text(Page));
        for (auto It = Extra.constBegin(); It != Extra.constEnd(); ++It)
            Fields.insert(It.key(), It.value());
        return Follow(App.HandlePost(Fields));
    }
    TIWResponse Follow(const TIWResponse& Answer) {
        Page = Answer.Status == 303 ? App.HandleGet() : Answer;
        return Answer;
    }
    TIWResponse Click(const QString& Event, TIWPost Extra = {}) {
        Extra.insert(QStringLiteral("__event"), Event);
        return Post(Extra);
    }

    // The text of the page's feedback line.
    QString FeedbackLine() const {
        static const QRegularExpression Line(
            QStringLiteral("<div id=\"iw-feedback\" class=\"iw-feedback\" role=\"status\" "
                           "aria-live=\"polite\"[^>]*>([^<]*)</div>"));
        const QRegularExpressionMatch M = Line.match(Text(Page));
        return M.hasMatch() ? M.captured(1) : QStringLiteral("(no feedback line)");
    }

    TIWServerController Controller;
    TIWApplication App{&Controller};
    TIWResponse Page;
    QString Seq;
};

const auto SStaleNote = QStringLiteral(
    "This page had changed since it was shown, so nothing was changed. Here is the current one.");
const auto SUnavailable =
    QStringLiteral("That control is not available on the current page. Nothing was changed.");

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
    // A post without the session's token is refused outright; one from a page that is no longer
    // current (another tab, an older rendering) sends the browser to the current page, which says so.
    const struct {
        const char* Why;
        QString Field, Value, Event;
        int Status;
        QString Note;
    } Cases[] = {
        {"no token", QStringLiteral("__token"), QString(), QStringLiteral("btSave:click"), 403, {}},
        {"another session's token",
         QStringLiteral("__token"),
         QString(32, QLatin1Char('0')),
         QStringLiteral("btSave:click"),
         403,
         {}},
        {"an older rendering", QStringLiteral("__seq"), QStringLiteral("0"), QStringLiteral("btSave:click"),
         303, SStaleNote},
        {"another form", QStringLiteral("__form"), QStringLiteral("99"), QStringLiteral("btSave:click"), 303,
         SStaleNote},
        {"a control on a page out of view", {}, {}, QStringLiteral("btOnPage1:click"), 303, SUnavailable},
        {"a control that does not exist", {}, {}, QStringLiteral("btNothing:click"), 303, SUnavailable},
        {"an event without a control", {}, {}, QStringLiteral("click"), 303, SUnavailable},
    };
    for (const auto& C : Cases) {
        TIWPost Fields = PageFields(Text(Page));
        if (!C.Field.isEmpty()) Fields.insert(C.Field, C.Value);
        Fields.insert(QStringLiteral("edName"), QStringLiteral("typed"));
        Fields.insert(QStringLiteral("__event"), C.Event);
        const TIWResponse R = Follow(App.HandlePost(Fields));
        EXPECT_EQ(R.Status, C.Status) << C.Why;
        EXPECT_TRUE(Main()->Log.isEmpty()) << C.Why;
        EXPECT_EQ(Main()->edName->Text(), QString()) << C.Why;
        if (C.Status == 303) {
            EXPECT_EQ(R.Location, QByteArray("/")) << C.Why;
            EXPECT_EQ(FeedbackLine(), C.Note) << C.Why;
        } else {
            EXPECT_TRUE(Text(R).contains(QLatin1String("Nothing was changed."))) << C.Why;
            Page = App.HandleGet();
        }
    }
    // The current page is good, and the note goes with the next command.
    Click(QStringLiteral("btSave:click"));
    EXPECT_EQ(Main()->Log, QStringList{QStringLiteral("save:")});
    EXPECT_EQ(FeedbackLine(), QString());
}

TEST_F(IWApplicationTest, APostAnswersWithARedirectAndTheFeedbackLineOutlivesIt) {
    int Saves = 0;
    Main()->btSave->SetOnClick([&](QObject*) {
        ++Saves;
        App.SetFeedback(QStringLiteral("Saved <b>a & b</b>."));
    });
    TIWPost Again = PageFields(Text(Page));
    const TIWResponse R = Click(QStringLiteral("btSave:click"));
    EXPECT_EQ(R.Status, 303);
    EXPECT_EQ(R.Location, QByteArray("/"));
    EXPECT_EQ(FeedbackLine(), QStringLiteral("Saved &lt;b&gt;a &amp; b&lt;/b&gt;."));
    // The same page posted again (a double click) runs nothing and keeps what the first one said.
    Again.insert(QStringLiteral("__event"), QStringLiteral("btSave:click"));
    EXPECT_EQ(Follow(App.HandlePost(Again)).Status, 303);
    EXPECT_EQ(Saves, 1);
    EXPECT_EQ(FeedbackLine(), QStringLiteral("Saved &lt;b&gt;a &amp; b&lt;/b&gt;."));
    // Reloading shows the same page and runs nothing; the next post takes the line away.
    Page = App.HandleGet();
    EXPECT_EQ(FeedbackLine(), QStringLiteral("Saved &lt;b&gt;a &amp; b&lt;/b&gt;."));
    Post({});
    EXPECT_EQ(FeedbackLine(), QString());
}

TEST_F(IWApplicationTest, APageFromBeforeARenewedIdIsStaleNotForged) {
    const TIWPost Before = PageFields(Text(Page));
    App.RenewSessionId();
    App.SessionIdRenewed();
    Page = App.HandleGet();
    TIWPost Fields = Before;
    Fields.insert(QStringLiteral("__event"), QStringLiteral("btSave:click"));
    EXPECT_EQ(Follow(App.HandlePost(Fields)).Status, 303);
    EXPECT_EQ(FeedbackLine(), SStaleNote);
    // The token of two renewals ago is just unknown.
    App.RenewSessionId();
    App.SessionIdRenewed();
    EXPECT_EQ(App.HandlePost(Fields).Status, 403);
    EXPECT_TRUE(Main()->Log.isEmpty());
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
    EXPECT_EQ(Click(QStringLiteral("tvItems:click:1")).Status, 303);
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
    EXPECT_EQ(Click(QStringLiteral("btFail:click")).Status, 303);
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
    Fields.insert(QStringLiteral("__seq"), Answer.value(QStringLiteral("seq")).toString());
    EXPECT_EQ(App.HandlePost(Fields).Status, 303);
    EXPECT_EQ(Main()->Log, QStringList{QStringLiteral("save:typed too")});
    Fields.insert(QStringLiteral("__seq"), Old);
    Follow(App.HandlePost(Fields));
    EXPECT_EQ(FeedbackLine(), SStaleNote);
    EXPECT_EQ(Main()->Log.size(), 1);
}

TEST_F(IWApplicationTest, AnAsyncEventSendsTheFeedbackLineOnlyWhenItSetOne) {
    int Found = 0;
    Main()->edTyped->SetOnAsyncKeyUp([&](QObject*) {
        if (++Found == 1) App.SetFeedback(QStringLiteral("Found <1>."));
    });
    auto Async = [&] {
        TIWPost Fields = PageFields(Text(Page));
        Fields.insert(QStringLiteral("__seq"), Seq);
        Fields.insert(QStringLiteral("__event"), QStringLiteral("edTyped:asynckeyup"));
        const QJsonObject Answer = QJsonDocument::fromJson(App.HandleAsync(Fields).Body).object();
        Seq = Answer.value(QStringLiteral("seq")).toString();
        return Answer;
    };
    Seq = PageFields(Text(Page)).value(QStringLiteral("__seq"));
    EXPECT_EQ(Async().value(QStringLiteral("feedback")).toString(), QStringLiteral("Found <1>."));
    EXPECT_FALSE(Async().contains(QStringLiteral("feedback")));
    // A page fetched now shows it too.
    Page = App.HandleGet();
    EXPECT_EQ(FeedbackLine(), QStringLiteral("Found &lt;1&gt;."));
}

TEST_F(IWApplicationTest, AsyncEventsOnlyReachAsyncControls) {
    TIWPost Fields = PageFields(Text(Page));
    Fields.insert(QStringLiteral("__event"), QStringLiteral("btSave:click"));
    const TIWResponse R = App.HandleAsync(Fields);
    EXPECT_EQ(R.Status, 409);
    EXPECT_TRUE(QJsonDocument::fromJson(R.Body).object().value(QStringLiteral("reload")).toBool());
    EXPECT_TRUE(Main()->Log.isEmpty());
}
