// Reading documents of many components: a form of widgets and a data module of tables and data
// sources that refer to each other by name.
//
//   build/bench/bench_stream
//
// The form: group boxes of 100 widgets each, a third of them unnamed captions, the others named
// line edits and buttons. The data module: memory tables and, for each, a data source naming it.
// The time is the read alone; freeing the document is timed on its own.

#include "db/DataSource.h"
#include "db/MemTable.h"
#include "rtl/JsonStream.h"
#include "vcl/VclClasses.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QJsonArray>
#include <QJsonObject>

#include <memory>

namespace {

QJsonObject Entry(const char* Class, const QString& Name, QJsonObject Properties = {}) {
    QJsonObject E{{"class", QLatin1String(Class)}, {"name", Name}};
    if (!Properties.isEmpty()) E.insert("properties", Properties);
    return E;
}

QJsonObject FormDocument(int Components) {
    QJsonArray Boxes;
    for (int Done = 0; Done < Components;) {
        QJsonObject Box = Entry("QGroupBox", QStringLiteral("gb%1").arg(Done), {{"title", "Box"}});
        ++Done;
        QJsonArray Widgets;
        for (int I = 0; I < 99 && Done < Components; ++I, ++Done) {
            if (I % 3 == 0)
                Widgets.append(Entry("QLabel", QString(), {{"text", "Caption:"}}));
            else if (I % 3 == 1)
                Widgets.append(Entry("QLineEdit", QStringLiteral("ed%1").arg(Done), {{"text", "value"}}));
            else
                Widgets.append(Entry("QPushButton", QStringLiteral("btn%1").arg(Done), {{"text", "Go"}}));
        }
        Box.insert("components", Widgets);
        Boxes.append(Box);
    }
    QJsonObject Form = Entry("QWidget", QStringLiteral("frmLarge"), {{"windowTitle", "Large"}});
    Form.insert("components", Boxes);
    return Form;
}

QJsonObject DataModuleDocument(int Components) {
    QJsonArray Entries;
    for (int I = 0; I < Components / 2; ++I) {
        Entries.append(Entry("TMemTable", QStringLiteral("tbl%1").arg(I)));
        Entries.append(Entry("TDataSource", QStringLiteral("ds%1").arg(I),
                             {{"DataSet", QStringLiteral("tbl%1").arg(I)}}));
    }
    QJsonObject Module = Entry("TDataModule", QStringLiteral("Data"));
    Module.insert("components", Entries);
    return Module;
}

// What the event loop does before a form goes: each new widget has posted events to itself, and
// freeing a widget whose events are still queued searches the whole queue.
void DeliverPostedEvents() {
    QCoreApplication::sendPostedEvents();
}

void Read(benchmark::State& State, const QJsonObject& Document) {
    for (auto _ : State) {
        std::unique_ptr<QObject> Root(ReadComponentJson(Document));
        benchmark::DoNotOptimize(Root.get());
        State.PauseTiming();
        DeliverPostedEvents();
        Root.reset();
        State.ResumeTiming();
    }
    State.SetItemsProcessed(State.iterations() * State.range(0));
}

void Free(benchmark::State& State, const QJsonObject& Document) {
    for (auto _ : State) {
        State.PauseTiming();
        std::unique_ptr<QObject> Root(ReadComponentJson(Document));
        DeliverPostedEvents();
        State.ResumeTiming();
        Root.reset();
    }
    State.SetItemsProcessed(State.iterations() * State.range(0));
}

void BM_ReadForm(benchmark::State& State) {
    Read(State, FormDocument(static_cast<int>(State.range(0))));
}

void BM_ReadDataModule(benchmark::State& State) {
    Read(State, DataModuleDocument(static_cast<int>(State.range(0))));
}

void BM_FreeForm(benchmark::State& State) {
    Free(State, FormDocument(static_cast<int>(State.range(0))));
}

void BM_FreeDataModule(benchmark::State& State) {
    Free(State, DataModuleDocument(static_cast<int>(State.range(0))));
}

} // namespace

// Freeing a data module costs in proportion to the square of its components (every removal notice
// goes to every other component of the owner), so its runs are kept few.
BENCHMARK(BM_ReadForm)->Arg(10000)->Arg(30000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadDataModule)->Arg(10000)->Arg(30000)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadDataModule)->Arg(100000)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FreeForm)->Arg(10000)->Arg(30000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FreeDataModule)->Arg(10000)->Arg(30000)->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication App(argc, argv);
    RegisterVclClasses();
    RegisterComponentClass<TMemTable>();
    RegisterComponentClass<TDataSource>();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
