#pragma once
// Shared set-up of the configuration transfer suites: the link suites' unit
// emulator on an in-memory line with a direct site on port 1, the unit's
// configuration store on that emulator, Site1.mdb and Profile0.mdb made from
// the shipped layouts, and the record hooks the editor would install, over
// one table recordset per data control.

#include "tests/link/LinkFixture.h"

#include "config/transfer/ConfigRecordHooks.h"
#include "platform/db/Database.h"
#include "platform/db/Recordset.h"
#include "tests/support/ConfigStore.h"

#include <QVariantMap>
#include <map>

class TransferTest : public LinkTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // The recordset standing for the table's data control.
    db::Recordset &table(ConfigTable t) { return m_tables.at(t); }
    // Adds a row (fields not named hold Null) and makes it the current one.
    void addRecord(ConfigTable t, const QVariantMap &values);
    // Changes fields of the current row, as a save of the editor would.
    void changeRecord(ConfigTable t, const QVariantMap &values);
    // A field of the current row, read from the file again.
    QVariant stored(ConfigTable t, const QString &field);
    // The store's table for one of ours.
    static unitemu::ConfigStore::Table storeTable(ConfigTable t)
    {
        return unitemu::ConfigStore::Table(int(t));
    }

    // The site or profile file of a table.
    db::Database &fileOf(ConfigTable t);

    unitemu::ConfigStore store{site.unit()};
    // "<Update word> <key>: <flag>, <flag>" for every clear of the hooks, in order.
    QStringList flagStores;
    // The current record the hooks give: false makes every table have none.
    bool haveRecords = true;

private:
    db::Database m_site;
    db::Database m_profile;
    std::map<ConfigTable, db::Recordset> m_tables;
};
