#include "tests/fuzz/FuzzSupport.h"

#include "platform/files/ProgramFolder.h"
#include "templates/TemplateWriter.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace fuzz {

QByteArray digest(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha1)
                                          : QByteArray();
}

namespace {
QString &currentInput()
{
    static QString name;
    return name;
}
} // namespace

void setCurrentInput(const QString &name) { currentInput() = name; }

double processCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

void fail(const char *file, int line, const char *condition, const QString &detail)
{
    std::fprintf(stderr, "%s:%d: property broken: %s\n", file, line, condition);
    if (!detail.isEmpty()) {
        constexpr qsizetype kShown = 400;
        const QString shown = detail.size() > kShown ? detail.left(kShown) + QStringLiteral("...") : detail;
        std::fprintf(stderr, "  %s\n", shown.toUtf8().constData());
    }
    if (!currentInput().isEmpty())
        std::fprintf(stderr, "  input: %s\n", currentInput().toUtf8().constData());
    std::fflush(stderr);
    std::abort();
}

QByteArray Choices::until(char separator)
{
    const qsizetype end = m_input.indexOf(separator, m_pos);
    const qsizetype stop = end < 0 ? m_input.size() : end;
    QByteArray part = m_input.mid(m_pos, stop - m_pos);
    m_pos = end < 0 ? m_input.size() : end + 1;
    return part;
}

QByteArray Choices::rest()
{
    QByteArray part = m_input.mid(m_pos);
    m_pos = m_input.size();
    return part;
}

QString temporaryRoot()
{
    // The targets keep their folders for the whole run and never destroy
    // them: every folder lies in one of the run's own, removed at its exit,
    // so that runs do not fill the memory the folders live in.
    static const QString run = [] {
        const QFileInfo shm(QStringLiteral("/dev/shm"));
        const QString base = shm.isDir() && shm.isWritable() ? shm.filePath() : QDir::tempPath();
        static QTemporaryDir *dir = new QTemporaryDir(base + QStringLiteral("/zekfuzz-XXXXXX"));
        if (!dir->isValid())
            fail(__FILE__, __LINE__, "temporary folder", dir->errorString());
        std::atexit([] { dir->remove(); });
        return dir->path();
    }();
    return run + QStringLiteral("/XXXXXX");
}

ProgramFolder::ProgramFolder() : m_templates(temporaryRoot()), m_dir(temporaryRoot())
{
    QString error;
    if (!m_templates.isValid() || !m_dir.isValid())
        fail(__FILE__, __LINE__, "temporary folders", QStringLiteral("no temporary folder"));
    for (const templates::TemplateFile &t : templates::templateFiles()) {
        if (!templates::writeTemplateDatabase(t, m_templates.path(), &error))
            fail(__FILE__, __LINE__, "templates written", error);
    }
}

void ProgramFolder::fresh(const QString &proto, const QString &name)
{
    const QString target = m_dir.filePath(name);
    QFile::remove(target);
    if (!QFile::copy(m_templates.filePath(proto), target))
        fail(__FILE__, __LINE__, "template copied", proto);
    QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner);
}

void ensureApplication()
{
    if (QApplication::instance())
        return;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "zekfuzz";
    static char *argv[] = {name, nullptr};
    new QApplication(argc, argv);
}

// A value of the field's type from a piece of the input.
QVariant valueFor(const db::FieldDef &f, const QString &piece)
{
    switch (f.type) {
    case db::FieldType::Text: return piece.left(f.size);
    case db::FieldType::Memo: return piece;
    case db::FieldType::Boolean: return !piece.isEmpty();
    case db::FieldType::Byte: return int(piece.size() % 256);
    case db::FieldType::Integer:
    case db::FieldType::Long:
    case db::FieldType::Counter: return int(qHash(piece) % 100000);
    case db::FieldType::Currency:
    case db::FieldType::Single:
    case db::FieldType::Double: return double(qHash(piece) % 10000) / 4;
    default: return QVariant();
    }
}

Program::Program()
{
    ensureApplication();
    files::setProgramFolder(folder.path());
}

} // namespace fuzz

namespace {

double runMs(const uint8_t *data, size_t size)
{
    return fuzz::cpuMs([&] { fuzz::fuzzOne(data, size); });
}

// Keeps an input that was slow under the sanitizers for the plain build to
// judge: `prefix` and the input's hash name the file.
void keepSlow(const QString &prefix, const uint8_t *data, size_t size, double ms)
{
    const QByteArray input = fuzz::bytes(data, size);
    const QString path =
        prefix + QString::fromLatin1(QCryptographicHash::hash(input, QCryptographicHash::Sha1).toHex());
    if (QFile::exists(path))
        return;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(input) != input.size())
        fuzz::fail(__FILE__, __LINE__, "slow input kept", path);
    std::fprintf(stderr, "slow input (%.1f ms) kept for the plain build: %s\n", ms, qPrintable(path));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const double slowMs = qEnvironmentVariable("ZEK_FUZZ_SLOW_MS").toDouble();
    static const QString slowPrefix = qEnvironmentVariable("ZEK_FUZZ_SLOW_PREFIX");
    double ms = runMs(data, size);
    if (slowMs > 0 && ms > slowMs) {
        // Caches and clock speed shared with other programs vary: slow three times is slow.
        ms = qMin(ms, qMin(runMs(data, size), runMs(data, size)));
        if (ms <= slowMs)
            return 0;
        // The sanitizers' cost varies with the code an input runs: the plain
        // build's replay tells a slow input from a slow run.
        if (!slowPrefix.isEmpty())
            keepSlow(slowPrefix, data, size, ms);
        else
            fuzz::fail(__FILE__, __LINE__, "fast enough", QStringLiteral("%1 ms for %2 bytes").arg(ms).arg(size));
    }
    return 0;
}
