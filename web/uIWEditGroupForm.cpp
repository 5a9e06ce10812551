#include "uIWEditGroupForm.h"

#include "IWPageKit.h"
#include "uIWHistoryForm.h"

#include "uBindary.h"
#include "uSecControl.h"
#include "uSecurityRules.h"

#include "db/DataSet.h"
#include "db/SqlConnection.h"
#include "iw/IWApplication.h"

using namespace IWPageKit;

namespace {

const auto STitle = QStringLiteral("Edit Group");
const auto SGroupExists = QStringLiteral("A group named \"%1\" exists already.");
const auto SCancelled = QStringLiteral("Cancelled: nothing was changed.");
const auto SDatabaseBusy =
    QStringLiteral("The security database is busy; nothing was changed. Try again in a moment.");
const auto SClearLeftovers = QStringLiteral("Clear and add");
const auto SWebLeftoversChoices = QStringLiteral(
    " \"OK\" adds the group and keeps them; \"Clear and add\" clears them first; \"Cancel\" adds nothing.");

constexpr int FormWidth = 329;
constexpr int LabelX = 10, EntryX = 128, EntryWidth = 191;

} // namespace

TIWEditGroupForm::TIWEditGroupForm(QObject* AOwner)
    : TIWAppForm(AOwner) {
    setObjectName(QStringLiteral("IWEditGroupForm"));
    SetTitle(STitle);
    SetWidth(FormWidth);
    SetHeight(140);
    const THeading Heading = MakeHeading(this, FormWidth, SGroupsImage, STitle);
    IWRegion2 = Heading.Band;
    IWImageFile1 = Heading.Image;
    lbFormPolicy = Heading.Label;
    IWRegion1 = Make<TIWRegion>(this, "IWRegion1", nullptr, 0, 25, FormWidth, 115);
    dsGroups = new TDataSource(this);
    dsGroups->SetName(QStringLiteral("dsGroups"));

    auto Label = [this](const char* Name, int Top, const QString& Caption) {
        TIWLabel* L = MakeLabel(this, Name, IWRegion1, LabelX, Top + 3, Caption, EntryX - LabelX - 4);
        L->SetFontName(QStringLiteral("Tahoma"));
        L->SetFontSize(10);
        return L;
    };
    lbGroupName = Label("lbGroupName", 10, QStringLiteral("Group Name"));
    edGroupName = Make<TIWDBEdit>(this, "edGroupName", IWRegion1, EntryX, 10, EntryWidth, 22);
    edGroupName->SetDataSource(dsGroups);
    lbGroupDescription = Label("lbGroupDescription", 40, QStringLiteral("Group Description"));
    edGroupDescription = Make<TIWDBEdit>(this, "edGroupDescription", IWRegion1, EntryX, 40, EntryWidth, 22);
    edGroupDescription->SetDataSource(dsGroups);
    cbOK = MakeButton(this, "cbOK", IWRegion1, EntryX, 80, 88, QStringLiteral("OK"));
    btCancel = MakeButton(this, "btCancel", IWRegion1, EntryX + 103, 80, 88, QStringLiteral("Cancel"));
    btClearLeftovers = MakeButton(this, "btClearLeftovers", IWRegion1, LabelX, 80, 110, SClearLeftovers);
    btClearLeftovers->SetVisible(false);
    btClearLeftovers->SetOnClick([this](QObject* Sender) { btClearLeftoversClick(Sender); });
    lbGroupName->SetFocusControl(edGroupName);
    lbGroupDescription->SetFocusControl(edGroupDescription);
    btHistory = MakeButton(this, "btHistory", IWRegion1, LabelX, 80, 100, QStringLiteral("History"));
    btHistory->SetVisible(false);
    btHistory->SetOnClick([this](QObject* Sender) { btHistoryClick(Sender); });
    cbOK->SetOnClick([this](QObject* Sender) { cbOKClick(Sender); });
    btCancel->SetOnClick([this](QObject* Sender) { btCancelClick(Sender); });
    SetDefaultButton(cbOK);
    DoCreate();
}

void TIWEditGroupForm::cbOKClick(QObject*) {
    Save(false);
}

void TIWEditGroupForm::btClearLeftoversClick(QObject*) {
    Save(true);
}

void TIWEditGroupForm::Save(bool Clear) {
    const QString GroupName = edGroupName->Text();
    if (const QString Refusal = NameRefusal(SecurityManager, nkGroup, GroupName); !Refusal.isEmpty()) {
        WebApplication()->ShowMessage(Refusal + QLatin1Char('.'));
        return;
    }
    if (NameTaken && NameTaken(GroupName)) {
        WebApplication()->ShowMessage(SGroupExists.arg(GroupName));
        return;
    }
    TDataSet* Groups = dsGroups->DataSet();
    if (!Groups) return;
    if (Groups->State() == dsInsert && SecurityManager) {
        const TzorLeftovers Left = LeftoversOf(SecurityManager, nkGroup, GroupName);
        if (Left.Any() && Clear) {
            ClearLeftovers(SecurityManager, nkGroup, GroupName);
        } else if (Left.Any() && FLeftoversShownFor != GroupName) {
            FLeftoversShownFor = GroupName;
            btClearLeftovers->SetVisible(true);
            WebApplication()->ShowMessage(LeftoversNotice(nkGroup, GroupName, Left) + SWebLeftoversChoices);
            return;
        }
    }
    try {
        if (SecurityManager)
            Carried = TzorSecurityAdmin(SecurityManager)
                          .PostGroup(Groups->State() == dsInsert ? TzorRowImage() : StoredRow);
        else
            Groups->Post();
    } catch (const EDatabaseError& E) {
        // A lock held elsewhere: nothing was written, the entries stay, and OK works again once it
        // is gone. One message says so; the log has what the database said.
        if (SqlFailureOf(E) != TSqlFailure::sfBusy) throw;
        qWarning("group editor: %s", qUtf8Printable(E.Message()));
        WebApplication()->ShowMessage(SDatabaseBusy);
        return;
    }
    if (FOnChange) FOnChange(this, GroupName);
    Release();
}

void TIWEditGroupForm::btHistoryClick(QObject*) {
    if (SecurityManager)
        (new TIWHistoryForm(SecurityManager, AuditGroup(StoredRow.Value(
                                                 SecurityManager->GroupBindary()->GetGroupNameField()))))
            ->Show();
}

void TIWEditGroupForm::btCancelClick(QObject*) {
    if (TDataSet* Groups = dsGroups->DataSet()) Groups->Cancel();
    if (TIWApplication* App = WebApplication()) App->SetFeedback(SCancelled);
    Release();
}
