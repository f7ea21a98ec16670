#pragma once
// A file layer for power-cut tests: it watches one folder and keeps what of
// it a sync has put on the disk. A file's contents count from the moment it
// (any name or descriptor of it) was flushed with fsync or fdatasync; the
// folder's names (files made, renamed, deleted) count from the moment the
// folder itself was flushed. cut() stands for the power going off and coming
// back: every plain file of the folder is put back to what counted then, and
// a file whose name was never flushed is gone. Sub-folders are left alone.
//
// It sees every sync of the process, whoever asks for it (our writers, the
// database engine, Qt), by standing in for fsync and fdatasync themselves.
// Files and names present when the layer starts count as on the disk.
//
// Usage:
//   testsupport::PowerCut power(folder);
//   doWork();          // what it was told is kept, it must have synced
//   power.cut();       // nothing of the folder may be open now
//   startAgain();

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

namespace testsupport {

class PowerCut
{
public:
    explicit PowerCut(const QString &folder);
    ~PowerCut();
    PowerCut(const PowerCut &) = delete;
    PowerCut &operator=(const PowerCut &) = delete;

    // The folder as a power cut at this moment leaves it; the layer then
    // goes on from there.
    void cut();
    // What a cut at this moment would leave under `name` (a file of the
    // folder); nothing when it would leave no such file.
    std::optional<QByteArray> onDisk(const QString &name) const;
};

// A disk that fails the syncs of some files with an I/O error, while this
// lives: `failing` is given the full path of the file to be synced. Uses the
// same stand-ins for fsync and fdatasync as the power-cut layer.
class FailingSyncs
{
public:
    explicit FailingSyncs(std::function<bool(const QString &path)> failing);
    ~FailingSyncs();
    FailingSyncs(const FailingSyncs &) = delete;
    FailingSyncs &operator=(const FailingSyncs &) = delete;
};

} // namespace testsupport
