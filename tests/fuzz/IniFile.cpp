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
//    keys stay as they were;
//  - every key with plain ASCII names reads, before and after each write, as
//    the target's own reading of the file's bytes gives it: a line ends at
//    LF, CR or CR LF; a line starting with "[" (blanks aside) names a
//    section up to "]", one starting with ";" is a comment, any other line
//    holding "=" is a key; names match without regard to case and to the
//    blanks and tabs around them; only the first section of a name counts,
//    and in it the first line of the key; the value is the text after "="
//    without the blanks and tabs around it and without one pair of matching
//    quotes (double or single);
//  - a write replaces the key it matches: it adds no second section of
//    the name, nor a second line of the key to that section.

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

// ---- The target's own reading of a file ---------------------------------------------

bool ascii(const QString &s)
{
    return std::all_of(s.begin(), s.end(), [](QChar c) { return c.unicode() < 0x80; });
}

QStringList linesOf(const QByteArray &bytes)
{
    QStringList lines;
    const QString text = vb::fromWin1252(bytes);
    qsizetype start = 0;
    while (start < text.size()) {
        qsizetype end = start;
        while (end < text.size() && text[end] != QLatin1Char('\n') && text[end] != QLatin1Char('\r'))
            ++end;
        lines << text.mid(start, end - start);
        if (end < text.size() && text[end] == QLatin1Char('\r'))
            ++end;
        else if (end < text.size())
            ++end;   // a lone LF
        else
            break;
        if (text[end - 1] == QLatin1Char('\r') && end < text.size() && text[end] == QLatin1Char('\n'))
            ++end;
        start = end;
    }
    return lines;
}

struct OwnReading {
    QString value;              // kMissing when absent
    int sectionsNamed = 0;      // headers of the section's name in the file
    int keyLines = 0;           // lines of the key in the section's first part
};

OwnReading ownRead(const QByteArray &bytes, const QString &section, const QString &key)
{
    OwnReading r;
    r.value = kMissing;
    bool inFirst = false;
    for (const QString &line : linesOf(bytes)) {
        const QString t = trim(line);
        if (t.startsWith(QLatin1Char('['))) {
            const qsizetype close = t.indexOf(QLatin1Char(']'));
            const bool named = sameName(close < 0 ? t.mid(1) : t.mid(1, close - 1), section);
            inFirst = named && r.sectionsNamed == 0;
            r.sectionsNamed += named ? 1 : 0;
            continue;
        }
        if (!inFirst || t.startsWith(QLatin1Char(';')))
            continue;
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq < 0 || !sameName(line.left(eq), key))
            continue;
        if (++r.keyLines > 1)
            continue;
        QString v = trim(line.mid(eq + 1));
        if (v.size() >= 2 && (v.front() == QLatin1Char('"') || v.front() == QLatin1Char('\'')) && v.back() == v.front())
            v = v.mid(1, v.size() - 2);
        r.value = v;
    }
    return r;
}

// Every probe with plain names reads as the target reads the file.
void judgeReads(const QString &file, const std::vector<Write> &probes, const char *when)
{
    const QByteArray bytes = contents(file);
    const QStringList read = readAll(file, probes);
    for (size_t j = 0; j < probes.size(); ++j) {
        const Write &p = probes[j];
        if (!ascii(p.section) || !ascii(p.key))
            continue;
        const QString own = ownRead(bytes, p.section, p.key).value;
        FUZZ_CHECK(read[qsizetype(j)] == own, QStringLiteral("%1: [%2] %3 reads %4, expected %5")
                                                  .arg(QLatin1String(when), p.section, p.key, read[qsizetype(j)], own));
    }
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

    judgeReads(f.file, writes, "before any write");

    QStringList keysBefore = first;
    for (size_t i = 0; i < writes.size(); ++i) {
        const Write &w = writes[i];
        const QByteArray before = contents(f.file);
        const OwnReading ownBefore = ownRead(before, w.section, w.key);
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
        if (ascii(w.section) && ascii(w.key)) {
            const OwnReading ownAfter = ownRead(contents(f.file), w.section, w.key);
            FUZZ_CHECK(ownAfter.value == expected, QStringLiteral("[%1] %2 reads %3 in the file, expected %4")
                                                       .arg(w.section, w.key, ownAfter.value, expected));
            FUZZ_CHECK(ownAfter.sectionsNamed == qMax(ownBefore.sectionsNamed, 1),
                       QStringLiteral("[%1] now %2 times").arg(w.section).arg(ownAfter.sectionsNamed));
            FUZZ_CHECK(ownAfter.keyLines == qMax(ownBefore.keyLines, 1),
                       QStringLiteral("%1 now on %2 lines").arg(w.key).arg(ownAfter.keyLines));
        }
        judgeReads(f.file, writes, "after a write");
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
