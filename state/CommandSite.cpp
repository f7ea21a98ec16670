#include "state/CommandSite.h"

#include "platform/files/Files.h"
#include "platform/files/ProgramFolder.h"
#include "platform/ui/Ui.h"
#include "platform/ui/WindowCommand.h"
#include "platform/vb/Runtime.h"
#include "state/SharedProcedures.h"
#include "state/SharedState.h"

#include <QFile>
#include <exception>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

// What tells whether siteconfig.mdb may have changed since it was read: the
// file (a replaced one is another), its size and time, and the change counter
// the database engine raises with every commit in its header. Unknown (never
// equal) where the system does not give them.
struct FileMark {
    bool known = false;
    quint64 device = 0;
    quint64 inode = 0;
    qint64 size = -1;
    qint64 modified = -1;   // ns
    quint32 changes = 0;
    bool operator==(const FileMark &o) const
    {
        return known && o.known && device == o.device && inode == o.inode && size == o.size
            && modified == o.modified && changes == o.changes;
    }
};

FileMark markOf(const QString &path)
{
    FileMark mark;
#ifdef Q_OS_UNIX
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return mark;
    struct stat st {};
    unsigned char counter[4] = {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::pread(fd, counter, 4, 24) == 4) {
        mark.known = true;
        mark.device = quint64(st.st_dev);
        mark.inode = quint64(st.st_ino);
        mark.size = qint64(st.st_size);
        mark.modified = qint64(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
        mark.changes = quint32(counter[0]) << 24 | quint32(counter[1]) << 16 | quint32(counter[2]) << 8 | counter[3];
    }
    ::close(fd);
#else
    Q_UNUSED(path);
#endif
    return mark;
}

// The command now holding the site: what its outermost CommandSite took.
struct Held {
    int depth = 0;
    SiteRow row;                              // the row as the command took it
    SiteRefusal refused = SiteRefusal::None;  // once refused, the command stays refused
    bool told = false;
    QString detail;                           // the profile the row names now, or the error text
    FileMark read;                            // siteconfig.mdb as it was when the row was last read
};

Held &held()
{
    static Held h;
    return h;
}

QString upper(const QString &text) { return vb::UCase(vb::Trim(text)); }

// What differs between the row the command took and the row as it stands now.
SiteRefusal changeOf(const SiteRow &taken, const std::optional<SiteRow> &now)
{
    if (!now || !SameSiteText(now->number, taken.number))
        return SiteRefusal::Gone;
    if (!SameProfileFile(now->profile, taken.profile))
        return SiteRefusal::OtherProfile;
    if (upper(now->connectionType) != upper(taken.connectionType)
        || SitePortNumber(now->commPort) != SitePortNumber(taken.commPort)
        || vb::Trim(now->phoneNumber) != vb::Trim(taken.phoneNumber)
        || vb::Trim(now->initString) != vb::Trim(taken.initString))
        return SiteRefusal::OtherLine;
    return SiteRefusal::None;
}

// The current site's row as stored now; nullopt when it is gone.
std::optional<SiteRow> currentRowNow()
{
    db::Database siteconfig = OpenSiteConfig();
    return CurrentSiteRowNow(siteconfig);
}

// The command takes the row: its line and description become the current
// site's. Another line may reach another unit: its firmware version is asked again.
void takeUp(const SiteRow &row)
{
    const SiteSelection s = SelectionFromRow(row);
    if (upper(s.connectionType) != upper(ConnectionType) || s.commPort != CommPortNumber)
        FirmwareVersion.clear();
    ConnectionType = s.connectionType;
    CommPortNumber = s.commPort;
    SiteDescription = s.description;
    CurrentSite = s.description;
}

SiteRefusal take(SiteUse use)
{
    Held &h = held();
    if (CurrentSite.isEmpty() || CurrentSite == kNotSelected)
        return SiteRefusal::NotSelected;
    std::optional<SiteRow> row;
    // Marked before the read: a change after the mark is seen by the next check.
    h.read = markOf(files::programPath(kSiteConfigDb));
    try {
        row = currentRowNow();
    } catch (const db::Error &e) {
        h.detail = DbErrorText(e);
        return SiteRefusal::Unreadable;
    }
    if (!row)
        return SiteRefusal::Gone;
    if (!SameProfileFile(row->profile, ProfileDbName)) {
        h.detail = vb::Trim(row->profile);
        return SiteRefusal::OtherProfile;
    }
    takeUp(*row);
    if (use == SiteUse::Unit && !HasLinkConnection())
        return SiteRefusal::NotConnected;
    h.row = *row;
    // The profile is the one the program works on (the same file, perhaps
    // under another name the row gives it).
    h.row.profile = ProfileDbName;
    return SiteRefusal::None;
}

// The row as it stands, against what the running command took.
SiteRefusal recheck()
{
    Held &h = held();
    // A file no commit has touched since the last read holds the same row.
    const FileMark mark = markOf(files::programPath(kSiteConfigDb));
    if (mark == h.read)
        return SiteRefusal::None;
    h.read = mark;
    std::optional<SiteRow> now;
    try {
        db::Database siteconfig = OpenSiteConfig();
        for (const SiteRow &r : ReadSites(siteconfig)) {
            if (r.row == h.row.row) {
                now = r;
                break;
            }
        }
    } catch (const db::Error &e) {
        h.detail = DbErrorText(e);
        return SiteRefusal::Unreadable;
    }
    const SiteRefusal why = changeOf(h.row, now);
    if (why == SiteRefusal::OtherProfile)
        h.detail = vb::Trim(now->profile);
    return why;
}

} // namespace

CommandSite::CommandSite(SiteUse use, bool quiet)
{
    Held &h = held();
    if (h.depth > 0) {
        // A command of a window another command opened: the site is the one
        // the first took, as it must still stand.
        m_refusal = h.refused != SiteRefusal::None ? h.refused : recheck();
        if (m_refusal != SiteRefusal::None)
            h.refused = m_refusal;
        else if (use == SiteUse::Unit && !HasLinkConnection())
            m_refusal = SiteRefusal::NotConnected;
    } else {
        h = Held{};
        m_refusal = take(use);
    }
    if (m_refusal != SiteRefusal::None) {
        if (!quiet)
            TellSiteRefusal(m_refusal);
        if (h.depth == 0)
            h = Held{};
        return;
    }
    m_outermost = h.depth == 0;
    ++h.depth;
}

CommandSite::~CommandSite()
{
    if (m_refusal != SiteRefusal::None)
        return;
    Held &h = held();
    // A refusal no catcher told is told once the command has unwound.
    if (m_outermost && h.refused != SiteRefusal::None && !h.told && std::uncaught_exceptions() == 0)
        TellSiteRefusal(h.refused);
    if (--h.depth == 0)
        h = Held{};
}

bool CommandSiteRefused()
{
    const Held &h = held();
    return h.depth > 0 && h.refused != SiteRefusal::None;
}

bool CommandSiteStands()
{
    Held &h = held();
    if (h.depth == 0)
        return true;
    if (h.refused == SiteRefusal::None)
        h.refused = recheck();
    return h.refused == SiteRefusal::None;
}

void CheckCommandSite()
{
    if (!CommandSiteStands())
        throw SiteChanged(held().refused);
}

QString SiteRefusalText(SiteRefusal why)
{
    switch (why) {
    case SiteRefusal::None:
        break;
    case SiteRefusal::NotSelected:
        return QStringLiteral("Please select a site first.");
    case SiteRefusal::NotConnected:
        return QStringLiteral("Please select an ZEK Connection first.");
    case SiteRefusal::Gone:
        return QStringLiteral("This site is no longer in the site list. Select the site again to work with it.");
    case SiteRefusal::OtherProfile:
        return QStringLiteral("This site now uses the profile %1. Close this window and open it again to work "
                              "with that profile.")
            .arg(held().detail);
    case SiteRefusal::OtherLine:
        return QStringLiteral("The site list now gives this site another connection. Nothing more went to the ZEK "
                              "or into the site's files; start the command again.");
    case SiteRefusal::Unreadable:
        return held().detail;
    }
    return {};
}

void TellSiteRefusal(SiteRefusal why, const QString &detail)
{
    Held &h = held();
    if (why == SiteRefusal::None || (h.depth > 0 && h.told))
        return;
    if (h.depth > 0) {
        h.told = true;
        if (h.refused == SiteRefusal::None)
            h.refused = why;
    }
    if (!detail.isEmpty())
        h.detail = detail;
    const QString text = SiteRefusalText(why);
    if (why == SiteRefusal::NotSelected || why == SiteRefusal::NotConnected)
        ui::msgBox(text, ui::Buttons::OK, ui::Icon::Information);
    else
        ui::msgBox(text, ui::Buttons::OK, ui::Icon::Exclamation, QStringLiteral(" "));
}

bool RunSiteCommand(const CommandWindow &window, SiteUse use, const std::function<void()> &steps)
{
    const ui::WindowCommand owns(window.window, window.wayOut, window.cancel);
    if (!owns.started())
        return false;
    const CommandSite site(use);
    if (!site.taken())
        return false;
    try {
        steps();
    } catch (const SiteChanged &e) {
        if (window.putBack)
            window.putBack();
        TellSiteRefusal(e.why);
        return false;
    }
    return held().refused == SiteRefusal::None;
}

QByteArray SiteListMark()
{
    const FileMark m = markOf(files::programPath(kSiteConfigDb));
    if (!m.known)
        return {};
    return QByteArray::number(m.device) + ':' + QByteArray::number(m.inode) + ':' + QByteArray::number(m.size) + ':'
        + QByteArray::number(m.modified) + ':' + QByteArray::number(m.changes);
}

bool SameProfileFile(const QString &a, const QString &b)
{
    const QString x = vb::Trim(a);
    const QString y = vb::Trim(b);
    if (x == y)
        return true;
    return files::isBareFileName(x) && files::isBareFileName(y)
        && files::sameFile(files::programPath(x), files::programPath(y));
}
