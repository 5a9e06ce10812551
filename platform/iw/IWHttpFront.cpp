#include "IWHttpFront.h"

#include "IWTrustedProxies.h"

#include "rtl/Exception.h"

#include <QHash>

#include <microhttpd.h>
#include <zlib.h>

#include <arpa/inet.h>
#include <linux/sockios.h>
#include <linux/tcp.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_set>
#include <vector>

namespace {

using TClock = std::chrono::steady_clock;
constexpr TClock::time_point SNever = TClock::time_point::max();

bool SameName(QByteArrayView A, QByteArrayView B) {
    if (A.size() != B.size()) return false;
    for (qsizetype I = 0; I < A.size(); ++I) {
        char X = A[I], Y = B[I];
        if (X >= 'A' && X <= 'Z') X = static_cast<char>(X - 'A' + 'a');
        if (Y >= 'A' && Y <= 'Z') Y = static_cast<char>(Y - 'A' + 'a');
        if (X != Y) return false;
    }
    return true;
}

QString AddressText(const sockaddr* Address) {
    char Text[INET6_ADDRSTRLEN] = {};
    if (!Address) return {};
    if (Address->sa_family == AF_INET) {
        const auto* V4 = reinterpret_cast<const sockaddr_in*>(Address);
        inet_ntop(AF_INET, &V4->sin_addr, Text, sizeof Text);
    } else if (Address->sa_family == AF_INET6) {
        const auto* V6 = reinterpret_cast<const sockaddr_in6*>(Address);
        if (IN6_IS_ADDR_V4MAPPED(&V6->sin6_addr))
            inet_ntop(AF_INET, &V6->sin6_addr.s6_addr[12], Text, sizeof Text);
        else
            inet_ntop(AF_INET6, &V6->sin6_addr, Text, sizeof Text);
    }
    return QString::fromLatin1(Text);
}

} // namespace

QByteArray TIWHttpRequest::Header(QByteArrayView Name) const {
    for (const auto& [Key, Value] : Headers)
        if (SameName(Key, Name)) return Value;
    return {};
}

// ---------------------------------------------------------------------------------------------

namespace {

struct TConnection;

// The answer of one request that is being made elsewhere, shared with its Reply.
struct TSlot {
    std::mutex Lock;
    bool Answered = false;
    bool Suspended = false; // the connection waits for the answer
    std::optional<TIWHttpResponse> Response;
    MHD_Connection* Connection = nullptr;
};

// Whether an Accept-Encoding header takes gzip ("gzip", "gzip;q=0.5"; not "gzip;q=0").
bool AcceptsGzip(const QByteArray& Header) {
    for (const QByteArray& Item : Header.split(',')) {
        const QList<QByteArray> Parts = Item.split(';');
        if (!SameName(Parts[0].trimmed(), "gzip")) continue;
        for (qsizetype I = 1; I < Parts.size(); ++I) {
            const QByteArray Param = Parts[I].trimmed();
            if (Param.startsWith("q=") || Param.startsWith("Q=")) return Param.mid(2).toDouble() > 0;
        }
        return true;
    }
    return false;
}

// The text answers worth compressing: pages and async updates, not images, and not answers the
// browser caches under an ETag (which would then have to name the encoding too).
bool Compressible(const TIWHttpResponse& Response) {
    constexpr qsizetype Least = 1024; // below this the header costs about what it saves
    if (Response.Body.size() < Least) return false;
    bool Text = false;
    for (const auto& [Name, Value] : Response.Headers) {
        if (SameName(Name, "Content-Encoding") || SameName(Name, "ETag")) return false;
        if (SameName(Name, "Content-Type"))
            Text = Value.startsWith("text/") || Value.startsWith("application/json");
    }
    return Text;
}

// gzip at a low level: about a quarter of a millisecond for 30 KB, a page shrinking to a fifth.
std::optional<QByteArray> Gzip(const QByteArray& Data) {
    z_stream Z{};
    if (deflateInit2(&Z, 2, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) return std::nullopt;
    QByteArray Out(static_cast<qsizetype>(deflateBound(&Z, static_cast<uLong>(Data.size()))),
                   Qt::Uninitialized);
    Z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(Data.constData()));
    Z.avail_in = static_cast<uInt>(Data.size());
    Z.next_out = reinterpret_cast<Bytef*>(Out.data());
    Z.avail_out = static_cast<uInt>(Out.size());
    const int Result = deflate(&Z, Z_FINISH);
    const uLong Written = Z.total_out;
    deflateEnd(&Z);
    if (Result != Z_STREAM_END) return std::nullopt;
    Out.truncate(static_cast<qsizetype>(Written));
    return Out;
}

// One request on a connection, from its request line to the end of its answer.
struct TExchange {
    enum class TState { Fresh, Receiving, Handling, Answered };
    TState State = TState::Fresh;
    TIWHttpRequest Request;
    TClock::time_point Started;
    int Status = 0;
    std::shared_ptr<TSlot> Slot;
    bool Counted = false; // holds a place in its client address's share
};

// How a front thread is getting on, as the watchdog sees it: a thread held up in a callback (a
// free() waiting for an allocator arena whose owner waits for the process's memory map, say) has
// not yet read or parsed what its connections sent, so none of them can be judged silent.
struct TFrontThread {
    std::atomic<qint64> BusySince{0};  // steady-clock nanoseconds; 0: not in a callback
    std::atomic<qint64> LastHoldUp{0}; // when a callback that took long last returned
};
thread_local TFrontThread GFrontThread;

// Bytes of payload the kernel has received from the client on Fd so far; 0 when it cannot say.
quint64 BytesReceived(int Fd) {
    tcp_info Info{};
    socklen_t Length = sizeof Info;
    if (::getsockopt(Fd, IPPROTO_TCP, TCP_INFO, &Info, &Length) != 0 ||
        Length < offsetof(tcp_info, tcpi_bytes_received) + sizeof Info.tcpi_bytes_received)
        return 0;
    return Info.tcpi_bytes_received;
}

// Whether the client has closed its end of Fd, which the library has not yet seen.
bool ClientGone(int Fd) {
    tcp_info Info{};
    socklen_t Length = sizeof Info;
    constexpr unsigned SCloseWait = 8; // the kernel's TCP_CLOSE_WAIT
    return ::getsockopt(Fd, IPPROTO_TCP, TCP_INFO, &Info, &Length) == 0 && Info.tcpi_state == SCloseWait;
}

qint64 Nanoseconds(TClock::time_point T) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(T.time_since_epoch()).count();
}

// Marks a callback of the library on a front thread.
class TInCallback {
public:
    TInCallback() { GFrontThread.BusySince = Nanoseconds(TClock::now()); }
    ~TInCallback() {
        const qint64 Now = Nanoseconds(TClock::now());
        if (Now - GFrontThread.BusySince > SHoldUp) GFrontThread.LastHoldUp = Now;
        GFrontThread.BusySince = 0;
    }
    static constexpr qint64 SHoldUp = 50'000'000; // a callback normally takes microseconds

    // Whether the thread is held up now, or was within the last second (it has yet to catch up).
    static bool HeldUp(const TFrontThread& Thread, TClock::time_point At) {
        const qint64 Now = Nanoseconds(At), Since = Thread.BusySince, Last = Thread.LastHoldUp;
        return (Since != 0 && Now - Since > SHoldUp) || (Last != 0 && Now - Last < 1'000'000'000);
    }
};

// Where a connection is with its current request, as the watchdog sees it.
enum class TPhase {
    Idle,     // between two requests: silence allowed for the keep-alive time
    Headers,  // a request's line and headers are coming (a new connection starts here)
    Body,     // the headers are in, the body is coming
    Handling, // the request is whole and being answered: our time, not the client's
    Sending,  // the answer is being written
};

// One TCP connection; lives from its accept to its close. Used by the front thread that serves
// it, apart from Fd and the watch fields, which the watchdog reads under the front's lock.
struct TConnection {
    int Fd = -1;
    QString ClientAddress;                // the peer's
    bool Proxy = false;                   // the peer is a trusted proxy
    bool Counted = false;                 // counts against its address's share
    bool Closing = false;                 // shut by the front; the library is closing it
    const TFrontThread* Thread = nullptr; // the front thread that serves it
    TClock::time_point Deadline = SNever; // by when the client must have sent what is due
    TPhase Phase = TPhase::Headers;
    TClock::time_point Since;    // when the phase began
    quint64 Received = 0;        // the client's bytes when the current request began to be due
    int Unsent = -1;             // bytes of the answer in the socket's send queue at the last look
    TClock::time_point Progress; // when the client last took some of them
    std::unique_ptr<TExchange> Current;
};

// Whether a request's framing leaves no doubt: one length (or none), not a length beside chunks,
// and exactly one Host in HTTP/1.1 (at most one before). Two readings of one request are how a
// request is smuggled past a proxy that reads it the other way.
bool WellFramed(const char* Method, const TIWHttpHeaders& Headers, const char* Version) {
    // A method is a token: letters, digits and a few marks, nothing a log or a terminal acts on.
    if (!Method || !*Method) return false;
    for (const char* P = Method; *P; ++P)
        if (!std::isalnum(static_cast<unsigned char>(*P)) && !std::strchr("!#$%&'*+-.^_`|~", *P))
            return false;
    int Hosts = 0;
    bool Chunked = false;
    std::optional<QByteArray> Length;
    for (const auto& [Name, Value] : Headers) {
        if (SameName(Name, "host")) {
            ++Hosts;
        } else if (SameName(Name, "transfer-encoding")) {
            Chunked = true;
        } else if (SameName(Name, "content-length")) {
            const QByteArray Text = Value.trimmed();
            if (Length && *Length != Text) return false;
            Length = Text;
        }
    }
    if (Length && Chunked) return false;
    const bool Http11 = Version && std::strcmp(Version, MHD_HTTP_VERSION_1_1) == 0;
    return Http11 ? Hosts == 1 : Hosts <= 1;
}

// Descriptors the front keeps for what is not a client's: the listening socket, the event queues,
// the database connections, the log and the files a page reads.
constexpr int SReservedDescriptors = 256;

// How many connections the process's descriptors allow, up to Wanted: raises the soft limit, as
// far as the hard one allows, to what they need (a service manager's default of 1,024 would cap
// a busy server far below what its memory allows).
int DescriptorsFor(int Wanted) {
    rlimit Limit{};
    if (::getrlimit(RLIMIT_NOFILE, &Limit) != 0) return Wanted;
    const auto Needed = static_cast<rlim_t>(Wanted) + SReservedDescriptors;
    if (Limit.rlim_cur != RLIM_INFINITY && Limit.rlim_cur < Needed && Limit.rlim_cur < Limit.rlim_max) {
        rlimit Raised = Limit;
        Raised.rlim_cur = Limit.rlim_max == RLIM_INFINITY ? Needed : std::min(Needed, Limit.rlim_max);
        if (::setrlimit(RLIMIT_NOFILE, &Raised) == 0) Limit = Raised;
    }
    if (Limit.rlim_cur == RLIM_INFINITY || Limit.rlim_cur >= Needed) return Wanted;
    return std::max(16, static_cast<int>(Limit.rlim_cur) - SReservedDescriptors);
}

} // namespace

struct TIWHttpFront::TPrivate {
    TIWHttpSettings Settings;
    TIWHttpHandler Handler;
    std::function<TIWHttpResponse(int)> Refusal;
    std::function<void(const TIWHttpExchange&)> OnExchange;

    MHD_Daemon* Daemon = nullptr;
    int ListenFd = -1;
    int BoundPort = 0;

    // Answers being made elsewhere; Stop waits for them (a suspended connection must not be
    // left behind when the library stops).
    std::mutex StateLock;
    std::condition_variable StateChanged;
    int Outstanding = 0;
    bool Stopping = false;

    // The deadlines of every open connection, enforced by the watchdog, and the shares of the
    // client addresses: connections from a peer, requests under way of a client behind a proxy.
    std::mutex WatchLock;
    std::condition_variable WatchWake;
    std::unordered_set<TConnection*> Live;
    QHash<QString, int> PerAddress;
    bool WatchStop = false;
    bool Crowded = false; // the table is nearly full: the watchdog makes room
    std::thread Watchdog;
    TIWTrustedProxies Trusted;
    int Cap = 0;       // connections open at once, as the descriptors allow
    int CrowdedAt = 0; // from this many the watchdog makes room...
    int RoomTo = 0;    // ...down to this many

    std::atomic<bool> Starting{false};
    QString StartError; // the library's last message while starting

    std::chrono::seconds RequestTime() const {
        return std::chrono::seconds(std::max(1, Settings.RequestTimeout));
    }
    std::chrono::seconds IdleTime() const {
        return std::chrono::seconds(std::max(1, Settings.KeepAliveTimeout));
    }
    std::chrono::seconds HeaderTime() const {
        return std::chrono::seconds(std::max(1, Settings.HeaderTimeout));
    }

    void SetPhase(TConnection* Connection, TPhase Phase, TClock::time_point Deadline) {
        const auto Now = TClock::now();
        const quint64 Received = Phase == TPhase::Idle ? BytesReceived(Connection->Fd) : 0;
        const std::lock_guard Guard(WatchLock);
        Connection->Deadline = Deadline;
        Connection->Phase = Phase;
        Connection->Since = Now;
        if (Phase == TPhase::Idle) Connection->Received = Received;
        Connection->Unsent = -1;
        Connection->Progress = Now;
    }

    // A request of a client behind a proxy takes a place in its address's share until it ends;
    // false when the share is full.
    bool Admit(TExchange* Exchange) {
        const int Most = Settings.MaxConnectionsPerAddress;
        const std::lock_guard Guard(WatchLock);
        int& Count = PerAddress[Exchange->Request.ClientAddress];
        if (Most > 0 && Count >= Most) {
            if (Count == 0) PerAddress.remove(Exchange->Request.ClientAddress);
            return false;
        }
        ++Count;
        Exchange->Counted = true;
        return true;
    }
    // Under WatchLock.
    void Release(const QString& Address) {
        const auto It = PerAddress.find(Address);
        if (It != PerAddress.end() && --*It <= 0) PerAddress.erase(It);
    }

    TIWHttpResponse RefusalPage(int Status) const {
        if (Refusal) return Refusal(Status);
        return {Status, {{"Content-Type", "text/plain; charset=utf-8"}}, "Request refused.\n"};
    }

    static TConnection* ConnectionOf(MHD_Connection* Connection) {
        const MHD_ConnectionInfo* Info =
            MHD_get_connection_info(Connection, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
        return Info ? static_cast<TConnection*>(Info->socket_context) : nullptr;
    }

    MHD_Result Queue(MHD_Connection* Connection, TExchange* Exchange, const TIWHttpResponse& Response) {
        std::optional<QByteArray> Packed;
        if (Compressible(Response) && AcceptsGzip(Exchange->Request.Header("Accept-Encoding")))
            Packed = Gzip(Response.Body);
        const QByteArray& Body = Packed ? *Packed : Response.Body;
        MHD_Response* R = MHD_create_response_from_buffer(
            static_cast<size_t>(Body.size()), const_cast<char*>(Body.constData()), MHD_RESPMEM_MUST_COPY);
        if (!R) return MHD_NO;
        for (const auto& [Name, Value] : Response.Headers)
            MHD_add_response_header(R, Name.constData(), Value.constData());
        if (Packed) MHD_add_response_header(R, "Content-Encoding", "gzip");
        if (Compressible(Response)) MHD_add_response_header(R, "Vary", "Accept-Encoding");
        Exchange->Status = Response.Status;
        Exchange->State = TExchange::TState::Answered;
        const MHD_Result Queued = MHD_queue_response(Connection, static_cast<unsigned>(Response.Status), R);
        MHD_destroy_response(R);
        // A large answer may take long to a slow but steady client: only a client that takes none
        // of it for the idle time is cut off, and the connection limits bound what such clients hold.
        if (TConnection* C = ConnectionOf(Connection)) SetPhase(C, TPhase::Sending, SNever);
        return Queued;
    }

    MHD_Result Begin(MHD_Connection* Connection, TExchange* Exchange, const char* Method,
                     const char* Version) {
        Exchange->Request.Method = Method;
        const MHD_ConnectionInfo* Size =
            MHD_get_connection_info(Connection, MHD_CONNECTION_INFO_REQUEST_HEADER_SIZE);
        if (Size && Size->header_size > static_cast<size_t>(std::max(0, Settings.MaxHeaderSize)))
            return Queue(Connection, Exchange, RefusalPage(431));
        // The library ends a header's value at a NUL, dropping the rest of the line, which a proxy
        // in front may have read whole. Its header lines lie in order in the buffer that starts at
        // the request line, their line ends and colons overwritten with NULs: after each value
        // comes its line end and at most the blank line, so anything else there, or more NULs than
        // line ends can make, was a NUL of the client's.
        struct TRead {
            TIWHttpHeaders* Headers;
            const char* Begin;
            const char* End;
            const char* Gap = nullptr; // where the previous value ended
            bool Nul = false;
            void Check(const char* Until, int MostNuls) {
                if (!Gap || !Begin || Until < Gap || Until > End) return; // not laid out as known
                int Nuls = 0;
                for (const char* P = Gap; P < Until; ++P) {
                    if (*P == '\0')
                        ++Nuls;
                    else if (*P != '\r' && *P != '\n' && *P != ' ' && *P != '\t')
                        Nul = true;
                }
                Nul = Nul || Nuls > MostNuls;
            }
        } Read{&Exchange->Request.Headers, Method, Method + (Size ? Size->header_size : 0)};
        MHD_get_connection_values_n(
            Connection, MHD_HEADER_KIND,
            [](void* Cls, MHD_ValueKind, const char* Key, size_t KeySize, const char* Value,
               size_t ValueSize) {
                auto* R = static_cast<TRead*>(Cls);
                R->Check(Key, 2);
                R->Headers->emplaceBack(
                    QByteArray(Key, static_cast<qsizetype>(KeySize)),
                    QByteArray(Value ? Value : "", Value ? static_cast<qsizetype>(ValueSize) : 0));
                R->Gap = Value && Value >= R->Begin && Value < R->End ? Value + ValueSize : nullptr;
                return MHD_YES;
            },
            &Read);
        Read.Check(Read.End, 4);
        if (Read.Nul || !WellFramed(Method, Exchange->Request.Headers, Version))
            return Queue(Connection, Exchange, RefusalPage(400));
        TConnection* C = ConnectionOf(Connection);
        if (C && C->Proxy) {
            // The connection is the proxy's, shared by its clients in turn: each request counts
            // against the share of the client it is for, for as long as it is under way.
            Exchange->Request.ClientAddress =
                Trusted.ClientAddress(Exchange->Request.ClientAddress, Exchange->Request.Headers);
            if (!Admit(Exchange)) return Queue(Connection, Exchange, RefusalPage(429));
        }
        // A declared body over the limit is refused before any of it is read.
        const QByteArray Length = Exchange->Request.Header("Content-Length");
        if (!Length.isEmpty()) {
            bool Ok = false;
            const qulonglong Declared = Length.toULongLong(&Ok);
            if (!Ok || Declared > static_cast<qulonglong>(std::max(0, Settings.MaxBodySize)))
                return Queue(Connection, Exchange, RefusalPage(413));
            if (Declared > 0 && C) SetPhase(C, TPhase::Body, Exchange->Started + RequestTime());
        } else if (C && !Exchange->Request.Header("Transfer-Encoding").isEmpty()) {
            SetPhase(C, TPhase::Body, Exchange->Started + RequestTime());
        }
        Exchange->State = TExchange::TState::Receiving;
        return MHD_YES;
    }

    MHD_Result Hand(MHD_Connection* Connection, TExchange* Exchange) {
        Exchange->State = TExchange::TState::Handling;
        if (TConnection* C = ConnectionOf(Connection)) SetPhase(C, TPhase::Handling, SNever);
        {
            const std::lock_guard Guard(StateLock);
            if (Stopping) return Queue(Connection, Exchange, RefusalPage(503));
            ++Outstanding;
        }
        auto Slot = std::make_shared<TSlot>();
        Slot->Connection = Connection;
        Exchange->Slot = Slot;
        TIWHttpReply Reply = [this, Slot](TIWHttpResponse Response) {
            {
                const std::lock_guard Guard(Slot->Lock);
                if (Slot->Answered) return;
                Slot->Answered = true;
                Slot->Response = std::move(Response);
                if (Slot->Suspended) MHD_resume_connection(Slot->Connection);
            }
            const std::lock_guard Guard(StateLock);
            --Outstanding;
            StateChanged.notify_all();
        };
        TIWHttpRequest Request = Exchange->Request; // the exchange keeps method and target for its report
        Request.Body = std::move(Exchange->Request.Body);
        try {
            Handler(std::move(Request), Reply);
        } catch (...) {
            Reply(RefusalPage(500));
        }
        std::unique_lock Guard(Slot->Lock);
        if (Slot->Response) {
            const TIWHttpResponse Response = std::move(*Slot->Response);
            Slot->Response.reset();
            Guard.unlock();
            return Queue(Connection, Exchange, Response);
        }
        MHD_suspend_connection(Connection);
        Slot->Suspended = true;
        return MHD_YES;
    }

    MHD_Result Resumed(MHD_Connection* Connection, TExchange* Exchange) {
        std::unique_lock Guard(Exchange->Slot->Lock);
        if (!Exchange->Slot->Response) return MHD_YES; // not ours to answer yet
        const TIWHttpResponse Response = std::move(*Exchange->Slot->Response);
        Exchange->Slot->Response.reset();
        Guard.unlock();
        return Queue(Connection, Exchange, Response);
    }

    // --- the library's callbacks -------------------------------------------------------------

    static MHD_Result OnAccess(void* Cls, MHD_Connection* Connection, const char*, const char* Method,
                               const char* Version, const char* Data, size_t* Size, void** RequestContext) {
        const TInCallback Busy;
        auto* D = static_cast<TPrivate*>(Cls);
        auto* Exchange = static_cast<TExchange*>(*RequestContext);
        if (!Exchange) return MHD_NO; // every request passes the URI callback first
        switch (Exchange->State) {
        case TExchange::TState::Fresh:
            return D->Begin(Connection, Exchange, Method, Version);
        case TExchange::TState::Receiving:
            if (*Size == 0) return D->Hand(Connection, Exchange);
            if (static_cast<qsizetype>(*Size) >
                std::max(0, D->Settings.MaxBodySize) - Exchange->Request.Body.size())
                return MHD_NO; // a chunked body past the limit: close without reading on
            Exchange->Request.Body.append(Data, static_cast<qsizetype>(*Size));
            *Size = 0;
            return MHD_YES;
        case TExchange::TState::Handling:
            *Size = 0;
            return D->Resumed(Connection, Exchange);
        case TExchange::TState::Answered:
            *Size = 0;
            return MHD_YES;
        }
        return MHD_NO;
    }

    static void* OnRequestLine(void* Cls, const char* Uri, MHD_Connection* Connection) {
        const TInCallback Busy;
        auto* D = static_cast<TPrivate*>(Cls);
        TConnection* C = ConnectionOf(Connection);
        if (!C) return nullptr;
        C->Current = std::make_unique<TExchange>();
        C->Current->Request.Target = Uri;
        C->Current->Request.ClientAddress = C->ClientAddress;
        C->Current->Started = TClock::now();
        // A new connection's headers are due since its accept; a kept-alive one's from now.
        bool Fresh = false;
        {
            const std::lock_guard Guard(D->WatchLock);
            Fresh = C->Phase == TPhase::Headers;
        }
        if (!Fresh) D->SetPhase(C, TPhase::Headers, C->Current->Started + D->HeaderTime());
        return C->Current.get();
    }

    static void OnCompleted(void* Cls, MHD_Connection* Connection, void** RequestContext,
                            MHD_RequestTerminationCode Code) {
        const TInCallback Busy;
        auto* D = static_cast<TPrivate*>(Cls);
        auto* Exchange = static_cast<TExchange*>(*RequestContext);
        *RequestContext = nullptr;
        if (!Exchange) return;
        if (Exchange->Counted) {
            const std::lock_guard Guard(D->WatchLock);
            D->Release(Exchange->Request.ClientAddress);
        }
        if (D->OnExchange) {
            TIWHttpExchange Report;
            Report.Method = Exchange->Request.Method;
            Report.Target = Exchange->Request.Target;
            Report.ClientAddress = Exchange->Request.ClientAddress;
            Report.Status = Exchange->Status;
            Report.Completed = Code == MHD_REQUEST_TERMINATED_COMPLETED_OK;
            Report.DurationUs =
                std::chrono::duration_cast<std::chrono::microseconds>(TClock::now() - Exchange->Started)
                    .count();
            D->OnExchange(Report);
        }
        // Until the next request line: the silence allowed between requests.
        if (TConnection* C = ConnectionOf(Connection))
            D->SetPhase(C, TPhase::Idle, TClock::now() + D->IdleTime());
    }

    static void OnConnection(void* Cls, MHD_Connection* Connection, void** SocketContext,
                             MHD_ConnectionNotificationCode Code) {
        const TInCallback Busy;
        auto* D = static_cast<TPrivate*>(Cls);
        if (Code == MHD_CONNECTION_NOTIFY_STARTED) {
            auto* C = new TConnection;
            C->Thread = &GFrontThread;
            if (const MHD_ConnectionInfo* Fd =
                    MHD_get_connection_info(Connection, MHD_CONNECTION_INFO_CONNECTION_FD))
                C->Fd = Fd->connect_fd;
            if (const MHD_ConnectionInfo* A =
                    MHD_get_connection_info(Connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS))
                C->ClientAddress = AddressText(A->client_addr);
            C->Proxy = D->Trusted.Contains(C->ClientAddress);
            *SocketContext = C;
            const auto Now = TClock::now();
            const std::lock_guard Guard(D->WatchLock);
            C->Since = Now;
            C->Deadline = Now + D->HeaderTime();
            C->Phase = TPhase::Headers;
            D->Live.insert(C);
            // One address's share of the connections: one more is closed at once. A proxy's
            // connections carry many clients; their requests are counted instead.
            const int Most = D->Settings.MaxConnectionsPerAddress;
            if (!C->Proxy && Most > 0) {
                int& Count = D->PerAddress[C->ClientAddress];
                if (Count >= Most) {
                    if (Count == 0) D->PerAddress.remove(C->ClientAddress);
                    Shut(C);
                } else {
                    ++Count;
                    C->Counted = true;
                }
            }
            if (static_cast<int>(D->Live.size()) >= D->CrowdedAt && !D->Crowded) {
                D->Crowded = true;
                D->WatchWake.notify_all();
            }
        } else if (auto* C = static_cast<TConnection*>(*SocketContext)) {
            {
                const std::lock_guard Guard(D->WatchLock);
                D->Live.erase(C);
                if (C->Counted) D->Release(C->ClientAddress);
            }
            delete C;
            *SocketContext = nullptr;
        }
    }

    static void OnLog(void* Cls, const char* Format, va_list Arguments) {
        // Only the messages of a start that fails are worth keeping: the rest tells of clients
        // that were refused or went away.
        auto* D = static_cast<TPrivate*>(Cls);
        if (!D->Starting) return;
        char Text[512];
        std::vsnprintf(Text, sizeof Text, Format, Arguments);
        const std::lock_guard Guard(D->StateLock);
        D->StartError = QString::fromLocal8Bit(Text).trimmed();
    }

    // The time-outs are the client's: a connection silent for the idle time (before a request or
    // between two), a request that takes longer than a request's time to arrive (a client that
    // drips its bytes), and an answer the client takes none of for the idle time. Such a
    // connection is shut; the library then closes it. Judged here rather than by the library,
    // which counts from the last byte it read or wrote, so a front thread held up (by the memory
    // map of a process busy hashing, say) made connections it had accepted but not yet read look
    // silent and closed them without an answer. Bytes the client sent that are still unread, and
    // the time a front thread is held up (and the moment after, while it catches up), are the
    // server's delay, never the client's.
    void Watch() {
        std::unique_lock Guard(WatchLock);
        TClock::time_point LastRoom, LastSweep;
        while (!WatchStop) {
            WatchWake.wait_for(Guard, std::chrono::milliseconds(100),
                               [this] { return WatchStop || Crowded; });
            if (WatchStop) break;
            auto Now = TClock::now();
            // Also without a new connection: one refused by the library for a full table waits in
            // the listening queue, unseen, until one here is closed.
            if (static_cast<int>(Live.size()) >= CrowdedAt) Crowded = true;
            if (Crowded) {
                // At most one look over the whole table every so often, however fast they come.
                constexpr auto Pause = std::chrono::milliseconds(20);
                if (Now - LastRoom < Pause) {
                    WatchWake.wait_for(Guard, Pause - (Now - LastRoom));
                    Now = TClock::now();
                }
                MakeRoom(Now);
                LastRoom = Now;
                Crowded = false;
            }
            // Once a second, the connections whose clients went away while they were due to send:
            // the library does not always see that end of a connection that never completed a
            // request (the sockets stayed in CLOSE-WAIT after an attack of dripping connections).
            const bool Sweep = Now - LastSweep >= std::chrono::seconds(1);
            if (Sweep) LastSweep = Now;
            for (TConnection* C : Live) {
                if (C->Fd < 0 || C->Closing || (C->Deadline == SNever && C->Phase != TPhase::Sending))
                    continue;
                if (Sweep && C->Phase != TPhase::Sending && ClientGone(C->Fd)) {
                    Shut(C);
                    continue;
                }
                if (C->Thread && TInCallback::HeldUp(*C->Thread, Now)) {
                    C->Progress = Now;
                    continue;
                }
                bool Cut = false;
                if (C->Phase == TPhase::Sending) {
                    int Unsent = 0;
                    if (::ioctl(C->Fd, SIOCOUTQ, &Unsent) != 0 || Unsent == 0 || Unsent != C->Unsent) {
                        C->Unsent = Unsent;
                        C->Progress = Now;
                    } else {
                        Cut = Now - C->Progress >= IdleTime();
                    }
                } else if (C->Deadline <= Now) {
                    int Unread = 0;
                    Cut = ::ioctl(C->Fd, SIOCINQ, &Unread) != 0 || Unread == 0;
                    // A client that sent something during the silence began a request, which
                    // the front has read but not yet parsed: from now on it has a header's time.
                    if (Cut && C->Phase == TPhase::Idle && BytesReceived(C->Fd) > C->Received) {
                        C->Phase = TPhase::Headers;
                        C->Since = Now;
                        C->Deadline = Now + HeaderTime();
                        Cut = false;
                    }
                }
                if (Cut) Shut(C);
            }
        }
    }

    // Under WatchLock: the library closes the connection once it sees the shut socket.
    static void Shut(TConnection* C) {
        ::shutdown(C->Fd, SHUT_RDWR);
        C->Deadline = SNever;
        C->Closing = true;
    }

    // Under WatchLock, with the table nearly full: closes connections until it is down to RoomTo,
    // those whose client has sent the least of its current request first (a kept-alive one
    // between requests has sent nothing of the next), the longest-open among equals. A connection
    // whose request is whole (being answered, or its answer going out) is never closed, nor one
    // younger than a moment, which has yet to say what it wants; a dripping client is cut before a
    // visitor, whose request arrives whole at once.
    void MakeRoom(TClock::time_point Now) {
        const int Over = static_cast<int>(Live.size()) - RoomTo;
        if (static_cast<int>(Live.size()) < CrowdedAt || Over <= 0) return;
        struct TCandidate {
            quint64 Sent;
            TClock::time_point Since;
            TConnection* Connection;
        };
        std::vector<TCandidate> Candidates;
        Candidates.reserve(Live.size());
        int Closing = 0;
        for (TConnection* C : Live) {
            if (C->Closing) {
                ++Closing;
                continue;
            }
            // A trusted proxy's connection carries whole requests of many clients, and a post sent
            // on it as it closed would be lost (a proxy repeats no post).
            if (C->Fd < 0 || C->Proxy ||
                (C->Phase != TPhase::Idle && C->Phase != TPhase::Headers && C->Phase != TPhase::Body))
                continue;
            if (Now - C->Since < std::chrono::milliseconds(250)) continue;
            const quint64 Total = BytesReceived(C->Fd);
            Candidates.push_back({Total > C->Received ? Total - C->Received : 0, C->Since, C});
        }
        const size_t Count = std::min(Candidates.size(), static_cast<size_t>(std::max(0, Over - Closing)));
        std::partial_sort(Candidates.begin(), Candidates.begin() + static_cast<std::ptrdiff_t>(Count),
                          Candidates.end(), [](const TCandidate& A, const TCandidate& B) {
                              return A.Sent != B.Sent ? A.Sent < B.Sent : A.Since < B.Since;
                          });
        for (size_t I = 0; I < Count; ++I)
            Shut(Candidates[I].Connection);
    }

    void Listen();
};

void TIWHttpFront::TPrivate::Listen() {
    const QString Where = QStringLiteral("%1:%2").arg(Settings.Address).arg(Settings.Port);
    addrinfo Hints{};
    Hints.ai_family = AF_UNSPEC;
    Hints.ai_socktype = SOCK_STREAM;
    Hints.ai_flags = AI_PASSIVE;
    addrinfo* Found = nullptr;
    const QByteArray Host = Settings.Address.toUtf8();
    const QByteArray Service = QByteArray::number(Settings.Port);
    if (const int Error =
            getaddrinfo(Host.isEmpty() ? nullptr : Host.constData(), Service.constData(), &Hints, &Found))
        throw Exception(QStringLiteral("Cannot listen on %1: %2")
                            .arg(Where, QString::fromLocal8Bit(gai_strerror(Error))));
    const std::unique_ptr<addrinfo, void (*)(addrinfo*)> Addresses(Found, freeaddrinfo);
    const int Fd =
        ::socket(Found->ai_family, Found->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, Found->ai_protocol);
    if (Fd < 0)
        throw Exception(QStringLiteral("Cannot listen on %1: %2")
                            .arg(Where, QString::fromLocal8Bit(std::strerror(errno))));
    // Lets a restarted server bind while old connections linger; it never lets two servers listen
    // on one port (there is no SO_REUSEPORT).
    const int On = 1;
    ::setsockopt(Fd, SOL_SOCKET, SO_REUSEADDR, &On, sizeof On);
    if (::bind(Fd, Found->ai_addr, Found->ai_addrlen) != 0 || ::listen(Fd, SOMAXCONN) != 0) {
        const int Error = errno;
        ::close(Fd);
        const QString Why = Error == EADDRINUSE ? QStringLiteral("the port is already in use")
                            : Error == EADDRNOTAVAIL
                                ? QStringLiteral("the address is not one of this machine's")
                            : Error == EACCES ? QStringLiteral("permission denied")
                                              : QString::fromLocal8Bit(std::strerror(Error));
        throw Exception(QStringLiteral("Cannot listen on %1: %2").arg(Where, Why));
    }
    sockaddr_storage Bound{};
    socklen_t Length = sizeof Bound;
    ::getsockname(Fd, reinterpret_cast<sockaddr*>(&Bound), &Length);
    BoundPort = ntohs(Bound.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&Bound)->sin6_port
                                                  : reinterpret_cast<sockaddr_in*>(&Bound)->sin_port);
    ListenFd = Fd;
}

TIWHttpFront::TIWHttpFront(TIWHttpSettings Settings, TIWHttpHandler Handler)
    : d(std::make_unique<TPrivate>()) {
    d->Settings = std::move(Settings);
    d->Handler = std::move(Handler);
}

TIWHttpFront::~TIWHttpFront() {
    Stop();
}

void TIWHttpFront::SetRefusal(std::function<TIWHttpResponse(int Status)> Refusal) {
    d->Refusal = std::move(Refusal);
}

void TIWHttpFront::SetOnExchange(std::function<void(const TIWHttpExchange&)> OnExchange) {
    d->OnExchange = std::move(OnExchange);
}

int TIWHttpFront::ConnectionCap() const {
    return d->Cap;
}

bool TIWHttpFront::Running() const {
    return d->Daemon != nullptr;
}

int TIWHttpFront::Port() const {
    return d->BoundPort;
}

void TIWHttpFront::Start() {
    if (d->Daemon) return;
    const TIWHttpSettings& S = d->Settings;
    d->Trusted = TIWTrustedProxies(S.TrustedProxies);
    d->Cap = DescriptorsFor(std::max(1, S.MaxConnections));
    d->CrowdedAt = std::max(1, d->Cap - std::max(1, d->Cap / 10));
    d->RoomTo = std::max(0, d->Cap - std::max(2, d->Cap / 5));
    d->Listen();
    // Room for the headers, their records, the answer's headers and a read buffer for the body.
    const size_t Memory = static_cast<size_t>(std::max(1024, S.MaxHeaderSize)) * 2 + 32 * 1024;
    std::vector<MHD_OptionItem> Options{
        {MHD_OPTION_EXTERNAL_LOGGER, reinterpret_cast<intptr_t>(&TPrivate::OnLog), d.get()},
        {MHD_OPTION_LISTEN_SOCKET, d->ListenFd, nullptr},
        {MHD_OPTION_CONNECTION_MEMORY_LIMIT, static_cast<intptr_t>(Memory), nullptr},
        {MHD_OPTION_CONNECTION_TIMEOUT, 0, nullptr},    // the watchdog keeps the time-outs
        {MHD_OPTION_CONNECTION_LIMIT, d->Cap, nullptr}, // the shares of addresses are counted here
        {MHD_OPTION_URI_LOG_CALLBACK, reinterpret_cast<intptr_t>(&TPrivate::OnRequestLine), d.get()},
        {MHD_OPTION_NOTIFY_COMPLETED, reinterpret_cast<intptr_t>(&TPrivate::OnCompleted), d.get()},
        {MHD_OPTION_NOTIFY_CONNECTION, reinterpret_cast<intptr_t>(&TPrivate::OnConnection), d.get()},
    };
    if (S.Threads > 1) Options.push_back({MHD_OPTION_THREAD_POOL_SIZE, S.Threads, nullptr});
    Options.push_back({MHD_OPTION_END, 0, nullptr});

    sockaddr_storage Bound{};
    socklen_t Length = sizeof Bound;
    ::getsockname(d->ListenFd, reinterpret_cast<sockaddr*>(&Bound), &Length);
    unsigned Flags = MHD_USE_EPOLL_INTERNAL_THREAD | MHD_ALLOW_SUSPEND_RESUME | MHD_USE_ERROR_LOG;
    if (Bound.ss_family == AF_INET6) Flags |= MHD_USE_IPv6;
    d->Stopping = false;
    d->StartError.clear();
    d->Starting = true;
    d->Daemon = MHD_start_daemon(Flags, 0, nullptr, nullptr, &TPrivate::OnAccess, d.get(), MHD_OPTION_ARRAY,
                                 Options.data(), MHD_OPTION_END);
    d->Starting = false;
    if (!d->Daemon) {
        ::close(d->ListenFd);
        d->ListenFd = -1;
        throw Exception(QStringLiteral("Cannot start the HTTP server on %1:%2: %3")
                            .arg(S.Address)
                            .arg(S.Port)
                            .arg(d->StartError.isEmpty() ? QStringLiteral("unknown error") : d->StartError));
    }
    d->WatchStop = false;
    d->Watchdog = std::thread([this] { d->Watch(); });
}

void TIWHttpFront::Stop() {
    if (!d->Daemon) return;
    {
        std::unique_lock Guard(d->StateLock);
        d->Stopping = true;
        d->StateChanged.wait(Guard, [this] { return d->Outstanding == 0; });
    }
    MHD_stop_daemon(d->Daemon); // closes the listening socket and every connection
    d->Daemon = nullptr;
    d->ListenFd = -1;
    {
        const std::lock_guard Guard(d->WatchLock);
        d->WatchStop = true;
        d->WatchWake.notify_all();
    }
    if (d->Watchdog.joinable()) d->Watchdog.join();
}
