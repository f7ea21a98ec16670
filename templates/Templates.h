#pragma once
// The template databases that ship beside the programs, held once as data: the shell
// copies them to make missing working files, mktemplates writes them, and verify and
// the tests compare real files against the same layouts.

#include "platform/db/Schema.h"

#include <QString>
#include <QVariant>
#include <utility>
#include <vector>

namespace templates {

inline const QString kSiteConfigProto = QStringLiteral("siteconfig-proto.mdb");
inline const QString kSiteProto = QStringLiteral("site-proto.mdb");
inline const QString kProfileProto = QStringLiteral("profile-proto.mdb");
inline const QString kTransProto = QStringLiteral("Trans-proto.mdb");
// Not shipped: made from Trans.mdb at the first archive run, so it has Trans' layout.
inline const QString kArchive = QStringLiteral("archive.mdb");

// One row a template table ships with. Fields not named hold Null.
struct DefaultRow {
    std::vector<std::pair<QString, QVariant>> values;

    // The value given for `field` (matched without regard to case), or an invalid
    // QVariant when the row does not name it.
    QVariant value(const QString &field) const;
};

struct TableTemplate {
    db::TableDef def;
    std::vector<DefaultRow> rows;
};

struct TemplateFile {
    QString fileName;
    std::vector<TableTemplate> tables;

    // Matched without regard to case; nullptr when the file has no such table.
    const TableTemplate *table(const QString &tableName) const;
};

// The four shipped template databases, in the order the shell copies them:
// site-proto, profile-proto, Trans-proto, siteconfig-proto.
const std::vector<TemplateFile> &templateFiles();

// The layout of `archive.mdb`: Trans-proto's tables, without rows.
const TemplateFile &archiveLayout();

// A template database or archive.mdb by file name (without regard to case), else nullptr.
const TemplateFile *templateFile(const QString &fileName);

// A table of one of those files, both names matched without regard to case; nullptr when
// either is unknown.
const TableTemplate *tableTemplate(const QString &fileName, const QString &tableName);
const db::TableDef *tableLayout(const QString &fileName, const QString &tableName);

} // namespace templates
