#pragma once
// The program's templates, written once per test run into a temporary folder
// and copied from there into each test's program folder.

#include <QString>

namespace testsupport {

// The folder holding every template file (written on first use).
const QString &templateFolder();

// Copies one template to `target` (replacing it), writable by the owner as a
// fresh installation leaves it. Fails the running test when it cannot.
void copyTemplate(const QString &proto, const QString &target);

} // namespace testsupport
