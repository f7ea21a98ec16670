#pragma once
// A full disk for tests, as the file system itself gives it: a folder that is
// a small file system of its own, mounted in a child process (in user and
// mount namespaces of its own, so no privilege is needed where the system
// allows them). A write that the room left cannot take stops part way, with
// the error a full disk gives.

#include <QString>
#include <functional>

namespace testsupport {

// Forks a child in which `folder` (an empty folder) is a file system of its
// own; `prepare` puts there what the work needs (false: it could not), then
// all but `room` bytes are taken, and `work` runs. Its result is the child's
// exit code, put in `code` (101 when the child did not end normally, 102
// when `prepare` failed). The
// parent never sees that file system: `work` copies out what the parent is to
// check. False when this system lets no test mount one (the test is then
// skipped).
bool onASmallDisk(const QString &folder, long long room, const std::function<int()> &work, int &code,
                  const std::function<bool()> &prepare = {});

} // namespace testsupport
