#include "IWServerController.h"

#include "IWAppForm.h"
#include "IWApplication.h"
#include "IWRequestDecoding.h"

#include "db/SqlConnection.h"
#include "rtl/Exception.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QMetaObject>
#include <QThread>
#include <QTimer>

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
    const QString Text = Status == 413 ? QStringLiteral("The request is larger than this server accepts.")
                         : Status == 431
                             ? QStringLiteral("The request's headers are larger than this server accepts.")
                         : Status == 404 ? QStringLiteral("There is no such page.")
                         : Status == 405 ? QStringLiteral("This page does not take that kind of request.")
                         : Status == 503 ? QStringLiteral("The server is stopping. Please try again later.")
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

// One browser session. App is created, used and freed only on the thread of Context.
struct TSession {
    // On the session's thread only: a request runs while none of the same session does (one that
    // waits in RunAside lets other sessions' requests run, not its own).
    bool Busy = false;
    std::deque<std::function<void()>> Pending;
    std::string Id; // under the controller's lock
    QObject* Context = nullptr;
    TIWApplication* App = nullptr;
    QString Address;
    qint64 Created = 0;
    std::atomic<qint64> LastAccess{0};
    std::atomic<bool> EverLoggedIn{false};
};

// Runs Action on the thread of Context once what is queued there before it has run; never waits.
template <class F> void Later(QObject* Context, F&& Action) {
    QMetaObject::invokeMethod(Context, std::forward<F>(Action), Qt::QueuedConnection);
}

thread_local bool GSessionThread = false;
thread_local int GAsideDepth = 0;
constexpr int MaxAsideDepth = 16;

// A session thread's wait for a locked database: other sessions' requests run meanwhile, as in
// RunAside, within the same bound of nesting.
bool WaitServingOthers(int Milliseconds) {
    if (GAsideDepth >= MaxAsideDepth) return false;
    QEventLoop Loop;
    QTimer::singleShot(Milliseconds, Qt::PreciseTimer, &Loop, &QEventLoop::quit);
    ++GAsideDepth;
    Loop.exec();
    --GAsideDepth;
    return true;
}

// On the session's thread: Task now, or after the request of the same session that runs.
void RunFor(const std::shared_ptr<TSession>& Session, std::function<void()> Task) {
    GSessionThread = true;
    if (Session->Busy) {
        Session->Pending.push_back(std::move(Task));
        return;
    }
    Session->Busy = true;
    {
        // Each request takes its database connections from the thread's pool and gives them back.
        const TSqlConnectionPool::TRequest Request;
        Task();
    }
    while (!Session->Pending.empty()) {
        std::function<void()> Next = std::move(Session->Pending.front());
        Session->Pending.pop_front();
        const TSqlConnectionPool::TRequest Request;
        Next();
    }
    Session->Busy = false;
}

// Runs Action for Session on its thread, in turn with the session's other requests.
template <class F> void LaterFor(const std::shared_ptr<TSession>& Session, F&& Action) {
    Later(Session->Context, [Session, Action = std::forward<F>(Action)]() mutable {
        RunFor(Session, std::function<void()>(std::move(Action)));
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

    static void Destroy(const std::shared_ptr<TSession>& Session) {
        LaterFor(Session, [Session] {
            delete Session->App;
            Session->App = nullptr;
        });
    }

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
                return It->second;
            }
            Ended = It->second;
            Sessions.erase(It);
        }
        Destroy(Ended);
        return nullptr;
    }

    // Under Lock: the least recently used session in which nobody has logged in, of Address
    // only when it is given; end() when there is none.
    auto LeastRecentAnonymous(const QString* Address, size_t& OfAddress) {
        auto Oldest = Sessions.end();
        OfAddress = 0;
        for (auto It = Sessions.begin(); It != Sessions.end(); ++It) {
            const TSession& S = *It->second;
            if (S.EverLoggedIn || (Address && S.Address != *Address)) continue;
            ++OfAddress;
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
            if (Count >= MaxAnonymousPerAddress) Evict(Oldest);
        }
        if (Sessions.size() >= MaxSessions) {
            size_t Count = 0;
            const auto Oldest = LeastRecentAnonymous(nullptr, Count);
            if (Oldest == Sessions.end()) return false;
            Evict(Oldest);
        }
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
            delete Session->App;
            Session->App = nullptr;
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
    TIWResponse Run(TIWApplication* App, const QString& Address, TKind Kind, F&& Action, bool& Failed) {
        try {
            App->SetClientAddress(Address);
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

    void Get(const TIWHttpRequest& Request, const TIWHttpReply& Reply) {
        Sweep();
        std::shared_ptr<TSession> Session = Find(Request);
        const bool IsNew = !Session;
        if (IsNew) {
            Session = std::make_shared<TSession>();
            Session->Context = Contexts[NextThread++ % Contexts.size()];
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
                    QStringLiteral("Too many sessions are open. Please try again later."))));
                return;
            }
        }
        LaterFor(Session, [this, Session, IsNew, Reply, Address = Request.ClientAddress] {
            try {
                TIWResponse Response;
                bool Failed = false;
                if (IsNew) {
                    try {
                        Session->App = new TIWApplication(Q);
                        Session->App->SetClientAddress(Address);
                        const TIWApplication::TScope Scope(Session->App);
                        if (Q->FOnNewSession) Q->FOnNewSession(Session->App);
                    } catch (const std::exception& E) {
                        Response = ErrorPage(E, nullptr);
                        Failed = true;
                    }
                }
                if (!Failed && !Session->App)
                    Response = TIWApplication::NoticePage(410, SSessionEndedTitle,
                                                          QStringLiteral("Your session has ended."));
                else if (!Failed)
                    Response = Run(
                        Session->App, Address, TKind::Get, [&] { return Session->App->HandleGet(); }, Failed);
                bool Terminated = Failed, Renew = false;
                if (Session->App) {
                    Terminated = Terminated || Session->App->Terminated();
                    Renew = Session->App->SessionIdRenewalPending();
                    Session->App->SessionIdRenewed();
                }
                TIWHttpResponse Out = Answer(Response);
                if (Session->App || IsNew) Finish(Session, Terminated, Renew, IsNew, Out);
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
            Reply(Answer(TIWApplication::NoticePage(
                410, SSessionEndedTitle,
                QStringLiteral(
                    "Your session has ended or is unknown to this server. Nothing was changed."))));
            return;
        }
        LaterFor(Session, [this, Session, Fields = std::move(*Decoded), Reply, Async,
                           Address = Request.ClientAddress] {
            try {
                TIWResponse Response;
                bool Terminated = false, Renew = false;
                if (!Session->App) {
                    Response = TIWApplication::NoticePage(
                        410, SSessionEndedTitle,
                        QStringLiteral("Your session has ended. Nothing was changed."));
                } else {
                    bool Failed = false;
                    Response = Run(
                        Session->App, Address, Async ? TKind::Async : TKind::Post,
                        [&] {
                            return Async ? Session->App->HandleAsync(Fields)
                                         : Session->App->HandlePost(Fields);
                        },
                        Failed);
                    Terminated = Session->App->Terminated();
                    Renew = Session->App->SessionIdRenewalPending();
                    Session->App->SessionIdRenewed();
                }
                TIWHttpResponse Out = Answer(Response);
                if (Session->App) Finish(Session, Terminated, Renew, false, Out);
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
    if (!GSessionThread || GAsideDepth >= MaxAsideDepth) {
        Work();
        return;
    }
    QEventLoop Loop;
    std::exception_ptr Error;
    // The worker only posts to the loop, which runs until that post arrives.
    std::thread Worker([&] {
        try {
            Work();
        } catch (...) {
            Error = std::current_exception();
        }
        QMetaObject::invokeMethod(
            &Loop, [&Loop] { Loop.quit(); }, Qt::QueuedConnection);
    });
    ++GAsideDepth;
    Loop.exec();
    --GAsideDepth;
    Worker.join();
    if (Error) std::rethrow_exception(Error);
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

    // Session threads, each with an object of its own to run requests on.
    for (int I = 0; I < std::max(1, FSessionThreads); ++I) {
        auto* Thread = new QThread;
        Thread->setObjectName(QStringLiteral("iw-session-%1").arg(I));
        Thread->start();
        auto* Context = new QObject;
        Context->moveToThread(Thread);
        d->Threads.push_back(Thread);
        d->Contexts.push_back(Context);
        RunOn(Context, [IdleMs = std::max(0, FDatabaseIdleTimeout) * 1000] {
            GSessionThread = true;
            TSqlConnectionPool::Install(IdleMs);
            SetSqlWaitHook(WaitServingOthers);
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
    for (auto& Entry : Sessions) {
        TSession* Session = Entry.second.get();
        RunOn(Session->Context, [Session] {
            delete Session->App;
            Session->App = nullptr;
        });
    }
    for (size_t I = 0; I < d->Threads.size(); ++I) {
        // What was queued there (ended sessions) runs first; then the thread's connections close.
        RunOn(d->Contexts[I], [] {
            TSqlConnectionPool::Uninstall();
            SetSqlWaitHook({});
        });
        d->Contexts[I]->deleteLater(); // freed on its thread as the thread finishes
        d->Threads[I]->quit();
        d->Threads[I]->wait();
        delete d->Threads[I];
    }
    d->Threads.clear();
    d->Contexts.clear();
}
