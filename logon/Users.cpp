#include "logon/Users.h"

#include "platform/db/Recordset.h"
#include "platform/files/ProgramFolder.h"
#include "platform/ini/IniFile.h"
#include "platform/vb/Runtime.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

namespace {

const QString kUserIdField = QStringLiteral("UserID");
const QString kPasswordField = QStringLiteral("Password");

// Hashed form, scheme 1: PBKDF2-HMAC-SHA256 with a 16-byte random salt and an
// 18-byte key, both in base64 without padding: 3 + 22 + 24 = 49 characters,
// within the 50 of the Password field. 600 000 iterations cost about a fifth
// of a second per logon, which an operator does not notice and an attacker
// with a copy of siteconfig.mdb pays for every guess.
const QString kHashTag = QStringLiteral("H1 ");
constexpr int kIterations = 600000;
constexpr int kSaltBytes = 16;
constexpr int kKeyBytes = 18;
constexpr int kSaltChars = 22;
constexpr int kKeyChars = 24;
constexpr auto kBase64 = QByteArray::Base64Encoding | QByteArray::OmitTrailingEquals;

QString textOf(const QVariant &value)
{
    return value.isNull() ? QString() : value.toString();
}

// What is hashed and compared: blanks around it removed, letter case ignored.
QString normalised(const QString &password)
{
    return vb::UCase(vb::Trim(password));
}

QByteArray deriveKey(const QString &password, const QByteArray &salt)
{
    const QByteArray secret = normalised(password).toUtf8();
    QByteArray key(kKeyBytes, '\0');
    if (PKCS5_PBKDF2_HMAC(secret.constData(), int(secret.size()),
                          reinterpret_cast<const unsigned char *>(salt.constData()), int(salt.size()),
                          kIterations, EVP_sha256(), kKeyBytes,
                          reinterpret_cast<unsigned char *>(key.data()))
        != 1)
        throw PasswordError("The password could not be hashed");
    return key;
}

// Decodes one fixed-width base64 part of a stored hash; empty when malformed.
QByteArray decodePart(const QString &text, int bytes)
{
    const auto decoded = QByteArray::fromBase64Encoding(text.toLatin1(), kBase64 | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.size() != bytes)
        return {};
    return decoded.decoded;
}

bool hashMatches(const QString &stored, const QString &typed)
{
    const QByteArray salt = decodePart(stored.mid(kHashTag.size(), kSaltChars), kSaltBytes);
    const QByteArray key = decodePart(stored.mid(kHashTag.size() + kSaltChars), kKeyBytes);
    if (salt.isEmpty() || key.isEmpty())
        return false;
    const QByteArray candidate = deriveKey(typed, salt);
    return CRYPTO_memcmp(candidate.constData(), key.constData(), size_t(kKeyBytes)) == 0;
}

} // namespace

QString NoLogonMarker()
{
    return normalised(ini::readKey(files::programPath(QStringLiteral("ZEK.ini")), QStringLiteral("Configuration"),
                                   QStringLiteral("NoLogonMarker"), QStringLiteral("KLMVRTHBXE")));
}

QString HashPassword(const QString &password)
{
    QByteArray salt(kSaltBytes, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char *>(salt.data()), kSaltBytes) != 1)
        throw PasswordError("No random salt could be had for the password");
    const QByteArray key = deriveKey(password, salt);
    return kHashTag + QString::fromLatin1(salt.toBase64(kBase64)) + QString::fromLatin1(key.toBase64(kBase64));
}

bool IsHashedPassword(const QString &stored)
{
    return stored.size() == kHashTag.size() + kSaltChars + kKeyChars && stored.startsWith(kHashTag);
}

bool PasswordMatches(const QString &stored, const QString &typed)
{
    if (IsHashedPassword(stored))
        return hashMatches(stored, typed);
    // The old plain form. A value starting with the tag but not a hash we can
    // read never matches: no password can be typed with its blank.
    if (stored.startsWith(kHashTag))
        return false;
    return normalised(stored) == normalised(typed);
}

bool IsNoLogonRow(const QString &userId, const QString &password, const QString &marker)
{
    if (marker.isEmpty() || normalised(userId) != marker)
        return false;
    if (normalised(password) == marker)
        return true;
    return IsHashedPassword(password) && hashMatches(password, marker);
}

bool FindLogonRow(db::Recordset &users, const QString &userId, const QString &password)
{
    const db::Criteria sameUser = {{kUserIdField, db::Op::Equal, userId}};
    if (users.recordCount() == 0)
        return false;
    const db::Bookmark start = users.bof() || users.eof() ? -1 : users.bookmark();
    for (bool found = users.findFirst(sameUser); found; found = users.findNext(sameUser)) {
        if (PasswordMatches(textOf(users.value(kPasswordField)), password))
            return true;
    }
    if (start >= 0)
        users.setBookmark(start);
    return false;
}

void RehashPlainPassword(db::Recordset &users, const QString &password, const QString &marker)
{
    const QString stored = textOf(users.value(kPasswordField));
    if (IsHashedPassword(stored) || IsNoLogonRow(textOf(users.value(kUserIdField)), stored, marker))
        return;
    const QString hashed = HashPassword(password);
    try {
        users.edit();
        users.setValue(kPasswordField, hashed);
        users.update();
    } catch (const db::Error &) {
        if (users.editMode() != db::Recordset::EditMode::None)
            users.cancelUpdate();
        throw;
    }
}

void SetUserPassword(db::Recordset &users, const QString &userId, const QString &password, const QString &marker)
{
    const QString id = vb::Trim(userId);
    const bool markerRow = !marker.isEmpty() && normalised(id) == marker && normalised(password) == marker;
    // Hashed before anything is changed, so that a failure leaves the table as it was.
    const QString stored = markerRow ? marker : HashPassword(password);

    const bool found = users.recordCount() > 0 && users.findFirst({{kUserIdField, db::Op::Equal, id}});
    try {
        if (found) {
            users.edit();
        } else {
            users.addNew();
            users.setValue(kUserIdField, id);
        }
        users.setValue(kPasswordField, stored);
        users.update();
    } catch (const db::Error &) {
        if (users.editMode() != db::Recordset::EditMode::None)
            users.cancelUpdate();
        throw;
    }
}
