/*
 * Gives each program-folder test a fresh temporary folder, set as the program folder for the
 * test's run and reset afterwards. Helpers write, read and list files there by relative name, and
 * turn a thrown vb::Error into its number.
 */
#pragma once
// The fixture of the program-folder suites: a temporary program folder and
// small helpers to write, read and list its files.

#include "platform/files/ProgramFolder.h"
#include "platform/vb/Runtime.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <functional>

namespace filestest {

class FilesTest : public ::testing::Test
{
public:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        files::setProgramFolder(m_dir.path());
    }
    void TearDown() override { files::resetProgramFolder(); }

    QString path(const QString &name) const { return m_dir.path() + u'/' + name; }

    void write(const QString &name, const QByteArray &content) const
    {
        QFile f(path(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
    }

    QByteArray read(const QString &name) const
    {
        QFile f(path(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }

    // Hidden entries are listed too, sorted by name, so a test sees any temporary file or second
    // spelling left behind.
    QStringList entries() const
    {
        return QDir(m_dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                                            QDir::Name);
    }

    // Returns 0 when f throws nothing; exceptions of other types pass through to the test.
    static int errorNumber(const std::function<void()> &f)
    {
        try {
            f();
        } catch (const vb::Error &e) {
            return e.number();
        }
        return 0;
    }

    QTemporaryDir m_dir;
};

} // namespace filestest
