#pragma once
// Writes the shipped template files from their layouts. Every file is written beside
// its final name and renamed into place only when complete, so a failed run never
// leaves a half-written template.

#include "templates/Templates.h"

#include <QString>

namespace templates {

// Creates the database `folder`/file.fileName with its tables, indexes and rows,
// replacing an older file of that name. False (and *error set) on failure; the older
// file, if any, is then left as it was.
bool writeTemplateDatabase(const TemplateFile &file, const QString &folder, QString *error = nullptr);

// Writes `folder`/export-proto.ini, replacing an older file of that name.
bool writeExportProto(const QString &folder, QString *error = nullptr);

// Writes the four template databases and export-proto.ini into `folder`, which must exist.
bool writeAllTemplates(const QString &folder, QString *error = nullptr);

} // namespace templates
