#include "uHistoryForm.h"

#include <QAbstractTableModel>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QVBoxLayout>

namespace {

const auto STitle = QStringLiteral("History");
const auto STitleOf = QStringLiteral("History of %1");
const auto SSearch = QStringLiteral("&Search:");
const auto SClose = QStringLiteral("Close");
const auto SOneEntry = QStringLiteral("1 entry");
const auto SEntries = QStringLiteral("%1 entries");
const auto SNoAudit = QStringLiteral("No audit table is configured: nothing is recorded.");
const QStringList SColumns{QStringLiteral("Time (UTC)"), QStringLiteral("Who"),     QStringLiteral("Where"),
                           QStringLiteral("Action"),     QStringLiteral("Subject"), QStringLiteral("Object"),
                           QStringLiteral("Details")};

QString Cell(const TzorAuditRecord& R, int Column) {
    switch (Column) {
    case 0:
        return R.When.left(19).replace(QLatin1Char('T'), QLatin1Char(' '));
    case 1:
        return R.Who;
    case 2:
        return R.Where;
    case 3:
        return R.Action;
    case 4:
        return R.Subject;
    case 5:
        return R.Object;
    default:
        return R.Details;
    }
}

} // namespace

// The rows of the audit table as the view asks for them.
class THistoryModel : public QAbstractTableModel {
public:
    explicit THistoryModel(QObject* Parent)
        : QAbstractTableModel(Parent) {}

    void SetRows(QList<TzorAuditRecord> Rows) {
        beginResetModel();
        FRows = std::move(Rows);
        endResetModel();
    }
    const QList<TzorAuditRecord>& Rows() const { return FRows; }

    int rowCount(const QModelIndex& Parent = {}) const override {
        return Parent.isValid() ? 0 : int(FRows.size());
    }
    int columnCount(const QModelIndex& Parent = {}) const override {
        return Parent.isValid() ? 0 : int(SColumns.size());
    }
    QVariant data(const QModelIndex& Index, int Role) const override {
        if (Role != Qt::DisplayRole || !Index.isValid()) return {};
        return Cell(FRows[Index.row()], Index.column());
    }
    QVariant headerData(int Section, Qt::Orientation Orientation, int Role) const override {
        if (Role != Qt::DisplayRole || Orientation != Qt::Horizontal) return {};
        return SColumns.value(Section);
    }

private:
    QList<TzorAuditRecord> FRows;
};

TfrmHistory::TfrmHistory(TzorSecurityManager* Manager, const QString& Subject, QWidget* Parent)
    : TForm(Parent)
    , lblSearch(Named(new QLabel(SSearch, this), "lblSearch"))
    , edSearch(Named(new QLineEdit(this), "edSearch"))
    , lblCount(Named(new QLabel(this), "lblCount"))
    , tvHistory(Named(new QTableView(this), "tvHistory"))
    , btnClose(Named(new TButton(SClose, this), "btnClose"))
    , FManager(Manager)
    , FModel(new THistoryModel(this)) {
    setObjectName(QStringLiteral("frmHistory"));
    setWindowTitle(Subject.isEmpty() ? STitle : STitleOf.arg(Subject));
    lblSearch->setBuddy(edSearch);
    tvHistory->setModel(FModel);
    tvHistory->setSelectionBehavior(QAbstractItemView::SelectRows);
    tvHistory->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tvHistory->verticalHeader()->hide();
    tvHistory->horizontalHeader()->setStretchLastSection(true);
    btnClose->SetModalResult(mrCancel);
    btnClose->SetCancel(true);
    connect(edSearch, &QLineEdit::textChanged, this, [this] { Fill(); });

    auto* Top = new QHBoxLayout;
    Top->addWidget(lblSearch);
    Top->addWidget(edSearch, 1);
    Top->addWidget(lblCount);
    auto* Bottom = new QHBoxLayout;
    Bottom->addStretch(1);
    Bottom->addWidget(btnClose);
    auto* Layout = new QVBoxLayout(this);
    Layout->addLayout(Top);
    Layout->addWidget(tvHistory, 1);
    Layout->addLayout(Bottom);
    resize(860, 420);

    if (FManager && !Subject.isEmpty()) FSubjects = FManager->AuditBindary()->FormerNames(Subject);
    Fill();
}

TfrmHistory::~TfrmHistory() = default;

void TfrmHistory::Fill() {
    TzorAuditBindary* Audit = FManager ? FManager->AuditBindary() : nullptr;
    if (!Audit || !Audit->Configured()) {
        FModel->SetRows({});
        lblCount->setText(SNoAudit);
        return;
    }
    TzorAuditQuery Query;
    Query.Subjects = FSubjects;
    Query.Text = edSearch->text().trimmed();
    FModel->SetRows(Audit->Read(Query));
    const qsizetype N = FModel->Rows().size();
    lblCount->setText(N == 1 ? SOneEntry : SEntries.arg(N));
}

QStringList TfrmHistory::RowTexts() const {
    QStringList Texts;
    for (const TzorAuditRecord& R : FModel->Rows()) {
        QStringList Cells;
        for (int C = 0; C < SColumns.size(); ++C)
            Cells.append(Cell(R, C));
        Texts.append(Cells.join(QStringLiteral(" | ")));
    }
    return Texts;
}
