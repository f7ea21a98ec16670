#pragma once
// The operators of zekadmin: user identifiers and passwords in the Users table
// of siteconfig.mdb (UserID Text 50, Password Text 50).
//
// A password is kept as a salted, deliberately slow one-way hash of the
// password trimmed and upper-cased, so that letter case and blanks around it
// never matter. Rows written before hashing was introduced hold the password as
// typed; they still log on and are rewritten hashed at their next logon.
//
// A row holding the no-logon marker in both fields switches the logon off at
// start-up. The marker is a setting (NoLogonMarker in ZEK.ini).

#include <QString>
#include <stdexcept>

namespace db {
class Recordset;
}

// The password could not be hashed (no random salt to be had).
class PasswordError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Key "NoLogonMarker" of section "Configuration" of ZEK.ini in the program
// folder, trimmed and upper-cased. "KLMVRTHBXE" when the key is missing; ""
// when it is present and empty, which means that no row switches the logon off.
QString NoLogonMarker();

// The stored form of a password: "H1 ", then the salt and the hash in base64
// (49 characters). The blank after the tag is a character the logon window
// never lets into a password, so no typed password equals a stored hash.
// Throws PasswordError when no random salt can be had.
QString HashPassword(const QString &password);

// Whether a stored Password value is in the hashed form.
bool IsHashedPassword(const QString &stored);

// Whether the typed password matches a stored Password value: the hashed form
// by hashing the typed text; a value in the old plain form when both, trimmed,
// are equal without regard to letter case.
bool PasswordMatches(const QString &stored, const QString &typed);

// Whether a Users row switches the logon off: the marker is set, the UserID
// trimmed and upper-cased equals it, and the Password holds the marker (compared
// the same way) or its hash.
bool IsNoLogonRow(const QString &userId, const QString &password, const QString &marker);

// Logon and delete: moves `users` (the Users table) to the first row whose
// UserID equals `userId` (as the database compares text, letter case ignored)
// and whose Password matches `password`. False, and the position unchanged,
// when there is none. Throws db::Error.
bool FindLogonRow(db::Recordset &users, const QString &userId, const QString &password);

// After a successful FindLogonRow: a current row whose Password is still in the
// old plain form is rewritten hashed from the password just typed. The no-logon
// row keeps its marker. Throws db::Error and PasswordError.
void RehashPlainPassword(db::Recordset &users, const QString &password, const QString &marker);

// Set-user: the row of `userId` (trimmed) gets the stored form of `password`;
// a missing row is added with the trimmed identifier. When both the identifier
// and the password equal the marker, the marker itself becomes the Password,
// which makes this row the no-logon row. Throws db::Error and PasswordError;
// nothing is written then.
void SetUserPassword(db::Recordset &users, const QString &userId, const QString &password,
                     const QString &marker);
