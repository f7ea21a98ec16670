#pragma once
// Shared set-up of the download suites: the program folder in a temporary
// directory with Trans.mdb, Site1.mdb and Profile0.mdb made from the template
// layouts, a direct site on port 1, a unit emulator on the in-memory line and
// the virtual clock, and scripted message boxes.

#include "download/TransactionRecord.h"
#include "link/LinkControl.h"
#include "link/LinkHooks.h"
#include "link/LinkPort.h"
#include "link/MessageTypes.h"
#include "platform/db/Database.h"
#include "platform/files/Files.h"
#include "platform/files/ProgramFolder.h"
#include "platform/ui/FakeServices.h"
#include "state/Objects.h"
#include "state/SharedState.h"
#include "state/frmProgress.h"
#include "templates/TemplateWriter.h"
#include "templates/Templates.h"
#include "tests/support/MemoryUnit.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

inline QApplication &downloadTestApp()
{
    static int argc = 1;
    static char name[] = "test_download";
    static char *argv[] = {name, nullptr};
    static QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    return app;
}

// The 23 fields of a test transaction; number is the Transaction Number.
inline QStringList transactionFields(int number)
{
    return {
        QStringLiteral("%1").arg(number, 4, 10, QLatin1Char('0')),  // Transaction Number
        QStringLiteral("001"), QStringLiteral("002"),                // Site, Unit
        QStringLiteral("03/15/2024"), QStringLiteral("07:05"),       // Date, Time
        QStringLiteral("12345"), QStringLiteral("54321"),            // Card/Key 1 and 2
        QStringLiteral("0000000100"), QStringLiteral("010"),         // Vehicle, Vehicle Department
        QStringLiteral("003"), QStringLiteral("0000000012"),         // Vehicle Class, Driver
        QStringLiteral("020"), QStringLiteral("0000123456"),         // Driver Department, Odometer
        QStringLiteral("0000000000"), QStringLiteral("001"),         // Miscellaneous, Fueltype
        QStringLiteral("004"), QStringLiteral("000012.5"),           // Fueling Position, Quantity
        QStringLiteral("0000037.49"), QStringLiteral("02.999"),      // Sale, Price per unit
        QStringLiteral("1"), QStringLiteral("015.2"),                // Tax, Miles Per Gallon
        QStringLiteral("000.3"), QStringLiteral("007"),              // Cost Per Mile, Termination Code
    };
}

inline QString transactionRecord(int number)
{
    return transactionFields(number).join(QLatin1Char(' '));
}

class DownloadTest : public testing::Test {
protected:
    void SetUp() override
    {
        downloadTestApp();
        ResetSharedState();
        ResetLinkHooks();
        ASSERT_TRUE(dir.isValid());
        files::setProgramFolder(dir.path());
        makeDatabase(templates::kTransProto, QStringLiteral("Trans.mdb"));
        makeDatabase(templates::kSiteProto, QStringLiteral("Site1.mdb"));
        makeDatabase(templates::kProfileProto, QStringLiteral("Profile0.mdb"));
        // The current site below is the one Sites row of the folder.
        makeDatabase(templates::kSiteConfigProto, QStringLiteral("siteconfig.mdb"));
        db::Database::open(path(QStringLiteral("siteconfig.mdb")))
            .execute(QStringLiteral("UPDATE Sites SET \"Site Description\" = 'North Depot'"));
        SetCurrentSite({QStringLiteral("North Depot"), QStringLiteral("1"), QStringLiteral("Profile0.mdb"),
                        QStringLiteral("Direct"), 1},
                       true);
        AckTimeout = 2;
        MSComm1().setCommPort(1);
        ini::IniControl &ini = Objects::instance().Init1;
        ini.setFile(path(QStringLiteral("ZEK.ini")));
        ini.setSection(QStringLiteral("Configuration"));
        ini.setKey(QStringLiteral("CommPort"));
        ini.setValue(QStringLiteral("1"));
    }

    void TearDown() override
    {
        CloseLink();
        frmProgress::Unload();
        ResetLinkHooks();
        ResetSharedState();
        files::resetProgramFolder();
    }

    QString path(const QString &name) const { return dir.filePath(name); }

    // Descriptions for the keys of transactionFields(): driver 0000000012,
    // vehicle 0000000100, departments 010 and 020, class 003, fuel type 001.
    void addDescriptions()
    {
        const QString profile = QStringLiteral("Profile0.mdb");
        execute(profile, QStringLiteral("INSERT INTO \"Driver\" (\"Driver Number\", \"Driver Description\") VALUES (?, ?)"),
                {QStringLiteral("0000000012"), QStringLiteral("  Pat Driver  ")});
        execute(profile, QStringLiteral("INSERT INTO \"Vehicle\" (\"Vehicle Number\", \"Vehicle Description\") VALUES (?, ?)"),
                {QStringLiteral("0000000100"), QStringLiteral("Tanker 7")});
        execute(profile, QStringLiteral("INSERT INTO \"Department\" (\"Department\", \"Department Description\") VALUES (?, ?)"),
                {QStringLiteral("010"), QStringLiteral("Workshop")});
        execute(profile, QStringLiteral("INSERT INTO \"Department\" (\"Department\", \"Department Description\") VALUES (?, ?)"),
                {QStringLiteral("020"), QStringLiteral("Yard")});
        execute(profile, QStringLiteral("INSERT INTO \"Vehicle Class\" (\"Vehicle Class\", \"Class Description\") VALUES (?, ?)"),
                {QStringLiteral("003"), QStringLiteral("Heavy")});
        execute(QStringLiteral("Site1.mdb"), QStringLiteral("UPDATE \"Fueltype\" SET \"Fueltype Description\" = ? WHERE \"Fueltype\" = ?"),
                {QStringLiteral("Diesel"), QStringLiteral("001")});
    }

    // The row transactionFields(number) gives with the descriptions above.
    static QVariantList expectedRow(int number)
    {
        QVariantList row;
        for (const QString &f : transactionFields(number))
            row << f;
        row << 20240315 << 705 << QStringLiteral("Tanker 7") << QStringLiteral("Workshop") << QStringLiteral("Heavy")
            << QStringLiteral("Pat Driver") << QStringLiteral("Yard") << QStringLiteral("Diesel");
        return row;
    }

    void makeDatabase(const QString &templateName, const QString &name)
    {
        const templates::TemplateFile *file = templates::templateFile(templateName);
        ASSERT_NE(file, nullptr);
        QString error;
        ASSERT_TRUE(templates::writeTemplateDatabase(*file, dir.path(), &error)) << error.toStdString();
        files::renameFile(path(file->fileName), path(name));
    }

    // Runs one statement of our own against a file of the folder.
    void execute(const QString &file, const QString &sql, const QVariantList &params = {})
    {
        db::Database d = db::Database::open(path(file));
        d.execute(sql, params);
    }

    // Every row of a table in stored order.
    std::vector<QVariantList> rows(const QString &file, const QString &table)
    {
        db::Database d = db::Database::open(path(file), db::Database::OpenMode::ReadOnly);
        db::Recordset rs = d.openTable(table);
        return rs.page(0, rs.recordCount());
    }
    std::vector<QVariantList> transactions() { return rows(QStringLiteral("Trans.mdb"), QStringLiteral("Transactions")); }

    // The lines of a text file of the folder (CR LF ends each).
    QStringList linesOf(const QString &name) const
    {
        QFile f(path(name));
        if (!f.open(QIODevice::ReadOnly))
            return {};
        QString text = QString::fromLatin1(f.readAll());
        if (text.isEmpty())
            return {};
        EXPECT_TRUE(text.endsWith(QLatin1String("\r\n"))) << name.toStdString();
        text.chop(2);
        return text.split(QStringLiteral("\r\n"));
    }
    // jobs.log lines without their date and time.
    QStringList jobLog() const
    {
        QStringList out;
        for (const QString &line : linesOf(QStringLiteral("jobs.log")))
            out.append(line.mid(line.indexOf(QLatin1String("  ")) + 2));
        return out;
    }

    QTemporaryDir dir;
    unitemu::MemoryUnit site;
    ui::ScopedFakeServices boxes;
};
