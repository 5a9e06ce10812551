#pragma once

/// @file
/// Pages of a web application and the layout objects they share.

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
    /// A layout object without a stylesheet, owned by AOwner (usually a form).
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

    /// The page's title, shown in the browser's tab.
    QString Title() const { return FTitle; }
    /// Sets Title.
    void SetTitle(const QString& Value) { FTitle = Value; }
    /// The width of the form's element in pixels; 0 lets the browser size it.
    int Width() const { return FWidth; }
    /// Sets Width.
    void SetWidth(int Value) { FWidth = Value; }
    /// The height of the form's element in pixels; 0 lets the browser size it.
    int Height() const { return FHeight; }
    /// Sets Height.
    void SetHeight(int Value) { FHeight = Value; }
    /// The form's background colour; iwclNone leaves the page's.
    TIWColor Color() const { return FColor; }
    /// Sets Color.
    void SetColor(TIWColor Value) { FColor = Value; }
    /// The layout object whose stylesheet the page adds, or null; not owned.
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
    /// The handler run once when the form's components exist (from DoCreate).
    TNotifyEvent OnCreate() const { return FOnCreate; }
    /// Sets OnCreate.
    void SetOnCreate(const TNotifyEvent& Value) { FOnCreate = Value; }
    /// The handler run before every rendering, to bring the controls up to date.
    TNotifyEvent OnRender() const { return FOnRender; }
    /// Sets OnRender.
    void SetOnRender(const TNotifyEvent& Value) { FOnRender = Value; }

    /// The web application (the session) that keeps the form.
    TIWApplication* WebApplication() const { return FApplication; }
    /// The server controller of that application, or null without one.
    TIWServerController* ServerController() const;
    /// Identifies this form's pages in posts, so that a page of another form is recognised.
    int FormId() const { return FFormId; }

    /// Makes this form the active page of its application.
    void Show();
    /// Leaves the application: the form that was active before it becomes active again. The form
    /// is freed when the request ends, so the handler that releases it may finish.
    void Release();
    /// Whether Release was called; the form is freed when the request ends.
    bool Released() const { return FReleased; }

    /// The controls placed directly on the form, in creation order.
    QList<TIWControl*> TopControls() const;
    /// Whether a control of the form sends async events, so renderings keep hashes for them.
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

/// Registers the form a session starts with when its server controller names none: a library that
/// offers a page of its own registers it when it is loaded.
void SetDefaultMainForm(std::function<TIWAppForm*()> Factory);
/// A new form made by the registered factory, or null when nothing was registered.
TIWAppForm* CreateDefaultMainForm();
