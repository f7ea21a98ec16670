#pragma once
// The unit's configuration memory, for tests: installed on a UnitEmulator, it
// keeps what the office sends and answers from it.
//
//  - Frames of the types below addressed to the unit (64) only; any other
//    address is refused (NAK) and noted in refused().
//  - Records 03 to 11: stored per table and key, field by field as they came
//    over the line; a field sent as "-" keeps the value held before. 02 (idle
//    prompts) completes the System Configuration of the 03 just before it, 11
//    (prompts) the Vehicle Class of the 08 just before it; without that first
//    frame it is refused. A record is refused whole when a field breaks its
//    layout: a key that is not digits, a flag other than "1" or "0", a code
//    of more than one character, a packed date or a price that is not one
//    blank then digits, a packed time that is not digits, or "-" anywhere
//    but at a position gated by a Transmit flag.
//  - Deletes 21 to 27 (payload the key's digits as stored, zero-filled or
//    not, no blank): the record goes.
//  - Status request 01: answered with the firmware version set.
//  - Read requests 40 ("0") to 47 (the key as a number: digits, no blank,
//    no leading zero): answered with
//    the record in the unit's reply layout (the System Configuration with the
//    firmware version in front and its idle prompts among the fields, the
//    Vehicle Class with its two prompts at the end), or "-" when there is none.
// Records are keyed by the number their key field spells ("00125" is 125).
// Table downloads (61 to 67) stay scripted; frames a test scripted on the
// emulator are never seen by the store.
//
// Its decoder is its own (nothing from the office code), so that an office
// fault cannot cancel itself out.

#include "tests/support/UnitEmulator.h"

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>
#include <optional>

namespace unitemu {

class ConfigStore {
public:
    // The tables, numbered as the office's editor tabs.
    enum Table { SConfig = 1, Card, Vehicle, Driver, Department, VehicleClass, Fueltype, FuelPos };

    explicit ConfigStore(UnitEmulator &unit);
    ~ConfigStore();
    ConfigStore(const ConfigStore &) = delete;
    ConfigStore &operator=(const ConfigStore &) = delete;

    // -- What the Parts leave to the unit. (Records and deletes sent while the
    //    office does not hold the token never reach the store: the strict
    //    emulator refuses them, UnitEmulator.h.)
    // Whether the unit offers the token again while the office holds it (on
    // unless set).
    void setOfferWhileHeld(bool on) { m_unitEmulator.setOfferWhileHeld(on); }
    // The two digits the status request is answered with ("35" unless set).
    void setFirmwareVersion(const QByteArray &version) { m_firmware = version; }

    // -- Preloading: stores a record frame's payload as if it had come over
    //    the line (type 03 to 11; a 02 or 11 completes the last 03 or 08).
    //    False when the store would have refused it.
    bool put(int type, const QByteArray &payload);

    // -- Several units behind the one line (one per port, say): from now on
    //    the store is unit n's memory (each starts empty; unit 0 is in use at
    //    first). Memory: what every unit holds, to be put back (a program
    //    killed after a frame: the units keep what they took until then).
    void useUnit(int n);
    int unitInUse() const { return m_unit; }
    using Tables = QMap<int, QMap<QString, QMap<QString, QString>>>;   // table -> key -> field -> wire text
    using Memory = QMap<int, Tables>;                                  // unit -> its tables
    Memory memory() const;
    void setMemory(const Memory &memory);
    // Runs after each record or delete frame the store took.
    void onTaken(std::function<void(const OfficeFrame &)> taken) { m_onTaken = std::move(taken); }

    // -- Inspection.
    bool has(Table table, const QString &key) const;
    int count(Table table) const;
    // The field as it came over the line; nullopt when there is no such
    // record. Names as the office's tables spell them (System Configuration,
    // Card, ...); a field never sent is the empty text. key: digits.
    std::optional<QString> wire(Table table, const QString &key, const QString &field) const;
    // The names of the fields of a table, in the order its record frames carry
    // them (first frame, then second).
    static QStringList fieldNames(Table table);
    // The reply to a read request for the record; "-" when there is none.
    QByteArray reply(Table table, const QString &key) const;
    // Every frame the store took, as "<type> <payload>" in order, and every
    // one it refused.
    const QStringList &taken() const { return m_taken; }
    const QStringList &refused() const { return m_refused; }

    // The System Configuration's key in this store.
    static QString sconfigKey() { return QStringLiteral("0"); }

private:
    using Record = QMap<QString, QString>;

    std::optional<Reaction> handle(const OfficeFrame &frame);
    bool store(int type, const QByteArray &payload);
    const Record *find(Table table, const QString &key) const;
    // The number digits spell, without leading zeros; nullopt for anything
    // but digits.
    static std::optional<QString> keyOf(const QString &digits);
    // The key of a read payload: digits without a leading zero.
    static std::optional<QString> payloadKey(const QByteArray &payload);

    UnitEmulator &m_unitEmulator;
    QMap<int, QMap<QString, Record>> m_tables;   // table -> key -> field -> wire text
    int m_unit = 0;
    Memory m_others;                             // the units not in use
    std::function<void(const OfficeFrame &)> m_onTaken;
    std::optional<std::pair<Table, QString>> m_pendingFirst;  // the 03 or 08 a 02 or 11 completes
    QByteArray m_firmware = "35";
    QStringList m_taken;
    QStringList m_refused;
};

} // namespace unitemu
