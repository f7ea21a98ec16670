#include "platform/ini/IniFile.h"

#include "platform/files/Files.h"
#include "platform/files/OutputFile.h"
#include "platform/files/OwnFile.h"
#include "platform/vb/Win1252.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <array>
#include <optional>
#include <vector>

namespace ini {

namespace {

// One line of the file: its text [begin, textEnd) and its line end [textEnd, end),
// as offsets into the file's bytes. The file is scanned as bytes: the characters
// that shape it ("[", "]", ";", "=", blanks, line ends) are the same bytes in
// Windows-1252, and only the names compared are decoded.
struct Line
{
    qsizetype begin = 0;
    qsizetype textEnd = 0;
    qsizetype end = 0;
};

// A line ends at a line feed, a carriage return, or the two together: no
// value read can hold a line break, as none can be written.
std::vector<Line> splitLines(const QByteArray &data)
{
    std::vector<Line> lines;
    lines.reserve(size_t(data.count('\n')) + 1);
    qsizetype start = 0;
    const qsizetype n = data.size();
    while (start < n) {
        qsizetype textEnd = start;
        while (textEnd < n && data[textEnd] != '\n' && data[textEnd] != '\r')
            ++textEnd;
        qsizetype end = textEnd;
        if (end < n && data[end] == '\r')
            ++end;
        if (end < n && data[end] == '\n' && (end == textEnd || data[end - 1] == '\r'))
            ++end;
        lines.push_back({start, textEnd, end});
        start = end;
    }
    return lines;
}

bool isBlank(char c) { return c == ' ' || c == '\t'; }
bool isBlank(QChar c) { return c == u' ' || c == u'\t'; }

// The text without the blanks and tabs around it (bytes of the file, or names).
template <typename Text>
Text trimmed(const Text &s)
{
    qsizetype b = 0, e = s.size();
    while (b < e && isBlank(s[b]))
        ++b;
    while (e > b && isBlank(s[e - 1]))
        --e;
    return s.sliced(b, e - b);
}

QString decode(QByteArrayView bytes) { return vb::fromWin1252(bytes.toByteArray()); }

// Names match without regard to case, as texts compare without regard to
// case: each byte is one character, and this table gives for each byte the
// first byte whose character matches it.
const std::array<char, 256> &foldTable()
{
    static const std::array<char, 256> table = [] {
        std::array<char, 256> t{};
        QString chars;
        for (int b = 0; b < 256; ++b)
            chars += decode(QByteArray(1, char(b)));
        for (int b = 0; b < 256; ++b) {
            int first = b;
            for (int other = 0; other < b; ++other) {
                if (QStringView(chars).mid(other, 1).compare(QStringView(chars).mid(b, 1), Qt::CaseInsensitive) == 0) {
                    first = other;
                    break;
                }
            }
            t[size_t(b)] = char(first);
        }
        return t;
    }();
    return table;
}

QByteArray folded(QByteArrayView bytes)
{
    const std::array<char, 256> &fold = foldTable();
    QByteArray out(bytes.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < bytes.size(); ++i)
        out[i] = fold[uchar(bytes[i])];
    return out;
}

// The bytes of `copy` at the place `part` takes in `data` (a copy of the same length).
std::string_view sameSpot(const QByteArray &copy, const QByteArray &data, QByteArrayView part)
{
    return std::string_view(copy.constData() + (part.data() - data.constData()), size_t(part.size()));
}

// A name as the file would spell it, folded; nothing when no byte string spells it.
std::optional<QByteArray> foldedName(const QString &name)
{
    // Names are nearly always plain ASCII, whose bytes are its characters.
    const std::array<char, 256> &fold = foldTable();
    QByteArray ascii(name.size(), Qt::Uninitialized);
    qsizetype i = 0;
    for (; i < name.size() && name[i].unicode() < 0x80; ++i)
        ascii[i] = fold[uchar(name[i].unicode())];
    if (i == name.size())
        return ascii;
    const QByteArray bytes = vb::toWin1252(name);
    if (decode(bytes) != name)
        return std::nullopt;
    return folded(bytes);
}

// A name's identity from its folded spelling in the file; a name no byte string
// spells cannot match one that does, and its own fold keeps it apart.
QString identityOf(const QString &name, const std::optional<QByteArray> &inFile)
{
    if (inFile)
        return QString::fromLatin1(*inFile);
    return u'\x1' + name.toCaseFolded();
}

bool sameName(QByteArrayView bytes, const std::optional<QByteArray> &name)
{
    if (!name || bytes.size() != name->size())
        return false;
    const std::array<char, 256> &fold = foldTable();
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        if (fold[uchar(bytes[i])] != (*name)[i])
            return false;
    }
    return true;
}

// What one line of the file is.
struct Parsed
{
    enum Kind { Other, Header, Comment, Entry } kind = Other;
    QByteArrayView name;   // Header: the section; Entry: the key
    QByteArrayView value;  // Entry: the raw value after "="
};

Parsed parse(QByteArrayView text)
{
    const QByteArrayView t = trimmed(text);
    if (t.startsWith('[')) {
        const qsizetype close = t.indexOf(']');
        return {Parsed::Header, trimmed(close < 0 ? t.sliced(1) : t.sliced(1, close - 1)), {}};
    }
    if (t.startsWith(';'))
        return {Parsed::Comment, {}, {}};
    const qsizetype eq = text.indexOf('=');
    if (eq < 0)
        return {};
    return {Parsed::Entry, trimmed(text.first(eq)), text.sliced(eq + 1)};
}

QByteArrayView textOf(const QByteArray &data, const Line &line)
{
    return QByteArrayView(data).sliced(line.begin, line.textEnd - line.begin);
}

struct Location
{
    qsizetype header = -1;     // index of the section's header line, -1 when missing
    qsizetype key = -1;        // index of the key's line, -1 when missing
    qsizetype lastEntry = -1;  // last non-blank, non-comment line of the section (or its header)
};

Location locate(const QByteArray &data, const std::vector<Line> &lines, const QString &sectionName,
                const QString &keyName)
{
    const std::optional<QByteArray> section = foldedName(sectionName);
    const std::optional<QByteArray> key = foldedName(keyName);
    Location loc;
    bool inSection = false;
    for (qsizetype i = 0; i < qsizetype(lines.size()); ++i) {
        const QByteArrayView text = textOf(data, lines[size_t(i)]);
        const Parsed p = parse(text);
        if (p.kind == Parsed::Header) {
            if (loc.header >= 0)
                break;   // only the first section of that name counts
            inSection = sameName(p.name, section);
            if (inSection)
                loc.header = loc.lastEntry = i;
            continue;
        }
        if (!inSection)
            continue;
        if (p.kind != Parsed::Comment && !trimmed(text).isEmpty())
            loc.lastEntry = i;
        if (loc.key < 0 && p.kind == Parsed::Entry && sameName(p.name, key))
            loc.key = i;
    }
    return loc;
}

bool breaksLine(const QString &s)
{
    return s.contains(u'\r') || s.contains(u'\n');
}

// The value as read: blanks around it and one pair of matching quotes dropped.
bool isQuote(QChar c) { return c == u'"' || c == u'\''; }

QString valueOf(QByteArrayView raw)
{
    QString value = decode(trimmed(raw));
    if (value.size() >= 2 && isQuote(value.front()) && value.back() == value.front())
        value = value.mid(1, value.size() - 2);
    return value;
}

// A value as written: one that reading would take out of its quotes goes in one
// more pair, so that it reads back as readBack() says.
QString storedValue(const QString &value)
{
    const QString t = trimmed(value);
    const bool quoted = t.size() >= 2 && isQuote(t.front()) && t.back() == t.front();
    return quoted ? u'"' + t + u'"' : value;
}

// A key that writing refuses: it would break the file's lines, or read back as
// a section or a comment.
bool badKey(const QString &keyName, const QString &value)
{
    return keyName.isEmpty() || keyName.contains(u'=') || keyName.startsWith(u'[') || keyName.startsWith(u';')
        || breaksLine(keyName) || breaksLine(value);
}

// Through the gate of the programs' own names: a name it refuses (a pipe, a
// link of another user's) reads as a missing file, and `refusal` (when given)
// says why.
QByteArray readAll(const QString &path, bool *exists, QString *refusal = nullptr)
{
    try {
        return files::readName(path, exists);
    } catch (const files::PlantedName &e) {
        *exists = false;
        if (refusal)
            *refusal = e.description();
        return {};
    }
}

} // namespace

QString readKey(const QString &file, const QString &section, const QString &key)
{
    return readKey(file, section, key, QString());
}

QString readKey(const QString &file, const QString &section, const QString &key,
                const QString &missingValue)
{
    bool exists = false;
    const QByteArray data = readAll(files::resolvePath(file), &exists);
    const std::vector<Line> lines = splitLines(data);
    const Location loc = locate(data, lines, trimmed(section), trimmed(key));
    if (loc.key < 0)
        return missingValue;
    return valueOf(parse(textOf(data, lines[size_t(loc.key)])).value);
}

QString readBack(const QString &value) { return trimmed(value); }

QString keyIdentity(const QString &key)
{
    const QString name = trimmed(key);
    return identityOf(name, foldedName(name));
}

bool writeKey(const QString &file, const QString &section, const QString &key,
              const QString &value)
{
    return writeKeys(file, section, {{key, value}});
}

bool writeKeys(const QString &file, const QString &section, const Entries &entries, QString *failure)
{
    const QString wanted = trimmed(section);
    if (breaksLine(wanted) || wanted.contains(u']'))
        return false;

    const QString path = files::resolvePath(file);
    bool exists = false;
    QString refusal;
    const QByteArray original = readAll(path, &exists, &refusal);
    if (!refusal.isEmpty() || (exists && !QFileInfo(path).isReadable())) {
        if (failure)
            *failure = refusal.isEmpty() ? QStringLiteral("Path/File access error") : refusal;
        return false;
    }
    const std::vector<Line> lines = splitLines(original);
    const QByteArray crlf("\r\n");

    // The section's keys found once: the line of each key's first entry, by
    // the key's spelling in a folded copy of the file.
    const Location loc = locate(original, lines, wanted, QString());
    const QByteArray foldedFile = folded(original);
    std::unordered_map<std::string_view, qsizetype> keyLines;
    if (loc.header >= 0) {
        for (qsizetype i = loc.header + 1; i < qsizetype(lines.size()); ++i) {
            const Parsed p = parse(textOf(original, lines[size_t(i)]));
            if (p.kind == Parsed::Header)
                break;
            if (p.kind == Parsed::Entry)
                keyLines.try_emplace(sameSpot(foldedFile, original, p.name), i);
        }
    }
    // New texts of the key lines, and the keys the section lacks, which go
    // after its last entry in the order given.
    QHash<qsizetype, QByteArray> rewritten;
    QList<QByteArray> added;
    QHash<QString, qsizetype> addedLines;
    bool allWritten = true;
    bool changed = false;
    for (const auto &[key, value] : entries) {
        const QString keyName = trimmed(key);
        if (badKey(keyName, value)) {
            allWritten = false;
            continue;
        }
        changed = true;
        const QByteArray stored = vb::toWin1252(storedValue(value));
        const std::optional<QByteArray> inFile = foldedName(keyName);
        const auto it = inFile ? keyLines.find(std::string_view(inFile->constData(), size_t(inFile->size())))
                               : keyLines.end();
        if (it != keyLines.end()) {
            // Keep the key as spelled in the file, up to and including "=".
            const QByteArrayView text = textOf(original, lines[size_t(it->second)]);
            rewritten.insert(it->second, text.first(text.indexOf('=') + 1).toByteArray() + stored);
        } else if (const QString name = identityOf(keyName, inFile); addedLines.contains(name)) {
            added[addedLines.value(name)] = vb::toWin1252(keyName + u'=') + stored;
        } else {
            addedLines.insert(name, added.size());
            added.append(vb::toWin1252(keyName + u'=') + stored);
        }
    }
    if (!changed)
        return allWritten;

    // The file as it was, with the key lines rewritten and the new ones put in
    // after `after` (-1: at the start); a line left without its end gets CR LF.
    const qsizetype after = added.isEmpty() ? -2 : loc.header >= 0 ? loc.lastEntry : qsizetype(lines.size()) - 1;
    QByteArray data;
    data.reserve(original.size() + 64 * (added.size() + rewritten.size()) + 64);
    const auto addNew = [&] {
        if (loc.header < 0)
            data += vb::toWin1252(u'[' + wanted + u']') + crlf;
        for (const QByteArray &line : added)
            data += line + crlf;
    };
    if (after == -1)
        addNew();
    // Unchanged lines go over in runs.
    qsizetype run = 0;
    const auto flush = [&](qsizetype upTo) {
        data += QByteArrayView(original).sliced(run, upTo - run);
    };
    for (qsizetype i = 0; i < qsizetype(lines.size()); ++i) {
        const Line &l = lines[size_t(i)];
        const auto it = rewritten.constFind(i);
        const bool unended = l.end == l.textEnd;
        if (it == rewritten.cend() && i != after)
            continue;
        if (it != rewritten.cend()) {
            flush(l.begin);
            data += *it;
            run = l.textEnd;
        }
        if (unended) {
            flush(l.end);
            data += crlf;
            run = l.end;
        }
        if (i == after) {
            flush(l.end);
            run = l.end;
            addNew();
        }
    }
    flush(original.size());

    // Whole on the disk, and under its name, before the caller goes on.
    try {
        files::writeWholeFile(path, data);
    } catch (const vb::Error &e) {
        if (failure)
            *failure = e.description();
        return false;
    }
    return allWritten;
}

// ---- IniSnapshot

IniSnapshot::IniSnapshot(const QString &file)
{
    bool exists = false;
    m_data = readAll(files::resolvePath(file), &exists);
    m_folded = folded(m_data);
    // A name's folded spelling stands at the same place in the folded copy.
    const auto foldedView = [this](QByteArrayView name) { return sameSpot(m_folded, m_data, name); };
    Keys *current = nullptr;
    for (const Line &line : splitLines(m_data)) {
        const Parsed p = parse(textOf(m_data, line));
        if (p.kind == Parsed::Header) {
            // Only the first section of a name counts, and the first line of a key.
            const auto [section, added] = m_sections.try_emplace(foldedView(p.name));
            current = added ? &section->second : nullptr;
        } else if (p.kind == Parsed::Entry && current) {
            current->try_emplace(foldedView(p.name), p.value);
        }
    }
}

QString IniSnapshot::value(const QString &section, const QString &key, const QString &missingValue) const
{
    const std::optional<QByteArray> s = foldedName(trimmed(section));
    const std::optional<QByteArray> k = foldedName(trimmed(key));
    if (!s || !k)
        return missingValue;
    const auto inSection = m_sections.find(std::string_view(s->constData(), size_t(s->size())));
    if (inSection == m_sections.end())
        return missingValue;
    const auto raw = inSection->second.find(std::string_view(k->constData(), size_t(k->size())));
    return raw == inSection->second.end() ? missingValue : valueOf(raw->second);
}

} // namespace ini
