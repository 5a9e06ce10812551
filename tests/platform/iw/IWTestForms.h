#pragma once

#include "iw/IWAppForm.h"
#include "iw/IWApplication.h"
#include "iw/IWControls.h"
#include "iw/IWDBControls.h"
#include "iw/IWServerController.h"
#include "iw/IWTreeView.h"

#include "rtl/Exception.h"

#include <QRegularExpression>
#include <QString>
#include <QStringList>

// A form with one control of each kind the tests drive, and a log of the events that reached it.
class TTestForm : public TIWAppForm {
public:
    explicit TTestForm(QObject* AOwner = nullptr)
        : TIWAppForm(AOwner) {
        SetTitle(QStringLiteral("Test form"));
        edName = Make<TIWEdit>("edName");
        edSecret = Make<TIWEdit>("edSecret");
        edSecret->SetPasswordPrompt(true);
        btSave = Make<TIWButton>("btSave");
        btSave->SetCaption(QStringLiteral("Save"));
        btSave->SetOnClick([this](QObject*) { Log << QStringLiteral("save:") + edName->Text(); });
        btRemove = Make<TIWButton>("btRemove");
        btRemove->SetConfirmation(QStringLiteral("Remove it?"));
        btRemove->SetOnClick([this](QObject*) { Log << QStringLiteral("remove"); });
        btFail = Make<TIWButton>("btFail");
        btFail->SetOnClick([](QObject*) { throw Exception(QStringLiteral("Broke <b>here</b>")); });
        tvItems = Make<TIWTreeView>("tvItems");
        tvItems->SetOnTreeItemClick(
            [this](QObject*, TIWTreeViewItem* Item) { Log << QStringLiteral("item:") + Item->PlainName(); });
        edTyped = Make<TIWEdit>("edTyped");
        lbEcho = Make<TIWLabel>("lbEcho");
        edTyped->SetOnAsyncKeyUp([this](QObject*) { lbEcho->SetCaption(edTyped->Text().toUpper()); });
        tabs = Make<TIWTabControl>("tabs");
        page0 = Make<TIWTabPage>("page0");
        page0->SetParent(tabs);
        page0->SetTitle(QStringLiteral("First"));
        page1 = Make<TIWTabPage>("page1");
        page1->SetParent(tabs);
        page1->SetTitle(QStringLiteral("Second"));
        btOnPage1 = Make<TIWButton>("btOnPage1");
        btOnPage1->SetParent(page1);
        btOnPage1->SetOnClick([this](QObject*) { Log << QStringLiteral("page1"); });
        SetDefaultButton(btSave);
        DoCreate();
    }

    template <class T> T* Make(const char* Name) {
        auto* C = new T(this);
        C->SetName(QLatin1String(Name));
        return C;
    }

    TIWEdit* edName;
    TIWEdit* edSecret;
    TIWButton* btSave;
    TIWButton* btRemove;
    TIWButton* btFail;
    TIWTreeView* tvItems;
    TIWEdit* edTyped;
    TIWLabel* lbEcho;
    TIWTabControl* tabs;
    TIWTabPage* page0;
    TIWTabPage* page1;
    TIWButton* btOnPage1;
    QStringList Log;
};

// The hidden fields of a rendered page, ready to post back.
inline TIWPost PageFields(const QString& Html) {
    TIWPost Post;
    static const QRegularExpression Hidden(
        QStringLiteral(R"re(<input type="hidden" name="(__token|__form|__seq)" value="([^"]*)">)re"));
    for (auto It = Hidden.globalMatch(Html); It.hasNext();) {
        const auto M = It.next();
        Post.insert(M.captured(1), M.captured(2));
    }
    return Post;
}

inline QString Text(const TIWResponse& R) {
    return QString::fromUtf8(R.Body);
}
