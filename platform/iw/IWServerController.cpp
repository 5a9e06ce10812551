#include "IWServerController.h"

#include "IWAppForm.h"
#include "IWApplication.h"
#include "IWPageToken.h"
#include "IWRequestDecoding.h"
#include "IWSessionThread.h"

#include "db/SqlConnection.h"
#include "rtl/Exception.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QMetaObject>
#include <QThread>

#include <sodium.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

namespace {

const auto SFilesPrefix = QStringLiteral("/files/");

// No inline script anywhere; inline style attributes only (the pages' positions and the
// highlight of a selected tree item).
const char* const SContentSecurityPolicy =
    "default-src 'none'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self'; "
    "connect-src 'self'; form-action 'self'; base-uri 'none'; frame-ancestors 'none'";

QByteArray ContentTypeFor(const QString& Path) {
    const QString Ext = Path.section(QLatin1Char('.'), -1).toLower();
    if (Ext == QLatin1String("gif")) return "image/gif";
    if (Ext == QLatin1String("png")) return "image/png";
    if (Ext == QLatin1String("svg")) return "image/svg+xml";
    if (Ext == QLatin1String("css")) return "text/css; charset=utf-8";
    if (Ext == QLatin1String("js")) return "text/javascript; charset=utf-8";
    if (Ext == QLatin1String("html")) return "text/html; charset=utf-8";
    if (Ext == QLatin1String("ico")) return "image/x-icon";
    return "application/octet-stream";
}

std::string RandomId() {
    static const bool Ready = sodium_init() >= 0;
    if (!Ready) throw Exception(QStringLiteral("The random number generator could not be initialised"));
    unsigned char Raw[16];
    randombytes_buf(Raw, sizeof Raw);
    return QByteArray(reinterpret_cast<const char*>(Raw), sizeof Raw).toHex().toStdString();
}

bool IsSessionId(const std::string& Id) {
    if (Id.size() != 32) return false;
    for (const char C : Id)
        if (!((C >= '0' && C <= '9') || (C >= 'a' && C <= 'f'))) return false;
    return true;
}

// Every answer carries these; pages add no-store, internal files their caching.
const TIWHttpHeaders& SecurityHeaders() {
    static const TIWHttpHeaders Headers{{"Content-Security-Policy", SContentSecurityPolicy},
                                        {"X-Content-Type-Options", "nosniff"},
                                        {"X-Frame-Options", "DENY"},
                                        {"Referrer-Policy", "no-referrer"}};
    return Headers;
}

TIWHttpResponse Answer(const TIWResponse& Response) {
    TIWHttpResponse Out{Response.Status, SecurityHeaders(), Response.Body};
    Out.Headers.emplaceBack("Content-Type", Response.ContentType);
    Out.Headers.emplaceBack("Cache-Control", "no-store");
    if (!Response.Location.isEmpty()) Out.Headers.emplaceBack("Location", Response.Location);
    return Out;
}

const auto SRefusedTitle = QStringLiteral("Request refused");

TIWHttpResponse Refusal(int Status) {
    const QString Text =
        Status == 413   ? QStringLiteral("The request is larger than this server accepts.")
        : Status == 431 ? QStringLiteral("The request's headers are larger than this server accepts.")
        : Status == 404 ? QStringLiteral("There is no such page.")
        : Status == 405 ? QStringLiteral("This page does not take that kind of request.")
        : Status == 503 ? QStringLiteral("The server is stopping. Please try again later.")
        : Status == 429
            ? QStringLiteral("Too many requests from your address are under way. Please try again.")
            : QStringLiteral("The request could not be served.");
    return Answer(TIWApplication::NoticePage(Status, SRefusedTitle, Text));
}

// Runs Action on the thread of Context and waits for it. Never called on that thread itself.
template <class F> void RunOn(QObject* Context, F&& Action) {
    if (QThread::currentThread() == Context->thread()) {
        Action();
        return;
    }
    QMetaObject::invokeMethod(Context, std::forward<F>(Action), Qt::BlockingQueuedConnection);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// TIWInternalFiles

void TIWInternalFiles::Add(const QString& ResourceName, const QString& Path) {
    if (!Path.startsWith(SFilesPrefix) || Path.contains(QLatin1String("..")))
        throw Exception(QStringLiteral("An internal file's path must begin \"/files/\": %1").arg(Path));
    QFile Resource(QLatin1String(":/") + ResourceName);
    if (!Resource.open(QIODevice::ReadOnly))
        throw Exception(QStringLiteral("The resource %1 does not exist").arg(ResourceName));
    TFile File;
    File.Data = Resource.readAll();
    File.ContentType = ContentTypeFor(Path);
    File.ETag = '"' + QCryptographicHash::hash(File.Data, QCryptographicHash::Sha256).toHex().left(32) + '"';
    const std::unique_lock Guard(FLock);
    FFiles.insert(Path, std::move(File));
}

bool TIWInternalFiles::Contains(const QString& Path) const {
    const std::shared_lock Guard(FLock);
    return FFiles.contains(Path);
}

std::optional<TIWInternalFiles::TFile> TIWInternalFiles::Find(const QString& Path) const {
    const std::shared_lock Guard(FLock);
    const auto It = FFiles.constFind(Path);
    if (It == FFiles.constEnd()) return std::nullopt;
    return It.value();
}

// ---------------------------------------------------------------------------------------------
// TIWServerController

namespace {

// One browser session. App is created and used only on the thread of Context, and belongs to the
// session: it goes when the session object goes, which happens on that thread (MakeSession), once
// neither the table nor a queued request holds the session any more. So no order of admission,
// eviction, creation and ending can lose an application.
struct TSession {
    ~TSession() { delete App; }
    // On the session's thread only: a request runs while none of the same session does (one that
    // waits lets other sessions' requests run, not its own).
    bool Busy = false;
    std::deque<std::function<void()>> Pending;
    std::string Id; // under the controller's lock
    QObject* Context = nullptr;
    TIWApplication* App = nullptr;
    QString Address;
    qint64 Created = 0;
    std::atomic<qint64> LastAccess{0};
    std::atomic<bool> EverLoggedIn{false};
    // Out of the table (expired, evicted, terminated, stopped): its requests are answered as ended.
    std::atomic<bool> Ended{false};
    // Requests of the session handed to its thread and not yet answered: a session that has one is
    // never evicted, so a visitor's first request (a login) always finds its session.
    std::atomic<int> Requests{0};
};

// Runs Action on the thread of Context once what is queued there before it has run; never waits.
template <class F> void Later(QObject* Context, F&& Action) {
    QMetaObject::invokeMethod(Context, std::forward<F>(Action), Qt::QueuedConnection);
}

// On the session's thread: Task now, on a fiber of its own, or after the request of the same
// session that is under way (which may be waiting, while other sessions' requests run).
void RunFor(const std::shared_ptr<TSession>& Session, std::function<void()> Task) {
    if (Session->Busy) {
        Session->Pending.push_back(std::move(Task));
        return;
    }
    Session->Busy = true;
    TIWSessionThread::Spawn([Session, Task = std::move(Task)]() mutable {
        {
            // Each request takes its database connections from the thread's pool and gives them back.
            const TSqlConnectionPool::TRequest Request;
            Task();
        }
        Task = nullptr;
        while (!Session->Pending.empty()) {
            std::function<void()> Next = std::move(Session->Pending.front());
            Session->Pending.pop_front();
            const TSqlConnectionPool::TRequest Request;
            Next();
        }
        Session->Busy = false;
    });
}

// Runs Action for Session on its thread, in turn with the session's other requests.
template <class F> void LaterFor(const std::shared_ptr<TSession>& Session, F&& Action) {
    Later(Session->Context, [Session, Action = std::forward<F>(Action)]() mutable {
        RunFor(Session, std::function<void()>(std::move(Action)));
    });
}

// Reply for a request of Session counted in its Requests: the count goes down as the answer goes
// out, before the client can send its next request.
TIWHttpReply Releasing(const std::shared_ptr<TSession>& Session, TIWHttpReply Reply) {
    return [Session, Reply = std::move(Reply)](TIWHttpResponse Response) {
        --Session->Requests;
        Reply(std::move(Response));
    };
}

// A session freed on its own thread, whichever thread lets go of it last.
std::shared_ptr<TSession> MakeSession(QObject* Context) {
    auto* Session = new TSession;
    Session->Context = Context;
    return std::shared_ptr<TSession>(Session, [Context](TSession* S) {
        if (QThread::currentThread() == Context->thread())
            delete S;
        else
            Later(Context, [S] { delete S; });
    });
}

const auto SSessionEndedTitle = QStringLiteral("Session ended");
const auto SErrorTitle = QStringLiteral("Error");

} // namespace

// The requests come in on the front's threads, which must not wait: the work of a session is
// queued on its thread, and the answer goes back through the front's Reply from there.
struct TIWServerController::TPrivate {
    explicit TPrivate(TIWServerController* Owner)
        : Q(Owner) {}

    TIWServerController* Q;
    std::unique_ptr<TIWHttpFront> Front;
    std::vector<QThread*> Threads;
    std::vector<QObject*> Contexts;
    std::atomic<size_t> NextThread{0};
    mutable std::mutex Lock;
    std::unordered_map<std::string, std::shared_ptr<TSession>> Sessions;
    qint64 LastSweep = 0;
    std::atomic<bool> Running{false};

    // Fixed at Start.
    std::string Cookie;
    std::string CookieAttributes;
    qint64 TimeoutMs = 0;
    qint64 LifetimeMs = 0; // 0: none
    size_t MaxSessions = 1;
    size_t MaxAnonymousPerAddress = 0; // 0: none

    static void Destroy(const std::shared_ptr<TSession>& Session) { Session->Ended = true; }

    bool Expired(const TSession& Session, qint64 T) const {
        return T - Session.LastAccess > TimeoutMs || (LifetimeMs > 0 && T - Session.Created > LifetimeMs);
    }

    // Ends the sessions that have been idle too long or lived their time; at most once a second.
    void Sweep() {
        std::vector<std::shared_ptr<TSession>> Ended;
        {
            const std::lock_guard Guard(Lock);
            const qint64 T = Q->Now();
            if (T - LastSweep < 1000 && LastSweep != 0) return;
            LastSweep = T;
            for (auto It = Sessions.begin(); It != Sessions.end();) {
                if (Expired(*It->second, T)) {
                    Ended.push_back(It->second);
                    It = Sessions.erase(It);
                } else {
                    ++It;
                }
            }
        }
        for (const auto& Session : Ended)
            Destroy(Session);
    }

    std::shared_ptr<TSession> Find(const TIWHttpRequest& Request) {
        const std::string Id = CookieValue(Request.Header("Cookie"), Cookie).toStdString();
        if (!IsSessionId(Id)) return nullptr;
        std::shared_ptr<TSession> Ended;
        {
            const std::lock_guard Guard(Lock);
            const auto It = Sessions.find(Id);
            if (It == Sessions.end()) return nullptr;
            if (!Expired(*It->second, Q->Now())) {
                It->second->LastAccess = Q->Now();
                ++It->second->Requests;
                return It->second;
            }
            Ended = It->second;
            Sessions.erase(It);
        }
        Destroy(Ended);
        return nullptr;
    }

    // Under Lock: the least recently used session in which nobody has logged in and no request is
    // under way, of Address only when it is given; end() when there is none. OfAddress counts the
    // sessions without a login, busy or not.
    auto LeastRecentAnonymous(const QString* Address, size_t& OfAddress) {
        auto Oldest = Sessions.end();
        OfAddress = 0;
        for (auto It = Sessions.begin(); It != Sessions.end(); ++It) {
            const TSession& S = *It->second;
            if (S.EverLoggedIn || (Address && S.Address != *Address)) continue;
            ++OfAddress;
            if (S.Requests > 0) continue;
            if (Oldest == Sessions.end() || S.LastAccess < Oldest->second->LastAccess) Oldest = It;
        }
        return Oldest;
    }

    // Takes a place for Session in the table, under the lock so the cap holds for any number of
    // visitors at once. A visitor's sessions in which nobody logged in are bounded per address,
    // and when the table is full such a session makes room: a logged-in user or a visitor from
    // elsewhere is refused only when every session belongs to someone who logged in.
    bool Admit(const std::shared_ptr<TSession>& Session, std::vector<std::shared_ptr<TSession>>& Evicted) {
        const std::lock_guard Guard(Lock);
        auto Evict = [&](auto It) {
            Evicted.push_back(It->second);
            Sessions.erase(It);
        };
        if (MaxAnonymousPerAddress > 0) {
            size_t Count = 0;
            const auto Oldest = LeastRecentAnonymous(&Session->Address, Count);
            if (Count >= MaxAnonymousPerAddress && Oldest != Sessions.end()) Evict(Oldest);
        }
        if (Sessions.size() >= MaxSessions) {
            size_t Count = 0;
            const auto Oldest = LeastRecentAnonymous(nullptr, Count);
            if (Oldest == Sessions.end()) return false;
            Evict(Oldest);
        }
        Session->Requests = 1;
        Sessions.emplace(Session->Id, Session);
        return true;
    }

    // After a request, on the session's thread: the application may have ended its session or
    // asked for a new id.
    void Finish(const std::shared_ptr<TSession>& Session, bool Terminated, bool Renew, bool IsNew,
                TIWHttpResponse& Out) {
        if (Terminated) {
            {
                const std::lock_guard Guard(Lock);
                // A session already replaced (evicted, expired) is not in the table under its id.
                const auto It = Sessions.find(Session->Id);
                if (It != Sessions.end() && It->second == Session) Sessions.erase(It);
            }
            Session->Ended = true;
            if (!IsNew)
                Out.Headers.emplaceBack(
                    "Set-Cookie", QByteArray::fromStdString(Cookie + "=" + CookieAttributes + "; Max-Age=0"));
            return;
        }
        Session->EverLoggedIn = Session->App->EverLoggedIn();
        if (Renew) {
            const std::string Id = RandomId();
            const std::lock_guard Guard(Lock);
            const auto It = Sessions.find(Session->Id);
            if (It != Sessions.end() && It->second == Session) {
                Sessions.erase(It);
                Session->Id = Id;
                Sessions.emplace(Session->Id, Session);
            }
        }
        if (Renew || IsNew) {
            std::string Id;
            {
                const std::lock_guard Guard(Lock);
                Id = Session->Id;
            }
            Out.Headers.emplaceBack("Set-Cookie",
                                    QByteArray::fromStdString(Cookie + "=" + Id + CookieAttributes));
        }
    }

    TIWResponse ErrorPage(const std::exception& E, TIWApplication* App) const {
        if (App) return TIWApplication::NoticePage(500, SErrorTitle, App->ErrorText(E));
        const auto* Own = dynamic_cast<const Exception*>(&E);
        return TIWApplication::NoticePage(
            500, SErrorTitle,
            IncidentMessage(Q->ReportIncident(Own ? Own->Message() : QString::fromLocal8Bit(E.what()))));
    }

    // On the session's thread: the application's check of the session, then Action. A check that
    // closed the page refuses the request: the browser gets the page now current instead (for a
    // post, through a redirect). Either may raise; the visitor then sees an error page.
    enum class TKind { Get, Post, Async };
    template <class F>
    TIWResponse Run(TIWApplication* App, const QString& Address, const QByteArray& Cookies, TKind Kind,
                    F&& Action, bool& Failed) {
        try {
            App->SetClientAddress(Address);
            App->SetRequestCookies(Cookies);
            if (Q->FOnBeforeRequest) {
                const TIWAppForm* Before = App->ActiveForm();
                {
                    const TIWApplication::TScope Scope(App);
                    Q->FOnBeforeRequest(App);
                }
                if (App->ActiveForm() != Before) {
                    if (Kind == TKind::Async)
                        return TIWResponse{200, "application/json", "{\"reload\":true}"};
                    if (Kind == TKind::Post) return TIWApplication::SeeOther();
                    return App->HandleGet();
                }
            }
            return Action();
        } catch (const std::exception& E) {
            Failed = true;
            return ErrorPage(E, App);
        }
    }

    void ServeFile(const TIWHttpRequest& Request, const QString& Path, const TIWHttpReply& Reply) {
        const auto File = Q->FInternalFiles.Find(Path);
        if (!File) {
            Reply(Answer(TIWApplication::NoticePage(404, QStringLiteral("Not found"),
                                                    QStringLiteral("There is no such file."))));
            return;
        }
        TIWHttpResponse Out{200, SecurityHeaders(), {}};
        Out.Headers.emplaceBack("Cache-Control", "public, max-age=86400");
        Out.Headers.emplaceBack("ETag", File->ETag);
        if (Request.Header("If-None-Match") == File->ETag) {
            Out.Status = 304;
        } else {
            Out.Headers.emplaceBack("Content-Type", File->ContentType);
            Out.Body = File->Data;
        }
        Reply(std::move(Out));
    }

    // --- The page of visitors without a session -------------------------------------------------
    //
    // A visitor without a session costs no state: the main form's page is rendered in a
    // throw-away application on a session thread, kept for AnonymousPageLifetime, and served to
    // each visitor with a token of their own, an HMAC over the visitor's cookie value and the time,
    // which the server checks without remembering it. The session is made when that page posts.

    // A rendering of the anonymous page, cut where its token goes.
    struct TAnonymousPage {
        int Status = 200;
        QByteArray ContentType;
        QList<QByteArray> Pieces;
        qint64 RenderedAt = 0;
        bool Cacheable = false;
    };

    std::optional<TIWPageTokens> Tokens; // made at Start
    std::mutex PageLock;
    std::shared_ptr<const TAnonymousPage> Page;
    bool Rendering = false;
    std::vector<std::function<void(const TAnonymousPage&)>> PageWaiters;
    qint64 PageLifetimeMs = 0;

    // The time of page tokens: the wall clock, so that servers sharing the secret agree.
    qint64 PageClock() const { return Q->FClock ? Q->FClock() : QDateTime::currentMSecsSinceEpoch(); }

    // Whether the post carries a token of the anonymous page made for the browser's cookie.
    bool GoodPageToken(const std::string& Nonce, const QString& Token) const {
        return IsSessionId(Nonce) && Tokens->Check(QByteArrayView(Nonce.data(), qsizetype(Nonce.size())),
                                                   Token, PageClock(), TimeoutMs);
    }

    std::string CookieOf(const TIWHttpRequest& Request) const {
        return CookieValue(Request.Header("Cookie"), Cookie).toStdString();
    }

    // On a session thread: the main form's page in an application made for it and freed at once.
    std::shared_ptr<const TAnonymousPage> RenderAnonymous() {
        auto Out = std::make_shared<TAnonymousPage>();
        const QByteArray Placeholder = QByteArray::fromStdString(RandomId());
        TIWResponse Response;
        try {
            const TSqlConnectionPool::TRequest Request;
            TIWApplication App(Q);
            App.UsePageToken(QString::fromLatin1(Placeholder));
            {
                const TIWApplication::TScope Scope(&App);
                if (Q->FOnNewSession) Q->FOnNewSession(&App);
            }
            Response = App.HandleGet();
            Out->Cacheable = Response.Status == 200;
        } catch (const std::exception& E) {
            Response = ErrorPage(E, nullptr);
        }
        Out->Status = Response.Status;
        Out->ContentType = Response.ContentType;
        for (qsizetype From = 0;;) {
            const qsizetype At = Response.Body.indexOf(Placeholder, From);
            Out->Pieces.append(Response.Body.mid(From, At < 0 ? -1 : At - From));
            if (At < 0) break;
            From = At + Placeholder.size();
        }
        Out->RenderedAt = Q->Now();
        return Out;
    }

    // Calls Use with the anonymous page: the kept one while it is fresh (or, stale, while a new one
    // is being made), otherwise once a session thread has rendered it.
    void WithAnonymousPage(std::function<void(const TAnonymousPage&)> Use) {
        std::shared_ptr<const TAnonymousPage> Kept;
        bool Render = false;
        {
            const std::lock_guard Guard(PageLock);
            Kept = Page;
            const bool Fresh = Kept && Q->Now() - Kept->RenderedAt < PageLifetimeMs;
            if (!Fresh && !Rendering) Render = Rendering = true;
            if (!Kept) PageWaiters.push_back(std::move(Use));
        }
        if (Render) {
            QObject* Context = Contexts[NextThread++ % Contexts.size()];
            Later(Context, [this] {
                TIWSessionThread::Spawn([this] {
                    std::shared_ptr<const TAnonymousPage> Made = RenderAnonymous();
                    std::vector<std::function<void(const TAnonymousPage&)>> Waiters;
                    {
                        const std::lock_guard Guard(PageLock);
                        Page = Made->Cacheable && PageLifetimeMs > 0 ? Made : nullptr;
                        Rendering = false;
                        Waiters.swap(PageWaiters);
                    }
                    for (const auto& W : Waiters)
                        W(*Made);
                });
            });
        }
        if (Kept) Use(*Kept);
    }

    // The anonymous page for a visitor whose cookie value is Nonce (a new one when it is none).
    void Anonymous(std::string Nonce, const TIWHttpReply& Reply) {
        if (!IsSessionId(Nonce)) Nonce = RandomId();
        WithAnonymousPage([this, Nonce, Reply](const TAnonymousPage& P) {
            try {
                const QByteArray Token =
                    Tokens->Make(QByteArrayView(Nonce.data(), qsizetype(Nonce.size())), PageClock());
                QByteArray Body;
                qsizetype Size = 0;
                for (const QByteArray& Piece : P.Pieces)
                    Size += Piece.size() + Token.size();
                Body.reserve(Size);
                for (qsizetype I = 0; I < P.Pieces.size(); ++I) {
                    if (I > 0) Body += Token;
                    Body += P.Pieces[I];
                }
                TIWHttpResponse Out = Answer(TIWResponse{P.Status, P.ContentType, std::move(Body)});
                // The value the page's token is bound to, for as long as the token holds.
                Out.Headers.emplaceBack(
                    "Set-Cookie", QByteArray::fromStdString(Cookie + "=" + Nonce + CookieAttributes +
                                                            "; Max-Age=" + std::to_string(TimeoutMs / 1000)));
                Reply(std::move(Out));
            } catch (...) {
                Reply(Refusal(500));
            }
        });
    }

    // A post of the anonymous page with a good token: the session begins. Its application renders
    // the main form's page as the visitor got it, then takes the post as any session does.
    void Begin(const TIWHttpRequest& Request, TIWPost&& Fields, const TIWHttpReply& Reply, bool Async) {
        std::shared_ptr<TSession> Session = MakeSession(Contexts[NextThread++ % Contexts.size()]);
        Session->Address = Request.ClientAddress;
        Session->Created = Q->Now();
        Session->LastAccess = Session->Created;
        Session->Id = RandomId();
        std::vector<std::shared_ptr<TSession>> Evicted;
        const bool Admitted = Admit(Session, Evicted);
        for (const auto& Old : Evicted)
            Destroy(Old);
        if (!Admitted) {
            Reply(Answer(TIWApplication::NoticePage(
                503, QStringLiteral("Server busy"),
                QStringLiteral("Too many sessions are open. Please try again later. Nothing was changed."))));
            return;
        }
        LaterFor(Session, [this, Session, Fields = std::move(Fields), Reply = Releasing(Session, Reply),
                           Async, Address = Request.ClientAddress,
                           Cookies = Request.Header("Cookie")]() mutable {
            try {
                TIWResponse Response;
                bool Failed = false;
                try {
                    Session->App = new TIWApplication(Q);
                    Session->App->SetClientAddress(Address);
                    {
                        const TIWApplication::TScope Scope(Session->App);
                        if (Q->FOnNewSession) Q->FOnNewSession(Session->App);
                    }
                    Session->App->HandleGet();
                    Fields.insert(QStringLiteral("__token"), Session->App->Token());
                } catch (const std::exception& E) {
                    Response = ErrorPage(E, Session->App);
                    Failed = true;
                }
                if (!Failed) Response = RunPost(Session, Address, Cookies, Fields, Async, Failed);
                TIWHttpResponse Out = Answer(Response);
                if (!Session->Ended) {
                    Finish(Session, Failed || Session->App->Terminated(), RenewRequested(Session), true, Out);
                    AddOwnCookies(Session, Out);
                }
                Reply(std::move(Out));
            } catch (...) {
                Reply(Refusal(500));
            }
        });
    }

    // --- Requests of a session ----------------------------------------------------------------------

    static bool RenewRequested(const std::shared_ptr<TSession>& Session) {
        const bool Renew = Session->App->SessionIdRenewalPending();
        Session->App->SessionIdRenewed();
        return Renew;
    }

    // The application's own cookies come after the session's.
    static void AddOwnCookies(const std::shared_ptr<TSession>& Session, TIWHttpResponse& Out) {
        for (const QByteArray& C : Session->App->TakeResponseCookies())
            Out.Headers.emplaceBack("Set-Cookie", C);
    }

    TIWResponse RunPost(const std::shared_ptr<TSession>& Session, const QString& Address,
                        const QByteArray& Cookies, const TIWPost& Fields, bool Async, bool& Failed) {
        TIWApplication* App = Session->App;
        return Run(
            App, Address, Cookies, Async ? TKind::Async : TKind::Post,
            [&] { return Async ? App->HandleAsync(Fields) : App->HandlePost(Fields); }, Failed);
    }

    void Get(const TIWHttpRequest& Request, const TIWHttpReply& Reply) {
        Sweep();
        const std::shared_ptr<TSession> Session = Find(Request);
        if (!Session) {
            Anonymous(CookieOf(Request), Reply);
            return;
        }
        LaterFor(Session, [this, Session, Reply = Releasing(Session, Reply), Address = Request.ClientAddress,
                           Cookies = Request.Header("Cookie")] {
            try {
                if (Session->Ended) {
                    // Ended while this request waited its turn: the visitor starts anew.
                    Anonymous(std::string(), Reply);
                    return;
                }
                bool Failed = false;
                TIWResponse Response = Run(
                    Session->App, Address, Cookies, TKind::Get, [&] { return Session->App->HandleGet(); },
                    Failed);
                TIWHttpResponse Out = Answer(Response);
                Finish(Session, Failed || Session->App->Terminated(), RenewRequested(Session), false, Out);
                AddOwnCookies(Session, Out);
                Reply(std::move(Out));
            } catch (...) {
                Reply(Refusal(500));
            }
        });
    }

    void Post(const TIWHttpRequest& Request, const TIWHttpReply& Reply, bool Async) {
        // A browser sends its fields as UTF-8: anything else is refused whole rather than
        // repaired, so two different inputs (two passwords) never become the same text.
        std::optional<TIWPost> Decoded = DecodeFormFields(Request.Body);
        if (!Decoded) {
            Reply(Answer(TIWApplication::NoticePage(
                400, SRefusedTitle,
                QStringLiteral("The fields of this request are not valid UTF-8 text, so it was refused. "
                               "Nothing was changed."))));
            return;
        }
        Sweep();
        const std::shared_ptr<TSession> Session = Find(Request);
        if (!Session) {
            if (GoodPageToken(CookieOf(Request), Decoded->value(QStringLiteral("__token")))) {
                Begin(Request, std::move(*Decoded), Reply, Async);
                return;
            }
            // A session that ended, or a page too old (older than the session time-out, or shown
            // before the server's secret changed), or a post from elsewhere.
            Reply(Answer(TIWApplication::NoticePage(
                410, SSessionEndedTitle,
                QStringLiteral(
                    "Your session has ended or is unknown to this server. Nothing was changed."))));
            return;
        }
        LaterFor(Session, [this, Session, Fields = std::move(*Decoded), Reply = Releasing(Session, Reply),
                           Async, Address = Request.ClientAddress, Cookies = Request.Header("Cookie")] {
            try {
                TIWResponse Response;
                if (Session->Ended) {
                    Response = TIWApplication::NoticePage(
                        410, SSessionEndedTitle,
                        QStringLiteral("Your session has ended. Nothing was changed."));
                    Reply(Answer(Response));
                    return;
                }
                bool Failed = false;
                Response = RunPost(Session, Address, Cookies, Fields, Async, Failed);
                TIWHttpResponse Out = Answer(Response);
                Finish(Session, Session->App->Terminated(), RenewRequested(Session), false, Out);
                AddOwnCookies(Session, Out);
                Reply(std::move(Out));
            } catch (...) {
                Reply(Refusal(500));
            }
        });
    }

    void Handle(TIWHttpRequest&& Request, const TIWHttpReply& Reply) {
        try {
            const std::optional<TIWTarget> Target = DecodeTarget(Request.Target);
            if (!Target) {
                Reply(Refusal(400));
                return;
            }
            const bool Read = Request.Method == "GET" || Request.Method == "HEAD";
            const bool Write = Request.Method == "POST";
            auto NotAllowed = [&](const char* Allowed) {
                TIWHttpResponse Out = Refusal(405);
                Out.Headers.emplaceBack("Allow", Allowed);
                Reply(std::move(Out));
            };
            const QString& Path = Target->Path;
            if (Path == QLatin1String("/favicon.ico")) {
                // Browsers ask for it whatever the page says.
                if (Read)
                    ServeFile(Request, QStringLiteral("/files/iw/favicon.ico"), Reply);
                else
                    NotAllowed("GET, HEAD");
            } else if (Path.startsWith(SFilesPrefix)) {
                if (Read)
                    ServeFile(Request, Path, Reply);
                else
                    NotAllowed("GET, HEAD");
            } else if (Path == QLatin1String("/")) {
                if (Read)
                    Get(Request, Reply);
                else if (Write)
                    Post(Request, Reply, false);
                else
                    NotAllowed("GET, HEAD, POST");
            } else if (Path == QLatin1String("/async")) {
                if (Write)
                    Post(Request, Reply, true);
                else
                    NotAllowed("POST");
            } else {
                Reply(Refusal(404));
            }
        } catch (...) {
            Reply(Refusal(500));
        }
    }
};

TIWServerController::TIWServerController(QObject* AOwner)
    : TComponent(AOwner)
    , d(std::make_unique<TPrivate>(this)) {
    FInternalFiles.Add(QStringLiteral("iw/iw.js"), QStringLiteral("/files/iw/iw.js"));
    FInternalFiles.Add(QStringLiteral("iw/iw.css"), QStringLiteral("/files/iw/iw.css"));
    FInternalFiles.Add(QStringLiteral("iw/favicon.ico"), QStringLiteral("/files/iw/favicon.ico"));
}

TIWServerController::~TIWServerController() {
    Stop();
}

qint64 TIWServerController::Now() const {
    if (FClock) return FClock();
    static QElapsedTimer Timer = [] {
        QElapsedTimer T;
        T.start();
        return T;
    }();
    return Timer.elapsed();
}

void TIWServerController::RunAside(const std::function<void()>& Work) {
    TIWSessionThread::RunOnWorker(Work);
}

QString TIWServerController::NewIncidentNumber() {
    return QString::fromStdString(RandomId()).left(10).toUpper();
}

QString TIWServerController::IncidentMessage(const QString& Number) {
    return QStringLiteral("An internal error occurred. Incident number: %1.").arg(Number);
}

QString TIWServerController::ReportIncident(const QString& Text) const {
    const QString Number = NewIncidentNumber();
    if (FOnIncident)
        FOnIncident(Number, Text);
    else
        qWarning("incident %s: %s", qUtf8Printable(Number), qUtf8Printable(Text));
    return Number;
}

bool TIWServerController::Running() const {
    return d->Running;
}

QString TIWServerController::Url() const {
    return QStringLiteral("http://%1:%2/").arg(FBoundIP).arg(FBoundPort);
}

int TIWServerController::SessionCount() const {
    const std::lock_guard Guard(d->Lock);
    return static_cast<int>(d->Sessions.size());
}

void TIWServerController::Start() {
    if (d->Running) return;
    d->Cookie = FCookieName.toStdString();
    d->CookieAttributes =
        std::string("; Path=/; HttpOnly; SameSite=Strict") + (FSecureCookies ? "; Secure" : "");
    d->TimeoutMs = qint64(std::max(1, FSessionTimeout)) * 60 * 1000;
    d->LifetimeMs = qint64(std::max(0, FSessionLifetime)) * 60 * 1000;
    d->MaxAnonymousPerAddress = static_cast<size_t>(std::max(0, FMaxAnonymousSessionsPerAddress));
    d->MaxSessions = static_cast<size_t>(std::max(1, FMaxSessions));
    d->LastSweep = 0;
    d->PageLifetimeMs = std::max(0, FAnonymousPageLifetime);
    d->Tokens.emplace(FTokenSecret);
    {
        const std::lock_guard Guard(d->PageLock);
        d->Page.reset();
        d->Rendering = false;
    }

    // Session threads, each with an object of its own to run requests on.
    for (int I = 0; I < std::max(1, FSessionThreads); ++I) {
        auto* Thread = new QThread;
        Thread->setObjectName(QStringLiteral("iw-session-%1").arg(I));
        Thread->start();
        auto* Context = new QObject;
        Context->moveToThread(Thread);
        d->Threads.push_back(Thread);
        d->Contexts.push_back(Context);
        RunOn(Context, [Context, IdleMs = std::max(0, FDatabaseIdleTimeout) * 1000] {
            TIWSessionThread::Install(Context);
            TSqlConnectionPool::Install(IdleMs);
            // A statement that waits for a SQLite lock suspends its request meanwhile.
            SetSqlWaitHook([](int Milliseconds) { return TIWSessionThread::Sleep(Milliseconds); });
        });
    }

    TIWHttpSettings Settings;
    Settings.Address = FBoundIP;
    Settings.Port = FPort;
    Settings.Threads = std::clamp(FHttpThreads, 1, std::max(1, FMaxConnections)); // each serves its share
    Settings.MaxHeaderSize = std::max(1024, FMaxHeaderSize);
    Settings.MaxBodySize = std::max(1024, FMaxRequestSize);
    Settings.RequestTimeout = std::max(1, FRequestTimeout);
    Settings.KeepAliveTimeout = std::max(1, FKeepAliveTimeout);
    Settings.MaxConnections = std::max(1, FMaxConnections);
    Settings.MaxConnectionsPerAddress = std::max(0, FMaxConnectionsPerAddress);
    Settings.HeaderTimeout = std::max(1, FHeaderTimeout);
    Settings.TrustedProxies = FTrustedProxies;
    d->Front = std::make_unique<TIWHttpFront>(Settings, [this](TIWHttpRequest&& Request, TIWHttpReply Reply) {
        d->Handle(std::move(Request), Reply);
    });
    d->Front->SetRefusal(Refusal);
    if (FOnRequestDone) d->Front->SetOnExchange(FOnRequestDone);
    try {
        d->Front->Start();
    } catch (...) {
        d->Front.reset();
        FBoundPort = 0;
        Stop();
        throw;
    }
    FBoundPort = d->Front->Port();
    d->Running = true;
}

void TIWServerController::Stop() {
    // The front first: it waits for the answers still being made on the session threads.
    if (d->Front) {
        d->Front->Stop();
        d->Front.reset();
    }
    d->Running = false;
    std::unordered_map<std::string, std::shared_ptr<TSession>> Sessions;
    {
        const std::lock_guard Guard(d->Lock);
        Sessions.swap(d->Sessions);
    }
    for (auto& Entry : Sessions)
        Entry.second->Ended = true;
    Sessions.clear(); // each is freed on its thread, before the barrier below
    {
        const std::lock_guard Guard(d->PageLock);
        d->Page.reset();
    }
    for (size_t I = 0; I < d->Threads.size(); ++I) {
        // What was queued there (ended sessions) runs first; then the thread's connections close.
        RunOn(d->Contexts[I], [] {
            TSqlConnectionPool::Uninstall();
            SetSqlWaitHook({});
            TIWSessionThread::Uninstall();
        });
        d->Contexts[I]->deleteLater(); // freed on its thread as the thread finishes
        d->Threads[I]->quit();
        d->Threads[I]->wait();
        delete d->Threads[I];
    }
    d->Threads.clear();
    d->Contexts.clear();
}
