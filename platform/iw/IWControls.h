#pragma once

/// @file
/// The controls of web forms: regions, labels, images, buttons, entries, radio groups and tabs.

#include "orvo/iw/IWHtml.h"
#include "orvo/iw/IWRender.h"

#include "orvo/rtl/Component.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>

class TIWAppForm;
class TIWLabel;

/// Base of every control of a web form: a component owned by its form, placed inside a layout
/// parent (a region, a tab page, or the form itself when it has none), rendered as HTML on the
/// server. Enabled and Visible are published, so a form policy secures web controls by name; a
/// post can only reach a control that the last rendering showed enabled.
class TIWControl : public TComponent {
    Q_OBJECT
    Q_PROPERTY(bool Enabled READ Enabled WRITE SetEnabled)
    Q_PROPERTY(bool Visible READ Visible WRITE SetVisible)
    Q_PROPERTY(int Left READ Left WRITE SetLeft)
    Q_PROPERTY(int Top READ Top WRITE SetTop)
    Q_PROPERTY(int Width READ Width WRITE SetWidth)
    Q_PROPERTY(int Height READ Height WRITE SetHeight)
    Q_PROPERTY(QString Hint READ Hint WRITE SetHint)
    Q_PROPERTY(int Color READ Color WRITE SetColor)
    Q_PROPERTY(int FontColor READ FontColor WRITE SetFontColor)
    Q_PROPERTY(bool FontBold READ FontBold WRITE SetFontBold)
    Q_PROPERTY(int FontSize READ FontSize WRITE SetFontSize)
    Q_PROPERTY(QString FontName READ FontName WRITE SetFontName)
    Q_PROPERTY(QString AccessibleName READ AccessibleName WRITE SetAccessibleName)
public:
    /// A control owned by AOwner (its form, or a component the form owns), with no layout parent.
    explicit TIWControl(QObject* AOwner = nullptr);
    /// Leaves its layout parent and frees nothing else: the owner frees the children it owns.
    ~TIWControl() override;

    /// Whether the browser may use the control; a post to a disabled control is refused.
    bool Enabled() const { return FEnabled; }
    /// Sets Enabled.
    void SetEnabled(bool Value) { FEnabled = Value; }
    /// Whether the control is rendered; a hidden one is a placeholder and takes no post.
    bool Visible() const { return FVisible; }
    /// Sets Visible.
    void SetVisible(bool Value) { FVisible = Value; }
    /// The left edge in pixels inside the layout parent.
    int Left() const { return FLeft; }
    /// Sets Left.
    void SetLeft(int Value) { FLeft = Value; }
    /// The top edge in pixels inside the layout parent.
    int Top() const { return FTop; }
    /// Sets Top.
    void SetTop(int Value) { FTop = Value; }
    /// The width in pixels; 0 lets the browser size the element.
    int Width() const { return FWidth; }
    /// Sets Width.
    void SetWidth(int Value) { FWidth = Value; }
    /// The height in pixels; 0 lets the browser size the element.
    int Height() const { return FHeight; }
    /// Sets Height.
    void SetHeight(int Value) { FHeight = Value; }
    /// Sets Left, Top, Width and Height at once.
    void SetBounds(int ALeft, int ATop, int AWidth, int AHeight);
    /// The text the browser shows as a tooltip (the title attribute).
    QString Hint() const { return FHint; }
    /// Sets Hint.
    void SetHint(const QString& Value) { FHint = Value; }
    /// The background colour; iwclNone inherits the page's.
    TIWColor Color() const { return FColor; }
    /// Sets Color.
    void SetColor(TIWColor Value) { FColor = Value; }
    /// The text colour; iwclNone inherits the page's.
    TIWColor FontColor() const { return FFontColor; }
    /// Sets FontColor.
    void SetFontColor(TIWColor Value) { FFontColor = Value; }
    /// Whether the text is bold.
    bool FontBold() const { return FFontBold; }
    /// Sets FontBold.
    void SetFontBold(bool Value) { FFontBold = Value; }
    /// The text size in points; 0 inherits the page's.
    int FontSize() const { return FFontSize; }
    /// Sets FontSize.
    void SetFontSize(int Value) { FFontSize = Value; }
    /// The font family; empty inherits the page's.
    QString FontName() const { return FFontName; }
    /// Sets FontName.
    void SetFontName(const QString& Value) { FFontName = Value; }
    /// The name assistive technology announces for a control that no label on the page names.
    QString AccessibleName() const { return FAccessibleName; }
    /// Sets AccessibleName.
    void SetAccessibleName(const QString& Value) { FAccessibleName = Value; }
    /// The label whose FocusControl this control is, or null.
    TIWLabel* LabelledBy() const;

    /// The layout parent; null places the control directly on its form. Not an owner.
    TIWControl* Parent() const { return FParent; }
    /// Sets Parent.
    void SetParent(TIWControl* Value);
    /// The controls whose layout parent this is, in the order they are rendered.
    QList<TIWControl*> Children() const;
    /// The form that owns this control (its owner, or the owner's owner...), or null.
    TIWAppForm* Form() const;

    /// The id of the control's element and the name of its value in a post: the component's name,
    /// or a generated id for an unnamed control.
    QString HtmlId() const;
    /// Visible, inside visible parents, and on the shown page of a tab control.
    bool Showing() const;
    /// Showing, and enabled inside enabled parents: the state in which the browser can use it.
    bool Usable() const;

    /// Renders the control and its children, or a hidden placeholder when it is not visible.
    void Render(TIWRenderContext& Context, QString& Out);

    /// A value the browser posted for this control (only for controls that the last rendering
    /// accepted values for).
    virtual void SetPostedValue(const QString& Value);
    /// Runs an event addressed to this control; false when the control has no such event.
    virtual bool HandleEvent(const QString& Kind, const QString& Argument);
    /// Whether the control sends async events, so its form keeps hashes for async responses.
    virtual bool HasAsyncEvents() const { return false; }

protected:
    /// The control's own element up to its children (for a leaf, all of it).
    virtual void RenderOpen(TIWRenderContext& Context, QString& Out) = 0;
    /// The end of the control's element, after its children; empty for a leaf.
    virtual void RenderClose(TIWRenderContext& Context, QString& Out);
    /// Renders the children in turn, between RenderOpen and RenderClose.
    virtual void RenderChildren(TIWRenderContext& Context, QString& Out);

    /// id, class and style attributes (with a leading blank): position, size, colours and font.
    QString CommonAttributes(const QString& CssClass, const QString& ExtraStyle = QString()) const;
    /// The CSS declarations of the font and text colour; empty when all are inherited.
    QString FontStyle() const;
    /// Whether the control's element is one a `<label for>` names (an entry); the others take
    /// their label's name through aria-labelledby.
    virtual bool Labelable() const { return false; }
    /// The accessible name of the control's element (with a leading blank, or empty): its label,
    /// else AccessibleName. Labelable controls need only the second, their label points at them.
    QString NameAttributes() const;
    /// The value a control's element posts to raise an event: id, kind and argument in one field.
    static QString EventValue(const QString& Id, const QString& Kind, const QString& Argument = QString());

private:
    bool FEnabled = true;
    bool FVisible = true;
    int FLeft = 0;
    int FTop = 0;
    int FWidth = 0;
    int FHeight = 0;
    QString FHint;
    TIWColor FColor = iwclNone;
    TIWColor FFontColor = iwclNone;
    bool FFontBold = false;
    int FFontSize = 0;
    QString FFontName;
    QString FAccessibleName;
    QPointer<TIWLabel> FLabelledBy;
    QPointer<TIWControl> FParent;
    QList<QPointer<TIWControl>> FChildren;
    quint64 FSerial;

    friend class TIWLabel;
};

/// A rectangle that holds other controls; its children are placed relative to it.
class TIWRegion : public TIWControl {
    Q_OBJECT
public:
    /// An empty region owned by AOwner.
    explicit TIWRegion(QObject* AOwner = nullptr);

protected:
    void RenderOpen(TIWRenderContext& Context, QString& Out) override;
    void RenderClose(TIWRenderContext& Context, QString& Out) override;
};

/// Plain text; the caption is escaped. One line unless WordWrap breaks it at the label's width.
/// With a FocusControl the label names that control for assistive technology (and a click on it
/// focuses an entry).
class TIWLabel : public TIWControl {
    Q_OBJECT
    Q_PROPERTY(QString Caption READ Caption WRITE SetCaption)
    Q_PROPERTY(bool WordWrap READ WordWrap WRITE SetWordWrap)
    Q_PROPERTY(TIWControl* FocusControl READ FocusControl WRITE SetFocusControl)
    Q_PROPERTY(int HeadingLevel READ HeadingLevel WRITE SetHeadingLevel)
public:
    /// A label without a caption, owned by AOwner.
    explicit TIWLabel(QObject* AOwner = nullptr);
    ~TIWLabel() override;
    /// The text shown, as plain text (escaped when rendered).
    QString Caption() const { return FCaption; }
    /// Sets Caption.
    void SetCaption(const QString& Value) { FCaption = Value; }
    /// Whether the caption breaks into lines at the label's width.
    bool WordWrap() const { return FWordWrap; }
    /// Sets WordWrap.
    void SetWordWrap(bool Value) { FWordWrap = Value; }
    /// The control this label names, or null; not owned (cleared when that control goes).
    TIWControl* FocusControl() const { return FFocusControl.data(); }
    /// Sets FocusControl.
    void SetFocusControl(TIWControl* Value);
    /// 1 to 6 makes the label a heading of that level for assistive technology; 0, plain text.
    int HeadingLevel() const { return FHeadingLevel; }
    /// Sets HeadingLevel.
    void SetHeadingLevel(int Value) { FHeadingLevel = Value; }

protected:
    void RenderOpen(TIWRenderContext& Context, QString& Out) override;

private:
    QString FCaption;
    bool FWordWrap = false;
    QPointer<TIWControl> FFocusControl;
    int FHeadingLevel = 0;
};

/// An image by its address (usually an internal file of the server, "/files/...").
class TIWImageFile : public TIWControl {
    Q_OBJECT
    Q_PROPERTY(QString ImageFile READ ImageFile WRITE SetImageFile)
public:
    /// An image without an address, owned by AOwner.
    explicit TIWImageFile(QObject* AOwner = nullptr);
    /// The image's address, such as "/files/logo.gif".
    QString ImageFile() const { return FImageFile; }
    /// Sets ImageFile.
    void SetImageFile(const QString& Value) { FImageFile = Value; }

protected:
    void RenderOpen(TIWRenderContext& Context, QString& Out) override;

private:
    QString FImageFile;
};

/// A push button that posts its click; with a confirmation text the browser asks first and sends
/// nothing when the user declines.
class TIWButton : public TIWControl {
    Q_OBJECT
    Q_PROPERTY(QString Caption READ Caption WRITE SetCaption)
    Q_PROPERTY(QString Confirmation READ Confirmation WRITE SetConfirmation)
    Q_PROPERTY(TNotifyEvent OnClick READ OnClick WRITE SetOnClick STORED false)
public:
    /// A button without a caption, owned by AOwner.
    explicit TIWButton(QObject* AOwner = nullptr);
    /// The button's text.
    QString Caption() const { return FCaption; }
    /// Sets Caption.
    void SetCaption(const QString& Value) { FCaption = Value; }
    /// The question the browser asks before sending the click; empty asks nothing.
    QString Confirmation() const { return FConfirmation; }
    /// Sets Confirmation.
    void SetConfirmation(const QString& Value) { FConfirmation = Value; }
    /// The handler a click runs on the server.
    TNotifyEvent OnClick() const { return FOnClick; }
    /// Sets OnClick.
    void SetOnClick(const TNotifyEvent& Value) { FOnClick = Value; }

    /// What a click does on the server (the browser's confirmation has been given by then).
    void Click();
    bool HandleEvent(const QString& Kind, const QString& Argument) override;
    /// The event value a default-button submission carries, when the button can take it.
    QString ClickEventValue() const;

protected:
    void RenderOpen(TIWRenderContext& Context, QString& Out) override;

private:
    QString FCaption;
    QString FConfirmation;
    TNotifyEvent FOnClick;
};

/// A one-line entry; PasswordPrompt makes it a masked entry whose text is never sent to the
/// browser. OnAsyncKeyUp runs on the server while the user types, and the response updates only
/// the controls that the handler changed.
class TIWEdit : public TIWControl {
    Q_OBJECT
    Q_PROPERTY(QString Text READ Text WRITE SetText)
    Q_PROPERTY(bool PasswordPrompt READ PasswordPrompt WRITE SetPasswordPrompt)
    Q_PROPERTY(bool ReadOnly READ ReadOnly WRITE SetReadOnly)
    Q_PROPERTY(int MaxLength READ MaxLength WRITE SetMaxLength)
    Q_PROPERTY(TNotifyEvent OnAsyncKeyUp READ OnAsyncKeyUp WRITE SetOnAsyncKeyUp STORED false)
public:
    /// An empty entry owned by AOwner.
    explicit TIWEdit(QObject* AOwner = nullptr);
    /// The entry's text: the last value set or posted.
    virtual QString Text() const { return FText; }
    /// Sets Text.
    virtual void SetText(const QString& Value) { FText = Value; }
    /// Whether the entry is masked and its text kept from the browser.
    bool PasswordPrompt() const { return FPasswordPrompt; }
    /// Sets PasswordPrompt.
    void SetPasswordPrompt(bool Value) { FPasswordPrompt = Value; }
    /// Whether the user may not change the text; a posted value is then ignored.
    bool ReadOnly() const { return FReadOnly; }
    /// Sets ReadOnly.
    void SetReadOnly(bool Value) { FReadOnly = Value; }
    /// The most characters the entry holds: the browser stops there and a longer post is cut; 0
    /// sets no limit.
    int MaxLength() const { return FMaxLength; }
    /// Sets MaxLength.
    void SetMaxLength(int Value) { FMaxLength = Value; }
    /// The handler run on the server as the user types, without reloading the page.
    TNotifyEvent OnAsyncKeyUp() const { return FOnAsyncKeyUp; }
    /// Sets OnAsyncKeyUp.
    void SetOnAsyncKeyUp(const TNotifyEvent& Value) { FOnAsyncKeyUp = Value; }

    void SetPostedValue(const QString& Value) override;
    bool HandleEvent(const QString& Kind, const QString& Argument) override;
    bool HasAsyncEvents() const override { return static_cast<bool>(FOnAsyncKeyUp); }

protected:
    void RenderOpen(TIWRenderContext& Context, QString& Out) override;
    bool Labelable() const override { return true; }
    /// Whether the browser may change the text now.
    virtual bool Editable() const;

private:
    QString FText;
    bool FPasswordPrompt = false;
    bool FReadOnly = false;
    int FMaxLength = 0;
    TNotifyEvent FOnAsyncKeyUp;
};

/// A set of choices of which one is chosen. The items are mark-up (the page composes them, escaping
/// any text from data); Editable false shows the choice without letting the user change it.
class TIWRadioGroup : public TIWControl {
    Q_OBJECT
    Q_PROPERTY(QStringList Items READ Items WRITE SetItems)
    Q_PROPERTY(int ItemIndex READ ItemIndex WRITE SetItemIndex)
    Q_PROPERTY(bool Editable READ Editable WRITE SetEditable)
    Q_PROPERTY(TNotifyEvent OnClick READ OnClick WRITE SetOnClick STORED false)
public:
    /// An empty group with nothing chosen, owned by AOwner.
    explicit TIWRadioGroup(QObject* AOwner = nullptr);
    /// The choices, as mark-up.
    QStringList Items() const { return FItems; }
    /// Sets Items.
    void SetItems(const QStringList& Value) { FItems = Value; }
    /// The chosen item's index; -1 when none is chosen.
    int ItemIndex() const { return FItemIndex; }
    /// Sets ItemIndex.
    void SetItemIndex(int Value) { FItemIndex = Value; }
    /// Whether the user may change the choice.
    bool Editable() const { return FEditable; }
    /// Sets Editable.
    void SetEditable(bool Value) { FEditable = Value; }
    /// The handler run on the server when the user picks an item.
    TNotifyEvent OnClick() const { return FOnClick; }
    /// Sets OnClick.
    void SetOnClick(const TNotifyEvent& Value) { FOnClick = Value; }

    void SetPostedValue(const QString& Value) override;
    bool HandleEvent(const QString& Kind, const QString& Argument) override;

protected:
    void RenderOpen(TIWRenderContext& Context, QString& Out) override;

private:
    QStringList FItems;
    int FItemIndex = -1;
    bool FEditable = true;
    TNotifyEvent FOnClick;
};

class TIWTabPage;

/// Pages of which one is shown, chosen by its tab. Switching tabs is a post, so the server always
/// knows the shown page; controls on the other pages are not in the page and take no events.
class TIWTabControl : public TIWControl {
    Q_OBJECT
    Q_PROPERTY(int ActivePage READ ActivePage WRITE SetActivePage)
    Q_PROPERTY(int ActiveTabColor READ ActiveTabColor WRITE SetActiveTabColor)
    Q_PROPERTY(int ActiveTabFontColor READ ActiveTabFontColor WRITE SetActiveTabFontColor)
    Q_PROPERTY(bool ActiveTabFontBold READ ActiveTabFontBold WRITE SetActiveTabFontBold)
    Q_PROPERTY(int InactiveTabColor READ InactiveTabColor WRITE SetInactiveTabColor)
    Q_PROPERTY(int InactiveTabFontColor READ InactiveTabFontColor WRITE SetInactiveTabFontColor)
    Q_PROPERTY(int TabHeight READ TabHeight WRITE SetTabHeight)
public:
    /// A tab control without pages, owned by AOwner.
    explicit TIWTabControl(QObject* AOwner = nullptr);

    /// The pages (children of this control) in creation order, hidden ones included.
    QList<TIWTabPage*> Pages() const;
    /// The index of the chosen page among Pages().
    int ActivePage() const { return FActivePage; }
    /// Sets ActivePage.
    void SetActivePage(int Value) { FActivePage = Value; }
    /// The page in view: the active page when it is visible, otherwise the first visible one.
    TIWTabPage* ShownPage() const;

    /// The background colour of the shown page's tab.
    TIWColor ActiveTabColor() const { return FActiveTabColor; }
    /// Sets ActiveTabColor.
    void SetActiveTabColor(TIWColor Value) { FActiveTabColor = Value; }
    /// The text colour of the shown page's tab.
    TIWColor ActiveTabFontColor() const { return FActiveTabFontColor; }
    /// Sets ActiveTabFontColor.
    void SetActiveTabFontColor(TIWColor Value) { FActiveTabFontColor = Value; }
    /// Whether the shown page's tab has bold text.
    bool ActiveTabFontBold() const { return FActiveTabFontBold; }
    /// Sets ActiveTabFontBold.
    void SetActiveTabFontBold(bool Value) { FActiveTabFontBold = Value; }
    /// The background colour of the other tabs.
    TIWColor InactiveTabColor() const { return FInactiveTabColor; }
    /// Sets InactiveTabColor.
    void SetInactiveTabColor(TIWColor Value) { FInactiveTabColor = Value; }
    /// The text colour of the other tabs.
    TIWColor InactiveTabFontColor() const { return FInactiveTabFontColor; }
    /// Sets InactiveTabFontColor.
    void SetInactiveTabFontColor(TIWColor Value) { FInactiveTabFontColor = Value; }
    /// The height of the tabs in pixels.
    int TabHeight() const { return FTabHeight; }
    /// Sets TabHeight.
    void SetTabHeight(int Value) { FTabHeight = Value; }

    bool HandleEvent(const QString& Kind, const QString& Argument) override;

protected:
    void RenderOpen(TIWRenderContext& Context, QString& Out) override;
    void RenderClose(TIWRenderContext& Context, QString& Out) override;
    void RenderChildren(TIWRenderContext& Context, QString& Out) override;

private:
    int FActivePage = 0;
    TIWColor FActiveTabColor = iwclNone;
    TIWColor FActiveTabFontColor = iwclNone;
    bool FActiveTabFontBold = false;
    TIWColor FInactiveTabColor = iwclNone;
    TIWColor FInactiveTabFontColor = iwclNone;
    int FTabHeight = 24;
};

/// One page of a tab control, titled by its tab; hiding it hides its tab too.
class TIWTabPage : public TIWRegion {
    Q_OBJECT
    Q_PROPERTY(QString Title READ Title WRITE SetTitle)
public:
    /// A page without a title, owned by AOwner; its layout parent is the tab control.
    explicit TIWTabPage(QObject* AOwner = nullptr);
    /// The text of the page's tab.
    QString Title() const { return FTitle; }
    /// Sets Title.
    void SetTitle(const QString& Value) { FTitle = Value; }
    /// The tab control the page is on (its layout parent), or null.
    TIWTabControl* TabControl() const { return qobject_cast<TIWTabControl*>(Parent()); }

protected:
    void RenderOpen(TIWRenderContext& Context, QString& Out) override;

private:
    QString FTitle;
};
