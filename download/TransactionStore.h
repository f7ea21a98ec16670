#pragma once
// Storage of received transactions in the Transactions table of Trans.mdb,
// with Numeric Date, Numeric Time and the six descriptions looked up in the
// current site's profile and site databases.
//
// One store serves one download: it opens each database once, keeps the
// descriptions it has looked up for the rest of the download, and writes
// every row in one transaction that commit() (or the destructor) ends. A row
// is stored whole or not at all: a single INSERT, so a record refused for its
// content (a field too long for its column, a value the table refuses, a
// repeated key) leaves nothing behind and the rows before it stay.
//
// Any other failure (the file locked by another program, a full disk, a
// damaged file or a missing Trans.mdb, also a description lookup that fails
// for any reason but a key the table does not hold) is no fault of the
// records: the store undoes every row of its transaction at once, tries
// nothing more, and every record handed to it is still to be stored
// (Unavailable; commit() says why and unavailableFile() which file). A row is
// never stored with a description left out for a file that could not be read
// for the moment. A profile or site database that is not there at all (its
// site deleted) will not come back: its descriptions are left empty, as for a
// key its tables do not hold, and withoutDescriptions() says so.

#include "download/FailureTally.h"
#include "download/TransactionRecord.h"
#include "platform/db/Database.h"

#include <QHash>
#include <QString>
#include <array>
#include <optional>
#include <unordered_map>

class TransactionStore
{
public:
    struct Outcome {
        enum Kind { Stored, Duplicate, Refused, Unavailable };
        Kind kind = Stored;
        QString reason;   // Refused, Unavailable: why, as reported to the operator
    };

    // Full paths of the three files. A description too long for its column
    // is counted in lookupFailures and left out; the row is still stored.
    TransactionStore(const QString &transPath, const QString &profilePath, const QString &sitePath,
                     FailureTally &lookupFailures);
    // The files of the current site in the program folder (Trans.mdb,
    // ProfileDbName, SiteDbName).
    static TransactionStore forCurrentSite(FailureTally &lookupFailures);
    // The same for the site whose database and profile database are named.
    static TransactionStore forSite(const QString &siteDbName, const QString &profileDbName,
                                    FailureTally &lookupFailures);
    ~TransactionStore();
    TransactionStore(TransactionStore &&) noexcept;
    TransactionStore(const TransactionStore &) = delete;
    TransactionStore &operator=(const TransactionStore &) = delete;
    TransactionStore &operator=(TransactionStore &&) = delete;

    // Stores one record (trimmed by the caller).
    Outcome store(const QString &record);

    // Ends the transaction: every stored row is in the file afterwards.
    // When the commit fails, or the store became unavailable before it, no
    // row of this store is in the file; the reason is returned.
    std::optional<QString> commit();

    // Unavailable: the file that stopped the store (TransFileName, or the
    // name of the profile or site database).
    QString unavailableFile() const { return m_unavailableFile; }
    // The site database named is no longer the records' site's (that site
    // was deleted, and its number given to another): its descriptions are
    // left empty, as for a file that is not there.
    void leaveOutSiteDb();

    // After a commit: for each profile or site database that was not there,
    // or was left out, how many rows were stored without its descriptions,
    // as told to the operator.
    QStringList withoutDescriptions() const;

    static inline const QString TransFileName = QStringLiteral("Trans.mdb");

    // The text reported for a database error: "Error# <n> Occured in
    // <source> <description>".
    static QString errorText(int number, const QString &source, const QString &description);
    // The text reported for a failed description lookup.
    static QString lookupErrorText(int number, const QString &description);

private:
    struct Lookup;
    QString describe(int lookup, QStringView key);
    Outcome unavailable(const QString &reason, const QString &file);
    // Null when the file is not there.
    db::Database *lookupDatabase(bool profile);

    QString m_transPath;
    QString m_profilePath;
    QString m_sitePath;
    QString m_profileName;   // as the site names them
    QString m_siteName;
    FailureTally *m_lookupFailures = nullptr;

    db::Database m_trans;
    std::optional<db::Error> m_transError;   // why Trans.mdb is not usable
    std::optional<QString> m_unavailable;    // why nothing of this store can be stored
    QString m_unavailableFile;
    QString m_insertSql;
    std::array<int, TransactionFieldCount> m_widths{};  // 0: no limit
    std::array<int, 6> m_descriptionWidths{};

    db::Database m_profile;
    db::Database m_site;
    std::optional<db::Error> m_profileError;
    std::optional<db::Error> m_siteError;
    bool m_profileTried = false;
    bool m_siteTried = false;
    bool m_profileMissing = false;
    bool m_siteMissing = false;
    bool m_siteLeftOut = false;   // leaveOutSiteDb
    int m_withoutProfile = 0;   // rows stored without the profile's descriptions
    int m_withoutSite = 0;

    // Looked-up descriptions by lookup table and key (short digit strings:
    // a plain hash over their characters beats the general one here), found
    // by the field as it lies in the record.
    struct KeyHash {
        using is_transparent = void;
        size_t operator()(QStringView key) const noexcept;
    };
    struct KeyEqual {
        using is_transparent = void;
        bool operator()(QStringView a, QStringView b) const noexcept { return a == b; }
    };
    std::array<std::unordered_map<QString, QString, KeyHash, KeyEqual>, 5> m_cache;
    QVariantList m_values; // the row being stored, its storage reused
    bool m_inTransaction = false;
};
