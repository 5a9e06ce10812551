// Applying a form policy to a large form of real widgets.
//
//   build/bench/bench_formpolicy
//
// 2,000 named widgets (buttons and line edits in ten group boxes), 200 policies of 10 items each
// spread over disable, hide and read-only, for a user holding every other policy.

#include "uFormPolicy.h"
#include "uSecControl.h"

#include "db/DataSource.h"
#include "db/MemTable.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>

#include <memory>

namespace {

struct TLargeForm {
    std::unique_ptr<QWidget> Form = std::make_unique<QWidget>();
    TDataModule Data;
    TzorSecurityManager* Manager = new TzorSecurityManager(&Data);
    TzorFormPolicy* Policy = nullptr;

    TLargeForm() {
        Form->setObjectName(QStringLiteral("frmLarge"));
        for (int G = 0; G < 10; ++G) {
            auto* Box = new QGroupBox(Form.get());
            Box->setObjectName(QStringLiteral("gb%1").arg(G));
            for (int I = 0; I < 200; ++I) {
                QWidget* W = I % 2 ? static_cast<QWidget*>(new QLineEdit(Box)) : new QPushButton(Box);
                W->setObjectName(QStringLiteral("ctl%1").arg(G * 200 + I));
            }
        }
        Policy = new TzorFormPolicy(Form.get());
        for (int P = 0; P < 200; ++P) {
            TzorPolicyItem* Item = Policy->GetPolicies()->Add();
            Item->SetName(QStringLiteral("Policy%1").arg(P));
            Item->SetPolicyAction(P % 3 == 0 ? paDisable : P % 3 == 1 ? paHide : paReadOnly);
            for (int I = 0; I < 10; ++I)
                Item->Items()->Add(QStringLiteral("CTL%1").arg((P * 10 + I * 7) % 2000));
        }
        // The user holds every other policy: grants in a memory table, logged in for real.
        auto Table = [&](QStringList Columns) {
            auto* T = new TMemTable(&Data);
            for (const QString& C : Columns)
                T->AddFieldDef(C, C == QLatin1String("Enabled") ? ftBoolean : ftString);
            T->Open();
            auto* S = new TDataSource(&Data);
            S->SetDataSet(T);
            return std::make_pair(T, S);
        };
        auto [Users, UsersSource] = Table({"UserName", "Password", "Enabled"});
        Users->AppendRecord({QStringLiteral("u"), QStringLiteral("pw"), true});
        auto [Grants, GrantsSource] = Table({"Permission", "UserName"});
        for (int P = 0; P < 200; P += 2)
            Grants->AppendRecord({QStringLiteral("policy%1").arg(P), QStringLiteral("u")});
        Manager->UserBindary()->SetDataSource(UsersSource);
        Manager->UserBindary()->UserPermissions()->SetDataSource(GrantsSource);
        Manager->GroupBindary()->SetDataSource(Table({"GroupName", "Description"}).second);
        Manager->GroupBindary()->GroupPermissions()->SetDataSource(Table({"Permission", "UserName"}).second);
        Manager->GroupBindary()->GroupMembershipBindary()->SetDataSource(
            Table({"UserName", "GroupName"}).second);
        Manager->SetOnEncrypt([](QObject*, const QString& P, QString& E) { E = P; });
        Policy->SetSecurityManager(Manager);
        Manager->Login(QStringLiteral("u"), QStringLiteral("pw"));
    }
};

void BM_Apply(benchmark::State& State) {
    TLargeForm F;
    if (F.Manager->CurrentPermissions()->Count() != 100) State.SkipWithError("wrong permission count");
    for (auto _ : State)
        F.Policy->Apply();
}
BENCHMARK(BM_Apply)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication App(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
