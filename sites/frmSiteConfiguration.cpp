#include "sites/frmSiteConfiguration.h"

#include "platform/files/Files.h"
#include "platform/files/ProgramFolder.h"
#include "platform/serial/PortMap.h"
#include "platform/ui/MaskedEdit.h"
#include "platform/ui/Ui.h"
#include "platform/vb/Runtime.h"
#include "state/SharedProcedures.h"
#include "state/SharedState.h"
#include "state/SiteFiles.h"
#include "state/SitesTable.h"
#include "sites/frmNewSite.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QDir>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace {

const QString kDirect = QStringLiteral("Direct");
const QString kModem = QStringLiteral("Modem");
const QString kNotConnected = QStringLiteral("Not Connected");

// Each entry keeps its row's Site Number as stored (the entry's text cannot tell
// " 7" from "7", and both may be stored) and the row itself.
constexpr int kStoredNumber = Qt::UserRole;
constexpr int kStoredRow = Qt::UserRole + 1;

void showDbError(const db::Error &e)
{
    ui::msgBox(DbErrorText(e), ui::Buttons::OK, ui::Icon::Critical);
}

} // namespace

frmSiteConfiguration::frmSiteConfiguration(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("frmSiteConfiguration"));
    setWindowTitle(QStringLiteral("Site Configuration"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint);
    setModal(true);

    menuBar = new QMenuBar(this);
    mnuFile = menuBar->addMenu(QStringLiteral("File"));
    mnuInsertProfile = mnuFile->addAction(QStringLiteral("Add New &Profile"));
    mnuInsertSite = mnuFile->addAction(QStringLiteral("Add New &Site"));
    mnuDeleteSite = mnuFile->addAction(QStringLiteral("&Delete Selected Site"));

    auto *fraSite = new QGroupBox(QStringLiteral("Site (#,Description)"), this);
    List1 = new QListWidget(fraSite);
    List1->setSelectionMode(QAbstractItemView::SingleSelection);
    (new QVBoxLayout(fraSite))->addWidget(List1);

    auto *fraProfile = new QGroupBox(QStringLiteral("Profile"), this);
    cmbProfile = new QComboBox(fraProfile);
    cmbProfile->setEditable(true);
    cmbProfile->setInsertPolicy(QComboBox::NoInsert);
    (new QVBoxLayout(fraProfile))->addWidget(cmbProfile);

    auto *fraConnection = new QGroupBox(QStringLiteral("Connection Type"), this);
    cmbConnectionType = new QComboBox(fraConnection);
    cmbConnectionType->addItems({kDirect, kModem, kNotConnected});
    cmbConnectionType->setCurrentIndex(-1);
    (new QVBoxLayout(fraConnection))->addWidget(cmbConnectionType);

    auto *fraSerial = new QGroupBox(QStringLiteral("Serial Port"), this);
    auto *serialLayout = new QGridLayout(fraSerial);
    auto *portGroup = new QButtonGroup(this);
    for (int i = 1; i <= 4; ++i) {
        radSerial[i] = new QRadioButton(QStringLiteral("Comm %1").arg(i), fraSerial);
        portGroup->addButton(radSerial[i], i);
        serialLayout->addWidget(radSerial[i], (i - 1) / 2, (i - 1) % 2);
        connect(radSerial[i], &QRadioButton::clicked, this, [this, i] { radSerial_Click(i); });
    }
    lblPorts = new QLabel(fraSerial);
    lblPorts->setObjectName(QStringLiteral("lblPorts"));
    lblPorts->setTextFormat(Qt::PlainText);
    serialLayout->addWidget(lblPorts, 2, 0, 1, 2);

    fraModem = new QGroupBox(QStringLiteral("Modem Options"), this);
    Label1 = new QLabel(QStringLiteral("Modem Init. String"), fraModem);
    mebInitString = new ui::MaskedEdit(fraModem);
    mebInitString->setObjectName(QStringLiteral("mebInitString"));
    mebInitString->setMaxLength(64);
    Label2 = new QLabel(QStringLiteral("Phone Number"), fraModem);
    mebPhoneNumber = new ui::MaskedEdit(fraModem);
    mebPhoneNumber->setObjectName(QStringLiteral("mebPhoneNumber"));
    mebPhoneNumber->setMaxLength(64);
    auto *modemLayout = new QGridLayout(fraModem);
    modemLayout->addWidget(Label1, 0, 0);
    modemLayout->addWidget(mebInitString, 0, 1);
    modemLayout->addWidget(Label2, 1, 0);
    modemLayout->addWidget(mebPhoneNumber, 1, 1);

    cmdSave = new QPushButton(QStringLiteral("Save Changes"), this);
    cmdSave->setAutoDefault(false);
    cmdOK = new QPushButton(QStringLiteral("Finished"), this);
    cmdOK->setDefault(true);

    auto *right = new QVBoxLayout;
    right->addWidget(fraProfile);
    right->addWidget(fraConnection);
    right->addWidget(fraSerial);
    auto *top = new QHBoxLayout;
    top->addWidget(fraSite, 1);
    top->addLayout(right, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cmdSave);
    buttons->addWidget(cmdOK);
    auto *layout = new QVBoxLayout(this);
    layout->setMenuBar(menuBar);
    layout->addLayout(top);
    layout->addWidget(fraModem);
    layout->addLayout(buttons);
    // A fixed window at the size its content needs.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    connect(List1, &QListWidget::itemSelectionChanged, this, [this] { List1_Click(); });
    connect(cmbConnectionType, &QComboBox::activated, this, [this] { cmbConnectionType_Click(); });
    connect(cmbProfile, &QComboBox::activated, this, [this] { cmbProfile_Click(); });
    connect(cmdSave, &QPushButton::clicked, this, &frmSiteConfiguration::cmdSave_Click);
    connect(cmdOK, &QPushButton::clicked, this, &frmSiteConfiguration::cmdOK_Click);
    connect(mnuInsertProfile, &QAction::triggered, this, &frmSiteConfiguration::mnuInsertProfile_Click);
    connect(mnuInsertSite, &QAction::triggered, this, &frmSiteConfiguration::mnuInsertSite_Click);
    connect(mnuDeleteSite, &QAction::triggered, this, &frmSiteConfiguration::mnuDeleteSite_Click);

    Form_Load();
}

frmSiteConfiguration::~frmSiteConfiguration() = default;

bool frmSiteConfiguration::event(QEvent *e)
{
    if (e->type() == QEvent::WindowActivate)
        Form_Activate();
    return QDialog::event(e);
}

void frmSiteConfiguration::keyPressEvent(QKeyEvent *e)
{
    // Esc presses "Save Changes" (the window's cancel button); it does not close.
    if (e->key() == Qt::Key_Escape && e->modifiers() == Qt::NoModifier) {
        cmdSave->click();
        e->accept();
        return;
    }
    QDialog::keyPressEvent(e);
}

// ------------------------------------------------------------------ loading

void frmSiteConfiguration::Form_Load()
{
    PortTest();
    ui::setBusyCursor(true);
    LoadSiteList();
    ShowSite();
    ui::setBusyCursor(false);
    try {
        db::Database siteconfig = OpenSiteConfig();
        UpdateListEmpty = siteconfig.openTable(QStringLiteral("Update")).recordCount() == 0;
    } catch (const db::Error &) {
        // LoadSiteList has reported a database that cannot be read.
        UpdateListEmpty = true;
    }
}

void frmSiteConfiguration::Form_Activate()
{
    ShowingSite = false;
    CenterOnScreen(this);
}

QStringList frmSiteConfiguration::profileFiles() const
{
    // Name filters match without regard to case, as the file list of the program folder does.
    return QDir(files::programFolder())
        .entryList({QStringLiteral("Profile*.mdb")}, QDir::Files, QDir::Name | QDir::IgnoreCase);
}

void frmSiteConfiguration::LoadSiteList()
{
    {
        // Refilling the list is no click on it.
        const QSignalBlocker quiet(List1);
        List1->clear();
        try {
            db::Database siteconfig = OpenSiteConfig();
            for (const SiteRow &row : ReadSites(siteconfig)) {
                auto *entry = new QListWidgetItem(row.number + QStringLiteral(", ") + row.description);
                entry->setData(kStoredNumber, row.number);
                entry->setData(kStoredRow, row.row);
                List1->addItem(entry);
            }
            // After a delete or an add (here or by another program) the
            // current site may stand for a row that is gone.
            ForgetCurrentSiteIfGone(siteconfig);
        } catch (const db::Error &e) {
            showDbError(e);
        }
    }
    cmbProfile->clear();
    for (const QString &name : profileFiles())
        if (vb::UCase(name) != vb::UCase(QStringLiteral("profile-proto.mdb")))
            cmbProfile->addItem(name);
    cmbProfile->setEditText(QString());
}

bool frmSiteConfiguration::showingCurrentSite() const
{
    return !CurrentSite.isEmpty() && CurrentSite != kNotSelected && !m_shownNumber.isNull()
        && vb::Trim(m_shownNumber) == SiteNumber;
}

void frmSiteConfiguration::selectConnectionType(const QString &text)
{
    const int index = cmbConnectionType->findText(text, Qt::MatchFixedString);
    if (index < 0)
        return;
    cmbConnectionType->setCurrentIndex(index);
    cmbConnectionType_Click();
}

void frmSiteConfiguration::ShowSite()
{
    ShowingSite = true;
    const auto done = qScopeGuard([this] { ShowingSite = false; });
    if (showSelectedSite())
        return;
    // Another program deleted the site since the list was read: nothing of
    // another site is shown as its, and whatever was typed for it had nowhere
    // to go. The operator is told, and the list is read again as stored.
    const QString entry = List1->selectedItems().first()->text();
    ui::msgBox(QStringLiteral("Site ") + vb::Trim(entry.section(QStringLiteral(", "), 1))
                   + QStringLiteral(" Is No Longer Configured"),
               ui::Buttons::OK, ui::Icon::Critical, QStringLiteral("Site Configuration"));
    LoadSiteList();
    showSelectedSite();
}

bool frmSiteConfiguration::showSelectedSite()
{
    m_shownNumber = QString();  // until a row is shown
    m_shownListRow = -1;
    m_stored.reset();

    if (List1->count() == 0)
        return true;
    if (List1->selectedItems().isEmpty())
        List1->setCurrentRow(0);
    const QString number = selectedSiteNumber();
    if (number.isNull())
        return true;

    std::optional<SiteRow> row;
    try {
        db::Database siteconfig = OpenSiteConfig();
        row = FindSiteByNumber(siteconfig, number);
    } catch (const db::Error &e) {
        showDbError(e);
        return true;
    }
    if (!row)
        return false;
    m_shownNumber = row->number;
    m_shownListRow = List1->row(List1->selectedItems().first());

    selectConnectionType(row->connectionType);
    cmbProfile->setEditText(row->profile);
    mebInitString->setText(row->initString);
    mebPhoneNumber->setText(row->phoneNumber);

    const bool current = showingCurrentSite();
    QString type = row->connectionType;
    if (type != kDirect && type != kModem) {
        type = kNotConnected;
        selectConnectionType(kNotConnected);
    }
    if (current)
        ConnectionType = type;

    m_port = SitePortNumber(row->commPort);
    if (current) {
        CommPortNumber = m_port;
        SetSharedPortNumber(m_port);
    }
    // The stored port shows even where this user cannot open it (the label
    // beside says why); a site without a line has no port to show.
    if (m_port >= 1 && m_port <= 4 && type != kNotConnected) {
        radSerial[m_port]->setChecked(true);
        if (radSerial[m_port]->isEnabled())
            radSerial_Click(m_port);
    } else if (QAbstractButton *shown = radSerial[1]->group()->checkedButton()) {
        // The site shown before may have left its port chosen.
        radSerial[1]->group()->setExclusive(false);
        shown->setChecked(false);
        radSerial[1]->group()->setExclusive(true);
    }
    m_stored = shownSettings();
    return true;
}

frmSiteConfiguration::Settings frmSiteConfiguration::shownSettings() const
{
    return {cmbConnectionType->currentText(), cmbProfile->currentText(), mebInitString->text(),
            mebPhoneNumber->text(), m_port};
}

bool frmSiteConfiguration::hasUnsavedChanges() const
{
    return m_stored && shownSettings() != *m_stored;
}

QString frmSiteConfiguration::selectedSiteNumber() const
{
    const QList<QListWidgetItem *> selected = List1->selectedItems();
    if (selected.isEmpty())
        return QString();
    return selected.first()->data(kStoredNumber).toString();
}

db::Bookmark frmSiteConfiguration::selectedSiteRow() const
{
    const QList<QListWidgetItem *> selected = List1->selectedItems();
    return selected.isEmpty() ? 0 : selected.first()->data(kStoredRow).toLongLong();
}

// ------------------------------------------------------------------ handlers

void frmSiteConfiguration::List1_Click()
{
    if (ShowingSite)
        return;
    const int clicked = List1->currentRow();
    if (hasUnsavedChanges() && m_shownListRow >= 0 && m_shownListRow < List1->count() && clicked != m_shownListRow) {
        const QVariant clickedRow = List1->item(clicked)->data(kStoredRow);
        // The row with the changes stays selected while they are asked about.
        {
            const QSignalBlocker quiet(List1);
            List1->setCurrentRow(m_shownListRow);
        }
        if (!settleUnsavedChanges())
            return;
        // The save may have found its site gone and read the list again:
        // the entry clicked is found by its row.
        const QSignalBlocker quiet(List1);
        for (int i = 0; i < List1->count(); ++i)
            if (List1->item(i)->data(kStoredRow) == clickedRow)
                List1->setCurrentRow(i);
    }
    ShowSite();
}

void frmSiteConfiguration::cmbConnectionType_Click()
{
    const QString chosen = vb::Trim(cmbConnectionType->currentText());
    const bool current = showingCurrentSite();
    auto enableModem = [this](bool on) {
        fraModem->setEnabled(on);
        Label1->setEnabled(on);
        Label2->setEnabled(on);
        mebInitString->setEnabled(on);
        mebPhoneNumber->setEnabled(on);
    };
    if (chosen == kNotConnected) {
        if (current) {
            ConnectionType = kNotConnected;
            NoConnection = true;
        }
        enableModem(false);
        for (int i = 1; i <= 4; ++i)
            radSerial[i]->setEnabled(false);
    }
    if (chosen == kDirect) {
        if (current) {
            ConnectionType = kDirect;
            NoConnection = false;
        }
        enableModem(false);
        PortTest();
    }
    if (chosen == kModem) {
        if (current) {
            ConnectionType = kModem;
            NoConnection = false;
        }
        enableModem(true);
        PortTest();
    }
}

void frmSiteConfiguration::cmbProfile_Click()
{
    if (!UpdateListEmpty)
        ui::msgBox(QStringLiteral("Update Table Is Not Empty - Please Transmit Updates Before Changing Site Profile"),
                   ui::Buttons::OK, ui::Icon::Critical, QStringLiteral("Site Selection"));
}

void frmSiteConfiguration::radSerial_Click(int index)
{
    m_port = static_cast<int16_t>(index);
    if (showingCurrentSite())
        CommPortNumber = m_port;
}

void frmSiteConfiguration::PortTest()
{
    for (int i = 1; i <= 4; ++i) {
        radSerial[i]->setEnabled(true);
        m_portTrouble[size_t(i)].clear();
    }
    const auto told = qScopeGuard([this] { showPortDevices(); });
    for (int port = 1; port <= 4; ++port) {
        try {
            Comm.setCommPort(port);
            Comm.setPortOpen(true);
            Comm.setPortOpen(false);
        } catch (const serial::CommError &e) {
            radSerial[port]->setEnabled(false);
            QString why = e.deviceReason().isEmpty() ? e.description() : e.deviceReason();
            if (!why.isEmpty())
                why[0] = why[0].toLower();
            if (e.lineError() == serial::LineError::NoPermission)
                why += QStringLiteral("; see the README's serial port step");
            m_portTrouble[size_t(port)] = why;
            if (e.number() >= 8000 && e.number() <= 8020)
                continue;
            return;
        } catch (const vb::Error &e) {
            radSerial[port]->setEnabled(false);
            m_portTrouble[size_t(port)] = e.description();
            if (e.number() == 68)  // device unavailable
                continue;
            return;
        } catch (const std::exception &e) {
            radSerial[port]->setEnabled(false);
            m_portTrouble[size_t(port)] = QString::fromLocal8Bit(e.what());
            return;
        }
    }
}

void frmSiteConfiguration::showPortDevices()
{
    QStringList lines;
    for (int port = 1; port <= 4; ++port) {
        QString line = QStringLiteral("Comm %1: %2").arg(port).arg(serial::portDevice(port));
        if (!m_portTrouble[size_t(port)].isEmpty())
            line += QStringLiteral(": ") + m_portTrouble[size_t(port)];
        lines << line;
    }
    lblPorts->setText(lines.join(QLatin1Char('\n')));
}

void frmSiteConfiguration::cmdSave_Click()
{
    const QString number = selectedSiteNumber();
    if (number.isNull())
        return;
    const QString profile = cmbProfile->currentText();
    if (!IsValidProfileName(profile)) {
        ui::beep();
        ui::msgBox(InvalidProfileMessage(profile), ui::Buttons::OK, ui::Icon::Critical,
                   QStringLiteral("Site Configuration"));
        return;
    }
    bool gone = false;
    try {
        db::Database siteconfig = OpenSiteConfig();
        db::Recordset sites = siteconfig.openTable(kSitesTable);
        gone = !sites.findFirst({{QStringLiteral("Site Number"), db::Op::Equal, number}});
        if (!gone) {
            // The row and the notes of what its unit holds change together.
            // The profile it leaves is read in the move's transaction.
            // Only what the window changed is written: a value another
            // program stored meanwhile in any other field stands.
            const Settings shown = shownSettings();
            const auto put = [&](const QString &field, auto Settings::*value, const QString &text) {
                if (!m_stored || shown.*value != (*m_stored).*value)
                    sites.setValue(field, text);
            };
            StoreSiteRowWithNotes(siteconfig, sites.value(QStringLiteral("Site Number")).toString(), profile, [&] {
                sites.edit();
                put(QStringLiteral("Connection Type"), &Settings::connectionType, shown.connectionType);
                put(QStringLiteral("Profile"), &Settings::profile, profile);
                put(QStringLiteral("Comm Port"), &Settings::port, QString::number(shown.port));
                put(QStringLiteral("Init String"), &Settings::initString, shown.initString);
                put(QStringLiteral("Phone Number"), &Settings::phoneNumber, shown.phoneNumber);
                sites.update();
            });
            // The editors and transfers work on the current site as stored.
            if (showingCurrentSite())
                RefreshCurrentSite(siteconfig);
        }
    } catch (const db::Error &e) {
        showDbError(e);
        return;
    }
    // A site gone stored nothing: showing it tells the operator so.
    ShowSite();
    if (!gone && showingCurrentSite())
        ApplySitePort(CommPortNumber);
}

void frmSiteConfiguration::cmdOK_Click()
{
    accept();
}

bool frmSiteConfiguration::settleUnsavedChanges()
{
    if (!hasUnsavedChanges())
        return true;
    switch (ui::msgBox(QStringLiteral("Save changes?"), ui::Buttons::YesNoCancel, ui::Icon::Question,
                       QStringLiteral("Site Configuration"))) {
    case ui::Answer::Yes:
        cmdSave_Click();
        // A refused save leaves the changes on screen to be mended.
        return !hasUnsavedChanges();
    case ui::Answer::No:
        // The current site's connection follows the window as it is changed:
        // back to the row as stored.
        ShowSite();
        return true;
    default:
        return false;
    }
}

void frmSiteConfiguration::done(int result)
{
    if (!settleUnsavedChanges())
        return;
    QDialog::done(result);
}

void frmSiteConfiguration::mnuInsertProfile_Click()
{
    // The list and the row shown are read afresh below.
    if (!settleUnsavedChanges())
        return;
    for (int n = 0; n <= 9; ++n) {
        const QString name = QStringLiteral("Profile%1.mdb").arg(n);
        if (files::exists(files::programPath(name)))
            continue;
        try {
            files::copyFile(files::shippedPath(QStringLiteral("profile-proto.mdb")), files::programPath(name));
        } catch (const vb::Error &e) {
            ui::msgBox(QStringLiteral("Error creating ") + name + QStringLiteral(" from profile-proto.mdb - ")
                           + e.description() + QLatin1Char(' ') + vb::Str(e.number()),
                       ui::Buttons::OK, ui::Icon::Critical);
            return;
        }
        ui::msgBox(QStringLiteral("Profile") + vb::Str(n) + QStringLiteral(" created."), ui::Buttons::OK,
                   ui::Icon::Information);
        LoadSiteList();
        ShowSite();
        return;
    }
    ui::msgBox(QStringLiteral("You have reached the maximum number of profiles."), ui::Buttons::OK,
               ui::Icon::Information);
}

void frmSiteConfiguration::showNewSite()
{
    frmNewSite dialog(this);
    dialog.exec();
}

void frmSiteConfiguration::mnuInsertSite_Click()
{
    // The list and the row shown are read afresh after the new site, added or not.
    if (!settleUnsavedChanges())
        return;
    showNewSite();
    LoadSiteList();
    ShowSite();
}

void frmSiteConfiguration::mnuDeleteSite_Click()
{
    const QString title = QStringLiteral("Delete Site Configuration");
    auto refuseLastSite = [&title] {
        ui::beep();
        ui::msgBox(QStringLiteral("The Last Site Config Record May Not Be Deleted"), ui::Buttons::OK,
                   ui::Icon::Critical, title);
    };
    try {
        db::Database siteconfig = OpenSiteConfig();
        if (siteconfig.openTable(kSitesTable).recordCount() == 1) {
            refuseLastSite();
            return;
        }
    } catch (const db::Error &e) {
        showDbError(e);
        return;
    }

    const QString number = selectedSiteNumber();
    const db::Bookmark row = selectedSiteRow();

    if (ui::msgBox(QStringLiteral("Are you sure you want to delete this site and all of it's configuration data?"),
                   ui::Buttons::YesNo, ui::Icon::None, QString())
        != ui::Answer::Yes)
        return;
    if (number.isNull())
        return;

    // The row and the facts about it are read in the transaction that deletes
    // it: another program may have changed the table while the question was up.
    bool lastSite = false;
    bool rowGone = false;  // the Sites row's delete is committed
    QString deletedFile;  // the database of the row deleted, when no other row names it
    try {
        // Nothing commits until every file can: the profiles holding notes,
        // then the Sites table, as every program takes them, each held with
        // readers kept out. A file another program reads or writes stops the
        // delete here, after the busy wait, with nothing changed; once all are
        // held, no commit waits on anyone.
        ProfileNotes profiles;
        db::Database siteconfig = OpenSiteConfig();
        siteconfig.beginTransReadersOut();
        try {
            if (siteconfig.openTable(kSitesTable).recordCount() <= 1) {
                lastSite = true;
                siteconfig.rollback();
            } else {
                // Exactly the entry's row: the row it was read from, if it still holds the number.
                const QString sql = QStringLiteral("DELETE FROM ") + db::quoteIdentifier(kSitesTable)
                                    + QStringLiteral(" WHERE rowid = ? AND ")
                                    + db::quoteIdentifier(QStringLiteral("Site Number")) + QStringLiteral(" = ?");
                const int deleted = siteconfig.execute(sql, {row, number});
                // " 7" and "7" both lead to Site7.mdb: it stays while a row still leads to it.
                // A number that names no site database ("7a", from older data) takes
                // no file with its row: whatever its name would make is another's.
                if (deleted > 0 && !FindSiteByNumber(siteconfig, vb::Trim(number))) {
                    if (IsValidSiteNumber(vb::Trim(number)))
                        deletedFile = SiteDbFileName(vb::Trim(number));
                    // Another unit may be given this number: it has had nothing.
                    profiles.forgetSite(number);
                }
                siteconfig.commitTrans();
                rowGone = true;
                // Should this still fail (the disk), the notes left behind go
                // when a site is next added under the number.
                profiles.commit();
            }
        } catch (...) {
            if (siteconfig.transactionDepth() > 0) {
                try {
                    siteconfig.rollback();
                } catch (const db::Error &) {
                }
            }
            throw;
        }
    } catch (const db::Error &e) {
        if (!rowGone) {
            showDbError(e);
            return;
        }
        // The site is gone all the same: the list and its database follow, and
        // the operator learns what was left undone.
        ui::msgBox(QStringLiteral("Site %1 was deleted, but the profile's record of what its ZEK was sent "
                                  "could not be cleared: %2")
                       .arg(vb::Trim(number), DbErrorText(e)),
                   ui::Buttons::OK, ui::Icon::Exclamation, title);
    }
    if (lastSite) {
        refuseLastSite();
        LoadSiteList();
        ShowSite();
        return;
    }
    // The database goes under the Sites table's write lock, and only while no
    // row names the number: another program's add holds that lock from its
    // check to its row, so the file it makes for the number is never taken.
    // A missing, locked or kept file is no reason to keep the site: the row is gone.
    if (!deletedFile.isEmpty()) {
        try {
            db::Database siteconfig = OpenSiteConfig();
            db::inTransaction(siteconfig, [&] {
                if (!FindSiteByNumber(siteconfig, vb::Trim(number)))
                    files::deleteFile(files::programPath(deletedFile));
            });
        } catch (const std::exception &) {
        }
    }
    LoadSiteList();
    ShowSite();
}
