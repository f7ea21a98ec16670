#pragma once
// Another program writing a database file of the program folder while the
// test's code works on it: a process of its own (zek_other_program), started
// afresh so that it knows nothing of this process's locks, as another copy of
// the program on the same folder would. It runs one statement of its own in a
// transaction of its own:
// - at once if it can take the file's write lock: it reports "holds", commits
//   as soon as nobody reads the file any more, and reports "written";
// - otherwise it reports "waits", then waits for the file with a long busy
//   time-out, opening it anew should the file have been replaced meanwhile,
//   and reports "written" (or "refused <number> <description>" when it gave up).
//
// Usage:
//   testsupport::OtherProgram other(path, sql);
//   EXPECT_EQ(other.waitFor({"holds", "waits"}), "waits");
//   ... the test's code goes on ...
//   EXPECT_EQ(other.finish(), "written");

#include <QString>
#include <QStringList>
#include <sys/types.h>

namespace testsupport {

class OtherProgram {
public:
    OtherProgram(const QString &file, const QString &sql);
    ~OtherProgram();  // waits for it to end
    OtherProgram(const OtherProgram &) = delete;
    OtherProgram &operator=(const OtherProgram &) = delete;

    // Its reports until one of `lines` comes; that one, or "" when it ended first.
    QString waitFor(const QStringList &lines);
    // Waits for it to end; its last report.
    QString finish();

private:
    QString readLine();
    pid_t m_pid = -1;
    int m_from = -1;
    QString m_last;
};

} // namespace testsupport
