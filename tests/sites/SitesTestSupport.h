#pragma once
// A program folder for the site windows, the site selection and the repair: the
// working databases copied from freshly written templates, the scripted desktop,
// the INI control on ZEK.ini and in-memory serial lines for ports 1 to 4.

#include "platform/serial/CommControl.h"
#include "platform/serial/MemoryLine.h"
#include "platform/ui/FakeServices.h"
#include "state/SitesTable.h"

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <array>
#include <memory>
#include <vector>

class SitesTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    // The program folder, a sub-folder of a temporary folder.
    QString programFolder() const;
    // Path of a file in the program folder.
    QString path(const QString &name) const;
    bool exists(const QString &name) const;
    QByteArray bytes(const QString &name) const;
    void copyTemplate(const QString &templateName, const QString &name);

    // Replaces every Sites row with these, stored as given.
    void setSites(const std::vector<SiteRow> &rows);
    std::vector<SiteRow> sites();
    void addUpdateRow();

    // "CommPort" of ZEK.ini.
    QString iniPort() const;
    void setIniPort(const QString &value);

    // Makes the site with this number current, as a selection does.
    void makeCurrent(const SiteRow &row);

    // The program's serial port as the link opens it, and the port number it is
    // set to (checked on every holder of it).
    static serial::CommControl &sharedPort();
    static int sharedPortNumber();

    // The line the program gets for port n (1 to 4).
    serial::MemoryLine &line(int port) { return *m_lines[port]; }

    ui::FakeServices &fake() { return m_services->fake; }

    QTemporaryDir m_root;
    std::unique_ptr<ui::ScopedFakeServices> m_services;
    std::array<std::shared_ptr<serial::MemoryLine>, 5> m_lines;
};

// A Sites row with the usual settings of a direct site.
SiteRow directSite(const QString &number, const QString &description, const QString &port = QStringLiteral("1"),
                   const QString &profile = QStringLiteral("Profile0.mdb"));
