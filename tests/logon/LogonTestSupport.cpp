/*
 * Builds the shared test scaffolding: one process-wide QApplication, a temporary directory
 * registered as the program folder while a LogonFolder lives, helpers that copy template databases
 * and rewrite or read the Users table of siteconfig.mdb, and a way to act on a modal window from
 * inside its event loop. addSiteConfig must run before setUsers, users or siteConfig, which each
 * open siteconfig.mdb afresh.
 */
#include "LogonTestSupport.h"

#include "platform/files/ProgramFolder.h"
#include "platform/ini/IniFile.h"
#include "tests/support/TemplateFolder.h"

#include <QApplication>
#include <QFile>
#include <QTimer>
#include <QWidget>
#include <gtest/gtest.h>

void EnsureApplication()
{
    // Static storage because QApplication keeps references to argc and argv for its whole life;
    // locals would dangle after the first call.
    static int argc = 1;
    static char name[] = "logon-tests";
    static char *argv[] = {name, nullptr};
    // The lambda runs only on the first call, so every test shares one application object, which
    // is never deleted.
    static QApplication *app = [] {
        auto *a = new QApplication(argc, argv);
        // Otherwise closing the last test window would quit the application that later tests still
        // need.
        a->setQuitOnLastWindowClosed(false);
        return a;
    }();
    (void)app;
}

LogonFolder::LogonFolder()
{
    // Every file helper below resolves names inside this directory, and code under test finds its
    // files here too.
    files::setProgramFolder(m_dir.path());
}

LogonFolder::~LogonFolder()
{
    files::resetProgramFolder();
}

void LogonFolder::writeFile(const QString &name, const QByteArray &bytes)
{
    QFile f(file(name));
    // A fatal assertion in a void helper returns only from this helper; the calling test carries
    // on.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

void LogonFolder::addTemplates()
{
    for (const QString &name : {QStringLiteral("site-proto.mdb"), QStringLiteral("profile-proto.mdb"),
                                QStringLiteral("Trans-proto.mdb"), QStringLiteral("siteconfig-proto.mdb"),
                                QStringLiteral("export-proto.ini")})
        testsupport::copyTemplate(name, file(name));
}

void LogonFolder::addSiteConfig()
{
    testsupport::copyTemplate(QStringLiteral("siteconfig-proto.mdb"), file(QStringLiteral("siteconfig.mdb")));
}

db::Database LogonFolder::siteConfig() const
{
    return db::Database::open(file(QStringLiteral("siteconfig.mdb")));
}

void LogonFolder::setUsers(const std::vector<UserRow> &rows)
{
    db::Database db = siteConfig();
    // Emptying the table first makes the rows given the whole table, in the order given.
    db.execute(QStringLiteral("DELETE FROM \"Users\""));
    db::Recordset rs = db.openTable(QStringLiteral("Users"));
    for (const UserRow &row : rows) {
        rs.addNew();
        rs.setValue(QStringLiteral("UserID"), row.id);
        rs.setValue(QStringLiteral("Password"), row.password);
        rs.update();
    }
}

std::vector<UserRow> LogonFolder::users() const
{
    std::vector<UserRow> rows;
    db::Database db = siteConfig();
    db::Recordset rs = db.openTable(QStringLiteral("Users"));
    // An empty table returns at once, before moveFirst is called on it.
    if (rs.recordCount() == 0)
        return rows;
    for (rs.moveFirst(); !rs.eof(); rs.moveNext())
        rows.push_back({rs.value(QStringLiteral("UserID")).toString(), rs.value(QStringLiteral("Password")).toString()});
    return rows;
}

void LogonFolder::setZekIni(const QString &key, const QString &value)
{
    ASSERT_TRUE(ini::writeKey(file(QStringLiteral("ZEK.ini")), QStringLiteral("Configuration"), key, value));
}

void WhenModal(std::function<void(QWidget &)> action, QStringList *seen)
{
    // A zero-delay timer fires only once an event loop runs, which for a modal window is inside
    // its exec, so the window is already up.
    QTimer::singleShot(0, [action = std::move(action), seen] {
        QWidget *modal = QApplication::activeModalWidget();
        if (seen)
            seen->append(modal ? modal->objectName() : QString());
        // With no modal window the empty name is still recorded, but the action is skipped.
        if (modal)
            action(*modal);
    });
}

void DrainEvents()
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}
