#pragma once

#include "WebFixture.h"

#include "uIWFormPolicyDesigner.h"
#include "uIWFormPolicyDlg.h"

#include "db/DataSource.h"

// A component of the host form that only has ReadOnly of the three properties a policy writes.
class TReadOnlyThing : public TComponent {
    Q_OBJECT
    Q_PROPERTY(bool ReadOnly READ ReadOnly WRITE SetReadOnly)
public:
    using TComponent::TComponent;
    bool ReadOnly() const { return FReadOnly; }
    void SetReadOnly(bool Value) { FReadOnly = Value; }

private:
    bool FReadOnly = false;
};

// The security tables on one back end and a web form ("OrdersForm") with two buttons, an entry,
// a label, a data source and a read-only thing, its form policy (policies stored in the permission
// table) and the form-policy dialog linked to it.
class TFormPolicyFixture : public TWebFixture {
protected:
    void BuildHost(const TSecurityRows& Rows) {
        Build(Rows);
        Manager->PermissionBindary()->SetStorage(psTable);
        Host = new TIWAppForm(nullptr);
        Host->setObjectName(QStringLiteral("OrdersForm"));
        btSave = Control<TIWButton>("btSave");
        edNote = Control<TIWEdit>("edNote");
        btLoad = Control<TIWButton>("btLoad");
        lbTitle = Control<TIWLabel>("lbTitle");
        dsOrders = new TDataSource(Host);
        dsOrders->SetName(QStringLiteral("dsOrders"));
        Thing = new TReadOnlyThing(Host);
        Thing->SetName(QStringLiteral("Thing"));
        FormPolicy = new TzorFormPolicy(Host);
        FormPolicy->SetName(QStringLiteral("FormPolicy"));
        FormPolicy->SetSecurityManager(Manager);
        Dlg = new TzorIWFormPolicyDlg(Host);
        Dlg->SetName(QStringLiteral("IWFormPolicyDlg"));
        Dlg->SetFormPolicy(FormPolicy);
        Host->Show();
    }

    // Executes the dialog and renders the designer once, as the first response does.
    TIWFormPolicyDesigner* OpenDesigner() {
        App->SetShowErrorDetails(true); // the designer's user is an administrator, who reads the errors
        Dlg->Execute();
        Designer = qobject_cast<TIWFormPolicyDesigner*>(App->ActiveForm());
        EXPECT_NE(Designer, nullptr);
        Render();
        return Designer;
    }

    // Clicks an item by its path, as a post of its click would, and renders.
    void ClickItem(TIWTreeView* Tree, const QString& Path) {
        const int Index = IndexOf(Tree, Path);
        ASSERT_GE(Index, 0) << Path.toStdString();
        Tree->ClickItem(Index);
        Render();
    }
    // Posts an event of the page shown last (with these entry values), as the browser does, and
    // keeps the answer in Html.
    TIWResponse Post(const QString& Event, TIWPost Values = {}) {
        for (const char* Name : {"__token", "__form", "__seq"}) {
            const QRegularExpression E(
                QStringLiteral("name=\"%1\" value=\"([^\"]*)\"").arg(QLatin1String(Name)));
            Values.insert(QLatin1String(Name), E.match(Html).captured(1));
        }
        Values.insert(QStringLiteral("__event"), Event);
        // The post is answered with a redirect, as a browser follows it.
        const TIWResponse Answer = App->HandlePost(Values);
        Html = QString::fromUtf8(Answer.Status == 303 ? App->HandleGet().Body : Answer.Body);
        return Answer;
    }
    // The message boxes of the page shown last.
    QStringList Messages() const {
        QStringList Result;
        const QRegularExpression E(QStringLiteral("<div class=\"iw-message\"[^>]*><p>([^<]*)</p>"));
        for (auto It = E.globalMatch(Html); It.hasNext();)
            Result.append(It.next().captured(1));
        return Result;
    }

    // The stored policy records, as (Permission, Items, Action, FormName) in table order.
    QList<QStringList> Stored() {
        return Rows(Permissions, {QStringLiteral("Permission"), QStringLiteral("Items"),
                                  QStringLiteral("Action"), QStringLiteral("FormName")});
    }
    // The form policy's collection as "name:action:items".
    QStringList Collection() const {
        QStringList Result;
        const TzorPolicy* P = FormPolicy->GetPolicies();
        for (int I = 0; I < P->Count(); ++I)
            Result.append(QStringLiteral("%1:%2:%3")
                              .arg(P->Items(I)->GetName())
                              .arg(int(P->Items(I)->PolicyAction()))
                              .arg(P->Items(I)->Items()->ToStringList().join(QLatin1Char(','))));
        return Result;
    }

    template <class T> T* Control(const char* Name) {
        auto* C = new T(Host);
        C->SetName(QLatin1String(Name));
        return C;
    }

    TIWAppForm* Host = nullptr;
    TIWButton* btSave = nullptr;
    TIWEdit* edNote = nullptr;
    TIWButton* btLoad = nullptr;
    TIWLabel* lbTitle = nullptr;
    TDataSource* dsOrders = nullptr;
    TReadOnlyThing* Thing = nullptr;
    TzorFormPolicy* FormPolicy = nullptr;
    TzorIWFormPolicyDlg* Dlg = nullptr;
    TIWFormPolicyDesigner* Designer = nullptr;
};

// Two stored policies of OrdersForm and one of another form, plus a catalogue entry.
inline TSecurityRows StoredPolicyRows() {
    TSecurityRows R;
    R.Permissions = {
        {QStringLiteral("Orders.Edit"), QStringLiteral("btSave,edNote"), 0, QStringLiteral("OrdersForm")},
        {QStringLiteral("Reports.View"), QVariant(), 0, QVariant()},
        {QStringLiteral("Orders.Hide"), QStringLiteral("btLoad"), 1, QStringLiteral("OrdersForm")},
        {QStringLiteral("Other.Edit"), QStringLiteral("btX"), 3, QStringLiteral("OtherForm")}};
    return R;
}
