#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class TIWServerController;
class TOrvoDataModule;

// How the demo web application finds its data and serves it.
struct TDemoOptions {
    QString DatabaseURL;                // --db (or ORVO_DB)
    QString ConfigFile;                 // --config: a data module document instead
    QList<QPair<QString, QString>> Set; // --set PATH=VALUE, in order
    QString Address = QStringLiteral("127.0.0.1");
    int Port = 8080;
    bool DemoData = false; // --demo-data: create the tables and demo rows when the user table is empty
    int SessionTimeout = 10;
    int SessionThreads = 4;
    QString AdminPermission;
    // Limits of the HTTP server; unset, the server controller's defaults hold.
    std::optional<int> MaxHeaderSize;            // --max-header-size BYTES
    std::optional<int> MaxRequestSize;           // --max-request-size BYTES
    std::optional<int> RequestTimeout;           // --request-timeout SECONDS
    std::optional<int> KeepAliveTimeout;         // --keep-alive-timeout SECONDS
    std::optional<int> MaxConnections;           // --max-connections N
    std::optional<int> MaxConnectionsPerAddress; // --max-connections-per-address N (0: no limit)
    // Sessions without a login one address may hold (0: no limit); unset, the controller's default.
    std::optional<int> MaxAnonymousSessions; // --max-anonymous-sessions-per-address N
    std::optional<int> SessionLifetime;      // --session-lifetime MINUTES (0: none)
    bool SecureCookies = false;              // --secure-cookies
    bool LoginThrottle = true;               // --no-login-throttle switches it off
    QString DeviceKeyFile;                   // --device-key-file PATH: the key of the device cookies
    QString PageKeyFile;                     // --page-key-file PATH: the key of the login page's tokens
    QString LogFile;                         // --log-file PATH; empty: standard error
    // The client's address behind a proxy.
    QStringList TrustedProxies;       // --trusted-proxy ADDRESS[/BITS], repeatable
    std::optional<int> HeaderTimeout; // --header-timeout SECONDS
};

// Reads the command line (without the program name); Error says what is wrong, empty when fine.
TDemoOptions ParseDemoOptions(const QStringList& Arguments, QString& Error, bool& Help);
QString DemoUsage();

// A data module for one session, as the options describe it (the default module keeps the form
// policies in the permission table). Raises the data layer's or the document reader's errors.
std::unique_ptr<TOrvoDataModule> MakeDemoModule(const TDemoOptions& Options);

// Sets the server up: address, port, limits, a session per visitor whose data module is built at
// its first login attempt, the check of a logged-in user's rights before each request, the log,
// the login page as the main form. Creates the demo data first when asked; returns whether it did.
bool ConfigureDemoServer(TIWServerController& Controller, const TDemoOptions& Options);
