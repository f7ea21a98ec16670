#include "state/SitesTable.h"

#include "platform/files/Files.h"
#include "platform/files/ProgramFolder.h"
#include "platform/vb/Runtime.h"
#include "state/Objects.h"
#include "state/SiteFiles.h"

#include <algorithm>

#include <QDir>

namespace {

// Whether the database at `path` keeps notes, read without holding it. A file
// in use may: 3218 goes on to the caller, as nothing may change until it can be
// written. A file that is no database of ours keeps none.
bool keepsNotes(const QString &path)
{
    try {
        return db::Database::open(path, db::Database::OpenMode::ReadOnly).hasTable(kTransmittedValuesTable);
    } catch (const db::Error &e) {
        if (e.number() == db::ErrLocked)
            throw;
        return false;
    }
}

QString text(const db::Recordset &rs, const char *field)
{
    return rs.value(QString::fromLatin1(field)).toString();
}

SiteRow rowOf(const db::Recordset &rs)
{
    return {text(rs, "Site Number"), text(rs, "Site Description"), text(rs, "Profile"),
            text(rs, "Connection Type"), text(rs, "Comm Port"), text(rs, "Init String"),
            text(rs, "Phone Number"), rs.bookmark()};
}

// The order in which every program takes profile files (Delete Site, Add New
// Site, a site's move), all of them before siteconfig.mdb, so that two
// programs never each hold a file the other waits for.
bool takenBefore(const QString &a, const QString &b)
{
    const int folded = a.compare(b, Qt::CaseInsensitive);
    return folded != 0 ? folded < 0 : a < b;
}

} // namespace

db::Database OpenSiteConfig()
{
    return db::Database::open(files::programPath(kSiteConfigDb));
}

ProfileNotes::ProfileNotes(Scope scope)
{
    QStringList names;
    if (scope == Scope::NamedProfiles) {
        db::Database siteconfig = OpenSiteConfig();
        for (const SiteRow &row : ReadSites(siteconfig))
            names << vb::Trim(row.profile);
        for (int n = 0; n <= 9; ++n)
            names << QStringLiteral("Profile%1.mdb").arg(n);
    } else {
        names = QDir(files::programFolder()).entryList(QDir::Files);
    }
    QStringList paths;
    for (const QString &name : names) {
        // Scratch files, the prototypes and the programs' own databases
        // (siteconfig.mdb, Trans.mdb, archive.mdb, a site's) are never a profile.
        if (!IsValidProfileName(name))
            continue;
        // Twins whose names differ only by case are two files, each with
        // notes of its own, unless the folder makes them one.
        const QString path = files::programPath(name);
        if (!files::exists(path)
            || std::any_of(paths.cbegin(), paths.cend(), [&](const QString &p) { return files::sameFile(p, path); }))
            continue;
        paths << path;
    }
    std::sort(paths.begin(), paths.end(), takenBefore);
    for (const QString &path : paths) {
        // Read first: a file without the notes is neither changed nor held.
        if (!keepsNotes(path))
            continue;
        try {
            db::Database profile = db::Database::open(path);
            profile.beginTransReadersOut();
            m_profiles.push_back(std::move(profile));
        } catch (const db::Error &e) {
            if (e.number() == db::ErrLocked)
                throw;
        }
    }
}

ProfileNotes::~ProfileNotes()
{
    for (db::Database &profile : m_profiles) {
        try {
            if (profile.transactionDepth() > 0)
                profile.rollback();
        } catch (const db::Error &) {
        }
    }
}

void ProfileNotes::forgetSite(const QString &number)
{
    for (db::Database &profile : m_profiles)
        profile.execute(QStringLiteral("DELETE FROM %1 WHERE trim(\"Site Number\", ' ') = trim(?, ' ')")
                            .arg(db::quoteIdentifier(kTransmittedValuesTable)),
                        {number});
}

db::Database *ProfileNotes::profile(const QString &name)
{
    const QString path = files::programPath(vb::Trim(name));
    if (!files::exists(path))
        return nullptr;
    for (db::Database &profile : m_profiles)
        if (files::sameFile(profile.path(), path))
            return &profile;
    return nullptr;
}

void ProfileNotes::commit()
{
    // Each file is held since the constructor, readers kept out: the commit
    // waits on no other connection.
    for (db::Database &profile : m_profiles)
        profile.commitTrans();
}

SiteMoveHooks &siteMoveHooks()
{
    static SiteMoveHooks hooks;
    return hooks;
}

void StoreSiteRowWithNotes(db::Database &siteconfig, const QString &number, const QString &toProfile,
                           const std::function<void()> &store)
{
    if (!siteMoveHooks().carryNotes) {
        db::inTransaction(siteconfig, store);
        return;
    }
    // Each name by the file it names: two names that differ only by case are
    // one file only where the folder says so.
    const auto notesFile = [](const QString &profile) -> QString {
        const QString name = vb::Trim(profile);
        if (!IsValidProfileName(name))
            return QString();
        const QString path = files::programPath(name);
        if (!files::exists(path))
            return QString();
        // A profile of the earlier layout takes part as one with no notes yet.
        if (!keepsNotes(path) && siteMoveHooks().keepNotes) {
            try {
                siteMoveHooks().keepNotes(path);
            } catch (const db::Error &e) {
                if (e.number() == db::ErrLocked)
                    throw;
            }
        }
        return keepsNotes(path) ? path : QString();
    };
    const auto sameNotesFile = [](const QString &a, const QString &b) {
        return a == b || (!a.isEmpty() && !b.isEmpty() && files::sameFile(a, b));
    };
    const auto profileNow = [&] {
        const std::optional<SiteRow> row = FindSiteByNumber(siteconfig, number);
        return row ? row->profile : QString();
    };
    const QString to = notesFile(toProfile);
    // The files to hold follow from the profile the row names, which is read
    // before they can be attached; another seat may move the site before they
    // are held, so it is read again once they are, and a move found then
    // starts the store over with the files the row names now.
    constexpr int kTries = 5;
    for (int tries = 1;; ++tries) {
        const QString fromProfile = profileNow();
        const QString from = notesFile(fromProfile);
        bool movedMeanwhile = false;
        const auto storeUnlessMoved = [&](const std::function<void()> &work) {
            const QString now = profileNow();
            if (now != fromProfile && !sameNotesFile(notesFile(now), from)) {
                movedMeanwhile = true;
                return;
            }
            work();
        };
        QStringList attached;
        if (sameNotesFile(from, to)) {
            db::inTransaction(siteconfig, [&] { storeUnlessMoved(store); });
        } else {
            // Attached before the transaction, which then holds every file:
            // the profiles first, in the order every program takes them, then
            // the Sites table.
            const QString fromAlias = from.isEmpty() ? QString() : QStringLiteral("notesfrom");
            const QString toAlias = to.isEmpty() ? QString() : QStringLiteral("notesto");
            std::vector<std::pair<QString, QString>> profiles;   // path, alias
            if (!from.isEmpty())
                profiles.emplace_back(from, fromAlias);
            if (!to.isEmpty())
                profiles.emplace_back(to, toAlias);
            std::sort(profiles.begin(), profiles.end(),
                      [](const auto &a, const auto &b) { return takenBefore(a.first, b.first); });
            for (const auto &[path, alias] : profiles) {
                siteconfig.attach(path, alias);
                attached << alias;
            }
            QStringList order = attached;
            order << QStringLiteral("main");
            db::inTransaction(siteconfig, order, [&] {
                storeUnlessMoved([&] {
                    store();
                    // A store that left the row's profile as it was (nothing
                    // of the row changed) leaves the notes where they are.
                    if (!sameNotesFile(notesFile(profileNow()), from))
                        siteMoveHooks().carryNotes(siteconfig, number, fromAlias, toAlias);
                });
            });
        }
        if (!movedMeanwhile)
            return;
        for (const QString &alias : attached)
            siteconfig.detach(alias);
        if (tries == kTries)
            throw db::makeError(db::ErrDataChanged);
    }
}

std::vector<SiteRow> ReadSites(db::Database &siteconfig)
{
    std::vector<SiteRow> rows;
    db::Recordset rs = siteconfig.openTable(kSitesTable);
    if (rs.recordCount() == 0)
        return rows;
    for (rs.moveFirst(); !rs.eof(); rs.moveNext())
        rows.push_back(rowOf(rs));
    return rows;
}

bool SameSiteText(const QString &stored, const QString &wanted)
{
    return db::compareText(vb::Trim(stored), vb::Trim(wanted)) == 0;
}

std::optional<SiteRow> SiteWithProfile(const std::vector<SiteRow> &rows, const QString &name)
{
    for (const SiteRow &row : rows)
        if (vb::Trim(row.profile).compare(name, Qt::CaseInsensitive) == 0)
            return row;
    return std::nullopt;
}

namespace {

std::optional<SiteRow> siteByNumber(const std::vector<SiteRow> &rows, const QString &number)
{
    for (const SiteRow &row : rows)
        if (row.number == number)
            return row;
    for (const SiteRow &row : rows)
        if (SameSiteText(row.number, number))
            return row;
    return std::nullopt;
}

} // namespace

std::optional<SiteRow> FindSiteByNumber(db::Database &siteconfig, const QString &number)
{
    // A few rows at most, compared here: the database's own comparison counts blanks.
    return siteByNumber(ReadSites(siteconfig), number);
}

std::optional<SiteRow> FindSiteByDescription(db::Database &siteconfig, const QString &description)
{
    const std::vector<SiteRow> rows = ReadSites(siteconfig);
    for (const SiteRow &row : rows)
        if (row.description == description)
            return row;
    for (const SiteRow &row : rows)
        if (vb::Trim(row.description) == vb::Trim(description))
            return row;
    for (const SiteRow &row : rows)
        if (SameSiteText(row.description, description))
            return row;
    return std::nullopt;
}

std::optional<SiteRow> FindSiteByRow(db::Database &siteconfig, db::Bookmark row)
{
    for (const SiteRow &r : ReadSites(siteconfig))
        if (r.row == row)
            return r;
    return std::nullopt;
}

int16_t SitePortNumber(const QString &commPort)
{
    try {
        return vb::CInt(vb::Val(commPort));
    } catch (const vb::Error &) {
        return 0;
    }
}

SiteSelection SelectionFromRow(const SiteRow &row)
{
    SiteSelection s;
    s.description = vb::Trim(row.description);
    s.number = vb::Trim(row.number);
    // Stored by an older program with blanks after the name, which named the
    // file without them.
    s.profile = vb::Trim(row.profile);
    s.connectionType = vb::Trim(row.connectionType);
    s.commPort = SitePortNumber(row.commPort);
    s.row = row.row;
    return s;
}

QString SiteRowProblem(const SiteRow &row)
{
    const QString number = vb::Trim(row.number);
    if (!IsValidSiteNumber(number))
        return InvalidSiteNumberMessage(number);
    if (!IsValidProfileName(row.profile))
        return InvalidProfileMessage(row.profile);
    return {};
}

void SetSharedPortNumber(int16_t port)
{
    Objects::instance().MSComm1.setCommPort(port);
}

bool SharedLineOpen()
{
    return Objects::instance().MSComm1.portOpen();
}

void ApplySitePort(int16_t port)
{
    SetSharedPortNumber(port);
    Objects &objects = Objects::instance();
    objects.Init1.setKey(QStringLiteral("CommPort"));
    objects.Init1.setValue(QString::number(port));
}

void ClearCurrentSiteState()
{
    CurrentSite = kNotSelected;
    SiteDescription.clear();
    SiteNumber.clear();
    SiteDbName.clear();
    ProfileDbName.clear();
    ConnectionType.clear();
    CommPortNumber = 0;
    CurrentSiteRow = 0;
    NoConnection = true;
    FirmwareVersion.clear();
}

std::optional<SiteRow> CurrentSiteRowNow(db::Database &siteconfig)
{
    return CurrentSiteRowAmong(ReadSites(siteconfig));
}

std::optional<SiteRow> CurrentSiteRowAmong(const std::vector<SiteRow> &rows)
{
    std::optional<SiteRow> row;
    if (CurrentSiteRow == 0) {
        row = siteByNumber(rows, SiteNumber);
    } else {
        for (const SiteRow &r : rows) {
            if (r.row == CurrentSiteRow) {
                row = r;
                break;
            }
        }
    }
    if (row && !SameSiteText(row->number, SiteNumber))
        row.reset();
    return row;
}

void ForgetCurrentSiteIfGone(db::Database &siteconfig)
{
    if (CurrentSite.isEmpty() || CurrentSite == kNotSelected)
        return;
    if (!CurrentSiteRowNow(siteconfig))
        ClearCurrentSiteState();
    else
        RefreshCurrentSite(siteconfig);
}

void RefreshCurrentSite(db::Database &siteconfig)
{
    if (CurrentSite.isEmpty() || CurrentSite == kNotSelected)
        return;
    const std::optional<SiteRow> row = CurrentSiteRowNow(siteconfig);
    if (!row) {
        ClearCurrentSiteState();
        return;
    }
    // Still the same unit while its line is the same: its firmware version
    // stands; another port or connection type may reach another unit. The
    // line stays as the Sites window left it.
    const SiteSelection site = SelectionFromRow(*row);
    const bool sameLine = site.commPort == CommPortNumber
        && vb::UCase(site.connectionType) == vb::UCase(ConnectionType);
    const bool noConnection = NoConnection;
    SetCurrentSite(site, /*clearFirmware=*/!sameLine);
    NoConnection = noConnection;
}

QString DbErrorText(const db::Error &e)
{
    return e.description() + QLatin1Char(' ') + vb::Str(e.number());
}

QString ExceptionText(const std::exception &e)
{
    if (auto *d = dynamic_cast<const db::Error *>(&e))
        return DbErrorText(*d);
    if (auto *v = dynamic_cast<const vb::Error *>(&e))
        return v->description() + QLatin1Char(' ') + vb::Str(v->number());
    return QString::fromLocal8Bit(e.what());
}
