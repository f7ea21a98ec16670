/*
 * Adds received transaction records to the Transactions table inside one database transaction,
 * filling the six description columns from lookups in the site's profile and site databases. The
 * constructor opens the transaction database, reads the text widths of its columns and begins the
 * transaction. store() then checks, binds, describes and inserts each record and sorts the result
 * into Stored, Duplicate, Refused or Unavailable. commit(), which the destructor also runs, makes
 * the rows permanent. The first failure that has nothing to do with a record's content rolls back
 * every row not yet committed, makes every later store() and commit() return that reason, and
 * names the file at fault.
 */
#include "download/TransactionStore.h"

#include "platform/files/Files.h"
#include "platform/files/ProgramFolder.h"
#include "platform/vb/Runtime.h"
#include "state/SharedState.h"

#include <QFileInfo>
#include <QVariantList>
#include <tuple>
#include <utility>

namespace {

const QString kTransactions = QStringLiteral("Transactions");

// Column number (0-based) of Vehicle Description in TransactionColumns().
constexpr int kFirstDescriptionColumn = 25;

// One description lookup: which database holds it (the profile when profile is true, else the site
// database), the table and key column to search, the received field giving the key and the
// description column the found text goes to.
struct LookupDef {
    bool profile;
    int cache;          // lookups of the same table share their cache
    const char *table;
    const char *keyColumn;
    const char *descriptionColumn;
    int field;          // received field compared with the key
    int target;         // description column, 0 to 5 from Vehicle Description
};

// In the order they are made.
constexpr LookupDef kLookups[6] = {
    {true, 0, "Driver", "Driver Number", "Driver Description", TransactionField::Driver, 3},
    {true, 1, "Vehicle", "Vehicle Number", "Vehicle Description", TransactionField::Vehicle, 0},
    {true, 2, "Department", "Department", "Department Description", TransactionField::VehicleDepartment, 1},
    {true, 2, "Department", "Department", "Department Description", TransactionField::DriverDepartment, 4},
    {true, 3, "Vehicle Class", "Vehicle Class", "Class Description", TransactionField::VehicleClass, 2},
    {false, 4, "FuelType", "FuelType", "Fueltype Description", TransactionField::Fueltype, 5},
};

QString lookupSql(const LookupDef &l)
{
    // Each name is quoted and the key is bound, e.g. the first lookup selects Driver Description
    // from Driver where Driver Number equals the Driver field.
    return QStringLiteral("SELECT %1 FROM %2 WHERE %3 = ? LIMIT 1")
        .arg(db::quoteIdentifier(QString::fromLatin1(l.descriptionColumn)),
             db::quoteIdentifier(QString::fromLatin1(l.table)),
             db::quoteIdentifier(QString::fromLatin1(l.keyColumn)));
}

// A file name taken from the site's settings must name a file in the program
// folder and nothing else.
QString siteFilePath(const QString &name)
{
    // A name with a folder part gives an empty path, which openExisting reports as file-not-found,
    // so the lookups treat that database as missing and store records without its descriptions.
    if (!files::isBareFileName(name))
        return QString();
    return files::programPath(name);
}

db::Database openExisting(const QString &path, db::Database::OpenMode mode)
{
    // An empty path is reported as file-not-found instead of being handed to the engine, so it
    // takes the same way as a deleted database.
    if (path.isEmpty())
        throw db::makeError(db::ErrFileNotFound, path);
    return db::Database::open(path, mode);
}

} // namespace

QString TransactionStore::errorText(int number, const QString &source, const QString &description)
{
    return QStringLiteral("Error#") + vb::Str(number) + QStringLiteral(" Occured in ") + source
        + QLatin1Char(' ') + description;
}

QString TransactionStore::lookupErrorText(int number, const QString &description)
{
    return QStringLiteral("Error in Get Description Fields - Error# ") + vb::Str(number)
        + QLatin1Char(' ') + description;
}

// Until forSite overwrites them, the names used in messages are the file names of the given paths.
TransactionStore::TransactionStore(const QString &transPath, const QString &profilePath,
                                   const QString &sitePath, FailureTally &lookupFailures)
    : m_transPath(transPath)
    , m_profilePath(profilePath)
    , m_sitePath(sitePath)
    , m_profileName(QFileInfo(profilePath).fileName())
    , m_siteName(QFileInfo(sitePath).fileName())
    , m_lookupFailures(&lookupFailures)
{
    // The insert names all 31 columns with one placeholder each; it is built once here and reused
    // for every record.
    const QStringList &columns = TransactionColumns();
    QStringList quoted;
    QStringList marks;
    for (const QString &c : columns) {
        quoted << db::quoteIdentifier(c);
        marks << QStringLiteral("?");
    }
    m_insertSql = QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                      .arg(db::quoteIdentifier(kTransactions), quoted.join(QStringLiteral(", ")),
                           marks.join(QStringLiteral(", ")));
    try {
        m_trans = openExisting(transPath, db::Database::OpenMode::ReadWrite);
        const db::TableDef def = m_trans.tableDef(kTransactions);
        // Width 0 means unchecked: columns that are not text, and columns the table lacks, are
        // left to the insert.
        auto widthOf = [&](const QString &name) {
            for (const db::FieldDef &f : def.fields) {
                if (db::compareText(f.name, name) == 0)
                    return f.type == db::FieldType::Text ? f.size : 0;
            }
            return 0;  // a missing column is refused by the insert itself
        };
        for (int i = 0; i < TransactionFieldCount; ++i)
            m_widths[size_t(i)] = widthOf(columns[i]);
        for (int i = 0; i < 6; ++i)
            m_descriptionWidths[size_t(i)] = widthOf(columns[kFirstDescriptionColumn + i]);
        // All rows go into one transaction so that a later failure can undo them together. An open
        // failure is kept instead of thrown, and store() reports it on its first call.
        m_trans.beginTrans();
        m_inTransaction = true;
    } catch (const db::Error &e) {
        m_transError = e;
        m_trans.close();
    }
}

TransactionStore TransactionStore::forCurrentSite(FailureTally &lookupFailures)
{
    return forSite(SiteDbName, ProfileDbName, lookupFailures);
}

TransactionStore TransactionStore::forSite(const QString &siteDbName, const QString &profileDbName,
                                           FailureTally &lookupFailures)
{
    // The paths come from the program folder; the names given then replace the file names the
    // constructor took, so messages quote the site's settings as written, even a name siteFilePath
    // refused.
    TransactionStore store(files::programPath(TransFileName), siteFilePath(profileDbName), siteFilePath(siteDbName),
                           lookupFailures);
    store.m_profileName = profileDbName;
    store.m_siteName = siteDbName;
    return store;
}

// The moved-from store gives up m_inTransaction, so its destructor's commit does nothing and only
// this store ends the transaction.
TransactionStore::TransactionStore(TransactionStore &&other) noexcept
    : m_transPath(std::move(other.m_transPath))
    , m_profilePath(std::move(other.m_profilePath))
    , m_sitePath(std::move(other.m_sitePath))
    , m_profileName(std::move(other.m_profileName))
    , m_siteName(std::move(other.m_siteName))
    , m_lookupFailures(other.m_lookupFailures)
    , m_trans(std::move(other.m_trans))
    , m_transError(std::move(other.m_transError))
    , m_unavailable(std::move(other.m_unavailable))
    , m_unavailableFile(std::move(other.m_unavailableFile))
    , m_insertSql(std::move(other.m_insertSql))
    , m_widths(other.m_widths)
    , m_descriptionWidths(other.m_descriptionWidths)
    , m_profile(std::move(other.m_profile))
    , m_site(std::move(other.m_site))
    , m_profileError(std::move(other.m_profileError))
    , m_siteError(std::move(other.m_siteError))
    , m_profileTried(other.m_profileTried)
    , m_siteTried(other.m_siteTried)
    , m_profileMissing(other.m_profileMissing)
    , m_siteMissing(other.m_siteMissing)
    , m_siteLeftOut(other.m_siteLeftOut)
    , m_withoutProfile(other.m_withoutProfile)
    , m_withoutSite(other.m_withoutSite)
    , m_cache(std::move(other.m_cache))
    , m_inTransaction(std::exchange(other.m_inTransaction, false))
{
}

TransactionStore::~TransactionStore()
{
    // Rows handed to the store are meant to stay, also on an early way out.
    commit();
}

// Returns the reason once the store is unavailable, and no value when there was no open
// transaction or the commit succeeded.
std::optional<QString> TransactionStore::commit()
{
    if (m_unavailable)
        return m_unavailable;
    if (!m_inTransaction)
        return std::nullopt;
    // Cleared before committing, so a second call, including the destructor's, does not commit
    // again.
    m_inTransaction = false;
    try {
        m_trans.commitTrans();
    } catch (const db::Error &e) {
        // A commit refused for a lock leaves the transaction open: undo it,
        // so that the file is let go and nothing of it stays half done.
        unavailable(errorText(e.number(), kTransactions, e.description()), TransFileName);
        return m_unavailable;
    }
    return std::nullopt;
}

// Marks the site database as missing without opening it: its lookups give empty descriptions, and
// withoutDescriptions says it is no longer the site's database.
void TransactionStore::leaveOutSiteDb()
{
    m_siteTried = true;
    m_siteMissing = true;
    m_siteLeftOut = true;
}

// One message per database that was missing while rows were stored, with the number of those rows;
// none once the store became unavailable, since its uncommitted rows were rolled back.
QStringList TransactionStore::withoutDescriptions() const
{
    const QString notFound = QStringLiteral(", which could not be found");
    QStringList texts;
    for (const auto &[rows, name, why] :
         {std::tuple{m_withoutProfile, m_profileName, notFound},
          std::tuple{m_withoutSite, m_siteName,
                     m_siteLeftOut ? QStringLiteral(", which is no longer the database of the site they came from")
                                   : notFound}}) {
        if (rows > 0 && !m_unavailable)
            texts << QString::number(rows) + QStringLiteral(" transactions were stored without the descriptions in ")
                         + name + why;
    }
    return texts;
}

// Only the first reason and file are kept, so a later failure does not hide the one that started
// it; the rollback undoes every row inserted since the transaction began.
TransactionStore::Outcome TransactionStore::unavailable(const QString &reason, const QString &file)
{
    if (!m_unavailable) {
        m_unavailable = reason;
        m_unavailableFile = file;
    }
    if (m_inTransaction) {
        m_inTransaction = false;
        try {
            m_trans.rollback();
        } catch (const db::Error &) {
            // The engine may have undone it already; closing ends it in any case.
            m_trans.close();
        }
    }
    return {Outcome::Unavailable, *m_unavailable};
}

// Opens the profile or site database read-only on the first call only. A missing file gives null
// on this and every later call; any other open error is kept and thrown again on every call, so
// each record stops at the same error.
db::Database *TransactionStore::lookupDatabase(bool profile)
{
    db::Database &database = profile ? m_profile : m_site;
    std::optional<db::Error> &error = profile ? m_profileError : m_siteError;
    bool &tried = profile ? m_profileTried : m_siteTried;
    bool &missing = profile ? m_profileMissing : m_siteMissing;
    if (!tried) {
        tried = true;
        try {
            database = openExisting(profile ? m_profilePath : m_sitePath, db::Database::OpenMode::ReadOnly);
        } catch (const db::Error &e) {
            if (e.number() == db::ErrFileNotFound)
                missing = true;
            else
                error = e;
        }
    }
    if (error)
        throw *error;
    return missing ? nullptr : &database;
}

size_t TransactionStore::KeyHash::operator()(QStringView key) const noexcept
{
    size_t h = 1469598103934665603ull;
    // Takes a view, so the cache can be searched with a field still inside the record, without
    // copying it.
    for (const QChar c : key)
        h = (h ^ c.unicode()) * 1099511628211ull;
    return h;
}

// Looks in the cache of the key's table first; both department lookups share one cache. A miss
// with an open database queries, trims and caches the answer, so each distinct key costs one
// query; with the database missing, the empty result is not cached.
QString TransactionStore::describe(int lookup, QStringView key)
{
    const LookupDef &l = kLookups[lookup];
    auto &cache = m_cache[size_t(l.cache)];
    const auto hit = cache.find(key);
    if (hit != cache.end())
        return hit->second;
    db::Database *database = lookupDatabase(l.profile);
    if (!database)
        return QString();
    // The cache keeps its own copy, since the view points into the record, which can go once
    // store() returns.
    const QString owned = key.toString();
    const QString found = vb::Trim(database->queryValue(lookupSql(l), {owned}).toString());
    cache.emplace(owned, found);
    return found;
}

TransactionStore::Outcome TransactionStore::store(const QString &record)
{
    // Once the store is unavailable, every record gets the same reason without touching the
    // database.
    if (m_unavailable)
        return {Outcome::Unavailable, *m_unavailable};
    // The open error becomes the unavailable state on the first record; no transaction began, so
    // there is nothing to roll back.
    if (m_transError)
        return unavailable(errorText(m_transError->number(), TransFileName, m_transError->description()),
                           TransFileName);

    const TransactionFieldViews fields = SplitTransactionViews(record);
    const QStringList &columns = TransactionColumns();

    // A field that does not fit its column refuses the whole record.
    for (int i = 0; i < TransactionFieldCount; ++i) {
        const int width = m_widths[size_t(i)];
        // Example: a 12-character Vehicle field against a text column of width 10 refuses the
        // record with a field-too-small error naming Vehicle, before anything is bound.
        if (width > 0 && fields[size_t(i)].size() > width) {
            const db::Error e = db::makeError(db::ErrFieldTooSmall);
            return {Outcome::Refused, errorText(e.number(), columns[i], e.description())};
        }
    }

    // The received fields are bound where they lie in the record, without a
    // copy each; they are let go before the record can be.
    QVariantList &values = m_values;
    // m_values is reused for every record to keep its allocation; its 31 slots are the 23 fields,
    // the two numbers and six descriptions.
    values.resize(columns.size());
    // The guard clears the 23 field slots on every way out, the early returns and exceptions below
    // included, so no slot still points into the record's characters once store() returns.
    struct Release {
        QVariantList &values;
        ~Release()
        {
            for (int i = 0; i < TransactionFieldCount; ++i)
                values[i].setValue(QString());
        }
    } release{values};
    for (int i = 0; i < TransactionFieldCount; ++i) {
        const QStringView f = fields[size_t(i)];
        // fromRawData shares the record's characters instead of copying them, which is why the
        // record must outlive the insert and the guard above.
        values[i].setValue(QString::fromRawData(reinterpret_cast<const QChar *>(f.data()), f.size()));
    }
    // Numeric Date and Numeric Time follow the 23 fields, in columns 23 and 24.
    values[TransactionFieldCount].setValue(NumericDate(fields[TransactionField::Date]));
    values[TransactionFieldCount + 1].setValue(NumericTime(fields[TransactionField::Time]));

    for (int i = 0; i < 6; ++i) {
        const LookupDef &l = kLookups[i];
        QString d;
        try {
            d = describe(i, fields[size_t(l.field)]);
        } catch (const db::Error &e) {
            // Only a key the table does not hold, or a file that is gone,
            // leaves a description empty: a record stored without the ones
            // that could not be read would keep the blanks for good.
            return unavailable(lookupErrorText(e.number(), e.description()), l.profile ? m_profileName : m_siteName);
        }
        // target counts from Vehicle Description, so the Driver lookup's 3 lands in column 28,
        // Driver Description.
        const int width = m_descriptionWidths[size_t(l.target)];
        if (width > 0 && d.size() > width) {
            // A description that does not fit is left out; the transaction is stored.
            const db::Error e = db::makeError(db::ErrFieldTooSmall);
            m_lookupFailures->add(lookupErrorText(e.number(), e.description()));
            d.clear();
        }
        values[kFirstDescriptionColumn + l.target].setValue(std::move(d));
    }

    try {
        // The insert runs inside the open transaction; nothing of it is kept unless commit()
        // succeeds.
        m_trans.execute(m_insertSql, values);
    } catch (const db::Error &e) {
        // A duplicate key only counts as a duplicate. Other content errors refuse this record
        // alone, and anything else (a lock, a full disk) makes the store unavailable and rolls
        // back all uncommitted rows.
        if (e.number() == db::ErrDuplicateKey)
            return {Outcome::Duplicate, QString()};
        if (db::isContentError(e.number()))
            return {Outcome::Refused, errorText(e.number(), kTransactions, e.description())};
        return unavailable(errorText(e.number(), kTransactions, e.description()), TransFileName);
    }
    // Counted only for rows actually inserted, so withoutDescriptions reports exactly the rows
    // stored while a lookup database was missing.
    m_withoutProfile += m_profileMissing ? 1 : 0;
    m_withoutSite += m_siteMissing ? 1 : 0;
    return {Outcome::Stored, QString()};
}
