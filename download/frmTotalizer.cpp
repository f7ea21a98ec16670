#include "download/frmTotalizer.h"

#include "platform/files/ProgramFolder.h"
#include "platform/ui/Ui.h"
#include "platform/vb/Runtime.h"
#include "shell/SharedProcedures.h"

#include <QAbstractTableModel>
#include <QDateTime>
#include <QHBoxLayout>
#include <QHash>
#include <QHeaderView>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

// A read-only table model over a recordset that fetches its rows a page at a
// time, so a long history opens as fast as a short one.
class RecordsetModel : public QAbstractTableModel
{
public:
    using QAbstractTableModel::QAbstractTableModel;

    void setRecordset(db::Recordset *rs)
    {
        beginResetModel();
        m_rs = rs;
        m_pages.clear();
        m_rows = 0;
        m_columns.clear();
        if (m_rs && m_rs->isOpen()) {
            m_rows = m_rs->recordCount();
            m_columns = m_rs->fieldNames();
        }
        endResetModel();
    }

    int rowCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : m_rows; }
    int columnCount(const QModelIndex &parent = {}) const override
    {
        return parent.isValid() ? 0 : int(m_columns.size());
    }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (role == Qt::DisplayRole && orientation == Qt::Horizontal && section < m_columns.size())
            return m_columns[section];
        return QAbstractTableModel::headerData(section, orientation, role);
    }

    QVariant data(const QModelIndex &index, int role) const override
    {
        if (!m_rs || !index.isValid() || (role != Qt::DisplayRole && role != Qt::ToolTipRole))
            return {};
        const int page = index.row() / kPageRows;
        auto it = m_pages.find(page);
        if (it == m_pages.end()) {
            std::vector<QVariantList> rows;
            try {
                rows = m_rs->page(page * kPageRows, kPageRows);
            } catch (const db::Error &) {
            }
            it = m_pages.insert(page, rows);
        }
        const int r = index.row() % kPageRows;
        if (r >= int(it->size()) || index.column() >= (*it)[size_t(r)].size())
            return {};
        const QVariant v = (*it)[size_t(r)][index.column()];
        if (v.typeId() == QMetaType::QDateTime)
            return vb::Format(v.toDateTime(), QStringLiteral("General Date"));
        return v;
    }

private:
    static constexpr int kPageRows = 100;
    db::Recordset *m_rs = nullptr;
    int m_rows = 0;
    QStringList m_columns;
    mutable QHash<int, std::vector<QVariantList>> m_pages;
};

frmTotalizer::frmTotalizer(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("frmTotalizer"));
    setWindowTitle(QStringLiteral("Totalizer"));
    setModal(true);
    setSizeGripEnabled(true);

    TotalizerArray = new QTableView(this);
    TotalizerArray->setObjectName(QStringLiteral("TotalizerArray"));
    TotalizerArray->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_model = new RecordsetModel(this);
    TotalizerArray->setModel(m_model);
    cmdOK = new QPushButton(QStringLiteral("OK"), this);
    cmdOK->setObjectName(QStringLiteral("cmdOK"));
    connect(cmdOK, &QPushButton::clicked, this, [this] { cmdOK_Click(); });

    // The grid follows the window's size.
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(TotalizerArray, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cmdOK);
    buttons->addStretch();
    layout->addLayout(buttons);
    resize(ui::twipsToPixels(9600), ui::twipsToPixels(5400));

    Form_Load();
}

frmTotalizer::~frmTotalizer()
{
    m_model->setRecordset(nullptr);
}

void frmTotalizer::ShowModal(QWidget *owner)
{
    frmTotalizer form(owner);
    form.exec();
}

void frmTotalizer::Form_Load()
{
    // The rows are read when the window is activated.
}

void frmTotalizer::Form_Activate()
{
    m_model->setRecordset(nullptr);
    m_data1 = db::Recordset();
    m_db = db::Database();
    try {
        m_db = db::Database::open(files::programPath(QStringLiteral("trans.mdb")), db::Database::OpenMode::ReadOnly);
        m_data1 = m_db.openQuery(QStringLiteral("SELECT * FROM %1 ORDER BY %2 DESC")
                                     .arg(db::quoteIdentifier(QStringLiteral("Totalizer")),
                                          db::quoteIdentifier(QStringLiteral("DateTime"))));
    } catch (const db::Error &e) {
        // An empty grid; the operator learns why.
        ui::msgBox(e.description() + vb::Str(e.number()), ui::Buttons::OK, ui::Icon::Exclamation, ui::NoTitle);
    }
    m_model->setRecordset(&m_data1);
    // Opened from the main window, which owns it.
    CenterOverForm(parentWidget(), this);
}

void frmTotalizer::showEvent(QShowEvent *e)
{
    QDialog::showEvent(e);
    Form_Activate();
}

void frmTotalizer::cmdOK_Click()
{
    close();
}
