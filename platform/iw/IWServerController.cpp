#include "IWServerController.h"

#include "IWApplication.h"

#include "rtl/Exception.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QMetaObject>
#include <QThread>

#include <httplib.h>
#include <sodium.h>

#include <algorithm>
#include <atomic>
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

// application/x-www-form-urlencoded: '+' is a blank, %XX a byte of UTF-8; the last of a repeated
// name counts.
TIWPost DecodeForm(const std::string& Body) {
    TIWPost Post;
    const QByteArray Raw = QByteArray::fromStdString(Body);
    for (const QByteArray& Pair : Raw.split('&')) {
        if (Pair.isEmpty()) continue;
        const qsizetype Eq = Pair.indexOf('=');
        QByteArray Key = Eq < 0 ? Pair : Pair.left(Eq);
        QByteArray Value = Eq < 0 ? QByteArray() : Pair.mid(Eq + 1);
        Key.replace('+', ' ');
        Value.replace('+', ' ');
        Post.insert(QString::fromUtf8(QByteArray::fromPercentEncoding(Key)),
                    QString::fromUtf8(QByteArray::fromPercentEncoding(Value)));
    }
    return Post;
}

std::string CookieValue(const httplib::Request& Request, const std::string& Name) {
    const std::string Header = Request.get_header_value("Cookie");
    size_t Pos = 0;
    while (Pos < Header.size()) {
        size_t End = Header.find(';', Pos);
        if (End == std::string::npos) End = Header.size();
        std::string Part = Header.substr(Pos, End - Pos);
        const size_t First = Part.find_first_not_of(' ');
        Part = First == std::string::npos ? std::string() : Part.substr(First);
        if (Part.size() > Name.size() && Part.compare(0, Name.size(), Name) == 0 && Part[Name.size()] == '=')
            return Part.substr(Name.size() + 1);
        Pos = End + 1;
    }
    return {};
}

void Answer(httplib::Response& Res, const TIWResponse& Response) {
    Res.status = Response.Status;
    Res.set_header("Cache-Control", "no-store");
    Res.set_content(Response.Body.toStdString(), Response.ContentType.toStdString());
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
    std::string Id;
    QObject* Context = nullptr;
    TIWApplication* App = nullptr;
    std::atomic<qint64> LastAccess{0};
};

} // namespace

struct TIWServerController::TPrivate {
    std::unique_ptr<httplib::Server> Server;
    std::thread Listener;
    std::vector<QThread*> Threads;
    std::vector<QObject*> Contexts;
    std::atomic<size_t> NextThread{0};
    mutable std::mutex Lock;
    std::unordered_map<std::string, std::shared_ptr<TSession>> Sessions;
    qint64 LastSweep = 0;
    std::atomic<bool> Running{false};
};

TIWServerController::TIWServerController(QObject* AOwner)
    : TComponent(AOwner)
    , d(std::make_unique<TPrivate>()) {
    FInternalFiles.Add(QStringLiteral("iw/iw.js"), QStringLiteral("/files/iw/iw.js"));
    FInternalFiles.Add(QStringLiteral("iw/iw.css"), QStringLiteral("/files/iw/iw.css"));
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
    d->Server = std::make_unique<httplib::Server>(); // a stopped server does not start again
    httplib::Server& S = *d->Server;
    const size_t HttpThreads = static_cast<size_t>(std::max(2, FHttpThreads));
    S.new_task_queue = [HttpThreads] { return new httplib::ThreadPool(HttpThreads); };
    S.set_payload_max_length(static_cast<size_t>(std::max(1024, FMaxRequestSize)));
    S.set_read_timeout(std::max(1, FRequestTimeout), 0);
    S.set_write_timeout(std::max(1, FRequestTimeout), 0);
    S.set_keep_alive_timeout(std::clamp(FRequestTimeout, 1, 5));
    S.set_keep_alive_max_count(100);
    S.set_tcp_nodelay(true); // headers and body go out in separate writes: no waiting on delayed ACKs
    S.set_default_headers({{"Content-Security-Policy", SContentSecurityPolicy},
                           {"X-Content-Type-Options", "nosniff"},
                           {"X-Frame-Options", "DENY"},
                           {"Referrer-Policy", "no-referrer"}});

    // Session threads, each with an object of its own to run requests on.
    for (int I = 0; I < std::max(1, FSessionThreads); ++I) {
        auto* Thread = new QThread;
        Thread->setObjectName(QStringLiteral("iw-session-%1").arg(I));
        Thread->start();
        auto* Context = new QObject;
        Context->moveToThread(Thread);
        d->Threads.push_back(Thread);
        d->Contexts.push_back(Context);
    }

    const std::string Cookie = FCookieName.toStdString();
    const std::string CookieAttributes =
        std::string("; Path=/; HttpOnly; SameSite=Strict") + (FSecureCookies ? "; Secure" : "");
    const qint64 TimeoutMs = qint64(std::max(1, FSessionTimeout)) * 60 * 1000;

    auto DestroySession = [](const std::shared_ptr<TSession>& Session) {
        RunOn(Session->Context, [&] {
            delete Session->App;
            Session->App = nullptr;
        });
    };

    // Ends the sessions that have been idle too long; at most once a second.
    auto Sweep = [this, TimeoutMs, DestroySession] {
        std::vector<std::shared_ptr<TSession>> Expired;
        {
            const std::lock_guard Guard(d->Lock);
            const qint64 T = Now();
            if (T - d->LastSweep < 1000 && d->LastSweep != 0) return;
            d->LastSweep = T;
            for (auto It = d->Sessions.begin(); It != d->Sessions.end();) {
                if (T - It->second->LastAccess > TimeoutMs) {
                    Expired.push_back(It->second);
                    It = d->Sessions.erase(It);
                } else {
                    ++It;
                }
            }
        }
        for (const auto& Session : Expired)
            DestroySession(Session);
    };

    auto Find = [this, Cookie, TimeoutMs, DestroySession](const httplib::Request& Req) {
        std::shared_ptr<TSession> Found, Expired;
        const std::string Id = CookieValue(Req, Cookie);
        if (!IsSessionId(Id)) return Found;
        {
            const std::lock_guard Guard(d->Lock);
            const auto It = d->Sessions.find(Id);
            if (It == d->Sessions.end()) return Found;
            if (Now() - It->second->LastAccess > TimeoutMs) {
                Expired = It->second;
                d->Sessions.erase(It);
            } else {
                Found = It->second;
                Found->LastAccess = Now();
            }
        }
        // Freed outside the lock: code on the session thread may ask the controller for its sessions.
        if (Expired) DestroySession(Expired);
        return Found;
    };

    // After a request on the session's thread: the application may have ended its session or
    // asked for a new id.
    auto Finish = [this, Cookie, CookieAttributes, DestroySession](const std::shared_ptr<TSession>& Session,
                                                                   bool Terminated, bool Renew, bool IsNew,
                                                                   httplib::Response& Res) {
        if (Terminated) {
            {
                const std::lock_guard Guard(d->Lock);
                d->Sessions.erase(Session->Id);
            }
            DestroySession(Session);
            Res.set_header("Set-Cookie", Cookie + "=" + CookieAttributes + "; Max-Age=0");
            return;
        }
        if (Renew) {
            const std::lock_guard Guard(d->Lock);
            d->Sessions.erase(Session->Id);
            Session->Id = RandomId();
            d->Sessions.emplace(Session->Id, Session);
        }
        if (Renew || IsNew) Res.set_header("Set-Cookie", Cookie + "=" + Session->Id + CookieAttributes);
    };

    S.Get("/files/(.*)", [this](const httplib::Request& Req, httplib::Response& Res) {
        const auto File = FInternalFiles.Find(QString::fromStdString(Req.path));
        if (!File) {
            const TIWResponse Missing = TIWApplication::NoticePage(404, QStringLiteral("Not found"),
                                                                   QStringLiteral("There is no such file."));
            Answer(Res, Missing);
            return;
        }
        Res.set_header("Cache-Control", "public, max-age=86400");
        Res.set_header("ETag", File->ETag.toStdString());
        if (Req.get_header_value("If-None-Match") == File->ETag.toStdString()) {
            Res.status = 304;
            return;
        }
        Res.set_content(File->Data.toStdString(), File->ContentType.toStdString());
    });

    S.Get("/",
          [this, Find, Sweep, Finish, DestroySession](const httplib::Request& Req, httplib::Response& Res) {
              Sweep();
              std::shared_ptr<TSession> Session = Find(Req);
              const bool IsNew = !Session;
              if (IsNew) {
                  {
                      const std::lock_guard Guard(d->Lock);
                      if (static_cast<int>(d->Sessions.size()) >= std::max(1, FMaxSessions)) {
                          Answer(Res, TIWApplication::NoticePage(503, QStringLiteral("Server busy"),
                                                                 QStringLiteral("Too many sessions are open. "
                                                                                "Please try again later.")));
                          return;
                      }
                  }
                  Session = std::make_shared<TSession>();
                  Session->Id = RandomId();
                  Session->Context = d->Contexts[d->NextThread++ % d->Contexts.size()];
                  Session->LastAccess = Now();
              }
              TIWResponse Response;
              bool Terminated = false, Renew = false;
              RunOn(Session->Context, [&] {
                  try {
                      if (IsNew) {
                          Session->App = new TIWApplication(this);
                          const TIWApplication::TScope Scope(Session->App);
                          if (FOnNewSession) FOnNewSession(Session->App);
                      }
                      if (!Session->App) {
                          Response = TIWApplication::NoticePage(410, QStringLiteral("Session ended"),
                                                                QStringLiteral("Your session has ended."));
                          return;
                      }
                      Response = Session->App->HandleGet();
                      Terminated = Session->App->Terminated();
                      Renew = Session->App->SessionIdRenewalPending();
                      Session->App->SessionIdRenewed();
                  } catch (const Exception& E) {
                      Response = TIWApplication::NoticePage(500, QStringLiteral("Error"), E.Message());
                      Terminated = true;
                  } catch (const std::exception& E) {
                      Response = TIWApplication::NoticePage(500, QStringLiteral("Error"),
                                                            QString::fromLocal8Bit(E.what()));
                      Terminated = true;
                  }
              });
              if (IsNew && !Terminated) {
                  const std::lock_guard Guard(d->Lock);
                  d->Sessions.emplace(Session->Id, Session);
              }
              Answer(Res, Response);
              if (IsNew && Terminated) {
                  DestroySession(Session);
                  return;
              }
              Finish(Session, Terminated, Renew, IsNew, Res);
          });

    auto Post = [this, Find, Sweep, Finish](const httplib::Request& Req, httplib::Response& Res, bool Async) {
        Sweep();
        const std::shared_ptr<TSession> Session = Find(Req);
        if (!Session) {
            Answer(Res, TIWApplication::NoticePage(
                            410, QStringLiteral("Session ended"),
                            QStringLiteral("Your session has ended or is unknown to this server. Nothing was "
                                           "changed.")));
            return;
        }
        const TIWPost Fields = DecodeForm(Req.body);
        TIWResponse Response;
        bool Terminated = false, Renew = false;
        RunOn(Session->Context, [&] {
            if (!Session->App) {
                Response = TIWApplication::NoticePage(
                    410, QStringLiteral("Session ended"),
                    QStringLiteral("Your session has ended. Nothing was changed."));
                return;
            }
            try {
                Response = Async ? Session->App->HandleAsync(Fields) : Session->App->HandlePost(Fields);
            } catch (const std::exception& E) {
                Response = TIWApplication::NoticePage(500, QStringLiteral("Error"),
                                                      QString::fromLocal8Bit(E.what()));
            }
            Terminated = Session->App->Terminated();
            Renew = Session->App->SessionIdRenewalPending();
            Session->App->SessionIdRenewed();
        });
        Answer(Res, Response);
        Finish(Session, Terminated, Renew, false, Res);
    };
    S.Post("/", [Post](const httplib::Request& Req, httplib::Response& Res) { Post(Req, Res, false); });
    S.Post("/async", [Post](const httplib::Request& Req, httplib::Response& Res) { Post(Req, Res, true); });

    S.set_error_handler([](const httplib::Request&, httplib::Response& Res) {
        if (!Res.body.empty()) return;
        const int Status = Res.status;
        const QString Text = Status == 413 ? QStringLiteral("The request is larger than this server accepts.")
                             : Status == 404 ? QStringLiteral("There is no such page.")
                                             : QStringLiteral("The request could not be served.");
        const TIWResponse Notice =
            TIWApplication::NoticePage(Status, QStringLiteral("Request refused"), Text);
        Res.set_content(Notice.Body.toStdString(), Notice.ContentType.toStdString());
    });

    const std::string Host = FBoundIP.toStdString();
    if (FPort == 0) {
        FBoundPort = S.bind_to_any_port(Host);
    } else {
        FBoundPort = S.bind_to_port(Host, FPort) ? FPort : -1;
    }
    if (FBoundPort <= 0) {
        FBoundPort = 0;
        Stop();
        throw Exception(QStringLiteral("Cannot listen on %1:%2").arg(FBoundIP).arg(FPort));
    }
    d->Running = true;
    auto Ended = std::make_shared<std::atomic<bool>>(false);
    d->Listener = std::thread([this, Ended] {
        d->Server->listen_after_bind();
        *Ended = true;
    });
    // A stop before the server loop runs would be lost: return once it runs (or has given up).
    while (!d->Server->is_running() && !*Ended)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void TIWServerController::Stop() {
    if (d->Running) {
        d->Server->stop();
        if (d->Listener.joinable()) d->Listener.join();
        d->Running = false;
    }
    std::unordered_map<std::string, std::shared_ptr<TSession>> Sessions;
    {
        const std::lock_guard Guard(d->Lock);
        Sessions.swap(d->Sessions);
    }
    for (auto& [Id, Session] : Sessions)
        RunOn(Session->Context, [&] {
            delete Session->App;
            Session->App = nullptr;
        });
    for (size_t I = 0; I < d->Threads.size(); ++I) {
        d->Contexts[I]->deleteLater(); // freed on its thread as the thread finishes
        d->Threads[I]->quit();
        d->Threads[I]->wait();
        delete d->Threads[I];
    }
    d->Threads.clear();
    d->Contexts.clear();
}
