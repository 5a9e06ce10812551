#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <utility>

/// @file
/// The HTTP side of the web toolkit: requests and answers as plain values, and the front that reads
/// and writes them within its limits.

/// Header fields in the order they came or go: name and value, the name's letter case kept.
using TIWHttpHeaders = QList<std::pair<QByteArray, QByteArray>>;

/// One request as the front has read it, whole: plain values for the code behind the front.
struct TIWHttpRequest {
    QByteArray Method;      ///< "GET", "POST" ...
    QByteArray Target;      ///< path and query as sent, still percent-encoded
    TIWHttpHeaders Headers; ///< as sent
    QByteArray Body;        ///< whole, the chunks joined
    QString ClientAddress;  ///< "127.0.0.1", "::1": behind a trusted proxy, the client it names

    /// The first header of that name (letter case ignored); empty when there is none.
    QByteArray Header(QByteArrayView Name) const;
};

/// The answer to one request. The front adds Content-Length, Date and Connection itself.
struct TIWHttpResponse {
    int Status = 200;       ///< the HTTP status
    TIWHttpHeaders Headers; ///< the others, such as Content-Type and Set-Cookie
    QByteArray Body;        ///< the bytes sent
};

/// What became of one request, reported once its answer went out or the connection ended.
struct TIWHttpExchange {
    QByteArray Method;      ///< as the request sent it
    QByteArray Target;      ///< as the request sent it, still percent-encoded
    QString ClientAddress;  ///< as TIWHttpRequest has it
    int Status = 0;         ///< the status sent; 0 when the request got no answer
    qint64 DurationUs = 0;  ///< from the request line to the end of the answer
    bool Completed = false; ///< the answer went out whole
};

/// Answers the request it was made for; may be called on any thread. Only the first call counts.
using TIWHttpReply = std::function<void(TIWHttpResponse Response)>;
/// Receives each whole request on one of the front's threads. It must not wait: it answers at once
/// or hands the request on and answers later through Reply, which must be called in the end.
using TIWHttpHandler = std::function<void(TIWHttpRequest&& Request, TIWHttpReply Reply)>;

/// How the front listens and the limits it holds requests and connections to.
struct TIWHttpSettings {
    /// The address listened on.
    QString Address = QStringLiteral("127.0.0.1");
    int Port = 8080;                   ///< 0: any free port
    int Threads = 4;                   ///< the event-driven threads that serve the connections
    int MaxHeaderSize = 16 * 1024;     ///< request line and headers
    int MaxBodySize = 64 * 1024;       ///< after the chunks are joined
    int HeaderTimeout = 5;             ///< seconds a request's line and headers may take to arrive
    int RequestTimeout = 10;           ///< seconds a whole request may take to arrive
    int KeepAliveTimeout = 5;          ///< seconds a connection may stay silent between requests
    int MaxConnections = 10000;        ///< open at once (fewer when the descriptors do not allow it)
    int MaxConnectionsPerAddress = 32; ///< open at once from one client address; 0: no limit
    /// Proxies whose X-Forwarded-For or Forwarded names the client (TIWTrustedProxies): ADDRESS or
    /// ADDRESS/BITS. Requests through one count against their client's share one at a time, for as
    /// long as each is under way; the proxy's connections count against none.
    QStringList TrustedProxies;
};

/// The HTTP side of the web toolkit: listens, enforces the limits of TIWHttpSettings while it
/// reads, hands each whole request to the handler and writes the answer. Connections are served
/// by a few event-driven threads, so a connection that waits (slow, idle, or whose answer is being
/// made elsewhere) holds no thread. Requests over a limit are refused as soon as it is passed:
/// headers with 431, a declared body with 413 before it is read, a chunked body by closing the
/// connection (no answer can be sent while it is still coming). A request framed two ways (two
/// different lengths, a length beside chunks, no Host or two in HTTP/1.1, a NUL in a header) or
/// with a method that is no token is refused with 400.
///
/// Time: a new connection has HeaderTimeout from its accept to send a request's headers, a
/// kept-alive one KeepAliveTimeout of silence and then HeaderTimeout; a body is due RequestTimeout
/// after its request line. When the table of connections is nearly full, the front closes those
/// whose clients have sent the least of their current request (kept-alive ones between requests
/// first, drippers next), never one whose request is whole, so a visitor's request that arrives at
/// once is served however many connections an attacker holds open. An idle connection costs about
/// what docs/PERFORMANCE.md says; Start raises the soft descriptor limit (up to the hard one) to
/// what the connections need, and holds fewer connections when even that is short (ConnectionCap).
class TIWHttpFront {
public:
    /// A front that is not listening yet; Handler gets every whole request once Start has run.
    TIWHttpFront(TIWHttpSettings Settings, TIWHttpHandler Handler);
    ~TIWHttpFront(); ///< stops first, as Stop does

    TIWHttpFront(const TIWHttpFront&) = delete;
    TIWHttpFront& operator=(const TIWHttpFront&) = delete;

    /// The answers the front gives itself (400, 413, 431, 503): status in, page out.
    void SetRefusal(std::function<TIWHttpResponse(int Status)> Refusal);
    /// Called on a front thread for every request that reached the handler or was refused by it.
    void SetOnExchange(std::function<void(const TIWHttpExchange&)> OnExchange);

    /// Binds and serves. Raises Exception when the address cannot be bound, saying why (a port in
    /// use is never shared).
    void Start();
    /// Stops accepting, waits for the answers still being made, then closes every connection.
    /// Must not be called from where an answer is being made.
    void Stop();
    /// Whether the front is serving (between Start and Stop).
    bool Running() const;
    /// The port the front listens on once started (the one chosen for Port 0).
    int Port() const;
    /// The most connections the front holds at once once started: MaxConnections, or fewer when the
    /// process may not open that many descriptors.
    int ConnectionCap() const;

private:
    struct TPrivate;
    std::unique_ptr<TPrivate> d;
};
