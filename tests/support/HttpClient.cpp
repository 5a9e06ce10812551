#include "HttpClient.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>

namespace {

bool SameName(QByteArrayView A, QByteArrayView B) {
    return A.size() == B.size() && QByteArray(A.data(), A.size()).compare(B, Qt::CaseInsensitive) == 0;
}

} // namespace

QByteArray THttpAnswer::Header(QByteArrayView Name) const {
    for (const auto& [Key, Value] : Headers)
        if (SameName(Key, Name)) return Value;
    return {};
}

bool THttpAnswer::Has(QByteArrayView Name) const {
    for (const auto& Header : Headers)
        if (SameName(Header.first, Name)) return true;
    return false;
}

int ConnectLoopback(int Port, const char* From, int TimeoutMs) {
    const int Fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (Fd < 0) return -1;
    sockaddr_in Local{};
    Local.sin_family = AF_INET;
    inet_pton(AF_INET, From, &Local.sin_addr);
    sockaddr_in Remote{};
    Remote.sin_family = AF_INET;
    Remote.sin_port = htons(static_cast<uint16_t>(Port));
    Remote.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const int On = 1;
    ::setsockopt(Fd, IPPROTO_TCP, TCP_NODELAY, &On, sizeof On);
    timeval Limit{TimeoutMs / 1000, (TimeoutMs % 1000) * 1000};
    ::setsockopt(Fd, SOL_SOCKET, SO_RCVTIMEO, &Limit, sizeof Limit);
    ::setsockopt(Fd, SOL_SOCKET, SO_SNDTIMEO, &Limit, sizeof Limit);
    if (::bind(Fd, reinterpret_cast<sockaddr*>(&Local), sizeof Local) != 0 ||
        ::connect(Fd, reinterpret_cast<sockaddr*>(&Remote), sizeof Remote) != 0) {
        ::close(Fd);
        return -1;
    }
    return Fd;
}

bool SendAll(int Fd, QByteArrayView Data) {
    while (!Data.isEmpty()) {
        const ssize_t Sent = ::send(Fd, Data.data(), static_cast<size_t>(Data.size()), MSG_NOSIGNAL);
        if (Sent < 0 && errno == EINTR) continue;
        if (Sent <= 0) return false;
        Data = Data.sliced(Sent);
    }
    return true;
}

bool PeerClosed(int Fd) {
    pollfd P{Fd, POLLIN, 0};
    if (::poll(&P, 1, 0) <= 0) return false;
    char Byte;
    const ssize_t Got = ::recv(Fd, &Byte, 1, MSG_PEEK | MSG_DONTWAIT);
    return Got == 0 || (Got < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
}

QByteArray FormEncode(QByteArrayView Text) {
    static const char Hex[] = "0123456789ABCDEF";
    QByteArray Out;
    for (const char C : Text) {
        const auto U = static_cast<unsigned char>(C);
        if ((U >= 'a' && U <= 'z') || (U >= 'A' && U <= 'Z') || (U >= '0' && U <= '9') || U == '-' ||
            U == '.' || U == '_' || U == '~') {
            Out += C;
        } else {
            Out += '%';
            Out += Hex[U >> 4];
            Out += Hex[U & 15];
        }
    }
    return Out;
}

// ---------------------------------------------------------------------------------------------

THttpClient::THttpClient(int Port, const char* From, int TimeoutMs)
    : FPort(Port)
    , FFrom(From)
    , FTimeoutMs(TimeoutMs) {}

THttpClient::~THttpClient() {
    Close();
}

void THttpClient::Close() {
    if (FFd >= 0) ::close(FFd);
    FFd = -1;
    FBuffer.clear();
}

THttpAnswer THttpClient::Get(const QByteArray& Target, const THttpHeaderList& Headers) {
    return Send("GET", Target, Headers, {});
}

THttpAnswer THttpClient::Post(const QByteArray& Target, const QByteArray& Body,
                              const THttpHeaderList& Headers, const QByteArray& ContentType) {
    THttpHeaderList All = Headers;
    All.emplaceBack("Content-Type", ContentType);
    return Send("POST", Target, All, Body);
}

THttpAnswer THttpClient::Send(const QByteArray& Method, const QByteArray& Target,
                              const THttpHeaderList& Headers, const QByteArray& Body) {
    QByteArray Request =
        Method + ' ' + Target + " HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(FPort) + "\r\n";
    for (const auto& [Name, Value] : Headers)
        Request += Name + ": " + Value + "\r\n";
    if (!Body.isEmpty() || Method == "POST")
        Request += "Content-Length: " + QByteArray::number(Body.size()) + "\r\n";
    Request += "\r\n" + Body;
    for (int Attempt = 0;; ++Attempt) {
        const bool Reused = FFd >= 0;
        if (!Reused) {
            FFd = ConnectLoopback(FPort, FFrom.constData(), FTimeoutMs);
            if (FFd < 0) return {0, {}, {}, "cannot connect"};
        }
        THttpAnswer Answer;
        if (SendAll(FFd, Request))
            Answer = ReadAnswer(Method == "HEAD");
        else
            Answer.Error = "cannot send";
        // A kept-alive connection the server closed in the meantime: once more on a new one.
        if (!Answer && Reused && Attempt == 0) {
            Close();
            continue;
        }
        if (!Answer || SameName(Answer.Header("Connection"), "close")) Close();
        return Answer;
    }
}

bool THttpClient::ReadMore() {
    char Chunk[64 * 1024];
    for (;;) {
        const ssize_t Got = ::recv(FFd, Chunk, sizeof Chunk, 0);
        if (Got < 0 && errno == EINTR) continue;
        if (Got <= 0) return false;
        FBuffer.append(Chunk, Got);
        return true;
    }
}

THttpAnswer THttpClient::ReadAnswer(bool Head) {
    THttpAnswer A;
    qsizetype End;
    while ((End = FBuffer.indexOf("\r\n\r\n")) < 0)
        if (!ReadMore()) {
            A.Error = FBuffer.isEmpty() ? "no answer" : "the headers were cut off";
            return A;
        }
    const QList<QByteArray> Lines = FBuffer.left(End).split('\n');
    FBuffer.remove(0, End + 4);
    const QList<QByteArray> StatusLine = Lines.value(0).trimmed().split(' ');
    const int Status = StatusLine.value(1).toInt();
    for (qsizetype I = 1; I < Lines.size(); ++I) {
        const qsizetype Colon = Lines[I].indexOf(':');
        if (Colon > 0)
            A.Headers.emplaceBack(Lines[I].left(Colon).trimmed(), Lines[I].mid(Colon + 1).trimmed());
    }
    if (Head || Status == 204 || Status == 304 || (Status >= 100 && Status < 200)) {
        A.Status = Status;
        return A;
    }
    if (SameName(A.Header("Transfer-Encoding"), "chunked")) {
        for (;;) {
            qsizetype LineEnd;
            while ((LineEnd = FBuffer.indexOf("\r\n")) < 0)
                if (!ReadMore()) return {0, {}, {}, "the body was cut off"};
            const qsizetype Size =
                FBuffer.left(LineEnd).split(';').value(0).trimmed().toLongLong(nullptr, 16);
            while (FBuffer.size() < LineEnd + 2 + Size + 2)
                if (!ReadMore()) return {0, {}, {}, "the body was cut off"};
            A.Body += FBuffer.mid(LineEnd + 2, Size);
            FBuffer.remove(0, LineEnd + 2 + Size + 2);
            if (Size == 0) break;
        }
    } else if (A.Has("Content-Length")) {
        const qsizetype Length = A.Header("Content-Length").toLongLong();
        while (FBuffer.size() < Length)
            if (!ReadMore()) return {0, {}, {}, "the body was cut off"};
        A.Body = FBuffer.left(Length);
        FBuffer.remove(0, Length);
    } else {
        while (ReadMore()) {
        }
        A.Body = FBuffer;
        FBuffer.clear();
        Close();
    }
    A.Status = Status;
    return A;
}
