#pragma once

#include "orvo/web/uIWChangePasswordForm.h"

#include "orvo/iw/IWAppForm.h"

#include "orvo/rtl/Component.h"

#include <QPointer>
#include <QString>

// The component that lets the logged-in user of a web application change the own password:
// Execute shows the change-password page with the component's captions, without waiting for it.
class TzorIWChangePasswordDlg : public TComponent {
    Q_OBJECT
    Q_MOC_INCLUDE("uSecControl.h")
    Q_PROPERTY(TzorSecurityManager* SecurityManager READ SecurityManager WRITE SetSecurityManager)
    Q_PROPERTY(QString TitleCaption READ TitleCaption WRITE SetTitleCaption)
    Q_PROPERTY(QString CurrentPasswordCaption READ CurrentPasswordCaption WRITE SetCurrentPasswordCaption)
    Q_PROPERTY(QString NewPasswordCaption READ NewPasswordCaption WRITE SetNewPasswordCaption)
    Q_PROPERTY(QString ConfirmPasswordCaption READ ConfirmPasswordCaption WRITE SetConfirmPasswordCaption)
    Q_PROPERTY(QString OKButtonCaption READ OKButtonCaption WRITE SetOKButtonCaption)
    Q_PROPERTY(QString CancelButtonCaption READ CancelButtonCaption WRITE SetCancelButtonCaption)
    Q_PROPERTY(TIWLayoutMgr* LayoutMgr READ LayoutMgr WRITE SetLayoutMgr)
public:
    explicit TzorIWChangePasswordDlg(QObject* AOwner = nullptr);
    ~TzorIWChangePasswordDlg() override;

    // Written directly: no side effects. A manager that goes away reads as none.
    TzorSecurityManager* SecurityManager() const {
        return qobject_cast<TzorSecurityManager*>(FSecurityManager.data());
    }
    void SetSecurityManager(TzorSecurityManager* Value) { FSecurityManager = Value; }
    QString TitleCaption() const { return FTitleCaption; }
    void SetTitleCaption(const QString& Value) { FTitleCaption = Value; }
    QString CurrentPasswordCaption() const { return FCurrPasswordCaption; }
    void SetCurrentPasswordCaption(const QString& Value) { FCurrPasswordCaption = Value; }
    QString NewPasswordCaption() const { return FNewPasswordCaption; }
    void SetNewPasswordCaption(const QString& Value) { FNewPasswordCaption = Value; }
    QString ConfirmPasswordCaption() const { return FConfirmPasswordCaption; }
    void SetConfirmPasswordCaption(const QString& Value) { FConfirmPasswordCaption = Value; }
    QString OKButtonCaption() const { return FOkButtonCaption; }
    void SetOKButtonCaption(const QString& Value) { FOkButtonCaption = Value; }
    QString CancelButtonCaption() const { return FCancelButtonCaption; }
    void SetCancelButtonCaption(const QString& Value) { FCancelButtonCaption = Value; }
    TIWLayoutMgr* LayoutMgr() const { return FLayoutMgr.data(); }
    void SetLayoutMgr(TIWLayoutMgr* Value) { FLayoutMgr = Value; }

    // Passed to the pages Execute shows (see TIWChangePasswordForm::SetLoginThrottle).
    void SetLoginThrottle(std::shared_ptr<TzorLoginThrottle> Value) { FLoginThrottle = std::move(Value); }

    // Passed to the pages Execute shows (see TIWChangePasswordForm::OnPasswordChange).
    TzorSecurityChangeEvent OnPasswordChange() const { return FOnPasswordChange; }
    void SetOnPasswordChange(const TzorSecurityChangeEvent& Value) { FOnPasswordChange = Value; }

    // The page made by the last Execute; it may have closed since.
    TIWChangePasswordForm* ChangePasswordForm() const { return FChangePasswordForm.data(); }

    void Notification(QObject* AComponent, TOperation Operation) override;
    // Shows the page and returns false. Without a manager raises "You must specify a Security
    // Controller", and without the user bindary's data source or dataset the like message naming
    // it; nothing is shown then.
    virtual bool Execute();

private:
    QPointer<TIWChangePasswordForm> FChangePasswordForm;
    // Held as a plain object: the removal notice comes while the manager is being destroyed, when
    // it is no manager any more, and a typed pointer to it would be a wrong downcast.
    QPointer<QObject> FSecurityManager;
    QString FTitleCaption;
    QString FCurrPasswordCaption;
    QString FNewPasswordCaption;
    QString FConfirmPasswordCaption;
    QString FOkButtonCaption;
    QString FCancelButtonCaption;
    QPointer<TIWLayoutMgr> FLayoutMgr;
    std::shared_ptr<TzorLoginThrottle> FLoginThrottle;
    TzorSecurityChangeEvent FOnPasswordChange;
};
