#pragma once
// A template database written into a benchmark's folder under the name the
// benchmark wants; the benchmark then fills in its own rows.

#include "templates/TemplateWriter.h"
#include "templates/Templates.h"

#include <QDir>
#include <QFile>

namespace bench {

// Writes the template `proto` as `folder`/`name` (replacing it) and returns
// that path; ends the benchmark when it cannot.
inline QString writeTemplateAs(const QString &proto, const QString &folder, const QString &name)
{
    const templates::TemplateFile *file = templates::templateFile(proto);
    QString error;
    if (!file || !templates::writeTemplateDatabase(*file, folder, &error))
        qFatal("cannot write %s: %s", qPrintable(proto), qPrintable(error));
    const QString path = QDir(folder).filePath(name);
    if (name != file->fileName) {
        QFile::remove(path);
        QFile::rename(QDir(folder).filePath(file->fileName), path);
    }
    return path;
}

} // namespace bench
