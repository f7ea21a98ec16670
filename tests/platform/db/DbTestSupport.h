#pragma once
// Shared helpers of the database layer's tests: a temporary folder, small
// table layouts and a check that an expression raises a given error number.

#include "platform/db/Database.h"

#include <QFile>
#include <QStringList>
#include <QVariant>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace dbtest {

inline db::FieldDef text(const QString& name, int size, bool required = false, bool allowZero = true)
{
    return {name, db::FieldType::Text, size, required, allowZero};
}

inline db::FieldDef field(const QString& name, db::FieldType type, bool required = false)
{
    return {name, type, 0, required, false};
}

// A small table like the program's configuration tables: a key text, a few
// typed fields and a unique index on the key.
inline db::TableDef cardTable(const QString& name = QStringLiteral("Card"))
{
    db::TableDef t;
    t.name = name;
    t.fields = {text(QStringLiteral("Card Number"), 10, true, false),
                text(QStringLiteral("Description"), 20),
                field(QStringLiteral("Count"), db::FieldType::Long),
                field(QStringLiteral("Active"), db::FieldType::Boolean),
                field(QStringLiteral("Expires"), db::FieldType::DateTime)};
    t.indexes = {{QStringLiteral("PrimaryKey"), {{QStringLiteral("Card Number"), false}}, true, true, false}};
    return t;
}

// The tables the query-shape cases read: Card with a field added after the
// row number, Owner with a repeated row and Tag, their rows stored in another
// order than any field's.
inline void createCardOwnerTag(db::Database& base)
{
    base.createTable(cardTable());
    base.appendField(QStringLiteral("Card"), text(QStringLiteral("Note"), 10));
    db::TableDef owner;
    owner.name = QStringLiteral("Owner");
    owner.fields = {text(QStringLiteral("Card Number"), 10), text(QStringLiteral("Name"), 20)};
    base.createTable(owner);
    db::TableDef tag;
    tag.name = QStringLiteral("Tag");
    tag.fields = {text(QStringLiteral("Card Number"), 10)};
    base.createTable(tag);
    base.execute(QStringLiteral("INSERT INTO \"Card\" (\"Card Number\", \"Count\", \"Note\") VALUES "
                                "('K2', 5, 'b'), ('K0', 9, 'c'), ('K1', 1, 'a')"));
    base.execute(QStringLiteral("INSERT INTO \"Owner\" (\"Card Number\", \"Name\") VALUES "
                                "('K0', 'Ann'), ('K1', 'Bob'), ('K1', 'Bob'), ('K2', 'Cy')"));
    base.execute(QStringLiteral("INSERT INTO \"Tag\" (\"Card Number\") VALUES ('K1')"));
}

// A row's values as text, "|" between them.
inline QString rowText(const QVariantList& row)
{
    QStringList out;
    for (const QVariant& v : row)
        out << v.toString();
    return out.join(QLatin1Char('|'));
}

// The rows a query reads straight, " / " between them.
inline QString readRows(db::Database& base, const QString& sql)
{
    QStringList read;
    base.readForward(sql, {}, [&](const QVariantList& row) {
        read << rowText(row);
        return true;
    });
    return read.join(QStringLiteral(" / "));
}

inline QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace dbtest

// Runs `stmt` and checks that it raises db::Error with `expectedNumber`.
#define EXPECT_DB_ERROR(expectedNumber, stmt)                                                                  \
    do {                                                                                               \
        try {                                                                                          \
            stmt;                                                                                      \
            ADD_FAILURE() << "expected error " << (expectedNumber) << " from: " #stmt;                        \
        } catch (const db::Error& e) {                                                                 \
            EXPECT_EQ(e.number(), (expectedNumber)) << e.description().toStdString() << " from: " #stmt;       \
        }                                                                                              \
    } while (0)
