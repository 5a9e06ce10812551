#pragma once

#include "orvo/iw/IWControls.h"

#include "orvo/rtl/Component.h"

#include <QPointer>
#include <QString>

#include <functional>

class TIWApplication;
class TIWServerController;

/// A layout object pages can share: it adds a stylesheet of the application's own to every page
/// that uses it.
class TIWLayoutMgr : public TComponent {
    Q_OBJECT
    Q_PROPERTY(QString StyleSheet READ StyleSheet WRITE SetStyleSheet)
public:
    explicit TIWLayoutMgr(QObject* AOwner = nullptr);
    /// The address of a stylesheet, usually an internal file ("/files/app.css").
    QString StyleSheet() const { return FStyleSheet; }
    /// Sets StyleSheet.
    void SetStyleSheet(const QString& Value) { FStyleSheet = Value; }

private:
    QString FStyleSheet;
};

/// A page of a web application. A form created without an owner joins the web application whose
/// request is running, which keeps it until it is released. Its controls are components it owns;
/// the controls without a layout parent sit directly on the page.
class TIWAppForm : public TComponent {
    Q_OBJECT
    Q_PROPERTY(QString Title READ Title WRITE SetTitle)
    Q_PROPERTY(int Width READ Width WRITE SetWidth)
    Q_PROPERTY(int Height READ Height WRITE SetHeight)
    Q_PROPERTY(int Color READ Color WRITE SetColor)
    Q_PROPERTY(TIWLayoutMgr* LayoutMgr READ LayoutMgr WRITE SetLayoutMgr)
    Q_PROPERTY(TIWButton* DefaultButton READ DefaultButton WRITE SetDefaultButton)
    Q_PROPERTY(TIWControl* ActiveControl READ ActiveControl WRITE SetActiveControl)
    Q_PROPERTY(TNotifyEvent OnCreate READ OnCreate WRITE SetOnCreate STORED false)
    Q_PROPERTY(TNotifyEvent OnRender READ OnRender WRITE SetOnRender STORED false)
public:
    /// Raises Exception when no web application is running a request on this thread.
    explicit TIWAppForm(QObject* AOwner = nullptr);
    ~TIWAppForm() override;

    QString Title() const { return FTitle; }
    /// Sets Title.
    void SetTitle(const QString& Value) { FTitle = Value; }
    int Width() const { return FWidth; }
    /// Sets Width.
    void SetWidth(int Value) { FWidth = Value; }
    int Height() const { return FHeight; }
    /// Sets Height.
    void SetHeight(int Value) { FHeight = Value; }
    TIWColor Color() const { return FColor; }
    /// Sets Color.
    void SetColor(TIWColor Value) { FColor = Value; }
    TIWLayoutMgr* LayoutMgr() const { return FLayoutMgr.data(); }
    /// Sets LayoutMgr.
    void SetLayoutMgr(TIWLayoutMgr* Value) { FLayoutMgr = Value; }
    /// The button that Enter in an entry presses.
    TIWButton* DefaultButton() const { return FDefaultButton.data(); }
    /// Sets DefaultButton.
    void SetDefaultButton(TIWButton* Value) { FDefaultButton = Value; }
    /// The control that has the focus when the page opens (unless the page comes back after a post
    /// from it, when the control that was used keeps the focus).
    TIWControl* ActiveControl() const { return FActiveControl.data(); }
    /// Sets ActiveControl.
    void SetActiveControl(TIWControl* Value) { FActiveControl = Value; }
    TNotifyEvent OnCreate() const { return FOnCreate; }
    /// Sets OnCreate.
    void SetOnCreate(const TNotifyEvent& Value) { FOnCreate = Value; }
    TNotifyEvent OnRender() const { return FOnRender; }
    /// Sets OnRender.
    void SetOnRender(const TNotifyEvent& Value) { FOnRender = Value; }

    TIWApplication* WebApplication() const { return FApplication; }
    TIWServerController* ServerController() const;
    /// Identifies this form's pages in posts, so that a page of another form is recognised.
    int FormId() const { return FFormId; }

    /// Makes this form the active page of its application.
    void Show();
    /// Leaves the application: the form that was active before it becomes active again. The form
    /// is freed when the request ends, so the handler that releases it may finish.
    void Release();
    bool Released() const { return FReleased; }

    /// The controls placed directly on the form, in creation order.
    QList<TIWControl*> TopControls() const;
    bool HasAsyncEvents() const;
    /// Runs OnRender (the application calls it before every rendering).
    void DoRender();
    /// The form's element with its controls.
    void RenderBody(TIWRenderContext& Context, QString& Out);

protected:
    /// Derived forms call it last in their constructor, when their components exist.
    void DoCreate();

private:
    friend class TIWApplication;

    QString FTitle;
    int FWidth = 0;
    int FHeight = 0;
    TIWColor FColor = iwclNone;
    QPointer<TIWLayoutMgr> FLayoutMgr;
    QPointer<TIWButton> FDefaultButton;
    QPointer<TIWControl> FActiveControl;
    TNotifyEvent FOnCreate;
    TNotifyEvent FOnRender;
    TIWApplication* FApplication = nullptr;
    int FFormId = 0;
    bool FReleased = false;
};

/// The form a session starts with when its server controller names none: a library that offers a
/// page of its own registers it when it is loaded. Null when nothing was registered.
void SetDefaultMainForm(std::function<TIWAppForm*()> Factory);
TIWAppForm* CreateDefaultMainForm();
