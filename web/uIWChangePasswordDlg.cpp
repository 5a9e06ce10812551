#include "uIWChangePasswordDlg.h"

#include "uIWSecDlg.h"

namespace {

const auto STitleCaption = QStringLiteral("Change Password");
const auto SCurrentPasswordCaption = QStringLiteral("Current password:");
const auto SNewPasswordCaption = QStringLiteral("New password:");
const auto SConfirmPasswordCaption = QStringLiteral("Confirm password");
const auto SOKButtonCaption = QStringLiteral("OK");
const auto SCancelButtonCaption = QStringLiteral("Cancel");

} // namespace

TzorIWChangePasswordDlg::TzorIWChangePasswordDlg(QObject* AOwner)
    : TComponent(AOwner)
    , FTitleCaption(STitleCaption)
    , FCurrPasswordCaption(SCurrentPasswordCaption)
    , FNewPasswordCaption(SNewPasswordCaption)
    , FConfirmPasswordCaption(SConfirmPasswordCaption)
    , FOkButtonCaption(SOKButtonCaption)
    , FCancelButtonCaption(SCancelButtonCaption) {}

TzorIWChangePasswordDlg::~TzorIWChangePasswordDlg() = default;

void TzorIWChangePasswordDlg::Notification(QObject* AComponent, TOperation Operation) {
    TComponent::Notification(AComponent, Operation);
    if (Operation == opRemove && AComponent && AComponent == FSecurityManager) FSecurityManager = nullptr;
}

bool TzorIWChangePasswordDlg::Execute() {
    RequireSecurityDataSets(SecurityManager(), true);
    auto* Form = new TIWChangePasswordForm(nullptr);
    FChangePasswordForm = Form;
    Form->lbCurrentPassword->SetCaption(FCurrPasswordCaption);
    Form->lbNewPassword->SetCaption(FNewPasswordCaption);
    Form->lbConfirmPassword->SetCaption(FConfirmPasswordCaption);
    // The entries start empty: no password of the user ever reaches the page.
    for (TIWEdit* Entry : {Form->edCurrentPassword, Form->edNewPassword, Form->edConfirmPassword})
        Entry->SetText(QString());
    Form->btOK->SetCaption(FOkButtonCaption);
    Form->btCancel->SetCaption(FCancelButtonCaption);
    Form->SetTitle(FTitleCaption);
    Form->SetSecurityManager(SecurityManager());
    Form->SetLayoutMgr(FLayoutMgr.data());
    Form->SetLoginThrottle(FLoginThrottle);
    const QPointer<TzorIWChangePasswordDlg> Self(this);
    Form->SetOnPasswordChange([Self](QObject*, const TzorSecurityChange& Change) {
        if (Self && Self->FOnPasswordChange) Self->FOnPasswordChange(Self.data(), Change);
    });
    Form->Show();
    return false;
}
