// The receive loop of a table download against a unit emulator that answers
// the table's request with frames built here from the input. The first byte
// chooses the table (2 to 8); then one frame a line: the first byte's low two
// bits choose a record reply (0 or 1, the rest of the line its fields), the
// end (2) or the abort (3); each frame goes once the office acknowledged the
// one before. Every input starts from fresh databases. Properties:
//  - the table's conversation ends as the first end or abort frame says, or
//    in silence when there is none;
//  - every record reply up to it is counted as received, none after it, and
//    a record whose key came before in the table only once;
//  - a table sent over again (a run of repeats as long as the keys) ends as endless;
//  - a table counts as downloaded only when it ended with the end frame.

#include "download/TableDownload.h"
#include "download/TableParsers.h"
#include "link/LinkControl.h"
#include "link/LinkHooks.h"
#include "link/LinkPort.h"
#include "link/MessageTypes.h"
#include "platform/vb/Win1252.h"
#include "state/SharedState.h"
#include "templates/Templates.h"
#include "tests/fuzz/FuzzSupport.h"
#include "tests/support/MemoryUnit.h"

#include <QFile>
#include <QSet>
#include <algorithm>
#include <optional>
#include <vector>

namespace {

constexpr int kMostFrames = 16;

class QuietView : public TableDownloadView
{
public:
    bool showCommDetails() const override { return false; }
    void setStatus(const QString &) override {}
    void addLine(const QString &) override {}
    void clearLines() override {}
    void setCaption(const QString &) override {}
};

} // namespace

ZEK_FUZZ_TARGET(data, size)
{
    static fuzz::Program *fixture = new fuzz::Program;
    fixture->boxes.fake.clear();
    for (const auto &[proto, name] : {std::pair{templates::kSiteProto, QStringLiteral("Site1.mdb")},
                                      std::pair{templates::kProfileProto, QStringLiteral("Profile0.mdb")},
                                      std::pair{templates::kTransProto, QStringLiteral("Trans.mdb")}})
        fixture->folder.fresh(proto, name);

    fuzz::Choices in(fuzz::bytes(data, size));
    const int kind = 2 + in.below(7);
    struct Sent {
        int type;
        QByteArray payload;
    };
    std::vector<Sent> frames;
    for (const QByteArray &line : in.rest().split('\n')) {
        if (line.isEmpty() || int(frames.size()) >= kMostFrames)
            continue;
        const int choice = uint8_t(line[0]) % 4;
        QByteArray payload = line.mid(1).left(160);
        // What a frame can carry: no control character, no "^" or "~".
        payload.removeIf([](char c) { return uint8_t(c) < 32 || c == '^' || c == '~'; });
        // "Token" is the unit's offer, which asks for the table again.
        if (payload == "Token")
            payload += '.';
        frames.push_back({choice < 2 ? int(MessageType::RecordReply)
                          : choice == 2 ? int(MessageType::TransferEnd)
                                        : int(MessageType::TransferAbort),
                          choice < 2 ? payload : QByteArray()});
    }

    unitemu::MemoryUnit site;
    ResetSharedState();
    ResetLinkHooks();
    ResetTableDownloadHooks();
    SiteSelection selection;
    selection.description = QStringLiteral("Fuzz Site");
    selection.number = QStringLiteral("1");
    selection.profile = QStringLiteral("Profile0.mdb");
    selection.connectionType = QStringLiteral("Direct");
    selection.commPort = 1;
    SetCurrentSite(selection, true);
    AckTimeout = 2;
    MSComm1().setCommPort(1);
    DownloadTableKind = int16_t(kind);
    unitemu::Reaction &serve = site.unit().on(TableKind(kind)->requestType).ack();
    for (const Sent &f : frames)
        serve.send(fuzz::unitFrame(0, f.type, f.payload)).awaitAck();

    QuietView view;
    bool ok = false;
    {
        TableDownloadSession session(view);
        session.prepare();
        ok = session.DownloadOneTable();
        const TableResult result = session.lastResult();
        CloseLink();

        std::optional<TableEnding> ending;
        int records = 0;
        QSet<QString> keys;
        int repeats = 0;
        ReplySlots scratch;
        for (const Sent &f : frames) {
            if (f.type == MessageType::TransferEnd) {
                ending = TableEnding::End;
                break;
            }
            if (f.type == MessageType::TransferAbort) {
                ending = TableEnding::Abort;
                break;
            }
            const QString key = TableParsers::RecordKey(kind, vb::fromWin1252(f.payload), scratch).toCaseFolded();
            if (!key.isEmpty() && keys.contains(key)) {
                if (++repeats >= std::max<int>(int(keys.size()), TableLoopMinimum)) {
                    ending = TableEnding::Endless;
                    break;
                }
                continue;
            }
            // A record without a key leaves the run of repeats as it stands.
            if (!key.isEmpty()) {
                keys.insert(key);
                repeats = 0;
            }
            ++records;
        }
        const QString what = QStringLiteral("table %1: ending %2 after %3 records, downloaded %4")
                                 .arg(kind)
                                 .arg(int(result.ending))
                                 .arg(result.records)
                                 .arg(ok);
        if (ending == TableEnding::Endless) {
            FUZZ_CHECK(result.ending == TableEnding::Endless && !ok, what);
            return;
        }
        if (!ending) {
            FUZZ_CHECK(result.ending == TableEnding::TimeOut || result.ending == TableEnding::TokenOffers, what);
            FUZZ_CHECK(!ok, what);
            return;
        }
        if (*ending == TableEnding::End && result.ending == TableEnding::StoreFailed) {
            FUZZ_CHECK(!ok && result.records == records, what);
            return;
        }
        FUZZ_CHECK(result.ending == *ending, what);
        FUZZ_CHECK(result.records == records, what);
        FUZZ_CHECK(ok == (*ending == TableEnding::End), what);
    }
}
