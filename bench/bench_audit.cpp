// What the audit trail costs a change: a grant and its withdrawal through the administration's
// steps on SQLite tables made as `orvo init` makes them, with and without the audit table, and the
// reading of a history of 10,000 rows.
#include "OrvoDataModule.h"
#include "OrvoSchema.h"

#include "uSecAdmin.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTemporaryDir>

namespace {

struct TBench {
    QTemporaryDir Dir;
    std::unique_ptr<TOrvoDataModule> Module;
    std::unique_ptr<TOrvoDataModule::TOpenTables> Open;

    explicit TBench(bool Audited) {
        Module = TOrvoDataModule::ForDatabase(QStringLiteral("sqlite:") + Dir.filePath(QStringLiteral("b.db")));
        CreateSecuritySchema(*Module);
        if (Audited) Module->BindAuditTable();
        Open = std::make_unique<TOrvoDataModule::TOpenTables>(Module->Tables());
        TzorUserBindary* U = Module->Manager()->UserBindary();
        U->AppendIfMissing(QStringLiteral("bob"), [&](TDataSet*) {
            U->FieldByName(U->GetUserNameField())->SetAsString(QStringLiteral("bob"));
        });
    }
};

void BM_GrantAndWithdraw(benchmark::State& State) {
    TBench B(State.range(0) != 0);
    TzorSecurityAdmin Admin(B.Module->Manager());
    for (auto _ : State) {
        Admin.GrantUser(QStringLiteral("bob"), QStringLiteral("Orders.Edit"));
        Admin.RevokeUser(QStringLiteral("bob"), QStringLiteral("Orders.Edit"));
    }
    State.SetLabel(State.range(0) ? "audited" : "no audit table");
}
BENCHMARK(BM_GrantAndWithdraw)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_ReadHistoryOfOneUser(benchmark::State& State) {
    TBench B(true);
    TzorSecurityAdmin Admin(B.Module->Manager());
    for (int I = 0; I < 5000; ++I) { // 10,000 rows, a tenth of them about alice
        const QString User = I % 10 == 0 ? QStringLiteral("alice") : QStringLiteral("bob");
        B.Module->Manager()->AuditBindary()->Write(
            {QStringLiteral("permission-granted"), AuditUser(User), AuditPermission(QString::number(I)), QString()});
        B.Module->Manager()->AuditBindary()->Write(
            {QStringLiteral("permission-withdrawn"), AuditUser(User), AuditPermission(QString::number(I)), QString()});
    }
    TzorAuditQuery Query;
    Query.Subjects = {AuditUser(QStringLiteral("alice"))};
    for (auto _ : State)
        benchmark::DoNotOptimize(B.Module->Manager()->AuditBindary()->Read(Query));
}
BENCHMARK(BM_ReadHistoryOfOneUser)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication App(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
