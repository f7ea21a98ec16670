/*
 * Writes the templates once per run into a static temporary folder and copies single ones from it
 * into test folders.
 */
#include "tests/support/TemplateFolder.h"

#include "templates/TemplateWriter.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace testsupport {

const QString &templateFolder()
{
    static QTemporaryDir dir;
    // Runs once, on the first call; a failed write fails that test, but the path is still
    // returned.
    static const bool written = [] {
        QString error;
        const bool ok = templates::writeAllTemplates(dir.path(), &error);
        if (!ok)
            ADD_FAILURE() << "templates: " << error.toStdString();
        return ok;
    }();
    (void)written;
    static const QString path = dir.path();
    return path;
}

void copyTemplate(const QString &proto, const QString &target)
{
    QFile::remove(target);
    ASSERT_TRUE(QFile::copy(templateFolder() + QLatin1Char('/') + proto, target)) << proto.toStdString();
    QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner);
}

} // namespace testsupport
