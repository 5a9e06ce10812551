#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

#include <utility>

using THttpHeaderList = QList<std::pair<QByteArray, QByteArray>>;

// One answer as the client read it; Status 0 when there was none (Error says why).
struct THttpAnswer {
    int Status = 0;
    THttpHeaderList Headers;
    QByteArray Body;
    QByteArray Error;

    QByteArray Header(QByteArrayView Name) const; // the first of that name, letter case ignored
    bool Has(QByteArrayView Name) const;
    explicit operator bool() const { return Status != 0; }
};

// A small blocking HTTP/1.1 client for the tests and the load run: one kept-alive connection to
// a port of the loopback, sent from a chosen loopback address (127.0.0.2 acts as another client),
// opened again when the server has closed it between requests.
class THttpClient {
public:
    explicit THttpClient(int Port, const char* From = "127.0.0.1", int TimeoutMs = 10000);
    ~THttpClient();
    THttpClient(const THttpClient&) = delete;
    THttpClient& operator=(const THttpClient&) = delete;

    THttpAnswer Get(const QByteArray& Target, const THttpHeaderList& Headers = {});
    THttpAnswer Post(const QByteArray& Target, const QByteArray& Body, const THttpHeaderList& Headers = {},
                     const QByteArray& ContentType = "application/x-www-form-urlencoded");
    THttpAnswer Send(const QByteArray& Method, const QByteArray& Target, const THttpHeaderList& Headers,
                     const QByteArray& Body);
    void Close();

private:
    bool ReadMore();
    THttpAnswer ReadAnswer(bool Head);

    int FPort;
    QByteArray FFrom;
    int FTimeoutMs;
    int FFd = -1;
    QByteArray FBuffer;
};

// Raw connections, for tests that behave as no browser would. A blocking socket connected from
// From to the port on 127.0.0.1 with TCP_NODELAY and the time-out on reads and writes; -1 when it
// could not connect.
int ConnectLoopback(int Port, const char* From = "127.0.0.1", int TimeoutMs = 10000);
bool SendAll(int Fd, QByteArrayView Data);
// True when the peer has closed the connection (or reset it) by now; false while it stays open.
bool PeerClosed(int Fd);

// Percent-encodes for a form field: everything but letters, digits and "-._~".
QByteArray FormEncode(QByteArrayView Text);
