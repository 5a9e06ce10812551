#include "IWApplication.h"

#include "IWAppForm.h"
#include "IWControls.h"
#include "IWHtml.h"
#include "IWServerController.h"

#include "rtl/Exception.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include <sodium.h>

#include <atomic>
#include <utility>

namespace {

thread_local TIWApplication* GCurrent = nullptr;
std::atomic<int> GLive{0};

const auto STokenField = QStringLiteral("__token");
const auto SFormField = QStringLiteral("__form");
const auto SSeqField = QStringLiteral("__seq");
const auto SEventField = QStringLiteral("__event");

const auto SBadTokenTitle = QStringLiteral("Request refused");
const auto SBadTokenText = QStringLiteral(
    "This request did not carry the security token of your page, so it was refused. Nothing was changed.");
const auto SStaleTitle = QStringLiteral("Page out of date");
const auto SStaleText =
    QStringLiteral("This page is out of date: another page has been shown since. Nothing was changed.");
const auto SUnavailableText =
    QStringLiteral("That control is not available on the current page. Nothing was changed.");
const auto SNoPageText = QStringLiteral("This application has no page to show.");
const auto SStaleNote = QStringLiteral(
    "This page had changed since it was shown, so nothing was changed. Here is the current one.");

QString RandomHex(size_t Bytes) {
    static const bool Ready = sodium_init() >= 0;
    if (!Ready) throw Exception(QStringLiteral("The random number generator could not be initialised"));
    QByteArray Raw(static_cast<qsizetype>(Bytes), Qt::Uninitialized);
    randombytes_buf(Raw.data(), Bytes);
    return QString::fromLatin1(Raw.toHex());
}

bool SameSecret(const QString& A, const QString& B) {
    if (A.size() != B.size() || A.isEmpty()) return false;
    return sodium_memcmp(A.utf16(), B.utf16(), static_cast<size_t>(A.size()) * sizeof(char16_t)) == 0;
}

QString PageHead(const QString& Title, const QString& StyleSheet) {
    QString Out = QStringLiteral("<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
                                 "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
                                 "<title>") +
                  HtmlEscape(Title) +
                  QStringLiteral("</title><link rel=\"icon\" href=\"/files/iw/favicon.ico\">"
                                 "<link rel=\"stylesheet\" href=\"/files/iw/iw.css\">");
    if (!StyleSheet.isEmpty())
        Out +=
            QLatin1String("<link rel=\"stylesheet\" href=\"") + HtmlEscape(StyleSheet) + QLatin1String("\">");
    Out += QLatin1String("<script src=\"/files/iw/iw.js\" defer></script></head>");
    return Out;
}

QString MessageBox(const QString& Text) {
    return QLatin1String("<div class=\"iw-message\" role=\"alertdialog\"><p>") + HtmlEscape(Text) +
           QLatin1String("</p><button type=\"button\" class=\"iw-message-ok\">OK</button></div>");
}

QByteArray JsonBody(const QJsonObject& Object) {
    return QJsonDocument(Object).toJson(QJsonDocument::Compact);
}

} // namespace

TIWApplication::TIWApplication(TIWServerController* Controller)
    : FController(Controller)
    , FToken(RandomHex(16)) {
    ++GLive;
}

TIWApplication::~TIWApplication() {
    const TScope Scope(this);
    // Freeing a form removes it from the lists: work on a copy.
    const QList<TIWAppForm*> All = FForms;
    for (qsizetype I = All.size() - 1; I >= 0; --I)
        delete All[I];
    FData.reset();
    --GLive;
}

int TIWApplication::LiveCount() {
    return GLive.load();
}

TIWApplication* TIWApplication::SwapCurrent(TIWApplication* Application) {
    return std::exchange(GCurrent, Application);
}

QByteArray TIWApplication::RequestCookie(QByteArrayView Name) const {
    return CookieValue(FRequestCookies, Name);
}

TIWApplication* TIWApplication::Current() {
    return GCurrent;
}

TIWApplication::TScope::TScope(TIWApplication* Application)
    : FPrevious(GCurrent) {
    GCurrent = Application;
}

TIWApplication::TScope::~TScope() {
    GCurrent = FPrevious;
}

TIWAppForm* TIWApplication::ActiveForm() const {
    return FHistory.isEmpty() ? nullptr : FHistory.last();
}

void TIWApplication::ShowMessage(const QString& Text) {
    FMessages.append(Text);
}

void TIWApplication::SetFeedback(const QString& Text) {
    FFeedback = Text;
    ++FFeedbackSerial;
}

void TIWApplication::RenewSessionId() {
    FRenewId = true;
    FPreviousToken = FToken;
    FToken = RandomHex(16);
}

void TIWApplication::AddForm(TIWAppForm* Form) {
    Form->FFormId = FNextFormId++;
    FForms.append(Form);
}

void TIWApplication::ShowForm(TIWAppForm* Form) {
    if (!FForms.contains(Form) || Form->Released()) return;
    FHistory.removeAll(Form);
    FHistory.append(Form);
}

void TIWApplication::ReleaseForm(TIWAppForm* Form) {
    if (!FForms.contains(Form) || Form->Released()) return;
    Form->FReleased = true;
    FHistory.removeAll(Form);
    FReleased.append(Form);
}

void TIWApplication::FormDestroyed(TIWAppForm* Form) {
    FForms.removeAll(Form);
    FHistory.removeAll(Form);
    FReleased.removeAll(Form);
    Form->FApplication = nullptr;
}

void TIWApplication::FreeReleased() {
    const QList<TIWAppForm*> Gone = FReleased;
    FReleased.clear();
    for (TIWAppForm* Form : Gone)
        delete Form;
}

TIWApplication::TCheck TIWApplication::CheckPage(const TIWPost& Post) const {
    const QString Token = Post.value(STokenField);
    if (!SameSecret(Token, FToken))
        return SameSecret(Token, FPreviousToken) ? TCheck::Stale : TCheck::BadToken;
    const TIWAppForm* Form = ActiveForm();
    if (!Form || Form->FormId() != FRenderedFormId ||
        Post.value(SFormField) != QString::number(Form->FormId()))
        return TCheck::Stale;
    const QString Seq = Post.value(SSeqField);
    if (Seq == QString::number(FSeq)) return TCheck::Ok;
    return FSpentSeq != 0 && Seq == QString::number(FSpentSeq) ? TCheck::Spent : TCheck::Stale;
}

bool TIWApplication::ResolveEvent(const TIWPost& Post, TIWControl*& Target, QString& Kind,
                                  QString& Argument) const {
    Target = nullptr;
    const QString Event = Post.value(SEventField);
    if (Event.isEmpty()) return true;
    const qsizetype First = Event.indexOf(QLatin1Char(':'));
    if (First <= 0) return false;
    const qsizetype Second = Event.indexOf(QLatin1Char(':'), First + 1);
    Kind = Event.mid(First + 1, Second < 0 ? -1 : Second - First - 1);
    Argument = Second < 0 ? QString() : Event.mid(Second + 1);
    Target = FEventTargets.value(Event.left(First)).data();
    return Target && Target->Usable();
}

void TIWApplication::ApplyValues(const TIWPost& Post, bool UpdateHashes) {
    for (auto It = FInputs.constBegin(); It != FInputs.constEnd(); ++It) {
        TIWControl* Input = It.value().data();
        const auto Posted = Post.constFind(It.key());
        if (!Input || Posted == Post.constEnd()) continue;
        Input->SetPostedValue(Posted.value());
        if (UpdateHashes) {
            // What the browser shows now is the typed value: that is the base of the next diff.
            TIWRenderContext Own;
            Own.SetTrackHashes(true);
            QString Ignored;
            Input->Render(Own, Ignored);
            FHashes.insert(It.key(), Own.Hashes().value(It.key()));
        }
    }
}

void TIWApplication::SetLoggedIn(bool Value) {
    FLoggedIn = Value;
    if (Value) FEverLoggedIn = true;
}

QString TIWApplication::ErrorText(const std::exception& E) const {
    const auto* Own = dynamic_cast<const Exception*>(&E);
    const QString Text = Own ? Own->Message() : QString::fromLocal8Bit(E.what());
    // An application's own refusals are meant for the visitor; what the data layer or the
    // runtime raised may tell an attacker about the server.
    const bool Internal = !Own || dynamic_cast<const EDatabaseError*>(&E);
    if (!Internal || FShowErrorDetails) return Text;
    if (FController) return TIWServerController::IncidentMessage(FController->ReportIncident(Text));
    const QString Number = TIWServerController::NewIncidentNumber();
    qWarning("incident %s: %s", qUtf8Printable(Number), qUtf8Printable(Text));
    return TIWServerController::IncidentMessage(Number);
}

template <class F> bool TIWApplication::Guarded(F&& Action) {
    try {
        Action();
        return true;
    } catch (const std::exception& E) {
        ShowMessage(ErrorText(E));
    }
    return false;
}

TIWAppForm* TIWApplication::EnsureActiveForm() {
    if (!ActiveForm() && FController) {
        // A main form whose creation showed another page (a dialog it executes) leaves that up.
        TIWAppForm* Main = FController->CreateMainForm();
        if (!Main) Main = CreateDefaultMainForm();
        if (Main && !ActiveForm()) Main->Show();
    }
    return ActiveForm();
}

void TIWApplication::Remember(const TIWRenderContext& Context, bool KeepHashes) {
    FEventTargets = Context.EventTargets();
    FInputs = Context.Inputs();
    if (KeepHashes)
        FHashes = Context.Hashes();
    else
        FHashes.clear();
}

TIWResponse TIWApplication::RenderPage(int Status) {
    TIWAppForm* Form = nullptr;
    if (!Guarded([&] { Form = EnsureActiveForm(); })) Status = 500;
    if (!Form) {
        FreeReleased();
        return NoticePage(Status == 200 ? 404 : Status, SStaleTitle, SNoPageText);
    }
    FRenderingWholePage = true;
    if (!Guarded([&] { Form->DoRender(); })) Status = 500;
    FRenderingWholePage = false;

    const bool Async = Form->HasAsyncEvents();
    TIWRenderContext Context;
    Context.SetTrackHashes(Async);
    QString Body;
    Form->RenderBody(Context, Body);
    ++FSeq;
    FRenderedFormId = Form->FormId();
    Remember(Context, Async);

    const TIWLayoutMgr* Layout = Form->LayoutMgr();
    QString Out = PageHead(Form->Title(), Layout ? Layout->StyleSheet() : QString());
    Out.reserve(Out.size() + Body.size() + 1024);
    Out += QLatin1String("<body><form id=\"iwform\" method=\"post\" action=\"/\" autocomplete=\"off\">");
    Out += QLatin1String("<input type=\"hidden\" name=\"__token\" value=\"") + FToken + QLatin1String("\">");
    Out += QLatin1String("<input type=\"hidden\" name=\"__form\" value=\"") +
           QString::number(Form->FormId()) + QLatin1String("\">");
    Out += QLatin1String("<input type=\"hidden\" name=\"__seq\" value=\"") + QString::number(FSeq) +
           QLatin1String("\">");
    // Enter in an entry submits with the first submit button: this one, which presses the default
    // button when there is one and otherwise only posts the entries.
    const TIWButton* Default = Form->DefaultButton();
    const QString DefaultEvent = Default ? Default->ClickEventValue() : QString();
    Out += QLatin1String("<button type=\"submit\" name=\"__event\" value=\"") + HtmlEscape(DefaultEvent) +
           QLatin1String("\" class=\"iw-default\" tabindex=\"-1\" aria-hidden=\"true\"");
    if (Default && !DefaultEvent.isEmpty() && !Default->Confirmation().isEmpty())
        Out += QLatin1String(" data-confirm=\"") + HtmlEscape(Default->Confirmation()) + QLatin1Char('"');
    Out += QLatin1String("></button>");
    for (const QString& Message : std::as_const(FMessages))
        Out += MessageBox(Message);
    FMessages.clear();
    Out += Body;
    // Always there, so that a line written into it later (an async event) is announced too.
    Out +=
        QLatin1String("<div id=\"iw-feedback\" class=\"iw-feedback\" role=\"status\" aria-live=\"polite\"");
    if (Form->Width() > 0) Out += QStringLiteral(" style=\"max-width:%1px\"").arg(Form->Width());
    Out += QLatin1Char('>') + HtmlEscape(FFeedback) + QLatin1String("</div>");
    Out += QLatin1String("</form></body></html>\n");
    FreeReleased();
    return {Status, "text/html; charset=utf-8", Out.toUtf8()};
}

TIWResponse TIWApplication::HandleGet() {
    const TScope Scope(this);
    return RenderPage(200);
}

TIWResponse TIWApplication::HandlePost(const TIWPost& Post) {
    const TScope Scope(this);
    switch (CheckPage(Post)) {
    case TCheck::BadToken:
        return NoticePage(403, SBadTokenTitle, SBadTokenText);
    case TCheck::Stale:
        SetFeedback(SStaleNote);
        return SeeOther();
    case TCheck::Spent:
        return SeeOther(); // the page then shows what the first one did
    case TCheck::Ok:
        break;
    }
    TIWControl* Target = nullptr;
    QString Kind, Argument;
    if (!ResolveEvent(Post, Target, Kind, Argument)) {
        SetFeedback(SUnavailableText);
        return SeeOther();
    }
    // The page is spent: the same post again (a double click) runs nothing.
    FSpentSeq = FSeq++;
    SetFeedback(QString());
    // A failure shows as a message on the page the redirect leads to.
    Guarded([&] {
        ApplyValues(Post, false);
        if (Target) Target->HandleEvent(Kind, Argument);
    });
    FreeReleased();
    return SeeOther();
}

TIWResponse TIWApplication::SeeOther() {
    TIWResponse Out{303, "text/html; charset=utf-8",
                    QByteArrayLiteral("<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
                                      "<title>See the page</title></head><body><p><a href=\"/\">Show the "
                                      "current page</a></p></body></html>\n")};
    Out.Location = "/";
    return Out;
}

QString TIWApplication::StaleNote() {
    return SStaleNote;
}

TIWResponse TIWApplication::HandleAsync(const TIWPost& Post) {
    const TScope Scope(this);
    auto Refusal = [](int Status, const QString& Text) {
        return TIWResponse{Status, "application/json",
                           JsonBody({{QStringLiteral("reload"), true}, {QStringLiteral("error"), Text}})};
    };
    switch (CheckPage(Post)) {
    case TCheck::BadToken:
        return Refusal(403, SBadTokenText);
    case TCheck::Stale:
    case TCheck::Spent:
        SetFeedback(SStaleNote); // the page the browser fetches instead says so
        return Refusal(409, SStaleText);
    case TCheck::Ok:
        break;
    }
    TIWControl* Target = nullptr;
    QString Kind, Argument;
    TIWAppForm* Form = ActiveForm();
    if (!ResolveEvent(Post, Target, Kind, Argument) || !Target || !Target->HasAsyncEvents())
        return Refusal(409, SUnavailableText);

    int Status = 200;
    const quint64 FeedbackBefore = FFeedbackSerial;
    if (!Guarded([&] {
            ApplyValues(Post, true);
            Target->HandleEvent(Kind, Argument);
        }))
        Status = 500;
    if (ActiveForm() != Form || !Form) {
        // Another page is up: the browser fetches it whole.
        FreeReleased();
        return {Status, "application/json", JsonBody({{QStringLiteral("reload"), true}})};
    }
    if (!Guarded([&] { Form->DoRender(); })) Status = 500;

    TIWRenderContext Context;
    Context.SetTrackHashes(true);
    QString Body;
    Form->RenderBody(Context, Body);

    // Changed: a control whose own mark-up differs, or whose place in the page came or went (then
    // its layout parent is sent). Only the outermost changed controls are sent, whole.
    QSet<QString> Changed;
    bool Reload = false;
    const auto& Now = Context.Hashes();
    auto MarkParentOf = [&](TIWControl* Control) {
        if (Control && Control->Parent())
            Changed.insert(Control->Parent()->HtmlId());
        else
            Reload = true;
    };
    for (auto It = Now.constBegin(); It != Now.constEnd(); ++It) {
        const auto Before = FHashes.constFind(It.key());
        if (Before == FHashes.constEnd())
            MarkParentOf(Context.Rendered().value(It.key()).data());
        else if (Before.value() != It.value())
            Changed.insert(It.key());
    }
    for (auto It = FHashes.constBegin(); It != FHashes.constEnd(); ++It)
        if (!Now.contains(It.key())) Reload = true;

    ++FSeq;
    Remember(Context, true);
    QJsonObject Answer{{QStringLiteral("seq"), QString::number(FSeq)}, {QStringLiteral("token"), FToken}};
    if (Reload) {
        Answer.insert(QStringLiteral("reload"), true);
    } else {
        QJsonArray Updates;
        for (const QString& Id : std::as_const(Changed)) {
            TIWControl* Control = Context.Rendered().value(Id).data();
            bool Outer = true;
            for (TIWControl* P = Control ? Control->Parent() : nullptr; P && Outer; P = P->Parent())
                Outer = !Changed.contains(P->HtmlId());
            if (!Outer) continue;
            const TIWRenderContext::TSpan Span = Context.Spans().value(Id);
            Updates.append(
                QJsonObject{{QStringLiteral("id"), Id},
                            {QStringLiteral("html"), Body.mid(Span.Start, Span.End - Span.Start)}});
        }
        Answer.insert(QStringLiteral("updates"), Updates);
    }
    QJsonArray Messages;
    for (const QString& Message : std::as_const(FMessages))
        Messages.append(Message);
    FMessages.clear();
    Answer.insert(QStringLiteral("messages"), Messages);
    if (FFeedbackSerial != FeedbackBefore) Answer.insert(QStringLiteral("feedback"), FFeedback);
    FreeReleased();
    return {Status, "application/json", JsonBody(Answer)};
}

TIWResponse TIWApplication::NoticePage(int Status, const QString& Title, const QString& Text) {
    QString Out = PageHead(Title, QString());
    Out += QLatin1String("<body><main class=\"iw-notice\"><h1>") + HtmlEscape(Title) +
           QLatin1String("</h1><p>") + HtmlEscape(Text) +
           QLatin1String("</p><p><a href=\"/\">Show the current page</a></p></main></body></html>\n");
    return {Status, "text/html; charset=utf-8", Out.toUtf8()};
}
