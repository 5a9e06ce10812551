#pragma once

/// @file
/// The web change-password dialog component.

#include "orvo/web/uIWChangePasswordForm.h"

#include "orvo/iw/IWAppForm.h"

#include "orvo/rtl/Component.h"

#include <QPointer>
#include <QString>

/// The component that lets the logged-in user of a web application change the own password:
/// Execute shows the change-password page with the component's captions, without waiting for it.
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
    /// A dialog component without a manager, with the page's own captions, owned by AOwner (its form).
    explicit TzorIWChangePasswordDlg(QObject* AOwner = nullptr);
    ~TzorIWChangePasswordDlg() override;

    /// Written directly: no side effects. A manager that goes away reads as none.
    TzorSecurityManager* SecurityManager() const {
        return qobject_cast<TzorSecurityManager*>(FSecurityManager.data());
    }
    /// Sets SecurityManager (not owned).
    void SetSecurityManager(TzorSecurityManager* Value) { FSecurityManager = Value; }
    /// The page's title; empty keeps the page's own.
    QString TitleCaption() const { return FTitleCaption; }
    /// Sets TitleCaption.
    void SetTitleCaption(const QString& Value) { FTitleCaption = Value; }
    /// The label of the current password; empty keeps the page's own.
    QString CurrentPasswordCaption() const { return FCurrPasswordCaption; }
    /// Sets CurrentPasswordCaption.
    void SetCurrentPasswordCaption(const QString& Value) { FCurrPasswordCaption = Value; }
    /// The label of the new password; empty keeps the page's own.
    QString NewPasswordCaption() const { return FNewPasswordCaption; }
    /// Sets NewPasswordCaption.
    void SetNewPasswordCaption(const QString& Value) { FNewPasswordCaption = Value; }
    /// The label of the repeated new password; empty keeps the page's own.
    QString ConfirmPasswordCaption() const { return FConfirmPasswordCaption; }
    /// Sets ConfirmPasswordCaption.
    void SetConfirmPasswordCaption(const QString& Value) { FConfirmPasswordCaption = Value; }
    /// The caption of the OK button; empty keeps the page's own.
    QString OKButtonCaption() const { return FOkButtonCaption; }
    /// Sets OKButtonCaption.
    void SetOKButtonCaption(const QString& Value) { FOkButtonCaption = Value; }
    /// The caption of the Cancel button; empty keeps the page's own.
    QString CancelButtonCaption() const { return FCancelButtonCaption; }
    /// Sets CancelButtonCaption.
    void SetCancelButtonCaption(const QString& Value) { FCancelButtonCaption = Value; }
    /// The layout manager handed to the page (not owned), or null.
    TIWLayoutMgr* LayoutMgr() const { return FLayoutMgr.data(); }
    /// Sets LayoutMgr.
    void SetLayoutMgr(TIWLayoutMgr* Value) { FLayoutMgr = Value; }

    /// Passed to the pages Execute shows (see TIWChangePasswordForm::SetLoginThrottle).
    void SetLoginThrottle(std::shared_ptr<TzorLoginThrottle> Value) { FLoginThrottle = std::move(Value); }

    /// Passed to the pages Execute shows (see TIWChangePasswordForm::OnPasswordChange).
    TzorSecurityChangeEvent OnPasswordChange() const { return FOnPasswordChange; }
    /// Sets OnPasswordChange.
    void SetOnPasswordChange(const TzorSecurityChangeEvent& Value) { FOnPasswordChange = Value; }

    /// The page made by the last Execute; it may have closed since.
    TIWChangePasswordForm* ChangePasswordForm() const { return FChangePasswordForm.data(); }

    /// Forgets the manager when it goes.
    void Notification(QObject* AComponent, TOperation Operation) override;
    /// Shows the page and returns false. Without a manager raises "You must specify a Security
    /// Controller", and without the user bindary's data source or dataset the like message naming
    /// it; nothing is shown then.
    virtual bool Execute();

private:
    QPointer<TIWChangePasswordForm> FChangePasswordForm;
    /// Held as a plain object: the removal notice comes while the manager is being destroyed, when
    /// it is no manager any more, and a typed pointer to it would be a wrong downcast.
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
