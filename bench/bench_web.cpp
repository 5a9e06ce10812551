// The first rendering of the web security settings page at application scale.
//
//   build/bench/bench_web [--benchmark_filter=...]
//
// 10,000 users, 1,000 groups, 100,000 user-permission rows, 20,000 group-permission rows, 50,000
// memberships and a catalogue of 1,000 permissions. The SQLite database is made once under
// $ORVO_BENCH_DIR (default /tmp) with the schema and indexes of `orvo init`, and reused. One
// iteration is what the first request for the page costs: Execute (opening the six tables,
// creating the page) and the first rendering (the four refills and the HTML of the page).

#include "OrvoDataModule.h"
#include "OrvoSchema.h"

#include "uIWSecDlg.h"

#include "iw/IWApplication.h"
#include "iw/IWServerController.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

#include <memory>

namespace {

constexpr int Users = 10'000;
constexpr int Groups = 1'000;
constexpr int UserPermissions = 100'000;
constexpr int GroupPermissions = 20'000;
constexpr int Memberships = 50'000;
constexpr int Catalogue = 1'000;

QString DatabaseURL() {
    const QString Dir = qEnvironmentVariable("ORVO_BENCH_DIR", QDir::tempPath());
    const QString File = QStringLiteral("%1/orvo-bench-web.db").arg(Dir);
    if (QFile::exists(File)) return QStringLiteral("sqlite:") + File;
    const QString Temp = File + QStringLiteral(".part");
    QFile::remove(Temp);
    {
        std::unique_ptr<TOrvoDataModule> Module =
            TOrvoDataModule::ForDatabase(QStringLiteral("sqlite:") + Temp);
        CreateSecuritySchema(*Module);
    }
    {
        QSqlDatabase Db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("bench-make"));
        Db.setDatabaseName(Temp);
        if (!Db.open()) qFatal("cannot open %s", qPrintable(Temp));
        Db.transaction();
        auto Insert = [&Db](const char* Sql, const QVariantList& Values) {
            QSqlQuery Q(Db);
            Q.prepare(QLatin1String(Sql));
            for (int I = 0; I < Values.size(); ++I)
                Q.bindValue(I, Values[I]);
            if (!Q.exec()) qFatal("%s", qPrintable(Q.lastError().text()));
        };
        QRandomGenerator Random(11);
        auto User = [&] { return QStringLiteral("user%1").arg(Random.bounded(Users)); };
        auto Group = [&] { return QStringLiteral("group%1").arg(Random.bounded(Groups)); };
        auto Perm = [&] { return QStringLiteral("perm.%1").arg(Random.bounded(Catalogue)); };
        for (int I = 0; I < Users; ++I)
            Insert("INSERT INTO Users (UserName, Password, AccessCount, Enabled) VALUES (?, 'x', 0, 1)",
                   {QStringLiteral("user%1").arg(I)});
        for (int I = 0; I < Groups; ++I)
            Insert("INSERT INTO Groups (GroupName) VALUES (?)", {QStringLiteral("group%1").arg(I)});
        for (int I = 0; I < Catalogue; ++I)
            Insert("INSERT INTO Permissions (Permission) VALUES (?)", {QStringLiteral("perm.%1").arg(I)});
        for (int I = 0; I < UserPermissions; ++I)
            Insert("INSERT INTO UserPermissions (Permission, UserName) VALUES (?, ?)", {Perm(), User()});
        for (int I = 0; I < GroupPermissions; ++I)
            Insert("INSERT INTO GroupPermissions (Permission, UserName) VALUES (?, ?)", {Perm(), Group()});
        for (int I = 0; I < Memberships; ++I)
            Insert("INSERT INTO GroupMembership (UserName, GroupName) VALUES (?, ?)", {User(), Group()});
        Db.commit();
        Db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("bench-make"));
    QFile::rename(Temp, File);
    return QStringLiteral("sqlite:") + File;
}

// Html false: only Execute and the four refills of the first rendering, without the page's HTML.
void FirstRender(benchmark::State& State, bool Html) {
    const QString URL = DatabaseURL();
    TIWServerController Controller;
    size_t Bytes = 0;
    int Items = 0;
    for (auto _ : State) {
        State.PauseTiming();
        std::unique_ptr<TOrvoDataModule> Module = TOrvoDataModule::ForDatabase(URL);
        auto App = std::make_unique<TIWApplication>(&Controller);
        auto* Dialog = new TzorIWSecurityDlg(Module->Root());
        Dialog->SetSecurityManager(Module->Manager());
        State.ResumeTiming();
        {
            const TIWApplication::TScope Scope(App.get());
            Dialog->Execute();
        }
        TIWResponse Page;
        if (Html) {
            Page = App->HandleGet();
        } else if (auto* Form = qobject_cast<TIWSecDlgForm*>(App->ActiveForm())) {
            Form->IWAppFormRender(Form);
        }
        State.PauseTiming();
        Bytes = static_cast<size_t>(Page.Body.size());
        if (auto* Form = qobject_cast<TIWSecDlgForm*>(App->ActiveForm()))
            Items = Form->tvUsers->Items()->Count() + Form->tvGroupMembers->Items()->Count();
        App.reset();
        Module.reset();
        State.ResumeTiming();
    }
    if (Html) State.counters["page_bytes"] = static_cast<double>(Bytes);
    State.counters["tree_items"] = Items;
}

void BM_SecurityPageFirstRender_SQLite(benchmark::State& State) {
    FirstRender(State, true);
}
void BM_SecurityPageRefills_SQLite(benchmark::State& State) {
    FirstRender(State, false);
}
BENCHMARK(BM_SecurityPageFirstRender_SQLite)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_SecurityPageRefills_SQLite)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication App(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
