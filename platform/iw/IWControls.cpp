#include "IWControls.h"

#include "IWAppForm.h"

#include <QHashFunctions>

#include <atomic>

namespace {

std::atomic<quint64> GNextSerial{1};

const QString SHiddenPlaceholder = QStringLiteral("<span id=\"%1\" hidden></span>");

QString Px(int Value) {
    return QString::number(Value) + QLatin1String("px");
}

} // namespace

// ---------------------------------------------------------------------------------------------
// TIWRenderContext

void TIWRenderContext::AllowEvents(TIWControl* Control) {
    FEventTargets.insert(Control->HtmlId(), Control);
}

void TIWRenderContext::AcceptValues(TIWControl* Control) {
    FInputs.insert(Control->HtmlId(), Control);
}

void TIWRenderContext::Record(TIWControl* Control, const QString& Id, size_t Hash, TSpan Span) {
    FHashes.insert(Id, Hash);
    FSpans.insert(Id, Span);
    FRendered.insert(Id, Control);
}

// ---------------------------------------------------------------------------------------------
// TIWControl

TIWControl::TIWControl(QObject* AOwner)
    : TComponent(AOwner)
    , FSerial(GNextSerial++) {}

TIWControl::~TIWControl() {
    if (FParent) FParent->FChildren.removeAll(this);
    for (const QPointer<TIWControl>& Child : std::as_const(FChildren))
        if (Child) Child->FParent = nullptr;
}

void TIWControl::SetBounds(int ALeft, int ATop, int AWidth, int AHeight) {
    FLeft = ALeft;
    FTop = ATop;
    FWidth = AWidth;
    FHeight = AHeight;
}

void TIWControl::SetParent(TIWControl* Value) {
    if (Value == FParent) return;
    for (TIWControl* P = Value; P; P = P->Parent())
        if (P == this) return; // a control cannot hold itself
    if (FParent) FParent->FChildren.removeAll(this);
    FParent = Value;
    if (Value) Value->FChildren.append(this);
}

QList<TIWControl*> TIWControl::Children() const {
    QList<TIWControl*> Result;
    for (const QPointer<TIWControl>& Child : FChildren)
        if (Child) Result.append(Child.data());
    return Result;
}

TIWAppForm* TIWControl::Form() const {
    for (QObject* O = Owner(); O; O = O->parent())
        if (auto* F = qobject_cast<TIWAppForm*>(O)) return F;
    return nullptr;
}

QString TIWControl::HtmlId() const {
    const QString N = Name();
    return N.isEmpty() ? QStringLiteral("_iw%1").arg(FSerial) : N;
}

bool TIWControl::Showing() const {
    for (const TIWControl* C = this; C; C = C->Parent()) {
        if (!C->Visible()) return false;
        if (auto* Tabs = qobject_cast<const TIWTabControl*>(C->Parent()))
            if (Tabs->ShownPage() != C) return false;
    }
    return true;
}

bool TIWControl::Usable() const {
    if (!Showing()) return false;
    for (const TIWControl* C = this; C; C = C->Parent())
        if (!C->Enabled()) return false;
    return true;
}

void TIWControl::Render(TIWRenderContext& Context, QString& Out) {
    const QString Id = HtmlId();
    const qsizetype Start = Out.size();
    if (!Visible()) {
        Out += SHiddenPlaceholder.arg(HtmlEscape(Id));
        if (Context.TrackHashes())
            Context.Record(this, Id, qHash(QStringView(Out).mid(Start)), {Start, Out.size()});
        return;
    }
    RenderOpen(Context, Out);
    const qsizetype OpenEnd = Out.size();
    RenderChildren(Context, Out);
    const qsizetype ChildrenEnd = Out.size();
    RenderClose(Context, Out);
    if (Context.TrackHashes()) {
        // The control's own mark-up: its children are compared on their own.
        const size_t Own = qHash(QStringView(Out).mid(Start, OpenEnd - Start)) ^
                           (qHash(QStringView(Out).mid(ChildrenEnd)) * 1099511628211ull);
        Context.Record(this, Id, Own, {Start, Out.size()});
    }
}

void TIWControl::RenderClose(TIWRenderContext&, QString&) {}

void TIWControl::RenderChildren(TIWRenderContext& Context, QString& Out) {
    for (TIWControl* Child : Children())
        Child->Render(Context, Out);
}

void TIWControl::SetPostedValue(const QString&) {}

bool TIWControl::HandleEvent(const QString&, const QString&) {
    return false;
}

QString TIWControl::FontStyle() const {
    QString S;
    if (FFontColor >= 0) S += QLatin1String("color:") + HtmlColor(FFontColor) + QLatin1Char(';');
    if (FFontBold) S += QLatin1String("font-weight:bold;");
    if (FFontSize > 0) S += QLatin1String("font-size:") + QString::number(FFontSize) + QLatin1String("pt;");
    if (!FFontName.isEmpty()) S += QLatin1String("font-family:") + FFontName + QLatin1Char(';');
    return S;
}

TIWLabel* TIWControl::LabelledBy() const {
    return FLabelledBy.data();
}

QString TIWControl::NameAttributes() const {
    const TIWLabel* Label = FLabelledBy.data();
    if (Label && Label->Showing() && !Label->Caption().isEmpty()) {
        if (Labelable()) return QString(); // <label for> names it
        return QLatin1String(" aria-labelledby=\"") + HtmlEscape(Label->HtmlId()) + QLatin1Char('"');
    }
    if (FAccessibleName.isEmpty()) return QString();
    return QLatin1String(" aria-label=\"") + HtmlEscape(FAccessibleName) + QLatin1Char('"');
}

QString TIWControl::CommonAttributes(const QString& CssClass, const QString& ExtraStyle) const {
    QString Style = QStringLiteral("left:%1;top:%2;").arg(Px(FLeft), Px(FTop));
    if (FWidth > 0) Style += QLatin1String("width:") + Px(FWidth) + QLatin1Char(';');
    if (FHeight > 0) Style += QLatin1String("height:") + Px(FHeight) + QLatin1Char(';');
    if (FColor >= 0) Style += QLatin1String("background-color:") + HtmlColor(FColor) + QLatin1Char(';');
    Style += FontStyle() + ExtraStyle;
    QString A = QStringLiteral(" id=\"%1\" class=\"iw-ctl %2\" style=\"%3\"")
                    .arg(HtmlEscape(HtmlId()), CssClass, HtmlEscape(Style));
    if (!FHint.isEmpty()) A += QLatin1String(" title=\"") + HtmlEscape(FHint) + QLatin1Char('"');
    // The control a page opens with (the first entry of a login) has the focus when it loads.
    if (const TIWAppForm* F = Form(); F && F->ActiveControl() == this && Usable())
        A += QLatin1String(" autofocus");
    return A;
}

QString TIWControl::EventValue(const QString& Id, const QString& Kind, const QString& Argument) {
    QString V = Id + QLatin1Char(':') + Kind;
    if (!Argument.isEmpty()) V += QLatin1Char(':') + Argument;
    return V;
}

// ---------------------------------------------------------------------------------------------
// TIWRegion

TIWRegion::TIWRegion(QObject* AOwner)
    : TIWControl(AOwner) {}

void TIWRegion::RenderOpen(TIWRenderContext&, QString& Out) {
    Out += QLatin1String("<div") + CommonAttributes(QStringLiteral("iw-region")) + QLatin1Char('>');
}

void TIWRegion::RenderClose(TIWRenderContext&, QString& Out) {
    Out += QLatin1String("</div>");
}

// ---------------------------------------------------------------------------------------------
// TIWLabel

TIWLabel::TIWLabel(QObject* AOwner)
    : TIWControl(AOwner) {}

TIWLabel::~TIWLabel() {
    SetFocusControl(nullptr);
}

void TIWLabel::SetFocusControl(TIWControl* Value) {
    if (Value == FFocusControl) return;
    if (FFocusControl && FFocusControl->FLabelledBy == this) FFocusControl->FLabelledBy = nullptr;
    FFocusControl = Value;
    if (Value) Value->FLabelledBy = this;
}

void TIWLabel::RenderOpen(TIWRenderContext&, QString& Out) {
    // An entry is named by a <label for>; other controls point at the label themselves.
    const TIWControl* Target = FFocusControl.data();
    const bool For = Target && Target->FLabelledBy == this && Target->Labelable();
    Out += (For ? QLatin1String("<label") : QLatin1String("<span")) +
           CommonAttributes(QStringLiteral("iw-label"),
                            FWordWrap ? QStringLiteral("white-space:normal;") : QString());
    if (For) Out += QLatin1String(" for=\"") + HtmlEscape(Target->HtmlId()) + QLatin1Char('"');
    if (FHeadingLevel >= 1 && FHeadingLevel <= 6 && !For)
        Out += QLatin1String(" role=\"heading\" aria-level=\"") + QString::number(FHeadingLevel) +
               QLatin1Char('"');
    Out += QLatin1Char('>') + HtmlEscape(FCaption) +
           (For ? QLatin1String("</label>") : QLatin1String("</span>"));
}

// ---------------------------------------------------------------------------------------------
// TIWImageFile

TIWImageFile::TIWImageFile(QObject* AOwner)
    : TIWControl(AOwner) {}

void TIWImageFile::RenderOpen(TIWRenderContext&, QString& Out) {
    Out += QLatin1String("<img") + CommonAttributes(QStringLiteral("iw-image")) + QLatin1String(" src=\"") +
           HtmlEscape(FImageFile) + QLatin1String("\" alt=\"\">");
}

// ---------------------------------------------------------------------------------------------
// TIWButton

TIWButton::TIWButton(QObject* AOwner)
    : TIWControl(AOwner) {}

void TIWButton::Click() {
    if (FOnClick) FOnClick(this);
}

bool TIWButton::HandleEvent(const QString& Kind, const QString& Argument) {
    if (Kind != QLatin1String("click") || !Argument.isEmpty()) return false;
    Click();
    return true;
}

QString TIWButton::ClickEventValue() const {
    return Usable() ? EventValue(HtmlId(), QStringLiteral("click")) : QString();
}

void TIWButton::RenderOpen(TIWRenderContext& Context, QString& Out) {
    const bool CanUse = Usable();
    if (CanUse) Context.AllowEvents(this);
    Out += QLatin1String("<button type=\"submit\" name=\"__event\" value=\"") +
           HtmlEscape(EventValue(HtmlId(), QStringLiteral("click"))) + QLatin1Char('"') +
           CommonAttributes(QStringLiteral("iw-button"));
    if (!FConfirmation.isEmpty())
        Out += QLatin1String(" data-confirm=\"") + HtmlEscape(FConfirmation) + QLatin1Char('"');
    if (!CanUse) Out += QLatin1String(" disabled");
    Out += QLatin1Char('>') + HtmlEscape(FCaption) + QLatin1String("</button>");
}

// ---------------------------------------------------------------------------------------------
// TIWEdit

TIWEdit::TIWEdit(QObject* AOwner)
    : TIWControl(AOwner) {}

bool TIWEdit::Editable() const {
    return Usable() && !FReadOnly;
}

void TIWEdit::SetPostedValue(const QString& Value) {
    SetText(FMaxLength > 0 ? Value.left(FMaxLength) : Value);
}

bool TIWEdit::HandleEvent(const QString& Kind, const QString& Argument) {
    if (Kind != QLatin1String("asynckeyup") || !Argument.isEmpty() || !FOnAsyncKeyUp) return false;
    FOnAsyncKeyUp(this);
    return true;
}

void TIWEdit::RenderOpen(TIWRenderContext& Context, QString& Out) {
    const bool CanEdit = Editable();
    if (CanEdit) Context.AcceptValues(this);
    if (CanEdit && FOnAsyncKeyUp) Context.AllowEvents(this);
    const QString Id = HtmlEscape(HtmlId());
    Out += QLatin1String("<input type=\"") +
           (FPasswordPrompt ? QLatin1String("password") : QLatin1String("text")) + QLatin1Char('"') +
           CommonAttributes(QStringLiteral("iw-edit")) + NameAttributes() + QLatin1String(" name=\"") + Id +
           QLatin1Char('"');
    // A masked entry never carries its text to the browser.
    if (!FPasswordPrompt) Out += QLatin1String(" value=\"") + HtmlEscape(Text()) + QLatin1Char('"');
    if (FMaxLength > 0)
        Out += QLatin1String(" maxlength=\"") + QString::number(FMaxLength) + QLatin1Char('"');
    if (!Usable())
        Out += QLatin1String(" disabled");
    else if (!CanEdit)
        Out += QLatin1String(" readonly");
    if (CanEdit && FOnAsyncKeyUp) Out += QLatin1String(" data-async-keyup=\"1\"");
    Out += QLatin1Char('>');
}

// ---------------------------------------------------------------------------------------------
// TIWRadioGroup

TIWRadioGroup::TIWRadioGroup(QObject* AOwner)
    : TIWControl(AOwner) {}

void TIWRadioGroup::SetPostedValue(const QString& Value) {
    bool Ok = false;
    const int Index = Value.toInt(&Ok);
    if (Ok && Index >= 0 && Index < FItems.size()) FItemIndex = Index;
}

bool TIWRadioGroup::HandleEvent(const QString& Kind, const QString& Argument) {
    if (Kind != QLatin1String("click") || !Argument.isEmpty() || !FOnClick) return false;
    FOnClick(this);
    return true;
}

void TIWRadioGroup::RenderOpen(TIWRenderContext& Context, QString& Out) {
    const bool CanChoose = Usable() && FEditable;
    if (CanChoose) Context.AcceptValues(this);
    if (CanChoose && FOnClick) Context.AllowEvents(this);
    const QString Id = HtmlEscape(HtmlId());
    Out += QLatin1String("<div") + CommonAttributes(QStringLiteral("iw-radiogroup")) +
           QLatin1String(" role=\"radiogroup\"") + NameAttributes();
    if (CanChoose && FOnClick)
        Out += QLatin1String(" data-change-event=\"") +
               HtmlEscape(EventValue(HtmlId(), QStringLiteral("click"))) + QLatin1Char('"');
    Out += QLatin1Char('>');
    for (qsizetype I = 0; I < FItems.size(); ++I) {
        // Each choice has an id, so that the one used keeps the focus across the post it makes.
        Out += QLatin1String("<label class=\"iw-radio\"><input type=\"radio\" id=\"") + Id +
               QLatin1Char('_') + QString::number(I) + QLatin1String("\" name=\"") + Id +
               QLatin1String("\" value=\"") + QString::number(I) + QLatin1Char('"');
        if (I == FItemIndex) Out += QLatin1String(" checked");
        if (!CanChoose) Out += QLatin1String(" disabled");
        Out += QLatin1Char('>') + FItems.at(I) + QLatin1String("</label>");
    }
    Out += QLatin1String("</div>");
}

// ---------------------------------------------------------------------------------------------
// TIWTabControl

TIWTabControl::TIWTabControl(QObject* AOwner)
    : TIWControl(AOwner) {}

QList<TIWTabPage*> TIWTabControl::Pages() const {
    QList<TIWTabPage*> Result;
    for (TIWControl* C : Children())
        if (auto* Page = qobject_cast<TIWTabPage*>(C)) Result.append(Page);
    return Result;
}

TIWTabPage* TIWTabControl::ShownPage() const {
    const QList<TIWTabPage*> All = Pages();
    if (FActivePage >= 0 && FActivePage < All.size() && All[FActivePage]->Visible()) return All[FActivePage];
    for (TIWTabPage* Page : All)
        if (Page->Visible()) return Page;
    return nullptr;
}

bool TIWTabControl::HandleEvent(const QString& Kind, const QString& Argument) {
    if (Kind != QLatin1String("tab")) return false;
    bool Ok = false;
    const int Index = Argument.toInt(&Ok);
    const QList<TIWTabPage*> All = Pages();
    if (!Ok || Index < 0 || Index >= All.size()) return false;
    if (!All[Index]->Visible() || !All[Index]->Enabled()) return false;
    FActivePage = Index;
    return true;
}

void TIWTabControl::RenderOpen(TIWRenderContext& Context, QString& Out) {
    const bool CanUse = Usable();
    if (CanUse) Context.AllowEvents(this);
    Out += QLatin1String("<div") + CommonAttributes(QStringLiteral("iw-tabcontrol")) +
           QLatin1String("><div class=\"iw-tabs\" role=\"tablist\" style=\"height:") + Px(FTabHeight) +
           QLatin1String("\">");
    const QList<TIWTabPage*> All = Pages();
    const TIWTabPage* Shown = ShownPage();
    for (qsizetype I = 0; I < All.size(); ++I) {
        TIWTabPage* Page = All[I];
        if (!Page->Visible()) continue;
        const bool Active = Page == Shown;
        QString Style;
        const TIWColor Back = Active ? FActiveTabColor : FInactiveTabColor;
        const TIWColor Fore = Active ? FActiveTabFontColor : FInactiveTabFontColor;
        if (Back >= 0) Style += QLatin1String("background-color:") + HtmlColor(Back) + QLatin1Char(';');
        if (Fore >= 0) Style += QLatin1String("color:") + HtmlColor(Fore) + QLatin1Char(';');
        if (Active && FActiveTabFontBold) Style += QLatin1String("font-weight:bold;");
        if (FontSize() > 0)
            Style += QLatin1String("font-size:") + QString::number(FontSize()) + QLatin1String("pt;");
        if (!FontName().isEmpty()) Style += QLatin1String("font-family:") + FontName() + QLatin1Char(';');
        Out += QLatin1String("<button type=\"submit\" name=\"__event\" value=\"") +
               HtmlEscape(EventValue(HtmlId(), QStringLiteral("tab"), QString::number(I))) +
               QLatin1String("\" id=\"") + HtmlEscape(HtmlId() + QLatin1String("_tab") + QString::number(I)) +
               QLatin1String("\" role=\"tab\" class=\"iw-tab") +
               (Active ? QLatin1String(" iw-tab-active\" aria-selected=\"true\"") : QLatin1String("\"")) +
               QLatin1String(" style=\"") + HtmlEscape(Style) + QLatin1Char('"');
        if (!CanUse || !Page->Enabled()) Out += QLatin1String(" disabled");
        Out += QLatin1Char('>') + HtmlEscape(Page->Title()) + QLatin1String("</button>");
    }
    Out += QLatin1String("</div><div class=\"iw-tabpages\" style=\"top:") + Px(FTabHeight) +
           QLatin1String("\">");
}

void TIWTabControl::RenderChildren(TIWRenderContext& Context, QString& Out) {
    const TIWTabPage* Shown = ShownPage();
    for (TIWControl* Child : Children()) {
        if (Child == Shown || !qobject_cast<TIWTabPage*>(Child)) {
            Child->Render(Context, Out);
            continue;
        }
        // A page out of view: only its place, so an async update can fill it later.
        const QString Id = Child->HtmlId();
        const qsizetype Start = Out.size();
        Out += SHiddenPlaceholder.arg(HtmlEscape(Id));
        if (Context.TrackHashes())
            Context.Record(Child, Id, qHash(QStringView(Out).mid(Start)), {Start, Out.size()});
    }
}

void TIWTabControl::RenderClose(TIWRenderContext&, QString& Out) {
    Out += QLatin1String("</div></div>");
}

// ---------------------------------------------------------------------------------------------
// TIWTabPage

TIWTabPage::TIWTabPage(QObject* AOwner)
    : TIWRegion(AOwner) {}

void TIWTabPage::RenderOpen(TIWRenderContext&, QString& Out) {
    Out += QLatin1String("<div") + CommonAttributes(QStringLiteral("iw-tabpage")) +
           QLatin1String(" role=\"tabpanel\">");
}
