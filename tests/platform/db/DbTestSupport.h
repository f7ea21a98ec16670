#pragma once
// Shared helpers of the database layer's tests: a temporary folder, small
// table layouts and a check that an expression raises a given error number.

#include "platform/db/Database.h"

#include <QFile>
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
