#pragma once
// Adding configuration records by key with their default values: the table
// of each kind (key mask, largest key, messages) and the store of one new row
// with its Update rows, in one transaction through a connection of its own
// (siteconfig.mdb attached), so that nothing on the editor's screen is stored
// with it and a record never stands without its rows.

#include "platform/db/Database.h"

#include <QString>
#include <QStringList>
#include <QVariant>
#include <utility>
#include <vector>

namespace config {

// The table, key field and key-ordered record source of a kind are those of
// the editor's tab (configTab); the word is its Update word.
struct AddTable {
    int kind = 0;
    QString mask;          // "99999"
    QString blank;         // "_____"
    double largest = 0;    // the largest key
    QString rangeMessage;
    QString lookupCaption; // the find dialog's label
    QString findCaption;
    QString addCaption;
    QString notFound;      // the not-found message before the key
};

// Kinds 2..8; nullptr otherwise.
const AddTable *addTable(int kind);

// The fields a new record gets after its key, in order. Yes/No fields take
// booleans (the text "0" of a Yes/No field reads back No).
std::vector<std::pair<QString, QVariant>> AddDefaults(int kind);

// "This <word> already exists", a carriage return, "Please choose another".
QString ExistsMessage(const AddTable &t);

// The add of one table for one command: the file is opened and the sites of
// a change read once, however many keys follow.
class RecordAdder
{
public:
    // Database errors leave as db::Error.
    explicit RecordAdder(int kind);

    const AddTable &table() const { return *m_table; }
    // The sites each added key is queued for.
    const QStringList &sites() const { return m_sites; }
    // Whether a record with this key exists (a bound lookup).
    bool exists(const QString &key);
    // Stores a new record (the key and the kind's defaults) with one "Add"
    // row per site, all or nothing.
    void insert(const QString &key);

private:
    const AddTable *m_table;
    db::Database m_db;
    QStringList m_sites;
};

} // namespace config
