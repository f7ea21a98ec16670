/*
 * Gives each export test a program folder of its own. SetUp points the program folder and the UI
 * services at the temporary directory and a fake, copies the transaction template to Trans.mdb and
 * writes export.ini from the template entries; TearDown puts the folder, services, hooks and
 * JobMode back. The ini member is the test's copy of export.ini: set() changes one entry and
 * rewrites the whole file from it. addRow and addRows insert rows over a default row inside one
 * database transaction, while request, read and jobLog build a test's request and read back what
 * the writers left.
 */
#pragma once
// Shared set-up of the export suites: a program folder in a temporary
// directory with an empty Trans.mdb made from the template layout and the
// shipped export.ini, rows added field by field, and scripted boxes.

#include "export/ExportSettings.h"
#include "export/ExportWriter.h"
#include "platform/db/Database.h"
#include "platform/files/Files.h"
#include "platform/files/ProgramFolder.h"
#include "platform/ui/FakeServices.h"
#include "state/SharedState.h"
#include "templates/ExportDefaults.h"
#include "templates/Templates.h"
#include "tests/support/TemplateFolder.h"

#include <QFile>
#include <QMap>
#include <QTemporaryDir>

#include <algorithm>
#include <numeric>

#include <gtest/gtest.h>

class ExportTest : public testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure here ends SetUp, and gtest then skips the test body, so no test runs
        // with the program folder unset.
        ASSERT_TRUE(dir.isValid());
        files::setProgramFolder(dir.path());
        // The old services are kept so TearDown can hand them back; until then every box goes to
        // the fake.
        previousServices = ui::setServices(&fake);
        testsupport::copyTemplate(templates::kTransProto, path(QStringLiteral("Trans.mdb")));
        // Seeded in the template's order, so a later set() of a known key replaces its value in
        // place instead of appending it.
        for (const templates::IniEntry &e : templates::exportProtoEntries())
            ini.push_back({e.key, e.value});
        writeIni();
        settings.pointAtProgramFolder();
        // JobMode is shared state, so it is reset here and in TearDown so that one test's value
        // never reaches the next.
        JobMode = false;
    }

    void TearDown() override
    {
        ui::hooks() = {};
        ui::setServices(previousServices);
        files::resetProgramFolder();
        JobMode = false;
    }

    QString path(const QString &name) const { return dir.filePath(name); }

    static QStringList headings() { return templates::exportColumnHeadings(); }

    // Transactions with every field filled; each map replaces some fields.
    void addRows(const std::vector<QMap<QString, QString>> &rows)
    {
        // All rows go in under one database transaction and are committed together at the end.
        db::Database trans = db::Database::open(path(QStringLiteral("Trans.mdb")));
        trans.beginTrans();
        for (const auto &fields : rows)
            insert(trans, fields);
        trans.commitTrans();
    }
    // `count` such transactions, numbered 0000, 0001, ... when there are several.
    void addRow(const QMap<QString, QString> &fields = {}, int count = 1)
    {
        db::Database trans = db::Database::open(path(QStringLiteral("Trans.mdb")));
        trans.beginTrans();
        for (int i = 0; i < count; ++i) {
            QMap<QString, QString> f = fields;
            // Only several rows get numbers, and these replace any Transaction Number in fields.
            // For example, count 3 gives 0000, 0001 and 0002, while a single row keeps the given
            // number or the default 0001.
            if (count > 1)
                f[QStringLiteral("Transaction Number")] = QStringLiteral("%1").arg(i, 4, 10, QLatin1Char('0'));
            insert(trans, f);
        }
        trans.commitTrans();
    }
    static void insert(db::Database &trans, const QMap<QString, QString> &fields)
    {
        // Numeric Date and Numeric Time match the default Date and Time, so a test that replaces
        // Date must also replace Numeric Date if it needs the two to agree.
        QMap<QString, QVariant> row = {
            {QStringLiteral("Transaction Number"), QStringLiteral("0001")},
            {QStringLiteral("Site Number"), QStringLiteral("001")},
            {QStringLiteral("Unit Number"), QStringLiteral("002")},
            {QStringLiteral("Date"), QStringLiteral("04/01/1998")},
            {QStringLiteral("Time"), QStringLiteral("07:05")},
            {QStringLiteral("Quantity"), QStringLiteral("5.0")},
            {QStringLiteral("Sale"), QStringLiteral("123.45")},
            {QStringLiteral("Numeric Date"), 19980401},
            {QStringLiteral("Numeric Time"), 705},
            {QStringLiteral("Vehicle Description"), QStringLiteral("Main Street Depot")},
        };
        for (auto it = fields.begin(); it != fields.end(); ++it)
            row[it.key()] = it.value();
        QStringList names, marks;
        QVariantList values;
        // Names, marks and values are built in the same loop over the map, so the nth name always
        // pairs with the nth value.
        for (auto it = row.begin(); it != row.end(); ++it) {
            names << db::quoteIdentifier(it.key());
            marks << QStringLiteral("?");
            values << it.value();
        }
        // Only quoted column names go into the statement text; every value is bound to a
        // parameter.
        trans.execute(QStringLiteral("INSERT INTO \"Transactions\" (%1) VALUES (%2)")
                          .arg(names.join(QStringLiteral(", ")), marks.join(QStringLiteral(", "))),
                      values);
    }

    void set(const QString &key, const QString &value)
    {
        // The key must match exactly, including case; a new key is appended at the end of the
        // file.
        auto it = std::find_if(ini.begin(), ini.end(), [&](const auto &e) { return e.first == key; });
        if (it == ini.end())
            ini.push_back({key, value});
        else
            it->second = value;
        writeIni();
    }
    void writeIni()
    {
        // The file has one [ZEK] section with CRLF line ends, and keys and values are written as
        // Latin-1.
        QByteArray text = "[ZEK]\r\n";
        for (const auto &[key, value] : ini)
            text += key.toLatin1() + '=' + value.toLatin1() + "\r\n";
        QFile f(path(QStringLiteral("export.ini")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }
    // Only these columns are exported.
    void exportOnly(const QStringList &columns)
    {
        // Every heading gets an entry, so a column missing from the list is written as False
        // rather than left out.
        for (const QString &h : headings())
            set(QStringLiteral("Export ") + h, columns.contains(h) ? QStringLiteral("True") : QStringLiteral("False"));
    }

    ExportRequest request(const QString &file = QStringLiteral("out.dat")) const
    {
        ExportRequest r;
        r.transPath = path(QStringLiteral("Trans.mdb"));
        r.file = path(file);
        r.gridHeadings = headings();
        return r;
    }

    // Every row of a fresh table of `rows` rows selected, in stored order (the
    // rows take the rowids 1, 2, ... as they are added).
    static std::vector<qint64> all(int rows)
    {
        // std::max turns a negative count into an empty selection; for example, all(3) gives {1,
        // 2, 3}.
        std::vector<qint64> ids(size_t(std::max(rows, 0)));
        std::iota(ids.begin(), ids.end(), qint64(1));
        return ids;
    }

    QByteArray read(const QString &file = QStringLiteral("out.dat")) const
    {
        QFile f(path(file));
        // The marker makes a missing file compare unequal to any expected content, including empty
        // content.
        if (!f.open(QIODevice::ReadOnly))
            return "<missing>";
        return f.readAll();
    }

    // The lines of jobs.log without their date and time.
    QStringList jobLog() const
    {
        QFile f(path(QStringLiteral("jobs.log")));
        if (!f.open(QIODevice::ReadOnly))
            return {};
        QStringList lines;
        for (const QByteArray &l : f.readAll().split('\n')) {
            if (!l.trimmed().isEmpty())
                lines << QString::fromLatin1(l.trimmed()).section(QStringLiteral("  "), 1);
        }
        return lines;
    }

    // The directory and everything in it are removed when the fixture is destroyed.
    QTemporaryDir dir;
    ui::FakeServices fake;
    ui::Services *previousServices = nullptr;
    ExportSettings settings;
    std::vector<std::pair<QString, QString>> ini;
};
