#include "DemoServer.h"

#include "DemoData.h"
#include "DemoForms.h"
#include "DemoLog.h"
#include "OrvoDataModule.h"
#include "uIWLoginThrottle.h"

#include "db/SqlConnection.h"
#include "iw/IWServerController.h"
#include "iw/IWTrustedProxies.h"

#include "db/SqlConnection.h"
#include "rtl/Exception.h"

#include <QFile>
#include <QFileInfo>
#include <QMetaProperty>
#include <QScopeGuard>

#include <algorithm>

namespace {

QString LimitsUsage() {
    const TIWServerController Defaults;
    return QStringLiteral(
               "\n"
               "Limits of the HTTP server (a request over a limit is refused as soon as it is passed):\n"
               "  --max-header-size BYTES          request line and headers (default %1)\n"
               "  --max-request-size BYTES         a request's body, chunked or not (default %2)\n"
               "  --request-timeout SECONDS        for a whole request, from its first byte (default %3)\n"
               "  --keep-alive-timeout SECONDS     silence allowed between requests (default %4)\n"
               "  --max-connections N              open at once; when nearly full, those that have sent the\n"
               "                                   least close first (default %5)\n"
               "  --max-connections-per-address N  open at once from one client address (behind a trusted\n"
               "                                   proxy: requests under way); 0: no limit (default %6)\n"
               "  --max-anonymous-sessions-per-address N\n"
               "                                   sessions without a login one client address may hold;\n"
               "                                   0: no limit (default %7)\n"
               "\n"
               "Sessions, logins and the log:\n"
               "  --session-lifetime MINUTES       a session ends this long after it began, however busy;\n"
               "                                   0: only the idle time-out (default %8)\n"
               "  --secure-cookies                 marks the session cookie Secure (behind HTTPS)\n"
               "  --no-login-throttle              failed logins do not slow further attempts\n"
               "  --device-key-file PATH           the key that signs the login throttle's device cookies\n"
               "                                   (16 bytes or more; give every instance the same file);\n"
               "                                   default: a random key per process\n"
               "  --page-key-file PATH             the key of the login page's tokens (16 bytes or more;\n"
               "                                   give every instance behind one address the same file);\n"
               "                                   default: a random key per process\n"
               "  --log-file PATH                  appends the log there instead of standard error;\n"
               "                                   SIGHUP opens it anew (after the file was rotated)\n"
               "\n"
               "Behind a reverse proxy:\n"
               "  --trusted-proxy ADDRESS[/BITS]   a proxy whose X-Forwarded-For (or Forwarded) names the\n"
               "                                   client: the per-address limits, the login throttle and\n"
               "                                   the log then use the client's address; repeatable\n"
               "  --header-timeout SECONDS         for a request's line and headers (default %9)\n")
        .arg(Defaults.MaxHeaderSize())
        .arg(Defaults.MaxRequestSize())
        .arg(Defaults.RequestTimeout())
        .arg(Defaults.KeepAliveTimeout())
        .arg(Defaults.MaxConnections())
        .arg(Defaults.MaxConnectionsPerAddress())
        .arg(Defaults.MaxAnonymousSessionsPerAddress())
        .arg(Defaults.SessionLifetime())
        .arg(Defaults.HeaderTimeout());
}

// Start-up checks: the database opens, and every table and column the settings name is there, so
// that a misspelt name stops the server with the setting to fix instead of failing every visitor.
QString SettingToFix(const QString& Path) {
    return QStringLiteral(" (the setting to fix: %1)").arg(Path);
}

void CheckColumns(QObject* Object, const QString& Path) {
    auto* Bindary = qobject_cast<TzorBindary*>(Object);
    TDataSet* Table = Bindary ? Bindary->DataSet() : nullptr;
    const QMetaObject* Meta = Object->metaObject();
    for (int I = 0; I < Meta->propertyCount(); ++I) {
        const QMetaProperty Property = Meta->property(I);
        const QString Name = QLatin1String(Property.name());
        if (Property.metaType().flags() & QMetaType::PointerToQObject) {
            QObject* Child = Property.read(Object).value<QObject*>();
            if (qobject_cast<TzorBindary*>(Child)) CheckColumns(Child, Path + QLatin1Char('.') + Name);
            continue;
        }
        if (!Table || !Name.endsWith(QLatin1String("Field")) ||
            Property.metaType().id() != QMetaType::QString)
            continue;
        const QString Column = Property.read(Object).toString();
        if (Column.isEmpty() || Table->FindField(Column)) continue;
        const QVariant TableName = Table->property("TableName");
        throw EDatabaseError(
            QStringLiteral("The table %1 has no column \"%2\"")
                .arg(TableName.isValid() ? TableName.toString() : Table->objectName(), Column) +
            SettingToFix(Path + QLatin1Char('.') + Name));
    }
}

void CheckDemoSettings(TOrvoDataModule& Module, const TDemoOptions& Options) {
    for (QObject* C : OwnedComponents(Module.Root()))
        if (auto* Connection = qobject_cast<TSqlConnection*>(C)) {
            try {
                Connection->Database();
            } catch (const Exception& E) {
                throw EDatabaseError(E.Message() + SettingToFix(Options.ConfigFile.isEmpty()
                                                                    ? QStringLiteral("--db")
                                                                    : Connection->objectName() +
                                                                          QLatin1String(".DatabaseURL")));
            }
        }
    const TSecurityTables Tables = Module.Tables();
    QList<TDataSet*> Opened;
    const auto CloseOpened = qScopeGuard([&Opened] {
        for (TDataSet* Table : Opened)
            Table->Close();
    });
    QList<TDataSet*> All = Tables.All();
    if (TDataSet* Log = Module.Manager()->AuditBindary()->DataSet()) All.append(Log); // a document's own
    for (TDataSet* Table : All) {
        if (Table->Active()) continue;
        try {
            Table->Open();
        } catch (const Exception& E) {
            throw EDatabaseError(E.Message() +
                                 SettingToFix(Table->objectName() + QLatin1String(".TableName")));
        }
        Opened.append(Table);
    }
    TzorSecurityManager* Manager = Module.Manager();
    CheckColumns(Manager, Manager->objectName());
}

} // namespace

QString DemoUsage() {
    const QString Usage = QStringLiteral(
        "orvo-web [--db URL | --config FILE] [--set PATH=VALUE]... [--listen ADDRESS:PORT] [--demo-data]\n"
        "         [--session-timeout MINUTES] [--threads N] [--admin-permission NAME]\n"
        "         [--max-header-size BYTES] [--max-request-size BYTES] [--request-timeout SECONDS]\n"
        "         [--keep-alive-timeout SECONDS] [--max-connections N] [--max-connections-per-address N]\n"
        "         [--max-anonymous-sessions-per-address N] [--session-lifetime MINUTES] [--secure-cookies]\n"
        "         [--no-login-throttle] [--device-key-file PATH] [--log-file PATH]\n"
        "         [--trusted-proxy ADDRESS[/BITS]]... [--header-timeout SECONDS] [--page-key-file PATH]\n"
        "\n"
        "Serves the demo web application: a login page, a home page secured by a form policy whose\n"
        "policies are stored in the permission table, the security settings (for holders of the\n"
        "administration permission, default Security.Admin) and the change-password page.\n"
        "\n"
        "  --db URL            sqlite:PATH or postgresql://user@host:port/dbname (ORVO_DB stands in)\n"
        "  --config FILE       a data module document holding a TzorSecurityManager\n"
        "  --set PATH=VALUE    writes a published property of the data module\n"
        "  --listen ADDR:PORT  default 127.0.0.1:8080; port 0 takes a free one\n"
        "  --demo-data         creates the tables and the demo accounts when the user table is empty\n");
    return Usage + LimitsUsage();
}

TDemoOptions ParseDemoOptions(const QStringList& Arguments, QString& Error, bool& Help) {
    TDemoOptions O;
    O.AdminPermission = SDemoAdminPermission;
    O.DatabaseURL = qEnvironmentVariable("ORVO_DB");
    Help = false;
    Error.clear();
    bool ExplicitDb = false;
    for (qsizetype I = 0; I < Arguments.size(); ++I) {
        const QString& A = Arguments[I];
        auto Value = [&](QString& Into) {
            if (I + 1 >= Arguments.size()) {
                Error = QStringLiteral("%1 needs a value").arg(A);
                return false;
            }
            Into = Arguments[++I];
            return true;
        };
        QString V;
        if (A == QLatin1String("--help") || A == QLatin1String("-h")) {
            Help = true;
        } else if (A == QLatin1String("--db")) {
            if (!Value(O.DatabaseURL)) return O;
            ExplicitDb = true;
        } else if (A == QLatin1String("--config")) {
            if (!Value(O.ConfigFile)) return O;
        } else if (A == QLatin1String("--set")) {
            if (!Value(V)) return O;
            const qsizetype Eq = V.indexOf(QLatin1Char('='));
            if (Eq <= 0) {
                Error = QStringLiteral("--set needs PATH=VALUE, not \"%1\"").arg(V);
                return O;
            }
            O.Set.append({V.left(Eq), V.mid(Eq + 1)});
        } else if (A == QLatin1String("--listen")) {
            if (!Value(V)) return O;
            const qsizetype Colon = V.lastIndexOf(QLatin1Char(':'));
            bool Ok = false;
            const int Port = Colon > 0 ? V.mid(Colon + 1).toInt(&Ok) : -1;
            if (!Ok || Port < 0 || Port > 65535) {
                Error = QStringLiteral("--listen needs ADDRESS:PORT, not \"%1\"").arg(V);
                return O;
            }
            O.Address = V.left(Colon);
            O.Port = Port;
        } else if (A == QLatin1String("--demo-data")) {
            O.DemoData = true;
        } else if (A == QLatin1String("--session-timeout") || A == QLatin1String("--threads")) {
            if (!Value(V)) return O;
            bool Ok = false;
            const int N = V.toInt(&Ok);
            if (!Ok || N < 1) {
                Error = QStringLiteral("%1 needs a positive number").arg(A);
                return O;
            }
            (A == QLatin1String("--threads") ? O.SessionThreads : O.SessionTimeout) = N;
        } else if (A == QLatin1String("--secure-cookies")) {
            O.SecureCookies = true;
        } else if (A == QLatin1String("--no-login-throttle")) {
            O.LoginThrottle = false;
        } else if (A == QLatin1String("--page-key-file")) {
            if (!Value(O.PageKeyFile)) return O;
        } else if (A == QLatin1String("--device-key-file")) {
            if (!Value(O.DeviceKeyFile)) return O;
        } else if (A == QLatin1String("--log-file")) {
            if (!Value(O.LogFile)) return O;
        } else if (A == QLatin1String("--trusted-proxy")) {
            if (!Value(V)) return O;
            try {
                TIWTrustedProxies{QStringList{V}};
            } catch (const Exception& E) {
                Error = QStringLiteral("--trusted-proxy: %1").arg(E.Message());
                return O;
            }
            O.TrustedProxies.append(V);
        } else if (A == QLatin1String("--admin-permission")) {
            if (!Value(O.AdminPermission)) return O;
        } else if (std::optional<int>* Limit =
                       A == QLatin1String("--max-header-size")               ? &O.MaxHeaderSize
                       : A == QLatin1String("--max-request-size")            ? &O.MaxRequestSize
                       : A == QLatin1String("--request-timeout")             ? &O.RequestTimeout
                       : A == QLatin1String("--keep-alive-timeout")          ? &O.KeepAliveTimeout
                       : A == QLatin1String("--max-connections")             ? &O.MaxConnections
                       : A == QLatin1String("--max-connections-per-address") ? &O.MaxConnectionsPerAddress
                       : A == QLatin1String("--max-anonymous-sessions-per-address") ? &O.MaxAnonymousSessions
                       : A == QLatin1String("--session-lifetime")                   ? &O.SessionLifetime
                       : A == QLatin1String("--header-timeout")                     ? &O.HeaderTimeout
                                                                                    : nullptr) {
            if (!Value(V)) return O;
            bool Ok = false;
            const int N = V.toInt(&Ok);
            const int Least = Limit == &O.MaxConnectionsPerAddress || Limit == &O.MaxAnonymousSessions ||
                                      Limit == &O.SessionLifetime
                                  ? 0
                                  : 1;
            if (!Ok || N < Least) {
                Error = Least == 0 ? QStringLiteral("%1 needs a number, 0 or more").arg(A)
                                   : QStringLiteral("%1 needs a positive number").arg(A);
                return O;
            }
            *Limit = N;
        } else {
            Error = QStringLiteral("unknown argument %1").arg(A);
            return O;
        }
    }
    if (Help) return O;
    if (!O.ConfigFile.isEmpty() && ExplicitDb)
        Error = QStringLiteral("give --db or --config, not both");
    else if (O.ConfigFile.isEmpty() && O.DatabaseURL.isEmpty())
        Error = QStringLiteral("give --db URL or --config FILE");
    return O;
}

std::unique_ptr<TOrvoDataModule> MakeDemoModule(const TDemoOptions& Options) {
    std::unique_ptr<TOrvoDataModule> Module;
    if (!Options.ConfigFile.isEmpty()) {
        Module = TOrvoDataModule::FromFile(Options.ConfigFile);
    } else {
        Module = TOrvoDataModule::ForDatabase(Options.DatabaseURL);
        Module->Set(QStringLiteral("SecurityManager.PermissionBindary.Storage"), QStringLiteral("psTable"));
    }
    // The demo records its logins in the audit table too, when the database has one (the
    // sessions bind it as they open their tables).
    Module->Manager()->AuditBindary()->SetLogLogins(true);
    for (const auto& [Path, Value] : Options.Set)
        Module->Set(Path, Value);
    // Only --demo-data makes a database (at start-up): a misspelt path, or a file removed while the
    // server runs, must not become an empty database.
    for (QObject* C : OwnedComponents(Module->Root()))
        if (auto* Connection = qobject_cast<TSqlConnection*>(C)) Connection->SetCreatesMissingFile(false);
    return Module;
}

bool ConfigureDemoServer(TIWServerController& Controller, const TDemoOptions& Options) {
    bool Created = false;
    QString ThrottleDatabase;
    {
        // One module up front: a bad configuration fails here, before anything listens.
        std::unique_ptr<TOrvoDataModule> Check = MakeDemoModule(Options);
        if (Options.DemoData) {
            for (QObject* C : OwnedComponents(Check->Root()))
                if (auto* Connection = qobject_cast<TSqlConnection*>(C))
                    Connection->SetCreatesMissingFile(true);
            Created = CreateDemoData(*Check);
        }
        CheckDemoSettings(*Check, Options);
        // The work a login spends for an unknown user name is made now, once for the process, so
        // that no session's first failed login tells names apart by its time.
        Check->Manager()->UserBindary()->SpendVerificationWork(QString());
        if (const TSqlConnection* C = Check->Connection()) ThrottleDatabase = C->DatabaseURL();
    }
    // A login's hashing runs on the server's workers, first come, first served, while its request
    // is suspended and the session thread serves others. There are as many workers as cores, so a
    // burst of logins queues instead of taking a hash's memory cost (64 MiB by default) each at once.
    TzorUserBindary::SetHashRunner(
        [](const std::function<void()>& Work) { TIWServerController::RunAside(Work); });
    Controller.SetBoundIP(Options.Address);
    Controller.SetPort(Options.Port);
    Controller.SetSessionTimeout(Options.SessionTimeout);
    Controller.SetSessionThreads(Options.SessionThreads);
    Controller.SetCookieName(QStringLiteral("orvo_session"));
    if (Options.MaxHeaderSize) Controller.SetMaxHeaderSize(*Options.MaxHeaderSize);
    if (Options.MaxRequestSize) Controller.SetMaxRequestSize(*Options.MaxRequestSize);
    if (Options.RequestTimeout) Controller.SetRequestTimeout(*Options.RequestTimeout);
    if (Options.KeepAliveTimeout) Controller.SetKeepAliveTimeout(*Options.KeepAliveTimeout);
    if (Options.MaxConnections) Controller.SetMaxConnections(*Options.MaxConnections);
    if (Options.MaxConnectionsPerAddress)
        Controller.SetMaxConnectionsPerAddress(*Options.MaxConnectionsPerAddress);
    if (Options.MaxAnonymousSessions)
        Controller.SetMaxAnonymousSessionsPerAddress(*Options.MaxAnonymousSessions);
    if (Options.SessionLifetime) Controller.SetSessionLifetime(*Options.SessionLifetime);
    Controller.SetSecureCookies(Options.SecureCookies);
    Controller.SetTrustedProxies(Options.TrustedProxies);
    if (Options.HeaderTimeout) Controller.SetHeaderTimeout(*Options.HeaderTimeout);

    auto Site = std::make_shared<TDemoSite>();
    Site->Options = Options;
    if (Options.LoginThrottle) {
        Site->Throttle = std::make_shared<TzorLoginThrottle>();
        // The counts live in the security database: every instance on it counts the same
        // attempts, so a second instance gives an attacker no second budget.
        if (!ThrottleDatabase.isEmpty())
            Site->Throttle->SetStore(std::make_shared<TzorSqlLoginThrottleStore>(ThrottleDatabase));
        if (!Options.DeviceKeyFile.isEmpty()) {
            QFile Key(Options.DeviceKeyFile);
            if (!Key.open(QIODevice::ReadOnly))
                throw Exception(QStringLiteral("Cannot read the device key file %1: %2")
                                    .arg(Options.DeviceKeyFile, Key.errorString()));
            const QByteArray Bytes = Key.readAll().trimmed();
            if (Bytes.size() < 16)
                throw Exception(QStringLiteral("The device key file %1 holds less than 16 bytes")
                                    .arg(Options.DeviceKeyFile));
            Site->Throttle->SetDeviceKey(Bytes);
        }
    }
    if (!Options.PageKeyFile.isEmpty()) {
        // The login page costs the server no state: its token is an HMAC under this key, which
        // every instance behind one address shares so that each takes the others' pages.
        QFile Key(Options.PageKeyFile);
        if (!Key.open(QIODevice::ReadOnly))
            throw Exception(QStringLiteral("Cannot read the page key file %1: %2")
                                .arg(Options.PageKeyFile, Key.errorString()));
        const QByteArray Bytes = Key.readAll().trimmed();
        if (Bytes.size() < 16)
            throw Exception(
                QStringLiteral("The page key file %1 holds less than 16 bytes").arg(Options.PageKeyFile));
        Controller.SetTokenSecret(QString::fromLatin1(Bytes.toHex()));
    }
    Site->Log = std::make_shared<TDemoLog>();
    if (!Options.LogFile.isEmpty()) Site->Log->OpenFile(Options.LogFile);
    const std::shared_ptr<TDemoLog> Log = Site->Log;
    Controller.SetOnRequestDone([Log](const TIWHttpExchange& E) {
        // The path only: a query could carry what a visitor typed.
        const qsizetype Query = E.Target.indexOf('?');
        const QByteArray Path = Query < 0 ? E.Target : E.Target.left(Query);
        Log->Write("request",
                   {TDemoLog::Word(nullptr, E.ClientAddress),
                    TDemoLog::Word(nullptr, QString::fromLatin1(E.Method)),
                    TDemoLog::Text(nullptr, QString::fromLatin1(Path)),
                    TDemoLog::Word(nullptr, QString::number(E.Status)),
                    TDemoLog::Word(nullptr, QString::number(double(E.DurationUs) / 1000.0, 'f', 3) +
                                                QLatin1String("ms"))});
    });
    Controller.SetOnIncident([Log](const QString& Number, const QString& Text) {
        Log->Write("incident", {TDemoLog::Word(nullptr, Number), TDemoLog::Text(nullptr, Text)});
    });
    // The session costs a few objects; its data module waits for the first login attempt.
    Controller.SetOnNewSession([Site](TIWApplication* App) { App->SetData(new TDemoSession(Site)); });
    Controller.SetOnBeforeRequest([](TIWApplication* App) {
        if (auto* Session = qobject_cast<TDemoSession*>(App->Data())) Session->CheckRights(App);
    });
    Controller.SetMainForm<TLoginForm>();
    return Created;
}
