#pragma once
// A program folder for the configuration editor: siteconfig.mdb, Site1.mdb
// and Profile0.mdb made from the shipped layouts, the current site pointing
// at them, ZEK.ini with a port, the scripted desktop, and the editor opened
// over a stand-in main window.

#include "config/editor/frmConfig.h"
#include "platform/db/Database.h"
#include "platform/ui/FakeServices.h"

#include <QPointer>
#include <QTemporaryDir>
#include <QVariantMap>
#include <QWidget>
#include <gtest/gtest.h>
#include <memory>

// Another connection writing a file in a transaction it keeps open: every
// other write of the file is refused as locked (3218) at once, until it goes.
class FileHold
{
public:
    FileHold(const QString &path, const QString &table);
    ~FileHold();
    FileHold(const FileHold &) = delete;
    FileHold &operator=(const FileHold &) = delete;

private:
    db::Database m_db;
    int m_busyTimeout;
};

// The fixture's database files.
inline const QString kSite = QStringLiteral("Site1.mdb");
inline const QString kProfile = QStringLiteral("Profile0.mdb");
inline const QString kSiteConfig = QStringLiteral("siteconfig.mdb");

class ConfigTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    QString path(const QString &name) const { return m_dir.filePath(name); }
    db::Database open(const QString &name) const { return db::Database::open(path(name)); }
    // Makes a direct site of Profile0.mdb on port 1 current.
    void selectSite(const QString &number, const QString &description);
    void insert(const QString &dbName, const QString &table, const QVariantMap &values);
    int count(const QString &dbName, const QString &table);
    QVariant value(const QString &dbName, const QString &table, const QString &keyField, const QString &key,
                   const QString &field);
    // A vehicle card of the profile.
    void addCard(const QString &number, const QString &expiry = QStringLiteral("00/00/00"));
    // "Table|Key Field|Action|Site Number" of every Update row, in stored order.
    QStringList updateList();
    void setIniPort(const QString &port);
    QStringList jobLog() const;
    // The file held by another connection that writes to one of its tables.
    std::unique_ptr<FileHold> hold(const QString &name, const QString &table)
    {
        return std::make_unique<FileHold>(path(name), table);
    }

    // Opens the editor (nullptr when it refused to open).
    frmConfig *openEditor();
    // Selects a tab as a click does; false when the switch was cancelled.
    bool switchTo(int tab);
    void closeEditor();

    ui::FakeServices &fake() { return m_services->fake; }

    QTemporaryDir m_dir;
    std::unique_ptr<ui::ScopedFakeServices> m_services;
    std::unique_ptr<QWidget> m_main;
    QPointer<frmConfig> m_form;
};
