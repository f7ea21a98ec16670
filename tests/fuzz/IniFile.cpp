// The INI reader and writer over any file. The input is the file's bytes,
// then, after a NUL byte, writes separated by NUL bytes, each
// "section\x01key\x01value". Properties:
//  - a write that is refused leaves the file as it was;
//  - a written key reads back as written, and a write is refused exactly when
//    it is refused in an empty file;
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

constexpr int kMostWrites = 16;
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

// The lines of a file without their ends.
QList<QByteArray> lines(const QByteArray &bytes)
{
    QList<QByteArray> out = bytes.split('\n');
    for (QByteArray &l : out) {
        if (l.endsWith('\r'))
            l.chop(1);
    }
    if (!out.isEmpty() && out.back().isEmpty())
        out.removeLast();
    return out;
}

bool sameName(const QString &a, const QString &b)
{
    const auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    auto trim = [&](QString s) {
        while (!s.isEmpty() && blank(s.front()))
            s.remove(0, 1);
        while (!s.isEmpty() && blank(s.back()))
            s.chop(1);
        return s;
    };
    return trim(a).compare(trim(b), Qt::CaseInsensitive) == 0;
}

QStringList readAll(const QString &file, const std::vector<Write> &probes)
{
    QStringList out;
    for (const Write &p : probes)
        out << ini::readKey(file, p.section, p.key, kMissing);
    return out;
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

    for (size_t i = 0; i < writes.size(); ++i) {
        const Write &w = writes[i];
        const QByteArray before = contents(f.file);
        const QStringList keysBefore = readAll(f.file, writes);
        const bool written = ini::writeKey(f.file, w.section, w.key, w.value);

        QFile::remove(f.empty);
        const bool writtenAlone = ini::writeKey(f.empty, w.section, w.key, w.value);
        FUZZ_CHECK(written == writtenAlone, w.key);
        if (!written) {
            FUZZ_CHECK(contents(f.file) == before, w.key);
            continue;
        }
        FUZZ_CHECK(ini::readKey(f.empty, w.section, w.key, kMissing) == w.value,
                   QStringLiteral("[%1] %2=%3 alone").arg(w.section, w.key, w.value));
        FUZZ_CHECK(ini::readKey(f.file, w.section, w.key, kMissing) == w.value,
                   QStringLiteral("[%1] %2=%3").arg(w.section, w.key, w.value));

        const QStringList keysAfter = readAll(f.file, writes);
        for (size_t j = 0; j < writes.size(); ++j) {
            if (sameName(writes[j].section, w.section) && sameName(writes[j].key, w.key))
                continue;
            FUZZ_CHECK(keysAfter[qsizetype(j)] == keysBefore[qsizetype(j)],
                       QStringLiteral("[%1] %2 changed by writing [%3] %4")
                           .arg(writes[j].section, writes[j].key, w.section, w.key));
        }

        // Every line but the one rewritten is still there.
        QList<QByteArray> gone = lines(before);
        for (const QByteArray &l : lines(contents(f.file))) {
            const qsizetype at = gone.indexOf(l);
            if (at >= 0)
                gone.removeAt(at);
        }
        FUZZ_CHECK(gone.size() <= 1, QString::number(gone.size()) + QStringLiteral(" lines lost"));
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
