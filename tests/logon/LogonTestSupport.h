#pragma once
// Shared set-up of the logon, About box and log viewer suites: the application
// object, a temporary program folder with siteconfig.mdb from its template,
// scripted desktop services, and a way to act on a modal window once it is up.

#include "platform/db/Database.h"
#include "platform/ui/FakeServices.h"

#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <functional>
#include <ostream>
#include <vector>

class QWidget;

// Readable texts in test failures.
inline void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}

// The one application object of the test program.
void EnsureApplication();

struct UserRow {
    QString id;
    QString password;   // as stored
};

// A temporary program folder, set as the program folder while it lives.
class LogonFolder
{
public:
    LogonFolder();
    ~LogonFolder();

    QString path() const { return m_dir.path(); }
    QString file(const QString &name) const { return m_dir.filePath(name); }
    void writeFile(const QString &name, const QByteArray &bytes = {});

    // The shipped templates, for the start-up.
    void addTemplates();
    // siteconfig.mdb from its template (Users empty).
    void addSiteConfig();
    db::Database siteConfig() const;
    void setUsers(const std::vector<UserRow> &rows);
    std::vector<UserRow> users() const;   // in stored order
    void setZekIni(const QString &key, const QString &value);

private:
    QTemporaryDir m_dir;
};

// Once the event loop runs (inside a modal window's exec), hands the active
// modal window to `action`; records its object name in `seen` ("" when no modal
// window was up, and then `action` is not called).
void WhenModal(std::function<void(QWidget &)> action, QStringList *seen = nullptr);

// Runs the events posted so far (a WhenModal left over when no window opened).
void DrainEvents();
