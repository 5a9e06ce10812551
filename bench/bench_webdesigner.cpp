// The web form-policy designer at the size of a large form.
//
//   build/bench/bench_webdesigner [--benchmark_filter=...]
//
// A web form of 2,000 controls (buttons, entries, labels and radio groups in ten regions) whose
// form policy keeps 200 policies of 10 items each in a SQLite permission table of 1,000 rows (the
// other 800 are catalogue entries and policies of other forms), made once under $ORVO_BENCH_DIR
// (default /tmp) with the schema and indexes of `orvo init`, and reused.
//
// - Open: TzorIWFormPolicyDlg::Execute (the components tree, the stored policies loaded, the
//   policies tree) and the first rendering of the designer, as the request that opens it costs.
// - OK: "OK" on the open designer, which stores the 200 policies again.

#include "BenchDatabase.h"
#include "OrvoDataModule.h"
#include "OrvoSchema.h"

#include "uIWFormPolicyDesigner.h"
#include "uIWFormPolicyDlg.h"

#include "iw/IWApplication.h"
#include "iw/IWServerController.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

#include <memory>

namespace {

constexpr int Regions = 10;
constexpr int Controls = 2'000; // the regions included
constexpr int Policies = 200;
constexpr int ItemsPerPolicy = 10;
constexpr int TableRows = 1'000;
const auto SFormName = QStringLiteral("BenchForm");

QString ControlName(int I) {
    return QStringLiteral("ctl%1").arg(I);
}

QString DatabaseURL() {
    const QString Dir = qEnvironmentVariable("ORVO_BENCH_DIR", QDir::tempPath());
    const QString File = QStringLiteral("%1/orvo-bench-designer.db").arg(Dir);
    return CachedBenchDatabase(File, [&](QSqlDatabase& Db) {
        QSqlQuery Q(Db);
        Q.prepare(QStringLiteral(
            "INSERT INTO Permissions (Permission, Items, Action, FormName) VALUES (?, ?, ?, ?)"));
        for (int I = 0; I < TableRows; ++I) {
            const bool Ours = I % 5 == 0; // spread over the table
            QStringList Items;
            if (Ours)
                for (int K = 0; K < ItemsPerPolicy; ++K)
                    Items.append(ControlName(Regions + (I * ItemsPerPolicy + K * 37) % (Controls - Regions)));
            Q.bindValue(0, QStringLiteral("perm.%1").arg(I));
            Q.bindValue(1, Ours ? Items.join(QLatin1Char(',')) : QString());
            Q.bindValue(2, I % 4);
            Q.bindValue(3, Ours ? SFormName : (I % 2 ? QStringLiteral("OtherForm") : QString()));
            if (!Q.exec()) qFatal("%s", qPrintable(Q.lastError().text()));
        }
        Q.finish();
    });
}

// The form with its controls, form policy and dialog, made in App (not timed).
TzorIWFormPolicyDlg* MakeForm(TzorSecurityManager* Manager) {
    auto* Form = new TIWAppForm(nullptr);
    Form->setObjectName(SFormName);
    QList<TIWRegion*> Parents;
    for (int I = 0; I < Regions; ++I) {
        auto* R = new TIWRegion(Form);
        R->SetName(ControlName(I));
        Parents.append(R);
    }
    for (int I = Regions; I < Controls; ++I) {
        TIWControl* C = nullptr;
        switch (I % 4) {
        case 0:
            C = new TIWButton(Form);
            break;
        case 1:
            C = new TIWEdit(Form);
            break;
        case 2:
            C = new TIWLabel(Form);
            break;
        default:
            C = new TIWRadioGroup(Form);
            break;
        }
        C->SetName(ControlName(I));
        C->SetParent(Parents[I % Regions]);
    }
    auto* Policy = new TzorFormPolicy(Form);
    Policy->SetName(QStringLiteral("FormPolicy"));
    Policy->SetSecurityManager(Manager);
    auto* Dialog = new TzorIWFormPolicyDlg(Form);
    Dialog->SetName(QStringLiteral("IWFormPolicyDlg"));
    Dialog->SetFormPolicy(Policy);
    Dialog->IgnoreList()->Add()->SetComponent(Parents[0]);
    Form->Show();
    return Dialog;
}

struct TSession {
    explicit TSession(TIWServerController* Controller, const QString& URL)
        : Module(TOrvoDataModule::ForDatabase(URL))
        , App(std::make_unique<TIWApplication>(Controller)) {
        Module->Set(QStringLiteral("SecurityManager.PermissionBindary.Storage"), QStringLiteral("psTable"));
        const TIWApplication::TScope Scope(App.get());
        Dialog = MakeForm(Module->Manager());
    }
    ~TSession() { App.reset(); }

    std::unique_ptr<TOrvoDataModule> Module;
    std::unique_ptr<TIWApplication> App;
    TzorIWFormPolicyDlg* Dialog = nullptr;
};

void BM_FormPolicyDesignerOpen_SQLite(benchmark::State& State) {
    const QString URL = DatabaseURL();
    TIWServerController Controller;
    size_t Bytes = 0;
    int Items = 0;
    for (auto _ : State) {
        State.PauseTiming();
        auto Session = std::make_unique<TSession>(&Controller, URL);
        State.ResumeTiming();
        {
            const TIWApplication::TScope Scope(Session->App.get());
            Session->Dialog->Execute();
        }
        const TIWResponse Page = Session->App->HandleGet();
        State.PauseTiming();
        Bytes = static_cast<size_t>(Page.Body.size());
        if (auto* D = qobject_cast<TIWFormPolicyDesigner*>(Session->App->ActiveForm()))
            Items = D->tvComponents->Items()->Count() + D->tvPolicies->Items()->Count();
        Session.reset();
        State.ResumeTiming();
    }
    State.counters["page_bytes"] = static_cast<double>(Bytes);
    State.counters["tree_items"] = Items;
}

void BM_FormPolicyDesignerOk_SQLite(benchmark::State& State) {
    const QString URL = DatabaseURL();
    TIWServerController Controller;
    for (auto _ : State) {
        State.PauseTiming();
        auto Session = std::make_unique<TSession>(&Controller, URL);
        const TIWApplication::TScope Scope(Session->App.get());
        Session->Dialog->Execute();
        auto* D = qobject_cast<TIWFormPolicyDesigner*>(Session->App->ActiveForm());
        if (!D || D->FZorPolicy->Count() != Policies)
            qFatal("the designer did not open on %d policies", Policies);
        State.ResumeTiming();
        D->btOKClick(D);
        State.PauseTiming();
        Session.reset();
        State.ResumeTiming();
    }
}

BENCHMARK(BM_FormPolicyDesignerOpen_SQLite)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_FormPolicyDesignerOk_SQLite)->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication App(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
