// The INI reader and writer over any file. The input is the file's bytes,
// then, after a NUL byte, writes separated by NUL bytes, each
// "section\x01key\x01value". Properties:
//  - many keys read at once read as each read alone;
//  - a write that is refused leaves the file as it was;
//  - a write is refused exactly when a name or the value would break the
//    file's lines (a line break anywhere, a "]" in the section, a key that
//    is empty or holds "=" or starts with "[" or ";", blanks and tabs around
//    names aside), and exactly when it is refused in an empty file;
//  - a written key reads back as its value without the blanks and tabs
//    around it;
//  - a write changes no other key, and keeps every other line of the file;
//  - every key read, written back as read, reads the same, and the file's
//    keys stay as they were.

#include "platform/ini/IniFile.h"
#include "platform/vb/Win1252.h"
#include "tests/fuzz/FuzzSupport.h"

#include <QFile>
#include <QStringList>
#include <algorithm>

namespace {

constexpr int kMostWrites = 8;
const QString kMissing = QStringLiteral("\x01missing");

struct Write {
    QString section;
    QString key;
    QString value;
};

struct Folder {
    QTemporaryDir dir{fuzz::temporaryRoot()};
    QString file = dir.filePath(QStringLiteral("ZEK.ini"));
    QString empty = dir.filePath(QStringLiteral("empty.ini"));
};

Folder &folder()
{
    static Folder *f = new Folder;
    return *f;
}

QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void setContents(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        fuzz::fail(__FILE__, __LINE__, "file written", path);
}

// Without the blanks and tabs around it.
QString trim(QString s)
{
    const auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    while (!s.isEmpty() && blank(s.front()))
        s.remove(0, 1);
    while (!s.isEmpty() && blank(s.back()))
        s.chop(1);
    return s;
}

bool sameName(const QString &a, const QString &b)
{
    return trim(a).compare(trim(b), Qt::CaseInsensitive) == 0;
}

// Whether a write keeps the file's lines whole.
bool writable(const Write &w)
{
    const auto breaks = [](const QString &s) { return s.contains(QLatin1Char('\r')) || s.contains(QLatin1Char('\n')); };
    const QString key = trim(w.key);
    return !breaks(w.section) && !breaks(w.key) && !breaks(w.value) && !trim(w.section).contains(QLatin1Char(']'))
           && !key.isEmpty() && !key.contains(QLatin1Char('=')) && !key.startsWith(QLatin1Char('['))
           && !key.startsWith(QLatin1Char(';'));
}

// Every probed key, read at once.
QStringList readAll(const QString &file, const std::vector<Write> &probes)
{
    const ini::IniSnapshot snapshot(file);
    QStringList out;
    for (const Write &p : probes)
        out << snapshot.value(p.section, p.key, kMissing);
    return out;
}

// What of `before` a write replaced: the bytes between the parts both files
// start and end with.
QByteArrayView replaced(const QByteArray &before, const QByteArray &after)
{
    qsizetype head = 0;
    const qsizetype most = qMin(before.size(), after.size());
    while (head < most && before[head] == after[head])
        ++head;
    qsizetype tail = 0;
    while (tail < most - head && before[before.size() - 1 - tail] == after[after.size() - 1 - tail])
        ++tail;
    return QByteArrayView(before).sliced(head, before.size() - head - tail);
}

} // namespace

ZEK_FUZZ_TARGET(data, size)
{
    Folder &f = folder();
    const QList<QByteArray> parts = fuzz::bytes(data, size).split('\0');
    setContents(f.file, parts[0]);

    std::vector<Write> writes;
    for (qsizetype i = 1; i < parts.size() && int(writes.size()) < kMostWrites; ++i) {
        const QList<QByteArray> w = parts[i].split('\x01');
        writes.push_back({vb::fromWin1252(w.value(0)), vb::fromWin1252(w.value(1)), vb::fromWin1252(w.value(2))});
    }

    // Reading many keys at once reads what reading them one by one reads.
    const QStringList first = readAll(f.file, writes);
    for (size_t j = 0; j < writes.size(); ++j)
        FUZZ_CHECK(ini::readKey(f.file, writes[j].section, writes[j].key, kMissing) == first[qsizetype(j)],
                   writes[j].key);

    QStringList keysBefore = first;
    for (size_t i = 0; i < writes.size(); ++i) {
        const Write &w = writes[i];
        const QByteArray before = contents(f.file);
        const bool written = ini::writeKey(f.file, w.section, w.key, w.value);

        QFile::remove(f.empty);
        const bool writtenAlone = ini::writeKey(f.empty, w.section, w.key, w.value);
        FUZZ_CHECK(written == writtenAlone, w.key);
        FUZZ_CHECK(written == writable(w), QStringLiteral("[%1] %2=%3 %4").arg(w.section, w.key, w.value,
                                                                                written ? QStringLiteral("written")
                                                                                        : QStringLiteral("refused")));
        if (!written) {
            FUZZ_CHECK(contents(f.file) == before, w.key);
            continue;
        }
        const QString expected = trim(w.value);
        FUZZ_CHECK(ini::readKey(f.empty, w.section, w.key, kMissing) == expected,
                   QStringLiteral("[%1] %2=%3 alone").arg(w.section, w.key, w.value));
        FUZZ_CHECK(ini::readKey(f.file, w.section, w.key, kMissing) == expected,
                   QStringLiteral("[%1] %2=%3").arg(w.section, w.key, w.value));

        const QStringList keysAfter = readAll(f.file, writes);
        for (size_t j = 0; j < writes.size(); ++j) {
            if (sameName(writes[j].section, w.section) && sameName(writes[j].key, w.key))
                continue;
            FUZZ_CHECK(keysAfter[qsizetype(j)] == keysBefore[qsizetype(j)],
                       QStringLiteral("[%1] %2 changed by writing [%3] %4")
                           .arg(writes[j].section, writes[j].key, w.section, w.key));
        }

        // Every line but the one rewritten is still there: what was replaced
        // lies within one line.
        FUZZ_CHECK(!replaced(before, contents(f.file)).contains('\n'), w.key);
        keysBefore = keysAfter;
    }

    // Read, written back, read again: the same keys.
    const QStringList keys = readAll(f.file, writes);
    for (size_t j = 0; j < writes.size(); ++j) {
        if (keys[qsizetype(j)] == kMissing)
            continue;
        ini::writeKey(f.file, writes[j].section, writes[j].key, keys[qsizetype(j)]);
    }
    FUZZ_CHECK(readAll(f.file, writes) == keys, QString());
    return;
}
