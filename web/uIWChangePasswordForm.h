#pragma once

/// @file
/// The web change-password page.

#include "orvo/iw/IWAppForm.h"
#include "orvo/iw/IWControls.h"

#include "orvo/core/uSecControl.h"
#include "orvo/web/uIWSecurityChange.h"

#include <QPointer>

#include <memory>

class TzorLoginThrottle;

/// The page on which the logged-in user changes the own password: the current one, checked as the
/// login checks it, and the new one twice. Nothing typed is ever sent back to the browser.
class TIWChangePasswordForm : public TIWAppForm {
    Q_OBJECT
    Q_MOC_INCLUDE("uSecControl.h")
    Q_PROPERTY(TzorSecurityManager* FSecurityManager READ SecurityManager WRITE SetSecurityManager)
public:
    /// The page with its controls, owned by AOwner (usually none: the page releases itself).
    explicit TIWChangePasswordForm(QObject* AOwner = nullptr);

    /// @name The form's components
    /// @{

    /// The named components of the page: each member has the object name it is named after and is owned by
    /// the page.
    TIWRegion* IWRegion2;
    TIWImageFile* IWImageFile1;
    TIWLabel* lbFormPolicy;
    TIWRegion* IWRegion1;
    TIWLabel* lbCurrentPassword;
    TIWEdit* edCurrentPassword;
    TIWLabel* lbNewPassword;
    TIWEdit* edNewPassword;
    TIWLabel* lbConfirmPassword;
    TIWEdit* edConfirmPassword;
    TIWButton* btOK;
    TIWButton* btCancel;
    /// @}

    /// The manager whose logged-in user changes the password (not owned), or null.
    TzorSecurityManager* SecurityManager() const { return FSecurityManager.data(); }
    /// Sets SecurityManager.
    void SetSecurityManager(TzorSecurityManager* Value) { FSecurityManager = Value; }

    /// With a throttle, each check of the current password counts as a login attempt of the user
    /// from the request's client address, and waits as one.
    void SetLoginThrottle(std::shared_ptr<TzorLoginThrottle> Value) { FLoginThrottle = std::move(Value); }

    /// @name Event handlers
    /// @{

    /// The handlers of the page's components, named after the component and the event; the page's controls
    /// call them, and so may tests.
    void IWAppFormCreate(QObject* Sender);
    void btOKClick(QObject* Sender);
    void btCancelClick(QObject* Sender);
    /// @}

    /// Whether Typed is the logged-in user's password under the login's comparison.
    bool CurrentPasswordMatches(const QString& Typed) const;
    /// Why New cannot be the logged-in user's new password (the user bindary's password rule).
    QString NewPasswordRefusal(const QString& New) const;

    /// A changed password, for the application's log of changes ("password-changed", the user);
    /// the password itself is never in it.
    TzorSecurityChangeEvent OnPasswordChange() const { return FOnPasswordChange; }
    /// Sets OnPasswordChange.
    void SetOnPasswordChange(const TzorSecurityChangeEvent& Value) { FOnPasswordChange = Value; }

private:
    TzorSecurityChangeEvent FOnPasswordChange;
    QPointer<TzorSecurityManager> FSecurityManager;
    std::shared_ptr<TzorLoginThrottle> FLoginThrottle;
};
