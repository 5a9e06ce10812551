#pragma once

/// @file
/// The web server of an application: its settings, its sessions and its internal files.

#include "orvo/iw/IWHttpFront.h"

#include "orvo/rtl/Component.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <shared_mutex>

class TIWAppForm;
class TIWApplication;

/// The server's table of internal files: compiled-in resources answered at fixed paths with their
/// content type and caching headers. Safe to use from any thread.
class TIWInternalFiles {
public:
    /// One internal file as it is answered.
    struct TFile {
        QByteArray Data;        ///< the resource's bytes
        QByteArray ContentType; ///< from the file name's extension
        QByteArray ETag;        ///< a hash of the bytes, for conditional requests
    };

    /// Serves the Qt resource ":/ResourceName" at Path ("/files/user.gif"); the same path again
    /// replaces the entry. Raises Exception when the resource does not exist or the path does not
    /// begin "/files/".
    void Add(const QString& ResourceName, const QString& Path);
    /// Whether a file is served at Path.
    bool Contains(const QString& Path) const;
    /// The file served at Path, or nothing.
    std::optional<TFile> Find(const QString& Path) const;

private:
    mutable std::shared_mutex FLock;
    QHash<QString, TFile> FFiles;
};

/// A handler run on a session's thread with the session's application.
using TIWSessionEvent = std::function<void(TIWApplication* Application)>;

/// One per process: the settings of the web server, the table of internal files, the main form
/// and the sessions. Start listens (127.0.0.1 unless told otherwise) through the HTTP front
/// (TIWHttpFront); each browser session gets a TIWApplication on one of the session threads, and
/// every request of that session runs there, while its connection waits without holding a thread.
///
/// Threads: the front's few threads read requests and write answers and never wait on a page. A
/// session's objects live on one session thread, and each of its requests runs there on a small
/// stack of its own (a fiber, TIWSessionThread), one request of a session at a time, in the order
/// they came. A request that must wait (RunAside: a password hash; a statement on a locked SQLite
/// database) is suspended as a continuation: the work goes to a worker (or the wait to the thread's
/// timer), the session thread goes back to its loop and serves other sessions, and the request
/// resumes on its thread where it stopped once the work is done. So waits end in the order they
/// finish, not last-first as nested event loops would unwind them, and there is no bound on how
/// many wait at once. (Stackful, because the waits happen deep in synchronous code: a button's
/// handler calls the security manager's login, which hashes.)
///
/// Safety: session ids and page tokens are 128 random bits, and the token of a page shown before
/// there is a session is bound by an HMAC to the visitor's cookie; the cookie is HttpOnly and
/// SameSite=Strict; pages carry a Content-Security-Policy without inline script; headers, bodies,
/// the time a request may take to arrive and the connections are limited; a post whose fields are
/// not valid UTF-8 is refused; idle sessions end after SessionTimeout minutes.
class TIWServerController : public TComponent {
    Q_OBJECT
    Q_PROPERTY(QString BoundIP READ BoundIP WRITE SetBoundIP)
    Q_PROPERTY(int Port READ Port WRITE SetPort)
    Q_PROPERTY(int SessionTimeout READ SessionTimeout WRITE SetSessionTimeout)
    Q_PROPERTY(int MaxRequestSize READ MaxRequestSize WRITE SetMaxRequestSize)
    Q_PROPERTY(int MaxHeaderSize READ MaxHeaderSize WRITE SetMaxHeaderSize)
    Q_PROPERTY(int RequestTimeout READ RequestTimeout WRITE SetRequestTimeout)
    Q_PROPERTY(int KeepAliveTimeout READ KeepAliveTimeout WRITE SetKeepAliveTimeout)
    Q_PROPERTY(int MaxConnections READ MaxConnections WRITE SetMaxConnections)
    Q_PROPERTY(int MaxConnectionsPerAddress READ MaxConnectionsPerAddress WRITE SetMaxConnectionsPerAddress)
    Q_PROPERTY(int SessionThreads READ SessionThreads WRITE SetSessionThreads)
    Q_PROPERTY(int HttpThreads READ HttpThreads WRITE SetHttpThreads)
    Q_PROPERTY(int MaxSessions READ MaxSessions WRITE SetMaxSessions)
    Q_PROPERTY(QString CookieName READ CookieName WRITE SetCookieName)
    Q_PROPERTY(bool SecureCookies READ SecureCookies WRITE SetSecureCookies)
    Q_PROPERTY(int SessionLifetime READ SessionLifetime WRITE SetSessionLifetime)
    Q_PROPERTY(int MaxAnonymousSessionsPerAddress READ MaxAnonymousSessionsPerAddress WRITE
                   SetMaxAnonymousSessionsPerAddress)
    Q_PROPERTY(int DatabaseIdleTimeout READ DatabaseIdleTimeout WRITE SetDatabaseIdleTimeout)
    Q_PROPERTY(QString TokenSecret READ TokenSecret WRITE SetTokenSecret)
    Q_PROPERTY(int AnonymousPageLifetime READ AnonymousPageLifetime WRITE SetAnonymousPageLifetime)
    Q_PROPERTY(int HeaderTimeout READ HeaderTimeout WRITE SetHeaderTimeout)
    Q_PROPERTY(QStringList TrustedProxies READ TrustedProxies WRITE SetTrustedProxies)
public:
    /// A stopped server with the default settings, owned by AOwner.
    explicit TIWServerController(QObject* AOwner = nullptr);
    ~TIWServerController() override; ///< stops the server

    /// The address Start listens on; "127.0.0.1" by default, so only a local proxy reaches it.
    QString BoundIP() const { return FBoundIP; }
    /// Sets BoundIP.
    void SetBoundIP(const QString& Value) { FBoundIP = Value; }
    /// The port Start listens on; 0 takes any free port (see BoundPort).
    int Port() const { return FPort; }
    /// Sets Port.
    void SetPort(int Value) { FPort = Value; }
    /// Minutes without a request after which a session ends.
    int SessionTimeout() const { return FSessionTimeout; }
    /// Sets SessionTimeout.
    void SetSessionTimeout(int Value) { FSessionTimeout = Value; }
    /// The most bytes of a request body, chunked or not. This limit and those below take effect at
    /// the next Start; a request over a size limit is refused as soon as the limit is passed,
    /// without reading the rest.
    int MaxRequestSize() const { return FMaxRequestSize; }
    /// Sets MaxRequestSize.
    void SetMaxRequestSize(int Value) { FMaxRequestSize = Value; }
    /// The most bytes of the request line and headers.
    int MaxHeaderSize() const { return FMaxHeaderSize; }
    /// Sets MaxHeaderSize.
    void SetMaxHeaderSize(int Value) { FMaxHeaderSize = Value; }
    /// Seconds a whole request may take to arrive, from its first byte.
    int RequestTimeout() const { return FRequestTimeout; }
    /// Sets RequestTimeout.
    void SetRequestTimeout(int Value) { FRequestTimeout = Value; }
    /// Seconds a connection may stay silent before a request or between two, and an answer may go
    /// untaken by the client; a request under way has the RequestTimeout.
    int KeepAliveTimeout() const { return FKeepAliveTimeout; }
    /// Sets KeepAliveTimeout.
    void SetKeepAliveTimeout(int Value) { FKeepAliveTimeout = Value; }
    /// Open at once; when nearly as many are, those whose clients have sent the least close first.
    int MaxConnections() const { return FMaxConnections; }
    /// Sets MaxConnections.
    void SetMaxConnections(int Value) { FMaxConnections = Value; }
    /// Open at once from one client address; 0: no limit (behind a proxy all come from one).
    int MaxConnectionsPerAddress() const { return FMaxConnectionsPerAddress; }
    /// Sets MaxConnectionsPerAddress.
    void SetMaxConnectionsPerAddress(int Value) { FMaxConnectionsPerAddress = Value; }
    /// Threads the sessions are spread over; each session stays on one.
    int SessionThreads() const { return FSessionThreads; }
    /// Sets SessionThreads.
    void SetSessionThreads(int Value) { FSessionThreads = Value; }
    /// Threads that read requests and write answers; a waiting connection holds none.
    int HttpThreads() const { return FHttpThreads; }
    /// Sets HttpThreads.
    void SetHttpThreads(int Value) { FHttpThreads = Value; }
    /// Sessions at most; when the table is full, a new one replaces the least recently used in
    /// which nobody logged in, and without one it is refused.
    int MaxSessions() const { return FMaxSessions; }
    /// Sets MaxSessions.
    void SetMaxSessions(int Value) { FMaxSessions = Value; }
    /// The name of the session cookie ("iw_session").
    QString CookieName() const { return FCookieName; }
    /// Sets CookieName.
    void SetCookieName(const QString& Value) { FCookieName = Value; }
    /// Whether the session cookie carries Secure, so the browser sends it only over HTTPS (set it
    /// behind an HTTPS proxy).
    bool SecureCookies() const { return FSecureCookies; }
    /// Sets SecureCookies.
    void SetSecureCookies(bool Value) { FSecureCookies = Value; }

    /// Minutes a session may last however busy it is; 0: no bound besides SessionTimeout.
    int SessionLifetime() const { return FSessionLifetime; }
    /// Sets SessionLifetime.
    void SetSessionLifetime(int Value) { FSessionLifetime = Value; }
    /// Sessions in which nobody has logged in that one client address may hold (a session begins
    /// when the page of a visitor without one posts); a new one beyond it replaces that address's
    /// least recently used that has no request under way. 0: no limit (behind a proxy all come from
    /// one address).
    int MaxAnonymousSessionsPerAddress() const { return FMaxAnonymousSessionsPerAddress; }
    /// Sets MaxAnonymousSessionsPerAddress.
    void SetMaxAnonymousSessionsPerAddress(int Value) { FMaxAnonymousSessionsPerAddress = Value; }

    /// Seconds a session thread keeps a database connection that no request uses before closing
    /// it. The sessions of a thread share its connections: a request takes one when it needs it and
    /// gives it back when it ends. Takes effect at the next Start.
    int DatabaseIdleTimeout() const { return FDatabaseIdleTimeout; }
    /// Sets DatabaseIdleTimeout.
    void SetDatabaseIdleTimeout(int Value) { FDatabaseIdleTimeout = Value; }

    /// A visitor without a session costs the server nothing: the main form's page, rendered in an
    /// application made for it and freed at once, is kept for AnonymousPageLifetime milliseconds
    /// (0: rendered for every visitor) and served to each visitor with a token of their own. The
    /// token is an HMAC over the visitor's cookie value and the time, keyed by TokenSecret, so the
    /// server checks it without remembering it; it holds for SessionTimeout. The session begins
    /// when that page posts, so nothing visitors do before that can push out anyone's session.
    /// Servers that must take each other's pages share the secret; empty: a random one for this
    /// process. Both take effect at the next Start.
    QString TokenSecret() const { return FTokenSecret; }
    /// Sets TokenSecret.
    void SetTokenSecret(const QString& Value) { FTokenSecret = Value; }
    /// Milliseconds the page of visitors without a session is kept (see TokenSecret).
    int AnonymousPageLifetime() const { return FAnonymousPageLifetime; }
    /// Sets AnonymousPageLifetime.
    void SetAnonymousPageLifetime(int Value) { FAnonymousPageLifetime = Value; }
    /// Seconds a request's line and headers may take to arrive: from a new connection's accept, or
    /// from a kept-alive connection's first byte. Takes effect at the next Start.
    int HeaderTimeout() const { return FHeaderTimeout; }
    /// Sets HeaderTimeout.
    void SetHeaderTimeout(int Value) { FHeaderTimeout = Value; }
    /// The reverse proxies ("ADDRESS" or "ADDRESS/BITS") whose X-Forwarded-For (or Forwarded)
    /// names the client: for their requests the client address, which the per-address limits, the
    /// sessions, the login throttle and the log use, is the right-most address there that is not a
    /// trusted proxy; from any other peer the header is ignored. Takes effect at the next Start,
    /// which raises Exception for an entry that is no address.
    QStringList TrustedProxies() const { return FTrustedProxies; }
    /// Sets TrustedProxies.
    void SetTrustedProxies(const QStringList& Value) { FTrustedProxies = Value; }

    /// The internal files the server answers at "/files/..."; owned by the controller.
    TIWInternalFiles* InternalFiles() { return &FInternalFiles; }

    /// The form a new session starts with, created on the session's thread (and, for the page of
    /// visitors without a session, in an application that goes once it is rendered).
    void SetMainFormFactory(std::function<TIWAppForm*()> Factory) { FMainForm = std::move(Factory); }
    /// Makes the main form a new TForm, created without an owner (so the session keeps it).
    template <class TForm> void SetMainForm() {
        FMainForm = [] { return new TForm(nullptr); };
    }
    /// A new main form from the factory, or null without one.
    TIWAppForm* CreateMainForm() const { return FMainForm ? FMainForm() : nullptr; }
    /// Runs on the session's thread when a session starts, before its main form is created; also for
    /// the application that renders the page of visitors without a session (TIWApplication::Anonymous).
    void SetOnNewSession(TIWSessionEvent Value) { FOnNewSession = std::move(Value); }
    /// The handler SetOnNewSession set, or none.
    TIWSessionEvent OnNewSession() const { return FOnNewSession; }

    /// Runs on the session's thread before each of its requests (page, event, async event): where an
    /// application checks that a logged-in user still holds what the session lets them do.
    void SetOnBeforeRequest(TIWSessionEvent Value) { FOnBeforeRequest = std::move(Value); }
    /// The handler SetOnBeforeRequest set, or none.
    TIWSessionEvent OnBeforeRequest() const { return FOnBeforeRequest; }

    /// Internal errors: the visitor gets the incident number, the handler (on any thread) the
    /// number and the whole text; without a handler the text goes to the Qt warning log.
    void SetOnIncident(std::function<void(const QString& Number, const QString& Text)> Value) {
        FOnIncident = std::move(Value);
    }
    /// Hands Text to the incident handler (or the warning log) under a new incident number, which
    /// it returns for the visitor's page.
    QString ReportIncident(const QString& Text) const;
    /// A new incident number, random, for the visitor to quote and the log to be searched by.
    static QString NewIncidentNumber();
    /// What the visitor reads for an internal error: that one occurred, and its incident number.
    static QString IncidentMessage(const QString& Number);

    /// Runs Work on a worker (one of a pool as large as the machine has cores, served first come,
    /// first served) and returns when it is done. Meanwhile the request is suspended and its
    /// session thread serves other requests; a request of the same session waits for this one. For
    /// work that computes or waits without touching the session's objects (password hashing). Off a
    /// session thread's request Work runs here. Exceptions reach the caller.
    static void RunAside(const std::function<void()>& Work);

    /// Called for every request once it has been answered or cut off (on an HTTP thread): what a
    /// request log writes.
    void SetOnRequestDone(std::function<void(const TIWHttpExchange&)> Value) {
        FOnRequestDone = std::move(Value);
    }

    /// The clock of session time-outs, in milliseconds of a monotonic clock (tests replace it).
    void SetClock(std::function<qint64()> Clock) { FClock = std::move(Clock); }
    /// The time on that clock now.
    qint64 Now() const;

    /// Binds and serves; Exception when the address cannot be bound, saying why (a port in use is
    /// never shared with another server).
    void Start();
    /// Stops serving and ends every session.
    void Stop();
    /// Whether the server is serving (between Start and Stop).
    bool Running() const;
    /// The port the server listens on while running: Port, or the one chosen for Port 0.
    int BoundPort() const { return FBoundPort; }
    /// Where a browser reaches the running server: "http://BoundIP:BoundPort/".
    QString Url() const;
    /// The sessions that exist now.
    int SessionCount() const;

private:
    struct TPrivate;

    QString FBoundIP = QStringLiteral("127.0.0.1");
    int FPort = 8080;
    int FSessionTimeout = 10;
    int FMaxRequestSize = 64 * 1024;
    int FMaxHeaderSize = 16 * 1024;
    int FRequestTimeout = 10;
    int FKeepAliveTimeout = 5;
    int FMaxConnections = 10000;
    int FMaxConnectionsPerAddress = 32;
    int FSessionThreads = 1;
    int FHttpThreads = 4;
    int FMaxSessions = 1000;
    QString FCookieName = QStringLiteral("iw_session");
    bool FSecureCookies = false;
    int FSessionLifetime = 12 * 60;
    int FMaxAnonymousSessionsPerAddress = 16;
    int FDatabaseIdleTimeout = 60;
    QString FTokenSecret;
    int FAnonymousPageLifetime = 1000;
    int FHeaderTimeout = 5;
    QStringList FTrustedProxies;
    TIWSessionEvent FOnBeforeRequest;
    std::function<void(const QString&, const QString&)> FOnIncident;
    TIWInternalFiles FInternalFiles;
    std::function<TIWAppForm*()> FMainForm;
    TIWSessionEvent FOnNewSession;
    std::function<void(const TIWHttpExchange&)> FOnRequestDone;
    std::function<qint64()> FClock;
    int FBoundPort = 0;
    std::unique_ptr<TPrivate> d;
};
