#include "uIWHistoryForm.h"

#include "IWPageKit.h"

using namespace IWPageKit;

namespace {

const auto STitle = QStringLiteral("History");
const auto STitleOf = QStringLiteral("History of %1");
const auto SSearch = QStringLiteral("Search");
const auto SClose = QStringLiteral("Close");
const auto SOneEntry = QStringLiteral("1 entry");
const auto SEntries = QStringLiteral("%1 entries");
const auto SNoAudit = QStringLiteral("No audit table is configured: nothing is recorded.");

constexpr int FormWidth = 760;

} // namespace

TIWHistoryForm::TIWHistoryForm(TzorSecurityManager* Manager, const QString& Subject, QObject* AOwner)
    : TIWAppForm(AOwner)
    , FManager(Manager) {
    setObjectName(QStringLiteral("IWHistoryForm"));
    const QString Caption = Subject.isEmpty() ? STitle : STitleOf.arg(Subject);
    SetTitle(Caption);
    SetWidth(FormWidth);
    SetHeight(495);
    RegisterImage(this, QStringLiteral("IW_GFX_user"), SUserImage);
    const THeading Heading = MakeHeading(this, FormWidth, SUserImage, Caption);
    IWRegion2 = Heading.Band;
    IWImageFile1 = Heading.Image;
    lbFormPolicy = Heading.Label;
    IWRegion1 = Make<TIWRegion>(this, "IWRegion1", nullptr, 0, 25, FormWidth, 470);
    lbSearch = MakeLabel(this, "lbSearch", IWRegion1, 10, 13, SSearch);
    edSearch = Make<TIWEdit>(this, "edSearch", IWRegion1, 70, 10, 300, 22);
    lbSearch->SetFocusControl(edSearch);
    edSearch->SetOnAsyncKeyUp([this](QObject*) { Fill(); });
    lbCount = MakeLabel(this, "lbCount", IWRegion1, 390, 13, QString(), 300);
    tvHistory = Make<TIWTreeView>(this, "tvHistory", IWRegion1, 10, 40, FormWidth - 20, 380);
    lbSearch->SetFocusControl(edSearch);
    btClose = MakeButton(this, "btClose", IWRegion1, 10, 430, 90, SClose);
    btClose->SetOnClick([this](QObject* Sender) { btCloseClick(Sender); });
    if (FManager && !Subject.isEmpty()) FSubjects = FManager->AuditBindary()->FormerNames(Subject);
    Fill();
    DoCreate();
}

void TIWHistoryForm::Fill() {
    tvHistory->Items()->Clear();
    TzorAuditBindary* Audit = FManager ? FManager->AuditBindary() : nullptr;
    if (!Audit || !Audit->Configured()) {
        lbCount->SetCaption(SNoAudit);
        return;
    }
    TzorAuditQuery Query;
    Query.Subjects = FSubjects;
    Query.Text = edSearch->Text().trimmed();
    const QList<TzorAuditRecord> Rows = Audit->Read(Query);
    for (const TzorAuditRecord& R : Rows) {
        QStringList Parts{R.When.left(19).replace(QLatin1Char('T'), QLatin1Char(' ')), R.Who, R.Where,
                          R.Action, R.Subject};
        if (!R.Object.isEmpty()) Parts.append(R.Object);
        if (!R.Details.isEmpty()) Parts.append(R.Details);
        const QString Text = Parts.join(QStringLiteral(" | "));
        tvHistory->Items()->Append(-1, Text, HtmlEscape(Text), TIWTreeItemLook{});
    }
    lbCount->SetCaption(Rows.size() == 1 ? SOneEntry : SEntries.arg(Rows.size()));
}

void TIWHistoryForm::btCloseClick(QObject*) {
    Release();
}
