/*
 * Writes the template databases and the export prototype into a folder that must already exist.
 * writeAllTemplates walks templateFiles() in order and hands each file to writeTemplateDatabase.
 * That function builds the file under a pending name, fills every table inside one transaction,
 * closes it and only then renames it over the target. The first failure stops the run: files
 * already written stay in place and the export prototype is not written. Error text goes back
 * through an optional QString pointer.
 */
#include "templates/TemplateWriter.h"

#include "platform/db/Database.h"
#include "platform/files/OutputFile.h"
#include "platform/files/ProgramFolder.h"
#include "templates/ExportDefaults.h"

#include <QDir>
#include <QFile>

#include <filesystem>
#include <system_error>

namespace templates {

namespace {

// Callers may pass nullptr when they want only the bool result; the text is then dropped.
void setError(QString *error, const QString &text)
{
    if (error)
        *error = text;
}

void fillTables(db::Database &database, const TemplateFile &file)
{
    // Every createTable and row insert runs between beginTrans and commitTrans. A db::Error thrown
    // part way skips the commit and reaches writeTemplateDatabase, which deletes the pending file.
    database.beginTrans();
    for (const TableTemplate &t : file.tables) {
        database.createTable(t.def);
        // Tables with no default rows get only their definition, with no recordset opened.
        if (t.rows.empty())
            continue;
        db::Recordset rs = database.openTable(t.def.name);
        for (const DefaultRow &row : t.rows) {
            rs.addNew();
            for (const auto &[field, value] : row.values)
                rs.setValue(field, value);
            rs.update();
        }
        rs.close();
    }
    database.commitTrans();
}

// Moves `from` over `to` in one step, so readers see either the old file or the new one.
bool replaceFile(const QString &from, const QString &to, QString *error)
{
    std::error_code ec;
    // The error_code overload reports failure through ec instead of throwing, so it can become the
    // error text below.
    std::filesystem::rename(std::filesystem::path(from.toStdWString()),
                            std::filesystem::path(to.toStdWString()), ec);
    if (ec) {
        setError(error, QStringLiteral("Cannot rename %1 to %2: %3")
                            .arg(from, to, QString::fromLocal8Bit(ec.message().c_str())));
        return false;
    }
    return true;
}

} // namespace

bool writeTemplateDatabase(const TemplateFile &file, const QString &folder, QString *error)
{
    const QDir dir(folder);
    const QString target = dir.filePath(file.fileName);
    // The temporary name matches none of the patterns the programs scan ("site*.mdb", ...).
    const QString temp = target + files::kPendingSuffix;
    // Leftovers of an earlier failed run, the pending file and its journal, are removed so that
    // create starts from nothing.
    QFile::remove(temp);
    QFile::remove(temp + QStringLiteral("-journal"));

    try {
        db::Database database = db::Database::create(temp);
        fillTables(database, file);
        // Closed before the rename, so the file moved into place is complete.
        database.close();
    } catch (const db::Error &e) {
        QFile::remove(temp);
        QFile::remove(temp + QStringLiteral("-journal"));
        setError(error, QStringLiteral("%1: error %2: %3")
                            .arg(file.fileName)
                            .arg(e.number())
                            .arg(e.description()));
        return false;
    }

    if (!replaceFile(temp, target, error)) {
        QFile::remove(temp);
        return false;
    }
    return true;
}

bool writeExportProto(const QString &folder, QString *error)
{
    const QString path = QDir(folder).filePath(kExportProto);
    try {
        files::writeWholeFile(path, exportProtoText());
    } catch (const vb::Error &e) {
        setError(error, QStringLiteral("%1: error %2: %3").arg(path).arg(e.number()).arg(e.description()));
        return false;
    }
    return true;
}

bool writeAllTemplates(const QString &folder, QString *error)
{
    if (!QDir(folder).exists()) {
        setError(error, QStringLiteral("No such folder: %1").arg(folder));
        return false;
    }
    // Written in templateFiles() order; a failure returns at once, so the files before it stay
    // written.
    for (const TemplateFile &file : templateFiles()) {
        if (!writeTemplateDatabase(file, folder, error))
            return false;
    }
    return writeExportProto(folder, error);
}

} // namespace templates
