#pragma once

/// @file
/// One session of a web application: its forms, the requests it runs and what it answers.

#include "orvo/iw/IWRender.h"
#include "orvo/iw/IWRequestDecoding.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <memory>
#include <utility>

class TIWAppForm;
class TIWControl;
class TIWServerController;

/// The answer to one request, before the HTTP front adds its headers.
struct TIWResponse {
    /// The HTTP status.
    int Status = 200;
    /// The Content-Type header's value.
    QByteArray ContentType = "text/html; charset=utf-8";
    /// The bytes sent; the front compresses them for clients that accept it.
    QByteArray Body;
    QByteArray Location{}; ///< where a redirect (303) sends the browser
};

/// One user's web application: lives as long as the browser session, holds the session's forms
/// (the active one and those shown before it), the messages to show and the page token that every
/// post must carry. Its requests run one at a time on the Qt thread that owns it.
class TIWApplication : public QObject {
    Q_OBJECT
public:
    /// A new session of Controller's application, with a fresh page token and no forms yet.
    explicit TIWApplication(TIWServerController* Controller);
    ~TIWApplication() override; ///< frees the forms, last created first, then the session data

    /// The application whose request runs on this thread, or null.
    static TIWApplication* Current();
    /// Applications that exist in this process now (a leak shows here).
    static int LiveCount();
    /// Makes Application current on this thread and returns the one that was: for a scheduler that
    /// switches between the requests of several applications on one thread.
    static TIWApplication* SwapCurrent(TIWApplication* Application);
    /// Makes an application current on this thread while it lives (requests do it themselves).
    class TScope {
    public:
        /// Makes Application current until the scope ends, then the one that was current before.
        explicit TScope(TIWApplication* Application);
        ~TScope();
        TScope(const TScope&) = delete;
        TScope& operator=(const TScope&) = delete;

    private:
        TIWApplication* FPrevious;
    };

    /// The server controller that keeps this session; not owned.
    TIWServerController* ServerController() const { return FController; }
    /// The session's forms, in the order they were created; the application owns them.
    QList<TIWAppForm*> Forms() const { return FForms; }
    /// The form shown last and not released; null when there is none.
    TIWAppForm* ActiveForm() const;

    /// Shown on the next page, as a message box over it (the text is escaped).
    void ShowMessage(const QString& Text);
    /// The messages that the next page shows, oldest first.
    QStringList PendingMessages() const { return FMessages; }
    /// One line under the page that says what the last command did (the text is escaped), announced
    /// to screen readers. It stays until the next post clears it or a command sets another.
    void SetFeedback(const QString& Text);
    /// The feedback line's text; empty when there is none.
    QString Feedback() const { return FFeedback; }
    /// Ends the session once this request has been answered.
    void Terminate() { FTerminated = true; }
    /// Whether Terminate was called.
    bool Terminated() const { return FTerminated; }
    /// Gives the session a new id (and its pages a new token) once this request has been answered;
    /// an application calls it when a user logs in, so an id known before the login is worthless.
    void RenewSessionId();
    /// Whether RenewSessionId was called and the server has not yet given the new id.
    bool SessionIdRenewalPending() const { return FRenewId; }
    /// The server calls it once it has given the session its new id.
    void SessionIdRenewed() { FRenewId = false; }

    /// The client address of the request being served (the server sets it before each request).
    QString ClientAddress() const { return FClientAddress; }
    /// Sets ClientAddress.
    void SetClientAddress(const QString& Value) { FClientAddress = Value; }
    /// Cookies of the application's own beside the session's: the value of one the request sent
    /// (the server sets the request's Cookie header before each request), and one the answer sets
    /// (a whole Set-Cookie value: "name=value; attributes"), which the server takes with the answer.
    QByteArray RequestCookie(QByteArrayView Name) const;
    /// Takes the request's Cookie header, which RequestCookie reads.
    void SetRequestCookies(const QByteArray& CookieHeader) { FRequestCookies = CookieHeader; }
    /// Adds a whole Set-Cookie value to the answer.
    void SetResponseCookie(const QByteArray& SetCookie) { FResponseCookies.append(SetCookie); }
    /// The Set-Cookie values added since the last call, which the server sends with the answer.
    QList<QByteArray> TakeResponseCookies() { return std::exchange(FResponseCookies, {}); }

    /// Whether a user is logged in to this session. The server keeps a session in which a user has
    /// logged in over those that never did when its table is full, and bounds the latter per
    /// client address.
    void SetLoggedIn(bool Value);
    /// Whether a user is logged in now.
    bool LoggedIn() const { return FLoggedIn; }
    /// Whether a user logged in at some time in this session, even if they have logged out since.
    bool EverLoggedIn() const { return FEverLoggedIn; }
    /// Whether an internal error's own text may be shown to this session's visitor (an
    /// administrator); otherwise the page shows an incident number and the log has the text.
    void SetShowErrorDetails(bool Value) { FShowErrorDetails = Value; }
    /// Whether an internal error's own text is shown (see SetShowErrorDetails).
    bool ShowErrorDetails() const { return FShowErrorDetails; }
    /// The text a visitor sees for an internal error: its own text for those who may see it,
    /// otherwise a short message with the incident number under which the log keeps the text.
    QString ErrorText(const std::exception& E) const;

    /// The page token: 128 random bits, hex. Posts without it change nothing.
    QString Token() const { return FToken; }
    /// For an application that only renders the main form's page for a visitor without a session,
    /// and goes at once: its pages carry Token, which the server replaces with each visitor's own.
    void UsePageToken(const QString& Token) {
        FToken = Token;
        FAnonymous = true;
    }
    /// Whether UsePageToken made this an application without a session of its own.
    bool Anonymous() const { return FAnonymous; }
    /// Whether the rendering under way makes the whole page (a GET), not an async event's update.
    bool RenderingWholePage() const { return FRenderingWholePage; }
    /// Objects of the session (a data module), freed with the application after its forms.
    QObject* Data() const { return FData.get(); }
    /// Sets Data.
    void SetData(QObject* Value) { FData.reset(Value); }

    /// @name Requests
    /// GET renders the active form; a post applies the entries' values and runs one event, then
    /// answers with a redirect to the page (post, redirect, get), so that reloading or going back
    /// never sends the form again; an async post answers with the controls that changed, as JSON
    /// (with the page's token, which the page keeps for its next post). A post from a page that is
    /// no longer current runs nothing and sends the browser to the current page, which says so in
    /// its feedback line.
    /// @{

    /// Renders the active form's page, creating the main form when the session has none yet.
    TIWResponse HandleGet();
    /// Applies a post from the page and runs its event; answers with SeeOther.
    TIWResponse HandlePost(const TIWPost& Post);
    /// Applies an async post and answers with the changed controls as JSON.
    TIWResponse HandleAsync(const TIWPost& Post);

    /// @}

    /// The answer to a post: 303 to the page, which the browser then fetches with GET.
    static TIWResponse SeeOther();
    /// The feedback line of a post that came from a page no longer current.
    static QString StaleNote();

    /// A page of its own for a request that could not be served, telling why; nothing changed.
    static TIWResponse NoticePage(int Status, const QString& Title, const QString& Text);

    /// @name The form registry, used by TIWAppForm
    /// @{

    /// Takes Form into the session, which owns it from then on.
    void AddForm(TIWAppForm* Form);
    /// Makes Form the active form (TIWAppForm::Show).
    void ShowForm(TIWAppForm* Form);
    /// Takes Form out of the shown forms, to be freed when the request ends (TIWAppForm::Release).
    void ReleaseForm(TIWAppForm* Form);
    /// Forgets a form that is being freed.
    void FormDestroyed(TIWAppForm* Form);
    /// @}

private:
    /// Spent: the page the last post came from, sent again (a double click).
    enum class TCheck { Ok, BadToken, Stale, Spent };
    TCheck CheckPage(const TIWPost& Post) const;
    /// Finds the event's target among those the last rendering allowed; Id is empty for none.
    bool ResolveEvent(const TIWPost& Post, TIWControl*& Target, QString& Kind, QString& Argument) const;
    void ApplyValues(const TIWPost& Post, bool UpdateHashes);
    /// Runs Action and turns an exception into a message; false when one was raised.
    template <class F> bool Guarded(F&& Action);
    TIWAppForm* EnsureActiveForm();
    TIWResponse RenderPage(int Status);
    void Remember(const TIWRenderContext& Context, bool KeepHashes);
    void FreeReleased();

    TIWServerController* FController;
    QList<TIWAppForm*> FForms;
    QList<TIWAppForm*> FHistory; ///< shown forms, the active one last
    QList<TIWAppForm*> FReleased;
    QStringList FMessages;
    QString FFeedback;
    quint64 FFeedbackSerial = 0;
    QString FToken;
    QString FPreviousToken; ///< the token before the last renewal: its pages are stale, not forged
    bool FTerminated = false;
    bool FRenewId = false;
    bool FLoggedIn = false;
    QString FClientAddress;
    QByteArray FRequestCookies;
    QList<QByteArray> FResponseCookies;
    bool FEverLoggedIn = false;
    bool FShowErrorDetails = false;
    bool FAnonymous = false;
    bool FRenderingWholePage = false;
    int FNextFormId = 1;
    quint64 FSeq = 0;
    quint64 FSpentSeq = 0; ///< the rendering the last post came from
    int FRenderedFormId = 0;
    QHash<QString, QPointer<TIWControl>> FEventTargets;
    QHash<QString, QPointer<TIWControl>> FInputs;
    QHash<QString, size_t> FHashes; ///< only for forms with async events
    std::unique_ptr<QObject> FData;
};
